#include "Core/Math/RandomXorShift.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The first outputs of xor128 from its published seed (Marsaglia, "Xorshift RNGs", 2003).
constexpr uint32_t kPublishedSequence[] = {3701687786u, 458299110u,  2500872618u, 3633119408u, 516391518u,
                                           2377269574u, 2599949379u, 717229868u,  137866584u,  395339113u};

static_assert(RandomXorShift().Next() == 3701687786u, "usable in constant expressions");

TEST(RandomXorShift, DefaultGeneratorYieldsThePublishedSequence) {
    RandomXorShift random;
    EXPECT_EQ(random, (RandomXorShift{123456789u, 362436069u, 521288629u, 88675123u}));
    for (uint32_t expected : kPublishedSequence) {
        EXPECT_EQ(random.Next(), expected);
    }
}

TEST(RandomXorShift, MillionthValueAndState) {
    // Computed by an independent implementation of the same recurrence.
    RandomXorShift random;
    uint32_t last = 0;
    for (int i = 0; i < 1000000; ++i) {
        last = random.Next();
    }
    EXPECT_EQ(last, 4090088915u);
    EXPECT_EQ(random, (RandomXorShift{298324233u, 2074976454u, 1674929497u, 4090088915u}));
}

TEST(RandomXorShift, SeedReplacesZeroWordsByProducts) {
    struct Case {
        uint32_t a, b, c, d;
        RandomXorShift expected;
    };
    const Case cases[] = {
        {5, 0, 0, 0, {5, 25, 125, 625}},
        // The square wraps to 0 and every later product stays 0.
        {65536, 0, 0, 0, {65536, 0, 0, 0}},
        {0x10001, 0, 0, 0, {0x10001, 0x20001, 0x30001, 0x40001}},
        {12345, 0, 0, 0, {12345, 152399025u, 170287977u, 1966068321u}},
        // Each product uses the word as just set, given or computed.
        {3, 7, 0, 0, {3, 7, 21, 63}},
        {3, 0, 11, 0, {3, 9, 11, 33}},
        {3, 0, 0, 13, {3, 9, 27, 13}},
        {1, 2, 3, 4, {1, 2, 3, 4}},
        {0, 0, 0, 9, {0, 0, 0, 9}},
    };
    for (const Case& c : cases) {
        RandomXorShift random;
        random.Seed(c.a, c.b, c.c, c.d);
        EXPECT_EQ(random, c.expected) << c.a << ' ' << c.b << ' ' << c.c << ' ' << c.d;
    }
}

TEST(RandomXorShift, SeededSequence) {
    RandomXorShift random;
    random.Next();
    random.Seed(12345, 0, 0, 0);
    EXPECT_EQ(random.Next(), 1957668101u);
    EXPECT_EQ(random.Next(), 3598532549u);
    EXPECT_EQ(random.Next(), 4017697608u);
}

TEST(RandomXorShift, AllZeroStateStaysZero) {
    RandomXorShift random;
    random.Seed(0, 0, 0, 0);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(random.Next(), 0u);
    }
}

TEST(RandomXorShift, CopyCarriesThePosition) {
    RandomXorShift random;
    random.Next();
    random.Next();
    RandomXorShift copy = random;
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(copy.Next(), random.Next());
    }
    // Copying a fresh generator over a used one restarts the published sequence.
    random = RandomXorShift();
    EXPECT_EQ(random.Next(), kPublishedSequence[0]);
}

// A generator whose next output is u, for the range tests: with x = 0 the step reduces to
// w ^ (w >> 19), and these w give 0 and 0xFFFFFFFF.
RandomXorShift NextGives(uint32_t u) {
    RandomXorShift random;
    random.Seed(1, 1, 1, 1);
    random.x = 0;
    random.w = u == 0u ? 0u : 0xFFFFE000u;
    return random;
}

TEST(RandomXorShift, RandomFloatEnds) {
    ASSERT_EQ(NextGives(0).Next(), 0u);
    ASSERT_EQ(NextGives(0xFFFFFFFFu).Next(), 0xFFFFFFFFu);

    struct Case {
        uint32_t u;
        float min, max, expected;
    };
    const Case cases[] = {
        {0, 2.0f, 5.0f, 2.0f},
        // The top output converts to 2^32, so u x 2^-32 is 1 and max itself comes out.
        {0xFFFFFFFFu, 2.0f, 5.0f, 5.0f},
        // Reversed bounds run from min down to max.
        {0, 5.0f, 2.0f, 5.0f},
        {0xFFFFFFFFu, 5.0f, 2.0f, 2.0f},
        // Equal bounds give that bound.
        {0, 3.5f, 3.5f, 3.5f},
        {0xFFFFFFFFu, 3.5f, 3.5f, 3.5f},
        {0xFFFFFFFFu, -1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        RandomXorShift random = NextGives(c.u);
        EXPECT_EQ(random.RandomFloat(c.min, c.max), c.expected) << c.u << ' ' << c.min << ' ' << c.max;
    }
}

TEST(RandomXorShift, RandomFloatStaysInRange) {
    RandomXorShift random;
    double sum = 0.0;
    constexpr int kDraws = 100000;
    for (int i = 0; i < kDraws; ++i) {
        const float value = random.RandomFloat(-1.0f, 3.0f);
        ASSERT_GE(value, -1.0f);
        ASSERT_LE(value, 3.0f);
        sum += value;
    }
    EXPECT_NEAR(sum / kDraws, 1.0, 0.02);

    random = RandomXorShift();
    RandomXorShift reference;
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(random.RandomFloat(7.0f, 7.0f), 7.0f);
        reference.Next();
    }
    // One draw advances the generator by exactly one step.
    EXPECT_EQ(random, reference);
}

} // namespace
