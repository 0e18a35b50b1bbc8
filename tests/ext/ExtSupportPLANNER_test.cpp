// Planner discovery: the manager table, homes and client directories, the
// version text, the reader of the manager's database list, and the manager
// run (command line, search path, failures, quoting, restored state) with
// the fixture manager script.
#include "ext/ExtSupportPLANNER.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ext/ExtErrors.h"
#include "ext/ExtGuards.h"
#include "tests/support/FakePlanner.h"
#include "tests/support/ProcessSnapshot.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::FakePlanner;
using testsupport::TempDir;

// Copies each entry of a TText list, in order, into strings so that a whole list can be compared
// with one EXPECT_EQ.
std::vector<std::string> Lines(const TText& text) {
  std::vector<std::string> lines;
  for (int64_t i = 0; i < text.count; ++i) lines.push_back(text.str(i));
  return lines;
}

// Makes an empty TText list and records a test failure if it cannot be created.
TTextPtr NewText() {
  TTextPtr text;
  EXPECT_EQ(TText__Create(&text), 1);
  return text;
}

using testsupport::DirectoryEntries;

// ---------------------------------------------------------------- manager table

TEST(FindPlannerManager, FirstExecutableOfTheTableDecidesThePlatform) {
  // Each case gives the executables placed in a fresh directory, then the platform code, suffix,
  // manager name and platform text expected.
  struct Case {
    std::vector<std::string> files;
    int code;
    std::string suffix;
    std::string name;
    std::string platform;
  };
  // Code 1 has no suffix (ia32), 2 is -x64 (x64), and 3 is -64 or -ia64 (ia64); "-debug" stays in
  // the name but not in the suffix. When several files exist, table order decides: debug builds
  // before release builds, and "Quorvat-64" before "Quorvat-x64".
  const std::vector<Case> cases = {
      {{"Quorvat"}, 1, "", "Quorvat", "ia32"},
      {{"Quorvat-64"}, 3, "-64", "Quorvat-64", "ia64"},
      {{"Quorvat-ia64"}, 3, "-ia64", "Quorvat-ia64", "ia64"},
      {{"Quorvat-x64"}, 2, "-x64", "Quorvat-x64", "x64"},
      {{"Quorvat-debug-64"}, 3, "-64", "Quorvat-debug-64", "ia64"},
      // The debug builds are looked for first.
      {{"Quorvat", "Quorvat-debug-x64"}, 2, "-x64", "Quorvat-debug-x64", "x64"},
      {{"Quorvat-x64", "Quorvat-debug"}, 1, "", "Quorvat-debug", "ia32"},
      {{"Quorvat-x64", "Quorvat-64"}, 3, "-64", "Quorvat-64", "ia64"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Mode 0755 makes each fixture file executable, since the manager sought is the first
    // executable.
    for (const auto& file : c.files) testsupport::WriteFile(dir / file, "#!/bin/sh\n", 0755);
    int code = -1;
    // suffix starts as "stale", so each case shows it is overwritten, including with "".
    std::string suffix = "stale", name, path;
    ExtError error;
    ASSERT_EQ(FindPlannerManager(dir.path().c_str(), &code, &suffix, &name, &path, &error), 1) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(suffix, c.suffix) << c.name;
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(path, dir / c.name);
    std::string platform, manager;
    // GetPlannerPlatform and GetPlannerVersion report the same decision as text; the version is
    // the platform followed by ";;;".
    GetPlannerPlatform(dir.path().c_str(), &platform, &manager);
    EXPECT_EQ(platform, c.platform) << c.name;
    EXPECT_EQ(manager, c.name);
    EXPECT_EQ(GetPlannerVersion(dir.path().c_str()), c.platform + ";;;");
  }
}

TEST(FindPlannerManager, NoManagerNamesTheLastPathTried) {
  TempDir dir;
  // A directory of a manager's name is no manager.
  ASSERT_EQ(mkdir((dir / "Quorvat").c_str(), 0755), 0);
  int code = -1;
  std::string suffix, name, path;
  ExtError error;
  // With no manager, error.context is the last path tried, Quorvat-x64, so that name ends the
  // table. The code becomes kPlannerPlatformNone, and name and path are emptied.
  EXPECT_EQ(FindPlannerManager(dir.path().c_str(), &code, &suffix, &name, &path, &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), dir / "Quorvat-x64");
  EXPECT_EQ(code, kPlannerPlatformNone);
  EXPECT_EQ(name, "");
  EXPECT_EQ(path, "");

  // Without a manager the platform reads "unknown" and the stale manager name is cleared.
  std::string platform = "stale", manager = "stale";
  GetPlannerPlatform(dir.path().c_str(), &platform, &manager);
  EXPECT_EQ(platform, "unknown");
  EXPECT_EQ(manager, "");
  EXPECT_EQ(GetPlannerVersion(dir.path().c_str()), "unknown;;;");
}

TEST(CheckPlannerHome, NamesTheDirectoryOrTheMissingManager) {
  TempDir dir;
  FakePlanner home(dir / "home", "Quorvat-x64");
  testsupport::WriteFile(dir / "file", "x");
  ExtError error;
  EXPECT_EQ(CheckPlannerHome(home.path().c_str(), &error), 1);
  EXPECT_EQ(error.code, 0);
  // A missing path and a plain file both fail with ENOENT, naming the path itself.
  for (const std::string& notADirectory : {dir / "missing", dir / "file"}) {
    EXPECT_EQ(CheckPlannerHome(notADirectory.c_str(), &error), 0);
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(std::string(error.context), notADirectory);
  }
  // A real directory with no manager in it names the last manager path tried, as
  // FindPlannerManager does.
  EXPECT_EQ(CheckPlannerHome(dir.path().c_str(), &error), 0);
  EXPECT_EQ(std::string(error.context), dir / "Quorvat-x64");
}

TEST(GetPlannerClientDir, TheDirectoryItselfWhenItIsOne) {
  TempDir dir;
  FakePlanner withLibrary(dir / "a");
  withLibrary.clientLibrary("Tellurix-debug.dll");
  FakePlanner bare(dir / "b");
  testsupport::WriteFile(dir / "file", "x");
  // A directory is its own client directory whether or not it holds the client library; a file, a
  // missing path and nullptr all give nullopt.
  EXPECT_EQ(GetPlannerClientDir(withLibrary.path().c_str()), withLibrary.path());
  EXPECT_EQ(GetPlannerClientDir(bare.path().c_str()), bare.path());
  EXPECT_EQ(GetPlannerClientDir((dir / "file").c_str()), std::nullopt);
  EXPECT_EQ(GetPlannerClientDir((dir / "missing").c_str()), std::nullopt);
  EXPECT_EQ(GetPlannerClientDir(nullptr), std::nullopt);
}

TEST(PlannerRegistry, NothingIsRegisteredOnThisPlatform) {
  auto homes = NewText();
  // The stale entry shows that GetPlannerHomes clears the list even when it finds nothing.
  TText__Append(homes.get(), "stale");
  GetPlannerHomes(homes.get());
  EXPECT_EQ(homes->count, 0);
  std::string path = "stale";
  ExtError error;
  // GetPlannerToolPath succeeds with an empty path instead of failing.
  EXPECT_EQ(GetPlannerToolPath(&path, &error), 1);
  EXPECT_EQ(path, "");
  TempDir dir;
  FakePlanner home(dir / "home");
  auto names = NewText();
  auto models = NewText();
  // Even for a valid home, GetPlannerApplications leaves both lists empty.
  GetPlannerApplications(home.path().c_str(), names.get(), models.get());
  EXPECT_EQ(names->count, 0);
  EXPECT_EQ(models->count, 0);
}

// ---------------------------------------------------------------- readers

TEST(ParsePlannerDatabaseList, DashLinesAfterTheHeading) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool found;
    std::vector<std::string> databases;
  };
  // Only lines after the first line that begins with "Databases available on" count. Of those, a
  // line whose first non-blank character is '-' gives the rest with blanks trimmed, e.g. "  -
  // PLAN-2024 " gives "PLAN-2024" and "-ARCHIVE" gives "ARCHIVE"; a bare dash gives nothing. The
  // result is true whenever the heading was found, even with no databases.
  const std::vector<Case> cases = {
      {"documented shape",
       {"Object server manager", "a - before the heading", "Databases available on host1:", "  - SALES",
        " -  PLAN-2024 ", "no dash", "  -   ", "-ARCHIVE"},
       true,
       {"SALES", "PLAN-2024", "ARCHIVE"}},
      {"heading without databases", {"Databases available on x"}, true, {}},
      {"heading must start the line", {" Databases available on x", "- A"}, false, {}},
      {"only the first heading counts", {"Databases available on a", "Databases available on b", "- A"}, true, {"A"}},
      {"no heading", {"- A", "- B"}, false, {}},
      {"empty output", {}, false, {}},
  };
  for (const auto& c : cases) {
    auto lines = NewText();
    for (const auto& line : c.lines) TText__Append(lines.get(), line.c_str());
    std::vector<std::string> databases;
    EXPECT_EQ(ParsePlannerDatabaseList(lines.get(), &databases), c.found) << c.name;
    EXPECT_EQ(databases, c.databases) << c.name;
  }
}

