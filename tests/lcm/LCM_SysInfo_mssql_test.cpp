// The SQL Server collector: the printer over record literals, and the whole
// collection in both modes over this platform's empty registry and over a
// registry stand-in with an instance, data sources and remote servers whose
// databases the stand-in query tool lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtGuards.h"
#include "ext/ExtProgs.h"
#include "ext/ExtSupportMSSQL.h"
#include "lcm/LCM_SysInfo.h"
#include "tests/support/FakeSqlServer.h"
#include "tests/support/TestSupport.h"

namespace {

// A null text gives an empty vector; otherwise the entries come in index order.
std::vector<std::string> Lines(const TText* text) {
  std::vector<std::string> lines;
  for (int64_t i = 0; text != nullptr && i < text->count; ++i) lines.push_back(text->str(i));
  return lines;
}

// Creates a list, expecting success, and appends the given lines in order. With no lines, the list
// stays empty.
TTextPtr Text(const std::vector<std::string>& lines = {}) {
  TTextPtr text;
  EXPECT_EQ(TText__Create(&text), 1);
  for (const std::string& line : lines) TText__Append(text.get(), line.c_str());
  return text;
}

/// A record literal: the lists are made from vectors.
struct Record {
  // Optionals left unset add no entry. An optional set to "" still prints its key, as the
  // empty-version case shows.
  std::optional<std::string> version, tools, instance, server, odbcIni;
  std::vector<std::string> localDSNs, localDescriptions, remoteServers;
  // Local databases: a listed flag, then the names. With the flag at 0, the names are not printed.
  SqlServerDatabaseList localDatabases;
  // One database listing and one data-source set per remote server, matched by index.
  std::vector<SqlServerDatabaseList> remoteDatabases;
  std::vector<SqlServerDataSources> remoteDSNs;

  // Copies the optionals and vectors, and appends each name list in order into the lists that
  // InitSqlServerHomeInfo set up.
  SqlServerHomeInfo Build() const {
    SqlServerHomeInfo info;
    EXPECT_EQ(InitSqlServerHomeInfo(&info), 1);
    info.version = version;
    info.toolDirectory = tools;
    info.instanceName = instance;
    info.serverName = server;
    info.odbcIniPath = odbcIni;
    for (const auto& dsn : localDSNs) TText__Append(info.localDSNs.get(), dsn.c_str());
    for (const auto& text : localDescriptions) TText__Append(info.localDSNDescriptions.get(), text.c_str());
    for (const auto& name : remoteServers) TText__Append(info.remoteServers.get(), name.c_str());
    info.localDatabases = localDatabases;
    info.remoteDatabases = remoteDatabases;
    info.remoteDSNs = remoteDSNs;
    return info;
  }
};

TEST(AddSQLServerProperties, RecordToEntries) {
  Record full;
  // The version text is printed verbatim, inner space included.
  full.version = "10.50.1600. 1";
  full.tools = "/sql/binn";
  full.instance = "SALES";
  full.server = "db1\\SALES";
  full.odbcIni = "/home/u/.odbc.ini";
  full.localDSNs = {"sales", "native"};
  full.localDescriptions = {"SQL Server", "SQL Native Client"};
  full.remoteServers = {"far", "down"};
  full.localDatabases = {1, {"master", "sales"}};
  // The second remote listing is unlisted, so "down" prints only its SERVER entry, and its data
  // source "old" has no database under it.
  full.remoteDatabases = {{1, {"master", "far_sales"}}, {0, {}}};
  // Names and descriptions come as parallel lists, one pair of lists per remote server.
  full.remoteDSNs = {{{"legacy"}, {"SQLServer 2000"}}, {{"old"}, {"SQL Server"}}};
  // Fields set on an empty record.
  auto with = [](const std::function<void(Record&)>& set) {
    // Each record made by `with` starts empty, so only the fields the lambda sets reach the
    // printer.
    Record record;
    set(record);
    return record;
  };
  struct Case {
    const char* name;
    Record record;
    int nativeFlag;
    std::vector<std::string> entries;
  };
  // Native mode prints the server, the instance under it and its databases, then each remote
  // server. ODBC mode prints no SERVER entry but adds ODBCINI, then every data source followed by
  // the databases of the server it belongs to.
  const std::vector<Case> cases = {
      {"native: local server, instance, databases, then each remote server", full, 1,
       {"VERSION=10.50.1600. 1", "LIBRARY_PATH=/sql/binn", "SERVER=db1\\SALES", "\x01INSTANCE=SALES",
        "\x01" "DATABASE=master", "\x01" "DATABASE=sales", "SERVER=far", "\x01" "DATABASE=master",
        "\x01" "DATABASE=far_sales", "SERVER=down"}},
      {"odbc: every local DSN repeats the local databases; remote DSNs their server's", full, 0,
       {"VERSION=10.50.1600. 1", "LIBRARY_PATH=/sql/binn", "ODBCINI=/home/u/.odbc.ini",
        "DSN=sales\x19SQL Server", "\x01" "DATABASE=master", "\x01" "DATABASE=sales",
        "DSN=native\x19SQL Native Client", "\x01" "DATABASE=master", "\x01" "DATABASE=sales",
        "DSN=legacy\x19SQLServer 2000", "\x01" "DATABASE=master", "\x01" "DATABASE=far_sales",
        "DSN=old\x19SQL Server"}},
      // This platform at scope 1: only what the directory gives.
      {"native, nothing found", with([](Record& r) { r.tools = "/sql/binn"; }), 1, {"LIBRARY_PATH=/sql/binn"}},
      {"odbc, nothing found", with([](Record& r) {
         r.tools = "/sql/binn";
         r.odbcIni = "/i";
       }),
       0,
       {"LIBRARY_PATH=/sql/binn", "ODBCINI=/i"}},
      {"an empty version is still reported", with([](Record& r) { r.version = ""; }), 1, {"VERSION="}},
      {"unlisted local databases add nothing",
       with([](Record& r) {
         // In ODBC mode the instance and server set here print nothing of their own; only the
         // version and the data source appear.
         r.version = "9";
         r.instance = "MSSQLServer";
         r.server = "db1";
         r.localDSNs = {"a"};
         r.localDescriptions = {""};
         // With the flag at 0, "stale" is not printed, and the empty description leaves "DSN=a"
         // without a separator.
         r.localDatabases = {0, {"stale"}};
       }),
       0,
       {"VERSION=9", "DSN=a"}},
      {"remote lists shorter than the servers are never read past",
       with([](Record& r) {
         r.remoteServers = {"x", "y"};
         // There is one listing for two servers, so y prints with no database.
         r.remoteDatabases = {{1, {"m"}}};
       }),
       1,
       {"SERVER=x", "\x01" "DATABASE=m", "SERVER=y"}},
  };
  for (const Case& c : cases) {
    SqlServerHomeInfo info = c.record.Build();
    // Starting from "kept" also checks that entries are appended after what the list already held.
    TTextPtr list = Text({"kept"});
    AddSQLServerProperties(info, c.nativeFlag, list.get());
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.entries.begin(), c.entries.end());
    EXPECT_EQ(Lines(list.get()), expected) << c.name;
    FreeSqlServerHomeInfo(&info);
  }
}

class GetSQLServerPropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture needs the installed ODBC driver to be readable, and otherwise stops the test,
    // naming that path.
    ASSERT_EQ(access(testsupport::kInstalledOdbcDriver, R_OK), 0) << "missing " << testsupport::kInstalledOdbcDriver;
    // An odbc.ini naming that driver is written into the temporary directory, and ODBCINI is
    // pointed at it through odbcIni_.
    ini_ = testsupport::WriteSqlServerOdbcIni(dir_ / "odbc.ini", testsupport::kInstalledOdbcDriver);
    ASSERT_EQ(odbcIni_.Set(ini_.c_str(), &error_), 1);
    // ForgetOdbcIndex runs once ODBCINI points at the new file, and runs again in TearDown.
    ForgetOdbcIndex();
    // The installation sits under the same temporary directory. host_ feeds the expected SERVER
    // names below.
    home_ = testsupport::MakeSqlServerInstallation(dir_ / "mssql");
    ExtError error;
    ASSERT_EQ(GetHostName(&host_, &error), 1);
  }
  void TearDown() override { ForgetOdbcIndex(); }
  // The collector is named "sqlserver" natively and "odbc_sqlserver" through ODBC. Scope is the
  // second argument and the question-type flag is 0. A wrong result prints the error context.
  std::vector<std::string> Collect(int scope, int nativeFlag, int expectedResult = 1) {
    TTextPtr list = Text();
    EXPECT_EQ(GetSQLServerProperties(home_.c_str(), scope, 0, nativeFlag, nativeFlag ? "sqlserver" : "odbc_sqlserver",
                                     list.get(), &error_),
              expectedResult)
        << error_.context;
    return Lines(list.get());
  }
  // dir_ is declared first, so it is built before the other members and destroyed after them.
  testsupport::TempDir dir_;
  std::string ini_, home_, host_;
  EnvironmentVariableGuard odbcIni_{"ODBCINI"};
  ExtError error_{};
};

TEST_F(GetSQLServerPropertiesTest, PlatformRegistry) {
  // Both modes run against the registry this platform provides, which names no instance.
  for (int nativeFlag : {1, 0}) {
    // Scopes 0 and 2 need a local instance. Both return 0, add nothing and report ENOENT with
    // kSqlServerNoInstance.
    EXPECT_EQ(Collect(0, nativeFlag, 0), std::vector<std::string>{});
    EXPECT_EQ(error_.code, ENOENT);
    EXPECT_STREQ(error_.message, kSqlServerNoInstance);
    EXPECT_EQ(Collect(2, nativeFlag, 0), std::vector<std::string>{});
  }
  // Scope 1 still succeeds. It adds only the tool directory under the installation, plus ODBCINI
  // in ODBC mode.
  EXPECT_EQ(Collect(1, 1), std::vector<std::string>{"LIBRARY_PATH=" + home_ + "/binn"});
  EXPECT_EQ(Collect(1, 0), (std::vector<std::string>{"LIBRARY_PATH=" + home_ + "/binn", "ODBCINI=" + ini_}));
  // Not an installation: the check's error.
  TTextPtr list = Text();
  // A missing directory fails with its path as the context.
  EXPECT_EQ(GetSQLServerProperties((dir_ / "none").c_str(), 1, 0, 1, "sqlserver", list.get(), &error_), 0);
  EXPECT_EQ(std::string(error_.context), dir_ / "none");
  // Question types come from the workspace's relations: without a workspace
  // none can be found, and that is said, not left out.
  EXPECT_EQ(GetSQLServerProperties(home_.c_str(), 1, 1, 1, "sqlserver", list.get(), &error_), 0);
  // Only a nonzero code is required.
  EXPECT_NE(error_.code, 0);
}

