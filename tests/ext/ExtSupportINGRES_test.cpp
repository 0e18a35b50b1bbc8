// Ingres discovery: the readers of version.rel and of the tools' output as
// tables of inline texts, and the operations that run the tools against
// fixture installations whose fake tools record how they were called.
#include "ext/ExtSupportINGRES.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtGuards.h"
#include "ext/ExtProgs.h"
#include "tests/support/FakeIngres.h"
#include "tests/support/ProcessSnapshot.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::FakeIngres;

// Each string becomes one line as it stands, with no splitting, so an empty string is a real empty
// line.
TTextPtr TextOf(const std::vector<std::string>& lines) {
  TTextPtr text;
  TText__Create(&text);
  for (const std::string& line : lines) TText__Append(text.get(), line.c_str());
  return text;
}

// A null text yields an empty list.
std::vector<std::string> Lines(const TText* text) {
  std::vector<std::string> lines;
  for (int64_t i = 0; text != nullptr && i < text->count; ++i) lines.emplace_back(text->line(i));
  return lines;
}

TTextPtr NewText() {
  TTextPtr text;
  TText__Create(&text);
  return text;
}

using testsupport::DirectoryEntries;

// Tells an unset variable (nullopt) apart from one set to an empty value.
std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// ---------------------------------------------------------------- parsers

TEST(IngresParsers, VersionFile) {
  const struct {
    std::vector<std::string> lines;
    std::optional<std::string> version;
  } cases[] = {
      {{"II 2.6/0305 (su4.us5/00)"}, "02.06.0305"},
      {{"  II   10.2/12345   (a64.lnx/100)  "}, "10.02.12345"},
      {{"II x.y/z w"}, "00.00.0000"},
      // Only a file of exactly one line counts.
      {{"II 2.6/0305 (su4.us5/00)", ""}, std::nullopt},
      {{"II 2.6/0305 (su4.us5/00)", "II 3.0/0001 (su4.us5/00)"}, std::nullopt},
      {{}, std::nullopt},
      // Exactly three words, the second with "." and then "/".
      {{"II 2.6/0305"}, std::nullopt},
      {{"II 2.6/0305 (su4.us5/00) NPTL"}, std::nullopt},
      {{"II 2.6 (su4.us5/00)"}, std::nullopt},
      {{"II 26/0305 (su4.us5/00)"}, std::nullopt},
      {{"II 2/6.0305 (su4.us5/00)"}, std::nullopt},
  };
  // The failure message prints the lines of the case, since several cases differ only in their
  // number of lines.
  for (const auto& c : cases) {
    TTextPtr lines = TextOf(c.lines);
    EXPECT_EQ(ParseIngresVersionLines(lines.get()), c.version) << testing::PrintToString(c.lines);
  }
}

TEST(IngresParsers, IngprenvValue) {
  // Only a line starting with the exact name and "=" counts: "II_SYSTEMX" and " II_SYSTEM" do not.
  // The value is everything after the first "=", so "/a=b", and the first match wins over
  // "/second".
  TTextPtr lines = TextOf({"II_SYSTEMX=/no", " II_SYSTEM=/no", "II_SYSTEM=/a=b", "II_SYSTEM=/second", "II_EMPTY="});
  EXPECT_EQ(ParseIngprenvValue(lines.get(), "II_SYSTEM"), "/a=b");
  EXPECT_EQ(ParseIngprenvValue(lines.get(), "II_EMPTY"), "");
  EXPECT_EQ(ParseIngprenvValue(lines.get(), "II_MISSING"), "");
  // An empty name, a missing name and a null text all give an empty value, the same as a variable
  // set to nothing.
  EXPECT_EQ(ParseIngprenvValue(lines.get(), ""), "");
  EXPECT_EQ(ParseIngprenvValue(nullptr, "II_SYSTEM"), "");
}

TEST(IngresParsers, VNodesByKind) {
  const std::set<std::string> localHosts = {"localhost", "myhost"};
  // Locality of a host is left to the callback; here it is a lookup in a fixed set.
  auto isLocal = [&localHosts](const char* host) { return localHosts.count(host) > 0; };
  TTextPtr lines = TextOf({
      "Vnode Host Protocol Listen",                        // a heading of four words
      "Global connection alpha myhost tcp_ip II",          // local
      "Global connection beta myhost tcp_ip XX",           // local host, other installation: neither
      "Global connection gamma farhost tcp_ip II",         // remote, whatever its listen address
      "Private connection delta farhost tcp_ip ZZ",        // remote
      "Global connection short myhost tcp_ip",             // five words: ignored
      "Global connection five farhost tcp_ip",             // five words: ignored
      "Private connection Alpha localhost tcp_ip II more", // local
      "Global connection alpha myhost tcp_ip II",          // again: once
      "",
  });
  TTextPtr vnodes = NewText();
  // Local vnodes need a local host and the listen address "II"; "" stands for this installation,
  // and each name appears once. The expected lists are in byte order, so "Alpha" comes before
  // "alpha".
  ParseIngresVNodeLines(lines.get(), kIngresLocal, "II", isLocal, vnodes.get());
  EXPECT_EQ(Lines(vnodes.get()), (std::vector<std::string>{"", "Alpha", "alpha"}));
  // Remote vnodes are those on other hosts whatever their listen address: gamma with II and delta
  // with ZZ.
  ParseIngresVNodeLines(lines.get(), kIngresRemote, "II", isLocal, vnodes.get());
  EXPECT_EQ(Lines(vnodes.get()), (std::vector<std::string>{"delta", "gamma"}));

  // Without any connection the local list is this installation alone.
  TTextPtr none = TextOf({});
  // The same output list is reused, and each call replaces what it held.
  ParseIngresVNodeLines(none.get(), kIngresLocal, "II", isLocal, vnodes.get());
  EXPECT_EQ(Lines(vnodes.get()), (std::vector<std::string>{""}));
  ParseIngresVNodeLines(none.get(), kIngresRemote, "II", isLocal, vnodes.get());
  EXPECT_EQ(Lines(vnodes.get()), (std::vector<std::string>{}));
  // An empty installation code matches no listen address.
  ParseIngresVNodeLines(lines.get(), kIngresLocal, "", isLocal, vnodes.get());
  EXPECT_EQ(Lines(vnodes.get()), (std::vector<std::string>{""}));
}