TEST(PlannerModelFromArguments, LoadItemGivesTheModel) {
  TempDir dir;
  testsupport::WriteFile(dir / "models/Master Plan.qmd", "model");
  const std::string file = dir / "models/Master Plan.qmd";
  struct Case {
    std::string arguments;
    std::string model;
  };
  // In items separated by ';', a "/load:" path ending in "/" gives its last directory ("europe").
  // An existing file gives its name without the extension ("Master Plan"), and anything else gives
  // "". In the second case the earlier file item wins over the later "/load:/other/".
  const std::vector<Case> cases = {
      {"/load:/data/models/europe/", "europe"},
      {"/trace;/load:" + file + ";/load:/other/", "Master Plan"},
      {"/load:" + dir.path() + "/models/missing.qmd", ""},
      {"/load:" + dir.path() + "/models", ""},  // a directory without a trailing "/" is no model file
      {"/trace;/quiet", ""},
      {"load:/x/", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PlannerModelFromArguments(c.arguments), c.model) << c.arguments;
}

TEST(PlannerManagerCommand, QuotesWhatTheShellWouldInterpret) {
  // The "/Host:" and "/RegName:" words appear only for values that are non-empty and non-null. A
  // word holding a space or ';' is wrapped whole in double quotes, as with "/RegName:x;y".
  EXPECT_EQ(PlannerManagerCommand("/opt/p/Quorvat", "", "", "/list"), "/opt/p/Quorvat /list");
  EXPECT_EQ(PlannerManagerCommand("/opt/p/Quorvat", "db1", "Sales", "/list"),
            "/opt/p/Quorvat /Host:db1 /RegName:Sales /list");
  EXPECT_EQ(PlannerManagerCommand("/opt/a b/Quorvat", nullptr, "x;y", "/list"),
            "\"/opt/a b/Quorvat\" \"/RegName:x;y\" /list");
}

// ---------------------------------------------------------------- the manager run

using testsupport::ProcessSnapshot;

/// A planner home with the fixture manager, the manager's call log named by
/// QUORVAT_LOG, and a current directory of its own, where the runner's
/// temporary files are made.
class PlannerManagerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // QUORVAT_LOG points at calls.log in dir_, outside work/, so the manager's call log never
    // shows up among the runner's temporary files.
    ASSERT_EQ(log_.Set((dir_ / "calls.log").c_str(), &error_), 1);
    ASSERT_TRUE(cwd_.valid());
    ASSERT_EQ(mkdir((dir_ / "work").c_str(), 0755), 0);
    // The runner's temporary files are made in the current directory, so from here on they land in
    // work/.
    ASSERT_EQ(cwd_.Change((dir_ / "work").c_str(), &error_), 1);
  }
  std::string Calls() { return testsupport::ReadFile(dir_ / "calls.log").value_or(""); }
  // The work directory must be empty after every run, whether it failed or succeeded.
  void ExpectCleanWorkDirectory() {
    EXPECT_EQ(DirectoryEntries(dir_ / "work"), std::vector<std::string>{}) << "temporary files left";
  }

  // dir_ is declared first so it exists when home_ is built inside it, and the guards, declared
  // later, are destroyed before dir_.
  TempDir dir_;
  FakePlanner home_{dir_ / "planner", "Quorvat-x64"};
  EnvironmentVariableGuard log_{"QUORVAT_LOG"};
  CurrentDirectoryGuard cwd_;
  ExtError error_{};
};

