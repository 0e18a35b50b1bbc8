// SQL Server discovery: the reader of the query tool's output, the version
// and server-name rules, the query command line (run by the stand-in tool
// of tests/fixtures/mssql), the data sources of the three driver patterns,
// and the installation record, both over this platform's empty registry and
// over a registry stand-in that holds instances, versions and servers.
#include "ext/ExtSupportMSSQL.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtGuards.h"
#include "ext/ExtProgs.h"
#include "tests/support/FakeSqlServer.h"
#include "tests/support/ProcessSnapshot.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::FakeRegistry;
using testsupport::ScopedSqlServerRegistry;
using testsupport::TempDir;

// Copies every line of a TText into strings, in order; a null text gives an empty vector, so
// checks can compare an absent list with {}.
std::vector<std::string> Lines(const TText* text) {
  std::vector<std::string> lines;
  for (int64_t i = 0; text != nullptr && i < text->count; ++i) lines.push_back(text->str(i));
  return lines;
}

// Builds a new TText holding the given lines; the creation result is checked with EXPECT, so a
// failure is reported and the caller still gets the pointer.
TTextPtr Text(const std::vector<std::string>& lines = {}) {
  TTextPtr text;
  EXPECT_EQ(TText__Create(&text), 1);
  for (const std::string& line : lines) TText__Append(text.get(), line.c_str());
  return text;
}

// Asks GetHostName for this machine's name; local-server cases are built from it so that they hold
// on any machine.
std::string Host() {
  std::string host;
  ExtError error;
  EXPECT_EQ(GetHostName(&host, &error), 1);
  return host;
}

// A long database name that every database listing in these tests must return whole, as one row.
const std::string kArchive =
    "sales_archive_of_the_years_before_the_merger_kept_for_the_auditors_and_the_tax_office";

// Each case feeds raw query-tool output to the parser with the trim flag given. The heading and
// the dash row are dropped. A TAB-led line joins the line before it with the TAB removed, so "
// sales_ar", "\tchive ", "\t_2024" becomes "sales_archive _2024": the pieces are joined first and
// only the ends are trimmed. With trim 1, a blank second-to-last row ends the rows there.
TEST(ParseSqlServerQueryOutput, JoinsDropsHeadingsTrimsFields) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int trim;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"one column with row count",
       {" name   ", " ------", " master ", " tempdb ", "", "(2 rows affected)"}, 1, {"master", "tempdb"}},
      {"row count kept without the flag",
       {" name", " ----", " master", "", "(1 row affected)"}, 0, {"master", "", "(1 row affected)"}},
      {"continuation lines join their line, the TAB dropped",
       {" name", "\t---", " ----", " sales_ar", "\tchive ", "\t_2024", " x", "", "(2 rows affected)"}, 1,
       {"sales_archive _2024", "x"}},
      {"columns split at 0x01 and trimmed",
       {" a\x01 b", " -\x01-", "  1 \x01 two  \x01", "\x01", "", "(2 rows affected)"}, 1,
       {"1\x01two\x01", "\x01"}},
      {"no rows", {" name", " ----", "", "(0 rows affected)"}, 1, {}},
      {"only a heading", {" name"}, 1, {}},
      {"a continuation before any line stands alone", {"\tname", " ----", " x"}, 1, {"x"}},
      // Only a blank second-to-last row marks the row count.
      {"no blank before the last row", {" name", " ----", " a", " b"}, 1, {"a", "b"}},
      {"a single remaining row", {" name", " ----", ""}, 1, {""}},
      {"a blank second-to-last row always ends the rows", {" name", " ----", " a", "", " b"}, 1, {"a"}},
      {"blank rows before it stay", {" name", " ----", " a", "", " b", "", "(2 rows)"}, 1, {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    // rows starts with "stale" so each case also shows that the parser replaces the list's
    // contents rather than appending to it.
    TTextPtr lines = Text(c.lines), rows = Text({"stale"});
    ParseSqlServerQueryOutput(lines.get(), c.trim, rows.get());
    EXPECT_EQ(Lines(rows.get()), c.rows) << c.name;
  }
}

