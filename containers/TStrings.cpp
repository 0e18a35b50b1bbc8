// TStrings: list of owned string copies with a coarse growth step, linear
// searches, and saving and loading one item per line.
#include "containers/TStrings.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ext/ExtErrors.h"

namespace {

std::size_t ToSize(int64_t i) { return static_cast<std::size_t>(i); }

// Before an item is added, whenever the count is a multiple of the growth
// step (0 included), the array is made room for count + step + 1 items, so
// it is reallocated only once per step.
void ReserveForOneMore(TStrings& list) {
  // With step S the reserve happens at counts 0, S, 2S and so on, asking for S + 1, 2S + 1 and so
  // on; reserve only ever grows capacity, and Add and Insert share this schedule.
  const int64_t count = list.count();
  if (count % kTStringsGrowth == 0) list.items.reserve(ToSize(count + kTStringsGrowth + 1));
}

// The name the TStrings file operations open: backslashes become slashes.
// Fails with ENAMETOOLONG rather than opening a shortened, different name.
bool PrepareFileName(const char* fileName, std::string& prepared, ExtError* error) {
  // A NULL name becomes the empty name, which passes the length check and then fails to open.
  const char* name = fileName != nullptr ? fileName : "";
  // A name of exactly kFileNameSize - 1 characters is accepted; one character more fails.
  if (std::strlen(name) > kFileNameSize - 1) {
    SetExtError(ENAMETOOLONG, name, error);
    return false;
  }
  prepared = name;
  std::replace(prepared.begin(), prepared.end(), '\\', '/');
  return true;
}

int WriteItems(const TStrings& list, const char* fileName, const char* mode, ExtError* error) {
  // Clearing first leaves the record empty when the write succeeds.
  ClearExtError(error);
  std::string name;
  if (!PrepareFileName(fileName, name, error)) return 0;
  StdioFile file(name.c_str(), mode);
  if (file.get() == nullptr) {
    SetExtError(LastStdioError(), name.c_str(), error);
    return 0;
  }
  for (const std::string& item : list.items) {
    // strlen rather than size() writes each item only up to its first NUL character.
    const std::size_t length = std::strlen(item.c_str());
    // Each item is followed by one newline; a short write of either is reported as EIO.
    if (std::fwrite(item.c_str(), 1, length, file.get()) != length || std::fwrite("\n", 1, 1, file.get()) != 1) {
      SetExtError(EIO, name.c_str(), error);
      return 0;  // the file closes with the guard
    }
  }
  // Close is checked because buffered data may fail to reach the file only when it is flushed at
  // close.
  if (!file.Close()) {
    SetExtError(LastStdioError(), name.c_str(), error);
    return 0;
  }
  return 1;
}

}  // namespace

// Stdio functions are not required to set errno, so a zero errno falls back to EIO and a failure
// never reports code 0.
int LastStdioError() { return errno != 0 ? errno : EIO; }

std::size_t TrimLinePiece(char* piece) {
  std::size_t length = std::strlen(piece);
  // One trailing "\n" and then one "\r" are removed, so "abc\r\n" becomes "abc" with length 3.
  if (length > 0 && piece[length - 1] == '\n') piece[--length] = '\0';
  if (length > 0 && piece[length - 1] == '\r') piece[--length] = '\0';
  return length;
}

const char* LinePieceReader::Next() {
  if (stream_ == nullptr) return nullptr;
  // fgets stops when the buffer is full, so a line longer than sizeof buffer_ - 1 bytes comes back
  // as several pieces, each loaded as its own item.
  if (std::fgets(buffer_, static_cast<int>(sizeof buffer_), stream_) == nullptr) return nullptr;
  TrimLinePiece(buffer_);
  return buffer_;
}

// Swapping with an empty vector releases the storage, which clear() would keep.
void TStrings__Init(TStrings& list) { std::vector<std::string>().swap(list.items); }

void TStrings__Add(TStrings& list, const char* string) {
  if (string == nullptr) return;
  // Copy first: the string may be one of this list's own items, which the
  // reallocation below would move.
  std::string copy(string);
  ReserveForOneMore(list);
  list.items.push_back(std::move(copy));
}

void TStrings__Insert(TStrings& list, const char* string, int64_t index) {
  if (string == nullptr) return;
  // Negative indexes and indexes at or past the count append instead.
  if (index < 0 || index >= list.count()) {
    TStrings__Add(list, string);
    return;
  }
  // Copied before reserving, for the same reason as in TStrings__Add.
  std::string copy(string);
  ReserveForOneMore(list);
  list.items.insert(list.items.begin() + index, std::move(copy));
}

