// The cost of running a command through ExecuteCommandCapture (two temporary
// files, redirected standard handles, both outputs loaded) beside a plain
// system() call of the same command.  BM_CaptureVersusSystem runs each 1000
// times, alternating, and reports capture time / system time as "ratio".
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtGuards.h"
#include "ext/ExtProcess.h"

namespace {

constexpr const char* kCommand = "/bin/true";
constexpr int kRuns = 1000;

/// The capture runners make their temporary files in the current
/// directory: the benchmark works in a directory of its own.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    char path[] = "/tmp/ombrel-bench-XXXXXX";
    if (mkdtemp(path) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = path;
    ExtError error;
    if (cwd_.Change(path_.c_str(), &error) == 0) throw std::runtime_error("chdir failed");
  }
  ~ScratchDirectory() {
    ExtError error;
    cwd_.Restore(&error);
    rmdir(path_.c_str());
  }

 private:
  std::string path_;
  CurrentDirectoryGuard cwd_;
};

void RunSystem() {
  if (std::system(kCommand) != 0) throw std::runtime_error("system failed");
}

void RunCapture(TText* output, TText* errors) {
  ExtError error;
  int exitCode = -1;
  if (ExecuteCommandCapture(kCommand, output, errors, &exitCode, &error) == 0 || exitCode != 0) {
    throw std::runtime_error(std::string("ExecuteCommandCapture failed: ") + error.context);
  }
}

void BM_System(benchmark::State& state) {
  for (auto _ : state) RunSystem();
}
BENCHMARK(BM_System)->Iterations(kRuns)->Unit(benchmark::kMicrosecond);

void BM_ExecuteCommandCapture(benchmark::State& state) {
  ScratchDirectory scratch;
  TTextPtr output;
  TTextPtr errors;
  TText__Create(&output);
  TText__Create(&errors);
  for (auto _ : state) RunCapture(output.get(), errors.get());
}
BENCHMARK(BM_ExecuteCommandCapture)->Iterations(kRuns)->Unit(benchmark::kMicrosecond);

void BM_CaptureVersusSystem(benchmark::State& state) {
  ScratchDirectory scratch;
  TTextPtr output;
  TTextPtr errors;
  TText__Create(&output);
  TText__Create(&errors);
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    // The two kinds of run alternate, so a change in the machine's load
    // weighs on both alike.
    Clock::duration system{};
    Clock::duration capture{};
    for (int i = 0; i < kRuns; ++i) {
      const Clock::time_point start = Clock::now();
      RunSystem();
      const Clock::time_point middle = Clock::now();
      RunCapture(output.get(), errors.get());
      capture += Clock::now() - middle;
      system += middle - start;
    }
    state.counters["system_s"] = std::chrono::duration<double>(system).count();
    state.counters["capture_s"] = std::chrono::duration<double>(capture).count();
    state.counters["ratio"] = state.counters["capture_s"] / state.counters["system_s"];
  }
}
BENCHMARK(BM_CaptureVersusSystem)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
