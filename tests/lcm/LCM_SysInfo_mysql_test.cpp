// The MySQL collector: the printing half with record literals and exact
// entry lists, and the whole collector on a fixture installation whose
// client is a script.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtGuards.h"
#include "ext/ExtSupportMYSQL.h"
#include "lcm/LCM_SysInfo.h"
#include "tests/support/TestSupport.h"

namespace {

// Copies each entry of the list into a std::string in index order, so a whole list is checked with
// one EXPECT_EQ and a mismatch prints every line.
std::vector<std::string> Lines(const TText* text) {
  std::vector<std::string> lines;
  for (int64_t i = 0; i < text->count; ++i) lines.push_back(text->str(i));
  return lines;
}

// A failed creation is recorded as a test failure, but the pointer is still returned so the test
// goes on and reports its own mismatches.
TTextPtr NewText() {
  TTextPtr text;
  EXPECT_EQ(TText__Create(&text), 1);
  return text;
}

// TText__CreateOrClear lets the target be unset or already filled; afterwards it holds exactly the
// given lines, in the given order.
void Fill(TTextPtr& text, const std::vector<std::string>& lines) {
  TText__CreateOrClear(&text);
  for (const std::string& line : lines) TText__Add(text.get(), line.c_str());
}

// A std::nullopt field stands for a part the collector found nothing for; each vector becomes one
// TText list of the record.
struct MySQLRecordLiteral {
  std::optional<std::string> version, libraryPath, host, odbcIni;
  std::vector<std::string> dsns, descriptions, databases;
};

/// The record of a literal; the caller frees it.
MySQLHomeInfo MakeRecord(const MySQLRecordLiteral& r) {
  // binDirectory is set for every case, yet no expected list below has an entry for it, so the
  // printer writes no entry from that field.
  MySQLHomeInfo info;
  info.version = r.version;
  info.binDirectory = "/usr/bin";
  info.libraryPath = r.libraryPath;
  info.host = r.host;
  info.odbcIniPath = r.odbcIni;
  Fill(info.dsns, r.dsns);
  Fill(info.dsnDescriptions, r.descriptions);
  Fill(info.databases, r.databases);
  return info;
}

// The printing half of the MySQL collector: record in, entries out, no files.
TEST(AddMySQLProperties, RecordToEntries) {
  // In the ODBC case each source is paired by index with its description, so "shop" gets "MySQL
  // ODBC" and "far" gets "MySQL 8".
  const MySQLRecordLiteral full{"10.11.6-MariaDB", "/usr/lib", "Localhost", "/home/u/.odbc.ini",
                                {"shop", "far"}, {"MySQL ODBC", "MySQL 8"}, {"mysql", "shop"}};
  // A stopped server and no ODBC file; a source without description; a
  // description list shorter than its source list.
  const MySQLRecordLiteral sparse{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  {"a", "b", "c"}, {"", "MySQL"}, {}};
  // nativeFlag picks the printer's mode: 1 gives MYSQL_HOST and the databases, 0 gives ODBCINI and
  // the sources, then the databases.
  struct Case {
    const char* name;
    MySQLRecordLiteral record;
    int nativeFlag;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"native", full, 1,
       {"VERSION=10.11.6-MariaDB", "LIBRARY_PATH=/usr/lib", "MYSQL_HOST=Localhost", "DATABASE=mysql",
        "DATABASE=shop"}},
      {"odbc", full, 0,
       {"VERSION=10.11.6-MariaDB", "LIBRARY_PATH=/usr/lib", "ODBCINI=/home/u/.odbc.ini", "DSN=shop\x19MySQL ODBC",
        "DSN=far\x19MySQL 8", "DATABASE=mysql", "DATABASE=shop"}},
      {"native, missing parts", sparse, 1, {}},
      {"odbc, missing parts", sparse, 0, {"DSN=a", "DSN=b\x19MySQL", "DSN=c"}},
  };
  for (const Case& c : cases) {
    MySQLHomeInfo info = MakeRecord(c.record);
    TTextPtr list = NewText();
    // The list already holds one line, so the test proves that the printer's entries follow it and
    // that the line stays.
    TText__Add(list.get(), "KEPT=1");  // the printer appends, never clears
    // A source is printed as "DSN=name" plus 0x19 and its description only when a description
    // exists at the same index and is not empty. In the sparse record, "a" has "" and "c" has no
    // index, so only "b" gets "MySQL".
    AddMySQLProperties(info, c.nativeFlag, list.get());
    std::vector<std::string> expected = {"KEPT=1"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(Lines(list.get()), expected) << c.name;
    // MakeRecord's record owns its lists, so each case frees it before the next record is built.
    FreeMySQLHomeInfo(&info);
  }
}

// Builds a fake installation under dir_: a data directory holding the database "shop", a
// shell-script client at my/bin/mysql, and an odbc.ini whose one source uses that script as its
// driver.
class MySQLCollector : public ::testing::Test {
 protected:
  void SetUp() override {
    // The collector runs from the separate, empty work_ directory, and the test stops if that
    // change fails.
    ASSERT_EQ(cwd_.Change(work_.path().c_str(), &error_), 1);
    testsupport::WriteFile(dir_ / "data/shop/db.opt", "");
    // The script prints the server version and connection line for "-e status", and the data
    // directory for any arguments that mention datadir. "VERSION=8.0.36", "MYSQL_HOST=Localhost"
    // and, through data/shop, "DATABASE=shop" come from these answers.
    testsupport::WriteFile(dir_ / "my/bin/mysql",
                           "#!/bin/sh\n"
                           "case \"$*\" in\n"
                           "  '-e status') printf 'Server version:\\t8.0.36\\nConnection:\\tLocalhost via UNIX socket\\n' ;;\n"
                           "  *datadir*) printf 'datadir\\t" + dir_ / "data" + "\\n' ;;\n"
                           "esac\n",
                           0755);
    // The source list line "shop = MySQL" becomes the entry "DSN=shop" plus 0x19 "MySQL".
    testsupport::WriteFile(dir_ / "odbc.ini", "[ODBC Data Sources]\nshop = MySQL\n\n[shop]\nDriver = " +
                                                  dir_ / "my/bin/mysql" + "\n");
    // ODBCINI names the fixture file, so ODBC mode reports this path as its ODBCINI entry.
    ASSERT_EQ(odbcIni_.Set((dir_ / "odbc.ini").c_str(), &error_), 1);
  }
  testsupport::TempDir dir_, work_;
  CurrentDirectoryGuard cwd_;
  EnvironmentVariableGuard odbcIni_{"ODBCINI"};
  ExtError error_{};
};

// Scope 0 gives the local entries. Scope 1 gives no version, host or databases: native mode adds
// nothing, and ODBC mode adds only the ini path.
TEST_F(MySQLCollector, EntriesPerModeAndScope) {
  const std::string home = dir_ / "my";
  struct Case {
    int scope, nativeFlag;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {0, 1, {"VERSION=8.0.36", "MYSQL_HOST=Localhost", "DATABASE=shop"}},
      {0, 0, {"VERSION=8.0.36", "ODBCINI=" + dir_ / "odbc.ini", "DSN=shop\x19MySQL", "DATABASE=shop"}},
      {1, 1, {}},
      {1, 0, {"ODBCINI=" + dir_ / "odbc.ini"}},
  };
  for (const Case& c : cases) {
    TTextPtr list = NewText();
    // The arguments are the home, the scope, the question-type flag (0 here), the native flag, the
    // type name, the list and the error.
    EXPECT_EQ(GetMySQLProperties(home.c_str(), c.scope, 0, c.nativeFlag, "mysql", list.get(), &error_), 1);
    EXPECT_EQ(error_.code, 0);
    EXPECT_EQ(Lines(list.get()), c.expected) << c.scope << " " << c.nativeFlag;
  }
}

TEST_F(MySQLCollector, InvalidInstallationFailsAndAddsNothing) {
  TTextPtr list = NewText();
  // dir/data has no bin/mysql. The call fails with ENOENT, names that missing client as the
  // context, and leaves the list empty.
  EXPECT_EQ(GetMySQLProperties((dir_ / "data").c_str(), 0, 0, 1, "mysql", list.get(), &error_), 0);
  EXPECT_EQ(error_.code, ENOENT);
  EXPECT_EQ(std::string(error_.context), dir_ / "data/bin/mysql");
  EXPECT_EQ(list->count, 0);
}

// Question types come from the workspace's relations: without a workspace
// none can be found, and the collection stops after the version.
TEST_F(MySQLCollector, QuestionTypesWithoutWorkspaceFailAfterVersion) {
  TTextPtr list = NewText();
  // The third argument 1 asks for question types. With no workspace, the call fails after it has
  // already added the version entry.
  EXPECT_EQ(GetMySQLProperties((dir_ / "my").c_str(), 0, 1, 1, "mysql", list.get(), &error_), 0);
  EXPECT_NE(error_.code, 0);
  EXPECT_EQ(Lines(list.get()), (std::vector<std::string>{"VERSION=8.0.36"}));
}

}  // namespace
