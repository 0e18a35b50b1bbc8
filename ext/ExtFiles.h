// File services of envprobe: existence and type tests, directory listings
// with a one-star wildcard, directory creation, unique and temporary names,
// whole-file reading and writing (plain, scrambled or encrypted), copying,
// line writers, the bounded readers through which every product file is
// read, and the reader of the ODBC configuration file (odbc.ini) that the
// product readers use to find their data sources.
//
// Every fallible operation clears the caller's ExtError first, records the
// failure with SetExtError (errno, or the code stated below, and the path
// concerned as context) and returns 1 or 0.  Out values are emptied on every
// failure path.  Paths are not limited to 255 bytes: out paths are
// std::string.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "containers/TStringList.h"
#include "containers/TStrings.h"
#include "containers/TText.h"

struct ExtError;

/// Mode of the directories MakeDirectory creates.
inline constexpr mode_t kDirectoryMode = 0770;
/// Mode of the files CreateExclusive creates.
inline constexpr mode_t kExclusiveFileMode = 0660;
/// Mode ForceRemoveFile sets before removing.
inline constexpr mode_t kForceRemoveMode = 0600;
/// CopyFile copies in chunks of this many bytes.
inline constexpr std::size_t kCopyChunkSize = 16384;
/// Unique names try the counters 0 .. kUniqueNameAttempts - 1.
inline constexpr int kUniqueNameAttempts = 501;
/// Template of the temporary files __GetTmpNam creates in the current directory.
inline constexpr const char* kTmpNameTemplate = "tmpXXXXXX";
/// Prefix of the probe file of AccessTest.
inline constexpr const char* kAccessTestPrefix = "AccessTest_";

/// Kinds of object ListDirectory collects.
inline constexpr int kListDirectories = 0;
inline constexpr int kListFiles = 1;
/// Match modes of WildcardMatch and ListDirectory.
inline constexpr int kMatchNoCase = 0;
inline constexpr int kMatchCase = 1;

/// Sections and keys of the ODBC configuration file.
inline constexpr const char* kOdbcIniVariable = "ODBCINI";
inline constexpr const char* kOdbcIniHomeName = ".odbc.ini";
inline constexpr const char* kOdbcDataSources = "ODBC Data Sources";
inline constexpr const char* kOdbcDataSources32 = "ODBC 32 bit Data Sources";
inline constexpr const char* kOdbcDriverKey = "Driver";
inline constexpr const char* kOdbcDriverKey32 = "Driver32";

/// Size and times (seconds since the epoch) of a regular file.
struct FileInfo {
  int64_t size;
  int64_t accessTime;
  int64_t modificationTime;
  int64_t statusChangeTime;
};

/// Owns a temporary file: removes it when the guard goes out of scope, on
/// every path.  An empty path owns nothing.  Release() hands the file over
/// to the caller, who then removes it.
class TempFileGuard {
 public:
  TempFileGuard() = default;
  explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
  ~TempFileGuard() { Remove(); }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  TempFileGuard(TempFileGuard&& other) noexcept : path_(other.Release()) {}
  TempFileGuard& operator=(TempFileGuard&& other) noexcept;

  const std::string& path() const { return path_; }
  const char* c_str() const { return path_.c_str(); }
  /// Removes the owned file (if any) and takes ownership of path.
  void Reset(std::string path = {});
  /// Stops owning the file and returns its path.
  std::string Release();
  /// Removes the owned file now; the guard then owns nothing.
  void Remove();

 private:
  std::string path_;
};

// ---------------------------------------------------------------- paths and tests

/// directory + "/" + name, or the name alone when the directory is empty;
/// a NULL argument gives an empty string.
std::string JoinPath(const char* directory, const char* name);

/// stat succeeds and the object is a regular file (a directory); NULL: 0.
int IsRegularFile(const char* path);
int IsDirectory(const char* path);
/// Without ":": begins with "/".  With ":": only a drive form "X:/...".
int IsAbsolutePath(const char* path);
/// Absolute path: copied; relative: current directory + "/" + path.
/// Empty or NULL: empty out and 0.
int MakeAbsolutePath(const char* path, std::string* out);
/// The absolute path is a regular file or a directory; otherwise error 2
/// with the absolute path ("NULL" for NULL).
int PathExists(const char* path, ExtError* error);
/// same = 1 when both paths name the same device and inode.
int SameFile(const char* a, const char* b, int* same, ExtError* error);
/// Regular files only; another kind records 2 with the path.
int GetFileInfo(const char* path, FileInfo* info, ExtError* error);
/// Size of a regular file, 0 on any failure.
int64_t GetFileSize(const char* path);

