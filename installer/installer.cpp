// The installer: unpacks a delivered kit into a new installation directory,
// after showing the licence agreement, and sets up the kit's tools.
//
//   installer [options] tar-file platform [status-file]
#include <dirent.h>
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
constexpr const char kAboutTemplate[] = "about.txt";
constexpr const char kAboutPage[] = "./html/about.htm";
constexpr const char kUpgradeScript[] = "Lcm/Bin/upgrade.sh";
constexpr const char kServerScript[] = "server.sh";
// Tag character of the installer's trace records.
constexpr int kTraceTag = 'I';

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
} run;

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
  FILE* f = std::fopen(run.options.statusFile.c_str(), "w");
  if (f == nullptr) return;
  std::fputs(text.c_str(), f);
  std::fclose(f);
  run.statusWritten = true;
}

// Ends the process: a failure that left no word in the status file says so
// there; the trace file is closed.
[[noreturn]] void Finish(int status) {
  std::fflush(stdout);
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
  FILE* f = std::fopen(run.versionPath.c_str(), "r");
  if (f == nullptr) {
    Abort(-1, "Cannot open version information file %s (installation aborted)\n", run.versionPath.c_str());
  }
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  bool readError = std::ferror(f) != 0;
  std::fclose(f);
  std::optional<KitVersion> kit = readError ? std::nullopt : ParseVersionText(text);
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
  FILE* f = std::fopen(run.disclaimerPath.c_str(), "r");
  if (f == nullptr) Abort(-1, "Unable to locate file %s (installation aborted)\n", run.disclaimerPath.c_str());
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) std::fwrite(buffer, 1, n, stdout);
  std::fclose(f);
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
    return checked.name;
  }
}

// Moves this platform's executables from their directory of the kit into the
// installation directory.
void MoveExecutables() {
  const std::string& platform = run.options.platform;
  DIR* dir = opendir(platform.c_str());
  if (dir == nullptr) Abort(0, "Executable files for platform %s not seen (installation aborted)\n", platform.c_str());
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string from = platform + "/" + name;
    if (std::rename(from.c_str(), name.c_str()) != 0) {
      int error = errno;
      closedir(dir);
      Abort(0, "Failed to move %s [%s] (installation aborted)\n", from.c_str(), std::strerror(error));
    }
    chmod(name.c_str(), 0555);
  }
  closedir(dir);
  rmdir(platform.c_str());
  ExecuteCommand(kObsoletePlatforms);
}

void Extract(const std::string& directory) {
  std::printf("Extracting files...\n");
  std::fflush(stdout);
  if (chdir(directory.c_str()) != 0) {
    Abort(0, "Cannot 'chdir' to directory %s (installation aborted)\n", directory.c_str());
  }
  ExtractionPlan plan = ExtractionCommand(run.options.archiveType, run.options.platform, run.options.archive);
  if (!plan.removeFirst.empty()) std::remove(plan.removeFirst.c_str());
  if (!plan.command.empty() && ExecuteCommand(plan.command) != 0) {
    Abort(0, "Failed to extract files from %s (installation aborted)\n", run.options.archive.c_str());
  }
  if (!run.options.portal) MoveExecutables();
}

bool IsNonEmptyRegularFile(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// First line that "./tool -V" prints; std::nullopt when the tool cannot run.
std::optional<std::string> ProbeTool(const std::string& tool) {
  std::string path = "./" + tool;
  if (access(path.c_str(), X_OK) != 0) return std::nullopt;
  std::string command = ShellWord(path) + " -V 2>/dev/null";
  SignalDispositionGuard defaultChild(SIGCHLD, SIG_DFL);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::optional<std::string> line = ReadAnswer(pipe);
  // Read to the end so the tool never blocks on a full pipe.
  while (std::fgetc(pipe) != EOF) {
  }
  pclose(pipe);
  return line.value_or("");
}

// Unpacks and compiles the tool sub-kit and writes the about page.  Returns
// false when the compilation failed.
bool SetUpTools() {
  std::printf("\nSetting up the tools environment ...\n");
  std::fflush(stdout);
  ExecuteCommand(std::string("tar -xf ") + ShellWord(kToolsArchive) + " 2>/dev/null");
  bool compiled = false;
  if (chdir(kToolsDirectory) == 0) {
    compiled = ExecuteCommand(kToolsCompile) == 0;
    if (chdir("..") != 0) compiled = false;
  }
  if (!compiled) return false;

  FILE* in = std::fopen(kAboutTemplate, "r");
  if (in == nullptr) {
    Abort(-1, "%s: error opening file %s [%s]\n", InstallerProgramName(), kAboutTemplate, std::strerror(errno));
  }
  FILE* out = std::fopen(kAboutPage, "w");
  if (out == nullptr) {
    int error = errno;
    std::fclose(in);
    Abort(-1, "%s: error opening file %s [%s]\n", InstallerProgramName(), kAboutPage, std::strerror(error));
  }
  WriteAboutPage(in, out, run.kit, ProbeTool, stderr);
  std::fclose(in);
  if (std::fclose(out) != 0) {
    Abort(-1, "%s: error opening file %s [%s]\n", InstallerProgramName(), kAboutPage, std::strerror(errno));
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
  FILE* f = std::fopen(run.options.exportFile.c_str(), "w");
  bool ok = f != nullptr && std::fprintf(f, "%s\n", cwd) > 0;
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "Failed to write installation directory into %s [%s]\n", run.options.exportFile.c_str(),
                 std::strerror(errno));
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
