// Version display: every module carries one identification string, and each
// program prints the strings of the modules it wants to show as a table when
// asked with -V.
#pragma once

#include <cstdio>

/// Marker that starts every identification string.
inline constexpr const char kSccsMarker[] = "@(#)";

/// Writes "Version information program <name>:\n" and one line per entry of
/// the NULL-terminated list.
void PrintVersionList(FILE* stream, const char* programName, const char* const* list);
/// One entry: "\t%-30s\t%8s\t%s\n" with module, version and date taken from
/// "<marker><module>\t<version> <date>"; an entry without the tab or the blank
/// after it is printed whole after a tab.
void PrintVersionLine(FILE* stream, const char* string);
