// Bit streams: bounded reads and writes, least significant bit first.
#include "Animation/Compressed/BitBuffer.h"

#include <cstring>
#include <new>

// Free runs first because the pointer to an owned block is about to be overwritten. 0x1FFFFFFF is
// the largest byte count whose bit count still fits in 32 bits; a larger one, or null bytes, gives
// size 0.
void BitBuffer::Attach(void* bytes, uint32_t byteCount) {
    Free();
    mpData = static_cast<uint8_t*>(bytes);
    mSizeInBits = bytes != nullptr && byteCount <= 0x1FFFFFFFu ? byteCount * 8u : 0;
    mbOwnsData = false;
}

bool BitBuffer::Allocate(uint32_t byteCount) {
    // Free leaves attached bytes in place, so the pointer and size are cleared here as well. A
    // request for 0 bytes succeeds without storage.
    Free();
    mpData = nullptr;
    mSizeInBits = 0;
    if (byteCount == 0 || byteCount > 0x1FFFFFFFu) {
        return byteCount == 0;
    }
    mpData = new (std::nothrow) uint8_t[byteCount]();
    if (mpData == nullptr) {
        return false;
    }
    mSizeInBits = byteCount * 8u;
    mbOwnsData = true;
    return true;
}

void BitBuffer::Free() {
    if (mbOwnsData) {
        delete[] mpData;
        mpData = nullptr;
        mSizeInBits = 0;
        mbOwnsData = false;
    }
}

void BitBuffer::Reset() {
    Free();
    mpData = nullptr;
    mSizeInBits = 0;
    mPos = 0;
    mbOverrun = false;
}

uint32_t BitBuffer::LoadLastWord(uint32_t first) const {
    const uint32_t byteCount = mSizeInBits >> 3;
    uint32_t word = 0;
    // Building the word byte by byte avoids touching memory past the stream. In a 5-byte stream
    // the word at byte 4 has that byte in its low 8 bits and zeros above.
    for (uint32_t i = 0; first + i < byteCount; ++i) {
        word |= static_cast<uint32_t>(mpData[first + i]) << (8 * i);
    }
    return word;
}

// All count fields become 0, even those that would have fitted, so a caller never sees a partly
// read record.
void BitBuffer::FailFields(uint32_t* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = 0;
    }
    mbOverrun = true;
    mPos = mSizeInBits;
}

uint32_t BitBuffer::ReadBits(uint32_t n) {
    if (n > 32 || !Fits(mPos, n)) {
        mbOverrun = true;
        mPos = mSizeInBits;
        return 0;
    }
    const uint32_t value = Extract(mPos, n);
    mPos += n;
    return value;
}

// A read that doesn't fit gives 0 without marking an overrun, so a caller that must tell a real 0
// from a short stream has to check the size itself.
uint32_t BitBuffer::ReadBitsAt(uint32_t position, uint32_t n) const {
    return n <= 32 && Fits(position, n) ? Extract(position, n) : 0;
}

float BitBuffer::ReadFloat() {
    const uint32_t bits = ReadBits(32);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

bool BitBuffer::WriteBits(uint32_t value, uint32_t n) {
    // Unlike a failed read, a failed write leaves the position where it was.
    if (n > 32 || !Fits(mPos, n)) {
        mbOverrun = true;
        return false;
    }
    const uint64_t bits = n == 32 ? value : value & ((uint64_t{1} << n) - 1);
    uint32_t written = 0;
    // Each pass fills what is left of one byte, and the mask keeps its other bits. Ten bits at
    // position 6 go as 2 bits into byte 0 (mask 0xC0), then 8 into byte 1.
    while (written < n) {
        const uint32_t position = mPos + written;
        const uint32_t bit = position & 7;
        const uint32_t take = 8 - bit < n - written ? 8 - bit : n - written;
        const uint32_t mask = ((1u << take) - 1u) << bit;
        uint8_t& byte = mpData[position >> 3];
        byte =
            static_cast<uint8_t>((byte & ~mask) | ((static_cast<uint32_t>(bits >> written) << bit) & mask));
        written += take;
    }
    mPos += n;
    return true;
}

bool BitBuffer::WriteFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return WriteBits(bits, 32);
}

bool BitBuffer::Append(const BitBuffer& other) {
    // The whole size is checked up front, so an append that doesn't fit writes nothing instead of
    // stopping halfway.
    if (!Fits(mPos, other.mSizeInBits)) {
        mbOverrun = true;
        return false;
    }
    uint32_t position = 0;
    for (; position + 32 <= other.mSizeInBits; position += 32) {
        WriteBits(other.Extract(position, 32), 32);
    }
    const uint32_t rest = other.mSizeInBits - position;
    return rest == 0 || WriteBits(other.Extract(position, rest), rest);
}

float DecodeRangeCode(uint32_t code, uint32_t n, float maximum) {
    const uint32_t mask = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
    // This test must precede the one for 0: with n = 0 both mask and code are 0, and the result
    // has to be the maximum. It also keeps a zero mask away from the division. For n = 4 and
    // maximum 3, code 5 gives 5 x 3 / 15 = 1.
    if (code == mask) {
        return maximum;
    }
    if (code == 0) {
        return 0.0f;
    }
    const float range = static_cast<float>(code) * maximum / static_cast<float>(mask);
    if (range < 0.0f) {
        return 0.0f;
    }
    return range >= maximum ? maximum : range;
}
