// TText: the text buffer.  Lines live in cells whose buffers are kept when a
// line is removed or the text is cleared; a removed cell moves behind the
// lines in use and serves the next line added, so refilling a text with
// lines that fit the existing buffers allocates nothing.
#include "containers/TText.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>

#include "containers/TStringList.h"
#include "ext/ExtErrors.h"

namespace {

/// Error code of a TText file operation called without a usable text or name.
constexpr int kTextArgumentError = ENOMEM;

struct TextDefaults {
  int64_t initialCapacity = 1000;
  int64_t growth = 1000;
  int64_t initialCellSize = 0;
};

// The process-wide defaults of every text created from now on; owned by this
// module, changed only through TText__SetDefaults.
TextDefaults gTextDefaults;

std::size_t ToSize(int64_t i) { return static_cast<std::size_t>(i); }

std::vector<TextCell>::iterator CellAt(TText* text, int64_t i) { return text->cells.begin() + i; }

// A new cell starts with a buffer of the default size (size bytes hold
// size - 1 characters and the terminator), or with none.
void PrepareNewCells(TText* text, std::size_t from) {
  if (gTextDefaults.initialCellSize <= 0) return;
  for (std::size_t i = from; i < text->cells.size(); ++i) {
    text->cells[i].text.reserve(ToSize(gTextDefaults.initialCellSize - 1));
  }
}

// True when string points into the text's cell array itself, that is into
// the inline storage of a short line, which moves when the array grows or
// cells rotate.
bool PointsIntoCells(const TText* text, const char* string) {
  const auto* begin = reinterpret_cast<const char*>(text->cells.data());
  const auto* end = reinterpret_cast<const char*>(text->cells.data() + text->cells.size());
  return std::greater_equal<const char*>()(string, begin) && std::less<const char*>()(string, end);
}

// A new text starts with at most this many cells; most texts hold a handful
// of lines, and creating the full initial capacity for each of them cost
// more than everything else they did.
constexpr int64_t kFirstCells = 16;

// Makes sure the cell at position count exists.  Below the initial
// capacity the array doubles (up to it); from there on it grows by the
// growth default.  Throws std::bad_alloc.
void EnsureSpareCell(TText* text) {
  if (text->count < text->capacity()) return;
  const std::size_t old = text->cells.size();
  const int64_t capacity = text->capacity();
  const int64_t grown = capacity < gTextDefaults.initialCapacity
                            ? std::min(std::max<int64_t>(2 * capacity, 1), gTextDefaults.initialCapacity)
                            : capacity + gTextDefaults.growth;
  text->cells.resize(ToSize(grown));
  PrepareNewCells(text, old);
}

// Copies string into the spare cell at position count and makes it a line
// at position index (index <= count), moving the lines from index up by one.
// The buffer only grows.  Throws std::bad_alloc, leaving the lines as they were.
void PlaceLine(TText* text, const char* string, int64_t index) {
  std::string stable;  // a short line of this text, copied before cells move
  if (PointsIntoCells(text, string)) {
    stable = string;
    string = stable.c_str();
  }
  EnsureSpareCell(text);
  std::string& spare = text->cells[ToSize(text->count)].text;
  spare.assign(string);
  const int64_t length = static_cast<int64_t>(spare.size());
  std::rotate(CellAt(text, index), CellAt(text, text->count), CellAt(text, text->count + 1));
  ++text->count;
  text->totalLength += length;
}

int64_t SortedPosition(const TText* text, const char* string) {
  int64_t index = 0;
  SortedFind(text->count, string, [text](int64_t i) { return text->line(i); }, &index);
  return index;
}

// After line index of a sorted text changed, moves its cell to where the
// new text belongs among the other lines.
void Resort(TText* text, int64_t index) {
  const char* line = text->line(index);
  auto less = [](const TextCell& a, const char* b) { return std::strcmp(a.text.c_str(), b) < 0; };
  if (index > 0 && std::strcmp(line, text->line(index - 1)) < 0) {
    auto to = std::lower_bound(text->cells.begin(), CellAt(text, index), line, less);
    std::rotate(to, CellAt(text, index), CellAt(text, index + 1));
  } else if (index + 1 < text->count && std::strcmp(line, text->line(index + 1)) > 0) {
    auto to = std::lower_bound(CellAt(text, index + 1), CellAt(text, text->count), line, less);
    std::rotate(CellAt(text, index), CellAt(text, index + 1), to);
  }
}

bool UsableText(const TText* text) { return text != nullptr && !text->cells.empty(); }

bool UsableArguments(const TText* text, const char* fileName, const char* operation, ExtError* error) {
  if (UsableText(text) && fileName != nullptr && fileName[0] != '\0') return true;
  SetExtError(kTextArgumentError, operation, error);
  return false;
}

// Writes every line followed by separator to the file opened with mode.
int WriteText(const TText* text, const char* fileName, const char* mode, int separator, const char* operation,
              ExtError* error) {
  ClearExtError(error);
  if (!UsableArguments(text, fileName, operation, error)) return 0;
  StdioFile file(fileName, mode);
  if (file.get() == nullptr) {
    SetExtError(LastStdioError(), fileName, error);
    return 0;
  }
  for (int64_t i = 0; i < text->count; ++i) {
    if (std::fputs(text->line(i), file.get()) < 0 || std::fputc(separator, file.get()) == EOF) {
      SetExtError(LastStdioError(), fileName, error);
      return 0;  // the file closes with the guard
    }
  }
  if (!file.Close()) {
    SetExtError(LastStdioError(), fileName, error);
    return 0;
  }
  return 1;
}

}  // namespace

