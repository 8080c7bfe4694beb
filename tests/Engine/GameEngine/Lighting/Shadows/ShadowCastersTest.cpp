// The casters of point and spot lights' shadow maps, over casters filled in by hand: which reach a
// light and which of its four lists each goes to, with its key; the lists' change state against
// a cache; and their assignment to the views that draw them.
#include "GameEngine/Lighting/Shadows/ShadowCasters.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Render/Culling/ViewCulling.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "Render/Frame/Culling/K4OcclusionFrame.h"
#include "Render/Lighting/Shadows/LightShadowCaches.h"
#include "Render/Lighting/Shadows/ShadowViewList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace shadow_casters_test {

constexpr uint64_t kView0 = uint64_t{1} << 58;
constexpr uint32_t kStatic = 0x80000u;
constexpr uint32_t kStaticOther = 0x800000u;
constexpr uint32_t kEveryFrame = 0x100000u;
constexpr float kThreshold = 0.001f;

using Lists = ShadowCasterLists;

// A caster of group 1 in tile 1: a sphere of radius 0.5 at position, its static and dynamic
// keys, flags, importance 1 and distance scale 1.
ShadowCasterEntry Caster(const Vector3& position, uint64_t staticKey, uint64_t dynamicKey, uint32_t flags,
                         uint32_t object) {
    ShadowCasterEntry caster;
    caster.mStaticKey = staticKey;
    caster.mDynamicKey = dynamicKey;
    caster.mObjectIndex = object;
    caster.mTileIndex = 1;
    caster.mLightGroupMask = 1;
    caster.mShadowFlags = flags;
    caster.mSphere = Sphere(position, 0.5f);
    caster.mShadowDistanceScale = 1.0f;
    caster.mShadowImportance = 1.0f;
    return caster;
}

class ShadowCastersTest : public ::testing::Test {
protected:
    void SetUp() override {
        mpCulling = K4OcclusionFrame::Create(mHeap, 1.0f);
        ASSERT_NE(mpCulling, nullptr);
        // A spot light at the origin along +z, radius 10, a 60 degree cone, group 1, tile 1.
        mLight.mType = eLightEnvType_Spot;
        mLight.mMobility = eLightEnvMobility_Stationary;
        mLight.mRadius = 10.0f;
        mLight.mSpotAngleOuter = 1.0471976f;
        mLight.mSpotAngleInner = 0.5f;
        mLight.mGroups = 1;
        mRecord.mTileCount = 3;
    }

    // A cull view looking from the origin along direction (+z rotated about y by yaw degrees),
    // 90 degrees wide, with the size threshold.
    K4OcclusionView* CullView(float yawDegrees) {
        Camera* camera = mHeap.NewObject<Camera>();
        camera->SetAllowReverseDepth(false);
        camera->SetNearClip(0.1f);
        camera->SetFarClip(100.0f);
        camera->SetFieldOfView(90.0f * 1.3333334f);
        camera->SetAspectRatio(1.0f);
        Matrix4 world;
        world.SetRotationYawPitchRoll(yawDegrees, 0.0f, 0.0f);
        camera->SetWorldMatrix(world);
        K4OcclusionViewDesc desc;
        desc.Init();
        K4OcclusionViewDescSetFromCamera(desc, camera, 0);
        desc.mSizeThreshold = kThreshold;
        return mpCulling->AddView(desc);
    }

    uint32_t Collect(int32_t mobility, const StaticShadowCache* cache, bool includeStatic,
                     uint32_t viewCount = 1) {
        mRecord.mpShadowCasters = mCasters.data();
        mRecord.mShadowCasterCount = static_cast<uint32_t>(mCasters.size());
        if (mViews[0] == nullptr) {
            for (int32_t v = 0; v < 4; ++v) {
                mViews[v] = CullView(90.0f * static_cast<float>(v));
            }
        }
        mLight.mMobility = mobility;
        return LightManager::CollectShadowCasters(mRecord, mHeap, mLists, mobility, mLight, 1, cache, mViews,
                                                  viewCount, includeStatic);
    }

    // "list:key" for each entry, lists in order.
    std::vector<std::string> Sorted() const {
        std::vector<std::string> out;
        for (int32_t l = 0; l < 4; ++l) {
            for (uint32_t i = 0; i < mLists.mCounts[l]; ++i) {
                const ShadowCasterListEntry& entry = mLists.mpEntries[l][i];
                char text[64];
                std::snprintf(text, sizeof text, "%d:%llx", l, static_cast<unsigned long long>(entry.mKey));
                out.push_back(text);
            }
        }
        return out;
    }

