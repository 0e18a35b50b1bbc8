// Allocation that reports failure in an ExtError, and scratch buffers.
#include "ext/ExtProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "ext/ExtErrors.h"

// Under the address sanitizer an impossible request must fail the way the C
// allocator does (NULL) instead of stopping the test program.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// A request no allocator can satisfy.
const std::size_t kImpossible = std::numeric_limits<std::size_t>::max() - 4096;

// A record holding a stale error, to show that every operation clears it.
ExtError StaleError() {
  ExtError error;
  SetExtError(EIO, "stale", &error);
  return error;
}

void ExpectNoMemory(const ExtError& error, const char* context) {
  EXPECT_EQ(error.code, ENOMEM);
  EXPECT_STREQ(error.context, context);
  EXPECT_STREQ(error.message, std::strerror(ENOMEM));
}

TEST(ExtProcessTest, AllocMemoryReportsZeroSizeAndFailure) {
  ExtError error = StaleError();
  void* block = AllocMemory(16, &error);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(error.code, 0);
  EXPECT_STREQ(error.context, "");
  std::free(block);

  EXPECT_EQ(AllocMemory(0, &error), nullptr);
  ExpectNoMemory(error, "AllocMemory (Size=0)");
  EXPECT_EQ(AllocMemory(kImpossible, &error), nullptr);
  ExpectNoMemory(error, "AllocMemory");
}

TEST(ExtProcessTest, ReallocMemoryKeepsOrReleasesTheBlock) {
  ExtError error = StaleError();
  char* block = static_cast<char*>(AllocMemory(4, &error));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abc", 4);

  block = static_cast<char*>(ReallocMemory(block, 4096, &error));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(error.code, 0);
  EXPECT_STREQ(block, "abc");

  // A failed request leaves the old block allocated and intact.
  EXPECT_EQ(ReallocMemory(block, kImpossible, &error), nullptr);
  ExpectNoMemory(error, "ReallocMemory");
  EXPECT_STREQ(block, "abc");

  // Size 0 releases the block (the leak checker sees it otherwise).
  EXPECT_EQ(ReallocMemory(block, 0, &error), nullptr);
  ExpectNoMemory(error, "ReallocMemory (Size=0)");
}

TEST(ExtProcessTest, StrDupCopiesTheString) {
  ExtError error = StaleError();
  const std::string text = "some\x01text";
  char* copy = StrDup(text.c_str(), &error);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, text.c_str());
  EXPECT_EQ(std::string(copy), text);
  EXPECT_EQ(error.code, 0);
  std::free(copy);

  EXPECT_EQ(StrDup(nullptr, &error), nullptr);
  EXPECT_EQ(error.code, EINVAL);
  EXPECT_STREQ(error.context, "StrDup");
}

TEST(ExtProcessTest, ScratchGrowsByAtLeastOneChunk) {
  const struct {
    std::size_t request;
    std::size_t size;  // expected size afterwards, starting from 1024
  } cases[] = {
      {0, 1024}, {500, 1024}, {1024, 1024}, {1025, 2048}, {2047, 2048}, {2048, 2048}, {5000, 5000}, {5001, 5001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    ScratchBuffer scratch{nullptr, 0};
    ExtError error = StaleError();
    ASSERT_EQ(PrepareScratch(&scratch, &error), 1);
    EXPECT_EQ(error.code, 0);
    ASSERT_NE(scratch.pointer, nullptr);
    ASSERT_EQ(scratch.size, 1024u);
    std::memset(scratch.pointer, 'k', scratch.size);

    EXPECT_EQ(GrowScratch(&scratch, c.request, &error), 1);
    EXPECT_EQ(scratch.size, c.size);
    // The old content moves along; the new bytes are writable.
    EXPECT_EQ(std::string(scratch.pointer, 1024), std::string(1024, 'k'));
    std::memset(scratch.pointer, 'n', scratch.size);
    std::free(scratch.pointer);
  }
}

TEST(ExtProcessTest, ScratchFromNothingAndAfterFailure) {
  ExtError error;
  ScratchBuffer scratch{nullptr, 0};
  // Growing a buffer that was never prepared allocates it.
  ASSERT_EQ(GrowScratch(&scratch, 10, &error), 1);
  EXPECT_EQ(scratch.size, 1024u);
  char* const first = scratch.pointer;
  ASSERT_NE(first, nullptr);

  // Preparing a buffer that already has a block keeps it.
  EXPECT_EQ(PrepareScratch(&scratch, &error), 1);
  EXPECT_EQ(scratch.pointer, first);
  EXPECT_EQ(scratch.size, 1024u);

  // A failed growth leaves an empty buffer that can be prepared again.
  EXPECT_EQ(GrowScratch(&scratch, kImpossible, &error), 0);
  ExpectNoMemory(error, "ReallocMemory");
  EXPECT_EQ(scratch.pointer, nullptr);
  EXPECT_EQ(scratch.size, 0u);
  EXPECT_EQ(GrowScratch(&scratch, std::numeric_limits<std::size_t>::max(), &error), 0);
  ExpectNoMemory(error, "ReallocMemory");
  EXPECT_EQ(PrepareScratch(&scratch, &error), 1);
  EXPECT_EQ(scratch.size, 1024u);
  std::free(scratch.pointer);
}

}  // namespace

// ---------------------------------------------------------------------------
// Running commands, the standard handles, processes and the clock.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <dirent.h>
#include <functional>
#include <optional>
#include <vector>

