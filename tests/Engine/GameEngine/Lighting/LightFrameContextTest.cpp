// The per-view light frame record: a new record and its group blocks in their initial state, the
// quality terms derived from the render quality level, the light mask encoding, and tables
// carved with every entry in its initial state (or none when the heap has no room).
#include "GameEngine/Lighting/LightFrameContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace light_frame_context_test {

// An allocator with a byte budget; blocks are freed with it.
class BudgetAllocator final : public CVAllocator {
public:
    // The budget is in bytes and only ever shrinks, so one instance can model a heap that starts
    // roomy and runs out.
    explicit BudgetAllocator(uint64_t budget) : mBudget(budget) {}
    // This releases raw memory only and runs no destructors for what was built in the blocks.
    // Tables carved from the allocator must not be read after it goes out of scope.
    ~BudgetAllocator() override {
        for (void* block : mBlocks) {
            std::free(block);
        }
    }
    void* Alloc(uint64_t size, uint64_t alignment) override {
        // The check comes before any bookkeeping, so a refused request leaves the budget as it was
        // and a smaller one can still succeed.
        if (size > mBudget) {
            return nullptr;
        }
        mBudget -= size;
        // The size is rounded up because aligned_alloc expects a multiple of the alignment: 20
        // bytes at alignment 16 become (20 + 15) / 16 * 16 = 32. The budget is still charged the
        // 20 bytes asked for.
        void* block = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
        mBlocks.push_back(block);
        return block;
    }
    // Nothing is released or credited back here; the destructor frees each block once.
    void Free(void*) override {}

private:
    uint64_t mBudget;
    std::vector<void*> mBlocks;
};

