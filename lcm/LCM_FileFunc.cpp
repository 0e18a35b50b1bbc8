// The workspace: roots, directories, path builders, set-up and checks, log
// and temporary names, output-area locks and the open-area state, resource
// files, and the safe read and write of workspace files.  See LCM_FileFunc.h.
#include "lcm/LCM_FileFunc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "ext/ExtCrypt.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtStrings.h"
#include "ext/ExtUtils.h"
#include "lcm/LCM_Errors.h"

extern char** environ;

namespace {

// The two workspace roots: owned by this module, set together by
// ListWorkspaceDirectories (and so by CreateWorkspace and CheckWorkspace),
// read by every path builder.
struct WorkspaceRoots {
  std::string system;
  std::string data;
};
WorkspaceRoots g_roots;

// The open output area of this process: owned by this module, set and
// cleared by the output-area operations through SetCurrentOutput and
// ClearCurrentOutput, read here.
struct OpenArea {
  bool open = false;
  std::string path;
};
OpenArea g_openArea;

/// Separators of the start environment file.
constexpr char kEnvironmentNameEnd = '\x02';
constexpr char kEnvironmentEntryEnd = '\x01';
/// New files beside a workspace file are named after it with this marker, a
/// process id and a counter; this many names are tried.
constexpr const char* kNewFileMarker = ".new";
constexpr int kNewFileAttempts = 100;

/// A root as the workspace keeps it: absolute as given, relative made
/// absolute against the current directory, empty when it cannot be.
std::string AbsoluteRoot(const char* root) {
  if (root == nullptr || root[0] == '\0') return {};
  if (root[0] == '/') return root;
  // An unreadable current directory makes the root empty.
  std::string absolute;
  if (!MakeAbsolutePath(root, &absolute)) return {};
  return absolute;
}

std::string Join(const std::string& directory, const char* name) {
  return directory + "/" + (name != nullptr ? name : "");
}

/// Owns a descriptor; closes it on every path.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  /// Closes now; false when close fails (buffered data may be lost).
  bool Close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

/// Writes all bytes, resuming after interrupted and partial writes.  A
/// write that makes no progress without an errno counts as EIO.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

/// Syncs a directory so that a rename or link in it survives a crash.
/// Best effort: some file systems refuse to sync directories.
void SyncDirectory(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

/// Opens a new file beside path, exclusively and never through a link.
int OpenNewFileBeside(const std::string& path, std::string* newPath) {
  std::string directory = DirName(path.c_str());
  if (directory.empty() && !path.empty() && path[0] == '/') directory = "/";
  const std::string base = BaseName(path.c_str());
  for (int attempt = 0; attempt < kNewFileAttempts; ++attempt) {
    std::string candidate = "." + base + kNewFileMarker + std::to_string(::getpid()) + "_" + std::to_string(attempt);
    if (!directory.empty()) candidate = (directory == "/" ? "/" : directory + "/") + candidate;
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *newPath = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------- roots and directories

void ListWorkspaceDirectories(const char* systemRoot, const char* dataRoot, TStrings& list) {
  g_roots.system = AbsoluteRoot(systemRoot);
  g_roots.data = AbsoluteRoot(dataRoot);
  TStrings__Clear(list);
  for (const std::string& directory :
       {g_roots.system, GetGroupsDirectory(), GetInterfacesDirectory(), GetTemplatesDirectory(),
        GetProfilesDirectory(), GetBinDirectory(), GetRelationsDirectory(), GetDtdDirectory(),
        GetLibOsUnixDirectory(), GetIncludeDirectory(), g_roots.data, GetLocksDirectory(), GetOutputDirectory(),
        GetLogDirectory(), GetTempDirectory()}) {
    TStrings__Add(list, directory.c_str());
  }
}

void CreateWorkspace(const char* systemRoot, const char* dataRoot) {
  TStrings directories;
  ListWorkspaceDirectories(systemRoot, dataRoot, directories);
  ExtError ignored;
  for (const std::string& directory : directories.items) MakeDirectories(directory.c_str(), &ignored);
}

int CheckWorkspace(FILE* stream, const char* systemRoot, const char* dataRoot) {
  TStrings directories;
  ListWorkspaceDirectories(systemRoot, dataRoot, directories);
  int result = 1;
  for (const std::string& directory : directories.items) {
    ExtError error;
    if (!TestDirectoryAccess(directory.c_str(), &error)) {
      if (stream != nullptr) PrintExtError(stream, &error);
      result = 0;
    }
  }
  return result;
}

int TestDirectoryAccess(const char* directory, ExtError* error) {
  ClearExtError(error);
  if (directory == nullptr) {
    SetExtError(ENOENT, "NULL", error);
    return 0;
  }
  const std::string probe = Join(directory, (std::string(kAccessTestFilePrefix) + FormatNowStamp17()).c_str());
  // Created new and never through a link, so that a name planted in the
  // directory cannot make the probe write or remove anything else.
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetExtError(errno, directory, error);
    return 0;
  }
  const bool closed = ::close(fd) == 0;
  const int closeErrno = errno;
  if (::unlink(probe.c_str()) != 0) {
    SetExtError(errno, directory, error);
    return 0;
  }
  if (!closed) {
    SetExtError(closeErrno, directory, error);
    return 0;
  }
  return 1;
}

const std::string& GetSystemRoot() { return g_roots.system; }
const std::string& GetDataRoot() { return g_roots.data; }

// ---------------------------------------------------------------- path builders

std::string GetGroupsDirectory() { return Join(g_roots.system, kGroupsDirName); }
std::string GetInterfacesDirectory() { return Join(g_roots.system, kInterfacesDirName); }
std::string GetTemplatesDirectory() { return Join(g_roots.system, kTemplatesDirName); }
std::string GetProfilesDirectory() { return Join(g_roots.system, kProfilesDirName); }
std::string GetBinDirectory() { return Join(g_roots.system, kBinDirName); }
std::string GetRelationsDirectory() { return Join(g_roots.system, kRelationsDirName); }
std::string GetDtdDirectory() { return Join(g_roots.system, kDtdDirName); }
std::string GetLibOsUnixDirectory() { return Join(GetGroupsDirectory(), kLibOsUnixDirName); }
std::string GetIncludeDirectory() { return Join(GetGroupsDirectory(), kIncludeDirName); }
std::string GetLocksDirectory() { return Join(g_roots.data, kLocksDirName); }
std::string GetOutputDirectory() { return Join(g_roots.data, kOutputDirName); }
std::string GetLogDirectory() { return Join(g_roots.data, kLogDirName); }
std::string GetTempDirectory() { return Join(g_roots.data, kTempDirName); }

std::string GetGroupDirectory(const char* group) { return Join(GetGroupsDirectory(), group); }
std::string GetGroupFile(const char* group, const char* fileName) { return Join(GetGroupDirectory(group), fileName); }
std::string GetLockFile(const char* area) {
  return Join(GetLocksDirectory(), area) + kLockSuffix;
}
std::string GetOutputPath(const char* area) { return Join(GetOutputDirectory(), area); }
std::string GetOutputFile(const char* area, const char* fileName) { return Join(GetOutputPath(area), fileName); }
std::string GetInterfaceFile(const char* interfaceName) { return Join(GetInterfacesDirectory(), interfaceName); }
std::string GetRelationsFile() { return Join(GetRelationsDirectory(), kRelationsFileName); }
std::string GetIptRelationsFile() { return Join(GetRelationsDirectory(), kIptRelationsFileName); }
std::string GetDtdFile(const char* name) { return Join(GetDtdDirectory(), name); }
std::string GetTemplateInterfaceFile(const char* templateName) {
  return Join(GetTemplatesDirectory(), templateName) + kTemplateInterfaceSuffix;
}
std::string GetTemplateDataFile(const char* templateName) {
  return Join(GetTemplatesDirectory(), templateName) + kTemplateDataSuffix;
}
std::string GetProfileInterfaceFile(const char* profile) {
  return Join(GetProfilesDirectory(), profile) + kProfileInterfaceSuffix;
}
std::string GetProfileDataFile(const char* profile) {
  return Join(GetProfilesDirectory(), profile) + kProfileDataSuffix;
}
std::string GetProgramFile(const char* program) { return Join(GetBinDirectory(), program); }

// ---------------------------------------------------------------- start environment and resource files

int WriteStartEnvironment(ExtError* error) {
  ClearExtError(error);
  std::string content;
  try {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      const char* equals = std::strchr(*entry, '=');
      if (equals == nullptr || equals == *entry) continue;
      content.append(*entry, static_cast<std::size_t>(equals - *entry));
      content.push_back(kEnvironmentNameEnd);
      content.append(equals + 1);
      content.push_back(kEnvironmentEntryEnd);
    }
  } catch (const std::bad_alloc&) {
    SetExtError(ENOMEM, kStartEnvironmentFile, error);
    return 0;
  }
  if (!WriteWorkspaceFile(kStartEnvironmentFile, content, WorkspaceWrite::kReplace, error)) {
    // The file name is the context, whatever the step that failed.
    SetExtError(error->code, kStartEnvironmentFile, error);
    return 0;
  }
  return 1;
}

int CreateResourceFile(const char* fileName, ExtError* error) {
  ClearExtError(error);
  if (fileName == nullptr || fileName[0] == '\0') {
    SetExtError(ENOENT, fileName == nullptr ? "NULL" : fileName, error);
    return 0;
  }
  struct stat st;
  if (::lstat(fileName, &st) == 0) return 1;
  TStrings lines;
  TStrings__Add(lines, "# resource file");
  if (CompareCase(0, fileName, kLcsResourceFile) == 0) {
    for (const char* line : {"# sample:", "#KEEP_ASCII_FILES=1", "#DISABLE_UTF8_CONVERSION=1", "#FORCE_OCI7_MODE=1",
                             "#FORCE_ICONV_DEFAULT_CP=8859_1"}) {
      TStrings__Add(lines, line);
    }
  } else if (CompareCase(0, fileName, kLcmResourceFile) == 0) {
    for (const char* line : {"# sample:", "#TEST_CONNECTION_TIMEOUT=120", "#CONNECTION_TIMEOUT=240"}) {
      TStrings__Add(lines, line);
    }
  }
  // Created only if still absent, so that a file made meanwhile by another
  // process is never overwritten.
  if (SaveWorkspaceLines(fileName, lines, 0, WorkspaceWrite::kCreateNew, error)) return 1;
  if (error->code == EEXIST) {
    ClearExtError(error);
    return 1;
  }
  return 0;
}

void ParseResourceLines(std::string_view text, TText* list) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t feed = text.find('\n', start);
    std::size_t end = feed == std::string_view::npos ? text.size() : feed;
    std::string line(text.substr(start, end - start));
    start = feed == std::string_view::npos ? text.size() : feed + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (StartsWithChar('#', line.c_str())) continue;
    TStrings parts;
    SplitByChar('=', line.c_str(), parts, 1);
    if (parts.count() != 2) continue;
    TText__Add(list, (parts.items[0] + "=" + parts.items[1]).c_str());
  }
}

