// Process services: the error-reporting allocation helpers and the scratch
// buffers.  These hand out blocks to callers that release them with free(),
// so they use the C allocator directly.
#include "ext/ExtProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <set>
#include <string_view>

#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtStrings.h"
#include "ext/ExtUtils.h"
#include "util/ToolRun.h"

void* AllocMemory(std::size_t size, ExtError* error) {
  ClearExtError(error);
  if (size == 0) {
    SetExtError(ENOMEM, "AllocMemory (Size=0)", error);
    return nullptr;
  }
  void* block = std::malloc(size);
  if (block == nullptr) SetExtError(ENOMEM, "AllocMemory", error);
  return block;
}

void* ReallocMemory(void* pointer, std::size_t size, ExtError* error) {
  ClearExtError(error);
  if (size == 0) {
    std::free(pointer);
    SetExtError(ENOMEM, "ReallocMemory (Size=0)", error);
    return nullptr;
  }
  void* block = std::realloc(pointer, size);
  if (block == nullptr) SetExtError(ENOMEM, "ReallocMemory", error);
  return block;
}

char* StrDup(const char* string, ExtError* error) {
  ClearExtError(error);
  if (string == nullptr) {
    // Nothing to copy: a caller's mistake, not a shortage of memory.
    SetExtError(EINVAL, "StrDup", error);
    return nullptr;
  }
  const std::size_t size = std::strlen(string) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) {
    SetExtError(ENOMEM, "StrDup", error);
    return nullptr;
  }
  std::memcpy(copy, string, size);
  return copy;
}

int PrepareScratch(ScratchBuffer* scratch, ExtError* error) {
  ClearExtError(error);
  if (scratch == nullptr) return 0;
  if (scratch->pointer != nullptr) return 1;
  scratch->size = 0;
  scratch->pointer = static_cast<char*>(AllocMemory(kScratchChunk, error));
  if (scratch->pointer == nullptr) return 0;
  scratch->size = kScratchChunk;
  return 1;
}

int GrowScratch(ScratchBuffer* scratch, std::size_t size, ExtError* error) {
  ClearExtError(error);
  if (scratch == nullptr) return 0;
  if (scratch->size >= size) return 1;
  const std::size_t missing = size - scratch->size;
  const std::size_t step = missing > kScratchChunk ? missing : kScratchChunk;
  void* grown = nullptr;
  if (step <= std::numeric_limits<std::size_t>::max() - scratch->size) {
    grown = ReallocMemory(scratch->pointer, scratch->size + step, error);
  } else {
    SetExtError(ENOMEM, "ReallocMemory", error);
  }
  if (grown == nullptr) {
    // The old block would no longer match the recorded size: release it so
    // the buffer is plainly empty and nothing leaks.
    std::free(scratch->pointer);
    scratch->pointer = nullptr;
    scratch->size = 0;
    return 0;
  }
  scratch->pointer = static_cast<char*>(grown);
  scratch->size += step;
  return 1;
}

// ---------------------------------------------------------------------------
// Running commands, the standard handles, processes and the clock.

extern char** environ;

