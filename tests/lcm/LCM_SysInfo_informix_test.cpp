// The Informix printer: records written as literals turned into exact entry
// lists, natively and through ODBC; no file and no tool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containers/TText.h"
#include "ext/ExtErrors.h"
#include "ext/ExtSupportINFORMIX.h"
#include "lcm/LCM_SysInfo.h"

namespace {

using Strings = std::vector<std::string>;

// Appends each string in order to the text the TTextPtr owns.
void Fill(TTextPtr& text, const Strings& lines) {
  for (const std::string& line : lines) TText__Add(text.get(), line.c_str());
}

// Prints into a fresh list on each call, so entries never carry over between the native and the
// ODBC call on the same record.
Strings EntriesOf(const InformixHomeInfo& info, int nativeFlag) {
  TTextPtr list;
  EXPECT_EQ(TText__Create(&list), 1);
  AddInformixProperties(info, nativeFlag, list.get());
  Strings entries;
  for (int64_t i = 0; i < list->count; ++i) entries.push_back(list->str(i));
  return entries;
}

// The error is value-initialised first, so fields the setters do not touch start zeroed; then code
// -1, the context and the message are set.
ExtError Failure(const char* context, const char* message) {
  ExtError error{};
  SetExtError(-1, context, &error);
  SetExtErrorMessage(message, &error);
  return error;
}

/// A record with two client installations (the second without a library
/// list), local servers ol1 (two databases, roles on the first), ol2 (its
/// listing failed) and ol3 (not listed), and remote servers far1, far2.
class InformixRecord : public ::testing::Test {
 protected:
  // Server lists are parallel by index: server i takes entry i of sqlhosts, onconfig, host,
  // protocol, service and localDatabases. The second client home has no library path, so only the
  // first prints LIBRARY_PATH.
  InformixRecord() {
    EXPECT_EQ(InitInformixHomeInfo(&info), 1);
    InformixServerInfo& s = info.server;
    s.version = "14.10.FC5";
    Fill(s.clientHomes, {"/opt/informix", "/opt/csdk"});
    info.clientLibraryPaths = {"/opt/informix/lib/esql:/opt/informix/lib", std::nullopt};
    Fill(s.localServers, {"ol1", "ol2", "ol3"});
    Fill(s.localSqlhosts, {"/opt/informix/etc/sqlhosts", "/opt/informix/etc/sqlhosts", "/opt/informix/etc/sqlhosts"});
    Fill(s.localOnconfigs, {"onconfig.ol1", "onconfig.ol2", "onconfig"});
    Fill(s.localHosts, {"dbhost", "localhost", "dbhost"});
    Fill(s.localProtocols, {"onsoctcp", "onipcshm", "onsoctcp"});
    Fill(s.localServices, {"svc1", "svc2", "svc3"});
    s.sqlhostsPath = "/opt/informix/etc/sqlhosts";
    Fill(s.remoteServers, {"far1", "far2"});
    Fill(s.remoteHosts, {"dbfar1", "dbfar2"});
    Fill(s.remoteProtocols, {"onsoctcp", "drsoctcp"});
    Fill(s.remoteServices, {"sf1", "sf2"});
    InformixDatabaseListing ol1;
    ol1.listed = true;
    ol1.databases = {{"stores", {"clerk", "manager"}}, {"sysmaster", {}}};
    InformixDatabaseListing ol2;
    ol2.failure = Failure("\"/opt/informix/bin/onstat\" -i < /dev/null", "shared memory not initialized");
    // The third listing is neither listed nor failed, so ol3 prints its properties with no
    // database and no error.
    info.localDatabases = {ol1, ol2, InformixDatabaseListing{}};
  }
  // Frees the record once per test, after any changes the test body made.
  ~InformixRecord() override { FreeInformixHomeInfo(&info); }
  InformixHomeInfo info;
};

// The version comes first, then each client home followed by its library path when one is set.
const Strings kHead = {
    "VERSION=14.10.FC5",
    "INFORMIXDIR_ICONNECT=/opt/informix",
    "\x01LIBRARY_PATH=/opt/informix/lib/esql:/opt/informix/lib",
    "INFORMIXDIR_ICONNECT=/opt/csdk",
};
// Properties come in a fixed order, then each database with its roles on the next prefix byte. A
// database without roles prints alone.
const Strings kOl1 = {
    "\x01INFORMIXSQLHOSTS=/opt/informix/etc/sqlhosts",
    "\x01ONCONFIG=onconfig.ol1",
    "\x01HOST=dbhost",
    "\x01PROTOCOL=onsoctcp",
    "\x01SERVICE=svc1",
    "\x01" "DATABASE=stores",
    "\x02ROLE=clerk",
    "\x02ROLE=manager",
    "\x01" "DATABASE=sysmaster",
};
// A failed listing takes the place of the databases: the message after ERROR=, then \x19, then the
// command as context.
const Strings kOl2 = {
    "\x01INFORMIXSQLHOSTS=/opt/informix/etc/sqlhosts",
    "\x01ONCONFIG=onconfig.ol2",
    "\x01HOST=localhost",
    "\x01PROTOCOL=onipcshm",
    "\x01SERVICE=svc2",
    "\x01" "ERROR=shared memory not initialized\x19\"/opt/informix/bin/onstat\" -i < /dev/null",
};
const Strings kOl3 = {
    "\x01INFORMIXSQLHOSTS=/opt/informix/etc/sqlhosts", "\x01ONCONFIG=onconfig", "\x01HOST=dbhost",
    "\x01PROTOCOL=onsoctcp", "\x01SERVICE=svc3",
};
// Remote servers print no ONCONFIG and no databases. Their sqlhosts value equals the record's
// sqlhostsPath.
const Strings kFar1 = {"\x01INFORMIXSQLHOSTS=/opt/informix/etc/sqlhosts", "\x01HOST=dbfar1", "\x01PROTOCOL=onsoctcp",
                       "\x01SERVICE=sf1"};
const Strings kFar2 = {"\x01INFORMIXSQLHOSTS=/opt/informix/etc/sqlhosts", "\x01HOST=dbfar2", "\x01PROTOCOL=drsoctcp",
                       "\x01SERVICE=sf2"};

Strings Join(std::initializer_list<Strings> parts) {
  Strings all;
  for (const Strings& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Local servers come before remote ones, and each opens with an INFORMIXSERVER entry.
TEST_F(InformixRecord, NativeEntries) {
  EXPECT_EQ(EntriesOf(info, 1), Join({kHead, {"INFORMIXSERVER=ol1"}, kOl1, {"INFORMIXSERVER=ol2"}, kOl2,
                                      {"INFORMIXSERVER=ol3"}, kOl3, {"INFORMIXSERVER=far1"}, kFar1,
                                      {"INFORMIXSERVER=far2"}, kFar2}));
}

TEST_F(InformixRecord, OdbcEntriesRepeatTheServerBelowEachDataSource) {
  info.odbcIniPath = "/home/u/.odbc.ini";
  // Data sources are held per server, matched by index to localServers and remoteServers. An empty
  // inner list means that server prints nothing in ODBC mode.
  info.localDSNs = {{{"ifx_a", "Informix driver"}, {"ifx_b", ""}}, {{"ifx_c", "Informix"}}, {}};
  info.remoteDSNs = {{}, {{"far", "Informix far"}}};
  // Each data source prints, then its server and that server's whole block again, so ol1's block
  // appears twice. "ifx_b" has an empty description and so no separator.
  EXPECT_EQ(EntriesOf(info, 0),
            Join({kHead, {"ODBCINI=/home/u/.odbc.ini", "DSN=ifx_a\x19Informix driver", "\x01INFORMIXSERVER=ol1"}, kOl1,
                  {"DSN=ifx_b", "\x01INFORMIXSERVER=ol1"}, kOl1,
                  {"DSN=ifx_c\x19Informix", "\x01INFORMIXSERVER=ol2"}, kOl2,
                  {"DSN=far\x19Informix far", "\x01INFORMIXSERVER=far2"}, kFar2}));
}

// An initialised but empty record adds no entry in either mode.
TEST(InformixRecordEdges, EmptyAndShortRecordsAddOnlyWhatTheyHold) {
  InformixHomeInfo info;
  ASSERT_EQ(InitInformixHomeInfo(&info), 1);
  EXPECT_EQ(EntriesOf(info, 1), Strings{});
  EXPECT_EQ(EntriesOf(info, 0), Strings{});
  // Lists out of step never read past the shorter one.
  Fill(info.server.localServers, {"ol1", "ol2"});
  // There are two servers but only one host, so ol2 gets no HOST. Since the other lists are empty,
  // ol2 gets no property at all.
  Fill(info.server.localHosts, {"h1"});
  info.localDSNs = {{{"d", ""}}};
  EXPECT_EQ(EntriesOf(info, 1), (Strings{"INFORMIXSERVER=ol1", "\x01HOST=h1", "INFORMIXSERVER=ol2"}));
  // Only ol1 has a data source, so ol2 is absent in ODBC mode.
  EXPECT_EQ(EntriesOf(info, 0), (Strings{"DSN=d", "\x01INFORMIXSERVER=ol1", "\x01HOST=h1"}));
  FreeInformixHomeInfo(&info);
}

}  // namespace
