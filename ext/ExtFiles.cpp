// File services: tests, directories, listings, unique and temporary names,
// whole-file reading and writing, line writers, the containers' scrambled and
// encrypted file variants, and the ODBC configuration reader.
#include "ext/ExtFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <unordered_map>

#include "ext/ExtCrypt.h"
#include "ext/ExtErrors.h"
#include "ext/ExtStrings.h"

namespace {

// Record used when a caller passes no error record of its own.  Owned by this
// module; nobody reads it.
ExtError gDiscardedError;

// Scratch buffer of WriteLine: the text and its line feed are assembled here
// so that they reach the stream in one write.  Owned by WriteLine; it only
// grows.
std::string gLineScratch;

// Clears the caller's record (or the discarded one) and returns the record to
// fill.
ExtError* Begin(ExtError* error) {
  // Every public entry starts here, so a record handed in always holds the outcome of this call
  // alone and never an error left over from an earlier one.
  ExtError* record = error != nullptr ? error : &gDiscardedError;
  ClearExtError(record);
  return record;
}

// Always returns 0, so each caller can record the error and report failure in a single return
// statement.
int Fail(int code, const char* context, ExtError* error) {
  SetExtError(code, context, error);
  return 0;
}

int FailErrno(const char* context, ExtError* error) {
  // A failing call that left errno at 0 is still recorded as a failure, with the code EIO.
  int code = errno != 0 ? errno : EIO;
  return Fail(code, context, error);
}

int FailErrno(const std::string& context, ExtError* error) { return FailErrno(context.c_str(), error); }

// NULL paths are recorded as ENOENT with the context "NULL".
int FailNull(ExtError* error) { return Fail(ENOENT, "NULL", error); }

// stat follows symbolic links, so a link to a regular file counts as a regular file here; a null
// path or a failing stat gives false.
bool StatIs(const char* path, mode_t type) {
  struct stat st;
  return path != nullptr && ::stat(path, &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// Deleter for unique_ptr, so that an open directory stream is closed on every return path of
// ListDirectory.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// A nonzero matchMode compares case-sensitively and zero compares without case; a prefix longer
// than the name never matches.
bool StartsWithMode(int matchMode, std::string_view name, std::string_view prefix) {
  if (prefix.size() > name.size()) return false;
  if (matchMode != 0) return name.compare(0, prefix.size(), prefix) == 0;
  return ::strncasecmp(name.data(), prefix.data(), prefix.size()) == 0;
}

// The tail of the name is cut to the suffix's length first, so both modes compare equal-sized
// spans; a suffix longer than the name never matches.
bool EndsWithMode(int matchMode, std::string_view name, std::string_view suffix) {
  if (suffix.size() > name.size()) return false;
  std::string_view tail = name.substr(name.size() - suffix.size());
  if (matchMode != 0) return tail == suffix;
  return ::strncasecmp(tail.data(), suffix.data(), suffix.size()) == 0;
}

// The candidate name of MakeUniqueFile / MakeUniqueDirectory for counter i,
// with the local time read anew.
std::string UniqueCandidate(const std::string& directory, const char* prefix, const char* suffix, int counter) {
  char number[16];
  // At least three digits: counter 7 gives "_007" and counter 1234 gives "_1234".
  std::snprintf(number, sizeof number, "_%03d", counter);
  return directory + "/" + (prefix != nullptr ? prefix : "") + FormatNow(kCompactStampFormat) + number +
         (suffix != nullptr ? suffix : "");
}

// Claims the first free candidate name.  A name is claimed atomically (an
// exclusive create, or mkdir), so a name that exists as any kind of object,
// including a symbolic link, is skipped instead of being truncated or
// followed.
int MakeUnique(bool wantDirectory, const char* directory, const char* prefix, const char* suffix,
               std::string* path, ExtError* error) {
  // The output path is cleared first, so a caller never sees a stale name after a failure.
  ExtError* e = Begin(error);
  if (path != nullptr) path->clear();
  std::string base;
  // A null or empty directory means the current working directory.
  if (directory != nullptr && directory[0] != '\0') {
    base = directory;
  } else if (!GetCurrentDirectory(&base, e)) {
    return 0;
  }
  // Attempts use counters 0 to kUniqueNameAttempts - 1, and each one reads the clock again; with
  // prefix "p" and suffix ".t" a name looks like "dir/p" + stamp + "_000.t".
  for (int counter = 0; counter < kUniqueNameAttempts; ++counter) {
    std::string candidate = UniqueCandidate(base, prefix, suffix, counter);
    int made;
    if (wantDirectory) {
      made = ::mkdir(candidate.c_str(), kDirectoryMode);
    } else {
      // The claimed file is closed at once and left behind empty; the caller takes it over through
      // the returned path. umask still applies to the 0666 mode.
      int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      made = fd >= 0 ? ::close(fd) : -1;
    }
    if (made == 0) {
      if (path != nullptr) *path = candidate;
      return 1;
    }
    // Only a name clash moves on to the next counter; any other error, such as a missing directory
    // or no permission, stops the search at once.
    if (errno != EEXIST) return FailErrno(candidate, e);
  }
  // When every attempt clashed, the error names the candidate for the next, never tried, counter.
  return Fail(EEXIST, UniqueCandidate(base, prefix, suffix, kUniqueNameAttempts).c_str(), e);
}

// True when the name of one data section line holds a "[" followed later by
// a "]": such a line ends the section.
bool HoldsSectionMark(const char* line) {
  // The search for "]" starts after the "[": "a[b]" holds a mark, while "]a[" does not.
  const char* open = std::strchr(line, '[');
  return open != nullptr && std::strchr(open + 1, ']') != nullptr;
}

// The line cipher refuses cipher lines shorter than its padding; such a line
// can only come from a damaged file.
int FailDamagedLine(const char* fileName, ExtError* error) { return Fail(EINVAL, fileName, error); }

}  // namespace

// ---------------------------------------------------------------- TempFileGuard

TempFileGuard& TempFileGuard::operator=(TempFileGuard&& other) noexcept {
  // Release empties other before Reset runs, so other will not remove the path later; Reset first
  // removes the file this guard held.
  if (this != &other) Reset(other.Release());
  return *this;
}

// The file held so far is unlinked before the new path is taken over.
void TempFileGuard::Reset(std::string path) {
  Remove();
  path_ = std::move(path);
}

// Hands the path over without unlinking it; the guard is empty afterwards.
std::string TempFileGuard::Release() {
  std::string path = std::move(path_);
  path_.clear();
  return path;
}

// Any unlink error is ignored; the guard is emptied in every case.
void TempFileGuard::Remove() {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

// ---------------------------------------------------------------- paths and tests

std::string JoinPath(const char* directory, const char* name) {
  std::string result;
  // A missing part gives no path at all rather than a half one.
  if (directory == nullptr || name == nullptr) return result;
  // An empty directory yields the name alone ("" and "a" give "a"). No slash is collapsed: "d/"
  // and "a" give "d//a".
  if (directory[0] != '\0') {
    result = directory;
    result += '/';
  }
  result += name;
  return result;
}

int IsRegularFile(const char* path) { return StatIs(path, S_IFREG) ? 1 : 0; }

int IsDirectory(const char* path) { return StatIs(path, S_IFDIR) ? 1 : 0; }

// Once a colon appears anywhere, only the drive form counts as absolute: "C:/x" gives 1 and "C:x"
// gives 0; with no colon, a leading "/" decides.
int IsAbsolutePath(const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  const char* colon = std::strchr(path, ':');
  if (colon == nullptr) return path[0] == '/' ? 1 : 0;
  return colon == path + 1 && colon[1] == '/' ? 1 : 0;
}

// Out must not be null. A relative path is prefixed with the current directory; the reason for a
// failure is dropped into a local record.
int MakeAbsolutePath(const char* path, std::string* out) {
  out->clear();
  if (path == nullptr || path[0] == '\0') return 0;
  if (path[0] == '/') {
    *out = path;
    return 1;
  }
  ExtError scratch;
  if (!GetCurrentDirectory(out, &scratch)) return 0;
  *out += '/';
  *out += path;
  return 1;
}

int PathExists(const char* path, ExtError* error) {
  ExtError* e = Begin(error);
  if (path == nullptr) return FailNull(e);
  std::string absolute;
  // A path that cannot be made absolute, or that is neither a regular file nor a directory (a
  // socket, say), is reported as ENOENT whatever stat's own reason was.
  if (!MakeAbsolutePath(path, &absolute)) return Fail(ENOENT, path, e);
  if (IsRegularFile(absolute.c_str()) || IsDirectory(absolute.c_str())) return 1;
  return Fail(ENOENT, absolute.c_str(), e);
}

int SameFile(const char* a, const char* b, int* same, ExtError* error) {
  ExtError* e = Begin(error);
  if (same != nullptr) *same = 0;
  if (a == nullptr || b == nullptr || same == nullptr) return FailNull(e);
  // Both paths are resolved through links; they are the same file exactly when device and inode
  // number are equal.
  struct stat sa, sb;
  if (::stat(a, &sa) != 0) return FailErrno(a, e);
  if (::stat(b, &sb) != 0) return FailErrno(b, e);
  *same = sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino ? 1 : 0;
  return 1;
}

// The info is reset first, so a failure leaves no values from an earlier call.
int GetFileInfo(const char* path, FileInfo* info, ExtError* error) {
  ExtError* e = Begin(error);
  if (info != nullptr) *info = FileInfo{};
  if (path == nullptr || info == nullptr) return FailNull(e);
  struct stat st;
  if (::stat(path, &st) != 0) return FailErrno(path, e);
  // An object that exists but is no regular file, such as a directory, is reported as ENOENT.
  if (!S_ISREG(st.st_mode)) return Fail(ENOENT, path, e);
  info->size = st.st_size;
  info->accessTime = st.st_atime;
  info->modificationTime = st.st_mtime;
  info->statusChangeTime = st.st_ctime;
  return 1;
}

// The result is 0 both for an empty file and for any failure, so it cannot tell the two apart.
int64_t GetFileSize(const char* path) {
  FileInfo info;
  ExtError scratch;
  return GetFileInfo(path, &info, &scratch) ? info.size : 0;
}

// ---------------------------------------------------------------- directories and files

int GetCurrentDirectory(std::string* path, ExtError* error) {
  ExtError* e = Begin(error);
  if (path == nullptr) return FailNull(e);
  path->clear();
  // The buffer begins at 256 bytes and doubles on each ERANGE (256, 512, 1024 and so on) until the
  // directory name fits.
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      *path = buffer.c_str();
      return 1;
    }
    if (errno != ERANGE) return FailErrno("GetCurrentDirectory", e);
    buffer.resize(buffer.size() * 2);
  }
}

int ChangeDirectory(const char* path, ExtError* error) {
  ExtError* e = Begin(error);
  if (path == nullptr) return FailNull(e);
  return ::chdir(path) == 0 ? 1 : FailErrno(path, e);
}

int RemoveDirectory(const char* path, ExtError* error) {
  ExtError* e = Begin(error);
  if (path == nullptr) return FailNull(e);
  return ::rmdir(path) == 0 ? 1 : FailErrno(path, e);
}

// std::remove also removes an empty directory on POSIX, so this is not limited to files.
int RemoveFile(const char* path, ExtError* error) {
  ExtError* e = Begin(error);
  if (path == nullptr) return FailNull(e);
  return std::remove(path) == 0 ? 1 : FailErrno(path, e);
}

int ChangeMode(const char* path, mode_t mode, ExtError* error) {
  ExtError* e = Begin(error);
  if (path == nullptr) return FailNull(e);
  return ::chmod(path, mode) == 0 ? 1 : FailErrno(path, e);
}

int MakeDirectory(const char* path, ExtError* error) {
  ExtError* e = Begin(error);
  if (path == nullptr) return FailNull(e);
  // An existing directory succeeds without calling mkdir.
  if (IsDirectory(path)) return 1;
  if (::mkdir(path, kDirectoryMode) == 0) return 1;
  // EEXIST is success only when the name is now a directory (created by
  // someone else meanwhile); a file of that name is a failure.
  if (errno == EEXIST && IsDirectory(path)) return 1;
  return FailErrno(path, e);
}

// A path such as "a/b/c" is created one prefix at a time ("a", "a/b", "a/b/c"), each through
// MakeDirectory, so levels that already exist pass.
int MakeDirectories(const char* path, ExtError* error) {
  ExtError* e = Begin(error);
  if (path == nullptr) return FailNull(e);
  if (path[0] == '\0') return Fail(ENOENT, path, e);
  if (IsDirectory(path)) return 1;
  // Empty components are skipped: "/x//y" tries "/x" and then "/x//y", and a leading "/" never
  // yields an attempt for "".
  std::string_view whole(path);
  std::size_t start = 0;
  bool first = true;
  while (start <= whole.size()) {
    std::size_t slash = whole.find('/', start);
    std::size_t end = slash == std::string_view::npos ? whole.size() : slash;
    std::string_view component = whole.substr(start, end - start);
    // A first component with ":" is a drive, which cannot be created.
    bool drive = first && component.find(':') != std::string_view::npos;
    // The first component that is not empty ends the search for a drive; "C:/x" skips "C:" and
    // creates only "C:/x".
    if (!component.empty()) {
      first = false;
      if (!drive) {
        std::string prefix(whole.substr(0, end));
        if (!MakeDirectory(prefix.c_str(), e)) return 0;
      }
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return 1;
}

// Refuses an existing regular file with EEXIST. The test and the creation are two separate steps;
// CreateExclusive does both in a single open.
int CreateEmptyFile(const char* path, ExtError* error) {
  ExtError* e = Begin(error);
  if (path == nullptr) return FailNull(e);
  // An existing directory or other object of that name is not caught here; fopen's own error
  // reports it.
  if (IsRegularFile(path)) return Fail(EEXIST, path, e);
  StdioFile file(path, "w");
  if (file.get() == nullptr) return FailErrno(path, e);
  if (!file.Close()) return FailErrno(path, e);
  return 1;
}

// O_EXCL fails with EEXIST when the name exists as any object, symbolic links included.
int CreateExclusive(const char* path, ExtError* error) {
  ExtError* e = Begin(error);
  if (path == nullptr) return FailNull(e);
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kExclusiveFileMode);
  if (fd < 0) return FailErrno(path, e);
  if (::close(fd) != 0) return FailErrno(path, e);
  return 1;
}

int ForceRemoveFile(const char* path, ExtError* error) {
  ExtError* e = Begin(error);
  if (path == nullptr) return FailNull(e);
  // chmod follows symbolic links: a link is removed without touching the
  // mode of whatever it points to.
  struct stat st;
  // The result of chmod is ignored: the removal alone decides success. When lstat fails, chmod is
  // skipped and RemoveFile records the error.
  if (::lstat(path, &st) == 0 && !S_ISLNK(st.st_mode)) ::chmod(path, kForceRemoveMode);
  return RemoveFile(path, e);
}

// Proves that a new file can be created in the directory and then deleted. Every error names the
// directory, not the probe file.
int AccessTest(const char* directory, ExtError* error) {
  ExtError* e = Begin(error);
  if (directory == nullptr) return FailNull(e);
  // The probe name is kAccessTestPrefix followed by a time stamp; O_EXCL below refuses an existing
  // name rather than reusing it.
  std::string probe = JoinPath(directory, (std::string(kAccessTestPrefix) + FormatNowStamp17()).c_str());
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kExclusiveFileMode);
  if (fd < 0) return FailErrno(directory, e);
  TempFileGuard guard(probe);
  ::close(fd);
  // The guard is released before unlink, so a failed unlink is reported and not tried again by the
  // guard.
  if (::unlink(guard.Release().c_str()) != 0) return FailErrno(directory, e);
  return 1;
}

// ---------------------------------------------------------------- listings

int WildcardMatch(int matchMode, const char* pattern, const char* name) {
  // A null name never matches; a null or empty pattern matches every name.
  if (name == nullptr) return 0;
  if (pattern == nullptr || pattern[0] == '\0') return 1;
  std::string_view p(pattern);
  std::size_t star = p.find('*');
  if (star == std::string_view::npos) {
    return (matchMode != 0 ? std::strcmp(pattern, name) : ::strcasecmp(pattern, name)) == 0 ? 1 : 0;
  }
  if (p.find('*', star + 1) != std::string_view::npos) return 1;  // two or more stars
  std::string_view n(name);
  // One star splits the pattern into a prefix and a suffix that must both match: "data*.txt"
  // accepts "data1.txt" and "data.txt".
  return StartsWithMode(matchMode, n, p.substr(0, star)) && EndsWithMode(matchMode, n, p.substr(star + 1)) ? 1
                                                                                                            : 0;
}

// Entries come in readdir order, unsorted, each as base + "/" + name. The list is cleared even
// when the directory is null or cannot be opened.
int ListDirectory(int matchMode, const char* directory, const char* pattern, int kind, int follow,
                  TStrings& list, ExtError* error) {
  ExtError* e = Begin(error);
  TStrings__Clear(list);
  if (directory == nullptr) return FailNull(e);
  std::string base(directory);
  NormalizeSeparators(base);
  std::unique_ptr<DIR, DirCloser> dir(::opendir(base.c_str()));
  if (!dir) return FailErrno(directory, e);
  // Any kind other than files or directories sets wanted to 0, which matches no type at all.
  const mode_t wanted = kind == kListFiles ? S_IFREG : kind == kListDirectories ? S_IFDIR : 0;
  while (const struct dirent* entry = ::readdir(dir.get())) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (!WildcardMatch(matchMode, pattern, name)) continue;
    std::string full = base + "/" + name;
    struct stat st;
    // With follow, a link is judged by its target; an entry that vanishes or cannot be examined
    // after readdir is skipped silently.
    if ((follow ? ::stat(full.c_str(), &st) : ::lstat(full.c_str(), &st)) != 0) continue;
    mode_t type = st.st_mode & S_IFMT;
    // Without follow, a symbolic link is listed whatever kind was asked for.
    if ((!follow && type == S_IFLNK) || (wanted != 0 && type == wanted)) TStrings__Add(list, full.c_str());
  }
  return 1;
}

