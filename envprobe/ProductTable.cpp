// The product table of the report: each product's discovery and collector.
#include "envprobe/ProductTable.h"

#include <array>

#include "ext/ExtSupportDB2.h"
#include "ext/ExtSupportINFORMIX.h"
#include "ext/ExtSupportINGRES.h"
#include "ext/ExtSupportMSSQL.h"
#include "ext/ExtSupportMYSQL.h"
#include "ext/ExtSupportORACLE.h"
#include "ext/ExtSupportPLANNER.h"
#include "ext/ExtSupportVORN.h"
#include "lcm/LCM_SysInfo.h"

namespace {

// The array order is the report order. The Vorn and planner rows have no ODBC header or ODBC type,
// so only their native pass runs. Their lambdas capture nothing, which lets them convert to the
// PropertyCollector pointer in a constexpr table, and they adapt the product's collector by
// dropping the native flag.
constexpr std::array<Product, 8> kProducts{{
    {'b', "VORN PROPERTIES\n", nullptr, "VSE=", "vorn", nullptr, GetVSEList,
     // A VSE has one mode: the native flag does not concern it.
     [](const char* vse, int scope, int typesFlag, int /*nativeFlag*/, const char* typeName, TText* list,
        ExtError* error) { return GetVornProperties(vse, scope, typesFlag, typeName, list, error); }},
    {'p', "PLANNER PROPERTIES\n", nullptr, "PLANNER_HOME=", "planner", nullptr, GetPlannerHomes,
     // The planner has one mode: the native flag does not concern it.
     [](const char* home, int scope, int typesFlag, int /*nativeFlag*/, const char* typeName, TText* list,
        ExtError* error) { return GetPlannerProperties(home, scope, typesFlag, typeName, list, error); }},
    {'o', "ORACLE PROPERTIES (NATIVE)\n", "ORACLE PROPERTIES (ODBC)\n", "ORACLE_HOME=", "oracle", "odbc_oracle",
     GetOracleHomes, GetOracleProperties},
    {'i', "INFORMIX PROPERTIES (NATIVE)\n", "INFORMIX PROPERTIES (ODBC)\n", "INFORMIXDIR=", "informix",
     "odbc_informix", GetInformixServerHomes, GetInformixProperties},
    {'d', "DB2 PROPERTIES (NATIVE)\n", "DB2 PROPERTIES (ODBC)\n", "DB2DIR=", "db2", "odbc_db2", GetDB2Homes,
     GetDB2Properties},
    {'m', "MYSQL PROPERTIES (NATIVE)\n", "MYSQL PROPERTIES (ODBC)\n", "MYSQLDIR=", "mysql", "odbc_mysql",
     GetMySQLHomes, GetMySQLProperties},
    {'n', "INGRES PROPERTIES (NATIVE)\n", "INGRES PROPERTIES (ODBC)\n", "II_SYSTEM=", "ingres", "odbc_ingres",
     GetIngresHomes, GetIngresProperties},
    {'s', "SQLSERVER PROPERTIES (NATIVE)\n", "SQLSERVER PROPERTIES (ODBC)\n", "SQLPATH=", "sqlserver",
     "odbc_sqlserver", GetSqlServerHomes, GetSQLServerProperties},
}};

}  // namespace

// The span views the static array, so it stays valid for the whole run and needs no freeing.
std::span<const Product> Products() { return kProducts; }

// FindProduct scans the table and returns the first row with the letter. It gives nullptr for
// letters that are options but not products, such as 'a' or 'z'.
const Product* FindProduct(char letter) {
  for (const auto& p : kProducts) {
    if (p.letter == letter) return &p;
  }
  return nullptr;
}
