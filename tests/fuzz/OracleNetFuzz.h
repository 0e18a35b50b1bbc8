// Shared by the fuzz targets of the net configuration parsers: a scratch net
// admin directory of this process and the invariants every parsed token keeps.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace oraclenetfuzz {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

/// A directory of this process under /tmp holding the one file `fileName`,
/// both removed at exit.  The name lives in static storage, which outlives
/// the exit handler.
inline const char* AdminDirectory(const char* fileName) {
  static char directory[] = "/tmp/ora-net-fuzz-XXXXXX";
  static std::string file;
  static const bool made = [&] {
    if (mkdtemp(directory) == nullptr) std::abort();
    file = std::string(directory) + "/" + fileName;
    std::atexit([] {
      std::remove(file.c_str());
      rmdir(directory);
    });
    return true;
  }();
  (void)made;
  return directory;
}

/// What the parser keeps of a token never holds the characters that delimit
/// tokens, nor surrounding blanks.
inline void CheckToken(const std::string& token) {
  Check(token.find_first_of("()= \t") == std::string::npos);
}

}  // namespace oraclenetfuzz