// The ODBC pass with data sources: a registry that names this installation's
// instance, the servers of the data sources and two remote servers.
TEST_F(GetSQLServerPropertiesTest, BothModesWithARegistry) {
  testsupport::FakeRegistry registry;
  const std::string root = "SOFTWARE\\Microsoft\\Microsoft SQL Server";
  // The registry names instance SALES, whose SQLPath is this installation and whose CSDVersion
  // supplies the version.
  registry.Set(root, "InstalledInstances", "SALES");
  registry.Set(root + "\\SALES\\Setup", "SQLPath", home_);
  registry.Set(root + "\\SALES\\MSSQLServer\\CurrentVersion", "CSDVersion", "8.00.2039");
  // "(local)\\SALES" and host_ with a lower-case "\\sales" both count as this machine's instance,
  // since both data sources land among the local ones.
  registry.Set("SOFTWARE\\ODBC\\ODBC.INI\\sales", "Server", "(local)\\SALES");
  registry.Set("SOFTWARE\\ODBC\\ODBC.INI\\native", "Server", host_ + "\\sales");
  // "farhost" under Server and "FARHOST" under ServerName both reach the remote farhost, so both
  // data sources carry its databases.
  registry.Set("SOFTWARE\\ODBC\\ODBC.INI\\legacy", "Server", "farhost");
  registry.Set("SOFTWARE\\ODBC\\ODBC.INI\\far", "ServerName", "FARHOST");
  // The ConnectTo names give the remote servers in this order. downhost's listing fails, so it
  // prints only its SERVER entry.
  registry.AddName("SOFTWARE\\Microsoft\\MSSQLServer\\Client\\ConnectTo", "farhost");
  registry.AddName("SOFTWARE\\Microsoft\\MSSQLServer\\Client\\ConnectTo", "downhost");
  // The registry is installed through ScopedSqlServerRegistry for the scope of this test.
  testsupport::ScopedSqlServerRegistry installed(registry);

  // A long database name, expected to appear whole in every DATABASE entry that holds it.
  const std::string archive =
      "sales_archive_of_the_years_before_the_merger_kept_for_the_auditors_and_the_tax_office";
  // The version taken from CSDVersion is expected with a leading space.
  const std::vector<std::string> head{"VERSION= 8.00.2039", "LIBRARY_PATH=" + home_ + "/binn"};
  const std::vector<std::string> localDatabases{"\x01" "DATABASE=master", "\x01" "DATABASE=" + archive,
                                                "\x01" "DATABASE=tempdb"};
  const std::vector<std::string> farDatabases{"\x01" "DATABASE=master", "\x01" "DATABASE=far_sales",
                                              "\x01" "DATABASE=tempdb"};
  auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // The local server entry is the host name joined to the instance with a backslash.
  const std::vector<std::string> nativeLocal =
      join({{"SERVER=" + host_ + "\\SALES", "\x01INSTANCE=SALES"}, localDatabases});
  const std::vector<std::string> nativeRemote = join({{"SERVER=farhost"}, farDatabases, {"SERVER=downhost"}});
  const std::vector<std::string> odbcLocal = join({{"DSN=sales\x19SQL Server"}, localDatabases,
                                                   {"DSN=native\x19SQL Native Client"}, localDatabases});
  const std::vector<std::string> odbcRemote =
      join({{"DSN=legacy\x19SQLServer 2000"}, farDatabases, {"DSN=far\x19SQL Server"}, farDatabases});
  const std::string ini = "ODBCINI=" + ini_;

  // Scope 0 gives local entries only, scope 1 gives remote entries only with no version, and scope
  // 2 gives local then remote. ODBCINI follows the head only in ODBC mode.
  EXPECT_EQ(Collect(0, 1), join({head, nativeLocal}));
  EXPECT_EQ(Collect(0, 0), join({head, {ini}, odbcLocal}));
  EXPECT_EQ(Collect(1, 1), join({{head[1]}, nativeRemote}));
  EXPECT_EQ(Collect(1, 0), join({{head[1], ini}, odbcRemote}));
  EXPECT_EQ(Collect(2, 1), join({head, nativeLocal, nativeRemote}));
  // This call still returns 1, even though downhost's listing failed.
  EXPECT_EQ(Collect(2, 0), join({head, {ini}, odbcLocal, odbcRemote}));
  // The failed listing of downhost is left in the record of the caller.
  EXPECT_EQ(error_.code, -1);
}

}  // namespace
