// Lexical path operations, by "/" rules or by Windows' rules.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zorvane {

// How paths are written. Under "/" rules "/" alone separates. Under Windows'
// rules "\" and "/" both do, results are written with "\", and a path may
// begin with a volume: a drive ("C:") or a share ("\\server\share"); a path
// is absolute when it has a volume and a separator after it, or a share.
enum class pathStyle { slash, windows };

// This system's rules (compat-<system>.cc): Windows' on Windows, "/" elsewhere.
extern const pathStyle kHostPaths;

// Removes repeated separators, "." elements and a trailing separator,
// resolves ".." against the element before it (never above the root; leading
// ".." of a relative path stay), and gives "." for an empty result. A volume
// is kept as it is, its separators written as the style writes them.
std::string cleanPath(std::string_view path, pathStyle style = kHostPaths);

// Joins the non-empty elements with a separator and cleans the result; ""
// when every element is empty.
std::string joinPath(std::initializer_list<std::string_view> elements, pathStyle style = kHostPaths);

// Everything before the last separator, cleaned: the root directly below it,
// "." for a path without a separator (after its volume, under Windows' rules).
std::string dirOf(std::string_view path, pathStyle style = kHostPaths);

bool isAbsolute(std::string_view path, pathStyle style = kHostPaths);

}  // namespace zorvane
