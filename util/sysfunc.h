// Library error codes and their texts, and the process set-up of the
// installer (file-creation mask, child reaper, ignored signals).
#pragma once

/// Library error codes (ErrorText gives their texts).
enum LibraryError : int {
  kErrNone = 0,
  kErrMoreData = 1,
  kErrBadArgument = 2,
  kErrDuplicateKey = 3,
  kErrNotAllowed = 4,
  kErrNoMemory = 5,
  kErrKeyNotFound = 6,
  kErrOpen = 7,
  kErrParse = 8,
  kErrSend = 9,
  kErrRecv = 10,
  kErrMessageSize = 11,
  kErrWouldBlock = 12,
  kErrHostLookup = 13,
  kErrListenSocket = 14,
  kErrProtocol = 15,
  kErrNack = 16,
  kErrInit = 17,
  kErrUnknownCommand = 18,
  kErrConnectionLost = 19,
  kErrConnectionRefused = 20,
  kErrBadState = 21,
  kErrRange = 22,
  kErrTimeout = 23,
  kErrInternal = 24,
  kErrStepSkipped = 25,
  kErrVersionMismatch = 26,
  kErrAddressInUse = 27,
  kErrOutputRemoved = 28,
  kErrRequestRefused = 29,
  kErrHostUnreachable = 30,
  kErrUnknown = 31,
};

/// Codes from this value on carry a system error number: code = base + errno.
inline constexpr int kSystemErrorBase = 256;

/// The library code for the current system error number (errno).
int MapSystemError();

/// The text of a library code: the table text for 0 to 31, the system's text
/// of code - 256 from 256 on, "error %d" otherwise.  A formatted text lives in
/// a static buffer that the next call overwrites.
const char* ErrorText(int code);

/// Clears the owner bits of the inherited file-creation mask, installs the
/// SIGCHLD reaper and ignores SIGINT and SIGPIPE.  Returns 0, or the
/// MapSystemError code when a handler cannot be installed.
int SetupProcess();

/// The SIGCHLD reaper: collects every finished child without waiting and
/// writes "child terminated (PID = %lu)" to the trace for each.
void ReapChildren(int signal);
