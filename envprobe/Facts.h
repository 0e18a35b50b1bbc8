// The installations of this machine as one JSON document, for inventory tools
// that gather machine facts (an Ansible local fact, for instance).  The
// document holds what the envprobe report holds with -a: every product of the
// product table in report order, its native and (for database products) ODBC
// passes, each installation with its key and value and its properties as a
// tree, and every failure as an error object.
//
// The work is split in two: GatherFacts runs the product table's discovery
// and collectors into a plain document, and the pure functions below turn
// property lists into trees and the document into JSON text, so each side is
// tested alone.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "envprobe/ProductTable.h"

struct TText;
struct ExtError;

/// Version of the document's layout, written as its "format" member.  It
/// changes only when a member is renamed, removed or changes meaning.
inline constexpr int kFactsFormat = 1;
/// Key of the entries that record a failed sub-query inside a property list.
inline constexpr std::string_view kErrorPropertyKey = "ERROR";

/// A failure: a collector or discovery that failed (with its code), or an
/// ERROR entry of a property list (which records no code).
struct ErrorFact {
  std::optional<int> code;
  std::string context;
  std::string message;
};

/// One property entry with the entries below it, in list order.
struct PropertyNode {
  std::string key;
  std::string value;
  std::optional<std::string> comment;  // present when the entry has a comment separator
  std::optional<ErrorFact> error;      // for ERROR entries: message and context
  std::vector<PropertyNode> children;
};

struct InstallationFact {
  std::string key;    // installation key without "=", e.g. ORACLE_HOME
  std::string value;  // the installation, e.g. the home directory
  std::vector<PropertyNode> properties;
  std::optional<ErrorFact> error;  // the collection failed
};

struct PassFact {
  std::string pass;  // "native" or "odbc"
  std::string type;  // the type name the collector ran under
  std::vector<InstallationFact> installations;
};

struct ProductFact {
  std::string product;  // the product's native type name: vorn, planner, oracle, ...
  std::string key;      // installation key without "="
  std::vector<PassFact> passes;
  std::optional<ErrorFact> error;  // the discovery failed
};

struct FactsDocument {
  int scope = 0;
  std::vector<ProductFact> products;
};

/// Nesting level of a property entry from its first byte: the level bytes
/// 0x01, 0x02, 0x03, 0x0B, 0x0C, 0x0E give 1 to 6 (0x04, which the printed
/// report also indents as level 4, gives 4); any other byte gives 0 and
/// belongs to the key.
int PropertyEntryLevel(std::string_view entry);

/// The tree of a property list.  An entry of level n becomes a child of the
/// nearest entry before it of a lower level: the last entry of level n-1
/// whenever levels step down one at a time; an entry with no lower entry
/// before it is a top node.  Walking the tree depth first gives back the
/// list order.  Empty entries are skipped.  The key is the text up to the
/// first "=" (the whole text when there is none, with an empty value), the
/// comment the text after the first 0x19 (later 0x19 bytes stay in it).
std::vector<PropertyNode> BuildPropertyTree(const TText& list);

/// A JSON string literal of arbitrary bytes: quotes, backslashes and control
/// characters escaped; every byte that does not belong to a well-formed
/// UTF-8 sequence becomes U+FFFD, so the result is always valid UTF-8.
std::string JsonString(std::string_view bytes);

/// The document as JSON text, indented by two blanks, ending in a newline.
std::string FactsJson(const FactsDocument& document);

/// Gathers the document: each product of the table in order, its
/// installations listed once, each installation collected natively and,
/// when the product has an ODBC pass, through ODBC, at the given scope.  A
/// failing discovery or collector is recorded in the document and, when
/// errors is not null, written there as a time-stamped line, and the run
/// goes on.  0 with the error filled when the working lists cannot be
/// created, else 1.
int GatherFacts(std::span<const Product> products, int scope, FILE* errors, FactsDocument* document,
                ExtError* error);