namespace {

// Output lines are read the way the container loaders read file lines.
static_assert(kCaptureLineSize == kLinePieceSize);

/// The standard handles.
constexpr int kStdInput = 0;
constexpr int kStdOutput = 1;
constexpr int kStdError = 2;
constexpr const char* kNullDevice = "/dev/null";

/// Code and context of a call without a command line.
constexpr int kNullCommandCode = EEXIST;
constexpr const char* kNullContext = "NULL";

/// Writes out what the caller's stdio stream of a standard handle still
/// holds, so that it lands where the handle pointed until now.
void FlushStdStream(int handle) {
  if (handle == kStdOutput) std::fflush(stdout);
  if (handle == kStdError) std::fflush(stderr);
}

/// The lines of a file as the container loaders read them (no limit on the
/// length of the path).
int LoadLines(const char* path, TStrings& lines, ExtError* error) {
  ClearExtError(error);
  TStrings__Clear(lines);
  StdioFile file(path, "re");
  if (file.get() == nullptr) {
    SetExtError(errno, path, error);
    return 0;
  }
  LinePieceReader reader(file.get());
  while (const char* piece = reader.Next()) TStrings__Add(lines, piece);
  if (reader.failed()) {
    SetExtError(LastStdioError(), path, error);
    return 0;
  }
  return 1;
}

/// A failed command's standard-error lines joined without separator, as
/// long as the text stays shorter than kCaptureErrorTextLimit.
std::string JoinErrorText(const TStrings& lines) {
  std::string text;
  for (const std::string& line : lines.items) {
    if (text.size() + line.size() >= kCaptureErrorTextLimit) break;
    text += line;
  }
  return text;
}

/// kill() takes 0 for the caller's process group and negative values (a
/// large unsigned id turns into one) for other groups or every process.
bool IsSingleProcessId(uint64_t processId) { return processId > 0 && processId <= INT_MAX; }

int SignalProcess(uint64_t processId, int signalNumber, ExtError* error) {
  ClearExtError(error);
  if (!ProcessExists(processId)) return 1;
  if (kill(static_cast<pid_t>(processId), signalNumber) == 0 || errno == ESRCH) return 1;
  SetExtError(errno, "KillProcess", error);
  return 0;
}

/// One child of a tree and its descendants, in the given order.  The first
/// failure is kept in error; the rest of the tree is still handled.
void StopTreeChild(const ProcessTreeNode& child, int order, ExtError* error) {
  ExtError own;
  if (order == kKillChildrenFirst) {
    for (const ProcessTreeNode& grandchild : child.children) StopTreeChild(grandchild, order, error);
  }
  WaitForProcessExit(child.processId, kProcessGraceMilliseconds);
  if (StopProcess(child.processId, &own) == 0 && error->code == 0) *error = own;
  if (order != kKillChildrenFirst) {
    for (const ProcessTreeNode& grandchild : child.children) StopTreeChild(grandchild, order, error);
  }
}

void AddTreeChildren(const std::vector<ProcessEntry>& list, uint64_t rootId, ProcessTreeNode* node,
                     std::set<uint64_t>* inTree) {
  for (const ProcessEntry& entry : list) {
    if (entry.parentId != node->processId || entry.processId == entry.parentId || entry.processId == rootId) {
      continue;
    }
    if (!inTree->insert(entry.processId).second) continue;
    node->children.push_back(ProcessTreeNode{entry.processId, entry.name, {}});
    AddTreeChildren(list, rootId, &node->children.back(), inTree);
  }
}

/// A descriptor closed when the owner goes out of scope.
class UniqueDescriptor {
 public:
  explicit UniqueDescriptor(int descriptor = -1) : descriptor_(descriptor) {}
  ~UniqueDescriptor() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  UniqueDescriptor(const UniqueDescriptor&) = delete;
  UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;
  int get() const { return descriptor_; }
  void Reset(int descriptor) {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = descriptor;
  }

 private:
  int descriptor_;
};

/// A temporary capture file in the current directory, open for the
/// command's output and removed when the owner goes out of scope.
struct CaptureFile {
  TempFileGuard file;
  UniqueDescriptor descriptor;

  int Create(ExtError* error) {
    std::string name(kTmpNameTemplate);
    const int opened = mkostemp(name.data(), O_CLOEXEC);
    if (opened < 0) {
      SetExtError(errno, "__GetTmpNam", error);
      return 0;
    }
    file.Reset(name);
    descriptor.Reset(opened);
    return 1;
  }
};

/// What one tool run of the runners is allowed: the deadline of
/// OMBREL_TOOL_TIMEOUT and the bound on captured output.
ToolRunOptions RunnerOptions() {
  ToolRunOptions options;
  options.timeoutSeconds = ToolTimeoutSeconds();
  options.outputLimit = kToolOutputLimit;
  return options;
}

// The runs that had to be ended (they did not finish within their deadline
// or printed past the bound), each as its command line, working directory
// and environment, with the code and message of their error.  The same
// command in the same setting would be ended again: it is not started again
// in this process, so one stuck tool costs a report one deadline, not one
// per query.  Owned by RunShellCommand.
std::map<std::string, std::pair<int, std::string>>& EndedRuns() {
  static std::map<std::string, std::pair<int, std::string>> runs;
  return runs;
}
/// Runs remembered at most (beyond this none are added).
constexpr std::size_t kEndedRunsMax = 256;

/// The key of a run in EndedRuns().
std::string RunKey(const char* commandLine) {
  std::string key = commandLine;
  key += '\0';
  std::string cwd;
  ExtError scratch;
  GetCurrentDirectory(&cwd, &scratch);
  key += cwd;
  std::vector<std::string> entries;
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) entries.emplace_back(*variable);
  std::sort(entries.begin(), entries.end());
  for (const std::string& entry : entries) {
    key += '\0';
    key += entry;
  }
  return key;
}

