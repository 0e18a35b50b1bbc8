// Fuzzes the facts document builders with arbitrary property lists (one
// entry per line of the input).  Invariants: every JSON string is valid
// UTF-8 without raw control characters, and walking the tree depth first
// gives back every non-empty entry in list order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "containers/TText.h"
#include "envprobe/Facts.h"

namespace {

// Walks depth first in preorder: each node's key is pushed before its children's, so a flat list
// comes back in its original order.
void Walk(const std::vector<PropertyNode>& nodes, std::vector<std::string>* keys) {
  for (const PropertyNode& node : nodes) {
    keys->push_back(node.key);
    Walk(node.children, keys);
  }
}

bool ValidJsonText(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Sequence length from the lead byte; continuation bytes 0x80–0xBF, the overlong leads
    // 0xC0/0xC1 and anything from 0xF5 up give 0 and fail.
    const std::size_t length = c < 0x80                  ? 1
                               : c >= 0xC2 && c <= 0xDF ? 2
                               : c >= 0xE0 && c <= 0xEF ? 3
                               : c >= 0xF0 && c <= 0xF4 ? 4
                                                        : 0;
    // Rejects raw control characters below 0x20 and a multi-byte sequence cut off by the end of
    // the text.
    if (length == 0 || i + length > text.size() || c < 0x20) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    // No overlong forms, surrogates or code points beyond U+10FFFF.
    const unsigned char second = length > 1 ? static_cast<unsigned char>(text[i + 1]) : 0;
    // For example, E0 80 80 is an overlong encoding and fails because its second byte is below
    // 0xA0; ED A0 xx starts a surrogate.
    if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
        (c == 0xF4 && second > 0x8F)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!ValidJsonText(JsonString(input))) std::abort();
  TTextPtr list;
  if (!TText__Create(&list)) return 0;
  std::vector<std::string> expected;
  // Using <= also yields the empty piece after a final line feed: "a\n" gives the entries "a" and
  // "", and empty input gives one empty entry.
  for (std::size_t start = 0; start <= input.size();) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string entry(input.substr(start, end - start));
    // Cut at the first NUL so the expected key matches what c_str() hands to TText__Append.
    if (entry.find('\0') != std::string::npos) entry.resize(entry.find('\0'));
    TText__Append(list.get(), entry.c_str());
    if (!entry.empty()) {
      std::string_view text = entry;
      // The key is what is left after one level marker, cut at the first 0x19 byte and then at the
      // first '='.
      if (PropertyEntryLevel(text) > 0) text.remove_prefix(1);
      text = text.substr(0, text.find('\x19'));
      expected.emplace_back(text.substr(0, text.find('=')));
    }
    start = end + 1;
  }
  std::vector<std::string> keys;
  Walk(BuildPropertyTree(*list), &keys);
  if (keys != expected) std::abort();
  FactsDocument document;
  ProductFact& product = document.products.emplace_back();
  product.product = std::string(input);
  // Any product name, however malformed, must still produce a non-empty document.
  if (FactsJson(document).empty()) std::abort();
  return 0;
}
