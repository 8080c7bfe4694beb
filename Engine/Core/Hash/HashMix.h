// The integer mixing the engine's hash tables and fingerprints share: the golden-ratio multiplier
// of Fibonacci hashing, the step that folds one more value into a hash of several, and the two
// multipliers of MurmurHash3's 64-bit finaliser. Code that spreads keys over a table uses these
// rather than writing the numbers again.
//
// Invariant: the values are fixed; tables that were filled, and fingerprints that were stored,
// with them stay valid (a changed value would move every key's home slot).
//
// Threads: constants and pure functions; any thread.
#pragma once

#include <cstdint>

// 2^64 divided by the golden ratio, made odd: multiplying by it spreads keys that differ only in
// their low bits (indexes, aligned addresses) over the product's top bits.
inline constexpr uint64_t kGoldenRatio64 = 0x9E3779B97F4A7C15ull;

// The multipliers of MurmurHash3's 64-bit finaliser (fmix64), each followed there by x ^= x >> 33.
inline constexpr uint64_t kMurmurFinalMultiplier1 = 0xFF51AFD7ED558CCDull;
inline constexpr uint64_t kMurmurFinalMultiplier2 = 0xC4CEB9FE1A85EC53ull;

// Fibonacci hashing: a table of 2^(64 - shift) slots takes FibonacciHome(key, shift) as a key's
// home slot (shift from 1 to 63).
constexpr uint64_t FibonacciHome(uint64_t key, uint32_t shift) {
    return (key * kGoldenRatio64) >> shift;
}

// seed with value folded in; a hash of several values starts from a seed and folds in each in turn
// (the order counts).
constexpr uint64_t HashCombine(uint64_t seed, uint64_t value) {
    return seed ^ (value + kGoldenRatio64 + (seed << 6) + (seed >> 2));
}
