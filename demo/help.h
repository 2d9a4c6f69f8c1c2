// Help texts, made from the command table.
#pragma once

#include <string>

#include "commands.h"

namespace zorvane::demo {

// The command as typed, with its arguments: zorvane echo [WORDS...]
std::string usageLine(const command& cmd);

// The general help, as help.txt holds it.
std::string generalHelp();

// One command's help, as help.json holds it: without a final line feed.
std::string commandHelp(const command& cmd);

// help.json: one member per command word.
std::string helpJSON();

}  // namespace zorvane::demo
