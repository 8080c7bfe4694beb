#include "Core/Symbol.h"

#include "Core/String.h"
#include "Core/Thread/Thread.h"

#include <array>
#include <cstring>

namespace {

constexpr uint64_t kSymbolCrcPolynomial = 0x42F0E1EBA9EA3693ull;

// The length of the text before its first zero byte.
uint64_t TextLength(const char* text, uint64_t length) {
    const void* zero = length != 0 ? std::memchr(text, 0, length) : nullptr;
    return zero != nullptr ? static_cast<uint64_t>(static_cast<const char*>(zero) - text) : length;
}

// --- Number texts ---

constexpr uint64_t kNumberSlotSize = 21; // 20 digits and the terminator
static_assert(ThreadContext::kNumberTextSize >= kNumberSlotSize * 3);

constexpr char kNoContextText[] = "[TLS UNAVAILABLE]";

// --- Repair ---

constexpr std::array<bool, 256> MakeAlphabetTable() {
    std::array<bool, 256> table{};
    for (const char* c = "abcdefghijklmnopqrstuvwxyz0123456789.:-_/\\?()"; *c != 0; ++c) {
        table[static_cast<uint8_t>(*c)] = true;
    }
    return table;
}

constexpr std::array<bool, 256> kInAlphabet = MakeAlphabetTable();

// The CRC is linear over GF(2) in the text, so a candidate that differs from the text in one
// byte (difference d at position p, L bytes hashed after it) hashes to
//     hash(text) ^ CRC64Table[d] * x^(8L) mod P.
// Each position therefore needs one multiplication instead of 45 hashes of the whole text:
// the wanted table entry is (target ^ hash(text)) * x^(-8L) mod P, and a character c fits when
// CRC64Table[c ^ w] equals it (w the folded character it replaces).

// a * b mod P, polynomials over GF(2) of degree below 64.
uint64_t MultiplyMod(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    for (int bit = 63; bit >= 0; --bit) {
        r = (r & (1ull << 63)) != 0 ? (r << 1) ^ kSymbolCrcPolynomial : r << 1;
        if (((b >> bit) & 1) != 0) {
            r ^= a;
        }
    }
    return r;
}

// v * x^8 mod P: the CRC register pushed through one zero byte.
uint64_t ShiftByte(uint64_t v) {
    return (v << 8) ^ CRC64Table[v >> 56];
}

// x^(-8 * bytes) mod P. P's constant term is 1, so x is invertible:
// x * (x^63 + (P - x^64 - 1) / x) = P + 1 = 1 (mod P).
uint64_t InverseByteShift(uint64_t bytes) {
    constexpr uint64_t kInverseX = (1ull << 63) | (kSymbolCrcPolynomial >> 1);
    uint64_t base = MultiplyMod(kInverseX, kInverseX);
    base = MultiplyMod(base, base);
    base = MultiplyMod(base, base); // x^-8
    uint64_t result = 1;
    for (; bytes != 0; bytes >>= 1) {
        if ((bytes & 1) != 0) {
            result = MultiplyMod(result, base);
        }
        base = MultiplyMod(base, base);
    }
    return result;
}

// The first character c of the alphabet whose CRC64Table[c ^ replaced] is entry, or 0.
char FindReplacement(uint64_t entry, uint8_t replaced) {
    for (const char* c = SymbolAlphabet; *c != 0; ++c) {
        if (CRC64Table[static_cast<uint8_t>(*c) ^ replaced] == entry) {
            return *c;
        }
    }
    return 0;
}

void ApplyRepair(String& text, uint64_t position, char replacement) {
    char* data = text.data();
    for (uint64_t i = 0; i < text.length(); ++i) {
        data[i] = static_cast<char>(SymbolFoldTable[static_cast<uint8_t>(data[i])]);
    }
    data[position] = replacement;
}

} // namespace

Symbol::Symbol(const String& text)
    : mCrc64(CRC64UpdateLower(0, text.data(), TextLength(text.data(), text.length()))) {}

Symbol::Symbol(std::string_view text)
    : mCrc64(CRC64UpdateLower(0, text.data(), TextLength(text.data(), text.size()))) {}

const char SymbolAlphabet[46] = "abcdefghijklmnopqrstuvwxyz0123456789.:-_/\\?()";

const char* UInt64ToTempString(const uint64_t* value) {
    ThreadContext* context = Thread::GetCurrentContext();
    if (context == nullptr) {
        return kNoContextText;
    }
    uint64_t offset = context->mNumberTextPosition;
    if (offset > ThreadContext::kNumberTextSize - kNumberSlotSize) {
        offset = 0;
    }
    char* slot = context->mNumberText + offset;
    context->mNumberTextPosition = offset + kNumberSlotSize;

    char digits[kNumberSlotSize];
    uint64_t count = 0;
    uint64_t v = *value;
    do {
        digits[count++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (uint64_t i = 0; i < count; ++i) {
        slot[i] = digits[count - 1 - i];
    }
    slot[count] = 0;
    return slot;
}

bool SymbolRepairText(Symbol target, String& text) {
    const uint8_t* data = reinterpret_cast<const uint8_t*>(text.data());
    const uint64_t length = text.length();
    // A candidate is hashed as C text, up to its first zero byte.
    const uint64_t end = TextLength(text.data(), length);
    const uint64_t hash = CRC64UpdateLower(0, data, end);

    // Positions before the first zero byte: the hashed range is always [0, end).
    if (end != 0) {
        const uint64_t difference = target.GetCRC() ^ hash;
        uint64_t unshift = InverseByteShift(end - 1); // x^(-8L), L = end - position - 1
        for (uint64_t position = 0; position < end; ++position) {
            const uint8_t replaced = SymbolFoldTable[data[position]];
            if (!kInAlphabet[replaced]) {
                const char c = FindReplacement(MultiplyMod(difference, unshift), replaced);
                if (c != 0) {
                    ApplyRepair(text, position, c);
                    return true;
                }
            }
            unshift = ShiftByte(unshift);
        }
    }
    if (end == length) {
        return false;
    }

    // The first zero byte itself: replacing it joins the text up to the next zero byte.
    const uint64_t next = end + 1 + TextLength(text.c_str() + end + 1, length - end - 1);
    const uint8_t zero = 0;
    const uint64_t joined =
        CRC64UpdateLower(CRC64UpdateLower(hash, &zero, 1), data + end + 1, next - end - 1);
    const char c =
        FindReplacement(MultiplyMod(target.GetCRC() ^ joined, InverseByteShift(next - end - 1)), 0);
    if (c != 0) {
        ApplyRepair(text, end, c);
        return true;
    }

    // Beyond the first zero byte a replacement is not hashed: every candidate hashes as the
    // text does, so the first such position matches, with the first character, exactly when
    // the text itself does.
    if (hash == target.GetCRC()) {
        for (uint64_t position = end + 1; position < length; ++position) {
            if (!kInAlphabet[SymbolFoldTable[data[position]]]) {
                ApplyRepair(text, position, SymbolAlphabet[0]);
                return true;
            }
        }
    }
    return false;
}
