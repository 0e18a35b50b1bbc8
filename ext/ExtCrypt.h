// Scrambled and encrypted data.
//
// Name-keyed scrambling is the transformation in live use: the file layer
// applies it on every scrambled write and read.  It XORs bytes 4 .. end with
// a key stream whose start depends on the file's base name and marks the
// buffer by setting the high bit of bytes 0 .. 3, so that a reader accepts
// scrambled and plain files alike.  Only data whose first four bytes are
// 7-bit (text, XML) survives the round trip.
//
// The key table and start constant are fixed for ever: files scrambled with
// one table can only be read with the same table.
//
// The line and block ciphers are keyed permutations (generator of ExtMath)
// of the data padded with random characters; key -1 means no encryption.
#pragma once

#include <cstdint>
#include <string>

struct ExtError;

/// Buffers of this length or shorter are never scrambled.
inline constexpr int64_t kScrambleMarkerLength = 4;
/// Padding of the line cipher (characters 'A' .. 'z').
inline constexpr int64_t kLinePadding = 80;
/// Padding of the block cipher (random bytes).
inline constexpr int64_t kBlockPadding = 1024;
/// The block cipher permutes within blocks of this size.
inline constexpr int64_t kCipherBlockSize = 65536;
/// The key that means "no encryption".
inline constexpr int64_t kNoEncryption = -1;
/// Name used for the key stream when no file name is given.
inline constexpr const char* kDefaultScrambleName = "MyFileName";

/// Modes of ScrambleData.
inline constexpr int kUnscramble = 0;
inline constexpr int kScramble = 1;

/// 1 when the buffer is longer than 4 bytes and bytes 0 .. 3 all have the
/// high bit set.
int IsScrambled(const char* data, int64_t length);
/// First index of the key stream for a file name (after a "!", after the
/// last "/", without a trailing time-stamp suffix ".DD.DD.DD-DD:DD").
unsigned ScrambleStart(const char* fileName);
/// Scrambles (mode 1) or unscrambles (mode 0) in place.  Scrambling a marked
/// buffer or unscrambling an unmarked one changes nothing.
void ScrambleData(const char* fileName, char* data, int64_t length, int mode);

/// A scrambled copy of data.  NULL data or length 0: success, empty out.
int ScrambleBuffer(const char* fileName, const char* data, int64_t length, std::string* out, int64_t* outLength,
                   ExtError* error);
/// A copy of data, unscrambled when it is marked, else unchanged.
int UnscrambleBuffer(const char* fileName, const char* data, int64_t length, std::string* out, int64_t* outLength,
                     ExtError* error);

/// Line cipher: out = permutation of line + 80 padding characters (length
/// of line + 80).  Key -1: a copy.  NULL line: 0.
int EncryptLine(int64_t key, const char* line, std::string* out);
/// Inverse of EncryptLine.  A cipher line shorter than 80 characters gives 0
/// and an empty out (key -1: a copy).
int DecryptLine(int64_t key, const char* line, std::string* out);

/// Block cipher: data + 1024 random bytes, permuted in 64 KiB blocks.  NULL
/// data or length 0: success, empty out.
int EncryptBlock(int64_t key, const char* data, int64_t length, std::string* out, int64_t* outLength,
                 ExtError* error);
/// Inverse of EncryptBlock; 1024 bytes or less: success, empty out.
int DecryptBlock(int64_t key, const char* data, int64_t length, std::string* out, int64_t* outLength,
                 ExtError* error);