// Three- and four-part versions are right-aligned to widths 2, 2, 4 and 2 and are never cut:
// "8.00.194" gives " 8.00. 194", and "12345.1.123456" gives "12345. 1.123456". Any other count of
// parts, the empty string included, comes back unchanged.
TEST(FormatSqlServerVersion, PadsThreeAndFourPartsWithBlanks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"8.00.194", " 8.00. 194"},
      {"10.50.1600.1", "10.50.1600. 1"},
      {"9.00.1399.06", " 9.00.1399.06"},
      {"2000", "2000"},
      {"1.2", "1.2"},
      {"1.2.3.4.5", "1.2.3.4.5"},
      {"", ""},
      {"12345.1.123456", "12345. 1.123456"},
  };
  for (const auto& [value, printed] : cases) EXPECT_EQ(FormatSqlServerVersion(value), printed) << value;
}

TEST(IsSqlServerNameRemote, LocalNamesAndHosts) {
  const std::string host = Host();
  const std::vector<std::pair<std::string, int>> cases = {
      {"", 0},
      {"DSQUERY", 0},
      {"dsquery", 0},
      {"(LOCAL)", 0},
      {".", 0},
      {"thelocalserverusingpipes", 0},
      {"farhost$sql", 0},
      {"far^host", 0},
      {"localhost\\SQL", 0},
      {"127.0.0.1", 0},
      {host, 0},
      {host + "\\SALES", 0},
      {"\\SALES", 0},
      {"farhost", 1},
      {"farhost\\SALES", 1},
      {"192.0.2.77\\SALES", 1},
  };
  for (const auto& [name, remote] : cases) EXPECT_EQ(IsSqlServerNameRemote(name.c_str()), remote) << name;
  EXPECT_EQ(IsSqlServerNameRemote(nullptr), 0);
}

// ---------------------------------------------------------------- the query tool

/// Every query test works in a temporary current directory, where the
/// runner makes its temporary files.
class SqlServerQuery : public ::testing::Test {
 protected:
  // The directory guard must be valid before Change is called; cwd_ is declared after both
  // TempDirs, so it is destroyed before they are.
  void SetUp() override {
    ASSERT_TRUE(cwd_.valid());
    ASSERT_EQ(cwd_.Change(work_.path().c_str(), &error_), 1);
  }
  // Lists the entries of work_ other than "." and ".."; an empty result after a run means the
  // runner left no temporary file there. An unopenable directory also yields an empty list.
  std::vector<std::string> WorkEntries() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(work_.path().c_str())) {
      while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
    }
    return names;
  }
  TempDir dir_;
  TempDir work_;
  CurrentDirectoryGuard cwd_;
  ExtError error_{};
};

TEST_F(SqlServerQuery, RunsIsqlWithTheDocumentedCommandLine) {
  const std::string home = testsupport::MakeSqlServerInstallation(dir_ / "mssql");
  TTextPtr rows = Text();
  // GetSqlServerDatabases runs the installation's isql with trimming on, and the call log must
  // hold exactly one call, the one SqlServerDatabaseCall builds for this server.
  ASSERT_EQ(GetSqlServerDatabases(home.c_str(), "db1\\SALES", rows.get(), &error_), 1) << error_.context;
  EXPECT_EQ(Lines(rows.get()), (std::vector<std::string>{"master", kArchive, "tempdb"}));
  EXPECT_EQ(testsupport::SqlServerQueryCalls(home),
            (std::vector<std::string>{testsupport::SqlServerDatabaseCall("db1\\SALES")}));

  // Without the trim flag the blank line and the row count stay.
  ASSERT_EQ(RunSqlServerQuery(home.c_str(), "far", "select 1", 0, rows.get(), &error_), 1);
  // rows held three names before; with trim 0 they are replaced, and the blank separator and the
  // row count are kept.
  EXPECT_EQ(Lines(rows.get()), (std::vector<std::string>{"master", "far_sales", "tempdb", "", "(3 rows affected)"}));
}

