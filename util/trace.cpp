// The trace log shared by both programs.
#include "util/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/GetTime.h"
#include "util/storage.h"

namespace {

// Record layout: stamp, tag character, program name, pid field, record number, message; the hex
// variant prints the pid field in hexadecimal.
constexpr const char kRecordFormatDecimal[] = "%s;%c;%s;%lu;%lu;%s\n";
constexpr const char kRecordFormatHex[] = "%s;%c;%s;%lx;%lu;%s\n";
// A trace name ending in the first suffix gets a backup name with it replaced by the second, e.g.
// "run.log" backs up to "run.olg"; other names have no backup.
constexpr const char kBackupFrom[] = ".log";
constexpr const char kBackupTo[] = ".olg";
// TraceStart clears these bits from the caller's flags and then sets kFlagsSet, e.g. 0x0701
// becomes 0x4001.
constexpr int kFlagsCleared = 0x0700;
constexpr int kFlagsSet = 0x4000;
constexpr unsigned long kPidHighMask = 0xFFF00000UL;
constexpr unsigned long kPidLowMask = 0x000FFFFFUL;
// TraceTimer moves the due time this many seconds ahead once it has passed.
constexpr long kTimerRearmSeconds = 3600;
constexpr long kPeriodicReportMs = 3600L * 1000;

struct TraceState {
  const char* recordFormat = kRecordFormatDecimal;
  std::string programName = "?prg?";
  int tag = 0;
  int flags = kFlagsSet;
  long interval = 600;
  unsigned long sizeLimit = 524800;
  unsigned long checkEvery = 60;
  // Only kTraceRotateBySize makes TraceWrite restart the file.
  int mode = kTraceRotateOff;
  FILE* file = nullptr;     // the open trace file; standard error is used while null
  StringBuffer name;        // current trace file name
  StringBuffer backup;      // its backup name, "" when it has none
  unsigned long pid = 0;    // process id as printed
  unsigned long recordNumber = 0;
  unsigned long total = 0;  // bytes written since the trace was (re)started
  int depth = 0;            // records being written (the SIGCHLD reaper may nest)
  double due = 0;           // next event of the timed mode, seconds since the epoch
};

// The process's one trace; owned by this module, used by the single thread
// and by the SIGCHLD reaper (which the depth counter keeps from nesting).
TraceState trace;

double Now() {
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// Runs on each TraceStart, picking the hex format exactly when TracePidField shortened the pid.
void ApplyPidRule() {
  bool hex = false;
  trace.pid = TracePidField(static_cast<unsigned long>(getpid()), &hex);
  trace.recordFormat = hex ? kRecordFormatHex : kRecordFormatDecimal;
}

bool EndsWith(const std::string& s, const char* suffix) {
  std::size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Records the trace file name (cut to fit) and its backup name.
void SetNames(const std::string& path) {
  // Cut to kTraceNameSize - 1 characters so the name and its terminator fit the reserved buffer;
  // the backup name is derived from the cut name.
  std::string name = path.substr(0, kTraceNameSize - 1);
  std::string backup;
  if (EndsWith(name, kBackupFrom)) backup = name.substr(0, name.size() - std::strlen(kBackupFrom)) + kBackupTo;
  ReserveStringBuffer(&trace.name, kTraceNameSize);
  ReserveStringBuffer(&trace.backup, kTraceNameSize);
  SetStringBuffer(&trace.name, name.data(), name.size());
  SetStringBuffer(&trace.backup, backup.data(), backup.size());
}

// Keeps an existing file under its backup name (replacing an older backup).
void BackUp(const char* path) {
  const char* backup = StringBufferText(trace.backup);
  // Without a backup name the file is left alone; callers decide whether to remove it instead.
  if (*backup == '\0') return;
  std::remove(backup);
  // Errors of both calls are ignored, so a missing file or backup is harmless.
  std::rename(path, backup);
}

// Size of an open stream's file, or of path when the stream is not given.
long long FileSize(FILE* stream, const char* path) {
  // Returns -1 when stat fails or neither stream nor path is given.
  struct stat st {};
  if (stream != nullptr) {
    if (fstat(fileno(stream), &st) != 0) return -1;
  } else if (path == nullptr || stat(path, &st) != 0) {
    return -1;
  }
  return static_cast<long long>(st.st_size);
}

// The message is cut to kTraceMessageSize - 1 characters and NUL-terminated; the caller starts and
// ends args.
void FormatMessage(char* buffer, const char* format, va_list args) {
  if (format == nullptr) {
    std::snprintf(buffer, kTraceMessageSize, "NULL");
  } else {
    std::vsnprintf(buffer, kTraceMessageSize, format, args);
  }
}

}  // namespace

unsigned long TracePidField(unsigned long pid, bool* hex) {
  // Only the low 32 bits count: 0xFFF12345 gives 0x12345 with *hex set, while 0x7FF12345 comes
  // back unchanged.
  pid &= 0xFFFFFFFFUL;
  *hex = (pid & kPidHighMask) == kPidHighMask;
  return *hex ? (pid & kPidLowMask) : pid;
}

FILE* TraceStream() { return trace.file != nullptr ? trace.file : stderr; }
const char* TraceFileName() { return StringBufferText(trace.name); }
const char* TraceBackupName() { return StringBufferText(trace.backup); }

int TraceOpenFile(const char* path, const char* mode) {
  // The previous file is closed first, so after a failed open the trace stream is standard error.
  TraceClose();
  FILE* f = std::fopen(path, mode);
  if (f == nullptr) {
    std::fprintf(stderr, "%s: failed to open log file %s\n", trace.programName.c_str(), path);
    return 0;
  }
  // Line buffering makes each record reach the file at its newline.
  setvbuf(f, nullptr, _IOLBF, 0);
  trace.file = f;
  int fd = fileno(f);
  int fdFlags = fcntl(fd, F_GETFD);
  // Close-on-exec keeps the descriptor out of programs started by exec; a failure is reported as a
  // record in the new file.
  if (fdFlags == -1 || fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC) == -1) {
    int error = errno;
    TraceWrite("failed to mark trace file for close-on-exec; error condition = %d [%s]", 1, std::strerror(error));
  }
  return 1;
}

void TraceStart(const char* path, const char* programName, int tag, int flags) {
  trace.recordNumber = 0;
  trace.total = 0;
  TraceClose();
  ApplyPidRule();
  if (programName != nullptr) trace.programName = programName;
  trace.tag = tag;
  trace.flags = (flags & ~kFlagsCleared) | kFlagsSet;
  // A null path only resets state, which TraceContinue uses before opening its own file.
  if (path == nullptr) return;
  std::string p = path;
  SetNames(p);
  BackUp(p.c_str());
  TraceOpenFile(p.c_str(), "w");
}

void TraceContinue(const char* path, const char* programName, int tag, int flags, int keep) {
  // Copies are taken before TraceStart and SetNames change trace state the arguments may point
  // into.
  std::string p = path != nullptr ? path : "";
  std::string prog = programName != nullptr ? programName : trace.programName;
  TraceStart(nullptr, prog.c_str(), tag, flags);
  if (path == nullptr) return;
  SetNames(p);
  // With keep set, the existing file is appended to unchanged.
  if (!keep) {
    if (*TraceBackupName() != '\0') {
      BackUp(p.c_str());
    } else {
      std::remove(p.c_str());
    }
  }
  TraceOpenFile(p.c_str(), "a");
}

void TraceWrite(const char* format, ...) {
  // depth counts nested writes: rotation runs only at depth 1, and TraceWriteLine writes bare
  // lines while it is above 0.
  ++trace.depth;
  ++trace.recordNumber;
  char message[kTraceMessageSize];
  va_list args;
  va_start(args, format);
  FormatMessage(message, format, args);
  va_end(args);
  char stamp[kTimeStampSize];
  GetTimeStamp(stamp, kStampTrace);

  FILE* out = TraceStream();
  // A tag of 0 would put a NUL byte into a text file; it is shown as a blank.
  int tag = trace.tag != 0 ? trace.tag : ' ';
  int written = std::fprintf(out, trace.recordFormat, stamp, tag, trace.programName.c_str(), trace.pid,
                             trace.recordNumber, message);
  // A failed fprintf adds nothing to total.
  if (written > 0) trace.total += static_cast<unsigned long>(written);
  std::fflush(out);

  if (trace.checkEvery != 0 && trace.recordNumber % trace.checkEvery == 0) {
    // The periodic size check only looks; an over-size file is left as it is.
    long position = std::ftell(out);
    (void)position;
  }

  // When bytes written since the start reach sizeLimit, the file is reopened through TraceContinue
  // with keep 0: a ".log" file moves to its ".olg" backup, a name without backup is emptied.
  // Standard error is never rotated.
  if (trace.mode == kTraceRotateBySize && trace.total >= trace.sizeLimit && trace.depth == 1 &&
      trace.file != nullptr) {
    // TraceStart resets the record number; restoring it keeps numbering continuous across files.
    unsigned long number = trace.recordNumber;
    std::string name = TraceFileName();
    std::string prog = trace.programName;
    TraceClose();
    trace.total = 0;
    TraceContinue(name.c_str(), prog.c_str(), trace.tag, trace.flags, 0);
    trace.recordNumber = number;
  }
  --trace.depth;
}

void TraceWriteLine(FILE* stream, const char* format, ...) {
  char message[kTraceMessageSize];
  va_list args;
  va_start(args, format);
  FormatMessage(message, format, args);
  va_end(args);
  // Inside a record a nested full record is avoided; the message becomes a bare line.
  if (trace.depth > 0) {
    FILE* out = stream != nullptr ? stream : TraceStream();
    std::fprintf(out, "%s\n", message);
    std::fflush(out);
  } else {
    TraceWrite("%s", message);
  }
}

void TraceClose() {
  FILE* previous = trace.file;
  // The pointer is cleared before fclose so nothing writes through a closed stream.
  trace.file = nullptr;
  if (previous != nullptr) std::fclose(previous);
}

void TraceFinish(FILE* stream, const char* path) {
  std::string name = path != nullptr ? path : "";
  // The trace file is detached, so later records go to standard error; its name replaces a missing
  // path.
  if (stream == nullptr) {
    stream = trace.file;
    if (path == nullptr) name = TraceFileName();
    trace.file = nullptr;
  }
  if (stream == nullptr || stream == stderr) {
    std::fflush(stderr);
    return;
  }
  std::fflush(stream);
  long long size = FileSize(stream, nullptr);
  std::fclose(stream);
  // Only an empty file is removed; a size of -1 from a failed fstat keeps it.
  if (size == 0 && !name.empty()) std::remove(name.c_str());
}

void TraceSwitchFile(const char* oldPath, const char* newPath) {
  std::string from = oldPath, to = newPath;
  if (trace.file != nullptr) {
    std::fflush(trace.file);
    long long size = FileSize(trace.file, nullptr);
    TraceClose();
    // With the empty old file removed, the rename below finds nothing and newPath is opened fresh.
    if (size == 0) std::remove(from.c_str());
  }
  SetNames(to);
  if (*TraceBackupName() != '\0') {
    BackUp(to.c_str());
  } else {
    std::remove(to.c_str());
  }
  std::rename(from.c_str(), to.c_str());
  TraceOpenFile(to.c_str(), "a");
}

void TraceExit(int status) {
  TraceClose();
  std::exit(status);
}

void TraceFinishExit(int status) {
  TraceFinish(nullptr, nullptr);
  std::exit(status);
}

FILE* TraceReopenStream(FILE* stream, const char* path, const char* backupPath) {
  if (backupPath != nullptr) {
    std::remove(backupPath);
    long long size = FileSize(nullptr, path);
    // The old file becomes the backup only when it has content; an empty or missing one is
    // removed.
    if (size > 0) {
      std::rename(path, backupPath);
    } else {
      std::remove(path);
    }
  }
  if (stream == nullptr) return nullptr;
  // Checked before freopen, which closes the stream even when reopening fails.
  bool wasTrace = stream == trace.file;
  FILE* reopened = std::freopen(path, "a", stream);
  if (reopened == nullptr) {
    int error = errno;
    std::fprintf(stderr, "failed to reopen %s [%s]\n", path, std::strerror(error));
    // The fallback stream replaces the trace file when stream was the trace stream.
    reopened = std::fopen(backupPath != nullptr ? backupPath : path, "a");
  }
  if (reopened != nullptr) setvbuf(reopened, nullptr, _IOLBF, 0);
  if (wasTrace) trace.file = reopened;
  return reopened;
}

// Each mode sets only its own fields and keeps earlier values of the rest; any other mode,
// kTraceRotateOff included, zeroes interval, sizeLimit and checkEvery.
void TraceSetLimits(int mode, long interval, unsigned long sizeLimit, unsigned long checkEvery) {
  switch (mode) {
    case kTraceRotateBySize:
      trace.mode = mode;
      trace.sizeLimit = sizeLimit;
      break;
    case kTraceTimed:
      trace.mode = mode;
      trace.interval = interval;
      trace.due = Now() + static_cast<double>(interval);
      break;
    case kTracePeriodicCheck:
      trace.mode = mode;
      trace.interval = interval;
      trace.sizeLimit = sizeLimit;
      trace.checkEvery = checkEvery;
      break;
    default:
      trace.mode = kTraceRotateOff;
      trace.interval = 0;
      trace.sizeLimit = 0;
      trace.checkEvery = 0;
      break;
  }
}

// E.g. due 10 s ago: due becomes now + 3600, returns 23, *result 3600000; due 2.5 s ahead: returns
// 0, *result 2500.
int TraceTimer(long* result) {
  if (trace.mode == kTraceTimed) {
    double now = Now();
    int code = 0;
    if (now >= trace.due) {
      trace.due = now + static_cast<double>(kTimerRearmSeconds);
      code = 23;  // time-out occurred
    }
    if (result != nullptr) *result = static_cast<long>((trace.due - now) * 1000.0);
    return code;
  }
  if (trace.mode == kTracePeriodicCheck) {
    if (result != nullptr) *result = kPeriodicReportMs;
    return 0;
  }
  return 0;
}
