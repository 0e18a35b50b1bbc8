// Output areas, housekeeping, DTD and relation files.  See LCM_FileFunc_Output.h.
#include "lcm/LCM_FileFunc_Output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "ext/ExtCrypt.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtLibXml.h"
#include "ext/ExtStrings.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"
#include "lcm/LCM_ProfileFunc.h"
#include "util/kr_tar.h"

namespace {

constexpr int kErrCreateOutput = 10;
constexpr int kErrCreateUnique = 11;
constexpr int kErrDeleteOutput = 12;
constexpr int kErrOutputNotFound = 13;
constexpr int kErrOutputOpen = 15;
constexpr int kErrNoOutputOpen = 16;
constexpr int kErrOtherOutputOpen = 20;
constexpr int kErrInvalidName = 22;
constexpr int kErrXmlData = 24;
constexpr int kErrTar = 25;
constexpr int kErrFileList = 50;
constexpr int kErrDirList = 51;
constexpr int kErrDeleteFile = 54;
constexpr int kErrTouchFile = 56;
constexpr int kErrFileSize = 58;
constexpr int kErrFileStatus = 59;
constexpr int kErrFileNotFound = 60;
constexpr int kErrFileExists = 61;
constexpr int kErrLoadFile = 64;
constexpr int kErrSaveFile = 65;

/// Size of the text of one "TarError:%d [%s, %s]" context.
constexpr std::size_t kTarContextSize = 2048;

// Every failure path ends here: the error is recorded and 0 returned, so callers can write "return
// Fail(...)" and each public function reports 1 for success and 0 for failure.
int Fail(const char* operation, int code, const std::string& context, LcmError* error) {
  SetLcmError(operation, code, context.c_str(), error);
  return 0;
}
// The lower-level error is copied into the OS part of error before the LCM code is set, so the
// caller sees both the library cause and this operation's own code.
int FailOs(const char* operation, int code, const std::string& context, const ExtError& lower, LcmError* error) {
  CopyExtErrorToOs(&lower, error);
  return Fail(operation, code, context, error);
}
// Wraps a raw errno in an ExtError naming path, for failures reported directly by system calls
// such as lstat or unlink. Callers pass errno as an argument, so it is read before any call here
// can change it.
int FailErrno(const char* operation, int code, int osError, const std::string& path, const std::string& context,
              LcmError* error) {
  ExtError lower;
  SetExtError(osError, path.c_str(), &lower);
  return FailOs(operation, code, context, lower, error);
}

// Null becomes the empty string, so names and contexts can be built into std::string without a
// null check.
std::string Text(const char* s) { return s != nullptr ? s : ""; }

/// Releases a lock taken inside an operation on a failure path, keeping the
/// failure already recorded.
void ReleaseQuietly(const char* area, const char* operation) {
  // Any unlock failure lands in this throwaway error. Callers release first and record their own
  // failure afterwards, so only that failure reaches them.
  LcmError ignored;
  UnlockOutput(area, operation, &ignored);
}

/// The regular files (not links) of a directory whose names match pattern.
int ListRegularFiles(const std::string& directory, const char* pattern, std::vector<std::string>* paths,
                     ExtError* error) {
  // Cleared first, so a failed listing leaves an empty list.
  paths->clear();
  TStrings list;
  if (!ListFiles(directory.c_str(), pattern, 0, list, error)) return 0;
  for (const std::string& path : list.items) {
    struct stat st;
    // lstat does not follow links, so a link to a regular file is left out. Entries that vanish or
    // cannot be examined are skipped silently.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) paths->push_back(path);
  }
  // Sorted by full path, so the order does not depend on the order of the listing.
  std::sort(paths->begin(), paths->end());
  return 1;
}

/// Removes a file (directory) of an area, waiting and retrying while it is
/// busy; a vanished entry counts as removed.  Returns 0 or the last errno.
int RemoveWithRetries(const std::string& path, bool directory) {
  // Only EACCES and EEXIST count as busy and are retried, with a wait of kDeleteRetryWaitMs
  // between tries. With kDeleteRetries of 3, attempts 0 to 3 are made and the errno of the fourth
  // is returned.
  for (int attempt = 0;; ++attempt) {
    if ((directory ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) == 0) return 0;
    const int code = errno;
    // A concurrent removal is not a failure.
    if (code == ENOENT) return 0;
    if ((code != EACCES && code != EEXIST) || attempt >= kDeleteRetries) return code;
    ::usleep(kDeleteRetryWaitMs * 1000);
  }
}

/// Normalises a DTD name: ".dtd" appended unless the extension is "dtd".
/// 0 (error 22) when the result is no valid name.
int DtdName(const char* name, const char* operation, std::string* out, LcmError* error) {
  // "report" gets kDtdSuffix appended and "a.dtd" is kept as it is. The test is case-sensitive, so
  // "a.DTD" also gets the suffix.
  std::string result = Text(name);
  const std::size_t dot = result.rfind('.');
  if (dot == std::string::npos || result.compare(dot + 1, std::string::npos, "dtd") != 0) result += kDtdSuffix;
  // The null/empty test looks at the original name, because the appended suffix alone could
  // otherwise pass IsWorkspaceName.
  if (name == nullptr || name[0] == '\0' || !IsWorkspaceName(result.c_str())) {
    return Fail(operation, kErrInvalidName, Text(name), error);
  }
  *out = result;
  return 1;
}

// Validates XML by writing the bytes to a new temp file and running ValidateXml on it. The guard
// covers the early returns. After a successful validation it is released and the file is removed
// explicitly, so a failed removal is reported as its own error.
int CheckXmlDataAs(const char* operation, const char* data, int64_t length, LcmError* error) {
  ExtError lower;
  std::string path;
  if (!MakeTempFile("", "", &path, &lower)) return FailOs(operation, kErrTouchFile, GetTempDirectory(), lower, error);
  TempFileGuard guard(path);
  // A negative length, or null data with a positive length, counts as empty input. For example,
  // null data with length 10 writes 0 bytes, so no null pointer is ever read.
  if (length < 0 || (data == nullptr && length > 0)) length = 0;
  if (!WriteScrambledFile(path.c_str(), data, length, &lower)) return FailOs(operation, kErrSaveFile, path, lower, error);
  if (!ValidateXml(path.c_str(), 1, 0, 1, &lower)) {
    // A validation failure is copied to the Db part of error and takes the validator's context,
    // not the temp path.
    CopyExtErrorToDb(&lower, error);
    return Fail(operation, kErrXmlData, lower.context, error);
  }
  guard.Release();
  if (!RemoveFile(path.c_str(), &lower)) return FailOs(operation, kErrDeleteFile, path, lower, error);
  return 1;
}

// Reads source through the workspace check, optionally strips line endings, and writes target
// either plain or through the scrambled writer with its marker rule. error is cleared first, so
// the public wrappers need not clear it.
int CopyBCrypted(const char* operation, int mode, const char* source, const char* target, bool scrambled,
                 LcmError* error) {
  ClearLcmError(error);
  ExtError lower;
  std::string data;
  if (!ReadWorkspaceScrambled(source, &data, &lower)) return FailOs(operation, kErrLoadFile, Text(source), lower, error);
  if (mode == 1) {
    std::string stripped;
    stripped.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
      // Only a CR directly before an LF is dropped. "a\r\nb\r" becomes "a\nb\r", so lone CRs,
      // including one at the end, are kept.
      if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') continue;
      stripped += data[i];
    }
    data.swap(stripped);
  }
  const int written = scrambled ? WriteScrambledWorkspaceFile(target, data, &lower)
                                : WriteWorkspaceFile(target, data, WorkspaceWrite::kReplace, &lower);
  if (!written) return FailOs(operation, kErrSaveFile, Text(target), lower, error);
  return 1;
}