TEST_F(PlannerManagerRun, RunsTheManagerWithItsDirectoryInThePath) {
  auto output = NewText();
  // A snapshot taken before the run and compared after it shows that the run leaves everything the
  // snapshot records unchanged.
  const ProcessSnapshot before = ProcessSnapshot::Now();
  ASSERT_EQ(RunPlannerManager(home_.path().c_str(), "db1", "Sales", "/list", output.get(), &error_), 1)
      << error_.context << " " << error_.message;
  EXPECT_TRUE(ProcessSnapshot::Now() == before);
  // The output keeps each line as the manager wrote it, leading and trailing blanks included.
  EXPECT_EQ(Lines(*output), (std::vector<std::string>{
                                "Object server manager 9.0", "Registered server - Sales",
                                "Databases available on localhost:", "   - SALES", "   -   PLAN-2024  ",
                                "   no dash on this line", "   -   ", "   - ARCHIVE"}));
  // The manager gets its arguments as separate words and a PATH of "/usr/bin:/bin:" followed by
  // the home, so the home's directory is searched last.
  EXPECT_EQ(Calls(), "call [/Host:db1] [/RegName:Sales] [/list]\nPATH=/usr/bin:/bin:" + home_.path() + "\n");
  ExpectCleanWorkDirectory();

  // Without host and registry name only the argument text follows.
  ASSERT_EQ(RunPlannerManager(home_.path().c_str(), "", "", "/list", output.get(), &error_), 1);
  // rfind("call") picks the latest entry from the log, which grows across runs.
  EXPECT_EQ(Calls().substr(Calls().rfind("call")), "call [/list]\nPATH=/usr/bin:/bin:" + home_.path() + "\n");
}

