// LocalizeInfo: the 32-bit tag that says which language, and which localization flags, a
// localized text is for. Bits 0 to 7 hold the language index (0: none), bits 8 to 31 the flag
// bits, flag n being bit n + 8.
//
// The limits of the tag and of the three fields of a language-resource id come from one table
// of closed ranges (LocalizeLimits); a range bound of -10000000 (as an unsigned value) or
// 9999999 leaves that side open.
//
// Threads: plain values. SetLanguageByName and SetCurrentLanguage read the project language
// registry, which belongs to the main thread.
#pragma once

#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cstdint>

struct LocalizeInfo {
    static constexpr uint32_t kLanguageMask = 0xFFu;
    static constexpr uint32_t kFlagShift = 8;

    Flags mFlags;

    uint32_t GetLanguageIndex() const { return mFlags.mFlags & kLanguageMask; }
    // The value with the language byte cleared.
    uint32_t GetFlags() const { return mFlags.mFlags & ~kLanguageMask; }
    // Stores index in the language byte, keeping the flag bits (no range test).
    void SetLanguageIndex(uint32_t index) { mFlags.mFlags = GetFlags() | (index & kLanguageMask); }

    // 100 when the language bytes are equal, else 0; plus, when the record's flag bits share a
    // bit with wanted, the number of the record's flag bits.
    static int32_t MatchScore(const LocalizeInfo& record, const LocalizeInfo& wanted);
    // The language index of name from the project language registry, when it has one within
    // the valid range: stored, flag bits kept, true. Otherwise false and nothing changes.
    bool SetLanguageByName(const Symbol& name);
    // SetLanguageByName with the name of the current language (the preferences' key).
    bool SetCurrentLanguage();
    // Sets or clears flag n (bit n + 8) when n is a valid flag number; answers whether it was.
    bool SetFlag(int32_t n, bool on);

    friend bool operator==(const LocalizeInfo& left, const LocalizeInfo& right) {
        return left.mFlags.mFlags == right.mFlags.mFlags;
    }

    static void DescribeMeta(MetaClassBuilder<LocalizeInfo>& meta);
    // MetaOperation_ConvertFrom: from a Symbol, the empty Symbol sets the default language
    // (index 1) and any other is taken as a language name; other sources take the default
    // conversion.
    static int32_t MetaConvertFrom(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);
};
ENGINE_TYPE_NAME(LocalizeInfo);

namespace LocalizeLimits {

enum Limit : int32_t {
    eFlagNumber = 0, // 0 to 23
    eLanguageIndex,  // 1 to 255
    eProjectID,      // 1 to 2047
    eDatabaseID,     // 1 to 511
    eLocalIndex,     // 1 to 4095
    eLimitCount,
};

// The open bounds: -10000000 as an unsigned 32-bit value, and 9999999.
inline constexpr uint32_t kOpenMinimum = static_cast<uint32_t>(-10000000);
inline constexpr uint32_t kOpenMaximum = 9999999u;

// The range of a limit.
const TRange<unsigned int>& Get(Limit limit);
// Whether range contains value: each bound is open when it is exactly its open value, else
// value lies between the smaller and the larger of min and max (unsigned comparisons).
bool Contains(const TRange<unsigned int>& range, uint32_t value);
// Whether value lies within the limit's range (negative values never do).
bool IsWithin(Limit limit, int64_t value);

} // namespace LocalizeLimits
