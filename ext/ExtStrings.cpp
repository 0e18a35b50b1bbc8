// The small string operations every other module uses.  Inside they work on
// std::string_view and std::string; the char* forms are thin wrappers that
// never write past the terminator of the text they were given.

#include "ext/ExtStrings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

#include "ext/ExtErrors.h"

namespace {

// The cast to unsigned char keeps bytes of 128 and above in the range that std::isspace accepts.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Copies a (never longer) result back into the caller's NUL-terminated buffer.
void StoreBack(char* text, const std::string& value) {
  // Callers pass only results no longer than the original text, so the size() bytes plus the
  // terminator fit where the old text and its NUL were.
  std::memcpy(text, value.data(), value.size());
  text[value.size()] = '\0';
}

// Runs an in-place std::string operation that only shortens or keeps the
// length on a NUL-terminated buffer.
template <class Op>
void InPlace(char* text, Op op) {
  // Only the bytes up to the first NUL take part; the operation runs on a std::string copy and the
  // result is written back over the buffer, so "  ab " trimmed becomes "ab" followed by a NUL.
  if (text == nullptr) return;
  std::string value(text);
  op(value);
  StoreBack(text, value);
}

// Removes every byte for which drop() is true; the rest closes up.
template <class Drop>
void EraseIf(std::string& text, Drop drop) {
  // std::remove_if moves the kept bytes forward in their order and erase drops the tail; the
  // unsigned char argument lets filters test values such as c >= 128.
  text.erase(std::remove_if(text.begin(), text.end(), [&](char c) { return drop(static_cast<unsigned char>(c)); }),
             text.end());
}

// The byte filters over a buffer and its length.
template <class Op>
void InPlaceBuffer(char* buffer, int64_t* length, Op op) {
  // A zero or negative length does nothing; the explicit length lets the buffer hold NULs.
  if (buffer == nullptr || length == nullptr || *length <= 0) return;
  std::string value(buffer, static_cast<std::size_t>(*length));
  op(value);
  // The terminator is written only when the text shrank, because an unchanged buffer may be
  // exactly *length bytes long; "a\r\nb" of length 4 after ConvertCrLf becomes "a\nb", a NUL at
  // index 3 and length 3.
  std::memcpy(buffer, value.data(), value.size());
  // There is room for a terminator whenever the text shrank.
  if (value.size() < static_cast<std::size_t>(*length)) buffer[value.size()] = '\0';
  *length = static_cast<int64_t>(value.size());
}

// Case folding is byte for byte, so the copy keeps the length and offsets found in it are offsets
// in the original.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// An empty pattern is found at offset 0.
int64_t First(std::string_view text, std::string_view pattern) {
  auto pos = text.find(pattern);
  return pos == std::string_view::npos ? -1 : static_cast<int64_t>(pos);
}

// An empty pattern is found at the end: "abc" gives 3.
int64_t Last(std::string_view text, std::string_view pattern) {
  if (pattern.size() > text.size()) return -1;
  auto pos = text.rfind(pattern);
  return pos == std::string_view::npos ? -1 : static_cast<int64_t>(pos);
}

// The loop removes nested pairs: ""x"" becomes x, "" becomes empty, and a lone quote stays because
// it is shorter than 2.
void StripEnclosing(std::string& text, char quote) {
  while (text.size() >= 2 && text.front() == quote && text.back() == quote) text = text.substr(1, text.size() - 2);
}

// The process-wide format ring: kFormatRingCount buffers of kFormatRingSize
// bytes, allocated together on first use and owned by FormatRing alone.
std::unique_ptr<char[]> formatRing;
// Index of the ring buffer the next FormatRing call hands out, always 0 to kFormatRingCount - 1.
int formatRingNext = 0;

}  // namespace

// ---------------------------------------------------------------- searching

int64_t FindFirst(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return -1;
  return First(text, pattern);
}

// Both sides are upper-cased copies, so "Data" is found in "MYDATA" at 2.
int64_t FindFirstNoCase(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return -1;
  return First(Upper(text), Upper(pattern));
}

int64_t FindLast(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return -1;
  return Last(text, pattern);
}

int64_t FindLastNoCase(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return -1;
  return Last(Upper(text), Upper(pattern));
}

