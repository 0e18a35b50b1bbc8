// Name-keyed scrambling of workspace files and the line and block ciphers.

#include "ext/ExtCrypt.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "ext/ExtErrors.h"
#include "ext/ExtMath.h"

namespace {

// The XOR key stream of the name-keyed scrambling.  Fixed for ever: every
// scrambled file ever written can only be read back with exactly this table.
constexpr std::array<unsigned char, 256> kKeyTable = {
    0xF6, 0xE7, 0x12, 0x18, 0x6D, 0x78, 0x92, 0x47, 0xAE, 0xC1, 0x05, 0xB6, 0x17, 0xE5, 0x26, 0x89,
    0xD7, 0x2E, 0x7C, 0x3C, 0x31, 0x11, 0xF0, 0xA1, 0x88, 0xB3, 0x55, 0x9A, 0xE5, 0x52, 0x5C, 0x3E,
    0xE3, 0xEC, 0x01, 0x5D, 0x6E, 0xC4, 0x83, 0xB4, 0xA3, 0x63, 0x3F, 0x30, 0x20, 0x9A, 0xBA, 0x07,
    0xDF, 0x87, 0xFC, 0x5A, 0x8C, 0xC2, 0x29, 0xF6, 0xEC, 0x2E, 0x5A, 0x78, 0x28, 0xCA, 0x58, 0x60,
    0x19, 0xA4, 0xA8, 0xD8, 0x61, 0xA8, 0xAE, 0x0A, 0x21, 0xF4, 0x72, 0x4E, 0x54, 0xFD, 0xB4, 0xC2,
    0x23, 0x55, 0x65, 0xC2, 0xBA, 0x5F, 0x6D, 0x3D, 0xF3, 0xDB, 0x55, 0x87, 0x21, 0xE9, 0x58, 0x34,
    0xF0, 0x07, 0x5D, 0x77, 0x0C, 0xD2, 0x61, 0xDD, 0x9C, 0x9D, 0x21, 0xA8, 0x28, 0x7D, 0xA7, 0x2E,
    0x42, 0x6F, 0x7F, 0xCB, 0xD5, 0x02, 0x29, 0xFF, 0xFB, 0x54, 0xCE, 0xBC, 0x2C, 0x4C, 0x69, 0xFE,
    0xC1, 0x93, 0x46, 0x70, 0xC5, 0x40, 0x25, 0xE7, 0x73, 0x67, 0x4A, 0x9C, 0x65, 0xF6, 0xA5, 0xA7,
    0xEB, 0xC9, 0x7C, 0x58, 0xAE, 0xD2, 0xB0, 0xFA, 0xAC, 0xF2, 0x1E, 0xB4, 0x67, 0xD9, 0x36, 0x59,
    0xC5, 0x08, 0x21, 0x95, 0x35, 0xB4, 0xE1, 0x18, 0xE7, 0x2F, 0x2E, 0xEE, 0xA3, 0xD1, 0x5C, 0x03,
    0xD7, 0x47, 0x47, 0x35, 0xF6, 0x76, 0xED, 0x33, 0xCE, 0x7C, 0x09, 0x68, 0xA1, 0x3D, 0x4C, 0xE7,
    0x7A, 0x02, 0x78, 0xC5, 0xA3, 0x72, 0x07, 0xCF, 0x28, 0x64, 0x44, 0xF2, 0x17, 0x36, 0x56, 0xF0,
    0xC9, 0x53, 0xCC, 0x4B, 0x45, 0x2A, 0x4F, 0xE4, 0x01, 0x15, 0xCD, 0x24, 0x4A, 0x03, 0x03, 0x33,
    0x04, 0x99, 0xFB, 0x6F, 0xF3, 0xF8, 0x61, 0x65, 0x7D, 0xB9, 0x8A, 0x30, 0xBF, 0x97, 0x25, 0xA2,
    0xCE, 0xB5, 0xAC, 0xCF, 0x19, 0xCE, 0x20, 0xB9, 0x1B, 0xBD, 0x7F, 0xA2, 0x89, 0x62, 0x9F, 0xCD,
};

// Combined with the name checksum to give the first key-stream index.  Fixed
// for ever, like the table.
constexpr unsigned kStartConstant = 0x5A3C;

// The time-stamp suffix of a copied file: ".DD.DD.DD-DD:DD".
constexpr std::string_view kStampShape = ".00.00.00-00:00";

// Key of the two cipher passes: first modulo, then divided by this.
constexpr int64_t kKeySplit = 65535;

constexpr unsigned char kHighBit = 0x80;

std::string_view KeyName(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') return kDefaultScrambleName;
  std::string_view name(fileName);
  if (auto bang = name.find('!'); bang != std::string_view::npos) name.remove_prefix(bang + 1);
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.size() > kStampShape.size()) {
    std::string_view tail = name.substr(name.size() - kStampShape.size());
    bool stamped = true;
    for (std::size_t i = 0; i < tail.size() && stamped; ++i) {
      bool digit = tail[i] >= '0' && tail[i] <= '9';
      stamped = kStampShape[i] == '0' ? digit : tail[i] == kStampShape[i];
    }
    if (stamped) name.remove_suffix(kStampShape.size());
  }
  return name;
}

