// The products that envprobe reports on, in report order, with everything
// the front end knows of each: its request letter, section headers,
// installation key, type names, and the discovery and collector operations
// that plug into it.
#pragma once

#include <span>

struct TText;
struct ExtError;

/// Fills the list (cleared first) with the installations of one product.
using InstallationLister = void (*)(TText* list);
/// Collects the properties of one installation.  The Vorn and planner
/// collectors ignore the native flag.
using PropertyCollector = int (*)(const char* installation, int scope, int typesFlag, int nativeFlag,
                                  const char* typeName, TText* list, ExtError* error);

struct Product {
  char letter;               // request option letter
  const char* nativeHeader;  // section header of the native pass
  const char* odbcHeader;    // section header of the ODBC pass; nullptr when there is none
  const char* key;           // installation key of the key line
  const char* nativeType;    // type name given to the collector natively
  const char* odbcType;      // type name of the ODBC pass; nullptr when there is none
  InstallationLister list;   // the product's installations
  PropertyCollector collect; // the properties of one installation
};

/// The products in report order: Vorn, planner, Oracle, Informix, DB2,
/// MySQL, Ingres, SQL Server.
std::span<const Product> Products();
/// The product of a request letter, or nullptr.
const Product* FindProduct(char letter);
