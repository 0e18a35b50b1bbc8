// The LcmError record of the LCM library's public operations: filling its
// parts, the table of LCM error numbers, the time-stamped renderings, the
// one-line serialised form and the negative-acknowledge message.
#include "lcm/LCM_Errors.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ext/ExtErrors.h"
#include "util/sysfunc.h"

namespace {

/// Byte between the fields of a parsed error line and of a Nack entry.
constexpr char kFieldSeparator = '\x01';
/// Number of fields of the serialised record.
constexpr std::size_t kLcmFieldCount = 14;
/// Longest serialised text.
constexpr std::size_t kLcmSerializedMax = kLcmSerializedSize - 1;

// Pairs an LCM error number with its text; LcmErrorText searches the table below entry by entry,
// so the order of entries does not matter.
struct LcmErrorEntry {
  int code;
  const char* text;
};

// Every LCM error number and its text.
constexpr LcmErrorEntry kLcmErrorTable[] = {
    {10, "Unable to create output directory"},
    {11, "Unable to create unique output directory"},
    {12, "Unable to delete output directory"},
    {13, "Unable to open output directory"},
    {14, "Unable to close output directory"},
    {15, "Output directory already opened"},
    {16, "Output directory not opened"},
    {17, "Unable to lock output directory"},
    {18, "Unable to unlock output directory"},
    {19, "Illegal output name"},
    {20, "Name not equal to current output name"},
    {21, "Output not locked"},
    {22, "Illegal file name"},
    {23, "Illegal directory name"},
    {24, "DTD check error"},
    {25, "Unable to tar files"},
    {26, "Unable to move file"},
    {27, "Unable to extract tar file"},
    {28, "Unable to change directory"},
    {29, "Unable to create directory"},
    {30, "Unable to delete directory"},
    {31, "Unexpected programtype"},
    {32, "Unable to set file permissions"},
    {33, "Unable to copy file"},
    {34, "Error in xml where"},
    {35, "Error in xml select"},
    {36, "Out of memory"},
    {37, "Unable to get current directory"},
    {38, "Directory not found"},
    {39, "Path not found"},
    {40, "Mandatory field has not been filled"},
    {41, "Field must be empty"},
    {42, "Unable to set role"},
    {43, "User is not a valid administrator"},
    {44, "Invalid option"},
    {50, "Unable to generate filelist"},
    {51, "Unable to generate dirlist"},
    {52, "Unable to open file"},
    {53, "Unable to close file"},
    {54, "Unable to delete file"},
    {55, "Unable to append file"},
    {56, "Unable to touch file"},
    {57, "No files found"},
    {58, "Unable to get file size"},
    {59, "Unable to get file status"},
    {60, "File not found"},
    {61, "File already exists"},
    {62, "Interface not found"},
    {63, "Unable to delete template"},
    {64, "Unable to load file"},
    {65, "Unable to save file"},
    {66, "Template not found"},
    {67, "Unable to delete profile"},
    {68, "Connection not open"},
    {69, "Connection already open"},
    {70, "Unable to create process"},
    {71, "Unable to terminate process"},
    {72, "Error executing question"},
    {73, "Exit code of process unequal zero"},
    {74, "Error in info header file"},
    {75, "Profile name unequal current profile name"},
    {76, "Unable to free resources"},
    {77, "Unable to write to file"},
    {78, "Unable to read from file"},
    {79, "Error opening connection"},
    {80, "Error closing connection"},
    {81, "Unable to move file pointer"},
    {82, "The question cannot be answered by the component"},
    {83, "The timeout value has been exceeded"},
    {84, "The LCM_KILL command has been received"},
    {85, "Profile not found"},
    {86, "Type not supported by template"},
    {87, "Type not supported by component"},
    {88, "Template not supported by component"},
    {89, "Template not found in relations file"},
    {90, "Profile interface data is corrupt"},
    {91, "Error converting to XML file"},
    {92, "Error opening XML output"},
    {93, "Error closing XML output"},
    {94, "Execute results are corrupt"},
    {95, "Error writing to XML file"},
    {96, "Template contents is corrupt"},
    {97, "Profile contents is corrupt"},
    {98, "Unable to get computer name"},
    {99, "No latest XML service file name available"},
    {100, "A termination command has been received"},
    {101, "A break signal has been received"},
    {102, "Program type not supported by interface"},
    {103, "Unable to create template"},
    {104, "Unable to create profile"},
    {105, "No program types are supported by interface"},
    {106, "Invalid directory specification"},
    {107, "Version not supported"},
    {108, "Invalid input"},
    {109, "Fatal error executing question (reconnect needed)"},
    {110, "Error converting to unicode file"},
    {111, "Error converting to utf8 file"},
    {112, "Error setting encoding method"},
    {200, "Unable to process program arguments"},
    {201, "Unable to set environment variable"},
    {202, "Unable to execute system command"},
    {220, "Unknown command"},
    {221, "Wrong number of arguments for command"},
    {222, "Version check failed"},
    {223, "The STS_TERM command has been received"},
    {250, "Unable to parse query"},
    {251, "Unable to exec query"},
    {252, "Unable to fetch query"},
    {253, "Unable to compile source file"},
    {254, "Unable to get encoding"},
    {255, "Unable to get version"},
    {256, "Unable to get odbc information"},
    {257, "Unable to get database type"},
    {258, "Unexpected database type"},
    {259, "Unexpected Vorn tools version"},
    {260, "Unexpected database version"},
    {261, "Unexpected database name"},
    {262, "Unable to get database name"},
    {263, "Unable to clear library path"},
    {264, "Unable to extend library path"},
    {400, "Error in CommLib function"},
    {405, "Error loading shared libraries"},
    {500, "Error getting system information"},
};

// Text for a nonzero code that is not in the table, e.g. 45, which falls in the gap between 44 and
// 50.
constexpr const char* kUnknownLcmError = "Unknown LCM Error Number";

// Copies a C string into a fixed field, cut to the field, without any other
// change.  The source may lie inside the destination record.
void CopyField(char* field, std::size_t size, const char* text) {
  // The length is bounded by size - 1 so the copy plus its NUL always fits the field. With size 8
  // and text "abcdefghij", seven bytes "abcdefg" are kept; a null text gives an empty field.
  std::string_view source = text != nullptr ? std::string_view(text, strnlen(text, size - 1))
                                            : std::string_view();
  // memmove and not memcpy, because the source may overlap the destination field.
  std::memmove(field, source.data(), source.size());
  field[source.size()] = '\0';
}

// Takes the field size from the array type, so callers cannot pass a size that does not match the
// field.
template <std::size_t N>
void CopyField(char (&field)[N], const char* text) {
  CopyField(field, N, text);
}

// A string_view need not end in a NUL, so its length comes from size(), cut to N - 1.
// ParseLcmError passes views into the middle of a larger string through this overload.
template <std::size_t N>
void CopyField(char (&field)[N], std::string_view text) {
  const std::size_t length = std::min(text.size(), N - 1);
  std::memmove(field, text.data(), length);
  field[length] = '\0';
}

// "<kind> Error: <code> -> <text> [<context>]"
std::string RenderPart(const char* kind, std::string_view code, const char* text, const char* context) {
  // E.g. kind "OS", code "2", text "No such file", context "/tmp/x" gives "OS Error: 2 -> No such
  // file [/tmp/x]".
  std::string line(kind);
  line.append(" Error: ").append(code).append(" -> ").append(text);
  line.append(" [").append(context).append("]");
  return line;
}

// The DB code is text, so both an empty code and the text "0" count as no DB error;
// CopyExtErrorToDb writes "0" for an ExtError whose code is 0.
bool DbPartFilled(const LcmError& error) {
  return error.dbCode[0] != '\0' && std::strcmp(error.dbCode, "0") != 0;
}

// The lines of PrintLcmError and AppendLcmError, in order: the function
// name, then each filled part.
std::vector<std::string> LcmErrorLines(const LcmError& error) {
  // The function line is always present, even when the function name is empty; the parts follow in
  // the order OS, DB, APP, LCM.
  std::vector<std::string> lines;
  lines.push_back(std::string("Function: ") + error.function);
  if (error.osCode != 0)
    lines.push_back(RenderPart("OS", std::to_string(error.osCode), error.osText, error.osContext));
  if (DbPartFilled(error)) lines.push_back(RenderPart("DB", error.dbCode, error.dbText, error.dbContext));
  // Only an empty APP code counts as unfilled here; unlike the DB part, an APP code of "0" is
  // rendered.
  if (error.appCode[0] != '\0')
    lines.push_back(RenderPart("APP", error.appCode, error.appText, error.appContext));
  if (error.lcmCode != 0)
    lines.push_back(RenderPart("LCM", std::to_string(error.lcmCode), error.lcmText, error.lcmContext));
  return lines;
}

// One Nack entry: code, the word LCM, the part name and the text, separated
// by 0x01, built in a buffer of kNackEntrySize bytes (longer entries are cut).
std::string NackEntry(std::string_view code, const char* part, const char* text) {
  // E.g. code "92", part "LCM" and text "Error opening XML output" give the four fields 92, LCM,
  // LCM and the text, joined by 0x01. The cut to kNackEntrySize - 1 leaves room for the NUL that
  // BuildNackMessage appends after each entry.
  std::string entry;
  entry.append(code).push_back(kFieldSeparator);
  entry.append("LCM").push_back(kFieldSeparator);
  entry.append(part).push_back(kFieldSeparator);
  entry.append(text);
  if (entry.size() > kNackEntrySize - 1) entry.resize(kNackEntrySize - 1);
  return entry;
}

// Splits at every separator byte; empty fields count.
std::vector<std::string_view> SplitFields(std::string_view text, char separator) {
  // Text "a", 0x01, 0x01, "b" gives three fields: "a", "" and "b". Empty text gives one empty
  // field, and a trailing separator gives a trailing empty field. The views point into text, so
  // text must outlive the result.
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// Writes the raw bytes, embedded NULs included, with no terminator added; the count written is not
// checked.
void WriteBytes(FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

}  // namespace

// Code 0 means no LCM error and gives an empty text, not the unknown-number text.
const char* LcmErrorText(int code) {
  if (code == 0) return "";
  const auto* found = std::find_if(std::begin(kLcmErrorTable), std::end(kLcmErrorTable),
                                   [code](const LcmErrorEntry& entry) { return entry.code == code; });
  return found != std::end(kLcmErrorTable) ? found->text : kUnknownLcmError;
}

// Every value other than info, warning and fatal maps to 'c', including kLcmCritical, the severity
// ClearLcmError sets; ParseLcmError maps the letters back.
char LcmSeverityLetter(int32_t severity) {
  switch (severity) {
    case kLcmInfo: return 'i';
    case kLcmWarning: return 'w';
    case kLcmFatal: return 'f';
    default: return 'c';
  }
}

// Each text field is emptied through its first byte only; codes become 0 and the severity becomes
// critical.
void ClearLcmError(LcmError* error) {
  if (error == nullptr) return;
  error->function[0] = '\0';
  error->osCode = 0;
  error->osContext[0] = '\0';
  error->osText[0] = '\0';
  error->dbCode[0] = '\0';
  error->dbContext[0] = '\0';
  error->dbText[0] = '\0';
  error->appCode[0] = '\0';
  error->appContext[0] = '\0';
  error->appText[0] = '\0';
  error->severity = kLcmCritical;
  error->lcmCode = 0;
  error->lcmContext[0] = '\0';
  error->lcmText[0] = '\0';
}

// The whole record is copied bytewise. Copying a record onto itself is skipped, since memcpy needs
// source and destination not to overlap.
void CopyLcmError(const LcmError* source, LcmError* destination) {
  if (source == nullptr || destination == nullptr || source == destination) return;
  std::memcpy(destination, source, sizeof *destination);
}

// Sets only the function name and the LCM part; the OS, DB and APP parts stay as they are. A
// caller can therefore fill the OS part first and then call this, and both parts appear together.
// The text comes from the table, e.g. 111 gives "Error converting to utf8 file".
void SetLcmError(const char* function, int lcmCode, const char* context, LcmError* error) {
  if (error == nullptr) return;
  CopyField(error->function, function);
  error->lcmCode = lcmCode;
  StoreErrorText(error->lcmContext, sizeof error->lcmContext, context);
  StoreErrorText(error->lcmText, sizeof error->lcmText, LcmErrorText(lcmCode));
}

// Replaces the table text; it must come after SetLcmError, which would write the table text over
// it.
void SetLcmErrorText(const char* text, LcmError* error) {
  if (error == nullptr) return;
  StoreErrorText(error->lcmText, sizeof error->lcmText, text);
}

// The OS code stays numeric; context and message are cut to their fields.
void CopyExtErrorToOs(const ExtError* ext, LcmError* error) {
  if (ext == nullptr || error == nullptr) return;
  error->osCode = ext->code;
  CopyField(error->osContext, ext->context);
  CopyField(error->osText, ext->message);
}

// The DB code field holds text, so the number is stored in decimal. The temporary string lives
// until the end of the full expression, which covers the copy.
void CopyExtErrorToDb(const ExtError* ext, LcmError* error) {
  if (ext == nullptr || error == nullptr) return;
  CopyField(error->dbCode, std::string_view(std::to_string(ext->code)));
  CopyField(error->dbContext, ext->context);
  CopyField(error->dbText, ext->message);
}

void CopyExtErrorToApp(const ExtError* ext, LcmError* error) {
  if (ext == nullptr || error == nullptr) return;
  CopyField(error->appCode, std::string_view(std::to_string(ext->code)));
  CopyField(error->appContext, ext->context);
  CopyField(error->appText, ext->message);
}

// The DB layer's code is copied as text, with no conversion.
void CopyDbErrorToDb(const DbLayerError* db, LcmError* error) {
  if (db == nullptr || error == nullptr) return;
  CopyField(error->dbCode, db->code);
  CopyField(error->dbContext, db->context);
  CopyField(error->dbText, db->text);
}

// Writes the same lines as AppendLcmError, one WriteLogLine per line, to an open stream.
void PrintLcmError(FILE* stream, const LcmError* error) {
  if (stream == nullptr || error == nullptr) return;
  for (const std::string& line : LcmErrorLines(*error)) WriteLogLine(stream, line.c_str());
}

// Appends each line to the file at path with its own AppendLogLine call.
void AppendLcmError(const char* path, const LcmError* error) {
  if (path == nullptr || error == nullptr) return;
  for (const std::string& line : LcmErrorLines(*error)) AppendLogLine(path, line.c_str());
}

// Joins the 14 fields in record order with the given separator, so there are always 13 separators.
// Each field is cut to kLcmSerializedFieldMax, and then the whole text is cut to
// kLcmSerializedSize - 1. ParseLcmError reads this back only when the separator is 0x01.
void SerializeLcmError(char separator, const LcmError* error, char out[kLcmSerializedSize]) {
  if (out == nullptr) return;
  out[0] = '\0';
  if (error == nullptr) return;
  const std::string osCode = std::to_string(error->osCode);
  const std::string lcmCode = std::to_string(error->lcmCode);
  // The severity letter as a one-character C string, so it can join the other fields as a
  // string_view.
  const char severity[2] = {LcmSeverityLetter(error->severity), '\0'};
  const std::array<std::string_view, kLcmFieldCount> fields = {
      error->function,   osCode,           error->osContext,  error->osText,  error->dbCode,
      error->dbContext,  error->dbText,    error->appCode,    error->appContext,
      error->appText,    severity,         lcmCode,           error->lcmContext,
      error->lcmText,
  };
  std::string joined;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) joined.push_back(separator);
    joined.append(fields[i].substr(0, kLcmSerializedFieldMax));
  }
  // The cut comes after joining, so fields at the end can be lost or partly kept when the text is
  // too long.
  const std::size_t length = std::min(joined.size(), kLcmSerializedMax);
  std::memcpy(out, joined.data(), length);
  out[length] = '\0';
}

