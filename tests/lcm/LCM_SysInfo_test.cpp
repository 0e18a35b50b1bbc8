// Property entries and the property collectors.
#include "lcm/LCM_SysInfo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtGuards.h"
#include "ext/ExtSupportORACLE.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"
#include "lcm/LCM_ProfileFunc.h"
#include "tests/support/FakeOracle.h"
#include "tests/support/TestSupport.h"

namespace {

// Copies the list's entries into strings, in order, for whole-list comparison.
std::vector<std::string> Lines(const TText& text) {
  std::vector<std::string> lines;
  for (int64_t i = 0; i < text.count; ++i) lines.push_back(text.str(i));
  return lines;
}

// Returns an empty list, and a creation failure counts against the test.
TTextPtr NewText() {
  TTextPtr text;
  EXPECT_EQ(TText__Create(&text), 1);
  return text;
}

// One call of AddProperty and the whole list expected after it.
struct AddCase {
  const char* name;
  int level;
  const char* keyText;
  const char* value;
  const char* comment;
  std::vector<std::string> expected;  // the list after the call
};

// Level 0 has no prefix byte. Levels 1 to 3 are prefixed with their own value, levels 4 to 6 with
// 0x0B, 0x0C and 0x0E, and any other level adds nothing. The key is cut at its first '=' and one
// '=' is added back, so "A=B=" gives "A=" and "USER" gives "USER=". A null value, a null or empty
// key, or a key with nothing before '=' adds nothing. A non-empty comment follows the value after
// 0x19.
TEST(AddProperty, BuildsEntriesByTheRules) {
  const std::vector<AddCase> cases = {
      {"plain", 0, "VERSION=", "7.1", nullptr, {"VERSION=7.1"}},
      {"level 1", 1, "VSE_COMPNR=", "000", nullptr, {"\x01VSE_COMPNR=000"}},
      {"level 2", 2, "VERSION=", "7.1", nullptr, {"\x02VERSION=7.1"}},
      {"level 3", 3, "K=", "v", nullptr, {"\x03K=v"}},
      {"level 4", 4, "K=", "v", nullptr, {"\x0BK=v"}},
      {"level 5", 5, "K=", "v", nullptr, {"\x0CK=v"}},
      {"level 6", 6, "K=", "v", nullptr, {"\x0EK=v"}},
      {"level 7", 7, "K=", "v", nullptr, {}},
      {"negative level", -1, "K=", "v", nullptr, {}},
      {"null value", 0, "K=", nullptr, "c", {}},
      {"empty value", 0, "K=", "", nullptr, {"K="}},
      {"null key", 0, nullptr, "v", nullptr, {}},
      {"empty key text", 0, "", "v", nullptr, {}},
      {"empty key before =", 0, "=rest", "v", nullptr, {}},
      {"key without =", 0, "USER", "ab", nullptr, {"USER=ab"}},
      {"key cut at its first =", 0, "A=B=", "v", nullptr, {"A=v"}},
      {"comment", 0, "USER=", "ab", "Anna Berg", {"USER=ab\x19" "Anna Berg"}},
      {"empty comment", 1, "DSN=", "prod", "", {"\x01" "DSN=prod"}},
      {"value keeps = and 0x19", 0, "K=", "a=b\x19" "c", "d", {"K=a=b\x19" "c\x19" "d"}},
  };
  for (const auto& c : cases) {
    auto list = NewText();
    AddProperty(c.level, c.keyText, c.value, c.comment, list.get());
    EXPECT_EQ(Lines(*list), c.expected) << c.name;
  }
}

// Each call appends one entry after the existing ones, in call order.
TEST(AddProperty, AppendsInOrderAndNeverClears) {
  auto list = NewText();
  TText__Append(list.get(), "ORACLE_HOME=/u/ora");
  AddProperty(0, "VERSION=", "19", nullptr, list.get());
  AddProperty(1, "ALIAS=", "orcl", nullptr, list.get());
  EXPECT_EQ(Lines(*list), (std::vector<std::string>{"ORACLE_HOME=/u/ora", "VERSION=19", "\x01" "ALIAS=orcl"}));
}

// The entry is cut to kPropertyEntrySize - 1 characters. The prefix byte and "K=" take 3, and the
// comment is lost entirely. With a size of 16, for example, 12 'v's would remain.
TEST(AddProperty, CutsTheEntryToItsBuffer) {
  auto list = NewText();
  const std::string value(kPropertyEntrySize, 'v');
  AddProperty(2, "K=", value.c_str(), "comment", list.get());
  ASSERT_EQ(list->count, 1);
  EXPECT_EQ(list->str(0), "\x02K=" + std::string(kPropertyEntrySize - 1 - 3, 'v'));
}

// The entry is "ERROR=" plus strerror of the code, with the context after 0x19 when one is set,
// and the level prefix in front. A null error adds nothing, so only two entries result.
TEST(AddErrorProperty, RecordsMessageAndContext) {
  ExtError error;
  SetExtError(2, "/u/ora/network/admin", &error);
  auto list = NewText();
  AddErrorProperty(1, &error, list.get());
  SetExtError(13, nullptr, &error);
  AddErrorProperty(0, &error, list.get());
  AddErrorProperty(0, nullptr, list.get());
  EXPECT_EQ(Lines(*list), (std::vector<std::string>{
                              std::string("\x01" "ERROR=") + std::strerror(2) + "\x19/u/ora/network/admin",
                              std::string("ERROR=") + std::strerror(13),
                          }));
}

// Only these exact, case-sensitive names count. A changed case, a trailing space, a shortened
// suffix, other families with "-64", and empty or null names do not.
TEST(IsType64Bit, ExactlyTheTenWideTypes) {
  for (const char* name : {"oracle-64", "odbc_oracle-64", "informix-64", "odbc_informix-64", "db2-64", "odbc_db2-64",
                           "mysql-64", "odbc_mysql-64", "sqlserver-64", "odbc_sqlserver-64"}) {
    EXPECT_TRUE(IsType64Bit(name)) << name;
  }
  for (const char* name : {"oracle", "odbc_oracle", "ORACLE-64", "oracle-64 ", "oracle-6", "ingres-64",
                           "odbc_ingres-64", "planner-64", "vorn-64", ""}) {
    EXPECT_FALSE(IsType64Bit(name)) << name;
  }
  EXPECT_FALSE(IsType64Bit(nullptr));
}

// ---------------------------------------------------------------- Oracle

using testsupport::FakeOracle;
using testsupport::TnsEntry;

/// "localhost" is this machine wherever the test runs; the .invalid domain
/// never is.
const std::string kRemoteHost = "db.elsewhere.invalid";

/// A home serving ORCL, reachable locally as ORCL and TEST.WORLD (the
/// latter by SID), with an alias for a service this home does not serve
/// and one alias on another machine.
class OracleCollector : public ::testing::Test {
 protected:
  OracleCollector() : home_(dir_ / "ora") {
    home_.version("19.3.0.0.0").libraries(true, true).sid("ORCL").tnsnames(
        "# aliases of the test machine\n" + TnsEntry("ORCL", "localhost", "ORCL") +
        "TEST.WORLD = (DESCRIPTION = (ADDRESS = (HOST = localhost)) (CONNECT_DATA = (SID = ORCL)))\n" +
        TnsEntry("OTHER", "localhost", "NOPE") + TnsEntry("FAR", kRemoteHost, "FARDB"));
    // ODBCINI names a file that is never written, so ODBC mode finds no ini unless a test sets
    // another path. The Set result is not checked.
    ExtError e;
    odbcIni_.Set((dir_ / "absent.ini").c_str(), &e);
  }

