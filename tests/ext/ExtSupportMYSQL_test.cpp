// MySQL discovery: the readers of the client's output over inline texts,
// the installation checks on temporary directories, and the client runs
// with fixture clients (scripts that print what the client prints and record
// what they received), including an installation path that tries to run a
// command of its own.  The real client against a real server is tested end
// to end in envprobe_mysql_test.
#include "ext/ExtSupportMYSQL.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtGuards.h"
#include "tests/support/FakeMySQL.h"
#include "tests/support/ProcessSnapshot.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::string_literals;
using testsupport::TempDir;

// Copies every line of a text, in order, into a vector so that whole texts can be compared with
// EXPECT_EQ and printed on failure.
std::vector<std::string> Lines(const TText* text) {
  std::vector<std::string> lines;
  for (int64_t i = 0; i < text->count; ++i) lines.push_back(text->str(i));
  return lines;
}

// Creates an empty text; if creation fails it records a non-fatal failure and still returns, so
// the test goes on and reports its other checks.
TTextPtr NewText() {
  TTextPtr text;
  if (!TText__Create(&text)) ADD_FAILURE() << "TText__Create";
  return text;
}

/// The lines of a text as the product file reader splits them (a NUL byte
/// ends the text of its line).
TTextPtr LinesOf(std::string_view bytes) {
  TTextPtr lines = NewText();
  // The splitter is expected to return 1 for every input here, including the empty text, NUL bytes
  // and lines of many kilobytes.
  EXPECT_EQ(SplitProductLines(bytes, lines.get()), 1);
  return lines;
}

using testsupport::DirectoryEntries;
using testsupport::ProcessSnapshot;

// ---------------------------------------------------------------- readers

const std::string kStatus =
    "--------------\n"
    "mysql  Ver 15.1 Distrib 10.11.6-MariaDB, for debian-linux-gnu (x86_64)\n"
    "\n"
    "Connection id:\t\t31\n"
    "Server:\t\t\tMariaDB\n"
    "Server version:\t\t10.11.6-MariaDB-0+deb12u1 Debian 12\n"
    "Protocol version:\t10\n"
    "Connection:\t\tLocalhost via UNIX socket\n"
    "UNIX socket:\t\t/run/mysqld/mysqld.sock\n"
    "--------------\n";

TEST(ParseMySQLStatusLines, VersionAndHostFromTheirFirstLines) {
  // A nullopt version or host means the reader must report nothing for that field.
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> version, host;
  };
  // The first label of each kind wins and later duplicates are ignored. Values are trimmed, and
  // the host is the text before " via ". For example, "Connection:  db1.example via TCP/IP\r\n"
  // yields "db1.example", and "Server version: 8.0.36 " yields "8.0.36". A label counts only at
  // the very start of its line.
  const std::vector<Case> cases = {
      {"client report", kStatus, "10.11.6-MariaDB-0+deb12u1 Debian 12", "Localhost"},
      {"TCP connection, first lines win",
       "Connection:  db1.example via TCP/IP\r\nServer version: 8.0.36 \nServer version: 5.7\nConnection: x via y\n",
       "8.0.36", "db1.example"},
      {"labels must start the line", "  Server version: 8.0\nMy Connection: a via b\n", std::nullopt, std::nullopt},
      {"empty values", "Server version:\t \nConnection: via UNIX socket\n", std::nullopt, std::nullopt},
      {"connection without via", "Connection:\tLocalhost\n", std::nullopt, std::nullopt},
      {"NUL ends the line's text", "Server version: 8.0\0junk\nConnection: h\0 via s\n"s, "8.0",
       std::nullopt},
      {"nothing", "", std::nullopt, std::nullopt},
      {"long version", "Server version: " + std::string(100000, 'v') + "\n", std::string(100000, 'v'), std::nullopt},
  };
  for (const Case& c : cases) {
    TTextPtr lines = LinesOf(c.text);
    // Each case gets a fresh text from LinesOf, so no lines carry over from one case to the next.
    const MySQLStatus status = ParseMySQLStatusLines(lines.get());
    EXPECT_EQ(status.version, c.version) << c.name;
    EXPECT_EQ(status.host, c.host) << c.name;
  }
  // A null text is accepted and gives an empty result rather than a crash.
  EXPECT_EQ(ParseMySQLStatusLines(nullptr).version, std::nullopt);
}

