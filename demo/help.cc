/*
 * Builds the help texts from the command table. synopsis() is the shared piece: usageLine() puts
 * the program's name before it and generalHelp() pads it into a column, while commandHelp() builds
 * on usageLine() and helpJSON() on commandHelp().
 */
#include "help.h"

#include <algorithm>

#include "identity.h"
#include "json_writer.h"

namespace zorvane::demo {

namespace {

// The command's name with its arguments: echo [WORDS...]
std::string synopsis(const command& cmd) {
  std::string text(cmd.name);
  if (!cmd.usage.empty()) text += " " + std::string(cmd.usage);
  return text;
}

}  // namespace

std::string usageLine(const command& cmd) { return std::string(kBinName) + " " + synopsis(cmd); }

std::string generalHelp() {
  // A first pass finds the column's width, the longest synopsis plus two spaces. If that were
  // "echo [WORDS...]", 15 characters, each entry would be padded to 17.
  size_t column = 0;
  for (const command& cmd : commands()) column = std::max(column, synopsis(cmd).size() + 2);
  std::string text = std::string(kAppName) + " demo application, served to the " + kBinName +
                     " command line.\n\nUsage: " + kBinName + " COMMAND [ARGUMENTS...]\n\nCommands:\n";
  for (const command& cmd : commands()) {
    std::string entry = synopsis(cmd);
    entry.resize(column, ' ');
    text += "  " + entry + std::string(cmd.summary) + "\n";
  }
  return text + "\nRun \"" + kBinName + " help COMMAND\" for help on one command.\n";
}

std::string commandHelp(const command& cmd) {
  std::string text = "Usage: " + usageLine(cmd) + "\n\n" + std::string(cmd.summary);
  if (!cmd.details.empty()) text += "\n" + std::string(cmd.details);
  return text;
}

std::string helpJSON() {
  jsonObject members;
  for (const command& cmd : commands()) members.str(cmd.name, commandHelp(cmd));
  return members.text() + "\n";
}

}  // namespace zorvane::demo
