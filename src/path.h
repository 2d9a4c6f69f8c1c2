// Lexical path operations with "/" as the separator.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zorvane {

// Removes repeated "/", "." elements and a trailing "/", resolves ".."
// against the element before it (never above the root; leading ".." of a
// relative path stay), and gives "." for an empty result.
std::string cleanPath(std::string_view path);

// Joins the non-empty elements with "/" and cleans the result; "" when every
// element is empty.
std::string joinPath(std::initializer_list<std::string_view> elements);

// Everything before the last "/", cleaned: "/" directly below the root, "."
// for a path without "/".
std::string dirOf(std::string_view path);

inline bool isAbsolute(std::string_view path) { return !path.empty() && path[0] == '/'; }

}  // namespace zorvane