// ---------------------------------------------------------------- directories and files

int GetCurrentDirectory(std::string* path, ExtError* error);
int ChangeDirectory(const char* path, ExtError* error);
int RemoveDirectory(const char* path, ExtError* error);
int RemoveFile(const char* path, ExtError* error);
int ChangeMode(const char* path, mode_t mode, ExtError* error);
/// Success when the directory exists or mkdir (mode 0770) creates it.
int MakeDirectory(const char* path, ExtError* error);
/// Creates every missing level of path in turn; stops at the first failure.
int MakeDirectories(const char* path, ExtError* error);
/// Fails with 17 when a regular file of that name exists; otherwise creates
/// or truncates it.
int CreateEmptyFile(const char* path, ExtError* error);
/// open(O_WRONLY | O_CREAT | O_EXCL, 0660), then close.
int CreateExclusive(const char* path, ExtError* error);
/// chmod 0600, then RemoveFile.
int ForceRemoveFile(const char* path, ExtError* error);
/// Creates and removes "AccessTest_<17-digit stamp>" in the directory.
int AccessTest(const char* directory, ExtError* error);

// ---------------------------------------------------------------- listings

/// One-star wildcard: empty, "*" and patterns with two or more stars match
/// everything; "abc" equality; "*x" suffix; "x*" prefix; "x*y" both (they
/// may overlap).  matchMode 1 compares case-sensitively, 0 not.
int WildcardMatch(int matchMode, const char* pattern, const char* name);
/// Empties list, then adds directory + "/" + name for every entry (not "."
/// or "..") matching pattern whose kind is wanted (1 regular files, 0
/// directories).  follow 1 classifies with stat; otherwise with lstat, and a
/// symbolic link is always added.  Entries that cannot be examined are
/// skipped; order is that of readdir.
int ListDirectory(int matchMode, const char* directory, const char* pattern, int kind, int follow,
                  TStrings& list, ExtError* error);
int ListFiles(const char* directory, const char* pattern, int follow, TStrings& list, ExtError* error);
int ListSubdirectories(const char* directory, const char* pattern, int follow, TStrings& list, ExtError* error);

// ---------------------------------------------------------------- names

/// Creates a new empty file "tmpXXXXXX" in the current directory and gives
/// its absolute path.  Failure: errno with context "__GetTmpNam".
int __GetTmpNam(std::string* path, ExtError* error);
/// directory/prefix + local "%Y%m%d%H%M%S" + "_%03d" + suffix, for the first
/// counter 0 .. 500 whose name is free; the file (directory) is created.
/// All taken: error 17 with the name of counter 501.
int MakeUniqueFile(const char* directory, const char* prefix, const char* suffix, std::string* path,
                   ExtError* error);
int MakeUniqueDirectory(const char* directory, const char* prefix, const char* suffix, std::string* path,
                        ExtError* error);

// ---------------------------------------------------------------- whole files

/// The whole file (binary).  An empty file gives an empty buffer, length 0
/// and success.  A short read records 5 with the path.  length may be NULL.
int ReadFile(const char* path, std::string* buffer, int64_t* length, ExtError* error);
/// Creates or truncates the file and writes length bytes.
int WriteFile(const char* path, const char* buffer, int64_t length, ExtError* error);
/// ReadFile, then unscrambled with the key stream of the path's base name;
/// plain files come back unchanged.
int ReadScrambledFile(const char* path, std::string* buffer, int64_t* length, ExtError* error);
/// Scrambled with the key stream of the path's base name, then WriteFile.
int WriteScrambledFile(const char* path, const char* buffer, int64_t length, ExtError* error);
/// The same with the block cipher and a key (-1: no encryption).
int ReadEncryptedFile(const char* path, std::string* buffer, int64_t* length, int64_t key, ExtError* error);
int WriteEncryptedFile(const char* path, const char* buffer, int64_t length, int64_t key, ExtError* error);
/// Copies source to target in chunks of 16384 bytes.
int CopyFile(const char* source, const char* target, ExtError* error);
/// rename; failure records errno with the context "from, to".
int RenameFile(const char* from, const char* to, ExtError* error);

