// Oracle discovery: the oratab, oraInst.loc, tnsnames.ora, listener.ora and
// unix.rgs readers over text, and the operations over a fake home copied
// from tests/fixtures/oracle/home into a temporary directory.  The readers
// of the fixed system paths run on a fake machine.
#include "ext/ExtSupportORACLE.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtGuards.h"
#include "tests/support/FakeMachine.h"
#include "tests/support/FakeOracle.h"
#include "tests/support/FakeVse.h"
#include "tests/support/HostileFile.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FakeMachine;
using testsupport::FakeVse;
using testsupport::TempDir;
using testsupport::TnsEntry;
using testsupport::WriteFile;
using Strings = std::vector<std::string>;

const std::string kFixtureHome = std::string(OMBREL_FIXTURES) + "/oracle/home";

// Creates an empty text. A create result other than 1 is recorded as a test failure without
// stopping the test, and the pointer is returned either way.
TTextPtr NewText() {
  TTextPtr text;
  EXPECT_EQ(TText__Create(&text), 1);
  return text;
}

/// The lines of a text as the file loader gives them.
TTextPtr TextOf(const std::string& content) {
  // Splits on '\n' only. Because the loop stops once start reaches the end, a trailing newline
  // adds no empty last line: "a\n\nb\n" gives "a", "", "b", and an empty string gives no lines at
  // all.
  TTextPtr text = NewText();
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    TText__Add(text.get(), content.substr(start, end - start).c_str());
    start = end + 1;
  }
  return text;
}

// Copies every line into a vector so that EXPECT_EQ can compare whole lists and print both sides
// when they differ.
Strings LinesOf(const TText* text) {
  Strings lines;
  for (int64_t i = 0; i < text->count; ++i) lines.push_back(text->str(i));
  return lines;
}

/// A copy of the fixture home in a temporary directory.
std::string CopyHome(const TempDir& dir, const std::string& name = "home") {
  // By default the copy lands at dir/home. Tests that need several homes pass distinct names so
  // the copies do not collide. The copy exists because many tests delete or rewrite files inside
  // the home, and the shared fixture must stay untouched.
  const std::string home = dir / name;
  fs::copy(kFixtureHome, home, fs::copy_options::recursive);
  return home;
}

// ---------------------------------------------------------------- tnsnames.ora

struct TnsCase {
  // Labels the case in every failure message.
  const char* name;
  std::string text;
  // The three expected lists run in step: line i of each belongs to alias i, with "" where the
  // entry has no host or no id.
  Strings aliases, hosts, ids;
  // The expected return value: 1 for a parse that ends cleanly, 0 for a syntax error.
  int result;
};

TEST(ParseOracleTnsNames, ParenthesisParserCases) {
  // deep nests 100 parentheses and depth99 nests 99, so the pair pins the depth limit from both
  // sides. Neither has an ADDRESS, so both produce empty host and id lines.
  const std::string deep = "DEEP = " + std::string(100, '(') + std::string(100, ')') + "\n";
  const std::string depth99 = "EDGE = " + std::string(99, '(') + "X=Y" + std::string(99, ')') + "\n";
  // Some of the less obvious expectations. In the "F" case, "ab" sits on one line and "cd" on the
  // next, and only "cd" is kept. In "D", SID=old is overwritten by SERVICE_NAME=new. In "H", the
  // unbalanced OPEN entry at the end is dropped without failing. In the last case, the stray ")"
  // stops parsing, so LATE is never read.
  const std::vector<TnsCase> cases = {
      {"one line", "A = (DESCRIPTION = (ADDRESS = (HOST = h1)(PORT = 1))(CONNECT_DATA = (SID = S1)))\n",
       {"A"}, {"h1"}, {"S1"}, 1},
      {"over several lines",
       "B.WORLD =\n  (DESCRIPTION =\n    (ADDRESS =\n      (HOST = h2)\n    )\n"
       "    (CONNECT_DATA =\n      (SERVICE_NAME = svc)\n    )\n  )\n",
       {"B.WORLD"}, {"h2"}, {"svc"}, 1},
      {"# inside a value and comment lines",
       "# X = (ADDRESS = (HOST = commented))\n  # indented comment\nC = (ADDRESS = (HOST = db#1))\n",
       {"C"}, {"db#1"}, {""}, 1},
      {"first address wins, last service id wins",
       "D = (DESCRIPTION = (ADDRESS_LIST = (ADDRESS = (HOST = first))(ADDRESS = (HOST = second)))"
       "(CONNECT_DATA = (SID = old)(SERVICE_NAME = new)))\n",
       {"D"}, {"first"}, {"new"}, 1},
      {"keywords without regard to case", "e = (description = (address = (host = lower))(connect_data = (sid = s)))\n",
       {"e"}, {"lower"}, {"s"}, 1},
      {"a value cannot span lines", "F = (ADDRESS = (HOST = ab\ncd))\n", {"F"}, {"cd"}, {""}, 1},
      {"HOST outside ADDRESS is no host", "G = (DESCRIPTION = (HOST = nowhere))\n", {"G"}, {""}, {""}, 1},
      {"entries in step, an open entry at the end dropped",
       "H1 = (ADDRESS = (HOST = a))\nH2 = (CONNECT_DATA = (SID = b))\nOPEN = (ADDRESS = (HOST = c)\n",
       {"H1", "H2"}, {"a", ""}, {"", "b"}, 1},
      {"depth 99 is allowed", depth99, {"EDGE"}, {""}, {""}, 1},
      {"depth over 99 fails, completed entries stay",
       "OK = (ADDRESS = (HOST = kept))\n" + deep, {"OK"}, {"kept"}, {""}, 0},
      {"unmatched ) fails, completed entries stay",
       "OK = (ADDRESS = (HOST = kept))\n)\nLATE = (ADDRESS = (HOST = lost))\n", {"OK"}, {"kept"}, {""}, 0},
  };
  for (const auto& c : cases) {
    TTextPtr aliases = NewText(), hosts = NewText(), ids = NewText();
    // The text is seeded with "stale", yet no expected list contains it. This checks that the
    // parser empties its outputs before filling them.
    TText__Add(aliases.get(), "stale");
    ExtError error;
    TTextPtr lines = TextOf(c.text);
    EXPECT_EQ(ParseOracleTnsNamesLines(lines.get(), aliases.get(), hosts.get(), ids.get(), &error), c.result)
        << c.name;
    EXPECT_EQ(LinesOf(aliases.get()), c.aliases) << c.name;
    EXPECT_EQ(LinesOf(hosts.get()), c.hosts) << c.name;
    EXPECT_EQ(LinesOf(ids.get()), c.ids) << c.name;
    // A failing case must carry the syntax error code and name the tnsnames parser as the context.
    // A passing case leaves the error code at 0.
    if (c.result == 0) {
      EXPECT_EQ(error.code, kOracleNetSyntaxError) << c.name;
      EXPECT_STREQ(error.context, "ParseOracleTnsNames") << c.name;
    } else {
      EXPECT_EQ(error.code, 0) << c.name;
    }
  }
}

// ---------------------------------------------------------------- listener.ora

