// Character-set conversion: maps the many names under which products and
// platforms denote a code page onto one canonical name, and converts
// strings and files into UTF-8 through the conversion library, which is
// loaded at run time ("libiconv-64", found next to the program).  Data that
// is already UTF-8 or plain ASCII takes a filtering shortcut instead.
//
// Code pages are numbered: 1 UTF-8 already (copied), 2 UTF-8 with
// unprintable characters removed, 3 ASCII (bytes >= 128 removed), 4 and 5
// the system default, 6 to 25 the canonical names of kCodePageNames.
//
// The library handle and the cached converters are process-wide; the tool
// kit is single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct ExtError;

/// File name of the conversion library and its three entry points.
inline constexpr const char* kIconvLibrary = "libiconv-64";
inline constexpr const char* kIconvOpenSymbol = "libiconv_open";
inline constexpr const char* kIconvSymbol = "libiconv";
inline constexpr const char* kIconvCloseSymbol = "libiconv_close";
/// Messages of a failed load; "%s" is the library name.
inline constexpr const char* kIconvLoadFailedFormat = "Error loading shared library %s";
inline constexpr const char* kIconvSymbolFailedFormat = "Error loading symbol of library %s";

/// Environment variable naming the system default code page.
inline constexpr const char* kForceDefaultCodePageVariable = "FORCE_ICONV_DEFAULT_CP";
/// The encoding name of data that is UTF-8 already.
inline constexpr const char* kUtf8EncodingName = "LX_UTF8";
/// What every conversion produces.
inline constexpr const char* kUtf8 = "UTF-8";

/// The code-page codes with a meaning of their own.
inline constexpr int kCodePageNone = 0;
inline constexpr int kCodePageUtf8 = 1;
inline constexpr int kCodePageUtf8Printable = 2;
inline constexpr int kCodePageAscii = 3;
inline constexpr int kCodePageFirstNamed = 6;
inline constexpr int kCodePageLastNamed = 25;

/// Output pieces of the conversions.
inline constexpr std::size_t kConvertChunkSize = 8192;
/// Bytes read from a file at a time by ConvertFileToUtf8.
inline constexpr std::size_t kConvertReadSize = 256 * 1024;

/// Loads the library and its entry points, once per process.  A failed
/// dlopen: code -1, context the loader's message, message "Error loading
/// shared library libiconv-64"; a missing entry point: the same with "Error
/// loading symbol of library libiconv-64", and the library is closed again.
/// A failure is retried by the next call.
int LoadIconv(ExtError* error);

/// FORCE_ICONV_DEFAULT_CP when set, else the code set of the environment's
/// locale, else empty.  Read anew at every call.
std::string GetDefaultCodePage();
/// The code of the first alias list (6 .. 25) holding name (compared
/// without regard to case); 0 for none, an empty name or NULL.
int CodePageFromName(const char* name);
/// The canonical name of code (6 .. 25) with *found 1; for any other code
/// the system default with *found 0.  found may be NULL.
std::string CodePageName(int code, int* found);
/// The name for code; else the name for the alias code of name; else the
/// name for the alias code of the system default; else the system default.
std::string ResolveCodePage(int code, const char* name);
/// name equals "LX_UTF8" without regard to case.
int IsUtf8Name(const char* name);

/// Converts text from ResolveCodePage(code, NULL) into UTF-8 in out (size
/// bytes, NUL-terminated).  Codes 1 to 3 copy (2 and 3 filtering as a file
/// conversion does).  NULL or empty text: an empty result.  A result of
/// exactly size bytes loses its last byte to the terminator; a longer one
/// fails with E2BIG.  Failures: errno with the context "ConvertStringToUtf8".
int ConvertStringToUtf8(int code, const char* text, char* out, std::size_t size, ExtError* error);

/// Converts the file source into UTF-8, into target, or onto standard
/// output when target is NULL.  The source code page is ResolveCodePage(code,
/// name).  Codes 1 to 3 and the name "LX_UTF8" copy instead (code 2 keeping
/// only tab, line feed and printable characters, code 3 only ASCII); copying
/// a file onto itself with code 1 changes nothing.  Every line of the result
/// ends with a line feed.
///
/// The source is read in pieces, so its size does not matter; it must be a
/// regular file (opened without blocking).  The result is written to a new
/// file in the target's directory which then replaces the target, so target
/// may be the source itself, and any failure leaves the target (and the
/// source) exactly as they were.  An invalid or incomplete sequence fails
/// with its errno (EILSEQ, EINVAL) and the context "ConvertFileToUtf8".
int ConvertFileToUtf8(const char* name, int code, const char* source, const char* target, ExtError* error);

/// Source forms of the wide-character conversions.
enum WideCharForm : int {
  kWideUcs2 = 0,          // "UCS-2"
  kWideUcs2BigEndian = 1,     // "UCS-2-BE"
  kWideUcs2LittleEndian = 2,  // "UCS-2-LE"
  kWideUcs2Internal = 3,      // "UCS-2-INTERNAL": machine byte order
  kWideWcharT = 4,            // "WCHAR_T"
};
/// Converts length characters of the form's units (2 bytes for the UCS-2
/// forms, 4 for WCHAR_T) into UTF-8 in out as ConvertStringToUtf8 does.
/// Unknown form: code -1, context "ConvertStringWideCharToUtf8".
int ConvertStringWideCharToUtf8(int form, const void* text, int64_t length, char* out, std::size_t size,
                                ExtError* error);
/// Converts a file of the form's units into UTF-8 (target NULL: standard
/// output), skipping a leading byte-order mark.  The file is read whole, up
/// to the document limit of product files.  Unknown form: code -1, context
/// "ConvertFileWideCharToUtf8".
int ConvertFileWideCharToUtf8(int form, const char* source, const char* target, ExtError* error);

/// A converter into UTF-8 for data arriving in pieces (collector files):
/// sequences cut at the end of one piece are completed by the next.  Uses
/// its own converter, not the cached ones.
class Utf8StreamConverter {
 public:
  Utf8StreamConverter() = default;
  ~Utf8StreamConverter();
  Utf8StreamConverter(const Utf8StreamConverter&) = delete;
  Utf8StreamConverter& operator=(const Utf8StreamConverter&) = delete;

  /// Opens a converter from sourceName (LoadIconv first).  Failures: the
  /// load's error, or errno with context.
  int Open(const std::string& sourceName, const char* context, ExtError* error);
  /// Receives the converted bytes; returns 1, or 0 with the error filled.
  using Sink = std::function<int(const char* data, std::size_t length, ExtError* error)>;

  /// Hands the conversion of piece to sink, in pieces of at most
  /// kConvertReadSize bytes.  An invalid sequence: EILSEQ with the context
  /// given to Open.
  int Convert(std::string_view piece, const Sink& sink, ExtError* error);
  /// Ends the input: a sequence still incomplete fails with EINVAL; the
  /// shift state is closed into sink.
  int Finish(const Sink& sink, ExtError* error);
  /// The same, appending to *out.
  int Convert(std::string_view piece, std::string* out, ExtError* error);
  int Finish(std::string* out, ExtError* error);

 private:
  void* converter_ = reinterpret_cast<void*>(-1);
  std::unique_ptr<char[]> buffer_;
  std::string pending_;
  std::string context_;
};