int ListFiles(const char* directory, const char* pattern, int follow, TStrings& list, ExtError* error) {
  return ListDirectory(kMatchCase, directory, pattern, kListFiles, follow, list, error);
}

int ListSubdirectories(const char* directory, const char* pattern, int follow, TStrings& list, ExtError* error) {
  return ListDirectory(kMatchCase, directory, pattern, kListDirectories, follow, list, error);
}

// ---------------------------------------------------------------- names

int __GetTmpNam(std::string* path, ExtError* error) {
  // Creates the file for real, so the name cannot be taken between naming and use; the caller must
  // remove it.
  ExtError* e = Begin(error);
  // A null output is recorded as ENOENT with this function's name, not through FailNull.
  if (path == nullptr) return Fail(ENOENT, "__GetTmpNam", e);
  path->clear();
  std::string name(kTmpNameTemplate);
  int fd = ::mkstemp(name.data());
  if (fd < 0) return FailErrno("__GetTmpNam", e);
  TempFileGuard guard(name);  // removed again if the absolute name fails
  ::close(fd);
  std::string cwd;
  ExtError scratch;
  // The code of the directory failure is copied over, but the context is this function's name; the
  // guard then unlinks the file just created.
  if (!GetCurrentDirectory(&cwd, &scratch)) return Fail(scratch.code, "__GetTmpNam", e);
  *path = cwd + "/" + guard.Release();
  return 1;
}