void ParseLcmError(const char* text, LcmError* error) {
  if (error == nullptr) return;
  // The text may come from the record itself: split a private copy.
  const std::string copy = text != nullptr ? text : "";
  // Clearing comes after the copy. A null text leaves a cleared record, and fields that are not in
  // the text keep their cleared values.
  ClearLcmError(error);
  if (text == nullptr) return;
  const std::vector<std::string_view> fields = SplitFields(copy, kFieldSeparator);
  // atoi gives 0 for a field that is not a number, e.g. "" or "abc".
  auto number = [](std::string_view field) { return std::atoi(std::string(field).c_str()); };
  // Fields after the fourteenth are ignored.
  for (std::size_t i = 0; i < fields.size() && i < kLcmFieldCount; ++i) {
    const std::string_view field = fields[i];
    switch (i) {
      case 0: CopyField(error->function, field); break;
      case 1: error->osCode = number(field); break;
      case 2: CopyField(error->osContext, field); break;
      case 3: CopyField(error->osText, field); break;
      case 4: CopyField(error->dbCode, field); break;
      case 5: CopyField(error->dbContext, field); break;
      case 6: CopyField(error->dbText, field); break;
      case 7: CopyField(error->appCode, field); break;
      case 8: CopyField(error->appContext, field); break;
      case 9: CopyField(error->appText, field); break;
      case 10: {
        // The inverse of LcmSeverityLetter; an empty field or any other letter gives critical.
        const char letter = field.empty() ? '\0' : field.front();
        error->severity = letter == 'f' ? kLcmFatal : letter == 'i' ? kLcmInfo : letter == 'w' ? kLcmWarning : kLcmCritical;
        break;
      }
      case 11: error->lcmCode = number(field); break;
      case 12: CopyField(error->lcmContext, field); break;
      case 13: CopyField(error->lcmText, field); break;
    }
  }
}

