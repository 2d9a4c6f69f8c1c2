// Help that the relay prints without the application, from the files the
// application left in its CLI folder.
#include "ascii_json.h"
#include "json_reader.h"
#include "path.h"
#include "relay.h"

namespace zorvane {

namespace {

// The value of `topic` in help.json; "" when the file is missing, is not one
// object of strings (null counting as absent), or has no such member.
std::string lookupHelp(std::string_view helpJson, const std::string& topic) {
  std::string found, value;
  error err = decodeObject(helpJson, [&](jsonReader& r, std::string_view key) {
    if (r.null()) value.clear();
    else if (!r.string(value)) return false;
    if (key == topic) found = value;
    return true;
  });
  return err ? "" : found;
}

}  // namespace

std::string relay::cachedCommandHelp(const std::string& cliFolder, const std::string& topic) const {
  if (topic.empty()) return "";
  expected<std::string> bytes = fs->ReadFile(joinPath({cliFolder, "help.json"}));
  return bytes ? lookupHelp(*bytes, topic) : "";
}

int64_t relay::printOfflineHelp(const std::string& cliFolder, bool json, const std::string& topic) const {
  std::string cached = cachedCommandHelp(cliFolder, topic);
  if (!topic.empty() && cached.empty()) {
    std::string warning = "Help for '" + topic + "' is not available while " + cfg.appName +
                          " is unreachable; showing general help. Start " + cfg.appName +
                          " (or run outside the sandbox) and retry.";
    stderr->Write((json ? asciiJSON(jsonObject().str("warning", warning)) : warning) + '\n');
  }
  std::string help;
  if (!cached.empty()) {
    help = cached + '\n';
  } else {
    expected<std::string> general = fs->ReadFile(joinPath({cliFolder, "help.txt"}));
    if (general && !general->empty())
      help = *general;
    else
      help = cfg.appName + " CLI. Enable it in " + cfg.appName +
             " \xE2\x86\x92 Settings (Command line & AI agents), then run `" + cfg.binName + " --help`.\n";
  }
  if (json) {
    if (help.ends_with('\n')) help.pop_back();
    help = asciiJSON(jsonObject().str("help", help)) + '\n';
  }
  stdout->Write(help);
  return delivered(json, 0);
}

}  // namespace zorvane
