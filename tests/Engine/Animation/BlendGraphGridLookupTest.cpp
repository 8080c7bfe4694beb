// Blend-graph grid lookups over one, two and three parameters, and the grid maps' insertion
// and stored form.
#include "Animation/BlendGraphGridLookup.h"
#include "AnimationTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace anim_test;
using namespace MetaSerializeTestSupport;

namespace {

using Entries = std::vector<std::pair<int32_t, float>>;

Entries Of(const BlendGridResult& result) {
    Entries entries;
    for (int32_t i = 0; i < result.mCount; ++i) {
        entries.emplace_back(result.mEntries[i].mIndex, result.mEntries[i].mWeight);
    }
    return entries;
}

// Grid values 0, 1, 3 for entries 10, 11, 13 (tangent modes and reciprocals play no part).
BlendGridLookup1 Line(int32_t base) {
    BlendGridLookup1 line;
    SetKeys<int32_t>(line, {{0.0f, base, eTangentStepped}, {1.0f, base + 1, eTangentFlat}, {3.0f, base + 3}});
    return line;
}

TEST(BlendGraphGridLookupTest, OneParameter) {
    const BlendGridLookup1 line = Line(10);
    struct Case {
        float mX;
        Entries mEntries;
    };
    const Case cases[] = {
        {-1.0f, {{10, 1.0f}}},
        {0.0f, {{10, 1.0f}, {11, 0.0f}}},
        {0.5f, {{10, 0.5f}, {11, 0.5f}}},
        {2.0f, {{11, 0.5f}, {13, 0.5f}}},
        {3.0f, {{13, 1.0f}}},
        {9.0f, {{13, 1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mX);
        BlendGridResult result;
        BlendGraphGridLookup::Lookup(line, c.mX, 1.0f, result);
        EXPECT_EQ(Of(result), c.mEntries);
    }
    BlendGridLookup1 single;
    SetKeys<int32_t>(single, {{2.0f, 7}});
    for (const float x : {-5.0f, 2.0f, 8.0f, std::nanf("")}) {
        BlendGridResult result;
        BlendGraphGridLookup::Lookup(single, x, 1.0f, result);
        EXPECT_EQ(Of(result), (Entries{{7, 1.0f}})) << x;
    }
    BlendGridResult nothing;
    BlendGraphGridLookup::Lookup(BlendGridLookup1(), 1.0f, 1.0f, nothing);
    EXPECT_EQ(nothing.mCount, 0);
}

TEST(BlendGraphGridLookupTest, MapLevels) {
    BlendGridLookup2 grid;
    grid[2.0f] = Line(20);
    grid[0.0f] = Line(0); // inserted in key order whatever the order of insertion
    ASSERT_EQ(grid.size(), 2u);
    EXPECT_EQ(grid.begin()->first, 0.0f);
    struct Case {
        float mY;
        float mX;
        Entries mEntries;
    };
    const Case cases[] = {
        {0.0f, 0.5f, {{0, 0.5f}, {1, 0.5f}}},                                 // on the first grid value
        {2.0000005f, 9.0f, {{23, 1.0f}}},                                     // within 1e-6 of one
        {-3.0f, 9.0f, {{3, 1.0f}}},                                           // before the keys
        {7.0f, -1.0f, {{20, 1.0f}}},                                          // past the keys
        {1.5f, 0.5f, {{0, 0.125f}, {1, 0.125f}, {20, 0.375f}, {21, 0.375f}}}, // between
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mY << " " << c.mX);
        BlendGridResult result;
        BlendGraphGridLookup::Lookup(grid, c.mY, c.mX, 1.0f, result);
        EXPECT_EQ(Of(result), c.mEntries);
    }
    BlendGridLookup3 cube;
    cube[0.0f] = grid;
    cube[1.0f] = grid;
    BlendGridResult result;
    BlendGraphGridLookup::Lookup(cube, 0.5f, 1.5f, 0.5f, 1.0f, result);
    EXPECT_EQ(result.mCount, 8);
    float sum = 0.0f;
    for (int32_t i = 0; i < result.mCount; ++i) {
        sum += result.mEntries[i].mWeight;
    }
    EXPECT_FLOAT_EQ(sum, 1.0f);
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
