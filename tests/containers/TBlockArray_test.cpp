// The block array: growth, buffer reuse without allocation, insertion and
// deletion, assignment.
#include "containers/TBlockArray.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>


namespace {

using testsupport::gAllocations;
using testsupport::gFailFromSize;

using Strings = std::vector<std::string>;

// Restores the module defaults a test changed.
class BlockDefaultsGuard {
 public:
  // Reads the module-wide defaults on construction so the destructor can write them back.
  // SetDefaults changes state that every later Create in the process uses, so without this a test
  // that shrinks the defaults would also change the arrays that later tests create.
  BlockDefaultsGuard() { TBlockArray__GetDefaults(&capacity_, &growth_); }
  ~BlockDefaultsGuard() { TBlockArray__SetDefaults(capacity_, growth_); }

 private:
  int64_t capacity_ = 0, growth_ = 0;
};

// Copies only the first count items into std::string, so spare slots past count are never read,
// and whole contents compare in one EXPECT_EQ with a readable diff.
Strings Content(const TBlockArray* array) {
  Strings strings;
  for (int64_t i = 0; i < array->count; ++i) strings.push_back(array->item(i));
  return strings;
}

TBlockArrayPtr Make(const Strings& strings) {
  TBlockArrayPtr array;
  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
  // returning void.
  EXPECT_EQ(TBlockArray__Create(&array), 1);
  for (const auto& s : strings) TBlockArray__Append(array.get(), s.c_str());
  return array;
}

TEST(TBlockArray, DefaultsAndGrowth) {
  BlockDefaultsGuard restore;
  int64_t capacity = 0, growth = 0;
  TBlockArray__GetDefaults(&capacity, &growth);
  EXPECT_EQ(capacity, 5000);
  EXPECT_EQ(growth, 5000);
  EXPECT_EQ(Make({})->capacity(), 5000);

  // Capacity 2 and growth 3 are set here. The second call below passes values that are not
  // positive and changes neither, so the array below starts with two slots and grows by three.
  TBlockArray__SetDefaults(2, 3);
  TBlockArray__SetDefaults(0, -4);  // not positive: ignored
  TBlockArrayPtr array = Make({"a", "b"});
  EXPECT_EQ(array->capacity(), 2);
  // A string of this array appended while the slot array grows.
  ASSERT_EQ(TBlockArray__Append(array.get(), array->item(0)), 1);
  // The old capacity of 2 plus growth 3 gives 5.
  EXPECT_EQ(array->capacity(), 5);
  EXPECT_EQ(Content(array.get()), (Strings{"a", "b", "a"}));

  // A null array or a null string returns 0, and nothing is added.
  EXPECT_EQ(TBlockArray__Append(nullptr, "x"), 0);
  EXPECT_EQ(TBlockArray__Append(array.get(), nullptr), 0);
  EXPECT_EQ(TBlockArray__Insert(array.get(), nullptr, 0), 0);

  TBlockArrayPtr none;
  // On a null pointer CreateOrClear creates an array. On an existing one it keeps the array and
  // resets count to 0.
  EXPECT_EQ(TBlockArray__CreateOrClear(&none), 1);
  ASSERT_NE(none, nullptr);
  TBlockArray__Append(none.get(), "x");
  EXPECT_EQ(TBlockArray__CreateOrClear(&none), 1);
  EXPECT_EQ(none->count, 0);
  TBlockArray__Free(&none);
  EXPECT_EQ(none, nullptr);
  // A second Free on the already null pointer must do nothing.
  TBlockArray__Free(&none);
}

TEST(TBlockArray, EditsFollowAModel) {
  BlockDefaultsGuard restore;
  TBlockArray__SetDefaults(8, 8);
  TBlockArrayPtr array = Make({});
  Strings model;
  std::mt19937 random(17);
  for (int step = 0; step < 3000; ++step) {
    // Values are "s" plus one of 500 numbers and up to 39 dots, so lengths vary and buffers are
    // both reused and enlarged.
    const std::string value = "s" + std::to_string(random() % 500) + std::string(random() % 40, '.');
    // The index runs from -1 to size+1. For example, with size 4, random() % 7 gives 0..6, and
    // minus one gives -1..5. So -1, size and size+1 fall out of range, where Insert appends and
    // Delete does nothing.
    const int64_t index = static_cast<int64_t>(random() % (model.size() + 3)) - 1;
    const bool inRange = index >= 0 && index < static_cast<int64_t>(model.size());
    switch (random() % 3) {
      case 0:
        ASSERT_EQ(TBlockArray__Append(array.get(), value.c_str()), 1);
        model.push_back(value);
        break;
      case 1:
        ASSERT_EQ(TBlockArray__Insert(array.get(), value.c_str(), index), 1);
        model.insert(inRange ? model.begin() + index : model.end(), value);
        break;
      case 2:
        TBlockArray__Delete(array.get(), index);
        if (inRange) model.erase(model.begin() + index);
        break;
    }
    // Checking after every step makes a failure name the first step that diverges from the model.
    ASSERT_EQ(Content(array.get()), model) << "step " << step;
  }
}

TEST(TBlockArray, BuffersAreReused) {
  const std::string longString(100, 'l');
  TBlockArrayPtr array = Make({"a", longString, "c"});
  // Keeps the address of the 100-character buffer so its reuse can be traced.
  const char* buffer = array->item(1);
  TBlockArray__Delete(array.get(), 1);
  EXPECT_EQ(Content(array.get()), (Strings{"a", "c"}));
  // After the delete, count is 2, and the slot at index 2 still holds the deleted item's buffer.
  EXPECT_EQ(array->items[2].data(), buffer);  // waiting behind the strings in use
  TBlockArray__Insert(array.get(), "taken by the insertion at the front", 0);
  // The inserted string has 35 characters and fits in that 100-character buffer, so the insertion
  // takes it instead of allocating.
  EXPECT_EQ(array->item(0), buffer);
  EXPECT_EQ(Content(array.get()), (Strings{"taken by the insertion at the front", "a", "c"}));

  // Clearing and filling again with the same or shorter strings allocates
  // nothing, past the first block of slots too.
  Strings strings;
  // 6000 strings exceed the default capacity of 5000, so the slot array grows once. Lengths run
  // from 16 to 95 characters.
  for (int i = 0; i < 6000; ++i) strings.push_back(std::string(16 + i % 80, 'x'));
  const long first = gAllocations;
  TBlockArray__Clear(array.get());
  for (const auto& s : strings) TBlockArray__Append(array.get(), s.c_str());
  // More than 5000 allocations on the first fill shows that the counter sees this module's
  // allocations, so the zeros below mean something.
  EXPECT_GT(gAllocations - first, 5000);
  // Cut 0 refills with identical lengths twice, and cut 10 refills with every string 10 characters
  // shorter. Each round must allocate nothing.
  for (std::size_t cut : {0, 0, 10}) {
    const long before = gAllocations;
    TBlockArray__Clear(array.get());
    for (const auto& s : strings) TBlockArray__Append(array.get(), s.c_str() + cut);
    EXPECT_EQ(gAllocations - before, 0) << "cut " << cut;
  }
  EXPECT_EQ(array->count, 6000);
  // The last string has 16 + 5999 % 80 = 95 characters, so after the cut of 10 it holds 85.
  EXPECT_EQ(array->str(5999), strings[5999].substr(10));
}

TEST(TBlockArray, Assign) {
  TBlockArrayPtr source = Make({"one", "two", std::string(300, '3')});
  TBlockArrayPtr target = Make({"old", "older", "oldest", "very old"});
  ASSERT_EQ(TBlockArray__Assign(target.get(), source.get()), 1);
  EXPECT_EQ(Content(target.get()), Content(source.get()));

  // Assigning an array to itself must keep its three strings.
  ASSERT_EQ(TBlockArray__Assign(source.get(), source.get()), 1);
  EXPECT_EQ(Content(source.get()), (Strings{"one", "two", std::string(300, '3')}));
  EXPECT_EQ(TBlockArray__Assign(nullptr, source.get()), 0);
  EXPECT_EQ(TBlockArray__Assign(target.get(), nullptr), 0);

  // A string that cannot be copied leaves the target empty.
  TBlockArrayPtr fresh = Make({});
  // A limit of 200 lies between the short strings and the 300-character one. It is reset right
  // after the call so that later allocations, including gtest's own, are not refused.
  gFailFromSize = 200;
  const int result = TBlockArray__Assign(fresh.get(), source.get());
  gFailFromSize = 0;
  EXPECT_EQ(result, 0);
  // A failed copy leaves count at 0 rather than a partial copy.
  EXPECT_EQ(fresh->count, 0);
}

}  // namespace
