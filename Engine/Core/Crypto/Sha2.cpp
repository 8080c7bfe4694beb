/*
 * Turns a stream of bytes into a SHA-2 digest. Start loads the initial state, Absorb cuts the
 * input into whole blocks, Compress folds each block into the state, and Finish sends the padding
 * and the message length through the same Update path before the state is written out. Both
 * context families take these steps and differ in word width, number of rounds, shift distances
 * and size of the length field. Finish leaves the padded state behind, so Init has to run before
 * the context takes another message.
 */
#include "Core/Crypto/Sha2.h"

#include <bit>
#include <cstring>

namespace {

// Round constants: the first 32 (SHA-224/256) or 64 (SHA-384/512) bits of the fractional
// parts of the cube roots of the first 64 or 80 primes.
constexpr uint32_t kRound256[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2,
};

// The first 64 entries carry the kRound256 values in their upper halves, since both tables start
// from the same primes: 0x428A2F98D728AE22 begins with 0x428A2F98.
constexpr uint64_t kRound512[80] = {
    0x428A2F98D728AE22ULL, 0x7137449123EF65CDULL, 0xB5C0FBCFEC4D3B2FULL, 0xE9B5DBA58189DBBCULL,
    0x3956C25BF348B538ULL, 0x59F111F1B605D019ULL, 0x923F82A4AF194F9BULL, 0xAB1C5ED5DA6D8118ULL,
    0xD807AA98A3030242ULL, 0x12835B0145706FBEULL, 0x243185BE4EE4B28CULL, 0x550C7DC3D5FFB4E2ULL,
    0x72BE5D74F27B896FULL, 0x80DEB1FE3B1696B1ULL, 0x9BDC06A725C71235ULL, 0xC19BF174CF692694ULL,
    0xE49B69C19EF14AD2ULL, 0xEFBE4786384F25E3ULL, 0x0FC19DC68B8CD5B5ULL, 0x240CA1CC77AC9C65ULL,
    0x2DE92C6F592B0275ULL, 0x4A7484AA6EA6E483ULL, 0x5CB0A9DCBD41FBD4ULL, 0x76F988DA831153B5ULL,
    0x983E5152EE66DFABULL, 0xA831C66D2DB43210ULL, 0xB00327C898FB213FULL, 0xBF597FC7BEEF0EE4ULL,
    0xC6E00BF33DA88FC2ULL, 0xD5A79147930AA725ULL, 0x06CA6351E003826FULL, 0x142929670A0E6E70ULL,
    0x27B70A8546D22FFCULL, 0x2E1B21385C26C926ULL, 0x4D2C6DFC5AC42AEDULL, 0x53380D139D95B3DFULL,
    0x650A73548BAF63DEULL, 0x766A0ABB3C77B2A8ULL, 0x81C2C92E47EDAEE6ULL, 0x92722C851482353BULL,
    0xA2BFE8A14CF10364ULL, 0xA81A664BBC423001ULL, 0xC24B8B70D0F89791ULL, 0xC76C51A30654BE30ULL,
    0xD192E819D6EF5218ULL, 0xD69906245565A910ULL, 0xF40E35855771202AULL, 0x106AA07032BBD1B8ULL,
    0x19A4C116B8D2D0C8ULL, 0x1E376C085141AB53ULL, 0x2748774CDF8EEB99ULL, 0x34B0BCB5E19B48A8ULL,
    0x391C0CB3C5C95A63ULL, 0x4ED8AA4AE3418ACBULL, 0x5B9CCA4F7763E373ULL, 0x682E6FF3D6B2B8A3ULL,
    0x748F82EE5DEFB2FCULL, 0x78A5636F43172F60ULL, 0x84C87814A1F0AB72ULL, 0x8CC702081A6439ECULL,
    0x90BEFFFA23631E28ULL, 0xA4506CEBDE82BDE9ULL, 0xBEF9A3F7B2C67915ULL, 0xC67178F2E372532BULL,
    0xCA273ECEEA26619CULL, 0xD186B8C721C0C207ULL, 0xEADA7DD6CDE0EB1EULL, 0xF57D4F7FEE6ED178ULL,
    0x06F067AA72176FBAULL, 0x0A637DC5A2C898A6ULL, 0x113F9804BEF90DAEULL, 0x1B710B35131C471BULL,
    0x28DB77F523047D84ULL, 0x32CAAB7B40C72493ULL, 0x3C9EBE0A15C9BEBCULL, 0x431D67C49C100D4CULL,
    0x4CC5D4BECB3E42B6ULL, 0x597F299CFC657E2AULL, 0x5FCB6FAB3AD6FAECULL, 0x6C44198C4A475817ULL,
};

// Initial states: fractional parts of the square roots of the first eight primes (SHA-256,
// SHA-512) and of the ninth to sixteenth primes (SHA-384, and the low halves for SHA-224).
constexpr uint32_t kInitial224[8] = {0xC1059ED8, 0x367CD507, 0x3070DD17, 0xF70E5939,
                                     0xFFC00B31, 0x68581511, 0x64F98FA7, 0xBEFA4FA4};
constexpr uint32_t kInitial256[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                     0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
constexpr uint64_t kInitial384[8] = {0xCBBB9D5DC1059ED8ULL, 0x629A292A367CD507ULL, 0x9159015A3070DD17ULL,
                                     0x152FECD8F70E5939ULL, 0x67332667FFC00B31ULL, 0x8EB44A8768581511ULL,
                                     0xDB0C2E0D64F98FA7ULL, 0x47B5481DBEFA4FA4ULL};
constexpr uint64_t kInitial512[8] = {0x6A09E667F3BCC908ULL, 0xBB67AE8584CAA73BULL, 0x3C6EF372FE94F82BULL,
                                     0xA54FF53A5F1D36F1ULL, 0x510E527FADE682D1ULL, 0x9B05688C2B3E6C1FULL,
                                     0x1F83D9ABFB41BD6BULL, 0x5BE0CD19137E2179ULL};

// The two overloads let the load and store templates pick the swap by the type of Word.
inline uint32_t ByteSwap(uint32_t value) noexcept {
    return __builtin_bswap32(value);
}

inline uint64_t ByteSwap(uint64_t value) noexcept {
    return __builtin_bswap64(value);
}

template <class Word>
inline Word LoadBigEndian(const uint8_t* bytes) noexcept {
    Word value;
    // Copied instead of read through a cast pointer: blocks come straight from the caller's data
    // and may have any alignment.
    std::memcpy(&value, bytes, sizeof(Word));
    // SHA-2 words are big-endian. The bytes 61 62 63 80 load as 0x80636261 on a little-endian
    // machine, and the swap makes them 0x61626380.
    if constexpr (std::endian::native == std::endian::little) {
        value = ByteSwap(value);
    }
    return value;
}

template <class Word>
inline void StoreBigEndian(uint8_t* bytes, Word value) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        value = ByteSwap(value);
    }
    std::memcpy(bytes, &value, sizeof(Word));
}

