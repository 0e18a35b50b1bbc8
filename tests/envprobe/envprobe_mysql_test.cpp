// The MySQL sections of the envprobe report, on a fake machine, against a
// real MariaDB server that the test starts on a private socket: the client
// at /usr/bin/mysql makes /usr an installation; the server's version and
// databases, the MySQL data sources of the ODBC configuration, the listing
// with -a and the requests with -m at every scope, a stopped server and a
// request for a directory that is no installation.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/EnvprobeRun.h"
#include "tests/support/FakeMachine.h"
#include "tests/support/FakeMySQL.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::FakeMachine;
using testsupport::MySQLServer;

using testsupport::kEnvprobe;
const std::string kNative = "MYSQL PROPERTIES (NATIVE)\n";
const std::string kOdbc = "MYSQL PROPERTIES (ODBC)\n";
const std::string kKey = "    MYSQLDIR=/usr\n";
const std::string kLibrary = "        LIBRARY_PATH=/usr/lib\n";

/// The names of the subdirectories of a directory, in listing order.
std::vector<std::string> Subdirectories(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      struct stat st {};
      if (name != "." && name != ".." && stat((directory + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        names.push_back(name);
      }
    }
    closedir(dir);
  }
  return names;
}

/// A machine whose client reaches a running server holding the database
/// "shop", with an ODBC configuration of three data sources: one for that
/// server through the real MariaDB driver, one whose description names no
/// MySQL driver and one whose driver file is missing.
class EnvprobeMySQL : public ::testing::Test {
 protected:
  void SetUp() override {
    driver = testsupport::InstalledMariaDbOdbcDriver();
    ASSERT_FALSE(driver.empty()) << "the MariaDB ODBC driver (package odbc-mariadb) must be installed";
    std::string why;
    ASSERT_TRUE(server.Start(&why)) << why;
    auto created = server.Query("create database shop");
    ASSERT_EQ(created.status, 0) << created.err;
    auto version = server.Query("select concat(version(), ' ', @@version_comment)");
    ASSERT_EQ(version.status, 0) << version.err;
    serverVersion = version.out.substr(0, version.out.find('\n'));
    testsupport::ConnectMySQLClient(machine, server);
    odbcIni = machine.Write("home/odbc.ini",
                            "[ODBC Data Sources]\n"
                            "shop = MySQL ODBC (MariaDB driver)\n"
                            "other = MariaDB\n"
                            "gone = MySQL ODBC\n"
                            "\n[shop]\nDriver = " + driver + "\nServer = localhost\nSocket = " + server.socket() +
                                "\nDatabase = shop\n"
                                "\n[other]\nDriver = " + driver + "\nServer = localhost\n"
                                "\n[gone]\nDriver = " + machine.Path("none/libmaodbc.so") + "\nServer = localhost\n");
    work = machine.MakeDir("work");
  }

  testsupport::RunResult Run(const std::vector<std::string>& args) const {
    return testsupport::RunEnvprobe(machine, work, odbcIni, args);
  }

  /// The database lines: every subdirectory of the server's data directory.
  std::string Databases() const {
    std::string lines;
    for (const std::string& name : Subdirectories(server.dataDirectory())) lines += "        DATABASE=" + name + "\n";
    return lines;
  }
  std::string Native() const {
    return kKey + "        VERSION=" + serverVersion + "\n" + kLibrary + "        MYSQL_HOST=Localhost\n" + Databases();
  }
  std::string Odbc() const {
    return kKey + "        VERSION=" + serverVersion + "\n" + kLibrary + "        ODBCINI=" + odbcIni +
           "\n        DSN=shop \"MySQL ODBC (MariaDB driver)\"\n" + Databases();
  }

  testsupport::TempDir dir;
  MySQLServer server{dir / "db"};
  FakeMachine machine;
  std::string driver, serverVersion, odbcIni, work;
};

TEST_F(EnvprobeMySQL, RequestReportsTheRealServerPerScope) {
  ASSERT_NE(serverVersion.find("MariaDB"), std::string::npos) << serverVersion;
  ASSERT_NE(Databases().find("DATABASE=shop\n"), std::string::npos) << Databases();
  const std::string ini = "        ODBCINI=" + odbcIni + "\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"-m", "/usr", "-a"}, kNative + Native() + "\n" + kOdbc + Odbc()},
      {{"-z", "2", "-m", "/usr"}, kNative + Native() + "\n" + kOdbc + Odbc()},
      // The remote scope shows only the installation's own data.
      {{"-z1", "-m", "/usr"}, kNative + kKey + kLibrary + "\n" + kOdbc + kKey + kLibrary + ini},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
  }
}

TEST_F(EnvprobeMySQL, ListingShowsTheInstallationInBothPasses) {
  auto keys = Run({});
  EXPECT_EQ(keys.status, 0) << keys.err;
  EXPECT_EQ(keys.err, "");
  EXPECT_EQ(keys.out, kNative + kKey + "\n" + kOdbc + kKey + "\n");
  for (const char* scope : {"0", "2"}) {
    auto r = Run({"-a", "-z", scope});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kNative + Native() + "\n" + kOdbc + Odbc() + "\n") << scope;
  }
}

// A server that is not running: the client fails, the record stands without
// version, host and databases, and nothing is reported as an error.
TEST_F(EnvprobeMySQL, StoppedServerLeavesVersionAndDatabasesOut) {
  server.Stop();
  auto r = Run({"-a"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kNative + kKey + kLibrary + "\n" + kOdbc + kKey + kLibrary + "        ODBCINI=" + odbcIni +
                       "\n        DSN=shop \"MySQL ODBC (MariaDB driver)\"\n\n");
}

// A directory without bin/mysql: the native header, the time-stamped error
// line and no ODBC section; the next request is reported as usual.
TEST_F(EnvprobeMySQL, InvalidRequestReportsAndSkipsOdbc) {
  machine.MakeDir("bare/bin");
  auto r = Run({"-m", machine.Path("bare"), "-m", "/usr"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kNative + kNative + Native() + "\n" + kOdbc + Odbc());
  EXPECT_TRUE(testsupport::MatchesRegex(
      r.err, "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} : OS Error: 2 -> [^\n]* \\[" +
                 machine.Path("bare") + "/bin/mysql\\]\n"))
      << r.err;
}

// Without the client the machine has no MySQL installation at all.
TEST(EnvprobeMySQLAbsent, NoClientNoSection) {
  FakeMachine machine;
  testsupport::RunOptions options;
  options.cwd = machine.MakeDir("work");
  options.env["HOME"] = options.cwd;
  auto r = machine.Run(kEnvprobe, {"-a"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

}  // namespace
