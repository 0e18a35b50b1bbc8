// Benchmarks of the containers.  The refill benchmarks report the C++
// allocations per iteration ("allocs"): a text buffer or block array that is
// cleared and filled again reuses its cells and buffers and settles at zero,
// where a freshly created one pays for every line.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "containers/TBlockArray.h"
#include "containers/TStringList.h"
#include "containers/TText.h"
#include "ext/ExtErrors.h"

namespace {
// Raised by the replacement operator new below; each benchmark reads it before and after the
// measured work and adds up the difference, so only allocations inside that window are reported.
long gAllocations = 0;  // every operator new of this program
}  // namespace

// None of these is inlined, so that the compiler does not pair malloc() and
// free() with new-expressions and delete-expressions.
__attribute__((noinline)) void* operator new(std::size_t size) {
  ++gAllocations;
  // A request of zero bytes asks malloc for one byte, so a null result can only mean memory has
  // run out, which becomes std::bad_alloc as the language requires of operator new.
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
// Both delete forms release with free, pairing with the malloc in operator new; the sized form
// ignores the size.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Lines shaped like property entries and command output: 20 to 99 bytes.
std::vector<std::string> SampleLines(int64_t count) {
  std::vector<std::string> lines;
  for (int64_t i = 0; i < count; ++i) {
    // For i = 3 the key is 3 * 7919 % 100000 = 23757, giving "KEY_23757=" followed by 13 'v's; the
    // run of 'v's cycles through 10 to 89 as i % 80 goes round.
    lines.push_back("KEY_" + std::to_string(i * 7919 % 100000) + "=" + std::string(static_cast<std::size_t>(10 + i % 80), 'v'));
  }
  return lines;
}

void ReportAllocations(benchmark::State& state, long allocations) {
  // kAvgIterations divides the summed count by the number of iterations, so "allocs" is the mean
  // per iteration.
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void BM_TTextRefill(benchmark::State& state) {
  const auto lines = SampleLines(state.range(0));
  TTextPtr text;
  TText__Create(&text);
  TText__SetSorted(text.get(), static_cast<int>(state.range(1)));
  // The untimed first fill lets the text build its buffers at the size of this data, so the loop
  // measures refilling only.
  for (const auto& line : lines) TText__Add(text.get(), line.c_str());
  long allocations = 0;
  for (auto _ : state) {
    const long before = gAllocations;
    TText__Clear(text.get());
    for (const auto& line : lines) TText__Add(text.get(), line.c_str());
    allocations += gAllocations - before;
    benchmark::DoNotOptimize(text->totalLength);
  }
  ReportAllocations(state, allocations);
}
BENCHMARK(BM_TTextRefill)->ArgNames({"lines", "sorted"})->Args({100, 0})->Args({5000, 0})->Args({100, 1})->Args({5000, 1});

// The same work with a new text every time, for comparison.
void BM_TTextCreateAndFill(benchmark::State& state) {
  const auto lines = SampleLines(state.range(0));
  long allocations = 0;
  for (auto _ : state) {
    const long before = gAllocations;
    TTextPtr text;
    TText__Create(&text);
    // The count here covers creation, filling and freeing, so it is the full cost a fresh text
    // pays on every iteration.
    for (const auto& line : lines) TText__Add(text.get(), line.c_str());
    TText__Free(&text);
    allocations += gAllocations - before;
  }
  ReportAllocations(state, allocations);
}
BENCHMARK(BM_TTextCreateAndFill)->ArgName("lines")->Arg(100)->Arg(5000);

void BM_TTextLoadFromFile(benchmark::State& state) {
  char path[] = "/tmp/ombrel-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  // Only the name is needed: the file is reopened by path, with fopen for writing and by the
  // loader for reading.
  close(fd);
  std::string content;
  for (const auto& line : SampleLines(state.range(0))) content += line + "\n";
  // If fopen fails the file stays empty and the loads still run, over zero bytes.
  if (FILE* f = std::fopen(path, "w")) {
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  TTextPtr text;
  TText__Create(&text);
  ExtError error;
  long allocations = 0;
  for (auto _ : state) {
    const long before = gAllocations;
    TText__LoadFromFile(text.get(), path, &error);
    allocations += gAllocations - before;
  }
  ReportAllocations(state, allocations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(content.size()));
  unlink(path);
}
BENCHMARK(BM_TTextLoadFromFile)->ArgName("lines")->Arg(5000);

void BM_TBlockArrayRefill(benchmark::State& state) {
  const auto lines = SampleLines(state.range(0));
  TBlockArrayPtr array;
  TBlockArray__Create(&array);
  // With 20000 strings and the module defaults of 5000 slots and growth 5000, this fill grows the
  // array three times to 20000 slots; afterwards Clear keeps every buffer and the same strings
  // land in the same slots, so the timed refills need no new buffers.
  for (const auto& line : lines) TBlockArray__Append(array.get(), line.c_str());
  long allocations = 0;
  for (auto _ : state) {
    const long before = gAllocations;
    TBlockArray__Clear(array.get());
    for (const auto& line : lines) TBlockArray__Append(array.get(), line.c_str());
    allocations += gAllocations - before;
  }
  ReportAllocations(state, allocations);
}
BENCHMARK(BM_TBlockArrayRefill)->ArgName("strings")->Arg(100)->Arg(20000);

void BM_TStringListAdd(benchmark::State& state) {
  const auto lines = SampleLines(state.range(0));
  for (auto _ : state) {
    TStringList list;
    TStringList__Init(list);
    // Add inserts at the sorted position, so the time includes a binary search and the shifting of
    // later items on every insertion.
    for (const auto& line : lines) TStringList__Add(list, line.c_str());
    benchmark::DoNotOptimize(list.items.data());
  }
}
BENCHMARK(BM_TStringListAdd)->ArgName("items")->Arg(1000)->Arg(10000);

void BM_TStringListFind(benchmark::State& state) {
  const auto lines = SampleLines(state.range(0));
  TStringList list;
  TStringList__Init(list);
  for (const auto& line : lines) TStringList__Append(list, line.c_str());
  // Find needs ascending strcmp order, so the unordered appends are sorted once here.
  TStringList__Sort(list);
  std::size_t next = 0;
  for (auto _ : state) {
    int64_t index = 0;
    benchmark::DoNotOptimize(TStringList__Find(list, lines[next].c_str(), &index));
    // Keys cycle through the inserted lines, so every lookup is a hit.
    next = (next + 1) % lines.size();
  }
}
BENCHMARK(BM_TStringListFind)->ArgName("items")->Arg(10000);

}  // namespace