// The key stream for start index s is table[s - 1], table[s - 2], ... (mod
// 256), repeating every 256 bytes.  The table laid out backwards three times
// holds every such stream contiguously: the stream for s starts at offset
// (256 - s) mod 256, and a word read at any phase below 256 stays inside.
constexpr std::size_t kStreamSpan = 3 * 256;
constexpr std::array<unsigned char, kStreamSpan> ReversedTable() {
  std::array<unsigned char, kStreamSpan> out{};
  for (std::size_t m = 0; m < out.size(); ++m) out[m] = kKeyTable[(255 - m) & 0xFF];
  return out;
}
constexpr std::array<unsigned char, kStreamSpan> kReversedTable = ReversedTable();

const unsigned char* KeyStream(unsigned start) { return kReversedTable.data() + ((256 - start) & 0xFF); }

// Chunks of the copying operations, small enough for the first-level cache.
// A multiple of 256, so every chunk starts at the same key-stream phase.
constexpr std::size_t kCopyChunk = 16 * 1024;

// XORs data with the 256-byte stream repeated from its first byte.  Wide
// vector words where the processor has them: scrambling is a plain byte pass
// and should cost about what copying the bytes costs.
using Word = unsigned char __attribute__((vector_size(32)));
#if defined(__x86_64__)
#define OMBREL_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define OMBREL_WIDE_VECTORS
#endif
OMBREL_WIDE_VECTORS void XorKeyStream(const unsigned char* stream, unsigned char* data, std::size_t length) {
  std::size_t done = 0;
  // Single bytes up to a word boundary of the data, so that the wide loads
  // and stores below never straddle a cache line.
  while (done < length && (reinterpret_cast<std::uintptr_t>(data + done) % sizeof(Word)) != 0) {
    data[done] ^= stream[done & 0xFF];
    ++done;
  }
  // Whole 256-byte periods with the stream held in registers: one load and
  // one store per word, like a copy.
  constexpr std::size_t kPeriodWords = 256 / sizeof(Word);
  if (length - done >= 256) {
    Word keys[kPeriodWords];
    for (std::size_t i = 0; i < kPeriodWords; ++i)
      std::memcpy(&keys[i], stream + ((done + i * sizeof(Word)) & 0xFF), sizeof(Word));
    for (; length - done >= 256; done += 256) {
      for (std::size_t i = 0; i < kPeriodWords; ++i) {
        Word a;
        std::memcpy(&a, data + done + i * sizeof(Word), sizeof a);
        a ^= keys[i];
        std::memcpy(data + done + i * sizeof(Word), &a, sizeof a);
      }
    }
  }
  // Whole words; the stream's phase is the offset modulo 256.  A word that
  // runs past the stream's 256th byte reads its repetition.
  for (; length - done >= sizeof(Word); done += sizeof(Word)) {
    Word a, b;
    std::memcpy(&a, data + done, sizeof a);
    std::memcpy(&b, stream + (done & 0xFF), sizeof b);
    a ^= b;
    std::memcpy(data + done, &a, sizeof a);
  }
  for (; length - done >= sizeof(uint64_t); done += sizeof(uint64_t)) {
    uint64_t a, b;
    std::memcpy(&a, data + done, sizeof a);
    std::memcpy(&b, stream + (done & 0xFF), sizeof b);
    a ^= b;
    std::memcpy(data + done, &a, sizeof a);
  }
  for (; done < length; ++done) data[done] ^= stream[done & 0xFF];
}

