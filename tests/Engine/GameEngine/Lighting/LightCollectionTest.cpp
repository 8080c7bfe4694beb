// Frame light collection and ranking on a manager without a scene: coverage against the light
// threshold (at it, above it, a threshold of 0), static lights left out with lightmaps, culled
// lights filed from the far end of the table, 300 visible lights cut to the 256 brightest with
// one overflow warning and ordered nearest first, lights hidden in every view dropped before the
// limit, and the group lists, tile masks and bounds the kept lights are filed into.
#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Frame/Culling/K4OcclusionFrame.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Lighting/RenderWarningLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace light_collection_test {

class HeapAllocator final : public CVAllocator {
public:
    ~HeapAllocator() override {
        for (void* block : mBlocks) {
            std::free(block);
        }
    }
    void* Alloc(uint64_t size, uint64_t alignment) override {
        void* block = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
        mBlocks.push_back(block);
        return block;
    }
    void Free(void*) override {}

private:
    std::vector<void*> mBlocks;
};

// Lights seen by one view with identity view and projection matrices, so a point light at depth
// 50 with radius r covers the square of side r on each side of the centre: coverage r x r. The
// view's occlusion view has no planes and sees every light.
class LightCollectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        RenderConfig::Create();
        K4OcclusionViewDesc desc;
        desc.Init();
        desc.mNearDistance = 0.1f;
        mCullView = std::make_unique<K4OcclusionView>(mCullHeap, desc, 0.0f);
        mRecord.SetQuality(0);
        mRecord.mpViews = LightFrameContext::NewTable<LightViewEntry>(mHeap, 1);
        mRecord.mViewCount = 1;
        mRecord.mpViews[0].mNear = 0.1f;
        mRecord.mpViews[0].mpCullView = mCullView.get();
        mRecord.mpTiles = LightFrameContext::NewTable<LightTileEntry>(mHeap, 3);
        mRecord.mTileCapacity = 3;
        mRecord.mTileCount = 1;
    }
    void TearDown() override {
        mManager.reset();
        RenderConfig::Destroy();
    }

    EnvironmentLight& AddPoint(int32_t mobility, float radius, float depth = 50.0f, float intensity = 1.0f,
                               uint32_t groups = 1) {
        auto light = std::make_unique<EnvironmentLight>();
        EnvLightDesc& desc = light->mDesc;
        desc.mType = eLightEnvType_Point;
        desc.mMobility = mobility;
        desc.mRadius = radius;
        desc.mWorldTransform.mTrans = Vector3(0.0f, 0.0f, -depth);
        desc.mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
        desc.mIntensity = intensity;
        desc.mIntensityDimmer = 1.0f;
        desc.mVisibleThresholdScale = 1.0f;
        desc.mGroups = groups;
        desc.mFlags = EnvLightDesc::kFlagsLive;
        mManager->AddEnvironmentLight(light.get());
        light->mpLightManager = mManager.get();
        mLights.push_back(std::move(light));
        return *mLights.back();
    }

    // Lights go before the manager, which detaches them as it goes.
    std::vector<std::unique_ptr<EnvironmentLight>> mLights;
    std::unique_ptr<LightManager> mManager = std::make_unique<LightManager>(nullptr);
    HeapAllocator mHeap;
    LinearHeap mCullHeap{0x40000};
    std::unique_ptr<K4OcclusionView> mCullView;
    LightFrameContext mRecord;
};