// A NULL side compares below any text: (NULL, "x") gives -1, ("x", NULL) gives 1, two NULLs give
// 0.
int CompareCase(int flag, const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  return flag != 0 ? std::strcmp(a, b) : strcasecmp(a, b);
}

int64_t SearchCase(int flag, const char* text, const char* pattern) {
  return flag != 0 ? FindFirst(text, pattern) : FindFirstNoCase(text, pattern);
}

int64_t SearchLastCase(int flag, const char* text, const char* pattern) {
  return flag != 0 ? FindLast(text, pattern) : FindLastNoCase(text, pattern);
}

// -1 also for an empty text or one made only of c; "xxab" with 'x' gives 2.
int64_t FirstNot(const char* text, char c) {
  if (text == nullptr) return -1;
  auto pos = std::string_view(text).find_first_not_of(c);
  return pos == std::string_view::npos ? -1 : static_cast<int64_t>(pos);
}

int64_t LastNot(const char* text, char c) {
  if (text == nullptr) return -1;
  auto pos = std::string_view(text).find_last_not_of(c);
  return pos == std::string_view::npos ? -1 : static_cast<int64_t>(pos);
}

namespace {
// Scans forward until the terminator, returning the first index whose byte satisfies pred.
template <class Pred>
int64_t FirstWhere(const char* text, Pred pred) {
  if (text == nullptr) return -1;
  for (int64_t i = 0; text[i] != '\0'; ++i)
    if (pred(text[i])) return i;
  return -1;
}
// Starts at strlen - 1, so an empty text skips the loop and gives -1.
template <class Pred>
int64_t LastWhere(const char* text, Pred pred) {
  if (text == nullptr) return -1;
  for (int64_t i = static_cast<int64_t>(std::strlen(text)) - 1; i >= 0; --i)
    if (pred(text[i])) return i;
  return -1;
}
}  // namespace

// An all-whitespace or empty text gives -1, which IsBlank relies on.
int64_t FirstNonSpace(const char* text) { return FirstWhere(text, [](char c) { return !IsSpace(c); }); }
int64_t FirstSpace(const char* text) { return FirstWhere(text, IsSpace); }
int64_t LastNonSpace(const char* text) { return LastWhere(text, [](char c) { return !IsSpace(c); }); }
int64_t LastSpace(const char* text) { return LastWhere(text, IsSpace); }

// An empty text gives 0; only NULL gives -1.
int64_t CountChar(const char* text, char c) {
  if (text == nullptr) return -1;
  std::string_view view(text);
  return static_cast<int64_t>(std::count(view.begin(), view.end(), c));
}

// A trailing line feed counts as starting another line: "a\n" gives 2 and "" gives 1.
int64_t CountLines(const char* text) {
  if (text == nullptr) return -1;
  return CountChar(text, '\n') + 1;
}

// ---------------------------------------------------------------- case, trimming, quoting

