// R250 shift-register generator seeded by a linear congruential generator.

#include "ext/ExtMath.h"

#include <array>

namespace {

constexpr int kWords = 250;
constexpr int kTap = 103;
constexpr uint64_t kLcgMultiplier = 22695477;

// The process-wide generator, owned by this module.  Unseeded it behaves as
// if seeded with 1, so that it never yields only zeros.
struct Generator {
  std::array<uint16_t, kWords> words{};
  int position = 0;
  uint64_t seed = 0;
  bool seeded = false;
};
Generator generator;

unsigned AuxiliaryNext() {
  generator.seed = generator.seed * kLcgMultiplier + 1;
  return static_cast<unsigned>((generator.seed >> 16) & 0x7FFF);
}

}  // namespace

void RandomSeed(uint64_t seed) {
  generator.seed = seed;
  generator.position = 0;
  generator.seeded = true;
  for (auto& word : generator.words) word = static_cast<uint16_t>(AuxiliaryNext());
  for (auto& word : generator.words)
    if (AuxiliaryNext() > 0x4000) word = static_cast<uint16_t>(word | 0x8000);
  // Make the words linearly independent: a diagonal of set bits.
  for (int i = 0; i < 16; ++i) {
    auto& word = generator.words[static_cast<std::size_t>(11 * i + 3)];
    word = static_cast<uint16_t>((word & (0xFFFFu >> i)) | (0x8000u >> i));
  }
}

unsigned RandomNext() {
  if (!generator.seeded) RandomSeed(1);
  int p = generator.position;
  int other = p < kWords - kTap ? p + kTap : p - (kWords - kTap);
  auto& words = generator.words;
  uint16_t r = static_cast<uint16_t>(words[static_cast<std::size_t>(p)] ^ words[static_cast<std::size_t>(other)]);
  words[static_cast<std::size_t>(p)] = r;
  generator.position = p + 1 == kWords ? 0 : p + 1;
  return r;
}

int64_t RandomRange(int64_t low, int64_t high) {
  // An empty or inverted range has only its lower end (and no division by 0).
  if (high < low) return low;
  auto span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;
  if (span == 0) return low + static_cast<int64_t>(RandomNext());  // the whole 64-bit range
  return low + static_cast<int64_t>(RandomNext() % span);
}

double RandomUnit() { return RandomNext() / 65536.0; }