int ReadResourceFile(const char* fileName, TText* list, ExtError* error) {
  ClearExtError(error);
  if (list != nullptr) TText__Clear(list);
  if (list == nullptr) {
    SetExtError(EINVAL, fileName, error);
    return 0;
  }
  // The check gives a workspace file's own errors (a directory, too large);
  // the bounded, non-blocking read keeps a file swapped in meanwhile for a
  // pipe or a huge one from hanging or flooding the caller.
  std::string text;
  if (!CheckWorkspaceFile(fileName, error) || !ReadProductFile(fileName, kWorkspaceFileMax, &text, error)) return 0;
  ParseResourceLines(text, list);
  return 1;
}

// ---------------------------------------------------------------- log and temporary files

int MakeLogFileName(const char* prefix, std::string* path, ExtError* error) {
  return MakeUniqueFile(GetLogDirectory().c_str(), prefix, kLogSuffix, path, error);
}

int OpenLogFile(const char* prefix, FILE** stream, ExtError* error) {
  if (stream != nullptr) *stream = nullptr;
  std::string path;
  if (!MakeLogFileName(prefix, &path, error)) return 0;
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    SetExtError(errno, path.c_str(), error);
    return 0;
  }
  if (stream == nullptr) {
    std::fclose(file);
  } else {
    *stream = file;
  }
  return 1;
}

