// The installer: unpacks a delivered kit into a new installation directory,
// after showing the licence agreement, and sets up the kit's tools.
//
//   installer [options] tar-file platform [status-file]
#include <dirent.h>
#include <fcntl.h>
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
#include "installer/RunCommand.h"
#include "installer/instutil.h"
#include "util/GetTime.h"
#include "util/ShellCommand.h"
#include "util/StateGuards.h"
#include "util/showsccs.h"
#include "util/sysfunc.h"
#include "util/ToolRun.h"
#include "util/trace.h"

namespace {

const char kSccsInstaller[] = "@(#)installer\t1.42 06/05/04";
// The migration module arrives with the import of old installations; its
// identification string is shown already.
const char kSccsMigrationLine[] = "@(#)migration\t1.3 07/07/02";

const char* const kVersionList[] = {kSccsInstaller, kSccsMigrationLine, kSccsInstutil, kSccsGetTime, nullptr};

constexpr const char kTitleInstaller[] = "I  N  S  T  A  L  L  E  R";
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
  const char* unavailable = nullptr;      // a service of a later version that was asked for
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
  std::fputs(message.c_str(), stderr);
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
        CheckedPort(optarg);
        o.unavailable = "writing port numbers into config.txt (-P)";
        break;
      case 'i':
        o.unavailable = "writing the list of permitted workstations (-i)";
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
        if (std::strcmp(optarg, "1") == 0) {
          o.unavailable = "upgrading an installation (-u 1)";
        }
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
          o.unavailable = "importing from an old installation (-o)";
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
  if (!o.versionMode && o.unavailable == nullptr && (operands < 2 || operands > 3)) Usage();
  if (operands >= 1) o.archive = Absolute(argv[optind]);
  if (operands >= 2) o.platform = argv[optind + 1];
  if (operands >= 3) o.statusFile = Absolute(argv[optind + 2]);
  // The platform names one directory of the archive; an empty name, or one
  // that reaches elsewhere, would make the installer work on files outside
  // the installation.
  if (!o.versionMode && o.unavailable == nullptr &&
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
    Abort(0, "Cannot read directory %s of kit %s [%s] (installation aborted)\n", path.empty() ? "." : path.c_str(),
          run.options.archive.c_str(), std::strerror(error));
  }
  while (struct dirent* entry = readdir(handle.get())) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const std::string member = path.empty() ? name : path + "/" + name;
    struct stat st {};
    if (fstatat(dirfd(handle.get()), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Abort(0, "Cannot examine %s of kit %s [%s] (installation aborted)\n", member.c_str(),
            run.options.archive.c_str(), std::strerror(errno));
    }
    if (S_ISLNK(st.st_mode)) {
      Abort(0, "Kit %s holds the symbolic link %s, which is not accepted (installation aborted)\n",
            run.options.archive.c_str(), member.c_str());
    }
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(dirfd(handle.get()), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        Abort(0, "Cannot read directory %s of kit %s [%s] (installation aborted)\n", member.c_str(),
              run.options.archive.c_str(), std::strerror(errno));
      }
      CheckExtractedTree(sub, member);
    } else if (!S_ISREG(st.st_mode)) {
      Abort(0, "Kit %s holds %s, which is neither a file nor a directory (installation aborted)\n",
            run.options.archive.c_str(), member.c_str());
    } else if ((st.st_mode & (S_ISUID | S_ISGID)) != 0 &&
               fchmodat(dirfd(handle.get()), name, st.st_mode & 07777 & ~(S_ISUID | S_ISGID),
                        AT_SYMLINK_NOFOLLOW) != 0) {
      Abort(0, "Cannot clear the set-id bits of %s of kit %s [%s] (installation aborted)\n", member.c_str(),
            run.options.archive.c_str(), std::strerror(errno));
    }
  }
}

// Checks everything in the current directory (the installation directory).
void CheckInstallationTree() {
  int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    Abort(0, "Cannot read directory . of kit %s [%s] (installation aborted)\n", run.options.archive.c_str(),
          std::strerror(errno));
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
    Abort(0, "Executable files for platform %s not seen (installation aborted)\n", platform.c_str());
  }
  while (struct dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string from = platform + "/" + name;
    if (renameat(dirfd(dir.get()), name.c_str(), AT_FDCWD, name.c_str()) != 0) {
      Abort(0, "Failed to move %s [%s] (installation aborted)\n", from.c_str(), std::strerror(errno));
    }
    fchmodat(AT_FDCWD, name.c_str(), 0555, AT_SYMLINK_NOFOLLOW);
  }
  dir.Close();
  unlinkat(AT_FDCWD, platform.c_str(), AT_REMOVEDIR);
  ExecuteCommand(kObsoletePlatforms);
}

[[noreturn]] void ExtractionFailed() {
  Abort(0, "Failed to extract files from %s (installation aborted)\n", run.options.archive.c_str());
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
        Abort(0, "Cannot create a file in directory %s [%s] (installation aborted)\n", run.installName.c_str(),
              std::strerror(errno));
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
  std::printf("Extracting files...\n");
  std::fflush(stdout);
  if (run.start == nullptr || run.start->Change(directory.c_str()) != 0) {
    Abort(0, "Cannot 'chdir' to directory %s (installation aborted)\n", directory.c_str());
  }
  RunExtraction(ExtractionCommand(run.options.archiveType, run.options.platform, run.options.archive));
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

void Install() {
  std::fputs(Banner(run.kit, kTitleInstaller).c_str(), stdout);
  ShowAgreement();
  WorkingDirectoryGuard start;
  run.start = &start;
  std::string directory = CreateInstallationDirectory();
  if (run.options.portal) {
    std::printf("Port, workstation and import settings are not available in this version; "
                "the installation keeps its default settings.\n");
  }
  Extract(directory);
  if (!run.options.portal && !SetUpTools()) {
    std::printf("Errors were found during installation, tools may not run properly\n");
    Finish(kExitOk);
  }
  // The installation is in place: later failures leave it.
  run.removeOnFailure = false;
  if (IsNonEmptyRegularFile(kUpgradeScript)) ExecuteCommand("./" + std::string(kUpgradeScript));
  ReportCompletion();
  AdjustInstalledVersionFile();
  if (run.options.startServer) StartServer();
  Finish(run.finalStatus);
}

}  // namespace

int main(int argc, char** argv) {
  SetInstallerProgramName(argc > 0 ? argv[0] : "installer");
  mode_t inherited = umask(0);
  umask(inherited & 077);
  TraceStart(nullptr, InstallerProgramName(), kTraceTag, 0);
  ParseOptions(argc, argv);
  if (run.options.unavailable != nullptr) {
    std::fprintf(stderr, "%s: %s is not available in this version\n", InstallerProgramName(),
                 run.options.unavailable);
    Finish(kExitUsage);
  }
  int setup = SetupProcess();
  if (setup != 0) InstallerTrace("++ process set-up failed: %s\n", ErrorText(setup));
  ReadKitVersion();
  if (run.options.versionMode) VersionFileMode();
  Install();
}