TEST(ParseOracleListener, SidDescriptionsOfTheListenerForThisHome) {
  // Only descriptions under SID_LIST_LISTENER count, and the list name is matched regardless of
  // case, which is why the lowercase entry supplies S5. A description counts if its ORACLE_HOME is
  // this home or it gives no home: S2 names another home, and S4 sits under another list name.
  // GLOBAL_DBNAME becomes the name, or "" when absent, as for S3.
  const char* text =
      "LISTENER = (DESCRIPTION = (ADDRESS = (HOST = h)))\n"
      "SID_LIST_LISTENER =\n"
      "  (SID_LIST =\n"
      "    (SID_DESC = (GLOBAL_DBNAME = g1)(ORACLE_HOME = /this)(SID_NAME = S1))\n"
      "    (SID_DESC = (GLOBAL_DBNAME = g2)(ORACLE_HOME = /other)(SID_NAME = S2))\n"
      "    (SID_DESC = (SID_NAME = S3))\n"
      "  )\n"
      "SID_LIST_OTHER = (SID_LIST = (SID_DESC = (SID_NAME = S4)))\n"
      "sid_list_listener = (SID_LIST = (SID_DESC = (GLOBAL_DBNAME = g5)(SID_NAME = S5)))\n";
  // This predicate stands in for the home comparison that ParseOracleListener makes against real
  // files.
  auto isThisHome = [](const char* home) { return std::string(home) == "/this"; };
  TTextPtr names = NewText(), sids = NewText();
  ExtError error;
  EXPECT_EQ(ParseOracleListenerLines(TextOf(text).get(), isThisHome, names.get(), sids.get(), &error), 1);
  EXPECT_EQ(LinesOf(names.get()), (Strings{"g1", "", "g5"}));
  EXPECT_EQ(LinesOf(sids.get()), (Strings{"S1", "S3", "S5"}));

  // The appended entry closes one parenthesis too many, and a lone ")" follows it. The parse
  // fails, but X, read before the error, is still appended after the entries from the first text.
  // The lists are refilled rather than appended to across calls, since the earlier results do not
  // appear twice.
  const std::string broken = std::string(text) + "SID_LIST_LISTENER = (SID_LIST = (SID_DESC = (SID_NAME = X))))\n)";
  EXPECT_EQ(ParseOracleListenerLines(TextOf(broken).get(), isThisHome, names.get(), sids.get(), &error), 0);
  EXPECT_EQ(error.code, kOracleNetSyntaxError);
  EXPECT_STREQ(error.context, "ParseOracleListener");
  EXPECT_EQ(LinesOf(sids.get()), (Strings{"S1", "S3", "S5", "X"}));
}

TEST(ParseOracleListener, OtherHomeIsComparedAsTheSameFile) {
  TempDir dir;
  const std::string home = CopyHome(dir);
  // Three ORACLE_HOME values are set up. The symlink resolves to the home, "elsewhere" is a real
  // but different directory, and "missing" does not exist. Only the link counts as this home, and
  // the missing path is simply not a match rather than an error.
  fs::create_directory_symlink(home, dir / "link");
  fs::create_directory(dir / "elsewhere");
  WriteFile(dir / "admin/listener.ora",
            "SID_LIST_LISTENER = (SID_LIST =\n"
            "  (SID_DESC = (ORACLE_HOME = " + dir / "link" + ")(SID_NAME = VIA_LINK))\n"
            "  (SID_DESC = (ORACLE_HOME = " + dir / "elsewhere" + ")(SID_NAME = ELSEWHERE))\n"
            "  (SID_DESC = (ORACLE_HOME = " + dir / "missing" + ")(SID_NAME = MISSING)))\n");
  TTextPtr names = NewText(), sids = NewText();
  ExtError error;
  // The second argument names the directory holding listener.ora, in place of the home's own
  // network/admin.
  ASSERT_EQ(ParseOracleListener(home.c_str(), (dir / "admin").c_str(), names.get(), sids.get(), &error), 1);
  EXPECT_EQ(LinesOf(sids.get()), Strings{"VIA_LINK"});
}

// ---------------------------------------------------------------- homes

TEST(OracleHomes, OratabLines) {
  TTextPtr candidates = NewText();
  // The expectations here show the following rules. Fields are trimmed and a trailing slash is
  // dropped. A "#" ends the line, so TEST keeps its three fields while HASH is left with two and
  // yields nothing. FOUR (four fields), TWO (two fields), the blank line and the comment line
  // yield nothing. DUP repeats /u01/ora, because duplicates are kept at this stage.
  ParseOratab(TextOf("# comment:/x:N\n"
                     "ORCL:/u01/ora/:N\n"
                     "  TEST : /u02/ora : Y # trailing comment\n"
                     "FOUR:/u03/ora:N:extra\n"
                     "TWO:/u04/ora\n"
                     "\n"
                     "HASH:/u05/ora#x:N\n"
                     "DUP:/u01/ora:N\n")
                  .get(),
              candidates.get());
  EXPECT_EQ(LinesOf(candidates.get()), (Strings{"/u01/ora", "/u02/ora", "/u01/ora"}));
}

TEST(OracleHomes, SelectedOnceInOrderWhenTheyHoldTheQueryTool) {
  TempDir dir;
  const std::string a = CopyHome(dir, "a"), b = CopyHome(dir, "b"), c = CopyHome(dir, "c");
  fs::remove(dir / "c/bin/sqlplus");
  fs::create_directories(dir / "d/bin/sqlplus");  // a directory, not a file
  // The oratab lists a home with a trailing slash, b, c without bin/sqlplus, d whose sqlplus is a
  // directory, and a second entry for a. Only a and b hold the tool as a file, and the repeat of a
  // appears once.
  WriteFile(dir / "oratab", "A:" + a + "/:N\nB:" + b + ":N\nC:" + c + ":N\nD:" + dir / "d" + ":N\nA2:" + a + ":Y\n");
  TTextPtr homes = NewText();
  // The first path does not exist, so the second oratab is read in its place.
  GetOracleHomesFromFiles((dir / "missing").c_str(), (dir / "oratab").c_str(), homes.get());
  EXPECT_EQ(LinesOf(homes.get()), (Strings{a, b}));
  // With no readable oratab the list is emptied, even though it held two homes from the previous
  // call.
  GetOracleHomesFromFiles((dir / "missing").c_str(), nullptr, homes.get());
  EXPECT_EQ(homes->count, 0);
}

TEST(OracleHomes, CheckNamesWhatIsMissing) {
  TempDir dir;
  const std::string home = CopyHome(dir);
  ExtError error;
  // A successful check leaves the error code at 0.
  EXPECT_EQ(CheckOracleHome(home.c_str(), &error), 1);
  EXPECT_EQ(error.code, 0);
  // Code 2 marks a missing path. The context names the first missing path: the home itself here,
  // and bin/sqlplus below it in the next check.
  EXPECT_EQ(CheckOracleHome((dir / "none").c_str(), &error), 0);
  EXPECT_EQ(error.code, 2);
  EXPECT_EQ(error.context, dir / "none");
  fs::remove(home + "/bin/sqlplus");
  EXPECT_EQ(CheckOracleHome(home.c_str(), &error), 0);
  EXPECT_EQ(error.code, 2);
  EXPECT_EQ(error.context, home + "/bin/sqlplus");
}