// dst = src XOR the 256-byte stream repeated from its first byte: the copy
// and the key stream in one loop, one load and one store per word.
OMBREL_WIDE_VECTORS void XorCopyKeyStream(const unsigned char* stream, const unsigned char* src, unsigned char* dst,
                                          std::size_t length) {
  std::size_t done = 0;
  while (done < length && (reinterpret_cast<std::uintptr_t>(dst + done) % sizeof(Word)) != 0) {
    dst[done] = src[done] ^ stream[done & 0xFF];
    ++done;
  }
  constexpr std::size_t kPeriodWords = 256 / sizeof(Word);
  if (length - done >= 256) {
    Word keys[kPeriodWords];
    for (std::size_t i = 0; i < kPeriodWords; ++i)
      std::memcpy(&keys[i], stream + ((done + i * sizeof(Word)) & 0xFF), sizeof(Word));
    for (; length - done >= 256; done += 256) {
      for (std::size_t i = 0; i < kPeriodWords; ++i) {
        Word a;
        std::memcpy(&a, src + done + i * sizeof(Word), sizeof a);
        a ^= keys[i];
        std::memcpy(dst + done + i * sizeof(Word), &a, sizeof a);
      }
    }
  }
  for (; length - done >= sizeof(uint64_t); done += sizeof(uint64_t)) {
    uint64_t a, b;
    std::memcpy(&a, src + done, sizeof a);
    std::memcpy(&b, stream + (done & 0xFF), sizeof b);
    a ^= b;
    std::memcpy(dst + done, &a, sizeof a);
  }
  for (; done < length; ++done) dst[done] = src[done] ^ stream[done & 0xFF];
}

void SetMarker(unsigned char* bytes, int mode) {
  for (int i = 0; i < kScrambleMarkerLength; ++i)
    bytes[i] = mode == kScramble ? (bytes[i] | kHighBit) : (bytes[i] & ~kHighBit);
}

void SetAllocError(ExtError* error) {
  if (error != nullptr) SetExtError(ENOMEM, "AllocMemory", error);
}

