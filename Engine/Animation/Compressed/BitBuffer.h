// BitBuffer: the bit stream under every compressed key class. Bit i of a stream is bit (i mod 32)
// of little-endian 32-bit word i / 32, i.e. bit (i mod 8) of byte i / 8; a field of n bits that
// starts at bit p holds its least significant bit at p. Reads and writes move through the stream
// from mPos.
//
// Invariant: no operation touches a byte at or past mSizeInBits / 8. A read that would pass the
// end returns 0, marks the buffer overrun and leaves the position at the end, so a damaged
// stream decodes as zeros from there on and its reader can tell (HasOverrun) instead of reading
// what lies beyond. Each field costs at most two word loads.
//
// Ownership: bytes given to Attach belong to the caller (an animation's key-data block) and must
// outlive the buffer; bytes from Allocate belong to the buffer and are freed by Free, by the next
// Attach or Allocate, and by the destructor.
//
// Threads: one thread at a time per buffer; reading moves the position.
#pragma once

#include "Core/Diagnostics/Check.h"

#include <cstdint>
#include <cstring>

class BitBuffer {
public:
    BitBuffer() = default;
    BitBuffer(const BitBuffer&) = delete;
    BitBuffer& operator=(const BitBuffer&) = delete;
    ~BitBuffer() { Free(); }

    // --- Storage. ---
    // Uses byteCount bytes at bytes without owning them (owned bytes are freed first). The
    // position and the overrun mark are kept.
    void Attach(void* bytes, uint32_t byteCount);
    // byteCount zeroed bytes of the buffer's own (owned bytes are freed first); false, with the
    // buffer left empty, when they cannot be had.
    bool Allocate(uint32_t byteCount);
    // Frees owned bytes and empties the buffer; bytes it does not own are left alone.
    void Free();
    // Forgets the bytes (freeing owned ones) and clears the position and the overrun mark.
    void Reset();

    // --- Reading. ---
    // The n bits (0 to 32) at the position; the position moves on by n. 0 bits read 0.
    uint32_t ReadBits(uint32_t n);
    // The n bits (0 to 32) at position, leaving the buffer's position alone.
    uint32_t ReadBitsAt(uint32_t position, uint32_t n) const;
    // ReadBits(32) taken as the bits of an IEEE-754 single.
    float ReadFloat();
    // count fields one after another, field i of widths[i] bits (0 to 32) into out[i].
    void ReadFields(uint32_t* out, const uint8_t* widths, uint32_t count) {
        uint32_t total = 0;
        for (uint32_t i = 0; i < count; ++i) {
            total += widths[i];
        }
        if (total > 32 * count || !Fits(mPos, total)) {
            FailFields(out, count);
            return;
        }
        uint32_t position = mPos;
        for (uint32_t i = 0; i < count; ++i) {
            out[i] = Extract(position, widths[i]);
            position += widths[i];
        }
        mPos = position;
    }

    // --- Writing (bits at the position are replaced; other bits of the touched bytes stay). ---
    // The low n bits (0 to 32) of value; false, nothing written and the buffer marked overrun,
    // when they would pass the end.
    bool WriteBits(uint32_t value, uint32_t n);
    bool WriteFloat(float value);
    // Every bit of other (its whole size, whatever its position), 32 at a time, then the rest.
    bool Append(const BitBuffer& other);

    void SetPos(uint32_t position) { mPos = position; }
    uint32_t GetPos() const { return mPos; }
    uint32_t GetSizeInBits() const { return mSizeInBits; }
    const uint8_t* GetData() const { return mpData; }
    bool OwnsData() const { return mbOwnsData; }
    // Whether a read or write ran past the end, or a reader marked the stream damaged, since the
    // mark was last cleared.
    bool HasOverrun() const { return mbOverrun; }
    void MarkDamaged() { mbOverrun = true; }
    void ClearOverrun() { mbOverrun = false; }
    // Validating builds: the position never passes the end, and a buffer of bits has data.
    void Validate() const {
        ENGINE_VALIDATE_CHECK(mPos <= mSizeInBits, "the position never passes the end");
        ENGINE_VALIDATE_CHECK(mpData != nullptr || mSizeInBits == 0, "a buffer of bits has its data");
    }

private:
    // Word index of the stream, zero-filled past the last byte.
    uint32_t LoadWord(uint32_t index) const {
        const uint32_t first = index << 2;
        if (first + 4 <= (mSizeInBits >> 3)) {
            uint32_t word;
            std::memcpy(&word, mpData + first, 4); // little-endian host: the bits in stream order
            return word;
        }
        return LoadLastWord(first);
    }
    // The word at byte first, of which fewer than four bytes lie in the stream.
    uint32_t LoadLastWord(uint32_t first) const;
    // The n bits (0 to 32) at position; the caller checked that they lie inside the stream.
    uint32_t Extract(uint32_t position, uint32_t n) const {
        const uint32_t index = position >> 5;
        const uint32_t shift = position & 31;
        uint64_t bits = LoadWord(index) >> shift;
        if (shift + n > 32) {
            bits |= static_cast<uint64_t>(LoadWord(index + 1)) << (32 - shift);
        }
        return static_cast<uint32_t>(bits & ((uint64_t{1} << n) - 1));
    }
    // Zeros for count fields of a read that does not fit; the buffer is marked overrun.
    void FailFields(uint32_t* out, uint32_t count);
    bool Fits(uint32_t position, uint32_t n) const {
        return static_cast<uint64_t>(position) + n <= mSizeInBits;
    }

    uint8_t* mpData = nullptr;
    uint32_t mSizeInBits = 0;
    uint32_t mPos = 0;
    bool mbOwnsData = false;
    bool mbOverrun = false;
};

// The range coded by an n-bit code against a maximum: the maximum for the all-ones code (so a
// 0-bit code gives the maximum itself), 0.0 for code 0, otherwise code x maximum / (2^n - 1)
// kept within [0, maximum]. n is 0 to 31.
float DecodeRangeCode(uint32_t code, uint32_t n, float maximum);

// The largest bit count a compressed code may have: codes are dequantised against 2^bits - 1 in
// 32-bit arithmetic. Streams that state more are damaged.
inline constexpr uint32_t kMaxCodeBits = 31;

// code / (2^bits - 1) in single precision, the quotient of the two numbers as floats, for bits
// 1 to 31.
inline float CodeFraction(uint32_t code, uint32_t bits) {
    return static_cast<float>(code) / static_cast<float>((1u << bits) - 1u);
}

// The reciprocal of the largest code of bits bits (1 to 31), for CodeFractionBy: multiplying by
// it in double precision and rounding to float gives exactly the single-precision quotient
// CodeFraction gives (the double product lies within 2^-52 of the quotient, and no quotient of
// two such numbers lies that close to a point where float rounding changes), without a division.
inline double CodeReciprocal(uint32_t bits) {
    return 1.0 / static_cast<double>(static_cast<float>((1u << bits) - 1u));
}

inline float CodeFractionBy(uint32_t code, double reciprocal) {
    return static_cast<float>(static_cast<double>(static_cast<float>(code)) * reciprocal);
}

// A code of bits bits (1 to 31) mapped symmetrically onto [-range, range]:
// code / (2^bits - 1) x 2 range - range.
inline float DequantizeSymmetric(uint32_t code, uint32_t bits, float range) {
    return CodeFraction(code, bits) * (2.0f * range) - range;
}
