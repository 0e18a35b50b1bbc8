// Error codes of the utility library and process set-up.
#include "util/sysfunc.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "util/trace.h"

namespace {

// Texts of the library codes 0 to 31, indexed by code.
constexpr const char* kErrorTexts[] = {
    "no error",
    "possibly more client data present",
    "bad argument supplied",
    "duplicate key found",
    "function call not allowed",
    "failed to get memory",
    "requested key not found",
    "failure during open",
    "failure during parse",
    "error during send()",
    "error during recv()",
    "illegal size in received message",
    "blocking condition (EWOULDBLOCK)",
    "error returned by gethostbyname()",
    "fatal error on listen/broadcast socket",
    "error in C/S protocol",
    "NACK received",
    "failure during initialization",
    "unknown command received",
    "connection lost",
    "connection refused (listener absent)",
    "unacceptable state",
    "value out of range",
    "time-out occurred",
    "fatal internal error",
    "step in execution plan skipped",
    "incompatible communication library versions",
    "listener/broadcast address already in use",
    "temporary output file was removed",
    "incoming request refused",
    "host unreachable",
    "???",
};
constexpr int kErrorTextCount = sizeof(kErrorTexts) / sizeof(kErrorTexts[0]);
// The table length is tied to kErrUnknown, so a new library code without a text fails to compile.
static_assert(kErrorTextCount == kErrUnknown + 1);

// System error numbers that have a library code of their own.
struct SystemErrorMapping {
  int number;
  int code;
};
// Only these errno values get a library code of their own; the loop returns the first match. Note
// that EADDRNOTAVAIL counts as a refused connection.
constexpr SystemErrorMapping kSystemErrorMap[] = {
    {EAGAIN, kErrWouldBlock},          {EINPROGRESS, kErrWouldBlock},
    {EPIPE, kErrConnectionLost},       {ECONNRESET, kErrConnectionLost},
    {EADDRINUSE, kErrAddressInUse},    {EADDRNOTAVAIL, kErrConnectionRefused},
    {ECONNREFUSED, kErrConnectionRefused},
};

// Formatted text of the last ErrorText call that needed formatting; owned by
// ErrorText, overwritten by its next call.
char errorTextBuffer[128];

}  // namespace

int MapSystemError() {
  int number = errno;
  for (const auto& m : kSystemErrorMap) {
    if (m.number == number) return m.code;
  }
  // Any other errno becomes base plus errno, so errno 2 gives 258, which ErrorText turns back into
  // the system text.
  return kSystemErrorBase + number;
}

const char* ErrorText(int code) {
  // Negative codes and codes 32 to 255 fall through to the "error %d" text below.
  if (code >= 0 && code < kErrorTextCount) return kErrorTexts[code];
  if (code >= kSystemErrorBase) {
    // The thread-safe variant fills the buffer (or hands back a static text).
    const char* text = strerror_r(code - kSystemErrorBase, errorTextBuffer, sizeof errorTextBuffer);
    // This strerror_r form returns a char pointer that may point to a static text instead of the
    // buffer. Copying it in means the caller always gets the buffer.
    if (text != errorTextBuffer) std::snprintf(errorTextBuffer, sizeof errorTextBuffer, "%s", text);
    return errorTextBuffer;
  }
  std::snprintf(errorTextBuffer, sizeof errorTextBuffer, "error %d", code);
  return errorTextBuffer;
}

void ReapChildren(int signal) {
  // The handler can interrupt code that is about to read errno, and waitpid may change it, so
  // errno is put back on exit.
  int saved = errno;
  pid_t pid;
  int status;
  // Several children can end while only one SIGCHLD is pending. The loop therefore reaps until
  // waitpid returns 0 (children still running) or -1 (none left).
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
    TraceWriteLine(nullptr, "child terminated (PID = %lu)", static_cast<unsigned long>(pid));
  }
  std::signal(signal, ReapChildren);
  errno = saved;
}

int SetupProcess() {
  // The mask can only be read by setting it. It is set to 0, then restored without its owner bits;
  // for example, 0722 becomes 022.
  mode_t inherited = umask(0);
  umask(inherited & 077);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // With SA_RESTART, slow calls that the reaper interrupts are resumed instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  action.sa_handler = ReapChildren;
  if (sigaction(SIGCHLD, &action, nullptr) != 0) return MapSystemError();
  // With SIGPIPE ignored, a write to a closed peer fails with EPIPE instead of ending the process.
  // MapSystemError turns that into kErrConnectionLost.
  action.sa_handler = SIG_IGN;
  if (sigaction(SIGINT, &action, nullptr) != 0) return MapSystemError();
  if (sigaction(SIGPIPE, &action, nullptr) != 0) return MapSystemError();
  return 0;
}
