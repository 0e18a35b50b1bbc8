// The workspace: directories, paths, locks, the open area, resource files,
// log and temporary names, and the safe rewrite of workspace files.
#include "lcm/LCM_FileFunc.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtGuards.h"
#include "lcm/LCM_Errors.h"
#include "tests/support/TestSupport.h"

// environ gives the process environment in order, used to build the expected startup file.
extern char** environ;

namespace {

using testsupport::TempDir;

// Every entry of one directory is listed and the directory and its slash are stripped, leaving
// bare names.
std::vector<std::string> Names(const std::string& directory) {
  TStrings files;
  ExtError e;
  ListDirectory(1, directory.c_str(), "*", 1, 0, files, &e);
  std::vector<std::string> names;
  for (const std::string& f : files.items) names.push_back(f.substr(directory.size() + 1));
  return names;
}

// The workspace directories in the order ListWorkspaceDirectories gives them: the system root and
// its subdirectories, then the data root and its four subdirectories.
std::vector<std::string> Directories(const std::string& system, const std::string& data) {
  return {system,
          system + "/Groups",
          system + "/Interfaces",
          system + "/Templates",
          system + "/Profiles",
          system + "/Bin",
          system + "/Relations",
          system + "/Dtd",
          system + "/Groups/lib_os_unix",
          system + "/Groups/include",
          data,
          data + "/Locks",
          data + "/Output",
          data + "/Log",
          data + "/Temp"};
}

/// Runs body in a forked child and returns its exit status (128 + signal
/// when it was killed).
int InChild(const std::function<int()>& body) {
  pid_t pid = fork();
  // _exit skips the parent's test teardown in the child and passes body's result as the exit code.
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // A normal exit gives its code; a child killed by signal 9 gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class Workspace : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateWorkspace((dir_ / "sys").c_str(), (dir_ / "data").c_str());
    // The open area is library state kept across tests, so it is cleared before and after each
    // one.
    ClearCurrentOutput();
  }
  void TearDown() override { ClearCurrentOutput(); }
  TempDir dir_;
};

TEST(WorkspaceDirectories, RelativeAbsoluteAndEmptyRoots) {
  TempDir dir;
  CurrentDirectoryGuard cwd;
  ExtError e;
  ASSERT_EQ(cwd.Change(dir.path().c_str(), &e), 1);
  TStrings list;
  // A relative system root is joined to the current directory; an absolute data root is kept as
  // given.
  ListWorkspaceDirectories("ws", "/data", list);
  EXPECT_EQ(list.items, Directories(dir / "ws", "/data"));
  // The listing also sets the system root that GetSystemRoot returns.
  EXPECT_EQ(GetSystemRoot(), dir / "ws");

  ListWorkspaceDirectories("/abs/sys", "rel/data", list);
  EXPECT_EQ(list.items, Directories("/abs/sys", dir / "rel/data"));

  // Empty and null roots both become empty strings, so each subdirectory is a path from "/" such
  // as "/Groups".
  ListWorkspaceDirectories("", nullptr, list);
  EXPECT_EQ(list.items, Directories("", ""));

  // A current directory that no longer exists cannot be read: a relative
  // root becomes empty, an absolute one is kept.
  ASSERT_EQ(cwd.Change((dir / "gone").c_str(), &e), 0);
  ASSERT_EQ(mkdir((dir / "gone").c_str(), 0700), 0);
  ASSERT_EQ(cwd.Change((dir / "gone").c_str(), &e), 1);
  ASSERT_EQ(rmdir((dir / "gone").c_str()), 0);
  ListWorkspaceDirectories("ws", "/d", list);
  EXPECT_EQ(list.items, Directories("", "/d"));
}

