// Time of day with milliseconds, and the time stamps of the trace log and of
// generated file names.
#pragma once

#include <cstddef>
#include <ctime>

/// Room for every time stamp layout, the NUL included.
inline constexpr std::size_t kTimeStampSize = 128;

/// Time stamp layouts of GetTimeStamp.
inline constexpr int kStampTrace = 1;     // 2006-02-03;14:05:09.042
inline constexpr int kStampCompact = 2;   // 20060203.140509.042
// A negative layout -n gives the compact stamp followed by ".%05d" with n;
// any other layout gives " [2006-02-03 14:05:09.042]".

/// The current time: seconds since the epoch and milliseconds (rounded, at
/// most 999); both 0 when the clock cannot be read.
void GetTimeOfDay(unsigned long* seconds, unsigned long* milliseconds);

/// Formats the broken-down local time with milliseconds in the given layout
/// into buffer (kTimeStampSize bytes) and returns buffer.
char* FormatTimeStamp(char* buffer, const struct tm& local, unsigned long milliseconds, int layout);

/// The current local time with milliseconds in the given layout.
char* GetTimeStamp(char* buffer, int layout);

/// "%4d-%02d-%02d;%02d:%02d:%02d.%03ld" for the given time (local time).
char* FormatTime(char* buffer, time_t time, long milliseconds);

/// Identification string of this module for the version display.
extern const char kSccsGetTime[];