/// Housekeeping: removes the matching files of directory older than age.
int DeleteOldFiles(const char* operation, const std::string& directory, const char* pattern, long age,
                   LcmError* error) {
  ClearLcmError(error);
  ExtError lower;
  TStrings list;
  if (!ListFiles(directory.c_str(), pattern, 0, list, &lower)) {
    return FailOs(operation, kErrFileList, directory, lower, error);
  }
  // Taken once, so every file is aged against the same moment.
  const time_t now = std::time(nullptr);
  for (const std::string& path : list.items) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      // lstat ages the link itself rather than its target, and unlink below removes only the link.
      if (errno == ENOENT) continue;  // removed meanwhile
      return FailErrno(operation, kErrFileStatus, errno, path, path, error);
    }
    // Compared as doubles, so neither the subtraction nor a large age can overflow. With an age of
    // 3600, a file changed 3600 seconds ago is kept and one changed 3601 seconds ago is removed.
    if (static_cast<double>(now) - static_cast<double>(st.st_mtime) <= static_cast<double>(age)) continue;
    // A file that disappears between lstat and unlink is not an error.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return FailErrno(operation, kErrDeleteFile, errno, path, path, error);
    }
  }
  return 1;
}

/// The sorted status lines of an area's files.
int StatusLines(const char* operation, const char* name, std::vector<std::string>* lines, LcmError* error) {
  // Each line is the formatted change time, the base name and the size in bytes in decimal, joined
  // by kListItemSeparator.
  if (!CheckAreaName(name, operation, error)) return 0;
  ExtError lower;
  std::vector<std::string> files;
  const std::string area = GetOutputPath(name);
  if (!ListRegularFiles(area, "*", &files, &lower)) return FailOs(operation, kErrFileList, name, lower, error);
  lines->clear();
  for (const std::string& path : files) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return FailErrno(operation, kErrFileStatus, errno, path, path, error);
    std::string stamp;
    FormatEventTime(st.st_mtime, 0, &stamp);
    char size[32];
    std::snprintf(size, sizeof size, "%lu", static_cast<unsigned long>(st.st_size));
    lines->push_back(stamp + kListItemSeparator + BaseName(path.c_str()) + kListItemSeparator + size);
  }
  // Sorting whole lines orders them by the time-stamp text first. GetStatusLatestFile takes the
  // last line on this basis.
  std::sort(lines->begin(), lines->end());
  return 1;
}

