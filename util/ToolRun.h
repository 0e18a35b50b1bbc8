// Running one shell command line with a deadline and a bound on its output.
// Both programs start tools that may hang (a database that does not answer,
// a prompt for a password, a dead NFS mount) or print without end; the runs
// are unattended, so no tool may hold a run up for ever.
//
// The shell and everything it starts run in a process group of their own.
// At the deadline, or when the captured output passes its bound, the group
// gets SIGTERM (and SIGCONT, so that a stopped member can act on it), and
// SIGKILL two seconds later if any member is still there.  Output streams
// that are captured go through pipes that this process reads: a background
// child that keeps such a pipe open after the command has ended does not
// hold the run up (it is neither waited for nor killed).  A SIGINT, SIGQUIT,
// SIGHUP or SIGTERM that reaches this process while the command runs is
// passed on to the group, which is then ended; the signal is raised again
// once the run has put everything back.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

/// The environment variable holding the deadline of a tool run in seconds
/// (0: none).
inline constexpr const char* kToolTimeoutVariable = "OMBREL_TOOL_TIMEOUT";
/// The deadline of a tool run when the variable is not set.
inline constexpr int kDefaultToolTimeoutSeconds = 120;
/// The largest deadline the variable may give (a longer one is invalid).
inline constexpr int kMaxToolTimeoutSeconds = 2147483;
/// Time the group gets between SIGTERM and SIGKILL.
inline constexpr int kToolKillGraceSeconds = 2;
/// The bound on what a tool run may print into captured streams, together.
inline constexpr int kToolOutputLimitMiB = 64;
inline constexpr std::uint64_t kToolOutputLimit = std::uint64_t{kToolOutputLimitMiB} * 1024 * 1024;

/// The deadline in seconds from OMBREL_TOOL_TIMEOUT: decimal digits only,
/// at most kMaxToolTimeoutSeconds; 0 means none.  Unset or empty gives
/// defaultSeconds.  Any other value gives defaultSeconds too and is reported
/// on standard error, once per process.
int ToolTimeoutSeconds(int defaultSeconds = kDefaultToolTimeoutSeconds);

/// Where one output stream of the command goes.
struct ToolStream {
  enum Kind {
    kInherit,  // the command's handle is `descriptor` itself; nothing is read
    kFile,     // captured: what the command prints is written to `descriptor`
    kMemory,   // captured: what the command prints is appended to *text
  };
  Kind kind = kInherit;
  int descriptor = -1;
  std::string* text = nullptr;

  static ToolStream Inherit(int descriptor) { return {kInherit, descriptor, nullptr}; }
  static ToolStream File(int descriptor) { return {kFile, descriptor, nullptr}; }
  static ToolStream Memory(std::string* text) { return {kMemory, -1, text}; }
};

/// How a run is made.
struct ToolRunOptions {
  /// Seconds until the group is ended; 0: no deadline.
  int timeoutSeconds = 0;
  /// Bound on the captured bytes of both streams together; 0: none.
  std::uint64_t outputLimit = kToolOutputLimit;
  /// Signals the command starts with at their default action even when
  /// this process ignores them.
  sigset_t childDefaults{};
  bool hasChildDefaults = false;
};

/// How a run ended.
enum class ToolRunEnd {
  kExited,       // the shell ended by itself; status holds its wait status
  kNotStarted,   // the shell could not be started; error holds the cause
  kTimedOut,     // the deadline passed; the group was ended
  kOutputLimit,  // the captured output passed the bound; the group was ended
  kWriteFailed,  // captured output could not be stored; error holds the cause
  kInterrupted,  // a signal reached this process; the group was ended
  kWaitFailed,   // the shell could not be waited for; error holds the cause
};

struct ToolRunResult {
  ToolRunEnd end = ToolRunEnd::kNotStarted;
  int status = -1;  // wait status of the shell (kExited)
  int error = 0;    // system error number (kNotStarted, kWriteFailed, kWaitFailed)
};

/// Runs commandLine with /bin/sh -c: standard input from the descriptor
/// input, standard output and error as given.  Waits for the shell within
/// the deadline; what a captured stream still held when the shell ended is
/// kept.  The caller sets SIGCHLD to its default action for the call.
ToolRunResult RunToolCommand(const char* commandLine, int input, const ToolStream& output,
                             const ToolStream& errorOutput, const ToolRunOptions& options);

/// Raises again the signal that ended the last run (kInterrupted), now that
/// the caller has put back what it changed; nothing when there is none or
/// when the signal is ignored.  Callers call it after their guards are gone.
void RaisePendingToolSignal();