TEST_F(PlannerManagerRun, AFailingManagerReportsItsCommandAndOutput) {
  const std::string manager = home_.path() + "/Quorvat-x64";
  struct Case {
    const char* registryName;
    std::string context;
    std::string message;
  };
  // The registry names Broken and Quiet make the fixture manager fail. The context is the command
  // line without quotes, and the message joins the chosen output lines with ';'.
  const std::vector<Case> cases = {
      // Standard error lines when there are any, else standard output.
      {"Broken", manager + " /RegName:Broken /list", "cannot reach the object server;registration missing"},
      {"Quiet", manager + " /RegName:Quiet /list", "no answer;giving up"},
  };
  for (const auto& c : cases) {
    auto output = NewText();
    // The stale entry shows that a failed run empties the output list.
    TText__Append(output.get(), "stale");
    const ProcessSnapshot before = ProcessSnapshot::Now();
    EXPECT_EQ(RunPlannerManager(home_.path().c_str(), "", c.registryName, "/list", output.get(), &error_), 0);
    EXPECT_TRUE(ProcessSnapshot::Now() == before) << c.registryName;
    EXPECT_EQ(error_.code, -1);
    EXPECT_EQ(std::string(error_.context), c.context);
    EXPECT_EQ(std::string(error_.message), c.message);
    EXPECT_EQ(output->count, 0);
    ExpectCleanWorkDirectory();
  }

  // No manager: nothing runs, the missing manager is named.
  TempDir empty;
  const ProcessSnapshot before = ProcessSnapshot::Now();
  // output may be nullptr. With no manager, nothing starts and the error names the last manager
  // path tried.
  EXPECT_EQ(RunPlannerManager(empty.path().c_str(), "", "Sales", "/list", nullptr, &error_), 0);
  EXPECT_EQ(error_.code, ENOENT);
  EXPECT_EQ(std::string(error_.context), empty / "Quorvat-x64");
  EXPECT_TRUE(ProcessSnapshot::Now() == before);
}

TEST_F(PlannerManagerRun, StateComesBackWhenTheManagerIsKilled) {
  // A manager that ends by a signal: the runner fails, nothing stays changed.
  TempDir dir;
  // The script kills its own shell with SIGKILL.
  testsupport::WriteFile(dir / "Quorvat", "#!/bin/sh\nkill -9 $$\n", 0755);
  EnvironmentVariableGuard path("PATH");
  // A known PATH is set first, so the snapshot comparison covers the PATH that the runner changes
  // for the manager.
  ASSERT_EQ(path.Set("/opt/none:/bin", &error_), 1);
  // With SIGCHLD ignored, POSIX lets the system reap children itself, so waiting for the child can
  // fail with ECHILD; the check accepts both outcomes.
  SigchldGuard ignored(SIG_IGN);
  const ProcessSnapshot before = ProcessSnapshot::Now();
  EXPECT_EQ(RunPlannerManager(dir.path().c_str(), "", "Sales", "/list", nullptr, &error_), 0);
  // The shell reports the signal as exit status 137, or the runner sees it.
  EXPECT_TRUE(error_.code == -1 || error_.code == ECHILD) << error_.code;
  EXPECT_TRUE(ProcessSnapshot::Now() == before);
  ExpectCleanWorkDirectory();
}

