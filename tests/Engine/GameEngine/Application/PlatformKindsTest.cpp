// Platform kinds: the sixteen names by number, names found without regard to case, and the
// answers for numbers and names outside the table.
#include "GameEngine/Application/PlatformKinds.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformKinds, NamesAndNumbersBothWays) {
    const char* const names[] = {"None",    "All",  "PC",    "Wii", "Xbox",  "PS3",  "Mac",   "iPhone",
                                 "Android", "Vita", "Linux", "PS4", "XBOne", "WiiU", "Win10", "NX"};
    for (int32_t kind = 0; kind < ePlatformKind_Count; ++kind) {
        EXPECT_STREQ(PlatformKindName(kind), names[kind]);
        EXPECT_EQ(PlatformKindFromName(String(names[kind])), kind);
    }
    EXPECT_EQ(PlatformGetCurrentKind(), ePlatformKind_PC);
}

TEST(PlatformKinds, OutsideTheTable) {
    struct NameCase {
        const char* mName;
        int32_t miKind;
    };
    const NameCase names[] = {{"pc", 2},     {"pC", 2},      {"nx", 15}, {"LINUX", 10},
                              {"iphone", 7}, {"Windows", 0}, {"PC ", 0}, {"", 0}};
    for (const NameCase& c : names) {
        EXPECT_EQ(PlatformKindFromName(String(c.mName)), c.miKind) << '"' << c.mName << '"';
    }
    for (int32_t kind : {16, -1, 1000}) {
        EXPECT_STREQ(PlatformKindName(kind), "Unknown") << kind;
    }
}

} // namespace
