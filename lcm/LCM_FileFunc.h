// The workspace of the LCM library: two directory trees, a system root with
// the definitions (groups of questions and programs, interfaces, templates,
// profiles, relations, DTDs, programs) and a data root with the working data
// (locks, output areas, logs, temporary files).
//
// This module fixes the directory names and file suffixes, builds every
// workspace path from the two roots, sets up and checks the trees, names log
// and temporary files, takes and releases the lock of an output area, keeps
// the process's state of the open output area, validates output names and
// creates and reads the resource files that tune the collector programs.
//
// It also holds the workspace's file primitives that the template, profile
// and relation operations share: a read that refuses anything but a regular
// file of bounded size, and a write that never leaves a half-written file
// behind (the new content goes to a file beside the old one, is synced, and
// is renamed over it).
//
// The operations whose arguments are plain C types are also the entry
// points of the C interface, so they have C linkage here.
//
// Not reentrant: the two roots and the open-area state are process-wide, and
// the tool kit is single-threaded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "containers/TStrings.h"
#include "containers/TText.h"
#include "lcm/LCM_Export.h"

struct ExtError;
struct LcmError;

/// Directory names below the system root.
inline constexpr const char* kGroupsDirName = "Groups";
inline constexpr const char* kInterfacesDirName = "Interfaces";
inline constexpr const char* kTemplatesDirName = "Templates";
inline constexpr const char* kProfilesDirName = "Profiles";
inline constexpr const char* kBinDirName = "Bin";
inline constexpr const char* kRelationsDirName = "Relations";
inline constexpr const char* kDtdDirName = "Dtd";
inline constexpr const char* kLibOsUnixDirName = "lib_os_unix";
inline constexpr const char* kIncludeDirName = "include";
/// Directory names below the data root.
inline constexpr const char* kLocksDirName = "Locks";
inline constexpr const char* kOutputDirName = "Output";
inline constexpr const char* kLogDirName = "Log";
inline constexpr const char* kTempDirName = "Temp";

/// File suffixes and fixed file names.
inline constexpr const char* kLockSuffix = ".lock";
inline constexpr const char* kLogSuffix = ".log";
inline constexpr const char* kTemplateInterfaceSuffix = ".i_tmpl";
inline constexpr const char* kTemplateDataSuffix = ".d_tmpl";
inline constexpr const char* kProfileInterfaceSuffix = ".i_prof";
inline constexpr const char* kProfileDataSuffix = ".d_prof";
inline constexpr const char* kRelationsFileName = "relations.xml";
inline constexpr const char* kIptRelationsFileName = "ipt_relations.xml";
inline constexpr const char* kStartEnvironmentFile = "StartupEnvironment";
/// The two resource files.
inline constexpr const char* kLcsResourceFile = "lcs_resource.txt";
inline constexpr const char* kLcmResourceFile = "lcm_resource.txt";
/// Prefix of the probe file of TestDirectoryAccess.
inline constexpr const char* kAccessTestFilePrefix = "AccessTest_";
/// Form of FormatEventTime (the milliseconds follow as ".%03d").
inline constexpr const char* kEventTimeFormat = "%Y-%m-%d;%H:%M:%S";
/// Mode of a lock file.
inline constexpr int kLockFileMode = 0660;

/// Number of workspace directories ListWorkspaceDirectories returns.
inline constexpr int kWorkspaceDirectoryCount = 15;
/// Largest workspace file (template, profile, resource, relation file) that
/// is read; a larger one is refused with EFBIG rather than read into memory.
inline constexpr int64_t kWorkspaceFileMax = 16 * 1024 * 1024;

// ---------------------------------------------------------------- roots and directories

/// Sets both roots (absolute as given; relative: current directory + "/" +
/// root; empty, NULL or an unreadable current directory: empty) and fills
/// list with the 15 workspace directories: the system root, its Groups,
/// Interfaces, Templates, Profiles, Bin, Relations, Dtd, Groups/lib_os_unix
/// and Groups/include, then the data root, its Locks, Output, Log and Temp.
void ListWorkspaceDirectories(const char* systemRoot, const char* dataRoot, TStrings& list);
/// Sets the roots and creates every workspace directory with its missing
/// parents.  Failures are ignored (CheckWorkspace tells).
extern "C" OMBREL_LCM_API void CreateWorkspace(const char* systemRoot, const char* dataRoot);
/// Sets the roots and tests every workspace directory with
/// TestDirectoryAccess; every failure is printed on stream (PrintExtError).
/// 1 when all pass, 0 after all were tried otherwise.
extern "C" OMBREL_LCM_API int CheckWorkspace(FILE* stream, const char* systemRoot, const char* dataRoot);
/// 1 when a file "AccessTest_<17-digit stamp>" can be created in the
/// directory; it is removed again.  Failure: errno with the directory.
int TestDirectoryAccess(const char* directory, ExtError* error);

/// The roots as set last ("" before the first setting).
const std::string& GetSystemRoot();
const std::string& GetDataRoot();

// ---------------------------------------------------------------- path builders

std::string GetGroupsDirectory();
std::string GetInterfacesDirectory();
std::string GetTemplatesDirectory();
std::string GetProfilesDirectory();
std::string GetBinDirectory();
std::string GetRelationsDirectory();
std::string GetDtdDirectory();
std::string GetLibOsUnixDirectory();
std::string GetIncludeDirectory();
std::string GetLocksDirectory();
std::string GetOutputDirectory();
std::string GetLogDirectory();
std::string GetTempDirectory();

