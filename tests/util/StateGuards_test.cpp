// The utility library's state guards and handle owners: state comes back on
// every way out, failures come back as error numbers.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <string>

#include "tests/support/TestSupport.h"
#include "util/StateGuards.h"

namespace {

using testsupport::TempDir;

void Handler(int) {}

void (*Disposition(int signal))(int) {
  struct sigaction current {};
  sigaction(signal, nullptr, &current);
  return current.sa_handler;
}

std::string Cwd() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

TEST(StateGuards, SignalDispositionComesBackOnScopeExitAndEarly) {
  SignalDispositionGuard outer(SIGUSR1, Handler);
  EXPECT_EQ(outer.error(), 0);
  {
    SignalDispositionGuard inner(SIGUSR1, SIG_IGN);
    EXPECT_EQ(Disposition(SIGUSR1), SIG_IGN);
  }
  EXPECT_EQ(Disposition(SIGUSR1), Handler);
  SignalDispositionGuard early(SIGUSR1, SIG_DFL);
  EXPECT_EQ(Disposition(SIGUSR1), SIG_DFL);
  EXPECT_EQ(early.Restore(), 0);
  EXPECT_EQ(Disposition(SIGUSR1), Handler);
  // A signal whose disposition cannot change: the error, nothing to restore.
  SignalDispositionGuard refused(SIGKILL, SIG_IGN);
  EXPECT_EQ(refused.error(), EINVAL);
  EXPECT_EQ(refused.Restore(), 0);
}

TEST(StateGuards, WorkingDirectoryReturnsEvenWhenItsPathChanged) {
  TempDir tmp;
  const std::string before = tmp / "before", after = tmp / "after";
  ASSERT_EQ(mkdir(before.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((tmp / "inner").c_str(), 0755), 0);
  const std::string start = Cwd();
  ASSERT_EQ(chdir(before.c_str()), 0);
  {
    WorkingDirectoryGuard guard;
    ASSERT_TRUE(guard.valid());
    EXPECT_EQ(guard.Change("missing"), ENOENT);
    EXPECT_EQ(Cwd(), before);
    EXPECT_EQ(guard.Change((tmp / "inner").c_str()), 0);
    // The saved directory is renamed while we are away.
    ASSERT_EQ(rename(before.c_str(), after.c_str()), 0);
  }
  EXPECT_EQ(Cwd(), after);
  WorkingDirectoryGuard early;
  EXPECT_EQ(early.Change((tmp / "inner").c_str()), 0);
  EXPECT_EQ(early.Restore(), 0);
  EXPECT_EQ(Cwd(), after);
  ASSERT_EQ(chdir(start.c_str()), 0);
}

TEST(StateGuards, HandleOwnersCloseAndReportFailedWrites) {
  const int descriptors = OpenDescriptors();
  {
    FileHandle file(std::fopen("/dev/null", "re"));
    DirHandle dir(opendir("/"));
    ASSERT_TRUE(file);
    ASSERT_TRUE(dir);
    EXPECT_EQ(OpenDescriptors(), descriptors + 2);
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);

  // What could not be written is a failure of Close, never a success.
  FileHandle full(std::fopen("/dev/full", "we"));
  ASSERT_TRUE(full);
  std::fputs("data", full.get());
  EXPECT_EQ(full.Close(), ENOSPC);
  EXPECT_FALSE(full);
  EXPECT_EQ(full.Close(), 0);

  DirHandle dir(opendir("/"));
  EXPECT_EQ(dir.Close(), 0);
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

}  // namespace