TEST_F(SqlServerQuery, FallsBackToOsqlAndNamesItWhenNeitherExists) {
  // Only osql is installed here, and the databases still come back, so osql is used when isql is
  // absent.
  const std::string withOsql = testsupport::MakeSqlServerInstallation(dir_ / "a", "osql");
  TTextPtr rows = Text();
  ASSERT_EQ(GetSqlServerDatabases(withOsql.c_str(), "far", rows.get(), &error_), 1) << error_.context;
  EXPECT_EQ(Lines(rows.get()), (std::vector<std::string>{"master", "far_sales", "tempdb"}));

  const std::string bare = testsupport::MakeSqlServerInstallation(dir_ / "b", "");
  // With neither tool, the result is 0 with ENOENT naming osql, and the rows are cleared.
  EXPECT_EQ(GetSqlServerDatabases(bare.c_str(), "far", rows.get(), &error_), 0);
  EXPECT_EQ(error_.code, ENOENT);
  EXPECT_STREQ(error_.context, "osql");
  EXPECT_EQ(Lines(rows.get()), std::vector<std::string>{});

  // No server name: nothing is run.
  EXPECT_EQ(GetSqlServerDatabases(withOsql.c_str(), "", rows.get(), &error_), 0);
  EXPECT_STREQ(error_.context, "GetSqlServerDatabases");
  // The log still holds only the first call, so the empty server name failed before any tool was
  // started.
  EXPECT_EQ(testsupport::SqlServerQueryCalls(withOsql).size(), 1u);
}

TEST_F(SqlServerQuery, FailuresCarryTheCommandLineAndTheToolsComplaint) {
  const std::string home = testsupport::MakeSqlServerInstallation(dir_ / "mssql");
  // The expected error context begins with this full tool path, quoted.
  const std::string tool = home + "/binn/isql";
  struct Case {
    const char* server;
    const char* message;
  };
  const std::vector<Case> cases = {
      // Standard error wins; each line joined with ";".
      {"deny", "Msg 18456, Level 14, State 1, Server deny, Line 1;Login failed for user 'probe'."},
      // Nothing on standard error: the output lines tell.
      {"down", "[DBNETLIB]ConnectionOpen (Connect()).;SQL Server does not exist or access denied."},
  };
  for (const Case& c : cases) {
    TTextPtr rows = Text({"stale"});
    EXPECT_EQ(GetSqlServerDatabases(home.c_str(), c.server, rows.get(), &error_), 0);
    // The tool's complaint is recorded with code -1. The context is the quoted command line: tool,
    // -S server, -E, -s with the separator, -r, -Q query.
    EXPECT_EQ(error_.code, -1);
    // The error record keeps no control characters: the separator is dropped.
    EXPECT_EQ(std::string(error_.context),
              "\"" + tool + "\" -S \"" + c.server + "\" -E -s \"\" -r -Q \"" + kSqlServerDatabasesQuery + "\"");
    EXPECT_STREQ(error_.message, c.message);
    // Even on failure, the stale row is removed.
    EXPECT_EQ(Lines(rows.get()), std::vector<std::string>{});
  }
}

// A server, an installation path and a SQL text full of shell syntax reach
// the tool as they are and run nothing.
TEST_F(SqlServerQuery, HostileNamesRunNothing) {
  // Holds a quote, semicolons, $(...), backticks and a trailing backslash, each of which would end
  // or extend a shell command if it were passed unquoted.
  const std::string hostile = "x\" ; touch pwned1 ; \"$(touch pwned2)`touch pwned3`\\";
  const std::string home = testsupport::MakeSqlServerInstallation(dir_ / ("a$(touch pwned4)`b`\"c"));
  TTextPtr rows = Text();
  // The call succeeds because the tool itself ran; only its arguments are strange.
  ASSERT_EQ(RunSqlServerQuery(home.c_str(), hostile.c_str(), hostile.c_str(), 1, rows.get(), &error_), 1)
      << error_.context;
  // The tool logs each argument in brackets. The server and the SQL text arrive byte for byte, and
  // the -s argument is the 0x01 separator.
  EXPECT_EQ(testsupport::SqlServerQueryCalls(home),
            (std::vector<std::string>{"[-S][" + hostile + "][-E][-s][\x01][-r][-Q][" + hostile + "]"}));
  // None of the four marker files may exist in the work directory or in the installation parent.
  for (const char* name : {"pwned1", "pwned2", "pwned3", "pwned4"}) {
    struct stat st {};
    EXPECT_NE(stat((work_ / name).c_str(), &st), 0) << name;
    EXPECT_NE(stat((dir_ / name).c_str(), &st), 0) << name;
  }
}

