#include "Core/Hash/Crc64.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define ENGINE_CRC64_FOLDING 1
#else
#define ENGINE_CRC64_FOLDING 0
#endif

namespace {

constexpr uint64_t kPolynomial = kCRC64Polynomial;

// --- Tables, all built at compile time ---

// kSlices[k][i] is the CRC of byte i followed by k zero bytes; kSlices[0] is CRC64Table.
// Slice k serves the byte that has k more bytes after it in an eight-byte step.
using Slices = std::array<std::array<uint64_t, 256>, 8>;

constexpr Slices MakeSlices() {
    Slices slices{};
    for (uint64_t i = 0; i < 256; ++i) {
        uint64_t v = i << 56;
        for (int bit = 0; bit < 8; ++bit) {
            v = (v & (1ull << 63)) != 0 ? (v << 1) ^ kPolynomial : v << 1;
        }
        slices[0][i] = v;
    }
    for (int k = 1; k < 8; ++k) {
        for (uint64_t i = 0; i < 256; ++i) {
            const uint64_t previous = slices[k - 1][i];
            slices[k][i] = (previous << 8) ^ slices[0][previous >> 56];
        }
    }
    return slices;
}

alignas(64) constexpr Slices kSlices = MakeSlices();

static_assert(kSlices[0][1] == kPolynomial);
static_assert(kSlices[0][2] == 0x85E1C3D753D46D26ull);

constexpr std::array<uint8_t, 256> MakeFoldTable() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<uint8_t>(i >= 'A' && i <= 'Z' ? i + ('a' - 'A') : i);
    }
    return table;
}

constexpr std::array<uint8_t, 256> kFoldTable = MakeFoldTable();

// --- Byte-at-a-time: the definition ---

template <bool kLower>
uint64_t UpdateBytewise(uint64_t crc, const uint8_t* bytes, uint64_t count) {
    const auto& table = kSlices[0];
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t b = kLower ? kFoldTable[bytes[i]] : bytes[i];
        crc = (crc << 8) ^ table[(crc >> 56) ^ b];
    }
    return crc;
}

// --- Slicing by eight ---

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Folds the eight bytes of a word at once: a byte gets bit 0x20 when it lies in 0x41..0x5A.
// Each byte is handled in its low seven bits, so no addition carries into the next byte;
// bytes from 0x80 are excluded by their own top bit.
inline uint64_t FoldWord(uint64_t word) {
    const uint64_t low7 = word & ~kHighBits;
    const uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;
    const uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * kOnes;
    const uint64_t upper = atLeastA & ~aboveZ & ~word & kHighBits;
    return word | (upper >> 2);
}

template <bool kLower>
inline uint64_t LoadBigEndian64(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof(word));
    if constexpr (kLower) {
        word = FoldWord(word);
    }
    if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap64(word);
    }
    return word;
}

template <bool kLower>
inline uint32_t LoadBigEndian32(const uint8_t* bytes) {
    uint32_t word;
    std::memcpy(&word, bytes, sizeof(word));
    if constexpr (kLower) {
        word = static_cast<uint32_t>(FoldWord(word));
    }
    if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap32(word);
    }
    return word;
}

// The next eight bytes are exclusive-ored into the value, and the resulting eight bytes are
// each pushed through the number of zero bytes that follow them in the step.
template <bool kLower>
uint64_t UpdateSliced(uint64_t crc, const uint8_t* bytes, uint64_t count) {
    const auto& t = kSlices;
    while (count >= 8) {
        const uint64_t v = crc ^ LoadBigEndian64<kLower>(bytes);
        crc = t[7][v >> 56] ^ t[6][(v >> 48) & 0xFF] ^ t[5][(v >> 40) & 0xFF] ^ t[4][(v >> 32) & 0xFF] ^
              t[3][(v >> 24) & 0xFF] ^ t[2][(v >> 16) & 0xFF] ^ t[1][(v >> 8) & 0xFF] ^ t[0][v & 0xFF];
        bytes += 8;
        count -= 8;
    }
    if (count >= 4) {
        const uint64_t v = (crc >> 32) ^ LoadBigEndian32<kLower>(bytes);
        crc = (crc << 32) ^ t[3][(v >> 24) & 0xFF] ^ t[2][(v >> 16) & 0xFF] ^ t[1][(v >> 8) & 0xFF] ^
              t[0][v & 0xFF];
        bytes += 4;
        count -= 4;
    }
    return UpdateBytewise<kLower>(crc, bytes, count);
}

