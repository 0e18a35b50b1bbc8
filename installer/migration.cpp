// Carrying configuration and run-time files from an old installation.
#include "installer/migration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "installer/InstallerState.h"
#include "installer/filelist.h"
#include "installer/instutil.h"
#include "util/StateGuards.h"
#include "util/kr_tar.h"
#include "util/trace.h"

extern const char kSccsMigration[] = "@(#)migration\t1.3 07/07/02";

namespace {

// lstat judges a symbolic link by itself, so a link to a directory is not a directory to these
// helpers. ok is false when the path does not exist.
struct stat Stat(const char* path, bool* ok) {
  struct stat st {};
  *ok = lstat(path, &st) == 0;
  return st;
}

bool IsDirectory(const char* path) {
  bool ok = false;
  struct stat st = Stat(path, &ok);
  return ok && S_ISDIR(st.st_mode);
}

bool IsRegularNonEmpty(const char* path) {
  bool ok = false;
  struct stat st = Stat(path, &ok);
  return ok && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The old kit's main program: a regular, non-empty file that its owner or
// group may read and execute.
bool IsKitProgram(const char* path) {
  bool ok = false;
  struct stat st = Stat(path, &ok);
  if (!ok || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
  // Only owner or group bits count, each needing both read and execute: owner r-x qualifies, but
  // owner r-- with group --x does not.
  return (st.st_mode & (S_IRUSR | S_IXUSR)) == (S_IRUSR | S_IXUSR) ||
         (st.st_mode & (S_IRGRP | S_IXGRP)) == (S_IRGRP | S_IXGRP);
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  // Returns "" when getcwd fails, for example for a path longer than PATH_MAX; callers treat "" as
  // a failure.
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

// Removes the temporary archive when it goes out of scope, unless kept.
class ArchiveGuard {
 public:
  explicit ArchiveGuard(std::string path) : path_(std::move(path)) {}
  ~ArchiveGuard() {
    if (!keep_) unlink(path_.c_str());
  }
  // Copying is deleted so that only one guard unlinks the path.
  ArchiveGuard(const ArchiveGuard&) = delete;
  ArchiveGuard& operator=(const ArchiveGuard&) = delete;
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

// Packs the files (relative to directory) into archive (an absolute path).
int BuildTarFile(const std::string& directory, const std::vector<std::string>& files, const std::string& archive) {
  InstallerTrace("BuildTarFile in directory %s\n", directory.c_str());
  int code = 0;
  // The null-terminated array points into the strings of files, which stay unchanged for the whole
  // call.
  std::vector<const char*> entries;
  for (const std::string& file : files) entries.push_back(file.c_str());
  entries.push_back(nullptr);
  if (files.empty()) {
    code = kTarNoInput;
  } else {
    TarInit(InstallerProgramName(), TraceStream(), InstallerTraceLevel(), nullptr);
    // The change makes the relative entries resolve inside directory. archive must be absolute
    // because it is opened after the change.
    WorkingDirectoryGuard start;
    if (start.Change(directory.c_str()) != 0) {
      code = kTarNoInput;
    } else {
      code = TarCreate(archive.c_str(), 0, entries.data());
      // A failed restore turns success into kTarNoInput but never hides an earlier tar error.
      if (start.Restore() != 0 && code == 0) code = kTarNoInput;
    }
  }
  if (code != 0) InstallerTrace("BuildTarFile: directory %s - error %d\n", directory.c_str(), code);
  return code;
}

int TarExtract(const std::string& archive, const char* target, FILE* out) {
  InstallerTrace("TarExtract: directory %s start\n", target != nullptr ? target : ".");
  if (target != nullptr) {
    // target appears only in this message. The flush shows the message before extraction starts.
    std::fprintf(out, "Importing files into directory '%s'...\n", target);
  } else {
    std::fprintf(out, "Importing files into current directory...\n");
  }
  std::fflush(out);
  TarInit(InstallerProgramName(), TraceStream(), InstallerTraceLevel(), nullptr);
  return TarRead(archive.c_str(), kTarExtract, nullptr);
}

}  // namespace

// Returns 2 for a previous installation and 1 for run-time files only. It returns 0 when neither
// is found, and -1 or -2 on failure, with info->message set in those three cases.
int CheckOldInstallation(const std::string& directory, OldInstallation* info) {
  info->message.clear();
  WorkingDirectoryGuard start;
  if (!start.valid()) {
    info->message = "Failed to save current directory";
    return -1;
  }
  const std::string current = CurrentDirectory();
  if (int error = start.Change(directory.c_str()); error != 0) {
    info->message = "chdir to directory " + directory + " failed [" + std::strerror(error) + "]";
    return -2;
  }
  // The tests below use relative names and so inspect directory. path is getcwd's form of it, so
  // "." or another route to the current directory compares equal to current.
  info->path = CurrentDirectory();
  if (info->path.empty()) {
    info->message = "Memory allocation for directory name " + directory + " failed.";
    return -1;
  }
  info->isCurrent = !current.empty() && info->path == current;
  int result = 0;
  // The installation test comes first, so a directory meeting both tests is kind 2.
  if ((IsKitProgram("kerrin") || IsKitProgram("kerrind")) && IsDirectory("html") &&
      IsRegularNonEmpty("html/index.html") && IsRegularNonEmpty("version.txt")) {
    result = 2;
  } else if ((IsDirectory("Lcm") && IsDirectory("Lcm/Profiles")) || (IsDirectory("ldf") && IsDirectory("ldf/custom")) ||
             (IsDirectory("profiles") &&
              (IsRegularNonEmpty("profiles/profiles.txt") || IsRegularNonEmpty("profiles/share.bin")))) {
    result = 1;
  } else {
    info->message = "Directory " + directory + " does not contain old installation files.";
  }
  // Failing to return to the starting directory overrides any result with -1.
  if (start.Restore() != 0) {
    info->message = "Failed to save current directory";
    return -1;
  }
  return result;
}

std::string FixDomainText(std::string_view text, bool* changed) {
  *changed = false;
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t nl = text.find('\n', at);
    std::string_view raw = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    at = nl == std::string_view::npos ? text.size() : nl + 1;
    // Everything from the first CR in a line is dropped, not only a trailing one. Every line, the
    // last included, is written with '\n', so "" stays "" and a missing final newline is added.
    std::string line(raw.substr(0, raw.find('\r')));
    // Only the first old name found in kOldDomainNames order is examined, at its first place in
    // the line. It is replaced only after '.' or '@': "user@OLD" changes, "OLD" at line start does
    // not, and the loop stops either way.
    for (const char* old : kOldDomainNames) {
      const std::size_t hit = line.find(old);
      if (hit == std::string::npos) continue;
      if (hit > 0 && (line[hit - 1] == '.' || line[hit - 1] == '@')) {
        line.replace(hit, std::strlen(old), kCurrentDomainName);
        *changed = true;
      }
      break;
    }
    out += line;
    out += '\n';
  }
  return out;
}

bool FixDomainNames(const std::string& file, FILE* errors) {
  std::optional<std::string> text = ReadSmallRegularFile(file, kDomainFileLimit);
  if (!text) {
    std::fprintf(errors, "Failed to open file %s: %s\n", file.c_str(), std::strerror(errno));
    return false;
  }
  bool changed = false;
  const std::string fixed = FixDomainText(*text, &changed);
  // Unchanged text is not rewritten, so the file is left untouched.
  if (!changed) return true;
  struct stat st {};
  // The replacement keeps the file's permission bits; 0644 applies only if lstat fails here.
  const mode_t mode = lstat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  if (!ReplaceFileContents(file, fixed, mode)) {
    // This message covers every ReplaceFileContents failure, not only rename.
    std::fprintf(errors, "Failed to rename file %s: %s\n", file.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

std::string MigrationArchiveName() {
  char name[64];
  // The process id makes the name differ between processes: pid 42 gives "./Upgrade-00042.tar".
  std::snprintf(name, sizeof name, "./Upgrade-%05lu.tar", static_cast<unsigned long>(getpid()));
  return name;
}

int ProcessMigration(char operation, const std::string& directory, const char* target, FILE* out, FILE* errors) {
  // strchr finds the terminating NUL for '\0', hence the separate test. 'v' verifies, 'l' lists,
  // 'c' packs and keeps the archive, and 'i' packs and then extracts.
  if (directory.empty() || std::strchr("vlci", operation) == nullptr || operation == '\0') return -1;
  OldInstallation old;
  const int kind = CheckOldInstallation(directory, &old);
  // Kind 0 (nothing to migrate) and the failure codes both print the message and return 1.
  if (kind <= 0) {
    std::fprintf(errors, "%s\n", old.message.c_str());
    return 1;
  }
  if (operation == 'v') {
    InstallerTrace("Directory %s contains %s\n", directory.c_str(),
                   kind == 1 ? "run-time files" : "previous installation");
    return 0;
  }
  // Importing from the current directory does nothing and succeeds.
  if (operation == 'i' && old.isCurrent) {
    InstallerTrace("ProcessMigration: directory %s is current working directory\n", directory.c_str());
    return 0;
  }
  std::vector<std::string> files;
  // The callback runs FixDomainNames on each path BuildFileList passes it, reporting problems to
  // errors; its result is not checked.
  const int found = BuildFileList(old.path, &files, [errors](const std::string& path) { FixDomainNames(path, errors); });
  if (found < 0) return 1;
  if (operation == 'l') {
    for (const std::string& file : files) std::fprintf(out, "%s\n", file.c_str());
    std::fflush(out);
    return 0;
  }
  const std::string current = CurrentDirectory();
  if (current.empty()) return kTarNoOutput;
  // The name is absolute because BuildTarFile changes directory before opening the archive.
  const std::string archive = current + "/" + MigrationArchiveName().substr(2);
  // From here every return except the 'c' branch removes the archive, including the one after
  // extraction.
  ArchiveGuard guard(archive);
  // Whatever has the archive's name is replaced, never written through.
  struct stat st {};
  // A directory with the archive's name is left in place.
  if (lstat(archive.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(archive.c_str());
  std::fprintf(out, "Copying files from old installation directory '%s'...\n", directory.c_str());
  std::fflush(out);
  const int packed = BuildTarFile(old.path, files, archive);
  if (packed != 0) return packed;
  if (operation == 'c') {
    guard.Keep();
    std::fprintf(out, "Files packed into %s\n", archive.c_str());
    return 0;
  }
  return TarExtract(archive, target, out);
}