using testsupport::ProcessSnapshot;

// PATH, the files behind the standard handles, the SIGCHLD disposition and
// the number of open descriptors: what a tool run must leave as it found.
TEST_F(SqlServerQuery, ProcessStateIsRestoredAfterEveryOutcome) {
  const std::string home = testsupport::MakeSqlServerInstallation(dir_ / "mssql");
  const std::string bare = testsupport::MakeSqlServerInstallation(dir_ / "bare", "");
  // A tool that kills itself with signal 9, so that a run ends without a normal exit.
  testsupport::WriteFile(dir_ / "killed/binn/isql", "#!/bin/sh\nkill -9 $$\n", 0755);
  struct Case {
    std::string installation;
    const char* server;
    int result;
  };
  // Covers success, a login failure, an unreachable server, a missing tool and a killed tool.
  const std::vector<Case> cases = {
      {home, "db1", 1}, {home, "deny", 0}, {home, "down", 0}, {bare, "db1", 0}, {dir_ / "killed", "db1", 0},
  };
  // Every case runs once with PATH set to a short list and once with PATH unset, with SIGCHLD
  // ignored throughout; the guards restore both after each pass.
  for (const char* path : {"/opt/none:/bin", static_cast<const char*>(nullptr)}) {
    EnvironmentVariableGuard pathVariable("PATH");
    ASSERT_EQ(path != nullptr ? pathVariable.Set(path, &error_) : pathVariable.Unset(&error_), 1);
    SigchldGuard ignored(SIG_IGN);
    for (const Case& c : cases) {
      const ProcessSnapshot before = ProcessSnapshot::Now();
      TTextPtr rows = Text();
      EXPECT_EQ(RunSqlServerQuery(c.installation.c_str(), c.server, "select 1", 1, rows.get(), &error_), c.result)
          << c.installation << " " << c.server;
      // The snapshot taken after the run must equal the one taken before, whatever the outcome.
      EXPECT_TRUE(ProcessSnapshot::Now() == before) << c.installation << " " << c.server;
      // Temporary files must be gone even when the tool was killed.
      EXPECT_EQ(WorkEntries(), std::vector<std::string>{}) << c.installation << " " << c.server;
    }
  }
}

// ---------------------------------------------------------------- this platform's registry

class SqlServerOdbc : public ::testing::Test {
 protected:
  void SetUp() override {
    // These tests need the installed ODBC driver file to be readable; the generated odbc.ini names
    // it, and ODBCINI points at that file for the test.
    ASSERT_EQ(access(testsupport::kInstalledOdbcDriver, R_OK), 0) << "missing " << testsupport::kInstalledOdbcDriver;
    ini_ = testsupport::WriteSqlServerOdbcIni(dir_ / "odbc.ini", testsupport::kInstalledOdbcDriver);
    ASSERT_EQ(odbcIni_.Set(ini_.c_str(), &error_), 1);
    // ForgetOdbcIndex runs after ODBCINI is set and again in TearDown, bracketing every test.
    ForgetOdbcIndex();
  }
  void TearDown() override { ForgetOdbcIndex(); }
  // Returns the data-source names and their driver descriptions as two lists in matching order.
  std::pair<std::vector<std::string>, std::vector<std::string>> Local(const std::string& server) {
    TTextPtr dsns = Text(), descriptions = Text();
    GetSqlServerLocalDSNs(server.c_str(), dsns.get(), descriptions.get());
    return {Lines(dsns.get()), Lines(descriptions.get())};
  }
  std::pair<std::vector<std::string>, std::vector<std::string>> Remote(const std::string& server) {
    TTextPtr dsns = Text(), descriptions = Text();
    GetSqlServerRemoteDSNs(server.c_str(), dsns.get(), descriptions.get());
    return {Lines(dsns.get()), Lines(descriptions.get())};
  }
  TempDir dir_;
  std::string ini_;
  // Declared after dir_, so the variable guard is destroyed before the directory holding the ini.
  EnvironmentVariableGuard odbcIni_{"ODBCINI"};
  ExtError error_{};
};

