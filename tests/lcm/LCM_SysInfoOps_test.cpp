// The public system-information operations over a workspace in a temporary
// directory: the default templates, the temporary list files, the checks
// and collectors chosen by type, and the keys of the relations file.

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "ext/ExtErrors.h"
#include "ext/ExtGuards.h"
#include "ext/ExtStrings.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"
#include "lcm/LCM_ProfileFunc.h"
#include "lcm/LCM_SysInfo.h"
#include "tests/support/FakeOracle.h"
#include "tests/support/FakeVse.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;
using Lines = std::vector<std::string>;

// Data directory kept with the sources, reached from the fixtures directory that the build passes
// in as OMBREL_FIXTURES.
const std::string kShippedData = std::string(OMBREL_FIXTURES) + "/../../lcm/data";

// Splits at every separator, so "a\nb\n" gives "a", "b" and a last empty part; only the empty text
// gives no parts at all.
Lines Split(const std::string& text, char separator) {
  Lines lines;
  if (text.empty()) return lines;
  std::string::size_type start = 0;
  for (;;) {
    const auto end = text.find(separator, start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// Uses EXPECT_EQ, since gtest's ASSERT macros can only be used in functions returning void. The
// names come back joined by \x01.
std::string Templates() {
  std::string names;
  LcmError error;
  EXPECT_EQ(ExistingTemplates(&names, &error), 1);
  return names;
}

std::string TemplateContent(const char* name) {
  std::string text;
  LcmError error;
  EXPECT_EQ(GetTemplate(name, &text, &error), 1) << name;
  return text;
}

// Checks the function name, the code and the context, and that the text is the one LcmErrorText
// gives for the code.
void ExpectError(const LcmError& error, const char* function, int code, const std::string& context) {
  EXPECT_STREQ(error.function, function);
  EXPECT_EQ(error.lcmCode, code);
  EXPECT_EQ(std::string(error.lcmContext), context);
  EXPECT_STREQ(error.lcmText, LcmErrorText(code));
}

/// A workspace with every interface of the default templates, the shipped
/// relations and nothing in Temp.
class SysInfoOps : public ::testing::Test {
 protected:
  // Each default template gets an empty interface file, and the relations file is the shipped one.
  void SetUp() override {
    CreateWorkspace((dir_ / "sys").c_str(), (dir_ / "data").c_str());
    for (const DefaultTemplate& entry : DefaultTemplates()) {
      testsupport::WriteFile(GetInterfaceFile(entry.interfaceName), "");
    }
    testsupport::WriteFile(GetRelationsFile(),
                           testsupport::ReadFile(kShippedData + "/Relations/relations.xml").value_or(""));
  }
  // Names in the temp directory, without dot entries; a missing directory gives none.
  Lines TempFiles() const {
    Lines names;
    if (DIR* d = opendir(GetTempDirectory().c_str())) {
      while (const dirent* entry = readdir(d)) {
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
      }
      closedir(d);
    }
    return names;
  }

  TempDir dir_;
};

TEST_F(SysInfoOps, DefaultTemplatesKeepExistingOnesAndNeedTheirInterface) {
  // Custom content for "oracle", made before the defaults, to see that installing without deleting
  // first keeps it.
  const Lines custom = {"m\x02" "e\x02" "ORACLE_HOME="};
  LcmError error;
  ASSERT_EQ(CreateTemplate("oracle", "lcs_oracle", &error), 1);
  ASSERT_EQ(PutTemplate("oracle", custom[0].c_str(), static_cast<int64_t>(custom[0].size()), &error), 1);
  // Without its interface file the ingres template is not created, while odbc_ingres still is.
  ASSERT_EQ(std::remove(GetInterfaceFile("lcs_ingres").c_str()), 0);

  EXPECT_EQ(InstallDefaultTemplates(0, 0), 1);
  EXPECT_EQ(TemplateContent("oracle"), custom[0]);
  const Lines created = Split(Templates(), '\x01');
  EXPECT_EQ(created.size(), 23u);  // 26 rows less the two Vorn rows and ingres
  // Besides the two Vorn templates and ingres, planner, orbs_informix and odbc_sqlserver are
  // checked to be absent.
  for (const char* absent : {"vorn", "vorn_base", "ingres", "planner", "orbs_informix", "odbc_sqlserver"}) {
    EXPECT_EQ(std::find(created.begin(), created.end(), absent), created.end()) << absent;
  }
  // Entries are separated by \x01, and the three parts of an entry by \x02.
  EXPECT_EQ(TemplateContent("os_linux"), "aP\x02i\x02LIBRARY_PATH=\x01" "aP\x02i\x02PATH=");
  EXPECT_EQ(TemplateContent("odbc_ingres"),
            "dP\x02i\x02LIBRARY_PATH=\x01mF\x02" "e\x02ODBCINI=\x01m\x02i\x02" "DSN=\x01mD\x02"
            "e\x02II_SYSTEM=\x01m\x02i\x02" "DATABASE=\x01" "d\x02i\x02UID=\x01p\x02i\x02PWD=\x01"
            "aP\x02i\x02PATH=");
  // The second type of a row goes with the second interface.
  std::string templateName, type, interfaceName;
  // GetTemplateAndTypeFromProfile hands back the interface name together with the template and
  // type of the profile.
  ASSERT_EQ(CreateProfile("p", "mysql-64", "MYSQL_BASE", &error), 1) << error.lcmText;
  ASSERT_EQ(GetTemplateAndTypeFromProfile("p", &templateName, &type, &interfaceName, &error), 1);
  EXPECT_EQ(interfaceName, "lcs_mysql-64");

  // With the Vorn flag the two Vorn templates come too; delete-first
  // restores the default content of the custom template.
  EXPECT_EQ(InstallDefaultTemplates(1, 1), 1);
  // 25 is the 26 rows less ingres, whose interface file is still missing.
  EXPECT_EQ(Split(Templates(), '\x01').size(), 25u);
  EXPECT_EQ(Split(TemplateContent("vorn"), '\x01').size(), 20u);
  // Deleted first, "oracle" now has its 8 default entries instead of the single custom one.
  EXPECT_EQ(Split(TemplateContent("oracle"), '\x01').size(), 8u);

  DeleteAllTemplates();
  // With every template deleted, the joined names are empty.
  EXPECT_EQ(Templates(), "");
}

TEST_F(SysInfoOps, ScopeIsCheckedBeforeTheTemplate) {
  // Scopes 3 and -1 fail with code 44 and the scope in decimal as context, not with the template
  // error that "no_such_type" would give. The "stale" path is emptied.
  for (int scope : {3, -1}) {
    LcmError error;
    std::string path = "stale";
    EXPECT_EQ(GetSystemInfo2("no_such_type", "/nowhere", scope, &path, &error), 0);
    ExpectError(error, "GetSystemInfo2", 44, std::to_string(scope));
    EXPECT_EQ(path, "");
  }
}

TEST_F(SysInfoOps, TemplateAndTypeAreRequired) {
  InstallDefaultTemplates(0, 0);
  // No template; a template of a type neither operation serves.
  for (const char* type : {"oracle_xx", "open_database"}) {
    LcmError error;
    std::string path = "stale";
    EXPECT_EQ(GetSystemInfo1(type, &path, &error), 0);
    // Both operations fail with code 66 and the type as context, and the path is emptied.
    ExpectError(error, "GetSystemInfo1", 66, type);
    EXPECT_EQ(path, "");
    EXPECT_EQ(GetSystemInfo2(type, "/nowhere", 0, &path, &error), 0);
    ExpectError(error, "GetSystemInfo2", 66, type);
    EXPECT_EQ(path, "");
  }
  // A failed call leaves no file in Temp.
  EXPECT_EQ(TempFiles(), Lines{});
}

TEST_F(SysInfoOps, OperatingSystemGivesEmptyFiles) {
  InstallDefaultTemplates(0, 0);
  LcmError error;
  std::string first, second;
  ASSERT_EQ(GetSystemInfo1("os_linux", &first, &error), 1) << error.lcmText;
  ASSERT_EQ(GetSystemInfo2("os_linux", "anything", 2, &second, &error), 1) << error.lcmText;
  // Both files exist and are empty, and each lies in the temp directory.
  for (const std::string& path : {first, second}) {
    EXPECT_EQ(testsupport::ReadFile(path), std::optional<std::string>(""));
    // Compares the first size + 1 characters, that is, the temp directory and a slash.
    EXPECT_EQ(path.substr(0, GetTempDirectory().size() + 1), GetTempDirectory() + "/");
  }
  // Two calls give two different files.
  EXPECT_NE(first, second);
  // The names: local time stamp and the first free three-digit number.
  EXPECT_TRUE(testsupport::MatchesRegex(BaseName(first.c_str()), "[0-9]{14}_[0-9]{3}")) << first;
}

TEST_F(SysInfoOps, UnwritableTempLeavesNoPathAndNoFile) {
  InstallDefaultTemplates(0, 0);
  // With Temp removed, creating the file fails: code 56, the type as context and ENOENT from the
  // OS.
  testsupport::RemoveTree(GetTempDirectory());
  LcmError error;
  std::string path = "stale";
  EXPECT_EQ(GetSystemInfo1("os_linux", &path, &error), 0);
  ExpectError(error, "GetSystemInfo1", 56, "os_linux");
  EXPECT_EQ(error.osCode, ENOENT);
  EXPECT_EQ(path, "");
}

TEST_F(SysInfoOps, OracleNativeAndThroughOdbc) {
  InstallDefaultTemplates(0, 0);
  testsupport::FakeOracle home(dir_ / "ora");
  // A fake home with version 19.3.0.0.0 and sid ORCL.
  home.version("19.3.0.0.0").libraries(true, true).sid("ORCL");
  const std::string driver = dir_ / "driver.so";
  testsupport::WriteFile(driver, "");
  const std::string ini = dir_ / "odbc.ini";
  // The odbc.ini names data source prod, whose Driver is an existing empty file.
  testsupport::WriteFile(ini, "[ODBC Data Sources]\nprod = Oracle driver\n\n[prod]\nDriver = " + driver +
                                  "\nDB = ORCL\n");
  EnvironmentVariableGuard odbcIni("ODBCINI");
  ExtError e;
  // ODBCINI points at that file for the rest of the test.
  ASSERT_EQ(odbcIni.Set(ini.c_str(), &e), 1);

  struct Case {
    const char* type;
    Lines mustHave;
    Lines mustLack;
  };
  // "oracle" puts lib32 ahead of the home in LIBRARY_PATH, and "oracle-64" puts lib there. The
  // native type shows no ODBCINI line, and odbc_oracle shows no ORACLE_SID line.
  const Case cases[] = {
      {"oracle", {"ORACLE_SID=ORCL", "LIBRARY_PATH=" + home.path() + "/lib32:" + home.path(), "Q_TYPE=ORA_BASE"},
       {"ODBCINI=" + ini}},
      {"oracle-64", {"ORACLE_SID=ORCL", "LIBRARY_PATH=" + home.path() + "/lib:" + home.path()}, {}},
      {"odbc_oracle", {"ODBCINI=" + ini, "Q_TYPE=ODBC_BASE"}, {"ORACLE_SID=ORCL"}},
  };
  for (const Case& c : cases) {
    LcmError error;
    std::string path;
    ASSERT_EQ(GetSystemInfo2(c.type, home.path().c_str(), 0, &path, &error), 1) << c.type << error.osContext;
    // Each line of the written file is compared whole.
    const Lines lines = Split(testsupport::ReadFile(path).value_or(""), '\n');
    for (const std::string& line : c.mustHave) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << c.type << ": " << line;
    }
    for (const std::string& line : c.mustLack) {
      EXPECT_EQ(std::find(lines.begin(), lines.end(), line), lines.end()) << c.type << ": " << line;
    }
  }
  // A directory that is no Oracle home fails the check, not the collector.
  LcmError error;
  std::string path;
  // Code 106 with the directory as context, and a nonzero OS code.
  EXPECT_EQ(GetSystemInfo2("oracle", (dir_ / "none").c_str(), 0, &path, &error), 0);
  ExpectError(error, "GetSystemInfo2", 106, dir_ / "none");
  EXPECT_NE(error.osCode, 0);
}

TEST_F(SysInfoOps, VseWithoutQueryToolFailsTheCheck) {
  // The 1 in first place adds the Vorn templates these types need.
  InstallDefaultTemplates(1, 0);
  testsupport::FakeVse vse(dir_ / "vse");
  // Porting 6.2 without bin/kvquery6.2.
  vse.porting("6.2").remove("bin/kvquery6.2");
  for (const char* type : {"vorn", "vorn_base"}) {
    LcmError error;
    std::string path;
    EXPECT_EQ(GetSystemInfo2(type, vse.path().c_str(), 0, &path, &error), 0) << type;
    // Both types fail the check with code 106 and the home as context, while the OS part names the
    // missing tool with ENOENT.
    ExpectError(error, "GetSystemInfo2", 106, vse.path());
    EXPECT_EQ(error.osCode, ENOENT);
    EXPECT_EQ(std::string(error.osContext), vse.path() + "/bin/kvquery6.2");
  }
  // With its tool the base type passes the check and writes an empty list.
  testsupport::FakeVse whole(dir_ / "vse2");
  whole.porting("6.2");
  LcmError error;
  std::string path;
  ASSERT_EQ(GetSystemInfo2("vorn_base", whole.path().c_str(), 0, &path, &error), 1) << error.osContext;
  EXPECT_EQ(testsupport::ReadFile(path), std::optional<std::string>(""));
}

TEST_F(SysInfoOps, KeysOfAQuestionType) {
  // Template "other" also has a T1, so the lookup must keep to the named template. T1 of "oracle"
  // sets key1, key2 and key4 but no key3.
  const std::string relations =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE tc_relations [\n<!ELEMENT tc_relations (tc_relation*)>\n<!ELEMENT tc_relation (tc_q_type*)>\n"
      "<!ATTLIST tc_relation tc_template CDATA #REQUIRED>\n<!ELEMENT tc_q_type (#PCDATA)>\n"
      "<!ATTLIST tc_q_type tc_key1 CDATA #REQUIRED tc_key2 CDATA #IMPLIED tc_key3 CDATA #IMPLIED "
      "tc_key4 CDATA #IMPLIED>\n]>\n"
      "<tc_relations>\n"
      " <tc_relation tc_template=\"other\"><tc_q_type tc_key1=\"o1\" tc_key2=\"o2\">T1</tc_q_type></tc_relation>\n"
      " <tc_relation tc_template=\"oracle\"><tc_q_type tc_key1=\"^1\">T0</tc_q_type>"
      "<tc_q_type tc_key1=\"^19\" tc_key2=\"b\" tc_key4=\"d\">T1</tc_q_type></tc_relation>\n"
      "</tc_relations>\n";
  testsupport::WriteFile(GetRelationsFile(), relations);
  struct Case {
    const char* templateName;
    const char* type;
    int result;
    int code;
    std::string context;
    Lines keys;
  };
  const std::string path = GetRelationsFile();
  // Keys come back in order key1 to key4, an unset one as empty. A null or empty name fails with
  // 89 and "template,type" as context, a null counting as empty. An unknown template gives 66 with
  // its name, and an unknown type gives 86 with the type.
  const Case cases[] = {
      {"oracle", "T1", 1, 0, "", {"^19", "b", "", "d"}},
      {"oracle", "T0", 1, 0, "", {"^1", "", "", ""}},
      {"oracle", "", 0, 89, "oracle,", {"", "", "", ""}},
      {nullptr, "T1", 0, 89, ",T1", {"", "", "", ""}},
      {"", "", 0, 89, ",", {"", "", "", ""}},
      {"nosuch", "T1", 0, 66, "nosuch", {"", "", "", ""}},
      {"oracle", "T9", 0, 86, "T9", {"", "", "", ""}},
  };
  for (const Case& c : cases) {
    // Seeded with "stale", so the expected empty strings show that each failure clears all four
    // keys and a success clears the unset one.
    Lines keys(4, "stale");
    LcmError error;
    EXPECT_EQ(GetKeysFromTemplateAndType(c.templateName, c.type, &keys[0], &keys[1], &keys[2], &keys[3], &error),
              c.result)
        << c.context;
    EXPECT_EQ(keys, c.keys) << c.context;
    if (c.result == 0) ExpectError(error, "GetKeysFromTemplateAndType", c.code, c.context);
  }
  // Without the relations file the call fails with 64, with the path both as context and in
  // dbContext.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  Lines keys(4);
  LcmError error;
  EXPECT_EQ(GetKeysFromTemplateAndType("oracle", "T1", &keys[0], &keys[1], &keys[2], &keys[3], &error), 0);
  ExpectError(error, "GetKeysFromTemplateAndType", 64, path);
  EXPECT_EQ(std::string(error.dbContext), path);
}

// Only the lowercase prefix "odbc_" counts, even with nothing after it; "ODBC_oracle" is native,
// and so is "open_database".
TEST(IsNativeType, OnlyTheOdbcPrefixMakesAForeignType) {
  EXPECT_EQ(IsNativeType("odbc_oracle"), 0);
  EXPECT_EQ(IsNativeType("odbc_"), 0);
  EXPECT_EQ(IsNativeType("oracle"), 1);
  EXPECT_EQ(IsNativeType("ODBC_oracle"), 1);
  EXPECT_EQ(IsNativeType("open_database"), 1);
}

}  // namespace
