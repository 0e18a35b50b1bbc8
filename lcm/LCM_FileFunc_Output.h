// Output areas of the workspace: the directories below Output into which
// collector runs put their documents, the service journal and additional
// XML files.  This section of the workspace module creates, opens, closes,
// lists, measures, packs and deletes areas, keeps the Log, Temp and Locks
// directories tidy, and gives the small file operations on the DTD and
// relation files.
//
// At most one area is open in a process (the open-area state of
// LCM_FileFunc); an open area holds its lock file from opening to closing.
// Every operation takes the caller's LcmError last, clears it on entry,
// returns 1 or 0 and names itself in the error.
//
// Not reentrant: the open-area state and the tar module are process-wide.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ExtError;
struct LcmError;

/// Name of the archive an area is packed into.
inline constexpr const char* kOutputTarName = "Output.tar";
/// Prefix of the areas CreateUniqueOutput makes.
inline constexpr const char* kUniqueOutputPrefix = "Out_";
/// Suffixes of the reference files packed with an area's XML files.
inline constexpr const char* kErefSuffix = ".eref";
inline constexpr const char* kBrefSuffix = ".bref";
inline constexpr const char* kDtdSuffix = ".dtd";
/// Removal retries of DeleteOutput: a file or directory that is busy
/// (permission denied, exists) is tried again after this wait, this often.
inline constexpr int kDeleteRetryWaitMs = 500;
inline constexpr int kDeleteRetries = 60;
/// The DTD files the two relation files are first made from.
inline constexpr const char* kRelationsDtdName = "relations.dtd";
inline constexpr const char* kIptRelationsDtdName = "ipt_relations.dtd";

// ---------------------------------------------------------------- areas

/// Creates the area and opens it: 19 invalid name, 15 an area is open, 17
/// lock, 10 the directory exists (OS error 17) or cannot be made.
int CreateOutput(const char* name, LcmError* error);
/// Opens an existing area: 19, 15, 17, 13 no such directory.
int OpenOutput(const char* name, LcmError* error);
/// Makes a new area "Out_<stamp>_NNN" (not opened) and returns its name; 11.
int CreateUniqueOutput(std::string* name, LcmError* error);
/// Closes the open area: 16 none open, 20 another one is open, 18 unlock.
int CloseOutput(const char* name, LcmError* error);
/// Removes every file of the area and the area, under its lock: 19, 17, 12.
int DeleteOutput(const char* name, LcmError* error);
/// Packs the area's XML files and non-empty reference files into
/// "Output.tar" (added after the members of an existing one), removes them
/// and the empty reference files: 19, 17, 50, 58, 25, 54, 18.
int PackOutput(int verbose, const char* name, LcmError* error);
/// The same, and the path of the archive.
int PackOutputWithPath(int verbose, const char* name, std::string* tarPath, LcmError* error);
/// Sum of the sizes of the area's files as decimal text: 50, 58.
int GetSizeOutput(const char* name, std::string* size, LcmError* error);
/// A list file of lines "<Y-m-d;H:M:S.000>" 0x01 name 0x01 size: 50, 59.
int GetStatusOutput(const char* name, std::string* listFile, LcmError* error);
/// The last of those lines ("" for an area without files).
int GetStatusLatestFile(const char* name, std::string* line, LcmError* error);
/// A list file of the areas: 51.
int ExistingOutput(std::string* listFile, LcmError* error);

// ---------------------------------------------------------------- housekeeping

/// Remove the "*.log" files of Log / "*.*" of Temp / "*.lock" of Locks last
/// modified more than age seconds ago: 50, 59, 54.
int DeleteLogFiles(long age, LcmError* error);
int DeleteTempFiles(long age, LcmError* error);
int DeleteLockFiles(long age, LcmError* error);

// ---------------------------------------------------------------- documents, DTDs and relations

/// Parses the data with DTD validation through a scrambled temporary file:
/// 56, 65, 24 with the parser's detail, 54.
int CheckXmlData(const char* data, int64_t length, LcmError* error);
/// Copies a (possibly scrambled) file as plain bytes; mode 1 turns CR LF
/// into LF: 64, 65.  For copies into output areas.
int CopyBCryptedFile(int mode, const char* source, const char* target, LcmError* error);
/// The same, the target written scrambled under its own name.  For files
/// that stay in the workspace.
int CopyBCryptedFileScrambled(int mode, const char* source, const char* target, LcmError* error);
/// A list file of the DTD files: 51.
int ExistingDtds(std::string* listFile, LcmError* error);
/// ".dtd" appended unless the extension is "dtd"; 22 for an invalid name.
int CreateDtd(const char* name, LcmError* error);
int DeleteDtd(const char* name, LcmError* error);
int GetDtd(const char* name, std::string* path, LcmError* error);
int PutDtd(const char* name, const char* data, int64_t length, LcmError* error);
/// The path of "relations.xml" ("ipt_relations.xml"), first made from its
/// DTD file when missing.
int GetRelations(std::string* path, LcmError* error);
int GetIptRelations(std::string* path, LcmError* error);
/// CheckXmlData, then the file written scrambled: 65.
int PutRelations(const char* data, int64_t length, LcmError* error);
int PutIptRelations(const char* data, int64_t length, LcmError* error);

// ---------------------------------------------------------------- shared helpers

/// A valid area name (CheckOutputName) that also names a directory below
/// Output: "." and ".." would name Output itself or the data root, so they
/// are refused with 19 as well.
int CheckAreaName(const char* name, const char* operation, LcmError* error);
/// 1 for a valid group, question, program or DTD name: IsPlainName and not
/// "." or "..".
int IsWorkspaceName(const char* name);
/// The lines, sorted, one per line, in a new file of Temp whose path is
/// returned: 56 when it cannot be made, 65 (file removed) when the write
/// fails.
int WriteLcmListFile(const char* operation, std::vector<std::string> lines, std::string* listFile,
                     LcmError* error);
/// A workspace file, read through the scrambled reader after the regular
/// file and size check.
int ReadWorkspaceScrambled(const char* path, std::string* data, ExtError* error);
/// Data written scrambled under the path's base name (plain when its first
/// bytes carry high bits, as the scrambled writer does), through a new file
/// renamed over the path.
int WriteScrambledWorkspaceFile(const char* path, std::string_view data, ExtError* error);
