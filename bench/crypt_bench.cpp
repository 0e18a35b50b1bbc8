// Scrambling and unscrambling are plain byte passes: compare them with a
// memcpy of the same buffer.  The in-place pass (ScrambleData) and the
// copying operations (ScrambleBuffer / UnscrambleBuffer, which copy and XOR
// in one pass) are measured against memcpy of the same length into a buffer
// that already exists; the copying operations get their output string back
// each time, as a caller that reuses its buffer does.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "ext/ExtCrypt.h"
#include "ext/ExtErrors.h"

namespace {

std::string Sample(std::size_t size) {
  std::string s(size, ' ');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

void BM_Memcpy(benchmark::State& state) {
  const std::string source = Sample(static_cast<std::size_t>(state.range(0)));
  std::string target(source.size(), '\0');
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// One scramble or unscramble per iteration (they alternate, since scrambling
// a scrambled buffer does nothing).
void BM_ScrambleDataInPlace(benchmark::State& state) {
  std::string buffer = Sample(static_cast<std::size_t>(state.range(0)));
  int mode = kScramble;
  for (auto _ : state) {
    ScrambleData("report.xml", buffer.data(), static_cast<int64_t>(buffer.size()), mode);
    mode = mode == kScramble ? kUnscramble : kScramble;
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_ScrambleBuffer(benchmark::State& state) {
  const std::string source = Sample(static_cast<std::size_t>(state.range(0)));
  std::string out;
  int64_t length = 0;
  ExtError error;
  for (auto _ : state) {
    ScrambleBuffer("report.xml", source.data(), static_cast<int64_t>(source.size()), &out, &length, &error);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_UnscrambleBuffer(benchmark::State& state) {
  std::string source = Sample(static_cast<std::size_t>(state.range(0)));
  ScrambleData("report.xml", source.data(), static_cast<int64_t>(source.size()), kScramble);
  std::string out;
  int64_t length = 0;
  ExtError error;
  for (auto _ : state) {
    UnscrambleBuffer("report.xml", source.data(), static_cast<int64_t>(source.size()), &out, &length, &error);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

#define CRYPT_SIZES ->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)
BENCHMARK(BM_Memcpy) CRYPT_SIZES;
BENCHMARK(BM_ScrambleDataInPlace) CRYPT_SIZES;
BENCHMARK(BM_ScrambleBuffer) CRYPT_SIZES;
BENCHMARK(BM_UnscrambleBuffer) CRYPT_SIZES;

}  // namespace
