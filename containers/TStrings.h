// TStrings: the basic list of owned strings that carries file lines, tokens
// and command output through the system.  The list is a small record (item
// array and count); the operations are free functions named after the type.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct ExtError;

/// Longest line piece the loaders take in one read (fgets into 8192 bytes).
inline constexpr std::size_t kLinePieceSize = 8192;
/// File names of the TStrings file operations are copied into this many bytes.
inline constexpr std::size_t kFileNameSize = 256;
/// The item array grows by this many slots once every this many additions.
inline constexpr int64_t kTStringsGrowth = 1000;

struct TStrings {
  std::vector<std::string> items;  // owned copies, in list order
  int64_t count() const { return static_cast<int64_t>(items.size()); }
  const char* operator[](int64_t i) const { return items[static_cast<std::size_t>(i)].c_str(); }
};

void TStrings__Init(TStrings& list);
/// Appends a copy; NULL is ignored.  Exhausted memory is fatal
/// (std::bad_alloc leaves the operation).
void TStrings__Add(TStrings& list, const char* string);
/// Inserts a copy at index; index < 0 or >= count appends.  NULL is ignored.
void TStrings__Insert(TStrings& list, const char* string, int64_t index);
/// Removes the item at index; out of range does nothing.
void TStrings__Delete(TStrings& list, int64_t index);
/// Frees every item and the array.
void TStrings__Clear(TStrings& list);
void TStrings__Free(TStrings& list);
/// puts() of every item; returns the number written.
int64_t TStrings__Print(const TStrings& list);
/// "%ld : %p %p %s\n" per item on standard output.
void TStrings__Dump(const TStrings& list);
/// First index whose item equals string (strcmp), else -1 (also for NULL).
int64_t TStrings__IndexOf(const TStrings& list, const char* string);
int64_t TStrings__IndexOfNoCase(const TStrings& list, const char* string);
/// Exact match first, then the first item beginning with pattern.  1 or 0 (index -1).
int TStrings__FindPrefix(const TStrings& list, const char* pattern, int64_t* index);
/// First item containing pattern, with the offset of the occurrence; 0 with both -1.
int TStrings__FindSubstring(const TStrings& list, const char* pattern, int64_t* index, int64_t* position);
/// Every item followed by a newline, file opened with mode "w".  A backslash
/// in the name stands for a slash; a name longer than 255 bytes is refused
/// with ENAMETOOLONG.
int TStrings__SaveToFile(const TStrings& list, const char* fileName, ExtError* error);
/// Same with mode "a+".
int TStrings__AppendToFile(const TStrings& list, const char* fileName, ExtError* error);
/// Clears the list, then adds one item per line piece.
int TStrings__LoadFromFile(TStrings& list, const char* fileName, ExtError* error);

/// Trims one line piece read by fgets the way every loader does: one
/// trailing line feed, then one trailing carriage return removed.  Returns
/// the remaining length.
std::size_t TrimLinePiece(char* piece);

/// Reads a stream the way the container loaders do: fgets into a buffer of
/// kLinePieceSize bytes, so a longer line arrives as several pieces; each
/// piece is trimmed with TrimLinePiece.  Empty pieces are pieces too.
class LinePieceReader {
 public:
  explicit LinePieceReader(FILE* stream) : stream_(stream) {}
  LinePieceReader(const LinePieceReader&) = delete;
  LinePieceReader& operator=(const LinePieceReader&) = delete;
  /// The next trimmed piece, or nullptr at the end of the stream or on a
  /// read error (then failed() is true).  The piece lives until the next call.
  const char* Next();
  bool failed() const { return stream_ != nullptr && std::ferror(stream_) != 0; }

 private:
  FILE* stream_;
  char buffer_[kLinePieceSize];
};

/// A stdio stream closed on every path, for every module that reads or
/// writes a file through stdio.  Close() closes it early and tells whether
/// fclose succeeded.
class StdioFile {
 public:
  StdioFile(const char* name, const char* mode) : stream_(std::fopen(name, mode)) {}
  ~StdioFile() {
    if (stream_ != nullptr) std::fclose(stream_);
  }
  StdioFile(const StdioFile&) = delete;
  StdioFile& operator=(const StdioFile&) = delete;
  FILE* get() const { return stream_; }
  bool Close() {
    FILE* stream = stream_;
    stream_ = nullptr;
    return stream == nullptr || std::fclose(stream) == 0;
  }

 private:
  FILE* stream_;
};

/// The errno of a failed stdio call, or EIO when the library left it at 0.
int LastStdioError();
