// Informix discovery: the sqlhosts, onconfig and unload readers over text,
// and the operations over fixture installations in a temporary directory
// whose onstat and dbaccess are the recording test doubles of
// tests/fixtures/informix.  The fixed system paths are covered on a fake
// machine by the envprobe tests.
#include "ext/ExtSupportINFORMIX.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtGuards.h"
#include "ext/ExtProgs.h"
#include "tests/support/FakeInformix.h"
#include "tests/support/ProcessSnapshot.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::FakeInformix;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

// Creates an empty text; EXPECT rather than ASSERT records a failed creation but still returns, so
// the caller goes on with whatever pointer it got.
TTextPtr NewText() {
  TTextPtr text;
  EXPECT_EQ(TText__Create(&text), 1);
  return text;
}

/// The lines of a text as the product file reader splits them.
TTextPtr TextOf(const std::string& content) {
  TTextPtr text = NewText();
  // Splitting goes through the product's own splitter, so every reader test sees exactly the lines
  // a real file would give, including how NUL bytes, CR LF and a missing final line feed are
  // treated.
  EXPECT_EQ(SplitProductLines(content, text.get()), 1);
  return text;
}

// Copies each line into a vector so that gtest compares the whole list at once and prints both
// lists when they differ.
Strings LinesOf(const TText* text) {
  Strings lines;
  for (int64_t i = 0; i < text->count; ++i) lines.push_back(text->str(i));
  return lines;
}

// Joins the four fields with "|" so that one string comparison checks fields and their order, e.g.
// {"ol1","onsoctcp","host1","svc1"} becomes "ol1|onsoctcp|host1|svc1".
Strings EntriesOf(const std::vector<SqlhostsEntry>& entries) {
  Strings out;
  for (const auto& e : entries) out.push_back(e.server + "|" + e.protocol + "|" + e.host + "|" + e.service);
  return out;
}

// The buffer is zero-filled and gethostname gets one byte less than its size, so the last byte
// stays NUL even if a long name is cut without a terminator.
std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// ---------------------------------------------------------------- readers

TEST(InformixReaders, SqlhostsEntries) {
  // A line of 100000 characters checks that the reader has no fixed line length and still cuts the
  // "\r" of a CR LF ending.
  const std::string longName(100000, 'x');
  const struct {
    std::string text;
    Strings entries;
  } cases[] = {
      {"ol1 onsoctcp host1 svc1\n", {"ol1|onsoctcp|host1|svc1"}},
      {"# ol1 onsoctcp host1 svc1\n   # indented comment a b c d\n", {}},
      {"ol1\tonsoctcp  host1\tsvc1 options extra\n", {"ol1|onsoctcp|host1|svc1"}},
      // Everything from the first "#" is cut: what is left must still have four words.
      {"ol1 onsoctcp host1 # svc1\nol2 onipcshm host2 svc2#comment\n", {"ol2|onipcshm|host2|svc2"}},
      {"ol1 onsoctcp host1\n\n   \n", {}},
      // A NUL byte ends its line; a last line without line feed counts.
      {std::string("ol1 onsoctcp host1 svc1\0 more\n", 29) + "ol2 onsoctcp host2", {"ol1|onsoctcp|host1|svc1"}},
      {std::string("ol1 onsoctcp\0 host1 svc1\n", 25), {}},
      {"ol3 onsoctcp host3 svc3", {"ol3|onsoctcp|host3|svc3"}},
      {longName + " p h s\r\n", {longName + "|p|h|s"}},
  };
  // Each case parses its own text; the failure message shows only the first 60 characters so the
  // long-name case does not flood the output.
  for (const auto& c : cases) {
    TTextPtr lines = TextOf(c.text);
    EXPECT_EQ(EntriesOf(ParseSqlhostsLines(lines.get())), c.entries) << c.text.substr(0, 60);
  }
  // A null text yields an empty list rather than a failure.
  EXPECT_TRUE(ParseSqlhostsLines(nullptr).empty());
}