// ---------------------------------------------------------------- product files
// Files of the products installed on this machine (oratab, vselist, tabledef,
// the Oracle Net files, inventories, odbc.ini, ...) belong to other users and
// may be anything: a pipe that never delivers, a device that never ends, a
// sparse file of gigabytes.  They are read only through these two readers,
// which open without blocking, accept regular files only and refuse a file
// beyond a size limit before reading it, so a hostile file can neither hang
// a run nor fill its memory.

/// Limit of a product file read as lines: far above any real configuration
/// file.
inline constexpr int64_t kMaxProductLineFileSize = int64_t{16} << 20;
/// Limit of a product file read as one document (XML inventories, serialized
/// installation contexts).
inline constexpr int64_t kMaxProductDocumentSize = int64_t{64} << 20;
/// Message of the refusal of a file that is no regular file (code 2).
inline constexpr const char* kNotARegularFile = "not a regular file";
/// Message of the refusal of a file beyond its limit (code EFBIG); "%lld" is
/// the limit in bytes.
inline constexpr const char* kFileTooLargeFormat = "larger than the limit of %lld bytes";

/// The whole product file (binary), at most limit bytes.  A file that is no
/// regular file fails with 2 and the message "not a regular file"; a larger
/// one (also one that grows beyond the limit while it is read) with EFBIG and
/// "larger than the limit of <limit> bytes"; both name the path as context.
int ReadProductFile(const char* path, int64_t limit, std::string* buffer, ExtError* error);
/// The first count bytes of a product file (fewer when it is shorter), read
/// without blocking from a regular file only (else 2, "not a regular file").
int ReadProductFileStart(const char* path, std::size_t count, std::string* buffer, ExtError* error);
/// The lines of a product file of at most kMaxProductLineFileSize bytes, read
/// with ReadProductFile: split at line feeds, one carriage return before the
/// line feed removed, a last line without line feed kept.  A line is a line
/// whatever its length: a long line is never split into several.
int ReadProductLines(const char* path, TText* lines, ExtError* error);
/// The same with another limit.
int ReadProductLinesLimited(const char* path, int64_t limit, TText* lines, ExtError* error);
/// The splitting half of ReadProductLines, free of file access: the lines of
/// bytes into lines (emptied first; a NUL byte ends the text of its line).
/// 0 when memory runs out (lines then empty) or lines is unusable.
int SplitProductLines(std::string_view bytes, TText* lines);

// ---------------------------------------------------------------- lines
// (The time-stamped writers WriteLogLine and AppendLogLine are in ExtErrors.h.)

/// A short write records 5 with an empty context.
int WriteBytes(FILE* stream, const void* data, std::size_t length, ExtError* error);
/// The text and a line feed in one write; a NULL text writes nothing.
int WriteLine(FILE* stream, const char* text, ExtError* error);
/// Opens the file with "a+", WriteLine, closes.
int AppendLineToFile(const char* path, const char* text, ExtError* error);

// ---------------------------------------------------------------- container files
// The containers' file variants that store a list or text scrambled or
// encrypted.  They live here because they need the cipher module, which sits
// above the containers.  Each encrypted line is the line cipher's output.

int TStrings__SaveToCryptedFile(const TStrings& list, const char* fileName, int64_t key, ExtError* error);
int TStrings__LoadFromCryptedFile(TStrings& list, const char* fileName, int64_t key, ExtError* error);
/// The items joined with single line feeds, followed by a NUL byte, written
/// scrambled; an empty list writes an empty file.
int TStrings__SaveToScrambledFile(const TStrings& list, const char* fileName, ExtError* error);
/// One item per line of the unscrambled file (CR LF taken as LF); a last
/// line without line feed is an item too and ends at a NUL byte.
int TStrings__LoadFromScrambledFile(TStrings& list, const char* fileName, ExtError* error);
/// TStrings__LoadFromCryptedFile, then sorted; not sorted when the load fails.
int TStringList__LoadFromCryptedFile(TStringList& list, const char* fileName, int64_t key, ExtError* error);
int TStringList__SaveToCryptedFile(const TStringList& list, const char* fileName, int64_t key, ExtError* error);
int TText__SaveToCryptedFile(const TText* text, const char* fileName, int64_t key, ExtError* error);
int TText__LoadFromCryptedFile(TText* text, const char* fileName, int64_t key, ExtError* error);

// ---------------------------------------------------------------- ODBC configuration

