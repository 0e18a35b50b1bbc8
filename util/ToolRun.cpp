// Running one shell command line with a deadline and a bound on its output.
#include "util/ToolRun.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

constexpr const char* kShellPath = "/bin/sh";
/// Signals that, while a command runs, are passed on to its group.
constexpr int kForwardedSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
constexpr std::size_t kForwardedCount = sizeof kForwardedSignals / sizeof kForwardedSignals[0];
/// Without a process descriptor the end of the shell is looked for this often.
constexpr int kTickMilliseconds = 20;
/// Pause between two looks at a group that is being ended.
constexpr int kGroupPollMilliseconds = 10;
/// Bytes read from a pipe at a time.
constexpr std::size_t kReadChunk = 65536;

// The process group of the command that runs now (0: none) and the last
// forwarded signal.  Written by RunToolCommand and the signal handler, read
// by the handler; owned by this module.
volatile sig_atomic_t gToolGroup = 0;
volatile sig_atomic_t gPendingSignal = 0;
// Whether an invalid OMBREL_TOOL_TIMEOUT was reported already; owned by
// ToolTimeoutSeconds.
bool gInvalidTimeoutReported = false;

extern "C" void ForwardToToolGroup(int number) {
  const int saved = errno;
  if (gToolGroup > 0) kill(-static_cast<pid_t>(gToolGroup), number);
  gPendingSignal = number;
  errno = saved;
}

