// Per-object light selection against hand-built frame records: the four lights with the largest
// sort keys and the overflow count, groups that are never updated, tiles and baked lights that
// keep a light away, the weight tolerance of a rewrite, a changed ambient light forcing one, the
// key-light flag, and the record's tile, parameter-set and probe-volume queries.
#include "GameEngine/Lighting/ObjectLightSelection.h"

#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Scene/Scene.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace object_light_selection_test {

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

// A record with room for 16 visible lights and two tiles (entries 1 and 2) besides entry 0.
class SelectionRecord {
public:
    SelectionRecord() {
        mRecord.mpVisibleLights = LightFrameContext::NewTable<VisibleLight>(mHeap, 16);
        mRecord.mVisibleCapacity = 16;
        mRecord.mpTiles = LightFrameContext::NewTable<LightTileEntry>(mHeap, 3);
        mRecord.mTileCapacity = 3;
        mRecord.mTileCount = 3;
        mRecord.mpTiles[1].mpTile = &mTiles[0];
        mRecord.mpTiles[2].mpTile = &mTiles[1];
    }

    // A point light of radius 10 at x on the axis, visible in group, at the head of the group's
    // list of its mobility.
    int32_t AddPoint(int32_t group, int32_t mobility, float x, uint32_t sortKey, int32_t tile = -1,
                     float importance = 1.0f) {
        const auto index = static_cast<int32_t>(mRecord.mVisibleCount++);
        VisibleLight& light = mRecord.mpVisibleLights[index];
        light.mpLight = &mLights[index];
        light.mDesc.mType = eLightEnvType_Point;
        light.mDesc.mMobility = mobility;
        light.mDesc.mRadius = 10.0f;
        light.mDesc.mWorldTransform.mTrans = Vector3(x, 0.0f, 0.0f);
        light.mDesc.mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
        light.mDesc.mIntensity = 1.0f;
        light.mDesc.mIntensityDimmer = 1.0f;
        light.mTileIndex = tile;
        light.mSortKey = sortKey;
        light.mImportance = importance;
        LightGroupBlock& block = mRecord.mGroups[group];
        light.mGroupLinks[group] = block.mVisibleLists[mobility];
        block.mVisibleLists[mobility] = index;
        ++block.mVisibleCounts[mobility];
        ++block.mVisibleTotal;
        return index;
    }

    LightFrameContext mRecord;
    HeapAllocator mHeap;
    EnvironmentTile mTiles[2];
    EnvironmentLight mLights[16];
};

ObjectLightQuery At(float x, const EnvironmentTile* tile = nullptr) {
    ObjectLightQuery query;
    query.mpTile = tile;
    query.mCentre = Vector3(x, 0.0f, 0.0f);
    query.mRadius = 1.0f;
    return query;
}

// A selection of group listed with no manager: Update reads only the record.
struct Selection : ObjectLightSelection {
    explicit Selection(int32_t group) {
        mGroup = group;
        mDirty = kDirtyBlock;
    }
};

float Word(const uint32_t (&block)[96], int word) {
    return std::bit_cast<float>(block[word]);
}

TEST(ObjectLightSelectionTest, TheFourLargestSortKeysWinAndOverflowCountsMinusOne) {
    SelectionRecord frame;
    const uint32_t keys[6] = {50, 10, 60, 30, 20, 40};
    for (int i = 0; i < 6; ++i) {
        frame.AddPoint(2, i % 2 == 0 ? eLightEnvMobility_Stationary : eLightEnvMobility_Moveable,
                       static_cast<float>(i), keys[i]);
    }
    Selection selection(2);
    uint32_t block[96];
    std::memset(block, 0xFF, sizeof(block));
    ASSERT_TRUE(selection.Update(frame.mRecord, At(0.0f), block));
    EXPECT_EQ(selection.mSlotCount, 4u);
    EXPECT_EQ(selection.mLightCountValue, -1.0f);
    // Keys 60, 50, 40, 30: lights 2, 0, 5, 3.
    const int expected[4] = {2, 0, 5, 3};
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(selection.mSlots[slot].mpLight, &frame.mLights[expected[slot]]) << slot;
        EXPECT_EQ(Word(block, 4 * slot), static_cast<float>(expected[slot])) << slot; // position x
        EXPECT_EQ(Word(block, 4 * slot + 3), 0.1f) << slot;                           // 1 / radius
    }
    EXPECT_EQ(selection.mFlags, ObjectLightSelection::kFlagOneLight | ObjectLightSelection::kFlagTwoLights |
                                    ObjectLightSelection::kFlagThreeLights);
    EXPECT_EQ(selection.mDirty, 0u);

    // Two lights: the count is the number chosen, the other slots empty.
    SelectionRecord two;
    two.AddPoint(0, eLightEnvMobility_Moveable, 0.0f, 5);
    two.AddPoint(0, eLightEnvMobility_Moveable, 1.0f, 6);
    Selection pair(0);
    ASSERT_TRUE(pair.Update(two.mRecord, At(0.0f), block));
    EXPECT_EQ(pair.mLightCountValue, 2.0f);
    EXPECT_EQ(pair.mFlags, ObjectLightSelection::kFlagOneLight | ObjectLightSelection::kFlagTwoLights);
    EXPECT_EQ(pair.mSlots[2].mpLight, nullptr);
    EXPECT_EQ(pair.mSlots[3].mShadowLayer, -1);
    EXPECT_EQ(block[4 * 2], 0u); // slot 2 of the block cleared
}

