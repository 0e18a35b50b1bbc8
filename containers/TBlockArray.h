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

/// Each value replaces the module default only if positive.  Defaults:
/// 5000 slots, growth 5000.
void TBlockArray__SetDefaults(int64_t initialCapacity, int64_t growth);
void TBlockArray__GetDefaults(int64_t* initialCapacity, int64_t* growth);
/// An array of the default number of empty slots.  0 when memory runs out.
int TBlockArray__Create(TBlockArrayPtr* array);
/// Creates when *array is empty, else clears it.
int TBlockArray__CreateOrClear(TBlockArrayPtr* array);
/// Count 0; every buffer is kept.
void TBlockArray__Clear(TBlockArray* array);
/// Releases the array; *array becomes empty.
void TBlockArray__Free(TBlockArrayPtr* array);
/// Copies string into the next slot, growing by the default growth when
/// full.  0 for NULL arguments or when memory runs out.
int TBlockArray__Append(TBlockArray* array, const char* string);
/// Inserts at index using the spare buffer behind the strings; out of
/// range appends.
int TBlockArray__Insert(TBlockArray* array, const char* string, int64_t index);
/// Removes string index; its buffer waits behind the strings for reuse.
void TBlockArray__Delete(TBlockArray* array, int64_t index);
/// Target = copies of the source's strings; on failure the target is left
/// empty and the result is 0.  Assigning an array to itself keeps it.
int TBlockArray__Assign(TBlockArray* target, const TBlockArray* source);
