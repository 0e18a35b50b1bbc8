// Hostile product files and the bounded runner of reader checks.
#include "tests/support/HostileFile.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

namespace {

/// A reader that still runs after this many seconds hangs (the checks take
/// milliseconds; the margin is for loaded machines and sanitizer builds).
constexpr unsigned kWatchdogSeconds = 60;
// 1 << 30 bytes, or 1 GiB, the cap on the child's address space.
constexpr rlim_t kAddressSpaceLimit = rlim_t{1} << 30;

// GCC defines __SANITIZE_ADDRESS__, while Clang reports the sanitizer through __has_feature. That
// test is nested so __has_feature is used only where it is defined.
bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

}  // namespace

const char* HostileName(HostileKind kind) {
  switch (kind) {
    case HostileKind::kFifo:
      return "fifo";
    case HostileKind::kEndlessDevice:
      return "/dev/urandom";
    case HostileKind::kSparseGiant:
      return "sparse 8 GiB file";
  }
  // Reached only for a value that is none of the enumerators.
  return "?";
}

void MakeHostile(HostileKind kind, const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  int rc = 0;
  switch (kind) {
    case HostileKind::kFifo:
      rc = mkfifo(path.c_str(), 0644);
      break;
    case HostileKind::kEndlessDevice:
      rc = symlink("/dev/urandom", path.c_str());
      break;
    case HostileKind::kSparseGiant: {
      // O_EXCL makes creation fail when the path already exists. ftruncate then extends the file
      // to kSparseGiantSize without writing any blocks, so the file stays sparse.
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      rc = fd < 0 ? -1 : ftruncate(fd, kSparseGiantSize);
      if (fd >= 0) close(fd);
      break;
    }
  }
  if (rc != 0) throw std::runtime_error("cannot make " + std::string(HostileName(kind)) + " " + path + ": " +
                                        std::strerror(errno));
}

std::string RunBounded(const std::function<std::string()>& check) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  // Buffered stdio output is flushed before fork so the parent and the child cannot both write the
  // same buffered text.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return std::string("fork: ") + std::strerror(errno);
  if (child == 0) {
    close(pipeFds[0]);
    // The alarm's default action ends the child with SIGALRM, which the parent reports as hung.
    alarm(kWatchdogSeconds);
    if (!UnderAddressSanitizer()) {
      const struct rlimit limit = {kAddressSpaceLimit, kAddressSpaceLimit};
      setrlimit(RLIMIT_AS, &limit);
    }
    std::string answer;
    try {
      answer = check();
    } catch (const std::exception& e) {
      answer = std::string("exception: ") + e.what();
    }
    std::size_t done = 0;
    while (done < answer.size()) {
      ssize_t n = write(pipeFds[1], answer.data() + done, answer.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // _exit skips the destructors and exit handlers copied from the parent. A non-empty answer
    // exits with 1.
    _exit(answer.empty() ? 0 : 1);
  }
  // The parent closes its write end so read returns 0 once the child has exited.
  close(pipeFds[1]);
  std::string answer;
  char buffer[4096];
  ssize_t n;
  // The pipe is drained before waitpid, so a child writing more than the pipe holds cannot block
  // forever.
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    if (signal == SIGALRM) return "hung (stopped by the watchdog) " + answer;
    return "killed by signal " + std::to_string(signal) + " " + answer;
  }
  // The child's own _exit gives a non-zero status only with a non-empty answer. A failure status
  // with nothing read therefore means the child ended some other way, for instance a check calling
  // exit.
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && answer.empty()) {
    return "exited with " + std::to_string(WEXITSTATUS(status));
  }
  return answer;
}

}  // namespace testsupport