  // Runs the collector with question types off and returns its entries. A mismatched result is
  // reported with the formatted error.
  std::vector<std::string> Collect(int nativeFlag, int scope, const char* type, int expectedResult = 1) {
    auto list = NewText();
    ExtError error;
    EXPECT_EQ(GetOracleProperties(home_.path().c_str(), scope, 0, nativeFlag, type, list.get(), &error),
              expectedResult)
        << FormatExtError(&error);
    return Lines(*list);
  }

  std::string Home() const { return home_.path(); }
  std::string Admin() const { return home_.path() + "/network/admin"; }

  testsupport::TempDir dir_;
  FakeOracle home_;
  EnvironmentVariableGuard odbcIni_{"ODBCINI"};
};

// The plain "oracle" type picks lib32. Scope 0 lists the local aliases that reach a served
// instance: ORCL directly, TEST.WORLD by its SID. OTHER is left out because its service NOPE is
// not served. Scope 1 drops VERSION and ORACLE_SID and lists only FAR, and scope 2 lists local
// aliases before remote ones.
TEST_F(OracleCollector, NativeEntriesInOrderPerScope) {
  const std::string lib = "LIBRARY_PATH=" + Home() + "/lib32:" + Home();
  const std::string tns = "TNS_ADMIN=" + Admin();
  struct Case {
    int scope;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {0, {"VERSION=19.3.0.0.0", lib, tns, "ORACLE_SID=ORCL", "TWO_TASK=ORCL", "TWO_TASK=TEST.WORLD"}},
      {1, {lib, tns, "TWO_TASK=FAR"}},
      {2, {"VERSION=19.3.0.0.0", lib, tns, "ORACLE_SID=ORCL", "TWO_TASK=ORCL", "TWO_TASK=TEST.WORLD",
           "TWO_TASK=FAR"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Collect(1, c.scope, "oracle"), c.expected) << "scope " << c.scope;
}

// In both modes the 64-bit type gives a second entry with lib instead of lib32.
TEST_F(OracleCollector, SixtyFourBitTypeChoosesLib) {
  for (const char* type : {"oracle-64", "odbc_oracle-64"}) {
    auto lines = Collect(1, 0, type);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "LIBRARY_PATH=" + Home() + "/lib:" + Home()) << type;
  }
}

TEST_F(OracleCollector, HomeWithoutTnsnamesGivesInstancesOnly) {
  // With tnsnames.ora removed, the listener file's SID still gives ORACLE_SID, but there is no
  // alias to give TWO_TASK. TNS_ADMIN stays because the admin directory remains.
  home_.remove("network/admin/tnsnames.ora")
      .listener("SID_LIST_LISTENER = (SID_LIST = (SID_DESC = (GLOBAL_DBNAME = orcl.example)(SID_NAME = ORCL)))\n");
  EXPECT_EQ(Collect(1, 2, "oracle"), (std::vector<std::string>{"VERSION=19.3.0.0.0",
                                                                "LIBRARY_PATH=" + Home() + "/lib32:" + Home(),
                                                                "TNS_ADMIN=" + Admin(), "ORACLE_SID=ORCL"}));
}

TEST_F(OracleCollector, MissingNetFilesStillSucceedWithTheErrorKept) {
  // Without the network directory the call still succeeds, but the error keeps code 2, and
  // TNS_ADMIN and every TWO_TASK entry are missing.
  home_.remove("network");
  auto list = NewText();
  ExtError error;
  ASSERT_EQ(GetOracleProperties(Home().c_str(), 0, 0, 1, "oracle", list.get(), &error), 1);
  EXPECT_EQ(error.code, 2);
  EXPECT_EQ(Lines(*list), (std::vector<std::string>{"VERSION=19.3.0.0.0",
                                                     "LIBRARY_PATH=" + Home() + "/lib32:" + Home(),
                                                     "ORACLE_SID=ORCL"}));
}

TEST_F(OracleCollector, InvalidHomeFailsAndAddsNothing) {
  // A home without bin/sqlplus fails with code 2 in both modes, and the existing line is the only
  // one left.
  home_.remove("bin/sqlplus");
  auto list = NewText();
  TText__Append(list.get(), "kept");
  ExtError error;
  for (int nativeFlag : {1, 0}) {
    EXPECT_EQ(GetOracleProperties(Home().c_str(), 2, 0, nativeFlag, "oracle", list.get(), &error), 0);
    EXPECT_EQ(error.code, 2);
  }
  EXPECT_EQ(Lines(*list), std::vector<std::string>{"kept"});
}

TEST_F(OracleCollector, QuestionTypesFollowTheVersion) {
  // A workspace with the shipped relation files and an "oracle" template.
  const std::string data = std::string(OMBREL_FIXTURES) + "/../../lcm/data/Relations/";
  CreateWorkspace((dir_ / "sys").c_str(), (dir_ / "data").c_str());
  testsupport::WriteFile(GetRelationsFile(), testsupport::ReadFile(data + "relations.xml").value_or(""));
  testsupport::WriteFile(GetInterfaceFile("lcs_oracle"), "");
  LcmError lcm;
  ASSERT_EQ(CreateTemplate("oracle", "lcs_oracle", &lcm), 1);

  auto list = NewText();
  ExtError error;
  // The question types come right after VERSION and before LIBRARY_PATH; here 19.3 fits both
  // ORA_BASE and ORA_12_PLUS.
  ASSERT_EQ(GetOracleProperties(Home().c_str(), 0, 1, 1, "oracle", list.get(), &error), 1) << FormatExtError(&error);
  const std::vector<std::string> lines = Lines(*list);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"VERSION=19.3.0.0.0", "Q_TYPE=ORA_BASE", "Q_TYPE=ORA_12_PLUS",
                                      "LIBRARY_PATH=" + Home() + "/lib32:" + Home()}));

  // A version no type fits: the collection stops after the version.
  testsupport::WriteFile(GetRelationsFile(),
                         "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ELEMENT r (tc_relation*)>"
                         "<!ELEMENT tc_relation (tc_q_type*)><!ATTLIST tc_relation tc_template CDATA #REQUIRED>"
                         "<!ELEMENT tc_q_type (#PCDATA)><!ATTLIST tc_q_type tc_key1 CDATA #REQUIRED>]>\n"
                         "<r><tc_relation tc_template=\"oracle\"><tc_q_type tc_key1=\"^8[.]\">ORA_8</tc_q_type>"
                         "</tc_relation></r>\n");
  list = NewText();
  EXPECT_EQ(GetOracleProperties(Home().c_str(), 0, 1, 1, "oracle", list.get(), &error), 0);
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.context, "19.3.0.0.0");
  EXPECT_STREQ(error.message, "Version not supported");
  EXPECT_EQ(Lines(*list), std::vector<std::string>{"VERSION=19.3.0.0.0"});
}