// --- Carry-less multiplication folding ---
//
// The bytes are read as one polynomial over GF(2), first bit highest. Sixteen bytes loaded
// and byte-reversed make a 128-bit register whose bit i is the coefficient of x^i, so that
// the carry-less multiply is polynomial multiplication. An accumulator A congruent (mod P)
// to the bytes seen so far is moved d bits further by A * x^d = A_hi * x^(d+64) + A_lo * x^d,
// each product of two 64-bit halves by the constants x^(d+64) mod P and x^d mod P, which keeps
// A at 128 bits. Four accumulators take 64 bytes per step; they are then combined, the rest
// of the 16-byte blocks folded in, and A (whose CRC from 0 is the running value) finished
// with the sliced method together with the last bytes.

#if ENGINE_CRC64_FOLDING

// x^n mod P.
constexpr uint64_t XPowMod(int n) {
    uint64_t r = 1;
    for (int i = 0; i < n; ++i) {
        r = (r & (1ull << 63)) != 0 ? (r << 1) ^ kPolynomial : r << 1;
    }
    return r;
}

constexpr uint64_t kFold512High = XPowMod(512 + 64);
constexpr uint64_t kFold512Low = XPowMod(512);
constexpr uint64_t kFold128High = XPowMod(128 + 64);
constexpr uint64_t kFold128Low = XPowMod(128);
static_assert(XPowMod(64) == kPolynomial);

constexpr uint64_t kFoldingBlock = 64;

#define ENGINE_CRC64_TARGET __attribute__((target("pclmul,sse4.1")))

ENGINE_CRC64_TARGET inline __m128i FoldBy(__m128i accumulator, __m128i constants) {
    return _mm_xor_si128(_mm_clmulepi64_si128(accumulator, constants, 0x11),
                         _mm_clmulepi64_si128(accumulator, constants, 0x00));
}

template <bool kLower>
ENGINE_CRC64_TARGET inline __m128i LoadBlock(const uint8_t* bytes, __m128i reverse) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    if constexpr (kLower) {
        // Unsigned (b - 'A') <= 25 exactly for A to Z, whose bit 0x20 is clear.
        const __m128i offset = _mm_sub_epi8(block, _mm_set1_epi8('A'));
        const __m128i upper = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(25)), offset);
        block = _mm_or_si128(block, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
    }
    return _mm_shuffle_epi8(block, reverse);
}

