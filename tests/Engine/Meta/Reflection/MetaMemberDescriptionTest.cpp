// A member description's named values are cleaned up by Release: records made at run time
// are freed with their texts, static records are only cleared.
#include "Meta/Reflection/MetaMemberDescription.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(MetaMemberDescription, ReleaseFreesRunTimeValueNamesAndClearsStaticOnes) {
    static MetaEnumDescription staticRecord{"eStatic", 0, 7, nullptr};
    char* text = new char[8];
    std::strcpy(text, "eMade");
    auto* made = new MetaEnumDescription{text, MetaEnumDescription::kFlagInternal, 3, &staticRecord};

    MetaMemberDescription member;
    member.mpName = "mValue";
    member.mFlags = MetaMemberFlag_EnumValues;
    member.mpEnumDescriptions = made;
    member.Release(); // frees made and its text (the asan build reports a leak otherwise)

    EXPECT_EQ(staticRecord.mpName, nullptr);
    EXPECT_EQ(staticRecord.mValue, 0);
    EXPECT_EQ(staticRecord.mpNext, nullptr);
}

TEST(MetaMemberDescription, ReleaseClearsFlagNames) {
    static MetaFlagDescription second{"eSecond", 2, nullptr};
    static MetaFlagDescription first{"eFirst", 1, &second};
    MetaMemberDescription member;
    member.mFlags = MetaMemberFlag_FlagValues;
    member.mpFlagDescriptions = &first;
    member.Release();
    EXPECT_EQ(first.mpName, nullptr);
    EXPECT_EQ(first.mpNext, nullptr);
    EXPECT_EQ(second.mpName, nullptr);
    EXPECT_EQ(second.mMask, 0u);
}

} // namespace