// With is64Bit 0, lib32 is preferred and lib is the fallback. With is64Bit 1, only lib is used, so
// the {true, false, 1} case gives the home alone. When a subdirectory is used, the home itself
// always follows it after a ':'.
TEST(OracleHomes, LibraryPathChoices) {
  struct Case {
    bool lib32, lib;
    int is64Bit;
    const char* expected;  // "@" stands for the home
  };
  const Case cases[] = {
      {true, true, 0, "@/lib32:@"}, {true, true, 1, "@/lib:@"}, {true, false, 1, "@"},
      {false, true, 0, "@/lib:@"},  {false, false, 0, "@"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string home = dir / "home";
    fs::create_directories(home);
    if (c.lib32) fs::create_directories(home + "/lib32");
    if (c.lib) fs::create_directories(home + "/lib");
    std::optional<std::string> path;
    EXPECT_EQ(GetOracleLibraryPath(c.is64Bit, home.c_str(), &path), 1);
    std::string expected;
    // Expands "@" to the home. For a home of /t/home, "@/lib:@" becomes "/t/home/lib:/t/home".
    for (const char* p = c.expected; *p != '\0'; ++p) expected += *p == '@' ? home : std::string(1, *p);
    EXPECT_EQ(path, expected) << c.lib32 << c.lib << c.is64Bit;
  }
  // The path is seeded with "old" to show that a failing call resets the optional rather than
  // leaving the stale value.
  std::optional<std::string> path = "old";
  EXPECT_EQ(GetOracleLibraryPath(0, "/nonexistent/oracle", &path), 0);
  EXPECT_FALSE(path.has_value());
}

// ---------------------------------------------------------------- net files

TEST(OracleNetFiles, CandidateDirectoriesInOrder) {
  TempDir dir;
  const std::string home = dir / "home";
  WriteFile(home + "/network/admin/tnsnames.ora", "");
  WriteFile(home + "/net80/admin/sqlnet.ora", "");
  WriteFile(dir / "given/tnsnames.ora", "");
  WriteFile(dir / "cwd/etc/tnsnames.ora", "");
  std::string path;
  ExtError error;
  // With no directory given, the file is found in the home's network/admin.
  ASSERT_EQ(FindOracleNetFile(home.c_str(), nullptr, "tnsnames.ora", &path, &error), 1);
  EXPECT_EQ(path, home + "/network/admin/tnsnames.ora");
  // A given directory is searched before the home.
  ASSERT_EQ(FindOracleNetFile(home.c_str(), (dir / "given").c_str(), "tnsnames.ora", &path, &error), 1);
  EXPECT_EQ(path, dir / "given/tnsnames.ora");
  // If the file is found nowhere, the call fails with code 2, the file name as context, and an
  // emptied path.
  EXPECT_EQ(FindOracleNetFile(home.c_str(), (dir / "given").c_str(), "listener.ora", &path, &error), 0);
  EXPECT_EQ(error.code, 2);
  EXPECT_STREQ(error.context, "listener.ora");
  EXPECT_EQ(path, "");

  std::optional<std::string> admin;
  // The net80/admin directory, holding only sqlnet.ora, is chosen here over network/admin, which
  // holds tnsnames.ora.
  ASSERT_EQ(FindTnsAdminDir(home.c_str(), &admin, &error), 1);
  EXPECT_EQ(admin, home + "/net80/admin");  // sqlnet.ora is enough
  {
    // The guard restores the previous working directory when this block ends, so later calls are
    // not affected.
    CurrentDirectoryGuard cwd;
    ASSERT_EQ(cwd.Change((dir / "cwd").c_str(), &error), 1);
    // An etc directory under the current directory wins over both home directories, and its path
    // is reported relative, as "etc/...".
    ASSERT_EQ(FindOracleNetFile(home.c_str(), nullptr, "tnsnames.ora", &path, &error), 1);
    EXPECT_EQ(path, "etc/tnsnames.ora");
    ASSERT_EQ(FindTnsAdminDir(home.c_str(), &admin, &error), 1);
    EXPECT_EQ(admin, "etc");
  }
  // A home with no net files fails with code 2, naming the home, and resets the optional.
  EXPECT_EQ(FindTnsAdminDir((dir / "bare").c_str(), &admin, &error), 0);
  EXPECT_EQ(error.code, 2);
  EXPECT_EQ(error.context, dir / "bare");
  EXPECT_FALSE(admin.has_value());
}

TEST(OracleNetFiles, LocalAndRemoteAliases) {
  TempDir dir;
  const std::string home = CopyHome(dir);
  TTextPtr aliases = NewText(), ids = NewText();
  ExtError error;
  // Aliases and ids run in step. OTHER is listed as local even though its id is NOPE.
  ASSERT_EQ(GetLocalTnsAliases(home.c_str(), nullptr, aliases.get(), ids.get(), &error), 1);
  EXPECT_EQ(LinesOf(aliases.get()), (Strings{"ORCL.WORLD", "TEST", "OTHER"}));
  EXPECT_EQ(LinesOf(ids.get()), (Strings{"orcl.world", "TEST", "NOPE"}));
  ASSERT_EQ(GetRemoteTnsAliases(home.c_str(), nullptr, aliases.get(), &error), 1);
  EXPECT_EQ(LinesOf(aliases.get()), Strings{"REMOTE.WORLD"});

  // A parse failure fails both, with empty lists.
  WriteFile(home + "/network/admin/tnsnames.ora", "A = (ADDRESS = (HOST = localhost))\n)\n");
  // After the parse error the local list is emptied, although it held three aliases before. The
  // remote call fails the same way and names the tnsnames parser.
  EXPECT_EQ(GetLocalTnsAliases(home.c_str(), nullptr, aliases.get(), ids.get(), &error), 0);
  EXPECT_EQ(error.code, kOracleNetSyntaxError);
  EXPECT_EQ(aliases->count, 0);
  EXPECT_EQ(GetRemoteTnsAliases(home.c_str(), nullptr, aliases.get(), &error), 0);
  EXPECT_STREQ(error.context, "ParseOracleTnsNames");
}

TEST(OracleNetFiles, AliasComparison) {
  // Comparison uses only the part before the first dot and ignores case. ORCL.WORLD and orcl both
  // reduce to orcl, while ORCL and ORCL2 differ because the whole part is compared, not a prefix.
  EXPECT_EQ(SameOracleAlias("ORCL.WORLD", "orcl"), 1);
  EXPECT_EQ(SameOracleAlias("orcl.a", "ORCL.b"), 1);
  EXPECT_EQ(SameOracleAlias("ORCL", "ORCL2"), 0);
  EXPECT_EQ(SameOracleAlias(nullptr, "x"), 0);
  // The key is the text before the first dot, which here is empty.
  EXPECT_EQ(OracleAliasKey(".world"), "");
}

// ---------------------------------------------------------------- instances and aliases

TEST(OracleInstances, SidFromParameterFileNames) {
  // A name must start with "init" or "spfile" in that exact case, end exactly in ".ora", and leave
  // something in between. "init.ora.ora" strips the prefix and one suffix and keeps ".ora" as the
  // SID.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"initORCL.ora", "ORCL"},   {"init.ora", std::nullopt}, {"initX.ora", "X"},
      {"spfileORCL.ora", "ORCL"}, {"spfile.ora", std::nullopt}, {"spfileX.ora", "X"},
      {"initORCL.orax", std::nullopt}, {"INITORCL.ora", std::nullopt}, {"lkORCL", std::nullopt},
      {"init.ora.ora", ".ora"},
  };
  for (const auto& [name, sid] : cases) EXPECT_EQ(OracleSidFromDbsName(name), sid) << name;
}