TEST(IngresParsers, SqlRows) {
  // A one-character string of the separator, used to build the rows.
  const std::string s(1, kIngresColumnSeparator);
  const struct {
    std::vector<std::string> lines;
    std::vector<std::string> rows;
  } cases[] = {
      {{"", s + "name   " + s, "+------+", s + " iidbdb  " + s, s + "a" + s + " b " + s, "(2 rows)"},
       {"iidbdb", "a" + s + "b"}},
      // The heading is the first separator line, wherever it stands; it never becomes a row.
      {{"continue", s + "name" + s}, {}},
      {{s + "name" + s, s + "name" + s}, {"name"}},
      // Lines that do not both start and end with the separator, or are too short.
      {{s + "name" + s, s + "x", "x" + s, s + s, s, s + " " + s}, {""}},
  };
  // One output text serves every case; each parse replaces its rows.
  TTextPtr rows = NewText();
  for (const auto& c : cases) {
    TTextPtr lines = TextOf(c.lines);
    ParseIngresSqlRows(lines.get(), rows.get());
    // A row is the text between the outer separators with its blanks trimmed, inner separators
    // kept: "|a| b |" gives "a|b". s+s is too short and dropped, while s+" "+s gives an empty row.
    EXPECT_EQ(Lines(rows.get()), c.rows) << testing::PrintToString(c.lines);
  }
}

TEST(IngresParsers, CommandLines) {
  // Paths are double-quoted and the command file comes on standard input; a vnode is joined to the
  // database as "vnode::database".
  EXPECT_EQ(IngresNetutilCommandLine("/opt/CA/IngresII", "/w/tmpAbc"),
            "\"/opt/CA/IngresII/ingres/bin/netutil\" -file- <\"/w/tmpAbc\"");
  EXPECT_EQ(IngresSqlCommandLine("/opt/CA/IngresII", "", "iidbdb", "/w/tmpAbc"),
            "\"/opt/CA/IngresII/ingres/bin/sql\" iidbdb -s -v\x01 <\"/w/tmpAbc\"");
  EXPECT_EQ(IngresSqlCommandLine("/opt/CA/IngresII", "nodea", "iidbdb", "/w/tmpAbc"),
            "\"/opt/CA/IngresII/ingres/bin/sql\" nodea::iidbdb -s -v\x01 <\"/w/tmpAbc\"");
  // Inside double quotes, $, ` and " are escaped with a backslash, and the blank in "d b" stays
  // inside one quoted word.
  EXPECT_EQ(IngresSqlCommandLine("/a$b", "n`x`", "d b", "/w/\"t\""),
            "\"/a\\$b/ingres/bin/sql\" \"n\\`x\\`::d b\" -s -v\x01 <\"/w/\\\"t\\\"\"");
}

// ---------------------------------------------------------------- installations

