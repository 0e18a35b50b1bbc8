// envprobe_demo: envprobe's report of the sample machine (a private mount
// and host-name namespace holding every product, see
// tests/support/SampleMachine.h), for users who want to see what the tool
// reports before running it where products are installed.
//
//   envprobe_demo            the tour: "envprobe -a -z 2", then the planner
//                            and SQL Server installations by request
//   envprobe_demo ARGS...    one run of "envprobe -a -z 2 ARGS..."
//
// The report goes to standard output and envprobe's error lines to standard
// error, each run's after its report.  The exit status is envprobe's (the
// first that is not 0 in the tour), or 1 when the sample machine cannot be
// made.  Nothing of the real machine changes; the MariaDB server the sample
// starts is stopped and its files removed, also after an interrupt.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tests/support/SampleMachine.h"

namespace {

// The signal that asked the demo to end (0 while none did).  Written by the
// handler, read between runs; the runs themselves end with the terminal's
// interrupt as envprobe receives it too.
volatile sig_atomic_t gStopSignal = 0;

void RecordStop(int signal) { gStopSignal = signal; }

/// Installs RecordStop for the signals that end a run from outside, so the
/// objects' destructors stop the server and remove the temporary files.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = RecordStop;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool Write(FILE* stream, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

std::string CommandLine(const std::vector<std::string>& args) {
  std::string line = "$ envprobe";
  for (const std::string& arg : args) line += " " + arg;
  return line + "\n";
}

/// Runs envprobe once and prints what it printed.  false when the run could
/// not be made or printed; status receives envprobe's exit status.
bool RunAndPrint(const testsupport::SampleMachine& sample, const std::vector<std::string>& args, int* status,
                 std::string* printed = nullptr) {
  const testsupport::RunResult r = sample.Run(args);
  if (r.status == testsupport::kChildSetupFailed && r.err.rfind("fake machine:", 0) == 0) {
    std::fprintf(stderr, "envprobe_demo: cannot create the sample machine: %s", r.err.c_str());
    return false;
  }
  *status = r.status;
  if (printed != nullptr) *printed = r.out;
  return Write(stdout, r.out) && Write(stderr, r.err);
}

int Demo(int argc, char** argv) {
  testsupport::SampleMachine sample;
  std::string why;
  if (!sample.Start(&why)) {
    std::fprintf(stderr, "envprobe_demo: %s\n", why.c_str());
    return 1;
  }
  if (argc > 1) {
    std::vector<std::string> args = {"-a", "-z", "2"};
    args.insert(args.end(), argv + 1, argv + argc);
    int status = 0;
    return RunAndPrint(sample, args, &status) ? status : 1;
  }
  int result = 0;
  std::string previous = "\n\n";  // what the last run printed; none yet
  for (const testsupport::SampleRun& run : testsupport::SampleMachine::Tour()) {
    if (gStopSignal != 0) break;
    // One empty line between runs: a listing ends with one already.
    std::string heading = previous.size() >= 2 && previous.compare(previous.size() - 2, 2, "\n\n") == 0 ? "" : "\n";
    if (!run.note.empty()) {
      for (std::size_t at = 0; at < run.note.size();) {
        const std::size_t end = run.note.find('\n', at);
        heading += "# " + run.note.substr(at, end - at) + "\n";
        at = end == std::string::npos ? run.note.size() : end + 1;
      }
    }
    if (!Write(stdout, heading + CommandLine(run.args))) return 1;
    int status = 0;
    if (!RunAndPrint(sample, run.args, &status, &previous)) return 1;
    if (result == 0) result = status;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  CatchStopSignals();
  int status = 1;
  try {
    status = Demo(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "envprobe_demo: %s\n", e.what());
  }
  // The server is stopped and the files are gone: end the way the signal
  // asked, so the caller sees the interrupt.
  if (gStopSignal != 0) {
    signal(gStopSignal, SIG_DFL);
    raise(gStopSignal);
  }
  return status;
}