/// Runs the command line with the runners' deadline and output bound and
/// records why a run failed: ETIMEDOUT at the deadline, EFBIG past the
/// bound, ECHILD when the shell ended by a signal, errno when it could not
/// be started or waited for, or a captured stream could not be stored.
/// On success *status is the shell's wait status (it ended normally).
int RunShellCommand(const char* commandLine, int input, const ToolStream& output, const ToolStream& errorOutput,
                    int* status, ExtError* error) {
  ClearExtError(error);
  *status = -1;
  const ToolRunOptions options = RunnerOptions();
  const std::string key = RunKey(commandLine);
  if (auto ended = EndedRuns().find(key); ended != EndedRuns().end()) {
    SetExtError(ended->second.first, commandLine, error);
    SetExtErrorMessage(ended->second.second.c_str(), error);
    return 0;
  }
  const ToolRunResult run = RunToolCommand(commandLine, input, output, errorOutput, options);
  char message[128];
  switch (run.end) {
    case ToolRunEnd::kExited:
      *status = run.status;
      if (WIFEXITED(run.status)) return 1;
      SetExtError(ECHILD, commandLine, error);
      return 0;
    case ToolRunEnd::kTimedOut:
    case ToolRunEnd::kOutputLimit: {
      const bool late = run.end == ToolRunEnd::kTimedOut;
      if (late) {
        std::snprintf(message, sizeof message, "command did not finish within %d seconds", options.timeoutSeconds);
      } else {
        std::snprintf(message, sizeof message, "command output exceeds %d MiB", kToolOutputLimitMiB);
      }
      SetExtError(late ? ETIMEDOUT : EFBIG, commandLine, error);
      SetExtErrorMessage(message, error);
      if (EndedRuns().size() < kEndedRunsMax) EndedRuns().emplace(key, std::make_pair(error->code, message));
      return 0;
    }
    case ToolRunEnd::kInterrupted:
      SetExtError(EINTR, commandLine, error);
      return 0;
    case ToolRunEnd::kNotStarted:
    case ToolRunEnd::kWriteFailed:
    case ToolRunEnd::kWaitFailed:
      break;
  }
  SetExtError(run.error != 0 ? run.error : ECHILD, commandLine, error);
  return 0;
}

/// Whether a failed run was ended by the runner (deadline, bound, signal):
/// what it printed is incomplete and may be as large as the bound.
bool EndedByRunner(const ExtError* error) {
  return error->code == ETIMEDOUT || error->code == EFBIG || error->code == EINTR;
}

/// Opens /dev/null for a command's standard input; the error as a failed
/// redirection of standard input reports it.
int OpenNullInput(UniqueDescriptor* input, ExtError* error) {
  input->Reset(open(kNullDevice, O_RDONLY | O_CLOEXEC));
  if (input->get() < 0) {
    SetExtError(errno, (std::string("RedirectStdHandle, ") + kNullDevice).c_str(), error);
    return 0;
  }
  return 1;
}

/// The lines of captured output as the container loaders read them.
void SplitCapturedLines(const std::string& text, TStrings& lines) {
  if (text.empty()) return;
  FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (stream == nullptr) return;
  {
    LinePieceReader reader(stream);
    while (const char* piece = reader.Next()) TStrings__Add(lines, piece);
  }
  std::fclose(stream);
}

