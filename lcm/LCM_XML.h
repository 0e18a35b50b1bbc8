// Collector output documents: the formats of the three files a collector
// program leaves behind (header, data, log), their readers, and the writers
// of the two XML documents made from them, the output document (root
// `output`, described by data_out.dtd) and the log document (root `log`,
// described by data_log.dtd).  The DTDs come from the workspace's Dtd
// directory and are copied into each document's internal subset.
//
// The collector files are outside input: the header is read bounded, the
// data and log files are streamed in bounded pieces (regular files only,
// opened without blocking), so a document of any size is written with a
// small, fixed amount of memory.  The readers are functions over lines and
// bytes, separate from the file access, so that tests and fuzz targets feed
// them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "containers/TText.h"

struct ExtError;
struct LcmError;
class Utf8StreamConverter;

/// Separators of the nested lists of header values, by level.
inline constexpr char kHeaderListSeparators[] = {'\x02', '\x03', '\x0B', '\x0C', '\x0E'};
inline constexpr int kHeaderListLevels = 5;
/// The text of a list nested deeper than the separators allow (LCM error 12).
inline constexpr const char* kHeaderTooDeepText = "max nr of header sepa's exceeded";
/// Data file: end of a record and separator of its fields.
inline constexpr char kRecordEnd = '\x01';
inline constexpr char kFieldSeparator = '\x02';
/// Most columns a header may declare; a larger number is refused (LCM error
/// 74) instead of filling the disk with empty columns.
inline constexpr long kMaxHeaderColumns = 100000;
/// Bytes read from a data or log file at a time.
inline constexpr std::size_t kCollectorReadSize = 256 * 1024;

/// The DTD files of the two documents, in the workspace's Dtd directory.
inline constexpr const char* kOutputDtdName = "data_out.dtd";
inline constexpr const char* kLogDtdName = "data_log.dtd";
/// Name of the encoding entry of an encoding list.
inline constexpr const char* kLxEncoding = "LX_ENCODING";

/// One `name` 0x03 `value` entry of an encoding or description list.
struct HeaderPair {
  std::string name;
  std::string value;
};

/// One node of a column's source-product format.
struct FormatNode {
  std::string name;
  std::optional<std::string> value;
  std::vector<FormatNode> children;
};

struct CollectorColumn {
  std::string name;
  std::string format;
  std::string description;
  std::vector<HeaderPair> descriptions;  // per language
  std::vector<FormatNode> formatOrg;
};

/// What the header file says.
struct CollectorHeader {
  std::string encoding;  // the raw "ENCODING=" value (empty: not given)
  std::vector<CollectorColumn> columns;
};

/// The value of key ("COL_NAME_1=" and the like) in the header lines: the
/// first line equal to the key (an empty value), else the first line
/// beginning with it; the rest of the line, blanks and tabs trimmed, and one
/// or more pairs of enclosing double quotes stripped.  Empty when absent.
std::string HeaderValue(const TText& lines, const std::string& key);
/// Splits text at the separator of level; never trims.  An empty text gives
/// no items.  A level beyond the separators fails with LCM error 12.
int SplitHeaderList(std::string_view text, int level, std::vector<std::string>* items, LcmError* error);
/// The valid `name` 0x03 `value` pairs of a level-0 list; other entries are
/// skipped.
std::vector<HeaderPair> HeaderPairs(std::string_view text);
/// The nodes of a level-0 format list, nested as deep as the separators go.
int ParseFormatNodes(std::string_view text, std::vector<FormatNode>* nodes, LcmError* error);
/// Reads the header lines: the encoding value and columns 1 to the largest
/// n of any "COL_NAME_<n>=" line.
int ParseCollectorHeader(const TText& lines, CollectorHeader* header, LcmError* error);

/// Turns the data file's bytes into the records of the output document as
/// they arrive: records end with 0x01 (a last one without it counts too),
/// fields are separated by 0x02, carriage returns are dropped.  Each record
/// is an `o_r` element with one `o_f` CDATA element per field; every record
/// has at least one field.
class RecordMarkup {
 public:
  /// printableOnly: field bytes other than tab, line feed and printable
  /// characters are dropped too (the strictest cleaning of a document).
  explicit RecordMarkup(bool printableOnly = false) : printableOnly_(printableOnly) {}
  /// Appends the markup of bytes (any piece of the data) to *out.
  void Feed(std::string_view bytes, std::string* out);
  /// The end of the data: closes a record left open.
  void Finish(std::string* out);
  /// True while a record has begun and not ended.
  bool InRecord() const { return inRecord_; }

 private:
  void AppendField(const char* begin, const char* end, std::string* out) const;

  bool printableOnly_;
  bool inRecord_ = false;
};

/// How a document's values are cleaned before they are written: the repairs
/// of a document whose conversion or validation failed, cumulative.
enum class DocumentFilter {
  kNone,
  kRemoveNonAscii,     // bytes of 0x80 and above dropped
  kRemoveUnprintable,  // also every byte but tab, line feed and printables
};

/// What a document writer needs besides the collector files.
struct DocumentSettings {
  std::string questionNumber;
  std::string questionVersion;
  std::vector<std::string> dtdLines;
  /// The encoding list written when the header names none.
  std::string encodingList;
  /// Values of the collector files pass through it when set (into UTF-8).
  Utf8StreamConverter* converter = nullptr;
  DocumentFilter filter = DocumentFilter::kNone;
};

/// Why a writer failed.
enum class WriteFailure {
  kNone,
  kWrite,       // the document or a collector file could not be written or read
  kConversion,  // a value could not be converted
  kHeader,      // the header is unusable (too deep, too many columns)
};

/// The encoding list a document states: the header's, else the default
/// list with its LX_ENCODING entry set to declaredName when one is given.
std::string EffectiveEncodingList(const std::string& headerEncoding, const std::string& defaultList,
                                  const std::string& declaredName);

/// Writes the output document to path (created or truncated) from the
/// header (already read) and the data file (streamed; missing or empty: no
/// records).  A document cut short by a failure gets its closing tags where
/// possible.  1, or 0 with *failure and the error (errno and path).
int WriteOutputDocument(const char* path, const DocumentSettings& settings, const CollectorHeader& header,
                        const char* dataFile, WriteFailure* failure, ExtError* error);
/// Writes the log document to path from the log file (streamed up to its
/// first NUL byte; missing or empty: an empty CDATA section).
int WriteLogDocument(const char* path, const DocumentSettings& settings, const char* logFile,
                     WriteFailure* failure, ExtError* error);

/// The byte filters of the repair ladder.
enum class RepairFilter {
  kReplaceProtectedXmlChars,  // " & ' < > replaced by entity references
  kRemoveNonAsciiChars,       // bytes of 0x80 and above dropped
  kRemoveDangerousChars,      // only tab, line feed and printables kept
  kRemoveProtectedXmlChars,   // " & ' < > dropped
};
/// Rewrites a collector file in place through the filter, streaming; the
/// new content replaces the file only when complete.  A missing file is
/// left missing (1).  keepSeparators (the data file): the record and field
/// separators survive kRemoveDangerousChars, so that the repair cleans the
/// values without joining every record into one field.
int RepairCollectorFile(const char* path, RepairFilter filter, bool keepSeparators, ExtError* error);

/// Reads a collector data or log file in bounded pieces: a regular file
/// only, opened without blocking.  A missing file gives nothing (1).
/// reader receives each piece; its 0 stops the read (result 1).
int StreamCollectorFile(const char* path, const std::function<int(std::string_view)>& reader, ExtError* error);