TEST(OracleInstances, SidsFromDbsAndServiceNamesFromTheListener) {
  TempDir dir;
  const std::string home = CopyHome(dir);
  // The added file gives ORCL again in lower case, and only one of the two spellings survives.
  WriteFile(home + "/dbs/spfileorcl.ora", "");           // the same SID, other case
  // A symlink counts even though its target does not exist, so the entry itself is what is
  // examined.
  fs::create_symlink("/nonexistent/target", home + "/dbs/initLINK.ora");  // links count, unfollowed
  fs::create_directories(home + "/dbs/initDIR.ora");     // directories do not
  TTextPtr names = NewText(), sids = NewText();
  GetOracleInstances(home.c_str(), nullptr, names.get(), sids.get());
  // Names and SIDs are parallel lists. The pairs go into a set because directory listing order is
  // not fixed.
  ASSERT_EQ(names->count, sids->count);
  std::set<std::pair<std::string, std::string>> pairs;
  for (int64_t i = 0; i < sids->count; ++i) pairs.emplace(names->str(i), sids->str(i));
  EXPECT_EQ(sids->count, 3);
  EXPECT_EQ(pairs.size(), 3u);
  // ORCL once (either spelling), TEST's listener entry belongs to another home.
  EXPECT_TRUE(pairs.count({"orcl.world", "ORCL"}) + pairs.count({"orcl.world", "orcl"}) == 1);
  // Where the listener gives no name for this home, the SID stands as the name, as for TEST and
  // LINK.
  EXPECT_TRUE(pairs.count({"TEST", "TEST"}));
  EXPECT_TRUE(pairs.count({"LINK", "LINK"}));

  TTextPtr aliases = NewText();
  // OTHER drops out here because its id NOPE matches no instance. ORCL.WORLD matches the name
  // orcl.world, and TEST matches the SID TEST.
  GetOracleLocalAliases(home.c_str(), nullptr, names.get(), sids.get(), aliases.get());
  EXPECT_EQ(LinesOf(aliases.get()), (Strings{"ORCL.WORLD", "TEST"}));
}

// ---------------------------------------------------------------- inventory and version

TEST(OracleInventory, OraInstLocLines) {
  TTextPtr locations = NewText();
  // The key must be lower case: INVENTORY_LOC is skipped. Spaces around "=" are allowed and a
  // trailing slash is dropped. A value containing "=" is rejected, and every remaining entry is
  // kept in order.
  ParseOraInstLoc(TextOf("# inventory_loc=/commented\n"
                         "inventory_loc = /u01/oraInventory/\n"
                         "inst_group=dba\n"
                         "INVENTORY_LOC=/upper\n"
                         "inventory_loc=/a=b\n"
                         "inventory_loc=/second\n")
                      .get(),
                  locations.get());
  EXPECT_EQ(LinesOf(locations.get()), (Strings{"/u01/oraInventory", "/second"}));
}

TEST(OracleInventory, FirstExistingLocationThenTheHomesOwn) {
  TempDir dir;
  fs::create_directories(dir / "inv2");
  fs::create_directories(dir / "inv3");
  fs::create_directories(dir / "home/inventory");
  // inv1 does not exist, inv2 does (written with a trailing slash), and inv3 also exists.
  WriteFile(dir / "oraInst.loc", "inventory_loc=" + dir / "inv1" + "\ninventory_loc=" + dir / "inv2/\n" +
                                     "inventory_loc=" + dir / "inv3" + "\n");
  const std::string loc = dir / "oraInst.loc", missing = dir / "missing";
  TTextPtr dirs = NewText();
  ExtError error;
  // The first path is missing, so the second oraInst.loc is read. Only the first existing
  // location, inv2, is taken, not inv3, followed by the home's own inventory directory.
  ASSERT_EQ(GetOracleInventoryDirsFromFiles(missing.c_str(), loc.c_str(), (dir / "home").c_str(), dirs.get(), &error), 1);
  EXPECT_EQ(LinesOf(dirs.get()), (Strings{dir / "inv2", dir / "home/inventory"}));

  // With no readable oraInst.loc the call fails with code 2. An empty home adds no inventory of
  // its own.
  EXPECT_EQ(GetOracleInventoryDirsFromFiles(missing.c_str(), missing.c_str(), "", dirs.get(), &error), 0);
  EXPECT_EQ(error.code, 2);
  EXPECT_EQ(error.context, missing);

  WriteFile(loc, "inventory_loc=" + dir / "inv1" + "\n");
  // When no listed location exists, the call fails with code -1, names the key as context, and
  // empties the list that held two entries.
  EXPECT_EQ(GetOracleInventoryDirsFromFiles(loc.c_str(), nullptr, "", dirs.get(), &error), 0);
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.context, "inventory_loc");
  EXPECT_EQ(dirs->count, 0);
}

TEST(OracleVersion, UnixRgsLines) {
  // In the orainst form, the fourth field must be rdbms, quoted or not, and the fifth gives the
  // version with all its quotes stripped. Lines with fewer fields are skipped, and the first match
  // wins, so the later "2.0" line is not used.
  EXPECT_EQ(ParseOrainstUnixRgs(TextOf("a b c\n"
                                       "x y z notit 1.0\n"
                                       "x y z \"rdbms\" \"\"9.2.0.1.0\"\" more\n"
                                       "x y z rdbms 2.0\n")
                                    .get()),
            "9.2.0.1.0");
  EXPECT_EQ(ParseOrainstUnixRgs(TextOf("x y z rdbms\n").get()), std::nullopt);
  // In the install form, the answer here comes from the ordbms_x line's second field, unquoted.
  // rdbms in the second field, as in "server rdbms 9", gives nothing.
  EXPECT_EQ(ParseInstallUnixRgs(TextOf("rdbms\nordbms_x \"8.1.7\" y\nrdbms 9\n").get()), "8.1.7");
  EXPECT_EQ(ParseInstallUnixRgs(TextOf("server rdbms 9\n").get()), std::nullopt);
}

/// A home with every version source: orainst/unix.rgs, an inventory whose
/// ContentsXML registers the home, a context.ser naming it, install/unix.rgs.
struct VersionedHome {
  TempDir dir;
  std::string home = CopyHome(dir);
  std::string inventory = dir / "oraInventory";
  TTextPtr inventories = NewText();

