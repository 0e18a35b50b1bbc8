// TStringList: a TStrings list kept in ascending strcmp order, with binary
// search that also yields the insertion point of an absent key.
#pragma once

#include <cstring>

#include "containers/TStrings.h"

using TStringList = TStrings;

void TStringList__Sort(TStringList& list);
/// Inserts at the sorted position (duplicates remain); NULL ignored.
void TStringList__Add(TStringList& list, const char* string);
/// Appends without ordering.
void TStringList__Append(TStringList& list, const char* string);
/// 1 and the index of an equal item, or 0 and the insertion point.
int TStringList__Find(const TStringList& list, const char* string, int64_t* index);
/// TStringList__Find; when absent, 1 if the item at the insertion point
/// begins with pattern (index = insertion point).  0 leaves index at the
/// insertion point (-1 for a NULL pattern).
int TStringList__FindPrefix(const TStringList& list, const char* pattern, int64_t* index);
/// TStrings loader, then sort; returns 0 without sorting when the load fails.
int TStringList__LoadFromFile(TStringList& list, const char* fileName, ExtError* error);

void TStringList__Init(TStringList& list);
void TStringList__Delete(TStringList& list, int64_t index);
void TStringList__Clear(TStringList& list);
void TStringList__Free(TStringList& list);
int64_t TStringList__Print(const TStringList& list);
void TStringList__Dump(const TStringList& list);
int64_t TStringList__IndexOf(const TStringList& list, const char* string);
int64_t TStringList__IndexOfNoCase(const TStringList& list, const char* string);
int TStringList__FindSubstring(const TStringList& list, const char* pattern, int64_t* index, int64_t* position);
int TStringList__SaveToFile(const TStringList& list, const char* fileName, ExtError* error);
int TStringList__AppendToFile(const TStringList& list, const char* fileName, ExtError* error);

/// Binary search with insertion point over a sequence of C strings in
/// ascending strcmp order (shared by TStringList__Find and TText__Find).
/// at(i) gives item i.  Returns 1 and the index of an equal item (any of
/// several), or 0 and the position where the key would be inserted.  A key
/// before the first item goes to 0, one after the last item to count; in
/// between, the insertion point is the item compared last, plus one when the
/// key sorts after it.  A NULL key is not found, index -1.
template <class At>
int SortedFind(int64_t count, const char* key, At at, int64_t* index) {
  int64_t result = 0;
  int found = 0;
  if (key == nullptr) {
    result = -1;
  } else if (count <= 0 || std::strcmp(key, at(0)) < 0) {
    result = 0;
  } else if (std::strcmp(key, at(count - 1)) > 0) {
    result = count;
  } else {
    int64_t low = 0;
    int64_t high = count;
    int64_t last = 0;
    int lastOrder = 0;
    while (low < high) {
      const int64_t middle = low + (high - low) / 2;
      lastOrder = std::strcmp(key, at(middle));
      last = middle;
      if (lastOrder < 0) {
        high = middle;
      } else if (lastOrder > 0) {
        low = middle + 1;
      } else {
        found = 1;
        break;
      }
    }
    result = found ? last : last + (lastOrder > 0 ? 1 : 0);
  }
  if (index != nullptr) *index = result;
  return found;
}
