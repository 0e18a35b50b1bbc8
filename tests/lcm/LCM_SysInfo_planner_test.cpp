// The planner and ORBS collectors: the pure printers with record literals,
// and the collectors over fixture planner homes, ORBS administration
// databases and fixture Oracle homes.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtGuards.h"
#include "ext/ExtSupportORACLE.h"
#include "ext/ExtSupportORBS.h"
#include "ext/ExtSupportPLANNER.h"
#include "lcm/LCM_SysInfo.h"
#include "tests/support/FakeInformix.h"
#include "tests/support/FakeORBS.h"
#include "tests/support/FakeOracle.h"
#include "tests/support/FakePlanner.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::FakeOracle;
using testsupport::FakePlanner;
using testsupport::OrbsFileWriter;
using testsupport::TempDir;
using testsupport::TnsEntry;

using Lines = std::vector<std::string>;

// Copies the list's entries, in index order, into strings for whole-list comparison.
Lines LinesOf(const TText& text) {
  Lines lines;
  for (int64_t i = 0; i < text.count; ++i) lines.push_back(text.str(i));
  return lines;
}

// Starts the list with the given lines, so a test can check that the collectors append after
// existing entries.
TTextPtr NewText(const Lines& lines = {}) {
  TTextPtr text;
  EXPECT_EQ(TText__Create(&text), 1);
  for (const auto& line : lines) TText__Append(text.get(), line.c_str());
  return text;
}

// ---------------------------------------------------------------- planner

PlannerServerDatabases Listed(std::vector<std::string> databases) {
  PlannerServerDatabases server;
  server.listed = true;
  server.databases = std::move(databases);
  return server;
}

// A listing that failed with code -1, a context and a message. The expected lists show that such a
// server still gets its SERVERNAME line but no database lines.
PlannerServerDatabases Failed() {
  PlannerServerDatabases server;
  SetExtError(-1, "/opt/planner", &server.failure);
  SetExtErrorMessage("cannot reach the object server", &server.failure);
  return server;
}