// Shared body of ScrambleBuffer and UnscrambleBuffer: the copy and the key
// stream in one pass over the data.
int CopyAndScramble(const char* fileName, const char* data, int64_t length, std::string* out, int64_t* outLength,
                    ExtError* error, int mode) {
  if (error != nullptr) ClearExtError(error);
  if (outLength != nullptr) *outLength = 0;
  if (out == nullptr) return 0;
  if (data == nullptr || length <= 0) {
    out->clear();
    return 1;
  }
  bool marked = IsScrambled(data, length) != 0;
  bool change = length > kScrambleMarkerLength && (mode == kScramble ? !marked : marked);
  try {
    if (!change) {
      out->assign(data, static_cast<std::size_t>(length));
    } else {
      const auto total = static_cast<std::size_t>(length);
      // A string must be grown (zeroed) before it can be written.  What the
      // caller's string already holds is overwritten where it stands; the
      // rest is grown chunk by chunk, right before the key stream writes
      // the chunk, while it is still in the first-level cache.
      out->resize(std::min(out->size(), total));
      out->reserve(total);
      if (out->size() < static_cast<std::size_t>(kScrambleMarkerLength)) out->resize(kScrambleMarkerLength);
      std::memcpy(out->data(), data, kScrambleMarkerLength);
      const unsigned char* stream = KeyStream(ScrambleStart(fileName));
      const auto* source = reinterpret_cast<const unsigned char*>(data);
      for (auto offset = static_cast<std::size_t>(kScrambleMarkerLength); offset < total;) {
        const std::size_t n = std::min(kCopyChunk, total - offset);
        if (out->size() < offset + n) out->append(offset + n - out->size(), '\0');
        XorCopyKeyStream(stream, source + offset, reinterpret_cast<unsigned char*>(out->data() + offset), n);
        offset += n;
      }
      SetMarker(reinterpret_cast<unsigned char*>(out->data()), mode);
    }
  } catch (const std::bad_alloc&) {
    out->clear();
    SetAllocError(error);
    return 0;
  }
  if (outLength != nullptr) *outLength = length;
  return 1;
}

// One cipher pass over `data`: swaps position k with a drawn position for
// k = 0 .. n - 1, or undoes exactly those swaps in reverse order.
void PermutePass(char* data, std::size_t n, bool undo, std::vector<std::size_t>& drawn) {
  if (n == 0) return;
  auto top = static_cast<int64_t>(n) - 1;
  if (!undo) {
    for (std::size_t k = 0; k < n; ++k) std::swap(data[k], data[static_cast<std::size_t>(RandomRange(0, top))]);
    return;
  }
  drawn.resize(n);
  for (std::size_t k = 0; k < n; ++k) drawn[k] = static_cast<std::size_t>(RandomRange(0, top));
  for (std::size_t k = n; k-- > 0;) std::swap(data[k], data[drawn[k]]);
}

// The two pass seeds of a key, in encryption order.
std::array<uint64_t, 2> PassSeeds(int64_t key) {
  return {static_cast<uint64_t>(key % kKeySplit), static_cast<uint64_t>(key / kKeySplit)};
}

void PermuteLine(int64_t key, std::string& line, bool undo) {
  auto seeds = PassSeeds(key);
  if (undo) std::swap(seeds[0], seeds[1]);
  std::vector<std::size_t> drawn;
  for (uint64_t seed : seeds) {
    RandomSeed(seed);
    PermutePass(line.data(), line.size(), undo, drawn);
  }
}

void PermuteBlocks(int64_t key, std::string& data, bool undo) {
  auto seeds = PassSeeds(key);
  if (undo) std::swap(seeds[0], seeds[1]);
  std::vector<std::size_t> drawn;
  for (uint64_t seed : seeds) {
    for (std::size_t offset = 0; offset < data.size(); offset += kCipherBlockSize) {
      std::size_t n = std::min<std::size_t>(kCipherBlockSize, data.size() - offset);
      RandomSeed(seed);
      PermutePass(data.data() + offset, n, undo, drawn);
    }
  }
}

}  // namespace

int IsScrambled(const char* data, int64_t length) {
  if (data == nullptr || length <= kScrambleMarkerLength) return 0;
  for (int i = 0; i < kScrambleMarkerLength; ++i)
    if ((static_cast<unsigned char>(data[i]) & kHighBit) == 0) return 0;
  return 1;
}

unsigned ScrambleStart(const char* fileName) {
  // Fletcher-16 (both sums modulo 255, the first in the low byte).  Reducing
  // once per 4096 bytes gives the same sums as reducing at every byte.
  uint64_t low = 0, high = 0;
  std::size_t sinceReduce = 0;
  for (char c : KeyName(fileName)) {
    low += static_cast<unsigned char>(c);
    high += low;
    if (++sinceReduce == 4096) {
      low %= 255;
      high %= 255;
      sinceReduce = 0;
    }
  }
  auto checksum = static_cast<unsigned>((high % 255) << 8 | (low % 255));
  return (checksum ^ kStartConstant) & 0xFF;
}

