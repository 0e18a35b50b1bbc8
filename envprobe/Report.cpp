// The printed report: one block per installation.
#include "envprobe/Report.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "containers/TText.h"
#include "ext/ExtErrors.h"

namespace {

/// Level bytes that start a property entry and the indentation they give.
/// Entries without a level byte are printed whole at 2 units.  The deeper
/// levels 4 to 6 continue the rule "level + 2 units" so that a nested entry
/// never comes out flatter than its parent or with its marker byte showing.
struct LevelIndent {
  // Byte that begins an entry at this level.
  unsigned char marker;
  int units;
};
// 0x04 and 0x0B both give 6 units. Any first byte not listed here belongs to the entry's text and
// is printed.
constexpr std::array<LevelIndent, 7> kLevelIndents{{
    {0x01, 3}, {0x02, 4}, {0x03, 5}, {0x04, 6}, {0x0B, 6}, {0x0C, 7}, {0x0E, 8},
}};
// Plain entries sit one unit deeper than the key line, so they still read as belonging to it.
constexpr int kPlainEntryUnits = 2;
constexpr int kKeyLineUnits = 1;

}  // namespace

// Indent(3) gives twelve blanks; zero or a negative n gives an empty string.
std::string Indent(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "    ";
  return s;
}

// Only the first separator splits the entry: "A=1\x19note" becomes `A=1 "note"`, and any later
// 0x19 bytes stay inside the quotes. The entry must be a NUL-terminated string.
std::string FormatPropertyEntry(const char* entry) {
  const char* sep = std::strchr(entry, kCommentSeparator);
  if (!sep) return entry;
  std::string s(entry, sep);
  s += " \"";
  s += sep + 1;
  s += '"';
  return s;
}

// The test looks at the formatted text, whose first byte is the entry's own unless the entry
// begins with the separator. Example: "\x02KEY=v" gives {4, true} and is printed as sixteen blanks
// followed by "KEY=v". An empty string gives byte 0, which matches no marker.
EntryLayout PropertyEntryLayout(const std::string& formatted) {
  unsigned char first = formatted.empty() ? 0 : static_cast<unsigned char>(formatted[0]);
  for (const auto& level : kLevelIndents) {
    if (level.marker == first) return {level.units, true};
  }
  return {kPlainEntryUnits, false};
}

// Returns 0 at the first failed write without printing the rest. A null list prints only the key
// line.
int PrintPropertyBlock(FILE* stream, const char* key, const char* installation, const TText* list) {
  if (std::fprintf(stream, "%s%s%s\n", Indent(kKeyLineUnits).c_str(), key, installation) < 0) return 0;
  if (!list) return 1;
  for (int64_t i = 0; i < list->count; ++i) {
    const char* entry = list->line(i);
    if (entry[0] == '\0') continue;
    std::string text = FormatPropertyEntry(entry);
    EntryLayout layout = PropertyEntryLayout(text);
    if (std::fprintf(stream, "%s%s\n", Indent(layout.units).c_str(), text.c_str() + (layout.skipFirstByte ? 1 : 0)) <
        0) {
      return 0;
    }
  }
  return 1;
}

// The error record and the list are cleared first, so after a failure the list is empty and the
// record holds only this failure. Only std::bad_alloc is caught here.
int ListInstallations(const Product& product, TText* installations, ExtError* error) {
  ClearExtError(error);
  TText__Clear(installations);
  if (!product.list) return 1;
  try {
    product.list(installations);
    return 1;
  } catch (const std::bad_alloc&) {
    TText__Clear(installations);
    SetExtError(ENOMEM, kOutOfMemoryContext, error);
    return 0;
  }
}

// The list is not cleared here; every caller in this file clears it before the call. The
// non-native pass is requested only for rows that have an ODBC header.
int CollectProperties(const Product& product, const char* installation, int scope, bool native, TText* properties,
                      ExtError* error) {
  ClearExtError(error);
  if (!product.collect) return 1;
  try {
    return product.collect(installation, scope, 0, native ? 1 : 0, native ? product.nativeType : product.odbcType,
                           properties, error) != 0
               ? 1
               : 0;
  } catch (const std::bad_alloc&) {
    TText__Clear(properties);
    SetExtError(ENOMEM, kOutOfMemoryContext, error);
    return 0;
  }
}

namespace {

/// The report being printed: its settings and the first write failure.
/// Buffered writes fail late, so the stream's error flag is checked as well
/// as every result.
class ReportRun {
 public:
  ReportRun(std::span<const Product> products, const ReportSettings& settings, ExtError* error)
      : products_(products), settings_(settings), error_(error) {}

  /// False once a write to the report has failed.
  bool Check(bool written) {
    // Only the first failure is kept. ferror also catches a buffered write that failed during an
    // earlier call whose result looked fine. EIO is used when errno is 0.
    if (failure_ == 0 && (!written || std::ferror(settings_.out))) failure_ = errno != 0 ? errno : EIO;
    return failure_ == 0;
  }
  bool Put(const char* text) { return Check(std::fputs(text, settings_.out) >= 0); }
  bool Block(const Product& product, const char* installation, const TText* properties) {
    return Check(PrintPropertyBlock(settings_.out, product.key, installation, properties) != 0);
  }
  int failure() const { return failure_; }

  const Product* Find(char letter) const {
    for (const Product& product : products_) {
      if (product.letter == letter) return &product;
    }
    return nullptr;
  }

  /// Runs a product's collector for one pass.  Running out of memory fails
  /// the pass.
  bool Collect(const Product& product, const char* installation, bool native, TText* properties) {
    return CollectProperties(product, installation, settings_.scope, native, properties, error_) != 0;
  }