// Writes the first digestSize bytes of the state words, most significant byte first.
template <class Word>
void WriteDigest(const Word (&state)[8], uint8_t* digest, uint32_t digestSize) noexcept {
    // All eight words are laid out before the cut, so digestSize may be at most 8 * sizeof(Word).
    // SHA-224 keeps 28 of 32 bytes and so drops the last word; SHA-384 keeps 48 of 64 and drops
    // the last two.
    uint8_t bytes[8 * sizeof(Word)];
    for (int i = 0; i < 8; ++i) {
        StoreBigEndian(bytes + i * sizeof(Word), state[i]);
    }
    std::memcpy(digest, bytes, digestSize);
}

// The block-buffering common to both families: whole blocks go straight from the caller's
// data to compress; only a partial block is copied.
template <uint32_t BlockSize, class Compress>
void Absorb(const void* data, uint64_t length, uint8_t (&buffer)[BlockSize], uint32_t& bufferLength,
            uint64_t& totalLength, Compress compress) noexcept {
    // Leaves before data is touched: it may be null here, and memcpy must not be given a null
    // pointer even for zero bytes.
    if (length == 0) {
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    totalLength += length;
    // A partial block has to be completed first, or bytes would be hashed out of order. With
    // 64-byte blocks, 60 bytes waiting and 100 arriving, 4 fill the buffer, 64 of the remaining 96
    // are compressed in place and 32 are kept.
    if (bufferLength != 0) {
        const uint64_t take = length < BlockSize - bufferLength ? length : BlockSize - bufferLength;
        std::memcpy(buffer + bufferLength, bytes, take);
        bufferLength += static_cast<uint32_t>(take);
        bytes += take;
        length -= take;
        // Still not full means that the input is used up, so nothing is left for the steps below.
        if (bufferLength < BlockSize) {
            return;
        }
        compress(buffer, 1);
        // The tail copy below sets bufferLength only when bytes remain. Without this reset, input
        // ending exactly on a block boundary would leave a full buffer counted as unfinished.
        bufferLength = 0;
    }
    // The buffer is empty from here on, so the input can be compressed where it lies.
    const uint64_t blocks = length / BlockSize;
    if (blocks != 0) {
        compress(bytes, blocks);
        bytes += blocks * BlockSize;
        length -= blocks * BlockSize;
    }
    if (length != 0) {
        std::memcpy(buffer, bytes, length);
        bufferLength = static_cast<uint32_t>(length);
    }
}

} // namespace

