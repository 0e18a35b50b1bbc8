// Vorn software environments (VSEs): which VSEs this machine has, whether a
// directory is a valid VSE, its porting version and word size, and what its
// configuration files say about the database installations and drivers it
// uses and the remote systems of its users.
//
// The readers of outside text (vselist, tabledef, db_resource, vse_vars and
// the remote user files r<user>) are pure functions over lines, declared
// first; the operations below them read the files and hand the lines over.
// Fallible operations clear the caller's ExtError first, fill it on failure
// and return 1 or 0.  Every output list is cleared first and owned by the
// caller.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TText;
struct ExtError;

/// The list of the machine's VSEs, one directory per line.
inline constexpr const char* kVseListPath = "/usr/adm/vselist";
/// Shared directories of the Vorn installation, reported when they exist.
inline constexpr const char* kVornSharedHome = "/usr/vorn/shared";
inline constexpr const char* kWamHome = "/usr/wam";
/// A porting version is three characters with a dot in the middle ("6.2").
inline constexpr std::size_t kPortingVersionLength = 3;
/// Name prefixes in lib/ whose suffix gives the porting version, in the order
/// they are tried.
inline constexpr std::array<const char*, 5> kPortingPrefixes = {"licence", "tss", "tss_c", "tss_locale",
                                                                 "tabledef"};
/// Message of ReadVSERemoteUserFile for an empty VSE or user name.
inline constexpr const char* kInvalidVornUser = "Invalid Vorn user";
/// tabledef: the table or company field that stands for all of them.
inline constexpr std::string_view kTabledefAll = "*";

// ---------------------------------------------------------------- parsers

/// The VSE directory named by one vselist line: none for a comment line
/// (first non-blank character "#") or a line without words; otherwise the
/// first word before any "#", without one trailing slash (a lone "/" stays).
std::optional<std::string> ParseVSEListLine(std::string_view line);

/// 1 when text is a porting version: three characters, the second a dot.
int IsPortingVersion(std::string_view text);
/// The porting version carried by a file name after prefix, or none when the
/// name does not begin with prefix or its suffix is no porting version.
std::optional<std::string> PortingVersionOfName(std::string_view prefix, std::string_view name);

/// One data line of a tabledef file.
struct TabledefLine {
  std::string table;                    // "*" means all tables
  std::string company;                  // "*" means all companies
  std::string driver;                   // driver name
  std::vector<std::string> parameters;  // NAME=value, trimmed, in line order
  std::string trailing;                 // text after the last ":", trimmed
};
/// A tabledef data line: at least three ":"; the table runs to the first,
/// the company to the second, the driver field to the last ":".  A driver
/// field "name(p1, p2)" gives the name and the trimmed parameters between
/// "(" and the last ")".  Comment lines and short lines give none.
std::optional<TabledefLine> ParseTabledefLine(std::string_view line);
/// The data lines of a tabledef text, in order.
std::vector<TabledefLine> ParseTabledef(const TText* lines);

/// A driver and its parameters sorted and joined with 0x01.
struct VSEDriver {
  std::string driver;
  std::string parameters;
};
/// The drivers that serve one company: every line of the company, in file
/// order, and, when the company has no line of its own for all tables, the
/// first line for all tables of all companies.  A driver with the same
/// parameters is listed once.
std::vector<VSEDriver> SelectVSEDatabaseDrivers(const std::vector<TabledefLine>& lines, std::string_view company);

/// db_resource "key:value", split at the first ":" (key untrimmed).
std::optional<std::pair<std::string, std::string>> ParseDbResourceLine(std::string_view line);
/// vse_vars "NAME=value": exactly one "=", both parts trimmed.
std::optional<std::pair<std::string, std::string>> ParseVseVarsLine(std::string_view line);

/// One line of a remote user file: three words give (system, second, ""),
/// six words give (system, second, third); other lines give none.
struct RemoteUserEntry {
  std::string system;
  std::string second;
  std::string third;
};
std::optional<RemoteUserEntry> ParseRemoteUserLine(std::string_view line);

/// The name of a variable given as "NAME" or "NAME=anything": the text
/// before its first "=" (trimmed), or the whole text.
std::string VSEVariableName(std::string_view variable);
/// The values of a variable in the loaded configuration of one VSE: the
/// tabledef parameters NAME=value (name exact), db_resource lines (key
/// without regard to case) and vse_vars lines (name exact), in this order,
/// each trimmed and without one trailing slash, duplicates dropped.  A null
/// text is a file that could not be read.
void CollectVSEVariableValues(std::string_view name, const TText* tabledef, const TText* dbResource,
                              const TText* vseVars, TText* values);

// ---------------------------------------------------------------- operations

/// Every valid VSE named in /usr/adm/vselist, in file order, once.  A
/// missing file gives an empty list.
///
/// While a ReadMachineOnce lives (ext/ExtReadOnce.h), the VSE list, each
/// VSE's porting version (one listing of its lib/) and its configuration
/// files (tabledef, db_resource, vse_vars) are read once and then answered
/// from memory.
void GetVSEList(TText* list);
/// The same over another list file.
void GetVSEListFromFile(const char* path, TText* list);
/// 1 when vse is a directory and bin/kvquery<V> in it is a regular file.
/// Error 2 names the directory or the missing tool; a VSE without porting
/// version fails with whatever the derivation reported.
int CheckVSE(const char* vse, ExtError* error);
/// The porting version from the first lib/ file name, by prefix order, whose
/// suffix is one.  0 with a clear error when no name qualifies; an
/// unreadable lib/ fails with its error.
int GetVSEPortingVersion(const char* vse, std::string* version, ExtError* error);
/// 1 when bin/vshell<V> (a symbolic link followed) is a 64-bit ELF file, as
/// the class byte of its ELF header says.
int IsVSE64Bit(const char* vse);
/// /usr/vorn/shared (/usr/wam) when that directory exists, else none;
/// returns 1 when a directory was given.
int GetVornSharedHome(std::optional<std::string>* home);
int GetWamHome(std::optional<std::string>* home);
/// The values of one variable configured in one VSE (see
/// CollectVSEVariableValues); unreadable files are skipped.
void GetVSEVariableValues(const char* vse, const char* version, const char* variable, TText* values);
/// The values of every VSE of the list whose porting version can be derived,
/// concatenated in list order (duplicates between VSEs kept).
void GetVSEListVariableValues(const TText* vses, const char* variable, TText* values);
/// GetVSEListVariableValues over GetVSEList.
void GetAllVSEVariableValues(const char* variable, TText* values);
/// The database drivers of a company from lib/tabledef<V>, with each
/// driver's parameters joined with 0x01 in the parallel list.
int GetVSEDatabaseDrivers(const char* vse, const char* company, TText* drivers, TText* parameters,
                          ExtError* error);
/// 1 with no path for a named VSE: the library path of a VSE comes from its
/// database products, not from the VSE itself.  An empty name fails with
/// error 2.
int GetVSELibraryPath(const char* vse, std::optional<std::string>* path, ExtError* error);
/// The three columns of the user's remote user file (lib/user/r/r<user> or
/// lib/user/r<user>).
int ReadVSERemoteUserFile(const char* vse, const char* user, TText* systems, TText* second, TText* third,
                          ExtError* error);
/// The remote systems named in the remote user files lib/user/r<user>, once
/// each without regard to case.  Unreadable files are skipped.
void GetVSERemoteSystems(const char* vse, TText* systems);
