// A growable, NUL-terminated text buffer for names that are replaced now and
// then (the trace file names); it never shrinks, so repeated settings of
// similar texts cost no allocation.
#pragma once

#include <cstddef>
#include <memory>

/// Smallest capacity a buffer grows to.
inline constexpr std::size_t kStringBufferMinimum = 256;

struct StringBuffer {
  std::size_t capacity = 0;        // bytes available in text, the NUL included
  std::unique_ptr<char[]> text;    // empty (null) until a text was set
};

/// Copies size bytes of text (followed by a NUL) into the buffer, growing it
/// to size + 1 bytes, never less than kStringBufferMinimum, when it is too
/// small.  Returns 0, or -1 when the memory cannot be had; the buffer is then
/// left without text.
int SetStringBuffer(StringBuffer* buffer, const char* text, std::size_t size);

/// Grows the buffer to at least capacity bytes (keeping its text).  Returns 0
/// or -1 as SetStringBuffer.
int ReserveStringBuffer(StringBuffer* buffer, std::size_t capacity);

/// The text of the buffer, "" when it has none.
const char* StringBufferText(const StringBuffer& buffer);