int MakeTempFile(const char* prefix, const char* suffix, std::string* path, ExtError* error) {
  return MakeUniqueFile(GetTempDirectory().c_str(), prefix, suffix, path, error);
}

// ---------------------------------------------------------------- output areas

int IsOutputLocked(const char* area) {
  struct stat st;
  return ::lstat(GetLockFile(area).c_str(), &st) == 0 ? 1 : 0;
}

int LockOutput(const char* area, const char* operation, LcmError* error) {
  ClearLcmError(error);
  if (!IsOutputLocked(area)) {
    ExtError lower;
    const std::string lock = GetLockFile(area);
    int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kLockFileMode);
    if (fd >= 0) {
      ::close(fd);
      return 1;
    }
    SetExtError(errno, lock.c_str(), &lower);
    CopyExtErrorToOs(&lower, error);
  }
  SetLcmError(operation, 17, area, error);
  return 0;
}

int UnlockOutput(const char* area, const char* operation, LcmError* error) {
  ClearLcmError(error);
  if (IsOutputLocked(area)) {
    ExtError lower;
    if (ForceRemoveFile(GetLockFile(area).c_str(), &lower)) return 1;
    CopyExtErrorToOs(&lower, error);
  }
  SetLcmError(operation, 18, area, error);
  return 0;
}

