/*
 * Works on paths as text alone and never asks the file system. A volume is split off the front
 * first; cleanPath then folds the remaining elements on a stack, while joinPath and dirOf prepare
 * a string and leave the folding to it. The style decides what separates and whether a volume is
 * looked for.
 */
#include "path.h"

#include <vector>

namespace zorvane {

namespace {

bool isSeparator(char c, pathStyle style) { return c == '/' || (style == pathStyle::windows && c == '\\'); }

char separatorOf(pathStyle style) { return style == pathStyle::windows ? '\\' : '/'; }

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length of the volume that begins `path`: "C:", or "\\server\share"
// (a share, longer than a drive); 0 for none, and always under "/" rules.
size_t volumeLength(std::string_view path, pathStyle style) {
  if (style != pathStyle::windows) return 0;
  if (path.size() >= 2 && path[1] == ':' && isLetter(path[0])) return 2;
  auto sep = [&](size_t i) { return i < path.size() && isSeparator(path[i], style); };
  // Exactly two separators and then a name may begin a share; with three in a row the path is an
  // ordinary rooted one.
  if (!sep(0) || !sep(1) || path.size() == 2 || sep(2)) return 0;
  size_t server = 3;
  while (server < path.size() && !sep(server)) ++server;
  // A server without a share is no volume: "\\server" and "\\server\" both give 0.
  if (server + 1 >= path.size() || sep(server + 1)) return 0;
  size_t share = server + 1;
  while (share < path.size() && !sep(share)) ++share;
  return share;
}

// The volume at the start of `path`, its separators written as the style writes them.
std::string volumeOf(std::string_view path, pathStyle style) {
  std::string volume(path.substr(0, volumeLength(path, style)));
  for (char& c : volume)
    if (isSeparator(c, style)) c = separatorOf(style);
  return volume;
}

}  // namespace

std::string cleanPath(std::string_view path, pathStyle style) {
  std::string out = volumeOf(path, style);
  // volumeOf replaces characters one for one, so this length also fits the uncleaned path.
  size_t volume = out.size();
  std::string_view rest = path.substr(volume);
  bool rooted = !rest.empty() && isSeparator(rest[0], style);
  std::vector<std::string_view> kept;
  for (size_t i = 0; i <= rest.size();) {
    size_t end = i;
    while (end < rest.size() && !isSeparator(rest[end], style)) ++end;
    std::string_view element = rest.substr(i, end - i);
    i = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // A kept ".." is never cancelled by the next one: "a/../../.." drops "a" and then keeps
      // "../..". Directly below a root there is nothing to climb, so ".." vanishes.
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!rooted)
        kept.push_back(element);
      continue;
    }
    kept.push_back(element);
  }
  if (rooted) out += separatorOf(style);
  for (size_t k = 0; k < kept.size(); ++k) {
    if (k) out += separatorOf(style);
    out += kept[k];
  }
  // A share alone names its root; anything else that is empty is ".".
  if (out.size() == volume && volume <= 2) out += '.';
  return out;
}

std::string joinPath(std::initializer_list<std::string_view> elements, pathStyle style) {
  std::string joined;
  for (std::string_view e : elements) {
    if (e.empty()) continue;
    if (!joined.empty()) joined += separatorOf(style);
    joined += e;
  }
  return joined.empty() ? "" : cleanPath(joined, style);
}

std::string dirOf(std::string_view path, pathStyle style) {
  size_t volume = volumeLength(path, style);
  size_t end = path.size();
  while (end > volume && !isSeparator(path[end - 1], style)) --end;
  std::string dir = cleanPath(path.substr(volume, end - volume), style);
  // cleanPath gives "." for an empty rest. After a share that dot is dropped; after a drive it
  // stays, so "C:x" gives "C:.".
  if (volume > 2 && dir == ".") return volumeOf(path, style);
  return volumeOf(path, style) + dir;
}

bool isAbsolute(std::string_view path, pathStyle style) {
  if (style == pathStyle::slash) return !path.empty() && path[0] == '/';
  size_t volume = volumeLength(path, style);
  // A drive alone is not enough: "C:x" is relative to the current directory of that drive.
  return volume > 2 || (volume == 2 && path.size() > 2 && isSeparator(path[2], style));
}

}  // namespace zorvane