TEST(InformixReaders, OnconfigServerNames) {
  // Only these two names count as known to FindOnconfigServer; ParseOnconfigServerNames ignores
  // them and lists every DBSERVERNAME value.
  const std::vector<SqlhostsEntry> known = {{"ol1", "onsoctcp", "h", "s"}, {"ol2", "onsoctcp", "h", "s"}};
  const struct {
    std::string text;
    Strings names;
    std::optional<std::string> found;
  } cases[] = {
      {"DBSERVERNAME ol1\n", {"ol1"}, "ol1"},
      {"ROOTNAME rootdbs\nDBSERVERNAME   ol2   # the server\n", {"ol2"}, "ol2"},
      // Case matters; a parameter without value or commented out names nothing.
      {"dbservername ol1\nDBSERVERNAME\n#DBSERVERNAME ol1\nDBSERVERNAMES ol1\n", {}, std::nullopt},
      // A name sqlhosts lacks is passed over; the next one counts.
      {"DBSERVERNAME other\nDBSERVERNAME ol2\nDBSERVERNAME ol1\n", {"other", "ol2", "ol1"}, "ol2"},
      {"DBSERVERNAME other\n", {"other"}, std::nullopt},
  };
  // Both readers run on the same lines: with "other, ol2, ol1" the names are all three in file
  // order, while the server found is "ol2", the first one that is known.
  for (const auto& c : cases) {
    TTextPtr lines = TextOf(c.text);
    EXPECT_EQ(ParseOnconfigServerNames(lines.get()), c.names) << c.text;
    EXPECT_EQ(FindOnconfigServer(lines.get(), known), c.found) << c.text;
  }
}

TEST(InformixReaders, UnloadRowsLoseOneTrailingDelimiter) {
  TTextPtr rows = NewText();
  // The literal is split after each "\x01" that is followed by a letter, since a hex escape would
  // otherwise swallow the following hex digits such as "f".
  TTextPtr lines = TextOf("stores\x01\nsysmaster\nwith\x01" "field\x01\x01\n\x01\n\nlast\x01");
  ParseUnloadLines(lines.get(), rows.get());
  // Only one trailing delimiter goes: "with\x01field\x01\x01" keeps one "\x01"; a lone "\x01" and
  // an empty line both give an empty row, and "last\x01" without a line feed gives "last".
  EXPECT_EQ(LinesOf(rows.get()), (Strings{"stores", "sysmaster", "with\x01" "field\x01", "", "", "last"}));
}

// ---------------------------------------------------------------- installations

TEST(InformixInstallations, ServerAndClientHomes) {
  TempDir dir;
  FakeInformix server(dir / "server");
  FakeInformix both(dir / "both");
  both.client();
  FakeInformix client(dir / "client");
  client.remove("bin/onstat").client();
  // A plain file among the candidates checks that only directories holding the tools are taken.
  testsupport::WriteFile(dir / "file", "");

  TTextPtr candidates = NewText(), homes = NewText();
  // The candidates hold duplicates, a missing path and a plain file; the result keeps server and
  // both once each, in first-seen order, and drops client, which has no onstat.
  for (const std::string& c : {server.path(), client.path(), both.path(), server.path(), dir / "missing",
                               dir / "file", both.path()}) {
    TText__Add(candidates.get(), c.c_str());
  }
  SelectInformixServerHomes(candidates.get(), homes.get());
  EXPECT_EQ(LinesOf(homes.get()), (Strings{server.path(), both.path()}));

  // An installation with both tools is its own only client installation.
  SelectInformixClientHomes(both.path().c_str(), candidates.get(), homes.get());
  EXPECT_EQ(LinesOf(homes.get()), (Strings{both.path()}));
  // With server as the server home, client and both are listed once each in candidate order, and
  // server itself is not.
  SelectInformixClientHomes(server.path().c_str(), candidates.get(), homes.get());
  EXPECT_EQ(LinesOf(homes.get()), (Strings{client.path(), both.path()}));
}

