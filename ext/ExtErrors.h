// The error record of the operating-system services, product discovery and
// property collectors, its rendering, and the time-stamped line writers that
// every module uses to report on a stream or in a log file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

/// Size of the context field: a path, a name, an operation; at most 2047 bytes.
inline constexpr std::size_t kExtContextSize = 2048;
/// Size of the message field; at most 8191 bytes.
inline constexpr std::size_t kExtMessageSize = 8192;
/// Size of the output buffer of FormatExtErrorLimited (512 bytes of text).
inline constexpr std::size_t kExtLimitedSize = 513;

/// One failure: 0 means "no error"; otherwise an errno value, or -1 for a
/// failure that has no errno.  A plain fixed-size record owned by the caller;
/// the cut at the field sizes is part of its behaviour.
struct ExtError {
  int32_t code;
  char context[kExtContextSize];
  char message[kExtMessageSize];
};

/// Code 0, context and message empty.
void ClearExtError(ExtError* error);
/// Code as given, context cut to 2047 bytes and stripped of control
/// characters, message = strerror(code) likewise.  NULL context stores "".
void SetExtError(int code, const char* context, ExtError* error);
/// Replaces the message only (cut and stripped like SetExtError).
void SetExtErrorMessage(const char* message, ExtError* error);
/// "<label> Error: <code> -> <message> [<context>]": the one rendering of an
/// ExtError that every module's error printer uses with its own label.
std::string FormatErrorRecord(const char* label, const ExtError* error);
/// When the code is not 0: FormatErrorRecord's text as one time-stamped line.
void PrintErrorRecord(FILE* stream, const char* label, const ExtError* error);
/// When the code is not 0: appends that line to the file at path.  Returns the code.
int AppendErrorRecord(const char* path, const char* label, const ExtError* error);

/// "OS Error: <code> -> <message> [<context>]".
std::string FormatExtError(const ExtError* error);
/// When the code is not 0: FormatExtError's text as one time-stamped line.
void PrintExtError(FILE* stream, const ExtError* error);
/// When the code is not 0: appends the time-stamped line to the file at path.
/// Returns the code.
int AppendExtError(const char* path, const ExtError* error);
/// Code 0: empty text, result 0.  Otherwise "OS Error: %d -> %s [%s]" cut to
/// its first 512 bytes; the result is the length written.
int FormatExtErrorLimited(const ExtError* error, char out[kExtLimitedSize]);

/// Writes "<%Y-%m-%d> <%H:%M:%S> : <text>\n" and flushes the stream.
void WriteLogLine(FILE* stream, const char* text);
/// Appends the same line to the file at path (mode "a").  Returns 1 or 0.
int AppendLogLine(const char* path, const char* text);

/// Stores text into a fixed field the way every error record does: cut to
/// size - 1 bytes, then every control character removed.  NULL stores "".
void StoreErrorText(char* field, std::size_t size, const char* text);
