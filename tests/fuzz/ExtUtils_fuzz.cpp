// Feeds arbitrary bytes to the list readers that take stored or tool-made
// text: packed lists, separated lines and delimiter splitting.  The first
// byte picks separators; the rest is the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ext/ExtErrors.h"
#include "ext/ExtUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);

  // Packed lists: exactly sized input, never read past its end.
  TStrings list;
  UnpackStrings(bytes, static_cast<int64_t>(size), list);
  std::string repacked;
  int64_t length = 0;
  if (PackStrings(list, &repacked, &length) == 1) {
    TStrings again;
    UnpackStrings(repacked.data(), length, again);
    // Whatever was read packs and unpacks to the same strings.
    if (again.items != list.items) std::abort();
  }

  const std::string text(bytes + 1, size - 1);
  const char separators[] = {';', '\t', ',', '\x01'};
  const char source = separators[data[0] & 3];
  const char target = separators[(data[0] >> 2) & 3];
  std::optional<std::string> converted;
  ExtError error;
  ConvertSeparators(source, target, text.c_str(), &converted, &error);

  TStrings fields;
  SplitByChar(source, text.c_str(), fields, data[0] >> 7);
  // Joining what was split without trimming gives the text back (up to its
  // first NUL).
  if ((data[0] >> 7) == 0 && JoinWithChar(source, 0, fields) != std::string(text.c_str())) std::abort();

  TStrings delimiters;
  for (const char* d : {"SPACETAB", "TABS", "::", "=", ""}) TStrings__Add(delimiters, d);
  SplitByDelimiters(text.c_str(), delimiters, fields);
  SplitWords(text.c_str(), fields);
  return 0;
}