/// $ODBCINI if set, else the home directory ($HOME, or the real user's
/// password entry) + "/.odbc.ini"; 0 when neither is known.
int GetODBCIniPath(std::string* path);
/// Loads the file (GetODBCIniPath for an empty or NULL path) into text.
int ReadODBCIni(const char* path, TText* text, ExtError* error);
/// The key/value pairs of one section of INI lines: keys and values stay
/// parallel; pairs with an empty value are dropped.  0 when the section is
/// missing (an empty section gives 1).
int ReadIniSection(const TText* lines, const char* section, TText* keys, TText* values);
/// The data sources of the loaded INI lines whose driver (key "Driver" under
/// "ODBC Data Sources", or "Driver32" under "ODBC 32 bit Data Sources")
/// names a file for which driverExists answers true, with their
/// descriptions.  0 when neither list section exists.  The parsing half of
/// GetAllValidDSNs, free of file access.
int SelectValidDSNs(const TText* lines, const std::function<bool(const char*)>& driverExists, TText* names,
                    TText* descriptions);
/// The data sources of the file whose driver is an existing regular file.
/// Answered from the index below.
int GetAllValidDSNs(const char* path, TText* names, TText* descriptions, ExtError* error);
/// The key/value pairs of one data source; a missing section records 2.
/// Answered from the index below.
int GetAllKeyValuesForDSN(const char* path, const char* dataSourceName, TText* keys, TText* values,
                          ExtError* error);

// ---------------------------------------------------------------- ODBC index

/// The identity of a file's contents as far as stat tells it: a file whose
/// device, inode, size and modification time are unchanged is taken to hold
/// what it held.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};
/// The stamp of path (links followed); 0 when stat fails.
int GetFileStamp(const char* path, FileStamp* stamp);

/// One section of INI lines: its key/value pairs in file order, with the
/// rules of ReadIniSection (trimmed, empty values dropped).
struct OdbcSection {
  std::vector<std::pair<std::string, std::string>> pairs;
  /// The value of the first key equal to key (case ignored), or nullptr.
  const std::string* ValueNoCase(std::string_view key) const;
};

/// A valid data source: listed in the data-source list section, and its own
/// section's driver names an existing regular file.
struct OdbcDataSource {
  std::string name;
  std::string description;  // its value in the list section
  std::string driver;       // its driver file
};

/// The ODBC configuration parsed once: every section by name and the valid
/// data sources in configuration order.  Every reader of the ODBC
/// configuration asks this index instead of reading odbc.ini again.
class OdbcIndex {
 public:
  /// Indexes loaded INI lines; driverExists judges each distinct driver
  /// path once.  No file access of its own.
  OdbcIndex(const TText* lines, const std::function<bool(const char*)>& driverExists);

  /// True when "ODBC Data Sources" or "ODBC 32 bit Data Sources" exists.
  bool hasSourceList() const { return hasSourceList_; }
  /// The valid data sources, in the order of the list section.
  const std::vector<OdbcDataSource>& validSources() const { return validSources_; }
  /// The first section whose header line begins with "[" + name + "]", or
  /// nullptr (the look-up of ReadIniSection).
  const OdbcSection* Section(std::string_view name) const;
  /// The value of key (case ignored) in the section of the data source, or
  /// nullptr when either is missing.
  const std::string* Value(std::string_view dataSourceName, std::string_view key) const;
  /// Changes whenever the index is rebuilt from a changed file, so callers
  /// may keep results derived from it.
  uint64_t generation() const { return generation_; }

 private:
  friend const OdbcIndex* GetOdbcIndex(const char* path, ExtError* error);
  std::vector<std::string> headers_;            // header lines, in file order
  std::vector<OdbcSection> sections_;           // in step with headers_
  std::unordered_map<std::string, std::size_t> byName_;  // text up to the first "]" -> first section
  std::vector<OdbcDataSource> validSources_;
  bool hasSourceList_ = false;
  uint64_t generation_ = 0;
};

/// The index of the ODBC configuration file (path, or GetODBCIniPath for an
/// empty or NULL path).  The file is read (ReadODBCIni) and parsed on first
/// use and again only when the path or the file's stamp changes; nullptr
/// with ReadODBCIni's error when it cannot be read.  The index stays valid
/// until the next call.
const OdbcIndex* GetOdbcIndex(const char* path, ExtError* error);
/// Drops the index, so that the next look-up reads the file again.
void ForgetOdbcIndex();
