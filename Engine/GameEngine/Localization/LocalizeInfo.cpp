/*
 * Packs a language index and flag bits into one 32-bit tag, scores a record's tag against a wanted
 * one, and checks values against a shared table of ranges. Setters that take a name or a flag
 * number test the range first and leave the tag alone on failure. Names are resolved through the
 * Localization registry, so their result depends on what is registered at the time of the call.
 */
#include "GameEngine/Localization/LocalizeInfo.h"

#include "GameEngine/Localization/ProjectLanguage.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperation.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace LocalizeLimits {

namespace {

// Indexed directly by Limit, so the rows must stay in the order of the enum; the assertion below
// checks only their number.
constexpr TRange<unsigned int> kLimits[] = {
    {0, 23},   // flag numbers
    {1, 255},  // language indices
    {1, 2047}, // project ids
    {1, 511},  // database ids
    {1, 4095}, // local indices
};
static_assert(std::size(kLimits) == eLimitCount);

} // namespace

const TRange<unsigned int>& Get(Limit limit) {
    return kLimits[limit];
}

bool Contains(const TRange<unsigned int>& range, uint32_t value) {
    // The bounds are ordered before comparing: {5, 3} holds 3, 4 and 5.
    const uint32_t low = std::min(range.min, range.max);
    const uint32_t high = std::max(range.min, range.max);
    // An open bound is matched by its exact value: {5, 9999999} also accepts 20000000, while {5,
    // 9999998} does not.
    const bool lowOpen = range.min == kOpenMinimum;
    const bool highOpen = range.max == kOpenMaximum;
    return (lowOpen || value >= low) && (highOpen || value <= high);
}

bool IsWithin(Limit limit, int64_t value) {
    // The 64-bit test comes before the cast, since 4294967297 would otherwise wrap to 1 and pass
    // as a language index.
    return value >= 0 && value <= 0xFFFFFFFFll && Contains(Get(limit), static_cast<uint32_t>(value));
}

} // namespace LocalizeLimits

int32_t LocalizeInfo::MatchScore(const LocalizeInfo& record, const LocalizeInfo& wanted) {
    int32_t score = record.GetLanguageIndex() == wanted.GetLanguageIndex() ? 100 : 0;
    const uint32_t recordFlags = record.GetFlags();
    // The language byte is already cleared from recordFlags, so equal languages cannot count as a
    // shared flag. With equal languages, three record flags and one of them wanted, the score is
    // 100 + 3 = 103.
    if ((recordFlags & wanted.mFlags.mFlags) != 0) {
        score += std::popcount(recordFlags);
    }
    return score;
}

bool LocalizeInfo::SetLanguageByName(const Symbol& name) {
    uint32_t index = 0;
    // SetLanguageIndex masks to eight bits, so without the range test an index of 256 would be
    // stored as 0, no language.
    if (!Localization::GetLanguageIndex(name, index) ||
        !LocalizeLimits::IsWithin(LocalizeLimits::eLanguageIndex, index)) {
        return false;
    }
    SetLanguageIndex(index);
    return true;
}

bool LocalizeInfo::SetCurrentLanguage() {
    return SetLanguageByName(Symbol(Localization::GetCurrentLanguageName()));
}

bool LocalizeInfo::SetFlag(int32_t n, bool on) {
    if (!LocalizeLimits::IsWithin(LocalizeLimits::eFlagNumber, n)) {
        return false;
    }
    // Flag 3 becomes bit 11, 0x800. The range test above keeps the shift between 8 and 31, clear
    // of the language byte and within the word.
    const uint32_t bit = 1u << (static_cast<uint32_t>(n) + kFlagShift);
    mFlags.mFlags = on ? (mFlags.mFlags | bit) : (mFlags.mFlags & ~bit);
    return true;
}

void LocalizeInfo::DescribeMeta(MetaClassBuilder<LocalizeInfo>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_ConvertFrom, &LocalizeInfo::MetaConvertFrom>()
        .Member<&LocalizeInfo::mFlags>("mFlags");
}

int32_t LocalizeInfo::MetaConvertFrom(void* object, MetaClassDescription* description,
                                      MetaMemberDescription* member, void* userData) {
    auto* info = static_cast<MetaConvertFromInfo*>(userData);
    if (info != nullptr && info->mpFrom != nullptr &&
        info->mpFromDescription == GetMetaClassDescription<Symbol>()) {
        auto& self = *static_cast<LocalizeInfo*>(object);
        const Symbol& name = *static_cast<const Symbol*>(info->mpFrom);
        if (name.IsEmpty()) {
            Localization::SetDefaultLanguageIndex(self);
        } else {
            // The answer is not passed on: an unknown name leaves the tag as it was and the
            // conversion still reports success.
            self.SetLanguageByName(name);
        }
        return MetaOpResult_Succeed;
    }
    return Meta::DefaultConvertFrom(object, description, member, userData);
}
