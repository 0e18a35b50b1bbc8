// Collector output into XML documents.  See LCM_Convert.h.

#include "lcm/LCM_Convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "containers/TText.h"
#include "ext/ExtConvert.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtLibXml.h"
#include "ext/ExtStrings.h"
#include "lcm/LCM_Errors.h"
#include "lcm/LCM_FileFunc.h"
#include "lcm/LCM_XML.h"

namespace {

/// The encoding names of questions, by code (index 0 is no declaration).
constexpr const char* kEncodingNames[] = {
    "",        "no_conversion", "no_danger", "ascii",   "oem",     "ansi",         "8859_1",
    "8859_2",  "8859_3",        "8859_4",    "8859_5",  "8859_6",  "8859_7",       "8859_8",
    "8859_9",  "8859_10",       "8859_11",   "8859_13", "8859_14", "8859_15",      "8859_16",
    "japanese", "chinese_big5", "chinese_cn", "korean", "ebcdic_37", "codepage",
};
static_assert(std::size(kEncodingNames) == kLastEncodingCode + 1);

/// LCM error numbers of this conversion.
constexpr int kLcmIllegalFileName = 22;
constexpr int kLcmIllegalDirectoryName = 23;
constexpr int kLcmHeaderError = 74;
constexpr int kLcmConvertToXml = 91;
constexpr int kLcmOpenXmlOutput = 92;
constexpr int kLcmConvertToUtf8 = 111;

constexpr const char* kXmlSuffix = ".xml";

/// The repairs of the collector files, in the order they are tried.
struct Repair {
  RepairFilter filter;
  const char* outputName;
  const char* logName;
};
constexpr Repair kRepairs[] = {
    {RepairFilter::kReplaceProtectedXmlChars, "ConvertRepairOutFile::ReplaceProtectedXmlChars",
     "ConvertRepairLogFile::ReplaceProtectedXmlChars"},
    {RepairFilter::kRemoveNonAsciiChars, "ConvertRepairOutFile::RemoveNonAsciiChars",
     "ConvertRepairLogFile::RemoveNonAsciiChars"},
    {RepairFilter::kRemoveDangerousChars, "ConvertRepairOutFile::RemoveDangerousChars",
     "ConvertRepairLogFile::RemoveDangerousChars"},
    {RepairFilter::kRemoveProtectedXmlChars, "ConvertRepairOutFile::RemoveProtectedXmlChars",
     "ConvertRepairLogFile::RemoveProtectedXmlChars"},
};
static_assert(std::size(kRepairs) == kConvertAttempts - 1);

/// The cleanings of a document whose conversion or validation failed, in
/// the order they are tried (the names are those of the steps).
constexpr DocumentFilter kDocumentFilters[] = {
    DocumentFilter::kNone,                // the first try
    DocumentFilter::kRemoveNonAscii,      // "ConvertRepairFileToUtf8::RemoveNonAsciiChars"
    DocumentFilter::kRemoveUnprintable,   // "ConvertRepairFileToUtf8::RemoveDangerousChars"
};

bool EndsWithXml(const char* name) {
  std::size_t length = std::strlen(name);
  std::size_t suffix = std::strlen(kXmlSuffix);
  return length >= suffix && std::strcmp(name + length - suffix, kXmlSuffix) == 0;
}

/// True for a missing or empty file and for one whose last byte is a line feed.
bool EndsWithLineFeed(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return true;
  struct stat info;
  char last = '\n';
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    if (::pread(fd, &last, 1, info.st_size - 1) != 1) last = '\n';
  }
  ::close(fd);
  return last == '\n';
}

enum class DocumentKind { kOutput, kLog };

/// One document of a run: its kind, its collector file and what it needs.
struct DocumentJob {
  DocumentKind kind;
  const LcsRunDescription* run;
  const CollectorHeader* header;  // output only
  std::vector<std::string> dtdLines;
  std::string encodingList;
  std::string encodingName;  // effective, for the conversion
  int declaredCode;
  std::string* path;
};

void FailWith(int lcmCode, const char* context, const ExtError* ext, LcmError* error) {
  if (ext != nullptr && ext->code != 0) CopyExtErrorToOs(ext, error);
  SetLcmError(kConvertOperation, lcmCode, context, error);
}

/// The document's unique name in the output directory, unless it has one.
int EnsureDocumentPath(const DocumentJob& job, LcmError* error) {
  if (!job.path->empty()) return 1;
  ExtError ext;
  const char* suffix = job.kind == DocumentKind::kOutput ? "_out.xml" : "_log.xml";
  if (!MakeUniqueFile(job.run->outputDirectory.c_str(), "", suffix, job.path, &ext)) {
    FailWith(kLcmConvertToXml, job.run->outputDirectory.c_str(), &ext, error);
    return 0;
  }
  return 1;
}