TEST_F(LightCollectionTest, CoverageFadesAgainstTheLightThreshold) {
    struct Case {
        float mRadius;
        float mThreshold;
        bool mbVisible;
        float mImportance;
    };
    const Case cases[] = {
        {0.5f, 0.25f, false, 0.0f}, // coverage 0.25 exactly at the threshold
        {0.5f, 0.24f, true, 0.01f / 0.024f},
        {0.5f, 0.2f, true, 1.0f},   // 125% of the threshold
        {0.05f, 0.0f, true, 1.0f},  // no threshold: any visible light is fully important
        {0.2f, 0.05f, false, 0.0f}, // 4% against 5%
        // 5% against 5%: importance 0 (the root rounded down, as its float square lands above 5%)
        {std::nextafter(std::sqrt(0.05f), 0.0f), 0.05f, false, 0.0f},
        {std::sqrt(0.055f), 0.05f, true, 1.0f}, // 5.5%: the end of the fade
        {0.5f, 0.25f / 1.1f, true, 1.0f},       // 1.1 times the threshold
        {0.5f, 0.25f / 1.09f, true, 0.9f},      // just short of it
    };
    for (const Case& c : cases) {
        RenderConfig::SetLightVisibilityThreshold(c.mThreshold, 0);
        mManager = std::make_unique<LightManager>(nullptr);
        mLights.clear();
        LightFrameContext record = mRecord;
        AddPoint(eLightEnvMobility_Moveable, c.mRadius);
        mManager->CollectLocalLights(record, mHeap, false, 0);
        ASSERT_EQ(record.mVisibleCapacity, 1u);
        EXPECT_EQ(record.mVisibleCount, c.mbVisible ? 1u : 0u) << c.mRadius << " " << c.mThreshold;
        EXPECT_EQ(record.mCulledLightCount, c.mbVisible ? 0u : 1u);
        EXPECT_EQ(record.mpVisibleLights[0].mpLight, mLights[0].get());
        if (c.mbVisible) {
            const VisibleLight& light = record.mpVisibleLights[0];
            EXPECT_NEAR(light.mImportance, c.mImportance, 1e-4f);
            EXPECT_NEAR(light.mCoverage, c.mRadius * c.mRadius, 1e-6f);
            EXPECT_EQ(light.mViewMask, 1u);
            EXPECT_FLOAT_EQ(light.mNearDepth, 50.0f - c.mRadius);
            EXPECT_FLOAT_EQ(light.mFarDepth, 50.0f + c.mRadius);
            EXPECT_EQ(light.mTileIndex, LightFrame::kNone);
        }
    }
}

TEST_F(LightCollectionTest, LightmapsLeaveStaticLightsOutAndCulledLightsFillFromTheBack) {
    RenderConfig::SetLightVisibilityThreshold(0.0f, 0);
    EnvironmentLight& baked = AddPoint(eLightEnvMobility_Static, 0.5f);
    EnvironmentLight& stationary = AddPoint(eLightEnvMobility_Stationary, 0.5f);
    EnvironmentLight& off = AddPoint(eLightEnvMobility_Moveable, 0.5f);
    off.mDesc.mFlags = 0;
    EnvironmentLight& moveable = AddPoint(eLightEnvMobility_Moveable, 0.5f);

    LightFrameContext withLightmaps = mRecord;
    mManager->CollectLocalLights(withLightmaps, mHeap, true, 0);
    ASSERT_EQ(withLightmaps.mVisibleCapacity, 3u);
    ASSERT_EQ(withLightmaps.mVisibleCount, 2u);
    EXPECT_EQ(withLightmaps.mpVisibleLights[0].mpLight, &stationary);
    EXPECT_EQ(withLightmaps.mpVisibleLights[0].mTileIndex, 0); // stationary, no tile
    EXPECT_EQ(withLightmaps.mpVisibleLights[1].mpLight, &moveable);
    EXPECT_EQ(withLightmaps.mCulledLightCount, 1u);
    EXPECT_EQ(withLightmaps.mpVisibleLights[2].mpLight, &off);

    LightFrameContext without = mRecord;
    mManager->CollectLocalLights(without, mHeap, false, 0);
    ASSERT_EQ(without.mVisibleCapacity, 4u);
    ASSERT_EQ(without.mVisibleCount, 3u);
    EXPECT_EQ(without.mpVisibleLights[0].mpLight, &baked);
    EXPECT_EQ(without.mpVisibleLights[3].mpLight, &off);

    // No local lights: no table at all.
    mManager = std::make_unique<LightManager>(nullptr);
    mLights.clear();
    LightFrameContext empty = mRecord;
    mManager->CollectLocalLights(empty, mHeap, false, 0);
    EXPECT_EQ(empty.mpVisibleLights, nullptr);
    EXPECT_EQ(empty.mVisibleCapacity, 0u);
}