// The relations file is only seeded when it is missing: it is then copied from the named DTD, with
// CRs before LFs stripped, and written through the scrambled writer. An existing file is left
// unchanged. path is set only on success.
int GetRelationsAs(const char* operation, const std::string& file, const char* dtdName, std::string* path,
                   LcmError* error) {
  ClearLcmError(error);
  if (path != nullptr) path->clear();
  if (!IsRegularFile(file.c_str())) {
    if (!CopyBCrypted(operation, 1, GetDtdFile(dtdName).c_str(), file.c_str(), true, error)) return 0;
  }
  if (path != nullptr) *path = file;
  return 1;
}

int PutRelationsAs(const char* operation, const std::string& file, const char* data, int64_t length,
                   LcmError* error) {
  ClearLcmError(error);
  // Only data that validates as XML replaces the file. Invalid data leaves the old file as it was.
  if (!CheckXmlDataAs(operation, data, length, error)) return 0;
  ExtError lower;
  // The same clamping as in CheckXmlDataAs, so the bytes written are the bytes that were
  // validated. A length of -1 writes an empty file.
  const std::string_view bytes(data != nullptr ? data : "", data != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0);
  if (!WriteScrambledWorkspaceFile(file.c_str(), bytes, &lower)) return FailOs(operation, kErrSaveFile, file, lower, error);
  return 1;
}

}  // namespace

// ---------------------------------------------------------------- shared helpers

