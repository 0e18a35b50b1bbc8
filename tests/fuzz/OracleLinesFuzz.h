// Shared by the fuzz targets of the Oracle line readers (oratab,
// oraInst.loc, unix.rgs): the input bytes split into lines exactly as the
// product file reader splits a file, and the checks every result keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "containers/TText.h"
#include "ext/ExtFiles.h"

namespace oraclelinesfuzz {

inline void Check(bool condition) {
  if (!condition) std::abort();
}

/// The lines of data, in a text owned by the caller's static storage.
inline TText* LinesOf(const uint8_t* data, std::size_t size, TTextPtr& lines) {
  if (!lines && !TText__Create(&lines)) return nullptr;
  if (!SplitProductLines(std::string_view(reinterpret_cast<const char*>(data), size), lines.get())) return nullptr;
  return lines.get();
}

/// A value taken from a line lies within one line of the input.
inline void CheckWithinInput(const std::string& value, const uint8_t* data, std::size_t size) {
  Check(value.find('\n') == std::string::npos && value.find('\0') == std::string::npos);
  Check(std::string_view(reinterpret_cast<const char*>(data), size).find(value) != std::string_view::npos);
}

}  // namespace oraclelinesfuzz
