// The Ingres collector: its printing half tested with record literals (no
// files, no tools), and the collector's own failure and mode handling.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtSupportINGRES.h"
#include "lcm/LCM_SysInfo.h"
#include "tests/support/TestSupport.h"

namespace {

using Names = std::vector<std::string>;
using Databases = std::vector<IngresDatabases>;

/// An Ingres record as plain values.
struct IngresRecordLiteral {
  // Unset optionals add no entry, as the sparse and scope 1 cases show.
  std::optional<std::string> version, libraryDirectory, odbcIniPath;
  // Each vnode list runs in step with its database list. A std::nullopt there marks a vnode whose
  // databases could not be listed, and that vnode prints its VNODE entry alone.
  Names localVNodes;
  Databases localVNodeDatabases;
  Names remoteVNodes;
  Databases remoteVNodeDatabases;
  // Data sources, their descriptions and their vnodes are parallel by index, and the database list
  // runs in step with them.
  Names localDSNs, localDescriptions, localDSNVNodes;
  Databases localDSNDatabases;
  Names remoteDSNs, remoteDescriptions, remoteDSNVNodes;
  Databases remoteDSNDatabases;
};

// Appends through TText__Append in order; an empty vector adds nothing.
void Fill(TText* text, const Names& lines) {
  for (const std::string& line : lines) TText__Append(text, line.c_str());
}

// Copies the optionals and vectors, and appends each name list into the lists that
// InitIngresHomeInfo set up.
IngresHomeInfo MakeRecord(const IngresRecordLiteral& r) {
  IngresHomeInfo info;
  InitIngresHomeInfo(&info);
  info.version = r.version;
  info.libraryDirectory = r.libraryDirectory;
  info.odbcIniPath = r.odbcIniPath;
  Fill(info.localVNodes.get(), r.localVNodes);
  info.localVNodeDatabases = r.localVNodeDatabases;
  Fill(info.remoteVNodes.get(), r.remoteVNodes);
  info.remoteVNodeDatabases = r.remoteVNodeDatabases;
  Fill(info.localDSNs.get(), r.localDSNs);
  Fill(info.localDSNDescriptions.get(), r.localDescriptions);
  Fill(info.localDSNVNodes.get(), r.localDSNVNodes);
  info.localDSNDatabases = r.localDSNDatabases;
  Fill(info.remoteDSNs.get(), r.remoteDSNs);
  Fill(info.remoteDSNDescriptions.get(), r.remoteDescriptions);
  Fill(info.remoteDSNVNodes.get(), r.remoteDSNVNodes);
  info.remoteDSNDatabases = r.remoteDSNDatabases;
  return info;
}

// Reads the entries with line(i) in index order, for whole-list comparison.
Names Lines(const TText* text) {
  Names lines;
  for (int64_t i = 0; i < text->count; ++i) lines.emplace_back(text->line(i));
  return lines;
}

TEST(AddIngresProperties, RecordToEntries) {
  // The version is printed exactly as held: "10.02.0001" in, "VERSION=10.02.0001" out.
  const std::string version = "VERSION=10.02.0001", lib = "LIBRARY_PATH=/i/ingres/lib";
  const Names both = {"iidbdb", "sales"};
  // Scope 2: the installation itself, a second local vnode whose databases
  // could not be listed, a remote vnode reached but empty; data sources of
  // both kinds.
  const IngresRecordLiteral full{
      "10.02.0001", "/i/ingres/lib", "/home/u/.odbc.ini",
      {"", "nodeb"}, {both, std::nullopt},
      {"far"}, {Names{}},
      {"loc", "self"}, {"Ingres 10", "Ingres"}, {"nodea", "nodeb"}, {both, std::nullopt},
      {"faraway"}, {"Ingres"}, {"far"}, {Names{"remote1"}}};
  // Clearing the remote half gives the scope 0 record.
  IngresRecordLiteral local = full;
  local.remoteVNodes = local.remoteDSNs = local.remoteDescriptions = local.remoteDSNVNodes = {};
  local.remoteVNodeDatabases = local.remoteDSNDatabases = {};
  // The scope 1 record also drops the version, so its entries start at LIBRARY_PATH.
  IngresRecordLiteral remote = full;
  remote.version.reset();
  remote.localVNodes = remote.localDSNs = remote.localDescriptions = remote.localDSNVNodes = {};
  remote.localVNodeDatabases = remote.localDSNDatabases = {};
  // Missing parts: no version, no lib directory, no ODBC file, database
  // lists shorter than their vnode and source lists, an empty description.
  const IngresRecordLiteral sparse{std::nullopt, std::nullopt, std::nullopt,
                                   {"", "x"}, {Names{"db"}},
                                   {}, {},
                                   {"a", "b"}, {""}, {"x", "y"}, {},
                                   {}, {}, {}, {}};
  struct Case {
    const char* name;
    IngresRecordLiteral record;
    int nativeFlag;
    Names expected;
  };
  // In native mode each vnode prints with its databases. In ODBC mode each data source prints with
  // the databases of its own entry, and its vnode name is not printed. "self" has nullopt
  // databases and prints alone. In the sparse case, "x" lies past the one-entry database list and
  // prints bare, and the empty description leaves "DSN=a" without a separator.
  const std::vector<Case> cases = {
      {"native, scope 2", full, 1,
       {version, lib, "VNODE=", "\x01" "DATABASE=iidbdb", "\x01" "DATABASE=sales", "VNODE=nodeb", "VNODE=far"}},
      {"odbc, scope 2", full, 0,
       {version, lib, "ODBCINI=/home/u/.odbc.ini", "DSN=loc\x19Ingres 10", "\x01" "DATABASE=iidbdb",
        "\x01" "DATABASE=sales", "DSN=self\x19Ingres", "DSN=faraway\x19Ingres", "\x01" "DATABASE=remote1"}},
      {"native, scope 0", local, 1,
       {version, lib, "VNODE=", "\x01" "DATABASE=iidbdb", "\x01" "DATABASE=sales", "VNODE=nodeb"}},
      {"odbc, scope 0", local, 0,
       {version, lib, "ODBCINI=/home/u/.odbc.ini", "DSN=loc\x19Ingres 10", "\x01" "DATABASE=iidbdb",
        "\x01" "DATABASE=sales", "DSN=self\x19Ingres"}},
      {"native, scope 1", remote, 1, {lib, "VNODE=far"}},
      {"odbc, scope 1", remote, 0,
       {lib, "ODBCINI=/home/u/.odbc.ini", "DSN=faraway\x19Ingres", "\x01" "DATABASE=remote1"}},
      {"native, missing parts", sparse, 1, {"VNODE=", "\x01" "DATABASE=db", "VNODE=x"}},
      {"odbc, missing parts", sparse, 0, {"DSN=a", "DSN=b"}},
  };
  // Each case starts from "KEPT=1" and frees its record after the comparison.
  for (const Case& c : cases) {
    IngresHomeInfo info = MakeRecord(c.record);
    TTextPtr list;
    ASSERT_EQ(TText__Create(&list), 1);
    TText__Add(list.get(), "KEPT=1");  // the printer appends, never clears
    AddIngresProperties(info, c.nativeFlag, list.get());
    Names expected = {"KEPT=1"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(Lines(list.get()), expected) << c.name;
    FreeIngresHomeInfo(&info);
  }
}

// The three numbers after the path are the scope, the question-type flag and the native flag, in
// the same order the SQL Server test passes them.
TEST(GetIngresProperties, FailuresAndQuestionTypes) {
  // Every path in this test is built under the temporary directory with operator/.
  testsupport::TempDir dir;
  TTextPtr list;
  ASSERT_EQ(TText__Create(&list), 1);
  ExtError error;
  // No installation: nothing added, the check's error.
  EXPECT_EQ(GetIngresProperties((dir / "none").c_str(), 0, 0, 1, "ingres", list.get(), &error), 0);
  // The result is code 2 with the missing path as context, and the list stays empty.
  EXPECT_EQ(error.code, 2);
  EXPECT_EQ(std::string(error.context), dir / "none");
  EXPECT_EQ(list->count, 0);
  // An installation without version.rel cannot be reported locally; remotely it can.
  testsupport::WriteFile(dir / "i/ingres/bin/sql", "#!/bin/sh\nexit 1\n", 0755);
  EXPECT_EQ(GetIngresProperties((dir / "i").c_str(), 0, 0, 1, "ingres", list.get(), &error), 0);
  EXPECT_EQ(std::string(error.context), dir / "i/ingres/version.rel");
  EXPECT_EQ(list->count, 0);
  // Without a workspace no question type can be found: the version is
  // added, then the failure.
  testsupport::WriteFile(dir / "i/ingres/version.rel", "II 10.2/0001 (a64.lnx/100)\n");
  // At scope 1 nothing is added before the failure, just as a scope 1 record prints no version.
  EXPECT_EQ(GetIngresProperties((dir / "i").c_str(), 1, 1, 1, "ingres", list.get(), &error), 0);
  // The list is never cleared between calls, so this also shows that none of the earlier failing
  // calls added anything.
  EXPECT_EQ(Lines(list.get()), Names{});
  EXPECT_EQ(GetIngresProperties((dir / "i").c_str(), 0, 1, 1, "ingres", list.get(), &error), 0);
  // The release line "II 10.2/0001 (a64.lnx/100)" is expected to come out as "VERSION=10.02.0001".
  EXPECT_EQ(Lines(list.get()), Names{"VERSION=10.02.0001"});
  // Only a nonzero code is required; its value is not pinned.
  EXPECT_NE(error.code, 0);
}

}  // namespace