/// The shared body of the two capture runners.  errors == nullptr: any exit
/// status but 0 fails with the standard-error text as context.  Otherwise
/// standard error is returned in *errors and every status is a success.
/// Standard output is captured in memory, standard error in a temporary
/// file of the current directory; the command runs with the safe PATH.
int RunCapture(const char* commandLine, int* exitStatus, TStrings& output, TStrings* errors, ExtError* error) {
  ClearExtError(error);
  TStrings__Clear(output);
  if (errors != nullptr) TStrings__Clear(*errors);
  if (exitStatus != nullptr) *exitStatus = -1;
  if (commandLine == nullptr) {
    SetExtError(kNullCommandCode, kNullContext, error);
    return 0;
  }

  std::string tempPath;
  if (__GetTmpNam(&tempPath, error) == 0) return 0;
  TempFileGuard tempFile(tempPath);
  UniqueDescriptor errorFile(open(tempFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
  if (errorFile.get() < 0) {
    SetExtError(errno, (std::string("RedirectStdHandle, ") + tempFile.c_str()).c_str(), error);
    return 0;
  }
  UniqueDescriptor input;
  if (OpenNullInput(&input, error) == 0) return 0;
  SigchldGuard sigchld;
  EnvironmentVariableGuard pathVariable("PATH");
  const std::string safePath = BuildSafePath(pathVariable.saved() ? pathVariable.saved()->c_str() : nullptr);
  if (pathVariable.Set(safePath.c_str(), error) == 0) return 0;

  // What the caller printed comes before anything the command prints.
  std::fflush(stdout);
  std::string text;
  int status = -1;
  const int ran = RunShellCommand(commandLine, input.get(), ToolStream::Memory(&text),
                                  ToolStream::File(errorFile.get()), &status, error);
  if (ran == 0 && status == -1) return 0;
  if (exitStatus != nullptr) *exitStatus = status;
  // A shell ended by a signal has a status that is not 0: it fails with its
  // standard-error text as the other failing statuses do.
  if (ran == 0) ClearExtError(error);
  SplitCapturedLines(text, output);

  if (errors == nullptr && status != 0) {
    TStrings errorLines;
    ExtError scratch;
    LoadLines(tempFile.c_str(), errorLines, &scratch);
    SetExtError(ENOENT, JoinErrorText(errorLines).c_str(), error);
    TStrings__Clear(output);
    return 0;
  }
  if (errors != nullptr && LoadLines(tempFile.c_str(), *errors, error) == 0) {
    TStrings__Clear(output);
    TStrings__Clear(*errors);
    return 0;
  }
  return 1;
}

}  // namespace

// ---------------------------------------------------------------- command runners

int CaptureCommandOutput(const char* commandLine, int* exitStatus, TStrings& output, ExtError* error) {
  const int result = RunCapture(commandLine, exitStatus, output, nullptr, error);
  RaisePendingToolSignal();
  return result;
}

int CaptureCommandStreams(const char* commandLine, int* exitStatus, TStrings& output, TStrings& errors,
                          ExtError* error) {
  const int result = RunCapture(commandLine, exitStatus, output, &errors, error);
  RaisePendingToolSignal();
  return result;
}

namespace {

/// Opens a file named for a command's output for appending, as a
/// redirection of that handle would (created when missing).
int OpenOutputFile(const char* fileName, UniqueDescriptor* file, ExtError* error) {
  file->Reset(open(fileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (file->get() < 0) {
    SetExtError(errno, (std::string("RedirectStdHandle, ") + fileName).c_str(), error);
    return 0;
  }
  return 1;
}

int RunExecute(const char* commandLine, const char* outputFile, const char* errorFile, int* exitCode,
               ExtError* error) {
  ClearExtError(error);
  if (exitCode != nullptr) *exitCode = -1;
  if (commandLine == nullptr) {
    SetExtError(kNullCommandCode, kNullContext, error);
    return 0;
  }
  UniqueDescriptor input;
  UniqueDescriptor output;
  UniqueDescriptor errorOutput;
  if (OpenNullInput(&input, error) == 0) return 0;
  const bool outputNamed = outputFile != nullptr && *outputFile != '\0';
  const bool errorNamed = errorFile != nullptr && *errorFile != '\0';
  if (outputNamed && OpenOutputFile(outputFile, &output, error) == 0) return 0;
  if (errorNamed && OpenOutputFile(errorFile, &errorOutput, error) == 0) return 0;

  // Output to a named file is captured (and bounded); otherwise the command
  // writes to this process's own handle.
  std::fflush(stdout);
  std::fflush(stderr);
  SigchldGuard sigchld;
  int status = -1;
  if (RunShellCommand(commandLine, input.get(),
                      outputNamed ? ToolStream::File(output.get()) : ToolStream::Inherit(kStdOutput),
                      errorNamed ? ToolStream::File(errorOutput.get()) : ToolStream::Inherit(kStdError), &status,
                      error) == 0) {
    return 0;
  }
  if (exitCode != nullptr) *exitCode = WEXITSTATUS(status);
  return 1;
}

int RunExecuteCapture(const char* commandLine, TText* output, TText* errors, int* exitCode, ExtError* error) {
  ClearExtError(error);
  if (exitCode != nullptr) *exitCode = -1;
  if (output != nullptr) TText__Clear(output);
  if (errors != nullptr) TText__Clear(errors);
  if (commandLine == nullptr) {
    SetExtError(kNullCommandCode, kNullContext, error);
    return 0;
  }

  // The capture files and the null device are opened once and handed to the
  // run: this process's own handles never change.
  CaptureFile outputFile;
  CaptureFile errorFile;
  if (outputFile.Create(error) == 0 || errorFile.Create(error) == 0) return 0;
  UniqueDescriptor input;
  if (OpenNullInput(&input, error) == 0) return 0;

  std::fflush(stdout);
  SigchldGuard sigchld;
  int status = -1;
  int result = RunShellCommand(commandLine, input.get(), ToolStream::File(outputFile.descriptor.get()),
                               ToolStream::File(errorFile.descriptor.get()), &status, error);
  sigchld.Restore();
  if (result != 0 && exitCode != nullptr) *exitCode = WEXITSTATUS(status);

  // What the command printed is loaded even when it failed, unless the run
  // had to be ended; a text that cannot be loaded fails a run that succeeded.
  if (result == 0 && EndedByRunner(error)) return 0;
  ExtError loadError;
  ClearExtError(&loadError);
  if (output != nullptr) TText__LoadFromFile(output, outputFile.file.c_str(), &loadError);
  if (errors != nullptr && loadError.code == 0) TText__LoadFromFile(errors, errorFile.file.c_str(), &loadError);
  if (result != 0 && loadError.code != 0) {
    *error = loadError;
    return 0;
  }
  return result;
}

}  // namespace

int ExecuteCommand(const char* commandLine, const char* outputFile, const char* errorFile, int* exitCode,
                   ExtError* error) {
  const int result = RunExecute(commandLine, outputFile, errorFile, exitCode, error);
  RaisePendingToolSignal();
  return result;
}

int ExecuteCommandCapture(const char* commandLine, TText* output, TText* errors, int* exitCode, ExtError* error) {
  const int result = RunExecuteCapture(commandLine, output, errors, exitCode, error);
  RaisePendingToolSignal();
  return result;
}

int StartProcess(const char* programPath, const TStrings& arguments, const TStrings& environment, int inherit,
                 int newGroup, pid_t* processId, ExtError* error) {
  ClearExtError(error);
  if (processId != nullptr) *processId = -1;
  if (programPath == nullptr) {
    SetExtError(ENOENT, kNullContext, error);
    return 0;
  }

  // Everything the child needs is built before fork.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(programPath));
  for (const std::string& argument : arguments.items) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> entries;
  std::set<std::string, std::less<>> names;
  auto addEntry = [&](std::string_view entry) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos || equals == 0) return;
    if (names.emplace(entry.substr(0, equals)).second) entries.emplace_back(entry);
  };
  for (const std::string& entry : environment.items) addEntry(entry);
  if (inherit != 0) {
    for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) addEntry(*variable);
  }
  std::sort(entries.begin(), entries.end());
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    SetExtError(errno, programPath, error);
    return 0;
  }
  if (child == 0) {
    if (newGroup != 0) setpgid(0, 0);
    execve(programPath, argv.data(), envp.data());
    ExtError execError;
    SetExtError(errno, programPath, &execError);
    PrintExtError(stderr, &execError);
    // _exit: the parent's atexit handlers and stdio buffers are not the child's.
    _exit(1);
  }
  // Set from both sides, so the group exists whichever side runs first.
  if (newGroup != 0) setpgid(child, child);
  if (processId != nullptr) *processId = child;
  return 1;
}

