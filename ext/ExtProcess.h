// Process services of the tool kit.  Among them the allocation helpers that
// report a failure in the caller's ExtError instead of returning a bare NULL,
// and the growable scratch buffers built on them.  Blocks handed out come
// from the C allocator: the caller releases them with free().
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "containers/TStrings.h"
#include "containers/TText.h"
#include "ext/ExtGuards.h"

struct ExtError;

/// Bytes a scratch buffer starts with and grows by at least.
inline constexpr std::size_t kScratchChunk = 1024;

/// A growable buffer kept by its user (usually in process-wide storage):
/// pointer NULL and size 0 until it is prepared.
struct ScratchBuffer {
  char* pointer;
  std::size_t size;
};

/// malloc(size).  Size 0 or failure: NULL and the error is code ENOMEM with
/// context "AllocMemory (Size=0)" or "AllocMemory".
void* AllocMemory(std::size_t size, ExtError* error);
/// realloc(pointer, size).  Size 0 frees the block and reports
/// "ReallocMemory (Size=0)"; a failure reports "ReallocMemory" and leaves the
/// old block allocated.  Both return NULL with code ENOMEM.
void* ReallocMemory(void* pointer, std::size_t size, ExtError* error);
/// A malloc'ed copy of string; failure reports "StrDup".
char* StrDup(const char* string, ExtError* error);

/// Allocates kScratchChunk bytes when the buffer has no block yet.
/// Returns 1 or 0.
int PrepareScratch(ScratchBuffer* scratch, ExtError* error);
/// Makes the buffer hold at least size bytes: nothing when it already does,
/// otherwise it grows by the larger of the missing bytes and kScratchChunk.
/// On failure the block is released and the buffer is left empty (NULL, 0).
/// Returns 1 or 0.
int GrowScratch(ScratchBuffer* scratch, std::size_t size, ExtError* error);

// ---------------------------------------------------------------------------
// Running commands, the standard handles, processes and the clock.
//
// The capture runners start product tools through the shell with a safe
// search path, collect what they print and put back every piece of
// process-wide state they change (PATH, the SIGCHLD disposition) on every
// path; see ExtGuards.h.  Their temporary files live in the current
// directory and are removed on every path.  Not reentrant.
//
// Every run of the four command runners has the deadline of
// OMBREL_TOOL_TIMEOUT (util/ToolRun.h): the shell and what it starts run in
// a process group of their own, which is ended at the deadline (the run
// fails with ETIMEDOUT, the command line as context and the message
// "command did not finish within %d seconds") or when the captured output
// passes 64 MiB (EFBIG, "command output exceeds %d MiB").  A run that had to
// be ended is remembered: the same command line in the same directory and
// environment fails at once with the same error for the rest of the process.

/// Size of the buffer a command's output lines are read into; a longer line
/// arrives as several items.
inline constexpr std::size_t kCaptureLineSize = 8192;
/// A failed command's standard-error lines are joined into its error
/// context while the joined text stays shorter than this.
inline constexpr std::size_t kCaptureErrorTextLimit = 2048;
/// The argument that marks the copy of a program that RestartInBackground
/// started.
inline constexpr const char* kBackgroundArgument = "Background123456789";
/// The directories every safe search path holds.
inline constexpr const char* kSafePathDirectories[] = {"/usr/bin", "/bin"};
/// Pause between two looks at a process that is expected to end.
inline constexpr int kProcessPollMilliseconds = 250;
/// Time a process gets to end after SIGTERM, and a child of a tree to end by
/// itself, before it is stopped.
inline constexpr int kProcessGraceMilliseconds = 2000;

/// Process list modes: the full command line, or the program's base name.
inline constexpr int kProcessListCommandLine = 1;
inline constexpr int kProcessListName = 0;
/// Orders of KillProcessTree.
inline constexpr int kKillChildrenFirst = 0;
inline constexpr int kKillParentFirst = 1;

/// Runs the command line through the shell and adds every line it prints on
/// standard output to output (line feed, then carriage return removed).
/// exitStatus receives the raw pclose result.  Any status but 0 fails: the
/// list is emptied and the command's standard-error text becomes the error
/// context (code 2).
int CaptureCommandOutput(const char* commandLine, int* exitStatus, TStrings& output, ExtError* error);
/// The same, with standard error returned as its own list; any exit status
/// is a success, only a failure to start or to wait fails.
int CaptureCommandStreams(const char* commandLine, int* exitStatus, TStrings& output, TStrings& errors,
                          ExtError* error);
/// Runs the command line through the shell, as system() would, with
/// standard input from /dev/null and standard output and error appended to
/// the named files (when named; otherwise they are this process's own).
/// exitCode receives the command's exit code; a non-zero code is still a
/// success.  A command ended by a signal fails with ECHILD.
int ExecuteCommand(const char* commandLine, const char* outputFile, const char* errorFile, int* exitCode,
                   ExtError* error);