TEST_F(OracleCollector, OdbcEntriesPerScope) {
  // Any regular file serves as the driver: only its existence is checked.
  const std::string driver = dir_ / "driver.so";
  testsupport::WriteFile(driver, "");
  const std::string ini = dir_ / "odbc.ini";
  // Only "prod", "far" and "maria" reach the entries. "orcl" matches the local ORCL alias
  // regardless of case, and "FAR.WORLD" matches the remote FAR, read through the lowercase "db"
  // key. OTHER's service is not served, "nodb" names no database, and "maria" is left out although
  // its DB names ORCL.
  testsupport::WriteFile(ini,
                         "[ODBC Data Sources]\n"
                         "prod = Oracle 19 driver\n"
                         "far = Oracle 19 driver\n"
                         "other = Oracle 19 driver\n"
                         "nodb = Oracle 19 driver\n"
                         "maria = MariaDB driver\n"
                         "\n[prod]\nDriver = " + driver + "\nDB = orcl\n"
                         "\n[far]\nDriver = " + driver + "\nDescription = remote\ndb = FAR.WORLD\n"
                         "\n[other]\nDriver = " + driver + "\nDB = OTHER\n"
                         "\n[nodb]\nDriver = " + driver + "\n"
                         "\n[maria]\nDriver = " + driver + "\nDB = ORCL\n");
  ExtError e;
  ASSERT_EQ(odbcIni_.Set(ini.c_str(), &e), 1);
  const std::string lib = "LIBRARY_PATH=" + Home() + "/lib32:" + Home();
  const std::string tns = "TNS_ADMIN=" + Admin();
  // A local source gets its ALIAS as written in the ini and the SID the alias reaches. A remote
  // source gets its ALIAS only. Each DSN comment comes from the source list, not from a
  // Description key.
  const std::vector<std::string> local = {"DSN=prod\x19Oracle 19 driver", "\x01" "ALIAS=orcl",
                                          "\x01" "ORACLE_SID=ORCL"};
  const std::vector<std::string> remote = {"DSN=far\x19Oracle 19 driver", "\x01" "ALIAS=FAR.WORLD"};
  struct Case {
    int scope;
    std::vector<std::string> expected;
  };
  // Joins the expected blocks in order.
  auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // In ODBC mode TNS_ADMIN comes last, after every source entry, and VERSION is left out in scope
  // 1.
  const std::vector<Case> cases = {
      {0, join({{"VERSION=19.3.0.0.0", lib, "ODBCINI=" + ini}, local, {tns}})},
      {1, join({{lib, "ODBCINI=" + ini}, remote, {tns}})},
      {2, join({{"VERSION=19.3.0.0.0", lib, "ODBCINI=" + ini}, local, remote, {tns}})},
  };
  for (const auto& c : cases) EXPECT_EQ(Collect(0, c.scope, "odbc_oracle"), c.expected) << "scope " << c.scope;
}