/// Writes and validates one document once, with the document cleanings
/// when the conversion or the validation fails.
int ConvertDocument(DocumentJob& job, bool convert, LcmError* error) {
  if (!EnsureDocumentPath(job, error)) return 0;
  const char* collectorFile = job.kind == DocumentKind::kOutput ? job.run->dataFile.c_str() : job.run->logFile.c_str();
  std::optional<Utf8StreamConverter> converter;
  // Codes 1 to 3 and data that is UTF-8 already need no converter; their
  // filters are those of the first cleanings.
  int code = job.declaredCode;
  bool copyOnly = code == kCodePageUtf8 || code == kCodePageUtf8Printable || code == kCodePageAscii ||
                  IsUtf8Name(job.encodingName.c_str());
  std::size_t firstFilter = 0;
  if (code == kCodePageAscii) firstFilter = 1;
  if (code == kCodePageUtf8Printable) firstFilter = 2;
  ExtError ext;
  ClearExtError(&ext);
  if (convert && !copyOnly) {
    converter.emplace();
    if (!converter->Open(ResolveCodePage(code, job.encodingName.c_str()), "ConvertFileToUtf8", &ext)) {
      FailWith(kLcmConvertToUtf8, job.path->c_str(), &ext, error);
      return 0;
    }
  }
  std::size_t lastFilter = convert ? std::size(kDocumentFilters) - 1 : firstFilter;
  for (std::size_t step = firstFilter; step <= lastFilter; ++step) {
    DocumentSettings settings;
    settings.questionNumber = job.run->questionNumber;
    settings.questionVersion = job.run->questionVersion;
    settings.dtdLines = job.dtdLines;
    settings.encodingList = job.encodingList;
    settings.converter = converter ? &*converter : nullptr;
    settings.filter = kDocumentFilters[step];
    WriteFailure failure = WriteFailure::kNone;
    int written = job.kind == DocumentKind::kOutput
                      ? WriteOutputDocument(job.path->c_str(), settings, *job.header, collectorFile, &failure, &ext)
                      : WriteLogDocument(job.path->c_str(), settings, collectorFile, &failure, &ext);
    if (!written && failure != WriteFailure::kConversion) {
      FailWith(kLcmConvertToXml, collectorFile, &ext, error);
      return 0;
    }
    if (!written) {
      FailWith(kLcmConvertToUtf8, job.path->c_str(), &ext, error);
      continue;
    }
    if (ValidateXmlStream(job.path->c_str(), 0, &ext)) {
      ClearLcmError(error);
      return 1;
    }
    FailWith(kLcmOpenXmlOutput, job.path->c_str(), &ext, error);
  }
  return 0;
}

/// The ladder of one document: up to five attempts, the collector file
/// repaired (and the repair named in the collector log) between them.
int ConvertWithRepairs(DocumentJob& job, bool convert, LcmError* error) {
  const std::string& collectorFile = job.kind == DocumentKind::kOutput ? job.run->dataFile : job.run->logFile;
  for (int attempt = 0; attempt < kConvertAttempts; ++attempt) {
    if (ConvertDocument(job, convert, error)) return 1;
    if (attempt + 1 == kConvertAttempts) break;
    const Repair& repair = kRepairs[attempt];
    ExtError ext;
    if (!job.run->logFile.empty()) {
      // The repair's name goes on a line of its own, also after a last line
      // that has no line feed.
      const char* name = job.kind == DocumentKind::kOutput ? repair.outputName : repair.logName;
      std::string line = EndsWithLineFeed(job.run->logFile) ? std::string() : std::string(1, '\n');
      line += name;
      AppendLineToFile(job.run->logFile.c_str(), line.c_str(), &ext);
    }
    RepairCollectorFile(collectorFile.c_str(), repair.filter, job.kind == DocumentKind::kOutput, &ext);
  }
  return 0;
}

/// The lines of a DTD of the workspace.
int LoadDtd(const char* name, std::vector<std::string>* lines, LcmError* error) {
  std::string path = GetDtdFile(name);
  ExtError ext;
  TStrings list;
  if (!CheckWorkspaceFile(path.c_str(), &ext) || !TStrings__LoadFromScrambledFile(list, path.c_str(), &ext)) {
    FailWith(kLcmConvertToXml, path.c_str(), &ext, error);
    return 0;
  }
  *lines = list.items;
  return 1;
}

