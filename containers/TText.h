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

void TText__SetDefaults(int64_t initialCapacity, int64_t growth, int64_t initialCellSize);
void TText__GetDefaults(int64_t* initialCapacity, int64_t* growth, int64_t* initialCellSize);
int TText__Create(TTextPtr* text);
int TText__CreateOrClear(TTextPtr* text);
void TText__Clear(TText* text);
void TText__Free(TTextPtr* text);
int TText__Append(TText* text, const char* string);
int TText__Insert(TText* text, const char* string, int64_t index);
int TText__Add(TText* text, const char* string);
int TText__Put(TText* text, int64_t index, const char* string);
void TText__Delete(TText* text, int64_t index);
void TText__Print(FILE* stream, const TText* text);
void TText__Sort(TText* text);
void TText__SetSorted(TText* text, int flag);
int64_t TText__IndexOf(const TText* text, const char* string);
int64_t TText__IndexOfNoCase(const TText* text, const char* string);
int TText__Find(const TText* text, const char* string, int64_t* index);
int TText__FindPrefix(const TText* text, const char* pattern, int64_t* index);
int TText__FindSubstring(const TText* text, const char* pattern, int64_t* index, int64_t* position);
int TText__SaveToFile(const TText* text, const char* fileName, ExtError* error);
int TText__AppendToFile(const TText* text, const char* fileName, ExtError* error);
int TText__LoadFromFile(TText* text, const char* fileName, ExtError* error);
