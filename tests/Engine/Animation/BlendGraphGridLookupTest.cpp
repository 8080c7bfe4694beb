// Blend-graph grid lookups over one, two and three parameters, and the grid maps' insertion
// and stored form.
#include "Animation/BlendGraphGridLookup.h"
#include "AnimationTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

using namespace anim_test;
using namespace MetaSerializeTestSupport;

namespace {

// The filled slots: (slot, entry, weight).
using Slots = std::vector<std::tuple<int32_t, int32_t, float>>;

Slots Of(const BlendGridSlots& slots) {
    Slots filled;
    for (int32_t slot = 0; slot < BlendGridSlots::kSlotCount; ++slot) {
        if (slots.IsFilled(slot)) {
            filled.emplace_back(slot, slots.mIndex[slot], slots.mWeight[slot]);
        }
    }
    return filled;
}

// Grid values 0, 1, 3 for entries base, base + 1, base + 3 (tangent modes and reciprocals play
// no part).
BlendGridLookup1 Line(int32_t base) {
    BlendGridLookup1 line;
    SetKeys<int32_t>(line, {{0.0f, base, eTangentStepped}, {1.0f, base + 1, eTangentFlat}, {3.0f, base + 3}});
    return line;
}

TEST(BlendGraphGridLookupTest, OneParameter) {
    const BlendGridLookup1 line = Line(10);
    struct Case {
        float mX;
        Slots mSlots;
    };
    const Case cases[] = {
        {-1.0f, {{0, 10, 1.0f}}},
        {0.0f, {{0, 10, 1.0f}, {1, 11, 0.0f}}},
        {0.5f, {{0, 10, 0.5f}, {1, 11, 0.5f}}},
        {2.0f, {{0, 11, 0.5f}, {1, 13, 0.5f}}},
        {3.0f, {{0, 13, 1.0f}}},
        {9.0f, {{0, 13, 1.0f}}},
        {std::nanf(""), {{0, 13, 1.0f}}}, // nothing lies above NaN
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mX);
        BlendGridSlots slots;
        BlendGraphGridLookup::Lookup(line, c.mX, slots);
        EXPECT_EQ(Of(slots), c.mSlots);
    }
    BlendGridLookup1 single;
    SetKeys<int32_t>(single, {{2.0f, 7}});
    for (const float x : {-5.0f, 2.0f, 8.0f, std::nanf("")}) {
        BlendGridSlots slots;
        BlendGraphGridLookup::Lookup(single, x, slots);
        EXPECT_EQ(Of(slots), (Slots{{0, 7, 1.0f}})) << x;
    }
    BlendGridSlots nothing;
    BlendGraphGridLookup::Lookup(BlendGridLookup1(), 1.0f, nothing);
    EXPECT_EQ(Of(nothing), Slots{});

    // A fraction that is not finite writes nothing; an entry index below 0 is an empty slot.
    BlendGridLookup1 infinite;
    SetKeys<int32_t>(infinite, {{-INFINITY, 1}, {0.0f, 2}});
    BlendGridSlots none;
    BlendGraphGridLookup::Lookup(infinite, -1.0f, none);
    EXPECT_EQ(Of(none), Slots{});
    BlendGridLookup1 negative;
    SetKeys<int32_t>(negative, {{0.0f, -3}, {1.0f, 4}});
    BlendGridSlots half;
    BlendGraphGridLookup::Lookup(negative, 0.25f, half);
    EXPECT_EQ(Of(half), (Slots{{1, 4, 0.25f}}));
}

