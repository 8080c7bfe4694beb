// BitSetBase<N>: a fixed set of N * 32 flag bits kept as N unsigned 32-bit words, word 0 first
// (bit b lives in word b / 32 at position b % 32). Resources store such sets as their words in
// order (render qualities, vertex streams, shader inputs ...); the engine uses N = 1 to 9.
//
// Invariant: plain data, exactly N words and nothing else (sizeof == 4 * N), trivially copyable;
// the default value has every bit clear. Bits past the last word do not exist: testing one
// answers false and setting or clearing one changes nothing.
// Threads: a value type with no shared state; any thread.
#pragma once

#include <cstdint>
#include <type_traits>

template <int N>
class BitSetBase {
    static_assert(N >= 1, "a bit set holds at least one word");

public:
    static constexpr int kWordCount = N;
    static constexpr uint32_t kBitCount = 32u * static_cast<uint32_t>(N);

    constexpr BitSetBase() noexcept = default;

    constexpr bool IsSet(uint32_t bit) const noexcept {
        return bit < kBitCount && (mWords[bit / 32] & (1u << (bit % 32))) != 0;
    }
    constexpr void Set(uint32_t bit) noexcept {
        if (bit < kBitCount) {
            mWords[bit / 32] |= 1u << (bit % 32);
        }
    }
    constexpr void Clear(uint32_t bit) noexcept {
        if (bit < kBitCount) {
            mWords[bit / 32] &= ~(1u << (bit % 32));
        }
    }

    friend constexpr bool operator==(const BitSetBase&, const BitSetBase&) noexcept = default;

    uint32_t mWords[N] = {};
};

static_assert(sizeof(BitSetBase<1>) == 4 && sizeof(BitSetBase<3>) == 12 && sizeof(BitSetBase<9>) == 36);
static_assert(std::is_trivially_copyable_v<BitSetBase<3>>);