void ToUpper(std::string& text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}
void ToLower(std::string& text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
// The char* forms go through InPlace, which is sound here because case mapping keeps the length.
void ToUpper(char* text) { InPlace(text, [](std::string& s) { ToUpper(s); }); }
void ToLower(char* text) { InPlace(text, [](std::string& s) { ToLower(s); }); }

// NULL gives an empty string rather than none.
std::string ToUpperCopy(const char* text) {
  std::string out = text != nullptr ? text : "";
  ToUpper(out);
  return out;
}
std::string ToLowerCopy(const char* text) {
  std::string out = text != nullptr ? text : "";
  ToLower(out);
  return out;
}

// An all-whitespace text has no match, so the iterator is end() and everything is erased.
void TrimLeft(std::string& text) {
  auto it = std::find_if(text.begin(), text.end(), [](char c) { return !IsSpace(c); });
  text.erase(text.begin(), it);
}
void TrimRight(std::string& text) {
  while (!text.empty() && IsSpace(text.back())) text.pop_back();
}
// Trimming the right first leaves fewer bytes for the erase at the front to move.
void Trim(std::string& text) {
  TrimRight(text);
  TrimLeft(text);
}
void TrimBlanks(std::string& text) {
  // find_first_not_of gives npos for an all-space text; std::min clamps it to the size so "   " is
  // erased whole; tabs are not trimmed.
  text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
  TrimRightBlanks(text);
}
void TrimRightBlanks(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
}
void Trim(char* text) { InPlace(text, [](std::string& s) { Trim(s); }); }
void TrimLeft(char* text) { InPlace(text, [](std::string& s) { TrimLeft(s); }); }
void TrimRight(char* text) { InPlace(text, [](std::string& s) { TrimRight(s); }); }
void TrimBlanks(char* text) { InPlace(text, [](std::string& s) { TrimBlanks(s); }); }
void TrimRightBlanks(char* text) { InPlace(text, [](std::string& s) { TrimRightBlanks(s); }); }

// NULL and empty text both count as blank, since FirstNonSpace gives -1 for them.
int IsBlank(const char* text) { return FirstNonSpace(text) < 0 ? 1 : 0; }

int StartsWithChar(char c, const char* text) {
  int64_t first = FirstNonSpace(text);
  // first >= 0 implies a non-NULL text, so indexing is reached only for a real text; "  # x" with
  // '#' gives 1.
  return first >= 0 && text[first] == c ? 1 : 0;
}

// Without c the text is left unchanged.
void CutAtChar(char c, std::string& text) {
  auto pos = text.find(c);
  if (pos != std::string::npos) text.resize(pos);
}
// Writes the terminator directly at the hit, with no copy.
void CutAtChar(char c, char* text) {
  if (text == nullptr) return;
  if (char* hit = std::strchr(text, c); hit != nullptr) *hit = '\0';
}

void StripQuotes(std::string& text) { StripEnclosing(text, '"'); }
void StripSingleQuotes(std::string& text) { StripEnclosing(text, '\''); }
void StripQuotes(char* text) { InPlace(text, [](std::string& s) { StripQuotes(s); }); }
void StripSingleQuotes(char* text) { InPlace(text, [](std::string& s) { StripSingleQuotes(s); }); }

// Lengthens the text, which is why no char* form exists.
void Quote(std::string& text) { text = '"' + text + '"'; }
// Only a space or tab triggers quoting, and a text that already has quotes is enclosed again.
void QuoteIfBlank(std::string& text) {
  if (text.find_first_of(" \t") != std::string::npos) Quote(text);
}

// Spaces inside double quotes are copied as they are; each run of spaces outside them becomes one
// replacement: 'a  b"c  d"' with '_' gives 'a_b"c  d"'.
std::string CollapseBlanks(char replacement, const char* text) {
  std::string out;
  if (text == nullptr) return out;
  bool inQuotes = false;
  char previous = '\0';
  for (const char* p = text; *p != '\0'; ++p) {
    char c = *p;
    // The quote is toggled before the space test and is itself copied.
    if (c == '"') inQuotes = !inQuotes;
    if (c == ' ' && !inQuotes) {
      if (previous != ' ') out += replacement;
    } else {
      out += c;
    }
    // previous holds the original byte, not the replacement, so a run is detected even when the
    // replacement is not a space.
    previous = c;
  }
  return out;
}

// ---------------------------------------------------------------- line ends and byte filters

void RemoveLineFeeds(std::string& text) { EraseIf(text, [](unsigned char c) { return c == '\n'; }); }
void RemoveCarriageReturns(std::string& text) { EraseIf(text, [](unsigned char c) { return c == '\r'; }); }
// Line feeds and carriage returns go regardless of pairing, so CR LF, LF and a lone CR all
// disappear.
void RemoveLineEnds(std::string& text) { EraseIf(text, [](unsigned char c) { return c == '\n' || c == '\r'; }); }
void RemoveLineFeeds(char* text) { InPlace(text, [](std::string& s) { RemoveLineFeeds(s); }); }
void RemoveCarriageReturns(char* text) { InPlace(text, [](std::string& s) { RemoveCarriageReturns(s); }); }
void RemoveLineEnds(char* text) { InPlace(text, [](std::string& s) { RemoveLineEnds(s); }); }

// Keeps the length: CR LF becomes two spaces.
void LineEndsToBlanks(std::string& text) { std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' '); }
void ControlsToBlanks(std::string& text) {
  // Covers bytes 1 to 31 only; 127 stays.
  std::replace_if(text.begin(), text.end(), [](char c) { return c != '\0' && static_cast<unsigned char>(c) <= 31; }, ' ');
}
void LineEndsToBlanks(char* text) { InPlace(text, [](std::string& s) { LineEndsToBlanks(s); }); }
void ControlsToBlanks(char* text) { InPlace(text, [](std::string& s) { ControlsToBlanks(s); }); }

