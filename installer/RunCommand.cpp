// Command runner of the installer.
#include "installer/RunCommand.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "installer/InstallerState.h"
#include "util/StateGuards.h"

namespace {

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
  if (status == -1) {
    result = kCommandFailed;
    text = Format("++ cmd %s -> errno %d [%s]", command, error, std::strerror(error));
  } else if (status == 0) {
    if (error != 0) text = Format("++ warning: cmd %s -> errno %d [%s]", command, error, std::strerror(error));
  } else if (WIFEXITED(status)) {
    result = WEXITSTATUS(status);
    if (result != 0) text = Format("++ cmd %s -> exit status %d", command, result);
  } else if (WIFSIGNALED(status)) {
    result = kCommandFailed;
    text = Format("++ cmd %s -> exit with signal %d", command, WTERMSIG(status));
  } else {
    result = kCommandFailed;
    text = Format("++ cmd %s -> returned value %d", command, status);
  }
  if (message != nullptr && !text.empty()) *message = text;
  return result;
}

int RunCommand(const char* command, std::string* message) {
  errno = 0;
  int status = std::system(command);
  int error = errno;
  return CommandOutcome(command, status, error, message);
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
    result = RunCommand(command.c_str(), &message);
  }
  if (result != 0) InstallerTrace("%s\n", message.c_str());
  return result;
}