  /// The installations of a product; false (error printed) when its
  /// discovery runs out of memory.
  bool List(const Product& product, TText* installations) {
    if (ListInstallations(product, installations, error_)) return true;
    PrintError();
    return false;
  }

  void PrintError() { PrintExtError(settings_.errors, error_); }

  // request[0] is the letter and the rest is the installation. An unknown letter is skipped. False
  // is returned only when a write fails; a failing collector prints its error and ends that
  // request, skipping the ODBC pass.
  bool Request(const char* request, TText* properties) {
    const Product* product = Find(request[0]);
    if (!product) return true;
    const char* arg = request + 1;
    TText__Clear(properties);
    if (!Put(product->nativeHeader)) return false;
    if (!Collect(*product, arg, true, properties)) {
      PrintError();
      return true;
    }
    if (!Block(*product, arg, properties)) return false;
    if (!product->odbcHeader) return true;
    // A blank line separates the native block from the ODBC header only when the native pass
    // produced entries.
    if (properties->count > 0 && !Put("\n")) return false;
    TText__Clear(properties);
    if (!Put(product->odbcHeader)) return false;
    if (Collect(*product, arg, false, properties)) return Block(*product, arg, properties);
    PrintError();
    return true;
  }

  // A failed discovery has already printed its error and does not stop the report. Without -a no
  // collector runs, so each installation prints only its key line.
  bool Listing(const Product& product, TText* installations, TText* properties) {
    if (!List(product, installations)) return true;
    // The native pass runs first; the ODBC pass runs only when the row has an ODBC header.
    for (bool native : {true, false}) {
      if (!native && !product.odbcHeader) break;
      for (int64_t i = 0; i < installations->count; ++i) {
        const char* installation = installations->line(i);
        TText__Clear(properties);
        if (settings_.details && !Collect(product, installation, native, properties)) {
          PrintError();
          continue;
        }
        if (i == 0 && !Put(native ? product.nativeHeader : product.odbcHeader)) return false;
        if (!Block(product, installation, properties)) return false;
      }
      if (installations->count > 0 && !Put("\n")) return false;
    }
    return true;
  }

 private:
  std::span<const Product> products_;
  const ReportSettings& settings_;
  ExtError* error_;
  int failure_ = 0;
};

}  // namespace

// Both lists are created once and reused, each being cleared before use. When any request is
// present, only the requests run and the full listing is skipped. The return value reflects write
// failures only.
int PrintReport(std::span<const Product> products, const TText* requests, const ReportSettings& settings,
                int* writeError) {
  if (writeError != nullptr) *writeError = 0;
  ExtError error;
  ClearExtError(&error);
  ReportRun run(products, settings, &error);
  TTextPtr properties;
  TTextPtr installations;
  bool going = true;
  // If the first creation fails, the second is not attempted.
  if (!TText__Create(&properties) || !TText__Create(&installations)) {
    SetExtError(ENOMEM, "TText__Create", &error);
    run.PrintError();
    going = false;
  }
  if (going && requests != nullptr && requests->count > 0) {
    for (int64_t i = 0; going && i < requests->count; ++i) going = run.Request(requests->line(i), properties.get());
  } else if (going) {
    for (const Product& product : products) {
      if (!(going = run.Listing(product, installations.get(), properties.get()))) break;
    }
  }
  if (writeError != nullptr) *writeError = run.failure();
  return run.failure() == 0 ? 1 : 0;
}

// Descriptors are handled in ascending order, so by the time a closed one is reached every lower
// one is open, and open() fills exactly that one. Standard error is opened write-only; 0 and 1 are
// opened read-only.
void ReserveStandardHandles() {
  for (int handle = 0; handle <= 2; ++handle) {
    // F_GETFD fails with EBADF only for a closed descriptor; an open one, or any other failure, is
    // left alone.
    if (fcntl(handle, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is this one.
    const int descriptor = open("/dev/null", handle == 2 ? O_WRONLY : O_RDONLY);
    if (descriptor >= 0 && descriptor != handle) close(descriptor);
  }
}

namespace {

// The start-up environment, handed to putenv and so kept for the whole run.
char gSafePath[] = "PATH=/usr/bin:/bin";
// putenv keeps a pointer to the array itself, so both strings are writable and have static
// storage.
char gEmptyLibraryPath[] = "LD_LIBRARY_PATH=";

}  // namespace

// The handles are reserved first, before anything else can open a file.
void PrepareStartUp() {
  ReserveStandardHandles();
  putenv(gSafePath);
  putenv(gEmptyLibraryPath);
}

// The first cause wins, checked in this order: writeError, the flush, the stream's error flag,
// then the close. errno is reset before the flush and the close so that a nonzero value belongs to
// that call. The stream is closed even after an earlier failure. Example: writeError EPIPE prints
// strerror(EPIPE) and returns 3.
int FinishReport(FILE* out, FILE* errors, const char* program, int status, int writeError) {
  int failure = writeError;
  errno = 0;
  if (std::fflush(out) != 0 && failure == 0) failure = errno != 0 ? errno : EIO;
  if (std::ferror(out) && failure == 0) failure = errno != 0 ? errno : EIO;
  errno = 0;
  if (std::fclose(out) != 0 && failure == 0) failure = errno != 0 ? errno : EIO;
  if (failure == 0) return status;
  std::fprintf(errors, "%s: cannot write the report: %s\n", program != nullptr ? program : "envprobe",
               std::strerror(failure));
  std::fflush(errors);
  return kExitWriteFailed;
}