#include "containers/TStrings.h"
#include "containers/TText.h"
#include "ext/ExtGuards.h"
#include "tests/support/ProcessSnapshot.h"
#include "tests/support/TestSupport.h"
#include "util/ShellCommand.h"
#include "util/ToolRun.h"

namespace {

std::vector<std::string> Lines(const TStrings& list) { return list.items; }

std::vector<std::string> Lines(const TText* text) {
  std::vector<std::string> lines;
  for (int64_t i = 0; i < text->count; ++i) lines.emplace_back(text->line(i));
  return lines;
}

using testsupport::DirectoryEntries;
using testsupport::ProcessSnapshot;

/// Every test of the runners works in a temporary current directory, where
/// their temporary files are made.
class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cwd_.valid());
    ASSERT_EQ(cwd_.Change(dir_.path().c_str(), &error_), 1);
  }
  testsupport::TempDir dir_;
  CurrentDirectoryGuard cwd_;
  ExtError error_{};
};

TEST(BuildSafePathTest, PutsTheSystemDirectoriesFirstUnlessPresent) {
  const struct {
    const char* path;
    const char* safe;
  } cases[] = {
      {nullptr, "/usr/bin:/bin"},
      {"", "/usr/bin:/bin"},
      {"/opt/bin:/bin", "/usr/bin:/opt/bin:/bin"},
      {"/usr/bin:/bin", "/usr/bin:/bin"},
      {" /bin : /opt/x ", "/usr/bin:/bin:/opt/x"},
      {"/usr/bin/", "/usr/bin:/bin:/usr/bin/"},
      // An empty entry would stand for the current directory.
      {"/opt/x::.", "/usr/bin:/bin:/opt/x:."},
      {":", "/usr/bin:/bin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildSafePath(c.path), c.safe) << (c.path ? c.path : "NULL");
  }
}

// A command that prints x, complains on standard error and exits with 3.
constexpr const char* kStatus3 = "echo x; echo oops >&2; echo again >&2; exit 3";

TEST_F(RunnerTest, Status3ThroughEveryRunner) {
  TStrings output;
  TStrings errors;
  TStrings__Add(output, "stale");
  int status = 0;
  EXPECT_EQ(CaptureCommandOutput(kStatus3, &status, output, &error_), 0);
  EXPECT_EQ(status, 3 << 8);
  EXPECT_EQ(output.count(), 0);
  EXPECT_EQ(error_.code, 2);
  EXPECT_STREQ(error_.context, "oopsagain");

  EXPECT_EQ(CaptureCommandStreams(kStatus3, &status, output, errors, &error_), 1);
  EXPECT_EQ(status, 3 << 8);
  EXPECT_EQ(error_.code, 0);
  EXPECT_EQ(Lines(output), (std::vector<std::string>{"x"}));
  EXPECT_EQ(Lines(errors), (std::vector<std::string>{"oops", "again"}));

  TTextPtr out;
  TTextPtr err;
  ASSERT_EQ(TText__Create(&out), 1);
  ASSERT_EQ(TText__Create(&err), 1);
  int exitCode = 0;
  EXPECT_EQ(ExecuteCommandCapture(kStatus3, out.get(), err.get(), &exitCode, &error_), 1);
  EXPECT_EQ(exitCode, 3);
  EXPECT_EQ(Lines(out.get()), (std::vector<std::string>{"x"}));
  EXPECT_EQ(Lines(err.get()), (std::vector<std::string>{"oops", "again"}));

  // ExecuteCommand appends to the named files.
  testsupport::WriteFile(dir_ / "out", "before\n");
  EXPECT_EQ(ExecuteCommand(kStatus3, (dir_ / "out").c_str(), (dir_ / "err").c_str(), &exitCode, &error_), 1);
  EXPECT_EQ(exitCode, 3);
  EXPECT_EQ(testsupport::ReadFile(dir_ / "out"), "before\nx\n");
  EXPECT_EQ(testsupport::ReadFile(dir_ / "err"), "oops\nagain\n");
}

TEST_F(RunnerTest, LinesLoseTheirCarriageReturnAndLineFeed) {
  const char* command = "printf 'a\\r\\nb\\n\\r\\nc\\r'";
  const std::vector<std::string> expected{"a", "b", "", "c"};
  TStrings output;
  TStrings errors;
  int status = -1;
  ASSERT_EQ(CaptureCommandOutput(command, &status, output, &error_), 1) << error_.context;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Lines(output), expected);
  ASSERT_EQ(CaptureCommandStreams(command, &status, output, errors, &error_), 1);
  EXPECT_EQ(Lines(output), expected);
  TTextPtr out;
  ASSERT_EQ(TText__Create(&out), 1);
  ASSERT_EQ(ExecuteCommandCapture(command, out.get(), nullptr, &status, &error_), 1);
  EXPECT_EQ(Lines(out.get()), expected);
}