  VersionedHome() {
    // This file is the first source tried, so this version wins while the file exists.
    WriteFile(home + "/orainst/unix.rgs", "oracle 1 2 rdbms \"9.2.0.1.0\"\n");
    // The inventory names the home through a link: only the file identity
    // counts.  Its index is written "03"; references carry it as a number.
    fs::create_directory_symlink(home, dir / "homelink");
    // Entry 1 is marked REMOVED and entry 2 names another directory. The live entry for this home
    // reaches it only through the link and has the index "03", which the REF entries write as 3.
    WriteFile(inventory + "/ContentsXML/inventory.xml",
              "<?xml version=\"1.0\" standalone=\"yes\" ?>\n<INVENTORY>\n<HOME_LIST>\n"
              "<HOME NAME=\"Old\" LOC=\"" + home + "\" TYPE=\"O\" IDX=\"1\" REMOVED=\"T\"/>\n"
              "<HOME NAME=\"Other\" LOC=\"" + dir / "elsewhere" + "\" TYPE=\"O\" IDX=\"2\"/>\n"
              "<HOME NAME=\"Db\" LOC=\"" + dir / "homelink" + "\" TYPE=\"O\" IDX=\"03\"/>\n"
              "</HOME_LIST>\n</INVENTORY>\n");
    // The REF with HOME_IDX 1 points at the removed entry, and the oracle.server REF is another
    // component, so only the third REF gives this home's version. The TL_LIST component whose
    // INST_LOC lies below the home is used when the home is not registered.
    WriteFile(inventory + "/ContentsXML/comps.xml",
              "<?xml version=\"1.0\" standalone=\"yes\" ?>\n<PRD_LIST>\n<TL_LIST>\n"
              "<COMP NAME=\"oracle.rdbms\" VER=\"9.0.1.0.0\" INST_LOC=\"" + home + "/rdbms\"/>\n"
              "</TL_LIST>\n<COMP_LIST>\n"
              "<REF NAME=\"oracle.rdbms\" VER=\"1.0.0.0.0\" HOME_IDX=\"1\"/>\n"
              "<REF NAME=\"oracle.server\" VER=\"3.0.0.0.0\" HOME_IDX=\"3\"/>\n"
              "<REF NAME=\"oracle.rdbms\" VER=\"10.2.0.1.0\" HOME_IDX=\"3\"/>\n"
              "</COMP_LIST>\n</PRD_LIST>\n");
    // This file's text names a different home, so version 11.1.0.6.0 never applies.
    WriteFile(inventory + "/Components/oracle.rdbms/11.1.0.6.0/1/context.ser",
              std::string("\xac\xed\0\x05 other home /u99/oracle\0", 28));
    // This file's bytes embed this home's path, so its version directory, 11.2.0.1.0, is the
    // answer from this source.
    WriteFile(inventory + "/Components/oracle.rdbms/11.2.0.1.0/1/context.ser",
              std::string("\xac\xed\0\x05t\0", 6) + home + std::string("\0\x01", 2));
    // A nonexistent inventory is listed first to show that it is skipped rather than ending the
    // search.
    TText__Add(inventories.get(), (dir / "empty-inventory").c_str());
    TText__Add(inventories.get(), inventory.c_str());
  }
  std::optional<std::string> Version() { return GetOracleVersionFromInventories(home.c_str(), inventories.get()); }
};

TEST(OracleVersion, SourcesInPriorityOrder) {
  VersionedHome h;
  // Each removal disables the source that just answered. The order is orainst/unix.rgs, then the
  // comps.xml references, then context.ser, then the fixture's install/unix.rgs, and finally
  // nothing.
  EXPECT_EQ(h.Version(), "9.2.0.1.0");
  fs::remove(h.home + "/orainst/unix.rgs");
  EXPECT_EQ(h.Version(), "10.2.0.1.0");
  fs::remove(h.inventory + "/ContentsXML/comps.xml");
  EXPECT_EQ(h.Version(), "11.2.0.1.0");
  fs::remove_all(h.inventory + "/Components");
  EXPECT_EQ(h.Version(), "8.1.7.4.0");
  fs::remove(h.home + "/install/unix.rgs");
  EXPECT_EQ(h.Version(), std::nullopt);
}

TEST(OracleVersion, UnregisteredHomeTakesTheComponentInstalledBelowIt) {
  VersionedHome h;
  // Only the removed entry names the home now.
  WriteFile(h.inventory + "/ContentsXML/inventory.xml",
            "<INVENTORY><HOME_LIST><HOME LOC=\"" + h.home + "\" IDX=\"1\" REMOVED=\"T\"/></HOME_LIST></INVENTORY>\n");
  // Once the only entry naming the home is removed, the version comes from the component installed
  // below the home (home/rdbms).
  EXPECT_EQ(GetOracleInventoryVersion(h.inventory.c_str(), h.home.c_str()), "9.0.1.0.0");
  // A broken document gives no version from this inventory.
  WriteFile(h.inventory + "/ContentsXML/inventory.xml", "<INVENTORY><HOME_LIST>\n");
  EXPECT_EQ(GetOracleInventoryVersion(h.inventory.c_str(), h.home.c_str()), std::nullopt);
  fs::remove(h.inventory + "/ContentsXML/inventory.xml");
  EXPECT_EQ(GetOracleInventoryVersion(h.inventory.c_str(), h.home.c_str()), std::nullopt);
}

// ---------------------------------------------------------------- hostile files

/// Every product file the Oracle discovery reads, replaced in turn by a pipe
/// without writer, an endless device and a sparse giant: the reader ends
/// (in a child under a watchdog and a memory limit) and gives nothing from
/// it.  check answers "" when the result is right.
struct HostileOracleCase {
  // Used only to label failures.
  const char* file;
  // The hostile object replaces the file at this path after the fixture copy.
  std::string relative;  // below the temporary directory; the home is "home"
  // Runs with the temporary directory as root and returns "" on success or a description of what
  // went wrong.
  std::function<std::string(const std::string& root)> check;
};

// Turns a condition into the check's answer: "" when it holds, otherwise the given description.
std::string Expect(bool holds, const std::string& what) { return holds ? "" : what; }