// The cases show that the name must be exactly "datadir" (case-sensitive), that the line must
// split on TAB into exactly two parts, and that both parts are trimmed while inner blanks are
// kept.
TEST(ParseMySQLDatadirLines, FirstLineOfTwoTabPartsNamedDatadir) {
  const std::string longDir = "/" + std::string(70000, 'd');
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> directory;
  };
  // In "NUL before the TAB", the first line ends at the NUL, so it has no TAB and is skipped, and
  // the later line gives "/c".
  const std::vector<Case> cases = {
      {"server answer", "datadir\t/var/lib/mysql/\n", "/var/lib/mysql/"},
      {"blanks inside kept, around trimmed", "datadir\t  /srv/my data/db  \n", "/srv/my data/db"},
      {"name trimmed", " datadir \t/d\n", "/d"},
      {"only a TAB separates", "datadir /a\ndatadir\t/b\n", "/b"},
      {"three parts skipped", "datadir\t/a\tx\ndatadir\t/b\n", "/b"},
      {"other variable skipped", "datadir_x\t/a\nDATADIR\t/b\ndatadir\t/c\n", "/c"},
      {"missing value", "datadir\t\n", std::nullopt},
      {"missing name", "\t/a\n", std::nullopt},
      {"no line", "", std::nullopt},
      {"NUL ends the line's text", "datadir\t/a\0/b\n"s, "/a"},
      {"NUL before the TAB", "datadir\0\t/a\ndatadir\t/c\n"s, "/c"},
      {"long line", "datadir\t" + longDir + "\n", longDir},
      {"CR LF", "datadir\t/a\r\n", "/a"},
  };
  for (const Case& c : cases) {
    TTextPtr lines = LinesOf(c.text);
    EXPECT_EQ(ParseMySQLDatadirLines(lines.get()), c.directory) << c.name;
  }
  // A null text yields no directory.
  EXPECT_EQ(ParseMySQLDatadirLines(nullptr), std::nullopt);
}

// ---------------------------------------------------------------- installations