// Layout: a marker byte, the severity letter, a byte with the entry count, then each entry ended
// by a NUL. At most four entries, so the count fits in one byte. E.g. only LCM code 92 set gives
// the marker, 'c', 1, the 92 entry and a NUL. The length includes that last NUL.
void BuildNackMessage(const LcmError* error, std::string* out, std::size_t* length) {
  if (out == nullptr) return;
  out->clear();
  if (error == nullptr) {
    if (length != nullptr) *length = 0;
    return;
  }
  std::vector<std::string> entries;
  // Entries go in the order LCM, APP, DB, OS, the reverse of the order in LcmErrorLines.
  if (error->lcmCode != 0) entries.push_back(NackEntry(std::to_string(error->lcmCode), "LCM", error->lcmText));
  if (error->appCode[0] != '\0') entries.push_back(NackEntry(error->appCode, "APP", error->appText));
  if (DbPartFilled(*error)) entries.push_back(NackEntry(error->dbCode, "DB", error->dbText));
  if (error->osCode != 0) entries.push_back(NackEntry(std::to_string(error->osCode), "OS", error->osText));

  out->push_back(static_cast<char>(kNackMarker));
  out->push_back(LcmSeverityLetter(error->severity));
  out->push_back(static_cast<char>(entries.size()));
  for (const std::string& entry : entries) {
    out->append(entry);
    out->push_back('\0');
  }
  if (length != nullptr) *length = out->size();
}