int IsWorkspaceName(const char* name) {
  if (!IsPlainName(name)) return 0;
  // Besides the plain-name test, "." and ".." are refused, so a name can never address the
  // directory itself or its parent.
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 ? 1 : 0;
}

int CheckAreaName(const char* name, const char* operation, LcmError* error) {
  if (!CheckOutputName(name, operation, error)) return 0;
  if (IsWorkspaceName(name)) return 1;
  // Names accepted by CheckOutputName but refused as workspace names get code 19.
  return Fail(operation, 19, Text(name), error);
}

// lines is taken by value and sorted. Each line is written with a trailing newline, so an empty
// list gives an empty file. The guard is released on success, so the file outlives this call and
// its path goes to listFile.
int WriteLcmListFile(const char* operation, std::vector<std::string> lines, std::string* listFile, LcmError* error) {
  if (listFile != nullptr) listFile->clear();
  std::sort(lines.begin(), lines.end());
  ExtError lower;
  std::string path;
  if (!MakeTempFile("", "", &path, &lower)) return FailOs(operation, kErrTouchFile, GetTempDirectory(), lower, error);
  TempFileGuard guard(path);
  std::string content;
  for (const std::string& line : lines) {
    content += line;
    content += '\n';
  }
  if (!WriteWorkspaceFile(path.c_str(), content, WorkspaceWrite::kReplace, &lower)) {
    return FailOs(operation, kErrSaveFile, path, lower, error);
  }
  guard.Release();
  if (listFile != nullptr) *listFile = path;
  return 1;
}

int ReadWorkspaceScrambled(const char* path, std::string* data, ExtError* error) {
  // Cleared first, so a failed check or read leaves data empty.
  data->clear();
  if (!CheckWorkspaceFile(path, error)) return 0;
  return ReadScrambledFile(path, data, nullptr, error);
}

int WriteScrambledWorkspaceFile(const char* path, std::string_view data, ExtError* error) {
  ClearExtError(error);
  if (path == nullptr) {
    // A null path fails with ENOENT and the context "NULL".
    SetExtError(ENOENT, "NULL", error);
    return 0;
  }
  // A copy, because ScrambleData works in place on content's buffer and data is read-only.
  std::string content(data);
  if (static_cast<int64_t>(content.size()) > kScrambleMarkerLength) {
    // The same rule as the scrambled writer: the marker takes the high bit
    // of the first four bytes, so data with high bits there stays plain, and
    // data with all four would read as scrambled and is refused.
    int high = 0;
    for (int64_t i = 0; i < kScrambleMarkerLength; ++i) high += (static_cast<unsigned char>(content[i]) & 0x80) != 0;
    if (high == kScrambleMarkerLength) {
      SetExtError(EINVAL, path, error);
      return 0;
    }
    // With 1 to kScrambleMarkerLength-1 high bits in the leading bytes, the content is written
    // unscrambled.
    if (high == 0) ScrambleData(BaseName(path).c_str(), content.data(), static_cast<int64_t>(content.size()), kScramble);
  } else if (!content.empty()) {
    ScrambleData(BaseName(path).c_str(), content.data(), static_cast<int64_t>(content.size()), kScramble);
  }
  return WriteWorkspaceFile(path, content, WorkspaceWrite::kReplace, error);
}

// ---------------------------------------------------------------- areas

int CreateOutput(const char* name, LcmError* error) {
  constexpr const char* kOp = "CreateOutput";
  ClearLcmError(error);
  if (!CheckAreaName(name, kOp, error)) return 0;
  // Only one area can be open in a process. After the name check, the lock is taken before the
  // directory is made, so two processes cannot create the same area.
  if (IsOutputOpen()) return Fail(kOp, kErrOutputOpen, name, error);
  if (!LockOutput(name, kOp, error)) return 0;
  const std::string path = GetOutputPath(name);
  // Fails if anything already exists at the path. The lock is then released and the failure
  // recorded.
  if (::mkdir(path.c_str(), 0770) != 0) {
    // Saved before ReleaseQuietly, which may change errno.
    const int code = errno;
    ReleaseQuietly(name, kOp);
    return FailErrno(kOp, kErrCreateOutput, code, path, name, error);
  }
  // On success the lock stays held until CloseOutput releases it.
  SetCurrentOutput(path.c_str());
  return 1;
}