TEST(CheckMySQLHome, AcceptsADirectoryWithTheClientFile) {
  // Each subdirectory of this temporary directory is one kind of candidate installation, and the
  // cases below look each one up by name.
  TempDir dir;
  testsupport::WriteFile(dir / "good/bin/mysql", "#!/bin/sh\n", 0755);
  testsupport::WriteFile(dir / "target/mariadb", "#!/bin/sh\n", 0755);
  // The .keep file makes linked/bin exist so that the symbolic link can be created inside it.
  testsupport::WriteFile(dir / "linked/bin/.keep", "");
  ASSERT_EQ(symlink((dir / "target/mariadb").c_str(), (dir / "linked/bin/mysql").c_str()), 0);
  // Here bin/mysql exists but is a directory, which shows that the client must be a regular file
  // and not merely present.
  testsupport::WriteFile(dir / "clientdir/bin/mysql/.keep", "");
  testsupport::WriteFile(dir / "nobin/.keep", "");
  testsupport::WriteFile(dir / "afile", "");
  struct Case {
    std::string directory;
    int result;
    // Empty when the check succeeds.
    std::string context;  // of the error
  };
  // When the installation directory itself is missing or is not a directory, the error context is
  // that directory. When the directory exists but the client is not a regular file, the context is
  // the client's path.
  const std::vector<Case> cases = {
      {dir / "good", 1, ""},
      {dir / "linked", 1, ""},  // the client is a link to a regular file
      {dir / "clientdir", 0, dir / "clientdir/bin/mysql"},
      {dir / "nobin", 0, dir / "nobin/bin/mysql"},
      {dir / "missing", 0, dir / "missing"},
      {dir / "afile", 0, dir / "afile"},
  };
  for (const Case& c : cases) {
    ExtError error;
    // The error is first set to a stale code, so the test proves that a successful check resets
    // the code to 0 and clears the context.
    SetExtError(5, "stale", &error);
    EXPECT_EQ(CheckMySQLHome(c.directory.c_str(), &error), c.result) << c.directory;
    EXPECT_EQ(error.code, c.result ? 0 : ENOENT) << c.directory;
    EXPECT_EQ(error.context, c.context) << c.directory;

    TTextPtr homes = NewText();
    // The stale line shows that GetMySQLHomesFrom replaces the text's content: it holds only the
    // directory when accepted and nothing otherwise.
    TText__Add(homes.get(), "stale");
    GetMySQLHomesFrom(c.directory.c_str(), homes.get());
    EXPECT_EQ(Lines(homes.get()), c.result ? std::vector<std::string>{c.directory} : std::vector<std::string>{});
  }
  // Starting from a stale value shows that a failed lookup resets the output to nullopt instead of
  // leaving it unchanged.
  std::optional<std::string> bin = "stale";
  EXPECT_EQ(GetMySQLBinDir((dir / "good").c_str(), &bin), 1);
  EXPECT_EQ(bin, dir / "good/bin");
  EXPECT_EQ(GetMySQLBinDir((dir / "nobin").c_str(), &bin), 0);
  EXPECT_EQ(bin, std::nullopt);
}

TEST(GetMySQLToolPath, TheBinDirectoryOfTheMachinesInstallation) {
  std::string path = "stale";
  ExtError error;
  // The lookup succeeds whether or not a client is installed; only the returned path depends on
  // the machine.
  ASSERT_EQ(GetMySQLToolPath(&path, &error), 1);
  EXPECT_EQ(path, IsRegularFile("/usr/bin/mysql") ? "/usr/bin" : "");
}

// ---------------------------------------------------------------- the client

TEST(MySQLSearchPath, BinDirectoryAfterTheSystemDirectoriesOnce) {
  // The bin directory is appended after "/usr/bin:/bin" unless it is empty or already one of those
  // two. A value containing ':' is dropped entirely, so it cannot add extra directories.
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/mysql/bin", "/usr/bin:/bin:/opt/mysql/bin"},
      {"/usr/bin", "/usr/bin:/bin"},
      {"/bin", "/usr/bin:/bin"},
      {"", "/usr/bin:/bin"},
      {"/opt/a:/tmp/evil/bin", "/usr/bin:/bin"},
  };
  for (const auto& [bin, path] : cases) EXPECT_EQ(MySQLSearchPath(bin), path) << bin;
}

/// Every test of the client runs in a temporary current directory, where
/// the runners make their temporary files.
class MySQLClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The guard must have captured the current directory before the test switches into work_.
    ASSERT_TRUE(cwd_.valid());
    ASSERT_EQ(cwd_.Change(work_.path().c_str(), &error_), 1);
  }

  /// An installation in dir/name whose client is a script: it records its
  /// arguments and PATH in <installation>/calls and runs body.
  std::string Installation(const std::string& name, const std::string& body) {
    // dir_ holds every installation, so the runners' files and the client's "calls" record stay
    // outside the current directory that the tests check.
    const std::string home = dir_ / name;
    // Each run appends one line, "<arguments>|<PATH>", to home/calls. Reading that file afterwards
    // shows how many times the client ran and what it saw.
    testsupport::WriteFile(home + "/bin/mysql",
                           "#!/bin/sh\n"
                           "printf '%s|%s\\n' \"$*\" \"$PATH\" >> \"$(dirname \"$0\")/../calls\"\n" + body,
                           0755);
    return home;
  }
  // Gives "" when the client never ran.
  std::string Calls(const std::string& home) { return testsupport::ReadFile(home + "/calls").value_or(""); }

  TempDir dir_;
  // The current directory during each test, where the runners make their temporary files; the
  // tests expect it to be empty afterwards.
  TempDir work_;
  // cwd_ is declared after work_, so it is destroyed first, before work_.
  CurrentDirectoryGuard cwd_;
  ExtError error_{};
};

