// Command runner of the installer.
#include "installer/RunCommand.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "installer/InstallerState.h"
#include "util/StateGuards.h"
#include "util/ToolRun.h"

namespace {

// Measures the text with a first snprintf into no buffer, writes it into a buffer one byte longer
// for the terminator, then drops that byte. Formats using only two conversions ignore text.
std::string Format(const char* format, const char* command, int value, const char* text = nullptr) {
  int size = std::snprintf(nullptr, 0, format, command, value, text);
  std::string out(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, command, value, text);
  out.resize(static_cast<std::size_t>(size));
  return out;
}

}  // namespace

int CommandOutcome(const char* command, int status, int error, std::string* message) {
  int result = 0;
  std::string text;
  // system() returned -1: no child could be made or its status could not be collected; error says
  // why.
  if (status == -1) {
    result = kCommandFailed;
    text = Format("++ cmd %s -> errno %d [%s]", command, error, std::strerror(error));
  } else if (status == 0) {
    if (error != 0) text = Format("++ warning: cmd %s -> errno %d [%s]", command, error, std::strerror(error));
  } else if (WIFEXITED(status)) {
    // The shell's exit code is passed on as it is: an exit of 3 gives 3 and the text "exit status
    // 3".
    result = WEXITSTATUS(status);
    if (result != 0) text = Format("++ cmd %s -> exit status %d", command, result);
  } else if (WIFSIGNALED(status)) {
    result = kCommandFailed;
    text = Format("++ cmd %s -> exit with signal %d", command, WTERMSIG(status));
  } else {
    result = kCommandFailed;
    text = Format("++ cmd %s -> returned value %d", command, status);
  }
  // A clean run leaves the caller's message untouched.
  if (message != nullptr && !text.empty()) *message = text;
  return result;
}

int RunCommand(const char* command, std::string* message) {
  // Cleared so that an errno left over from earlier calls is not reported as a warning after a
  // status of 0.
  errno = 0;
  int status = std::system(command);
  // Saved at once, before any later call can change errno.
  int error = errno;
  return CommandOutcome(command, status, error, message);
}

std::string TimedOutText(const char* command, int timeoutSeconds) {
  return Format("++ cmd %s -> command did not finish within %d seconds", command, timeoutSeconds);
}

namespace {

/// The options of a run of the installer: the deadline, the bound, and the
/// default actions of SIGINT and SIGPIPE (which the installer ignores) for
/// the command.
ToolRunOptions InstallerRunOptions(int timeoutSeconds, std::uint64_t outputLimit) {
  ToolRunOptions options;
  options.timeoutSeconds = timeoutSeconds;
  options.outputLimit = outputLimit;
  // childDefaults lists the signals the command gets at their default actions; hasChildDefaults
  // makes the list take effect.
  sigemptyset(&options.childDefaults);
  sigaddset(&options.childDefaults, SIGINT);
  sigaddset(&options.childDefaults, SIGPIPE);
  options.hasChildDefaults = true;
  return options;
}

/// Result and text of a run that RunToolCommand made.
int RunOutcome(const char* command, int timeoutSeconds, std::size_t outputLimit, const ToolRunResult& run,
               std::string* message) {
  std::string text;
  // Every case that breaks out of the switch (deadline, output bound, interruption) gives -1.
  int result = kCommandFailed;
  switch (run.end) {
    case ToolRunEnd::kExited:
      // A normal end is worded like system()'s status, with no error number, so no warning text
      // comes from it.
      return CommandOutcome(command, run.status, 0, message);
    case ToolRunEnd::kTimedOut:
      text = TimedOutText(command, timeoutSeconds);
      break;
    case ToolRunEnd::kOutputLimit: {
      // Formatted here rather than through Format, because the bound is a size_t printed with %zu,
      // not an int.
      const int size = std::snprintf(nullptr, 0, "++ cmd %s -> output exceeds %zu bytes", command, outputLimit);
      text.assign(static_cast<std::size_t>(size) + 1, '\0');
      std::snprintf(text.data(), text.size(), "++ cmd %s -> output exceeds %zu bytes", command, outputLimit);
      text.resize(static_cast<std::size_t>(size));
      break;
    }
    case ToolRunEnd::kInterrupted:
      text = Format("++ cmd %s -> errno %d [%s]", command, EINTR, std::strerror(EINTR));
      break;
    case ToolRunEnd::kNotStarted:
    case ToolRunEnd::kWriteFailed:
    case ToolRunEnd::kWaitFailed:
      // A command that could not be started, fed or waited for is reported like system() returning
      // -1, with the run's error number.
      return CommandOutcome(command, -1, run.error, message);
  }
  if (message != nullptr) *message = text;
  return result;
}

}  // namespace

int RunCommandWithin(const char* command, int timeoutSeconds, std::string* message) {
  // SIGCHLD stays at its default action only during the run; it is restored before the outcome is
  // worded.
  SignalDispositionGuard defaultChild(SIGCHLD, SIG_DFL);
  const ToolRunResult run = RunToolCommand(command, STDIN_FILENO, ToolStream::Inherit(STDOUT_FILENO),
                                           ToolStream::Inherit(STDERR_FILENO), InstallerRunOptions(timeoutSeconds, 0));
  defaultChild.Restore();
  const int result = RunOutcome(command, timeoutSeconds, 0, run, message);
  RaisePendingToolSignal();
  return result;
}

int CaptureCommandWithin(const char* command, int timeoutSeconds, std::size_t outputLimit, std::string* output,
                         std::string* message) {
  // Cleared first, so the output is empty when /dev/null cannot be opened.
  output->clear();
  // Standard input from /dev/null keeps the command from reading the installer's console.
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (input < 0) return CommandOutcome(command, -1, errno, message);
  SignalDispositionGuard defaultChild(SIGCHLD, SIG_DFL);
  const ToolRunResult run = RunToolCommand(command, input, ToolStream::Memory(output), ToolStream::Inherit(STDERR_FILENO),
                                           InstallerRunOptions(timeoutSeconds, outputLimit));
  defaultChild.Restore();
  close(input);
  const int result = RunOutcome(command, timeoutSeconds, outputLimit, run, message);
  RaisePendingToolSignal();
  return result;
}

int ExecuteCommand(const std::string& command, int timeoutSeconds) {
  InstallerTrace("++ cmd %s\n", command.c_str());
  std::string message;
  // Flushes every output stream, so what the installer printed comes before what the command
  // prints.
  std::fflush(nullptr);
  const int result = RunCommandWithin(command.c_str(), timeoutSeconds, &message);
  if (result != 0) InstallerTrace("%s\n", message.c_str());
  return result;
}

int ExecuteCommand(const std::string& command) {
  InstallerTrace("++ cmd %s\n", command.c_str());
  std::string message;
  int result;
  std::fflush(nullptr);
  {
    // The command gets the default actions of SIGINT and SIGPIPE, which the
    // installer itself ignores: ignored signals would stay ignored across
    // exec.  system() ignores SIGINT in the installer while it waits.
    SignalDispositionGuard defaultChild(SIGCHLD, SIG_DFL);
    SignalDispositionGuard defaultInterrupt(SIGINT, SIG_DFL);
    SignalDispositionGuard defaultPipe(SIGPIPE, SIG_DFL);
    // The guards of this block restore the three signal actions when it ends, before the failure
    // is traced.
    result = RunCommand(command.c_str(), &message);
  }
  if (result != 0) InstallerTrace("%s\n", message.c_str());
  return result;
}
