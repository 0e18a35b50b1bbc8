// The trace log: numbered, time-stamped records
// "<stamp>;<tag>;<program>;<pid>;<number>;<message>" on a trace stream that
// is standard error until a trace file is opened, with optional rotation of
// the file by size (a ".log" file keeps one backup named ".olg").
#pragma once

#include <cstddef>
#include <cstdio>

/// Longest message of one record (the rest is cut).
inline constexpr std::size_t kTraceMessageSize = 2048;
/// Room kept for each trace file name; a longer name is cut to fit.
inline constexpr std::size_t kTraceNameSize = 1024;

/// Rotation modes of TraceSetLimits.
inline constexpr int kTraceRotateOff = -1;
inline constexpr int kTraceRotateBySize = 0;
inline constexpr int kTraceTimed = 1;
inline constexpr int kTracePeriodicCheck = 2;

/// Resets the record number, closes any trace file and takes the program name
/// (when given), tag and flags.  With a path, an existing file is backed up
/// (".log" to ".olg") and the path opened anew.
void TraceStart(const char* path, const char* programName, int tag, int flags);
/// As TraceStart, but the path is opened for appending; unless keep is set an
/// existing file is backed up first, or removed when its name has no backup.
void TraceContinue(const char* path, const char* programName, int tag, int flags, int keep);
/// Opens path with the fopen mode as trace stream.  Returns 1, or 0 when the
/// file cannot be opened (the trace stream stays standard error).
int TraceOpenFile(const char* path, const char* mode);
/// Writes one record; a null format writes the message "NULL".
void TraceWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Writes the message as one record, or, while a record is being written, as
/// a plain line on stream (the trace stream when null).
void TraceWriteLine(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// Makes standard error the trace stream and closes the previous trace file.
void TraceClose();
/// Flushes and closes stream (the trace file when null; never standard
/// error) and removes the file path when it is empty.
void TraceFinish(FILE* stream, const char* path);
/// Closes the trace file (removing oldPath when empty), moves oldPath to
/// newPath (backing up an existing newPath) and goes on appending to it.
void TraceSwitchFile(const char* oldPath, const char* newPath);
/// Closes the trace file and ends the process with status.
[[noreturn]] void TraceExit(int status);
/// As TraceExit, removing the trace file first when it is empty.
[[noreturn]] void TraceFinishExit(int status);
/// Moves path to backupPath (when given) and reattaches stream (when given)
/// to path for appending, line-buffered.  Returns the stream.
FILE* TraceReopenStream(FILE* stream, const char* path, const char* backupPath);
/// Rotation and timer settings: mode 0 size rotation at sizeLimit, 1 timed
/// events every interval seconds, 2 periodic size check; other modes turn
/// everything off.
void TraceSetLimits(int mode, long interval, unsigned long sizeLimit, unsigned long checkEvery);
/// Timed mode: returns 23 when the due time has passed (the next one is an
/// hour later); *result gets the milliseconds left until the due time.
/// Periodic mode: *result gets 3600000.  Returns 0 otherwise.
int TraceTimer(long* result);

/// The current trace stream (standard error when no file is open).
FILE* TraceStream();
/// The current trace file name and its backup name ("" when none).
const char* TraceFileName();
const char* TraceBackupName();
/// The process id as printed in records: when its upper 12 of 32 bits are all
/// ones only the lower 20 bits are kept and *hex is set.
unsigned long TracePidField(unsigned long pid, bool* hex);
