// The installer: unpacks a delivered kit into a new installation directory,
// after showing the licence agreement, and sets up the kit's tools.
//
//   installer [options] tar-file platform [status-file]
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "installer/InstallerState.h"
#include "installer/PortStat.h"
#include "installer/RunCommand.h"
#include "installer/filelist.h"
#include "installer/instutil.h"
#include "installer/migration.h"
#include "installer/upgrade.h"
#include "util/GetTime.h"
#include "util/ShellCommand.h"
#include "util/StateGuards.h"
#include "util/showsccs.h"
#include "util/sysfunc.h"
#include "util/ToolRun.h"
#include "util/trace.h"

namespace {

const char kSccsInstaller[] = "@(#)installer\t1.42 06/05/04";

const char* const kVersionList[] = {kSccsInstaller, kSccsMigration, kSccsFilelist, kSccsInstutil, kSccsUpgrade,
                                    kSccsPortStat, kSccsGetTime, nullptr};

constexpr const char kTitleInstaller[] = "I  N  S  T  A  L  L  E  R";
constexpr const char kTitleUpgrade[] = "U  P  G  R  A  D  I  N  G";
constexpr const char kUpgradeLog[] = "upgrade.log";
constexpr const char kPostUpgradeScript[] = "PostUpgr.sh";
constexpr const char kImportPrompt[] =
    "Do you want to import files from an already existing installation?\n"
    "Enter \"help\" for more information or give directory name : ";
constexpr const char kImportHelp[] =
    "When you have an existing %s installation,\n"
    "configuration and run-time files can be copied to the installation being prepared right now.\n"
    "When you use this new installation including the copied files,\n"
    "the %s portal should be available as it was.\n"
    "If you don't want to use this feature, press <ENTER>.\n\n";
constexpr const char kAgreementPrompt[] = "\n\t  Do you accept the above agreement ? (Y/N): ";
constexpr const char kDirectoryPrompt[] = "Enter installation directory : ";
constexpr const char kObsoletePlatforms[] = "rm -rf ./aix ./dec ./hpu ./sun ./as400";
constexpr const char kToolsArchive[] = "scan_qmt.tar";
constexpr const char kToolsDirectory[] = "qmt";
constexpr const char kToolsCompile[] = "./qmt_comp.sh";
// Deadline of the tool compilation when OMBREL_TOOL_TIMEOUT does not set one.
constexpr int kToolsCompileTimeoutSeconds = 600;
constexpr const char kAboutTemplate[] = "about.txt";
constexpr const char kAboutPage[] = "./html/about.htm";
constexpr const char kUpgradeScript[] = "Lcm/Bin/upgrade.sh";
constexpr const char kServerScript[] = "server.sh";
// Tag character of the installer's trace records.
constexpr int kTraceTag = 'I';

// Largest kit version file read; a real one holds two short lines.
constexpr std::size_t kVersionFileLimit = 64 * 1024;
// Largest text read from a tool's version output.
constexpr std::size_t kProbeOutputLimit = 64 * 1024;
// Name pattern of the file in the installation directory that receives the
// decompressed archive while tar reads it.
constexpr const char kDecompressedTemplate[] = ".ombrel-kit-XXXXXX.tar";

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitAborted = 2;
constexpr int kExitUpgradeFailed = 10;
constexpr int kExitCommitFailed = 11;
constexpr int kExitUnusableInput = 15;

struct Options {
  bool startServer = false;
  std::optional<std::string> port;        // -p, checked
  bool portal = false;
  ArchiveType archiveType = ArchiveType::kCompress;
  std::string kitDirectory;               // -d
  bool versionMode = false;               // -y or -Y
  std::optional<std::string> model;       // -Y
  std::string exportFile;                 // -e, absolute
  std::string archive;                    // first operand, absolute
  std::string platform;                   // second operand
  std::string statusFile;                 // third operand, absolute
  bool upgrade = false;                   // -u 1
  std::optional<int> adjustPort;          // -P
  std::optional<std::string> hosts;       // -i
  char migration = 0;                     // -o: the operation
  std::string migrationDirectory;         // -o: the directory
  // A one-shot service (-P, -i, -o) needs no operands.
  bool service() const { return adjustPort || hosts || migration != 0; }
};

// State of this run; owned by main() and the steps below.
struct Run {
  Options options;
  KitVersion kit;
  std::string versionPath;
  std::string disclaimerPath;
  int exitRegister = 0;
  bool statusWritten = false;
  int finalStatus = kExitOk;
  // The installation directory of this run while it is being filled: its
  // name as entered, a descriptor of it, the starting directory (which the
  // name is relative to), the decompressed archive in it ("" when none).
  // An abort in that time removes what was made.
  std::string installName;
  int installDescriptor = -1;
  WorkingDirectoryGuard* start = nullptr;
  std::string decompressed;
  bool removeOnFailure = false;
  // What an abort message ends with: "(installation aborted)" or, during an
  // upgrade, "(upgrade aborted)".
  const char* aborted = "installation aborted";
  // Upgrade: no console output; the log (upgrade.log, or standard error
  // when it cannot be opened); the archive found; the working and journal
  // directories (relative to the installation directory, "" until made);
  // the session whose changes an abort undoes.
  bool quiet = false;
  bool upgrading = false;
  FILE* log = nullptr;
  std::string upgradeArchive;
  ArchiveType upgradeType = ArchiveType::kPlainTar;
  std::string workDirectory;
  std::string journalDirectory;
  UpgradeSession* session = nullptr;
} run;

// Removes every entry below the directory descriptor dir, never following a
// link.  The descriptor is closed.
void RemoveContents(int dir) {
  DirHandle handle(fdopendir(dir));
  if (!handle) {
    close(dir);
    return;
  }
  while (struct dirent* entry = readdir(handle.get())) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat st {};
    if (fstatat(dirfd(handle.get()), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(dirfd(handle.get()), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        // A directory we may not read (mode 0 from the archive): open it up.
        fchmodat(dirfd(handle.get()), name, 0700, 0);
        sub = openat(dirfd(handle.get()), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
      if (sub >= 0) RemoveContents(sub);
      unlinkat(dirfd(handle.get()), name, AT_REMOVEDIR);
    } else {
      unlinkat(dirfd(handle.get()), name, 0);
    }
  }
}

// After a failed installation: the decompressed archive and the
// installation directory this run created are removed again.
void RemoveFailedInstallation() {
  if (!run.removeOnFailure) return;
  run.removeOnFailure = false;
  if (run.start == nullptr || run.installDescriptor < 0) return;
  // Back to the starting directory first, out of the one removed.
  run.start->Restore();
  RemoveContents(run.installDescriptor);
  run.installDescriptor = -1;
  unlinkat(run.start->descriptor(), run.installName.c_str(), AT_REMOVEDIR);
}

std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

std::string VFormat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(out.size() - 1);
  return out;
}

void WriteStatusFile(const std::string& text) {
  if (run.options.statusFile.empty()) return;
  FileHandle f(std::fopen(run.options.statusFile.c_str(), "we"));
  if (!f) return;
  std::fputs(text.c_str(), f.get());
  if (f.Close() == 0) run.statusWritten = true;
}

// Removes a directory of the installation with everything in it, never
// following a link.
void RemoveDirectoryTree(const std::string& path) {
  if (path.empty()) return;
  int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) RemoveContents(dir);
  rmdir(path.c_str());
}

// The end of an upgrade: a failed one is undone, its archive renamed to
// "e-" and its name; the working and journal directories go in any case.
void EndUpgrade(int status) {
  if (run.start != nullptr) run.start->Restore();
  if (status != kExitOk && run.session != nullptr && run.session->HasChanges()) {
    bool restored = run.session->Rollback();
    if (run.log != nullptr) {
      std::fprintf(run.log, "%s\n", restored ? "Changes of the upgrade undone." : "Changes of the upgrade could not all be undone.");
    }
  }
  if (run.installDescriptor >= 0) {
    close(run.installDescriptor);
    run.installDescriptor = -1;
  }
  RemoveDirectoryTree(run.workDirectory);
  RemoveDirectoryTree(run.journalDirectory);
  if (!run.upgradeArchive.empty()) {
    if (status == kExitOk) {
      unlink(run.upgradeArchive.c_str());
    } else {
      const std::size_t slash = run.upgradeArchive.rfind('/');
      const std::string failed = run.upgradeArchive.substr(0, slash + 1) + "e-" + run.upgradeArchive.substr(slash + 1);
      struct stat st {};
      if (lstat(failed.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(failed.c_str());
      rename(run.upgradeArchive.c_str(), failed.c_str());
    }
  }
  if (run.log != nullptr && run.log != stderr) std::fclose(run.log);
  run.log = nullptr;
}

// Ends the process: a failure that left no word in the status file says so
// there, and removes an installation that was being made; the trace file is
// closed.
[[noreturn]] void Finish(int status) {
  std::fflush(stdout);
  if (!run.decompressed.empty() && run.installDescriptor >= 0) {
    unlinkat(run.installDescriptor, run.decompressed.c_str(), 0);
    run.decompressed.clear();
  }
  if (status != kExitOk) RemoveFailedInstallation();
  if (run.upgrading) EndUpgrade(status);
  if (status != kExitOk && !run.statusWritten && !run.options.statusFile.empty()) {
    WriteStatusFile("Upgrade procedure prematurely terminated with exit code " + std::to_string(status) + "\n");
  }
  TraceExit(status);
}

// Aborts a step: the message goes to the console and the status file, and the
// process ends with the exit-code register (0 meaning 2, negative meaning 1).
[[noreturn]] void Abort(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void Abort(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = VFormat(format, args);
  va_end(args);
  std::fflush(stdout);
  if (!run.quiet) std::fputs(message.c_str(), stderr);
  if (run.log != nullptr && (run.quiet || run.log != stderr)) {
    std::fputs(message.c_str(), run.log);
    std::fflush(run.log);
  }
  WriteStatusFile(message);
  run.exitRegister = code;
  int status = code == 0 ? kExitAborted : code < 0 ? kExitUsage : code;
  Finish(status);
}

[[noreturn]] void Usage() {
  const char* prog = InstallerProgramName();
  if (run.options.portal) {
    std::fprintf(stderr, "Usage: %s [-P <port nr>]\n", prog);
    std::fprintf(stderr, "Usage: %s [-i <server>...]\n", prog);
    std::fprintf(stderr, "Usage: %s [-ctVx] [-d <tdir>] [-u 0 | 1] <tar-file> <platform>\n", prog);
  } else {
    std::fprintf(stderr, "Usage: %s [-tVx] [-p <port nr>] <tar-file> <platform>\n", prog);
  }
  Finish(kExitUsage);
}

std::string CheckedPort(const char* text) {
  if (!ParsePortNumber(text)) {
    std::fprintf(stderr, "%s: specify port number between %d - %d\n", InstallerProgramName(), kPortMin, kPortMax);
    Finish(kExitUsage);
  }
  return text;
}

void ParseOptions(int argc, char** argv) {
  Options& o = run.options;
  bool usageError = false;
  opterr = 0;
  int c;
  while ((c = getopt(argc, argv, "VtT:xp:P:i:cd:u:zo:e:yY:")) != -1) {
    switch (c) {
      case 'V':
        PrintVersionList(stdout, InstallerProgramName(), kVersionList);
        Finish(kExitOk);
      case 't':
        RaiseInstallerTraceLevel();
        break;
      case 'T':
        RaiseInstallerTraceLevel();
        TraceContinue(optarg, InstallerProgramName(), kTraceTag, 0, 1);
        if (TraceStream() == stderr) std::fprintf(stderr, "Failed to open %s for tracing\n", optarg);
        break;
      case 'x':
        o.startServer = true;
        break;
      case 'p':
        o.port = CheckedPort(optarg);
        break;
      case 'P':
        o.adjustPort = std::atoi(CheckedPort(optarg).c_str());
        break;
      case 'i':
        o.hosts = optarg;
        break;
      case 'c':
        o.portal = true;
        o.archiveType = ArchiveType::kPlainTar;
        break;
      case 'd':
        o.portal = true;
        o.kitDirectory = optarg;
        break;
      case 'u':
        o.portal = true;
        o.upgrade = std::strcmp(optarg, "1") == 0;
        break;
      case 'z':
        o.portal = true;
        o.archiveType = ArchiveType::kGzip;
        break;
      case 'o':
        o.portal = true;
        if (std::strchr("vlci", optarg[0]) == nullptr || optarg[0] == '\0' || optarg[1] == '\0') {
          usageError = true;
        } else {
          o.migration = optarg[0];
          o.migrationDirectory = optarg + 1;
        }
        break;
      case 'e':
        o.exportFile = Absolute(optarg);
        break;
      case 'y':
        o.versionMode = true;
        break;
      case 'Y':
        o.versionMode = true;
        o.model = optarg;
        break;
      default:
        std::fprintf(stderr, "Unexpected option '%c'\n", optopt);
        usageError = true;
        break;
    }
  }
  if (usageError) Usage();
  int operands = argc - optind;
  if (o.hosts) {
    // "-i host1 host2 ...": the names after the option's own are hosts too.
    for (int i = optind; i < argc; ++i) *o.hosts += std::string(" ") + argv[i];
    return;
  }
  if (o.service()) return;
  if (!o.versionMode && (operands < 2 || operands > 3)) Usage();
  if (operands >= 1) o.archive = Absolute(argv[optind]);
  if (operands >= 2) o.platform = argv[optind + 1];
  if (operands >= 3) o.statusFile = Absolute(argv[optind + 2]);
  // The platform names one directory of the archive; an empty name, or one
  // that reaches elsewhere, would make the installer work on files outside
  // the installation.
  if (!o.versionMode &&
      (o.platform.empty() || o.platform == "." || o.platform == ".." || o.platform.find('/') != std::string::npos)) {
    Usage();
  }
}

// The content of a small regular file, opened without blocking; std::nullopt
// with errno set when it cannot be opened (ENOENT...), is no regular file
// (EINVAL), is larger than limit (EFBIG) or cannot be read.  opened tells
// whether the open itself succeeded.
std::optional<std::string> ReadRegularFile(const char* path, std::size_t limit, bool* opened) {
  *opened = false;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  *opened = true;
  FileHandle f(fdopen(fd, "re"));
  if (!f) {
    close(fd);
    return std::nullopt;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) {
    if (text.size() + n > limit) {
      errno = EFBIG;
      return std::nullopt;
    }
    text.append(buffer, n);
  }
  if (std::ferror(f.get()) != 0) return std::nullopt;
  return text;
}

// A kit file: in portal mode the copy in the -d directory when there is one,
// else the one in the current directory.
std::string KitFile(const char* name) {
  if (run.options.portal && !run.options.kitDirectory.empty()) {
    std::string inDirectory = run.options.kitDirectory + "/" + name;
    if (access(inDirectory.c_str(), F_OK) == 0) return inDirectory;
  }
  return name;
}

void ReadKitVersion() {
  run.versionPath = KitFile(kVersionFileName);
  run.disclaimerPath = KitFile(kDisclaimerFileName);
  bool opened = false;
  std::optional<std::string> text = ReadRegularFile(run.versionPath.c_str(), kVersionFileLimit, &opened);
  if (!opened) {
    Abort(-1, "Cannot open version information file %s (installation aborted)\n", run.versionPath.c_str());
  }
  std::optional<KitVersion> kit = text ? ParseVersionText(*text) : std::nullopt;
  if (!kit) Abort(-1, "Could not determine current version\n");
  run.kit = *kit;
}

[[noreturn]] void VersionFileMode() {
  int code = kLinuxPlatformCode;
  if (run.options.model) {
    std::optional<int> known = PlatformCode(*run.options.model);
    if (!known) {
      std::fprintf(stderr, "%s: model %s unknown\n", InstallerProgramName(), run.options.model->c_str());
    }
    code = known.value_or(kUnknownPlatformCode);
    std::string text = FormatVersionFile(run.kit, code);
    std::fputs(text.c_str(), stdout);
    Finish(kExitOk);
  }
  if (!WriteVersionFile(run.versionPath.c_str(), run.kit, code)) {
    std::fprintf(stderr, "Failed to open version file %s [%s]\n", run.versionPath.c_str(), std::strerror(errno));
    Finish(kExitUsage);
  }
  Finish(kExitOk);
}

// Prompts until an answer without a double quote comes; std::nullopt at the
// end of the input.
std::optional<std::string> Ask(const char* prompt) {
  for (;;) {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    std::optional<std::string> answer = ReadAnswer(stdin);
    if (!answer) return std::nullopt;
    if (answer->find('"') == std::string::npos) return answer;
    std::printf("Please do not use character \" (value is used in Java strings)\n");
  }
}

void ShowAgreement() {
  // Only a regular file is shown; a pipe or device could block or never end.
  int fd = open(run.disclaimerPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  FileHandle f(fd >= 0 ? fdopen(fd, "re") : nullptr);
  if (!f || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (!f && fd >= 0) close(fd);
    Abort(-1, "Unable to locate file %s (installation aborted)\n", run.disclaimerPath.c_str());
  }
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) std::fwrite(buffer, 1, n, stdout);
  f.Close();
  std::optional<std::string> answer = Ask(kAgreementPrompt);
  if (!answer || answer->empty() || (answer->front() != 'y' && answer->front() != 'Y')) {
    Abort(kExitAborted, "\nInstallation aborted (license agreement skipped)\n");
  }
}

// Asks for a new directory until one is created; returns its name as entered.
std::string CreateInstallationDirectory() {
  for (;;) {
    std::optional<std::string> answer = Ask(kDirectoryPrompt);
    if (!answer) Abort(kExitAborted, "\nInstallation aborted (no installation directory given)\n");
    DirectoryAnswer checked = CheckDirectoryAnswer(*answer);
    switch (checked.verdict) {
      case DirectoryAnswer::kEmpty:
      case DirectoryAnswer::kDoubleQuote:
        continue;
      case DirectoryAnswer::kUnacceptable:
        std::printf("Unacceptable character '%c'\n", checked.character);
        continue;
      case DirectoryAnswer::kAccepted:
        break;
    }
    if (mkdir(checked.name.c_str(), 0775) != 0) {
      std::printf("Failed to create directory %s [%s]\n", checked.name.c_str(), std::strerror(errno));
      continue;
    }
    // From here on a failed step removes the directory again.
    run.installName = checked.name;
    run.installDescriptor = open(checked.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    run.removeOnFailure = run.installDescriptor >= 0 && run.start != nullptr && run.start->valid();
    return checked.name;
  }
}

// Checks the tree below the directory descriptor dir (path is its name for
// messages, "" for the installation directory) as extracted from the
// archive: a symbolic link or anything but a regular file or directory
// refuses the kit, since the installer would open, move, chmod or rewrite
// files through it; setuid and setgid bits are cleared, as the owners of the
// files were not restored.  The descriptor is closed.
void CheckExtractedTree(int dir, const std::string& path) {
  DirHandle handle(fdopendir(dir));
  if (!handle) {
    int error = errno;
    close(dir);
    Abort(0, "Cannot read directory %s of kit %s [%s] (%s)\n", path.empty() ? "." : path.c_str(),
          run.options.archive.c_str(), std::strerror(error), run.aborted);
  }
  while (struct dirent* entry = readdir(handle.get())) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const std::string member = path.empty() ? name : path + "/" + name;
    struct stat st {};
    if (fstatat(dirfd(handle.get()), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Abort(0, "Cannot examine %s of kit %s [%s] (%s)\n", member.c_str(),
            run.options.archive.c_str(), std::strerror(errno), run.aborted);
    }
    if (S_ISLNK(st.st_mode)) {
      Abort(0, "Kit %s holds the symbolic link %s, which is not accepted (%s)\n",
            run.options.archive.c_str(), member.c_str(), run.aborted);
    }
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(dirfd(handle.get()), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        Abort(0, "Cannot read directory %s of kit %s [%s] (%s)\n", member.c_str(),
              run.options.archive.c_str(), std::strerror(errno), run.aborted);
      }
      CheckExtractedTree(sub, member);
    } else if (!S_ISREG(st.st_mode)) {
      Abort(0, "Kit %s holds %s, which is neither a file nor a directory (%s)\n",
            run.options.archive.c_str(), member.c_str(), run.aborted);
    } else if ((st.st_mode & (S_ISUID | S_ISGID)) != 0 &&
               fchmodat(dirfd(handle.get()), name, st.st_mode & 07777 & ~(S_ISUID | S_ISGID),
                        AT_SYMLINK_NOFOLLOW) != 0) {
      Abort(0, "Cannot clear the set-id bits of %s of kit %s [%s] (%s)\n", member.c_str(),
            run.options.archive.c_str(), std::strerror(errno), run.aborted);
    }
  }
}

// Checks everything in the current directory (the installation directory).
void CheckInstallationTree() {
  int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    Abort(0, "Cannot read directory . of kit %s [%s] (%s)\n", run.options.archive.c_str(),
          std::strerror(errno), run.aborted);
  }
  CheckExtractedTree(dir, "");
}

// Moves this platform's executables from their directory of the kit into the
// installation directory.  The tree was checked: no entry is a link.
void MoveExecutables() {
  const std::string& platform = run.options.platform;
  int fd = open(platform.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DirHandle dir(fd >= 0 ? fdopendir(fd) : nullptr);
  if (!dir) {
    if (fd >= 0) close(fd);
    Abort(0, "Executable files for platform %s not seen (%s)\n", platform.c_str(), run.aborted);
  }
  while (struct dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string from = platform + "/" + name;
    if (renameat(dirfd(dir.get()), name.c_str(), AT_FDCWD, name.c_str()) != 0) {
      Abort(0, "Failed to move %s [%s] (%s)\n", from.c_str(), std::strerror(errno), run.aborted);
    }
    fchmodat(AT_FDCWD, name.c_str(), 0555, AT_SYMLINK_NOFOLLOW);
  }
  dir.Close();
  unlinkat(AT_FDCWD, platform.c_str(), AT_REMOVEDIR);
  ExecuteCommand(kObsoletePlatforms);
}

[[noreturn]] void ExtractionFailed() {
  Abort(0, "Failed to extract files from %s (%s)\n", run.options.archive.c_str(), run.aborted);
}

// Runs the extraction plan in the current directory (the installation
// directory).  A compressed archive is decompressed into a file here first,
// so that the decompressor's status counts as much as tar's: a damaged
// archive is refused, never half installed.
void RunExtraction(const ExtractionPlan& plan) {
  std::string source = run.options.archive;
  if (!plan.decompress.empty()) {
    std::string target = plan.output;
    if (plan.unpack) {
      std::string name = kDecompressedTemplate;
      int fd = mkstemps(name.data(), 4);
      if (fd < 0) {
        Abort(0, "Cannot create a file in directory %s [%s] (%s)\n", run.installName.c_str(),
              std::strerror(errno), run.aborted);
      }
      close(fd);
      run.decompressed = name;
      target = name;
    }
    if (ExecuteCommand(plan.decompress + " > " + ShellWord(target)) != 0) ExtractionFailed();
    source = target;
  }
  if (plan.unpack && ExecuteCommand(UnpackCommand(source)) != 0) ExtractionFailed();
  if (!run.decompressed.empty()) {
    unlink(run.decompressed.c_str());
    run.decompressed.clear();
  }
}

void Extract(const std::string& directory) {
  if (!run.quiet) {
    std::printf("Extracting files...\n");
    std::fflush(stdout);
  }
  if (run.start == nullptr || run.start->Change(directory.c_str()) != 0) {
    Abort(0, "Cannot 'chdir' to directory %s (%s)\n", directory.c_str(), run.aborted);
  }
  const ArchiveType type = run.upgrading ? run.upgradeType : run.options.archiveType;
  RunExtraction(ExtractionCommand(type, run.options.platform, run.options.archive));
  CheckInstallationTree();
  if (!run.options.portal) MoveExecutables();
}

bool IsNonEmptyRegularFile(const char* path) {
  struct stat st {};
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// First line that "./tool -V" prints; std::nullopt when the tool cannot run
// or does not finish within the deadline of OMBREL_TOOL_TIMEOUT.  A tool
// that prints without end is ended at kProbeOutputLimit bytes; its first
// line counts.
std::optional<std::string> ProbeTool(const std::string& tool) {
  std::string path = "./" + tool;
  if (access(path.c_str(), X_OK) != 0) return std::nullopt;
  std::string command = ShellWord(path) + " -V 2>/dev/null";
  std::fflush(nullptr);
  std::string output;
  std::string message;
  const int timeout = ToolTimeoutSeconds(kDefaultToolTimeoutSeconds);
  const int result = CaptureCommandWithin(command.c_str(), timeout, kProbeOutputLimit, &output, &message);
  if (result != 0) {
    InstallerTrace("%s\n", message.c_str());
    // A tool that did not finish, or did not run at all, cannot be shown.
    if (message == TimedOutText(command.c_str(), timeout)) return std::nullopt;
    if (result == kCommandFailed && output.empty()) return std::nullopt;
  }
  FILE* text = output.empty() ? nullptr : fmemopen(output.data(), output.size(), "r");
  if (text == nullptr) return std::string();
  std::optional<std::string> line = ReadAnswer(text);
  std::fclose(text);
  return line.value_or("");
}

// Opens the about template and page of the installation without following
// a link: the template for reading, the page in ./html for writing.  The
// tree was checked already; this keeps a file outside from being read or
// overwritten even so.
FILE* OpenAboutTemplate() {
  int fd = open(kAboutTemplate, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    errno = EINVAL;
    fd = -1;
  }
  FILE* f = fd >= 0 ? fdopen(fd, "re") : nullptr;
  if (f == nullptr && fd >= 0) close(fd);
  return f;
}

FILE* OpenAboutPage() {
  int html = open("html", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (html < 0) return nullptr;
  int fd = openat(html, "about.htm", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  int error = errno;
  close(html);
  struct stat st {};
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    error = EINVAL;
    fd = -1;
  }
  FILE* f = fd >= 0 ? fdopen(fd, "we") : nullptr;
  if (f == nullptr && fd >= 0) close(fd);
  errno = error;
  return f;
}

// Unpacks and compiles the tool sub-kit and writes the about page.  Returns
// false when the compilation failed.
bool SetUpTools() {
  std::printf("\nSetting up the tools environment ...\n");
  std::fflush(stdout);
  ExecuteCommand(UnpackCommand(kToolsArchive) + " 2>/dev/null");
  // The sub-kit is part of the kit: the same rules hold for its members.
  CheckInstallationTree();
  bool compiled = false;
  {
    WorkingDirectoryGuard installation;
    if (installation.Change(kToolsDirectory) == 0) {
      compiled = ExecuteCommand(kToolsCompile, ToolTimeoutSeconds(kToolsCompileTimeoutSeconds)) == 0;
      if (installation.Restore() != 0) compiled = false;
    }
  }
  if (!compiled) return false;

  FileHandle in(OpenAboutTemplate());
  if (!in) Abort(-1, "%s: error opening file %s [%s]\n", InstallerProgramName(), kAboutTemplate, std::strerror(errno));
  FileHandle out(OpenAboutPage());
  if (!out) Abort(-1, "%s: error opening file %s [%s]\n", InstallerProgramName(), kAboutPage, std::strerror(errno));
  WriteAboutPage(in.get(), out.get(), run.kit, ProbeTool, stderr);
  in.Close();
  if (int error = out.Close(); error != 0) {
    Abort(-1, "%s: error opening file %s [%s]\n", InstallerProgramName(), kAboutPage, std::strerror(error));
  }
  return true;
}

void ReportCompletion() {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    std::printf("Installation complete\n");
    return;
  }
  std::printf("Installation completed in directory %s\n", cwd);
  if (run.options.exportFile.empty()) return;
  FileHandle f(std::fopen(run.options.exportFile.c_str(), "we"));
  int error = !f ? errno : std::fprintf(f.get(), "%s\n", cwd) < 0 ? errno : 0;
  if (int closed = f.Close(); error == 0) error = closed;
  if (error != 0) {
    std::fprintf(stderr, "Failed to write installation directory into %s [%s]\n", run.options.exportFile.c_str(),
                 std::strerror(error));
    run.finalStatus = kExitUsage;
  }
}

void AdjustInstalledVersionFile() {
  char cwd[PATH_MAX];
  std::string path = getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" + kVersionFileName : kVersionFileName;
  InstallerTrace("Adjusting version file %s\n", path.c_str());
  if (!WriteVersionFile(kVersionFileName, run.kit, kLinuxPlatformCode)) {
    std::fprintf(stderr, "Failed to open version file %s\n", path.c_str());
  }
}

void StartServer() {
  if (!IsNonEmptyRegularFile(kServerScript)) return;
  std::string command = "./" + std::string(kServerScript);
  if (!run.options.portal && run.options.port) command += " -p " + ShellWord(*run.options.port);
  command += " -start";
  if (ExecuteCommand(command) != 0) std::fprintf(stderr, "Failed to start the server (%s)\n", command.c_str());
}

// The answers of the portal mode's prompts.
struct PortalSettings {
  std::optional<int> alternativePort;
  bool hostsLookedUp = false;
  std::string importFrom;  // absolute path of an old installation, "" for none
};

// The port, workstation and import prompts of a portal mode installation.
// The end of the input answers each of them with "nothing".
PortalSettings AskPortalSettings() {
  PortalSettings settings;
  if (run.options.port) {
    const std::string prompt = "Optionally enter alternative port number for " + *run.options.port + " : ";
    for (;;) {
      std::optional<std::string> answer = Ask(prompt.c_str());
      int port = 0;
      PortAnswer verdict = CheckAlternativePort(answer.value_or(""), &port);
      if (verdict == PortAnswer::kEmpty) break;
      if (verdict == PortAnswer::kAccepted) {
        settings.alternativePort = port;
        break;
      }
      if (verdict == PortAnswer::kOutOfRange) {
        std::printf("Please specify a number in the range %d - %d.\n", kAlternativePortMin, kPortMax);
      } else {
        std::printf("Illegal number.\n");
      }
    }
  }
  std::optional<std::string> hosts = Ask("Optionally enter list of workstations : ");
  if (hosts && !hosts->empty()) {
    AddHosts(hosts->c_str(), stderr, stdout, 1);
    settings.hostsLookedUp = true;
  }
  for (;;) {
    std::optional<std::string> answer = Ask(kImportPrompt);
    if (!answer || answer->empty()) break;
    if (answer->size() == 4 && strncasecmp(answer->c_str(), "help", 4) == 0) {
      std::printf(kImportHelp, run.kit.product.c_str(), run.kit.product.c_str());
      continue;
    }
    OldInstallation old;
    if (CheckOldInstallation(*answer, &old) <= 0) {
      std::printf("%s\n", old.message.c_str());
      continue;
    }
    settings.importFrom = old.path;
    break;
  }
  std::fflush(stdout);
  return settings;
}

void Install() {
  std::fputs(Banner(run.kit, kTitleInstaller).c_str(), stdout);
  ShowAgreement();
  WorkingDirectoryGuard start;
  run.start = &start;
  std::string directory = CreateInstallationDirectory();
  PortalSettings portal;
  if (run.options.portal) portal = AskPortalSettings();
  Extract(directory);
  if (!run.options.portal && !SetUpTools()) {
    std::printf("Errors were found during installation, tools may not run properly\n");
    Finish(kExitOk);
  }
  // The installation is in place: later failures leave it.
  run.removeOnFailure = false;
  if (!portal.importFrom.empty() && ProcessMigration('i', portal.importFrom, nullptr, stdout, stderr) != 0) {
    std::printf("Some error while copying run-time files.\n");
  }
  if (IsNonEmptyRegularFile(kUpgradeScript)) ExecuteCommand("./" + std::string(kUpgradeScript));
  if (portal.hostsLookedUp && WriteEnabledFile() < 0) {
    std::fprintf(stderr, "Failed to create 'enabled.txt' (%s)\n", std::strerror(errno));
    std::fprintf(stderr, "Please adjust manually.\n");
  }
  if (portal.alternativePort) {
    if (const char* failure = AdjustPorts(*portal.alternativePort, kConfigFile, kConfigTemporary)) {
      std::fprintf(stderr, "Failed to adjust port numbers, using default values (%s)\n", failure);
    }
  }
  ReportCompletion();
  AdjustInstalledVersionFile();
  if (run.options.startServer) StartServer();
  Finish(run.finalStatus);
}


// Writes to the upgrade log.
void UpgradeLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void UpgradeLog(const char* format, ...) {
  if (run.log == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(run.log, format, args);
  va_end(args);
  std::fflush(run.log);
}

// Opens upgrade.log in the installation directory for appending, never
// through a link; standard error when it cannot be opened.
FILE* OpenUpgradeLog() {
  int fd = open(kUpgradeLog, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  struct stat st {};
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
  }
  FILE* f = fd >= 0 ? fdopen(fd, "a") : nullptr;
  if (f == nullptr && fd >= 0) close(fd);
  return f != nullptr ? f : stderr;
}

// The upgrade archive named on the command line: found, not empty, of a
// type the installer can unpack.  Every refusal ends with exit code 15.
void FindUpgradeArchive() {
  UpgradeInputFile input = FindUpgradeInput(run.options.archive);
  if (!input.problem.empty()) {
    if (access(input.path.c_str(), F_OK) == 0) run.upgradeArchive = input.path;
    Abort(kExitUnusableInput, "%s", input.problem.c_str());
  }
  run.upgradeArchive = input.path;
  run.options.archive = input.path;
  int fd = open(input.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) Abort(kExitUnusableInput, "Failure opening input file %s\n", input.path.c_str());
  struct stat st {};
  std::string bytes(kUpgradeMagicBytes, '\0');
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    do n = read(fd, bytes.data(), bytes.size());
    while (n < 0 && errno == EINTR);
  } else {
    n = -2;
  }
  close(fd);
  if (n == -2) Abort(kExitUnusableInput, "Unsupported type of input file %s\n", input.path.c_str());
  if (n <= 0) Abort(kExitUnusableInput, "Failure reading first bytes of input file %s\n", input.path.c_str());
  bytes.resize(static_cast<std::size_t>(n));
  switch (DetectUpgradeInput(bytes)) {
    case UpgradeInputType::kPlainTar:
      run.upgradeType = ArchiveType::kPlainTar;
      break;
    case UpgradeInputType::kGzip:
      run.upgradeType = ArchiveType::kGzip;
      break;
    case UpgradeInputType::kCompress:
      run.upgradeType = ArchiveType::kCompress;
      break;
    case UpgradeInputType::kUnsupportedCompression:
      Abort(kExitUnusableInput, "Compression method in input file %s not supported\n", input.path.c_str());
    case UpgradeInputType::kUnsupported:
      Abort(kExitUnusableInput, "Unsupported type of input file %s\n", input.path.c_str());
  }
}

// The installation to upgrade: the kit's program (kerrin or kerrind) and
// its version file.  Returns the version installed.
KitVersion CheckInstallation() {
  const char* program = nullptr;
  for (const char* name : {"kerrin", "kerrind"}) {
    InstallerTrace("++ CheckExecFile (%s)\n", name);
    struct stat st {};
    if (lstat(name, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        ((st.st_mode & (S_IRUSR | S_IXUSR)) == (S_IRUSR | S_IXUSR) ||
         (st.st_mode & (S_IRGRP | S_IXGRP)) == (S_IRGRP | S_IXGRP))) {
      program = name;
      break;
    }
  }
  std::optional<std::string> text = ReadSmallRegularFile(kVersionFileName, kVersionFileLimit);
  std::optional<KitVersion> installed = text ? ParseVersionText(*text) : std::nullopt;
  if (program == nullptr || !installed) {
    char cwd[PATH_MAX];
    Abort(0, "Directory %s does not contain expected installation (upgrade aborted)\n",
          getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".");
  }
  struct stat st {};
  if (lstat(program, &st) == 0 && st.st_uid != getuid()) {
    const struct passwd* user = getpwuid(getuid());
    std::string name = user != nullptr ? user->pw_name : std::to_string(getuid());
    UpgradeLog("Upgrade done by uid = %s [different from installation]\n", name.c_str());
  }
  return *installed;
}

// Creates a directory of this upgrade in the installation, trying a second
// time (after removing a leftover of an earlier run with the same process
// id) when the first attempt fails.
void CreateUpgradeDirectory(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode) != 0) {
    RemoveDirectoryTree(path);
    if (mkdir(path.c_str(), mode) != 0) Abort(0, "Cannot create working directory (%s)\n", std::strerror(errno));
  }
}

// Runs a kit script in the installation directory; its result.
int RunScript(const std::string& command) { return ExecuteCommand(command); }

[[noreturn]] void Upgrade() {
  run.upgrading = true;
  run.quiet = true;
  run.aborted = "upgrade aborted";
  WorkingDirectoryGuard installation;
  run.start = &installation;
  run.log = OpenUpgradeLog();
  UpgradeLog("%s", Banner(run.kit, kTitleUpgrade).c_str());
  {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    UpgradeLog("\n%4d-%02d-%02d %02d:%02d:%02d: upgrade started\n\n", local.tm_year + 1900, local.tm_mon + 1,
               local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  }
  FindUpgradeArchive();
  KitVersion installed = CheckInstallation();

  char name[64];
  std::snprintf(name, sizeof name, "./Upgrade-%05lu-tmp", static_cast<unsigned long>(getpid()));
  run.workDirectory = name;
  CreateUpgradeDirectory(run.workDirectory, 0775);
  std::snprintf(name, sizeof name, "./Upgrade-%05lu-undo", static_cast<unsigned long>(getpid()));
  run.journalDirectory = name;
  CreateUpgradeDirectory(run.journalDirectory, 0700);
  run.installName = run.workDirectory;
  run.installDescriptor = open(run.workDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  Extract(run.workDirectory);
  if (installation.Restore() != 0) Abort(0, "Cannot return to the installation directory (upgrade aborted)\n");

  UpgradeSession::Settings settings;
  settings.inputDirectory = run.workDirectory;
  settings.journalDirectory = run.journalDirectory;
  settings.platform = run.options.platform;
  settings.log = run.log;
  settings.messages = stderr;
  UpgradeSession session(settings);
  run.session = &session;

  // Check pass.
  const std::string commands = run.workDirectory + "/" + kCommandFileName;
  std::string newBuild;
  UpgradeSession::CheckResult checked =
      session.Check(commands, [&](const std::string& version, const std::string& build) {
        VersionVerdict verdict = CheckUpgradeVersion(installed, version, build);
        if (!verdict.logLine.empty()) UpgradeLog("%s", verdict.logLine.c_str());
        if (verdict.exitCode != 0) Abort(verdict.exitCode, "%s", verdict.message.c_str());
        newBuild = verdict.newBuild;
        return true;
      });
  if (!checked.opened) Abort(0, "File %s cannot be opened (upgrade aborted)\n", commands.c_str());
  if (checked.fatal > 0) Abort(0, "Fatal errors found during checks (upgrade aborted)\n");

  // Processing pass; a failure undoes every change made.
  if (!session.RemoveTracked(kPostUpdatesFile) || !session.Process(commands)) {
    const bool restored = session.Rollback();
    Abort(kExitUpgradeFailed, "Errors were reported during upgrade phase [%s].\n",
          restored ? "previous version restored" : "previous version could not be restored");
  }
  if (!checked.commitFile.empty() && !session.Process(run.workDirectory + "/" + checked.commitFile)) {
    session.Rollback();
    Abort(kExitCommitFailed, "Fatal errors reported during upgrade.\n");
  }
  if (IsNonEmptyRegularFile(kPostUpgradeScript)) {
    UpgradeLog("\nExecuting commands via ./%s:\n", kPostUpgradeScript);
    if (run.log != stderr) std::fclose(run.log);
    run.log = nullptr;
    const int result = RunScript("./" + std::string(kPostUpgradeScript) + " " + ShellWord(run.workDirectory) + " " +
                                 kUpgradeLog);
    run.log = OpenUpgradeLog();
    session.ReopenLog(run.log);
    if (result != 0) Abort(0, "Failed to perform post installation commands\n");
  }
  if (IsNonEmptyRegularFile(kUpgradeScript)) RunScript("./" + std::string(kUpgradeScript));

  // The upgrade stands.
  session.Keep();
  KitVersion upgraded = run.kit;
  upgraded.product = installed.product;
  upgraded.version = installed.version;
  upgraded.build = newBuild;
  const int build = BuildNumber(newBuild);
  char done[512];
  if (WriteVersionFile(kVersionFileName, upgraded, kLinuxPlatformCode)) {
    std::snprintf(done, sizeof done, "\nUpgrade of %s to version %s.%04d completed succesfully.\n",
                  upgraded.product.c_str(), upgraded.version.c_str(), build);
  } else {
    std::snprintf(done, sizeof done,
                  "\nUpgrade of %s to version %s.%04d completed.\nFailed to write version file [reflects old version].\n",
                  upgraded.product.c_str(), upgraded.version.c_str(), build);
  }
  UpgradeLog("%s", done);
  if (!run.quiet) std::fputs(done, stdout);
  WriteStatusFile("");
  run.session = nullptr;
  Finish(kExitOk);
}

// The one-shot services -P, -i and -o; ends the process.
[[noreturn]] void RunServices() {
  const Options& o = run.options;
  int status = kExitOk;
  if (o.adjustPort) {
    if (const char* failure = AdjustPorts(*o.adjustPort, kConfigFile, kConfigTemporary)) {
      std::fprintf(stderr, "Failed to adjust port numbers (%s)\n", failure);
    }
  }
  if (o.hosts) {
    int setup = SetupProcess();
    if (setup != 0) InstallerTrace("++ process set-up failed: %s\n", ErrorText(setup));
    AddHosts(o.hosts->c_str(), stderr, stdout, 1);
    int written = WriteEnabledFile();
    if (written == 0) std::fprintf(stderr, "File 'enabled.txt' not created (no input)\n");
    if (written < 0) std::fprintf(stderr, "Failed to create 'enabled.txt' (%s)\n", std::strerror(errno));
  }
  if (o.migration != 0) {
    int setup = SetupProcess();
    if (setup != 0) InstallerTrace("++ process set-up failed: %s\n", ErrorText(setup));
    int result = ProcessMigration(o.migration, o.migrationDirectory, nullptr, stdout, stderr);
    if (result < 0) Usage();
    status = result == 0 ? kExitOk : kExitUsage;
  }
  Finish(status);
}

}  // namespace

int main(int argc, char** argv) {
  SetInstallerProgramName(argc > 0 ? argv[0] : "installer");
  mode_t inherited = umask(0);
  umask(inherited & 077);
  TraceStart(nullptr, InstallerProgramName(), kTraceTag, 0);
  ParseOptions(argc, argv);
  if (run.options.service()) RunServices();
  int setup = SetupProcess();
  if (setup != 0) InstallerTrace("++ process set-up failed: %s\n", ErrorText(setup));
  ReadKitVersion();
  if (run.options.versionMode) VersionFileMode();
  if (run.options.upgrade) Upgrade();
  Install();
}
