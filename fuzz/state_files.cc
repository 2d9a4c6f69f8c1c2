// The files the application leaves in its CLI folder, as any bytes:
// state.json, endpoint.json and help.json. No input may crash a decoder, an
// input that is not JSON must fail every one of them, what they give is
// well-formed UTF-8, and what the relay prints from them in JSON mode is one
// line of ASCII.
#include <algorithm>
#include <string>

#include "check.h"
#include "json_reader.h"
#include "state_files.h"
#include "test_support.h"

namespace zorvane {
namespace {

bool isJSON(std::string_view text) {
  jsonReader r(text);
  return r.skip() && r.end();
}

// Exactly one line of ASCII.
bool isOneASCIILine(std::string_view s) {
  return !s.empty() && s.find('\n') == s.size() - 1 &&
         std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void checkState(std::string_view text, bool json) {
  appState s;
  error err = decodeAppState(text, s);
  FUZZ_CHECK(err || json);
  if (!err) {
    FUZZ_CHECK(isValidUTF8(s.Version));
    if (s.Launch) {
      FUZZ_CHECK(isValidUTF8(s.Launch->Exe));
      for (const std::string& arg : s.Launch->Args) FUZZ_CHECK(isValidUTF8(arg));
    }
  }

  relayFixture fx;
  fx.fs->files["/cli/state.json"] = std::string(text);
  stateResult read = fx.r.readState("/cli");
  FUZZ_CHECK(!read.err);
  FUZZ_CHECK(read.found == (!err && s.Enabled.has_value()));
  FUZZ_CHECK(read.found == read.state.has_value());
  fx.r.printVersion("/cli", true);
  FUZZ_CHECK(isOneASCIILine(fx.out->text()));
}

void checkEndpoint(std::string_view text, bool json) {
  endpointFile e;
  error err = decodeEndpointFile(text, e);
  FUZZ_CHECK(err || json);
  if (!err) {
    FUZZ_CHECK(isValidUTF8(e.Pipe));
    FUZZ_CHECK(isValidUTF8(e.Token));
  }
}

void checkHelp(std::string_view text) {
  relayFixture fx;
  fx.fs->files["/cli/help.json"] = std::string(text);
  fx.fs->files["/cli/help.txt"] = "General help.\n";
  std::string cached = fx.r.cachedCommandHelp("/cli", "run");
  FUZZ_CHECK(isValidUTF8(cached));
  fx.r.printOfflineHelp("/cli", true, "run");
  FUZZ_CHECK(isOneASCIILine(fx.out->text()));
  FUZZ_CHECK(cached.empty() ? isOneASCIILine(fx.err->text()) : fx.err->text().empty());
}

}  // namespace
}  // namespace zorvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvane;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  bool json = isJSON(text);
  checkState(text, json);
  checkEndpoint(text, json);
  checkHelp(text);
  return 0;
}
