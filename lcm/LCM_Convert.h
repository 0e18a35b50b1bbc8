// Conversion of a collector's output into the two XML documents of a
// question run: the driver ConvertLCSOutputIntoXMLOutput, the code-page
// names under which questions declare the encoding of their output, the
// repair ladder that makes a document valid when its data is not, and the
// name checks the workspace operations use.
//
// Each document is written (its values converted into UTF-8 on the way,
// unless DISABLE_UTF8_CONVERSION is set) and validated against its DTD with
// the streaming validator.  A conversion or validation failure is met first
// by cleaning the document's values (non-ASCII bytes, then unprintable
// bytes removed), then by repairing the collector file itself in escalating
// steps, each named in the collector log; the fifth attempt is final.
#pragma once

#include <string>

struct LcmError;

/// Environment variables of the conversion.
inline constexpr const char* kDisableUtf8ConversionVariable = "DISABLE_UTF8_CONVERSION";
inline constexpr const char* kKeepAsciiFilesVariable = "KEEP_ASCII_FILES";
/// The operation name of the driver's errors.
inline constexpr const char* kConvertOperation = "ConvertLCSOutputIntoXMLOutput";
/// Attempts of one document: the first and one after each repair.
inline constexpr int kConvertAttempts = 5;
/// The code of the last name of the encoding table ("codepage").
inline constexpr int kLastEncodingCode = 26;

/// What a question run hands over (owned by the caller).
struct LcsRunDescription {
  std::string questionNumber;
  std::string questionVersion;
  int outputEncoding = 0;  // declared code of the output (encoding table)
  int logEncoding = 0;     // declared code of the log
  std::string headerFile;
  std::string dataFile;
  std::string logFile;
  std::string outputDirectory;
  std::string defaultEncodingName;  // of the machine
  std::string defaultEncodingList;  // of the machine: name 0x03 value entries joined with 0x02
};

/// What the conversion produced (owned by the caller).  A document path
/// already set is used as it is instead of a new unique name.
struct LcsConversionResult {
  std::string encodingName;  // effective encoding of the data
  std::string outputDocument;
  std::string logDocument;
};

/// Question encoding name -> code (exact, case-sensitive; unknown: 0) and
/// back (code 0 and codes above 26: empty).
int EncodingCodeFromName(const char* name);
std::string EncodingNameFromCode(int code);
/// The encoding entry of data that is UTF-8 already: LX_ENCODING 0x03 LX_UTF8.
std::string Utf8EncodingEntry();

/// Name checks of the workspace operations.  CheckFileName: a valid file
/// name (a plain name: letters, digits, "_", "." and blank), else LCM error
/// 23.  CheckXmlFileName: also ends in ".xml", else 22.  CheckNotXmlFileName:
/// does not end in ".xml", else 22.
int CheckFileName(const char* name, const char* operation, LcmError* error);
int CheckXmlFileName(const char* name, const char* operation, LcmError* error);
int CheckNotXmlFileName(const char* name, const char* operation, LcmError* error);

/// Makes the output and the log document of a run in its output directory
/// and validates both; 1 when both are valid, else 0 with the error of the
/// first failure.  Both documents are always attempted.  Unless
/// KEEP_ASCII_FILES is set, the three collector files are removed after.
int ConvertLCSOutputIntoXMLOutput(const LcsRunDescription* run, LcsConversionResult* result, LcmError* error);
