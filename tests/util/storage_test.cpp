// Growable text buffers: growth rule and text handling.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util/storage.h"

namespace {

TEST(StringBuffer, GrowsToSizeButNeverBelowMinimumAndNeverShrinks) {
  struct Step {
    std::string text;
    std::size_t capacity;  // expected capacity after setting text
  };
  const Step steps[] = {
      {"short", kStringBufferMinimum},
      {std::string(255, 'a'), kStringBufferMinimum},   // text plus NUL fits exactly
      {std::string(256, 'b'), 257},
      {std::string(1000, 'c'), 1001},
      {"x", 1001},                                       // keeps its room
      {"", 1001},
  };
  StringBuffer buffer;
  EXPECT_STREQ(StringBufferText(buffer), "");
  for (const Step& step : steps) {
    ASSERT_EQ(SetStringBuffer(&buffer, step.text.data(), step.text.size()), 0);
    EXPECT_EQ(buffer.capacity, step.capacity) << step.text.size();
    EXPECT_EQ(std::string(StringBufferText(buffer)), step.text);
  }
}

TEST(StringBuffer, CopiesOnlyTheGivenSizeAndReserveKeepsText) {
  StringBuffer buffer;
  const char text[] = "trace.log-and-more";
  ASSERT_EQ(SetStringBuffer(&buffer, text, 9), 0);
  EXPECT_STREQ(StringBufferText(buffer), "trace.log");
  ASSERT_EQ(ReserveStringBuffer(&buffer, 1024), 0);
  EXPECT_EQ(buffer.capacity, 1024u);
  EXPECT_STREQ(StringBufferText(buffer), "trace.log");
  // Setting the buffer's own text again is safe.
  ASSERT_EQ(SetStringBuffer(&buffer, buffer.text.get() + 6, 3), 0);
  EXPECT_STREQ(StringBufferText(buffer), "log");
}

}  // namespace
