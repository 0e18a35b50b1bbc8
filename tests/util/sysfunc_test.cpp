// Library error codes, their texts, and the process set-up.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "tests/support/TestSupport.h"
#include "util/sysfunc.h"
#include "util/trace.h"

namespace {

TEST(ErrorText, TableSystemAndOtherCodes) {
  struct Case {
    int code;
    std::string text;
  };
  const Case cases[] = {
      {0, "no error"},
      {12, "blocking condition (EWOULDBLOCK)"},
      {16, "NACK received"},
      {30, "host unreachable"},
      {31, "???"},
      {32, "error 32"},
      {40, "error 40"},
      {255, "error 255"},
      {-1, "error -1"},
      {300, std::strerror(44)},
      {256 + ENOENT, std::strerror(ENOENT)},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
}

TEST(MapSystemError, NetworkNumbersHaveTheirOwnCodes) {
  struct Case {
    int number;
    int code;
  };
  // Network errno values map to their own codes; both EAGAIN and EINPROGRESS give 12. Any other
  // number becomes 256 plus errno, so 0 gives 256.
  const Case cases[] = {
      {EAGAIN, 12},       {EINPROGRESS, 12},   {EPIPE, 19},
      {ECONNRESET, 19},   {EADDRINUSE, 27},    {EADDRNOTAVAIL, 20},
      {ECONNREFUSED, 20}, {ENOENT, 256 + ENOENT}, {0, 256},
  };
  for (const Case& c : cases) {
    // MapSystemError takes no argument and reads errno itself, so each case sets errno first.
    errno = c.number;
    EXPECT_EQ(MapSystemError(), c.code) << c.number;
  }
}

// SetupProcess changes the whole process, so it runs in a child that reports
// through its exit status and a trace file.
TEST(SetupProcess, MaskSignalsAndChildReaper) {
  testsupport::TempDir dir;
  const std::string tracePath = dir / "reaper.txt";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child starts with mask 0727, so reading 027 afterwards shows that SetupProcess sets the
    // mask rather than keeping the inherited one.
    umask(0727);
    // Tracing is started so that the reaper's message about the grandchild lands in the file that
    // is checked later.
    TraceStart(tracePath.c_str(), "setup", 'T', 0);
    // Each exit status from 10 to 17 names the check that failed, and the parent reports it.
    if (SetupProcess() != 0) _exit(10);
    mode_t mask = umask(0);
    if (mask != 027) _exit(11);
    struct sigaction action {};
    sigaction(SIGINT, nullptr, &action);
    if (action.sa_handler != SIG_IGN) _exit(12);
    sigaction(SIGPIPE, nullptr, &action);
    if (action.sa_handler != SIG_IGN) _exit(13);
    // Hold SIGCHLD until the grandchild has ended, then let the reaper run.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGCHLD);
    // SIGCHLD stays blocked so the reaper cannot collect the grandchild before waitid has seen it
    // end.
    sigprocmask(SIG_BLOCK, &block, &old);
    pid_t grandchild = fork();
    if (grandchild == 0) _exit(0);
    siginfo_t info;
    // WNOWAIT leaves the grandchild unreaped, so only the reaper, once the mask is restored, can
    // collect it.
    if (waitid(P_PID, static_cast<id_t>(grandchild), &info, WEXITED | WNOWAIT) != 0) _exit(14);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    // The reaper has collected the grandchild: nothing is left to wait for.
    if (waitpid(grandchild, nullptr, WNOHANG) != -1 || errno != ECHILD) _exit(15);
    TraceClose();
    FILE* f = std::fopen(tracePath.c_str(), "r");
    char line[512] = "";
    if (f == nullptr || std::fgets(line, sizeof line, f) == nullptr) _exit(16);
    std::fclose(f);
    // Only the end of the trace line is compared, because the text before the first ";" is not
    // fixed here.
    std::string expected = ";T;setup;" + std::to_string(getpid()) + ";1;child terminated (PID = " +
                           std::to_string(grandchild) + ")\n";
    std::string got = line;
    if (got.size() < expected.size() || got.compare(got.size() - expected.size(), expected.size(), expected) != 0)
      _exit(17);
    _exit(0);
  }
  int status = 0;
  // The parent learns the outcome only through the child's exit status.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check " << WEXITSTATUS(status);
}

}  // namespace