TEST_F(MySQLClientTest, RunsTheInstallationsClientWithItsPath) {
  const std::string home = Installation("my", "echo one; echo two\n");
  TTextPtr out = NewText();
  const char* before = std::getenv("PATH");
  // PATH is saved as nullopt when unset, so that the check after the run also covers an unset
  // variable.
  const std::optional<std::string> savedPath = before ? std::optional<std::string>(before) : std::nullopt;
  ASSERT_EQ(RunMySQL(home.c_str(), "-e status", out.get(), &error_), 1) << error_.message;
  EXPECT_EQ(Lines(out.get()), (std::vector<std::string>{"one", "two"}));
  // The client saw PATH built as MySQLSearchPath builds it for its own bin directory, and it
  // received the arguments as separate words.
  EXPECT_EQ(Calls(home), "-e status|/usr/bin:/bin:" + home + "/bin\n");
  const char* after = std::getenv("PATH");
  // The search path is given only to the client: the test process's own PATH is unchanged after
  // the run.
  EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, savedPath);
  // The displayed command line is the client path and the arguments joined by a single space,
  // without quoting.
  EXPECT_EQ(MySQLCommandLine(home.c_str(), "-e status"), home + "/bin/mysql -e status");
}

TEST_F(MySQLClientTest, FailureCarriesTheCommandLineAndTheClientsText) {
  struct Case {
    const char* name;
    std::string body;
    std::string message;
  };
  // If the client wrote to stderr, the message is its stderr lines joined with ';', and stdout is
  // left out ("partial" is absent). Otherwise the message is the stdout lines joined the same way,
  // and it is empty when the client printed nothing. Any nonzero exit gives code -1.
  const std::vector<Case> cases = {
      {"stderr", "echo partial; echo 'ERROR 2002 (HY000): no socket' >&2; echo second >&2; exit 1\n",
       "ERROR 2002 (HY000): no socket;second"},
      {"stdout", "echo first; echo last; exit 7\n", "first;last"},
      {"nothing", "exit 1\n", ""},
  };
  for (const Case& c : cases) {
    const std::string home = Installation(c.name, c.body);
    TTextPtr out = NewText();
    // The stale line shows that the output text is emptied on failure, even when the client
    // printed to stdout before failing.
    TText__Add(out.get(), "stale");
    EXPECT_EQ(RunMySQL(home.c_str(), "-e status", out.get(), &error_), 0) << c.name;
    EXPECT_EQ(error_.code, -1) << c.name;
    EXPECT_EQ(error_.context, home + "/bin/mysql -e status") << c.name;
    EXPECT_EQ(error_.message, c.message) << c.name;
    EXPECT_EQ(out->count, 0) << c.name;
  }
}