TEST_F(RunnerTest, ProcessStateIsRestoredAfterEveryRunnerAndOutcome) {
  const char* commands[] = {
      "echo fine",
      kStatus3,
      "/nonexistent/tool",
      "kill -9 $$",  // the shell ends by a signal
      "sleep 1000",  // ended at the deadline
      "yes",         // ended past the output bound
  };
  // Runners are named so a failure says which one left something behind.
  const std::vector<std::pair<const char*, std::function<void(const char*, ExtError*)>>> runners = {
      {"CaptureCommandOutput",
       [](const char* command, ExtError* error) {
         TStrings output;
         int status = 0;
         CaptureCommandOutput(command, &status, output, error);
       }},
      {"CaptureCommandStreams",
       [](const char* command, ExtError* error) {
         TStrings output;
         TStrings errors;
         int status = 0;
         CaptureCommandStreams(command, &status, output, errors, error);
       }},
      {"ExecuteCommand",
       [this](const char* command, ExtError* error) {
         int code = 0;
         ExecuteCommand(command, (dir_ / "o.log").c_str(), (dir_ / "e.log").c_str(), &code, error);
       }},
      {"ExecuteCommandCapture",
       [](const char* command, ExtError* error) {
         TTextPtr out;
         TTextPtr err;
         TText__Create(&out);
         TText__Create(&err);
         int code = 0;
         ExecuteCommandCapture(command, out.get(), err.get(), &code, error);
       }},
  };
  EnvironmentVariableGuard timeout(kToolTimeoutVariable);
  ASSERT_EQ(timeout.Set("1", &error_), 1);
  // A PATH of our own, then none at all, and a SIGCHLD handler that is not
  // the default.
  for (const char* path : {"/opt/none:/bin", static_cast<const char*>(nullptr)}) {
    EnvironmentVariableGuard pathVariable("PATH");
    if (path != nullptr) {
      ASSERT_EQ(pathVariable.Set(path, &error_), 1);
    } else {
      ASSERT_EQ(pathVariable.Unset(&error_), 1);
    }
    SigchldGuard ignored(SIG_IGN);
    for (const auto& [name, run] : runners) {
      for (const char* command : commands) {
        const ProcessSnapshot before = ProcessSnapshot::Now();
        run(command, &error_);
        EXPECT_TRUE(ProcessSnapshot::Now() == before) << name << ": " << command;
        // Only the runner's named output files may remain.
        for (const std::string& entry : DirectoryEntries(dir_.path())) {
          EXPECT_TRUE(entry == "o.log" || entry == "e.log") << name << " left " << entry;
        }
      }
    }
  }
}

TEST_F(RunnerTest, TheCommandSeesTheSafePath) {
  EnvironmentVariableGuard pathVariable("PATH");
  ASSERT_EQ(pathVariable.Set("/opt/none:/bin", &error_), 1);
  TStrings output;
  int status = 0;
  ASSERT_EQ(CaptureCommandOutput("echo \"$PATH\"", &status, output, &error_), 1);
  EXPECT_EQ(Lines(output), (std::vector<std::string>{"/usr/bin:/opt/none:/bin"}));
  EXPECT_STREQ(std::getenv("PATH"), "/opt/none:/bin");
}

TEST_F(RunnerTest, FailuresCarryTheDocumentedCodesAndContexts) {
  TStrings output;
  int status = 0;
  int code = 0;
  // Standard-error lines are joined while the text stays under 2048 bytes.
  ASSERT_EQ(CaptureCommandOutput("i=0; while [ $i -lt 1500 ]; do echo ab >&2; i=$((i+1)); done; exit 1", &status,
                                 output, &error_),
            0);
  std::string joined;
  for (int i = 0; i < 1023; ++i) joined += "ab";  // one more would reach 2048
  EXPECT_EQ(error_.code, 2);
  EXPECT_EQ(std::string(error_.context), joined);

  EXPECT_EQ(ExecuteCommand(nullptr, nullptr, nullptr, &code, &error_), 0);
  EXPECT_EQ(error_.code, 17);
  EXPECT_STREQ(error_.context, "NULL");
  EXPECT_EQ(code, -1);

  EXPECT_EQ(ExecuteCommand("kill -9 $$", nullptr, nullptr, &code, &error_), 0);
  EXPECT_EQ(error_.code, ECHILD);
  EXPECT_STREQ(error_.context, "kill -9 $$");

  // Standard input is /dev/null, so a reading command ends at once.
  EXPECT_EQ(ExecuteCommand("cat > in.txt", nullptr, nullptr, &code, &error_), 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(testsupport::ReadFile(dir_ / "in.txt"), "");

  // No temporary file can be made in a current directory that is gone.
  ASSERT_EQ(mkdir((dir_ / "gone").c_str(), 0700), 0);
  ASSERT_EQ(cwd_.Change((dir_ / "gone").c_str(), &error_), 1);
  ASSERT_EQ(rmdir((dir_ / "gone").c_str()), 0);
  const ProcessSnapshot before = ProcessSnapshot::Now();
  TStrings__Add(output, "stale");
  EXPECT_EQ(CaptureCommandOutput("echo x", &status, output, &error_), 0);
  EXPECT_STREQ(error_.context, "__GetTmpNam");
  EXPECT_EQ(output.count(), 0);
  TTextPtr out;
  ASSERT_EQ(TText__Create(&out), 1);
  EXPECT_EQ(ExecuteCommandCapture("echo x", out.get(), nullptr, &code, &error_), 0);
  EXPECT_STREQ(error_.context, "__GetTmpNam");
  EXPECT_TRUE(ProcessSnapshot::Now() == before);
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);

  // An output file that cannot be opened.
  EXPECT_EQ(ExecuteCommand("true", (dir_ / "no/such/dir/out").c_str(), nullptr, &code, &error_), 0);
  EXPECT_EQ(error_.code, ENOENT);
  EXPECT_EQ(std::string(error_.context), "RedirectStdHandle, " + dir_ / "no/such/dir/out");
}