int RestartInBackground(const char* programPath, int argc, char* const argv[], ExtError* error) {
  ClearExtError(error);
  for (int i = 0; i < argc && argv != nullptr; ++i) {
    if (argv[i] != nullptr && std::strcmp(argv[i], kBackgroundArgument) == 0) return 1;
  }
  TStrings arguments;
  for (int i = 1; i < argc && argv != nullptr; ++i) TStrings__Add(arguments, argv[i]);
  TStrings__Add(arguments, kBackgroundArgument);
  const TStrings noEntries;
  pid_t child = -1;
  if (StartProcess(programPath, arguments, noEntries, 1, 1, &child, error) == 0) return 0;
  std::exit(0);
}

std::string BuildSafePath(const char* path) {
  TStrings given;
  if (path != nullptr) SplitByChar(':', path, given, 1);
  std::vector<std::string> entries;
  for (const char* fixed : kSafePathDirectories) {
    if (TStrings__IndexOf(given, fixed) < 0) entries.emplace_back(fixed);
  }
  for (const std::string& entry : given.items) {
    if (!entry.empty()) entries.push_back(entry);
  }
  std::string joined;
  for (const std::string& entry : entries) {
    if (!joined.empty()) joined += ':';
    joined += entry;
  }
  return joined;
}

// ---------------------------------------------------------------- standard handles