TEST(LightFrameContextTest, ANewRecordStartsEmpty) {
    alignas(LightFrameContext) static unsigned char memory[sizeof(LightFrameContext)];
    // Static memory starts as zeros, so without this fill the checks for 0 and nullptr below would
    // pass even for fields that Init never wrote.
    std::memset(memory, 0xCD, sizeof(memory)); // the frame heap hands out memory as it is
    const LightFrameContext& record = *LightFrameContext::Init(memory);
    EXPECT_EQ(record.mShadowAtlasTarget, -1);
    EXPECT_EQ(record.mShadowAtlasDesc.mFormat, -1);
    for (const LightFrameContext::ShadowLayer& layer : record.mShadowLayers) {
        EXPECT_EQ(layer.mFirstLight, -1);
        EXPECT_EQ(layer.mGroupMask, 0u);
    }
    // The bounds start inverted, minimum above maximum, so the first point merged by min and max
    // replaces both ends.
    EXPECT_EQ(record.mLightBoundsMin, Vector3(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(record.mLightBoundsMax, Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    // The count starts at 1 while the first pointer is still null, so a reader can't take a
    // nonzero count as proof of a rig.
    EXPECT_EQ(record.mRigCount, 1u);
    EXPECT_EQ(record.mRigs[0], nullptr);
    EXPECT_EQ(record.mShadowPassFlags[0], 1);
    EXPECT_EQ(record.mShadowPassFlags[1], 1);
    EXPECT_EQ(record.mShadowUpdateBudget, -1);
    EXPECT_EQ(record.mShadowMapList, -1);
    EXPECT_EQ(record.mShadowCasterLightList, -1);
    EXPECT_EQ(record.mKeyShadowGroup, -1);
    EXPECT_EQ(record.mKeyShadowTile, -1);
    EXPECT_EQ(record.mTileCount, 0u);
    EXPECT_EQ(record.mVisibleCount, 0u);
    EXPECT_EQ(record.mpVisibleLights, nullptr);
    EXPECT_TRUE(record.mParameters.IsEmpty());
    // Every group block: no chosen settings, yet a GI intensity of 1 and opaque black fog, so a
    // group without settings still reports intensity 1 to the shaders.
    for (const LightGroupBlock& group : record.mGroups) {
        EXPECT_EQ(group.mpLightGroup, nullptr);
        EXPECT_EQ(group.mpEnvironment, nullptr);
        EXPECT_EQ(group.mSettings.mEnlightenIntensity, 1.0f);
        EXPECT_EQ(group.mSettings.mGroups, 0u);
        EXPECT_EQ(group.mFog.mFogColor.a, 1.0f);
        EXPECT_EQ(group.mFog.mFogColor.r, 0.0f);
        EXPECT_EQ(group.mFog.mFogDensity, 0.0f);
        for (int mobility = 0; mobility < 3; ++mobility) {
            EXPECT_EQ(group.mVisibleLists[mobility], -1);
            EXPECT_EQ(group.mVisibleCounts[mobility], 0u);
        }
        // Ambient alpha starts at 0, unlike the fog colour's 1, so the two can't share one default
        // colour.
        EXPECT_EQ(group.mAmbientDiffuse[0].a, 0.0f);
        EXPECT_TRUE(group.mParameters.IsEmpty());
    }
}

TEST(LightFrameContextTest, QualityTermsFollowTheLevel) {
    struct Case {
        int32_t mQuality;
        int32_t mLightingMode;
        int32_t mShaderQuality;
        uint32_t mShadowLayers;
    };
    // The last two rows lie outside 0 to 4 and get the same derived terms as level 3. The -1 row
    // also rules out a plain "below 2" test for the 8 shadow layers, since it expects 4.
    const Case cases[] = {
        {0, 0, 0, 8}, {1, 1, 1, 8}, {2, 2, 2, 4}, {3, 2, 3, 4}, {4, 3, 4, 4}, {-1, 2, 3, 4}, {5, 2, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mQuality);
        LightFrameContext record;
        record.SetQuality(c.mQuality);
        // The level is stored as given, even when out of range; only the derived terms fall back.
        EXPECT_EQ(record.mQuality, c.mQuality);
        EXPECT_EQ(record.mLightingMode, c.mLightingMode);
        EXPECT_EQ(record.mShaderQuality, c.mShaderQuality);
        EXPECT_EQ(LightFrame::ShadowLayerCountForQuality(c.mQuality), c.mShadowLayers);
    }
}

// Spot lights set bits of the even words, point lights of the odd ones; 256 lights of each fit.
TEST(LightFrameContextTest, LightMasksInterleaveSpotAndPointWords) {
    struct Case {
        uint32_t mIndex;
        bool mPoint;
        int mWord; // -1: left out
        uint32_t mBit;
    };
    // The word is index / 32 * 2, plus 1 for a point light, and the bit is index % 32. Index 37
    // gives 37 / 32 = 1, so word 2 or 3, bit 5; point 255 gives 7 * 2 + 1 = 15, bit 31. Index 256
    // would need word 16 and must leave the mask untouched.
    const Case cases[] = {
        {37, false, 2, 5}, {37, true, 3, 5},    {0, false, 0, 0},    {31, true, 1, 31},
        {32, false, 2, 0}, {255, true, 15, 31}, {256, false, -1, 0}, {0xFFFFFFFFu, true, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mIndex << (c.mPoint ? " point" : " spot"));
        uint32_t mask[LightFrame::kMaskWords] = {};
        LightFrame::SetLightMaskBit(mask, c.mIndex, c.mPoint);
        for (int word = 0; word < LightFrame::kMaskWords; ++word) {
            // Comparing whole words catches stray bits too. With mWord at -1 no word matches, so
            // the entire mask must stay zero.
            EXPECT_EQ(mask[word], word == c.mWord ? 1u << c.mBit : 0u) << "word " << word;
        }
    }
}

TEST(LightFrameContextTest, TablesStartInTheirInitialState) {
    BudgetAllocator heap(1u << 20);
    VisibleLight* lights = LightFrameContext::NewTable<VisibleLight>(heap, 3);
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lights) % 16, 0u);
    // Checking each entry shows that initialisation covers the table and not just its first
    // element.
    for (int i = 0; i < 3; ++i) {
        const VisibleLight& light = lights[i];
        EXPECT_EQ(light.mpLight, nullptr);
        EXPECT_EQ(light.mTileIndex, -1); // a moveable light keeps it: every tile
        EXPECT_EQ(light.mImportance, 1.0f);
        // Zero can be a real index, so "none" is -1 in these index and link fields, and a table
        // merely cleared to zero would be wrong.
        EXPECT_EQ(light.mShadowLayer, -1);
        EXPECT_EQ(light.mGoboIndex, -1);
        EXPECT_EQ(light.mNextShadowMap, -1);
        EXPECT_EQ(light.mNextShadowCaster, -1);
        EXPECT_EQ(light.mNextInShadowLayer, -1);
        EXPECT_EQ(light.mNextInUpdateBucket, -1);
        for (int32_t link : light.mGroupLinks) {
            EXPECT_EQ(link, -1);
        }
        EXPECT_EQ(light.mShadowMatrices[3], Matrix4());
        // The flags don't start at zero either: a new light already counts as having a visible
        // tile.
        EXPECT_EQ(light.mDesc.mFlags, EnvLightDesc::kFlagVisibleTile);
    }
    KeyLightEntry* keys = LightFrameContext::NewTable<KeyLightEntry>(heap, LightFrame::kKeyLightCapacity);
    ASSERT_NE(keys, nullptr);
    // A later entry is sampled here, which needs a key light capacity of at least 8.
    EXPECT_EQ(keys[7].mShadowTarget, -1);
    EXPECT_EQ(keys[7].mTileIndex, -1);
    EXPECT_EQ(keys[7].mRenderedCascades, 0u);
    EXPECT_EQ(keys[7].mpCascadeCache, nullptr);
    ShadowCasterEntry* casters = LightFrameContext::NewTable<ShadowCasterEntry>(heap, 2);
    ASSERT_NE(casters, nullptr);
    // This index is unsigned, so its "none" is all bits set.
    EXPECT_EQ(casters[1].mObjectIndex, 0xFFFFFFFFu);
    EXPECT_EQ(casters[1].mStaticKey, 0u);
    ProbeVolumeEntry* probes = LightFrameContext::NewTable<ProbeVolumeEntry>(heap, 1);
    ASSERT_NE(probes, nullptr);
    EXPECT_EQ(probes[0].mWorldToTexture, Matrix4());
    EXPECT_EQ(probes[0].mTileIndex, -1);
    LightTileEntry* tiles = LightFrameContext::NewTable<LightTileEntry>(heap, 2);
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles[0].mpTile, nullptr);
    EXPECT_EQ(tiles[0].mWorldTransform, Transform());
    for (const LightTileGroupBlock& block : tiles[1].mGroups) {
        EXPECT_EQ(block.mKeyLightIndex, -1);
        // Word 15 is the one holding point lights 224 to 255, the top of the mask range.
        EXPECT_EQ(block.mAllLightsMask[15], 0u);
    }
    LightViewEntry* views = LightFrameContext::NewTable<LightViewEntry>(heap, 1);
    ASSERT_NE(views, nullptr);
    EXPECT_EQ(views[0].mFrustumPlaneCount, 6u);
    EXPECT_EQ(views[0].mViewProjectionMatrix, Matrix4());
    EXPECT_TRUE(views[0].mGroupParameters[7].IsEmpty());

    // No entries, and a heap without room: no table.
    EXPECT_EQ(LightFrameContext::NewTable<VisibleLight>(heap, 0), nullptr);
    // The budget is exactly one entry, so the next two checks also pin down that a table asks for
    // no extra bytes.
    BudgetAllocator tiny(sizeof(VisibleLight));
    // A table that doesn't fit in full is refused outright, not shortened to the one entry that
    // would fit.
    EXPECT_EQ(LightFrameContext::NewTable<VisibleLight>(tiny, 2), nullptr);
    // This must follow the refused request: it shows that the failure used up none of the budget.
    EXPECT_NE(LightFrameContext::NewTable<VisibleLight>(tiny, 1), nullptr);
}

} // namespace light_frame_context_test