TEST_F(RunnerTest, CommandLinesWithQuotedPathsRunNothingElse) {
  // A directory whose name would end a quoted word and start a command.
  const std::string hostile = dir_ / "x\"; touch pwned; \"";
  testsupport::WriteFile(hostile + "/tool", "#!/bin/sh\necho tool ran \"$1\"\n", 0755);
  TTextPtr out;
  ASSERT_EQ(TText__Create(&out), 1);
  int code = 0;
  const std::string command = ShellQuoted(hostile + "/tool") + " " + ShellWord("a b");
  ASSERT_EQ(ExecuteCommandCapture(command.c_str(), out.get(), nullptr, &code, &error_), 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Lines(out.get()), (std::vector<std::string>{"tool ran a b"}));
  struct stat st {};
  EXPECT_NE(stat((dir_ / "pwned").c_str(), &st), 0);
}

TEST_F(RunnerTest, StdHandlesAreRedirectedAndRestored) {
  FILE* stream = nullptr;
  int saved = -1;
  EXPECT_EQ(RedirectStdHandle(5, "x", &stream, &saved, &error_), 0);
  EXPECT_EQ(error_.code, 9);
  EXPECT_STREQ(error_.context, "RedirectStdHandle, unexpected handle");

  EXPECT_EQ(RedirectStdHandle(0, (dir_ / "missing").c_str(), &stream, &saved, &error_), 0);
  EXPECT_EQ(error_.code, ENOENT);
  EXPECT_EQ(std::string(error_.context), "RedirectStdHandle, " + dir_ / "missing");

  const ProcessSnapshot before = ProcessSnapshot::Now();
  std::printf("pending ");  // written before the redirection: not in the file
  ASSERT_EQ(RedirectStdHandle(1, (dir_ / "out").c_str(), &stream, &saved, &error_), 1);
  std::printf("into the file");
  ASSERT_EQ(RestoreStdHandle(1, saved, stream, &error_), 1);
  std::printf("\n");
  std::fflush(stdout);
  EXPECT_EQ(testsupport::ReadFile(dir_ / "out"), "into the file");
  EXPECT_TRUE(ProcessSnapshot::Now() == before);

  EXPECT_EQ(RestoreStdHandle(1, -1, nullptr, &error_), 0);
  EXPECT_STREQ(error_.context, "RestoreStdHandle");
}

/// Waits for a child started by the test and gives its exit code.
int WaitExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(RunnerTest, StartProcessBuildsArgumentsAndEnvironment) {
  EnvironmentVariableGuard inherited("OMBREL_INHERITED");
  ASSERT_EQ(inherited.Set("outer", &error_), 1);
  EnvironmentVariableGuard overridden("OMBREL_B");
  ASSERT_EQ(overridden.Set("outer", &error_), 1);

  TStrings args;
  TStrings__Add(args, "-c");
  TStrings__Add(args, "echo \"$0|$1|$OMBREL_A|$OMBREL_B|${OMBREL_INHERITED-unset}\" > result; env > env.txt");
  TStrings__Add(args, "first");
  TStrings__Add(args, "second");
  TStrings env;
  for (const char* entry : {"OMBREL_B=2", "OMBREL_A=1", "OMBREL_A=9", "NOEQUALS", "PATH=/bin"}) {
    TStrings__Add(env, entry);
  }
  const struct {
    int inherit;
    const char* result;
  } cases[] = {
      {0, "first|second|1|2|unset\n"},
      {1, "first|second|1|2|outer\n"},
  };
  for (const auto& c : cases) {
    pid_t pid = -1;
    ASSERT_EQ(StartProcess("/bin/sh", args, env, c.inherit, 0, &pid, &error_), 1);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitExitCode(pid), 0);
    EXPECT_EQ(testsupport::ReadFile(dir_ / "result"), std::string(c.result)) << c.inherit;
    const std::string envText = testsupport::ReadFile(dir_ / "env.txt").value_or("");
    EXPECT_EQ(envText.find("NOEQUALS"), std::string::npos);
    EXPECT_EQ(envText.find("OMBREL_A=9"), std::string::npos);
  }

  // A program that cannot be started: the child reports and ends with 1.
  StdHandleRedirection standardError;
  ASSERT_EQ(standardError.Redirect(2, (dir_ / "child.err").c_str(), &error_), 1);
  pid_t pid = -1;
  ASSERT_EQ(StartProcess("/nonexistent/program", args, env, 0, 1, &pid, &error_), 1);
  // The child has its own process group from the start.
  EXPECT_EQ(getpgid(pid), pid);
  EXPECT_EQ(WaitExitCode(pid), 1);
  ASSERT_EQ(standardError.Restore(&error_), 1);
  EXPECT_NE(testsupport::ReadFile(dir_ / "child.err").value_or("").find(
                "OS Error: 2 -> No such file or directory [/nonexistent/program]"),
            std::string::npos);
}