void ScrambleData(const char* fileName, char* data, int64_t length, int mode) {
  if (data == nullptr || length <= kScrambleMarkerLength) return;
  bool marked = IsScrambled(data, length) != 0;
  if (mode == kScramble ? marked : !marked) return;
  auto* bytes = reinterpret_cast<unsigned char*>(data);
  XorKeyStream(KeyStream(ScrambleStart(fileName)), bytes + kScrambleMarkerLength,
               static_cast<std::size_t>(length - kScrambleMarkerLength));
  SetMarker(bytes, mode);
}

int ScrambleBuffer(const char* fileName, const char* data, int64_t length, std::string* out, int64_t* outLength,
                   ExtError* error) {
  return CopyAndScramble(fileName, data, length, out, outLength, error, kScramble);
}

int UnscrambleBuffer(const char* fileName, const char* data, int64_t length, std::string* out, int64_t* outLength,
                     ExtError* error) {
  return CopyAndScramble(fileName, data, length, out, outLength, error, kUnscramble);
}

int EncryptLine(int64_t key, const char* line, std::string* out) {
  if (out == nullptr) return 0;
  out->clear();
  if (line == nullptr) return 0;
  *out = line;
  if (key == kNoEncryption) return 1;
  for (int64_t i = 0; i < kLinePadding; ++i) *out += static_cast<char>(RandomRange('A', 'z'));
  PermuteLine(key, *out, false);
  return 1;
}

int DecryptLine(int64_t key, const char* line, std::string* out) {
  if (out == nullptr) return 0;
  out->clear();
  if (line == nullptr) return 0;
  if (key == kNoEncryption) {
    *out = line;
    return 1;
  }
  std::string text(line);
  if (static_cast<int64_t>(text.size()) < kLinePadding) return 0;
  PermuteLine(key, text, true);
  text.resize(text.size() - kLinePadding);
  *out = std::move(text);
  return 1;
}

int EncryptBlock(int64_t key, const char* data, int64_t length, std::string* out, int64_t* outLength,
                 ExtError* error) {
  if (error != nullptr) ClearExtError(error);
  if (outLength != nullptr) *outLength = 0;
  if (out == nullptr) return 0;
  out->clear();
  if (data == nullptr || length <= 0) return 1;
  try {
    bool plain = key == kNoEncryption;
    out->reserve(static_cast<std::size_t>(length + (plain ? 0 : kBlockPadding)));
    out->assign(data, static_cast<std::size_t>(length));
    if (!plain) {
      for (int64_t i = 0; i < kBlockPadding; ++i) *out += static_cast<char>(RandomRange(0, 255));
      PermuteBlocks(key, *out, false);
    }
  } catch (const std::bad_alloc&) {
    out->clear();
    SetAllocError(error);
    return 0;
  }
  if (outLength != nullptr) *outLength = static_cast<int64_t>(out->size());
  return 1;
}

int DecryptBlock(int64_t key, const char* data, int64_t length, std::string* out, int64_t* outLength,
                 ExtError* error) {
  if (error != nullptr) ClearExtError(error);
  if (outLength != nullptr) *outLength = 0;
  if (out == nullptr) return 0;
  out->clear();
  if (data == nullptr || length <= 0) return 1;
  bool plain = key == kNoEncryption;
  if (!plain && length <= kBlockPadding) return 1;
  try {
    out->assign(data, static_cast<std::size_t>(length));
    if (!plain) {
      PermuteBlocks(key, *out, true);
      out->resize(out->size() - kBlockPadding);
    }
  } catch (const std::bad_alloc&) {
    out->clear();
    SetAllocError(error);
    return 0;
  }
  if (outLength != nullptr) *outLength = static_cast<int64_t>(out->size());
  return 1;
}
