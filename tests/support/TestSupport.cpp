// Temporary directories, file helpers and the program runner of the tests.
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <regex.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

// mkdtemp rewrites the trailing XXXXXX in place, so the template is copied into a writable,
// NUL-terminated buffer instead of being passed from the std::string. An empty TMPDIR falls back
// to /tmp, the same as an unset one.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ombrel-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // A failure throws from the constructor, so the destructor never runs and RemoveTree is never
  // called on an empty path.
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed: " + std::string(strerror(errno)));
  path_ = buf.data();
}

TempDir::~TempDir() { RemoveTree(path_); }

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // Directories made read-only by a test must become writable to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Symbolic links to directories are not chmod-ed, so permissions outside the tree stay as they
    // are. By default recursive_directory_iterator does not descend through them either.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  // The iterator never visits the root itself, so the root is made writable separately. chmod
  // failures are ignored, and remove_all reports only through ec, so a missing path passes
  // silently.
  chmod(path.c_str(), 0700);
  std::filesystem::remove_all(path, ec);
}

// buffer_ and size_ are declared before stream_, so their default initializers have run before
// open_memstream receives their addresses.
MemoryStream::MemoryStream() : stream_(open_memstream(&buffer_, &size_)) {
  if (!stream_) throw std::runtime_error("open_memstream failed");
}

// fclose runs first because the final flush can move buffer_ and update size_. The buffer is freed
// only after that.
MemoryStream::~MemoryStream() {
  std::fclose(stream_);
  std::free(buffer_);
}

// The flush publishes everything written so far into buffer_ and size_. The stream stays open, so
// more can be written and text() called again.
std::string MemoryStream::text() {
  std::fflush(stream_);
  return std::string(buffer_, size_);
}

std::string CaptureStream(const std::function<void(FILE*)>& write) {
  MemoryStream stream;
  write(stream.get());
  return stream.text();
}

bool MatchesRegex(const std::string& text, const std::string& pattern) {
  regex_t compiled;
  // The ^ and $ anchors make the pattern match the whole text. A pattern that does not compile
  // counts as "no match" rather than an error. REG_NOSUB is used because only a yes or no is
  // needed.
  if (regcomp(&compiled, ("^" + pattern + "$").c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
  const bool matched = regexec(&compiled, text.c_str(), 0, nullptr, 0) == 0;
  regfree(&compiled);
  return matched;
}

void WriteFile(const std::string& path, const std::string& content, int mode) {
  // Missing parents are created first. If something is in the way, create_directories throws
  // std::filesystem::filesystem_error.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f << content;
  f.close();
  // chmod runs after the content is written, so a read-only mode such as 0444 does not block the
  // write. An existing file also gets the new mode, and chmod is not affected by the umask.
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that is missing or cannot be opened gives nullopt, while an empty file gives an empty
  // string, so tests can tell the two apart.
  if (!f) return std::nullopt;
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options, const std::string& argv0) {
  // A child that exits before reading all its input must not take the test
  // process down with SIGPIPE; the write then fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
  int inPipe[2], outPipe[2], errPipe[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the executed program. The copies that dup2 makes
  // on 0, 1 and 2 do not carry the flag, so they survive exec.
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");

  std::vector<std::string> argvStore;
  // The argument strings are built before fork, so the child only uses memory that is already
  // prepared. argv points into argvStore, so argvStore must not grow after the pointers are taken.
  argvStore.push_back(argv0.empty() ? program : argv0);
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // The parent sees these exit codes as the status: 126 when chdir fails, 127 when exec fails,
    // and kChildSetupFailed (125) when childSetup gives up.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    for (const auto& name : options.unset) unsetenv(name.c_str());
    for (const auto& [k, v] : options.env) setenv(k.c_str(), v.c_str(), 1);
    // An ignored disposition survives exec, so the child gets SIGPIPE back at its default before
    // running the program.
    signal(SIGPIPE, SIG_DFL);
    if (options.childSetup) options.childSetup();
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // The parent drops the child's ends, so EOF reaches the output pipes once every process holding
  // their write ends has exited.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);

  // Feed standard input and drain both outputs together, so neither side can
  // block the other on a full pipe.
  RunResult result;
  std::size_t written = 0;
  int inFd = inPipe[1];
  // Without input the write end is closed at once, and the child reads EOF immediately. With input
  // the end is non-blocking, so a partial write returns instead of stalling the loop.
  if (options.input.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  bool outOpen = true, errOpen = true, killed = false;
  char buf[65536];
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
    if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    // The 200 ms timeout lets the loop check the deadline even while the child is silent.
    int r = poll(fds, static_cast<nfds_t>(n), 200);
    // The child is killed only once. The loop then keeps draining until both pipes report EOF, so
    // output printed before the kill is kept.
    if (std::chrono::steady_clock::now() > deadline && !killed) {
      kill(pid, SIGKILL);
      killed = true;
    }
    if (r <= 0) continue;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      // POLLHUP and POLLERR on the input end also arrive here. The write then fails with EPIPE,
      // because SIGPIPE is ignored, and the input is closed.
      if (fds[i].fd == inFd) {
        ssize_t w = write(inFd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == options.input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      // A read result of 0 (EOF) or -1 (error) takes that pipe out of later polls. The loop ends
      // when neither output pipe is left open.
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      std::string& target = fds[i].fd == outPipe[0] ? result.out : result.err;
      if (got > 0) {
        target.append(buf, static_cast<std::size_t>(got));
      } else {
        (fds[i].fd == outPipe[0] ? outOpen : errOpen) = false;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by SIGKILL (9) reports 137, the same encoding a shell uses.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace testsupport
