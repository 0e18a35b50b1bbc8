// The kit's own tar archiver: writes, appends to, lists and extracts archives
// in the ustar layout without any outside program.
//
// The module is single-instance: its streams, I/O window, header block,
// directory walker and pending-directory list are module-level, so one
// archive is processed at a time and the operations are not re-entrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

/// Receives every message instead of the stream: a printf format and its
/// arguments (the path, "%s [%s]" with message and system text, or the seven
/// values of a listing line).
using TarMessageCallback = void (*)(const char* format, ...);

/// Entry source: fills up to kTarEntryFields strings (input path, archive
/// name, "copy" or a decimal mode, decimal mode) and returns how many it
/// filled; 0 or less ends the entry list. The strings stay owned by the
/// source and must live until the next call.
inline constexpr int kTarEntryFields = 4;
using TarEntrySourceFn = int (*)(const char* fields[kTarEntryFields]);

// Write flags of TarCreate.
inline constexpr int kTarBaseName = 1;       // store the part after the last '/'
inline constexpr int kTarDirEntries = 2;     // a directory entry writes its entries
inline constexpr int kTarCopy = 4;           // size measured by reading, data read fully
inline constexpr int kTarBreadthFirst = 8;   // with 2: sub-directories go on a pending list

// Modes of TarRead.
inline constexpr int kTarList = 0;
inline constexpr int kTarExtract = 1;
inline constexpr int kTarScan = 2;

// Result codes of TarCreate, TarAppend and TarRead.
enum TarCode : int {
  kTarOk = 0,
  kTarSkipped = 1,
  kTarNoInput = 2,
  kTarNoOutput = 3,
  kTarShortData = 4,
  kTarWriteError = 5,
  kTarNameTooLong = 6,
  kTarBadType = 7,
  kTarDirSkipped = 8,
  kTarEmptyFile = 9,
  kTarBadHeader = 10,
  kTarSeekError = 11,
  kTarMkdirError = 12,
  kTarNoMemory = 13,
  kTarPending = 14,
};

// Layout constants.
inline constexpr size_t kTarBlock = 512;
inline constexpr size_t kTarRecordBlocks = 20;
inline constexpr size_t kTarRecord = kTarBlock * kTarRecordBlocks;
inline constexpr size_t kTarNameField = 100;
inline constexpr size_t kTarPrefixField = 155;
/// Longest member path a header can carry: prefix, '/', name.
inline constexpr size_t kTarMaxPath = kTarPrefixField + 1 + kTarNameField;
/// Longest path (with separator and terminator) the directory walk accepts.
inline constexpr size_t kTarWalkPath = 1024;

/// Starts every use: message prefix (may be null), message and listing stream
/// (null: no messages), verbosity, optional callback. Clears the entry source
/// and the conversion value, reads KR_TAREND, forgets the last system error.
void TarInit(const char* programName, FILE* stream, int verbose, TarMessageCallback callback);
/// Writes a new archive from a null-terminated path list (or the entry source
/// when one is installed). Returns a result code.
int TarCreate(const char* archive, int flags, const char* const* entries);
/// Adds entries (flag 1) after the members of an existing archive, or creates it.
int TarAppend(const char* archive, const char* const* entries);
/// Lists (0), extracts (1, below targetDir when given) or scans to the end (2).
int TarRead(const char* archive, int mode, const char* targetDir);
/// Installs the entry source used instead of the path list (null removes it).
void TarSetEntrySource(TarEntrySourceFn source);
/// Stores a conversion selector and returns it.
int TarConversionFunction(int value);
/// System error text of the last failed archive write, or "".
const char* TarLastError();

// ---- Header encoding and decoding, separate from any I/O ----

/// The decoded fields of one header block.
struct TarHeaderInfo {
  char path[kTarMaxPath + 1];  // prefix + "/" + name, or name
  unsigned long mode;          // 16-bit mode; type bits filled in from the type flag
  unsigned long uid;
  unsigned long gid;
  unsigned long long size;
  long long mtime;
};

enum class TarHeaderStatus { kMember, kEnd, kBad };

/// Decodes one 512-byte header: the end block, a member, or a block whose
/// checksum or numeric fields are unusable.
TarHeaderStatus TarParseHeader(const unsigned char* block, TarHeaderInfo* info);

/// Splits a stored name into prefix and name part by the ustar rules. Returns
/// false when the name cannot be stored; *prefixLen is 0 for a short name.
bool TarSplitName(const char* name, size_t* prefixLen, const char** namePart);

/// Signed sum of a header with the checksum field counted as blanks.
long TarHeaderSum(const unsigned char* block);
/// The same with every byte taken unsigned (as other archivers write it).
long TarHeaderSumUnsigned(const unsigned char* block);

/// True when a member path stays below the extraction directory: not
/// absolute, not empty, and without a ".." component.
bool TarPathIsSafe(const char* path);