TEST(BlendGraphGridLookupTest, TwoParametersFillLowerListThenUpper) {
    BlendGridLookup2 grid;
    grid[2.0f] = Line(20);
    grid[0.0f] = Line(0); // inserted in key order whatever the order of insertion
    ASSERT_EQ(grid.size(), 2u);
    EXPECT_EQ(grid.begin()->first, 0.0f);
    struct Case {
        float mOuter;
        float mInner;
        Slots mSlots;
    };
    const Case cases[] = {
        {0.0f, 0.5f, {{0, 0, 0.5f}, {1, 1, 0.5f}}},         // on the first grid value
        {2.0000005f, 9.0f, {{0, 23, 1.0f}}},                // within 1e-6 of one
        {1.9999995f, 0.0f, {{0, 20, 1.0f}, {1, 21, 0.0f}}}, // within 1e-6 below one
        {-3.0f, 9.0f, {{0, 3, 1.0f}}},                      // before the keys
        {7.0f, -1.0f, {{0, 20, 1.0f}}},                     // past the keys
        {1.5f, 0.5f, {{0, 0, 0.125f}, {1, 1, 0.125f}, {2, 20, 0.375f}, {3, 21, 0.375f}}}, // between
        {1.0f, 9.0f, {{0, 3, 0.5f}, {2, 23, 0.5f}}}, // single keys leave slots 1 and 3 empty
        {std::nanf(""), 0.5f, {}},                   // brackets nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mOuter << " " << c.mInner);
        BlendGridSlots slots;
        BlendGraphGridLookup::Lookup(grid, c.mOuter, c.mInner, slots);
        EXPECT_EQ(Of(slots), c.mSlots);
    }
    BlendGridSlots empty;
    BlendGraphGridLookup::Lookup(BlendGridLookup2(), 0.0f, 0.0f, empty);
    EXPECT_EQ(Of(empty), Slots{});
}

TEST(BlendGraphGridLookupTest, ThreeParametersPutTheUpperGroupFirst) {
    BlendGridLookup2 low;
    low[0.0f] = Line(0);
    low[1.0f] = Line(10);
    BlendGridLookup2 high;
    high[0.0f] = Line(100);
    high[1.0f] = Line(110);
    BlendGridLookup3 cube;
    cube[0.0f] = low;
    cube[1.0f] = high;
    BlendGridSlots slots;
    BlendGraphGridLookup::Lookup(cube, 0.25f, 0.5f, 0.5f, slots);
    // Upper outer group (x 0.25) in 0..3, lower (x 0.75) in 4..7; each group's lower middle list
    // first.
    const Slots expected = {{0, 100, 0.0625f}, {1, 101, 0.0625f}, {2, 110, 0.0625f}, {3, 111, 0.0625f},
                            {4, 0, 0.1875f},   {5, 1, 0.1875f},   {6, 10, 0.1875f},  {7, 11, 0.1875f}};
    EXPECT_EQ(Of(slots), expected);

    BlendGridSlots single;
    BlendGraphGridLookup::Lookup(cube, 1.0f, 0.0f, 3.0f, single);
    EXPECT_EQ(Of(single), (Slots{{0, 103, 1.0f}}));

    BlendGridLookup3 hollow;
    hollow[0.0f] = BlendGridLookup2(); // an empty level gives no weights
    BlendGridSlots none;
    BlendGraphGridLookup::Lookup(hollow, 0.0f, 0.0f, 0.0f, none);
    EXPECT_EQ(Of(none), Slots{});
}

// The grid maps are stored in the map form with keyframed values as their values, and read back
// into equal lookups.
TEST(BlendGraphGridLookupTest, GridMapsRoundTrip) {
    BlendGridLookup3 cube;
    cube[0.5f][1.0f] = Line(4);
    cube[0.5f][2.0f] = Line(8);
    cube[-1.0f][0.0f] = Line(1);
    MetaClassDescription* description = GetMetaClassDescription<BlendGridLookup3>();
    EXPECT_STREQ(description->mpTypeName,
                 "Map<float,Map<float,KeyframedValue<int>,less<float>>,less<float>>");
    const WriteResult written = Write(&cube, description);
    ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
    BlendGridLookup3 read;
    const ReadResult result = Read(written.mFile, &read, description);
    EXPECT_EQ(result.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(result.mbConsumedSection);
    ASSERT_EQ(read.size(), 2u);
    BlendGridLookup1& line = read[0.5f][2.0f];
    ASSERT_EQ(line.GetNumKeys(), 3);
    EXPECT_EQ(line.mSamples[2].mValue, 11);
    EXPECT_EQ(line.mSamples[0].mTangentMode, eTangentStepped);
    EXPECT_EQ(Write(&read, description).mFile, written.mFile);
}

} // namespace