TEST_F(Workspace, PathBuilders) {
  const std::string sys = dir_ / "sys";
  const std::string data = dir_ / "data";
  // Names with spaces are kept as given; locks add .lock, templates .i_tmpl and .d_tmpl, profiles
  // .i_prof and .d_prof.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {GetGroupDirectory("g1"), sys + "/Groups/g1"},
      {GetGroupFile("g1", "q.xml"), sys + "/Groups/g1/q.xml"},
      {GetLockFile("Out 1"), data + "/Locks/Out 1.lock"},
      {GetOutputPath("Out 1"), data + "/Output/Out 1"},
      {GetOutputFile("Out 1", "a.xml"), data + "/Output/Out 1/a.xml"},
      {GetInterfaceFile("lcs_oracle"), sys + "/Interfaces/lcs_oracle"},
      {GetRelationsFile(), sys + "/Relations/relations.xml"},
      {GetIptRelationsFile(), sys + "/Relations/ipt_relations.xml"},
      {GetDtdFile("question.dtd"), sys + "/Dtd/question.dtd"},
      {GetTemplateInterfaceFile("oracle"), sys + "/Templates/oracle.i_tmpl"},
      {GetTemplateDataFile("oracle"), sys + "/Templates/oracle.d_tmpl"},
      {GetProfileInterfaceFile("p1"), sys + "/Profiles/p1.i_prof"},
      {GetProfileDataFile("p1"), sys + "/Profiles/p1.d_prof"},
      {GetProgramFile("lcs_os"), sys + "/Bin/lcs_os"},
  };
  for (const auto& [built, expected] : cases) EXPECT_EQ(built, expected);
}

TEST_F(Workspace, CreateAndCheckReportEveryFailingDirectory) {
  // SetUp's CreateWorkspace made every listed directory.
  for (const std::string& d : Directories(dir_ / "sys", dir_ / "data")) EXPECT_TRUE(IsDirectory(d.c_str())) << d;
  std::string printed = testsupport::CaptureStream(
      [&](FILE* s) { EXPECT_EQ(CheckWorkspace(s, (dir_ / "sys").c_str(), (dir_ / "data").c_str()), 1); });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(Names(dir_ / "data/Temp"), std::vector<std::string>{});

  testsupport::RemoveTree(dir_ / "sys/Dtd");
  testsupport::RemoveTree(dir_ / "data/Temp");
  // With two directories gone it returns 0 and prints one OS error line for each in listing order,
  // so it goes on checking after the first failure.
  printed = testsupport::CaptureStream(
      [&](FILE* s) { EXPECT_EQ(CheckWorkspace(s, (dir_ / "sys").c_str(), (dir_ / "data").c_str()), 0); });
  EXPECT_TRUE(testsupport::MatchesRegex(
      printed, "[0-9-]+ [0-9:]+ : OS Error: 2 -> No such file or directory \\[" + dir_ / "sys/Dtd" +
                   "\\]\n[0-9-]+ [0-9:]+ : OS Error: 2 -> No such file or directory \\[" + dir_ / "data/Temp" + "\\]\n"))
      << printed;
}