int RedirectStdHandle(int handle, const char* fileName, FILE** stream, int* savedDescriptor, ExtError* error) {
  ClearExtError(error);
  if (stream != nullptr) *stream = nullptr;
  if (savedDescriptor != nullptr) *savedDescriptor = -1;
  if (handle < kStdInput || handle > kStdError) {
    SetExtError(EBADF, "RedirectStdHandle, unexpected handle", error);
    return 0;
  }
  if (fileName == nullptr || stream == nullptr || savedDescriptor == nullptr) {
    SetExtError(EINVAL, "RedirectStdHandle", error);
    return 0;
  }
  // The saved copy is close-on-exec: commands started meanwhile must not
  // hold the original handle open.
  const int saved = fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (saved < 0) {
    SetExtError(errno, "RedirectStdHandle", error);
    return 0;
  }
  FlushStdStream(handle);
  FILE* file = std::fopen(fileName, handle == kStdInput ? "re" : "ae");
  if (file == nullptr) {
    const int code = errno;
    close(saved);
    SetExtError(code, (std::string("RedirectStdHandle, ") + fileName).c_str(), error);
    return 0;
  }
  if (dup2(fileno(file), handle) < 0) {
    const int code = errno;
    std::fclose(file);
    close(saved);
    SetExtError(code, "RedirectStdHandle", error);
    return 0;
  }
  *stream = file;
  *savedDescriptor = saved;
  return 1;
}