int MakeUniqueFile(const char* directory, const char* prefix, const char* suffix, std::string* path,
                   ExtError* error) {
  return MakeUnique(false, directory, prefix, suffix, path, error);
}

int MakeUniqueDirectory(const char* directory, const char* prefix, const char* suffix, std::string* path,
                        ExtError* error) {
  return MakeUnique(true, directory, prefix, suffix, path, error);
}

// ---------------------------------------------------------------- whole files

int ReadFile(const char* path, std::string* buffer, int64_t* length, ExtError* error) {
  // Outputs are reset first, so a failure never leaves old contents or a stale length.
  ExtError* e = Begin(error);
  if (length != nullptr) *length = 0;
  if (buffer != nullptr) buffer->clear();
  if (path == nullptr || buffer == nullptr) return FailNull(e);
  if (path[0] == '\0') return Fail(ENOENT, path, e);
  StdioFile file(path, "rb");
  if (file.get() == nullptr) return FailErrno(path, e);
  struct stat st;
  if (::fstat(::fileno(file.get()), &st) != 0) return FailErrno(path, e);
  // The size comes from fstat of the open stream, so the object measured is the one read. A file
  // that reports size 0 succeeds empty without a single read.
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  if (size == 0) return 1;
  try {
    buffer->resize(size);
  } catch (const std::bad_alloc&) {
    return Fail(ENOMEM, "AllocMemory", e);
  }
  // A short read, for example from a file that shrank meanwhile, is EIO and leaves the buffer
  // empty.
  if (std::fread(buffer->data(), 1, size, file.get()) != size) {
    buffer->clear();
    return Fail(EIO, path, e);
  }
  if (length != nullptr) *length = static_cast<int64_t>(size);
  return 1;
}