void TText__SetDefaults(int64_t initialCapacity, int64_t growth, int64_t initialCellSize) {
  if (initialCapacity > 0) gTextDefaults.initialCapacity = initialCapacity;
  if (growth > 0) gTextDefaults.growth = growth;
  if (initialCellSize >= 0) gTextDefaults.initialCellSize = initialCellSize;
}

void TText__GetDefaults(int64_t* initialCapacity, int64_t* growth, int64_t* initialCellSize) {
  if (initialCapacity != nullptr) *initialCapacity = gTextDefaults.initialCapacity;
  if (growth != nullptr) *growth = gTextDefaults.growth;
  if (initialCellSize != nullptr) *initialCellSize = gTextDefaults.initialCellSize;
}

int TText__Create(TTextPtr* text) {
  if (text == nullptr) return 0;
  try {
    auto created = std::make_unique<TText>();
    created->cells.resize(ToSize(std::min(gTextDefaults.initialCapacity, kFirstCells)));
    PrepareNewCells(created.get(), 0);
    *text = std::move(created);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int TText__CreateOrClear(TTextPtr* text) {
  if (text == nullptr) return 0;
  if (*text == nullptr) return TText__Create(text);
  TText__Clear(text->get());
  return 1;
}

void TText__Clear(TText* text) {
  if (text == nullptr) return;
  text->count = 0;
  text->totalLength = 0;
}

void TText__Free(TTextPtr* text) {
  if (text != nullptr) text->reset();
}

int TText__Append(TText* text, const char* string) {
  if (text == nullptr || string == nullptr) return 0;
  try {
    PlaceLine(text, string, text->count);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  text->sorted = 0;
  return 1;
}

int TText__Insert(TText* text, const char* string, int64_t index) {
  if (text == nullptr || string == nullptr) return 0;
  if (!text->sorted && (index < 0 || index >= text->count)) return TText__Append(text, string);
  try {
    PlaceLine(text, string, text->sorted ? SortedPosition(text, string) : index);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int TText__Add(TText* text, const char* string) {
  if (text == nullptr) return 0;
  return text->sorted ? TText__Insert(text, string, 0) : TText__Append(text, string);
}

int TText__Put(TText* text, int64_t index, const char* string) {
  if (text == nullptr || string == nullptr || index < 0 || index >= text->count) return 0;
  std::string& line = text->cells[ToSize(index)].text;
  const int64_t oldLength = static_cast<int64_t>(line.size());
  try {
    line.assign(string);  // safe also when string is this or another line
  } catch (const std::bad_alloc&) {
    return 0;
  }
  text->totalLength += static_cast<int64_t>(line.size()) - oldLength;
  if (text->sorted) {
    Resort(text, index);
  }
  return 1;
}

void TText__Delete(TText* text, int64_t index) {
  if (text == nullptr || index < 0 || index >= text->count) return;
  text->totalLength -= static_cast<int64_t>(text->str(index).size());
  // The removed cell keeps its buffer and becomes the first spare cell.
  std::rotate(CellAt(text, index), CellAt(text, index + 1), CellAt(text, text->count));
  --text->count;
}

void TText__Print(FILE* stream, const TText* text) {
  if (stream == nullptr || text == nullptr) return;
  for (int64_t i = 0; i < text->count; ++i) {
    std::fputs(text->line(i), stream);
    std::fputc('\n', stream);
  }
}

void TText__Sort(TText* text) {
  if (text == nullptr || text->sorted) return;
  std::sort(text->cells.begin(), CellAt(text, text->count),
            [](const TextCell& a, const TextCell& b) { return std::strcmp(a.text.c_str(), b.text.c_str()) < 0; });
  text->sorted = 1;
}

void TText__SetSorted(TText* text, int flag) {
  if (text == nullptr) return;
  if (flag == 0) {
    text->sorted = 0;
  } else {
    TText__Sort(text);
  }
}

int64_t TText__IndexOf(const TText* text, const char* string) {
  if (text == nullptr || string == nullptr) return -1;
  for (int64_t i = 0; i < text->count; ++i) {
    if (std::strcmp(text->line(i), string) == 0) return i;
  }
  return -1;
}

int64_t TText__IndexOfNoCase(const TText* text, const char* string) {
  if (text == nullptr || string == nullptr) return -1;
  for (int64_t i = 0; i < text->count; ++i) {
    if (strcasecmp(text->line(i), string) == 0) return i;
  }
  return -1;
}

int TText__Find(const TText* text, const char* string, int64_t* index) {
  if (text == nullptr || string == nullptr) {
    if (index != nullptr) *index = -1;
    return 0;
  }
  if (text->sorted) {
    return SortedFind(text->count, string, [text](int64_t i) { return text->line(i); }, index);
  }
  const int64_t found = TText__IndexOf(text, string);
  if (index != nullptr) *index = found;
  return found >= 0 ? 1 : 0;
}

int TText__FindPrefix(const TText* text, const char* pattern, int64_t* index) {
  if (TText__Find(text, pattern, index)) return 1;
  int64_t found = -1;
  if (text != nullptr && pattern != nullptr) {
    const std::size_t length = std::strlen(pattern);
    for (int64_t i = 0; i < text->count; ++i) {
      if (std::strncmp(text->line(i), pattern, length) == 0) {
        found = i;
        break;
      }
    }
  }
  if (index != nullptr) *index = found;
  return found >= 0 ? 1 : 0;
}

int TText__FindSubstring(const TText* text, const char* pattern, int64_t* index, int64_t* position) {
  int64_t foundIndex = -1;
  int64_t foundPosition = -1;
  if (text != nullptr && pattern != nullptr) {
    for (int64_t i = 0; i < text->count; ++i) {
      const char* line = text->line(i);
      if (const char* hit = std::strstr(line, pattern)) {
        foundIndex = i;
        foundPosition = hit - line;
        break;
      }
    }
  }
  if (index != nullptr) *index = foundIndex;
  if (position != nullptr) *position = foundPosition;
  return foundIndex >= 0 ? 1 : 0;
}

int TText__SaveToFile(const TText* text, const char* fileName, ExtError* error) {
  return WriteText(text, fileName, "w", '\n', "TText__SaveToFile", error);
}

int TText__AppendToFile(const TText* text, const char* fileName, ExtError* error) {
  return WriteText(text, fileName, "a+", '\n', "TText__AppendToFile", error);
}

int TText__LoadFromFile(TText* text, const char* fileName, ExtError* error) {
  ClearExtError(error);
  // The text is emptied first, so that a refused name leaves no stale lines
  // behind for a caller that ignores the result.
  if (UsableText(text)) TText__Clear(text);
  if (!UsableArguments(text, fileName, "TText__LoadFromFile", error)) return 0;
  StdioFile file(fileName, "r");
  if (file.get() == nullptr) {
    SetExtError(LastStdioError(), fileName, error);
    return 0;
  }
  LinePieceReader reader(file.get());
  while (const char* piece = reader.Next()) {
    if (!TText__Add(text, piece)) {
      SetExtError(ENOMEM, fileName, error);
      return 0;
    }
  }
  // A read error (a directory opened as a file, a failing device) is a
  // failure, not a shorter file.
  if (reader.failed()) {
    SetExtError(LastStdioError(), fileName, error);
    return 0;
  }
  if (!file.Close()) {
    SetExtError(LastStdioError(), fileName, error);
    return 0;
  }
  return 1;
}
