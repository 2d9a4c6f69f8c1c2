// The relay's own flags: any tokens split at NUL bytes. Every token is
// forwarded in order except the relay's private flags, which are taken only
// as whole tokens before the first "--"; the flags found are exactly those
// present; help and its topic are read from what was forwarded.
#include <string>
#include <vector>

#include "check.h"
#include "relay_flags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvane;
  std::vector<std::string> args;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (size_t nul; (nul = input.find('\0')) != input.npos; input.remove_prefix(nul + 1))
    args.emplace_back(input.substr(0, nul));
  args.emplace_back(input);

  relayFlags f = parseRelayFlags(args);
  relayFlags want;
  bool separated = false;
  for (const std::string& a : args) {
    if (!separated && (a == "--no-launch" || a == "--version")) {
      (a == "--version" ? want.showVersion : want.noLaunch) = true;
      continue;
    }
    want.argv.push_back(a);
    if (!separated && (a == "--json" || a == "--help" || a == "-h")) {
      (a == "--json" ? want.json : want.help) = true;
      continue;
    }
    want.positional.push_back(a);
    separated = separated || a == "--";
  }
  FUZZ_CHECK(f.noLaunch == want.noLaunch && f.showVersion == want.showVersion);
  FUZZ_CHECK(f.json == want.json && f.help == want.help);
  FUZZ_CHECK(f.argv == want.argv && f.positional == want.positional);

  std::string topic = f.helpTopic();
  FUZZ_CHECK(topic.empty() || (f.isHelp() && (topic == f.positional[0] || (f.positional.size() > 1 && topic == f.positional[1]))));
  return 0;
}