// ---------------------------------------------------------------- product files

namespace {

/// Closes a descriptor on every path.
class FileDescriptor {
 public:
  // A negative descriptor means nothing is owned, and the destructor then closes nothing.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  /// Stops owning the descriptor and returns it.
  int Release() {
    // OpenProductFile uses this to hand the descriptor out on success, while every failure path
    // lets the destructor close it.
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

/// Product files are read in pieces of this size, so that a file whose
/// recorded size is wrong (a /proc file, a file still growing) costs at most
/// one piece beyond the limit.
constexpr std::size_t kProductReadChunk = 65536;

// Records ENOENT and then replaces the message with kNotARegularFile; the code stays ENOENT.
int FailNotRegular(const char* path, ExtError* error) {
  Fail(ENOENT, path, error);
  SetExtErrorMessage(kNotARegularFile, error);
  return 0;
}

// The message carries the limit; snprintf cuts it to the 96-byte buffer if it is longer.
int FailTooLarge(const char* path, int64_t limit, ExtError* error) {
  Fail(EFBIG, path, error);
  char message[96];
  std::snprintf(message, sizeof message, kFileTooLargeFormat, static_cast<long long>(limit));
  SetExtErrorMessage(message, error);
  return 0;
}

/// Opens a product file for reading: non-blocking, so that opening a pipe
/// without writer or a terminal line returns at once; fstat of the open
/// descriptor then decides, so the object examined is the object read.
/// -1 with the error recorded when it cannot be opened or is no regular file.
int OpenProductFile(const char* path, struct stat* st, ExtError* e) {
  // Path must not be null; callers check that before calling. The returned descriptor belongs to
  // the caller.
  if (path[0] == '\0') {
    Fail(ENOENT, path, e);
    return -1;
  }
  FileDescriptor file(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    FailErrno(path, e);
    return -1;
  }
  if (::fstat(file.get(), st) != 0) {
    FailErrno(path, e);
    return -1;
  }
  if (!S_ISREG(st->st_mode)) {
    FailNotRegular(path, e);
    return -1;
  }
  return file.Release();
}

}  // namespace

// Reads at most count bytes from the start of the file; a shorter file gives a shorter buffer, and
// an empty file gives an empty one.
int ReadProductFileStart(const char* path, std::size_t count, std::string* buffer, ExtError* error) {
  ExtError* e = Begin(error);
  if (buffer != nullptr) buffer->clear();
  if (path == nullptr || buffer == nullptr) return FailNull(e);
  struct stat st;
  FileDescriptor file(OpenProductFile(path, &st, e));
  if (file.get() < 0) return 0;
  try {
    // The buffer is sized to count up front and trimmed to the bytes actually read at the end.
    buffer->resize(count);
  } catch (const std::bad_alloc&) {
    buffer->clear();
    return Fail(ENOMEM, "AllocMemory", e);
  }
  std::size_t total = 0;
  // read may return fewer bytes than asked, so the loop continues until count is reached or the
  // end of file returns 0.
  while (total < count) {
    const ssize_t got = ::read(file.get(), buffer->data() + total, count - total);
    // A read interrupted by a signal is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      buffer->clear();
      return FailErrno(path, e);
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  buffer->resize(total);
  return 1;
}

int ReadProductFile(const char* path, int64_t limit, std::string* buffer, ExtError* error) {
  ExtError* e = Begin(error);
  if (buffer != nullptr) buffer->clear();
  if (path == nullptr || buffer == nullptr) return FailNull(e);
  // A negative limit acts as 0, so only an empty file passes.
  if (limit < 0) limit = 0;
  struct stat st;
  FileDescriptor file(OpenProductFile(path, &st, e));
  if (file.get() < 0) return 0;
  // The recorded size is checked first, so a file that is too large is refused before any memory
  // is reserved.
  if (st.st_size > limit) return FailTooLarge(path, limit, e);
  try {
    buffer->reserve(static_cast<std::size_t>(st.st_size));
    std::size_t total = 0;
    for (;;) {
      // One byte beyond the limit is asked for, to see a file that grew.
      const std::size_t room = static_cast<std::size_t>(limit) + 1 - total;
      const std::size_t want = std::min(kProductReadChunk, room);
      if (want == 0) {
        buffer->clear();
        return FailTooLarge(path, limit, e);
      }
      buffer->resize(total + want);
      const ssize_t got = ::read(file.get(), buffer->data() + total, want);
      if (got < 0) {
        if (errno == EINTR) continue;
        buffer->clear();
        return FailErrno(path, e);
      }
      if (got == 0) break;
      total += static_cast<std::size_t>(got);
    }
    buffer->resize(total);
    // A final read that fits within limit + 1 can still bring total to limit + 1, and that case is
    // caught here.
    if (static_cast<int64_t>(total) > limit) {
      buffer->clear();
      return FailTooLarge(path, limit, e);
    }
  } catch (const std::bad_alloc&) {
    // shrink_to_fit gives back the reserved memory too, not only the contents.
    buffer->clear();
    buffer->shrink_to_fit();
    return Fail(ENOMEM, "AllocMemory", e);
  }
  return 1;
}

int ReadProductLines(const char* path, TText* lines, ExtError* error) {
  return ReadProductLinesLimited(path, kMaxProductLineFileSize, lines, error);
}

int ReadProductLinesLimited(const char* path, int64_t limit, TText* lines, ExtError* error) {
  ExtError* e = Begin(error);
  // The text must have cells prepared; a null or unprepared text is refused with ENOMEM before the
  // file is opened.
  if (lines == nullptr || lines->cells.empty()) return Fail(ENOMEM, "ReadProductLines", e);
  TText__Clear(lines);
  std::string bytes;
  if (!ReadProductFile(path, limit, &bytes, e)) return 0;
  if (!SplitProductLines(bytes, lines)) return Fail(ENOMEM, path, e);
  return 1;
}

// "a\r\nb\n" gives "a" and "b": a final line feed adds no empty line, and only a single trailing
// "\r" is cut from each line. "a\n\nb" gives "a", "" and "b".
int SplitProductLines(std::string_view bytes, TText* lines) {
  if (lines == nullptr || lines->cells.empty()) return 0;
  TText__Clear(lines);
  std::string line;
  while (!bytes.empty()) {
    // Without a further line feed, the rest of the bytes form the last line.
    const std::size_t end = bytes.find('\n');
    line.assign(bytes.substr(0, end));
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!TText__Add(lines, line.c_str())) {
      TText__Clear(lines);
      return 0;
    }
  }
  return 1;
}

int WriteFile(const char* path, const char* buffer, int64_t length, ExtError* error) {
  ExtError* e = Begin(error);
  if (path == nullptr) return FailNull(e);
  if (path[0] == '\0') return Fail(ENOENT, path, e);
  // A missing buffer with a length, or a negative length, is refused before
  // the file is touched.
  if (length < 0 || (buffer == nullptr && length > 0)) return Fail(EINVAL, path, e);
  StdioFile file(path, "wb");
  if (file.get() == nullptr) return FailErrno(path, e);
  // The length is known here to be at least 0, so the cast keeps its value.
  const std::size_t size = static_cast<std::size_t>(length);
  if (size > 0 && std::fwrite(buffer, 1, size, file.get()) != size) return Fail(EIO, path, e);
  // Buffered data reaches the disk at close: a failing close loses it.
  if (!file.Close()) return FailErrno(path, e);
  return 1;
}

namespace {
// Scrambled files are keyed by their base name alone, so that a file reads
// back wherever it lies: a "!" in a directory name must not move the start
// of the key stream.
std::string ScrambleKeyName(const char* path) { return BaseName(path); }
}  // namespace

int ReadScrambledFile(const char* path, std::string* buffer, int64_t* length, ExtError* error) {
  ExtError* e = Begin(error);
  std::string raw;
  int64_t rawLength = 0;
  if (length != nullptr) *length = 0;
  if (buffer != nullptr) buffer->clear();
  // ReadFile rejects null and empty paths and records the error itself.
  if (!ReadFile(path, &raw, &rawLength, e)) return 0;
  // An empty file gives an empty result without being unscrambled.
  if (rawLength == 0) return 1;
  int64_t outLength = 0;
  // The key comes from the path given here, so a file must be read under the same base name it was
  // written with.
  if (!UnscrambleBuffer(ScrambleKeyName(path).c_str(), raw.data(), rawLength, buffer, &outLength, e)) return 0;
  if (length != nullptr) *length = outLength;
  return 1;
}

int WriteScrambledFile(const char* path, const char* buffer, int64_t length, ExtError* error) {
  ExtError* e = Begin(error);
  if (path == nullptr) return FailNull(e);
  if (length < 0 || (buffer == nullptr && length > 0)) return Fail(EINVAL, path, e);
  // The marker overwrites the high bit of the first four bytes, so data
  // with a high bit there would not read back as written.  Such data is
  // stored plain (readers take plain files unchanged), unless all four bytes
  // have the high bit: that would read as scrambled, and it is refused.
  if (length > kScrambleMarkerLength) {
    // Counts how many of the first kScrambleMarkerLength bytes have their high bit set.
    int high = 0;
    for (int i = 0; i < kScrambleMarkerLength; ++i) high += (static_cast<unsigned char>(buffer[i]) & 0x80) != 0;
    if (high == kScrambleMarkerLength) return Fail(EINVAL, path, e);
    if (high > 0) return WriteFile(path, buffer, length, e);
  }
  // Data that is empty or no longer than the marker skips the high-bit check and is always
  // scrambled.
  std::string scrambled;
  int64_t scrambledLength = 0;
  if (!ScrambleBuffer(ScrambleKeyName(path).c_str(), buffer, length, &scrambled, &scrambledLength, e)) return 0;
  return WriteFile(path, scrambled.data(), scrambledLength, e);
}

int ReadEncryptedFile(const char* path, std::string* buffer, int64_t* length, int64_t key, ExtError* error) {
  ExtError* e = Begin(error);
  std::string raw;
  int64_t rawLength = 0;
  if (length != nullptr) *length = 0;
  if (buffer != nullptr) buffer->clear();
  if (!ReadFile(path, &raw, &rawLength, e)) return 0;
  int64_t outLength = 0;
  // Unlike the scrambled variant, even an empty file is passed to DecryptBlock.
  if (!DecryptBlock(key, raw.data(), rawLength, buffer, &outLength, e)) return 0;
  if (length != nullptr) *length = outLength;
  return 1;
}

int WriteEncryptedFile(const char* path, const char* buffer, int64_t length, int64_t key, ExtError* error) {
  ExtError* e = Begin(error);
  if (path == nullptr) return FailNull(e);
  if (length < 0 || (buffer == nullptr && length > 0)) return Fail(EINVAL, path, e);
  std::string encrypted;
  int64_t encryptedLength = 0;
  // Arguments are checked before anything is encrypted, so the file is not opened for refused
  // input.
  if (!EncryptBlock(key, buffer, length, &encrypted, &encryptedLength, e)) return 0;
  return WriteFile(path, encrypted.data(), encryptedLength, e);
}

int CopyFile(const char* source, const char* target, ExtError* error) {
  ExtError* e = Begin(error);
  if (source == nullptr || target == nullptr) return FailNull(e);
  // Opening the target truncates it: copying a file onto itself would
  // destroy it.
  int same = 0;
  ExtError scratch;
  // The check is best effort: when either stat fails (for example the target does not exist yet),
  // the copy goes ahead.
  if (SameFile(source, target, &same, &scratch) && same) return Fail(EINVAL, target, e);
  StdioFile in(source, "rb");
  if (in.get() == nullptr) return FailErrno(source, e);
  StdioFile out(target, "wb");
  if (out.get() == nullptr) return FailErrno(target, e);
  char chunk[kCopyChunkSize];
  for (;;) {
    std::size_t n = std::fread(chunk, 1, sizeof chunk, in.get());
    if (n > 0 && std::fwrite(chunk, 1, n, out.get()) != n) return Fail(EIO, target, e);
    // A short fread means end of file or an error; ferror separates the two cases.
    if (n < sizeof chunk) {
      if (std::ferror(in.get())) return FailErrno(source, e);
      break;
    }
  }
  // The target is closed first, so buffered data that fails to reach it is reported as an error of
  // the target.
  if (!out.Close()) return FailErrno(target, e);
  if (!in.Close()) return FailErrno(source, e);
  return 1;
}

int RenameFile(const char* from, const char* to, ExtError* error) {
  ExtError* e = Begin(error);
  if (from == nullptr || to == nullptr) return FailNull(e);
  // rename replaces an existing target; on failure the context names both paths, as "from, to".
  if (std::rename(from, to) == 0) return 1;
  return FailErrno(std::string(from) + ", " + to, e);
}

// ---------------------------------------------------------------- lines

int WriteBytes(FILE* stream, const void* data, std::size_t length, ExtError* error) {
  ExtError* e = Begin(error);
  // Zero bytes succeed even when the stream or data is null.
  if (length == 0) return 1;
  if (stream == nullptr || data == nullptr) return Fail(EBADF, "", e);
  return std::fwrite(data, 1, length, stream) == length ? 1 : Fail(EIO, "", e);
}

int WriteLine(FILE* stream, const char* text, ExtError* error) {
  ExtError* e = Begin(error);
  // A null text writes nothing, not even a line feed, and counts as success.
  if (text == nullptr) return 1;
  if (stream == nullptr) return Fail(EBADF, "", e);
  try {
    gLineScratch.assign(text);
    gLineScratch += '\n';
  } catch (const std::bad_alloc&) {
    return Fail(ENOMEM, "ReallocMemory", e);
  }
  return std::fwrite(gLineScratch.data(), 1, gLineScratch.size(), stream) == gLineScratch.size() ? 1
                                                                                                 : Fail(EIO, "", e);
}

int AppendLineToFile(const char* path, const char* text, ExtError* error) {
  ExtError* e = Begin(error);
  if (path == nullptr) return FailNull(e);
  // "a+" creates a missing file, and every write goes to the end of the file.
  StdioFile file(path, "a+");
  if (file.get() == nullptr) return FailErrno(path, e);
  if (!WriteLine(file.get(), text, e)) return 0;
  if (!file.Close()) return FailErrno(path, e);
  return 1;
}

// ---------------------------------------------------------------- container files

int TStrings__SaveToCryptedFile(const TStrings& list, const char* fileName, int64_t key, ExtError* error) {
  ExtError* e = Begin(error);
  TStrings encrypted;
  std::string line;
  // Each item is encrypted on its own, so the saved file has one cipher line per item, in list
  // order.
  for (const std::string& item : list.items) {
    EncryptLine(key, item.c_str(), &line);
    TStrings__Add(encrypted, line.c_str());
  }
  return TStrings__SaveToFile(encrypted, fileName, e);
}

int TStrings__LoadFromCryptedFile(TStrings& list, const char* fileName, int64_t key, ExtError* error) {
  ExtError* e = Begin(error);
  TStrings__Clear(list);
  TStrings encrypted;
  if (!TStrings__LoadFromFile(encrypted, fileName, e)) return 0;
  std::string line;
  for (const std::string& item : encrypted.items) {
    // The first damaged line clears the list, so a failure never leaves part of the contents
    // behind.
    if (!DecryptLine(key, item.c_str(), &line)) {
      TStrings__Clear(list);
      return FailDamagedLine(fileName, e);
    }
    TStrings__Add(list, line.c_str());
  }
  return 1;
}

int TStrings__SaveToScrambledFile(const TStrings& list, const char* fileName, ExtError* error) {
  ExtError* e = Begin(error);
  // An empty list writes an empty file, with no NUL byte.
  if (list.items.empty()) return WriteScrambledFile(fileName, "", 0, e);
  std::string joined;
  // Items are joined with line feeds: "a" and "b" become "a\nb" and, with the NUL, are written as
  // 4 bytes.
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += list.items[i];
  }
  // The terminating NUL is part of the file.
  return WriteScrambledFile(fileName, joined.c_str(), static_cast<int64_t>(joined.size()) + 1, e);
}

int TStrings__LoadFromScrambledFile(TStrings& list, const char* fileName, ExtError* error) {
  ExtError* e = Begin(error);
  TStrings__Clear(list);
  std::string data;
  // A missing file fails here; an empty file gives an empty list.
  if (!ReadScrambledFile(fileName, &data, nullptr, e)) return 0;
  ConvertCrLf(data);
  std::size_t start = 0;
  // "a\nb" followed by NUL gives "a" and "b"; "a\n" gives only "a", because the loop stops once
  // start reaches the end.
  while (start < data.size()) {
    std::size_t feed = data.find('\n', start);
    std::size_t end = feed == std::string::npos ? data.size() : feed;
    // Items are C strings: each ends at its first NUL byte, which also
    // drops the NUL the writer puts after the last item.
    std::string item = data.substr(start, end - start);
    TStrings__Add(list, item.c_str());
    if (feed == std::string::npos) break;
    start = feed + 1;
  }
  return 1;
}

int TStringList__LoadFromCryptedFile(TStringList& list, const char* fileName, int64_t key, ExtError* error) {
  // Loading sorts the list; saving keeps the order it is given.
  if (!TStrings__LoadFromCryptedFile(list, fileName, key, error)) return 0;
  TStringList__Sort(list);
  return 1;
}

int TStringList__SaveToCryptedFile(const TStringList& list, const char* fileName, int64_t key, ExtError* error) {
  return TStrings__SaveToCryptedFile(list, fileName, key, error);
}

int TText__SaveToCryptedFile(const TText* text, const char* fileName, int64_t key, ExtError* error) {
  static constexpr const char* kOperation = "TText__SaveToCryptedFile";
  ExtError* e = Begin(error);
  // Null or unprepared arguments, and an empty file name, are all reported as ENOMEM with the
  // operation's name.
  if (text == nullptr || text->cells.empty() || fileName == nullptr || fileName[0] == '\0') {
    return Fail(ENOMEM, kOperation, e);
  }
  TTextPtr encrypted;
  if (!TText__Create(&encrypted)) return Fail(ENOMEM, kOperation, e);
  std::string line;
  // Lines are encrypted one by one into a separate text, so the text passed in is never changed.
  for (int64_t i = 0; i < text->count; ++i) {
    EncryptLine(key, text->line(i), &line);
    if (!TText__Append(encrypted.get(), line.c_str())) return Fail(ENOMEM, kOperation, e);
  }
  return TText__SaveToFile(encrypted.get(), fileName, e);
}

int TText__LoadFromCryptedFile(TText* text, const char* fileName, int64_t key, ExtError* error) {
  static constexpr const char* kOperation = "TText__LoadFromCryptedFile";
  ExtError* e = Begin(error);
  if (text == nullptr || text->cells.empty() || fileName == nullptr || fileName[0] == '\0') {
    return Fail(ENOMEM, kOperation, e);
  }
  TText__Clear(text);
  TTextPtr encrypted;
  if (!TText__Create(&encrypted)) return Fail(ENOMEM, kOperation, e);
  if (!TText__LoadFromFile(encrypted.get(), fileName, e)) return 0;
  std::string line;
  for (int64_t i = 0; i < encrypted->count; ++i) {
    if (!DecryptLine(key, encrypted->line(i), &line)) {
      TText__Clear(text);
      return FailDamagedLine(fileName, e);
    }
    if (!TText__Add(text, line.c_str())) return Fail(ENOMEM, fileName, e);
  }
  return 1;
}

// ---------------------------------------------------------------- ODBC configuration

int GetODBCIniPath(std::string* path) {
  // Path must not be null; it is empty whenever 0 is returned.
  path->clear();
  // The environment variable kOdbcIniVariable, when set and not empty, wins over every other
  // source.
  const char* variable = std::getenv(kOdbcIniVariable);
  if (variable != nullptr && variable[0] != '\0') {
    *path = variable;
    return 1;
  }
  // HOME comes next, and the password entry of the real user id is the last resort; the file then
  // lies in that home directory under kOdbcIniHomeName.
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') {
    const struct passwd* entry = ::getpwuid(::getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] == '\0') return 0;
  *path = JoinPath(home, kOdbcIniHomeName);
  return 1;
}

