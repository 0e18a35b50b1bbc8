// Machine and user identity: locale, host, users and groups, platform name,
// executables, search paths, and the registry interface of this platform.
#include "ext/ExtProgs.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ext/ExtErrors.h"
#include "ext/ExtGuards.h"
#include "ext/ExtRegistry.h"
#include "tests/support/TestSupport.h"

namespace {

// Copies exactly count lines into a vector, so a whole list compares with one EXPECT_EQ and an
// empty text gives an empty vector.
std::vector<std::string> Lines(const TText* text) {
  std::vector<std::string> lines;
  for (int64_t i = 0; i < text->count; ++i) lines.emplace_back(text->line(i));
  return lines;
}

// Makes a new text through TText__Create; callers pass it on with get() to the functions under
// test.
TTextPtr NewText() {
  TTextPtr text;
  TText__Create(&text);
  return text;
}

/// Collects the mismatches found in a child process, where GoogleTest's
/// assertions would not reach the parent.
class Report {
 public:
  // Adds a line only when the values differ under ==, so an empty text_ means every check held;
  // both types must print with <<. Example: Equal(0, 1, "x") adds "x: got [0] expected [1]".
  template <typename A, typename B>
  void Equal(const A& actual, const B& expected, const std::string& what) {
    if (!(actual == expected)) {
      std::ostringstream line;
      line << what << ": got [" << actual << "] expected [" << expected << "]\n";
      text_ += line.str();
    }
  }
  // Adds the line with no comparison, for steps that have no value to compare, such as a failed
  // mount or id change.
  void Fail(const std::string& what) { text_ += what + "\n"; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

/// Runs body in a forked child inside private UTS and mount namespaces and
/// returns its report (empty when every check held).  Files of the machine
/// are replaced inside the namespace only, by bind mounts.  A machine where
/// the namespaces cannot be made fails the test: it is never skipped.
std::string InPrivateMachine(const std::function<void(Report&)>& body) {
  // channel[0] is the read end and channel[1] the write end. The child's Report lives in its own
  // copy of memory, so the pipe is the only way its text reaches the parent.
  int channel[2];
  if (pipe(channel) != 0) return "pipe failed";
  // Flushing every C stdio buffer before fork keeps pending output from being written twice, once
  // by each process.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    close(channel[0]);
    Report report;
    // A new UTS namespace lets sethostname rename only this child, and a new mount namespace holds
    // its bind mounts. The recursive private remount of / that follows stops those mounts from
    // spreading to peers outside.
    if (unshare(CLONE_NEWUTS | CLONE_NEWNS) != 0) {
      report.Fail(std::string("unshare(CLONE_NEWUTS | CLONE_NEWNS) failed: ") + std::strerror(errno));
    } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      report.Fail(std::string("making / private failed: ") + std::strerror(errno));
    } else {
      // The body runs only when both setup steps worked, so a setup failure gives one clear line
      // instead of many false mismatches.
      body(report);
    }
    // Writes the whole report, retrying after short writes, and stops on an error or a zero-byte
    // write.
    const std::string& text = report.text();
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = write(channel[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // The child must never return into the test runner. _exit skips atexit handlers and stdio
    // flushing, and its status is always 0, so any other status means the child crashed or was
    // killed.
    _exit(0);
  }
  // The parent closes its write end, so read sees end of file once the child has exited.
  close(channel[1]);
  std::string text;
  char buffer[4096];
  // Reads until end of file (0) or an error (-1).
  ssize_t n;
  while ((n = read(channel[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  // The pipe is drained before waiting, so a child with a large report cannot block on a full pipe
  // while the parent waits.
  waitpid(child, &status, 0);
  // An abnormal end is added to the text, so a crash fails the caller's EXPECT_EQ even when the
  // report itself was empty.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "child did not end normally\n";
  return text;
}

/// Shows file at target inside the namespace; a failure goes to the report.
void BindOver(Report& report, const std::string& file, const char* target) {
  // MS_BIND shows file at target, which must already exist; the private mount namespace keeps the
  // change inside the child.
  if (mount(file.c_str(), target, nullptr, MS_BIND, nullptr) != 0) {
    report.Fail(std::string("bind over ") + target + " failed: " + std::strerror(errno));
  }
}

/// Look-ups of this test's machine use its own files only (no DNS, no
/// other databases).
void UseOwnNameService(Report& report, const testsupport::TempDir& dir) {
  // Sends passwd, group and hosts look-ups to files only, so the bound /etc/passwd, /etc/group and
  // /etc/hosts decide every answer.
  testsupport::WriteFile(dir / "nsswitch.conf", "passwd: files\ngroup: files\nhosts: files\n");
  BindOver(report, dir / "nsswitch.conf", "/etc/nsswitch.conf");
}

TEST(HostTest, IsLocalHostKnowsEveryNameOfThisHost) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "hosts", "127.0.0.1 localhost\n10.9.8.7 ombrel-probe\n");
  const std::string report = InPrivateMachine([&](Report& r) {
    UseOwnNameService(r, dir);
    BindOver(r, dir / "hosts", "/etc/hosts");
    // 12 is the length of "ombrel-probe"; sethostname takes an explicit length, so no terminating
    // null is counted.
    if (sethostname("ombrel-probe", 12) != 0) r.Fail("sethostname failed");
    // Called after the host name and files have changed and before the first host look-up in this
    // child.
    ForgetLocalHost();
    ExtError error;
    std::string text;
    r.Equal(GetHostName(&text, &error), 1, "GetHostName result");
    r.Equal(text, "ombrel-probe", "GetHostName");
    r.Equal(GetHostAddress(&text, &error), 1, "GetHostAddress result");
    r.Equal(text, "10.9.8.7", "GetHostAddress");
    const struct {
      const char* name;
      int local;
    } cases[] = {
        {nullptr, 1},           {"", 1},
        {"ombrel-probe", 1},    {"OMBREL-Probe", 1},
        {"ombrel-probe.example.com", 1}, {"Ombrel-Probe.corp", 1},
        {"localhost", 1},       {"127.0.0.1", 1},
        {"10.9.8.7", 1},        {"otherhost", 0},
        {"otherhost.example.com", 0}, {"ombrel-prober", 0},
        {"ombrel", 0},          {"ombrel.probe", 0},
        {"x.ombrel-probe", 0},  {"10.9.8.8", 0},
    };
    // The message names each input, with NULL for the null pointer, so a mismatch says which case
    // failed.
    for (const auto& c : cases) {
      r.Equal(IsLocalHost(c.name), c.local, std::string("IsLocalHost ") + (c.name ? c.name : "NULL"));
    }
  });
  EXPECT_EQ(report, "");
}

TEST(HostTest, AnUnresolvableHostHasTheLoopbackAddress) {
  testsupport::TempDir dir;
  // The hosts file names only localhost, so the host name set below cannot be resolved.
  testsupport::WriteFile(dir / "hosts", "127.0.0.1 localhost\n");
  const std::string report = InPrivateMachine([&](Report& r) {
    UseOwnNameService(r, dir);
    BindOver(r, dir / "hosts", "/etc/hosts");
    // 13 is the length of "nowhere-known".
    if (sethostname("nowhere-known", 13) != 0) r.Fail("sethostname failed");
    ForgetLocalHost();
    ExtError error;
    std::string address;
    // The look-up fails with 0, but the address still falls back to 127.0.0.1. The error carries
    // the resolver code HOST_NOT_FOUND, its hstrerror text and an empty context.
    r.Equal(GetHostAddress(&address, &error), 0, "GetHostAddress result");
    r.Equal(address, "127.0.0.1", "address");
    r.Equal(error.code, HOST_NOT_FOUND, "code");
    r.Equal(std::string(error.context), "", "context");
    r.Equal(std::string(error.message), hstrerror(HOST_NOT_FOUND), "message");
    // Even unresolved, the host's own name with a domain counts as local, while an address missing
    // from this hosts file does not.
    r.Equal(IsLocalHost("127.0.0.1"), 1, "loopback");
    r.Equal(IsLocalHost("nowhere-known.lan"), 1, "host with domain");
    r.Equal(IsLocalHost("10.9.8.7"), 0, "foreign address");
  });
  EXPECT_EQ(report, "");
}

TEST(UserTest, UsersAndGroupsComeFromTheAccountFiles) {
  testsupport::TempDir dir;
  // alice has id 1001. staff lists alice and bob, admins lists carol and root, and group 1001 is
  // alice's own group.
  testsupport::WriteFile(dir / "passwd", "root:x:0:0:root:/root:/bin/sh\nalice:x:1001:1001::/home/alice:/bin/sh\n");
  testsupport::WriteFile(dir / "group",
                         "root:x:0:\nstaff:x:50:alice,bob\nadmins:x:60:carol,root\nalice:x:1001:\n");
  const std::string report = InPrivateMachine([&](Report& r) {
    UseOwnNameService(r, dir);
    BindOver(r, dir / "passwd", "/etc/passwd");
    BindOver(r, dir / "group", "/etc/group");
    ExtError error;
    UserProperties user;
    // These checks expect the child's real and effective ids to be 0, so every name is root and
    // both homes are /root.
    r.Equal(__GetUserProperties(&user, &error), 1, "root result");
    r.Equal(user.realUserName + "," + user.effectiveUserName + "," + user.realGroupName + "," +
                user.effectiveGroupName + "," + user.realUserHome + "," + user.effectiveUserHome,
            "root,root,root,root,/root,/root", "root names");

    // root is in root by its primary group and in admins by listing; staff does not list it. An
    // empty name answers 1 with flag 0, and an unknown group fails. Each flag starts at -1, so
    // flag 0 shows it is written even on failure.
    const struct {
      const char* group;
      int result;
      int flag;
    } asRoot[] = {{"root", 1, 1}, {"admins", 1, 1}, {"staff", 1, 0}, {"", 1, 0}, {"nogroup", 0, 0}};
    for (const auto& c : asRoot) {
      int flag = -1;
      r.Equal(IsCurrentUserInGroup(c.group, &flag, &error), c.result, std::string("root in ") + c.group);
      r.Equal(flag, c.flag, std::string("root flag ") + c.group);
    }

    // Members come back in file order: "alice,bob" gives two lines.
    TTextPtr members = NewText();
    r.Equal(GetGroupMembers("staff", members.get(), &error), 1, "members result");
    r.Equal(members->count == 2 && std::string(members->line(0)) == "alice" &&
                std::string(members->line(1)) == "bob",
            true, "staff members");
    // The text still holds the two staff lines, so a count of 0 shows the empty group name clears
    // it.
    r.Equal(GetGroupMembers("", members.get(), &error), 1, "empty group name");
    r.Equal(members->count, 0, "empty group members");
    // An unknown group fails with ENOENT, with the group name as context.
    r.Equal(GetGroupMembers("nogroup", members.get(), &error), 0, "unknown group");
    r.Equal(error.code, ENOENT, "unknown group code");
    r.Equal(std::string(error.context), "nogroup", "unknown group context");

    // bob and carol have no passwd entries, so these answers come from the groups' member lists
    // alone: carol is listed in admins but not in staff.
    const struct {
      const char* user;
      const char* group;
      int result;
      int flag;
    } membership[] = {{"bob", "staff", 1, 1}, {"carol", "staff", 1, 0}, {"carol", "admins", 1, 1},
                      {"bob", "nogroup", 0, 0}};
    for (const auto& c : membership) {
      int flag = -1;
      r.Equal(IsUserInGroup(c.user, c.group, &flag, &error), c.result, std::string(c.user) + " in " + c.group);
      r.Equal(flag, c.flag, std::string(c.user) + " flag " + c.group);
    }

    // As alice (effective ids only; the real ones stay root).
    if (setegid(1001) != 0 || seteuid(1001) != 0) r.Fail("cannot become alice");
    // Only the effective ids are now 1001, so the effective names and home change while the real
    // user stays root.
    r.Equal(__GetUserProperties(&user, &error), 1, "alice result");
    r.Equal(user.realUserName + "," + user.effectiveUserName + "," + user.effectiveGroupName + "," +
                user.effectiveUserHome,
            "root,alice,alice,/home/alice", "alice names");
    r.Equal(user.effectiveUserId, 1001, "alice id");
    // alice is in staff by listing and in alice by her effective group id 1001, and not in admins.
    // Only the flag is checked here.
    for (const auto& [group, flag] : {std::pair<const char*, int>{"staff", 1}, {"alice", 1}, {"admins", 0}}) {
      int got = -1;
      IsCurrentUserInGroup(group, &got, &error);
      r.Equal(got, flag, std::string("alice in ") + group);
    }

    // A group id without entry: that name stays empty, the rest is filled.
    if (seteuid(0) != 0 || setegid(4242) != 0) r.Fail("cannot change the effective group");
    // seteuid(0) comes first to regain the right to set the group id. Group 4242 has no entry, so
    // the call returns 0 with ENOENT and its own name as context, yet fills the id and the other
    // names.
    r.Equal(__GetUserProperties(&user, &error), 0, "unknown group result");
    r.Equal(error.code, ENOENT, "unknown group code");
    r.Equal(std::string(error.context), "__GetUserProperties", "unknown group context");
    r.Equal(user.effectiveGroupId, 4242, "unknown group id");
    r.Equal(user.effectiveGroupName, "", "unknown group name");
    r.Equal(user.realUserName + "," + user.effectiveUserName + "," + user.realGroupName, "root,root,root",
            "names beside the unknown group");
    // Afterwards the strings must be empty.
    FreeUserProperties(&user);
    r.Equal(user.realUserName.empty() && user.realUserHome.empty(), true, "FreeUserProperties");
  });
  EXPECT_EQ(report, "");
}

/// Tests that run commands work in a temporary current directory, where the
/// capture runners make their temporary files.
class IdentityCommandTest : public ::testing::Test {
 protected:
  // An ASSERT in SetUp stops the test before any command runs outside the temporary directory.
  void SetUp() override { ASSERT_EQ(cwd_.Change(dir_.path().c_str(), &error_), 1); }
  // dir_ is declared before cwd_, so members are destroyed in reverse: the guard goes first, then
  // the directory it changed into.
  testsupport::TempDir dir_;
  CurrentDirectoryGuard cwd_;
  ExtError error_{};
};

TEST_F(IdentityCommandTest, SystemDefaultLocaleLeavesTheProcessLocaleAlone) {
  LocaleGuard processLocale;
  // A known starting locale, saved in before, lets each case check that __GetSystemDefaultLocale
  // left the process locale unchanged.
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // C reports the ASCII code set as ANSI_X3.4-1968. An unknown locale fails, and codeSet, which
  // starts as "stale", must then be emptied.
  const struct {
    const char* environment;
    int result;
    const char* codeSet;
  } cases[] = {
      {"C", 1, "ANSI_X3.4-1968"},
      {"C.UTF-8", 1, "UTF-8"},
      {"xx_YY.bogus", 0, ""},
  };
  for (const auto& c : cases) {
    // The guard lives inside the loop, so each case sets LC_ALL for that iteration only.
    EnvironmentVariableGuard lcAll("LC_ALL");
    ASSERT_EQ(lcAll.Set(c.environment, &error_), 1);
    std::string codeSet = "stale";
    EXPECT_EQ(__GetSystemDefaultLocale(&codeSet, &error_), c.result) << c.environment;
    EXPECT_EQ(codeSet, c.codeSet) << c.environment;
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before) << c.environment;
    if (c.result == 0) {
      // A failure carries code -1 and a fixed message.
      EXPECT_EQ(error_.code, -1);
      EXPECT_STREQ(error_.context, "__GetSystemDefaultLocale");
      EXPECT_STREQ(error_.message, "System locale could not be set");
    }
  }
}

TEST_F(IdentityCommandTest, LocalePropertiesAlwaysSucceed) {
  // Each case expects three lines in this order. For an unknown locale the call still returns 1,
  // with the charmap answer and empty code set values.
  const struct {
    const char* environment;
    std::vector<std::string> lines;
  } cases[] = {
      {"C.UTF-8", {"LOCALE_CHARMAP=UTF-8", "CODESET=UTF-8", "LX_ENCODING=UTF-8"}},
      // locale charmap still answers; the code set is unknown.
      {"xx_YY.bogus", {"LOCALE_CHARMAP=ANSI_X3.4-1968", "CODESET=", "LX_ENCODING="}},
  };
  for (const auto& c : cases) {
    EnvironmentVariableGuard lcAll("LC_ALL");
    ASSERT_EQ(lcAll.Set(c.environment, &error_), 1);
    // A fresh text for each case keeps one case's lines out of the next.
    TTextPtr list = NewText();
    EXPECT_EQ(GetLocaleProperties(list.get(), &error_), 1);
    EXPECT_EQ(Lines(list.get()), c.lines) << c.environment;
  }
}

TEST_F(IdentityCommandTest, PlatformNameIsTheKernelIdentity) {
  struct utsname kernel {};
  ASSERT_EQ(uname(&kernel), 0);
  PlatformName platform;
  ASSERT_EQ(GetPlatformName(&platform, &error_), 1) << error_.context;
  EXPECT_EQ(platform.system, kernel.sysname);
  EXPECT_EQ(platform.version, kernel.version);
  EXPECT_EQ(platform.release, kernel.release);
  // The name joins sysname, version and release with underscores, in that order: version comes
  // before release.
  EXPECT_EQ(platform.name, std::string(kernel.sysname) + "_" + kernel.version + "_" + kernel.release);
}

TEST_F(IdentityCommandTest, IsElf64LooksAtTheFileNotItsName) {
  // A directory whose name would end a quoted word and start a command.
  const std::string hostile = dir_ / "x\"; touch pwned; \"";
  // The copies carry /bin/true's bytes, so flag 1 relies on /bin/true itself being a 64-bit ELF
  // file here; value() throws if the read failed.
  const std::string executable = testsupport::ReadFile("/bin/true").value();
  testsupport::WriteFile(hostile + "/true", executable, 0755);
  // A relative name starting with a dash, found in the fixture's current directory.
  testsupport::WriteFile(dir_ / "-dash", executable, 0755);
  // Text whose name holds words of the kind a file type report would print, so flag 0 shows the
  // answer comes from content.
  testsupport::WriteFile(dir_ / "ELF 64-bit.txt", "just text\n");
  testsupport::WriteFile(dir_ / "$(touch pwned)", executable, 0755);
  const struct {
    std::string path;
    int flag;
  } cases[] = {
      {"/bin/true", 1},
      {hostile + "/true", 1},
      {"-dash", 1},
      {dir_ / "$(touch pwned)", 1},
      {dir_ / "ELF 64-bit.txt", 0},
      {dir_ / "missing", 0},  // the command answers "cannot open"
  };
  // Every case, even a missing file, returns 1; only the flag differs.
  for (const auto& c : cases) {
    int flag = -1;
    EXPECT_EQ(IsElf64(c.path.c_str(), &flag, &error_), 1) << c.path << ": " << error_.context;
    EXPECT_EQ(flag, c.flag) << c.path;
  }
  // No pwned file in either place shows that no part of a name was run as a command.
  struct stat st {};
  EXPECT_NE(stat((dir_ / "pwned").c_str(), &st), 0);
  EXPECT_NE(stat((hostile + "/pwned").c_str(), &st), 0);

  int flag = -1;
  // A null path returns 0 with ENOENT, and the flag is still reset to 0.
  EXPECT_EQ(IsElf64(nullptr, &flag, &error_), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(error_.code, ENOENT);
}

TEST_F(IdentityCommandTest, SearchPathsAndFindInPath) {
  EnvironmentVariableGuard pathVariable("PATH");
  EnvironmentVariableGuard libraryPath("LD_LIBRARY_PATH");
  // PATH is " dir/a : dir/b"; the expected list has the spaces trimmed and the stale line gone.
  // LD_LIBRARY_PATH unset gives an empty list.
  ASSERT_EQ(pathVariable.Set((" " + dir_ / "a" + " : " + dir_ / "b").c_str(), &error_), 1);
  ASSERT_EQ(libraryPath.Unset(&error_), 1);
  TTextPtr dirs = NewText();
  // The pre-added "stale" line proves GetPathList clears the text before filling it.
  TText__Add(dirs.get(), "stale");
  GetPathList(dirs.get());
  EXPECT_EQ(Lines(dirs.get()), (std::vector<std::string>{dir_ / "a", dir_ / "b"}));
  TTextPtr libs = NewText();
  TText__Add(libs.get(), "stale");
  GetLibraryPathList(libs.get());
  EXPECT_EQ(libs->count, 0);

  // "tool" is a directory in a, a file in b; "only" is a file in a.
  testsupport::WriteFile(dir_ / "a/tool/inside", "");
  testsupport::WriteFile(dir_ / "a/only", "");
  testsupport::WriteFile(dir_ / "b/tool", "");
  testsupport::WriteFile(dir_ / "b/only", "");
  // A bare "tool" skips the directory a/tool and finds b/tool, and "only" is found in a first, in
  // PATH order. A name with a directory is checked itself and must be a regular file, and each
  // failure empties path.
  const struct {
    std::string name;
    int result;
    std::string path;
  } cases[] = {
      {"tool", 1, dir_ / "b/tool"},
      {"only", 1, dir_ / "a/only"},
      {dir_ / "b/tool", 1, dir_ / "b/tool"},
      {dir_ / "a/tool", 0, ""},  // a path must be a regular file
      {"missing", 0, ""},
  };
  for (const auto& c : cases) {
    std::string path = "stale";
    EXPECT_EQ(FindInPath(c.name.c_str(), dirs.get(), &path, &error_), c.result) << c.name;
    EXPECT_EQ(path, c.path) << c.name;
    // A failure carries ENOENT with the name as context.
    if (c.result == 0) {
      EXPECT_EQ(error_.code, ENOENT);
      EXPECT_EQ(std::string(error_.context), c.name);
    }
  }
}

TEST(EnvironmentTest, GetEnvironmentListsEveryEntry) {
  EnvironmentVariableGuard probe("OMBREL_ENVIRONMENT_PROBE");
  ExtError error;
  // The value holds '=' and a space, so the entry must keep everything after the first '='.
  ASSERT_EQ(probe.Set("a=b c", &error), 1);
  TStrings list;
  TStrings__Add(list, "stale");
  GetEnvironment(list);
  // The pre-added "stale" entry must be gone, so the list is cleared first.
  EXPECT_GE(TStrings__IndexOf(list, "OMBREL_ENVIRONMENT_PROBE=a=b c"), 0);
  EXPECT_LT(TStrings__IndexOf(list, "stale"), 0);
  // The count matches environ, so each entry appears exactly once, with none lost or added.
  int64_t count = 0;
  for (char** entry = environ; *entry != nullptr; ++entry) ++count;
  EXPECT_EQ(list.count(), count);
}

TEST(RegistryTest, ReadsAnswerEmptyAndSucceed) {
  ExtError error;
  // The error and value are preset, so success must clear both.
  SetExtError(EIO, "stale", &error);
  std::string value = "stale";
  // For both views each read succeeds with an empty value and code 0, and each listing empties its
  // list.
  for (int view : {kRegistryDefaultView, kRegistry32BitView}) {
    EXPECT_EQ(ReadRegistryValue(kRegistryLocalMachine, "SOFTWARE\\Microsoft\\Microsoft SQL Server",
                                "InstalledInstances", view, &value, &error),
              1);
    EXPECT_EQ(value, "");
    EXPECT_EQ(error.code, 0);
    TStrings list;
    TStrings__Add(list, "stale");
    SetExtError(EIO, "stale", &error);
    EXPECT_EQ(ListRegistryKeys(kRegistryClassesRoot, "CLSID", view, list, &error), 1);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(error.code, 0);
    // "stale" is added again to check that ListRegistryValues also clears the list; the error is
    // not reset first and its code is not checked after this call.
    TStrings__Add(list, "stale");
    EXPECT_EQ(ListRegistryValues(kRegistryLocalMachine, "SOFTWARE", view, list, &error), 1);
    EXPECT_EQ(list.count(), 0);
  }
}

}  // namespace