TEST_F(RunnerTest, RestartInBackgroundStartsTheMarkedCopyAndEnds) {
  // In the restarted copy nothing happens.
  char program[] = "prog";
  char marker[] = "Background123456789";
  char* marked[] = {program, marker, nullptr};
  EXPECT_EQ(RestartInBackground("/nonexistent", 2, marked, &error_), 1);

  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char sh[] = "sh";
    char dashC[] = "-c";
    char script[] = "echo \"$0 $*\" > restarted.tmp; mv restarted.tmp restarted";
    char name[] = "copy";
    char* argv[] = {sh, dashC, script, name, nullptr};
    ExtError error;
    RestartInBackground("/bin/sh", 4, argv, &error);
    _exit(99);  // only reached when the restart failed
  }
  EXPECT_EQ(WaitExitCode(child), 0);
  // The copy runs on its own: wait for its result file (bounded).
  std::optional<std::string> result;
  for (int i = 0; i < 400 && !(result = testsupport::ReadFile(dir_ / "restarted")); ++i) usleep(25000);
  EXPECT_EQ(result, "copy Background123456789\n");
}

TEST(ProcessListTest, ParsesPsOutput) {
  TStrings lines;
  for (const char* line : {"  PID  PPID COMMAND", "    1     0 /sbin/init splash", "   42     1 /usr/bin/a  -x   y",
                           "  7", "", "0x10    42 sleep"}) {
    TStrings__Add(lines, line);
  }
  const std::vector<ProcessEntry> full = ParseProcessList(kProcessListCommandLine, lines);
  ASSERT_EQ(full.size(), 3u);
  // Reverse order of the lines; numbers in any C base.
  EXPECT_EQ(full[0].processId, 16u);
  EXPECT_EQ(full[0].parentId, 42u);
  EXPECT_EQ(full[0].name, "sleep");
  EXPECT_EQ(full[1].processId, 42u);
  EXPECT_EQ(full[1].name, "/usr/bin/a -x y");
  EXPECT_EQ(full[2].name, "/sbin/init splash");

  const std::vector<ProcessEntry> names = ParseProcessList(kProcessListName, lines);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[1].name, "a");
  EXPECT_EQ(names[2].name, "init");
}

TEST(ProcessListTest, TreeHoldsEveryDescendantOnce) {
  const std::vector<ProcessEntry> list = {
      {1, 0, "init"}, {10, 1, "a"},  {11, 10, "b"}, {12, 11, "c"},
      {13, 10, "d"},  {20, 20, "self"}, {30, 1, "other"},
      {10, 12, "loop"},   // back to the root: skipped
      {11, 13, "again"},  // already in the tree: skipped
  };
  ProcessTreeNode tree;
  ASSERT_EQ(BuildProcessTree(list, 10, &tree), 1);
  EXPECT_EQ(tree.name, "a");
  ASSERT_EQ(tree.children.size(), 2u);
  EXPECT_EQ(tree.children[0].name, "b");
  ASSERT_EQ(tree.children[0].children.size(), 1u);
  EXPECT_EQ(tree.children[0].children[0].name, "c");
  EXPECT_TRUE(tree.children[0].children[0].children.empty());
  EXPECT_EQ(tree.children[1].name, "d");

  ASSERT_EQ(BuildProcessTree(list, 20, &tree), 1);
  EXPECT_TRUE(tree.children.empty());
  EXPECT_EQ(BuildProcessTree(list, 99, &tree), 0);
}

TEST(ProcessTest, IdsThatNameNoSingleProcessNeverExist) {
  EXPECT_EQ(ProcessExists(static_cast<uint64_t>(getpid())), 1);
  EXPECT_EQ(ProcessExists(0), 0);                   // kill would take the process group
  EXPECT_EQ(ProcessExists(UINT64_MAX), 0);          // kill would take every process
  EXPECT_EQ(ProcessExists(uint64_t{INT_MAX} + 1), 0);
  ExtError error;
  EXPECT_EQ(TerminateProcess(0, &error), 1);  // nothing to end
  EXPECT_EQ(WaitForProcessExit(static_cast<uint64_t>(getpid()), 0), 0);
  EXPECT_EQ(WaitForProcessExit(0, 0), 1);
}

/// Children of the test that end are reaped at once (SIGCHLD ignored), and
/// orphaned grandchildren come to the test, so an ended process is gone.
class ProcessTreeTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }
  void TearDown() override { prctl(PR_SET_CHILD_SUBREAPER, 0); }

  /// Starts "sh -c 'sleep 30; :'" and waits (bounded) until the sleep shows.
  uint64_t StartShellWithSleep(ProcessTreeNode* tree) {
    TStrings args;
    TStrings__Add(args, "-c");
    TStrings__Add(args, "sleep 30; :");
    pid_t pid = -1;
    EXPECT_EQ(StartProcess("/bin/sh", args, TStrings{}, 1, 0, &pid, &error_), 1);
    for (int i = 0; i < 400; ++i) {
      // The shell's child is a copy of the shell until it has run sleep.
      if (GetProcessTree(kProcessListName, static_cast<uint64_t>(pid), tree, &error_) && !tree->children.empty() &&
          tree->children[0].name == "sleep") {
        break;
      }
      usleep(25000);
    }
    return static_cast<uint64_t>(pid);
  }
  SigchldGuard reap_{SIG_IGN};
};

TEST_F(ProcessTreeTest, KillProcessTreeEndsEveryProcessInEitherOrder) {
  for (int order : {kKillChildrenFirst, kKillParentFirst}) {
    SCOPED_TRACE(order);
    ProcessTreeNode tree;
    const uint64_t root = StartShellWithSleep(&tree);
    ASSERT_EQ(tree.processId, root);
    EXPECT_EQ(tree.name, "sh");
    ASSERT_EQ(tree.children.size(), 1u);
    EXPECT_EQ(tree.children[0].name, "sleep");
    const uint64_t sleeper = tree.children[0].processId;

    ASSERT_EQ(KillProcessTree(root, order, &error_), 1) << error_.context;
    EXPECT_EQ(WaitForProcessExit(sleeper, 10000), 1);
    EXPECT_EQ(WaitForProcessExit(root, 10000), 1);
  }
  EXPECT_EQ(KillProcessTree(uint64_t{INT_MAX}, kKillChildrenFirst, &error_), 0);
  EXPECT_EQ(error_.code, ESRCH);
}