int64_t NowMilliseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void PauseMilliseconds(int milliseconds) {
  struct timespec rest {0, static_cast<long>(milliseconds) * 1000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

/// Installs the forwarding handler for the forwarded signals that are not
/// ignored (or that the command gets at their default action anyway) and
/// puts the previous actions back when it goes out of scope.
class SignalForwarding {
 public:
  explicit SignalForwarding(const ToolRunOptions& options) {
    gPendingSignal = 0;
    struct sigaction forward {};
    forward.sa_handler = ForwardToToolGroup;
    sigemptyset(&forward.sa_mask);
    for (int number : kForwardedSignals) sigaddset(&forward.sa_mask, number);
    for (std::size_t i = 0; i < kForwardedCount; ++i) {
      const int number = kForwardedSignals[i];
      if (sigaction(number, nullptr, &saved_[i]) != 0) continue;
      const bool childDefault = options.hasChildDefaults && sigismember(&options.childDefaults, number) == 1;
      // An ignored signal stays ignored for the command as well.
      if (saved_[i].sa_handler == SIG_IGN && !childDefault) continue;
      installed_[i] = sigaction(number, &forward, nullptr) == 0;
    }
  }
  ~SignalForwarding() {
    for (std::size_t i = 0; i < kForwardedCount; ++i) {
      if (installed_[i]) sigaction(kForwardedSignals[i], &saved_[i], nullptr);
    }
  }
  SignalForwarding(const SignalForwarding&) = delete;
  SignalForwarding& operator=(const SignalForwarding&) = delete;

 private:
  struct sigaction saved_[kForwardedCount] {};
  bool installed_[kForwardedCount] = {};
};

/// One captured stream: the read end of its pipe and where its bytes go.
struct Capture {
  int pipe = -1;
  const ToolStream* stream = nullptr;

  void Close() {
    if (pipe >= 0) close(pipe);
    pipe = -1;
  }
};

/// Stores what a pipe gave; 0, or errno when a file write failed.
int Store(const ToolStream& stream, const char* data, std::size_t size) {
  if (stream.kind == ToolStream::kMemory) {
    stream.text->append(data, size);
    return 0;
  }
  while (size > 0) {
    const ssize_t written = write(stream.descriptor, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

/// The state of one run while it lasts.
class Run {
 public:
  explicit Run(const ToolRunOptions& options) : options_(options) {}

  /// Reads up to `most` bytes from the capture (one read); false when the
  /// run must end (bound passed or a write failed).  Marks end of file.
  bool ReadFrom(Capture& capture, std::size_t most) {
    char buffer[kReadChunk];
    const ssize_t got = read(capture.pipe, buffer, most < sizeof buffer ? most : sizeof buffer);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
      capture.Close();
      return true;
    }
    if (got < 0) return true;
    std::size_t size = static_cast<std::size_t>(got);
    bool over = false;
    if (options_.outputLimit != 0) {
      const std::uint64_t room = options_.outputLimit - total_;
      if (size > room) {
        size = static_cast<std::size_t>(room);
        over = true;
      }
    }
    total_ += size;
    if (const int code = Store(*capture.stream, buffer, size); code != 0) {
      result_.end = ToolRunEnd::kWriteFailed;
      result_.error = code;
      return false;
    }
    if (over) {
      result_.end = ToolRunEnd::kOutputLimit;
      return false;
    }
    return true;
  }

  /// After the shell ended: takes what its pipes held at that moment, not
  /// what a background child writes later.
  bool Drain(Capture& capture) {
    if (capture.pipe < 0) return true;
    int pending = 0;
    if (ioctl(capture.pipe, FIONREAD, &pending) != 0) pending = 0;
    std::size_t left = static_cast<std::size_t>(pending);
    while (left > 0 && capture.pipe >= 0) {
      const std::uint64_t before = total_;
      if (!ReadFrom(capture, left)) return false;
      const std::uint64_t got = total_ - before;
      if (got == 0) break;
      left -= got < left ? static_cast<std::size_t>(got) : left;
    }
    capture.Close();
    return true;
  }

  ToolRunResult result_;
  std::uint64_t total_ = 0;

 private:
  const ToolRunOptions& options_;
};

/// Collects the shell's status when it has ended; true once it is reaped.
bool Reap(pid_t child, bool* reaped, int* status) {
  if (*reaped) return true;
  const pid_t done = waitpid(child, status, WNOHANG);
  if (done == child || (done < 0 && errno == ECHILD)) *reaped = true;
  return *reaped;
}

/// Collects every member of the group that has ended and became a child of
/// this process (see SubreaperGuard); the shell's status is kept.
void ReapGroup(pid_t group, pid_t child, bool* reaped, int* status) {
  while (true) {
    int memberStatus = 0;
    const pid_t done = waitpid(-group, &memberStatus, WNOHANG);
    if (done <= 0) break;
    if (done == child) {
      *reaped = true;
      *status = memberStatus;
    }
  }
  Reap(child, reaped, status);
}

/// Makes this process the reaper of its orphaned descendants while a command
/// runs: members of the group whose parent ended come to this process, which
/// collects them when the group is ended, so that none is left even as a
/// zombie (the machine's first process may never collect it).  The previous
/// setting is put back when the guard goes out of scope.
class SubreaperGuard {
 public:
  SubreaperGuard() {
    int previous = 0;
    if (prctl(PR_GET_CHILD_SUBREAPER, &previous) == 0 && previous == 0) {
      set_ = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    }
  }
  ~SubreaperGuard() {
    if (set_) prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  SubreaperGuard(const SubreaperGuard&) = delete;
  SubreaperGuard& operator=(const SubreaperGuard&) = delete;

 private:
  bool set_ = false;
};

/// SIGTERM (and SIGCONT) to the group, SIGKILL after the grace time when a
/// member is still there; waits a bounded time for the group to be gone.
/// A process that even SIGKILL does not end at once (one in an uninterruptible
/// wait) is not waited for beyond the grace time.
void EndGroup(pid_t group, pid_t child, bool* reaped, int* status) {
  kill(-group, SIGTERM);
  kill(-group, SIGCONT);
  for (int phase = 0; phase < 2; ++phase) {
    const int64_t until = NowMilliseconds() + kToolKillGraceSeconds * 1000;
    while (true) {
      ReapGroup(group, child, reaped, status);
      if (*reaped && kill(-group, 0) != 0 && errno == ESRCH) return;
      if (NowMilliseconds() >= until) break;
      PauseMilliseconds(kGroupPollMilliseconds);
    }
    if (phase == 0) kill(-group, SIGKILL);
  }
}

/// Opens a pipe for a captured stream: the read end non-blocking, both ends
/// close-on-exec (the child gets its end through the spawn actions).
bool OpenPipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  return true;
}

int OpenProcessDescriptor(pid_t child) {
#ifdef SYS_pidfd_open
  const long descriptor = syscall(SYS_pidfd_open, child, 0);
  if (descriptor >= 0) {
    fcntl(static_cast<int>(descriptor), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(descriptor);
  }
#else
  (void)child;
#endif
  return -1;
}

}  // namespace

int ToolTimeoutSeconds(int defaultSeconds) {
  const char* value = std::getenv(kToolTimeoutVariable);
  if (value == nullptr || *value == '\0') return defaultSeconds;
  long seconds = 0;
  bool valid = true;
  for (const char* c = value; *c != '\0' && valid; ++c) {
    if (*c < '0' || *c > '9') {
      valid = false;
    } else {
      seconds = seconds * 10 + (*c - '0');
      if (seconds > kMaxToolTimeoutSeconds) valid = false;
    }
  }
  if (valid) return static_cast<int>(seconds);
  if (!gInvalidTimeoutReported) {
    gInvalidTimeoutReported = true;
    std::fprintf(stderr, "%s=\"%.64s\" is not a number of seconds from 0 to %d; the default deadline applies\n",
                 kToolTimeoutVariable, value, kMaxToolTimeoutSeconds);
    std::fflush(stderr);
  }
  return defaultSeconds;
}

ToolRunResult RunToolCommand(const char* commandLine, int input, const ToolStream& output,
                             const ToolStream& errorOutput, const ToolRunOptions& options) {
  Run run(options);
  const ToolStream* streams[2] = {&output, &errorOutput};
  Capture captures[2];
  int writeEnds[2] = {-1, -1};
  auto closeWriteEnds = [&writeEnds] {
    for (int& end : writeEnds) {
      if (end >= 0) close(end);
      end = -1;
    }
  };
  for (int i = 0; i < 2; ++i) {
    captures[i].stream = streams[i];
    if (streams[i]->kind == ToolStream::kInherit) continue;
    int ends[2];
    if (!OpenPipe(ends)) {
      run.result_.error = errno;
      for (Capture& capture : captures) capture.Close();
      closeWriteEnds();
      return run.result_;
    }
    captures[i].pipe = ends[0];
    writeEnds[i] = ends[1];
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  int code = posix_spawn_file_actions_init(&actions);
  if (code == 0 && (code = posix_spawnattr_init(&attributes)) != 0) posix_spawn_file_actions_destroy(&actions);
  if (code != 0) {
    run.result_.error = code;
    for (Capture& capture : captures) capture.Close();
    closeWriteEnds();
    return run.result_;
  }
  short flags = POSIX_SPAWN_SETPGROUP;
  code = posix_spawnattr_setpgroup(&attributes, 0);
  if (code == 0 && options.hasChildDefaults) {
    code = posix_spawnattr_setsigdefault(&attributes, &options.childDefaults);
    flags |= POSIX_SPAWN_SETSIGDEF;
  }
  if (code == 0) code = posix_spawnattr_setflags(&attributes, flags);
  if (code == 0) code = posix_spawn_file_actions_adddup2(&actions, input, 0);
  for (int i = 0; i < 2 && code == 0; ++i) {
    const int source = writeEnds[i] >= 0 ? writeEnds[i] : streams[i]->descriptor;
    code = posix_spawn_file_actions_adddup2(&actions, source, i + 1);
  }

  SignalForwarding forwarding(options);
  SubreaperGuard subreaper;
  pid_t child = -1;
  if (code == 0) {
    char shell[] = "sh";
    char option[] = "-c";
    char* const argv[] = {shell, option, const_cast<char*>(commandLine), nullptr};
    code = posix_spawn(&child, kShellPath, &actions, &attributes, argv, environ);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  closeWriteEnds();
  if (code != 0) {
    run.result_.error = code;
    for (Capture& capture : captures) capture.Close();
    return run.result_;
  }
  gToolGroup = child;
  const int processDescriptor = OpenProcessDescriptor(child);

  const int64_t deadline = options.timeoutSeconds > 0
                               ? NowMilliseconds() + static_cast<int64_t>(options.timeoutSeconds) * 1000
                               : -1;
  bool reaped = false;
  int status = -1;
  bool endGroup = false;
  while (true) {
    if (gPendingSignal != 0) {
      run.result_.end = ToolRunEnd::kInterrupted;
      endGroup = true;
      break;
    }
    if (Reap(child, &reaped, &status)) {
      if (run.Drain(captures[0]) && run.Drain(captures[1])) {
        run.result_.end = ToolRunEnd::kExited;
      } else {
        endGroup = true;
      }
      break;
    }
    int wait = -1;
    if (deadline >= 0) {
      const int64_t left = deadline - NowMilliseconds();
      if (left <= 0) {
        run.result_.end = ToolRunEnd::kTimedOut;
        endGroup = true;
        break;
      }
      wait = left > 60000 ? 60000 : static_cast<int>(left);
    }
    if (processDescriptor < 0 && (wait < 0 || wait > kTickMilliseconds)) wait = kTickMilliseconds;
    struct pollfd watched[3];
    nfds_t count = 0;
    Capture* polled[3] = {nullptr, nullptr, nullptr};
    if (processDescriptor >= 0) watched[count++] = {processDescriptor, POLLIN, 0};
    for (Capture& capture : captures) {
      if (capture.pipe < 0) continue;
      polled[count] = &capture;
      watched[count++] = {capture.pipe, POLLIN, 0};
    }
    if (poll(watched, count, wait) < 0) continue;  // EINTR: a signal to look at
    bool stop = false;
    for (nfds_t i = 0; i < count && !stop; ++i) {
      if (polled[i] != nullptr && (watched[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        stop = !run.ReadFrom(*polled[i], kReadChunk);
      }
    }
    if (stop) {
      endGroup = true;
      break;
    }
  }

  // The pipes are closed first: a member still writing gets SIGPIPE.
  for (Capture& capture : captures) capture.Close();
  if (endGroup) EndGroup(child, child, &reaped, &status);
  gToolGroup = 0;
  if (processDescriptor >= 0) close(processDescriptor);
  // Members that ended already are collected; one that even SIGKILL has
  // not ended yet (an uninterruptible wait) is collected when this process
  // ends.
  ReapGroup(child, child, &reaped, &status);
  run.result_.status = status;
  if (run.result_.end == ToolRunEnd::kExited && status == -1) {
    // Reaped by someone else (SIGCHLD ignored): no status to give.
    run.result_.end = ToolRunEnd::kWaitFailed;
    run.result_.error = ECHILD;
  }
  return run.result_;
}

void RaisePendingToolSignal() {
  const int number = gPendingSignal;
  gPendingSignal = 0;
  if (number == 0) return;
  struct sigaction current {};
  if (sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) raise(number);
}
