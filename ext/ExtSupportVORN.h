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
#include <initializer_list>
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

/// The query tool's command line: tool path, company number, SQL text.
/// The path and the SQL text stand between double quotes and are escaped
/// for that place (util/ShellCommand.h).
inline constexpr const char* kVSEQueryCommandFormat = "\"%s\" -c %d -q \"%s\"";
/// The query tool's only line on standard error when a query found nothing.
inline constexpr std::string_view kVSENoRowsSelected = "No rows selected";
/// Joins the lines of a failed tool's output into the error message.
inline constexpr char kVSEQueryMessageSeparator = ';';
/// Variables a query run sets and puts back, in the order they are put back.
inline constexpr const char* kVSEVariable = "VSE";
inline constexpr const char* kVSERemoteVariable = "VSE_REM";
inline constexpr std::array<const char*, 4> kVSETraceVariables = {"VDB_DEBUG", "VORN_SQL_TRACE", "TT_SQL_TRACE",
                                                                  "BLAT"};
/// The ERP tables read by the query operations.
inline constexpr const char* kVSECompaniesQuery =
    "select ttaad100.pacc,ttaad100.comp,ttaad100.cpnm from ttaad100 order by ttaad100.pacc,ttaad100.comp";
inline constexpr const char* kVSEPackageCombinationsQuery =
    "select ttaad120.pacc,ttaad120.desc from ttaad120 order by ttaad120.pacc";
inline constexpr const char* kVSELanguagesQuery =
    "select ttaad110.clan,ttaad110.dsca from ttaad110 order by ttaad110.clan";
/// Users of a remote system: login name, remote system.
inline constexpr const char* kVSERemoteUsersQuery =
    "select ttaad200.user,ttaad200.name from ttaad200,ttaad201 where ttaad200.user=ttaad201.user and "
    "ttaad200.uusr='%s' and ttaad201.host='%s'";
/// Users of the local environment: login name.
inline constexpr const char* kVSEUsersQuery = "select ttaad200.user,ttaad200.name from ttaad200 where ttaad200.uusr='%s'";
inline constexpr const char* kVSEVersionQuery = "select ttadv002.vers,ttadv002.rele,ttadv002.cust from ttadv002";
/// The tools package of a version: vers, rele, cust.
inline constexpr const char* kVSEPackageQuery =
    "select ttadv111.pacc from ttadv111 where ttadv111.cpac='tt' and ttadv111.stat=2 and ttadv111.vers='%s' and "
    "ttadv111.rele='%s' and ttadv111.cust='%s'";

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

/// The fields of one row the query tool prints: the trimmed line cut at
/// whitespace, where a blank between single quotes does not cut; each field
/// loses its enclosing single quotes (repeatedly, while it is at least two
/// characters long and starts and ends with one) and its trailing
/// whitespace.
std::vector<std::string> ParseVSEQueryRowFields(std::string_view line);
/// The same fields joined with 0x01 into one row.
std::string ParseVSEQueryRow(std::string_view line);
/// A row cut at 0x01 again; an empty row has no field.
std::vector<std::string> SplitVSEQueryRow(std::string_view row);

/// A value put between single quotes in SQL text: every single quote
/// doubled, so a name read from a file cannot end the literal.
std::string VSEQuerySqlLiteral(std::string_view value);
/// The SQL text of a format with "%s" places filled, in order, with
/// VSEQuerySqlLiteral of the values.
std::string FormatVSEQuery(const char* format, std::initializer_list<std::string_view> values);
/// kVSEQueryCommandFormat with the escaped tool path and SQL text.
std::string VSEQueryCommandLine(std::string_view tool, int company, std::string_view sql);
/// What a finished tool run means: 1 with the rows (ParseVSEQueryRow of
/// every standard-error line; none for the single line "No rows selected")
/// when the exit code is 0 and standard output is empty; otherwise 0 with
/// code -1, the command line as context and the standard-output lines (or,
/// when there are none, the standard-error lines) joined with ";" as
/// message.
int EvaluateVSEQueryOutput(const char* commandLine, int exitCode, const TText* output, const TText* errors,
                           TText* rows, ExtError* error);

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

// ---------------------------------------------------------------- queries
//
// The query operations run bin/kvquery<V> through the shell with standard
// input from /dev/null; the tool prints its rows on standard error.  While a
// ReadMachineOnce lives, a VSE's tool search path and the result of each
// query (the same command line in the same environment) are kept, so a
// query asked again by another product or pass does not run the tool again.

