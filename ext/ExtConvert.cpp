// Character-set conversion into UTF-8.  See ExtConvert.h.

#include "ext/ExtConvert.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <libgen.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ext/ExtErrors.h"
#include "ext/ExtFiles.h"
#include "ext/ExtProgs.h"
#include "ext/ExtStrings.h"

namespace {

/// The canonical names of the codes 6 .. 25, in code order.
constexpr const char* kCodePageNames[] = {
    "ISO-8859-1",  "ISO-8859-2",  "ISO-8859-3",  "ISO-8859-4",  "ISO-8859-5", "ISO-8859-6", "ISO-8859-7",
    "ISO-8859-8",  "ISO-8859-9",  "ISO-8859-10", "ISO-8859-11", "ISO-8859-13", "ISO-8859-14", "ISO-8859-15",
    "ISO-8859-16", "CP932",       "BIG5",        "EUC-CN",      "CP949",      "CP037",
};
// Keeps the name table in step with the code range: codes 6 to 25 need exactly 20 names, indexed
// by code minus 6.
static_assert(std::size(kCodePageNames) == kCodePageLastNamed - kCodePageFirstNamed + 1);

// One code with every alias that maps to it; CodePageFromName returns code for the first list
// whose names contain a match.
struct AliasList {
  int code;
  std::vector<const char*> names;
};

/// The names under which products and platforms denote each code page,
/// searched in code order; the first list holding a name gives its code.
const std::vector<AliasList>& AliasLists() {
  // Built once, on the first call, and shared by every later lookup.
  static const std::vector<AliasList> lists = {
    {6, {"ISO_1", "ISO_BIN", "ISO_BIN1", "1252", "CP1252", "WIN1252", "28591", "88591", "ISO88591", "8859-1", "ISO8859-1", "ISO-8859-1", "8859_1", "ISO8859_1", "ISO_8859_1", "ISO88591_WIN32", "819", "850", "WE8MSWIN1252", "WE8ISOICLUK", "WE8ISO8859P1", "WE8PC850", "646"}},
    {7, {"ISO_BIN2", "1250", "CP1250", "WIN1250", "28592", "88592", "ISO88592", "8859-2", "ISO8859-2", "ISO-8859-2", "8859_2", "ISO8859_2", "ISO_8859_2", "ISO88592_WIN32", "852", "912", "EE8ISO8859P2", "EE8MSWIN1250", "EE8PC852"}},
    {8, {"28593", "88593", "ISO88593", "8859-3", "ISO8859-3", "ISO-8859-3", "8859_3", "ISO8859_3", "ISO_8859_3", "ISO88593_WIN32", "57346", "SE8ISO8859P3"}},
    {9, {"1257", "CP1257", "28594", "88594", "ISO88594", "8859-4", "ISO8859-4", "ISO-8859-4", "8859_4", "ISO8859_4", "ISO_8859_4", "ISO88594_WIN32", "775", "57347", "NEE8ISO8859P4", "BLT8MSWIN1257", "BLT8PC775"}},
    {10, {"ISO_BIN5", "1251", "CP1251", "28595", "88595", "ISO88595", "8859-5", "ISO8859-5", "ISO-8859-5", "8859_5", "ISO8859_5", "ISO_8859_5", "ISO88595_WIN32", "866", "915", "RU8BESTA", "LV8RST104090", "LT8PC772", "RU8PC855", "RU8PC866", "CL8ISO8859P5", "BG8MSWIN", "CL8MSWIN1251", "LV8PC8LR", "CL8ISOIR111", "CL8KOI8R", "CL8KOI8U", "CL8BS2000"}},
    {11, {"ARABIC", "WARABIC", "ISO_BIN6", "1256", "CP1256", "28596", "88596", "ISO88596", "8859-6", "ISO8859-6", "ISO-8859-6", "8859_6", "ISO8859_6", "ISO_8859_6", "ISO88596_WIN32", "1089", "AR8ISO8859P6", "AR8MSWIN1256"}},
    {12, {"GREEK", "ISO_BIN7", "1253", "CP1253", "28597", "88597", "ISO88597", "8859-7", "ISO8859-7", "ISO-8859-7", "8859_7", "ISO8859_7", "ISO_8859_7", "ISO88597_WIN32", "813", "EL8ISO8859P7", "EL8MSWIN1253"}},
    {13, {"HEBREW", "PCHEBREW", "WHEBREW", "ISO_BIN8", "1255", "CP1255", "28598", "88598", "ISO88598", "8859-8", "ISO8859-8", "ISO-8859-8", "8859_8", "ISO8859_8", "ISO_8859_8", "ISO88598_WIN32", "856", "916", "IW8ISO8859P8", "IW8MSWIN1255"}},
    {14, {"ISO_BIN9", "1254", "CP1254", "28599", "88599", "ISO88599", "8859-9", "ISO8859-9", "ISO-8859-9", "8859_9", "ISO8859_9", "ISO_8859_9", "ISO88599_WIN32", "920", "WE8ISO8859P9", "TR8MSWIN1254"}},
    {15, {"88600", "ISO88600", "ISO8859A", "8859-10", "ISO8859-10", "ISO-8859-10", "8859_10", "ISO8859_10", "ISO_8859_10", "ISO88600_WIN32", "ISO8859A_WIN32", "NE8ISO8859P10"}},
    {16, {"THAI", "WTHAI", "ISO_BINB", "874", "CP874", "88601", "ISO88601", "ISO8859B", "8859-11", "ISO8859-11", "ISO-8859-11", "8859_11", "ISO8859_11", "ISO_8859_11", "ISO88601_WIN32", "ISO8859B_WIN32", "TH8TISASCII"}},
    {17, {"ISO_BIND", "88603", "ISO88603", "ISO8859D", "8859-13", "ISO8859-13", "ISO-8859-13", "8859_13", "ISO8859_13", "ISO_8859_13", "ISO88603_WIN32", "ISO8859D_WIN32", "57390", "BLT8ISO8859P13"}},
    {18, {"88604", "ISO88604", "ISO8859E", "8859-14", "ISO8859-14", "ISO-8859-14", "8859_14", "ISO8859_14", "ISO_8859_14", "ISO88604_WIN32", "ISO8859E_WIN32", "CEL8ISO8859P14"}},
    {19, {"28605", "88605", "ISO88605", "ISO8859F", "8859-15", "ISO8859-15", "ISO-8859-15", "8859_15", "ISO8859_15", "ISO_8859_15", "ISO88605_WIN32", "ISO8859F_WIN32", "IS885915", "57391", "WE8ISO8859P15"}},
    {20, {"28606", "88606", "ISO88606", "8859-16", "ISO8859-16", "ISO-8859-16", "8859_16", "ISO8859_16", "ISO_8859_16", "ISO88606_WIN32"}},
    {21, {"EUCJP", "EUC-JP", "SHIFT_JIS", "932", "CP932", "IBM-932", "ISO-2022-JP", "ISO-2022-JP-2", "ISO-2022-JP-1", "SHIFTJIS", "SHIFTJIS_AIX32", "SHIFTJIS_HPUX", "SHIFTJIS_OSF", "SHIFTJIS_SUN", "SHIFTJIS_WIN32", "KANJIEUC", "KANJIEUC_AIX32", "KANJIEUC_HPUX", "KANJIEUC_OSF", "KANJIEUC_SUN", "KANJIEUC_WIN32", "57350", "5050", "57351", "939", "941", "942", "943", "954", "956", "957", "JA16EUC", "JA16EUCTILDE", "JA16EUCYEN", "JA16VMS", "JA16SJIS", "JA16SJISYEN"}},
    {22, {"BIG5", "BIG-5", "BIG-FIVE", "BIG5_AIX", "BIG5_HPUX10.0", "BIG5_HPUX9.0", "BIG5_OSF", "BIG5_SUN", "BIG5_WIN32", "CHTBIG5", "937", "CP937", "938", "CP938", "950", "CP950", "57352", "57353", "835", "28709", "948", "ZHT16BIG5", "ZHT16HKSCS", "ZHT32EUC", "ZHT16CCDC", "ZHT16MSWIN950", "ZHT32SOPS", "ZHT16DBT", "ZHT32TRIS"}},
    {23, {"CN", "GBK", "EUC_CN", "IBM-eucCN", "GB_AIX", "GB_HPUX10.0", "GB_HPUX11.0", "GB_OSF", "GB_SUN", "GB_WIN32", "GB2312", "GB2312_WIN32", "935", "CP935", "936", "CP936", "57357", "836", "837", "946", "ZHS16CGB231280", "ZHS32GB18030", "ZHS16GBK"}},
    {24, {"949", "CP949", "KOREAN", "KOREAN_AIX32", "KOREAN_HPUX", "KOREAN_OSF", "KOREAN_SUN", "KOREAN_WIN32", "WANSUNG", "WANSUNG_WIN32", "57356", "833", "834", "933", "KO16KSC5601", "KO16KSCCS", "KO16MSWIN949"}},
    {25, {"37", "CP037", "IBM037", "IBM-037"}},
  };
  // The order matters because a name found in two lists would take the earlier list's code.
  return lists;
}

// ---------------------------------------------------------------- the library

using OpenFunction = void* (*)(const char* to, const char* from);
using ConvertFunction = std::size_t (*)(void* cd, char** in, std::size_t* inLeft, char** out, std::size_t* outLeft);
using CloseFunction = int (*)(void* cd);

// The value the library's open function returns on failure, and the marker of an empty cache slot
// or a closed stream converter.
void* const kNoConverter = reinterpret_cast<void*>(-1);
// The conversion function's failure return; the reason is then in errno.
constexpr std::size_t kConvertFailed = static_cast<std::size_t>(-1);

/// A converter opened for one source code page, kept for the next call.
struct CachedConverter {
  // An open handle, or kNoConverter while nothing is open.
  void* handle = kNoConverter;
  // The name the handle was opened from, compared on the next call to decide on reuse.
  std::string sourceName;
};

/// The loaded conversion library and the converters cached across calls.
/// Process-wide, owned by this module; the tool kit is single-threaded.
struct IconvState {
  void* library = nullptr;
  OpenFunction open = nullptr;
  ConvertFunction convert = nullptr;
  CloseFunction close = nullptr;
  // Set only after the library and all three entry points were found, so a failed load is tried
  // again by the next call.
  bool loaded = false;
  CachedConverter strings;      // ConvertStringToUtf8
  CachedConverter wideStrings;  // ConvertStringWideCharToUtf8
};
IconvState iconvState;

// Fills the error as LoadIconv documents: code -1, the loader's message as context (empty when the
// loader gave none), then a message with the library name in place of %s, cut to 255 characters.
void SetLoadError(const char* format, const char* loaderMessage, ExtError* error) {
  SetExtError(-1, loaderMessage != nullptr ? loaderMessage : "", error);
  char message[256];
  std::snprintf(message, sizeof message, format, kIconvLibrary);
  SetExtErrorMessage(message, error);
}

/// A converter for the cache slot, reopened when the source name changed.
/// The state of a reused converter is reset.
int CachedOpen(CachedConverter* cache, const std::string& sourceName, const char* context, ExtError* error) {
  // Same source name as last time: the open handle is reused, and a call with null buffers returns
  // it to its initial shift state.
  if (cache->handle != kNoConverter && cache->sourceName == sourceName) {
    iconvState.convert(cache->handle, nullptr, nullptr, nullptr, nullptr);
    return 1;
  }
  // The old handle is closed and the slot emptied before the new open, so a failed open leaves the
  // slot empty, not stale.
  if (cache->handle != kNoConverter) iconvState.close(cache->handle);
  cache->handle = kNoConverter;
  cache->sourceName.clear();
  // Every cached converter goes into UTF-8; only the source side varies.
  void* handle = iconvState.open(kUtf8, sourceName.c_str());
  if (handle == kNoConverter) {
    SetExtError(errno, context, error);
    return 0;
  }
  cache->handle = handle;
  cache->sourceName = sourceName;
  return 1;
}

/// Converts the whole input with cd into out (size bytes, NUL-terminated).
int ConvertIntoBuffer(void* cd, const char* in, std::size_t inLength, char* out, std::size_t size,
                      const char* context, ExtError* error) {
  // The library's signature takes non-const pointers, hence the cast; inPtr and outPtr advance as
  // it consumes and produces.
  char* inPtr = const_cast<char*>(in);
  std::size_t inLeft = inLength;
  char* outPtr = out;
  std::size_t outLeft = size;
  // Any failure ends the loop, E2BIG included, so output that does not fit is an error rather than
  // a truncated result.
  while (inLeft > 0) {
    if (iconvState.convert(cd, &inPtr, &inLeft, &outPtr, &outLeft) == kConvertFailed) {
      SetExtError(errno, context, error);
      out[0] = '\0';
      return 0;
    }
  }
  // A call with null input writes whatever closing bytes the converter's shift state still needs.
  if (iconvState.convert(cd, nullptr, nullptr, &outPtr, &outLeft) == kConvertFailed) {
    SetExtError(errno, context, error);
    out[0] = '\0';
    return 0;
  }
  // For example, size 8 with 8 bytes written puts the terminator at out[7], leaving 7 bytes of
  // text.
  std::size_t written = static_cast<std::size_t>(outPtr - out);
  // A result that fills the buffer exactly gives its last byte to the terminator.
  out[written < size ? written : size - 1] = '\0';
  return 1;
}

/// Copies text into out as the no-conversion codes do.
int CopyIntoBuffer(int code, const char* text, char* out, std::size_t size, ExtError* error) {
  // Filtering works on a copy, so text is never changed.
  std::string copy(text);
  if (code == kCodePageUtf8Printable) RemoveUnprintable(copy);
  if (code == kCodePageAscii) RemoveNonAscii(copy);
  // Only a result longer than size fails; with size 5, "abcde" gives "abcd", while "abcdef" fails
  // with E2BIG.
  if (copy.size() > size) {
    SetExtError(E2BIG, "ConvertStringToUtf8", error);
    out[0] = '\0';
    return 0;
  }
  std::size_t n = std::min(copy.size(), size - 1);
  std::memcpy(out, copy.data(), n);
  out[n] = '\0';
  return 1;
}

// The codes 1, 2 and 3, which copy without the library.
bool IsCopyCode(int code) { return code == kCodePageUtf8 || code == kCodePageUtf8Printable || code == kCodePageAscii; }

// ---------------------------------------------------------------- files

/// Writes all bytes to fd; a short or failed write records errno (EIO for
/// a write that made no progress) with the context.
int WriteAll(int fd, const char* data, std::size_t length, const char* context, ExtError* error) {
  // Loops until every byte is out; a write interrupted by a signal is retried.
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO stands in as the code.
      SetExtError(n < 0 ? errno : EIO, context, error);
      return 0;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return 1;
}

/// Opens a regular file for reading without blocking.  Another kind fails
/// with 2 and "not a regular file".
int OpenRegularFile(const char* path, int* fd, ExtError* error) {
  *fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  // On each failure path fd is closed and set to -1, so the caller only has to close a descriptor
  // when 1 is returned.
  if (*fd < 0) {
    SetExtError(errno, path, error);
    return 0;
  }
  struct stat info;
  if (::fstat(*fd, &info) != 0) {
    SetExtError(errno, path, error);
    ::close(*fd);
    *fd = -1;
    return 0;
  }
  // A directory, device or pipe is refused with ENOENT plus the message, rather than read.
  if (!S_ISREG(info.st_mode)) {
    ::close(*fd);
    *fd = -1;
    SetExtError(ENOENT, path, error);
    SetExtErrorMessage(kNotARegularFile, error);
    return 0;
  }
  // Reads of a regular file never block; the flag only kept the open safe.
  ::fcntl(*fd, F_SETFL, ::fcntl(*fd, F_GETFL) & ~O_NONBLOCK);
  return 1;
}

/// Reads up to size bytes; 0 bytes at the end of the file.  -1 on failure.
ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
  // Repeats a read interrupted by a signal; any other result, 0 at the end included, goes to the
  // caller.
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

/// Where a conversion writes: standard output, or a new file beside the
/// target that replaces the target only when Commit is reached.  The new
/// file is removed on every other path.
class ResultFile {
 public:
  // Reached on every path without Commit: the descriptor is closed, except standard output, and
  // the unfinished temporary file is removed.
  ~ResultFile() {
    if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
  }