TEST_F(LightCollectionTest, ThreeHundredLightsKeepTheBrightest256NearestFirst) {
    RenderWarningLog::Create();
    RenderConfig::SetLightVisibilityThreshold(0.0f, 0);
    // Brightness rises with i, depth falls with it, so the kept lights come out reversed.
    for (int32_t i = 0; i < 300; ++i) {
        AddPoint(eLightEnvMobility_Moveable, 0.5f, 400.0f - static_cast<float>(i),
                 0.01f * static_cast<float>(i + 1));
    }
    LightFrameContext record = mRecord;
    mManager->CollectLocalLights(record, mHeap, false, 0);
    ASSERT_EQ(record.mVisibleCount, 300u);
    mManager->RankVisibleLights(record);
    EXPECT_EQ(record.mVisibleCount, 256u);
    EXPECT_EQ(record.mCulledLightCount, 44u);
    for (uint32_t m = 0; m < record.mVisibleCount; ++m) {
        // Light 299 is the nearest and brightest; light 44 the last kept.
        EXPECT_EQ(record.mpVisibleLights[m].mpLight, mLights[299 - m].get()) << m;
    }
    String text;
    int32_t level = 0;
    ASSERT_TRUE(RenderWarningLog::FindEntry(Symbol("EnvLightOverflow").GetCRC(), &text, &level));
    EXPECT_EQ(std::string(text.c_str()),
              "Scene '' has 300 lights visible; only 256 may be displayed per frame");
    EXPECT_EQ(level, 1);

    // The next frame overflows again (by one more light): the warning is not logged again and
    // keeps its first text.
    AddPoint(eLightEnvMobility_Moveable, 0.5f, 500.0f, 0.001f);
    LightFrameContext next = mRecord;
    mManager->CollectLocalLights(next, mHeap, false, 0);
    mManager->RankVisibleLights(next);
    EXPECT_EQ(next.mVisibleCount, 256u);
    EXPECT_EQ(next.mCulledLightCount, 45u);
    EXPECT_EQ(RenderWarningLog::GetEntryCount(), 1u);
    ASSERT_TRUE(RenderWarningLog::FindEntry(Symbol("EnvLightOverflow").GetCRC(), &text, &level));
    EXPECT_EQ(std::string(text.c_str()),
              "Scene '' has 300 lights visible; only 256 may be displayed per frame");
    mLights.pop_back();

    // Without a render configuration nothing may be drawn.
    LightFrameContext unconfigured = mRecord;
    mManager->CollectLocalLights(unconfigured, mHeap, false, 0);
    unconfigured.mQuality = -1;
    mManager->RankVisibleLights(unconfigured);
    EXPECT_EQ(unconfigured.mVisibleCount, 0u);
    EXPECT_EQ(unconfigured.mCulledLightCount, 300u);
    RenderWarningLog::Destroy();
}