/// The company table: three parallel lists (package combination, company
/// number as "%03d", company name) in the order the query returned them.
struct CompanyTable {
  std::vector<std::string> packageCombinations;
  std::vector<std::string> numbers;
  std::vector<std::string> names;
};
void InitCompanyTable(CompanyTable* table);
void ClearCompanyTable(CompanyTable* table);
void DestroyCompanyTable(CompanyTable* table);

/// The search path the query tool runs with: <VSE>/bin, then, each put in
/// front of what is there, the library lists of the Oracle, Informix and
/// DB2 homes the VSE names (ORACLE_HOME, INFORMIXDIR, DB2DIR), then the
/// combined tool paths of the machine's Oracle, Informix and DB2
/// installations for each of those the VSE names none of, and always those
/// of SQL Server and MySQL.  A join beyond 1023 characters fails with code
/// -1 and "Path too long".  A VSE directory holding ":" adds no bin
/// directory: it would name directories nobody meant.
int BuildVSEToolPath(const char* vse, const char* version, std::string* path, ExtError* error);
/// Runs one query: VSE set to the directory, VSE_REM to remote only when
/// the environment held VSE_REM already and remote is not empty, the trace
/// variables to 0 and PATH to the safe path over BuildVSEToolPath; every
/// variable is put back afterwards (an unset one is unset again).  1 with
/// the rows, or 0 (see EvaluateVSEQueryOutput; a missing tool is error 2
/// naming it).
int RunVSEQuery(const char* vse, const char* remote, const char* version, int company, const char* sql, TText* rows,
                ExtError* error);
/// The company table of the VSE (remote may be null or empty).
int GetVSECompanies(const char* vse, const char* remote, CompanyTable* table, ExtError* error);
/// The numbers and names of the companies of one package combination, in
/// table order.
void SelectCompaniesOfPackageComb(const char* packageCombination, const CompanyTable* table, TText* numbers,
                                  TText* names);
int GetVSEPackageCombinations(const char* vse, const char* remote, TText* codes, TText* descriptions,
                              ExtError* error);
int GetVSELanguages(const char* vse, const char* remote, TText* codes, TText* descriptions, ExtError* error);
/// The ERP users whose login is the process's real user (its login name in
/// lower case), of the remote system when one is given.  Fails when the
/// user and group entries of the real and effective ids cannot be read.
int GetVSEUsers(const char* vse, const char* remote, TText* users, TText* names, ExtError* error);
/// "<vers>_<rele>_<cust>_<pacc>": the version row of the tools and the
/// package that carries it (fields left empty when no row has them).
int GetVSEVersion(const char* vse, const char* remote, std::string* version, ExtError* error);

// ---------------------------------------------------------------- the record

/// One company of a package combination with its database drivers.
struct VornCompanyInfo {
  std::string number;
  std::string name;
  std::vector<VSEDriver> drivers;
};
struct VornPackageCombinationInfo {
  std::string code;
  std::string description;
  std::vector<VornCompanyInfo> companies;
};
/// A code with its description (a user and its name, a language).
struct VornCodeInfo {
  std::string code;
  std::string description;
};
/// What the ERP tables of one system (the VSE itself or a remote system)
/// say.  A query that failed leaves its part empty (the version none).
struct VornSystemInfo {
  std::optional<std::string> version;
  std::optional<std::string> libraryPath;
  std::vector<VornCodeInfo> users;
  std::vector<VornPackageCombinationInfo> packageCombinations;
  std::vector<VornCodeInfo> languages;
};
struct VornRemoteInfo {
  std::string system;
  VornSystemInfo info;
};
/// Everything the property list of one VSE shows.
struct VornHomeInfo {
  std::optional<std::string> vornHome;
  std::optional<std::string> wamHome;
  std::optional<VornSystemInfo> local;  // scope 0 and 2
  std::vector<VornRemoteInfo> remotes;  // scope 1 and 2
};
/// Fills the record of a valid VSE: the shared directories, and for scope 0
/// or 2 the local system, for scope 1 or 2 every remote system of the user
/// files.  The tabledef file is read once for every company.  0 with
/// CheckVSE's error for a directory that is no VSE (error 2 naming the
/// directory when no file of it carries a porting version).
int GetVornHomeInfo(const char* vse, int scope, VornHomeInfo* info, ExtError* error);
