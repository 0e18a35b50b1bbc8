#include "ext/ExtMath.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

std::vector<unsigned> Draw(uint64_t seed, int n) {
  RandomSeed(seed);
  std::vector<unsigned> out;
  for (int i = 0; i < n; ++i) out.push_back(RandomNext());
  return out;
}

// The ciphers' stored data depend on these exact sequences (values worked
// out separately from the generator's definition), across the wrap of the
// 250-word register.
TEST(ExtMath, KnownSequences) {
  const struct {
    uint64_t seed;
    unsigned first[5];
    unsigned at249, at250, at299;
  } cases[] = {
      {1, {25577, 41210, 45345, 39543, 34681}, 33198, 20145, 33064},
      {12345, {1173, 53403, 52352, 35341, 27497}, 3758, 11785, 3806},
      {UINT64_MAX, {49817, 42716, 29495, 51411, 19334}, 56763, 10325, 1284},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed);
    auto v = Draw(c.seed, 300);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], c.first[i]);
    EXPECT_EQ(v[249], c.at249);
    EXPECT_EQ(v[250], c.at250);
    EXPECT_EQ(v[299], c.at299);
  }
}

TEST(ExtMath, ReseedingRepeats) {
  EXPECT_EQ(Draw(42, 600), Draw(42, 600));
  EXPECT_NE(Draw(42, 50), Draw(43, 50));
}

TEST(ExtMath, RangesStayInBounds) {
  RandomSeed(9);
  const struct {
    int64_t low, high;
  } ranges[] = {{0, 0}, {65, 122}, {0, 255}, {-5, 5}, {0, 65535}, {0, 200000}};
  for (const auto& r : ranges) {
    std::set<int64_t> seen;
    for (int i = 0; i < 20000; ++i) {
      int64_t v = RandomRange(r.low, r.high);
      ASSERT_GE(v, r.low);
      ASSERT_LE(v, r.high);
      seen.insert(v);
    }
    // Small ranges are covered completely.
    if (r.high - r.low < 256) {
      EXPECT_EQ(seen.size(), static_cast<std::size_t>(r.high - r.low + 1));
    }
  }
  // An inverted range (high = low - 1 would divide by zero) gives low.
  EXPECT_EQ(RandomRange(10, 9), 10);
  EXPECT_EQ(RandomRange(10, -3), 10);
  for (int i = 0; i < 1000; ++i) {
    double u = RandomUnit();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
}

}  // namespace