// mBuffer keeps its old bytes; they are not read, because a block is compressed from it only after
// being filled completely.
void Sha256Context::Start(const uint32_t (&initialState)[8]) noexcept {
    mTotalLength = 0;
    mBufferLength = 0;
    std::memcpy(mState, initialState, sizeof(mState));
}

void Sha256Context::Update(const void* data, uint64_t length) noexcept {
    Absorb(data, length, mBuffer, mBufferLength, mTotalLength,
           [this](const uint8_t* blocks, uint64_t count) { Compress(blocks, count); });
}

void Sha256Context::Finish(uint8_t* digest, uint32_t digestSize) noexcept {
    // 0x80, zeros up to 8 bytes before a block's end, then the length in bits (big-endian).
    const uint64_t bitLength = mTotalLength << 3;
    // The initialiser sets the first byte and zeros the rest. Two blocks are enough: the longest
    // padding is 72 bytes, at mBufferLength 56.
    uint8_t padding[2 * kBlockSize] = {0x80};
    // The marker byte and the length need 9 bytes. With 55 bytes waiting, exactly 9 fit and finish
    // the block; with 56 they do not, and 72 bytes run on to the end of a second block.
    const uint32_t padLength = (mBufferLength < kBlockSize - 8 ? kBlockSize : 2 * kBlockSize) - mBufferLength;
    StoreBigEndian(padding + padLength - 8, bitLength);
    // Update also adds the padding to mTotalLength, so the bit length must have been taken before
    // this call. The padding ends on a block boundary, so the last block is compressed when Update
    // returns.
    Update(padding, padLength);
    WriteDigest(mState, digest, digestSize);
}

