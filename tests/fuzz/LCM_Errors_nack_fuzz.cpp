// Feeds arbitrary bytes to PrintNackMessage, the printer of messages that
// arrive from another process.  It must never read past the given length,
// and it prints the severity line and then one line per announced entry.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lcm/LCM_Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exactly sized copy, so that reading past the end is caught.
  std::vector<char> message(data, data + size);
  char* printed = nullptr;
  std::size_t printedSize = 0;
  FILE* stream = open_memstream(&printed, &printedSize);
  if (stream == nullptr) return 0;
  PrintNackMessage(stream, message.data(), message.size());
  std::fclose(stream);
  const std::string text(printed, printedSize);
  std::free(printed);

  if (size < 3) {
    if (text != "Nack message corrupted\n") std::abort();
    return 0;
  }
  if (text.size() < 2 || text[0] != message[1] || text[1] != '\n') std::abort();
  // Without line feeds inside the entries, the line count is exact.
  if (std::memchr(message.data() + 3, '\n', size - 3) == nullptr && message[1] != '\n') {
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    if (lines != 1 + static_cast<unsigned char>(message[2])) std::abort();
  }
  return 0;
}