TEST_F(Workspace, LockTwiceUnlockTwice) {
  LcmError error;
  ASSERT_EQ(LockOutput("Out 1", "CreateOutput", &error), 1);
  EXPECT_EQ(IsOutputLocked("Out 1"), 1);
  struct stat st;
  ASSERT_EQ(stat(GetLockFile("Out 1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777 & ~0660u, 0u);  // the umask may narrow 0660, never widen it

  // A second lock fails with 17 under the caller's function name, with the output name as context
  // and OS code 0.
  EXPECT_EQ(LockOutput("Out 1", "OpenOutput", &error), 0);
  EXPECT_STREQ(error.function, "OpenOutput");
  EXPECT_EQ(error.lcmCode, 17);
  EXPECT_STREQ(error.lcmContext, "Out 1");
  EXPECT_STREQ(error.lcmText, "Unable to lock output directory");
  EXPECT_EQ(error.osCode, 0);

  EXPECT_EQ(UnlockOutput("Out 1", "CloseOutput", &error), 1);
  EXPECT_EQ(IsOutputLocked("Out 1"), 0);
  // Unlocking a lock that is already gone fails with 18.
  EXPECT_EQ(UnlockOutput("Out 1", "CloseOutput", &error), 0);
  EXPECT_STREQ(error.function, "CloseOutput");
  EXPECT_EQ(error.lcmCode, 18);
  EXPECT_STREQ(error.lcmContext, "Out 1");
  EXPECT_STREQ(error.lcmText, "Unable to unlock output directory");

  // A lock that cannot be created carries the system error in the OS part.
  testsupport::RemoveTree(dir_ / "data/Locks");
  // Without the Locks directory the lock file cannot be made: 17, with ENOENT and the lock path in
  // the OS part.
  EXPECT_EQ(LockOutput("Out 2", "CreateOutput", &error), 0);
  EXPECT_EQ(error.lcmCode, 17);
  EXPECT_EQ(error.osCode, ENOENT);
  EXPECT_EQ(std::string(error.osContext), GetLockFile("Out 2"));
}

TEST_F(Workspace, OpenAreaState) {
  std::string text;
  EXPECT_EQ(IsOutputOpen(), 0);
  // With nothing open the name is empty and UnlockCurrentOutput returns 0.
  EXPECT_EQ(GetCurrentOutputName(&text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(UnlockCurrentOutput(), 0);

  LcmError error;
  ASSERT_EQ(LockOutput("Out 1", "OpenOutput", &error), 1);
  // SetCurrentOutput takes the full area path; the name is its last component.
  SetCurrentOutput(GetOutputPath("Out 1").c_str());
  EXPECT_EQ(IsOutputOpen(), 1);
  EXPECT_EQ(GetCurrentOutputName(&text), 1);
  EXPECT_EQ(text, "Out 1");
  EXPECT_EQ(GetCurrentOutputPath(&text), 1);
  EXPECT_EQ(text, dir_ / "data/Output/Out 1");
  EXPECT_EQ(IsCurrentOutput("Out 1"), 1);
  EXPECT_EQ(IsCurrentOutput("Out 2"), 0);
  // A null name is not the current area.
  EXPECT_EQ(IsCurrentOutput(nullptr), 0);

  // Unlocking the current area removes its lock and clears the open state, so the second call
  // returns 0.
  EXPECT_EQ(UnlockCurrentOutput(), 1);
  EXPECT_EQ(IsOutputLocked("Out 1"), 0);
  EXPECT_EQ(IsOutputOpen(), 0);
  EXPECT_EQ(GetCurrentOutputPath(&text), 0);
  EXPECT_EQ(UnlockCurrentOutput(), 0);
}

TEST(CheckOutputName, AcceptsPlainNamesOnly) {
  const std::string longest(256, 'a');
  const std::string tooLong(257, 'a');
  struct Case {
    const char* name;
    int expected;
  };
  // Letters, digits, space, dot and underscore pass; '/' and '-' fail; 256 characters pass and 257
  // fail; empty and null names fail.
  for (const Case& c : {Case{"Out 1.x_2", 1}, Case{longest.c_str(), 1}, Case{"a/b", 0}, Case{"a-b", 0},
                        Case{tooLong.c_str(), 0}, Case{"", 0}, Case{nullptr, 0}}) {
    LcmError error;
    EXPECT_EQ(CheckOutputName(c.name, "CreateOutput", &error), c.expected) << (c.name ? c.name : "NULL");
    if (c.expected == 0) {
      EXPECT_STREQ(error.function, "CreateOutput");
      EXPECT_EQ(error.lcmCode, 19);
      // A null name is reported with an empty context.
      EXPECT_STREQ(error.lcmContext, c.name ? c.name : "");
      EXPECT_STREQ(error.lcmText, "Illegal output name");
    }
  }
}

TEST(ResourceFiles, CreateWritesTheSamplesOnceAndReadKeepsTwoPartLines) {
  TempDir dir;
  CurrentDirectoryGuard cwd;
  ExtError e;
  ASSERT_EQ(cwd.Change(dir.path().c_str(), &e), 1);
  struct Case {
    const char* name;
    const char* content;
  };
  // Named sample files get their own commented settings after the header; other names, including
  // lcs_resource.txt given with a ./ prefix, get only the header line.
  for (const Case& c :
       {Case{"LCS_Resource.TXT",
             "# resource file\n# sample:\n#KEEP_ASCII_FILES=1\n#DISABLE_UTF8_CONVERSION=1\n#FORCE_OCI7_MODE=1\n"
             "#FORCE_ICONV_DEFAULT_CP=8859_1\n"},
        Case{"lcm_resource.txt", "# resource file\n# sample:\n#TEST_CONNECTION_TIMEOUT=120\n#CONNECTION_TIMEOUT=240\n"},
        Case{"other.txt", "# resource file\n"}, Case{"./lcs_resource.txt", "# resource file\n"}}) {
    std::remove(c.name);
    EXPECT_EQ(CreateResourceFile(c.name, &e), 1) << c.name;
    EXPECT_EQ(testsupport::ReadFile(dir / c.name).value_or("?"), c.content) << c.name;
  }
  testsupport::WriteFile(dir / "lcm_resource.txt", "  # c\nA = 1\nB=1=2\n\nnoequals\r\n C=x \r\n");
  // An existing file is left as it was, and the call still returns 1.
  EXPECT_EQ(CreateResourceFile("lcm_resource.txt", &e), 1);
  EXPECT_EQ(testsupport::ReadFile(dir / "lcm_resource.txt"), "  # c\nA = 1\nB=1=2\n\nnoequals\r\n C=x \r\n");

  TTextPtr list;
  ASSERT_EQ(TText__Create(&list), 1);
  TText__Append(list.get(), "stale");
  // Reading replaces the list, so "stale" goes; comment lines, even indented, empty lines, lines
  // without '=' and B=1=2 are dropped; spaces and CRs around key and value are trimmed, so "A = 1"
  // gives "A=1" and " C=x \r" gives "C=x".
  ASSERT_EQ(ReadResourceFile("lcm_resource.txt", list.get(), &e), 1);
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(list->str(0), "A=1");
  EXPECT_EQ(list->str(1), "C=x");

  // A missing file fails with ENOENT and still empties the list.
  EXPECT_EQ(ReadResourceFile("missing.txt", list.get(), &e), 0);
  EXPECT_EQ(e.code, ENOENT);
  EXPECT_EQ(list->count, 0);
  // A pipe is never opened: it could block the reader.
  ASSERT_EQ(mkfifo("fifo.txt", 0600), 0);
  // The FIFO is refused with EINVAL.
  EXPECT_EQ(ReadResourceFile("fifo.txt", list.get(), &e), 0);
  EXPECT_EQ(e.code, EINVAL);
  // Create leaves the existing pipe in place and reports success.
  EXPECT_EQ(CreateResourceFile("fifo.txt", &e), 1);  // exists: left alone
}

TEST(StartEnvironment, RecordsEveryEntryWithItsSeparators) {
  TempDir dir;
  CurrentDirectoryGuard cwd;
  ExtError e;
  ASSERT_EQ(cwd.Change(dir.path().c_str(), &e), 1);
  EnvironmentVariableGuard probe("LCM_PROBE");
  // The value holds '=' and a space, both of which must pass through unchanged.
  ASSERT_EQ(probe.Set("a=b c", &e), 1);
  std::string expected;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    // Entries without '=' or starting with '=' are left out of the expected text.
    if (equals == nullptr || equals == *entry) continue;
    // Each entry becomes name, \x02, value, \x01, split at the first '=': "LCM_PROBE=a=b c" gives
    // "LCM_PROBE\x02a=b c\x01".
    expected += std::string(*entry, static_cast<std::size_t>(equals - *entry)) + '\x02' + (equals + 1) + '\x01';
  }
  // The file is written to the current directory, here the temporary one, and is the only file
  // made.
  ASSERT_EQ(WriteStartEnvironment(&e), 1);
  const std::string written = testsupport::ReadFile(dir / "StartupEnvironment").value_or("");
  EXPECT_EQ(written, expected);
  EXPECT_NE(written.find("LCM_PROBE\x02" "a=b c\x01"), std::string::npos);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"StartupEnvironment"});
}

TEST_F(Workspace, LogAndTemporaryNames) {
  ExtError e;
  std::string first;
  std::string second;
  // Names are the prefix, fourteen digits, an underscore, a three-digit counter and the suffix, in
  // data/Temp.
  ASSERT_EQ(MakeTempFile("pre_", ".lst", &first, &e), 1);
  ASSERT_EQ(MakeTempFile("pre_", ".lst", &second, &e), 1);
  const std::string temp = dir_ / "data/Temp/pre_";
  ASSERT_TRUE(testsupport::MatchesRegex(first, temp + "[0-9]{14}_000\\.lst")) << first;
  // Both within one second: the counter moves on; across a second both are 000.
  if (first.substr(0, first.size() - 8) == second.substr(0, second.size() - 8)) {
    EXPECT_EQ(second.substr(second.size() - 8), "_001.lst");
  }
  // The temporary file is created empty.
  EXPECT_EQ(GetFileSize(second.c_str()), 0);

  FILE* log = nullptr;
  // OpenLogFile makes the log in data/Log with the same naming and returns it open for writing.
  ASSERT_EQ(OpenLogFile("svc_", &log, &e), 1);
  ASSERT_NE(log, nullptr);
  EXPECT_GT(std::fputs("line\n", log), 0);
  std::fclose(log);
  const std::vector<std::string> logs = Names(dir_ / "data/Log");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(testsupport::MatchesRegex(logs[0], "svc_[0-9]{14}_000\\.log")) << logs[0];
  EXPECT_EQ(testsupport::ReadFile(dir_ / "data/Log" + "/" + logs[0]), "line\n");

  testsupport::RemoveTree(dir_ / "data/Temp");
  // Without Temp the call fails and the name is cleared.
  EXPECT_EQ(MakeTempFile("", "", &first, &e), 0);
  EXPECT_EQ(first, "");
}

TEST(FormatEventTime, LocalTimeWithMilliseconds) {
  EnvironmentVariableGuard tz("TZ");
  ExtError e;
  ASSERT_EQ(tz.Set("UTC", &e), 1);
  // tzset makes the C library reread TZ, so local time is UTC here.
  tzset();
  std::string text;
  // 86400 + 3723 seconds is one day, 1 hour, 2 minutes and 3 seconds past the epoch, and 7
  // milliseconds print as .007.
  FormatEventTime(86400 + 3723, 7, &text);
  EXPECT_EQ(text, "1970-01-02;01:02:03.007");
  // Restored and reread so later tests see the original zone.
  ASSERT_EQ(tz.Restore(&e), 1);
  tzset();
}

TEST(TestDirectoryAccess, ProbesAndLeavesNothing) {
  TempDir dir;
  ExtError e;
  // The probe succeeds on a writable directory and leaves nothing in it.
  EXPECT_EQ(TestDirectoryAccess(dir.path().c_str(), &e), 1);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{});
  // A missing directory fails with ENOENT and names the path in the context.
  EXPECT_EQ(TestDirectoryAccess((dir / "missing").c_str(), &e), 0);
  EXPECT_EQ(e.code, ENOENT);
  EXPECT_EQ(std::string(e.context), dir / "missing");
}

TEST(WorkspaceFiles, ScrambledLinesReadBackExactlyAndAreNotPlainText) {
  TempDir dir;
  const std::string path = dir / "p1.d_prof";
  TStrings lines;
  // The lines hold \x02 separators, an empty line, an empty value and trailing spaces and a tab,
  // all of which must read back exactly.
  for (const char* line : {"mD\x02" "e\x02ORACLE_HOME=/u01/app", "", "a\x02i\x02" "EMPTY=", "b\x02u\x02K=v=w \t"}) {
    TStrings__Add(lines, line);
  }
  ExtError e;
  ASSERT_EQ(SaveWorkspaceLines(path.c_str(), lines, 1, WorkspaceWrite::kReplace, &e), 1);
  const std::string raw = testsupport::ReadFile(path).value_or("");
  // The plain text does not appear in the file, and each of the first four bytes has its high bit
  // set.
  EXPECT_EQ(raw.find("ORACLE_HOME"), std::string::npos);
  for (int i = 0; i < 4; ++i) EXPECT_NE(static_cast<unsigned char>(raw[static_cast<std::size_t>(i)]) & 0x80, 0);
  TStrings back;
  ASSERT_EQ(LoadWorkspaceLines(path.c_str(), back, &e), 1);
  EXPECT_EQ(back.items, lines.items);
  // The same content under another name scrambles differently.
  ASSERT_EQ(SaveWorkspaceLines((dir / "p2.d_prof").c_str(), lines, 1, WorkspaceWrite::kReplace, &e), 1);
  EXPECT_NE(testsupport::ReadFile(dir / "p2.d_prof"), raw);

  // An empty list gives an empty file, which loads as zero lines.
  ASSERT_EQ(SaveWorkspaceLines(path.c_str(), TStrings{}, 1, WorkspaceWrite::kReplace, &e), 1);
  EXPECT_EQ(testsupport::ReadFile(path), "");
  ASSERT_EQ(LoadWorkspaceLines(path.c_str(), back, &e), 1);
  EXPECT_EQ(back.count(), 0);
}

TEST(WorkspaceFiles, CreateNewNeverReplacesAndReplaceKeepsTheMode) {
  TempDir dir;
  const std::string path = dir / "f";
  ExtError e;
  ASSERT_EQ(WriteWorkspaceFile(path.c_str(), "one", WorkspaceWrite::kCreateNew, &e), 1);
  // kCreateNew fails with EEXIST on an existing file and leaves its content.
  EXPECT_EQ(WriteWorkspaceFile(path.c_str(), "two", WorkspaceWrite::kCreateNew, &e), 0);
  EXPECT_EQ(e.code, EEXIST);
  EXPECT_EQ(testsupport::ReadFile(path), "one");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // kReplace keeps the file's 0640 mode, and the listing after it shows no extra file beside it.
  ASSERT_EQ(WriteWorkspaceFile(path.c_str(), "three", WorkspaceWrite::kReplace, &e), 1);
  EXPECT_EQ(testsupport::ReadFile(path), "three");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"f"});
}

