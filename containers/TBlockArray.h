// TBlockArray: a growing array of reusable string buffers for bulk capture
// (command output) and for the splitting operations.  Clearing keeps every
// buffer, so refilling reaches a steady state without allocation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TBlockArray {
  std::vector<std::string> items;  // items.size() is the capacity; slots past count keep their buffers
  int64_t count = 0;

  int64_t capacity() const { return static_cast<int64_t>(items.size()); }
  const char* item(int64_t i) const { return items[static_cast<std::size_t>(i)].c_str(); }
  const std::string& str(int64_t i) const { return items[static_cast<std::size_t>(i)]; }
};

using TBlockArrayPtr = std::unique_ptr<TBlockArray>;

void TBlockArray__SetDefaults(int64_t initialCapacity, int64_t growth);
void TBlockArray__GetDefaults(int64_t* initialCapacity, int64_t* growth);
int TBlockArray__Create(TBlockArrayPtr* array);
int TBlockArray__CreateOrClear(TBlockArrayPtr* array);
void TBlockArray__Clear(TBlockArray* array);
void TBlockArray__Free(TBlockArrayPtr* array);
int TBlockArray__Append(TBlockArray* array, const char* string);
int TBlockArray__Insert(TBlockArray* array, const char* string, int64_t index);
void TBlockArray__Delete(TBlockArray* array, int64_t index);
int TBlockArray__Assign(TBlockArray* target, const TBlockArray* source);
