// Time stamp layouts.
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <string>

#include "util/GetTime.h"

namespace {

// The sample time is 2006-02-03 14:05:09. tm_mon counts from 0 and tm_year from 1900, and every
// other field is zero.
struct tm Sample() {
  struct tm t {};
  t.tm_year = 2006 - 1900;
  t.tm_mon = 1;
  t.tm_mday = 3;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 9;
  return t;
}

TEST(GetTime, StampLayouts) {
  struct Case {
    int layout;
    unsigned long ms;
    const char* expected;
  };
  // A negative layout appends its absolute value, padded to five digits (-17 gives 00017).
  // INT_MIN, whose absolute value does not fit in an int, still prints 2147483648. Layouts 0 and 3
  // give the bracketed form with a leading space.
  const Case cases[] = {
      {1, 42, "2006-02-03;14:05:09.042"},
      {2, 42, "20060203.140509.042"},
      {-17, 42, "20060203.140509.042.00017"},
      {-123456, 999, "20060203.140509.999.123456"},
      {INT_MIN, 0, "20060203.140509.000.2147483648"},
      {0, 7, " [2006-02-03 14:05:09.007]"},
      {3, 500, " [2006-02-03 14:05:09.500]"},
  };
  const struct tm t = Sample();
  for (const Case& c : cases) {
    char buffer[kTimeStampSize];
    EXPECT_STREQ(FormatTimeStamp(buffer, t, c.ms, c.layout), c.expected) << c.layout;
  }
}

TEST(GetTime, FormatTimeUsesLocalTime) {
  struct tm t = Sample();
  // tm_isdst = -1 lets mktime decide daylight saving, so the round trip through local time gives
  // back 14:05:09 in any time zone.
  t.tm_isdst = -1;
  time_t when = mktime(&t);
  char buffer[kTimeStampSize];
  EXPECT_STREQ(FormatTime(buffer, when, 42), "2006-02-03;14:05:09.042");
}

TEST(GetTime, CurrentTimeIsConsistent) {
  unsigned long seconds = 0, ms = 1000;
  GetTimeOfDay(&seconds, &ms);
  EXPECT_GT(seconds, 1000000000ul);
  EXPECT_LE(ms, 999ul);
  char buffer[kTimeStampSize];
  std::string stamp = GetTimeStamp(buffer, 1);
  // Layout 1 is 23 characters long: a 10-character date, ';', an 8-character time, '.', and three
  // digits of milliseconds.
  ASSERT_EQ(stamp.size(), 23u) << stamp;
  EXPECT_EQ(stamp[10], ';');
  EXPECT_EQ(stamp[19], '.');
}

}  // namespace