using Sources = std::pair<std::vector<std::string>, std::vector<std::string>>;

TEST_F(SqlServerOdbc, PlatformRegistryFindsNothingLocal) {
  TempDir dir;
  const std::string home = testsupport::MakeSqlServerInstallation(dir / "mssql");
  TTextPtr homes = Text({"stale"});
  // The list is emptied even though no home is found.
  GetSqlServerHomes(homes.get());
  EXPECT_EQ(Lines(homes.get()), std::vector<std::string>{});
  std::string path = "stale";
  // Succeeds with an empty path when no tool directory is registered.
  EXPECT_EQ(GetSqlServerToolPath(&path, &error_), 1);
  EXPECT_EQ(path, "");

  std::string instance, server, instanceKey, setupKey;
  // With no registered instance, the lookup fails with ENOENT, the installation as context, and
  // kSqlServerNoInstance as message.
  EXPECT_EQ(FindSqlServerInstance(home.c_str(), &instance, &server, &instanceKey, &setupKey, &error_), 0);
  EXPECT_EQ(error_.code, ENOENT);
  EXPECT_EQ(std::string(error_.context), home);
  EXPECT_STREQ(error_.message, kSqlServerNoInstance);

  // No data source is local; the remote ones (two patterns, driver file
  // present) are kept for the empty server name only.
  EXPECT_EQ(Local(""), Sources{});
  EXPECT_EQ(Local(Host()), Sources{});
  // The native-client data source is absent here; the three others come back with their driver
  // descriptions.
  EXPECT_EQ(Remote(""), (Sources{{"sales", "legacy", "far"}, {"SQL Server", "SQLServer 2000", "SQL Server"}}));
  EXPECT_EQ(Remote("far"), Sources{});

  SqlServerHomeInfo info;
  // Scopes 0 and 2 need an instance and fail; scope 1 succeeds without one.
  for (int scope : {0, 2}) {
    EXPECT_EQ(GetSqlServerHomeInfo(home.c_str(), scope, &info, &error_), 0) << scope;
    EXPECT_EQ(error_.code, ENOENT);
  }
  ASSERT_EQ(GetSqlServerHomeInfo(home.c_str(), 1, &info, &error_), 1) << error_.context;
  EXPECT_EQ(error_.code, 0);
  EXPECT_EQ(info.toolDirectory, home + "/binn");
  EXPECT_EQ(info.odbcIniPath, ini_);
  // No version, server or instance is set, and with no remote servers no tool is run.
  EXPECT_FALSE(info.version || info.serverName || info.instanceName);
  EXPECT_EQ(info.remoteServers->count, 0);
  EXPECT_EQ(info.localDSNs->count, 0);
  EXPECT_TRUE(testsupport::SqlServerQueryCalls(home).empty());
  FreeSqlServerHomeInfo(&info);
}