TEST(IngresHomes, CandidatesBelowTheBaseDirectoryInNameOrder) {
  testsupport::TempDir dir;
  FakeIngres(dir / "CA/IngresVW");
  FakeIngres(dir / "CA/IngresII");
  FakeIngres(dir / "CA/Ingres_bad").remove("ingres/bin/sql");
  FakeIngres(dir / "CA/Other");
  FakeIngres(dir / "CA/ingreslower");
  // Here sql is a directory holding a file, so IngresFile is left out.
  FakeIngres(dir / "CA/IngresFile").remove("ingres/bin/sql").file("ingres/bin/sql/x", "");
  ASSERT_EQ(symlink((dir / "CA/IngresII").c_str(), (dir / "CA/IngresLink").c_str()), 0);
  TTextPtr homes = NewText();
  GetIngresHomesIn((dir / "CA").c_str(), homes.get());
  EXPECT_EQ(Lines(homes.get()),
            (std::vector<std::string>{dir / "CA/IngresII", dir / "CA/IngresLink", dir / "CA/IngresVW"}));
  GetIngresHomesIn((dir / "missing").c_str(), homes.get());
  EXPECT_EQ(homes->count, 0);

  // A home without sql fails with ENOENT and names the missing sql; a home that does not exist is
  // named itself.
  ExtError error;
  EXPECT_EQ(CheckIngresHome((dir / "CA/Ingres_bad").c_str(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), dir / "CA/Ingres_bad/ingres/bin/sql");
  EXPECT_EQ(CheckIngresHome((dir / "CA/none").c_str(), &error), 0);
  EXPECT_EQ(std::string(error.context), dir / "CA/none");
  EXPECT_EQ(CheckIngresHome((dir / "CA/IngresII").c_str(), &error), 1);
}

TEST(IngresHomes, LibraryDirectoryAndVersion) {
  testsupport::TempDir dir;
  FakeIngres ingres(dir / "IngresII");
  // Starts as "stale" to prove that a missing lib directory writes nullopt.
  std::optional<std::string> lib = "stale";
  GetIngresLibDir(ingres.path().c_str(), &lib);
  EXPECT_EQ(lib, std::nullopt);
  ingres.libraries();
  GetIngresLibDir(ingres.path().c_str(), &lib);
  EXPECT_EQ(lib, ingres.path() + "/ingres/lib");

  IngresHomeInfo info;
  ASSERT_EQ(InitIngresHomeInfo(&info), 1);
  ExtError error;
  // Without version.rel the read fails with ENOENT.
  EXPECT_EQ(GetIngresVersion(ingres.path().c_str(), &info, &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  ingres.version("II 9.2/0143 (a64.lnx/143)\n");
  EXPECT_EQ(GetIngresVersion(ingres.path().c_str(), &info, &error), 1);
  EXPECT_EQ(info.version, "09.02.0143");
  // A version file of two lines is read, but gives no version.
  ingres.version("II 9.2/0143 (a64.lnx/143)\nII 9.3/0001 (a64.lnx/1)\n");
  // A file of two lines is read successfully but parses to no version, and the earlier version is
  // overwritten with nullopt.
  EXPECT_EQ(GetIngresVersion(ingres.path().c_str(), &info, &error), 1);
  EXPECT_EQ(info.version, std::nullopt);
  FreeIngresHomeInfo(&info);
}

// ---------------------------------------------------------------- tools

using testsupport::ProcessSnapshot;

/// The three variables of the tools, the files behind the standard handles,
/// the SIGCHLD disposition and the number of open descriptors.
ProcessSnapshot Snapshot() { return ProcessSnapshot::Now({"II_SYSTEM", "LD_LIBRARY_PATH"}); }

/// An installation whose tools describe a small net: this installation (code
/// II) reached as nodea and NodeB through this host, another installation on
/// this host (nodex, code XX), two vnodes of other hosts.  The tests work in
/// a temporary current directory, where the temporary files are made.
class IngresTools : public ::testing::Test {
 protected:
  // PATH gets a fixed value so the expected tool PATH is known; II_SYSTEM is set to "/elsewhere"
  // to show the tools get the home while the process keeps its own value.
  void SetUp() override {
    ASSERT_EQ(mkdir(work_.c_str(), 0755), 0);
    ASSERT_TRUE(cwd_.valid());
    ASSERT_EQ(cwd_.Change(work_.c_str(), &error_), 1);
    ASSERT_EQ(path_.Set("/usr/bin:/bin", &error_), 1);
    ASSERT_EQ(system_.Set("/elsewhere", &error_), 1);
    ASSERT_EQ(libraryPath_.Unset(&error_), 1);
    // nodea and NodeB are local with code II, nodex is local with code XX, and far1 and far2 are
    // remote. Databases are keyed by the sql argument, so queries for NodeB and far2 find nothing
    // and fail.
    ingres_.libraries()
        .version("II 10.2/0001 (a64.lnx/100)\n")
        .setting("II_INSTALLATION", "II")
        .setting("II_DATABASE", dir_ / "data")
        .connection("Global", "nodea", "localhost", "II")
        .connection("Global", "far1", "dbfar.invalid", "II")
        .connection("Global", "nodex", "127.0.0.1", "XX")
        .connection("Private", "NodeB", "127.0.0.1", "II")
        .connection("Private", "far2", "dbfar2.invalid", "II")
        .databases("iidbdb", {"iidbdb", "sales"})
        .databases("nodea::iidbdb", {"iidbdb", "sales"})
        .databases("far1::iidbdb", {"iidbdb", "remote1"});
  }
  std::string Home() const { return ingres_.path(); }
  /// Whatever the tools ran, the working directory holds nothing new.
  void ExpectNoLeftovers() const { EXPECT_EQ(DirectoryEntries(work_), std::vector<std::string>{}); }

  testsupport::TempDir dir_;
  // work_ is only a path here; SetUp creates the directory, and ExpectNoLeftovers then expects it
  // empty.
  std::string work_ = dir_ / "work";
  FakeIngres ingres_{dir_ / "IngresII"};
  // The guards put back the directory and the three variables when the fixture is destroyed.
  CurrentDirectoryGuard cwd_;
  EnvironmentVariableGuard path_{"PATH"};
  EnvironmentVariableGuard system_{"II_SYSTEM"};
  EnvironmentVariableGuard libraryPath_{"LD_LIBRARY_PATH"};
  ExtError error_{};
};

TEST_F(IngresTools, CommandRunsWithTheInstallationsEnvironment) {
  const ProcessSnapshot before = Snapshot();
  TTextPtr output = NewText();
  // The command is passed as a complete shell string, with the tool path quoted by the caller.
  const std::string ingprenv = "\"" + Home() + "/ingres/bin/ingprenv\"";
  ASSERT_EQ(RunIngresCommand(Home().c_str(), (ingprenv + " -x").c_str(), output.get(), &error_), 1) << error_.message;
  EXPECT_EQ(Lines(output.get()),
            (std::vector<std::string>{"II_INSTALLATION=II", "II_DATABASE=" + dir_ / "data"}));
  // The tool sees II_SYSTEM as the home, the bin directory in front of PATH and the lib directory
  // as LD_LIBRARY_PATH.
  EXPECT_EQ(ingres_.calls(), "ingprenv [-x]\n"
                             "  II_SYSTEM=" + Home() + "\n"
                             "  PATH=" + Home() + "/ingres/bin:/usr/bin:/bin\n"
                             "  LD_LIBRARY_PATH=" + Home() + "/ingres/lib\n");
  EXPECT_TRUE(Snapshot() == before);

  // No lib directory: LD_LIBRARY_PATH stays as it was; no PATH: the bin
  // directory alone; a previous library path stays behind the lib directory.
  ingres_.clearCalls();
  ingres_.remove("ingres/lib");
  // Unsetting PATH checks that the bin directory alone then becomes PATH.
  ASSERT_EQ(path_.Unset(&error_), 1);
  ASSERT_EQ(RunIngresCommand(Home().c_str(), ingprenv.c_str(), output.get(), &error_), 1) << error_.message;
  ingres_.libraries();
  // A library path already set stays after the lib directory.
  ASSERT_EQ(libraryPath_.Set("/usr/local/lib", &error_), 1);
  ASSERT_EQ(RunIngresCommand(Home().c_str(), ingprenv.c_str(), output.get(), &error_), 1) << error_.message;
  EXPECT_EQ(ingres_.calls(), "ingprenv\n"
                             "  II_SYSTEM=" + Home() + "\n"
                             "  PATH=" + Home() + "/ingres/bin\n"
                             "  LD_LIBRARY_PATH=<unset>\n"
                             "ingprenv\n"
                             "  II_SYSTEM=" + Home() + "\n"
                             "  PATH=" + Home() + "/ingres/bin\n"
                             "  LD_LIBRARY_PATH=" + Home() + "/ingres/lib:/usr/local/lib\n");
  // After the runs the process variables are as the test left them: PATH unset, the library path
  // as set, II_SYSTEM still "/elsewhere".
  EXPECT_EQ(Variable("PATH"), std::nullopt);
  EXPECT_EQ(Variable("LD_LIBRARY_PATH"), "/usr/local/lib");
  EXPECT_EQ(Variable("II_SYSTEM"), "/elsewhere");
}

// When the tool writes to standard error, that alone becomes the message and "out" is dropped;
// with standard error empty, standard output is used. Lines are joined with ";".
TEST_F(IngresTools, FailuresCarryTheCommandAndWhatTheToolSaid) {
  const std::string ingprenv = "\"" + Home() + "/ingres/bin/ingprenv\"";
  const struct {
    std::string errors, output, message;
  } cases[] = {
      {"E_CL0001 first\nsecond\n", "out\n", "E_CL0001 first;second"},
      {"", "only\nstdout\n", "only;stdout"},
  };
  TTextPtr output = NewText();
  for (const auto& c : cases) {
    // heal resets the fake before each case, so only that case's failure is active.
    ingres_.heal("ingprenv").fail("ingprenv", c.errors, c.output);
    TText__Add(output.get(), "stale");
    EXPECT_EQ(RunIngresCommand(Home().c_str(), ingprenv.c_str(), output.get(), &error_), 0);
    EXPECT_EQ(error_.code, -1);
    EXPECT_EQ(error_.context, ingprenv);
    EXPECT_STREQ(error_.message, c.message.c_str());
    // The "stale" line is gone: a failed command leaves no output.
    EXPECT_EQ(output->count, 0);
  }
  // A search path beyond the limit fails before anything runs.
  ingres_.clearCalls();
  // A PATH of 1101 characters is beyond the limit; the call fails with no tool run and II_SYSTEM
  // left untouched.
  ASSERT_EQ(path_.Set(("/" + std::string(1100, 'p')).c_str(), &error_), 1);
  EXPECT_EQ(RunIngresCommand(Home().c_str(), ingprenv.c_str(), output.get(), &error_), 0);
  EXPECT_STREQ(error_.message, "Path too long");
  EXPECT_EQ(ingres_.calls(), "");
  EXPECT_EQ(Variable("II_SYSTEM"), "/elsewhere");
}

// A name ingprenv does not print gives an empty value and success; an empty name runs nothing.
TEST_F(IngresTools, SettingsFromIngprenv) {
  std::string value = "stale";
  ASSERT_EQ(GetIngprenvValue(Home().c_str(), "II_INSTALLATION", &value, &error_), 1);
  EXPECT_EQ(value, "II");
  ASSERT_EQ(GetIngprenvValue(Home().c_str(), "II_NONE", &value, &error_), 1);
  EXPECT_EQ(value, "");
  ingres_.clearCalls();
  ASSERT_EQ(GetIngprenvValue(Home().c_str(), "", &value, &error_), 1);
  EXPECT_EQ(ingres_.calls(), "");  // nothing to ask
  // A failing ingprenv makes the lookup fail with its error output as message.
  ingres_.fail("ingprenv", "E_ST0001 no installation\n");
  EXPECT_EQ(GetIngprenvValue(Home().c_str(), "II_INSTALLATION", &value, &error_), 0);
  EXPECT_STREQ(error_.message, "E_ST0001 no installation");
}

TEST_F(IngresTools, VNodesThroughNetutilCommandFiles) {
  TTextPtr vnodes = NewText();
  // nodex is left out because it has code XX; "" for this installation comes first.
  ASSERT_EQ(GetIngresVNodes(Home().c_str(), kIngresLocal, vnodes.get(), &error_), 1) << error_.message;
  EXPECT_EQ(Lines(vnodes.get()), (std::vector<std::string>{"", "NodeB", "nodea"}));
  const std::string calls = ingres_.calls();
  // ingprenv first, then one netutil run per command, each given its command
  // in a file on standard input.
  const std::string netutil = "netutil [-file-]\n  input=";
  // ingprenv runs first, then netutil once for the global and once for the private connections,
  // each reading its command from a file on standard input.
  ASSERT_EQ(calls.rfind("ingprenv\n", 0), 0u) << calls;
  const std::size_t global = calls.find(netutil + "show global connection * * * *\n");
  const std::size_t priv = calls.find(netutil + "show private connection * * * *\n");
  EXPECT_NE(global, std::string::npos) << calls;
  EXPECT_NE(priv, std::string::npos) << calls;
  EXPECT_LT(global, priv);
  // The command files are removed after each run.
  ExpectNoLeftovers();

  ASSERT_EQ(GetIngresVNodes(Home().c_str(), kIngresRemote, vnodes.get(), &error_), 1) << error_.message;
  EXPECT_EQ(Lines(vnodes.get()), (std::vector<std::string>{"far1", "far2"}));

  // The private command fails: the whole listing fails, the file is gone.
  ingres_.file("ingres/bin/netutil.private", "");
  ingres_.file("ingres/bin/netutil.global", "Global connection nodea localhost tcp_ip II\n");
  ingres_.remove("ingres/bin/netutil.private");
  ingres_.fail("netutil", "E_GC0002 name server down\n");
  TText__Add(vnodes.get(), "stale");
  EXPECT_EQ(GetIngresVNodes(Home().c_str(), kIngresLocal, vnodes.get(), &error_), 0);
  EXPECT_STREQ(error_.message, "E_GC0002 name server down");
  // The "stale" line is gone, so a failed listing leaves the output empty.
  EXPECT_EQ(vnodes->count, 0);
  ExpectNoLeftovers();
  // So does ingprenv, before netutil runs.
  ingres_.heal("netutil").fail("ingprenv", "E_ST0001 no installation\n");
  // Calls are cleared so the log shows netutil never ran once ingprenv failed.
  ingres_.clearCalls();
  EXPECT_EQ(GetIngresVNodes(Home().c_str(), kIngresLocal, vnodes.get(), &error_), 0);
  EXPECT_EQ(ingres_.calls().find("netutil"), std::string::npos);
  ExpectNoLeftovers();
}

TEST_F(IngresTools, VNodeLocality) {
  const struct {
    const char* vnode;
    int result;
    int local;
  } cases[] = {
      {"", 1, 1}, {"nodea", 1, 1}, {"NODEA", 1, 1}, {"nodeb", 1, 1}, {"far2", 1, 0}, {"FAR1", 1, 0},
      {"nodex", 0, 0},  // this host, another installation
      {"nowhere", 0, 0},
  };
  for (const auto& c : cases) {
    int local = -1;
    // Names compare without case: NODEA and FAR1 are found; "" is local. nodex, of another
    // installation, counts as not found, with code -1, the vnode as context and "VNode not found".
    EXPECT_EQ(IsIngresVNodeLocal(Home().c_str(), c.vnode, &local, &error_), c.result) << c.vnode;
    EXPECT_EQ(local, c.local) << c.vnode;
    if (c.result == 0) {
      EXPECT_EQ(error_.code, -1);
      EXPECT_STREQ(error_.context, c.vnode);
      EXPECT_STREQ(error_.message, "VNode not found");
    }
  }
  // A netutil failure makes the check fail with netutil's message, even for a known vnode.
  ingres_.fail("netutil", "E_GC0002 name server down\n");
  int local = -1;
  EXPECT_EQ(IsIngresVNodeLocal(Home().c_str(), "nodea", &local, &error_), 0);
  EXPECT_STREQ(error_.message, "E_GC0002 name server down");
}

// The statement goes to sql as a script on standard input with "\g" appended; the arguments are
// vnode::database, -s and -v with the \x01 separator.
TEST_F(IngresTools, SqlScriptsAndRows) {
  TTextPtr rows = NewText();
  ASSERT_EQ(RunIngresSQL(Home().c_str(), "nodea", "iidbdb", "select name from iidatabase order by name", rows.get(),
                         &error_),
            1)
      << error_.message;
  EXPECT_EQ(Lines(rows.get()), (std::vector<std::string>{"iidbdb", "sales"}));
  // Only the log up to the environment lines is compared, i.e. the arguments and the input.
  EXPECT_EQ(ingres_.calls().substr(0, ingres_.calls().find("  II_SYSTEM")),
            "sql [nodea::iidbdb] [-s] [-v\x01]\n  input=select name from iidatabase order by name\\g\n");
  ExpectNoLeftovers();
  // far2 has no databases in the fake, so sql fails; the message begins with the tool's lines
  // joined by ";", and the rows are left empty.
  EXPECT_EQ(RunIngresSQL(Home().c_str(), "far2", "iidbdb", "select 1", rows.get(), &error_), 0);
  EXPECT_EQ(error_.code, -1);
  EXPECT_EQ(std::string(error_.message).find("E_LC0001 GCA protocol service (GCA_REQUEST) failure.;E_US0010"), 0u)
      << error_.message;
  EXPECT_EQ(rows->count, 0);
  ExpectNoLeftovers();
}

TEST_F(IngresTools, DatabasesWithTheDataDirectoryFallback) {
  for (const char* name : {"zeta", "beta", "iidbdb"}) {
    ASSERT_EQ(MakeDirectories((dir_ / "data/ingres/data/default/" + name).c_str(), &error_), 1);
  }
  // A regular file among the directories checks that only directories count as databases.
  testsupport::WriteFile(dir_ / "data/ingres/data/default/file", "");
  TTextPtr databases = NewText();
  const struct {
    const char* vnode;
    std::vector<std::string> databases;
  } cases[] = {
      {"", {"iidbdb", "sales"}},
      {"far1", {"iidbdb", "remote1"}},
      // Query failed, local vnode: the database directories, by name.
      {"NodeB", {"beta", "iidbdb", "zeta"}},
      // Query failed, remote or unknown vnode: nothing known, no failure.
      {"far2", {}},
      {"nowhere", {}},
  };
  // Every case returns 1: when the query fails, a local vnode falls back to the directories below
  // II_DATABASE/ingres/data/default, and a remote or unknown one gets an empty list.
  for (const auto& c : cases) {
    ASSERT_EQ(GetIngresDatabases(Home().c_str(), c.vnode, databases.get(), &error_), 1) << c.vnode;
    EXPECT_EQ(Lines(databases.get()), c.databases) << c.vnode;
  }
  // The remote failure stays in the error record.
  EXPECT_EQ(error_.code, -1);
  // The error left from the last case names the failed "nowhere::iidbdb" command, though the call
  // succeeded.
  EXPECT_NE(std::string(error_.context).find("nowhere::iidbdb"), std::string::npos) << error_.context;

  // Local, but no data directory, or no II_DATABASE at all: a failure.
  testsupport::RemoveTree(dir_ / "data");
  // With the data directory gone the fallback fails, naming the directory it could not read.
  EXPECT_EQ(GetIngresDatabases(Home().c_str(), "NodeB", databases.get(), &error_), 0);
  EXPECT_EQ(std::string(error_.context), dir_ / "data/ingres/data/default");
  // The settings rebuilt without II_DATABASE make the fallback fail with the variable's name as
  // context.
  ingres_.remove("ingres/bin/ingprenv.out").setting("II_INSTALLATION", "II");
  EXPECT_EQ(GetIngresDatabases(Home().c_str(), "NodeB", databases.get(), &error_), 0);
  EXPECT_STREQ(error_.context, "II_DATABASE");
  ExpectNoLeftovers();
}

/// A name that would run a command if it reached the shell unquoted (no
/// blank in it, so that it can be one word of the tools' output).
constexpr const char* kHostile = "a\"b$(touch${IFS}pwned)`touch${IFS}pwned2`$HOME;x";

TEST_F(IngresTools, HostileNamesRunNothing) {
  // The installation, the current directory (where the temporary files are
  // made), the vnode and the database all hold shell syntax.
  testsupport::TempDir other;
  // The home, work directory, vnode and database all hold the shell syntax of kHostile.
  const std::string home = other / (std::string("Ingres") + kHostile);
  FakeIngres hostile(home);
  hostile.setting("II_INSTALLATION", "II")
      .connection("Global", kHostile, "localhost", "II")
      .databases(std::string(kHostile) + "::" + kHostile, {"iidbdb", "x"});
  const std::string work = other / kHostile;
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  CurrentDirectoryGuard cwd;
  ASSERT_EQ(cwd.Change(work.c_str(), &error_), 1);

  TTextPtr rows = NewText();
  ASSERT_EQ(RunIngresSQL(home.c_str(), kHostile, kHostile, "select 1", rows.get(), &error_), 1) << error_.message;
  EXPECT_EQ(Lines(rows.get()), (std::vector<std::string>{"iidbdb", "x"}));
  TTextPtr vnodes = NewText();
  ASSERT_EQ(GetIngresVNodes(home.c_str(), kIngresLocal, vnodes.get(), &error_), 1) << error_.message;
  // The vnode comes back from the listing unchanged, after "".
  EXPECT_EQ(Lines(vnodes.get()), (std::vector<std::string>{"", kHostile}));
  EXPECT_EQ(hostile.calls().rfind(std::string("sql [") + kHostile + "::" + kHostile + "] [-s]", 0), 0u)
      << hostile.calls();
  EXPECT_NE(hostile.calls().find("II_SYSTEM=" + home + "\n"), std::string::npos);
  // Neither marker file appears in any directory a stray command could have used as its current
  // directory.
  for (const std::string& place : {work, other.path(), work_}) {
    for (const std::string& entry : DirectoryEntries(place)) {
      EXPECT_TRUE(entry != "pwned" && entry != "pwned2") << place;
    }
  }
  EXPECT_EQ(DirectoryEntries(work), std::vector<std::string>{});
}

TEST_F(IngresTools, ProcessStateIsRestoredAfterEveryToolCall) {
  const std::string home = Home();
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"RunIngresCommand", [&] {
         TTextPtr out = NewText();
         RunIngresCommand(home.c_str(), ("\"" + home + "/ingres/bin/ingprenv\"").c_str(), out.get(), &error_);
       }},
      {"RunIngresCommand signal", [&] {
         TTextPtr out = NewText();
         // The shell of the command kills itself, checking that state comes back when the child
         // dies by a signal.
         RunIngresCommand(home.c_str(), "kill -9 $$", out.get(), &error_);
       }},
      {"GetIngprenvValue", [&] {
         std::string value;
         GetIngprenvValue(home.c_str(), "II_INSTALLATION", &value, &error_);
       }},
      {"GetIngresVNodes", [&] {
         TTextPtr out = NewText();
         GetIngresVNodes(home.c_str(), kIngresLocal, out.get(), &error_);
       }},
      {"IsIngresVNodeLocal", [&] {
         int local = 0;
         IsIngresVNodeLocal(home.c_str(), "nowhere", &local, &error_);
       }},
      {"RunIngresSQL", [&] {
         TTextPtr out = NewText();
         RunIngresSQL(home.c_str(), "far2", "iidbdb", "select 1", out.get(), &error_);
       }},
      {"GetIngresDatabases", [&] {
         TTextPtr out = NewText();
         GetIngresDatabases(home.c_str(), "NodeB", out.get(), &error_);
       }},
      {"GetIngresHomeInfo", [&] {
         IngresHomeInfo info;
         GetIngresHomeInfo(home.c_str(), 2, &info, &error_);
         FreeIngresHomeInfo(&info);
       }},
  };
  // Every call with working tools, then with each tool failing; with a
  // SIGCHLD handler that is not the default.
  SigchldGuard ignored(SIG_IGN);
  // The first round has every tool working; each later round makes one tool fail and heals it
  // afterwards.
  for (const char* broken : {"", "ingprenv", "netutil", "sql"}) {
    if (*broken != '\0') ingres_.fail(broken, "E_XX0000 broken\n");
    for (const auto& [name, call] : calls) {
      const ProcessSnapshot before = Snapshot();
      call();
      EXPECT_TRUE(Snapshot() == before) << name << ", broken: " << broken;
      EXPECT_EQ(DirectoryEntries(work_), std::vector<std::string>{}) << name << ", broken: " << broken;
    }
    if (*broken != '\0') ingres_.heal(broken);
  }
}

// ---------------------------------------------------------------- data sources and the record

/// The ODBC configuration of the data-source tests: Ingres data sources
/// through each kind of vnode, one without server, one of another driver.
class IngresSources : public IngresTools {
 protected:
  void SetUp() override {
    IngresTools::SetUp();
    // The driver only has to exist, so the installation's sql file serves.
    const std::string driver = Home() + "/ingres/bin/sql";  // any existing file will do
    const std::string ini = dir_ / "odbc.ini";
    // loc and self reach local vnodes, far and b remote ones; noserver has no server key, unknown
    // names no vnode, and maria uses another driver. The key is written in several cases.
    testsupport::WriteFile(ini, "[ODBC Data Sources]\n"
                                "loc = Ingres 10.2\n"
                                "far = INGRES driver\n"
                                "self = Ingres\n"
                                "noserver = Ingres\n"
                                "unknown = Ingres\n"
                                "maria = MariaDB\n"
                                "b = Ingres\n"
                                "\n[loc]\nDriver = " + driver + "\nServer = nodea\n"
                                "\n[far]\nDriver = " + driver + "\nserver = far2\n"
                                "\n[self]\nDriver = " + driver + "\nSERVER = NodeB\n"
                                "\n[noserver]\nDriver = " + driver + "\nDatabase = x\n"
                                "\n[unknown]\nDriver = " + driver + "\nserver = nowhere\n"
                                "\n[maria]\nDriver = " + driver + "\nserver = nodea\n"
                                "\n[b]\nDriver = " + driver + "\nserver = far1\n");
    ASSERT_EQ(odbcIni_.Set(ini.c_str(), &error_), 1);
  }
  EnvironmentVariableGuard odbcIni_{"ODBCINI"};
};

// The vnode is returned as written in odbc.ini.
TEST_F(IngresSources, VNodeOfADataSource) {
  std::string vnode;
  ASSERT_EQ(GetIngresVNodeFromDSN("self", &vnode, &error_), 1);
  EXPECT_EQ(vnode, "NodeB");
  // A data source without a server key fails with code -1; one missing from odbc.ini fails with
  // ENOENT.
  EXPECT_EQ(GetIngresVNodeFromDSN("noserver", &vnode, &error_), 0);
  EXPECT_EQ(error_.code, -1);
  EXPECT_STREQ(error_.context, "GetIngresVNodeFromDSN");
  EXPECT_STREQ(error_.message, "server not found");
  EXPECT_EQ(GetIngresVNodeFromDSN("missing", &vnode, &error_), 0);
  EXPECT_EQ(error_.code, ENOENT);
}

// Data sources come in odbc.ini order, so far precedes b; noserver, unknown and maria appear in
// neither list.
TEST_F(IngresSources, DataSourcesByKind) {
  TTextPtr dsns = NewText(), descriptions = NewText();
  GetIngresDSNs(Home().c_str(), kIngresLocal, dsns.get(), descriptions.get());
  EXPECT_EQ(Lines(dsns.get()), (std::vector<std::string>{"loc", "self"}));
  EXPECT_EQ(Lines(descriptions.get()), (std::vector<std::string>{"Ingres 10.2", "Ingres"}));
  GetIngresDSNs(Home().c_str(), kIngresRemote, dsns.get(), descriptions.get());
  EXPECT_EQ(Lines(dsns.get()), (std::vector<std::string>{"far", "b"}));
  ExpectNoLeftovers();
}

TEST_F(IngresSources, RecordOfTheWholeInstallation) {
  for (const char* name : {"zeta", "beta"}) {
    ASSERT_EQ(MakeDirectories((dir_ / "data/ingres/data/default/" + name).c_str(), &error_), 1);
  }
  using Databases = std::vector<IngresDatabases>;
  const std::vector<std::string> both = {"iidbdb", "sales"};
  IngresHomeInfo info;
  // Scope 2 asks for everything: version, vnodes, data sources and the databases of each.
  ASSERT_EQ(GetIngresHomeInfo(Home().c_str(), 2, &info, &error_), 1) << error_.message;
  EXPECT_EQ(info.version, "10.02.0001");
  EXPECT_EQ(info.libraryDirectory, Home() + "/ingres/lib");
  EXPECT_EQ(info.odbcIniPath, dir_ / "odbc.ini");
  EXPECT_EQ(Lines(info.localVNodes.get()), (std::vector<std::string>{"", "NodeB", "nodea"}));
  // Databases are parallel to the local vnodes: "" and nodea answer, and NodeB falls back to its
  // two directories.
  EXPECT_EQ(info.localVNodeDatabases,
            (Databases{both, std::vector<std::string>{"beta", "zeta"}, both}));
  // far1 answers while far2 fails, and far2 gets an empty list rather than a failure.
  EXPECT_EQ(Lines(info.remoteVNodes.get()), (std::vector<std::string>{"far1", "far2"}));
  EXPECT_EQ(info.remoteVNodeDatabases, (Databases{std::vector<std::string>{"iidbdb", "remote1"},
                                                  std::vector<std::string>{}}));
  EXPECT_EQ(Lines(info.localDSNs.get()), (std::vector<std::string>{"loc", "self"}));
  EXPECT_EQ(Lines(info.localDSNDescriptions.get()), (std::vector<std::string>{"Ingres 10.2", "Ingres"}));
  // Each data source carries its vnode as written and the databases of that vnode.
  EXPECT_EQ(Lines(info.localDSNVNodes.get()), (std::vector<std::string>{"nodea", "NodeB"}));
  EXPECT_EQ(info.localDSNDatabases, (Databases{both, std::vector<std::string>{"beta", "zeta"}}));
  EXPECT_EQ(Lines(info.remoteDSNs.get()), (std::vector<std::string>{"far", "b"}));
  EXPECT_EQ(Lines(info.remoteDSNVNodes.get()), (std::vector<std::string>{"far2", "far1"}));
  EXPECT_EQ(info.remoteDSNDatabases, (Databases{std::vector<std::string>{},
                                                std::vector<std::string>{"iidbdb", "remote1"}}));
  // Each tool ran once per question: ingprenv once, netutil per command,
  // sql per distinct vnode.
  const std::string calls = ingres_.calls();
  // Counts a name only at the start of a line, so the indented input and variable lines are not
  // counted; ++at moves past each match.
  auto count = [&calls](const std::string& start) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = calls.find(start, at)) != std::string::npos; ++at) {
      if (at == 0 || calls[at - 1] == '\n') ++n;
    }
    return n;
  };
  EXPECT_EQ(count("ingprenv"), 1u) << calls;
  EXPECT_EQ(count("netutil"), 2u) << calls;
  // Five sql runs, one per distinct vnode ("", nodea, NodeB, far1, far2); the data sources reuse
  // those results.
  EXPECT_EQ(count("sql"), 5u) << calls;
  ExpectNoLeftovers();

  // Scope 1: no version needed; local lists stay empty.
  ingres_.remove("ingres/version.rel");
  // Scope 1 succeeds without version.rel, leaves the version and local lists empty, and still
  // lists the remote vnodes.
  ASSERT_EQ(GetIngresHomeInfo(Home().c_str(), 1, &info, &error_), 1) << error_.message;
  EXPECT_EQ(info.version, std::nullopt);
  EXPECT_EQ(info.localVNodes->count, 0);
  EXPECT_EQ(info.localDSNs->count, 0);
  EXPECT_EQ(Lines(info.remoteVNodes.get()), (std::vector<std::string>{"far1", "far2"}));
  // Scope 0 needs the version file.
  EXPECT_EQ(GetIngresHomeInfo(Home().c_str(), 0, &info, &error_), 0);
  // Scope 0 fails without the version file, naming it.
  EXPECT_EQ(std::string(error_.context), Home() + "/ingres/version.rel");
  ingres_.version("II 10.2/0001 (a64.lnx/100)\n");

  // Broken net configuration: the installation is still described.
  ingres_.fail("netutil", "E_GC0002 name server down\n");
  // With netutil failing the call still returns 1 and keeps the version, but every vnode and
  // data-source list is empty.
  ASSERT_EQ(GetIngresHomeInfo(Home().c_str(), 2, &info, &error_), 1) << error_.message;
  EXPECT_EQ(info.version, "10.02.0001");
  EXPECT_EQ(info.localVNodes->count + info.remoteVNodes->count + info.localDSNs->count + info.remoteDSNs->count, 0);
  FreeIngresHomeInfo(&info);
}

