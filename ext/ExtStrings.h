// The small string operations every other module uses: searching from either
// end, trimming, case folding, quoting, line-end and control-character
// filters, path parts, search-path joining, time stamps, field-type texts,
// name checks and a ring of scratch format buffers.
//
// Every operation accepts NULL and then does nothing, returns -1 or an empty
// result.  In-place operations exist for NUL-terminated buffers (char*) and
// for std::string; none of them writes past the end of the text it is given,
// and those that lengthen a text (Quote) work on std::string only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <optional>
#include <string_view>

#include "containers/TText.h"

struct ExtError;

/// Format ring: this many buffers, used in turn.
inline constexpr int kFormatRingCount = 50;
/// Size of one format ring buffer; a longer result is cut to size - 1 bytes.
inline constexpr std::size_t kFormatRingSize = 4096;
/// Longest result of JoinSearchPath when both parts are given.
inline constexpr std::size_t kSearchPathMax = 1023;
/// Size of the buffer of FormatTime: a result of 256 bytes or more is empty.
inline constexpr std::size_t kTimeTextSize = 256;
/// Longest name accepted by IsPlainName.
inline constexpr std::size_t kPlainNameMax = 256;

/// Fixed time forms of FormatTime / FormatNow.
inline constexpr const char* kTimeFormat = "%H:%M:%S";
inline constexpr const char* kShortDateFormat = "%y-%m-%d";
inline constexpr const char* kDateFormat = "%Y-%m-%d";
inline constexpr const char* kDateTimeFormat = "%Y-%m-%d %H:%M:%S";
inline constexpr const char* kCompactStampFormat = "%Y%m%d%H%M%S";

// ---------------------------------------------------------------- searching

/// Offset of the first occurrence of pattern in text, or -1.
int64_t FindFirst(const char* text, const char* pattern);
/// Same, comparing upper-cased copies.
int64_t FindFirstNoCase(const char* text, const char* pattern);
/// Offset of the last occurrence (searched from length - pattern length
/// downwards), or -1.
int64_t FindLast(const char* text, const char* pattern);
int64_t FindLastNoCase(const char* text, const char* pattern);
/// strcmp when flag is non-zero, else strcasecmp.  NULL sorts first.
int CompareCase(int flag, const char* a, const char* b);
/// FindFirst when flag is non-zero, else FindFirstNoCase.
int64_t SearchCase(int flag, const char* text, const char* pattern);
/// FindLast when flag is non-zero, else FindLastNoCase.
int64_t SearchLastCase(int flag, const char* text, const char* pattern);

/// Index of the first / last character that differs from c, or -1.
int64_t FirstNot(const char* text, char c);
int64_t LastNot(const char* text, char c);
/// Index of the first / last (non-)whitespace character (isspace), or -1.
int64_t FirstNonSpace(const char* text);
int64_t FirstSpace(const char* text);
int64_t LastNonSpace(const char* text);
int64_t LastSpace(const char* text);
/// Number of occurrences of c; -1 for NULL.
int64_t CountChar(const char* text, char c);
/// Number of line feeds + 1; -1 for NULL.
int64_t CountLines(const char* text);

// ---------------------------------------------------------------- case, trimming, quoting

void ToUpper(char* text);
void ToLower(char* text);
void ToUpper(std::string& text);
void ToLower(std::string& text);
std::string ToUpperCopy(const char* text);
std::string ToLowerCopy(const char* text);

/// Leading and trailing whitespace removed; only whitespace becomes empty.
void Trim(char* text);
void Trim(std::string& text);
void TrimLeft(char* text);
void TrimLeft(std::string& text);
void TrimRight(char* text);
void TrimRight(std::string& text);
/// The same for spaces only.
void TrimBlanks(char* text);
void TrimBlanks(std::string& text);
void TrimRightBlanks(char* text);
void TrimRightBlanks(std::string& text);
/// 1 when the text holds no non-whitespace character (NULL too).
int IsBlank(const char* text);
/// 1 when the first non-whitespace character is c (comment tests).
int StartsWithChar(char c, const char* text);
/// Ends the text at the first occurrence of c.
void CutAtChar(char c, char* text);
void CutAtChar(char c, std::string& text);

/// While at least 2 characters long and enclosed in double (single) quotes,
/// removes both quotes.
void StripQuotes(char* text);
void StripQuotes(std::string& text);
void StripSingleQuotes(char* text);
void StripSingleQuotes(std::string& text);
/// Encloses the text in double quotes.
void Quote(std::string& text);
/// Quote only when the text contains a space or a tab.
void QuoteIfBlank(std::string& text);
/// Copy of the text without every space that follows a space outside double
/// quotes; every remaining space outside quotes becomes the replacement.
std::string CollapseBlanks(char replacement, const char* text);