// Each line end grows the output by one byte: "a\r\nb" becomes the 6 bytes a\r\nb with literal
// backslashes.
std::string EscapeLineEnds(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n')
      out += "\\n";
    else if (*p == '\r')
      out += "\\r";
    else
      out += *p;
  }
  return out;
}

// std::iscntrl in the C locale also covers 127, unlike ControlsToBlanks.
void RemoveControls(std::string& text) { EraseIf(text, [](unsigned char c) { return std::iscntrl(c) != 0; }); }
void RemoveControlsKeepLines(std::string& text) {
  // A carriage return is dropped while the line feed stays, so CR LF becomes LF.
  EraseIf(text, [](unsigned char c) { return std::iscntrl(c) != 0 && c != '\t' && c != '\n'; });
}
void RemoveControls(char* text) { InPlace(text, [](std::string& s) { RemoveControls(s); }); }
void RemoveControlsKeepLines(char* text) { InPlace(text, [](std::string& s) { RemoveControlsKeepLines(s); }); }

namespace {
// The five characters that EscapeXml turns into entity references.
bool IsXmlSpecial(unsigned char c) { return c == '"' || c == '&' || c == '\'' || c == '<' || c == '>'; }
}  // namespace

void RemoveNonAscii(std::string& buffer) { EraseIf(buffer, [](unsigned char c) { return c >= 128; }); }
void RemoveUnprintable(std::string& buffer) {
  // Tab and line feed are kept explicitly because isprint rejects them; carriage return is
  // removed.
  EraseIf(buffer, [](unsigned char c) { return !(c == '\t' || c == '\n' || std::isprint(c) != 0); });
}
void RemoveXmlSpecials(std::string& buffer) { EraseIf(buffer, IsXmlSpecial); }
// A single forward pass with a write index that never passes the read index; a CR goes only when
// an LF follows it, so a lone or trailing CR stays and "a\r\r\nb" becomes "a\r\nb".
void ConvertCrLf(std::string& buffer) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    if (buffer[i] == '\r' && i + 1 < buffer.size() && buffer[i + 1] == '\n') continue;
    buffer[out++] = buffer[i];
  }
  buffer.resize(out);
}
// The buffer forms take an explicit length, so NULs inside the data are filtered like any other
// byte.
void RemoveNonAscii(char* buffer, int64_t* length) { InPlaceBuffer(buffer, length, [](std::string& s) { RemoveNonAscii(s); }); }
void RemoveUnprintable(char* buffer, int64_t* length) {
  InPlaceBuffer(buffer, length, [](std::string& s) { RemoveUnprintable(s); });
}
void RemoveXmlSpecials(char* buffer, int64_t* length) {
  InPlaceBuffer(buffer, length, [](std::string& s) { RemoveXmlSpecials(s); });
}
void ConvertCrLf(char* buffer, int64_t* length) { InPlaceBuffer(buffer, length, [](std::string& s) { ConvertCrLf(s); }); }

// error, out and outLength are reset first; a NULL out returns 0 without setting an error.
int EscapeXml(const char* data, int64_t length, std::string* out, int64_t* outLength, ExtError* error) {
  if (error != nullptr) ClearExtError(error);
  if (out != nullptr) out->clear();
  if (outLength != nullptr) *outLength = 0;
  if (out == nullptr) return 0;
  // NULL data or a length of zero or less succeeds with an empty result.
  if (data == nullptr || length <= 0) return 1;
  try {
    std::string result;
    // The escaped text is never shorter than the input, so length is a lower bound for the
    // reservation.
    result.reserve(static_cast<std::size_t>(length));
    for (int64_t i = 0; i < length; ++i) {
      switch (data[i]) {
        case '"': result += "&quot;"; break;
        case '&': result += "&amp;"; break;
        case '\'': result += "&apos;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        // Any other byte, NUL included, is copied as is; "a<b" of length 3 gives "a&lt;b" and
        // outLength 6.
        default: result += data[i];
      }
    }
    *out = std::move(result);
  } catch (const std::bad_alloc&) {
    // out holds no partial result after a failed allocation.
    out->clear();
    if (error != nullptr) SetExtError(ENOMEM, "AllocMemory", error);
    return 0;
  }
  if (outLength != nullptr) *outLength = static_cast<int64_t>(out->size());
  return 1;
}

