// Micro-benchmarks of the frame path: decoding "out" frames and encoding "in"
// frames of the benchmarks' text (bench/text.h), encoding the hello frame,
// the ASCII rendering of reports, and splitting input at a character's edge.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ascii_json.h"
#include "frame.h"
#include "json_plain.h"
#include "line_reader.h"
#include "process_facts.h"
#include "text.h"
#include "utf8.h"

namespace zorvane {
namespace {

constexpr size_t kText = 65536;

std::string text(textKind kind, size_t n) {
  std::string s(n, '\0');
  makeText(kind, 1, s.data(), n);
  return s;
}

std::string outLine(const std::string& text) { return encodeFrame(frameMap{{"d", text}, {"t", "out"}}); }

// Hands out the same bytes again and again, as a socket full of frames would.
class repeatingReader : public byteReader {
 public:
  explicit repeatingReader(std::string bytes) : bytes_(std::move(bytes)) {}
  readResult Read(char* buf, size_t size) override {
    size_t n = std::min(size, bytes_.size() - at_);
    std::memcpy(buf, bytes_.data() + at_, n);
    at_ = (at_ + n) % bytes_.size();
    return {n, false, {}};
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
};

void readOutFrames(benchmark::State& state, const std::string& text) {
  repeatingReader source(outLine(text));
  lineReader in(source);
  frame f;
  for (auto _ : state) {
    if (error err = readFrame(in, f)) state.SkipWithError(err.message().c_str());
    benchmark::DoNotOptimize(f.D->data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ReadFrameAscii(benchmark::State& state) { readOutFrames(state, text(kAsciiText, kText)); }
void BM_ReadFrameReal(benchmark::State& state) { readOutFrames(state, text(kRealText, kText)); }
void BM_ReadFrameInvalid(benchmark::State& state) { readOutFrames(state, text(kInvalidText, kText)); }

void BM_EncodeHello(benchmark::State& state) {
  helloFrame hello;
  hello.Token = std::string(64, '0');
  hello.Argv = {"search", "--limit", "20", "caf\xC3\xA9 au lait"};
  hello.Cwd = "/home/someone/projects/zorvane";
  hello.StdoutTty = true;
  for (auto _ : state) benchmark::DoNotOptimize(encodeFrame(hello));
}

// As the pump does it: one line buffer for every frame of a run.
void encodeIn(benchmark::State& state, const std::string& piece) {
  std::vector<char> line(inFrameRoom(piece.size()));
  for (auto _ : state) benchmark::DoNotOptimize(encodeInFrame(piece, line.data()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * piece.size()));
}

void BM_EncodeInAscii(benchmark::State& state) { encodeIn(state, text(kAsciiText, 49152)); }
void BM_EncodeInReal(benchmark::State& state) { encodeIn(state, text(kRealText, 49152)); }
void BM_EncodeInInvalid(benchmark::State& state) { encodeIn(state, text(kInvalidText, 49152)); }

void BM_AsciiJSON(benchmark::State& state) {
  jsonObject report;
  report.str("error", "Zorvane stopped answering: caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xFF")
      .str("code", "UNAVAILABLE")
      .integer("exitCode", 3);
  for (auto _ : state) benchmark::DoNotOptimize(asciiJSON(report));
}

void BM_SplitUTF8(benchmark::State& state) {
  std::string piece = text(kRealText, 49152) + "\xF0\x9F\x98";
  for (auto _ : state) benchmark::DoNotOptimize(splitUTF8(piece));
}

BENCHMARK(BM_ReadFrameAscii);
BENCHMARK(BM_ReadFrameReal);
BENCHMARK(BM_ReadFrameInvalid);
BENCHMARK(BM_EncodeHello);
BENCHMARK(BM_EncodeInAscii);
BENCHMARK(BM_EncodeInReal);
BENCHMARK(BM_EncodeInInvalid);
BENCHMARK(BM_AsciiJSON);
BENCHMARK(BM_SplitUTF8);

}  // namespace
}  // namespace zorvane

// The kernel that ZORVANE_SCAN names, as the relay takes it.
int main(int argc, char** argv) {
  if (zorvane::error err = zorvane::chooseScan(zorvane::environment("ZORVANE_SCAN"))) {
    std::fprintf(stderr, "%s\n", err.message().c_str());
    return 2;
  }
  std::printf("scan: %s\n", zorvane::nameOf(zorvane::chosenScan()));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