// count is at least kFoldingBlock.
template <bool kLower>
ENGINE_CRC64_TARGET uint64_t UpdateFolding(uint64_t crc, const uint8_t* bytes, uint64_t count) {
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i fold512 =
        _mm_set_epi64x(static_cast<long long>(kFold512High), static_cast<long long>(kFold512Low));
    const __m128i fold128 =
        _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));

    // The running value joins the first eight bytes: a CRC continued from v over M equals
    // the CRC from 0 over M with v exclusive-ored into its first eight bytes.
    __m128i a0 =
        _mm_xor_si128(LoadBlock<kLower>(bytes, reverse), _mm_set_epi64x(static_cast<long long>(crc), 0));
    __m128i a1 = LoadBlock<kLower>(bytes + 16, reverse);
    __m128i a2 = LoadBlock<kLower>(bytes + 32, reverse);
    __m128i a3 = LoadBlock<kLower>(bytes + 48, reverse);
    bytes += kFoldingBlock;
    count -= kFoldingBlock;

    while (count >= kFoldingBlock) {
        a0 = _mm_xor_si128(FoldBy(a0, fold512), LoadBlock<kLower>(bytes, reverse));
        a1 = _mm_xor_si128(FoldBy(a1, fold512), LoadBlock<kLower>(bytes + 16, reverse));
        a2 = _mm_xor_si128(FoldBy(a2, fold512), LoadBlock<kLower>(bytes + 32, reverse));
        a3 = _mm_xor_si128(FoldBy(a3, fold512), LoadBlock<kLower>(bytes + 48, reverse));
        bytes += kFoldingBlock;
        count -= kFoldingBlock;
    }

    __m128i a = _mm_xor_si128(FoldBy(a0, fold128), a1);
    a = _mm_xor_si128(FoldBy(a, fold128), a2);
    a = _mm_xor_si128(FoldBy(a, fold128), a3);
    while (count >= 16) {
        a = _mm_xor_si128(FoldBy(a, fold128), LoadBlock<kLower>(bytes, reverse));
        bytes += 16;
        count -= 16;
    }

    // A's sixteen bytes, highest first, already folded: their raw CRC from 0 is the value.
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(a, reverse));
    crc = UpdateSliced<false>(0, rest, sizeof(rest));
    return UpdateSliced<kLower>(crc, bytes, count);
}

bool DetectFolding() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

bool HasFolding() {
    static const bool kHasFolding = DetectFolding();
    return kHasFolding;
}

#else

constexpr uint64_t kFoldingBlock = 64;

bool HasFolding() {
    return false;
}

template <bool kLower>
uint64_t UpdateFolding(uint64_t crc, const uint8_t* bytes, uint64_t count) {
    return UpdateSliced<kLower>(crc, bytes, count);
}

#endif

// Below this length the folding method's set-up and finish cost more than they save.
constexpr uint64_t kFoldingThreshold = 256;
static_assert(kFoldingThreshold >= kFoldingBlock);

template <bool kLower>
uint64_t UpdateFastest(uint64_t crc, const uint8_t* bytes, uint64_t count) {
    if (count >= kFoldingThreshold && HasFolding()) {
        return UpdateFolding<kLower>(crc, bytes, count);
    }
    return UpdateSliced<kLower>(crc, bytes, count);
}

} // namespace

constinit const std::array<uint64_t, 256> CRC64Table = kSlices[0];
constinit const std::array<uint8_t, 256> SymbolFoldTable = kFoldTable;

uint64_t CRC64Update(uint64_t crc, const void* bytes, uint64_t count) {
    return UpdateFastest<false>(crc, static_cast<const uint8_t*>(bytes), count);
}

uint64_t CRC64UpdateString(uint64_t crc, const char* text) {
    return UpdateFastest<false>(crc, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

uint64_t CRC64UpdateStringLower(uint64_t crc, const char* text) {
    return UpdateFastest<true>(crc, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

uint64_t CRC64UpdateLower(uint64_t crc, const void* bytes, uint64_t count) {
    return UpdateFastest<true>(crc, static_cast<const uint8_t*>(bytes), count);
}

bool CRC64MethodAvailable(Crc64Method method) {
    return method != Crc64Method::eFolding || HasFolding();
}

uint64_t CRC64UpdateWithMethod(Crc64Method method, uint64_t crc, const void* bytes, uint64_t count,
                               bool lower) {
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    switch (method) {
    case Crc64Method::eBytewise:
        return lower ? UpdateBytewise<true>(crc, data, count) : UpdateBytewise<false>(crc, data, count);
    case Crc64Method::eFolding:
        if (count >= kFoldingBlock && HasFolding()) {
            return lower ? UpdateFolding<true>(crc, data, count) : UpdateFolding<false>(crc, data, count);
        }
        break;
    case Crc64Method::eSliced:
        break;
    }
    return lower ? UpdateSliced<true>(crc, data, count) : UpdateSliced<false>(crc, data, count);
}

// The file-local switches end with the file (it may share a translation unit with others).
#undef ENGINE_CRC64_TARGET
#undef ENGINE_CRC64_FOLDING