    LinearHeap mHeap{0x40000};
    K4OcclusionFrame* mpCulling = nullptr;
    K4OcclusionView* mViews[4] = {};
    LightFrameContext mRecord;
    EnvLightDesc mLight;
    std::vector<ShadowCasterEntry> mCasters;
    ShadowCasterLists mLists;
};

// Which casters reach the spot light, and where each goes: static ones the cache can keep by
// their static key (cached when the cache holds it), the others by their dynamic key; the view
// bit 58 is in every key. Casters of another group or tile, outside the cone or the range, of no
// importance, or too small for the view (a kept caster is drawn whatever its size) go nowhere.
TEST_F(ShadowCastersTest, CastersReachingTheLightGoToTheListTheirKeysSay) {
    mCasters = {
        Caster({0, 0, 5}, 0x11, 0x911, kStatic, 0),                // static, new
        Caster({0, 1, 5}, 0x12, 0x912, kStaticOther, 1),           // static, cached
        Caster({0, -1, 5}, 0x13, 0x913, 0, 2),                     // dynamic, new
        Caster({1, 0, 5}, 0x14, 0x914, 0, 3),                      // dynamic, cached
        Caster({-1, 0, 5}, 0x15, 0x915, kStatic | kEveryFrame, 4), // changes every frame
        Caster({0, 0, -5}, 0x16, 0x916, 0, 5),                     // behind the spot
        Caster({0, 0, 20}, 0x17, 0x917, 0, 6),                     // past its range
        Caster({0, 0, 8}, 0x18, 0x918, 0, 7),                      // below the threshold...
        Caster({0, 0.5f, 8}, 0x19, 0x919, kStatic, 8),             // ... but kept: drawn
    };
    ShadowCasterEntry otherGroup = Caster({0, 0, 4}, 0x1A, 0x91A, 0, 9);
    otherGroup.mLightGroupMask = 2;
    ShadowCasterEntry otherTile = Caster({0, 0, 4}, 0x1B, 0x91B, 0, 10);
    otherTile.mTileIndex = 2;
    ShadowCasterEntry unimportant = Caster({0, 0, 4}, 0x1C, 0x91C, 0, 11);
    unimportant.mShadowImportance = 0.0f;
    mCasters.push_back(otherGroup);
    mCasters.push_back(otherTile);
    mCasters.push_back(unimportant);
    mCasters[7].mSphere.mRadius = 0.001f;
    mCasters[8].mSphere.mRadius = 0.001f;

    StaticShadowCache cache;
    cache.mUnchangedFrames = 5;
    cache.mStaticCasterKeys.Push(kView0 | 0x12);
    cache.mDynamicCasterKeys.Push(kView0 | 0x914);
    EXPECT_EQ(Collect(eLightEnvMobility_Stationary, &cache, true), 1u);
    const std::vector<std::string> expected = {"0:400000000000913", "0:400000000000915", "1:400000000000011",
                                               "1:400000000000019", "2:400000000000914", "3:400000000000012"};
    EXPECT_EQ(Sorted(), expected);
    // Each entry keeps its caster's flags, object and cull node.
    const ShadowCasterListEntry& first = mLists.mpEntries[Lists::eStaticNew][0];
    EXPECT_EQ(first.mFlags, kStatic);
    EXPECT_EQ(first.mListIndex, 0u);
    EXPECT_TRUE(K4OcclusionFrame::IsVisible(first.mpCullNodes[0]));
    EXPECT_EQ(first.mpCullNodes[1], nullptr);
    // The four lists lie in one block in list order.
    EXPECT_EQ(mLists.mpEntries[Lists::eStaticNew], mLists.mpEntries[Lists::eDynamicNew] + 2);
    EXPECT_EQ(mLists.mpEntries[Lists::eStaticCached], mLists.mpEntries[Lists::eDynamicCached] + 1);
}