TEST_F(ProcessTreeTest, StopProcessKillsWhatIgnoresTermination) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGTERM, SIG_IGN);
    (void)!write(ready[1], "r", 1);
    for (;;) pause();
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(StopProcess(static_cast<uint64_t>(child), &error_), 1);
  EXPECT_EQ(WaitForProcessExit(static_cast<uint64_t>(child), 10000), 1);
  EXPECT_EQ(StopProcess(static_cast<uint64_t>(child), &error_), 1);  // gone already
}

TEST(ClockTest, ElapsedMillisecondsCombinesBothParts) {
  const struct {
    MillisecondClock start;
    MillisecondClock end;
    int64_t elapsed;
  } cases[] = {
      {{10, 100}, {10, 350}, 250},
      {{10, 900}, {12, 100}, 1200},
      {{12, 100}, {10, 900}, -1200},
  };
  for (const auto& c : cases) EXPECT_EQ(ElapsedMilliseconds(c.start, c.end), c.elapsed);
  const MillisecondClock now = GetMillisecondClock();
  EXPECT_GE(now.milliseconds, 0);
  EXPECT_LT(now.milliseconds, 1000);
  EXPECT_GE(ElapsedMilliseconds(now, GetMillisecondClock()), 0);
}

}  // namespace

namespace {

TEST(GuardTest, EnvironmentVariableComesBackSetOrUnset) {
  const char* kName = "OMBREL_GUARD_PROBE";
  ExtError error;
  // Initial value (none = unset), then what the guarded scope does.
  const struct {
    const char* initial;
    bool set;  // Set("changed") or Unset()
  } cases[] = {{"before", true}, {"before", false}, {nullptr, true}, {nullptr, false}};
  for (const auto& c : cases) {
    if (c.initial != nullptr) {
      setenv(kName, c.initial, 1);
    } else {
      unsetenv(kName);
    }
    {
      EnvironmentVariableGuard guard(kName);
      ASSERT_EQ(c.set ? guard.Set("changed", &error) : guard.Unset(&error), 1);
      EXPECT_EQ(std::getenv(kName) != nullptr, c.set);
    }
    const char* now = std::getenv(kName);
    EXPECT_EQ(now != nullptr, c.initial != nullptr);
    if (now != nullptr && c.initial != nullptr) {
      EXPECT_STREQ(now, c.initial);
    }
  }
  unsetenv(kName);
}

TEST(GuardTest, DirectoryLocaleAndSignalComeBack) {
  testsupport::TempDir dir;
  ExtError error;
  ASSERT_EQ(mkdir((dir / "a").c_str(), 0700), 0);
  CurrentDirectoryGuard outer;
  ASSERT_EQ(outer.Change((dir / "a").c_str(), &error), 1);
  {
    CurrentDirectoryGuard guard;
    EXPECT_EQ(guard.Change((dir / "missing").c_str(), &error), 0);
    EXPECT_EQ(error.code, ENOENT);
    ASSERT_EQ(guard.Change(dir.path().c_str(), &error), 1);
    // The way back does not depend on the directory's name.
    ASSERT_EQ(rename((dir / "a").c_str(), (dir / "b").c_str()), 0);
  }
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_EQ(std::string(after), dir / "b");
  ASSERT_EQ(outer.Restore(&error), 1);

  const std::string locale = std::setlocale(LC_ALL, nullptr);
  {
    LocaleGuard guard;
    ASSERT_NE(std::setlocale(LC_ALL, locale == "C" ? "C.UTF-8" : "C"), nullptr);
  }
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), locale);

  struct sigaction original {};
  sigaction(SIGCHLD, nullptr, &original);
  {
    SigchldGuard ignore(SIG_IGN);
    struct sigaction inside {};
    sigaction(SIGCHLD, nullptr, &inside);
    EXPECT_EQ(inside.sa_handler, SIG_IGN);
  }
  struct sigaction restored {};
  sigaction(SIGCHLD, nullptr, &restored);
  EXPECT_EQ(restored.sa_handler, original.sa_handler);
}

}  // namespace