int OpenOutput(const char* name, LcmError* error) {
  constexpr const char* kOp = "OpenOutput";
  ClearLcmError(error);
  if (!CheckAreaName(name, kOp, error)) return 0;
  if (IsOutputOpen()) return Fail(kOp, kErrOutputOpen, name, error);
  if (!LockOutput(name, kOp, error)) return 0;
  const std::string path = GetOutputPath(name);
  // ENOENT is reported even when the path exists but is not a directory.
  if (!IsDirectory(path.c_str())) {
    ReleaseQuietly(name, kOp);
    return FailErrno(kOp, kErrOutputNotFound, ENOENT, path, name, error);
  }
  SetCurrentOutput(path.c_str());
  return 1;
}

// Only creates a uniquely named directory under the output directory. It is neither locked nor
// opened; the caller gets its base name to pass to CreateOutput's siblings.
int CreateUniqueOutput(std::string* name, LcmError* error) {
  constexpr const char* kOp = "CreateUniqueOutput";
  ClearLcmError(error);
  if (name != nullptr) name->clear();
  ExtError lower;
  std::string path;
  const std::string output = GetOutputDirectory();
  if (!MakeUniqueDirectory(output.c_str(), kUniqueOutputPrefix, "", &path, &lower)) {
    return FailOs(kOp, kErrCreateUnique, output, lower, error);
  }
  if (name != nullptr) *name = BaseName(path.c_str());
  return 1;
}

int CloseOutput(const char* name, LcmError* error) {
  constexpr const char* kOp = "CloseOutput";
  ClearLcmError(error);
  if (!IsOutputOpen()) return Fail(kOp, kErrNoOutputOpen, Text(name), error);
  // Closing requires naming the area that is currently open.
  if (!IsCurrentOutput(name)) return Fail(kOp, kErrOtherOutputOpen, Text(name), error);
  const int unlocked = UnlockOutput(name, kOp, error);
  // The area is closed either way: a lock that cannot be released (already
  // gone) must not keep this process from opening another area.
  ClearCurrentOutput();
  return unlocked;
}

int DeleteOutput(const char* name, LcmError* error) {
  constexpr const char* kOp = "DeleteOutput";
  ClearLcmError(error);
  if (!CheckAreaName(name, kOp, error)) return 0;
  // Locks the area but does not check whether this process has it open.
  if (!LockOutput(name, kOp, error)) return 0;
  const std::string area = GetOutputPath(name);
  ExtError lower;
  TStrings entries;
  // Every entry but the directories (links are removed, never followed).
  if (!ListFiles(area.c_str(), "*", 0, entries, &lower)) {
    ReleaseQuietly(name, kOp);
    return FailOs(kOp, kErrDeleteOutput, name, lower, error);
  }
  for (const std::string& path : entries.items) {
    // Each entry is unlinked with busy retries. The first entry that cannot be removed stops the
    // deletion, releases the lock and reports that path's errno.
    if (const int code = RemoveWithRetries(path, false); code != 0) {
      ReleaseQuietly(name, kOp);
      return FailErrno(kOp, kErrDeleteOutput, code, path, name, error);
    }
  }
  // The directory itself goes last. rmdir fails if anything is left in it.
  if (const int code = RemoveWithRetries(area, true); code != 0) {
    ReleaseQuietly(name, kOp);
    return FailErrno(kOp, kErrDeleteOutput, code, area, name, error);
  }
  // The lock is released last. Its result is the result of the whole deletion.
  return UnlockOutput(name, kOp, error);
}