void TStrings__Delete(TStrings& list, int64_t index) {
  if (index < 0 || index >= list.count()) return;
  // Later items move down one place; an out-of-range index is ignored.
  list.items.erase(list.items.begin() + index);
}

// The storage is released, so a refilled list allocates again, unlike TBlockArray__Clear.
void TStrings__Clear(TStrings& list) { std::vector<std::string>().swap(list.items); }

void TStrings__Free(TStrings& list) { TStrings__Clear(list); }

int64_t TStrings__Print(const TStrings& list) {
  int64_t written = 0;
  for (const std::string& item : list.items) {
    // puts adds the newline; printing stops at the first failure, and the result counts the lines
    // written.
    if (std::puts(item.c_str()) < 0) break;
    ++written;
  }
  return written;
}

void TStrings__Dump(const TStrings& list) {
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    // Each line shows the index, the address of the string object and the address of its
    // characters.
    std::printf("%ld : %p %p %s\n", static_cast<long>(i), static_cast<const void*>(&list.items[i]),
                static_cast<const void*>(list.items[i].c_str()), list.items[i].c_str());
  }
}

int64_t TStrings__IndexOf(const TStrings& list, const char* string) {
  if (string == nullptr) return -1;
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    if (std::strcmp(list.items[i].c_str(), string) == 0) return static_cast<int64_t>(i);
  }
  return -1;
}

int64_t TStrings__IndexOfNoCase(const TStrings& list, const char* string) {
  if (string == nullptr) return -1;
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    if (strcasecmp(list.items[i].c_str(), string) == 0) return static_cast<int64_t>(i);
  }
  return -1;
}

int TStrings__FindPrefix(const TStrings& list, const char* pattern, int64_t* index) {
  // An exact match wins over an earlier prefix match: in {"ab","a"} the pattern "a" yields index
  // 1, not 0.
  int64_t found = TStrings__IndexOf(list, pattern);
  if (found < 0 && pattern != nullptr) {
    const std::size_t length = std::strlen(pattern);
    for (std::size_t i = 0; i < list.items.size(); ++i) {
      if (std::strncmp(list.items[i].c_str(), pattern, length) == 0) {
        found = static_cast<int64_t>(i);
        break;
      }
    }
  }
  if (index != nullptr) *index = found;
  return found >= 0 ? 1 : 0;
}

int TStrings__FindSubstring(const TStrings& list, const char* pattern, int64_t* index, int64_t* position) {
  int64_t foundIndex = -1;
  int64_t foundPosition = -1;
  if (pattern != nullptr) {
    for (std::size_t i = 0; i < list.items.size(); ++i) {
      const char* item = list.items[i].c_str();
      // The first item containing the pattern is reported with the offset of its first occurrence;
      // an empty pattern matches the first item of a non-empty list at position 0.
      if (const char* hit = std::strstr(item, pattern)) {
        foundIndex = static_cast<int64_t>(i);
        foundPosition = hit - item;
        break;
      }
    }
  }
  if (index != nullptr) *index = foundIndex;
  if (position != nullptr) *position = foundPosition;
  return foundIndex >= 0 ? 1 : 0;
}

int TStrings__SaveToFile(const TStrings& list, const char* fileName, ExtError* error) {
  // Mode "w" truncates an existing file.
  return WriteItems(list, fileName, "w", error);
}

int TStrings__AppendToFile(const TStrings& list, const char* fileName, ExtError* error) {
  // Mode "a+" adds the items after the file's current content.
  return WriteItems(list, fileName, "a+", error);
}

int TStrings__LoadFromFile(TStrings& list, const char* fileName, ExtError* error) {
  ClearExtError(error);
  // The list is emptied before anything can fail, so a failed open leaves it empty, while a read
  // failure keeps the items read before it.
  TStrings__Clear(list);
  std::string name;
  if (!PrepareFileName(fileName, name, error)) return 0;
  StdioFile file(name.c_str(), "r");
  if (file.get() == nullptr) {
    SetExtError(LastStdioError(), name.c_str(), error);
    return 0;
  }
  LinePieceReader reader(file.get());
  while (const char* piece = reader.Next()) TStrings__Add(list, piece);
  // A read error (a directory opened as a file, a failing device) is a
  // failure, not a shorter file.
  if (reader.failed()) {
    SetExtError(LastStdioError(), name.c_str(), error);
    return 0;
  }
  if (!file.Close()) {
    SetExtError(LastStdioError(), name.c_str(), error);
    return 0;
  }
  return 1;
}
