// The service layer's SIGCHLD and current-directory guards: the utility
// guards with their failures reported in an ExtError.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <string>

#include "ext/ExtErrors.h"
#include "ext/ExtGuards.h"
#include "tests/support/TestSupport.h"

namespace {

// Does nothing; its address is a disposition distinct from SIG_DFL and SIG_IGN.
void Handler(int) {}

// Reads the SIGCHLD action without changing it, as the new action is null, and returns its
// handler.
void (*ChildDisposition())(int) {
  struct sigaction current {};
  sigaction(SIGCHLD, nullptr, &current);
  return current.sa_handler;
}

TEST(ExtGuards, SigchldGuardSetsAndRestores) {
  SigchldGuard outer(Handler);
  {
    // Without a handler the guard installs SIG_DFL; leaving the brace must bring back Handler.
    SigchldGuard inner;
    EXPECT_EQ(ChildDisposition(), SIG_DFL);
    SigchldGuard ignore(SIG_IGN);
    EXPECT_EQ(ChildDisposition(), SIG_IGN);
    // Restore goes back to what was in force when this guard was made.
    ignore.Restore();
    EXPECT_EQ(ChildDisposition(), SIG_DFL);
  }
  EXPECT_EQ(ChildDisposition(), Handler);
}

TEST(ExtGuards, CurrentDirectoryGuardReportsInTheErrorRecord) {
  testsupport::TempDir tmp;
  char buffer[PATH_MAX];
  const std::string start = getcwd(buffer, sizeof buffer);
  ExtError error;
  {
    CurrentDirectoryGuard guard;
    ASSERT_TRUE(guard.valid());
    const std::string missing = tmp / "missing";
    // A failed Change returns 0 and leaves errno and the path in the error record.
    EXPECT_EQ(guard.Change(missing.c_str(), &error), 0);
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(std::string(error.context), missing);
    EXPECT_EQ(guard.Change(tmp.path().c_str(), &error), 1);
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(std::string(getcwd(buffer, sizeof buffer)), tmp.path());
    EXPECT_EQ(guard.Restore(&error), 1);
    EXPECT_EQ(std::string(getcwd(buffer, sizeof buffer)), start);
    // After Restore the guard can change again; its destructor still returns to the start.
    EXPECT_EQ(guard.Change(tmp.path().c_str(), &error), 1);
  }
  EXPECT_EQ(std::string(getcwd(buffer, sizeof buffer)), start);
}

}  // namespace