// The printer writes VERSION only when a version is present, LIBRARY_PATH from the client
// directory, then each server name followed by its databases, with 0x01 marking level 1.
TEST(AddPlannerProperties, RecordToEntries) {
  struct Case {
    const char* name;
    std::optional<std::string> version;
    std::optional<std::string> client;
    Lines servers;
    std::vector<PlannerServerDatabases> databases;
    Lines expected;
  };
  // Servers pair with serverDatabases by index. A shorter database list, as in the last case,
  // leaves the extra servers ("B") with their name only, and an empty or failed listing also adds
  // only the name.
  const std::vector<Case> cases = {
      {"empty record", std::nullopt, std::nullopt, {}, {}, {}},
      {"local home without servers", "x64;;;", "/opt/planner", {}, {},
       {"VERSION=x64;;;", "LIBRARY_PATH=/opt/planner"}},
      {"remote scope: no version", std::nullopt, "/opt/planner", {}, {}, {"LIBRARY_PATH=/opt/planner"}},
      {"servers with databases, an empty list and a failed listing",
       "ia32;;Plan;7",
       "/opt/planner",
       {"Sales", "Empty", "Broken", "Europe"},
       {Listed({"Master", "SALES"}), Listed({}), Failed(), Listed({"EU"})},
       {"VERSION=ia32;;Plan;7", "LIBRARY_PATH=/opt/planner", "SERVERNAME=Sales", "\x01" "DATABASE=Master",
        "\x01" "DATABASE=SALES", "SERVERNAME=Empty", "SERVERNAME=Broken", "SERVERNAME=Europe",
        "\x01" "DATABASE=EU"}},
      {"a server the listing never reached", std::nullopt, std::nullopt, {"A", "B"}, {Listed({"D"})},
       {"SERVERNAME=A", "\x01" "DATABASE=D", "SERVERNAME=B"}},
  };
  for (const auto& c : cases) {
    PlannerHomeInfo info;
    // The record's lists are created by InitPlannerHomeInfo before the fields are set, and they
    // are released by FreePlannerHomeInfo at the end of each case.
    ASSERT_EQ(InitPlannerHomeInfo(&info), 1);
    info.version = c.version;
    info.clientDirectory = c.client;
    for (const auto& server : c.servers) {
      // Each name gets an empty model, so both lists have the same length. The expected lists show
      // that models add no entry.
      TText__Append(info.applicationNames.get(), server.c_str());
      TText__Append(info.applicationModels.get(), "");
    }
    info.serverDatabases = c.databases;
    // The preset PLANNER_HOME line must stay first, which proves that the printer appends.
    auto list = NewText({"PLANNER_HOME=kept"});
    AddPlannerProperties(info, list.get());
    Lines expected{"PLANNER_HOME=kept"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(LinesOf(*list), expected) << c.name;
    FreePlannerHomeInfo(&info);
  }
}

TEST(GetPlannerProperties, HomePerScopeAndFailures) {
  TempDir dir;
  // The fake home's second argument produces the version the collector reports as "ia64;;;".
  FakePlanner home(dir / "planner", "Quorvat-ia64");
  home.clientLibrary();
  // The log variable points at calls.log. The check after the loop shows that no call was logged
  // there.
  EnvironmentVariableGuard log("QUORVAT_LOG");
  ExtError error;
  ASSERT_EQ(log.Set((dir / "calls.log").c_str(), &error), 1);
  const std::string lib = "LIBRARY_PATH=" + home.path();
  // Scopes 0 and 2 report the version and library path; scope 1 reports only the library path.
  for (const auto& [scope, expected] : std::vector<std::pair<int, Lines>>{
           {0, {"VERSION=ia64;;;", lib}}, {1, {lib}}, {2, {"VERSION=ia64;;;", lib}}}) {
    auto list = NewText();
    ASSERT_EQ(GetPlannerProperties(home.path().c_str(), scope, 0, "planner", list.get(), &error), 1) << scope;
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(LinesOf(*list), expected) << scope;
  }
  // No servers are registered here: the manager never ran.
  EXPECT_EQ(testsupport::ReadFile(dir / "calls.log"), std::nullopt);

  auto list = NewText();
  // A home that does not exist fails with ENOENT, with the home path itself as the context, and
  // adds nothing.
  EXPECT_EQ(GetPlannerProperties((dir / "none").c_str(), 0, 0, "planner", list.get(), &error), 0);
  EXPECT_EQ(error.code, ENOENT);
  EXPECT_EQ(std::string(error.context), dir / "none");
  EXPECT_EQ(list->count, 0);

  // Without a workspace no question type can be found: the request fails
  // openly after the version.
  EXPECT_EQ(GetPlannerProperties(home.path().c_str(), 0, 1, "planner", list.get(), &error), 0);
  EXPECT_NE(error.code, 0);
  EXPECT_EQ(LinesOf(*list), Lines{"VERSION=ia64;;;"});
}

// ---------------------------------------------------------------- ORBS

TEST(SplitORBSRecord, KeepsEmptyFields) {
  // Fields are split at each 0x01 byte and empty fields are kept: n separators always give n+1
  // fields, so "" gives one empty field and "\x01" gives two.
  EXPECT_EQ(SplitORBSRecord("a\x01\x01" "c"), (Lines{"a", "", "c"}));
  EXPECT_EQ(SplitORBSRecord(""), Lines{""});
  EXPECT_EQ(SplitORBSRecord("\x01"), (Lines{"", ""}));
}

// The record's fields are used by position: 0 is the user, 2 the home, 3 the alias and 4 the
// description. A TWO_TASK entry with the record's alias is added once for each alias list that
// holds a match.
TEST(AddORBSOracleProperties, RecordToEntries) {
  struct Case {
    const char* name;
    Lines fields;
    Lines localAliases;
    Lines remoteAliases;
    Lines twoTask;  // the TWO_TASK entries expected after TNS_ADMIN
  };
  // Alias matching ignores case and anything after the first dot. "prod.world" matches "PROD" and
  // also "Prod.Example", yet gets one TWO_TASK entry, so each list adds at most one. "PROD"
  // matches both the local "PROD" and the remote "prod.far", so it gets two.
  const std::vector<Case> cases = {
      {"no alias known", {"scott", "x", "/u/ora", "PROD", "Production", "1"}, {"TEST"}, {"FAR"}, {}},
      {"local alias, case and domain ignored",
       {"scott", "x", "/u/ora", "prod.world", "Production", "1"},
       {"OTHER", "PROD", "Prod.Example"},
       {},
       {"\x01" "TWO_TASK=prod.world"}},
      {"local and remote: the entry twice",
       {"scott", "x", "/u/ora", "PROD", "Production", "1"},
       {"PROD"},
       {"prod.far"},
       {"\x01" "TWO_TASK=PROD", "\x01" "TWO_TASK=PROD"}},
      {"remote only", {"scott", "x", "/u/ora", "FAR.WORLD", "", "1"}, {}, {"FAR"}, {"\x01" "TWO_TASK=FAR.WORLD"}},
  };
  for (const auto& c : cases) {
    OracleHomeInfo info;
    ASSERT_EQ(InitOracleHomeInfo(&info), 1);
    info.version = "19.3.0.0.0";
    info.libraryPath = "/u/ora/lib:/u/ora";
    info.netAdminDirectory = "/u/ora/network/admin";
    for (const auto& alias : c.localAliases) TText__Append(info.localAliases.get(), alias.c_str());
    for (const auto& alias : c.remoteAliases) TText__Append(info.remoteAliases.get(), alias.c_str());
    auto list = NewText();
    AddORBSOracleProperties(c.fields, info, list.get());
    // The description follows the user after 0x19 only when field 4 is not empty; the "remote
    // only" case shows a bare USERNAME.
    Lines expected{c.fields[4].empty() ? "USERNAME=" + c.fields[0] : "USERNAME=" + c.fields[0] + "\x19" + c.fields[4],
                   "\x01" "ORACLE_HOME=/u/ora", "\x01" "LIBRARY_PATH=/u/ora/lib:/u/ora",
                   "\x01" "TNS_ADMIN=/u/ora/network/admin"};
    expected.insert(expected.end(), c.twoTask.begin(), c.twoTask.end());
    EXPECT_EQ(LinesOf(*list), expected) << c.name;
    FreeOracleHomeInfo(&info);
  }
  // A record of too few fields adds nothing.
  OracleHomeInfo info;
  ASSERT_EQ(InitOracleHomeInfo(&info), 1);
  auto list = NewText();
  AddORBSOracleProperties({"a", "b", "c", "d", "e"}, info, list.get());
  EXPECT_EQ(list->count, 0);
  FreeOracleHomeInfo(&info);
}

/// Two Oracle homes with known aliases and an ORBS environment whose
/// administration database the test writes.
class ORBSCollector : public ::testing::Test {
 protected:
  // ora1 is created with the plain lib directory only, and its expected LIBRARY_PATH uses lib even
  // for the 32-bit type. ora2 has both directories, so "oracle" picks lib32 and "oracle-64" picks
  // lib. Only ora1 has a SID and aliases: PROD.WORLD on this machine and FAR on another.
  ORBSCollector() : ora1_(dir_ / "ora1"), ora2_(dir_ / "ora2") {
    ora1_.version("19.3.0.0.0").libraries(true, false).sid("PROD").tnsnames(
        TnsEntry("PROD.WORLD", "localhost", "PROD") + TnsEntry("FAR", "db.elsewhere.invalid", "FARDB"));
    ora2_.version("12.2.0.1.0").libraries(true, true);
  }

  // Each call rewrites the administration database under dir_/env and starts a new list. The
  // optional arguments keep the type "oracle" and question types off.
  int Collect(const OrbsFileWriter& writer, int kind, int scope, const char* type = "oracle", int typesFlag = 0) {
    writer.WriteTo(dir_ / "env");
    list_ = NewText();
    return GetORBSProperties((dir_ / "env").c_str(), scope, typesFlag, type, kind, list_.get(), &error_);
  }

  // "prod" matches ora1's local PROD.WORLD ignoring case and domain, so it gets TWO_TASK in scopes
  // 0 and 2. "far.world" matches the remote FAR, so it gets TWO_TASK in scopes 1 and 2.
  Lines Ora1(const std::string& user, const std::string& alias, const std::string& description, int scope) {
    Lines lines{"USERNAME=" + user + "\x19" + description, "\x01" "ORACLE_HOME=" + ora1_.path(),
                "\x01" "LIBRARY_PATH=" + ora1_.path() + "/lib:" + ora1_.path(),
                "\x01" "TNS_ADMIN=" + ora1_.path() + "/network/admin"};
    if (alias == "prod" && scope != 1) lines.push_back("\x01" "TWO_TASK=prod");
    if (alias == "far.world" && scope != 0) lines.push_back("\x01" "TWO_TASK=far.world");
    return lines;
  }
  // ora2 has no tnsnames file, so its expected entries carry no TNS_ADMIN and no TWO_TASK.
  Lines Ora2(const std::string& user) {
    return {"USERNAME=" + user + "\x19" "Test", "\x01" "ORACLE_HOME=" + ora2_.path(),
            "\x01" "LIBRARY_PATH=" + ora2_.path() + "/lib32:" + ora2_.path()};
  }

  TempDir dir_;
  FakeOracle ora1_;
  FakeOracle ora2_;
  TTextPtr list_;
  ExtError error_{};
};

// The kind-0 record is skipped and the others follow file order. VERSION comes from the first
// record's home (ora1, 19.3) and is left out in scope 1. The expectations show that the later
// sections add no entries.
TEST_F(ORBSCollector, OracleRecordsOfTheRequestedKindInFileOrder) {
  OrbsFileWriter writer;
  writer.database(1, "scott", "", ora1_.path(), "prod", "Sales")
      .database(0, "informix", "", "/opt/ifx", "ifx", "Informix")
      .database(1, "test", "", ora2_.path(), "TEST", "Test")
      .database(1, "far", "", ora1_.path(), "far.world", "Far away")
      .section2("b1", "b2", "b3")
      .section3(3, 1, 0, 0, 0, "c1", "c2");
  for (int scope : {0, 1, 2}) {
    ASSERT_EQ(Collect(writer, kORBSKindOracle, scope), 1) << error_.context << " " << error_.message;
    Lines expected;
    if (scope != 1) expected.push_back("VERSION=19.3.0.0.0");
    for (const auto& part : {Ora1("scott", "prod", "Sales", scope), Ora2("test"),
                             Ora1("far", "far.world", "Far away", scope)}) {
      expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(LinesOf(*list_), expected) << "scope " << scope;
  }
}

// The file's first record has kind 7, so no VERSION is printed, even though the later Oracle
// record is listed.
TEST_F(ORBSCollector, VersionOnlyWhenTheFirstRecordIsOfTheRequestedKind) {
  OrbsFileWriter writer;
  writer.database(7, "other", "", "/nowhere", "x", "Another kind")
      .database(1, "test", "", ora2_.path(), "TEST", "Test");
  ASSERT_EQ(Collect(writer, kORBSKindOracle, 0), 1);
  EXPECT_EQ(LinesOf(*list_), Ora2("test"));

  // No record of the kind: success with nothing; an empty file likewise.
  ASSERT_EQ(Collect(OrbsFileWriter().database(0, "i", "", "/opt/ifx", "x", "d"), kORBSKindOracle, 0), 1);
  EXPECT_EQ(list_->count, 0);
  ASSERT_EQ(Collect(OrbsFileWriter(), kORBSKindOracle, 0), 1);
  EXPECT_EQ(list_->count, 0);

  // The 64-bit type gives the home's 64-bit library layout.
  ASSERT_EQ(Collect(OrbsFileWriter().database(1, "u", "", ora2_.path(), "T", "Test"), kORBSKindOracle, 0,
                    "oracle-64"),
            1);
  EXPECT_EQ(LinesOf(*list_), (Lines{"VERSION=12.2.0.1.0", "USERNAME=u\x19Test", "\x01" "ORACLE_HOME=" + ora2_.path(),
                                    "\x01" "LIBRARY_PATH=" + ora2_.path() + "/lib:" + ora2_.path()}));
}

// Informix records add only the version, and only when the file's first
// record is one: the version Informix discovery finds for its installation.
TEST_F(ORBSCollector, InformixRecordsGiveTheVersionOfTheFirstRecord) {
  // The fake installation has one server, ol1, with a version, which the collector reports as the
  // VERSION entry.
  testsupport::FakeInformix ifx(dir_ / "ifx");
  ifx.sqlhosts("ol1 onsoctcp localhost s1\n").onconfig("onconfig.1", "DBSERVERNAME ol1\n").version("ol1", "12.10.FC9");
  // The written file makes the work directory exist, so the collector can run from it during this
  // test.
  testsupport::WriteFile(dir_ / "work/.keep", "");
  CurrentDirectoryGuard cwd;
  ASSERT_EQ(cwd.Change((dir_ / "work").c_str(), &error_), 1);
  ASSERT_EQ(Collect(OrbsFileWriter()
                        .database(0, "i", "", ifx.path(), "x", "Stock")
                        .database(1, "test", "", ora2_.path(), "TEST", "Test"),
                    kORBSKindInformix, 0),
            1)
      << error_.context;
  // Only the version is printed: Informix records get no per-record entries, and the Oracle record
  // is of the other kind.
  EXPECT_EQ(LinesOf(*list_), Lines{"VERSION=12.10.FC9"});
  // The same file asked for its Oracle records: no VERSION (the first record
  // is of the other kind).
  ASSERT_EQ(Collect(OrbsFileWriter()
                        .database(0, "i", "", ifx.path(), "x", "Stock")
                        .database(1, "test", "", ora2_.path(), "TEST", "Test"),
                    kORBSKindOracle, 0),
            1);
  EXPECT_EQ(LinesOf(*list_), Ora2("test"));
}

TEST_F(ORBSCollector, FailuresStopTheCollection) {
  // A record whose home is no Oracle home fails with the home's error.
  ASSERT_EQ(Collect(OrbsFileWriter()
                        .database(1, "test", "", ora2_.path(), "TEST", "Test")
                        .database(1, "bad", "", (dir_ / "nohome").c_str(), "X", "Bad"),
                    kORBSKindOracle, 0),
            0);
  EXPECT_EQ(error_.code, ENOENT);
  EXPECT_EQ(std::string(error_.context), dir_ / "nohome");

  // An Informix record whose directory is no Informix installation fails
  // with Informix discovery's error.
  ASSERT_EQ(Collect(OrbsFileWriter().database(0, "i", "", (dir_ / "noifx").c_str(), "x", "d"), kORBSKindInformix, 0),
            0);
  EXPECT_EQ(error_.code, ENOENT);
  EXPECT_EQ(list_->count, 0);

  // A malformed administration database.
  testsupport::WriteFile(dir_ / "env/admin/ktlORBS.db", testsupport::OrbsInteger(5));
  // A new list is used because list_ still holds the previous call's state.
  auto list = NewText();
  EXPECT_EQ(GetORBSProperties((dir_ / "env").c_str(), 0, 0, "oracle", 1, list.get(), &error_), 0);
  EXPECT_EQ(error_.code, -1);
  EXPECT_EQ(std::string(error_.context), dir_ / "env/admin/ktlORBS.db");
  EXPECT_EQ(list->count, 0);

  // Without a workspace no question type can be found: the first record's
  // version, then the failure.
  ASSERT_EQ(Collect(OrbsFileWriter().database(1, "u", "", ora2_.path(), "T", "Test"), kORBSKindOracle, 0, "oracle",
                    1),
            0);
  EXPECT_NE(error_.code, 0);
  EXPECT_EQ(LinesOf(*list_), Lines{"VERSION=12.2.0.1.0"});
}

}  // namespace