// The installation path reaches the shell only quoted: a directory named to
// end the word and run a command of its own runs just its client.
TEST_F(MySQLClientTest, HostileInstallationPathRunsNothingElse) {
  // The name contains a double quote, command substitutions in both syntaxes, a ';' and an
  // unmatched single quote. Each of these would run "touch" in the current directory if the path
  // reached the shell unquoted.
  const std::string name = "we\"ird $(touch pwned1) `touch pwned2` ; touch pwned3 'x";
  const std::string home = Installation(name, "echo answered\n");
  TTextPtr out = NewText();
  ASSERT_EQ(RunMySQL(home.c_str(), "-e status", out.get(), &error_), 1) << error_.message << error_.context;
  EXPECT_EQ(Lines(out.get()), (std::vector<std::string>{"answered"}));
  // Any "pwned" file created in the current directory would appear here, as would a leftover
  // temporary file.
  for (const std::string& entry : DirectoryEntries(work_.path())) ADD_FAILURE() << "left or created " << entry;
  // The only entry in dir_ must be the installation itself, so nothing was created beside it
  // either.
  for (const std::string& entry : DirectoryEntries(dir_.path())) EXPECT_EQ(entry, name);
  // Exactly one call line means the client ran once with the usual arguments and PATH.
  EXPECT_EQ(Calls(home), "-e status|/usr/bin:/bin:" + home + "/bin\n");
}

TEST_F(MySQLClientTest, DatabasesAreTheDataDirectorysSubdirectories) {
  // The space in the data directory's name checks that the listed path is used as one word.
  const std::string data = dir_ / "data dir";
  // Three database directories, then a regular file and a dangling link, which are not databases,
  // and a link to a directory elsewhere, which is one.
  for (const char* db : {"mysql", "shop", "sys"}) testsupport::WriteFile(data + "/" + db + "/db.opt", "");
  testsupport::WriteFile(data + "/ibdata1", "");
  testsupport::WriteFile(dir_ / "elsewhere/linked/db.opt", "");
  ASSERT_EQ(symlink((dir_ / "elsewhere/linked").c_str(), (data + "/linked").c_str()), 0);
  ASSERT_EQ(symlink((dir_ / "elsewhere/gone").c_str(), (data + "/dangling").c_str()), 0);

  // The trailing '/' printed after the data directory must not stop it from being listed.
  const std::string home = Installation("my", "printf 'datadir\\t" + data + "/\\n'\n");
  TTextPtr databases = NewText();
  ASSERT_EQ(GetMySQLDatabases(home.c_str(), databases.get(), &error_), 1) << error_.message;
  std::vector<std::string> expected;
  // The expected list follows DirectoryEntries' order, without the regular file and the dangling
  // link.
  for (const std::string& entry : DirectoryEntries(data)) {
    if (entry != "ibdata1" && entry != "dangling") expected.push_back(entry);
  }
  EXPECT_EQ(Lines(databases.get()), expected);
  // The four are mysql, shop, sys and the linked directory.
  EXPECT_EQ(expected.size(), 4u);
  // The data directory is obtained by running the client in silent mode without column names,
  // querying the server variable.
  EXPECT_NE(Calls(home).find("-s -N -e show variables like 'datadir'|"), std::string::npos) << Calls(home);

  // No datadir line: no databases, no failure.
  const std::string quiet = Installation("quiet", "echo 'version\t1'\n");
  // Even when the call succeeds with no datadir line, the stale entry is cleared.
  TText__Add(databases.get(), "stale");
  EXPECT_EQ(GetMySQLDatabases(quiet.c_str(), databases.get(), &error_), 1);
  EXPECT_EQ(databases->count, 0);

  // A data directory that cannot be listed fails with its path.
  const std::string missing = Installation("missing", "printf 'datadir\\t" + dir_ / "nowhere" + "\\n'\n");
  // A datadir that cannot be listed fails with ENOENT and the path as context, and it still leaves
  // the text empty.
  EXPECT_EQ(GetMySQLDatabases(missing.c_str(), databases.get(), &error_), 0);
  EXPECT_EQ(error_.code, ENOENT);
  EXPECT_EQ(std::string(error_.context), dir_ / "nowhere");
  EXPECT_EQ(databases->count, 0);
}