// A write that the system stops part-way (file size limit) fails and leaves
// the old file byte for byte, with no new file left beside it.
TEST(WorkspaceFiles, FailedWriteLeavesTheOldFile) {
  TempDir dir;
  const std::string path = dir / "data.d_tmpl";
  const std::string old(3000, 'o');
  testsupport::WriteFile(path, old);
  // The file size limit is set in a child so it does not reach the test process.
  const int status = InChild([&] {
    // Ignoring SIGXFSZ turns the over-limit write into an EFBIG error instead of killing the
    // child.
    std::signal(SIGXFSZ, SIG_IGN);
    // 1024 bytes is below the 5000-byte write, so the write stops part-way.
    struct rlimit limit {1024, 1024};
    // Return codes 2 to 4 name the failing step in the exit status.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    ExtError e;
    if (WriteWorkspaceFile(path.c_str(), std::string(5000, 'n'), WorkspaceWrite::kReplace, &e) != 0) return 3;
    if (e.code != EFBIG || std::string(e.context) != path) return 4;
    return 0;
  });
  EXPECT_EQ(status, 0);
  // The 3000-byte old file is still whole.
  EXPECT_EQ(testsupport::ReadFile(path), old);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"data.d_tmpl"});
}

TEST(WorkspaceFiles, ReadsOnlyBoundedRegularFiles) {
  TempDir dir;
  ExtError e;
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  // A FIFO is refused with EINVAL, a directory with EISDIR.
  EXPECT_EQ(CheckWorkspaceFile((dir / "pipe").c_str(), &e), 0);
  EXPECT_EQ(e.code, EINVAL);
  EXPECT_EQ(CheckWorkspaceFile(dir.path().c_str(), &e), 0);
  EXPECT_EQ(e.code, EISDIR);
  // The comma expression writes an empty file and then yields its path; truncate extends it to one
  // byte past kWorkspaceFileMax.
  ASSERT_EQ(truncate((testsupport::WriteFile(dir / "big", ""), (dir / "big")).c_str(), kWorkspaceFileMax + 1), 0);
  TStrings lines;
  // Loading fails with EFBIG and names the file in the context.
  EXPECT_EQ(LoadWorkspaceLines((dir / "big").c_str(), lines, &e), 0);
  EXPECT_EQ(e.code, EFBIG);
  EXPECT_EQ(std::string(e.context), dir / "big");
}

}  // namespace