/// The value of the LX_ENCODING entry of an encoding list, if any.
std::optional<std::string> LxEncodingOf(const std::string& list) {
  std::optional<std::string> found;
  for (const HeaderPair& pair : HeaderPairs(list)) {
    if (pair.name == kLxEncoding && !pair.value.empty()) found = pair.value;
  }
  return found;
}

}  // namespace

int EncodingCodeFromName(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  for (int code = 1; code <= kLastEncodingCode; ++code) {
    if (std::strcmp(kEncodingNames[code], name) == 0) return code;
  }
  return 0;
}

std::string EncodingNameFromCode(int code) {
  if (code < 1 || code > kLastEncodingCode) return "";
  return kEncodingNames[code];
}

std::string Utf8EncodingEntry() { return std::string(kLxEncoding) + kHeaderListSeparators[1] + kUtf8EncodingName; }

int CheckFileName(const char* name, const char* operation, LcmError* error) {
  ClearLcmError(error);
  if (IsPlainName(name)) return 1;
  SetLcmError(operation, kLcmIllegalDirectoryName, name != nullptr ? name : "", error);
  return 0;
}

int CheckXmlFileName(const char* name, const char* operation, LcmError* error) {
  if (!CheckFileName(name, operation, error)) return 0;
  if (EndsWithXml(name)) return 1;
  SetLcmError(operation, kLcmIllegalFileName, name, error);
  return 0;
}

int CheckNotXmlFileName(const char* name, const char* operation, LcmError* error) {
  if (!CheckFileName(name, operation, error)) return 0;
  if (!EndsWithXml(name)) return 1;
  SetLcmError(operation, kLcmIllegalFileName, name, error);
  return 0;
}

int ConvertLCSOutputIntoXMLOutput(const LcsRunDescription* run, LcsConversionResult* result, LcmError* error) {
  ClearLcmError(error);
  if (run == nullptr || result == nullptr) {
    SetLcmError(kConvertOperation, 108, "", error);
    return 0;
  }
  bool convert = std::getenv(kDisableUtf8ConversionVariable) == nullptr;

  // The header: missing is empty; otherwise read bounded, as any outside file.
  TTextPtr headerLines;
  CollectorHeader header;
  ExtError ext;
  LcmError outputError;
  ClearLcmError(&outputError);
  bool outputOk = true;
  if (!TText__Create(&headerLines)) {
    SetLcmError(kConvertOperation, 36, "ConvertLCSOutputIntoXMLOutput", error);
    return 0;
  }
  if (!run->headerFile.empty() && ::access(run->headerFile.c_str(), F_OK) == 0) {
    if (!ReadProductLines(run->headerFile.c_str(), headerLines.get(), &ext)) {
      FailWith(kLcmHeaderError, run->headerFile.c_str(), &ext, &outputError);
      outputOk = false;
    }
  }
  if (outputOk && !ParseCollectorHeader(*headerLines, &header, &outputError)) {
    if (outputError.lcmCode == 0) SetLcmError(kConvertOperation, kLcmHeaderError, run->headerFile.c_str(), &outputError);
    outputOk = false;
  }

  // The effective encoding: the machine's, unless the list names another.
  DocumentJob output{DocumentKind::kOutput, run, &header, {}, {}, {}, run->outputEncoding, &result->outputDocument};
  output.encodingList =
      EffectiveEncodingList(header.encoding, run->defaultEncodingList, EncodingNameFromCode(run->outputEncoding));
  result->encodingName = LxEncodingOf(output.encodingList).value_or(run->defaultEncodingName);
  output.encodingName = result->encodingName;
  if (outputOk) outputOk = LoadDtd(kOutputDtdName, &output.dtdLines, &outputError) != 0;
  if (outputOk) outputOk = ConvertWithRepairs(output, convert, &outputError) != 0;

  LcmError logError;
  ClearLcmError(&logError);
  DocumentJob log{DocumentKind::kLog, run, nullptr, {}, {}, result->encodingName, run->logEncoding, &result->logDocument};
  bool logOk = LoadDtd(kLogDtdName, &log.dtdLines, &logError) != 0;
  if (logOk) logOk = ConvertWithRepairs(log, convert, &logError) != 0;

  if (std::getenv(kKeepAsciiFilesVariable) == nullptr) {
    for (const std::string* file : {&run->headerFile, &run->dataFile, &run->logFile}) {
      if (!file->empty()) ::unlink(file->c_str());
    }
  }
  if (!outputOk) {
    CopyLcmError(&outputError, error);
    return 0;
  }
  if (!logOk) {
    CopyLcmError(&logError, error);
    return 0;
  }
  return 1;
}