TEST_F(OracleCollector, OdbcWithoutIniFileHasNoOdbcEntries) {
  // With the ini absent, ODBC mode writes no ODBCINI or DSN entries and still succeeds with
  // VERSION, LIBRARY_PATH and TNS_ADMIN.
  EXPECT_EQ(Collect(0, 2, "odbc_oracle"),
            (std::vector<std::string>{"VERSION=19.3.0.0.0", "LIBRARY_PATH=" + Home() + "/lib32:" + Home(),
                                      "TNS_ADMIN=" + Admin()}));
}

}  // namespace

namespace {

/// A home record written as a literal: every list given by its lines.
struct OracleRecordLiteral {
  // std::nullopt fields give no entry. Each vector fills one record list, and index i of a source
  // list pairs with index i of its description, alias and SID lists.
  std::optional<std::string> version, netAdmin, libraryPath, odbcIni;
  std::vector<std::string> localDSNs, localDescriptions, localAliases, localSids;
  std::vector<std::string> serviceNames, sids, twoTaskLocal;
  std::vector<std::string> remoteDSNs, remoteDescriptions, remoteAliases, twoTaskRemote;
};

// This version asserts that the list was created; since ASSERT_EQ returns from the function, a
// failure leaves the list unfilled.
void Fill(TTextPtr& list, const std::vector<std::string>& lines) {
  ASSERT_EQ(TText__CreateOrClear(&list), 1);
  for (const std::string& line : lines) TText__Add(list.get(), line.c_str());
}

/// The record of a literal; the caller frees it.
OracleHomeInfo MakeRecord(const OracleRecordLiteral& r) {
  OracleHomeInfo info;
  info.version = r.version;
  info.netAdminDirectory = r.netAdmin;
  info.libraryPath = r.libraryPath;
  info.odbcIniPath = r.odbcIni;
  Fill(info.localDSNs, r.localDSNs);
  Fill(info.localDSNDescriptions, r.localDescriptions);
  Fill(info.localDSNAliases, r.localAliases);
  Fill(info.localDSNSids, r.localSids);
  Fill(info.serviceNames, r.serviceNames);
  Fill(info.sids, r.sids);
  // The record's local and remote alias lists are filled from the TWO_TASK lines, which the native
  // printer prints in that order.
  Fill(info.localAliases, r.twoTaskLocal);
  Fill(info.remoteDSNs, r.remoteDSNs);
  Fill(info.remoteDSNDescriptions, r.remoteDescriptions);
  Fill(info.remoteDSNAliases, r.remoteAliases);
  Fill(info.remoteAliases, r.twoTaskRemote);
  return info;
}

}  // namespace