int UnlockCurrentOutput() {
  if (!g_openArea.open) return 0;
  LcmError ignored;
  const std::string name = BaseName(g_openArea.path.c_str());
  const int result = UnlockOutput(name.c_str(), "", &ignored);
  ClearCurrentOutput();
  return result;
}

void SetCurrentOutput(const char* path) {
  g_openArea.open = true;
  g_openArea.path = path != nullptr ? path : "";
}

void ClearCurrentOutput() {
  g_openArea.open = false;
  g_openArea.path.clear();
}

int IsOutputOpen() { return g_openArea.open ? 1 : 0; }

int GetCurrentOutputName(std::string* name) {
  if (name != nullptr) name->clear();
  if (!g_openArea.open) return 0;
  if (name != nullptr) *name = BaseName(g_openArea.path.c_str());
  return 1;
}

int GetCurrentOutputPath(std::string* path) {
  if (path != nullptr) path->clear();
  if (!g_openArea.open) return 0;
  if (path != nullptr) *path = g_openArea.path;
  return 1;
}

int IsCurrentOutput(const char* area) {
  return g_openArea.open && area != nullptr && GetOutputPath(area) == g_openArea.path ? 1 : 0;
}

int CheckOutputName(const char* area, const char* operation, LcmError* error) {
  ClearLcmError(error);
  if (IsPlainName(area)) return 1;
  SetLcmError(operation, 19, area, error);
  return 0;
}

void FormatEventTime(time_t seconds, int milliseconds, std::string* text) {
  if (text == nullptr) return;
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%03d", milliseconds);
  *text = FormatTime(seconds, kEventTimeFormat) + fraction;
}

// ---------------------------------------------------------------- workspace file primitives