// Prints the severity letter on one line, then one line per announced entry with its four fields
// joined by ", ". The marker byte is not checked.
void PrintNackMessage(FILE* stream, const char* message, std::size_t length) {
  if (stream == nullptr) return;
  constexpr std::string_view kCorrupted = "Nack message corrupted\n";
  // Marker, severity letter and entry count come first.
  if (message == nullptr || length < 3) {
    WriteBytes(stream, kCorrupted);
    return;
  }
  const std::string_view bytes(message, length);
  const char letterLine[2] = {bytes[1], '\n'};
  WriteBytes(stream, std::string_view(letterLine, 2));
  // The count is read as an unsigned byte, so a count above 127 does not turn negative.
  const unsigned count = static_cast<unsigned char>(bytes[2]);
  std::size_t offset = 3;
  // Every announced entry gives one line; an entry that is missing or runs
  // past the end of the message without its NUL is reported as corrupted.
  for (unsigned i = 0; i < count; ++i) {
    // Once offset reaches the end, or no NUL follows, the entry is reported as corrupted and
    // offset moves to the end. Every later announced entry is then reported as corrupted too, e.g.
    // a count of 3 with only two entries prints a corrupted line third.
    const std::size_t end = offset < length ? bytes.find('\0', offset) : std::string_view::npos;
    if (end == std::string_view::npos) {
      WriteBytes(stream, kCorrupted);
      offset = length;
      continue;
    }
    const std::vector<std::string_view> fields = SplitFields(bytes.substr(offset, end - offset), kFieldSeparator);
    // Exactly four fields are required; a text that itself contains 0x01 splits into more fields
    // and prints as corrupted. A valid entry prints like "92, LCM, LCM, Error opening XML output".
    if (fields.size() == 4) {
      std::string line;
      for (std::size_t f = 0; f < fields.size(); ++f) {
        if (f > 0) line.append(", ");
        line.append(fields[f]);
      }
      line.push_back('\n');
      WriteBytes(stream, line);
    } else {
      WriteBytes(stream, kCorrupted);
    }
    offset = end + 1;
  }
}

// Fills only the OS part, with context "CommLib" and the text from ErrorText; the LCM, DB and APP
// parts stay as they are.
void SetLcmCommError(int code, LcmError* error) {
  if (error == nullptr) return;
  error->osCode = code;
  CopyField(error->osContext, "CommLib");
  CopyField(error->osText, ErrorText(code));
}