// The printing half of the Oracle collector: record in, entries out, no files.
TEST(AddOracleProperties, RecordToEntries) {
  const std::string lib = "LIBRARY_PATH=/o/lib:/o", tns = "TNS_ADMIN=/o/network/admin";
  // Scope 2, both data-source kinds, instances and aliases of both kinds.
  const OracleRecordLiteral full{
      "19.3.0.0.0", "/o/network/admin", "/o/lib:/o", "/home/u/.odbc.ini",
      {"prod", "prod2"}, {"Oracle 19", "Oracle 19"}, {"PROD", "PROD2.WORLD"}, {"PROD", "PROD"},
      {"prod.example", "TEST"}, {"PROD", "TEST"}, {"PROD", "PROD2.WORLD"},
      {"far"}, {"Oracle 12"}, {"FAR"}, {"FAR", "OTHER.WORLD"}};
  // Scope 0: no remote lists; scope 1: no version, instances or local lists.
  OracleRecordLiteral local = full;
  // The local-scope record keeps all local parts and has no remote lists.
  local.remoteDSNs = local.remoteDescriptions = local.remoteAliases = local.twoTaskRemote = {};
  OracleRecordLiteral remote = full;
  remote.version.reset();
  // The remote-scope record has no version, instances or local lists, so neither mode prints
  // VERSION or ORACLE_SID.
  remote.localDSNs = remote.localDescriptions = remote.localAliases = remote.localSids = {};
  remote.serviceNames = remote.sids = remote.twoTaskLocal = {};
  // Missing parts: no net files, no ODBC file, a source without alias or
  // service id, an empty description, a description list shorter than its
  // source list.
  const OracleRecordLiteral sparse{std::nullopt, std::nullopt, "/o", std::nullopt,
                                   {"a", "b", "c"}, {"", "Oracle"}, {"", "B", "C"}, {"", "", "SIDC"},
                                   {}, {}, {},
                                   {"r"}, {}, {""}, {}};
  struct Case {
    const char* name;
    OracleRecordLiteral record;
    int nativeFlag;
    std::vector<std::string> expected;
  };
  // Native mode prints ORACLE_SID from sids, not serviceNames, then the TWO_TASK entries, local
  // before remote. ODBC mode prints ODBCINI, then each local DSN with its level-1 ALIAS and
  // ORACLE_SID, then each remote DSN with its ALIAS, then TNS_ADMIN.
  const std::vector<Case> cases = {
      {"native, scope 2", full, 1,
       {"VERSION=19.3.0.0.0", lib, tns, "ORACLE_SID=PROD", "ORACLE_SID=TEST", "TWO_TASK=PROD",
        "TWO_TASK=PROD2.WORLD", "TWO_TASK=FAR", "TWO_TASK=OTHER.WORLD"}},
      {"odbc, scope 2", full, 0,
       {"VERSION=19.3.0.0.0", lib, "ODBCINI=/home/u/.odbc.ini", "DSN=prod\x19Oracle 19", "\x01" "ALIAS=PROD",
        "\x01ORACLE_SID=PROD", "DSN=prod2\x19Oracle 19", "\x01" "ALIAS=PROD2.WORLD", "\x01ORACLE_SID=PROD",
        "DSN=far\x19Oracle 12", "\x01" "ALIAS=FAR", tns}},
      {"native, scope 0", local, 1,
       {"VERSION=19.3.0.0.0", lib, tns, "ORACLE_SID=PROD", "ORACLE_SID=TEST", "TWO_TASK=PROD",
        "TWO_TASK=PROD2.WORLD"}},
      {"odbc, scope 0", local, 0,
       {"VERSION=19.3.0.0.0", lib, "ODBCINI=/home/u/.odbc.ini", "DSN=prod\x19Oracle 19", "\x01" "ALIAS=PROD",
        "\x01ORACLE_SID=PROD", "DSN=prod2\x19Oracle 19", "\x01" "ALIAS=PROD2.WORLD", "\x01ORACLE_SID=PROD", tns}},
      {"native, scope 1", remote, 1, {lib, tns, "TWO_TASK=FAR", "TWO_TASK=OTHER.WORLD"}},
      {"odbc, scope 1", remote, 0,
       {lib, "ODBCINI=/home/u/.odbc.ini", "DSN=far\x19Oracle 12", "\x01" "ALIAS=FAR", tns}},
      {"native, missing parts", sparse, 1, {"LIBRARY_PATH=/o"}},
      {"odbc, missing parts", sparse, 0,
       {"LIBRARY_PATH=/o", "DSN=a", "DSN=b\x19Oracle", "\x01" "ALIAS=B", "DSN=c", "\x01" "ALIAS=C",
        "\x01ORACLE_SID=SIDC", "DSN=r"}},
  };
  for (const Case& c : cases) {
    OracleHomeInfo info = MakeRecord(c.record);
    TTextPtr list = NewText();
    TText__Add(list.get(), "KEPT=1");  // the printer appends, never clears
    AddOracleProperties(info, c.nativeFlag, list.get());
    std::vector<std::string> expected = {"KEPT=1"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(Lines(*list), expected) << c.name;
    // Each case frees its record's lists, because MakeRecord handed them over to this loop.
    FreeOracleHomeInfo(&info);
  }
}
