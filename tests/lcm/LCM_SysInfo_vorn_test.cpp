// The Vorn collector: the printer tested with record literals, and the
// question types placed after the local and each remote version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtGuards.h"
#include "ext/ExtSupportVORN.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"
#include "lcm/LCM_ProfileFunc.h"
#include "lcm/LCM_SysInfo.h"
#include "tests/support/FakeVse.h"
#include "tests/support/TestSupport.h"

namespace {

// Copies every entry of the text, from index 0 up to count minus one, into strings so that a whole
// list can be compared with EXPECT_EQ and printed on failure.
std::vector<std::string> Lines(const TText& text) {
  std::vector<std::string> lines;
  for (int64_t i = 0; i < text.count; ++i) lines.push_back(text.str(i));
  return lines;
}

// Uses EXPECT rather than ASSERT because ASSERT only works in functions returning void; a failed
// create is reported and the test carries on with whatever pointer it got.
TTextPtr NewText() {
  TTextPtr text;
  EXPECT_EQ(TText__Create(&text), 1);
  return text;
}

/// A system with one user, two package combinations (the second without
/// companies), a company with two drivers and one language.
VornSystemInfo System(const std::string& version, const std::string& user) {
  VornSystemInfo system;
  system.version = version;
  system.users = {{user, "Full Name"}};
  // The first combination yields a company line with its name, a line per driver and a line per
  // kept parameter. Company "100" and combination "b70" have empty names, and the expected records
  // show that such entries end at the number, with neither the name nor its separator byte.
  system.packageCombinations = {
      {"b61", "Vorn 6.1",
       {{"000", "Main company",
         {{"oracle", "ORACLE_HOME=/u/ora\x01ORACLE_SID=ORCL"},
          // Parameters without "=" or with two of them are left out.
          {"informix", "NOEQ\x01" "A=B=C\x01" "EMPTY="}}},
        {"100", "", {}}}},
      {"b70", "", {}},
  };
  system.languages = {{"2", "English"}};
  return system;
}

// The local and remote records list the same kind of system with different leading bytes on their
// lines. The remote block opens with a bare VSE_REM entry naming it, and the two home entries come
// first, ahead of everything else.
TEST(AddVornProperties, RecordToEntries) {
  const std::vector<std::string> local = {
      "VERSION=7.1_a_b_tools7",
      "USER=jo\x19" "Full Name",
      "PACKAGE_COMB=b61\x19Vorn 6.1",
      "\x01VSE_COMPNR=000\x19Main company",
      "\x02" "DATABASE=oracle",
      "\x03ORACLE_HOME=/u/ora",
      "\x03ORACLE_SID=ORCL",
      "\x02" "DATABASE=informix",
      "\x03" "EMPTY=",
      "\x01VSE_COMPNR=100",
      "PACKAGE_COMB=b70",
      "VSE_LANG=2\x19" "English",
  };
  const std::vector<std::string> remote = {
      "VSE_REM=far",
      "\x01VERSION=6.2_c_d_tools6",
      "\x01USER=ann\x19" "Full Name",
      "\x01PACKAGE_COMB=b61\x19Vorn 6.1",
      "\x02VSE_COMPNR=000\x19Main company",
      "\x03" "DATABASE=oracle",
      "\x0BORACLE_HOME=/u/ora",
      "\x0BORACLE_SID=ORCL",
      "\x03" "DATABASE=informix",
      "\x0B" "EMPTY=",
      "\x02VSE_COMPNR=100",
      "\x01PACKAGE_COMB=b70",
      "\x01VSE_LANG=2\x19" "English",
  };
  VornHomeInfo both;
  both.vornHome = "/usr/vorn/shared";
  both.wamHome = "/usr/wam";
  both.local = System("7.1_a_b_tools7", "jo");
  both.remotes = {{"far", System("6.2_c_d_tools6", "ann")}};
  std::vector<std::string> expected = {"VORNHOME=/usr/vorn/shared", "WAMHOME=/usr/wam"};
  expected.insert(expected.end(), local.begin(), local.end());
  expected.insert(expected.end(), remote.begin(), remote.end());

  // A default home info has empty home paths, which add no entries, so this case prints the remote
  // block alone.
  VornHomeInfo remoteOnly;
  remoteOnly.remotes = both.remotes;
  VornHomeInfo failedQueries;  // the local part with every query failed
  failedQueries.local = VornSystemInfo();
  // An empty system adds nothing, not even a VERSION entry, while each remote still adds its
  // VSE_REM line, in the order the remotes are listed.
  failedQueries.remotes = {{"far", VornSystemInfo()}, {"near", VornSystemInfo()}};

  const struct {
    const char* name;
    VornHomeInfo info;
    std::vector<std::string> entries;
  } cases[] = {
      {"local and remote", both, expected},
      {"remote only", remoteOnly, remote},
      {"failed queries", failedQueries, {"VSE_REM=far", "VSE_REM=near"}},
      {"nothing", VornHomeInfo(), {}},
  };
  // Each case gets a fresh list, so entries from an earlier case cannot leak into the next
  // comparison.
  for (const auto& c : cases) {
    auto list = NewText();
    AddVornProperties(c.info, list.get());
    EXPECT_EQ(Lines(*list), c.entries) << c.name;
  }
}

// A VSE whose query tool answers the version queries: 7.1 locally and 6.2
// on the remote system "far".
class VornCollector : public ::testing::Test {
 protected:
  // The fake VSE answers only the version tables, once locally and once for "far", which the
  // remote user entry for jo lists. The expected versions show the table fields joined by
  // underscores: "7.1 a b" and "tools7" give 7.1_a_b_tools7.
  void SetUp() override {
    ASSERT_TRUE(cwd_.valid());
    ASSERT_EQ(cwd_.Change(dir_.path().c_str(), &error_), 1);
    vse_.porting("7.1")
        .queryTool()
        .remoteUser("jo", "far x y\n")
        .table("ttadv002", "|7.1 a b\n")
        .table("ttadv111", "tt/7.1/a/b|tools7\n")
        .table("ttadv002", "|6.2 c d\n", "far")
        .table("ttadv111", "tt/6.2/c/d|tools6\n", "far");
    // The tool hears of remote systems only where VSE_REM is set.
    ASSERT_EQ(remote_.Set("", &error_), 1);
    // The workspace and an empty interface file must exist before CreateTemplate registers
    // template "vorn". The relations file and every GetVornProperties call name that template.
    CreateWorkspace((dir_ / "sys").c_str(), (dir_ / "data").c_str());
    testsupport::WriteFile(GetInterfaceFile("lcs_vorn"), "");
    LcmError lcm;
    ASSERT_EQ(CreateTemplate("vorn", "lcs_vorn", &lcm), 1);
  }
  // Writes a relations file with its own inline DTD, where template "vorn" maps the given pattern
  // to VORN_7 and "." to VORN_ANY. The keys act as patterns on the version string, so "." fits any
  // version.
  void Relations(const std::string& pattern) {
    testsupport::WriteFile(GetRelationsFile(),
                           "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ELEMENT r (tc_relation*)>"
                           "<!ELEMENT tc_relation (tc_q_type*)><!ATTLIST tc_relation tc_template CDATA #REQUIRED>"
                           "<!ELEMENT tc_q_type (#PCDATA)><!ATTLIST tc_q_type tc_key1 CDATA #REQUIRED>]>\n"
                           "<r><tc_relation tc_template=\"vorn\"><tc_q_type tc_key1=\"" + pattern +
                               "\">VORN_7</tc_q_type><tc_q_type tc_key1=\".\">VORN_ANY</tc_q_type>"
                               "</tc_relation></r>\n");
  }
  // Members are built in declaration order, so the temporary directory exists before the fake VSE
  // is placed under it.
  testsupport::TempDir dir_;
  CurrentDirectoryGuard cwd_;
  EnvironmentVariableGuard remote_{"VSE_REM"};
  ExtError error_{};
  testsupport::FakeVse vse_{dir_ / "vse"};
};

TEST_F(VornCollector, QuestionTypesFollowEachVersion) {
  // Local 7.1_a_b_tools7 fits both "^7[.]" and ".", so it gets VORN_7 then VORN_ANY. Remote 6.2
  // fits only "." and gets VORN_ANY with the remote's leading byte. Each system's types follow
  // right after its VERSION entry.
  Relations("^7[.]");
  auto list = NewText();
  // Scope 2 collects the local system and then the remotes, and the next argument asks for
  // question types. Only the version queries are answered, so each system contributes just its
  // VERSION entry and types.
  ASSERT_EQ(GetVornProperties(vse_.path().c_str(), 2, 1, "vorn", list.get(), &error_), 1)
      << FormatExtError(&error_);
  EXPECT_EQ(Lines(*list), (std::vector<std::string>{"VERSION=7.1_a_b_tools7", "Q_TYPE=VORN_7", "Q_TYPE=VORN_ANY",
                                                     "VSE_REM=far", "\x01VERSION=6.2_c_d_tools6",
                                                     "\x01Q_TYPE=VORN_ANY"}));

  // Without the types flag no Q_TYPE entry appears.
  list = NewText();
  // With the types flag at 0, the same scope gives only the version and remote lines.
  ASSERT_EQ(GetVornProperties(vse_.path().c_str(), 2, 0, "vorn", list.get(), &error_), 1);
  EXPECT_EQ(Lines(*list), (std::vector<std::string>{"VERSION=7.1_a_b_tools7", "VSE_REM=far",
                                                     "\x01VERSION=6.2_c_d_tools6"}));
}

TEST_F(VornCollector, UnsupportedVersionStopsLocallyNotRemotely) {
  // Only 6.x versions have types: the local 7.1 ends the collection.
  testsupport::WriteFile(GetRelationsFile(),
                         "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ELEMENT r (tc_relation*)>"
                         "<!ELEMENT tc_relation (tc_q_type*)><!ATTLIST tc_relation tc_template CDATA #REQUIRED>"
                         "<!ELEMENT tc_q_type (#PCDATA)><!ATTLIST tc_q_type tc_key1 CDATA #REQUIRED>]>\n"
                         "<r><tc_relation tc_template=\"vorn\"><tc_q_type tc_key1=\"^6[.]\">VORN_6</tc_q_type>"
                         "</tc_relation></r>\n");
  auto list = NewText();
  // The local version fits no pattern, so the call fails with code -1 and the version as context,
  // and stops before the remotes. The VERSION entry already added stays in the list.
  EXPECT_EQ(GetVornProperties(vse_.path().c_str(), 2, 1, "vorn", list.get(), &error_), 0);
  EXPECT_EQ(error_.code, -1);
  EXPECT_STREQ(error_.context, "7.1_a_b_tools7");
  EXPECT_STREQ(error_.message, "Version not supported");
  EXPECT_EQ(Lines(*list), std::vector<std::string>{"VERSION=7.1_a_b_tools7"});

  // The remote part alone: the remote version fits, and a remote version
  // that fits nothing would only leave its types out.
  list = NewText();
  // Scope 1 skips the local system, so 6.2_c_d_tools6 is checked against "^6[.]" and gets VORN_6.
  ASSERT_EQ(GetVornProperties(vse_.path().c_str(), 1, 1, "vorn", list.get(), &error_), 1);
  EXPECT_EQ(Lines(*list), (std::vector<std::string>{"VSE_REM=far", "\x01VERSION=6.2_c_d_tools6",
                                                     "\x01Q_TYPE=VORN_6"}));
}

TEST_F(VornCollector, NoVSEFailsAndAddsNothing) {
  auto list = NewText();
  TText__Append(list.get(), "kept");
  // The removed query tool's name follows the porting set up as 7.1. Without it, every scope fails
  // before any entry is added.
  vse_.remove("bin/kvquery7.1");
  // The same list is reused over all three scopes, so the final check proves that none of the
  // failing calls appended anything or removed the existing entry.
  for (int scope : {0, 1, 2}) {
    EXPECT_EQ(GetVornProperties(vse_.path().c_str(), scope, 0, "vorn", list.get(), &error_), 0);
    EXPECT_EQ(error_.code, 2);
    EXPECT_EQ(std::string(error_.context), vse_.path() + "/bin/kvquery7.1");
  }
  EXPECT_EQ(Lines(*list), std::vector<std::string>{"kept"});
}

}  // namespace
