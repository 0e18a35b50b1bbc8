// The printed report of envprobe: indentation and the block of one
// installation (its key line followed by its property entries).
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "envprobe/ProductTable.h"

struct TText;
struct ExtError;

/// Exit status of envprobe when the report could not be written.  0, 1 and
/// 2 are taken by a normal run, the usage text and an invalid scope.
inline constexpr int kExitWriteFailed = 3;
/// Context recorded when a discovery or collector runs out of memory.
inline constexpr const char* kOutOfMemoryContext = "operator new";

/// Byte that separates a property value from its comment.
inline constexpr char kCommentSeparator = '\x19';

/// n units of four blanks.
std::string Indent(int n);
/// An entry with a comment becomes `<before first 0x19> "<rest>"`; any other
/// entry is returned unchanged.
std::string FormatPropertyEntry(const char* entry);
/// Indentation units of a formatted entry and whether its first byte is a
/// level marker that is not printed.
struct EntryLayout {
  int units;
  bool skipFirstByte;
};
EntryLayout PropertyEntryLayout(const std::string& formatted);
/// Prints the key line "<indent 1><key><installation>" and every non-empty
/// entry of the list at the indentation its level byte gives.  1 when every
/// write succeeded, else 0.
int PrintPropertyBlock(FILE* stream, const char* key, const char* installation, const TText* list);

/// What the report needs besides the product table.
struct ReportSettings {
  bool details = false;  // -a
  int scope = 0;         // -z
  FILE* out = stdout;    // the report
  FILE* errors = stderr; // time-stamped error lines
};

/// Fills the list (cleared first) with a product's installations; a table
/// row without discovery has none.  0 with ENOMEM in the error record when the discovery runs out of memory (the
/// list is then empty), else 1.
int ListInstallations(const Product& product, TText* installations, ExtError* error);
/// Runs a product's collector for one pass (native, or through ODBC) with
/// the types flag 0, appending to the property list; a table row without a
/// collector adds nothing.  0 with the error
/// record filled when the collector fails or runs out of memory (the list is
/// then emptied), else 1.
int CollectProperties(const Product& product, const char* installation, int scope, bool native, TText* properties,
                      ExtError* error);

/// Runs the report: each request of the list in order, or, when the list
/// is empty, the listing of every product's installations.  A failing
/// collector, or one that runs out of memory, is printed on the error stream
/// and the run goes on.  Returns 1, or 0 as soon as a write to the report
/// stream fails (the run stops there: nobody would see the rest), with the
/// errno of the failure in *writeError.
int PrintReport(std::span<const Product> products, const TText* requests, const ReportSettings& settings,
                int* writeError);

/// Puts /dev/null on standard handles 0 to 2 that are closed, so that no
/// file the program opens becomes one of them.  A closed standard output
/// gets a descriptor open for reading only: writing the report to it fails
/// as it should, instead of landing in some other file.
void ReserveStandardHandles();

/// The start-up of the report programs: ReserveStandardHandles, then the
/// search path /usr/bin:/bin (the safe path built from no extra directory)
/// and an empty LD_LIBRARY_PATH, which every product tool started later
/// inherits.
void PrepareStartUp();

/// Flushes and closes the report stream.  When that or an earlier write
/// failed (writeError not 0, or the stream's error flag), writes
/// "<program>: cannot write the report: <reason>" on the error stream and
/// returns kExitWriteFailed; otherwise returns status.
int FinishReport(FILE* out, FILE* errors, const char* program, int status, int writeError);
