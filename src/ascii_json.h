// JSON for people's terminals and programs alike: one line, ASCII only.
#pragma once

#include <string>

#include "json_writer.h"

namespace zorvane {

// The value as one line of JSON in which every character from U+007F up is
// written as a \u escape (above U+FFFF as a surrogate pair) and every byte
// of an ill-formed sequence as \ufffd. No trailing line feed.
std::string asciiJSON(const jsonObject& value);

}  // namespace zorvane
