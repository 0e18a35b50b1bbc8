// Collector output documents.  See LCM_XML.h.

#include "lcm/LCM_XML.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "ext/ExtConvert.h"
#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtStrings.h"
#include "lcm/LCM_Errors.h"

namespace {

/// The header keys, "%ld" standing for the column number.
constexpr const char* kEncodingKey = "ENCODING=";
// Bare prefix of the column name keys, used to find every "COL_NAME_<n>=" line without knowing n
// in advance.
constexpr const char* kColumnNamePrefix = "COL_NAME_";
constexpr const char* kColumnNameKey = "COL_NAME_%ld=";
constexpr const char* kColumnDescKey = "COL_DESC_%ld=";
constexpr const char* kColumnDescsKey = "COL_DESCS_%ld=";
constexpr const char* kColumnFormatKey = "COL_FORMAT_%ld=";
constexpr const char* kColumnFormatOrgKey = "COL_FORMAT_ORG_%ld=";

/// Documents are written in pieces of this size.
constexpr std::size_t kDocumentBufferSize = 256 * 1024;
/// The header's name for failures that concern its lists.
constexpr const char* kHeaderOperation = "ConvertLCSOutputIntoXMLOutput";

// Builds a key such as "COL_DESC_7=" from a format with one %ld. The 64-byte buffer holds any
// long, and snprintf truncates rather than overflows.
std::string KeyFor(const char* format, long column) {
  char key[64];
  std::snprintf(key, sizeof key, format, column);
  return key;
}

// Trims only spaces and tabs, not other whitespace, so a CR or line feed left in a value stays.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Strips enclosing quote pairs repeatedly: "\"\"a\"\"" gives a. A lone "\"" is kept, because the
// loop needs at least two characters.
std::string StripQuotes(std::string_view text) {
  while (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return std::string(text);
}

int NodesAtLevel(std::string_view text, int level, std::vector<FormatNode>* nodes, LcmError* error);

// Splits one item at the next level's separator. The first part is the name, the second the value,
// and each further part a child parsed one level deeper. For example, at level 0,
// "N\x03V\x03C\x0BW" gives name N, value V and one child with name C and value W.
int ParseNode(std::string_view text, int level, FormatNode* node, LcmError* error) {
  std::vector<std::string> parts;
  if (!SplitHeaderList(text, level + 1, &parts, error)) return 0;
  // An empty item yields a node with an empty name and no value, which the caller still keeps.
  if (parts.empty()) return 1;
  node->name = parts[0];
  if (parts.size() > 1) node->value = parts[1];
  for (std::size_t i = 2; i < parts.size(); ++i) {
    FormatNode child;
    // A child reached at level 4 always fails, because SplitHeaderList refuses level 5 with error
    // 12. That failure bounds the recursion depth.
    if (!ParseNode(parts[i], level + 1, &child, error)) return 0;
    node->children.push_back(std::move(child));
  }
  return 1;
}

int NodesAtLevel(std::string_view text, int level, std::vector<FormatNode>* nodes, LcmError* error) {
  std::vector<std::string> items;
  if (!SplitHeaderList(text, level, &items, error)) return 0;
  for (const std::string& item : items) {
    FormatNode node;
    if (!ParseNode(item, level, &node, error)) return 0;
    nodes->push_back(std::move(node));
  }
  return 1;
}

// ---------------------------------------------------------------- file access

struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Loops over partial writes and retries on EINTR. A write returning 0 is reported as EIO so that
// the loop cannot spin forever.
int WriteAll(int fd, const char* data, std::size_t length, const char* path, ExtError* error) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetExtError(n < 0 ? errno : EIO, path, error);
      return 0;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return 1;
}

/// A document file being written, buffered; every write is checked.
class DocumentOut {
 public:
  DocumentOut(const char* path, ExtError* error) : path_(path), error_(error) { buffer_.reserve(kDocumentBufferSize); }
  ~DocumentOut() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Open() {
    // O_NOFOLLOW refuses a symbolic link at path, O_TRUNC empties an existing file, and mode 0666
    // is reduced by the umask.
    fd_ = ::open(path_, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) {
      SetExtError(errno, path_, error_);
      ok_ = false;
    }
    return ok_;
  }
  void Put(std::string_view text) {
    buffer_.append(text);
    // The buffer may grow past its reserve by up to one Put before it is written.
    if (buffer_.size() >= kDocumentBufferSize) Flush();
  }
  /// The buffer itself, for writers that append to it directly; Check()
  /// afterwards writes it out when it is full.
  std::string* buffer() { return &buffer_; }
  void Check() {
    if (buffer_.size() >= kDocumentBufferSize) Flush();
  }
  bool ok() const { return ok_; }
  /// Writes what is buffered and closes the file.
  int Close() {
    // Flush runs even after a failure; then it only discards the buffer.
    Flush();
    if (fd_ >= 0) {
      int fd = fd_;
      fd_ = -1;
      // A close error is recorded only when nothing failed before, so *error keeps the first
      // failure.
      if (::close(fd) != 0 && ok_) {
        SetExtError(errno, path_, error_);
        ok_ = false;
      }
    }
    return ok_;
  }

