// The product table of the report.  A product's discovery and collector are
// entered here as they exist; a product without discovery lists nothing, and
// without a collector its installations print their key lines only.
#include "envprobe/ProductTable.h"

#include <array>

#include "ext/ExtSupportINFORMIX.h"
#include "ext/ExtSupportORACLE.h"
#include "ext/ExtSupportVORN.h"
#include "lcm/LCM_SysInfo.h"

namespace {

constexpr std::array<Product, 8> kProducts{{
    {'b', "VORN PROPERTIES\n", nullptr, "VSE=", "vorn", nullptr, GetVSEList, nullptr},
    {'p', "PLANNER PROPERTIES\n", nullptr, "PLANNER_HOME=", "planner", nullptr, nullptr, nullptr},
    {'o', "ORACLE PROPERTIES (NATIVE)\n", "ORACLE PROPERTIES (ODBC)\n", "ORACLE_HOME=", "oracle", "odbc_oracle",
     GetOracleHomes, GetOracleProperties},
    {'i', "INFORMIX PROPERTIES (NATIVE)\n", "INFORMIX PROPERTIES (ODBC)\n", "INFORMIXDIR=", "informix",
     "odbc_informix", GetInformixServerHomes, GetInformixProperties},
    {'d', "DB2 PROPERTIES (NATIVE)\n", "DB2 PROPERTIES (ODBC)\n", "DB2DIR=", "db2", "odbc_db2", nullptr, nullptr},
    {'m', "MYSQL PROPERTIES (NATIVE)\n", "MYSQL PROPERTIES (ODBC)\n", "MYSQLDIR=", "mysql", "odbc_mysql", nullptr,
     nullptr},
    {'n', "INGRES PROPERTIES (NATIVE)\n", "INGRES PROPERTIES (ODBC)\n", "II_SYSTEM=", "ingres", "odbc_ingres",
     nullptr, nullptr},
    {'s', "SQLSERVER PROPERTIES (NATIVE)\n", "SQLSERVER PROPERTIES (ODBC)\n", "SQLPATH=", "sqlserver",
     "odbc_sqlserver", nullptr, nullptr},
}};

}  // namespace

std::span<const Product> Products() { return kProducts; }

const Product* FindProduct(char letter) {
  for (const auto& p : kProducts) {
    if (p.letter == letter) return &p;
  }
  return nullptr;
}
