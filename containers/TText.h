// TText: the text buffer.  Its lines live in reusable cells whose buffers only
// grow, so a text that is cleared and refilled again and again stops
// allocating.  An optional sorted discipline keeps lines in strcmp order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct ExtError;

/// One line's storage.  The buffer (the string's capacity) is reused by later
/// lines and never shrinks.
struct TextCell {
  std::string text;
};

struct TText {
  std::vector<TextCell> cells;  // cells.size() is the capacity
  int64_t count = 0;            // lines in use: cells 0 .. count-1
  int64_t totalLength = 0;      // sum of the lengths of the lines in use
  int sorted = 0;               // 1 while the sorted discipline is on

  int64_t capacity() const { return static_cast<int64_t>(cells.size()); }
  const char* line(int64_t i) const { return cells[static_cast<std::size_t>(i)].text.c_str(); }
  const std::string& str(int64_t i) const { return cells[static_cast<std::size_t>(i)].text; }
};

/// The owner of a text buffer; TText__Create fills it, TText__Free empties it.
using TTextPtr = std::unique_ptr<TText>;

/// Each value replaces the module default only if positive (the initial
/// cell size: if not negative).  Defaults: 1000 cells, growth 1000, cell size 0.
void TText__SetDefaults(int64_t initialCapacity, int64_t growth, int64_t initialCellSize);
void TText__GetDefaults(int64_t* initialCapacity, int64_t* growth, int64_t* initialCellSize);
/// A text with its first cells (at most 16; the array doubles up to the
/// initial capacity as lines arrive, then grows by the growth), each with a
/// buffer of the default cell size (none for 0).  0 when memory runs out.
int TText__Create(TTextPtr* text);
/// Creates when *text is empty, else clears it.
int TText__CreateOrClear(TTextPtr* text);
/// No lines; cells, buffers and the sorted flag remain.
void TText__Clear(TText* text);
/// Releases the text; *text becomes empty.
void TText__Free(TTextPtr* text);
/// Adds at the end (growing by the default growth) and clears the sorted flag.
/// 0 for a NULL argument or when memory runs out.
int TText__Append(TText* text, const char* string);
/// Sorted text: inserts at the sorted position (index ignored).  Otherwise
/// inserts at index (out of range: appends) and clears the sorted flag.
int TText__Insert(TText* text, const char* string, int64_t index);
/// Sorted text: TText__Insert; otherwise TText__Append.
int TText__Add(TText* text, const char* string);
/// Replaces line index; a sorted text moves the line to its sorted position.
/// 0 for an index out of range, a NULL string, or when memory runs out.
int TText__Put(TText* text, int64_t index, const char* string);
/// Removes line index; its cell and buffer wait behind the lines for reuse.
/// The sorted flag does not change.  Out of range: nothing.
void TText__Delete(TText* text, int64_t index);
/// Every line and a newline on stream.
void TText__Print(FILE* stream, const TText* text);
/// Sorts by strcmp unless already sorted, and turns the sorted discipline on.
void TText__Sort(TText* text);
/// 0: sorted discipline off (lines stay); otherwise TText__Sort.
void TText__SetSorted(TText* text, int flag);
/// First line equal to string, else -1 (also for NULL arguments).
int64_t TText__IndexOf(const TText* text, const char* string);
int64_t TText__IndexOfNoCase(const TText* text, const char* string);
/// 1 when found.  Sorted text: binary search, index of an equal line or the
/// insertion point.  Unsorted: linear search, index -1 when absent.
int TText__Find(const TText* text, const char* string, int64_t* index);
/// TText__Find; failing that, the first line beginning with pattern (also
/// in a sorted text), or 0 with index -1.
int TText__FindPrefix(const TText* text, const char* pattern, int64_t* index);
/// First line containing pattern, with the offset; 0 with both -1.
int TText__FindSubstring(const TText* text, const char* pattern, int64_t* index, int64_t* position);
/// Every line followed by a newline, mode "w".  A NULL text, a text without
/// cells, a NULL or empty name: error 12 with the operation's name.
int TText__SaveToFile(const TText* text, const char* fileName, ExtError* error);
/// Same with mode "a+".
int TText__AppendToFile(const TText* text, const char* fileName, ExtError* error);
/// Clears the text, then TText__Add of every line piece (see LinePieceReader).
int TText__LoadFromFile(TText* text, const char* fileName, ExtError* error);
