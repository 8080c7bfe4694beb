#include "PlatformTls.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(PlatformTlsTest, EachThreadHasItsOwnValue) {
    const uint32_t slot = PlatformTlsAlloc();
    ASSERT_NE(slot, kPlatformTlsInvalid);
    EXPECT_EQ(PlatformTlsGet(slot), nullptr);

    int mine = 1;
    int theirs = 2;
    ASSERT_TRUE(PlatformTlsSet(slot, &mine));
    void* seenFresh = &theirs;
    void* seenAfterSet = nullptr;
    std::thread([&] {
        seenFresh = PlatformTlsGet(slot);
        PlatformTlsSet(slot, &theirs);
        seenAfterSet = PlatformTlsGet(slot);
    }).join();
    EXPECT_EQ(seenFresh, nullptr);
    EXPECT_EQ(seenAfterSet, &theirs);
    EXPECT_EQ(PlatformTlsGet(slot), &mine);
    PlatformTlsFree(slot);
}

TEST(PlatformTlsTest, SlotsAreIndependentAndAFreedSlotForgetsItsValues) {
    const uint32_t a = PlatformTlsAlloc();
    const uint32_t b = PlatformTlsAlloc();
    ASSERT_NE(a, kPlatformTlsInvalid);
    ASSERT_NE(b, kPlatformTlsInvalid);
    ASSERT_NE(a, b);
    int x = 0;
    int y = 0;
    ASSERT_TRUE(PlatformTlsSet(a, &x));
    ASSERT_TRUE(PlatformTlsSet(b, &y));
    EXPECT_EQ(PlatformTlsGet(a), &x);
    EXPECT_EQ(PlatformTlsGet(b), &y);

    PlatformTlsFree(a);
    EXPECT_FALSE(PlatformTlsSet(a, &x));
    // A new slot, even one that reuses the freed index, reads null.
    const uint32_t c = PlatformTlsAlloc();
    ASSERT_NE(c, kPlatformTlsInvalid);
    EXPECT_EQ(PlatformTlsGet(c), nullptr);
    EXPECT_EQ(PlatformTlsGet(b), &y);
    PlatformTlsFree(b);
    PlatformTlsFree(c);
}

TEST(PlatformTlsTest, InvalidIndexesAreRefused) {
    int x = 0;
    EXPECT_FALSE(PlatformTlsSet(kPlatformTlsInvalid, &x));
    EXPECT_EQ(PlatformTlsGet(kPlatformTlsInvalid), nullptr);
    EXPECT_FALSE(PlatformTlsSet(100000, &x));
    EXPECT_EQ(PlatformTlsGet(100000), nullptr);
    PlatformTlsFree(kPlatformTlsInvalid);
}

} // namespace