/// ExecuteCommand into two temporary files whose lines are loaded into the
/// texts; the files are removed on every path.
int ExecuteCommandCapture(const char* commandLine, TText* output, TText* errors, int* exitCode, ExtError* error);
/// fork and execve of the program without a shell: argv is the program path
/// and the arguments; the environment is the given name=value entries (the
/// first entry of a name wins), sorted, plus with inherit every variable of
/// the current environment not named yet.  newGroup puts the child into a
/// process group of its own.  processId receives the child's id.
int StartProcess(const char* programPath, const TStrings& arguments, const TStrings& environment, int inherit,
                 int newGroup, pid_t* processId, ExtError* error);
/// Unless an argument is kBackgroundArgument, starts the program again with
/// argv[1..] plus that argument in a process group of its own, inheriting
/// the environment, and ends the calling process with exit code 0.  In the
/// restarted copy it returns 1 at once.
int RestartInBackground(const char* programPath, int argc, char* const argv[], ExtError* error);
/// The safe tool search path: "/usr/bin" and "/bin" (each unless the given
/// PATH holds it already), then the trimmed entries of the given PATH.
/// Empty entries are left out: they would stand for the current directory.
std::string BuildSafePath(const char* path);

/// Saves the handle (0, 1 or 2) with dup, flushes its stream, opens the file
/// (mode "a" for output handles, "r" for standard input) and installs it
/// with dup2.  stream and savedDescriptor are what RestoreStdHandle needs.
int RedirectStdHandle(int handle, const char* fileName, FILE** stream, int* savedDescriptor, ExtError* error);
/// Flushes and closes the stream, puts the saved descriptor back and closes it.
int RestoreStdHandle(int handle, int savedDescriptor, FILE* stream, ExtError* error);

/// One process of the list.
struct ProcessEntry {
  uint64_t processId;
  uint64_t parentId;
  std::string name;
};
/// A process and its descendants.
struct ProcessTreeNode {
  uint64_t processId = 0;
  std::string name;
  std::vector<ProcessTreeNode> children;
};

/// The process list from the lines of "ps -eo pid,ppid,args" (mode 1) or
/// "ps -eo pid,ppid,comm": the heading is skipped, lines of fewer than three
/// words are dropped; the name is the rest of the line with single spaces
/// (mode 1) or the base name of the third word.  The entries come in the
/// reverse order of the lines.
std::vector<ProcessEntry> ParseProcessList(int mode, const TStrings& lines);
/// Runs ps and parses its output.
int GetProcessList(int mode, std::vector<ProcessEntry>* list, ExtError* error);
/// The node of the process and all its descendants in the list.  An entry
/// that is its own parent, the root, or already in the tree is skipped.
/// 0 when the process is not in the list.
int BuildProcessTree(const std::vector<ProcessEntry>& list, uint64_t processId, ProcessTreeNode* tree);
/// GetProcessList, then BuildProcessTree; a missing process fails with ESRCH.
int GetProcessTree(int mode, uint64_t processId, ProcessTreeNode* tree, ExtError* error);
/// kill(id, 0) succeeds.  An id that does not name one single process (0,
/// or too large for a process id, which kill would take for a group or for
/// every process) never exists.
int ProcessExists(uint64_t processId);
/// Polls ProcessExists every 250 ms; 1 when the process ended, 0 when the
/// time-out passed first.
int WaitForProcessExit(uint64_t processId, int64_t timeoutMilliseconds);
/// Success when the process is gone or SIGTERM (SIGKILL) was sent; otherwise
/// errno with the context "KillProcess".  Ids that do not name one process
/// are refused with ESRCH.
int TerminateProcess(uint64_t processId, ExtError* error);
int KillProcess(uint64_t processId, ExtError* error);
/// SIGTERM, up to 2000 ms to end, then SIGKILL.
int StopProcess(uint64_t processId, ExtError* error);
/// Stops the process and all its descendants, children first or parent
/// first; every child gets 2000 ms to end by itself before it is stopped.
int KillProcessTree(uint64_t processId, int order, ExtError* error);

/// A wall-clock reading in seconds and milliseconds.
struct MillisecondClock {
  int64_t seconds;
  int milliseconds;
};
MillisecondClock GetMillisecondClock();
/// (end - start) in milliseconds.
int64_t ElapsedMilliseconds(const MillisecondClock& start, const MillisecondClock& end);
/// Sleeps n / 1000 whole seconds, then until more than n % 1000 further
/// milliseconds have passed on the clock.
void SleepMilliseconds(int64_t milliseconds);
