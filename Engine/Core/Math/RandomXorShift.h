// RandomXorShift: the engine's pseudo-random generator, Marsaglia's xorshift128 over four
// unsigned 32-bit words.
//
// Invariant: a plain 16-byte value (x, y, z, w in that order); copying it copies the position
// in the sequence, so a freshly constructed generator copied over another restarts the
// published sequence. Every state except all-zero has period 2^128 - 1; the all-zero state,
// reachable only through Seed(0, 0, 0, 0), returns 0 forever.
//
// The generator yields unsigned 32-bit numbers; each caller derives its own ranges, because
// callers differ in the order of their float operations (and so in rounding). RandomFloat is
// the form shared by the effect systems.
//
// Threads: unsynchronised; a generator belongs to its owner and is used by one thread at a
// time.
#pragma once

#include <cstdint>
#include <type_traits>

struct RandomXorShift {
    // A default-constructed generator starts from the published xorshift128 seed words.
    uint32_t x = 123456789u;
    uint32_t y = 362436069u;
    uint32_t z = 521288629u;
    uint32_t w = 88675123u;

    // x = a; a zero b, c or d is replaced by a times the word set just before it (unsigned,
    // wrapping), so Seed(s, 0, 0, 0) gives (s, s^2, s^3, s^4).
    constexpr void Seed(uint32_t a, uint32_t b, uint32_t c, uint32_t d) noexcept {
        x = a;
        y = b != 0u ? b : a * x;
        z = c != 0u ? c : a * y;
        w = d != 0u ? d : a * z;
    }

    // One step; returns the new w. Branch-free: it runs per particle.
    constexpr uint32_t Next() noexcept {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }

    // min + (max - min) x u x 2^-32 with u the next number, every operation in single
    // precision in the order u x 2^-32 x (max - min) + min. The result runs from min towards
    // max (reversed bounds run downwards; equal bounds give min); u x 2^-32 rounds to 1 for the
    // top 128 values of u, so max itself can occur.
    float RandomFloat(float min, float max) noexcept;

    friend constexpr bool operator==(const RandomXorShift&, const RandomXorShift&) noexcept = default;
};

// The engine's one shared generator, starting from the published seed words: scripts'
// math.random and math.randomseed and the engine's own random functions draw from it. It lives
// for the whole process, across engine restarts and script-state rebuilds. Main thread only.
RandomXorShift& GetGlobalRandom() noexcept;

static_assert(sizeof(RandomXorShift) == 16);
static_assert(std::is_trivially_copyable_v<RandomXorShift>);