 private:
  void Flush() {
    // Once ok_ is false, later buffers are cleared without being written, so output after a failed
    // write is dropped.
    if (ok_ && !buffer_.empty()) ok_ = WriteAll(fd_, buffer_.data(), buffer_.size(), path_, error_) != 0;
    buffer_.clear();
  }
  const char* path_;
  ExtError* error_;
  int fd_ = -1;
  bool ok_ = true;
  std::string buffer_;
};

/// Appends text to out with every CR dropped.
void AppendWithoutCr(std::string_view text, std::string* out) {
  // "a\r\nb" becomes "a\nb", and a piece with no CR is appended whole.
  while (!text.empty()) {
    std::size_t cr = text.find('\r');
    out->append(text.substr(0, cr));
    if (cr == std::string_view::npos) break;
    text.remove_prefix(cr + 1);
  }
}

/// Splits "]]>" so that a value can stand in one CDATA section.
std::string SafeCData(std::string_view text) {
  std::string out;
  std::size_t at;
  // "x]]>y" becomes "x]]]]><![CDATA[>y": the section ends after "]]" and a new one begins with
  // ">y", so the reader sees the original text.
  while ((at = text.find("]]>")) != std::string_view::npos) {
    out.append(text.substr(0, at + 2));
    out.append("]]><![CDATA[");
    text.remove_prefix(at + 2);
  }
  out.append(text);
  return out;
}

std::string Escaped(std::string_view text) {
  std::string out;
  int64_t length = 0;
  ExtError ignored;
  // Any escaping failure gives an empty string, and its error is discarded.
  if (!EscapeXml(text.data(), static_cast<int64_t>(text.size()), &out, &length, &ignored)) return "";
  return out;
}

/// The cleaning every value of a collector file goes through: the filter's
/// byte removal, the conversion into UTF-8, carriage returns dropped.
class ValueCleaner {
 public:
  ValueCleaner(const DocumentSettings& settings, WriteFailure* failure, ExtError* error)
      : settings_(settings), failure_(failure), error_(error) {}

  /// Before the conversion: bytes of 0x80 and above go with either filter.
  void Before(std::string* bytes) const {
    // Both filters include this step, since the strict one is cumulative.
    if (settings_.filter != DocumentFilter::kNone) RemoveNonAscii(*bytes);
  }
  /// After the conversion: carriage returns and, with the strict filter,
  /// every unprintable byte.
  void After(std::string_view bytes, std::string* out) const {
    // Only the bytes appended by this call are filtered; whatever out already held is left
    // untouched.
    std::size_t start = out->size();
    AppendWithoutCr(bytes, out);
    if (settings_.filter == DocumentFilter::kRemoveUnprintable) {
      std::string tail = out->substr(start);
      RemoveUnprintable(tail);
      out->resize(start);
      out->append(tail);
    }
  }
  /// One whole value of the header.
  int Value(std::string_view raw, bool fromCollector, std::string* out) {
    // Each value is converted as a complete unit: Convert then Finish. On failure the converter
    // fills *error_ and *failure_ becomes kConversion. out is cleared first, so it ends holding
    // only this value.
    std::string bytes(raw);
    Before(&bytes);
    std::string converted;
    // Values not from the collector skip the converter but still go through both cleaning steps.
    if (fromCollector && settings_.converter != nullptr) {
      if (!settings_.converter->Convert(bytes, &converted, error_) || !settings_.converter->Finish(&converted, error_)) {
        *failure_ = WriteFailure::kConversion;
        return 0;
      }
    } else {
      converted = std::move(bytes);
    }
    out->clear();
    After(converted, out);
    return 1;
  }