void Sha256Context::Compress(const uint8_t* blocks, uint64_t count) noexcept {
    uint32_t state[8];
    std::memcpy(state, mState, sizeof(state));
    for (; count != 0; --count, blocks += kBlockSize) {
        // A schedule word depends on none older than 16 rounds, so 16 slots used as a ring replace
        // the full 64-word schedule.
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) {
            w[i] = LoadBigEndian<uint32_t>(blocks + 4 * i);
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
#pragma GCC unroll 64
        for (int i = 0; i < 64; ++i) {
            uint32_t word;
            if (i < 16) {
                word = w[i];
            } else {
                // The mask turns a round number into a ring slot. In round 16 the terms come from
                // slots 1, 14 and 9, and the result goes to slot 0.
                const uint32_t w15 = w[(i - 15) & 15];
                const uint32_t w2 = w[(i - 2) & 15];
                const uint32_t s0 = std::rotr(w15, 7) ^ std::rotr(w15, 18) ^ (w15 >> 3);
                const uint32_t s1 = std::rotr(w2, 17) ^ std::rotr(w2, 19) ^ (w2 >> 10);
                // Slot i & 15 still holds the word from 16 rounds ago, which is the fourth term of
                // the sum. The += adds it and stores the new word for later rounds in one step.
                word = w[i & 15] += s0 + w[(i - 7) & 15] + s1;
            }
            // The (e & f) ^ (~e & g) part takes each bit from f where e has a 1 and from g where
            // it has a 0.
            const uint32_t t1 = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) +
                                ((e & f) ^ (~e & g)) + kRound256[i] + word;
            // The last part is a bitwise majority: a bit is set when at least two of a, b and c
            // have it.
            const uint32_t t2 =
                (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The shift runs from h down to a so that each variable is read before it is
            // overwritten; e needs the old d, and t1 and t2 were formed from the values before the
            // shift.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // state still holds the value from before this block. Adding it back chains the blocks and
        // keeps the rounds from being simply run backwards.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
    std::memcpy(mState, state, sizeof(state));
}

void Sha512Context::Start(const uint64_t (&initialState)[8]) noexcept {
    mTotalLength = 0;
    mBufferLength = 0;
    std::memcpy(mState, initialState, sizeof(mState));
}

void Sha512Context::Update(const void* data, uint64_t length) noexcept {
    Absorb(data, length, mBuffer, mBufferLength, mTotalLength,
           [this](const uint8_t* blocks, uint64_t count) { Compress(blocks, count); });
}

void Sha512Context::Finish(uint8_t* digest, uint32_t digestSize) noexcept {
    // 0x80, zeros up to 16 bytes before a block's end, then the 128-bit length in bits; the
    // byte count is 64-bit, so the upper half of the length is its top three bits.
    const uint64_t bitLengthLow = mTotalLength << 3;
    // These are the bits that the shift by 3 pushes out of the low half: 2^61 bytes give a low
    // half of 0 and a high half of 1.
    const uint64_t bitLengthHigh = mTotalLength >> 61;
    uint8_t padding[2 * kBlockSize] = {0x80};
    // The marker and the 16-byte length need 17 bytes: 111 waiting bytes leave just that much,
    // while 112 call for 144 bytes of padding and a second block.
    const uint32_t padLength =
        (mBufferLength < kBlockSize - 16 ? kBlockSize : 2 * kBlockSize) - mBufferLength;
    StoreBigEndian(padding + padLength - 16, bitLengthHigh);
    StoreBigEndian(padding + padLength - 8, bitLengthLow);
    // As in Sha256Context::Finish, both length halves must be computed before this call raises
    // mTotalLength.
    Update(padding, padLength);
    WriteDigest(mState, digest, digestSize);
}

// Follows Sha256Context::Compress step by step with 64-bit words, 80 rounds and its own rotation
// distances; the ring and ordering rules there hold here too.
void Sha512Context::Compress(const uint8_t* blocks, uint64_t count) noexcept {
    uint64_t state[8];
    std::memcpy(state, mState, sizeof(state));
    for (; count != 0; --count, blocks += kBlockSize) {
        uint64_t w[16];
        for (int i = 0; i < 16; ++i) {
            w[i] = LoadBigEndian<uint64_t>(blocks + 8 * i);
        }
        uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
#pragma GCC unroll 80
        for (int i = 0; i < 80; ++i) {
            uint64_t word;
            if (i < 16) {
                word = w[i];
            } else {
                const uint64_t w15 = w[(i - 15) & 15];
                const uint64_t w2 = w[(i - 2) & 15];
                // The third term is a plain shift, not a rotation, so its upper bits come in as
                // zeros; the same holds for s1.
                const uint64_t s0 = std::rotr(w15, 1) ^ std::rotr(w15, 8) ^ (w15 >> 7);
                const uint64_t s1 = std::rotr(w2, 19) ^ std::rotr(w2, 61) ^ (w2 >> 6);
                word = w[i & 15] += s0 + w[(i - 7) & 15] + s1;
            }
            const uint64_t t1 = h + (std::rotr(e, 14) ^ std::rotr(e, 18) ^ std::rotr(e, 41)) +
                                ((e & f) ^ (~e & g)) + kRound512[i] + word;
            const uint64_t t2 =
                (std::rotr(a, 28) ^ std::rotr(a, 34) ^ std::rotr(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
    std::memcpy(mState, state, sizeof(state));
}

// The separate initial state makes a SHA-224 digest differ from the first 28 bytes of the SHA-256
// digest of the same message.
void Sha224::Init() noexcept {
    Start(kInitial224);
}

void Sha256::Init() noexcept {
    Start(kInitial256);
}

void Sha384::Init() noexcept {
    Start(kInitial384);
}

void Sha512::Init() noexcept {
    Start(kInitial512);
}

// The constructor has already called Init, so Update can follow at once; digest needs room for
// kDigestSize bytes.
void Sha224::Hash(const void* data, uint64_t length, uint8_t* digest) noexcept {
    Sha224 context;
    context.Update(data, length);
    context.Final(digest);
}

void Sha256::Hash(const void* data, uint64_t length, uint8_t* digest) noexcept {
    Sha256 context;
    context.Update(data, length);
    context.Final(digest);
}

void Sha384::Hash(const void* data, uint64_t length, uint8_t* digest) noexcept {
    Sha384 context;
    context.Update(data, length);
    context.Final(digest);
}

// digest is written only after all of data has been absorbed, so the two ranges may overlap.
void Sha512::Hash(const void* data, uint64_t length, uint8_t* digest) noexcept {
    Sha512 context;
    context.Update(data, length);
    context.Final(digest);
}
