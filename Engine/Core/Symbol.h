// Symbol: the hashed name of the engine. A Symbol is one 64-bit word, the CRC-64 (see
// Core/Hash/Crc64.h) of a text with only the letters A to Z folded to a to z, and is compared
// instead of the text: two Symbols are equal exactly when their hashes are, whatever the case
// of their ASCII letters. The text is not kept; a Symbol known only as its value prints as its
// decimal number (UInt64ToTempString).
//
// Invariant: 0 is the empty Symbol, which is also the hash of the empty text. Because the CRC
// has no final exclusive-or, extending a Symbol by more text (Concat) gives the Symbol of the
// whole text. Ordering is that of the unsigned 64-bit values.
//
// Threads: a value type; any thread. UInt64ToTempString writes only the calling thread's ring.
#pragma once

#include "Core/Hash/Crc64.h"

#include <compare>
#include <cstdint>
#include <string_view>
#include <type_traits>

class String;

class Symbol {
public:
    // Orders Symbols as unsigned 64-bit values, as operator< does; the comparator of ordered
    // containers keyed by Symbol.
    struct CompareCRC {
        constexpr bool operator()(const Symbol& left, const Symbol& right) const noexcept {
            return left.mCrc64 < right.mCrc64;
        }
    };

    // The value of every unset name field and of look-ups that find nothing.
    static const Symbol EmptySymbol;

    constexpr Symbol() noexcept : mCrc64(0) {}
    // The hash of a zero-terminated text; a null pointer gives the empty Symbol. Usable in
    // constant expressions, so that a key is written once, as its text, and a value that comes
    // from data is pinned to its text by a static_assert:
    //     constexpr Symbol kKeyScale("Emitter Scale");
    //     static_assert(Symbol("Emitter Scale").GetCRC() == 0x...);
    constexpr Symbol(const char* text)
        : mCrc64(text == nullptr                ? 0
                 : std::is_constant_evaluated() ? CRC64UpdateLowerConstant(0, std::string_view(text))
                                                : CRC64UpdateStringLower(0, text)) {}
    // The hash of the String's text up to its first zero byte.
    Symbol(const String& text);
    // The hash of the text up to its first zero byte.
    Symbol(std::string_view text);
    // A hash made elsewhere (stored in data, or a key fixed in code), kept unchanged.
    explicit constexpr Symbol(uint64_t crc) noexcept : mCrc64(crc) {}

    // As Symbol(const char*) for text known not to be null: skips the test.
    static Symbol FromNonNullText(const char* text) { return Symbol(CRC64UpdateStringLower(0, text)); }

    constexpr uint64_t GetCRC() const noexcept { return mCrc64; }
    constexpr bool IsEmpty() const noexcept { return mCrc64 == 0; }

    // Continues the hash over more text (folded), so that Symbol("ab").Concat("cd") equals
    // Symbol("abcd"). A null text adds nothing.
    Symbol& Concat(const char* text) {
        if (text != nullptr) {
            mCrc64 = CRC64UpdateStringLower(mCrc64, text);
        }
        return *this;
    }

    friend constexpr bool operator==(const Symbol& left, const Symbol& right) noexcept = default;
    friend constexpr std::strong_ordering operator<=>(const Symbol& left,
                                                      const Symbol& right) noexcept = default;

private:
    uint64_t mCrc64;
};

inline constexpr Symbol Symbol::EmptySymbol{};

static_assert(sizeof(Symbol) == 8, "a Symbol is one 64-bit word");

// Sets target to source extended by text and returns target; source is unchanged (it may be
// target itself).
inline Symbol& SymbolConcat(const Symbol& source, Symbol& target, const char* text) {
    target = source;
    return target.Concat(text);
}

// The decimal text of *value ("%llu") in the calling thread's ring of three 21-byte slots: the
// text stays valid until the third following call on the same thread. A thread without an
// engine context gets the fixed text "[TLS UNAVAILABLE]". value is not null.
const char* UInt64ToTempString(const uint64_t* value);

// The characters engine names are made of: lower-case letters, digits and . : - _ / \ ? ( ).
extern const char SymbolAlphabet[46];

// Tries to make text hash to target by replacing one character that (folded) is not in
// SymbolAlphabet with one that is. Positions are tried in order, and at each the alphabet's
// characters in order; the first match replaces text by its folded form with that one
// substitution and returns true. Returns false, text unchanged, when no single substitution
// matches (always so when every folded character is in the alphabet). The hash of a candidate
// is that of the text up to its first zero byte, as for a C text. Runs in time linear in the
// length, so any text may be given.
bool SymbolRepairText(Symbol target, String& text);
