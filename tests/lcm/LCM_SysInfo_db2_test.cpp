// The printing half of the DB2 collector: record in, entries out, no files
// and no tools.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtSupportDB2.h"
#include "lcm/LCM_SysInfo.h"

namespace {

using Strings = std::vector<std::string>;

// Copies each entry in index order into a vector, so a whole list can be compared, and printed on
// failure, in one EXPECT_EQ.
std::vector<std::string> Lines(const TText& text) {
  std::vector<std::string> lines;
  for (int64_t i = 0; i < text.count; ++i) lines.push_back(text.str(i));
  return lines;
}

// Appends the strings in order through TText__Add. An empty vector leaves the list unchanged,
// which is how the literals leave a part of the record empty.
void Fill(TText* text, const Strings& lines) {
  for (const std::string& line : lines) TText__Add(text, line.c_str());
}

// Builds a listing marked as listed, with aliases and names paired by index. If the names list is
// shorter than the aliases, the later aliases have no name, and their entries end at the alias, as
// "DATABASE=Y" in the sparse case shows.
DB2DatabaseList Listed(Strings aliases, Strings names) {
  DB2DatabaseList list;
  list.listed = 1;
  list.aliases = std::move(aliases);
  list.names = std::move(names);
  return list;
}

// Builds a listing that stays unlisted and carries code -1, the command as context and the tool's
// message. The printer turns it into the entry held in `error` below.
DB2DatabaseList Failed() {
  DB2DatabaseList list;
  SetExtError(-1, "db2 list database directory", &list.error);
  SetExtErrorMessage("SQL1032N  not started.", &list.error);
  return list;
}

// Fields follow the brace order the literals below use. Within each side, the instance, data
// source and description lists are parallel by index, and the database lists run in step with the
// instances.
struct RecordLiteral {
  std::optional<std::string> version, library, odbcIni;
  Strings localInstances, localDSNs, localDescriptions;
  std::vector<DB2DatabaseList> localDatabases;
  Strings remoteInstances, remoteDSNs, remoteDescriptions;
  std::vector<DB2DatabaseList> remoteDatabases;
};

// InitDB2HomeInfo must succeed before any list is filled. One empty CLI path is added per local
// instance. That is why each local instance prints "DB2CLIINIPATH=" with nothing after it, while
// remote instances print no such entry.
DB2HomeInfo MakeRecord(const RecordLiteral& r) {
  DB2HomeInfo info;
  EXPECT_EQ(InitDB2HomeInfo(&info), 1);
  info.installation = "/opt/db2";
  info.version = r.version;
  info.libraryDirectory = r.library;
  info.odbcIniPath = r.odbcIni;
  Fill(info.localInstances.get(), r.localInstances);
  Fill(info.cliIniPaths.get(), Strings(r.localInstances.size(), ""));
  Fill(info.localDSNs.get(), r.localDSNs);
  Fill(info.localDSNDescriptions.get(), r.localDescriptions);
  info.localDatabases = r.localDatabases;
  Fill(info.remoteInstances.get(), r.remoteInstances);
  Fill(info.remoteDSNs.get(), r.remoteDSNs);
  Fill(info.remoteDSNDescriptions.get(), r.remoteDescriptions);
  info.remoteDatabases = r.remoteDatabases;
  return info;
}

TEST(AddDB2Properties, RecordToEntries) {
  const DB2DatabaseList inst1Local = Listed({"SAMPLE", "TOOLS"}, {"SAMPLE [Sample]", "TOOLSDB"});
  const DB2DatabaseList inst1Remote = Listed({"FARDB"}, {"FARDB"});
  // Scope 2: a failing instance and a listed one, data sources that name a
  // database (in another case), none, or a remote one.
  const RecordLiteral full{"11.05.0004", "/opt/db2/lib", "/home/u/.odbc.ini",
                           {"inst2", "inst1"}, {"sample", "nodb", "FARDB"}, {"IBM DB2", "DB2", "DB2"},
                           {Failed(), inst1Local},
                           {"inst2", "inst1"}, {"sample", "nodb", "FARDB"}, {"IBM DB2", "DB2", "DB2"},
                           {Failed(), inst1Remote}};
  // Keeping only the local half gives the scope 0 record.
  RecordLiteral local = full;
  local.remoteInstances = local.remoteDSNs = local.remoteDescriptions = {};
  local.remoteDatabases = {};
  // The scope 1 record also drops the version, so its expected entries start at LIBRARY_PATH: an
  // unset optional adds no entry.
  RecordLiteral remote = full;
  remote.version.reset();
  remote.localInstances = remote.localDSNs = remote.localDescriptions = {};
  remote.localDatabases = {};
  // Missing parts: no library directory, no ODBC file, a description list
  // shorter than its sources, a database without name, an instance whose
  // database list is missing.
  const RecordLiteral sparse{std::nullopt, std::nullopt, std::nullopt,
                             {"a", "b"}, {"X", "Y"}, {"DB2"}, {Listed({"X", "Y"}, {"XN"})},
                             {}, {}, {}, {}};
  // Built from Failed(): the message follows ERROR=, then the \x19 separator, then the context.
  // The same entry stands under inst2 on both the local and the remote side.
  const std::string error = "\x01" "ERROR=SQL1032N  not started.\x19" "db2 list database directory";
  struct Case {
    const char* name;
    RecordLiteral record;
    int nativeFlag;
    Strings expected;
  };
  // In native mode every listed alias prints with its name. In ODBC mode a data source prints only
  // under an instance whose listing has a matching alias, followed by that database with the next
  // prefix byte. "nodb" matches no alias, so it never appears, and the failing inst2 gets no data
  // sources. ODBCINI is printed only in ODBC mode.
  const std::vector<Case> cases = {
      {"native, scope 2", full, 1,
       {"VERSION=11.05.0004", "LIBRARY_PATH=/opt/db2/lib", "DB2INSTANCE=inst2", "DB2CLIINIPATH=", error,
        "DB2INSTANCE=inst1", "DB2CLIINIPATH=", "\x01" "DATABASE=SAMPLE\x19" "SAMPLE [Sample]",
        "\x01" "DATABASE=TOOLS\x19TOOLSDB", "DB2INSTANCE=inst2", error, "DB2INSTANCE=inst1",
        "\x01" "DATABASE=FARDB\x19" "FARDB"}},
      {"odbc, scope 2", full, 0,
       {"VERSION=11.05.0004", "LIBRARY_PATH=/opt/db2/lib", "ODBCINI=/home/u/.odbc.ini", "DB2INSTANCE=inst2",
        "DB2CLIINIPATH=", error, "DB2INSTANCE=inst1", "DB2CLIINIPATH=", "\x01" "DSN=sample\x19IBM DB2",
        "\x02" "DATABASE=SAMPLE\x19" "SAMPLE [Sample]", "DB2INSTANCE=inst2", error, "DB2INSTANCE=inst1",
        "\x01" "DSN=FARDB\x19" "DB2", "\x02" "DATABASE=FARDB\x19" "FARDB"}},
      {"native, scope 0", local, 1,
       {"VERSION=11.05.0004", "LIBRARY_PATH=/opt/db2/lib", "DB2INSTANCE=inst2", "DB2CLIINIPATH=", error,
        "DB2INSTANCE=inst1", "DB2CLIINIPATH=", "\x01" "DATABASE=SAMPLE\x19" "SAMPLE [Sample]",
        "\x01" "DATABASE=TOOLS\x19TOOLSDB"}},
      {"odbc, scope 1", remote, 0,
       {"LIBRARY_PATH=/opt/db2/lib", "ODBCINI=/home/u/.odbc.ini", "DB2INSTANCE=inst2", error, "DB2INSTANCE=inst1",
        "\x01" "DSN=FARDB\x19" "DB2", "\x02" "DATABASE=FARDB\x19" "FARDB"}},
      {"native, missing parts", sparse, 1,
       {"DB2INSTANCE=a", "DB2CLIINIPATH=", "\x01" "DATABASE=X\x19XN", "\x01" "DATABASE=Y", "DB2INSTANCE=b",
        "DB2CLIINIPATH="}},
      {"odbc, missing parts", sparse, 0,
       {"DB2INSTANCE=a", "DB2CLIINIPATH=", "\x01" "DSN=X\x19" "DB2", "\x02" "DATABASE=X\x19XN", "\x01" "DSN=Y",
        "\x02" "DATABASE=Y", "DB2INSTANCE=b", "DB2CLIINIPATH="}},
  };
  // Each case starts from a list that holds "KEPT=1" and frees its record before the next case
  // begins.
  for (const Case& c : cases) {
    DB2HomeInfo info = MakeRecord(c.record);
    TTextPtr list;
    ASSERT_EQ(TText__Create(&list), 1);
    TText__Add(list.get(), "KEPT=1");  // the printer appends, never clears
    AddDB2Properties(info, c.nativeFlag, list.get());
    Strings expected = {"KEPT=1"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    // The case name shows which row of the table failed.
    EXPECT_EQ(Lines(*list), expected) << c.name;
    FreeDB2HomeInfo(&info);
  }
}

// Aliases are matched without regard to case; the listing's alias is shown.
TEST(AddDB2Properties, DataSourcesMatchAliasesWithoutCase) {
  // A lower-case data source "sample" is tested against the listed alias "SAMPLE".
  DB2HomeInfo info = MakeRecord({std::nullopt, std::nullopt, std::nullopt, {"i"}, {"sample"}, {"DB2"},
                                 {Listed({"SAMPLE"}, {"SAMPLE"})}, {}, {}, {}, {}});
  TTextPtr list;
  ASSERT_EQ(TText__Create(&list), 1);
  AddDB2Properties(info, 0, list.get());
  EXPECT_EQ(Lines(*list), (Strings{"DB2INSTANCE=i", "DB2CLIINIPATH=", "\x01" "DSN=sample\x19" "DB2",
                                   "\x02" "DATABASE=SAMPLE\x19" "SAMPLE"}));
  FreeDB2HomeInfo(&info);
}

// A directory that does not exist returns 0, with code 2 and the path as context, and adds no
// entry.
TEST(GetDB2Properties, NotAnInstallation) {
  TTextPtr list;
  ASSERT_EQ(TText__Create(&list), 1);
  ExtError error;
  EXPECT_EQ(GetDB2Properties("/nonexistent/db2", 0, 0, 1, "db2", list.get(), &error), 0);
  EXPECT_EQ(error.code, 2);
  EXPECT_STREQ(error.context, "/nonexistent/db2");
  EXPECT_EQ(list->count, 0);
}

}  // namespace