int ReadODBCIni(const char* path, TText* text, ExtError* error) {
  ExtError* e = Begin(error);
  std::string file;
  // A null or empty path means the default location from GetODBCIniPath.
  if (path != nullptr && path[0] != '\0') {
    file = path;
  } else if (!GetODBCIniPath(&file)) {
    if (text != nullptr && !text->cells.empty()) TText__Clear(text);
    return Fail(ENOENT, "ReadODBCIni", e);
  }
  return ReadProductLines(file.c_str(), text, e);
}

namespace {

/// The pairs of the section body that starts at line first: every line up
/// to the next one holding a section mark, split at its first "=", key and
/// value trimmed; lines without "=" and pairs with an empty value dropped.
template <class OnPair>
bool ForEachSectionPair(const TText* lines, int64_t first, OnPair onPair) {
  std::string key, value;
  // Each body runs until a line holding a section mark or the end of the text. Because the mark is
  // searched anywhere in the line, "v=a[1]" also ends the body.
  for (int64_t i = first; i < lines->count; ++i) {
    const char* line = lines->line(i);
    if (HoldsSectionMark(line)) break;
    const char* equals = std::strchr(line, '=');
    if (equals == nullptr) continue;  // no value: dropped like every empty value
    // The split uses the first "=": "a = b=c" gives key "a" and value "b=c" after trimming.
    key.assign(line, static_cast<std::size_t>(equals - line));
    value.assign(equals + 1);
    Trim(key);
    Trim(value);
    if (value.empty()) continue;
    if (!onPair(key, value)) return false;
  }
  return true;
}

/// A header line of section: not a comment and beginning with "[section]".
bool IsHeaderOf(const std::string& line, const std::string& header) {
  // This is a prefix test: header "[db]" matches "[db] ; note" but not "[dbx]".
  return !StartsWithChar(';', line.c_str()) && line.compare(0, header.size(), header) == 0;
}

}  // namespace