// A home must contain binn/sqlservr as a file. A missing server file, or one that is a directory,
// is named in the context. A missing directory names the directory itself, and an empty name gives
// an empty context.
TEST(SqlServerHome, CheckNamesTheDirectoryOrTheServerFile) {
  TempDir dir;
  const std::string home = testsupport::MakeSqlServerInstallation(dir / "mssql");
  testsupport::WriteFile(dir / "plain/binn/isql", "");
  testsupport::WriteFile(dir / "dirtool/binn/sqlservr/x", "");
  struct Case {
    std::string directory;
    int result;
    std::string context;
  };
  const std::vector<Case> cases = {
      {home, 1, ""},
      {dir / "plain", 0, dir / "plain/binn/sqlservr"},
      {dir / "dirtool", 0, dir / "dirtool/binn/sqlservr"},
      {dir / "missing", 0, dir / "missing"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    ExtError error;
    EXPECT_EQ(CheckSqlServerHome(c.directory.c_str(), &error), c.result) << c.directory;
    EXPECT_EQ(error.code, c.result ? 0 : ENOENT) << c.directory;
    EXPECT_EQ(std::string(error.context), c.context) << c.directory;
  }
  std::optional<std::string> tools;
  // GetSqlServerToolDir fills the optional with home/binn on success and empties it on failure,
  // even when it held a value before.
  EXPECT_EQ(GetSqlServerToolDir(home.c_str(), &tools), 1);
  EXPECT_EQ(tools, home + "/binn");
  EXPECT_EQ(GetSqlServerToolDir((dir / "missing").c_str(), &tools), 0);
  EXPECT_FALSE(tools);
}

// ---------------------------------------------------------------- a registry with entries

constexpr const char* kRoot = "SOFTWARE\\Microsoft\\Microsoft SQL Server";
// Ends with a backslash so that a data-source name can be appended directly.
constexpr const char* kDsnKey = "SOFTWARE\\ODBC\\ODBC.INI\\";

/// Two installations: the named instance SALES (its SQLPath in the 32-bit
/// view only, reached through a link) and the default instance; data-source
/// servers; remote servers with duplicates and local names among them.
class SqlServerRegistryTest : public SqlServerOdbc {
 protected:
  void SetUp() override {
    SqlServerOdbc::SetUp();
    sales_ = testsupport::MakeSqlServerInstallation(dir_ / "sales");
    plain_ = testsupport::MakeSqlServerInstallation(dir_ / "default");
    // SALES registers the link, not sales_, so matching sales_ to SALES requires the link to be
    // resolved.
    ASSERT_EQ(symlink(sales_.c_str(), (dir_ / "salesLink").c_str()), 0);
    host_ = Host();
    const std::string root = kRoot;
    // A newline-separated instance list; HR's SQLPath names a directory that does not exist, so HR
    // never becomes a home.
    registry_.Set(root, "InstalledInstances", "SALES\nHR\n");
    registry_.Set(root + "\\SALES\\Setup", "SQLPath", dir_ / "salesLink", 2);
    registry_.Set(root + "\\HR\\Setup", "SQLPath", dir_ / "gone");
    // Maps SALES to MSSQL.1, which yields the setup key kRoot\MSSQL.1.
    registry_.Set(root + "\\Instance Names\\SQL", "SALES", "MSSQL.1");
    registry_.Set(root + "\\SALES\\MSSQLServer\\CurrentVersion", "CurrentVersion", "8.00.194");
    registry_.Set("SOFTWARE\\Microsoft\\MSSQLServer\\Setup", "SQLPath", plain_);
    // Both values are set, and the expected version is " 1"-padded CSDVersion, so CSDVersion wins
    // over CurrentVersion.
    registry_.Set("SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\CurrentVersion", "CSDVersion", "10.50.1600.1", 2);
    registry_.Set("SOFTWARE\\Microsoft\\MSSQLServer\\MSSQLServer\\CurrentVersion", "CurrentVersion", "ignored");
    // The data sources point at a local named instance, a remote host under ServerName, the local
    // default instance, and the same remote host in lower case.
    registry_.Set(std::string(kDsnKey) + "sales", "Server", "(local)\\SALES");
    registry_.Set(std::string(kDsnKey) + "legacy", "ServerName", "FARHOST", 2);
    registry_.Set(std::string(kDsnKey) + "native", "Server", "(LOCAL)");
    registry_.Set(std::string(kDsnKey) + "far", "Server", "farhost");
    // Server names from the client lists: the expected remote servers are farhost and downhost\HR,
    // so the FARHOST duplicate and the local names are dropped.
    registry_.AddName("SOFTWARE\\Microsoft\\MSSQLServer\\Client\\ConnectTo", "farhost");
    registry_.AddName("SOFTWARE\\Microsoft\\MSSQLServer\\Client\\ConnectTo", "(local)");
    registry_.AddName("SOFTWARE\\Microsoft\\MSSQLServer\\Client\\ConnectTo", "FARHOST", 2);
    registry_.AddName("SOFTWARE\\Microsoft\\Microsoft SQL Server\\Client\\ConnectTo", host_ + "\\SALES");
    registry_.AddName("SOFTWARE\\Microsoft\\MSSQLServer\\Client\\SuperSocketNetLib\\LastConnect", "downhost\\HR",
                      2);
  }
  std::string sales_, plain_, host_;
  FakeRegistry registry_;
};

TEST_F(SqlServerRegistryTest, InstancesVersionsAndHomes) {
  ScopedSqlServerRegistry installed(registry_);
  struct Case {
    std::string installation;
    std::string instance, server, instanceKey, setupKey;
  };
  const std::vector<Case> cases = {
      {sales_, "SALES", host_ + "\\SALES", std::string(kRoot) + "\\SALES", std::string(kRoot) + "\\MSSQL.1"},
      {plain_, "MSSQLServer", host_, "SOFTWARE\\Microsoft\\MSSQLServer", "SOFTWARE\\Microsoft\\MSSQLServer"},
  };
  for (const Case& c : cases) {
    std::string instance, server, instanceKey, setupKey;
    ASSERT_EQ(FindSqlServerInstance(c.installation.c_str(), &instance, &server, &instanceKey, &setupKey, &error_), 1)
        << c.installation;
    EXPECT_EQ(instance, c.instance);
    EXPECT_EQ(server, c.server);
    EXPECT_EQ(instanceKey, c.instanceKey);
    EXPECT_EQ(setupKey, c.setupKey);
  }
  SqlServerHomeInfo info;
  ASSERT_EQ(InitSqlServerHomeInfo(&info), 1);
  // Reads <key>\MSSQLServer\CurrentVersion and stores the padded form in info.version.
  ASSERT_EQ(GetSqlServerVersion((std::string(kRoot) + "\\SALES").c_str(), &info, &error_), 1);
  EXPECT_EQ(info.version, " 8.00. 194");
  ASSERT_EQ(GetSqlServerVersion("SOFTWARE\\Microsoft\\MSSQLServer", &info, &error_), 1);
  EXPECT_EQ(info.version, "10.50.1600. 1");
  // On failure, the context is the full key path and the version is left unset.
  EXPECT_EQ(GetSqlServerVersion("SOFTWARE\\nothing", &info, &error_), 0);
  EXPECT_STREQ(error_.context, "SOFTWARE\\nothing\\MSSQLServer\\CurrentVersion");
  EXPECT_FALSE(info.version);
  FreeSqlServerHomeInfo(&info);

  TTextPtr homes = Text();
  GetSqlServerHomes(homes.get());
  // HR is skipped; SALES is reported by its registered link path, not the resolved one.
  EXPECT_EQ(Lines(homes.get()), (std::vector<std::string>{dir_ / "salesLink", plain_}));
  std::string path;
  ASSERT_EQ(GetSqlServerToolPath(&path, &error_), 1);
  // The default instance's binn comes first here, the reverse of the homes order, and the parts
  // are joined with ':'.
  EXPECT_EQ(path, plain_ + "/binn:" + dir_ / "salesLink/binn");
}

TEST_F(SqlServerRegistryTest, DataSourcesByPatternAndServer) {
  ScopedSqlServerRegistry installed(registry_);
  // "(local)\SALES" matches this host with the instance in another case.
  EXPECT_EQ(Local(host_ + "\\sales"), (Sources{{"sales"}, {"SQL Server"}}));
  // The native client counts for local data sources only.
  EXPECT_EQ(Local(host_), (Sources{{"native"}, {"SQL Native Client"}}));
  // Both FARHOST and farhost match, so server names are compared without regard to case.
  EXPECT_EQ(Remote("farhost"), (Sources{{"legacy", "far"}, {"SQLServer 2000", "SQL Server"}}));
  EXPECT_EQ(Remote(host_), Sources{});
  // None of these data sources has an empty server, so the empty name finds none.
  EXPECT_EQ(Remote(""), Sources{});
}

TEST_F(SqlServerRegistryTest, RecordPerScope) {
  ScopedSqlServerRegistry installed(registry_);
  const std::vector<std::string> localDatabases{"master", kArchive, "tempdb"};
  for (int scope : {0, 1, 2}) {
    SCOPED_TRACE(scope);
    // The call log is cleared before each scope so that the comparison covers only that scope's
    // runs.
    testsupport::RemoveTree(sales_ + "/binn/calls.log");
    SqlServerHomeInfo info;
    ASSERT_EQ(GetSqlServerHomeInfo(sales_.c_str(), scope, &info, &error_), 1) << error_.context;
    EXPECT_EQ(info.toolDirectory, sales_ + "/binn");
    EXPECT_EQ(info.odbcIniPath, ini_);
    std::vector<std::string> calls;
    // Scopes 0 and 2 fill the local part and list the instance's databases; scope 1 leaves it
    // empty.
    if (scope != 1) {
      EXPECT_EQ(info.version, " 8.00. 194");
      EXPECT_EQ(info.instanceName, "SALES");
      EXPECT_EQ(info.serverName, host_ + "\\SALES");
      EXPECT_EQ(info.setupKey, std::string(kRoot) + "\\MSSQL.1");
      EXPECT_EQ(Lines(info.localDSNs.get()), std::vector<std::string>{"sales"});
      EXPECT_EQ(Lines(info.localDSNDescriptions.get()), std::vector<std::string>{"SQL Server"});
      EXPECT_EQ(info.localDatabases.listed, 1);
      EXPECT_EQ(info.localDatabases.names, localDatabases);
      calls.push_back(testsupport::SqlServerDatabaseCall(host_ + "\\SALES"));
    } else {
      EXPECT_FALSE(info.version || info.serverName);
      EXPECT_EQ(info.localDSNs->count, 0);
      EXPECT_EQ(info.localDatabases.listed, 0);
    }
    if (scope != 0) {
      // Once each, case ignored; the local names are no remote servers.
      EXPECT_EQ(Lines(info.remoteServers.get()), (std::vector<std::string>{"farhost", "downhost\\HR"}));
      // remoteDatabases and remoteDSNs follow remoteServers index by index; downhost\HR failed, so
      // its listing has listed 0.
      ASSERT_EQ(info.remoteDatabases.size(), 2u);
      EXPECT_EQ(info.remoteDatabases[0].names, (std::vector<std::string>{"master", "far_sales", "tempdb"}));
      EXPECT_EQ(info.remoteDatabases[1].listed, 0);
      ASSERT_EQ(info.remoteDSNs.size(), 2u);
      EXPECT_EQ(info.remoteDSNs[0].names, (std::vector<std::string>{"legacy", "far"}));
      EXPECT_EQ(info.remoteDSNs[1].names, std::vector<std::string>{});
      // The failed listing stays in the caller's record.
      EXPECT_EQ(error_.code, -1);
      // The backslash is escaped inside the quotes; the shell hands it on as one.
      EXPECT_NE(std::string(error_.context).find("-S \"downhost\\\\HR\""), std::string::npos) << error_.context;
      calls.push_back(testsupport::SqlServerDatabaseCall("farhost"));
      calls.push_back(testsupport::SqlServerDatabaseCall("downhost\\HR"));
    } else {
      EXPECT_EQ(error_.code, 0);
      EXPECT_EQ(info.remoteServers->count, 0);
    }
    // Local calls come first, then the remote servers in list order.
    EXPECT_EQ(testsupport::SqlServerQueryCalls(sales_), calls);
    FreeSqlServerHomeInfo(&info);
  }
  // Without the data-source part nothing of the ODBC configuration is kept.
  SqlServerHomeInfo info;
  // Only kSqlServerInfoHome is asked for at scope 2: no ini path and no data sources are kept, yet
  // the remote databases are still listed.
  ASSERT_EQ(GetSqlServerHomeInfoParts(sales_.c_str(), 2, kSqlServerInfoHome, &info, &error_), 1);
  EXPECT_FALSE(info.odbcIniPath);
  EXPECT_EQ(info.localDSNs->count, 0);
  EXPECT_EQ(info.remoteDSNs[0].names, std::vector<std::string>{});
  EXPECT_EQ(info.remoteDatabases[0].listed, 1);
  FreeSqlServerHomeInfo(&info);
}

}  // namespace
