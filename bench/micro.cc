// Micro-benchmarks of the frame path: decoding "out" frames, encoding the
// relay's own frames, the ASCII rendering of reports, and the UTF-8 helpers.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "ascii_json.h"
#include "frame.h"
#include "line_reader.h"
#include "stdin_pump.h"
#include "utf8.h"

namespace zorvane {
namespace {

constexpr size_t kText = 65536;

// Plain ASCII text, as most command output is.
std::string asciiText(size_t n) {
  std::string s;
  const char* line = "The quick brown fox jumps over the lazy dog 0123456789 ";
  while (s.size() < n) s += line;
  s.resize(n);
  return s;
}

// Text with a realistic share of what JSON escapes and of multi-byte
// characters: tabs, line feeds, quotes, backslashes, accents, CJK, emoji.
std::string mixedText(size_t n) {
  std::string s;
  const char* pieces[] = {"plain words here ", "\tcol\t", "line\n", "\"quoted\" ", "C:\\path\\ ",
                          "caf\xC3\xA9 ", "\xE6\x97\xA5\xE6\x9C\xAC ", "\xF0\x9F\x98\x80 ", "more plain text "};
  for (size_t i = 0; s.size() < n; ++i) s += pieces[i % std::size(pieces)];
  // Cut at a character boundary so that the text stays well-formed.
  s.resize(n);
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
  if (!s.empty() && static_cast<unsigned char>(s.back()) >= 0xC0) s.pop_back();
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

void BM_ReadFrameAscii(benchmark::State& state) { readOutFrames(state, asciiText(kText)); }
void BM_ReadFrameMixed(benchmark::State& state) { readOutFrames(state, mixedText(kText)); }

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
  std::string line;
  for (auto _ : state) {
    encodeInFrame(piece, line);
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * piece.size()));
}

void BM_EncodeInAscii(benchmark::State& state) { encodeIn(state, asciiText(49152)); }
void BM_EncodeInMixed(benchmark::State& state) { encodeIn(state, mixedText(49152)); }

void BM_AsciiJSON(benchmark::State& state) {
  jsonObject report;
  report.str("error", "Zorvane stopped answering: caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 \xFF")
      .str("code", "UNAVAILABLE")
      .integer("exitCode", 3);
  for (auto _ : state) benchmark::DoNotOptimize(asciiJSON(report));
}

void BM_SplitUTF8(benchmark::State& state) {
  std::string piece = mixedText(49152) + "\xF0\x9F\x98";
  for (auto _ : state) benchmark::DoNotOptimize(splitUTF8(piece));
}

// Repairing text: well-formed (the common case) and with a share of stray bytes.
void repair(benchmark::State& state, const std::string& text) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    appendRepaired(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RepairAscii(benchmark::State& state) { repair(state, asciiText(kText)); }
void BM_RepairMixed(benchmark::State& state) { repair(state, mixedText(kText)); }
void BM_RepairInvalid(benchmark::State& state) {
  std::string text = mixedText(kText);
  for (size_t i = 0; i < text.size(); i += 97) text[i] = '\xFF';
  repair(state, text);
}

BENCHMARK(BM_ReadFrameAscii);
BENCHMARK(BM_ReadFrameMixed);
BENCHMARK(BM_EncodeHello);
BENCHMARK(BM_EncodeInAscii);
BENCHMARK(BM_EncodeInMixed);
BENCHMARK(BM_AsciiJSON);
BENCHMARK(BM_SplitUTF8);
BENCHMARK(BM_RepairAscii);
BENCHMARK(BM_RepairMixed);
BENCHMARK(BM_RepairInvalid);

}  // namespace
}  // namespace zorvane

BENCHMARK_MAIN();