int PackOutput(int verbose, const char* name, LcmError* error) {
  return PackOutputWithPath(verbose, name, nullptr, error);
}

int PackOutputWithPath(int verbose, const char* name, std::string* tarPath, LcmError* error) {
  constexpr const char* kOp = "PackOutput";
  ClearLcmError(error);
  if (tarPath != nullptr) tarPath->clear();
  if (!CheckAreaName(name, kOp, error)) return 0;
  if (!LockOutput(name, kOp, error)) return 0;
  // On every failure after locking, the lambda releases the lock and then records the error, with
  // the lower error copied when there is one.
  auto fail = [&](int code, const std::string& context, const ExtError* lower) {
    ReleaseQuietly(name, kOp);
    if (lower != nullptr) CopyExtErrorToOs(lower, error);
    return Fail(kOp, code, context, error);
  };
  const std::string area = GetOutputPath(name);
  ExtError lower;
  std::vector<std::string> pack;
  std::vector<std::string> empty;
  // All *.xml files are packed. Reference files are packed only when non-empty; empty ones go to a
  // separate list and are deleted without being archived.
  if (!ListRegularFiles(area, "*.xml", &pack, &lower)) return fail(kErrFileList, name, &lower);
  for (const char* suffix : {kErefSuffix, kBrefSuffix}) {
    std::vector<std::string> references;
    const std::string pattern = std::string("*") + suffix;
    if (!ListRegularFiles(area, pattern.c_str(), &references, &lower)) return fail(kErrFileList, name, &lower);
    for (const std::string& path : references) {
      struct stat st;
      if (::stat(path.c_str(), &st) != 0) {
        SetExtError(errno, path.c_str(), &lower);
        return fail(kErrFileSize, path, &lower);
      }
      (st.st_size > 0 ? pack : empty).push_back(path);
    }
  }
  const std::string tar = JoinPath(area.c_str(), kOutputTarName);
  // A second packing adds to the archive of the first instead of replacing
  // it, so files packed earlier are never lost.
  const bool existed = IsRegularFile(tar.c_str());
  // A null-terminated array for the tar calls. Its pointers point into pack's strings, which stay
  // unchanged until the tar call returns.
  std::vector<const char*> entries;
  for (const std::string& path : pack) entries.push_back(path.c_str());
  entries.push_back(nullptr);
  // verbose sends the tar progress to stderr; otherwise no stream is given.
  TarInit(nullptr, verbose ? stderr : nullptr, verbose, nullptr);
  const int tarCode = existed ? TarAppend(tar.c_str(), entries.data())
                              : TarCreate(tar.c_str(), kTarBaseName, entries.data());
  if (tarCode != kTarOk) {
    // Only an archive created by this call is removed. An archive from an earlier packing is kept.
    if (!existed) ::unlink(tar.c_str());
    char context[kTarContextSize];
    // snprintf cuts the context at kTarContextSize bytes.
    std::snprintf(context, sizeof context, "TarError:%d [%s, %s]", tarCode, name, tar.c_str());
    return fail(kErrTar, context, nullptr);
  }
  // Sources are deleted only after the archive succeeds, so a tar failure leaves every file in
  // place. Both packed and empty reference files are removed.
  for (const auto* list : {&pack, &empty}) {
    for (const std::string& path : *list) {
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        SetExtError(errno, path.c_str(), &lower);
        return fail(kErrDeleteFile, path, &lower);
      }
    }
  }
  if (!UnlockOutput(name, kOp, error)) return 0;
  if (tarPath != nullptr) *tarPath = tar;
  return 1;
}