// ---------------------------------------------------------------- line ends and byte filters

void RemoveLineFeeds(char* text);
void RemoveCarriageReturns(char* text);
void RemoveLineEnds(char* text);
void RemoveLineFeeds(std::string& text);
void RemoveCarriageReturns(std::string& text);
void RemoveLineEnds(std::string& text);
/// Line feeds and carriage returns become spaces.
void LineEndsToBlanks(char* text);
void LineEndsToBlanks(std::string& text);
/// Every byte 1..31 becomes a space.
void ControlsToBlanks(char* text);
void ControlsToBlanks(std::string& text);
/// Line feed -> backslash n, carriage return -> backslash r.
std::string EscapeLineEnds(const char* text);
/// Deletes every control character (iscntrl); the KeepLines form keeps tab
/// and line feed.
void RemoveControls(char* text);
void RemoveControls(std::string& text);
void RemoveControlsKeepLines(char* text);
void RemoveControlsKeepLines(std::string& text);

/// Byte filters over a buffer and its length (NULs allowed); each updates
/// the length and, when there is room, leaves a NUL after the kept bytes.
/// Deletes bytes >= 128.
void RemoveNonAscii(char* buffer, int64_t* length);
/// Keeps tab, line feed and printable characters (isprint).
void RemoveUnprintable(char* buffer, int64_t* length);
/// Deletes the characters " & ' < >.
void RemoveXmlSpecials(char* buffer, int64_t* length);
/// CR LF -> LF.
void ConvertCrLf(char* buffer, int64_t* length);
void RemoveNonAscii(std::string& buffer);
void RemoveUnprintable(std::string& buffer);
void RemoveXmlSpecials(std::string& buffer);
void ConvertCrLf(std::string& buffer);
/// Replaces " & ' < > by their predefined XML entity references; other bytes
/// are copied.  out holds exactly the escaped bytes.  NULL data gives an
/// empty result.  1, or 0 with ENOMEM "AllocMemory" when memory runs out.
int EscapeXml(const char* data, int64_t length, std::string* out, int64_t* outLength, ExtError* error);

/// 1 to 256 characters, each a letter, digit, underscore, dot or space.
int IsPlainName(const char* name);

// ---------------------------------------------------------------- paths

/// After the last "/" (the whole path without one).
std::string BaseName(const char* path);
/// Before the last "/" (empty without one).
std::string DirName(const char* path);
/// After the last "." (empty without one).
std::string Extension(const char* path);
/// Before the last "." (the whole path without one).
std::string StripExtension(const char* path);
/// The base name of a program path (argv[0]).
std::string ProgramName(const char* path);
/// Every backslash becomes a slash.
void NormalizeSeparators(char* path);
void NormalizeSeparators(std::string& path);
/// NormalizeSeparators, then one trailing slash removed when the path holds
/// more than one slash.
void NormalizeDirectory(char* path);
void NormalizeDirectory(std::string& path);
/// list + ":" + directory; either alone when the other is empty.  Fails with
/// code -1, empty context and "Path too long" beyond 1023 characters (1022
/// when only one part is given); out is then empty.
int JoinSearchPath(const char* directory, const char* list, std::string* out, ExtError* error);

// ---------------------------------------------------------------- time

/// localtime + strftime; empty when the result needs 256 bytes or more.
std::string FormatTime(time_t seconds, const char* format);
std::string FormatNow(const char* format);
/// The 17-digit stamp: compact stamp + milliseconds as "%03d".
std::string FormatStamp17(time_t seconds, int milliseconds);
std::string FormatNowStamp17();

// ---------------------------------------------------------------- misc

/// Every occurrence of pattern in text replaced by replacement (plain
/// substrings, left to right, no overlaps).  NULL text gives none; a NULL or
/// empty pattern, a NULL replacement or an empty text give a copy.
std::optional<std::string> ReplaceAll(const char* pattern, const char* replacement, const char* text);

/// "BOOLEAN(y)", "STRING(n,40)", ... for a column type, nullable flag, length
/// and precision.
std::string FieldTypeText(int type, int flag, int64_t length, int precision);

/// Formats into the next of 50 process-wide 4096-byte buffers and returns it;
/// the result stays valid for the next 49 calls.  A longer result is cut.
const char* FormatRing(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Three text buffers for parallel columns, created, cleared and freed
/// together.
struct TTextTriple {
  TTextPtr first;
  TTextPtr second;
  TTextPtr third;
};
/// 1, or 0 (all three released) when one cannot be created.
int TTextTriple__Create(TTextTriple* triple);
void TTextTriple__Clear(TTextTriple* triple);
void TTextTriple__Free(TTextTriple* triple);