// Each case creates a different set of library directories; the expected search path puts esql
// before cli before lib and leaves out each directory that is missing.
TEST(InformixInstallations, ClientLibraryPath) {
  const struct {
    bool lib, cli, esql;
    std::optional<std::string> path;  // with "@" for the client directory
  } cases[] = {
      {false, false, false, std::nullopt},
      {true, false, false, "@/lib"},
      {true, true, false, "@/lib/cli:@/lib"},
      {true, false, true, "@/lib/esql:@/lib"},
      {true, true, true, "@/lib/esql:@/lib/cli:@/lib"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FakeInformix client(dir / "c");
    client.libraries(c.lib, c.cli, c.esql);
    // Starts as "stale" so the case without a lib directory proves that nullopt is written, not
    // that the value was left alone.
    std::optional<std::string> path = std::string("stale");
    GetInformixClientLibraryPath(client.path().c_str(), &path);
    std::optional<std::string> expected = c.path;
    if (expected) {
      // Advances past each inserted path, so an "@" inside the client path is never replaced
      // again; with path /t/c, "@/lib/cli:@/lib" becomes "/t/c/lib/cli:/t/c/lib".
      for (std::size_t at = 0; (at = expected->find('@', at)) != std::string::npos; at += client.path().size()) {
        expected->replace(at, 1, client.path());
      }
    }
    EXPECT_EQ(path, expected) << c.lib << c.cli << c.esql;
  }
}

// ---------------------------------------------------------------- servers

/// An installation with local servers ol_a (onconfig.a), ol_plain (onconfig
/// without suffix), a server only onconfig.std names, an onconfig naming a
/// remote server first, and remote servers far1 and far2.
class InformixServers : public ::testing::Test {
 protected:
  // The line "short" has only three words and yields no entry, and far2 carries an extra option
  // field; ol_std and ol_late sit on localhost in sqlhosts, yet neither is expected among the
  // local servers.
  InformixServers() : ifx(dir / "ifx") {
    ifx.sqlhosts("# servers\n"
                 "ol_a     onsoctcp  localhost  svc_a\n"
                 "ol_plain onipcshm  " + HostName() + " svc_p\n"
                 "ol_std   onsoctcp  localhost  svc_s\n"
                 "ol_late  onsoctcp  localhost  svc_l\n"
                 "far1     onsoctcp  dbfar1     svc_f1\n"
                 "far2     drsoctcp  dbfar2.example  svc_f2 s=0\n"
                 "short    onsoctcp  dbfar3\n")
        .onconfig("onconfig.a", "DBSERVERNAME unknown\nDBSERVERNAME ol_a\n")
        .onconfig("onconfig", "DBSERVERNAME ol_plain\n")
        .onconfig("onconfig.std", "DBSERVERNAME ol_std\n")
        // The first known name belongs to another machine: the file gives no
        // server and is not read on.
        .onconfig("onconfig.remote", "DBSERVERNAME far1\nDBSERVERNAME ol_late\n");
    // Called whenever the fixture files have changed, here and again after sqlhosts is removed
    // below.
    ForgetInformixFiles();
  }
  TempDir dir;
  FakeInformix ifx;
};

// With no explicit file the INFORMIXDIR etc/sqlhosts is read, and the four outputs are parallel
// lists: six names, since "short" has too few words.
TEST_F(InformixServers, ReadSqlhostsGivesEveryEntryAndThePathUsed) {
  TTextPtr names = NewText(), hosts = NewText(), protocols = NewText(), services = NewText();
  std::string used;
  ExtError error{};
  ASSERT_EQ(ReadSqlhosts(ifx.path().c_str(), nullptr, &used, names.get(), hosts.get(), protocols.get(),
                         services.get(), &error), 1) << error.context;
  EXPECT_EQ(used, ifx.path() + "/etc/sqlhosts");
  EXPECT_EQ(LinesOf(names.get()), (Strings{"ol_a", "ol_plain", "ol_std", "ol_late", "far1", "far2"}));
  // The last service is "svc_f2", not "s=0": the option field after the fourth word is not taken.
  EXPECT_EQ(LinesOf(services.get()).back(), "svc_f2");

  // Another file named explicitly; a missing one fails with the read's error.
  const std::string other = dir / "other";
  testsupport::WriteFile(other, "x p h s\n");
  ASSERT_EQ(ReadSqlhosts(ifx.path().c_str(), other.c_str(), &used, names.get(), hosts.get(), protocols.get(),
                         services.get(), &error), 1);
  EXPECT_EQ(used, other);
  // Each call replaces the lists: after reading the one-line file, hosts holds only "h".
  EXPECT_EQ(LinesOf(hosts.get()), (Strings{"h"}));
  EXPECT_EQ(ReadSqlhosts(ifx.path().c_str(), (dir / "none").c_str(), &used, names.get(), hosts.get(),
                         protocols.get(), services.get(), &error), 0);
  // A missing explicit file fails with errno ENOENT and leaves the lists empty.
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(names->count, 0);

  // No server installation: error 2 naming its missing onstat.
  ifx.remove("bin/onstat");
  // The server check comes before the read, so removing onstat makes even the default file fail,
  // with the onstat path as context.
  EXPECT_EQ(ReadSqlhosts(ifx.path().c_str(), nullptr, &used, names.get(), hosts.get(), protocols.get(),
                         services.get(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), ifx.path() + "/bin/onstat");
}

// Local servers come from onconfig files whose first known name sits on localhost or this
// machine's host name; remote servers are the sqlhosts entries on other hosts.
TEST_F(InformixServers, LocalAndRemoteServers) {
  TTextPtr servers = NewText(), paths = NewText(), onconfigs = NewText(), hosts = NewText(),
           protocols = NewText(), services = NewText();
  GetInformixLocalServers(ifx.path().c_str(), nullptr, servers.get(), paths.get(), onconfigs.get(), hosts.get(),
                          protocols.get(), services.get());
  // Servers and their onconfig files are parallel: ol_a was found in onconfig.a, and ol_plain in
  // onconfig.
  EXPECT_EQ(LinesOf(servers.get()), (Strings{"ol_a", "ol_plain"}));
  EXPECT_EQ(LinesOf(onconfigs.get()), (Strings{"onconfig.a", "onconfig"}));
  EXPECT_EQ(LinesOf(paths.get()), (Strings(2, ifx.path() + "/etc/sqlhosts")));
  EXPECT_EQ(LinesOf(hosts.get()), (Strings{"localhost", HostName()}));
  EXPECT_EQ(LinesOf(protocols.get()), (Strings{"onsoctcp", "onipcshm"}));
  EXPECT_EQ(LinesOf(services.get()), (Strings{"svc_a", "svc_p"}));

  std::optional<std::string> used;
  // Remote servers are far1 and far2 only: the localhost entries are neither local nor remote, and
  // "short" is no entry at all.
  GetInformixRemoteServers(ifx.path().c_str(), nullptr, &used, servers.get(), hosts.get(), protocols.get(),
                           services.get());
  EXPECT_EQ(used, ifx.path() + "/etc/sqlhosts");
  EXPECT_EQ(LinesOf(servers.get()), (Strings{"far1", "far2"}));
  EXPECT_EQ(LinesOf(hosts.get()), (Strings{"dbfar1", "dbfar2.example"}));
  EXPECT_EQ(LinesOf(protocols.get()), (Strings{"onsoctcp", "drsoctcp"}));

  // Without a readable sqlhosts both are empty.
  ifx.remove("etc/sqlhosts");
  ForgetInformixFiles();
  GetInformixLocalServers(ifx.path().c_str(), nullptr, servers.get(), paths.get(), onconfigs.get(), hosts.get(),
                          protocols.get(), services.get());
  EXPECT_EQ(servers->count, 0);
  GetInformixRemoteServers(ifx.path().c_str(), nullptr, &used, servers.get(), hosts.get(), protocols.get(),
                           services.get());
  EXPECT_EQ(servers->count, 0);
  // Without a readable file the path used is reset to nullopt as well as the lists emptied.
  EXPECT_EQ(used, std::nullopt);
}

// ---------------------------------------------------------------- queries

using testsupport::DirectoryEntries;
using testsupport::ProcessSnapshot;

/// PATH and the four variables of the run, the files behind the standard
/// handles, the SIGCHLD disposition and the open descriptors.
ProcessSnapshot Snapshot() {
  // Taken before and after each run; an equal pair shows the run left variables, handles, SIGCHLD
  // and descriptors as they were.
  return ProcessSnapshot::Now({"INFORMIXDIR", "INFORMIXSERVER", "ONCONFIG", "INFORMIXSQLHOSTS"});
}

/// Queries run in a temporary current directory, where their temporary
/// files are made.
class InformixQuery : public ::testing::Test {
 protected:
  // Each server name selects a behaviour of the fake tools: ol1 answers, ol_down fails in onstat,
  // ol_fail fails in dbaccess, and ol_empty leaves the unload file empty.
  InformixQuery() : ifx(dir / "ifx") {
    ifx.databases("ol1", {"stores", "sysmaster"})
        .roles("ol1", "stores", {"clerk", "manager"})
        .version("ol1", "14.10.FC5")
        .down("ol_down", "shared memory not initialized\nfor this server\n")
        .failQueries("ol_fail", "958: Cannot create temporary table.\n")
        .noUnload("ol_empty");
  }
  // The directory change happens in SetUp, where a failed ASSERT stops the test before any query
  // runs; cwd_ changes back when the fixture is destroyed.
  void SetUp() override {
    ASSERT_TRUE(cwd_.valid());
    ASSERT_EQ(cwd_.Change(work.c_str(), &error_), 1);
  }
  // The sqlhosts and onconfig values need not exist; the tool log shows they are only placed in
  // the tools' environment.
  int Run(const char* server, const char* sql, TText* rows) {
    return RunInformixQuery(ifx.path().c_str(), "sysmaster", sql, server, "/etc/sqlhosts.x", "onconfig.x", rows,
                            &error_);
  }
  TempDir dir;
  FakeInformix ifx;
  // Writing .keep creates the work directory, and the comma expression then yields its path; work
  // is declared before cwd_, so it exists before the guard is made.
  std::string work = (testsupport::WriteFile(dir / "work/.keep", ""), dir / "work");
  CurrentDirectoryGuard cwd_;
  ExtError error_{};
};

TEST_F(InformixQuery, RunsOnstatThenDbaccessWithTheDocumentedLinesAndVariables) {
  TTextPtr rows = NewText();
  EnvironmentVariableGuard server(kInformixServerVariable);
  // INFORMIXSERVER is set beforehand and checked afterwards, proving that the run puts back a
  // value it had overwritten.
  ASSERT_EQ(server.Set("before", &error_), 1);
  ASSERT_EQ(Run("ol1", kInformixDatabasesSql, rows.get()), 1) << error_.context << " " << error_.message;
  EXPECT_EQ(LinesOf(rows.get()), (Strings{"stores", "sysmaster"}));
  EXPECT_STREQ(std::getenv(kInformixServerVariable), "before");

  // The script went to dbaccess on standard input; its first line names the
  // unload file, which is gone again like the script.
  const std::string log = ifx.toolLog();
  // Both tools must see the same four variables, INFORMIXDIR set to the installation and the other
  // three taken from the arguments.
  const std::string vars = "  INFORMIXDIR=" + ifx.path() +
                           "\n  INFORMIXSERVER=ol1\n  ONCONFIG=onconfig.x\n  INFORMIXSQLHOSTS=/etc/sqlhosts.x\n";
  // In the regular expression the six dots match the random suffix of the temporary unload file in
  // the work directory; the rows are written with the \x01 delimiter.
  const std::string expected = "onstat [-i]\n" + vars + "dbaccess [sysmaster] [-]\n" + vars +
                               "  | unload to '" + work + "/tmp......'\n  | delimiter '\x01'\n  | " +
                               kInformixDatabasesSql + "\n";
  EXPECT_TRUE(testsupport::MatchesRegex(log, expected)) << log;
  // Only .keep remains, so both the script and the unload file were removed.
  EXPECT_EQ(DirectoryEntries(work), (Strings{".keep"}));
}

// Tool output becomes the message, its lines joined with ";" and the final line feed dropped:
// "shared memory not initialized\nfor this server\n" gives "shared memory not initialized;for this
// server".
TEST_F(InformixQuery, FailuresNameTheCommandAndTheToolOutput) {
  TTextPtr rows = NewText();
  // The context is the exact shell command, with standard input from /dev/null.
  const std::string onstat = "\"" + ifx.path() + "/bin/onstat\" -i < /dev/null";
  ASSERT_EQ(Run("ol_down", kInformixDatabasesSql, rows.get()), 0);
  EXPECT_EQ(error_.code, -1);
  EXPECT_EQ(error_.context, onstat);
  EXPECT_STREQ(error_.message, "shared memory not initialized;for this server");
  EXPECT_EQ(ifx.toolLog().find("dbaccess"), std::string::npos) << "a server that is down is never queried";

  ASSERT_EQ(Run("ol_fail", kInformixDatabasesSql, rows.get()), 0);
  EXPECT_EQ(error_.code, -1);
  // For dbaccess the context names the temporary script fed on standard input, matched with a
  // regular expression because of its random name.
  EXPECT_TRUE(testsupport::MatchesRegex(error_.context,
                                        "\"" + ifx.path() + "/bin/dbaccess\" sysmaster - < \"" + work + "/tmp......\""))
      << error_.context;
  EXPECT_STREQ(error_.message, "958: Cannot create temporary table.");

  // An unload file left empty gives no rows.
  ASSERT_EQ(Run("ol_empty", kInformixDatabasesSql, rows.get()), 1);
  EXPECT_EQ(rows->count, 0);

  // A missing dbaccess is reported with ENOENT and its path; once onstat is gone as well, onstat
  // is the one named, so onstat is checked first.
  ifx.remove("bin/dbaccess");
  ASSERT_EQ(Run("ol1", kInformixDatabasesSql, rows.get()), 0);
  EXPECT_EQ(error_.code, ENOENT);
  EXPECT_EQ(std::string(error_.context), ifx.path() + "/bin/dbaccess");
  ifx.remove("bin/onstat");
  ASSERT_EQ(Run("ol1", kInformixDatabasesSql, rows.get()), 0);
  EXPECT_EQ(std::string(error_.context), ifx.path() + "/bin/onstat");
}

// Removing a tool lasts, so "no dbaccess" must come before "no onstat"; both tools come back at
// the end of each round.
TEST_F(InformixQuery, StateAndFilesComeBackAfterEveryOutcome) {
  struct Outcome {
    const char* name;
    const char* server;
    std::function<void()> prepare;
  };
  const std::vector<Outcome> outcomes = {
      {"success", "ol1", [] {}},
      {"server down", "ol_down", [] {}},
      {"failing dbaccess", "ol_fail", [] {}},
      {"no unload file", "ol_empty", [] {}},
      {"no dbaccess", "ol1", [this] { ifx.remove("bin/dbaccess"); }},
      {"no onstat", "ol1", [this] { ifx.remove("bin/onstat"); }},
  };
  // The variables of a run unset, then set to values of our own; PATH our own
  // and SIGCHLD ignored.
  for (bool set : {false, true}) {
    std::vector<std::unique_ptr<EnvironmentVariableGuard>> guards;
    for (const char* name : {"INFORMIXDIR", "INFORMIXSERVER", "ONCONFIG", "INFORMIXSQLHOSTS", "PATH"}) {
      guards.push_back(std::make_unique<EnvironmentVariableGuard>(name));
      if (set) {
        ASSERT_EQ(guards.back()->Set((std::string("own-") + name).c_str(), &error_), 1);
      } else if (std::string(name) != "PATH") {
        ASSERT_EQ(guards.back()->Unset(&error_), 1);
      }
    }
    // Ignoring SIGCHLD makes the disposition non-default, so the snapshot shows that a run
    // restores it rather than resetting it to the default.
    SigchldGuard ignored(SIG_IGN);
    for (const Outcome& outcome : outcomes) {
      outcome.prepare();
      TTextPtr rows = NewText();
      const ProcessSnapshot before = Snapshot();
      // The result is ignored on purpose: only the state of the process and of the work directory
      // is checked.
      Run(outcome.server, kInformixDatabasesSql, rows.get());
      EXPECT_TRUE(Snapshot() == before) << outcome.name;
      EXPECT_EQ(DirectoryEntries(work), (Strings{".keep"})) << outcome.name;
    }
    // Building the fixture again in the same directory puts back the tools removed in the round.
    FakeInformix restored(dir / "ifx");  // the tools back for the next round
  }
}

TEST(InformixHostile, PathsWithShellCharactersRunNothingElse) {
  TempDir dir;
  // The installation and the current directory hold a double quote, a
  // dollar, backquotes and a single quote.
  const std::string marker = dir / "ran";
  // The path holds a double quote, a dollar and a backquoted command that would create the marker
  // file if the shell ever ran it.
  const std::string hostile = dir / ("in\"st $HOME `touch " + marker + "` x");
  FakeInformix ifx(hostile);
  ifx.databases("ol1", {"stores"});
  const std::string work = dir / "w'o\"r`touch " + marker + "`k$x";
  testsupport::WriteFile(work + "/.keep", "");
  CurrentDirectoryGuard cwd;
  ExtError error{};
  ASSERT_EQ(cwd.Change(work.c_str(), &error), 1);
  TTextPtr rows = NewText();
  // Empty sqlhosts and onconfig arguments are accepted.
  ASSERT_EQ(RunInformixQuery(ifx.path().c_str(), "sysmaster", kInformixDatabasesSql, "ol1", "", "", rows.get(),
                             &error), 1) << error.context << " " << error.message;
  EXPECT_EQ(LinesOf(rows.get()), (Strings{"stores"}));
  EXPECT_NE(ifx.toolLog().find("  INFORMIXDIR=" + hostile + "\n"), std::string::npos) << ifx.toolLog();
  // The single quote of the work path appears doubled inside the SQL literal: "w'o" becomes
  // "w''o".
  EXPECT_NE(ifx.toolLog().find("  | unload to '" + dir.path() + "/w''o\"r`touch "), std::string::npos)
      << "the quote of the path is doubled inside the SQL literal";
  struct stat st {};
  // A marker that does not exist shows no part of either path was run as a command.
  EXPECT_NE(stat(marker.c_str(), &st), 0) << "a path ran a command";
  EXPECT_EQ(DirectoryEntries(work), (Strings{".keep"}));
}

TEST_F(InformixQuery, DatabasesRolesAndRefusedNames) {
  TTextPtr list = NewText();
  ASSERT_EQ(GetInformixDatabases(ifx.path().c_str(), "ol1", "", "", list.get(), &error_), 1);
  EXPECT_EQ(LinesOf(list.get()), (Strings{"stores", "sysmaster"}));
  ASSERT_EQ(GetInformixRoles(ifx.path().c_str(), "ol1", "", "", "stores", list.get(), &error_), 1);
  EXPECT_EQ(LinesOf(list.get()), (Strings{"clerk", "manager"}));
  // The roles query names the database with "stores:sysusers" and asks only for rows of usertype
  // 'G'.
  EXPECT_NE(ifx.toolLog().find("  | select username from stores:sysusers where usertype='G' order by username\n"),
            std::string::npos);
  // A name that would change the SQL text never reaches a tool.
  const std::string before = ifx.toolLog();
  // Rejected names: empty, with a semicolon, with a blank, starting with a digit, and with a
  // quote; each gives EINVAL with kGetInformixRoles as context.
  for (const char* name : {"", "x;drop database stores", "a b", "1abc", "db'x"}) {
    EXPECT_EQ(GetInformixRoles(ifx.path().c_str(), "ol1", "", "", name, list.get(), &error_), 0) << name;
    EXPECT_EQ(error_.code, EINVAL);
    EXPECT_STREQ(error_.context, kGetInformixRoles);
  }
  // An unchanged tool log shows the check happens before any tool runs.
  EXPECT_EQ(ifx.toolLog(), before);
}

// ---------------------------------------------------------------- the whole installation

class InformixHome : public InformixQuery {
 protected:
  // sqlhosts lists ol_down, ol1 and ol_fail in this order, which is the order the server info
  // tries them; "far" is the one remote server.
  InformixHome() {
    ifx.client()
        .libraries(true, true, false)
        .sqlhosts("ol_down onsoctcp localhost s0\nol1 onsoctcp localhost s1\nol_fail onsoctcp localhost s2\n"
                  "far onsoctcp dbfar s3\n")
        .onconfig("onconfig.0", "DBSERVERNAME ol_down\n")
        .onconfig("onconfig.1", "DBSERVERNAME ol1\n")
        .onconfig("onconfig.2", "DBSERVERNAME ol_fail\n");
    driver = dir / "driver.so";
    testsupport::WriteFile(driver, "");
    odbcIni = dir / "odbc.ini";
    // In odbc.ini, ifx1 names OL1 in upper case, ora names ol1 with an Oracle description, farsrc
    // points at the remote server, and nokey has no server name.
    testsupport::WriteFile(odbcIni, "[ODBC Data Sources]\nifx1 = Informix 4.10 driver\nora = Oracle\n"
                                    "farsrc = INFORMIX ODBC\nnokey = Informix\n"
                                    "[ifx1]\nDriver = " + driver + "\nServerName = OL1\n"
                                    "[ora]\nDriver = " + driver + "\nservername = ol1\n"
                                    "[farsrc]\nDriver = " + driver + "\nSERVERNAME = far\n"
                                    "[nokey]\nDriver = " + driver + "\n");
    ForgetInformixFiles();
  }
  // ODBCINI is set only after the base SetUp has changed the directory, and its guard restores the
  // variable afterwards.
  void SetUp() override {
    InformixQuery::SetUp();
    ASSERT_EQ(odbcVariable.Set(odbcIni.c_str(), &error_), 1);
  }
  std::string driver, odbcIni;
  EnvironmentVariableGuard odbcVariable{"ODBCINI"};
};

TEST_F(InformixHome, ServerInfoTakesTheVersionOfTheFirstServerThatAnswers) {
  InformixServerInfo info;
  // Scope 2 asks the local servers in order: ol_down fails, ol1 answers, and no further server is
  // asked.
  ASSERT_EQ(GetInformixServerInfo(ifx.path().c_str(), 2, &info, &error_), 1);
  EXPECT_EQ(info.version, "14.10.FC5");
  // The code of the error record is back to 0, though ol_down failed first.
  EXPECT_EQ(error_.code, 0) << "the failure of the first server is cleared";
  EXPECT_EQ(LinesOf(info.clientHomes.get()), (Strings{ifx.path()}));
  EXPECT_EQ(LinesOf(info.localServers.get()), (Strings{"ol_down", "ol1", "ol_fail"}));
  EXPECT_EQ(LinesOf(info.remoteServers.get()), (Strings{"far"}));
  EXPECT_EQ(info.sqlhostsPath, ifx.path() + "/etc/sqlhosts");
  // ol_fail is never asked: ol1 answered first.
  EXPECT_EQ(ifx.toolLog().find("INFORMIXSERVER=ol_fail"), std::string::npos);

  // Scope 1: no local servers and no version query at all.
  ASSERT_EQ(GetInformixServerInfo(ifx.path().c_str(), 1, &info, &error_), 1);
  EXPECT_EQ(info.localServers->count, 0);
  EXPECT_EQ(info.version, std::nullopt);
  EXPECT_EQ(LinesOf(info.remoteServers.get()), (Strings{"far"}));
  FreeInformixServerInfo(&info);

  InformixServerInfo bad;
  // A home that does not exist fails with ENOENT; the record is still freed afterwards.
  EXPECT_EQ(GetInformixServerInfo((dir / "none").c_str(), 2, &bad, &error_), 0);
  EXPECT_EQ(error_.code, ENOENT);
  FreeInformixServerInfo(&bad);
}

TEST_F(InformixHome, HomeInfoHoldsDatabasesRolesFailuresAndDataSources) {
  InformixHomeInfo info;
  ASSERT_EQ(GetInformixHomeInfo(ifx.path().c_str(), 2, kInformixInfoDatabases | kInformixInfoDataSources, &info,
                                &error_), 1);
  // One library path per client home: the installation is its only client home, and with lib and
  // cli present the path is lib/cli then lib.
  EXPECT_EQ(info.clientLibraryPaths, (std::vector<std::optional<std::string>>{ifx.path() + "/lib/cli:" + ifx.path() +
                                                                                 "/lib"}));
  EXPECT_EQ(info.odbcIniPath, odbcIni);
  // One data-source list per local server: ol1's list holds ifx1 only, because ora's description
  // names Oracle, not Informix.
  ASSERT_EQ(info.localDSNs.size(), 3u);
  ASSERT_EQ(info.localDSNs[1].size(), 1u) << "server names compare without case; the driver must say Informix";
  EXPECT_EQ(info.localDSNs[1][0].name, "ifx1");
  EXPECT_EQ(info.localDSNs[1][0].description, "Informix 4.10 driver");
  ASSERT_EQ(info.remoteDSNs.size(), 1u);
  ASSERT_EQ(info.remoteDSNs[0].size(), 1u);
  EXPECT_EQ(info.remoteDSNs[0][0].name, "farsrc");
  // With data sources, only servers that one reaches are queried.
  ASSERT_EQ(info.localDatabases.size(), 3u);
  // ol_down is neither listed nor marked failed, since no data source reaches it and so it was
  // never queried.
  EXPECT_FALSE(info.localDatabases[0].listed);
  EXPECT_EQ(info.localDatabases[0].failure.code, 0);
  ASSERT_TRUE(info.localDatabases[1].listed);
  ASSERT_EQ(info.localDatabases[1].databases.size(), 2u);
  // stores has the roles clerk and manager; sysmaster has none.
  EXPECT_EQ(info.localDatabases[1].databases[0].roles, (Strings{"clerk", "manager"}));
  EXPECT_TRUE(info.localDatabases[1].databases[1].roles.empty());

  // Natively every local server is queried; a failure is kept with it.
  ASSERT_EQ(GetInformixHomeInfo(ifx.path().c_str(), 0, kInformixInfoDatabases, &info, &error_), 1);
  EXPECT_TRUE(info.localDSNs.empty());
  EXPECT_EQ(info.odbcIniPath, std::nullopt);
  ASSERT_EQ(info.localDatabases.size(), 3u);
  // Each failure is kept with its server, with the tool output as its message, while ol1 between
  // them is still listed.
  EXPECT_EQ(info.localDatabases[0].failure.code, -1);
  EXPECT_STREQ(info.localDatabases[0].failure.message, "shared memory not initialized;for this server");
  EXPECT_TRUE(info.localDatabases[1].listed);
  EXPECT_EQ(info.localDatabases[2].failure.code, -1);
  EXPECT_STREQ(info.localDatabases[2].failure.message, "958: Cannot create temporary table.");
  FreeInformixHomeInfo(&info);
}

TEST_F(InformixHome, ServerOfADataSource) {
  std::string server;
  // The server name comes back as written in odbc.ini, "OL1"; a data source without the key fails
  // with code -1.
  ASSERT_EQ(GetInformixServerFromDSN("ifx1", &server, &error_), 1);
  EXPECT_EQ(server, "OL1");
  EXPECT_EQ(GetInformixServerFromDSN("nokey", &server, &error_), 0);
  EXPECT_EQ(error_.code, -1);
  EXPECT_STREQ(error_.context, "GetInformixServerFromDSN");
  EXPECT_STREQ(error_.message, "servername not found");
  TTextPtr dsns = NewText(), descriptions = NewText();
  // "Ol1" matches ifx1's "OL1" regardless of case; ora is not listed since its description does
  // not name Informix.
  GetInformixServerDSNs("Ol1", dsns.get(), descriptions.get());
  EXPECT_EQ(LinesOf(dsns.get()), (Strings{"ifx1"}));
  EXPECT_EQ(LinesOf(descriptions.get()), (Strings{"Informix 4.10 driver"}));
}

}  // namespace
