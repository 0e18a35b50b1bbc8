// TBlockArray: slots of string buffers that are kept for reuse.  Clearing
// only resets the count, and a deleted slot's buffer moves behind the slots
// in use, so refilling the array with strings that fit allocates nothing.
#include "containers/TBlockArray.h"

#include <algorithm>
#include <functional>
#include <new>

namespace {

struct BlockArrayDefaults {
  int64_t initialCapacity = 5000;
  int64_t growth = 5000;
};

// The process-wide defaults of every block array created from now on; owned
// by this module, changed only through TBlockArray__SetDefaults.
BlockArrayDefaults gBlockArrayDefaults;

std::size_t ToSize(int64_t i) { return static_cast<std::size_t>(i); }

std::vector<std::string>::iterator SlotAt(TBlockArray* array, int64_t i) { return array->items.begin() + i; }

// True when string points into the slot array itself, that is into the
// inline storage of a short string, which moves when the array grows or
// slots rotate.
bool PointsIntoSlots(const TBlockArray* array, const char* string) {
  const auto* begin = reinterpret_cast<const char*>(array->items.data());
  const auto* end = reinterpret_cast<const char*>(array->items.data() + array->items.size());
  return std::greater_equal<const char*>()(string, begin) && std::less<const char*>()(string, end);
}

// Copies string into the spare slot at position count, growing the array
// when it is full, and makes it the string at index (index <= count).
// Throws std::bad_alloc, leaving the strings as they were.
void PlaceString(TBlockArray* array, const char* string, int64_t index) {
  std::string stable;  // a short string of this array, copied before slots move
  if (PointsIntoSlots(array, string)) {
    stable = string;
    string = stable.c_str();
  }
  if (array->count >= array->capacity()) array->items.resize(array->items.size() + ToSize(gBlockArrayDefaults.growth));
  array->items[ToSize(array->count)].assign(string);
  std::rotate(SlotAt(array, index), SlotAt(array, array->count), SlotAt(array, array->count + 1));
  ++array->count;
}

}  // namespace

void TBlockArray__SetDefaults(int64_t initialCapacity, int64_t growth) {
  if (initialCapacity > 0) gBlockArrayDefaults.initialCapacity = initialCapacity;
  if (growth > 0) gBlockArrayDefaults.growth = growth;
}

void TBlockArray__GetDefaults(int64_t* initialCapacity, int64_t* growth) {
  if (initialCapacity != nullptr) *initialCapacity = gBlockArrayDefaults.initialCapacity;
  if (growth != nullptr) *growth = gBlockArrayDefaults.growth;
}

int TBlockArray__Create(TBlockArrayPtr* array) {
  if (array == nullptr) return 0;
  try {
    auto created = std::make_unique<TBlockArray>();
    created->items.resize(ToSize(gBlockArrayDefaults.initialCapacity));
    *array = std::move(created);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int TBlockArray__CreateOrClear(TBlockArrayPtr* array) {
  if (array == nullptr) return 0;
  if (*array == nullptr) return TBlockArray__Create(array);
  TBlockArray__Clear(array->get());
  return 1;
}

void TBlockArray__Clear(TBlockArray* array) {
  if (array != nullptr) array->count = 0;
}

void TBlockArray__Free(TBlockArrayPtr* array) {
  if (array != nullptr) array->reset();
}

int TBlockArray__Append(TBlockArray* array, const char* string) {
  if (array == nullptr || string == nullptr) return 0;
  try {
    PlaceString(array, string, array->count);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

int TBlockArray__Insert(TBlockArray* array, const char* string, int64_t index) {
  if (array == nullptr || string == nullptr) return 0;
  if (index < 0 || index >= array->count) return TBlockArray__Append(array, string);
  try {
    PlaceString(array, string, index);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

void TBlockArray__Delete(TBlockArray* array, int64_t index) {
  if (array == nullptr || index < 0 || index >= array->count) return;
  // The removed buffer becomes the first spare slot.
  std::rotate(SlotAt(array, index), SlotAt(array, index + 1), SlotAt(array, array->count));
  --array->count;
}

int TBlockArray__Assign(TBlockArray* target, const TBlockArray* source) {
  if (target == nullptr || source == nullptr) return 0;
  // Assigning an array to itself keeps its strings.
  if (target == source) return 1;
  TBlockArray__Clear(target);
  for (int64_t i = 0; i < source->count; ++i) {
    if (!TBlockArray__Append(target, source->item(i))) {
      TBlockArray__Clear(target);
      return 0;
    }
  }
  return 1;
}