TEST_F(MySQLClientTest, RecordPerScopeAndWithAStoppedServer) {
  const std::string data = dir_ / "data";
  testsupport::WriteFile(data + "/shop/db.opt", "");
  // The fixture answers "-e status" with the full status report, answers the datadir query with
  // the data directory, and prints nothing for any other arguments.
  const std::string home = Installation("my",
                                        "case \"$*\" in\n"
                                        "  '-e status') printf '%s' '" + kStatus + "' ;;\n"
                                        "  *datadir*) printf 'datadir\\t" + data + "\\n' ;;\n"
                                        "esac\n");
  // The presence of this client library file is what makes the library path home/lib in the cases
  // below.
  testsupport::WriteFile(home + "/lib/libmysqlclient.so", "");
  // This client always fails as if no server were running.
  const std::string stopped = Installation("stopped", "echo 'ERROR 2002 (HY000): cannot connect' >&2; exit 1\n");
  struct Case {
    std::string installation;
    int scope;
    std::optional<std::string> version, host, library;
    std::vector<std::string> databases;
  };
  // Scopes 0 and 2 collect the version, host and databases, while scope 1 collects only the paths.
  // A stopped server still gives success, with those fields empty, and no library path because its
  // lib directory has no file.
  const std::vector<Case> cases = {
      {home, 0, "10.11.6-MariaDB-0+deb12u1 Debian 12", "Localhost", home + "/lib", {"shop"}},
      {home, 2, "10.11.6-MariaDB-0+deb12u1 Debian 12", "Localhost", home + "/lib", {"shop"}},
      {home, 1, std::nullopt, std::nullopt, home + "/lib", {}},
      {stopped, 0, std::nullopt, std::nullopt, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    MySQLHomeInfo info;
    // Even when the client fails, gathering the parts returns 1 and leaves the error code at 0.
    ASSERT_EQ(GetMySQLHomeInfoParts(c.installation.c_str(), c.scope, kMySQLInfoHome, &info, &error_), 1);
    EXPECT_EQ(error_.code, 0) << error_.context;
    EXPECT_EQ(info.binDirectory, c.installation + "/bin");
    EXPECT_EQ(info.version, c.version) << c.scope;
    EXPECT_EQ(info.host, c.host) << c.scope;
    EXPECT_EQ(info.libraryPath, c.library) << c.scope;
    EXPECT_EQ(Lines(info.databases.get()), c.databases) << c.scope;
    EXPECT_EQ(info.dsns->count, 0);
    // Each info is freed before the next case reuses the name.
    FreeMySQLHomeInfo(&info);
  }
  MySQLHomeInfo info;
  // A missing installation fails the whole gathering with ENOENT. The info is freed even after
  // this failure.
  EXPECT_EQ(GetMySQLHomeInfo((dir_ / "none").c_str(), 0, &info, &error_), 0);
  EXPECT_EQ(error_.code, ENOENT);
  FreeMySQLHomeInfo(&info);
}

// The client runs leave PATH, the standard handles, the SIGCHLD disposition
// and the open descriptors as they were, and no file behind, whatever the
// client does.
TEST_F(MySQLClientTest, ProcessStateIsRestoredAfterEveryOutcome) {
  // The four outcomes are success, a nonzero exit with stderr output, death by signal, and an
  // installation directory that does not exist.
  const std::vector<std::string> homes = {
      Installation("fine", "echo fine\n"),
      Installation("status3", "echo x; echo oops >&2; exit 3\n"),
      Installation("signal", "kill -9 $$\n"),
      dir_ / "no installation",
  };
  // PATH is set to a value that lacks the system directories, and then unset, to show that the
  // runners build the client's PATH themselves.
  for (const char* path : {"/opt/none:/bin", static_cast<const char*>(nullptr)}) {
    EnvironmentVariableGuard pathVariable("PATH");
    ASSERT_EQ(path != nullptr ? pathVariable.Set(path, &error_) : pathVariable.Unset(&error_), 1);
    // With SIGCHLD ignored, the snapshot also checks that this disposition is the same after each
    // run.
    SigchldGuard ignored(SIG_IGN);
    for (const std::string& home : homes) {
      const ProcessSnapshot before = ProcessSnapshot::Now();
      TTextPtr out = NewText();
      // The results are ignored on purpose; only the side effects on the process and on the
      // current directory are checked.
      RunMySQL(home.c_str(), "-e status", out.get(), &error_);
      MySQLHomeInfo info;
      GetMySQLVersion(home.c_str(), &info, &error_);
      GetMySQLDatabases(home.c_str(), out.get(), &error_);
      FreeMySQLHomeInfo(&info);
      EXPECT_TRUE(ProcessSnapshot::Now() == before) << home;
      for (const std::string& entry : DirectoryEntries(work_.path())) ADD_FAILURE() << home << " left " << entry;
    }
  }
}

// ---------------------------------------------------------------- ODBC data sources

TEST(MySQLDataSources, SelectedByDriverAndJudgedByServer) {
  const std::string driver = testsupport::InstalledMariaDbOdbcDriver();
  ASSERT_FALSE(driver.empty()) << "the MariaDB ODBC driver (package odbc-mariadb) must be installed";
  // Passing one byte less than the zero-filled buffer keeps a terminating NUL even if the host
  // name is truncated.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  TempDir dir;
  // The first four entries describe MySQL in varying case. "maria" has another description, and
  // "gone" names a driver file that does not exist.
  testsupport::WriteFile(dir / "odbc.ini",
                         "[ODBC Data Sources]\n"
                         "local = MySQL ODBC 8.0 Unicode Driver\n"
                         "named = mysql\n"
                         "far = MYSQL\n"
                         "nokey = MySQL\n"
                         "maria = MariaDB Connector\n"
                         "gone = MySQL\n"
                         "\n[local]\nDriver = " + driver + "\nSERVER = localhost\n"
                         "\n[named]\nDriver = " + driver + "\nServer = " + host + "\n"
                         "\n[far]\nDriver = " + driver + "\nServer = db.far.invalid\n"
                         "\n[nokey]\nDriver = " + driver + "\nDatabase = x\n"
                         "\n[maria]\nDriver = " + driver + "\nServer = localhost\n"
                         "\n[gone]\nDriver = " + dir / "missing.so" + "\nServer = localhost\n");
  EnvironmentVariableGuard odbcIni("ODBCINI");
  ExtError error;
  ASSERT_EQ(odbcIni.Set((dir / "odbc.ini").c_str(), &error), 1);
  TTextPtr dsns = NewText(), descriptions = NewText();
  // The selection keeps the order of the ini file and leaves out "maria" and "gone". The
  // description is returned beside each name, unchanged.
  GetMySQLDSNs(dsns.get(), descriptions.get());
  EXPECT_EQ(Lines(dsns.get()), (std::vector<std::string>{"local", "named", "far", "nokey"}));
  EXPECT_EQ(Lines(descriptions.get()),
            (std::vector<std::string>{"MySQL ODBC 8.0 Unicode Driver", "mysql", "MYSQL", "MySQL"}));
  // A source counts as local when its server key, in any case, is localhost or this machine's host
  // name. A source with no server key, a remote server or an unknown name is not local. "maria" is
  // judged too, even though it was not selected.
  const std::pair<const char*, int> cases[] = {{"local", 1}, {"named", 1}, {"far", 0}, {"nokey", 0},
                                               {"maria", 1}, {"absent", 0}};
  for (const auto& [dsn, local] : cases) EXPECT_EQ(IsMySQLDSNLocal(dsn), local) << dsn;

  // Pointing ODBCINI at a file that does not exist replaces the earlier four entries with none,
  // and lookups of known names then give 0.
  ASSERT_EQ(odbcIni.Set((dir / "none.ini").c_str(), &error), 1);
  GetMySQLDSNs(dsns.get(), descriptions.get());
  EXPECT_EQ(dsns->count, 0);
  EXPECT_EQ(IsMySQLDSNLocal("local"), 0);
}

}  // namespace