TEST(OracleHostileFiles, EveryReaderEndsPromptlyAndTakesNothingFromThem) {
  const HostileOracleCase cases[] = {
      {"oratab", "oratab",
       [](const std::string& root) {
         // An unreadable oratab counts as missing: the alternate one is read.
         WriteFile(root + "/alternate", "H:" + root + "/home:N\n");
         TTextPtr homes = NewText();
         GetOracleHomesFromFiles((root + "/oratab").c_str(), (root + "/alternate").c_str(), homes.get());
         return Expect(LinesOf(homes.get()) == Strings{root + "/home"}, "homes");
       }},
      {"oraInst.loc", "oraInst.loc",
       [](const std::string& root) {
         TTextPtr dirs = NewText();
         ExtError error;
         // A hostile oraInst.loc fails exactly like a missing one, naming its own path as context.
         const int result =
             GetOracleInventoryDirsFromFiles((root + "/oraInst.loc").c_str(), nullptr, "", dirs.get(), &error);
         return Expect(result == 0 && std::string(error.context) == root + "/oraInst.loc",
                       std::string("error ") + error.context);
       }},
      {"orainst/unix.rgs", "home/orainst/unix.rgs",
       [](const std::string& root) {
         // The next source, install/unix.rgs of the fixture home, answers.
         auto version = GetOracleVersionFromInventories((root + "/home").c_str(), nullptr);
         return Expect(version == "8.1.7.4.0", "version " + version.value_or("none"));
       }},
      {"install/unix.rgs", "home/install/unix.rgs",
       [](const std::string& root) {
         auto version = GetOracleVersionFromInventories((root + "/home").c_str(), nullptr);
         return Expect(!version, "version " + version.value_or("none"));
       }},
      {"inventory.xml", "inv/ContentsXML/inventory.xml",
       [](const std::string& root) {
         auto version = GetOracleInventoryVersion((root + "/inv").c_str(), (root + "/home").c_str());
         return Expect(!version, "version " + version.value_or("none"));
       }},
      {"comps.xml", "inv/ContentsXML/comps.xml",
       [](const std::string& root) {
         // A valid inventory.xml registering the home is written here, so the failure can come
         // only from the hostile comps.xml.
         WriteFile(root + "/inv/ContentsXML/inventory.xml",
                   "<INVENTORY><HOME_LIST><HOME LOC=\"" + root + "/home\" IDX=\"1\"/></HOME_LIST></INVENTORY>\n");
         auto version = GetOracleInventoryVersion((root + "/inv").c_str(), (root + "/home").c_str());
         return Expect(!version, "version " + version.value_or("none"));
       }},
      {"context.ser", "inv/Components/oracle.rdbms/11.2.0.1.0/1/context.ser",
       [](const std::string& root) {
         auto version = GetOracleContextSerVersion((root + "/inv").c_str(), (root + "/home").c_str());
         return Expect(!version, "version " + version.value_or("none"));
       }},
      {"tnsnames.ora", "home/network/admin/tnsnames.ora",
       [](const std::string& root) {
         TTextPtr aliases = NewText(), hosts = NewText(), ids = NewText();
         ExtError error;
         // Failure with an empty alias list shows that nothing was taken from the hostile file.
         const int result =
             ParseOracleTnsNames((root + "/home").c_str(), nullptr, aliases.get(), hosts.get(), ids.get(), &error);
         return Expect(result == 0 && aliases->count == 0, "aliases " + std::to_string(aliases->count));
       }},
      {"listener.ora", "home/network/admin/listener.ora",
       [](const std::string& root) {
         TTextPtr names = NewText(), sids = NewText();
         ExtError error;
         const int result = ParseOracleListener((root + "/home").c_str(), nullptr, names.get(), sids.get(), &error);
         return Expect(result == 0 && sids->count == 0, "sids " + std::to_string(sids->count));
       }},
  };
  // Every file is tried with every hostile kind, each time in a fresh copy.
  for (const HostileOracleCase& c : cases) {
    for (testsupport::HostileKind kind : testsupport::kHostileKinds) {
      TempDir dir;
      CopyHome(dir);
      // The fixture may already hold a file at this path, so it is removed before the hostile
      // object takes its place.
      fs::remove(dir / c.relative);
      testsupport::MakeHostile(kind, dir / c.relative);
      // The check runs in a bounded child. The lambda captures the temporary directory by
      // reference, and the directory outlives the run.
      EXPECT_EQ(testsupport::RunBounded([&] { return c.check(dir.path()); }), "")
          << c.file << " as " << testsupport::HostileName(kind);
    }
  }
}

TEST(OracleLongLines, ALongCommentLineStaysOneComment) {
  // 8191 bytes of comment, then what would be an entry if the line were cut.
  const std::string padding = "#" + std::string(8190, 'A');
  TempDir dir;
  const std::string home = CopyHome(dir);
  // OLD follows the padding on the same line, so it belongs to the comment, and the home list must
  // stay empty.
  WriteFile(dir / "oratab", padding + "OLD:" + home + ":N\n");
  TTextPtr homes = NewText();
  GetOracleHomesFromFiles((dir / "oratab").c_str(), nullptr, homes.get());
  EXPECT_EQ(LinesOf(homes.get()), Strings{});

  // Here EVIL shares the padded comment line. GOOD comes from the fixture helper on the following
  // line and must be the only alias.
  WriteFile(dir / "admin/tnsnames.ora",
            padding + "EVIL = (DESCRIPTION = (ADDRESS = (HOST = evilhost))(CONNECT_DATA = (SID = EVIL)))\n" +
                TnsEntry("GOOD", "goodhost", "GOOD"));
  TTextPtr aliases = NewText(), hosts = NewText(), ids = NewText();
  ExtError error;
  ASSERT_EQ(ParseOracleTnsNames(home.c_str(), (dir / "admin").c_str(), aliases.get(), hosts.get(), ids.get(), &error),
            1)
      << error.context;
  EXPECT_EQ(LinesOf(aliases.get()), Strings{"GOOD"});
}

// ---------------------------------------------------------------- ODBC data sources

/// A user ODBC configuration with Oracle and other data sources, named by
/// ODBCINI for the test's duration.
struct OdbcSetup {
  TempDir dir;
  // Set in the constructor below. Being a member, it lives exactly as long as the setup object.
  EnvironmentVariableGuard odbcIni{"ODBCINI"};

  explicit OdbcSetup(const std::string& extraSources = "") {
    const std::string driver = dir / "libsqora.so";
    WriteFile(driver, "");
    // The data sources vary in turn. ora_local uses a lower-case "db" key, ora_nodb has no DB key,
    // ora_foreign points at OTHER, ora_nodrv names a driver file that does not exist, and maria
    // has a non-Oracle description. extraSources lines join the source list.
    WriteFile(dir / "odbc.ini",
              "[ODBC Data Sources]\n"
              "ora_local   = Oracle 19 ODBC driver\n"
              "ora_remote  = Driver for ORACLE\n"
              "ora_nodb    = Oracle\n"
              "ora_foreign = Oracle\n"
              "ora_nodrv   = Oracle\n"
              "maria       = MariaDB\n" + extraSources + "\n"
              "[ora_local]\nDriver = " + driver + "\ndb = orcl\n\n"
              "[ora_remote]\nDriver = " + driver + "\nDB = remote.other\n\n"
              "[ora_nodb]\nDriver = " + driver + "\nServer = x\n\n"
              "[ora_foreign]\nDriver = " + driver + "\nDB = OTHER\n\n"
              "[ora_nodrv]\nDriver = " + dir / "missing.so" + "\nDB = TEST\n\n"
              "[maria]\nDriver = " + driver + "\nDB = TEST\n");
    ExtError error;
    EXPECT_EQ(odbcIni.Set((dir / "odbc.ini").c_str(), &error), 1);
  }
};