int GetSizeOutput(const char* name, std::string* size, LcmError* error) {
  constexpr const char* kOp = "GetSizeOutput";
  ClearLcmError(error);
  // Preset to "0", so the caller sees "0" after any failure.
  if (size != nullptr) *size = "0";
  if (!CheckAreaName(name, kOp, error)) return 0;
  ExtError lower;
  std::vector<std::string> files;
  if (!ListRegularFiles(GetOutputPath(name), "*", &files, &lower)) return FailOs(kOp, kErrFileList, name, lower, error);
  unsigned long total = 0;
  for (const std::string& path : files) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return FailErrno(kOp, kErrFileSize, errno, path, path, error);
    // Sums the sizes of the regular files, leaving links out. Files of 100 and 250 bytes give
    // "350"; an archive in the area counts too.
    total += static_cast<unsigned long>(st.st_size);
  }
  if (size != nullptr) *size = std::to_string(total);
  return 1;
}

int GetStatusOutput(const char* name, std::string* listFile, LcmError* error) {
  constexpr const char* kOp = "GetStatusOutput";
  ClearLcmError(error);
  if (listFile != nullptr) listFile->clear();
  std::vector<std::string> lines;
  if (!StatusLines(kOp, name, &lines, error)) return 0;
  return WriteLcmListFile(kOp, std::move(lines), listFile, error);
}

int GetStatusLatestFile(const char* name, std::string* line, LcmError* error) {
  constexpr const char* kOp = "GetStatusLatestFile";
  ClearLcmError(error);
  if (line != nullptr) line->clear();
  std::vector<std::string> lines;
  if (!StatusLines(kOp, name, &lines, error)) return 0;
  // An empty area leaves line empty and still returns 1.
  if (line != nullptr && !lines.empty()) *line = lines.back();
  return 1;
}

int ExistingOutput(std::string* listFile, LcmError* error) {
  constexpr const char* kOp = "ExistingOutput";
  ClearLcmError(error);
  if (listFile != nullptr) listFile->clear();
  ExtError lower;
  TStrings list;
  const std::string output = GetOutputDirectory();
  if (!ListSubdirectories(output.c_str(), "*", 1, list, &lower)) return FailOs(kOp, kErrDirList, output, lower, error);
  std::vector<std::string> names;
  // Only base names go into the list, which WriteLcmListFile sorts.
  for (const std::string& path : list.items) names.push_back(BaseName(path.c_str()));
  return WriteLcmListFile(kOp, std::move(names), listFile, error);
}

// ---------------------------------------------------------------- housekeeping

int DeleteLogFiles(long age, LcmError* error) {
  // The three housekeeping calls differ only in directory and pattern. age is in seconds against
  // the file's change time.
  return DeleteOldFiles("DeleteLogFiles", GetLogDirectory(), "*.log", age, error);
}
int DeleteTempFiles(long age, LcmError* error) {
  return DeleteOldFiles("DeleteTempFiles", GetTempDirectory(), "*.*", age, error);
}
int DeleteLockFiles(long age, LcmError* error) {
  return DeleteOldFiles("DeleteLockFiles", GetLocksDirectory(), "*.lock", age, error);
}

// ---------------------------------------------------------------- documents, DTDs and relations

int CheckXmlData(const char* data, int64_t length, LcmError* error) {
  ClearLcmError(error);
  return CheckXmlDataAs("CheckXmlData", data, length, error);
}

int CopyBCryptedFile(int mode, const char* source, const char* target, LcmError* error) {
  return CopyBCrypted("CopyBCryptedFile", mode, source, target, false, error);
}

int CopyBCryptedFileScrambled(int mode, const char* source, const char* target, LcmError* error) {
  // Shares the operation name "CopyBCryptedFile" with the plain variant, so recorded errors do not
  // say which one failed.
  return CopyBCrypted("CopyBCryptedFile", mode, source, target, true, error);
}