TEST_F(IngresSources, EachReportAsksOnlyWhatItShows) {
  IngresHomeInfo info;
  // The ODBC report lists no vnode's databases, only those of the data sources.
  ASSERT_EQ(GetIngresHomeInfoParts(Home().c_str(), 2, kIngresInfoDataSources, &info, &error_), 1);
  // With only the data-source part, each of the three local vnodes holds nullopt, and "sql
  // [iidbdb]" never runs.
  EXPECT_EQ(info.localVNodeDatabases, (std::vector<IngresDatabases>(3, std::nullopt)));
  EXPECT_EQ(Lines(info.localDSNs.get()), (std::vector<std::string>{"loc", "self"}));
  EXPECT_EQ(ingres_.calls().find("sql [iidbdb]"), std::string::npos);
  // The native report looks for no data source.
  ASSERT_EQ(GetIngresHomeInfoParts(Home().c_str(), 2, kIngresInfoVNodes, &info, &error_), 1);
  // The vnode part leaves the odbc.ini path unset and the data-source lists empty.
  EXPECT_EQ(info.odbcIniPath, std::nullopt);
  EXPECT_EQ(info.localDSNs->count + info.remoteDSNs->count, 0);
  // Without Ingres data sources the ODBC report runs no tool at all.
  ingres_.clearCalls();
  // An odbc.ini without Ingres data sources; the empty log afterwards shows no tool ran, not even
  // ingprenv.
  testsupport::WriteFile(dir_ / "odbc.ini", "[ODBC Data Sources]\nmaria = MariaDB\n\n[maria]\nDriver = " + Home() +
                                                "/ingres/bin/sql\n");
  ASSERT_EQ(GetIngresHomeInfoParts(Home().c_str(), 2, kIngresInfoDataSources, &info, &error_), 1);
  EXPECT_EQ(ingres_.calls(), "");
  FreeIngresHomeInfo(&info);
}

}  // namespace
