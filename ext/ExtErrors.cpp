// The ExtError record: filling it, rendering it as "OS Error: ..." and
// writing it as a time-stamped line on a stream or at the end of a log file.
// The line writer here is the one every module uses for its reports.
#include "ext/ExtErrors.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace {

constexpr const char kOsLabel[] = "OS";

/// Room for the text of an errno value.
constexpr std::size_t kErrnoTextSize = 256;
/// Room for "<date> <time> : ".
constexpr std::size_t kStampSize = 64;
/// Room for a whole printed error record: time stamp, label, code and the
/// two fixed fields.
constexpr std::size_t kRecordLineSize = kStampSize + 64 + kExtContextSize + kExtMessageSize;

// "<date> <time> : " in local time, as the prefix of every reported line.
// Written into the caller's buffer, without allocating.
void FormatTimeStampPrefix(char (&prefix)[kStampSize]) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char date[32] = "";
  char clock[32] = "";
  if (localtime_r(&now, &local) != nullptr) {
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
  }
  std::snprintf(prefix, sizeof prefix, "%s %s : ", date, clock);
}

std::string TimeStampPrefix() {
  char prefix[kStampSize];
  FormatTimeStampPrefix(prefix);
  return prefix;
}

std::string LogLine(const char* text) {
  std::string line = TimeStampPrefix();
  if (text != nullptr) line.append(text);
  line.push_back('\n');
  return line;
}

// Writes the complete line in one call so that it is not interleaved with
// other output on the same stream.
void WriteLine(FILE* stream, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace

void StoreErrorText(char* field, std::size_t size, const char* text) {
  if (field == nullptr || size == 0) return;
  // No allocation here: errors are recorded when memory has run out, too.
  // The text is cut into the field first (memmove: it may lie inside the
  // record, a field copied onto itself) and then filtered in place.
  const std::size_t length = text != nullptr ? strnlen(text, size - 1) : 0;
  if (length > 0 && text != field) std::memmove(field, text, length);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = field[i];
    if (!std::iscntrl(static_cast<unsigned char>(c))) field[kept++] = c;
  }
  field[kept] = '\0';
}

void ClearExtError(ExtError* error) {
  if (error == nullptr) return;
  error->code = 0;
  error->context[0] = '\0';
  error->message[0] = '\0';
}

void SetExtError(int code, const char* context, ExtError* error) {
  if (error == nullptr) return;
  error->code = code;
  StoreErrorText(error->context, sizeof error->context, context);
  // strerror_r into a local buffer: strerror may allocate the text of an
  // unknown code.
  char buffer[kErrnoTextSize];
  StoreErrorText(error->message, sizeof error->message, strerror_r(code, buffer, sizeof buffer));
}

void SetExtErrorMessage(const char* message, ExtError* error) {
  if (error == nullptr) return;
  StoreErrorText(error->message, sizeof error->message, message);
}

std::string FormatErrorRecord(const char* label, const ExtError* error) {
  if (error == nullptr) return std::string();
  std::string text = label != nullptr ? label : "";
  text.append(" Error: ").append(std::to_string(error->code));
  text.append(" -> ").append(error->message);
  text.append(" [").append(error->context).append("]");
  return text;
}

void PrintErrorRecord(FILE* stream, const char* label, const ExtError* error) {
  if (stream == nullptr || error == nullptr || error->code == 0) return;
  // Built on the stack: an out-of-memory error must still be printed.  The
  // fields are bounded, so the line always fits.
  char prefix[kStampSize];
  FormatTimeStampPrefix(prefix);
  char line[kRecordLineSize];
  const int length = std::snprintf(line, sizeof line, "%s%s Error: %d -> %.*s [%.*s]\n", prefix,
                                   label != nullptr ? label : "", static_cast<int>(error->code),
                                   static_cast<int>(kExtMessageSize - 1), error->message,
                                   static_cast<int>(kExtContextSize - 1), error->context);
  if (length <= 0) return;
  std::fwrite(line, 1, std::min(static_cast<std::size_t>(length), sizeof line - 1), stream);
  std::fflush(stream);
}

int AppendErrorRecord(const char* path, const char* label, const ExtError* error) {
  if (error == nullptr) return 0;
  if (error->code != 0 && path != nullptr) AppendLogLine(path, FormatErrorRecord(label, error).c_str());
  return error->code;
}

std::string FormatExtError(const ExtError* error) { return FormatErrorRecord(kOsLabel, error); }

void PrintExtError(FILE* stream, const ExtError* error) { PrintErrorRecord(stream, kOsLabel, error); }

int AppendExtError(const char* path, const ExtError* error) { return AppendErrorRecord(path, kOsLabel, error); }

int FormatExtErrorLimited(const ExtError* error, char out[kExtLimitedSize]) {
  if (out == nullptr) return 0;
  out[0] = '\0';
  if (error == nullptr || error->code == 0) return 0;
  const std::string text = FormatExtError(error);
  const std::size_t length = std::min(text.size(), kExtLimitedSize - 1);
  std::memcpy(out, text.data(), length);
  out[length] = '\0';
  return static_cast<int>(length);
}

void WriteLogLine(FILE* stream, const char* text) {
  if (stream == nullptr) return;
  WriteLine(stream, LogLine(text));
}

int AppendLogLine(const char* path, const char* text) {
  if (path == nullptr) return 0;
  FILE* file = std::fopen(path, "a");
  if (file == nullptr) return 0;
  const std::string line = LogLine(text);
  const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  const bool closed = std::fclose(file) == 0;
  return written && closed ? 1 : 0;
}