  /// target NULL: standard output.  Backslashes in the target become slashes.
  int Open(const char* target, ExtError* error) {
    if (target == nullptr) {
      // Flushes stdio's buffer first so text printed earlier comes out before these raw writes to
      // the descriptor.
      std::fflush(stdout);
      fd_ = STDOUT_FILENO;
      return 1;
    }
    target_ = target;
    std::replace(target_.begin(), target_.end(), '\\', '/');
    // Checked after the slash replacement; an empty target fails with ENOENT.
    if (target_.empty()) {
      SetExtError(ENOENT, target, error);
      return 0;
    }
    std::string directory = target_;
    // basename and dirname may change their argument, so each gets a fresh copy of the target.
    std::string base = ::basename(directory.data());
    directory = target_;
    std::string parent = ::dirname(directory.data());
    // For a target "dir/out.txt" the pattern is "dir/.out.txt.XXXXXX": a hidden file in the same
    // directory, so the rename in Commit stays on one file system.
    std::string pattern = parent + "/." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemp replaces the six X's and creates the file exclusively; fchmod below sets its final
    // mode.
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
      SetExtError(errno, target_.c_str(), error);
      return 0;
    }
    // From here on the destructor removes this file unless Commit renames it.
    temporary_ = name.data();
    // The result keeps the mode of the file it replaces; a new file gets the
    // mode a plain create would give it.
    struct stat info;
    mode_t mode;
    if (::stat(target_.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      // Keeps all permission bits of the replaced file, the special ones too.
      mode = info.st_mode & 07777;
    } else {
      // The umask can only be read by setting it, so it is put back at once; a mask of 022 gives
      // 0644.
      mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (::fchmod(fd_, mode) != 0) {
      SetExtError(errno, target_.c_str(), error);
      return 0;
    }
    return 1;
  }

  int Write(const char* data, std::size_t length, ExtError* error) {
    // Errors name the target, or "stdout" when writing to standard output.
    return WriteAll(fd_, data, length, target_.empty() ? "stdout" : target_.c_str(), error);
  }

  int Commit(ExtError* error) {
    // Standard output is neither closed nor renamed.
    if (fd_ == STDOUT_FILENO) return 1;
    int fd = fd_;
    // Cleared before close, so the destructor never closes the descriptor again, even when close
    // fails.
    fd_ = -1;
    if (::close(fd) != 0) {
      SetExtError(errno, target_.c_str(), error);
      return 0;
    }
    // rename replaces the target in one step; on failure temporary_ is still set and the
    // destructor unlinks the temporary file.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
      SetExtError(errno, target_.c_str(), error);
      return 0;
    }
    // Cleared so the destructor does not unlink the name the result was just renamed from.
    temporary_.clear();
    return 1;
  }