// Two views: the first culls (and sees every light), the second culls nothing and its empty
// frustum lets every light in. Each light's nodes are then set by hand: a light stays only while
// a node of a view in its mask is visible, and keeps its whole mask.
TEST_F(LightCollectionTest, LightsHiddenInEveryViewLeaveBeforeRanking) {
    RenderConfig::SetLightVisibilityThreshold(0.0f, 0);
    K4OcclusionNode visible;
    visible.mState = K4OcclusionNode::eState_Visible;
    K4OcclusionNode hidden;
    hidden.mState = K4OcclusionNode::eState_Culled;
    struct Case {
        const char* mWhat;
        const K4OcclusionNode* mNodes[2];
        bool mbNodes;
        uint32_t mViewMask;
        bool mbKept;
    };
    const Case cases[] = {
        {"seen by the culling view", {&visible, nullptr}, true, 3, true},
        {"seen in the second of two views", {&hidden, &visible}, true, 3, true},
        {"hidden in the culling view", {&hidden, nullptr}, true, 3, false},
        {"seen only by a view that culls nothing", {nullptr, nullptr}, true, 3, false},
        {"seen only outside its mask", {&hidden, &visible}, true, 1, false},
        {"no nodes", {nullptr, nullptr}, false, 3, false},
    };
    constexpr size_t kCases = std::size(cases);
    for (size_t i = 0; i < kCases; ++i) {
        AddPoint(eLightEnvMobility_Moveable, 0.5f, 50.0f + static_cast<float>(i));
    }
    LightFrameContext record = mRecord;
    record.mpViews = LightFrameContext::NewTable<LightViewEntry>(mHeap, 2);
    record.mViewCount = 2;
    record.mpViews[0].mNear = 0.1f;
    record.mpViews[0].mpCullView = mCullView.get();
    record.mpViews[1].mNear = 0.1f;
    mManager->CollectLocalLights(record, mHeap, false, 0);
    ASSERT_EQ(record.mVisibleCount, kCases);
    // As collected: seen in both views, with the culling view's node alone.
    for (size_t i = 0; i < kCases; ++i) {
        VisibleLight& light = record.mpVisibleLights[i];
        ASSERT_EQ(light.mpLight, mLights[i].get());
        EXPECT_EQ(light.mViewMask, 3u);
        ASSERT_NE(light.mppViewNodes, nullptr);
        EXPECT_TRUE(K4OcclusionFrame::IsVisible(light.mppViewNodes[0]));
        EXPECT_EQ(light.mppViewNodes[1], nullptr);
        const Case& c = cases[i];
        light.mViewMask = c.mViewMask;
        light.mppViewNodes = c.mbNodes ? const_cast<const K4OcclusionNode**>(c.mNodes) : nullptr;
    }
    mManager->RankVisibleLights(record);
    EXPECT_EQ(record.mCulledLightCount, 0u);
    std::vector<const EnvironmentLight*> kept;
    for (uint32_t m = 0; m < record.mVisibleCount; ++m) {
        kept.push_back(record.mpVisibleLights[m].mpLight);
        EXPECT_EQ(record.mpVisibleLights[m].mViewMask, 3u);
    }
    std::vector<const EnvironmentLight*> all = kept;
    for (uint32_t m = record.mVisibleCount; m < kCases; ++m) {
        all.push_back(record.mpVisibleLights[m].mpLight);
    }
    for (size_t i = 0; i < kCases; ++i) {
        const bool found = std::find(kept.begin(), kept.end(), mLights[i].get()) != kept.end();
        EXPECT_EQ(found, cases[i].mbKept) << cases[i].mWhat;
        // The dropped lights stay in the table beyond the count.
        EXPECT_NE(std::find(all.begin(), all.end(), mLights[i].get()), all.end()) << cases[i].mWhat;
    }
    EXPECT_EQ(record.mVisibleCount, 2u);
}

// A light hidden in every view leaves before the limit is applied: 257 collected with one hidden
// fit the 256 without an overflow.
TEST_F(LightCollectionTest, AHiddenLightDoesNotCountTowardTheLimit) {
    RenderWarningLog::Create();
    RenderConfig::SetLightVisibilityThreshold(0.0f, 0);
    for (int32_t i = 0; i < 257; ++i) {
        AddPoint(eLightEnvMobility_Moveable, 0.5f, 300.0f - static_cast<float>(i));
    }
    LightFrameContext record = mRecord;
    mManager->CollectLocalLights(record, mHeap, false, 0);
    ASSERT_EQ(record.mVisibleCount, 257u);
    K4OcclusionNode hidden;
    hidden.mState = K4OcclusionNode::eState_Culled;
    record.mpVisibleLights[100].mppViewNodes[0] = &hidden;
    mManager->RankVisibleLights(record);
    EXPECT_EQ(record.mVisibleCount, 256u);
    EXPECT_EQ(record.mCulledLightCount, 0u);
    EXPECT_EQ(RenderWarningLog::GetEntryCount(), 0u);
    for (uint32_t m = 0; m < record.mVisibleCount; ++m) {
        EXPECT_NE(record.mpVisibleLights[m].mpLight, mLights[100].get());
    }
    RenderWarningLog::Destroy();
}