TEST_F(PlannerManagerRun, HostileNamesReachTheManagerAsOneWordEach) {
  const std::string marker = dir_ / "ran";
  // One string holding a double quote plus a backquote command, a $() command and a ';' command,
  // each of which would create the marker if a shell ran it.
  const std::string hostile = "x\" `touch " + marker + "` $(touch " + marker + ") ;touch " + marker;
  ASSERT_EQ(RunPlannerManager(home_.path().c_str(), hostile.c_str(), hostile.c_str(), "/list", nullptr, &error_),
            1)
      << error_.context;
  // The first log line shows that each hostile name reached the manager as one argument,
  // unchanged.
  EXPECT_EQ(Calls().substr(0, Calls().find('\n')),
            "call [/Host:" + hostile + "] [/RegName:" + hostile + "] [/list]");
  struct stat st {};
  EXPECT_NE(stat(marker.c_str(), &st), 0) << "a name ran a command";

  // A home whose directory name holds quotes, "$", a backquote and ":".
  FakePlanner odd(dir_ / "p\"$HOME`touch ran`:x", "Quorvat");
  ASSERT_EQ(RunPlannerManager(odd.path().c_str(), "", "Sales", "/list", nullptr, &error_), 1) << error_.context;
  // The PATH the manager sees holds that directory name exactly as it is.
  EXPECT_NE(Calls().find("PATH=/usr/bin:/bin:" + odd.path() + "\n"), std::string::npos);
  // "touch ran" would run in the current directory, work, so work/ran must not exist.
  EXPECT_NE(stat((dir_ / "work/ran").c_str(), &st), 0) << "a directory name ran a command";
  ExpectCleanWorkDirectory();
}

TEST_F(PlannerManagerRun, DatabasesStartWithTheDefaultDatabase) {
  std::vector<std::string> databases;
  // The default database "Master" comes first, then the listed ones in order; an empty default
  // adds nothing.
  ASSERT_EQ(GetPlannerDatabases(home_.path().c_str(), "", "Sales", "Master", &databases, &error_), 1);
  EXPECT_EQ(databases, (std::vector<std::string>{"Master", "SALES", "PLAN-2024", "ARCHIVE"}));
  ASSERT_EQ(GetPlannerDatabases(home_.path().c_str(), "db1", "", "", &databases, &error_), 1);
  EXPECT_EQ(databases, (std::vector<std::string>{"SALES", "PLAN-2024", "ARCHIVE"}));
  // The host reaches the manager as /Host:db1, and the empty registry name is left out.
  EXPECT_EQ(Calls().substr(Calls().rfind("call")), "call [/Host:db1] [/list]\nPATH=/usr/bin:/bin:" + home_.path() + "\n");
}

TEST_F(PlannerManagerRun, DatabaseListingFailures) {
  std::vector<std::string> databases;
  // Without a registry name nothing runs.
  EXPECT_EQ(GetPlannerDatabases(home_.path().c_str(), "", nullptr, "Master", &databases, &error_), 0);
  EXPECT_EQ(error_.code, EINVAL);
  EXPECT_STREQ(error_.message, kPlannerNoRegistryName);
  // The list started empty, so the default database is added even though no manager runs.
  EXPECT_EQ(databases, std::vector<std::string>{"Master"});
  EXPECT_EQ(Calls(), "");

  // The NoList output lacks the heading. The call fails with code -1, names the home path, and
  // gives kPlannerNoDatabaseList.
  EXPECT_EQ(GetPlannerDatabases(home_.path().c_str(), "", "NoList", "", &databases, &error_), 0);
  EXPECT_EQ(error_.code, -1);
  EXPECT_EQ(std::string(error_.context), home_.path());
  EXPECT_STREQ(error_.message, kPlannerNoDatabaseList);

  // A failing manager's own message is passed through unchanged.
  EXPECT_EQ(GetPlannerDatabases(home_.path().c_str(), "", "Broken", "", &databases, &error_), 0);
  EXPECT_EQ(error_.code, -1);
  EXPECT_STREQ(error_.message, "cannot reach the object server;registration missing");
  ExpectCleanWorkDirectory();
}