int RestoreStdHandle(int handle, int savedDescriptor, FILE* stream, ExtError* error) {
  ClearExtError(error);
  if (handle < kStdInput || handle > kStdError || savedDescriptor < 0) {
    SetExtError(EBADF, "RestoreStdHandle", error);
    return 0;
  }
  int code = 0;
  FlushStdStream(handle);
  if (stream != nullptr && std::fclose(stream) != 0) code = errno;
  if (dup2(savedDescriptor, handle) < 0 && code == 0) code = errno;
  if (close(savedDescriptor) != 0 && code == 0) code = errno;
  if (code != 0) {
    SetExtError(code, "RestoreStdHandle", error);
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- processes

std::vector<ProcessEntry> ParseProcessList(int mode, const TStrings& lines) {
  std::vector<ProcessEntry> list;
  TStrings words;
  for (int64_t i = 1; i < lines.count(); ++i) {
    SplitWords(lines[i], words);
    if (words.count() < 3) continue;
    ProcessEntry entry{std::strtoull(words[0], nullptr, 0), std::strtoull(words[1], nullptr, 0), {}};
    if (mode == kProcessListCommandLine) {
      for (int64_t w = 2; w < words.count(); ++w) {
        if (w > 2) entry.name += ' ';
        entry.name += words[w];
      }
    } else {
      entry.name = BaseName(words[2]);
    }
    list.push_back(std::move(entry));
  }
  // The list is built by prepending: it runs in the reverse order of ps.
  std::reverse(list.begin(), list.end());
  return list;
}

int GetProcessList(int mode, std::vector<ProcessEntry>* list, ExtError* error) {
  ClearExtError(error);
  if (list != nullptr) list->clear();
  TStrings lines;
  int status = 0;
  const char* command = mode == kProcessListCommandLine ? "ps -eo pid,ppid,args" : "ps -eo pid,ppid,comm";
  if (CaptureCommandOutput(command, &status, lines, error) == 0) return 0;
  if (list != nullptr) *list = ParseProcessList(mode, lines);
  return 1;
}

int BuildProcessTree(const std::vector<ProcessEntry>& list, uint64_t processId, ProcessTreeNode* tree) {
  if (tree == nullptr) return 0;
  *tree = ProcessTreeNode{};
  auto root = std::find_if(list.begin(), list.end(),
                           [processId](const ProcessEntry& entry) { return entry.processId == processId; });
  if (root == list.end()) return 0;
  tree->processId = processId;
  tree->name = root->name;
  std::set<uint64_t> inTree{processId};
  AddTreeChildren(list, processId, tree, &inTree);
  return 1;
}

int GetProcessTree(int mode, uint64_t processId, ProcessTreeNode* tree, ExtError* error) {
  ClearExtError(error);
  if (tree != nullptr) *tree = ProcessTreeNode{};
  std::vector<ProcessEntry> list;
  if (GetProcessList(mode, &list, error) == 0) return 0;
  if (BuildProcessTree(list, processId, tree) == 0) {
    SetExtError(ESRCH, "GetProcessTree", error);
    return 0;
  }
  return 1;
}

int ProcessExists(uint64_t processId) {
  return IsSingleProcessId(processId) && kill(static_cast<pid_t>(processId), 0) == 0 ? 1 : 0;
}

int WaitForProcessExit(uint64_t processId, int64_t timeoutMilliseconds) {
  const MillisecondClock start = GetMillisecondClock();
  while (ProcessExists(processId)) {
    if (ElapsedMilliseconds(start, GetMillisecondClock()) >= timeoutMilliseconds) return 0;
    SleepMilliseconds(kProcessPollMilliseconds);
  }
  return 1;
}

int TerminateProcess(uint64_t processId, ExtError* error) { return SignalProcess(processId, SIGTERM, error); }

int KillProcess(uint64_t processId, ExtError* error) { return SignalProcess(processId, SIGKILL, error); }

int StopProcess(uint64_t processId, ExtError* error) {
  ClearExtError(error);
  if (!ProcessExists(processId)) return 1;
  if (TerminateProcess(processId, error) == 0) return 0;
  if (WaitForProcessExit(processId, kProcessGraceMilliseconds)) return 1;
  return KillProcess(processId, error);
}

int KillProcessTree(uint64_t processId, int order, ExtError* error) {
  ClearExtError(error);
  ProcessTreeNode tree;
  if (GetProcessTree(kProcessListName, processId, &tree, error) == 0) return 0;
  ExtError own;
  if (order == kKillChildrenFirst) {
    for (const ProcessTreeNode& child : tree.children) StopTreeChild(child, order, error);
    if (StopProcess(tree.processId, &own) == 0 && error->code == 0) *error = own;
  } else {
    if (StopProcess(tree.processId, &own) == 0 && error->code == 0) *error = own;
    for (const ProcessTreeNode& child : tree.children) StopTreeChild(child, order, error);
  }
  return error->code == 0 ? 1 : 0;
}

// ---------------------------------------------------------------- clock

MillisecondClock GetMillisecondClock() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return MillisecondClock{static_cast<int64_t>(now.tv_sec), static_cast<int>(now.tv_nsec / 1000000)};
}

int64_t ElapsedMilliseconds(const MillisecondClock& start, const MillisecondClock& end) {
  return (end.seconds - start.seconds) * 1000 + (end.milliseconds - start.milliseconds);
}

void SleepMilliseconds(int64_t milliseconds) {
  if (milliseconds < 0) return;
  struct timespec rest {static_cast<time_t>(milliseconds / 1000), 0};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
  // The remainder is measured on the clock; between two looks the process
  // rests a millisecond instead of spinning.
  const int64_t remainder = milliseconds % 1000;
  const MillisecondClock start = GetMillisecondClock();
  const struct timespec step {0, 1000000};
  while (ElapsedMilliseconds(start, GetMillisecondClock()) <= remainder) nanosleep(&step, nullptr);
}