TEST_F(LightCollectionTest, KeptLightsJoinTheirGroupsTilesAndBounds) {
    EnvironmentTile tiles[2];
    mRecord.mpTiles[1].mpTile = &tiles[0];
    mRecord.mpTiles[2].mpTile = &tiles[1];
    mRecord.mTileCount = 3;
    const uint32_t pointBit = 1u;
    RenderConfig::SetLightVisibilityThreshold(0.0f, 0);
    AddPoint(eLightEnvMobility_Moveable, 0.5f, 10.0f, 1.0f, 0x3); // groups 0 and 1, every tile
    AddPoint(eLightEnvMobility_Static, 0.5f, 20.0f, 1.0f, 0x2);   // group 1
    LightFrameContext record = mRecord;
    mManager->CollectLocalLights(record, mHeap, false, 0);
    ASSERT_EQ(record.mVisibleCount, 2u);
    mManager->RankVisibleLights(record);
    // The static light is filed in tile 2 only.
    VisibleLight* lights = record.mpVisibleLights;
    ASSERT_EQ(lights[0].mDesc.mMobility, eLightEnvMobility_Moveable);
    lights[1].mTileIndex = 2;
    mManager->FileVisibleLights(record);

    EXPECT_EQ(record.mGroups[0].mVisibleLists[eLightEnvMobility_Moveable], 0);
    EXPECT_EQ(record.mGroups[0].mVisibleTotal, 1u);
    EXPECT_EQ(record.mGroups[1].mVisibleLists[eLightEnvMobility_Static], 1);
    EXPECT_EQ(record.mGroups[1].mVisibleLists[eLightEnvMobility_Moveable], 0);
    EXPECT_EQ(record.mGroups[1].mVisibleTotal, 2u);
    EXPECT_EQ(lights[0].mGroupLinks[1], LightFrame::kNone);
    for (uint32_t t = 0; t < 3; ++t) {
        const LightTileGroupBlock& group1 = record.mpTiles[t].mGroups[1];
        // Point lights sit in the odd words: bit m of word 1.
        EXPECT_EQ(group1.mAllLightsMask[1], t == 2 ? 0x3u : pointBit) << t;
        EXPECT_EQ(group1.mNonStaticMask[1], pointBit) << t;
        EXPECT_EQ(group1.mAllLightsCount, t == 2 ? 2u : 1u) << t;
        EXPECT_EQ(group1.mNonStaticCount, 1u) << t;
        EXPECT_EQ(record.mpTiles[t].mGroups[0].mAllLightsMask[1], pointBit) << t;
    }
    EXPECT_FLOAT_EQ(record.mLightBoundsMin.z, -20.0f);
    EXPECT_FLOAT_EQ(record.mLightBoundsMax.z, -10.0f);
    EXPECT_FLOAT_EQ(record.mLightBoundsScale.z, 0.1f);
    EXPECT_FLOAT_EQ(record.mLightBoundsOffset.z, 2.0f);
    // A flat axis is widened to 1e-6.
    EXPECT_FLOAT_EQ(record.mLightBoundsMax.x - record.mLightBoundsMin.x, 1e-6f);

    LightFrameContext none = mRecord;
    mManager->FileVisibleLights(none);
    EXPECT_FLOAT_EQ(none.mLightBoundsMin.x, 0.0f);
    EXPECT_FLOAT_EQ(none.mLightBoundsMax.x, 1e-6f);
    EXPECT_FLOAT_EQ(none.mLightBoundsScale.y, 1e6f);
}