std::string GetGroupDirectory(const char* group);
std::string GetGroupFile(const char* group, const char* fileName);
std::string GetLockFile(const char* area);
std::string GetOutputPath(const char* area);
std::string GetOutputFile(const char* area, const char* fileName);
std::string GetInterfaceFile(const char* interfaceName);
std::string GetRelationsFile();
std::string GetIptRelationsFile();
std::string GetDtdFile(const char* name);
std::string GetTemplateInterfaceFile(const char* templateName);
std::string GetTemplateDataFile(const char* templateName);
std::string GetProfileInterfaceFile(const char* profile);
std::string GetProfileDataFile(const char* profile);
std::string GetProgramFile(const char* program);

// ---------------------------------------------------------------- start environment and resource files

/// Writes "StartupEnvironment" in the current directory: for every
/// environment entry NAME=value whose "=" is not its first character, NAME,
/// 0x02, value, 0x01 (no line feeds).  Failure: errno with the file name.
int WriteStartEnvironment(ExtError* error);
/// 1 when the file exists (left unchanged) or was written: "# resource file",
/// then for "lcs_resource.txt" / "lcm_resource.txt" (exact name, any case)
/// "# sample:" and the commented sample settings.
int CreateResourceFile(const char* fileName, ExtError* error);
/// Empties list, then adds "key=value" for every line that is no comment and
/// splits at "=" into exactly two parts (trimmed).  0 when the file cannot
/// be read.
int ReadResourceFile(const char* fileName, TText* list, ExtError* error);
/// The line rules of ReadResourceFile over text already read (lines end at
/// line feeds; a carriage return before one is dropped).
void ParseResourceLines(std::string_view text, TText* list);

// ---------------------------------------------------------------- log and temporary files

/// A new empty file in Log: prefix, local "%Y%m%d%H%M%S", "_NNN", ".log".
int MakeLogFileName(const char* prefix, std::string* path, ExtError* error);
/// MakeLogFileName, then the file opened with mode "w"; the caller closes it.
int OpenLogFile(const char* prefix, FILE** stream, ExtError* error);
/// A new empty file in Temp: prefix, local "%Y%m%d%H%M%S", "_NNN", suffix.
int MakeTempFile(const char* prefix, const char* suffix, std::string* path, ExtError* error);

// ---------------------------------------------------------------- output areas: locks and the open area

/// 1 when the lock file of the area exists.
extern "C" OMBREL_LCM_API int IsOutputLocked(const char* area);
/// Creates the lock file exclusively (mode 0660).  Existing lock or failed
/// creation: LCM error 17 under the operation's name, the area as context
/// (a creation failure's errno in the OS part).
int LockOutput(const char* area, const char* operation, LcmError* error);
/// Removes the lock file (after chmod 0600).  Absent or not removable: LCM
/// error 18 with the area.
int UnlockOutput(const char* area, const char* operation, LcmError* error);
/// With an open area: releases its lock, clears the open flag and returns
/// the unlock result.  Without: returns the open flag (0).
extern "C" OMBREL_LCM_API int UnlockCurrentOutput();
/// Records the area at path as the open one (the output-area operations
/// call it when they open an area) / records that none is open.
void SetCurrentOutput(const char* path);
void ClearCurrentOutput();
/// The open flag.
extern "C" OMBREL_LCM_API int IsOutputOpen();
/// 1 and the last path component of the open area; 0 and "" when none.
int GetCurrentOutputName(std::string* name);
/// 1 and the full path of the open area; 0 and "" when none.
int GetCurrentOutputPath(std::string* path);
/// 1 when an area is open and GetOutputPath(area) equals its path exactly.
extern "C" OMBREL_LCM_API int IsCurrentOutput(const char* area);
/// 1 for a valid name (IsPlainName); otherwise LCM error 19 under the
/// operation's name with the area as context.
int CheckOutputName(const char* area, const char* operation, LcmError* error);
/// Local time "%Y-%m-%d;%H:%M:%S" followed by ".%03d" with the milliseconds.
void FormatEventTime(time_t seconds, int milliseconds, std::string* text);

// ---------------------------------------------------------------- workspace file primitives

/// 1 when path names a regular file (symbolic links followed) of at most
/// kWorkspaceFileMax bytes; otherwise errno (ENOENT, EISDIR or EINVAL for
/// another kind, EFBIG) with the path.  Checked before every workspace read
/// so that a device or a pipe in the workspace can neither block the reader
/// nor feed it without end.
int CheckWorkspaceFile(const char* path, ExtError* error);

/// How WriteWorkspaceFile installs the new content.
enum class WorkspaceWrite {
  kReplace,    // over the old file, or as a new one
  kCreateNew,  // only when no file of that name exists (EEXIST otherwise)
};

/// Writes bytes to a new file beside path, flushes and syncs it, then
/// renames it over path (kReplace; a replaced file keeps its permissions) or
/// links it to path (kCreateNew).  Any failure removes the new file and
/// leaves path exactly as it was; the error holds errno (EIO for a short
/// write) and the path.
int WriteWorkspaceFile(const char* path, std::string_view bytes, WorkspaceWrite mode, ExtError* error);
/// The lines in the stored form of the workspace's line files: scrambled 1,
/// joined with single line feeds and a closing NUL, scrambled under the
/// file's base name (an empty list: an empty file); scrambled 0, every line
/// followed by a line feed.  Written with WriteWorkspaceFile.
int SaveWorkspaceLines(const char* path, const TStrings& lines, int scrambled, WorkspaceWrite mode,
                       ExtError* error);
/// CheckWorkspaceFile, then the lines of a scrambled (or plain) line file,
/// read back exactly as SaveWorkspaceLines with scrambled 1 stored them.
int LoadWorkspaceLines(const char* path, TStrings& lines, ExtError* error);
