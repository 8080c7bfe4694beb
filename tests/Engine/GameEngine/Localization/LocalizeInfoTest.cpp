// Language tags: match scores, flags, the limits table and conversion from a Symbol.
#include "GameEngine/Localization/LocalizeInfo.h"

#include "Engine/GameEngine/Localization/LocalizationTestSupport.h"
#include "Meta/Reflection/MetaOperation.h"

#include <gtest/gtest.h>

namespace localize_info_test {

using localization_test::LocalizationFixture;

LocalizeInfo Tag(uint32_t word) {
    LocalizeInfo info;
    info.mFlags.mFlags = word;
    return info;
}

TEST(LocalizeInfoTest, MatchScoreCountsTheLanguageAndSharedFlags) {
    struct Case {
        uint32_t mRecord;
        uint32_t mWanted;
        int32_t mScore;
    };
    const Case cases[] = {
        {0x002, 0x002, 100},           // same language, no flags
        {0x302, 0x102, 102},           // same language, one shared flag: both record flags count
        {0x302, 0x402, 100},           // same language, no shared flag
        {0x303, 0x102, 2},             // other language sharing a flag: below any same-language text
        {0x001, 0x002, 0},             // nothing in common
        {0xFFFFFF02, 0x80000002, 124}, // every flag bit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocalizeInfo::MatchScore(Tag(c.mRecord), Tag(c.mWanted)), c.mScore)
            << std::hex << c.mRecord << " " << c.mWanted;
    }
}

TEST(LocalizeInfoTest, SetFlagOnlyWithinTheFlagRange) {
    struct Case {
        int32_t mFlag;
        bool mAccepted;
        uint32_t mWord;
    };
    const Case cases[] = {{0, true, 0x105}, {23, true, 0x80000005}, {24, false, 0x5}, {-1, false, 0x5}};
    for (const Case& c : cases) {
        LocalizeInfo info = Tag(0x5);
        EXPECT_EQ(info.SetFlag(c.mFlag, true), c.mAccepted) << c.mFlag;
        EXPECT_EQ(info.mFlags.mFlags, c.mWord) << c.mFlag;
        info.SetFlag(c.mFlag, false);
        EXPECT_EQ(info.mFlags.mFlags, 0x5u) << c.mFlag;
    }
    EXPECT_EQ(Tag(0x1234).GetLanguageIndex(), 0x34u);
    EXPECT_EQ(Tag(0x1234).GetFlags(), 0x1200u);
}

TEST(LocalizeInfoTest, RangesOrderTheirBoundsAndOpenOnlyAtTheExactMarkers) {
    struct Case {
        uint32_t mMin;
        uint32_t mMax;
        uint32_t mValue;
        bool mContained;
    };
    const Case cases[] = {
        {5, 3, 3, true},
        {5, 3, 4, true},
        {5, 3, 5, true},
        {5, 3, 2, false},
        {5, 3, 6, false},
        {0, 0, 0, true},
        {0, 0, 1, false},
        {10, LocalizeLimits::kOpenMaximum, 0xFFFFFFFFu, true},
        {10, LocalizeLimits::kOpenMaximum, 9, false},
        {LocalizeLimits::kOpenMinimum, 7, 0, true},
        {LocalizeLimits::kOpenMinimum, 7, 8, true}, // the larger bound is the open minimum's value
        // A minimum that only rounds to the marker as a float is an ordinary bound.
        {LocalizeLimits::kOpenMinimum - 1, 7, 0, false},
        {LocalizeLimits::kOpenMinimum - 1, 7, 7, true},
        {LocalizeLimits::kOpenMinimum + 64, 7, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocalizeLimits::Contains(TRange<unsigned int>{c.mMin, c.mMax}, c.mValue), c.mContained)
            << c.mMin << " " << c.mMax << " " << c.mValue;
    }
    EXPECT_TRUE(LocalizeLimits::IsWithin(LocalizeLimits::eLanguageIndex, 255));
    EXPECT_FALSE(LocalizeLimits::IsWithin(LocalizeLimits::eLanguageIndex, 256));
    EXPECT_FALSE(LocalizeLimits::IsWithin(LocalizeLimits::eLocalIndex, 0));
    EXPECT_TRUE(LocalizeLimits::IsWithin(LocalizeLimits::eProjectID, 2047));
    EXPECT_FALSE(LocalizeLimits::IsWithin(LocalizeLimits::eDatabaseID, 512));
}

class LocalizeInfoNamesTest : public LocalizationFixture {};

TEST_F(LocalizeInfoNamesTest, LanguagesByNameAndConversionFromSymbols) {
    // No registry: the built-in table answers (localization version 0).
    Localization::SetLocalizationVersion(0);
    LocalizeInfo info = Tag(0x300);
    EXPECT_TRUE(info.SetLanguageByName(Symbol("German")));
    EXPECT_EQ(info.mFlags.mFlags, 0x302u);
    EXPECT_FALSE(info.SetLanguageByName(Symbol("klingon")));
    EXPECT_EQ(info.mFlags.mFlags, 0x302u);

    // The empty Symbol gives the default language and keeps the flags; a name is looked up.
    MetaClassDescription* type = GetMetaClassDescription<LocalizeInfo>();
    auto convert = [&](const Symbol& from) {
        MetaConvertFromInfo record{&from, GetMetaClassDescription<Symbol>()};
        return Meta::PerformOperation(&info, type, nullptr, MetaOperation_ConvertFrom, &record);
    };
    EXPECT_EQ(convert(Symbol()), MetaOpResult_Succeed);
    EXPECT_EQ(info.mFlags.mFlags, 0x301u);
    EXPECT_EQ(convert(Symbol("vietnamese")), MetaOpResult_Succeed);
    EXPECT_EQ(info.GetLanguageIndex(), 16u);

    // The current language comes from the preferences' key.
    mpPreferences->SetKeyValue(Localization::kCurrentLanguageKey, String("french"));
    EXPECT_TRUE(info.SetCurrentLanguage());
    EXPECT_EQ(info.GetLanguageIndex(), 3u);
}

} // namespace localize_info_test