int CheckWorkspaceFile(const char* path, ExtError* error) {
  ClearExtError(error);
  if (path == nullptr || path[0] == '\0') {
    SetExtError(ENOENT, path == nullptr ? "NULL" : path, error);
    return 0;
  }
  struct stat st;
  if (::stat(path, &st) != 0) {
    SetExtError(errno, path, error);
    return 0;
  }
  if (!S_ISREG(st.st_mode)) {
    SetExtError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path, error);
    return 0;
  }
  if (st.st_size > kWorkspaceFileMax) {
    SetExtError(EFBIG, path, error);
    return 0;
  }
  return 1;
}

int WriteWorkspaceFile(const char* path, std::string_view bytes, WorkspaceWrite mode, ExtError* error) {
  ClearExtError(error);
  if (path == nullptr || path[0] == '\0') {
    SetExtError(ENOENT, path == nullptr ? "NULL" : path, error);
    return 0;
  }
  const std::string target = path;
  std::string newPath;
  Descriptor file(OpenNewFileBeside(target, &newPath));
  if (file.get() < 0) {
    SetExtError(errno, path, error);
    return 0;
  }
  TempFileGuard guard(newPath);  // removes the new file on every failure
  auto fail = [&](int code) {
    SetExtError(code, path, error);
    return 0;
  };
  struct stat old;
  if (mode == WorkspaceWrite::kReplace && ::stat(path, &old) == 0 && S_ISREG(old.st_mode) &&
      ::fchmod(file.get(), old.st_mode & 07777) != 0) {
    return fail(errno);
  }
  if (!WriteAll(file.get(), bytes)) return fail(errno);
  if (::fsync(file.get()) != 0) return fail(errno);
  if (!file.Close()) return fail(errno);
  if (mode == WorkspaceWrite::kReplace) {
    if (::rename(newPath.c_str(), path) != 0) return fail(errno);
    guard.Release();
  } else {
    // link refuses an existing name, so a file that appeared meanwhile wins.
    if (::link(newPath.c_str(), path) != 0) return fail(errno);
  }
  std::string directory = DirName(path);
  SyncDirectory(directory.empty() ? (path[0] == '/' ? "/" : ".") : directory);
  return 1;
}

int SaveWorkspaceLines(const char* path, const TStrings& lines, int scrambled, WorkspaceWrite mode,
                       ExtError* error) {
  ClearExtError(error);
  std::string content;
  try {
    for (std::size_t i = 0; i < lines.items.size(); ++i) {
      if (scrambled && i > 0) content += '\n';
      content += lines.items[i];
      if (!scrambled) content += '\n';
    }
    // The stored text of a scrambled line file ends with its NUL.
    if (scrambled && !lines.items.empty()) content += '\0';
  } catch (const std::bad_alloc&) {
    SetExtError(ENOMEM, "AllocMemory", error);
    return 0;
  }
  if (scrambled && static_cast<int64_t>(content.size()) > kScrambleMarkerLength) {
    // The marker takes the high bit of the first four bytes: data that has
    // one there is stored plain (readers take plain files unchanged), and
    // data with all four would read as scrambled, so it is refused.
    int high = 0;
    for (int64_t i = 0; i < kScrambleMarkerLength; ++i) high += (static_cast<unsigned char>(content[i]) & 0x80) != 0;
    if (high == kScrambleMarkerLength) {
      SetExtError(EINVAL, path, error);
      return 0;
    }
    if (high == 0) ScrambleData(BaseName(path).c_str(), content.data(), static_cast<int64_t>(content.size()), kScramble);
  }
  return WriteWorkspaceFile(path, content, mode, error);
}

int LoadWorkspaceLines(const char* path, TStrings& lines, ExtError* error) {
  TStrings__Clear(lines);
  // The scrambled loader reads the whole file: it is checked to be a regular
  // file of bounded size first.
  if (!CheckWorkspaceFile(path, error)) return 0;
  return TStrings__LoadFromScrambledFile(lines, path, error);
}