int ExistingDtds(std::string* listFile, LcmError* error) {
  constexpr const char* kOp = "ExistingDtds";
  ClearLcmError(error);
  if (listFile != nullptr) listFile->clear();
  ExtError lower;
  TStrings list;
  const std::string directory = GetDtdDirectory();
  const std::string pattern = std::string("*") + kDtdSuffix;
  if (!ListFiles(directory.c_str(), pattern.c_str(), 1, list, &lower)) {
    return FailOs(kOp, kErrDirList, directory, lower, error);
  }
  std::vector<std::string> names;
  // Names keep their suffix, so each can be passed back to the DTD functions unchanged.
  for (const std::string& path : list.items) names.push_back(BaseName(path.c_str()));
  return WriteLcmListFile(kOp, std::move(names), listFile, error);
}

int CreateDtd(const char* name, LcmError* error) {
  constexpr const char* kOp = "CreateDtd";
  ClearLcmError(error);
  std::string file;
  if (!DtdName(name, kOp, &file, error)) return 0;
  const std::string path = GetDtdFile(file.c_str());
  struct stat st;
  // The lstat pre-check also catches dangling links and non-files. CreateExclusive still maps
  // EEXIST for an entry that appears in between.
  if (::lstat(path.c_str(), &st) == 0) return Fail(kOp, kErrFileExists, path, error);
  ExtError lower;
  if (!CreateExclusive(path.c_str(), &lower)) {
    return FailOs(kOp, lower.code == EEXIST ? kErrFileExists : kErrTouchFile, path, lower, error);
  }
  return 1;
}

int DeleteDtd(const char* name, LcmError* error) {
  constexpr const char* kOp = "DeleteDtd";
  ClearLcmError(error);
  std::string file;
  if (!DtdName(name, kOp, &file, error)) return 0;
  const std::string path = GetDtdFile(file.c_str());
  ExtError lower;
  // The name is normalised the same way as in CreateDtd, so "x" deletes the same file that "x"
  // created.
  if (!RemoveFile(path.c_str(), &lower)) return FailOs(kOp, kErrDeleteFile, path, lower, error);
  return 1;
}

int GetDtd(const char* name, std::string* path, LcmError* error) {
  constexpr const char* kOp = "GetDtd";
  ClearLcmError(error);
  if (path != nullptr) path->clear();
  std::string file;
  if (!DtdName(name, kOp, &file, error)) return 0;
  const std::string full = GetDtdFile(file.c_str());
  // The path is handed out only for an existing regular file; anything else is reported as ENOENT.
  if (!IsRegularFile(full.c_str())) return FailErrno(kOp, kErrFileNotFound, ENOENT, full, full, error);
  if (path != nullptr) *path = full;
  return 1;
}

int PutDtd(const char* name, const char* data, int64_t length, LcmError* error) {
  constexpr const char* kOp = "PutDtd";
  ClearLcmError(error);
  std::string file;
  if (!DtdName(name, kOp, &file, error)) return 0;
  const std::string path = GetDtdFile(file.c_str());
  ExtError lower;
  // Unlike relations, DTD data is not validated before writing. Null data or a length of 0 or less
  // writes an empty file.
  const std::string_view bytes(data != nullptr ? data : "", data != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0);
  if (!WriteScrambledWorkspaceFile(path.c_str(), bytes, &lower)) return FailOs(kOp, kErrSaveFile, path, lower, error);
  return 1;
}

int GetRelations(std::string* path, LcmError* error) {
  // Each relations file is paired with its own DTD, which seeds the file on first use.
  return GetRelationsAs("GetRelations", GetRelationsFile(), kRelationsDtdName, path, error);
}
int GetIptRelations(std::string* path, LcmError* error) {
  return GetRelationsAs("GetIptRelations", GetIptRelationsFile(), kIptRelationsDtdName, path, error);
}
int PutRelations(const char* data, int64_t length, LcmError* error) {
  return PutRelationsAs("PutRelations", GetRelationsFile(), data, length, error);
}
int PutIptRelations(const char* data, int64_t length, LcmError* error) {
  return PutRelationsAs("PutIptRelations", GetIptRelationsFile(), data, length, error);
}
