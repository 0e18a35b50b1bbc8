// The installer's command runner: results and texts of every outcome.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "installer/RunCommand.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(RunCommand, RealCommands) {
  struct Case {
    const char* command;
    int result;
    std::string message;  // "" when none is expected
  };
  const Case cases[] = {
      {"exit 0", 0, ""},
      {"true", 0, ""},
      {"exit 3", 3, "++ cmd exit 3 -> exit status 3"},
      {"kill -9 $$", -1, "++ cmd kill -9 $$ -> exit with signal 9"},
      {"kill -15 $$", -1, "++ cmd kill -15 $$ -> exit with signal 15"},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(RunCommand(c.command, &message), c.result) << c.command;
    EXPECT_EQ(message, c.message) << c.command;
    // Without a buffer only the result comes back.
    EXPECT_EQ(RunCommand(c.command, nullptr), c.result) << c.command;
  }
}

TEST(RunCommand, OutcomeOfStatusAndErrorNumber) {
  struct Case {
    int status;
    int error;
    int result;
    std::string message;
  };
  const std::string enoent = std::strerror(ENOENT), eagain = std::strerror(EAGAIN);
  const Case cases[] = {
      {0, 0, 0, ""},
      {0, ENOENT, 0, "++ warning: cmd c -> errno 2 [" + enoent + "]"},
      {-1, EAGAIN, -1, "++ cmd c -> errno " + std::to_string(EAGAIN) + " [" + eagain + "]"},
      {W_EXITCODE(127, 0), 0, 127, "++ cmd c -> exit status 127"},
      {W_EXITCODE(0, SIGKILL), 0, -1, "++ cmd c -> exit with signal 9"},
      {W_STOPCODE(SIGSTOP), 0, -1, "++ cmd c -> returned value " + std::to_string(W_STOPCODE(SIGSTOP))},
  };
  for (const Case& c : cases) {
    std::string message = "untouched";
    EXPECT_EQ(CommandOutcome("c", c.status, c.error, &message), c.result) << c.status;
    EXPECT_EQ(message, c.message.empty() ? "untouched" : c.message) << c.status;
  }
}

void CountingHandler(int) {}

// With SIGCHLD ignored the shell's child is reaped by the kernel and system()
// could not learn its status; the runner sets the default action while the
// command runs and puts the caller's disposition back afterwards.
TEST(RunCommand, ExecuteRestoresChildSignalDisposition) {
  for (void (*disposition)(int) : {SIG_IGN, CountingHandler}) {
    struct sigaction action {}, before {}, after {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = disposition;
    ASSERT_EQ(sigaction(SIGCHLD, &action, &before), 0);
    EXPECT_EQ(ExecuteCommand("exit 4"), 4);
    EXPECT_EQ(ExecuteCommand("exit 0"), 0);
    ASSERT_EQ(sigaction(SIGCHLD, &before, &after), 0);
    EXPECT_EQ(after.sa_handler, disposition);
  }
}

// The installer ignores SIGINT and SIGPIPE; what it starts must not inherit
// that, and the installer keeps ignoring them afterwards.
TEST(RunCommand, ExecuteGivesCommandsDefaultSignalActions) {
  testsupport::TempDir tmp;
  const std::string file = tmp / "ignored.txt";
  struct sigaction ignore {}, interrupt {}, pipe {};
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGINT, &ignore, &interrupt), 0);
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &pipe), 0);
  EXPECT_EQ(ExecuteCommand("sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status > '" + file + "'"), 0);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGINT, &interrupt, nullptr);
  sigaction(SIGPIPE, &pipe, nullptr);
  unsigned long ignored = std::stoul(testsupport::ReadFile(file).value_or("ffff"), nullptr, 16);
  EXPECT_EQ(ignored & ((1ul << (SIGINT - 1)) | (1ul << (SIGPIPE - 1))), 0ul) << std::hex << ignored;
}

// The runs with a deadline: the outcome of a command that ends in time is
// that of RunCommand; one that does not is ended with its group at the
// deadline; a captured one that prints without end is ended at the bound.
TEST(RunCommand, DeadlineAndBound) {
  testsupport::TempDir tmp;
  const std::string group = tmp / "group";
  const std::string slow = "echo $$ > '" + group + "'; trap '' TERM; sleep 1000";
  std::string message;
  EXPECT_EQ(RunCommandWithin("exit 3", 5, &message), 3);
  EXPECT_EQ(message, "++ cmd exit 3 -> exit status 3");
  EXPECT_EQ(RunCommandWithin(slow.c_str(), 1, &message), -1);
  EXPECT_EQ(message, "++ cmd " + slow + " -> command did not finish within 1 seconds");
  const pid_t leader = static_cast<pid_t>(std::stol(testsupport::ReadFile(group).value_or("0")));
  ASSERT_GT(leader, 0);
  EXPECT_NE(kill(-leader, 0), 0);
  EXPECT_EQ(errno, ESRCH);

  std::string output;
  EXPECT_EQ(CaptureCommandWithin("echo one; echo two", 5, 100, &output, &message), 0);
  EXPECT_EQ(output, "one\ntwo\n");
  EXPECT_EQ(CaptureCommandWithin("yes", 5, 100, &output, &message), -1);
  std::string lines;
  for (int i = 0; i < 50; ++i) lines += "y\n";
  EXPECT_EQ(output, lines);  // what came before the bound is kept
  EXPECT_EQ(message, "++ cmd yes -> output exceeds 100 bytes");
  // Standard input is /dev/null.
  EXPECT_EQ(CaptureCommandWithin("cat", 5, 100, &output, &message), 0);
  EXPECT_EQ(output, "");
}

}  // namespace
