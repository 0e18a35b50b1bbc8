// Vorn software environments: the vselist, tabledef, db_resource, vse_vars
// and remote user file rules, the porting version and the validity test of a
// VSE, and the operations that read the fixed system paths, which run on a
// fake machine.
#include "ext/ExtSupportVORN.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "tests/support/FakeMachine.h"
#include "tests/support/FakeVse.h"
#include "tests/support/HostileFile.h"

namespace {

using testsupport::FakeMachine;
using testsupport::FakeVse;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

// A new empty TText; a failed TText__Create is flagged as a test failure.
TTextPtr NewText() {
  TTextPtr text;
  EXPECT_EQ(TText__Create(&text), 1);
  return text;
}

// A TText holding the given lines in order.
TTextPtr TextOf(const Strings& lines) {
  TTextPtr text = NewText();
  for (const auto& line : lines) TText__Add(text.get(), line.c_str());
  return text;
}

// The lines of a TText as strings; the text must not be null.
Strings LinesOf(const TText* text) {
  Strings lines;
  for (int64_t i = 0; i < text->count; ++i) lines.push_back(text->str(i));
  return lines;
}

// ---------------------------------------------------------------- vselist

TEST(VSEList, LineRules) {
  struct Case {
    const char* line;
    std::optional<std::string> directory;
  };
  // A line yields its first word after leading blanks, ended by a blank or '#', with one trailing
  // slash removed: /u/vse1// keeps one slash and / stays /. A line that is blank, or starts with
  // '#' after blanks, yields nothing.
  const Case cases[] = {
      {"  /u/vse1/   # main environment", "/u/vse1"},
      {"/u/vse1#test", "/u/vse1"},
      {"\t/u/vse1 /u/other", "/u/vse1"},
      {"/u/vse1//", "/u/vse1/"},  // one slash only
      {"/", "/"},
      {"# /u/vse1", std::nullopt},
      {"   # /u/vse1", std::nullopt},
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"  #", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseVSEListLine(c.line), c.directory) << '"' << c.line << '"';
}

TEST(VSEList, KeepsValidDirectoriesOnceInFileOrder) {
  TempDir dir;
  FakeVse first(dir / "first"), second(dir / "second"), stale(dir / "stale");
  first.porting("6.2");
  second.porting("7.1");
  stale.porting("6.2").remove("bin/kvquery6.2");
  // The file mixes a comment, a blank line, second with a trailing slash and comment, a repeat of
  // each VSE, stale without its tool, and a directory that does not exist. Only second and first
  // survive, in order of first appearance: the slash-ended repeat of first counts as the same
  // directory, and stale and missing are not valid.
  testsupport::WriteFile(dir / "vselist", "# environments\n\n  " + second.path() + "/  # newest\n" + first.path() +
                                              "\n" + second.path() + "\n" + stale.path() + "\n" + dir / "missing" +
                                              "\n" + first.path() + "/\n");
  TTextPtr list = NewText();
  GetVSEListFromFile((dir / "vselist").c_str(), list.get());
  EXPECT_EQ(LinesOf(list.get()), (Strings{second.path(), first.path()}));
  // The list is replaced, not extended, and a missing file gives no VSE.
  GetVSEListFromFile((dir / "absent").c_str(), list.get());
  EXPECT_EQ(list->count, 0);
  // A comment line longer than any line buffer stays one comment.
  testsupport::WriteFile(dir / "vselist", "#" + std::string(8190, 'A') + first.path() + "\n");
  GetVSEListFromFile((dir / "vselist").c_str(), list.get());
  EXPECT_EQ(list->count, 0);
}

// ---------------------------------------------------------------- porting version and validity

TEST(VSEPortingVersion, ComesFromTheFirstQualifyingNameByPrefixOrder) {
  struct Case {
    Strings libFiles;
    std::optional<std::string> version;
  };
  // Prefixes are tried in a fixed order, not in listing order: the cases put licence before tss,
  // tss before tss_c, and tss_c before tss_locale and tabledef. Names like tss62, tss6.2.old,
  // tssx6.2 or tabledef6.20 give no version, and kvquery6.2 has no qualifying prefix.
  const Case cases[] = {
      {{"tss6.2"}, "6.2"},
      {{"tabledef6.20", "tss6.2"}, "6.2"},  // a four-character suffix is none
      {{"tabledef6.20"}, std::nullopt},
      {{"tss_c6.3"}, "6.3"},  // through its own prefix, never "_c6.3" through tss
      {{"tss_c6.3", "tss6.2"}, "6.2"},
      {{"tss_locale5.1", "tss_c6.3"}, "6.3"},
      {{"tss_locale5.1"}, "5.1"},
      {{"licence7.1", "tss6.2"}, "7.1"},
      {{"tss_c6.3", "tabledef6.2"}, "6.3"},
      {{"tss62", "tss6.2.old", "tssx6.2", "kvquery6.2"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FakeVse vse(dir / "vse");
    // lib/keep makes lib exist, so a case with no lib files reaches the search instead of failing
    // on a missing lib.
    vse.file("lib/keep", "");
    for (const auto& name : c.libFiles) vse.file("lib/" + name, "");
    // Starts as junk, so each case also checks that a failure resets the version to "".
    std::string version = "junk";
    ExtError error;
    EXPECT_EQ(GetVSEPortingVersion(vse.path().c_str(), &version, &error), c.version ? 1 : 0) << c.libFiles.size();
    EXPECT_EQ(version, c.version.value_or(""));
    // Code 0 in every case, so finding no version sets no error.
    EXPECT_EQ(error.code, 0);
  }
}

TEST(VSEPortingVersion, ListsRegularFilesThroughLinksAndFailsOnAMissingLib) {
  TempDir dir;
  FakeVse vse(dir / "vse");
  vse.file("lib/tss6.2/inner", "").file("real", "");
  // A symlink to a regular file is a candidate, while the directory tss6.2 is not, even though its
  // name qualifies.
  std::filesystem::create_symlink(vse.fixture("real"), vse.fixture("lib/tabledef7.1"));
  std::string version;
  ExtError error;
  EXPECT_EQ(GetVSEPortingVersion(vse.path().c_str(), &version, &error), 1);
  EXPECT_EQ(version, "7.1");  // the directory tss6.2 is no candidate

  EXPECT_EQ(GetVSEPortingVersion((dir / "nolib").c_str(), &version, &error), 0);
  // Without lib the call fails with ENOENT and the lib path as context.
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_STREQ(error.context, (dir / "nolib/lib").c_str());
}

TEST(CheckVSE, AcceptsOnlyADirectoryWithItsQueryTool) {
  TempDir dir;
  FakeVse valid(dir / "valid"), noTool(dir / "notool"), toolDir(dir / "tooldir"), noVersion(dir / "noversion");
  valid.porting("6.2");
  noTool.porting("6.2").remove("bin/kvquery6.2");
  // toolDir has a directory at the tool's path; noVersion has the tool but no lib file that gives
  // a porting version.
  toolDir.porting("6.2").remove("bin/kvquery6.2").file("bin/kvquery6.2/x", "");
  noVersion.file("bin/kvquery6.2", "").file("lib/vse_vars", "");
  testsupport::WriteFile(dir / "plainfile", "");
  struct Case {
    std::string vse;
    int result;
    int code;
    std::string context;
  };
  // A missing or non-regular tool fails with ENOENT naming the tool, and a VSE that is not a
  // directory fails naming the VSE. A missing porting version fails with code 0 and an empty
  // context.
  const Case cases[] = {
      {valid.path(), 1, 0, ""},
      {noTool.path(), 0, ENOENT, noTool.path() + "/bin/kvquery6.2"},
      {toolDir.path(), 0, ENOENT, toolDir.path() + "/bin/kvquery6.2"},
      {noVersion.path(), 0, 0, ""},  // no porting version: nothing to report
      {dir / "plainfile", 0, ENOENT, dir / "plainfile"},
      {dir / "absent", 0, ENOENT, dir / "absent"},
  };
  for (const auto& c : cases) {
    ExtError error;
    // A stale error is set first, so each case shows that CheckVSE overwrites code and context,
    // even on success.
    SetExtError(99, "stale", &error);
    EXPECT_EQ(CheckVSE(c.vse.c_str(), &error), c.result) << c.vse;
    EXPECT_EQ(error.code, c.code) << c.vse;
    EXPECT_EQ(error.context, c.context) << c.vse;
  }
}

TEST(IsVSE64Bit, TellsTheWordSizeOfTheShell) {
  TempDir dir;
  struct Case {
    int bits;  // 0: the shell stays a script; -1: no porting version
    int expected;
  };
  for (const Case c : {Case{64, 1}, Case{32, 0}, Case{0, 0}, Case{-1, 0}}) {
    // Each case gets its own directory: bits+1 gives vse65, vse33, vse1 and vse0.
    FakeVse vse(dir / ("vse" + std::to_string(c.bits + 1)));
    if (c.bits >= 0) vse.porting("6.2");
    if (c.bits > 0) vse.shellBits(c.bits);
    EXPECT_EQ(IsVSE64Bit(vse.path().c_str()), c.expected) << c.bits;
  }
  // Installers link the shell to the build in use: the link is followed.
  for (int bits : {64, 32}) {
    FakeVse built(dir / ("built" + std::to_string(bits)));
    built.porting("6.2").shellBits(bits);
    FakeVse linked(dir / ("linked" + std::to_string(bits)));
    linked.porting("6.2").remove("bin/vshell6.2");
    std::filesystem::create_symlink(built.fixture("bin/vshell6.2"), linked.fixture("bin/vshell6.2"));
    EXPECT_EQ(IsVSE64Bit(linked.path().c_str()), bits == 64 ? 1 : 0) << bits;
  }
}

// ---------------------------------------------------------------- hostile files

/// Every product file the VSE readers read, replaced in turn by a pipe
/// without writer, an endless device and a sparse giant: the reader ends (in
/// a child under a watchdog and a memory limit) and takes nothing from it.
/// check answers "" when the result is right.
struct HostileVseCase {
  // The path of the product file to replace, below the VSE directory.
  const char* relative;  // below the VSE; "vselist" is the list beside it
  // Called with the VSE and the path of the vselist beside it.
  std::function<std::string(const FakeVse& vse, const std::string& vselist)> check;
};

// Maps a condition to "" when it holds, and otherwise to the label that goes into the failure
// message.
std::string Expect(bool holds, const std::string& what) { return holds ? "" : what; }

// Reads the ORACLE_HOME values for porting version 6.2 and joins them with ';', so a mismatch
// shows what came back.
std::string VariableValuesAre(const FakeVse& vse, const Strings& expected) {
  TTextPtr values = NewText();
  GetVSEVariableValues(vse.path().c_str(), "6.2", "ORACLE_HOME", values.get());
  std::string got;
  for (const auto& value : LinesOf(values.get())) got += value + ";";
  return Expect(LinesOf(values.get()) == expected, "values " + got);
}

TEST(VSEHostileFiles, EveryReaderEndsPromptlyAndTakesNothingFromThem) {
  const HostileVseCase cases[] = {
      {"../vselist",
       [](const FakeVse&, const std::string& vselist) {
         TTextPtr list = NewText();
         GetVSEListFromFile(vselist.c_str(), list.get());
         return Expect(list->count == 0, "list");
       }},
      // The other two sources still count.
      {"lib/tabledef6.2", [](const FakeVse& vse, const std::string&) { return VariableValuesAre(vse, {"/u/b", "/u/c"}); }},
      {"lib/defaults/db_resource",
       [](const FakeVse& vse, const std::string&) { return VariableValuesAre(vse, {"/u/a", "/u/c"}); }},
      {"lib/vse_vars", [](const FakeVse& vse, const std::string&) { return VariableValuesAre(vse, {"/u/a", "/u/b"}); }},
      {"lib/tabledef6.2",
       [](const FakeVse& vse, const std::string&) {
         TTextPtr drivers = NewText(), parameters = NewText();
         ExtError error;
         // A hostile tabledef must fail the driver read, with the tabledef path as context.
         const int result = GetVSEDatabaseDrivers(vse.path().c_str(), "*", drivers.get(), parameters.get(), &error);
         return Expect(result == 0 && std::string(error.context) == vse.fixture("lib/tabledef6.2"),
                       std::string("error ") + error.context);
       }},
      {"lib/user/rjohn",
       [](const FakeVse& vse, const std::string&) {
         TTextPtr systems = NewText();
         ExtError error;
         // The fixture writes no file for john. The hostile rjohn must fail the read by naming
         // itself, and the remote systems then come from mary's file alone.
         const int result =
             ReadVSERemoteUserFile(vse.path().c_str(), "john", systems.get(), nullptr, nullptr, &error);
         if (result != 0 || std::string(error.context) != vse.fixture("lib/user/rjohn")) return std::string("read");
         GetVSERemoteSystems(vse.path().c_str(), systems.get());
         return Expect(LinesOf(systems.get()) == Strings{"sysb"}, "systems");
       }},
      {"bin/vshell6.2",
       [](const FakeVse& vse, const std::string&) { return Expect(IsVSE64Bit(vse.path().c_str()) == 0, "64-bit"); }},
  };
  for (const HostileVseCase& c : cases) {
    for (testsupport::HostileKind kind : testsupport::kHostileKinds) {
      TempDir dir;
      FakeVse vse(dir / "vse");
      // Each source gives one ORACLE_HOME value: /u/a from tabledef, /u/b from db_resource and
      // /u/c from vse_vars. The pair a case expects therefore shows which source was spoiled.
      vse.porting("6.2")
          .tabledef("*:*:oracle(ORACLE_HOME=/u/a):\n")
          .dbResource("ORACLE_HOME:/u/b\n")
          .vseVars("ORACLE_HOME=/u/c\n")
          .remoteUser("mary", "sysb x y\n");
      const std::string vselist = dir / "vselist";
      testsupport::WriteFile(vselist, vse.path() + "\n");
      // The healthy file is removed first so MakeHostile can put its own node at the path; for
      // rjohn there was nothing there to remove.
      std::filesystem::remove(vse.fixture(c.relative));
      testsupport::MakeHostile(kind, vse.fixture(c.relative));
      EXPECT_EQ(testsupport::RunBounded([&] { return c.check(vse, vselist); }), "")
          << c.relative << " as " << testsupport::HostileName(kind);
    }
  }
}

// ---------------------------------------------------------------- tabledef and drivers

TEST(Tabledef, LineRules) {
  struct Case {
    const char* line;
    std::optional<TabledefLine> parsed;
  };
  // Table and company end at the first two colons, and the driver field at the last colon.
  // Parameters run from the first '(' to the last ')', split at commas and trimmed, keeping empty
  // entries between commas. Text between that ')' and the colon is dropped, and the trailing field
  // is trimmed. A line with fewer than three colons, or starting with '#', yields nothing.
  const Case cases[] = {
      {"*:000:oracle(ORACLE_SID=prod, ORACLE_HOME=/u/ora ):x ",
       TabledefLine{"*", "000", "oracle", {"ORACLE_SID=prod", "ORACLE_HOME=/u/ora"}, "x"}},
      // The driver field runs to the last colon; the parameters to the last ")".
      {"tt:100:db(a=1):b(c=2):  tail ", TabledefLine{"tt", "100", "db", {"a=1):b(c=2"}, "tail"}},
      {"t:c:d(a=(1),,b=2)x:", TabledefLine{"t", "c", "d", {"a=(1)", "", "b=2"}, ""}},
      {"t:c:informix:", TabledefLine{"t", "c", "informix", {}, ""}},
      {"t:c:d():", TabledefLine{"t", "c", "d", {}, ""}},
      {"t:c:d)x(y:", TabledefLine{"t", "c", "d)x(y", {}, ""}},
      {":::", TabledefLine{"", "", "", {}, ""}},
      {"t:c:d", std::nullopt},
      {"# t:c:d:", std::nullopt},
      {"   #t:c:d:", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = ParseTabledefLine(c.line);
    ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.line;
    if (!parsed) continue;
    EXPECT_EQ(parsed->table, c.parsed->table) << c.line;
    EXPECT_EQ(parsed->company, c.parsed->company) << c.line;
    EXPECT_EQ(parsed->driver, c.parsed->driver) << c.line;
    EXPECT_EQ(parsed->parameters, c.parsed->parameters) << c.line;
    EXPECT_EQ(parsed->trailing, c.parsed->trailing) << c.line;
  }
}

TEST(VSEDatabaseDrivers, OwnLinesThenTheCommonDefaultWithSortedParameters) {
  TempDir dir;
  FakeVse vse(dir / "vse");
  vse.porting("6.2").tabledef(
      "# company 100 has no line for all tables, company 200 has one\n"
      "*:*:oracle(ORACLE_SID=prod, ORACLE_HOME=/u/ora):\n"
      "tt:100:informix(INFORMIXDIR=/ifx,INFORMIXSERVER=srv):\n"
      "*:200:db2(DB2DIR=/db2):\n"
      "ab:200:db2( DB2DIR=/db2 ):\n"
      "cd:100:informix(INFORMIXSERVER=srv, INFORMIXDIR=/ifx):\n"
      "ef:100:informix(INFORMIXDIR=/ifx2):\n"
      "*:*:mysql():\n");
  struct Case {
    const char* company;
    Strings drivers;
    Strings parameters;
  };
  // Company 100 has its own lines tt, cd and ef but no line for all tables, so the first common
  // default, oracle, follows them; tt and cd have equal parameters once sorted, so that driver
  // appears once. Company 200 has its own '*' line, so no default is added, and its two db2 lines
  // match after trimming. Companies 300 and 10 get only the first common default, never mysql, and
  // 10 does not match 100. Parameters are sorted and joined with \x01.
  const Case cases[] = {
      {"100",
       {"informix", "informix", "oracle"},
       {"INFORMIXDIR=/ifx\x01INFORMIXSERVER=srv", "INFORMIXDIR=/ifx2", "ORACLE_HOME=/u/ora\x01ORACLE_SID=prod"}},
      {"200", {"db2"}, {"DB2DIR=/db2"}},
      {"300", {"oracle"}, {"ORACLE_HOME=/u/ora\x01ORACLE_SID=prod"}},
      {"10", {"oracle"}, {"ORACLE_HOME=/u/ora\x01ORACLE_SID=prod"}},
  };
  // Reused for every company, so each call must replace the previous contents.
  TTextPtr drivers = NewText(), parameters = NewText();
  for (const auto& c : cases) {
    ExtError error;
    ASSERT_EQ(GetVSEDatabaseDrivers(vse.path().c_str(), c.company, drivers.get(), parameters.get(), &error), 1);
    EXPECT_EQ(LinesOf(drivers.get()), c.drivers) << c.company;
    EXPECT_EQ(LinesOf(parameters.get()), c.parameters) << c.company;
  }
}

TEST(VSEDatabaseDrivers, FailsWithoutPortingVersionOrTabledef) {
  TempDir dir;
  FakeVse noVersion(dir / "a"), noTabledef(dir / "b");
  noVersion.file("lib/vse_vars", "");
  noTabledef.porting("6.2").remove("lib/tabledef6.2");
  TTextPtr drivers = TextOf({"old"}), parameters = TextOf({"old"});
  ExtError error;
  // Without a porting version the call fails and empties both outputs, which held old lines.
  EXPECT_EQ(GetVSEDatabaseDrivers(noVersion.path().c_str(), "100", drivers.get(), parameters.get(), &error), 0);
  EXPECT_EQ(drivers->count + parameters->count, 0);
  EXPECT_EQ(GetVSEDatabaseDrivers(noTabledef.path().c_str(), "100", drivers.get(), parameters.get(), &error), 0);
  // Without tabledef6.2 it fails with ENOENT naming that file.
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(error.context, noTabledef.path() + "/lib/tabledef6.2");
}

// ---------------------------------------------------------------- configured variables

TEST(VSEVariables, ParserRules) {
  using Pair = std::optional<std::pair<std::string, std::string>>;
  // db_resource lines split at the first colon with no trimming. vse_vars lines split at '=' and
  // are trimmed, and a second '=' or no '=' rejects the line. VSEVariableName takes the trimmed
  // text before the first '=', or the whole text when there is none.
  EXPECT_EQ(ParseDbResourceLine(" Key : a:b "), (Pair{{" Key ", " a:b "}}));
  EXPECT_EQ(ParseDbResourceLine("no separator"), Pair{});
  EXPECT_EQ(ParseVseVarsLine("  NAME = /x/ "), (Pair{{"NAME", "/x/"}}));
  EXPECT_EQ(ParseVseVarsLine("NAME="), (Pair{{"NAME", ""}}));
  EXPECT_EQ(ParseVseVarsLine("NAME=a=b"), Pair{});
  EXPECT_EQ(ParseVseVarsLine("NAME"), Pair{});
  EXPECT_EQ(VSEVariableName(" ORACLE_HOME = /x=y"), "ORACLE_HOME");
  EXPECT_EQ(VSEVariableName("DB2DIR"), "DB2DIR");
}

TEST(VSEVariables, ValuesFromTabledefThenDbResourceThenVseVars) {
  TempDir dir;
  FakeVse vse(dir / "vse");
  vse.porting("6.2")
      .tabledef("*:*:oracle(ORACLE_HOME=/u/ora/ , ORACLE_SID=x):\n"
                "t:1:oracle(oracle_home=/lower):\n"
                "# t:2:oracle(ORACLE_HOME=/commented):\n"
                "t:2:ora(ORACLE_HOME= /u/ora):\n")
      .dbResource("oracle_home:/u/ora2/\n"
                  "ORACLE_HOME :/untrimmed-key\n"
                  "ORACLE_HOME\n"
                  "ORACLE_HOME:/u/ora\n")
      .vseVars("ORACLE_HOME = /u/ora4/\n"
               "ORACLE_HOME=/a=b\n"
               "export ORACLE_HOME=/u/ora5\n"
               "oracle_home=/u/ora6\n");
  TTextPtr values = TextOf({"old"});
  // Only ORACLE_HOME before '=' is used as the name. From tabledef, /u/ora/ loses its trailing
  // slash, while oracle_home and the commented line do not count. From db_resource, oracle_home
  // matches and gives /u/ora2, but the key with a trailing blank does not match. From vse_vars,
  // /u/ora4/ gives /u/ora4, while export and lowercase names do not match. The repeats of /u/ora
  // are kept once, and the old line is replaced.
  GetVSEVariableValues(vse.path().c_str(), "6.2", "ORACLE_HOME=anything", values.get());
  EXPECT_EQ(LinesOf(values.get()), (Strings{"/u/ora", "/u/ora2", "/u/ora4"}));

  // Unreadable sources are skipped; the others still count.
  vse.remove("lib/tabledef6.2").remove("lib/defaults");
  GetVSEVariableValues(vse.path().c_str(), "6.2", "ORACLE_HOME", values.get());
  EXPECT_EQ(LinesOf(values.get()), (Strings{"/u/ora4"}));
}

TEST(VSEVariables, ListValuesKeepDuplicatesBetweenVSEsAndSkipVSEsWithoutVersion) {
  TempDir dir;
  FakeVse a(dir / "a"), b(dir / "b"), c(dir / "c");
  a.porting("6.2").vseVars("DB2DIR=/db2\n");
  b.porting("7.1").tabledef("*:*:db2(DB2DIR=/db2b,DB2DIR=/db2):\n");
  c.vseVars("DB2DIR=/never\n");
  // c has no porting version, so it contributes nothing even though its vse_vars names /never. a
  // gives /db2, then b gives /db2b and /db2 in the order its line lists them; the /db2 repeated
  // across VSEs is kept.
  TTextPtr vses = TextOf({a.path(), c.path(), b.path()}), values = TextOf({"old"});
  GetVSEListVariableValues(vses.get(), "DB2DIR", values.get());
  EXPECT_EQ(LinesOf(values.get()), (Strings{"/db2", "/db2b", "/db2"}));
}

// ---------------------------------------------------------------- remote users

TEST(VSERemoteUsers, LineRules) {
  struct Case {
    const char* line;
    std::optional<Strings> columns;
  };
  // Only lines of three or six words parse. With three words the columns are the system, the
  // second word and an empty third; with six, the system and the second and third words, and the
  // rest are ignored.
  const Case cases[] = {
      {"sys1 a b", Strings{"sys1", "a", ""}},
      {"  sys1\ta   b  ", Strings{"sys1", "a", ""}},
      {"sys1 a b c d e", Strings{"sys1", "a", "b"}},
      {"sys1 a", std::nullopt},
      {"sys1 a b c", std::nullopt},
      {"sys1 a b c d e f", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto entry = ParseRemoteUserLine(c.line);
    ASSERT_EQ(entry.has_value(), c.columns.has_value()) << c.line;
    if (entry) {
      EXPECT_EQ((Strings{entry->system, entry->second, entry->third}), *c.columns) << c.line;
    }
  }
}

TEST(VSERemoteUsers, ReadsTheSubdirectoryFileFirstAndRefusesEmptyNames) {
  TempDir dir;
  FakeVse vse(dir / "vse");
  vse.remoteUser("john", "plain a b\n").file("lib/user/r/rjohn", "sys1 a b\nbad\nsys2 c d e f g\n");
  TTextPtr systems = NewText(), second = NewText(), third = NewText();
  ExtError error;
  // lib/user/r/rjohn is read ahead of lib/user/rjohn, and the one-word line bad is skipped.
  ASSERT_EQ(ReadVSERemoteUserFile(vse.path().c_str(), "john", systems.get(), second.get(), third.get(), &error), 1);
  EXPECT_EQ(LinesOf(systems.get()), (Strings{"sys1", "sys2"}));
  EXPECT_EQ(LinesOf(second.get()), (Strings{"a", "c"}));
  EXPECT_EQ(LinesOf(third.get()), (Strings{"", "d"}));

  // A user without a file fails with ENOENT naming lib/user/r followed by the user, and systems is
  // left empty.
  EXPECT_EQ(ReadVSERemoteUserFile(vse.path().c_str(), "nobody", systems.get(), second.get(), third.get(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(error.context, vse.path() + "/lib/user/rnobody");
  EXPECT_EQ(systems->count, 0);

  // An empty VSE or an empty user name fails with code -1, "Invalid Vorn user", and the user name
  // as context.
  for (const auto& [v, user] : std::vector<std::pair<std::string, std::string>>{{vse.path(), ""}, {"", "john"}}) {
    EXPECT_EQ(ReadVSERemoteUserFile(v.c_str(), user.c_str(), systems.get(), second.get(), third.get(), &error), 0);
    EXPECT_EQ(error.code, -1);
    EXPECT_EQ(error.context, user);
    EXPECT_STREQ(error.message, "Invalid Vorn user");
  }
}

TEST(VSERemoteUsers, SystemsOfAllUserFilesOnceWithoutRegardToCase) {
  TempDir dir;
  FakeVse vse(dir / "vse");
  // SYS1 and sys1, and sys2 and Sys2, each count once. The five-word line, the files for users
  // old.bak, tmp- and the empty name, the directory rdir and the file xjohn contribute nothing.
  vse.remoteUser("john", "SYS1 a b\nsys1 c d\nsys2 a b c d e\nbad line with five words\n")
      .remoteUser("mary", "Sys2 a b\nsys4 x y\n")
      .remoteUser("old.bak", "bad1 a b\n")
      .remoteUser("tmp-", "bad2 a b\n")
      .remoteUser("", "bad3 a b\n")
      .file("lib/user/rdir/x", "")
      .file("lib/user/xjohn", "bad4 a b\n");
  TTextPtr systems = TextOf({"old"});
  GetVSERemoteSystems(vse.path().c_str(), systems.get());
  // The files are read in directory order, so compare without case and order.
  Strings found = LinesOf(systems.get());
  for (auto& s : found) std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (Strings{"sys1", "sys2", "sys4"}));
}

TEST(VSELibraryPath, NeverGivesAPath) {
  std::optional<std::string> path = "old";
  ExtError error;
  // For /u/vse the call succeeds and resets the path to none; an empty VSE fails with ENOENT.
  EXPECT_EQ(GetVSELibraryPath("/u/vse", &path, &error), 1);
  EXPECT_FALSE(path.has_value());
  EXPECT_EQ(GetVSELibraryPath("", &path, &error), 0);
  EXPECT_EQ(error.code, ENOENT);
}

// ---------------------------------------------------------------- fixed system paths

// The operations that read /usr/adm/vselist, /usr/vorn/shared and /usr/wam
// are checked on a fake machine: this test program starts itself there with
// kProbeVariable set, prints what those operations report, and exits before
// any test runs.
constexpr const char* kProbeVariable = "OMBREL_VORN_FIXED_PATHS_PROBE";

// As a namespace-scope initializer this runs before main. std::_Exit ends the process without
// flushing stdio or running destructors, hence the explicit fflush.
[[maybe_unused]] const bool kProbed = [] {
  if (std::getenv(kProbeVariable) == nullptr) return false;
  TTextPtr list = NewText();
  GetVSEList(list.get());
  for (const auto& line : LinesOf(list.get())) std::printf("VSE %s\n", line.c_str());
  GetAllVSEVariableValues("ORACLE_HOME", list.get());
  for (const auto& line : LinesOf(list.get())) std::printf("ORACLE_HOME %s\n", line.c_str());
  std::optional<std::string> home;
  if (GetVornSharedHome(&home)) std::printf("shared %s\n", home->c_str());
  if (GetWamHome(&home)) std::printf("wam %s\n", home->c_str());
  std::fflush(stdout);
  std::_Exit(0);
}();

TEST(VornFixedPaths, AreReadOnAFakeMachine) {
  FakeMachine machine;
  // The vselist names /usr/vse2 with a trailing slash, /usr/vse1, and /usr/vse3, which is never
  // created, so the report lists vse2 and then vse1. Both VSEs give /u/ora1, one through vse_vars
  // and the other through tabledef.
  FakeVse(machine, "/usr/vse1").porting("6.2").vseVars("ORACLE_HOME=/u/ora1\n");
  FakeVse(machine, "/usr/vse2").porting("7.1").tabledef("*:*:oracle(ORACLE_HOME=/u/ora1):\n");
  testsupport::WriteVseList(machine, "/usr/vse2/\n/usr/vse1\n/usr/vse3\n");
  machine.MountOver("/usr/vorn/shared", machine.MakeDir("shared"));
  machine.MountOver("/usr/wam", machine.MakeDir("wam"));
  std::error_code ec;
  // The probe runs this same executable, found through /proc/self/exe, inside the fake machine
  // with the probe variable set.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  ASSERT_FALSE(ec);
  testsupport::RunOptions options;
  options.env[kProbeVariable] = "1";
  auto r = machine.Run(self, {}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "VSE /usr/vse2\nVSE /usr/vse1\n"
            "ORACLE_HOME /u/ora1\nORACLE_HOME /u/ora1\n"  // kept once per VSE
            "shared /usr/vorn/shared\nwam /usr/wam\n");
}

TEST(VornFixedPaths, SharedHomesAreNoneWhereTheyDoNotExist) {
  struct stat st;
  // Both directories must be absent on the machine running the test.
  ASSERT_NE(stat("/usr/vorn", &st), 0) << "this test needs a machine without /usr/vorn";
  ASSERT_NE(stat("/usr/wam", &st), 0) << "this test needs a machine without /usr/wam";
  std::optional<std::string> home = "old";
  // A directory that does not exist returns 0 and resets the optional to none.
  EXPECT_EQ(GetVornSharedHome(&home), 0);
  EXPECT_FALSE(home.has_value());
  home = "old";
  EXPECT_EQ(GetWamHome(&home), 0);
  EXPECT_FALSE(home.has_value());
}

}  // namespace