namespace {

// With standard output on a pipe (fully buffered), what the program printed
// before a command must come before what the command prints.  The command
// writes to descriptor 9, a second handle on the same pipe, so that the
// capture runners' own redirection of its output does not hide the order.
TEST_F(RunnerTest, StandardOutputIsFlushedBeforeEveryCommand) {
  const std::vector<std::pair<std::string, std::function<void()>>> runners = {
      {"CaptureCommandOutput",
       [] {
         TStrings out;
         ExtError e;
         CaptureCommandOutput("echo tool >&9", nullptr, out, &e);
       }},
      {"CaptureCommandStreams",
       [] {
         TStrings out, err;
         ExtError e;
         CaptureCommandStreams("echo tool >&9", nullptr, out, err, &e);
       }},
      {"ExecuteCommand",
       [] {
         ExtError e;
         ExecuteCommand("echo tool >&9", nullptr, nullptr, nullptr, &e);
       }},
      {"ExecuteCommandCapture",
       [] {
         ExtError e;
         ExecuteCommandCapture("echo tool >&9", nullptr, nullptr, nullptr, &e);
       }},
      {"StartProcess",
       [] {
         TStrings args;
         TStrings__Add(args, "-c");
         TStrings__Add(args, "echo tool >&9");
         pid_t child = -1;
         ExtError e;
         if (StartProcess("/bin/sh", args, TStrings{}, 1, 0, &child, &e) == 1) waitpid(child, nullptr, 0);
       }},
  };
  for (const auto& [name, run] : runners) {
    SCOPED_TRACE(name);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeEnds[0]);
      if (dup2(pipeEnds[1], 1) < 0 || dup2(pipeEnds[1], 9) < 0) _exit(2);
      close(pipeEnds[1]);
      std::printf("before\n");
      run();
      std::printf("after\n");
      std::fflush(stdout);
      _exit(0);
    }
    close(pipeEnds[1]);
    std::string seen;
    char buffer[256];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(seen, "before\ntool\nafter\n");
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The deadline and the output bound of the runners.

#include <chrono>

namespace {

/// The four runners over one command, each returning its result; ExecuteCommand
/// captures into files of the current directory.
const std::vector<std::pair<const char*, std::function<int(const std::string&, ExtError*)>>>& Runners() {
  static const std::vector<std::pair<const char*, std::function<int(const std::string&, ExtError*)>>> runners = {
      {"CaptureCommandOutput",
       [](const std::string& command, ExtError* error) {
         TStrings output;
         int status = 0;
         const int result = CaptureCommandOutput(command.c_str(), &status, output, error);
         if (result == 0) {
           EXPECT_EQ(output.count(), 0);
         }
         return result;
       }},
      {"CaptureCommandStreams",
       [](const std::string& command, ExtError* error) {
         TStrings output;
         TStrings errors;
         int status = 0;
         return CaptureCommandStreams(command.c_str(), &status, output, errors, error);
       }},
      {"ExecuteCommand",
       [](const std::string& command, ExtError* error) {
         int code = 0;
         const int result = ExecuteCommand(command.c_str(), "o.log", "e.log", &code, error);
         unlink("o.log");
         unlink("e.log");
         return result;
       }},
      {"ExecuteCommandCapture",
       [](const std::string& command, ExtError* error) {
         TTextPtr out;
         TTextPtr err;
         TText__Create(&out);
         TText__Create(&err);
         int code = 0;
         return ExecuteCommandCapture(command.c_str(), out.get(), err.get(), &code, error);
       }},
  };
  return runners;
}

/// Whether any process of the group is left (a zombie counts).
bool GroupExists(pid_t group) { return group > 0 && (kill(-group, 0) == 0 || errno != ESRCH); }

/// The group a command wrote into the file "group" ($$ of the shell, which
/// leads its group).
pid_t GroupOf(const testsupport::TempDir& dir) {
  const std::string text = testsupport::ReadFile(dir / "group").value_or("0");
  return static_cast<pid_t>(std::strtol(text.c_str(), nullptr, 10));
}

TEST_F(RunnerTest, MisbehavingToolsAreEndedWithTheirWholeGroup) {
  EnvironmentVariableGuard timeout(kToolTimeoutVariable);
  ASSERT_EQ(timeout.Set("1", &error_), 1);
  const struct {
    const char* name;
    const char* command;
    int code;
    const char* message;
  } cases[] = {
      {"sleeps for ever", "echo $$ > group; sleep 1000", ETIMEDOUT, "command did not finish within 1 seconds"},
      {"grandchild holds the output", "echo $$ > group; sh -c 'sleep 1000 & exec sleep 1000'", ETIMEDOUT,
       "command did not finish within 1 seconds"},
      {"prints without end", "echo $$ > group; yes", EFBIG, "command output exceeds 64 MiB"},
      {"ignores SIGTERM", "echo $$ > group; trap '' TERM; sh -c 'sleep 1000' ; sleep 1000", ETIMEDOUT,
       "command did not finish within 1 seconds"},
  };
  for (const auto& c : cases) {
    for (const auto& [name, run] : Runners()) {
      SCOPED_TRACE(std::string(c.name) + " / " + name);
      // The runner's name makes each command line one of its own.
      const std::string command = std::string(c.command) + " # " + name;
      unlink((dir_ / "group").c_str());
      const ProcessSnapshot before = ProcessSnapshot::Now();
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(run(command, &error_), 0);
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
      EXPECT_EQ(error_.code, c.code);
      EXPECT_EQ(std::string(error_.context), command);
      EXPECT_STREQ(error_.message, c.message);
      // A bound on a hang, not a speed measurement: deadline, grace, margin.
      EXPECT_LT(seconds.count(), 1 + 2 + 10);
      const pid_t group = GroupOf(dir_);
      EXPECT_GT(group, 0);
      EXPECT_FALSE(GroupExists(group)) << "group " << group << " left behind";
      EXPECT_TRUE(ProcessSnapshot::Now() == before);
      for (const std::string& entry : DirectoryEntries(dir_.path())) {
        EXPECT_EQ(entry, "group") << name << " left " << entry;
      }
    }
  }

  // A command that ran out of time is not started again in the same setting.
  const std::string again = std::string(cases[0].command) + " # CaptureCommandOutput";
  unlink((dir_ / "group").c_str());
  TStrings output;
  int status = 0;
  EXPECT_EQ(CaptureCommandOutput(again.c_str(), &status, output, &error_), 0);
  EXPECT_EQ(error_.code, ETIMEDOUT);
  EXPECT_STREQ(error_.message, "command did not finish within 1 seconds");
  EXPECT_FALSE(testsupport::ReadFile(dir_ / "group").has_value());
  // In another setting it runs.
  EnvironmentVariableGuard other("OMBREL_OTHER_SETTING");
  ASSERT_EQ(other.Set("1", &error_), 1);
  EXPECT_EQ(CaptureCommandOutput(again.c_str(), &status, output, &error_), 0);
  EXPECT_EQ(error_.code, ETIMEDOUT);
  EXPECT_TRUE(testsupport::ReadFile(dir_ / "group").has_value());
  EXPECT_FALSE(GroupExists(GroupOf(dir_)));
}

// A tool that ends while its background child still holds its output: the
// run ends with the tool, keeps what the tool printed, and leaves the child
// alone.
TEST_F(RunnerTest, BackgroundChildHoldingTheOutputIsNeitherWaitedForNorKilled) {
  EnvironmentVariableGuard timeout(kToolTimeoutVariable);
  // Should the runner wait for the child, the deadline would fail the run.
  ASSERT_EQ(timeout.Set("30", &error_), 1);
  for (const auto& [name, run] : Runners()) {
    SCOPED_TRACE(name);
    const std::string command =
        std::string("echo first; sleep 1000 & echo $! > child; echo last; echo note >&2 # ") + name;
    const ProcessSnapshot before = ProcessSnapshot::Now();
    int result = 0;
    std::vector<std::string> output;
    std::vector<std::string> errors;
    if (std::string(name) == "CaptureCommandStreams") {
      TStrings out;
      TStrings err;
      int status = -1;
      result = CaptureCommandStreams(command.c_str(), &status, out, err, &error_);
      EXPECT_EQ(status, 0);
      output = Lines(out);
      errors = Lines(err);
    } else if (std::string(name) == "ExecuteCommandCapture") {
      TTextPtr out;
      TTextPtr err;
      ASSERT_EQ(TText__Create(&out), 1);
      ASSERT_EQ(TText__Create(&err), 1);
      int code = -1;
      result = ExecuteCommandCapture(command.c_str(), out.get(), err.get(), &code, &error_);
      EXPECT_EQ(code, 0);
      output = Lines(out.get());
      errors = Lines(err.get());
    } else {
      result = run(command, &error_);
      output = {"first", "last"};
      errors = {"note"};
    }
    EXPECT_EQ(result, 1) << error_.code << " " << error_.message;
    EXPECT_EQ(output, (std::vector<std::string>{"first", "last"}));
    EXPECT_EQ(errors, (std::vector<std::string>{"note"}));
    EXPECT_TRUE(ProcessSnapshot::Now() == before);
    const std::string text = testsupport::ReadFile(dir_ / "child").value_or("0");
    const pid_t child = static_cast<pid_t>(std::strtol(text.c_str(), nullptr, 10));
    ASSERT_GT(child, 0);
    EXPECT_EQ(kill(child, 0), 0) << "the background child was killed";
    kill(child, SIGKILL);
    unlink((dir_ / "child").c_str());
  }
}

// A signal that reaches the program while a tool runs ends the tool's group
// and then the program, after the runner has removed its temporary files.
TEST_F(RunnerTest, InterruptEndsTheToolAndThenTheProgram) {
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TStrings output;
    int status = 0;
    ExtError error;
    CaptureCommandOutput("echo $$ > group; kill -INT $PPID; sleep 1000", &status, output, &error);
    _exit(0);  // only reached when the interrupt was lost
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_FALSE(GroupExists(GroupOf(dir_)));
  EXPECT_EQ(DirectoryEntries(dir_.path()), (std::vector<std::string>{"group"}));
}

TEST(ToolTimeoutTest, VariableGivesSecondsOrTheDefaultReportedOnce) {
  const struct {
    const char* value;  // nullptr: unset
    int seconds;
    bool reported;
  } cases[] = {
      {nullptr, 120, false}, {"", 120, false},      {"0", 0, false},        {"5", 5, false},
      {"007", 7, false},     {"2147483", 2147483, false}, {"2147484", 120, true}, {"-1", 120, true},
      {"1.5", 120, true},    {" 5", 120, true},     {"abc", 120, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
    // A child of its own: the report is made once per process.
    testsupport::TempDir dir;
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.value != nullptr) {
        setenv(kToolTimeoutVariable, c.value, 1);
      } else {
        unsetenv(kToolTimeoutVariable);
      }
      if (freopen((dir / "err").c_str(), "w", stderr) == nullptr) _exit(3);
      // A value that is given and valid overrides any default.
      const bool given = c.value != nullptr && *c.value != '\0' && !c.reported;
      const bool same = ToolTimeoutSeconds() == c.seconds && ToolTimeoutSeconds(600) == (given ? c.seconds : 600);
      _exit(same ? 0 : 1);
    }
    EXPECT_EQ(WaitExitCode(child), 0);
    const std::string err = testsupport::ReadFile(dir / "err").value_or("");
    if (c.reported) {
      EXPECT_EQ(err, std::string("OMBREL_TOOL_TIMEOUT=\"") + c.value +
                         "\" is not a number of seconds from 0 to 2147483; the default deadline applies\n");
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

}  // namespace