int IsPlainName(const char* name) {
  if (name == nullptr) return 0;
  std::string_view view(name);
  // Empty names and names of more than 256 characters are rejected before the character test.
  if (view.empty() || view.size() > kPlainNameMax) return 0;
  for (char c : view) {
    // Hyphens, slashes and other punctuation fail: "my db.v2" gives 1, "a-b" gives 0.
    if (!(std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.' || c == ' ')) return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- paths

std::string BaseName(const char* path) {
  if (path == nullptr) return {};
  std::string_view view(path);
  auto slash = view.rfind('/');
  // A trailing slash gives an empty base name: "dir/" gives "".
  return std::string(slash == std::string_view::npos ? view : view.substr(slash + 1));
}

std::string DirName(const char* path) {
  if (path == nullptr) return {};
  std::string_view view(path);
  auto slash = view.rfind('/');
  // A path whose only slash is the first character gives an empty directory: "/x" gives "".
  return slash == std::string_view::npos ? std::string() : std::string(view.substr(0, slash));
}

std::string Extension(const char* path) {
  if (path == nullptr) return {};
  std::string_view view(path);
  auto dot = view.rfind('.');
  // Searches the whole path from the end: "x.tar.gz" gives "gz".
  return dot == std::string_view::npos ? std::string() : std::string(view.substr(dot + 1));
}

std::string StripExtension(const char* path) {
  if (path == nullptr) return {};
  std::string_view view(path);
  auto dot = view.rfind('.');
  // "x.tar.gz" gives "x.tar".
  return std::string(dot == std::string_view::npos ? view : view.substr(0, dot));
}

std::string ProgramName(const char* path) { return BaseName(path); }

void NormalizeSeparators(std::string& path) { std::replace(path.begin(), path.end(), '\\', '/'); }
void NormalizeDirectory(std::string& path) {
  NormalizeSeparators(path);
  // The count test comes first, so back() is never called on an empty path; "/" and "a/" keep
  // their slash, "/a/" becomes "/a".
  if (std::count(path.begin(), path.end(), '/') > 1 && path.back() == '/') path.pop_back();
}
void NormalizeSeparators(char* path) { InPlace(path, [](std::string& s) { NormalizeSeparators(s); }); }
void NormalizeDirectory(char* path) { InPlace(path, [](std::string& s) { NormalizeDirectory(s); }); }

int JoinSearchPath(const char* directory, const char* list, std::string* out, ExtError* error) {
  if (error != nullptr) ClearExtError(error);
  // A NULL out returns 0 without setting an error.
  if (out == nullptr) return 0;
  out->clear();
  std::string_view dir = directory != nullptr ? directory : "";
  std::string_view head = list != nullptr ? list : "";
  std::size_t limit = kSearchPathMax;
  std::string result;
  if (dir.empty() || head.empty()) {
    // A single part must leave room for a separator and a later directory.
    limit = kSearchPathMax - 1;
    // With both parts empty the result is empty and the call succeeds.
    result = dir.empty() ? head : dir;
  } else {
    result.reserve(head.size() + 1 + dir.size());
    // A list "/usr/lib" and a directory "/opt/x" give "/usr/lib:/opt/x".
    result.append(head).append(":").append(dir);
  }
  if (result.size() > limit) {
    if (error != nullptr) {
      SetExtError(-1, "", error);
      SetExtErrorMessage("Path too long", error);
    }
    // out stays empty because it was cleared before the join.
    return 0;
  }
  *out = std::move(result);
  return 1;
}

// ---------------------------------------------------------------- time

std::string FormatTime(time_t seconds, const char* format) {
  if (format == nullptr) return {};
  struct tm local {};
  // A time that localtime_r cannot convert gives an empty text.
  if (localtime_r(&seconds, &local) == nullptr) return {};
  char buffer[kTimeTextSize];
  // strftime returns 0 when the result does not fit, so n is 0 and the text is empty.
  std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, n);
}

std::string FormatNow(const char* format) { return FormatTime(std::time(nullptr), format); }

std::string FormatStamp17(time_t seconds, int milliseconds) {
  char ms[16];
  // "%03d" pads to three digits, so 7 milliseconds give "007" and the 14-digit stamp becomes 17
  // digits.
  std::snprintf(ms, sizeof ms, "%03d", milliseconds);
  return FormatTime(seconds, kCompactStampFormat) + ms;
}

std::string FormatNowStamp17() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  // Whole milliseconds, 0 to 999, from the nanosecond part.
  return FormatStamp17(now.tv_sec, static_cast<int>(now.tv_nsec / 1000000));
}

// ---------------------------------------------------------------- misc

std::optional<std::string> ReplaceAll(const char* pattern, const char* replacement, const char* text) {
  if (text == nullptr) return std::nullopt;
  // The empty-pattern guard matters: find of an empty pattern matches at 0 and remove_prefix(0)
  // would never advance.
  if (pattern == nullptr || *pattern == '\0' || replacement == nullptr || *text == '\0') return std::string(text);
  std::string_view rest(text);
  std::string_view what(pattern);
  std::string out;
  out.reserve(rest.size());
  // Each search starts after the previous match, so "aa" in "aaa" replaced by "b" gives "ba".
  for (auto hit = rest.find(what); hit != std::string_view::npos; hit = rest.find(what)) {
    out.append(rest.substr(0, hit)).append(replacement);
    rest.remove_prefix(hit + what.size());
  }
  out.append(rest);
  return out;
}

std::string FieldTypeText(int type, int flag, int64_t length, int precision) {
  // Flag 0 gives 'n', 1 gives 'y', any other '?'; type 2, flag 1 and length 40 give
  // "STRING(y,40)".
  char yn = flag == 0 ? 'n' : flag == 1 ? 'y' : '?';
  char buffer[128];
  switch (type) {
    case 1: std::snprintf(buffer, sizeof buffer, "BOOLEAN(%c)", yn); break;
    case 2: std::snprintf(buffer, sizeof buffer, "STRING(%c,%lld)", yn, static_cast<long long>(length)); break;
    case 3: std::snprintf(buffer, sizeof buffer, "LONG(%c)", yn); break;
    case 4: std::snprintf(buffer, sizeof buffer, "DOUBLE(%c,%d)", yn, precision); break;
    case 5: std::snprintf(buffer, sizeof buffer, "DATE(%c)", yn); break;
    case 6: std::snprintf(buffer, sizeof buffer, "BIN(%c)", yn); break;
    default: std::snprintf(buffer, sizeof buffer, "UNKNOWN(%c)", yn); break;
  }
  return buffer;
}

const char* FormatRing(const char* format, ...) {
  // The buffers are allocated together on the first call and kept until the process ends.
  if (!formatRing) formatRing = std::make_unique<char[]>(kFormatRingCount * kFormatRingSize);
  char* buffer = formatRing.get() + static_cast<std::size_t>(formatRingNext) * kFormatRingSize;
  // The index advances before formatting, so a returned text is overwritten only after
  // kFormatRingCount - 1 further calls.
  formatRingNext = (formatRingNext + 1) % kFormatRingCount;
  buffer[0] = '\0';
  // A NULL format gives an empty text but still uses up a buffer.
  if (format == nullptr) return buffer;
  va_list args;
  va_start(args, format);
  // vsnprintf cuts a longer result instead of writing past the buffer.
  std::vsnprintf(buffer, kFormatRingSize, format, args);
  va_end(args);
  return buffer;
}

int TTextTriple__Create(TTextTriple* triple) {
  if (triple == nullptr) return 0;
  // && stops at the first failed creation, and Free is then called on all three members.
  if (TText__Create(&triple->first) && TText__Create(&triple->second) && TText__Create(&triple->third)) return 1;
  TTextTriple__Free(triple);
  return 0;
}

void TTextTriple__Clear(TTextTriple* triple) {
  if (triple == nullptr) return;
  // Members that hold no buffer are skipped.
  for (TTextPtr* text : {&triple->first, &triple->second, &triple->third})
    if (*text) TText__Clear(text->get());
}

void TTextTriple__Free(TTextTriple* triple) {
  if (triple == nullptr) return;
  // Releases the three members in order.
  TText__Free(&triple->first);
  TText__Free(&triple->second);
  TText__Free(&triple->third);
}