TEST(ObjectLightSelectionTest, OnlyTheGroupsZeroToSevenAreUpdated) {
    SelectionRecord frame;
    frame.AddPoint(0, eLightEnvMobility_Moveable, 0.0f, 1);
    for (int32_t group : {-1, -2, 8, 16}) {
        SCOPED_TRACE(group);
        Selection selection(group);
        uint32_t block[96] = {};
        EXPECT_FALSE(selection.Update(frame.mRecord, At(0.0f), block));
        EXPECT_EQ(selection.mSlotCount, 0u);
        EXPECT_EQ(selection.mDirty, ObjectLightSelection::kDirtyBlock);
    }
}

// Which lights reach an object in tile 1 (or in no tile): a light's own tile keeps it to that
// tile; a moveable light (tile -1) and a light of a tile with no entry reach every tile; static
// lights never take part; a lightmapped object leaves out lights baked for it.
TEST(ObjectLightSelectionTest, TilesAndBakedLightsKeepLightsAway) {
    struct Case {
        const char* mName;
        int32_t mMobility;
        int32_t mLightTile;
        int mObjectTile; // 0 none, 1 or 2
        bool mLightmapped;
        uint32_t mInternalFlags;
        bool mChosen;
    };
    const Case cases[] = {
        {"stationary of tile 2, object of tile 1", eLightEnvMobility_Stationary, 2, 1, false, 0, false},
        {"stationary of tile 1, object of tile 1", eLightEnvMobility_Stationary, 1, 1, false, 0, true},
        {"moveable, object of tile 1", eLightEnvMobility_Moveable, -1, 1, false, 0, true},
        {"light of a tile without entry", eLightEnvMobility_Stationary, 7, 1, false, 0, true},
        {"stationary of tile 1, object in no tile", eLightEnvMobility_Stationary, 1, 0, false, 0, false},
        {"static light", eLightEnvMobility_Static, -1, 0, false, 0, false},
        {"baked for a lightmapped object", eLightEnvMobility_Stationary, -1, 0, true, 0x2, false},
        {"baked flag, object not lightmapped", eLightEnvMobility_Stationary, -1, 0, false, 0x2, true},
        {"lightmapped object, light not baked", eLightEnvMobility_Stationary, -1, 0, true, 0x1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        SelectionRecord frame;
        const int32_t index = frame.AddPoint(4, c.mMobility, 0.0f, 1, c.mLightTile);
        frame.mRecord.mpVisibleLights[index].mInternalFlags = c.mInternalFlags;
        ObjectLightQuery query = At(0.0f, c.mObjectTile == 0 ? nullptr : &frame.mTiles[c.mObjectTile - 1]);
        query.mbLightmapped = c.mLightmapped;
        Selection selection(4);
        uint32_t block[96];
        selection.Update(frame.mRecord, query, block);
        EXPECT_EQ(selection.mSlotCount, c.mChosen ? 1u : 0u);
    }
    // Out of range: a light 12 away with radius 10 misses a sphere of radius 1.
    SelectionRecord far;
    far.AddPoint(1, eLightEnvMobility_Moveable, 12.0f, 1);
    Selection selection(1);
    uint32_t block[96];
    selection.Update(far.mRecord, At(0.0f), block);
    EXPECT_EQ(selection.mSlotCount, 0u);
    EXPECT_EQ(selection.mFlags, 0u);
}

TEST(ObjectLightSelectionTest, WeightsWithinTheToleranceDoNotRewrite) {
    SelectionRecord frame;
    const int32_t index = frame.AddPoint(3, eLightEnvMobility_Moveable, 0.0f, 1, -1, 0.5f);
    Selection selection(3);
    uint32_t block[96];
    ASSERT_TRUE(selection.Update(frame.mRecord, At(0.0f), block));
    EXPECT_FALSE(selection.Update(frame.mRecord, At(0.0f), block)); // nothing changed

    frame.mRecord.mpVisibleLights[index].mImportance = 0.5005f;
    EXPECT_FALSE(selection.Update(frame.mRecord, At(0.0f), block));
    EXPECT_EQ(selection.mSlots[0].mWeight, 0.5f);
    frame.mRecord.mpVisibleLights[index].mImportance = 0.502f;
    EXPECT_TRUE(selection.Update(frame.mRecord, At(0.0f), block));
    EXPECT_EQ(selection.mSlots[0].mWeight, 0.502f);
    // The block carries the colour faded by the weight.
    EXPECT_FLOAT_EQ(Word(block, 64), 0.502f);
    // A new shadow layer rewrites too.
    frame.mRecord.mpVisibleLights[index].mShadowLayer = 2;
    EXPECT_TRUE(selection.Update(frame.mRecord, At(0.0f), block));
    EXPECT_EQ(Word(block, 48 + 2), 1.0f);
}

TEST(ObjectLightSelectionTest, AChangedAmbientLightForcesARewriteOfItsGroup) {
    Scene scene;
    LightManager manager(&scene);
    SelectionRecord frame;
    frame.AddPoint(3, eLightEnvMobility_Moveable, 0.0f, 1);
    ObjectLightSelection inGroup3, inGroup4;
    inGroup3.Attach(&manager, nullptr, 3);
    inGroup4.Attach(&manager, nullptr, 4);
    uint32_t block[96];
    ASSERT_TRUE(inGroup3.Update(frame.mRecord, At(0.0f), block));
    inGroup4.Update(frame.mRecord, At(0.0f), block);
    ASSERT_FALSE(inGroup3.Update(frame.mRecord, At(0.0f), block));
    ASSERT_FALSE(inGroup4.Update(frame.mRecord, At(0.0f), block));

    // The ambient light's colour changes: it leaves and joins again, which tells group 3.
    EnvironmentLight ambient;
    ambient.mDesc.mType = eLightEnvType_Ambient;
    ambient.mDesc.mGroups = 1u << 3;
    ambient.mpLightManager = &manager;
    manager.AddEnvironmentLight(&ambient);
    EXPECT_TRUE(inGroup3.Update(frame.mRecord, At(0.0f), block));
    EXPECT_EQ(inGroup3.mSlots[0].mpLight, &frame.mLights[0]); // the same choice
    EXPECT_FALSE(inGroup4.Update(frame.mRecord, At(0.0f), block));
    ambient.Detach();
    inGroup3.Detach(&manager);
    inGroup4.Detach(&manager);
}

TEST(ObjectLightSelectionTest, ATileGroupWithAKeyLightSetsTheKeyFlag) {
    SelectionRecord frame;
    frame.mRecord.mpKeyLightEntries = LightFrameContext::NewTable<KeyLightEntry>(frame.mHeap, 8);
    frame.mRecord.mKeyLightCount = 1;
    frame.mRecord.mpTiles[1].mGroups[5].mKeyLightIndex = 0;
    frame.mRecord.mpTiles[2].mGroups[5].mKeyLightIndex = 3; // beyond the entries in use
    uint32_t block[96];
    Selection inTile1(5), inTile2(5), inNoTile(5);
    inTile1.Update(frame.mRecord, At(0.0f, &frame.mTiles[0]), block);
    inTile2.Update(frame.mRecord, At(0.0f, &frame.mTiles[1]), block);
    inNoTile.Update(frame.mRecord, At(0.0f), block);
    EXPECT_EQ(inTile1.mFlags, ObjectLightSelection::kFlagKeyLight);
    EXPECT_EQ(inTile2.mFlags, 0u);
    EXPECT_EQ(inNoTile.mFlags, 0u);
}

TEST(ObjectLightSelectionTest, TileIndicesAndParameterSets) {
    SelectionRecord frame;
    EnvironmentTile unused;
    EXPECT_EQ(frame.mRecord.FindTileIndex(nullptr), 0);
    EXPECT_EQ(frame.mRecord.FindTileIndex(&frame.mTiles[0]), 1);
    EXPECT_EQ(frame.mRecord.FindTileIndex(&frame.mTiles[1]), 2);
    EXPECT_EQ(frame.mRecord.FindTileIndex(&unused), -1);

    frame.mRecord.mpTiles[1].mGroups[6].mFlags = 0x30;
    uint32_t flags = 0x1;
    // A tile without an entry (-1) and any index past the tiles: the group's own set, flags kept.
    EXPECT_EQ(frame.mRecord.GetTileGroupParameters(flags, -1, 6, true),
              &frame.mRecord.mGroups[6].mParameters);
    EXPECT_EQ(frame.mRecord.GetTileGroupParameters(flags, 3, 6, false),
              &frame.mRecord.mGroups[6].mParameters);
    EXPECT_EQ(flags, 0x1u);
    EXPECT_EQ(frame.mRecord.GetTileGroupParameters(flags, 1, 6, true),
              &frame.mRecord.mpTiles[1].mGroups[6].mAllLightsParameters);
    EXPECT_EQ(flags, 0x31u);
    EXPECT_EQ(frame.mRecord.GetTileGroupParameters(flags, 1, 6, false),
              &frame.mRecord.mpTiles[1].mGroups[6].mNonStaticParameters);
    EXPECT_EQ(frame.mRecord.GetTileGroupParameters(flags, 1, 20, true), nullptr);
    EXPECT_EQ(frame.mRecord.GetTileGroupParameters(flags, 1, -1, true), nullptr);
}

// Four volumes, largest first: the three of the object's tile that its sphere reaches are
// written in table order; a volume of another tile or out of reach is skipped.
TEST(ObjectLightSelectionTest, ProbeVolumesAroundTheObject) {
    SelectionRecord frame;
    ProbeVolumeEntry* volumes = LightFrameContext::NewTable<ProbeVolumeEntry>(frame.mHeap, 5);
    frame.mRecord.mpProbeVolumes = volumes;
    frame.mRecord.mProbeVolumeCount = 5;
    // Volume v: unit box around the origin of its space, which is the world shifted by -v along
    // x; its world-to-texture matrix carries v in element (3, 0) and (0, 1).
    for (int v = 0; v < 5; ++v) {
        volumes[v].mWorldToVolume.SetTranslation(Vector3(-static_cast<float>(v), 0.0f, 0.0f));
        volumes[v].mBoxMin = Vector3(-1.0f, -1.0f, -1.0f);
        volumes[v].mBoxMax = Vector3(1.0f, 1.0f, 1.0f);
        volumes[v].mShadowTextureScale = Vector3(static_cast<float>(v) + 1.0f, 2.0f, 3.0f);
        volumes[v].mShadowTextureBias = Vector3(0.5f, 0.25f, static_cast<float>(v));
        volumes[v].mWorldToTexture(3, 0) = static_cast<float>(v);
        volumes[v].mWorldToTexture(0, 1) = 10.0f + static_cast<float>(v);
        volumes[v].mTileIndex = 1;
    }
    volumes[1].mTileIndex = 2;                                             // another tile
    volumes[4].mWorldToVolume.SetTranslation(Vector3(-40.0f, 0.0f, 0.0f)); // out of reach

    ProbeVolumeSelection out;
    // A sphere at x = 1.5 of radius 2.6 reaches the boxes of volumes 0, 2 and 3.
    frame.mRecord.SelectProbeVolumes(out, 1, Vector3(1.5f, 0.0f, 0.0f), 2.6f);
    ASSERT_EQ(out.mCount, 3u);
    const int chosen[3] = {0, 2, 3};
    for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        const float v = static_cast<float>(chosen[slot]);
        EXPECT_EQ(out.mScale[slot][0], v + 1.0f);
        EXPECT_EQ(out.mScale[slot][3], 0.0f);
        EXPECT_EQ(out.mBias[slot][2], v);
        // Row 0 of the slot is column 0 of the matrix: (1, 0, 0, v).
        EXPECT_EQ(out.mRows[3 * slot][0], 1.0f);
        EXPECT_EQ(out.mRows[3 * slot][3], v);
        // Row 1 is column 1: (10 + v, 1, 0, 0).
        EXPECT_EQ(out.mRows[3 * slot + 1][0], 10.0f + v);
        EXPECT_EQ(out.mRows[3 * slot + 1][1], 1.0f);
    }

    // Nothing reached: every slot empty, rows (0, 0, 0, -1).
    frame.mRecord.SelectProbeVolumes(out, 1, Vector3(100.0f, 0.0f, 0.0f), 1.0f);
    EXPECT_EQ(out.mCount, 0u);
    for (int row = 0; row < 9; ++row) {
        EXPECT_EQ(out.mRows[row][0], 0.0f);
        EXPECT_EQ(out.mRows[row][3], -1.0f);
    }
    EXPECT_EQ(out.mScale[0][0], 0.0f);
    EXPECT_EQ(out.mBias[2][2], 0.0f);
}

} // namespace object_light_selection_test
