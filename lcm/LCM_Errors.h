// The layered error record of the LCM library's public operations: the name
// of the failing operation and up to four parts (OS, DB, APP, LCM), each with
// code, context and text, plus a severity.  Lower layers report in ExtError
// records, which an LCM operation copies into the matching part before it
// sets its own LCM part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct ExtError;

inline constexpr std::size_t kLcmFunctionSize = 8192;
inline constexpr std::size_t kLcmCodeSize = 1024;
inline constexpr std::size_t kLcmContextSize = 2048;
inline constexpr std::size_t kLcmTextSize = 8192;
/// Output buffer of SerializeLcmError: 1024 bytes of text and the NUL.
inline constexpr std::size_t kLcmSerializedSize = 1025;
/// Every field of a serialised record is cut to this many bytes.
inline constexpr std::size_t kLcmSerializedFieldMax = 256;
/// Each entry of a negative-acknowledge message is built in this many bytes.
inline constexpr std::size_t kNackEntrySize = 8192;
/// First byte of a negative-acknowledge message.
inline constexpr unsigned char kNackMarker = 0xED;

enum LcmSeverity : int32_t { kLcmInfo = 0, kLcmWarning = 1, kLcmCritical = 2, kLcmFatal = 3 };

struct LcmError {
  char function[kLcmFunctionSize];
  int32_t osCode;
  char osContext[kLcmContextSize];
  char osText[kLcmTextSize];
  char dbCode[kLcmCodeSize];
  char dbContext[kLcmContextSize];
  char dbText[kLcmTextSize];
  char appCode[kLcmCodeSize];
  char appContext[kLcmContextSize];
  char appText[kLcmTextSize];
  int32_t severity;
  int32_t lcmCode;
  char lcmContext[kLcmContextSize];
  char lcmText[kLcmTextSize];
};

/// The error of the database layer handed to CopyDbErrorToDb: three strings.
struct DbLayerError {
  char code[kLcmCodeSize];
  char context[kLcmContextSize];
  char text[kLcmTextSize];
};

/// The text of an LCM error number; "" for 0, "Unknown LCM Error Number" for
/// a number not in the table.
const char* LcmErrorText(int code);
/// 'i', 'w', 'c', 'f'; any other severity gives 'c'.
char LcmSeverityLetter(int32_t severity);

void ClearLcmError(LcmError* error);
void CopyLcmError(const LcmError* source, LcmError* destination);
void SetLcmError(const char* function, int lcmCode, const char* context, LcmError* error);
void SetLcmErrorText(const char* text, LcmError* error);
void CopyExtErrorToOs(const ExtError* ext, LcmError* error);
void CopyExtErrorToDb(const ExtError* ext, LcmError* error);
void CopyExtErrorToApp(const ExtError* ext, LcmError* error);
void CopyDbErrorToDb(const DbLayerError* db, LcmError* error);
void PrintLcmError(FILE* stream, const LcmError* error);
void AppendLcmError(const char* path, const LcmError* error);
void SerializeLcmError(char separator, const LcmError* error, char out[kLcmSerializedSize]);
void ParseLcmError(const char* text, LcmError* error);
/// Builds the negative-acknowledge message; returns it, length = size().
void BuildNackMessage(const LcmError* error, std::string* out, std::size_t* length);
void PrintNackMessage(FILE* stream, const char* message, std::size_t length);

/// Reports a failure of the communication library in the OS part: os code =
/// the library error code, os context "CommLib", os text = ErrorText of the
/// code.  The other parts are left as they are.
void SetLcmCommError(int code, LcmError* error);
