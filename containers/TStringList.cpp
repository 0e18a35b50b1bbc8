// TStringList: sorting, sorted insertion and binary search over a TStrings
// list; every other operation is the TStrings operation of the same name.
#include "containers/TStringList.h"

#include <algorithm>
#include <cstring>

namespace {

// Compares with strcmp, the order SortedFind searches by, so a list sorted here can be searched by
// TStringList__Find.
bool StrcmpLess(const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; }

}  // namespace

void TStringList__Sort(TStringList& list) { std::sort(list.items.begin(), list.items.end(), StrcmpLess); }

void TStringList__Add(TStringList& list, const char* string) {
  if (string == nullptr) return;
  int64_t index = 0;
  // The found flag is ignored: index is an equal item's position or the insertion point; for
  // {"a","c"} and "b" the search ends on "a" with order > 0, giving 1, while a key past the last
  // item gives count, which TStrings__Insert turns into an append.
  TStringList__Find(list, string, &index);
  TStrings__Insert(list, string, index);
}

// No ordering is kept; the list must be sorted before TStringList__Find is used on it.
void TStringList__Append(TStringList& list, const char* string) { TStrings__Add(list, string); }

int TStringList__Find(const TStringList& list, const char* string, int64_t* index) {
  return SortedFind(list.count(), string, [&list](int64_t i) { return list[i]; }, index);
}

int TStringList__FindPrefix(const TStringList& list, const char* pattern, int64_t* index) {
  int64_t at = -1;
  int found = TStringList__Find(list, pattern, &at);
  // The smallest item not below the pattern is the only candidate that can
  // begin with it.
  if (!found && at >= 0 && at < list.count()) {
    // For {"KEY_1=a","KEY_2=b"} and "KEY_2" the insertion point is 1 and "KEY_2=b" starts with the
    // pattern, so the result is 1 with index 1; the range checks skip -1 from a NULL pattern and
    // an insertion point past the end.
    found = std::strncmp(list[at], pattern, std::strlen(pattern)) == 0 ? 1 : 0;
  }
  if (index != nullptr) *index = at;
  return found;
}

int TStringList__LoadFromFile(TStringList& list, const char* fileName, ExtError* error) {
  if (!TStrings__LoadFromFile(list, fileName, error)) return 0;
  // Sorting after the load makes the loaded list ready for binary search.
  TStringList__Sort(list);
  return 1;
}

void TStringList__Init(TStringList& list) { TStrings__Init(list); }
void TStringList__Delete(TStringList& list, int64_t index) { TStrings__Delete(list, index); }
void TStringList__Clear(TStringList& list) { TStrings__Clear(list); }
void TStringList__Free(TStringList& list) { TStrings__Free(list); }
int64_t TStringList__Print(const TStringList& list) { return TStrings__Print(list); }
void TStringList__Dump(const TStringList& list) { TStrings__Dump(list); }
// A linear scan that makes no use of the sorted order.
int64_t TStringList__IndexOf(const TStringList& list, const char* string) { return TStrings__IndexOf(list, string); }
int64_t TStringList__IndexOfNoCase(const TStringList& list, const char* string) {
  return TStrings__IndexOfNoCase(list, string);
}
int TStringList__FindSubstring(const TStringList& list, const char* pattern, int64_t* index, int64_t* position) {
  return TStrings__FindSubstring(list, pattern, index, position);
}
int TStringList__SaveToFile(const TStringList& list, const char* fileName, ExtError* error) {
  return TStrings__SaveToFile(list, fileName, error);
}
int TStringList__AppendToFile(const TStringList& list, const char* fileName, ExtError* error) {
  return TStrings__AppendToFile(list, fileName, error);
}