int ReadIniSection(const TText* lines, const char* section, TText* keys, TText* values) {
  if (keys != nullptr) TText__Clear(keys);
  if (values != nullptr) TText__Clear(values);
  if (lines == nullptr || section == nullptr || keys == nullptr || values == nullptr) return 0;
  // Only the first header that matches counts; later sections of the same name are ignored.
  const std::string header = std::string("[") + section + "]";
  int64_t first = -1;
  for (int64_t i = 0; i < lines->count; ++i) {
    if (IsHeaderOf(lines->str(i), header)) {
      first = i;
      break;
    }
  }
  // A missing section returns 0 with keys and values left empty.
  if (first < 0) return 0;
  auto add = [&](const std::string& key, const std::string& value) {
    return TText__Add(keys, key.c_str()) && TText__Add(values, value.c_str());
  };
  // A failed add empties both texts, so keys and values never differ in length.
  if (!ForEachSectionPair(lines, first + 1, add)) {
    TText__Clear(keys);
    TText__Clear(values);
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- ODBC index

int GetFileStamp(const char* path, FileStamp* stamp) {
  struct stat info {};
  if (path == nullptr || stamp == nullptr || ::stat(path, &info) != 0) return 0;
  stamp->device = info.st_dev;
  stamp->inode = info.st_ino;
  stamp->size = info.st_size;
  stamp->modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  stamp->modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
  return 1;
}

// Pairs are scanned in file order, so when a key occurs twice the first one wins; lengths are
// compared first, so a prefix never matches.
const std::string* OdbcSection::ValueNoCase(std::string_view key) const {
  for (const auto& [name, value] : pairs) {
    if (name.size() == key.size() && strncasecmp(name.data(), key.data(), key.size()) == 0) return &value;
  }
  return nullptr;
}

OdbcIndex::OdbcIndex(const TText* lines, const std::function<bool(const char*)>& driverExists) {
  if (lines == nullptr) return;
  // Every line beginning with "[" can head a section; its body is parsed
  // once here, with the rules of ReadIniSection.
  for (int64_t i = 0; i < lines->count; ++i) {
    const std::string& line = lines->str(i);
    // Every line beginning with "[" becomes a section, duplicates included; headers_ and sections_
    // stay aligned by index.
    if (line.empty() || line[0] != '[') continue;
    OdbcSection section;
    ForEachSectionPair(lines, i + 1, [&section](const std::string& key, const std::string& value) {
      section.pairs.emplace_back(key, value);
      return true;
    });
    const std::size_t close = line.find(']');
    // The name is the text between "[" and the first "]"; emplace keeps an earlier entry, so the
    // first section of a name is found by name. A header without "]" is reachable only through the
    // scan in Section.
    if (close != std::string::npos) byName_.emplace(line.substr(1, close - 1), sections_.size());
    headers_.push_back(line);
    sections_.push_back(std::move(section));
  }
  // The plain data source list is preferred; only without it is the 32 list used, together with
  // its own driver key.
  const char* driverKey = kOdbcDriverKey;
  const OdbcSection* list = Section(kOdbcDataSources);
  if (list == nullptr) {
    list = Section(kOdbcDataSources32);
    driverKey = kOdbcDriverKey32;
  }
  if (list == nullptr) return;
  hasSourceList_ = true;
  std::unordered_map<std::string, bool> drivers;  // each driver file judged once
  for (const auto& [name, description] : list->pairs) {
    const OdbcSection* own = Section(name);
    if (own == nullptr) continue;
    const std::string* driver = nullptr;
    for (const auto& [key, value] : own->pairs) {
      // The driver key is compared with case, unlike Value, which ignores case.
      if (key == driverKey) {
        driver = &value;
        break;
      }
    }
    if (driver == nullptr) continue;
    // A driver path shared by several sources is tested only once; the cached result decides for
    // every later source.
    auto [known, inserted] = drivers.emplace(*driver, false);
    if (inserted) known->second = driverExists(driver->c_str());
    // Sources without their own section or without a driver entry were skipped above; those kept
    // stay in list order.
    if (known->second) validSources_.push_back({name, description, *driver});
  }
}

const OdbcSection* OdbcIndex::Section(std::string_view name) const {
  // Example: name "db" looks up the key "db" in byName_, while "a]b" scans the headers for lines
  // beginning with "[a]b]".
  if (name.find(']') == std::string_view::npos) {
    // A name without "]" heads exactly the lines whose text up to their
    // first "]" is the name.
    auto found = byName_.find(std::string(name));
    return found != byName_.end() ? &sections_[found->second] : nullptr;
  }
  const std::string header = "[" + std::string(name) + "]";
  for (std::size_t i = 0; i < headers_.size(); ++i) {
    if (IsHeaderOf(headers_[i], header)) return &sections_[i];
  }
  return nullptr;
}

const std::string* OdbcIndex::Value(std::string_view dataSourceName, std::string_view key) const {
  const OdbcSection* section = Section(dataSourceName);
  return section != nullptr ? section->ValueNoCase(key) : nullptr;
}

namespace {

/// The index of the ODBC configuration and what it was built from.  Owned by
/// GetOdbcIndex, which rebuilds it when the path or the file's stamp
/// changes; dropped by ForgetOdbcIndex.
struct OdbcIndexCache {
  std::string path;
  FileStamp stamp;
  bool stamped = false;  // false: the next look-up reads the file again
  std::unique_ptr<OdbcIndex> index;
  uint64_t builds = 0;
};
OdbcIndexCache gOdbcIndex;

}  // namespace

const OdbcIndex* GetOdbcIndex(const char* path, ExtError* error) {
  ExtError* e = Begin(error);
  std::string file;
  if (path != nullptr && path[0] != '\0') {
    file = path;
  } else if (!GetODBCIniPath(&file)) {
    file.clear();
  }
  FileStamp stamp;
  // A file that cannot be stamped is never treated as unchanged, so every call for it builds the
  // index again.
  const bool stamped = !file.empty() && GetFileStamp(file.c_str(), &stamp);
  // The cache is used only when the path and the complete stamp (device, inode, size, modification
  // time) both match the ones of the last build.
  if (gOdbcIndex.index && gOdbcIndex.stamped && stamped && gOdbcIndex.path == file && gOdbcIndex.stamp == stamp) {
    return gOdbcIndex.index.get();
  }
  // The old index is dropped before reading, so a failed read leaves no index, and pointers handed
  // out earlier become invalid.
  gOdbcIndex.index.reset();
  TTextPtr lines;
  if (!TText__Create(&lines)) {
    Fail(ENOMEM, "GetOdbcIndex", e);
    return nullptr;
  }
  // ReadODBCIni gives the documented error for a missing path or file.
  if (!ReadODBCIni(file.empty() ? nullptr : file.c_str(), lines.get(), e)) return nullptr;
  // A data source counts as valid when its driver path names a regular file.
  auto regularFile = [](const char* driver) { return IsRegularFile(driver) != 0; };
  try {
    gOdbcIndex.index = std::make_unique<OdbcIndex>(lines.get(), regularFile);
  } catch (const std::bad_alloc&) {
    Fail(ENOMEM, "GetOdbcIndex", e);
    return nullptr;
  }
  // builds starts at 0, so the first index gets generation 1; every rebuild raises the number,
  // which lets holders notice a new index.
  gOdbcIndex.index->generation_ = ++gOdbcIndex.builds;
  gOdbcIndex.path = file;
  gOdbcIndex.stamp = stamp;
  gOdbcIndex.stamped = stamped;
  return gOdbcIndex.index.get();
}

// The path and stamp are kept, but with no index the next GetOdbcIndex reads the file again.
void ForgetOdbcIndex() { gOdbcIndex.index.reset(); }

// Builds a throwaway index from lines already read; no error record is kept, and every failure, a
// missing source list included, is just 0.
int SelectValidDSNs(const TText* lines, const std::function<bool(const char*)>& driverExists, TText* names,
                    TText* descriptions) {
  if (names != nullptr) TText__Clear(names);
  if (descriptions != nullptr) TText__Clear(descriptions);
  if (names == nullptr || descriptions == nullptr) return 0;
  try {
    const OdbcIndex index(lines, driverExists);
    // A text without any data source list returns 0, while a list with no valid source returns 1
    // with empty outputs.
    if (!index.hasSourceList()) return 0;
    for (const OdbcDataSource& source : index.validSources()) {
      if (!TText__Add(names, source.name.c_str()) || !TText__Add(descriptions, source.description.c_str())) {
        TText__Clear(names);
        TText__Clear(descriptions);
        return 0;
      }
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int GetAllValidDSNs(const char* path, TText* names, TText* descriptions, ExtError* error) {
  ExtError* e = Begin(error);
  // Outputs are cleared before the index is fetched, so a failed look-up leaves them empty.
  if (names != nullptr && !names->cells.empty()) TText__Clear(names);
  if (descriptions != nullptr && !descriptions->cells.empty()) TText__Clear(descriptions);
  const OdbcIndex* index = GetOdbcIndex(path, e);
  if (index == nullptr) return 0;
  // A missing source list and null outputs are both reported as ENOENT.
  if (!index->hasSourceList() || names == nullptr || descriptions == nullptr) return Fail(ENOENT, "GetAllValidDSNs", e);
  for (const OdbcDataSource& source : index->validSources()) {
    if (!TText__Add(names, source.name.c_str()) || !TText__Add(descriptions, source.description.c_str())) {
      TText__Clear(names);
      TText__Clear(descriptions);
      return Fail(ENOENT, "GetAllValidDSNs", e);
    }
  }
  return 1;
}

int GetAllKeyValuesForDSN(const char* path, const char* dataSourceName, TText* keys, TText* values,
                          ExtError* error) {
  ExtError* e = Begin(error);
  // The index is fetched before the outputs are cleared; either way, a failure leaves keys and
  // values empty.
  const OdbcIndex* index = GetOdbcIndex(path, e);
  if (keys != nullptr && !keys->cells.empty()) TText__Clear(keys);
  if (values != nullptr && !values->cells.empty()) TText__Clear(values);
  if (index == nullptr) return 0;
  // A null name or null output skips the look-up, so those cases also end as ENOENT below.
  const OdbcSection* section =
      dataSourceName != nullptr && keys != nullptr && values != nullptr ? index->Section(dataSourceName) : nullptr;
  if (section == nullptr) return Fail(ENOENT, "GetAllKeyValuesForDSN", e);
  // Pairs come in file order, with lines lacking "=" and empty values already dropped when the
  // index was built.
  for (const auto& [key, value] : section->pairs) {
    if (!TText__Add(keys, key.c_str()) || !TText__Add(values, value.c_str())) {
      TText__Clear(keys);
      TText__Clear(values);
      return Fail(ENOENT, "GetAllKeyValuesForDSN", e);
    }
  }
  return 1;
}