TEST(OracleDSNs, SelectionByDriverDescription) {
  OdbcSetup odbc;
  TTextPtr dsns = NewText(), descriptions = NewText();
  // The driver pattern accepts all four Oracle descriptions, in file order. ora_nodrv is left out
  // although its description is Oracle, which points to its missing driver file.
  SelectDSNsByDriver(kOracleDriverPattern, nullptr, nullptr, dsns.get(), descriptions.get());
  EXPECT_EQ(LinesOf(dsns.get()), (Strings{"ora_local", "ora_remote", "ora_nodb", "ora_foreign"}));
  EXPECT_EQ(LinesOf(descriptions.get()), (Strings{"Oracle 19 ODBC driver", "Driver for ORACLE", "Oracle", "Oracle"}));
  // With no first pattern, a source is selected when its description matches either of the other
  // two. "Driver for ORACLE" matches "^Driver" and MariaDB matches "[Mm]aria".
  SelectDSNsByDriver(nullptr, "[Mm]aria", "^Driver", dsns.get(), descriptions.get());
  EXPECT_EQ(LinesOf(dsns.get()), (Strings{"ora_remote", "maria"}));
}

TEST(OracleDSNs, AliasAndServiceIdLookUps) {
  OdbcSetup odbc;
  TempDir dir;
  const std::string home = CopyHome(dir);
  std::string alias, sid;
  ExtError error;
  // The lower-case "db" key is still found, so the key is matched regardless of case.
  ASSERT_EQ(GetOracleAliasViaDSN("ora_local", &alias, &error), 1);
  EXPECT_EQ(alias, "orcl");
  // A source without a DB key fails with -1 and a message. An unknown source fails with code 2.
  EXPECT_EQ(GetOracleAliasViaDSN("ora_nodb", &alias, &error), 0);
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.context, "GetOracleAliasViaDSN");
  EXPECT_STREQ(error.message, "DB not found");
  EXPECT_EQ(GetOracleAliasViaDSN("absent", &alias, &error), 0);
  EXPECT_EQ(error.code, 2);

  // "orcl" finds ORCL.WORLD through the part before the dot and returns its id. "test.world" finds
  // TEST the same way.
  ASSERT_EQ(GetOracleSidForAlias(home.c_str(), nullptr, "orcl", &sid, &error), 1);
  EXPECT_EQ(sid, "orcl.world");
  ASSERT_EQ(GetOracleSidForAlias(home.c_str(), nullptr, "test.world", &sid, &error), 1);
  EXPECT_EQ(sid, "TEST");
  // OTHER, though listed among the local aliases, fails like the remote and the unknown alias. The
  // two found above are the two that matched an instance of the home. A failure also clears the
  // SID.
  for (const char* missing : {"OTHER", "REMOTE", "NOWHERE"}) {
    EXPECT_EQ(GetOracleSidForAlias(home.c_str(), nullptr, missing, &sid, &error), 0) << missing;
    EXPECT_EQ(error.code, -1);
    EXPECT_STREQ(error.context, missing);
    EXPECT_STREQ(error.message, "Alias not found in \"tnsnames.ora\"");
    EXPECT_EQ(sid, "");
  }
}

TEST(OracleDSNs, LocalAndRemoteDataSourcesOfAHome) {
  OdbcSetup odbc;
  TempDir dir;
  const std::string home = CopyHome(dir);
  TTextPtr dsns = NewText(), descriptions = NewText();
  // ora_local's DB names a local alias with an instance. ora_foreign's does not, ora_nodb has
  // none, and ora_nodrv is not selected at all.
  GetOracleLocalDSNs(home.c_str(), nullptr, dsns.get(), descriptions.get());
  EXPECT_EQ(LinesOf(dsns.get()), Strings{"ora_local"});
  EXPECT_EQ(LinesOf(descriptions.get()), Strings{"Oracle 19 ODBC driver"});
  // ora_remote's "remote.other" matches REMOTE.WORLD by the part before the dot.
  GetOracleRemoteDSNs(home.c_str(), nullptr, dsns.get(), descriptions.get());
  EXPECT_EQ(LinesOf(dsns.get()), Strings{"ora_remote"});
  EXPECT_EQ(LinesOf(descriptions.get()), Strings{"Driver for ORACLE"});

  // Without tnsnames.ora neither list has entries.
  fs::remove(home + "/network/admin/tnsnames.ora");
  // The lists, full from before, are emptied when tnsnames.ora is gone.
  GetOracleLocalDSNs(home.c_str(), nullptr, dsns.get(), descriptions.get());
  EXPECT_EQ(dsns->count, 0);
  GetOracleRemoteDSNs(home.c_str(), nullptr, dsns.get(), descriptions.get());
  EXPECT_EQ(dsns->count, 0);
}

// ---------------------------------------------------------------- the whole home

TEST(OracleHomeInfo, RemoteScopeAndInvalidHome) {
  OdbcSetup odbc;
  TempDir dir;
  const std::string home = CopyHome(dir);
  OracleHomeInfo info;
  ExtError error;
  // The first argument is 1. As in the library-path test with no lib directory, the library path
  // is the home alone.
  ASSERT_EQ(GetOracleHomeInfo(1, home.c_str(), kScopeRemote, &info, &error), 1);
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(info.libraryPath, home);
  EXPECT_EQ(info.netAdminDirectory, home + "/network/admin");
  // Remote scope leaves every local item empty and fills only the remote aliases and remote data
  // sources.
  EXPECT_FALSE(info.version.has_value());  // local scope only
  EXPECT_EQ(info.sids->count, 0);
  EXPECT_EQ(info.localAliases->count, 0);
  EXPECT_EQ(LinesOf(info.remoteAliases.get()), Strings{"REMOTE.WORLD"});
  EXPECT_EQ(LinesOf(info.remoteDSNs.get()), Strings{"ora_remote"});

  // Clearing resets the optionals and empties the lists, but keeps the list objects usable.
  ClearOracleHomeInfo(&info);
  EXPECT_FALSE(info.libraryPath.has_value());
  EXPECT_EQ(info.remoteAliases->count, 0);

  fs::remove_all(home + "/network");
  // Without a net admin directory the call still succeeds and fills the record. It reports code 2
  // with the home as context.
  ASSERT_EQ(GetOracleHomeInfo(1, home.c_str(), kScopeRemote, &info, &error), 1);
  EXPECT_EQ(error.code, 2);  // no net admin directory, still a record
  EXPECT_EQ(error.context, home);
  EXPECT_FALSE(info.netAdminDirectory.has_value());
  EXPECT_EQ(info.remoteAliases->count, 0);

  // A home that does not exist fails outright.
  EXPECT_EQ(GetOracleHomeInfo(1, (dir / "none").c_str(), kScopeBoth, &info, &error), 0);
  EXPECT_EQ(error.code, 2);
  // Freeing releases the lists and leaves the pointers null.
  FreeOracleHomeInfo(&info);
  EXPECT_EQ(info.sids, nullptr);
}

// ------------------------------------------------- fixed system paths on a fake machine

constexpr const char* kProbeVariable = "OMBREL_ORACLE_FIXED_PATHS_PROBE";

// Prints one "name value" line per entry so that the parent can compare the whole output as one
// string.
void PrintList(const char* name, const TText* list) {
  for (int64_t i = 0; i < list->count; ++i) std::printf("%s %s\n", name, list->line(i));
}

// The child prints the test framework's own output first, so this marker shows where the probe's
// lines begin.
constexpr const char* kProbeBegin = "PROBE\n";