// Each tile and group takes the first qualifying key light in list order; a moveable key light
// covers the tiles in use when its turn comes; a light that is not live takes nothing.
TEST_F(LightCollectionTest, KeyLightsTakeFreeTileGroupBlocksInListOrder) {
    auto addKey = [&](int32_t mobility, uint32_t groups) -> EnvironmentLight& {
        EnvironmentLight& light = AddPoint(mobility, 0.0f, 0.0f, 1.0f, groups);
        mManager->RemoveEnvironmentLight(&light);
        light.mDesc.mType = eLightEnvType_DirectionalKey;
        mManager->AddEnvironmentLight(&light);
        return light;
    };
    EnvironmentLight& first = addKey(eLightEnvMobility_Stationary, 0x1);  // tile 0, group 0
    EnvironmentLight& second = addKey(eLightEnvMobility_Stationary, 0x3); // group 0 taken: group 1
    EnvironmentLight& third = addKey(eLightEnvMobility_Stationary, 0x3);  // nothing free
    EnvironmentLight& off = addKey(eLightEnvMobility_Moveable, 0x4);
    off.mDesc.mFlags = 0;
    EnvironmentLight& moveable = addKey(eLightEnvMobility_Moveable, 0x4); // tiles 0 and 1 in use
    mRecord.mpTiles[1].mpTile = nullptr;
    mRecord.mTileCount = 2;

    LightFrameContext record = mRecord;
    mManager->CollectKeyLights(record, mHeap);
    ASSERT_EQ(record.mKeyLightCount, 3u);
    EXPECT_EQ(record.mpKeyLightEntries[0].mpLight, &first);
    EXPECT_EQ(record.mpKeyLightEntries[0].mTileIndex, 0);
    EXPECT_EQ(record.mpKeyLightEntries[1].mpLight, &second);
    EXPECT_EQ(record.mpKeyLightEntries[2].mpLight, &moveable);
    EXPECT_EQ(record.mpKeyLightEntries[2].mTileIndex, LightFrame::kNone);
    (void)third;
    EXPECT_EQ(record.mpTiles[0].mGroups[0].mKeyLightIndex, 0);
    EXPECT_EQ(record.mpTiles[0].mGroups[1].mKeyLightIndex, 1);
    EXPECT_EQ(record.mpTiles[0].mGroups[2].mKeyLightIndex, 2);
    EXPECT_EQ(record.mpTiles[1].mGroups[2].mKeyLightIndex, 2);
    EXPECT_EQ(record.mpTiles[1].mGroups[0].mKeyLightIndex, LightFrame::kNone);
}