 private:
  int fd_ = -1;
  std::string target_;
  std::string temporary_;
};

/// The target names the source: the same text, or the same file.
bool IsSameFile(const char* source, const char* target) {
  // Standard output is never the source.
  if (target == nullptr) return false;
  if (std::strcmp(source, target) == 0) return true;
  struct stat a;
  struct stat b;
  // Same device and inode means the same file under another path; if either stat fails, as for a
  // target not yet created, they count as different.
  return ::stat(source, &a) == 0 && ::stat(target, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// The copying shortcut of ConvertFileToUtf8 for the codes 1 to 3.
int CopyFileFiltered(int code, int fd, const char* source, const char* target, ExtError* error) {
  // A plain copy onto the file itself would change nothing, so it succeeds at once; codes 2 and 3
  // still rewrite the file.
  if (code != kCodePageUtf8Printable && code != kCodePageAscii && IsSameFile(source, target)) return 1;
  ResultFile result;
  if (!result.Open(target, error)) return 0;
  std::vector<char> buffer(kConvertReadSize);
  // Starting at a line feed means an empty source gets no added line feed.
  char last = '\n';
  for (;;) {
    ssize_t n = ReadSome(fd, buffer.data(), buffer.size());
    if (n < 0) {
      SetExtError(errno, source, error);
      return 0;
    }
    if (n == 0) break;
    int64_t length = n;
    // Both filters shorten the chunk in place and update length.
    if (code == kCodePageUtf8Printable) RemoveUnprintable(buffer.data(), &length);
    if (code == kCodePageAscii) RemoveNonAscii(buffer.data(), &length);
    // A chunk that filtering emptied leaves last unchanged.
    if (length == 0) continue;
    last = buffer[static_cast<std::size_t>(length) - 1];
    if (!result.Write(buffer.data(), static_cast<std::size_t>(length), error)) return 0;
  }
  // Every line ends with a line feed, the last one too.
  if (last != '\n' && !result.Write("\n", 1, error)) return 0;
  return result.Commit(error);
}

}  // namespace

// ---------------------------------------------------------------- public operations

int LoadIconv(ExtError* error) {
  // Clears the error so a success leaves nothing in it from an earlier call.
  if (error != nullptr) ClearExtError(error);
  if (iconvState.loaded) return 1;
  // Clears any old loader message so the dlerror calls below report this attempt.
  dlerror();
  void* library = dlopen(kIconvLibrary, RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr) {
    SetLoadError(kIconvLoadFailedFormat, dlerror(), error);
    return 0;
  }
  auto open = reinterpret_cast<OpenFunction>(dlsym(library, kIconvOpenSymbol));
  // Chained: the first missing symbol stops the lookups, so dlerror still holds that symbol's
  // message.
  auto convert = open != nullptr ? reinterpret_cast<ConvertFunction>(dlsym(library, kIconvSymbol)) : nullptr;
  auto close = convert != nullptr ? reinterpret_cast<CloseFunction>(dlsym(library, kIconvCloseSymbol)) : nullptr;
  if (close == nullptr) {
    SetLoadError(kIconvSymbolFailedFormat, dlerror(), error);
    dlclose(library);
    return 0;
  }
  iconvState.library = library;
  iconvState.open = open;
  iconvState.convert = convert;
  iconvState.close = close;
  iconvState.loaded = true;
  return 1;
}

std::string GetDefaultCodePage() {
  // A set FORCE_ICONV_DEFAULT_CP wins over the locale.
  if (const char* forced = std::getenv(kForceDefaultCodePageVariable)) return forced;
  std::string codeSet;
  ExtError ignored;
  // The failure details are dropped; a failed lookup yields an empty name.
  if (!__GetSystemDefaultLocale(&codeSet, &ignored)) return "";
  return codeSet;
}

int CodePageFromName(const char* name) {
  // No lookup happens for NULL or an empty name.
  if (name == nullptr || *name == '\0') return kCodePageNone;
  for (const AliasList& list : AliasLists()) {
    for (const char* alias : list.names) {
      // Case-insensitive; for example "win1252" matches list 6, so the result is 6 ("ISO-8859-1").
      if (strcasecmp(alias, name) == 0) return list.code;
    }
  }
  return kCodePageNone;
}

std::string CodePageName(int code, int* found) {
  // Code 6 gives index 0, "ISO-8859-1"; code 25 gives index 19, "CP037".
  if (code >= kCodePageFirstNamed && code <= kCodePageLastNamed) {
    if (found != nullptr) *found = 1;
    return kCodePageNames[code - kCodePageFirstNamed];
  }
  if (found != nullptr) *found = 0;
  // The default name is still returned, but with *found 0 callers can tell it is not a canonical
  // name.
  return GetDefaultCodePage();
}

// Traced: code 0 with name "cp1250" fails the first step, then CodePageFromName gives 7 and the
// result is "ISO-8859-2".
std::string ResolveCodePage(int code, const char* name) {
  int found = 0;
  std::string resolved = CodePageName(code, &found);
  if (found) return resolved;
  // A name with no alias gives code 0, and CodePageName(0) then reports found 0, so the next step
  // runs.
  resolved = CodePageName(CodePageFromName(name), &found);
  if (found) return resolved;
  std::string fallback = GetDefaultCodePage();
  resolved = CodePageName(CodePageFromName(fallback.c_str()), &found);
  // A default name found in no alias list is passed on as it stands.
  return found ? resolved : fallback;
}

int IsUtf8Name(const char* name) { return name != nullptr && strcasecmp(name, kUtf8EncodingName) == 0; }

int ConvertStringToUtf8(int code, const char* text, char* out, std::size_t size, ExtError* error) {
  constexpr const char* kContext = "ConvertStringToUtf8";
  if (error != nullptr) ClearExtError(error);
  // Checked first so that every later path can write the terminator.
  if (out == nullptr || size == 0) {
    SetExtError(E2BIG, kContext, error);
    return 0;
  }
  out[0] = '\0';
  // Empty input needs no library: success with an empty result.
  if (text == nullptr || *text == '\0') return 1;
  // The copy codes never load the conversion library.
  if (IsCopyCode(code)) return CopyIntoBuffer(code, text, out, size, error);
  if (!LoadIconv(error)) return 0;
  // Shares the strings slot with earlier calls; a different resolved name reopens it.
  if (!CachedOpen(&iconvState.strings, ResolveCodePage(code, nullptr), kContext, error)) return 0;
  return ConvertIntoBuffer(iconvState.strings.handle, text, std::strlen(text), out, size, kContext, error);
}

// Failures return 0 with the error filled; the target is written through ResultFile, so an
// unfinished result never replaces it.
int ConvertFileToUtf8(const char* name, int code, const char* source, const char* target, ExtError* error) {
  constexpr const char* kContext = "ConvertFileToUtf8";
  if (error != nullptr) ClearExtError(error);
  if (source == nullptr || *source == '\0') {
    SetExtError(ENOENT, source, error);
    return 0;
  }
  // Resolved before the file is opened; it is used only on the library path below.
  std::string sourceName = ResolveCodePage(code, name);
  int fd = -1;
  if (!OpenRegularFile(source, &fd, error)) return 0;
  // Closes the source descriptor on every return below, the copying shortcut's included.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};

  // The name "LX_UTF8" selects copying whatever the code; CopyFileFiltered then filters only for
  // codes 2 and 3.
  if (IsCopyCode(code) || IsUtf8Name(name)) return CopyFileFiltered(code, fd, source, target, error);

  Utf8StreamConverter converter;
  if (!converter.Open(sourceName, kContext, error)) return 0;
  ResultFile result;
  if (!result.Open(target, error)) return 0;
  std::vector<char> input(kConvertReadSize);
  char last = '\n';
  // The converter calls the sink only with at least one byte, so data[length - 1] exists; last
  // tracks the final byte written.
  Utf8StreamConverter::Sink sink = [&](const char* data, std::size_t length, ExtError* sinkError) {
    last = data[length - 1];
    return result.Write(data, length, sinkError);
  };
  for (;;) {
    ssize_t n = ReadSome(fd, input.data(), input.size());
    if (n < 0) {
      SetExtError(errno, source, error);
      return 0;
    }
    if (n == 0) break;
    // A character cut at the end of one 256 KiB read is kept by the converter and completed by the
    // next.
    if (!converter.Convert(std::string_view(input.data(), static_cast<std::size_t>(n)), sink, error)) return 0;
  }
  // Fails with EINVAL if the file ends inside a sequence; the target is left untouched.
  if (!converter.Finish(sink, error)) return 0;
  // Same final line feed rule as the copying path.
  if (last != '\n' && !result.Write("\n", 1, error)) return 0;
  return result.Commit(error);
}

namespace {

// A source form's library name and its character size in bytes.
struct WideForm {
  const char* name;
  // Multiplies a character count into bytes: 3 UCS-2 characters are 6 bytes.
  std::size_t unit;
};

/// The source forms of the wide-character conversions, by form number.
constexpr WideForm kWideForms[] = {
    {"UCS-2", 2}, {"UCS-2-BE", 2}, {"UCS-2-LE", 2}, {"UCS-2-INTERNAL", 2}, {"WCHAR_T", sizeof(wchar_t)},
};

const WideForm* FindWideForm(int form) {
  // Only forms 0 to 4 exist; anything else gives nullptr, which callers report as code -1.
  if (form < 0 || form >= static_cast<int>(std::size(kWideForms))) return nullptr;
  return &kWideForms[form];
}

}  // namespace

// Works like ConvertStringToUtf8 but always uses the wideStrings slot, opened by form name, so it
// never disturbs the strings slot's converter.
int ConvertStringWideCharToUtf8(int form, const void* text, int64_t length, char* out, std::size_t size,
                                ExtError* error) {
  constexpr const char* kContext = "ConvertStringWideCharToUtf8";
  if (error != nullptr) ClearExtError(error);
  const WideForm* wide = FindWideForm(form);
  if (wide == nullptr) {
    SetExtError(-1, kContext, error);
    return 0;
  }
  if (out == nullptr || size == 0) {
    SetExtError(E2BIG, kContext, error);
    return 0;
  }
  out[0] = '\0';
  // A nonpositive length gives an empty result and does not load the library.
  if (text == nullptr || length <= 0) return 1;
  if (!LoadIconv(error)) return 0;
  if (!CachedOpen(&iconvState.wideStrings, wide->name, kContext, error)) return 0;
  return ConvertIntoBuffer(iconvState.wideStrings.handle, static_cast<const char*>(text),
                           static_cast<std::size_t>(length) * wide->unit, out, size, kContext, error);
}

// Unlike ConvertFileToUtf8 it adds no final line feed; the output is exactly what the converter
// produced.
int ConvertFileWideCharToUtf8(int form, const char* source, const char* target, ExtError* error) {
  constexpr const char* kContext = "ConvertFileWideCharToUtf8";
  if (error != nullptr) ClearExtError(error);
  const WideForm* wide = FindWideForm(form);
  if (wide == nullptr) {
    SetExtError(-1, kContext, error);
    return 0;
  }
  std::string bytes;
  // The whole file is read into memory before conversion.
  if (!ReadProductFile(source, kMaxProductDocumentSize, &bytes, error)) return 0;
  std::string_view data(bytes);
  // A leading byte-order mark, read in machine order, is no character of the text.
  if (data.size() >= wide->unit) {
    if (wide->unit == 2) {
      uint16_t mark;
      std::memcpy(&mark, data.data(), 2);
      if (mark == 0xFEFF || mark == 0xFFFE) data.remove_prefix(2);
    } else {
      uint32_t mark;
      std::memcpy(&mark, data.data(), 4);
      // With 4-byte units the swapped mark reads as 0xFFFE0000.
      if (mark == 0xFEFF || mark == 0xFFFE0000u) data.remove_prefix(4);
    }
  }
  Utf8StreamConverter converter;
  if (!converter.Open(wide->name, kContext, error)) return 0;
  ResultFile result;
  if (!result.Open(target, error)) return 0;
  std::string output;
  while (!data.empty()) {
    // 8192-byte slices may split a character; the converter holds the cut bytes until the next
    // slice.
    std::string_view piece = data.substr(0, kConvertChunkSize);
    data.remove_prefix(piece.size());
    output.clear();
    if (!converter.Convert(piece, &output, error)) return 0;
    if (!result.Write(output.data(), output.size(), error)) return 0;
  }
  output.clear();
  // A trailing partial character makes Finish fail with EINVAL before the target is replaced.
  if (!converter.Finish(&output, error)) return 0;
  if (!result.Write(output.data(), output.size(), error)) return 0;
  return result.Commit(error);
}

// ---------------------------------------------------------------- Utf8StreamConverter

Utf8StreamConverter::~Utf8StreamConverter() {
  // Each stream converter owns its handle and closes it here.
  if (converter_ != kNoConverter) iconvState.close(converter_);
}

// May be called again to start a new stream: the old handle is closed and any pending bytes are
// dropped.
int Utf8StreamConverter::Open(const std::string& sourceName, const char* context, ExtError* error) {
  context_ = context != nullptr ? context : "";
  if (!LoadIconv(error)) return 0;
  if (converter_ != kNoConverter) iconvState.close(converter_);
  pending_.clear();
  // The output buffer is allocated once and kept across reopens; nothrow turns an allocation
  // failure into ENOMEM.
  if (!buffer_) {
    buffer_.reset(new (std::nothrow) char[kConvertReadSize]);
    if (!buffer_) {
      SetExtError(ENOMEM, context_.c_str(), error);
      return 0;
    }
  }
  // On failure the library returns kNoConverter, so later Convert and Finish calls fail with
  // EBADF.
  converter_ = iconvState.open(kUtf8, sourceName.c_str());
  if (converter_ == kNoConverter) {
    SetExtError(errno, context_.c_str(), error);
    return 0;
  }
  return 1;
}

int Utf8StreamConverter::Convert(std::string_view piece, const Sink& sink, ExtError* error) {
  // Convert before a successful Open fails with EBADF.
  if (converter_ == kNoConverter) {
    SetExtError(EBADF, context_.c_str(), error);
    return 0;
  }
  // The few bytes of a sequence cut at the end of the previous piece go first.
  std::string joined;
  if (!pending_.empty()) {
    // joined stays alive for the whole call, so piece can safely view it.
    joined = pending_ + std::string(piece);
    piece = joined;
    pending_.clear();
  }
  char* in = const_cast<char*>(piece.data());
  std::size_t inLeft = piece.size();
  while (inLeft > 0) {
    // Each round starts with the buffer empty; output is handed to sink before the buffer is used
    // again.
    char* outPtr = buffer_.get();
    std::size_t outLeft = kConvertReadSize;
    std::size_t rc = iconvState.convert(converter_, &in, &inLeft, &outPtr, &outLeft);
    // Read right away, because the sink below may change errno.
    int code = errno;
    std::size_t produced = static_cast<std::size_t>(outPtr - buffer_.get());
    if (produced > 0 && !sink(buffer_.get(), produced, error)) return 0;
    // Success, or E2BIG when the buffer filled: the output is already in sink, so the loop goes on
    // with whatever input remains.
    if (rc != kConvertFailed || code == E2BIG) continue;
    if (code == EINVAL) {
      // An incomplete sequence at the end of this piece: wait for the next.
      pending_.assign(in, inLeft);
      return 1;
    }
    // Any other failure, EILSEQ for an invalid sequence, stops with an error; output already given
    // to sink stays there.
    SetExtError(code, context_.c_str(), error);
    return 0;
  }
  return 1;
}

int Utf8StreamConverter::Finish(const Sink& sink, ExtError* error) {
  if (converter_ == kNoConverter) {
    SetExtError(EBADF, context_.c_str(), error);
    return 0;
  }
  // Leftover bytes at the end of the input mean the last sequence never completed.
  if (!pending_.empty()) {
    SetExtError(EINVAL, context_.c_str(), error);
    return 0;
  }
  // Room only for the short sequence that closes a shift state.
  char buffer[64];
  char* outPtr = buffer;
  std::size_t outLeft = sizeof buffer;
  if (iconvState.convert(converter_, nullptr, nullptr, &outPtr, &outLeft) == kConvertFailed) {
    SetExtError(errno, context_.c_str(), error);
    return 0;
  }
  std::size_t produced = static_cast<std::size_t>(outPtr - buffer);
  // Succeeds when nothing is left to write; otherwise the sink's result is returned.
  return produced == 0 || sink(buffer, produced, error);
}

int Utf8StreamConverter::Convert(std::string_view piece, std::string* out, ExtError* error) {
  return Convert(
      piece,
      [out](const char* data, std::size_t length, ExtError*) {
        out->append(data, length);
        return 1;
      },
      error);
}

int Utf8StreamConverter::Finish(std::string* out, ExtError* error) {
  return Finish(
      [out](const char* data, std::size_t length, ExtError*) {
        // Same appending sink as the Convert overload above.
        out->append(data, length);
        return 1;
      },
      error);
}