// The light and its cache decide what can be kept: without static casters allowed they are left
// out; a static light draws only what it keeps; a movable light whose map changed within two
// frames, or a light without a cache, keeps nothing (its static casters go by their dynamic keys).
TEST_F(ShadowCastersTest, TheLightAndItsCacheDecideWhatIsKept) {
    mCasters = {Caster({0, 0, 5}, 0x11, 0x911, kStatic, 0), Caster({0, 1, 5}, 0x12, 0x912, 0, 1),
                Caster({0, -1, 5}, 0x13, 0x913, kStatic | kEveryFrame, 2)};
    StaticShadowCache cache;
    cache.mUnchangedFrames = 3;
    const struct {
        const char* mpName;
        int32_t mMobility;
        bool mbCache;
        uint32_t mUnchanged;
        bool mbIncludeStatic;
        std::vector<std::string> mSorted;
    } cases[] = {
        {"stationary", 1, true, 3, true, {"0:400000000000912", "0:400000000000913", "1:400000000000011"}},
        {"no static casters", 1, true, 3, false, {"0:400000000000912"}},
        {"static light", 0, true, 3, true, {"1:400000000000011"}},
        {"movable, settled",
         2,
         true,
         3,
         true,
         {"0:400000000000912", "0:400000000000913", "1:400000000000011"}},
        {"movable, moving",
         2,
         true,
         2,
         true,
         {"0:400000000000911", "0:400000000000912", "0:400000000000913"}},
        {"no cache", 1, false, 0, true, {"0:400000000000911", "0:400000000000912", "0:400000000000913"}},
        {"static light, no cache", 0, false, 0, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        cache.mUnchangedFrames = c.mUnchanged;
        const uint32_t bits = Collect(c.mMobility, c.mbCache ? &cache : nullptr, c.mbIncludeStatic);
        EXPECT_EQ(Sorted(), c.mSorted);
        EXPECT_EQ(bits, c.mSorted.empty() ? 0u : 1u);
    }
}

// A point light's casters carry the bits of the faces that accept them (here four views a
// quarter turn apart): one ahead of a view is in that view alone; one on the edge between two in
// both; the result is the OR of the bits.
TEST_F(ShadowCastersTest, EachViewThatAcceptsACasterSetsItsKeyBit) {
    mLight.mType = eLightEnvType_Point;
    mCasters = {Caster({0, 0, 5}, 0, 0x1, 0, 0), Caster({0, 0, -5}, 0, 0x2, 0, 1),
                Caster({5, 0, 5}, 0, 0x3, 0, 2)};
    EXPECT_EQ(Collect(eLightEnvMobility_Moveable, nullptr, true, 4), 0x7u);
    // View 1 looks along +x (yaw 90), view 2 along -z.
    const std::vector<std::string> expected = {"0:400000000000001", "0:1000000000000002",
                                               "0:c00000000000003"};
    EXPECT_EQ(Sorted(), expected);
    const ShadowCasterListEntry& edge = mLists.mpEntries[Lists::eDynamicNew][2];
    EXPECT_NE(edge.mpCullNodes[0], nullptr);
    EXPECT_NE(edge.mpCullNodes[1], nullptr);
    EXPECT_EQ(edge.mpCullNodes[2], nullptr);
    // No casters at all: nothing and no block.
    mCasters.clear();
    EXPECT_EQ(Collect(eLightEnvMobility_Moveable, nullptr, true, 4), 0u);
    EXPECT_EQ(mLists.mpEntries[0], nullptr);
}

// The change state: 2 when anything is new or a cached count is not the cache's key count (or
// there is no cache), else the cache's changes-every-frame bit.
TEST_F(ShadowCastersTest, TheChangeStateComparesTheListsWithTheCache) {
    StaticShadowCache cache;
    cache.mStaticCasterKeys.Push(kView0 | 1);
    cache.mStaticCasterKeys.Push(kView0 | 2);
    cache.mDynamicCasterKeys.Push(kView0 | 3);
    const struct {
        uint32_t mCounts[4];
        uint32_t mDynamicFlags;
        uint32_t mState;
    } cases[] = {
        {{0, 0, 1, 2}, 0, 0},       {{0, 0, 1, 2}, kEveryFrame, 1}, {{1, 0, 1, 2}, 0, 2},
        {{0, 1, 1, 2}, 0, 2},       {{0, 0, 1, 1}, 0, 2},           {{0, 0, 0, 2}, 0, 2},
        {{0, 0, 1, 2}, kStatic, 0},
    };
    for (const auto& c : cases) {
        ShadowCasterLists lists;
        std::copy(std::begin(c.mCounts), std::end(c.mCounts), lists.mCounts);
        cache.mDynamicCasterFlags = c.mDynamicFlags;
        EXPECT_EQ(lists.GetChangeState(&cache), c.mState)
            << c.mCounts[0] << c.mCounts[1] << c.mCounts[2] << c.mCounts[3] << " flags " << c.mDynamicFlags;
    }
    EXPECT_EQ(ShadowCasterLists().GetChangeState(nullptr), 2u);
}

// Assignment appends each key to the cache's list (growing it ten, then its capacity, at a
// time) with the flags ORed in, and {view, cull node} to the caster's own view list for every
// view its key names, counted from the view offset; a caster without a list keeps only its key.
TEST_F(ShadowCastersTest, AssignmentFillsTheCacheAndEachCastersViewList) {
    RenderSceneView* views[2] = {};
    for (RenderSceneView*& view : views) {
        view = mHeap.NewObject<RenderSceneView>(mHeap, RenderSceneViewDescription());
        ASSERT_NE(view, nullptr);
    }
    ShadowViewList lists[3];
    mRecord.mpShadowViewLists = lists;
    mRecord.mShadowViewListCount = 3;
    K4OcclusionNode nodes[4];
    std::vector<ShadowCasterListEntry> entries(3);
    // Views 0 and 1 of the two; view 1 alone; a caster without a list.
    entries[0].mKey = (uint64_t{3} << 58) | 7;
    entries[0].mFlags = 0x10;
    entries[0].mListIndex = 1;
    entries[0].mpCullNodes[0] = &nodes[0];
    entries[0].mpCullNodes[1] = &nodes[1];
    entries[1].mKey = (uint64_t{2} << 58) | 8;
    entries[1].mFlags = 0x20;
    entries[1].mListIndex = 2;
    entries[1].mpCullNodes[1] = &nodes[2];
    entries[2].mKey = (uint64_t{1} << 58) | 9;
    entries[2].mListIndex = 3;
    StaticShadowCache cache;
    LightManager::AssignCastersToShadowViews(mRecord, mHeap, entries.data(), 3, &cache, false, views, 2, 0);
    ASSERT_EQ(cache.mDynamicCasterKeys.GetSize(), 3);
    EXPECT_EQ(cache.mDynamicCasterKeys[0], entries[0].mKey);
    EXPECT_EQ(cache.mDynamicCasterKeys.GetCapacity(), 10);
    EXPECT_EQ(cache.mDynamicCasterFlags, 0x30u);
    EXPECT_TRUE(cache.mStaticCasterKeys.IsEmpty());
    const auto seen = [](const ShadowViewList& list) {
        std::vector<std::pair<void*, void*>> out;
        list.ForEach(
            [&](const ShadowViewEntry& entry) { out.emplace_back(entry.mpViewOrPass, entry.mpCullNode); });
        return out;
    };
    EXPECT_TRUE(seen(lists[0]).empty());
    const std::vector<std::pair<void*, void*>> first = {{views[0], &nodes[0]}, {views[1], &nodes[1]}};
    EXPECT_EQ(seen(lists[1]), first);
    const std::vector<std::pair<void*, void*>> second = {{views[1], &nodes[2]}};
    EXPECT_EQ(seen(lists[2]), second);

    // From view offset 1 the key's bit 59 names view 0, with the caster's node 1.
    ShadowViewList offsetList;
    mRecord.mpShadowViewLists = &offsetList;
    mRecord.mShadowViewListCount = 1;
    entries[0].mListIndex = 0;
    LightManager::AssignCastersToShadowViews(mRecord, mHeap, entries.data(), 1, nullptr, true, views, 1, 1);
    const std::vector<std::pair<void*, void*>> offset = {{views[0], &nodes[1]}};
    EXPECT_EQ(seen(offsetList), offset);

    // Eleven keys: the list grows to 10, then by its capacity to 20.
    StaticShadowCache growing;
    std::vector<ShadowCasterListEntry> many(11);
    LightManager::AssignCastersToShadowViews(mRecord, mHeap, many.data(), 10, &growing, true, views, 0, 0);
    EXPECT_EQ(growing.mStaticCasterKeys.GetCapacity(), 10);
    LightManager::AssignCastersToShadowViews(mRecord, mHeap, many.data() + 10, 1, &growing, true, views, 0,
                                             0);
    EXPECT_EQ(growing.mStaticCasterKeys.GetSize(), 11);
    EXPECT_EQ(growing.mStaticCasterKeys.GetCapacity(), 20);
}

} // namespace shadow_casters_test