// The key-light table holds eight entries: with a second tile in use a ninth light would find a
// free block, and gets none rather than an entry past the table.
TEST_F(LightCollectionTest, KeyLightsPastTheEighthEntryGetNone) {
    std::vector<EnvironmentLight*> keys;
    for (uint32_t i = 0; i < 9; ++i) {
        // Eight stationary lights fill groups 0 to 7 of tile 0; the ninth, moveable, could take
        // group 0 of tile 1.
        const int32_t mobility = i < 8 ? eLightEnvMobility_Stationary : eLightEnvMobility_Moveable;
        EnvironmentLight& light = AddPoint(mobility, 0.0f, 0.0f, 1.0f, i < 8 ? 1u << i : 0x1u);
        mManager->RemoveEnvironmentLight(&light);
        light.mDesc.mType = eLightEnvType_DirectionalKey;
        mManager->AddEnvironmentLight(&light);
        keys.push_back(&light);
    }
    mRecord.mpTiles[1].mpTile = nullptr;
    mRecord.mTileCount = 2;

    LightFrameContext record = mRecord;
    mManager->CollectKeyLights(record, mHeap);
    ASSERT_EQ(record.mKeyLightCount, 8u);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(record.mpKeyLightEntries[i].mpLight, keys[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(record.mpTiles[0].mGroups[i].mKeyLightIndex, i) << i;
    }
    EXPECT_EQ(record.mpTiles[1].mGroups[0].mKeyLightIndex, LightFrame::kNone);
}

// The scene's ambient colour reaches every slot; an ambient light only the slots of its group
// bits (0 and 17: light group 0 and ambient group 1); specular only when asked for; a
// directional ambient light points its harmonics against its forward axis.
TEST_F(LightCollectionTest, AmbientLightsAddToTheSlotsOfTheirGroupBits) {
    EnvironmentLight& ambient =
        AddPoint(eLightEnvMobility_Moveable, 0.0f, 0.0f, 2.0f, (1u << 0) | (1u << 17));
    mManager->RemoveEnvironmentLight(&ambient);
    ambient.mDesc.mType = eLightEnvType_Ambient;
    ambient.mDesc.mColor = Color(0.5f, 0.5f, 0.5f, 1.0f);
    ambient.mDesc.mIntensityDiffuse = 1.0f;
    ambient.mDesc.mIntensitySpecular = 0.5f;
    ambient.mDesc.mColorCorrectOverride = 0.25f;
    mManager->AddEnvironmentLight(&ambient);
    const float half = std::pow(0.5f, 2.2f);

    for (const bool specularOn : {true, false}) {
        LightFrameContext record = mRecord;
        mManager->SumAmbientLights(record, Color(0.5f, 0.0f, 1.0f, 1.0f), specularOn);
        for (int32_t slot = 0; slot < LightFrame::kGroupSlotCount; ++slot) {
            const bool lit = slot == 0 || slot == 17;
            const Color& flat = record.mGroups[slot].mAmbientDiffuse[0];
            EXPECT_FLOAT_EQ(flat.r, half + (lit ? 2.0f * half : 0.0f)) << slot;
            EXPECT_FLOAT_EQ(flat.g, lit ? 2.0f * half : 0.0f) << slot;
            EXPECT_FLOAT_EQ(flat.b, 1.0f + (lit ? 2.0f * half : 0.0f)) << slot;
            EXPECT_FLOAT_EQ(flat.a, lit ? 0.5f : 0.0f) << slot;
            EXPECT_FLOAT_EQ(record.mGroups[slot].mAmbientSpecular[0].r, lit && specularOn ? half : 0.0f)
                << slot;
            EXPECT_EQ(record.mGroups[slot].mAmbientDiffuse[1].r, 0.0f) << slot;
        }
    }

    ambient.mDesc.mType = eLightEnvType_DirectionalAmbient;
    mManager->RemoveEnvironmentLight(&ambient);
    mManager->AddEnvironmentLight(&ambient);
    LightFrameContext record = mRecord;
    mManager->SumAmbientLights(record, Color(0.0f, 0.0f, 0.0f, 1.0f), false);
    // Forward is +z, so the light arrives from -z: the y and x terms are 0 and z is negative.
    const Color* diffuse = record.mGroups[0].mAmbientDiffuse;
    EXPECT_GT(diffuse[0].r, 0.0f);
    EXPECT_NEAR(diffuse[1].r, 0.0f, 1e-6f);
    EXPECT_LT(diffuse[2].r, 0.0f);
    EXPECT_NEAR(diffuse[3].r, 0.0f, 1e-6f);
    EXPECT_EQ(record.mGroups[1].mAmbientDiffuse[2].r, 0.0f);
}

// A negative channel of the scene's ambient colour or of an ambient light stays as it is when
// made linear, as a mesh's own colours do: no sum of a slot becomes not-a-number.
TEST_F(LightCollectionTest, NegativeAmbientChannelsStayFinite) {
    EnvironmentLight& ambient = AddPoint(eLightEnvMobility_Moveable, 0.0f, 0.0f, 2.0f, 1u << 0);
    mManager->RemoveEnvironmentLight(&ambient);
    ambient.mDesc.mType = eLightEnvType_Ambient;
    ambient.mDesc.mColor = Color(-0.5f, 0.5f, 0.0f, 1.0f);
    ambient.mDesc.mIntensityDiffuse = 1.0f;
    mManager->AddEnvironmentLight(&ambient);
    LightFrameContext record = mRecord;
    mManager->SumAmbientLights(record, Color(0.5f, -0.25f, 0.0f, 1.0f), false);
    const float half = std::pow(0.5f, 2.2f);
    const Color& lit = record.mGroups[0].mAmbientDiffuse[0];
    EXPECT_FLOAT_EQ(lit.r, half + 2.0f * -0.5f);
    EXPECT_FLOAT_EQ(lit.g, -0.25f + 2.0f * half);
    EXPECT_FLOAT_EQ(lit.b, 0.0f);
    const Color& unlit = record.mGroups[1].mAmbientDiffuse[0];
    EXPECT_FLOAT_EQ(unlit.r, half);
    EXPECT_FLOAT_EQ(unlit.g, -0.25f);
}

// "BufferLightEnv" (76 words) and "BufferLightAmbient" (32) take 128 and 64 words; three tile
// entries make 20 x 64 + 80 x 128 words, the blocks of each group following one another; a
// fourth tile replaces the buffer, an unchanged count keeps it.
TEST_F(LightCollectionTest, TheLightEnvironmentBufferHoldsEveryGroupAndTileBlock) {
    EffectParameterTableInitialize();
    EXPECT_EQ(LightManager::LightEnvBufferWords(3), 20u * 64u + 80u * 128u);
    EXPECT_EQ(LightManager::LightEnvBlockOffset(3, 0, -1), 0u);
    EXPECT_EQ(LightManager::LightAmbientBlockOffset(3, 0), 128u);
    EXPECT_EQ(LightManager::LightEnvBlockOffset(3, 0, 0), 192u);
    EXPECT_EQ(LightManager::LightEnvBlockOffset(3, 0, 2), 448u);
    EXPECT_EQ(LightManager::LightEnvBlockOffset(3, 1, -1), 576u);
    EXPECT_EQ(LightManager::LightEnvBlockOffset(3, 19, 2) + 128u, LightManager::LightEnvBufferWords(3));

    K4EffectParameterBuffer* three = mManager->EnsureLightEnvBuffer(3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->GetSizeWords(), 20 * 64 + 80 * 128);
    EXPECT_EQ(mManager->EnsureLightEnvBuffer(3), three);
    K4EffectParameterBuffer* four = mManager->EnsureLightEnvBuffer(4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->GetSizeWords(), 20 * 64 + 100 * 128);
}

// Flag words by quality, visible lights and key light; the masks of tile t and group g at
// element (g + 8t) x 32, all lights first.
TEST_F(LightCollectionTest, TileGroupFlagsAndPackedMasks) {
    mRecord.mTileCount = 2;
    mRecord.mGroups[1].mVisibleTotal = 1;
    mRecord.mpTiles[1].mGroups[1].mKeyLightIndex = 0;
    mRecord.mpTiles[0].mGroups[2].mKeyLightIndex = 0;
    struct Case {
        int32_t mQuality;
        uint32_t mTile0Group1, mTile1Group1, mTile0Group2, mTile1Group0;
    };
    const Case cases[] = {{0, 8, 0x28, 0x20, 0}, {1, 8, 0x28, 0x20, 0}, {2, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        mRecord.mQuality = c.mQuality;
        LightManager::SetTileGroupFlags(mRecord);
        EXPECT_EQ(mRecord.mpTiles[0].mGroups[1].mFlags, c.mTile0Group1) << c.mQuality;
        EXPECT_EQ(mRecord.mpTiles[1].mGroups[1].mFlags, c.mTile1Group1) << c.mQuality;
        EXPECT_EQ(mRecord.mpTiles[0].mGroups[2].mFlags, c.mTile0Group2) << c.mQuality;
        EXPECT_EQ(mRecord.mpTiles[1].mGroups[0].mFlags, c.mTile1Group0) << c.mQuality;
    }

    mRecord.mpTiles[1].mGroups[3].mAllLightsMask[0] = 0xA;
    mRecord.mpTiles[1].mGroups[3].mNonStaticMask[15] = 0xB;
    std::vector<uint32_t> packed(2 * 256, 0xFFFFFFFFu);
    LightManager::PackLightGroupMasks(mRecord, packed.data());
    for (uint32_t i = 0; i < packed.size(); ++i) {
        const uint32_t expected = i == (3 + 8) * 32 ? 0xAu : (i == (3 + 8) * 32 + 31 ? 0xBu : 0u);
        EXPECT_EQ(packed[i], expected) << i;
    }
}

} // namespace light_collection_test
