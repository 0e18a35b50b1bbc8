// The printed report of envprobe: indentation and the block of one
// installation (its key line followed by its property entries).
#pragma once

#include <cstdio>
#include <string>

struct TText;

/// Byte that separates a property value from its comment.
inline constexpr char kCommentSeparator = '\x19';

/// n units of four blanks.
std::string Indent(int n);
/// An entry with a comment becomes `<before first 0x19> "<rest>"`; any other
/// entry is returned unchanged.
std::string FormatPropertyEntry(const char* entry);
/// Indentation units of a formatted entry and whether its first byte is a
/// level marker that is not printed.
struct EntryLayout {
  int units;
  bool skipFirstByte;
};
EntryLayout PropertyEntryLayout(const std::string& formatted);
/// Prints the key line "<indent 1><key><installation>" and every non-empty
/// entry of the list at the indentation its level byte gives.
void PrintPropertyBlock(FILE* stream, const char* key, const char* installation, const TText* list);
