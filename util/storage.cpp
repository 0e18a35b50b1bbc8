// Growable text buffers.
#include "util/storage.h"

#include <algorithm>
#include <cstring>
#include <new>

int ReserveStringBuffer(StringBuffer* buffer, std::size_t capacity) {
  if (buffer->capacity >= capacity && buffer->text) return 0;
  std::size_t wanted = std::max(capacity, kStringBufferMinimum);
  std::unique_ptr<char[]> grown(new (std::nothrow) char[wanted]);
  if (!grown) {
    buffer->text.reset();
    buffer->capacity = 0;
    return -1;
  }
  if (buffer->text) {
    std::memcpy(grown.get(), buffer->text.get(), buffer->capacity);
  } else {
    grown[0] = '\0';
  }
  buffer->text = std::move(grown);
  buffer->capacity = wanted;
  return 0;
}

int SetStringBuffer(StringBuffer* buffer, const char* text, std::size_t size) {
  if (buffer->capacity < size + 1 || !buffer->text) {
    // The old text is of no use any more: drop it before growing so that a
    // failure leaves the buffer without text.
    buffer->text.reset();
    buffer->capacity = 0;
    if (ReserveStringBuffer(buffer, size + 1) != 0) return -1;
  }
  if (size > 0) std::memmove(buffer->text.get(), text, size);
  buffer->text[size] = '\0';
  return 0;
}

const char* StringBufferText(const StringBuffer& buffer) { return buffer.text ? buffer.text.get() : ""; }
