/*
 * Checks the mesh helpers against values worked out by hand. The tests build small meshes, batches
 * or word arrays in place, pass them to the function under test and compare the answers. The batch
 * feature test also drives process-wide state: it registers a null device, sets configuration
 * answers and a preference before the calls, and puts them back at the end. Its last check relies
 * on the device having been shut down first.
 */
#include "Render/Mesh/MeshServices.h"

#include "GFXDevice_Null.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderDraw.h"
#include "Render/Frame/RenderPreferenceValues.h"

#include <gtest/gtest.h>

#include <vector>

namespace mesh_services_test {

// The levels keep the order of the list and nothing is sorted, so {0, 100, 50} gives level 1 the
// size 100 and level 2 the size 50.
K4MeshData WithPixelSizes(const std::vector<float>& sizes) {
    K4MeshData data;
    for (float size : sizes) {
        data.mLODs.AppendDefault()->mPixelSize = size;
    }
    return data;
}

TEST(MeshServices, LevelOfDetailForPixelSize) {
    struct Case {
        std::vector<float> mSizes;
        float mPixelSize;
        int32_t mLevel;
    };
    // A level is taken once the pixel size is at or below its own size, and the last such level
    // wins: 60 is under 100 but over 50, so level 1, while exactly 50 gives level 2. The size of
    // level 0 does not matter, as {7} answers 0 at both 0 and 1000. An empty list also answers 0,
    // so 0 does not prove that a level exists.
    const Case cases[] = {
        {{}, 10.0f, 0},         {{7.0f}, 0.0f, 0},      {{7.0f}, 1000.0f, 0},
        {{0, 100, 50}, 150, 0}, {{0, 100, 50}, 100, 1}, {{0, 100, 50}, 60, 1},
        {{0, 100, 50}, 50, 2},  {{0, 100, 50}, 0, 2},   {{0, 100, 50}, 100.5f, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeshServices::GetLODIndexForPixelSize(WithPixelSizes(c.mSizes), c.mPixelSize), c.mLevel)
            << c.mSizes.size() << " levels at " << c.mPixelSize;
    }
}

TEST(MeshServices, VertexLayoutHash) {
    EXPECT_EQ(MeshServices::HashUInt32Triples(nullptr, 0), 2166136261u);
    // One record (0, 0, 0): three multiplications modulo 2^32.
    const uint32_t zeros[3] = {0, 0, 0};
    // An exclusive-or with zero changes nothing, which leaves the multiplications alone. The count
    // is in records of three words, not in words.
    uint32_t expected = 2166136261u;
    for (int i = 0; i < 3; ++i) {
        expected *= 16777619u;
    }
    EXPECT_EQ(MeshServices::HashUInt32Triples(zeros, 1), expected);
    // Whole words, multiply before the exclusive-or: (0x811C9DC5 * 16777619) ^ 1 first.
    const uint32_t words[6] = {1, 2, 3, 4, 5, 6};
    uint32_t h = 2166136261u;
    for (uint32_t w : words) {
        h = (h * 16777619u) ^ w;
    }
    EXPECT_EQ(MeshServices::HashUInt32Triples(words, 2), h);
    EXPECT_NE(MeshServices::HashUInt32Triples(words, 1), h);
}

TEST(MeshServices, EffectFeaturesFromMaterialInputs) {
    BitSetBase<3> inputs;
    // Inputs 0, 9 and 29 come out 54 higher, as 54, 63 and 83. Inputs 30, 31 and 40 must leave no
    // trace, although 84, 85 and 94 would still fit in the 96 bits.
    for (uint32_t bit : {0u, 9u, 29u, 30u, 31u, 40u}) {
        inputs.Set(bit);
    }
    BitSetBase<3> out;
    out.Set(3); // cleared first
    MeshServices::EffectFeaturesFromMaterialInputs(out, inputs);
    for (uint32_t bit = 0; bit < 96; ++bit) {
        const bool expected = bit == 54 || bit == 63 || bit == 83;
        EXPECT_EQ(out.IsSet(bit), expected) << bit;
    }
}

TEST(MeshServices, PropertyKeysWithSuffix) {
    EXPECT_EQ(MeshServices::MakePropertyKeyWithSuffix(Symbol("skin"), "Material Override"),
              Symbol("skin - Material Override"));
    EXPECT_EQ(MeshServices::MakePropertyKeyWithSuffix(Symbol("base"), "Visible"), Symbol("base - Visible"));
}

TEST(MeshServices, MaterialOverrideNeedsIndexAndHandle) {
    K4MeshData data;
    // The new override keeps its default handle, which matches the empty one, so the index alone
    // decides the three answers. Index -1 is no wildcard.
    data.mMaterialOverrides.AppendDefault()->mMaterialIndex = 1;
    HandleBase empty;
    EXPECT_TRUE(MeshServices::HasMaterialOverride(data, 1, empty));
    EXPECT_FALSE(MeshServices::HasMaterialOverride(data, 0, empty));
    EXPECT_FALSE(MeshServices::HasMaterialOverride(data, -1, empty));
}

// The texture, preference, usage and compute rules of a batch's effect features. Bits the
// caller had stay set, but 0x2 and 0x4 when compute passes take over.
TEST(MeshServices, BatchEffectFeatures) {
    GFXDevice_Null device; // the null device reports capability 7 (compute)
    GFXPlatformInitialize(&device);
    struct Case {
        int32_t mSlot0, mSlot1;
        uint32_t mUsage;
        uint32_t mMeshFlags;
        int32_t mQualityLevel; // -1: no configuration
        bool mBatchPreference;
        uint32_t mStart;
        uint32_t mExpected;
    };
    // Slot 0 gives 0x10, and slot 1 adds 0x20 only when slot 0 is set too; with the preference's
    // 0x100 that makes 0x130. Usage bit 0 gives 0x2, and usage bit 1 adds 0x4 only beside it. When
    // compute takes over, 0x8 replaces both, even if the caller passed 0x6 in.
    const Case cases[] = {
        {-1, 3, 0, 0, -1, true, 0, 0x100},
        {2, -1, 0, 0, -1, true, 0, 0x110},
        {2, 3, 0, 0, -1, true, 0, 0x130},
        {2, 3, 0, 0, -1, false, 0, 0x30},
        {-1, -1, 0x1, 0, -1, false, 0, 0x2},
        {-1, -1, 0x3, 0, -1, false, 0, 0x6},
        {-1, -1, 0x2, 0, -1, false, 0, 0x0},
        // Compute passes at levels 0 and 1 for meshes skinned on the processor or by compute.
        {-1, -1, 0x3, 0x20, 0, false, 0, 0x8},
        {-1, -1, 0x3, 0x10, 1, false, 0x6, 0x8},
        {-1, -1, 0x3, 0x20, 2, false, 0, 0x6},
        {-1, -1, 0x3, 0x20, -1, false, 0, 0x6},
        {-1, -1, 0x3, 0x1, 0, false, 0, 0x6},
        // Usage without bit 0 is not moved to compute; the caller's bits are kept.
        {-1, -1, 0x2, 0x20, 0, false, 0x6, 0x6},
        {-1, -1, 0x0, 0x20, 0, true, 0x80000001, 0x80000101},
    };
    for (const Case& c : cases) {
        if (c.mQualityLevel >= 0) {
            RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(0);
            answers.mQualityLevel = c.mQualityLevel;
            RenderConfig::SetTestAnswers(answers);
        } else {
            // The answers outlive a loop pass, so a row without configuration has to drop those of
            // the row before it.
            RenderConfig::ClearTestAnswers();
        }
        RenderPreferenceValues::SetMeshBatchFeature(c.mBatchPreference);
        K4MeshData data;
        data.mFlags.mFlags = c.mMeshFlags;
        K4MeshBatch batch;
        batch.mTextureIndices.mIndex[0] = c.mSlot0;
        batch.mTextureIndices.mIndex[1] = c.mSlot1;
        batch.mBatchUsage.mFlags = c.mUsage;
        // The value goes in as well as out, which lets the rows check the bits a caller already
        // had.
        uint32_t features = c.mStart;
        batch.GetEffectFeatures(features, data);
        EXPECT_EQ(features, c.mExpected) << c.mSlot0 << "," << c.mSlot1 << " usage " << c.mUsage << " flags "
                                         << c.mMeshFlags << " level " << c.mQualityLevel;
    }
    RenderConfig::ClearTestAnswers();
    RenderPreferenceValues::Reset();
    GFXPlatformShutdown();

    // Without a device there are no compute passes.
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
    // This has to stay after the shutdown, because the missing device is what the check is about.
    EXPECT_FALSE(RenderConfig::UseComputePasses());
    RenderConfig::ClearTestAnswers();
}

TEST(MeshServices, DrawRangeFromBatch) {
    K4MeshBatch batch;
    // Cut to 16 bits, 70000 would turn into 4464 and 140000 into 8928.
    batch.mMinVertIndex = 70000; // past 16 bits
    batch.mMaxVertIndex = 140000;
    batch.mBaseIndex = 12;
    batch.mStartIndex = 300;
    batch.mNumIndices = 90;
    RenderDraw draw;
    // Starts at 5 so that the reset to 1 shows.
    draw.mInstanceCount = 5;
    batch.FillDrawRange(draw);
    EXPECT_EQ(draw.mPrimitiveType, 4);
    EXPECT_EQ(draw.mLowestIndex, 70000u);
    EXPECT_EQ(draw.mHighestIndex, 140000u);
    EXPECT_EQ(draw.mBaseVertex, 12);
    EXPECT_EQ(draw.mFirst, 300u);
    EXPECT_EQ(draw.mCount, 90u);
    EXPECT_EQ(draw.mInstanceCount, 1u);

    // The same draw is filled again, so the type 4 from the first call must be overwritten.
    batch.mBatchUsage.mFlags = 0x8;
    batch.FillDrawRange(draw);
    EXPECT_EQ(draw.mPrimitiveType, 5);

    // No indices: the draw is left as it was.
    K4MeshBatch empty;
    // With this bit set, a fill that ran despite zero indices would leave type 5 instead of the
    // default 0.
    empty.mBatchUsage.mFlags = 0x8;
    RenderDraw untouched;
    empty.FillDrawRange(untouched);
    EXPECT_EQ(untouched.mPrimitiveType, 0);
    EXPECT_EQ(untouched.mHighestIndex, 0xFFFFu);
    EXPECT_EQ(untouched.mCount, 0u);
}

} // namespace mesh_services_test
