// The pseudo-random generator of the ciphers: an R250 shift-register
// generator whose 250 words are seeded by a linear congruential generator.
// One process-wide instance; the same seed always yields the same sequence,
// which is what makes the ciphers invertible.
#pragma once

#include <cstdint>

/// Seeds the generator (the auxiliary generator starts at seed).
void RandomSeed(uint64_t seed);
/// Next 16-bit output.
unsigned RandomNext();
/// low + RandomNext() modulo (high - low + 1); low when high < low.
int64_t RandomRange(int64_t low, int64_t high);
/// RandomNext() / 65536.0, in [0, 1).
double RandomUnit();