// ---------------------------------------------------------------- the home record

TEST_F(PlannerManagerRun, EveryServerKeepsItsDatabasesOrItsFailure) {
  PlannerHomeInfo info;
  ASSERT_EQ(InitPlannerHomeInfo(&info), 1);
  // Names and models are paired by position; an empty model gives no default database.
  for (const auto& [name, model] : std::vector<std::pair<const char*, const char*>>{
           {"Sales", "Europe"}, {"Broken", ""}, {"NoList", "Asia"}}) {
    TText__Append(info.applicationNames.get(), name);
    TText__Append(info.applicationModels.get(), model);
  }
  // Fills one entry per application name, in order, and keeps going after a failure.
  GetPlannerServerDatabases(home_.path().c_str(), &info);
  ASSERT_EQ(info.serverDatabases.size(), 3u);
  EXPECT_TRUE(info.serverDatabases[0].listed);
  // The model serves as the default database, so "Europe" comes first.
  EXPECT_EQ(info.serverDatabases[0].databases,
            (std::vector<std::string>{"Europe", "SALES", "PLAN-2024", "ARCHIVE"}));
  // A server that was listed keeps a failure code of 0.
  EXPECT_EQ(info.serverDatabases[0].failure.code, 0);
  EXPECT_FALSE(info.serverDatabases[1].listed);
  EXPECT_EQ(info.serverDatabases[1].failure.code, -1);
  EXPECT_STREQ(info.serverDatabases[1].failure.message, "cannot reach the object server;registration missing");
  EXPECT_FALSE(info.serverDatabases[2].listed);
  EXPECT_STREQ(info.serverDatabases[2].failure.message, kPlannerNoDatabaseList);
  // Each server was asked once, on this machine.
  EXPECT_EQ(Calls(), "call [/RegName:Sales] [/list]\nPATH=/usr/bin:/bin:" + home_.path() +
                         "\ncall [/RegName:Broken] [/list]\nPATH=/usr/bin:/bin:" + home_.path() +
                         "\ncall [/RegName:NoList] [/list]\nPATH=/usr/bin:/bin:" + home_.path() + "\n");
  FreePlannerHomeInfo(&info);
  ExpectCleanWorkDirectory();
}

TEST_F(PlannerManagerRun, HomeInfoPerScope) {
  // Adds the client library to the home; the client directory is still the home itself.
  home_.clientLibrary();
  struct Case {
    int scope;
    std::optional<std::string> version;
  };
  // Scope 1 leaves the version unset, replacing "stale" with nullopt; scopes 0 and 2 give the
  // platform text from the manager found.
  for (const Case& c : std::vector<Case>{{0, "x64;;;"}, {1, std::nullopt}, {2, "x64;;;"}}) {
    PlannerHomeInfo info;
    info.version = "stale";
    ASSERT_EQ(GetPlannerHomeInfo(home_.path().c_str(), c.scope, &info, &error_), 1) << c.scope;
    EXPECT_EQ(info.version, c.version) << c.scope;
    EXPECT_EQ(info.clientDirectory, home_.path());
    EXPECT_EQ(info.applicationNames->count, 0);
    EXPECT_TRUE(info.serverDatabases.empty());
    FreePlannerHomeInfo(&info);
  }
  // No registered servers: the manager is never run.
  EXPECT_EQ(Calls(), "");

  PlannerHomeInfo info;
  // A missing home fails with ENOENT naming it, and FreePlannerHomeInfo is still called
  // afterwards.
  EXPECT_EQ(GetPlannerHomeInfo((dir_ / "missing").c_str(), 0, &info, &error_), 0);
  EXPECT_EQ(error_.code, ENOENT);
  EXPECT_EQ(std::string(error_.context), dir_ / "missing");
  FreePlannerHomeInfo(&info);
}

}  // namespace