// Runs in the test program re-executed on the fake machine: prints what the
// operations that read fixed system paths find, then ends the process.
[[noreturn]] void RunProbe() {
  std::printf("%s", kProbeBegin);
  TTextPtr homes = NewText();
  GetOracleHomes(homes.get());
  PrintList("HOME", homes.get());
  std::string toolPath;
  ExtError error;
  if (GetOracleToolPath(0, &toolPath, &error)) std::printf("TOOLPATH %s\n", toolPath.c_str());
  OracleHomeInfo info;
  // Details are printed only for the first home found, with both scopes.
  if (homes->count > 0 && GetOracleHomeInfo(0, homes->line(0), kScopeBoth, &info, &error)) {
    std::printf("VERSION %s\nLIBRARY %s\nADMIN %s\n", info.version.value_or("-").c_str(),
                info.libraryPath.value_or("-").c_str(), info.netAdminDirectory.value_or("-").c_str());
    // Instances in name order: the directory listing has no fixed order.
    std::set<std::string> instances;
    // SIDs and service names are parallel lists. Joining each pair and sorting it gives the output
    // a fixed order.
    for (int64_t i = 0; i < info.sids->count; ++i) instances.insert(info.sids->str(i) + " " + info.serviceNames->str(i));
    for (const auto& instance : instances) std::printf("INSTANCE %s\n", instance.c_str());
    PrintList("LOCAL", info.localAliases.get());
    PrintList("REMOTE", info.remoteAliases.get());
    PrintList("LOCALDSN", info.localDSNs.get());
    PrintList("REMOTEDSN", info.remoteDSNs.get());
  }
  FreeOracleHomeInfo(&info);
  std::fflush(stdout);
  std::_Exit(0);
}

TEST(OracleFixedPaths, HomesInventoryAndLocalityOnAFakeMachine) {
  // The parent re-executes this same test with the probe variable set, and this line sends that
  // child straight to the probe.
  if (std::getenv(kProbeVariable) != nullptr) RunProbe();  // this is the run on the fake machine
  FakeMachine machine;
  machine.SetHost("oraclehost", "192.0.2.20");
  const std::string db = "/opt/oracle/db19", client = "/opt/oracle/client", vseHome = "/opt/oracle/vse";
  // Each home is a fresh fixture copy mounted at its fixed path on the fake machine.
  for (const std::string& home : {db, client, vseHome}) {
    const std::string fixture = machine.Path("homes" + home);
    fs::create_directories(fs::path(fixture).parent_path());
    fs::copy(kFixtureHome, fixture, fs::copy_options::recursive);
    machine.MountOver(home, fixture);
  }
  // Only db19 gets a lib directory, so its library path becomes db/lib:db while the others stay
  // the bare home.
  fs::create_directories(machine.Path("homes" + db + "/lib"));
  // This machine's names: its host name and a dotted name of it are local.
  machine.Write("homes" + db + "/network/admin/tnsnames.ora",
                "ORCL = (DESCRIPTION = (ADDRESS = (HOST = oraclehost))(CONNECT_DATA = (SID = ORCL)))\n"
                "TEST = (DESCRIPTION = (ADDRESS = (HOST = ORACLEHOST.example.com))(CONNECT_DATA = (SID = TEST)))\n"
                "FAR = (DESCRIPTION = (ADDRESS = (HOST = farhost))(CONNECT_DATA = (SID = ORCL)))\n");
  // The oratab gives db with a trailing slash and the client. BAD does not exist, FOUR has four
  // fields, and AGAIN repeats db, so only db and the client come from this file.
  machine.Write("oratab", "# homes\nORCL:" + db + "/:N\nCLI:" + client + ":N\nBAD:/opt/oracle/none:N\n"
                          "FOUR:/opt/oracle/db19:N:x\nAGAIN:" + db + ":Y\n");
  machine.MountOver("/etc/oratab", machine.Path("oratab"));
  // Hidden so that nothing under this path is read on the fake machine.
  machine.Hide("/var/opt/oracle");
  // The first installation names the vse home with a trailing slash. The second names db, which is
  // already listed. The expected homes are db, client and vse, each once.
  FakeVse(machine, "/usr/vse1").porting("6.2").vseVars("ORACLE_HOME=" + vseHome + "/\n");
  FakeVse(machine, "/usr/vse2").porting("6.2").vseVars("ORACLE_HOME=" + db + "\n");
  testsupport::WriteVseList(machine, "/usr/vse1\n/usr/vse2\n");

  // The inventory registers db at index 4, and the comps.xml reference with that index gives the
  // expected version 19.0.0.0.0.
  machine.Write("inv/ContentsXML/inventory.xml",
                "<INVENTORY><HOME_LIST><HOME LOC=\"" + db + "\" IDX=\"4\"/></HOME_LIST></INVENTORY>\n");
  machine.Write("inv/ContentsXML/comps.xml",
                "<PRD_LIST><REF NAME=\"oracle.rdbms\" VER=\"19.0.0.0.0\" HOME_IDX=\"4\"/></PRD_LIST>\n");
  machine.MountOver("/opt/oraInventory", machine.Path("inv"));
  // Only inventory_loc is taken from this file.
  machine.Write("oraInst.loc", "inventory_loc=/opt/oraInventory\ninst_group=dba\n");
  machine.MountOver("/etc/oraInst.loc", machine.Path("oraInst.loc"));

  const std::string driver = machine.Write("odbc/libsqora.so", "");
  // "local" points at test.world, which matches the local alias TEST. "far" points at FAR, a
  // remote alias.
  const std::string odbcIni = machine.Write(
      "odbc/odbc.ini", "[ODBC Data Sources]\nlocal = Oracle\nfar = Oracle\n\n[local]\nDriver = " + driver +
                           "\nDB = test.world\n\n[far]\nDriver = " + driver + "\nDB = FAR\n");

  std::error_code ec;
  // Finds this test binary so that it can be re-run on the fake machine.
  const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  ASSERT_FALSE(ec);
  testsupport::RunOptions options;
  options.env[kProbeVariable] = "1";
  options.env["ODBCINI"] = odbcIni;
  // The filter limits the child to this one test, which then enters the probe.
  auto r = machine.Run(self, {"--gtest_filter=OracleFixedPaths.HomesInventoryAndLocalityOnAFakeMachine"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::size_t begin = r.out.find(kProbeBegin);
  ASSERT_NE(begin, std::string::npos) << r.out << r.err;
  const std::string admin = db + "/network/admin";
  // The tool path lists the homes' library paths in the reverse of the home order: vse, then the
  // client, then db/lib and db. Instances are sorted, so ORCL with orcl.world comes before TEST.
  EXPECT_EQ(r.out.substr(begin + std::string(kProbeBegin).size()), "HOME " + db + "\nHOME " + client + "\nHOME " + vseHome + "\n"
                   "TOOLPATH " + vseHome + ":" + client + ":" + db + "/lib:" + db + "\n"
                   "VERSION 19.0.0.0.0\nLIBRARY " + db + "/lib:" + db + "\nADMIN " + admin + "\n"
                   "INSTANCE ORCL orcl.world\nINSTANCE TEST TEST\n"
                   "LOCAL ORCL\nLOCAL TEST\n"
                   "REMOTE FAR\n"
                   "LOCALDSN local\n"
                   "REMOTEDSN far\n");
}

}  // namespace
