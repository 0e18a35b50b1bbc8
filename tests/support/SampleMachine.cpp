// The sample machine of the demo and of the golden-report test.
#include "tests/support/SampleMachine.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>

#include "tests/support/FakeDB2.h"
#include "tests/support/FakeInformix.h"
#include "tests/support/FakeIngres.h"
#include "tests/support/FakeOracle.h"
#include "tests/support/FakePlanner.h"
#include "tests/support/FakeSqlServer.h"
#include "tests/support/FakeVse.h"

namespace testsupport {

namespace {

// These are paths as the program under test sees them inside the fake machine.
const std::string kOra1 = "/usr/oracle/ora1";
const std::string kOra2 = "/usr/oracle/ora2";
const std::string kInformix = "/opt/informix";
const std::string kDB2 = "/opt/ibm/db2/V11.5";
const std::string kIngres = "/opt/CA/IngresII";

/// Variables of the caller's environment that would change what the
/// products' tools or the discovery see; the sample sets its own.
const std::vector<std::string> kCallerVariables = {
    "ORACLE_HOME", "ORACLE_SID", "TWO_TASK", "TNS_ADMIN", "INFORMIXDIR", "INFORMIXSERVER", "INFORMIXSQLHOSTS",
    "ONCONFIG", "DB2INSTANCE", "DB2DIR", "II_SYSTEM", "MYSQL_HOST", "MYSQL_PWD", "MYSQL_UNIX_PORT", "SQLPATH",
    "ODBCSYSINI", "LD_LIBRARY_PATH", "KVQUERY_LOG", "QUORVAT_LOG", "LANGUAGE"};

/// The login of the user running the sample, as the query tool sees it.
std::string Login() {
  const passwd* entry = getpwuid(getuid());
  // A null passwd entry gives an empty login. Lowercasing turns, for example, "Ann" into "ann".
  std::string login = entry != nullptr ? entry->pw_name : "";
  for (char& c : login) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return login;
}

}  // namespace

// dir_ is declared before server_, so it exists when server_ is built and is removed only after
// server_ is destroyed. The fixture tree is written here; Start must run before anything that
// needs MariaDB.
SampleMachine::SampleMachine() : server_(dir_ / "mariadb") {
  // The host name and address are fixed so reports do not depend on the real machine.
  machine_.SetHost(kHostName, "192.0.2.10");
  work_ = machine_.MakeDir("work");
  WriteVorn();
  WriteDatabases();
}

// Two VSEs with their query tool: /usr/vse1 (porting 7.1) on Oracle and
// Informix with a remote system "far", /usr/vse2 (porting 6.2) on DB2.
void SampleMachine::WriteVorn() {
  // Both directories are mounted empty.
  machine_.MountOver("/usr/vorn/shared", machine_.MakeDir("shared"));
  machine_.MountOver("/usr/wam", machine_.MakeDir("wam"));
  const std::string login = Login();
  // The ttadv111 filter holds the ttadv002 row's values with "tt" in front, and the ttaad200
  // filter holds the login. A local query sees only the plain tables, while the copies under "far"
  // apply while VSE_REM names that system.
  FakeVse(machine_, "/usr/vse1")
      .porting("7.1")
      .queryTool()
      .tabledef("# tables of the ERP\n"
                "*:000:oracle(ORACLE_SID=PROD, ORACLE_HOME=" + kOra1 + "):x\n"
                "ttaad*:100:informix(INFORMIXSERVER=ol_prod,NOEQ):x\n"
                "*:*:oracle(ORACLE_HOME=" + kOra1 + "):x\n")
      .remoteUser("jo", "far dbfar x\n")
      .table("ttadv002", "|7.1 a b\n")
      .table("ttadv111", "tt/7.1/a/b|tools7\n")
      .table("ttaad200", login + "|jo 'Jo Doe'\nsomeone|ann 'Ann Other'\n")
      .table("ttaad120", "|b61 'Vorn 6.1'\n|b70 ''\n")
      .table("ttaad100", "|b61 000 'Main company'\n|b61 100 Second\n")
      .table("ttaad110", "|2 English\n")
      .table("ttadv002", "|6.2 c d\n", "far")
      .table("ttadv111", "tt/6.2/c/d|tools6\n", "far")
      .table("ttaad200", login + "/far|rjo 'Remote Jo'\n", "far")
      .table("ttaad120", "|b61 'Remote pc'\n", "far")
      .table("ttaad100", "|b61 000 'Remote company'\n", "far")
      .table("ttaad110", "|9 'Remote language'\n", "far");
  // The second VSE uses porting 6.2 on DB2 and has no remote system.
  FakeVse(machine_, "/usr/vse2")
      .porting("6.2")
      .queryTool()
      .tabledef("*:*:db2(DB2DIR=" + kDB2 + "):x\n")
      .table("ttadv002", "|6.2 e f\n")
      .table("ttadv111", "tt/6.2/e/f|tools6\n")
      .table("ttaad200", login + "|ops 'Operations'\n")
      .table("ttaad120", "|b62 'Vorn 6.2'\n")
      .table("ttaad100", "|b62 200 'Test company'\n")
      .table("ttaad110", "|2 English\n");
  // Both VSEs are listed, one per line.
  WriteVseList(machine_, "/usr/vse1\n/usr/vse2\n");
}

// Oracle, Informix, DB2, Ingres, the planner and SQL Server; MySQL follows
// when its server runs (Start).
void SampleMachine::WriteDatabases() {
  // The first home carries PROD and a tnsnames file with PROD on this host and FAR on dbfar. The
  // oratab below marks TEST as Y and PROD as N.
  FakeOracle(machine_, kOra1)
      .version("19.3.0.0.0")
      .libraries(true, false)
      .sid("PROD")
      .tnsnames("# net service names\n" + TnsEntry("PROD", kHostName, "PROD") + TnsEntry("FAR", "dbfar", "FARDB"));
  FakeOracle(machine_, kOra2)
      .version("12.2.0.1.0")
      .sid("TEST")
      .listener("SID_LIST_LISTENER =\n"
                "  (SID_LIST =\n"
                "    (SID_DESC = (GLOBAL_DBNAME = test.example)(SID_NAME = TEST)(ORACLE_HOME = " + kOra2 + "))\n"
                "  )\n");
  WriteOratab(machine_, "# homes of this machine\nPROD:" + kOra1 + ":N\nTEST:" + kOra2 + ":Y\n");

  // The Informix client serves ol_prod on this host, with far listed on another host.
  FakeInformix(machine_, kInformix)
      .client()
      .libraries(true, false, true)
      .sqlhosts("ol_prod onsoctcp " + std::string(kHostName) + " svc_prod\n"
                "far     onsoctcp dbfar.example svc_far\n")
      .onconfig("onconfig.prod", "DBSERVERNAME ol_prod\n")
      .version("ol_prod", "14.10.FC5")
      .databases("ol_prod", {"stores", "sysmaster"})
      .roles("ol_prod", "stores", {"clerk"});

  FakeDB2(machine_, kDB2)
      .listing("db2inst1", DB2Listing({{"SAMPLE", "SAMPLE", "Sample database", "Indirect"},
                                       {"FARDB", "FARDB", "", "Remote"}}))
      .level("db2inst1", DB2LevelLine("11054"));
  // The instance owner db2inst1 is given a home and a library path under the DB2 installation.
  DB2Owners(machine_).add("db2inst1", "/opt/db2home/db2inst1", kDB2 + "/lib").registry("V11.5", "db2inst1\n");

  // Ingres gets one local node and one remote node, each with its own database list.
  FakeIngres(machine_, kIngres)
      .version("II 10.2/0001 (a64.lnx/100)\n")
      .libraries()
      .setting("II_INSTALLATION", "II")
      .setting("II_DATABASE", kIngres)
      .connection("Global", "nodea", kHostName, "II")
      .connection("Global", "far1", "dbfar", "II")
      .databases("iidbdb", {"iidbdb", "sales"})
      .databases("nodea::iidbdb", {"iidbdb", "sales"})
      .databases("far1::iidbdb", {"iidbdb", "remote1"});

  FakePlanner(machine_, kPlannerHome, "Quorvat-x64").clientLibrary();

  // The installation gets the default isql tool and is mounted at kSqlServerHome. No registry
  // value names it, so only a request finds it.
  machine_.MountOver(kSqlServerHome, MakeSqlServerInstallation(machine_.MakeDir("mssql")));
}

bool SampleMachine::Start(std::string* why) {
  // The checks run before anything starts, and the first failure returns its reason.
  if (geteuid() != 0) {
    *why = "the sample machine is a private mount and host-name namespace, which needs root";
    return false;
  }
  for (const char* program : {kMariadbd, kMariadbInstallDb, kMariadbClient}) {
    if (access(program, X_OK) != 0) {
      *why = std::string("missing ") + program + " (packages mariadb-server and mariadb-client)";
      return false;
    }
  }
  const std::string driver = InstalledMariaDbOdbcDriver();
  if (driver.empty()) {
    *why = "missing the MariaDB ODBC driver (package odbc-mariadb)";
    return false;
  }
  // On failure server_.Start fills why itself.
  if (!server_.Start(why)) return false;
  // A database named shop is created on the server, and a non-zero status stops the start with the
  // server's error text.
  const RunResult created = server_.Query("create database shop");
  if (created.status != 0) {
    *why = "cannot create the database shop: " + created.err;
    return false;
  }
  ConnectMySQLClient(machine_, server_);

  // One ODBC configuration for every product; a data source counts only
  // when its driver file exists, so each names the installed MariaDB driver.
  struct Source {
    const char* name;
    const char* description;
    std::string settings;
  };
  // The socket path is built from the fixed MySQL socket directory and name.
  const std::string socket = std::string(kMySQLSocketDirectory) + "/" + kMySQLSocketName;
  const Source sources[] = {
      {"prod", "Oracle 19 ODBC driver", "DB = PROD\n"},
      {"far", "Oracle 19 ODBC driver", "DB = FAR\n"},
      {"stores", "Informix ODBC driver", "ServerName = ol_prod\n"},
      {"sample", "IBM DB2 ODBC DRIVER", ""},
      {"FARDB", "DB2", ""},
      {"shop", "MySQL ODBC (MariaDB driver)", "Server = localhost\nSocket = " + socket + "\nDatabase = shop\n"},
      {"ing_loc", "Ingres 10.2", "Server = nodea\n"},
      {"ing_far", "Ingres 10.2", "Server = far1\n"},
      {"sales", "SQL Server", "Server = " + std::string(kHostName) + "\n"},
  };
  // list gathers the [ODBC Data Sources] index and sections the per-source blocks, joined with the
  // index first. For example, prod gives "prod = Oracle 19 ODBC driver" and "[prod]", "Driver =
  // <driver>", "DB = PROD".
  std::string list = "[ODBC Data Sources]\n", sections;
  for (const Source& source : sources) {
    list += std::string(source.name) + " = " + source.description + "\n";
    sections += "\n[" + std::string(source.name) + "]\nDriver = " + driver + "\n" + source.settings;
  }
  // The finished file is mounted over kOdbcIni, which Run passes as ODBCINI.
  machine_.MountOver(kOdbcIni, machine_.Write("odbc/odbc.ini", list + sections));
  return true;
}

RunResult SampleMachine::Run(const std::vector<std::string>& args) const {
  RunOptions options;
  // work_ serves as both the working and the home directory, so files the run writes stay inside
  // the fixture.
  options.cwd = work_;
  options.env["HOME"] = work_;
  options.env["ODBCINI"] = kOdbcIni;
  options.env["LC_ALL"] = "C";
  // The query tool is told the remote system it runs for.
  options.env["VSE_REM"] = "";
  // The caller's product variables are removed so they cannot change what the tools or the
  // discovery see.
  options.unset = kCallerVariables;
  return machine_.Run(OMBREL_ENVPROBE, args, options, "envprobe");
}

std::vector<SampleRun> SampleMachine::Tour() {
  // There are three runs: the listing with details at scope 2, then the planner home and the SQL
  // Server installation named explicitly.
  return {
      {{"-a", "-z", "2"}, ""},
      {{"-z", "2", "-p", kPlannerHome},
       "The planner records its homes in the platform registry, which is empty on Linux,\n"
       "so the listing shows none: a request names the home."},
      {{"-z", "1", "-s", kSqlServerHome},
       "SQL Server records its installations and instances in the platform registry too:\n"
       "a request names the installation, and the local part, which needs the instance,\n"
       "fails on Linux, so scope 1 shows the installation natively and through ODBC."},
  };
}

}  // namespace testsupport