 private:
  const DocumentSettings& settings_;
  WriteFailure* failure_;
  ExtError* error_;
};

/// The document head: declaration, document type with the DTD lines.
void PutHead(DocumentOut& out, const char* root, const DocumentSettings& settings) {
  out.Put("<?xml version=\"1.0\"?>\n");
  char line[64];
  // Writes "<!DOCTYPE root [", then each DTD line, then "]>", so the DTD becomes the internal
  // subset.
  std::snprintf(line, sizeof line, "<%cDOCTYPE %s %c\n", '!', root, '[');
  out.Put(line);
  for (const std::string& dtdLine : settings.dtdLines) {
    out.Put(dtdLine);
    out.Put("\n");
  }
  std::snprintf(line, sizeof line, "%c>\n", ']');
  out.Put(line);
}

// With cdata the value goes raw into a CDATA section with "]]>" split; otherwise it is
// entity-escaped.
void PutSimple(DocumentOut& out, const char* element, std::string_view value, bool cdata) {
  out.Put("<");
  out.Put(element);
  out.Put(">");
  if (cdata) {
    out.Put("<![CDATA[");
    out.Put(SafeCData(value));
    out.Put("]]>");
  } else {
    out.Put(Escaped(value));
  }
  out.Put("</");
  out.Put(element);
  out.Put(">\n");
}

/// The elements of one format node at level (from 1) and its children.
int PutFormatNode(DocumentOut& out, const FormatNode& node, int level, ValueCleaner& cleaner) {
  std::string name;
  std::string value;
  // The name is cleaned here and escaped again below, because it stands in an attribute.
  if (!cleaner.Value(node.name, true, &name)) return 0;
  if (node.value && !cleaner.Value(*node.value, true, &value)) return 0;
  char tag[64];
  std::snprintf(tag, sizeof tag, "o_col_kl%d", level);
  out.Put("<");
  out.Put(tag);
  out.Put(" ");
  out.Put(tag);
  out.Put("_name=\"");
  out.Put(Escaped(name));
  out.Put("\">\n");
  char valueTag[80];
  std::snprintf(valueTag, sizeof valueTag, "o_col_kl%d_value", level);
  PutSimple(out, valueTag, value, true);
  for (const FormatNode& child : node.children) {
    if (!PutFormatNode(out, child, level + 1, cleaner)) return 0;
  }
  out.Put("</");
  out.Put(tag);
  out.Put(">\n");
  return 1;
}

/// One "<element attribute="name"><![CDATA[value]]></element>" line.
void PutPairLine(DocumentOut& out, const char* element, const char* attribute, const std::string& name,
                 const std::string& value) {
  out.Put("<");
  out.Put(element);
  out.Put(" ");
  out.Put(attribute);
  out.Put("=\"");
  out.Put(Escaped(name));
  out.Put("\"><![CDATA[");
  out.Put(SafeCData(value));
  out.Put("]]></");
  out.Put(element);
  out.Put(">\n");
}

// Stops at the first value that fails; the lines already written stay in the document.
int PutPairs(DocumentOut& out, const char* element, const char* attribute, const std::vector<HeaderPair>& pairs,
             bool fromCollector, ValueCleaner& cleaner) {
  for (const HeaderPair& pair : pairs) {
    std::string name;
    std::string value;
    if (!cleaner.Value(pair.name, fromCollector, &name) || !cleaner.Value(pair.value, fromCollector, &value)) {
      return 0;
    }
    PutPairLine(out, element, attribute, name, value);
  }
  return 1;
}

// A header without columns writes no o_columns element. Columns are numbered from 1 in header
// order, which matches their COL_ numbers.
int PutColumns(DocumentOut& out, const CollectorHeader& header, ValueCleaner& cleaner) {
  if (header.columns.empty()) return 1;
  out.Put("<o_columns o_col_total=\"" + std::to_string(header.columns.size()) + "\">\n");
  long number = 0;
  for (const CollectorColumn& column : header.columns) {
    out.Put("<o_column o_col_nr=\"" + std::to_string(++number) + "\">\n");
    std::string value;
    if (!cleaner.Value(column.name, true, &value)) return 0;
    PutSimple(out, "o_col_name", value, true);
    if (!cleaner.Value(column.format, true, &value)) return 0;
    // The format is the only column value written escaped rather than as CDATA.
    PutSimple(out, "o_col_format", value, false);
    if (!cleaner.Value(column.description, true, &value)) return 0;
    PutSimple(out, "o_col_desc", value, true);
    // The format tree and the per-language descriptions appear only when present.
    if (!column.formatOrg.empty()) {
      out.Put("<o_col_format_org>\n");
      for (const FormatNode& node : column.formatOrg) {
        if (!PutFormatNode(out, node, 1, cleaner)) return 0;
      }
      out.Put("</o_col_format_org>\n");
    }
    if (!column.descriptions.empty()) {
      out.Put("<o_col_descrs>\n");
      if (!PutPairs(out, "o_col_descr", "o_col_descr_lang", column.descriptions, true, cleaner)) return 0;
      out.Put("</o_col_descrs>\n");
    }
    out.Put("</o_column>\n");
  }
  out.Put("</o_columns>\n");
  return 1;
}

/// Streams a collector file through the cleaning and the conversion into
/// sink; stops at the first NUL byte when stopAtNul.
/// With keepCr the carriage returns and the printable-only cleaning are
/// left to the sink, which knows where the fields are.
int StreamCleaned(const char* path, bool stopAtNul, bool keepCr, const DocumentSettings& settings,
                  ValueCleaner& cleaner, const std::function<void(std::string_view)>& sink, WriteFailure* failure,
                  ExtError* error) {
  // Data path: StreamCollectorFile reads a piece, it is optionally cut at a NUL, filtered by
  // Before, passed through the converter (or straight on), cleaned by After unless keepCr, and
  // handed to sink.
  std::string piece;
  std::string cleaned;
  bool conversionFailed = false;
  // Always returns 1, so the sink can never stop the conversion.
  Utf8StreamConverter::Sink converted = [&](const char* data, std::size_t length, ExtError*) {
    if (keepCr) {
      sink(std::string_view(data, length));
      return 1;
    }
    cleaned.clear();
    cleaner.After(std::string_view(data, length), &cleaned);
    sink(cleaned);
    return 1;
  };
  ExtError conversionError;
  ClearExtError(&conversionError);
  int read = StreamCollectorFile(
      path,
      [&](std::string_view bytes) {
        bool last = false;
        // Bytes after the first NUL are dropped, and returning 0 ends the read after this piece.
        if (stopAtNul) {
          std::size_t nul = bytes.find('\0');
          if (nul != std::string_view::npos) {
            bytes = bytes.substr(0, nul);
            last = true;
          }
        }
        std::string_view input = bytes;
        if (settings.filter != DocumentFilter::kNone) {
          piece.assign(bytes);
          cleaner.Before(&piece);
          input = piece;
        }
        if (settings.converter != nullptr) {
          if (!settings.converter->Convert(input, converted, &conversionError)) {
            conversionFailed = true;
            // A stopped read still makes StreamCollectorFile return 1, so this flag is what
            // reports the conversion failure.
            return 0;
          }
        } else {
          converted(input.data(), input.size(), nullptr);
        }
        return last ? 0 : 1;
      },
      error);
  // Only file errors reach here: open, stat, a non-regular file or read. A missing file has
  // already returned 1 with no data.
  if (!read) {
    *failure = WriteFailure::kWrite;
    return 0;
  }
  // Finish flushes the converter's pending state. It runs after a NUL stop too, but not after a
  // failed Convert.
  if (!conversionFailed && settings.converter != nullptr &&
      !settings.converter->Finish(converted, &conversionError)) {
    conversionFailed = true;
  }
  if (conversionFailed) {
    // The caller's error receives the converter's error.
    if (error != nullptr) *error = conversionError;
    *failure = WriteFailure::kConversion;
    return 0;
  }
  return 1;
}

/// Keeps tab, line feed, the data separators and printable characters.
void RemoveUnprintableKeepSeparators(std::string* bytes) {
  // Compacts in place. The record end 0x01 and field separator 0x02 are kept, so records survive
  // the cleaning.
  std::size_t kept = 0;
  for (char c : *bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\t' || c == '\n' || c == kRecordEnd || c == kFieldSeparator || std::isprint(u)) (*bytes)[kept++] = c;
  }
  bytes->resize(kept);
}

// Applied to each piece read, one at a time.
void RepairBytes(RepairFilter filter, bool keepSeparators, std::string* bytes) {
  switch (filter) {
    case RepairFilter::kReplaceProtectedXmlChars:
      *bytes = Escaped(*bytes);
      break;
    case RepairFilter::kRemoveNonAsciiChars:
      RemoveNonAscii(*bytes);
      break;
    case RepairFilter::kRemoveDangerousChars:
      if (keepSeparators) {
        RemoveUnprintableKeepSeparators(bytes);
      } else {
        RemoveUnprintable(*bytes);
      }
      break;
    case RepairFilter::kRemoveProtectedXmlChars:
      RemoveXmlSpecials(*bytes);
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------- header

std::string HeaderValue(const TText& lines, const std::string& key) {
  // A line equal to the key wins and gives "" even when a longer line came first. Otherwise the
  // first line that begins with the key is used.
  const std::string* prefixed = nullptr;
  for (int64_t i = 0; i < lines.count; ++i) {
    const std::string& line = lines.cells[static_cast<std::size_t>(i)].text;
    if (line.size() == key.size() && line == key) return "";
    // Needs at least one character after the key; a line equal to it is handled above.
    if (prefixed == nullptr && line.size() > key.size() && line.compare(0, key.size(), key) == 0) prefixed = &line;
  }
  if (prefixed == nullptr) return "";
  return StripQuotes(TrimBlanks(std::string_view(*prefixed).substr(key.size())));
}

// Items are cleared first. "a\x02\x02b" at level 0 gives "a", "" and "b", and a trailing separator
// gives a trailing empty item.
int SplitHeaderList(std::string_view text, int level, std::vector<std::string>* items, LcmError* error) {
  items->clear();
  if (level < 0 || level >= kHeaderListLevels) {
    SetLcmError(kHeaderOperation, 12, "", error);
    SetLcmErrorText(kHeaderTooDeepText, error);
    return 0;
  }
  if (text.empty()) return 1;
  char separator = kHeaderListSeparators[level];
  for (;;) {
    std::size_t at = text.find(separator);
    items->emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return 1;
}

// Each level-0 entry must split at 0x03 into exactly two parts. "a\x03b\x03c" and "a" are skipped.
std::vector<HeaderPair> HeaderPairs(std::string_view text) {
  std::vector<HeaderPair> pairs;
  std::vector<std::string> entries;
  std::vector<std::string> parts;
  if (!SplitHeaderList(text, 0, &entries, nullptr)) return pairs;
  for (const std::string& entry : entries) {
    if (!SplitHeaderList(entry, 1, &parts, nullptr) || parts.size() != 2) continue;
    pairs.push_back({parts[0], parts[1]});
  }
  return pairs;
}

int ParseFormatNodes(std::string_view text, std::vector<FormatNode>* nodes, LcmError* error) {
  nodes->clear();
  return NodesAtLevel(text, 0, nodes, error);
}

// Three passes over the lines. The first finds the largest column number, the second indexes every
// COL_ key, and the third builds columns 1 to that number. A column with no lines gets empty
// fields.
int ParseCollectorHeader(const TText& lines, CollectorHeader* header, LcmError* error) {
  *header = CollectorHeader{};
  header->encoding = HeaderValue(lines, kEncodingKey);
  long columns = 0;
  const std::size_t prefixLength = std::strlen(kColumnNamePrefix);
  for (int64_t i = 0; i < lines.count; ++i) {
    const std::string& line = lines.cells[static_cast<std::size_t>(i)].text;
    if (line.compare(0, prefixLength, kColumnNamePrefix) != 0) continue;
    std::size_t equals = line.find('=', prefixLength);
    // Without '=' the rest of the line is parsed. strtol reads only the leading digits, so
    // "COL_NAME_3x=" counts as 3, and a negative number never raises the count.
    std::string digits = line.substr(prefixLength, equals == std::string::npos ? std::string::npos : equals - prefixLength);
    errno = 0;
    char* end = nullptr;
    long n = std::strtol(digits.c_str(), &end, 10);
    if (end == digits.c_str()) continue;
    // More than 100000 columns, or a number out of range, fails with error 74, quoting at most the
    // line's first 64 characters.
    if (errno == ERANGE || n > kMaxHeaderColumns) {
      SetLcmError(kHeaderOperation, 74, line.substr(0, std::min<std::size_t>(line.size(), 64)).c_str(), error);
      return 0;
    }
    columns = std::max(columns, n);
  }
  // The column keys are looked up in an index of the lines' keys, so that
  // many columns cost no more than one pass over the lines each.
  std::map<std::string, std::string> values;
  {
    // A bare "KEY=" line overrides any value line, as in HeaderValue. Otherwise the first line
    // with a key keeps its value.
    std::map<std::string, bool> exactEmpty;
    for (int64_t i = 0; i < lines.count; ++i) {
      const std::string& line = lines.cells[static_cast<std::size_t>(i)].text;
      if (line.compare(0, 4, "COL_") != 0) continue;
      std::size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      std::string key = line.substr(0, equals + 1);
      if (line.size() == key.size()) {
        exactEmpty[key] = true;
      } else if (!values.count(key)) {
        values[key] = StripQuotes(TrimBlanks(std::string_view(line).substr(key.size())));
      }
    }
    for (const auto& [key, empty] : exactEmpty) values[key].clear();
  }
  // A key absent from the index gives an empty string.
  auto lookup = [&](const char* format, long column) {
    auto found = values.find(KeyFor(format, column));
    return found == values.end() ? std::string() : found->second;
  };
  for (long column = 1; column <= columns; ++column) {
    CollectorColumn entry;
    entry.name = lookup(kColumnNameKey, column);
    entry.description = lookup(kColumnDescKey, column);
    entry.format = lookup(kColumnFormatKey, column);
    entry.descriptions = HeaderPairs(lookup(kColumnDescsKey, column));
    // A format tree nested too deep fails the whole header.
    if (!ParseFormatNodes(lookup(kColumnFormatOrgKey, column), &entry.formatOrg, error)) return 0;
    header->columns.push_back(std::move(entry));
  }
  return 1;
}

// ---------------------------------------------------------------- data records

namespace {
// Markup before a record's first field, between two fields, and after the last field.
constexpr std::string_view kRecordOpen = "<o_r>\n<o_f><![CDATA[";
constexpr std::string_view kFieldNext = "]]></o_f>\n<o_f><![CDATA[";
constexpr std::string_view kRecordClose = "]]></o_f>\n</o_r>\n";
}  // namespace

// inRecord_ lasts across calls, so a piece may end anywhere, even inside a field. A record opens
// only at the next data byte, so data ending in 0x01 adds no empty record. For example,
// "a\x02b\x01" gives one o_r element with two o_f fields, a and b.
void RecordMarkup::Feed(std::string_view bytes, std::string* out) {
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  while (p < end) {
    if (!inRecord_) {
      out->append(kRecordOpen);
      inRecord_ = true;
    }
    // Every byte above CR is data; below it only the separators and CR
    // themselves are special.
    const char* q = p;
    while (q < end) {
      unsigned char c = static_cast<unsigned char>(*q);
      // A CR stops the scan like a separator but adds no markup, so it is dropped.
      if (c > '\r' || (c != kRecordEnd && c != kFieldSeparator && c != '\r')) {
        ++q;
        continue;
      }
      break;
    }
    AppendField(p, q, out);
    // The piece ended inside a field, which stays open for the next call.
    if (q == end) break;
    if (*q == kFieldSeparator) {
      out->append(kFieldNext);
    } else if (*q == kRecordEnd) {
      out->append(kRecordClose);
      inRecord_ = false;
    }
    p = q + 1;
  }
}

// The strict cleaning applies to each fragment, which the separators never reach.
void RecordMarkup::AppendField(const char* begin, const char* end, std::string* out) const {
  if (!printableOnly_) {
    out->append(begin, static_cast<std::size_t>(end - begin));
    return;
  }
  std::string field(begin, static_cast<std::size_t>(end - begin));
  RemoveUnprintable(field);
  out->append(field);
}

// Empty data gives no record at all.
void RecordMarkup::Finish(std::string* out) {
  if (inRecord_) {
    out->append(kRecordClose);
    inRecord_ = false;
  }
}

// ---------------------------------------------------------------- documents

std::string EffectiveEncodingList(const std::string& headerEncoding, const std::string& defaultList,
                                  const std::string& declaredName) {
  // The header's list wins. Otherwise every entry that is LX_ENCODING or starts with
  // "LX_ENCODING\x03" becomes "LX_ENCODING\x03" plus declaredName; if there is none, that entry is
  // appended. For example, "A\x03x\x02LX_ENCODING\x03old" with UTF-8 gives
  // "A\x03x\x02LX_ENCODING\x03UTF-8".
  if (!headerEncoding.empty()) return headerEncoding;
  if (declaredName.empty()) return defaultList;
  std::string entry = std::string(kLxEncoding) + kHeaderListSeparators[1] + declaredName;
  if (defaultList.empty()) return entry;
  std::vector<std::string> entries;
  // Level 0 is always valid, so the result needs no check.
  SplitHeaderList(defaultList, 0, &entries, nullptr);
  bool replaced = false;
  const std::string prefix = std::string(kLxEncoding) + kHeaderListSeparators[1];
  for (std::string& item : entries) {
    if (item.compare(0, prefix.size(), prefix) == 0 || item == kLxEncoding) {
      item = entry;
      replaced = true;
    }
  }
  if (!replaced) entries.push_back(entry);
  std::string joined;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) joined += kHeaderListSeparators[0];
    joined += entries[i];
  }
  return joined;
}

// *failure is shared with the cleaner, so a conversion failure in any value lands there. After a
// header or column failure the records are skipped, but the closing tags are still written.
int WriteOutputDocument(const char* path, const DocumentSettings& settings, const CollectorHeader& header,
                        const char* dataFile, WriteFailure* failure, ExtError* error) {
  ClearExtError(error);
  *failure = WriteFailure::kNone;
  DocumentOut out(path, error);
  if (!out.Open()) {
    *failure = WriteFailure::kWrite;
    return 0;
  }
  ValueCleaner cleaner(settings, failure, error);
  PutHead(out, "output", settings);
  out.Put("<output o_q_nr=\"" + Escaped(settings.questionNumber) + "\" o_version=\"" +
          Escaped(settings.questionVersion) + "\">\n");

  bool fromHeader = !header.encoding.empty();
  // Only the header's encoding values pass through the converter.
  std::vector<HeaderPair> encoding = HeaderPairs(fromHeader ? header.encoding : settings.encodingList);
  std::string encodingText = fromHeader ? header.encoding : settings.encodingList;
  bool ok = true;
  if (!encodingText.empty()) {
    out.Put("<o_encoding>\n");
    ok = PutPairs(out, "o_enc_value", "o_enc_name", encoding, fromHeader, cleaner);
    out.Put("</o_encoding>\n");
  }
  ok = ok && PutColumns(out, header, cleaner);

  out.Put("<o_records>\n");
  if (ok) {
    // keepCr hands the converted bytes to RecordMarkup untouched. It drops CR itself and filters
    // each field, so the separators 0x01 and 0x02 are not removed by the printable-only cleaning.
    RecordMarkup records(settings.filter == DocumentFilter::kRemoveUnprintable);
    ok = StreamCleaned(
             dataFile, false, true, settings, cleaner,
             [&](std::string_view bytes) {
               // Appends straight into the document buffer; Check writes it out once it is full.
               records.Feed(bytes, out.buffer());
               out.Check();
             },
             failure, error) != 0;
    // Also a document cut short by a failure gets its closing tags.
    records.Finish(out.buffer());
  }
  out.Put("</o_records>\n</output>\n");
  if (!out.Close()) {
    *failure = WriteFailure::kWrite;
    return 0;
  }
  // A failure that set no reason is reported as a write failure.
  if (!ok && *failure == WriteFailure::kNone) *failure = WriteFailure::kWrite;
  return ok ? 1 : 0;
}

int WriteLogDocument(const char* path, const DocumentSettings& settings, const char* logFile,
                     WriteFailure* failure, ExtError* error) {
  ClearExtError(error);
  *failure = WriteFailure::kNone;
  DocumentOut out(path, error);
  if (!out.Open()) {
    *failure = WriteFailure::kWrite;
    return 0;
  }
  ValueCleaner cleaner(settings, failure, error);
  PutHead(out, "log", settings);
  out.Put("<log>\n<![CDATA[");
  char last = '\n';
  bool any = false;
  // The log is cut at its first NUL and cleaned fully, CR included, before reaching out.
  int ok = StreamCleaned(
      logFile, true, false, settings, cleaner,
      [&](std::string_view bytes) {
        if (bytes.empty()) return;
        out.Put(bytes);
        last = bytes.back();
        any = true;
      },
      failure, error);
  // "]]>" and the closing tag stand on lines of their own.
  if (any && last != '\n') out.Put("\n");
  out.Put("]]>\n</log>\n");
  if (!out.Close()) {
    *failure = WriteFailure::kWrite;
    return 0;
  }
  // A close failure overrides this result; otherwise the stream's result and *failure stand.
  return ok;
}

// ---------------------------------------------------------------- collector files

int StreamCollectorFile(const char* path, const std::function<int(std::string_view)>& reader, ExtError* error) {
  // No path, or an empty one, reads as an empty file.
  if (path == nullptr || *path == '\0') return 1;
  FdCloser file;
  // O_NONBLOCK keeps the open of a FIFO from waiting; such a file is then refused below.
  file.fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (file.fd < 0) {
    if (errno == ENOENT) return 1;
    SetExtError(errno, path, error);
    return 0;
  }
  struct stat info;
  if (::fstat(file.fd, &info) != 0) {
    SetExtError(errno, path, error);
    return 0;
  }
  if (!S_ISREG(info.st_mode)) {
    // A non-regular file is reported as ENOENT with its own message.
    SetExtError(ENOENT, path, error);
    SetExtErrorMessage(kNotARegularFile, error);
    return 0;
  }
  std::unique_ptr<char[]> buffer(new char[kCollectorReadSize]);
  for (;;) {
    ssize_t n = ::read(file.fd, buffer.get(), kCollectorReadSize);
    // EAGAIN is retried as well as EINTR.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      SetExtError(errno, path, error);
      return 0;
    }
    if (n == 0) return 1;
    if (!reader(std::string_view(buffer.get(), static_cast<std::size_t>(n)))) return 1;
  }
}

int RepairCollectorFile(const char* path, RepairFilter filter, bool keepSeparators, ExtError* error) {
  ClearExtError(error);
  struct stat info;
  // A path that lstat cannot reach, for any reason, is left alone with result 1.
  if (path == nullptr || ::lstat(path, &info) != 0) return 1;
  std::string temporary = std::string(path) + ".XXXXXX";
  FdCloser out;
  // The temporary file lies beside path, so the rename below stays within one file system.
  out.fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (out.fd < 0) {
    SetExtError(errno, path, error);
    return 0;
  }
  TempFileGuard guard(temporary);
  ::fchmod(out.fd, info.st_mode & 07777);
  std::string bytes;
  bool written = true;
  int read = StreamCollectorFile(
      path,
      [&](std::string_view piece) {
        bytes.assign(piece);
        RepairBytes(filter, keepSeparators, &bytes);
        written = WriteAll(out.fd, bytes.data(), bytes.size(), path, error) != 0;
        // A failed write stops the read, which still returns 1, so written is checked separately.
        return written ? 1 : 0;
      },
      error);
  if (!read || !written) return 0;
  int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0 || ::rename(temporary.c_str(), path) != 0) {
    SetExtError(errno, path, error);
    return 0;
  }
  // The guard is released only after the rename has succeeded.
  guard.Release();
  return 1;
}
