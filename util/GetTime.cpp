// Time stamps for the trace log and for names made from the current time.
#include "util/GetTime.h"

#include <sys/time.h>

#include <cstdio>

extern const char kSccsGetTime[] = "@(#)GetTime\t4.15 06/02/03";

// Microseconds are rounded to the nearest millisecond and then capped at 999. For example, 999700
// µs becomes (999700 + 500) / 1000 = 1000 and is cut to 999, so rounding never carries into the
// seconds.
void GetTimeOfDay(unsigned long* seconds, unsigned long* milliseconds) {
  struct timeval now {};
  // If the clock cannot be read, both outputs are 0, which callers then format as the epoch.
  if (gettimeofday(&now, nullptr) != 0) {
    *seconds = 0;
    *milliseconds = 0;
    return;
  }
  unsigned long ms = (static_cast<unsigned long>(now.tv_usec) + 500) / 1000;
  *seconds = static_cast<unsigned long>(now.tv_sec);
  *milliseconds = ms > 999 ? 999 : ms;
}

char* FormatTimeStamp(char* buffer, const struct tm& t, unsigned long ms, int layout) {
  // struct tm counts years from 1900 and months from 0, so both are shifted to calendar values.
  int year = t.tm_year + 1900, month = t.tm_mon + 1;
  if (layout == kStampTrace) {
    std::snprintf(buffer, kTimeStampSize, "%4d-%02d-%02d;%02d:%02d:%02d.%03lu", year, month, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec, ms);
  } else if (layout == kStampCompact) {
    std::snprintf(buffer, kTimeStampSize, "%4d%02d%02d.%02d%02d%02d.%03lu", year, month, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec, ms);
  } else if (layout < 0) {
    // -layout can only overflow for INT_MIN; print it through long.
    std::snprintf(buffer, kTimeStampSize, "%4d%02d%02d.%02d%02d%02d.%03lu.%05ld", year, month, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec, ms, -static_cast<long>(layout));
  } else {
    std::snprintf(buffer, kTimeStampSize, " [%4d-%02d-%02d %02d:%02d:%02d.%03lu]", year, month, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec, ms);
  }
  return buffer;
}

char* GetTimeStamp(char* buffer, int layout) {
  unsigned long seconds = 0, ms = 0;
  GetTimeOfDay(&seconds, &ms);
  time_t now = static_cast<time_t>(seconds);
  struct tm local {};
  // localtime_r fills the caller's struct instead of a shared static one.
  localtime_r(&now, &local);
  return FormatTimeStamp(buffer, local, ms, layout);
}

// Gives the same shape as kStampTrace, but takes the milliseconds as given, with no rounding or
// cap at 999.
char* FormatTime(char* buffer, time_t time, long milliseconds) {
  struct tm t {};
  localtime_r(&time, &t);
  std::snprintf(buffer, kTimeStampSize, "%4d-%02d-%02d;%02d:%02d:%02d.%03ld", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, milliseconds);
  return buffer;
}
