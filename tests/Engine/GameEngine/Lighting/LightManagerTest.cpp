// The scene light manager: made once per scene with the baked light data of the scene agent (or
// none), lights filed by type and mobility with the local count and the direct-light answer, a
// type change moving a light and telling the selections of its groups, selections dropping
// lights, look-ups by agent name, the statistics ring, and every registered object detached when
// the manager goes, directly or with its scene.
#include "GameEngine/Lighting/LightManager.h"

#include "GameEngine/Lighting/LightFrameContext.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/RenderConfig.h"

#include "Core/Memory/LinearHeap.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Application/EngineNames.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/Modules/CinematicLight.h"
#include "GameEngine/Lighting/Modules/CinematicLightRig.h"
#include "GameEngine/Lighting/Modules/Environment.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Lighting/Modules/LightProbe.h"
#include "GameEngine/Lighting/ObjectLightSelection.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Types/LightingDescriptions.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/RenderTypeRegistration.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace light_manager_test {

using scene_test::SceneFixture;

// Adds the lighting and render type registrations to the scene fixture, plus a helper that opens a
// scene with optional baked data. The tests get a manager in two ways: constructed directly on a
// local Scene, or through GetLightManager of an opened scene. The second kind belongs to the
// scene, so Close ends its life and pointers to it must not be used afterwards.
class LightManagerTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterLightingTypes();
        RegisterRenderTypes();
    }

    // An open scene named name whose scene agent's entry holds scenePropsValue under "LightEnv -
    // Internal Data" when given.
    template <typename T>
    Scene* OpenSceneWith(const std::string& name, const T* scenePropsValue) {
        // The scene and the entry share one name, which is what makes the entry's agent the scene
        // agent. The property has to be on the entry before the add request is processed, so that
        // the agent already carries it when a manager reads the baked data.
        Scene* scene = MakeScene(name);
        Scene::AgentInfo* entry = AddEntry(scene, name);
        // With a null value the key stays absent. The caller must then name T itself, as in
        // OpenSceneWith<int32_t>(name, nullptr), because T cannot be deduced from nullptr.
        if (scenePropsValue != nullptr) {
            entry->mAgentSceneProps.SetKeyValue(EngineNames::kLightEnvInternalData, *scenePropsValue);
        }
        // The request is only queued here; ProcessPendingRequests carries it out and UpdatePending
        // then handles the agents still pending, so the order of these calls matters.
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
        ScriptManager::Initialize(false, false);
        Scene::ProcessPendingRequests(0.0f);
        Agent::UpdatePending();
        // EXPECT and not ASSERT: a fatal gtest assertion returns without a value and does not
        // compile in a function that returns a pointer. Callers still get the scene when this
        // check fails.
        EXPECT_NE(scene->GetSceneAgent(), nullptr);
        return scene;
    }
};

// Checks what a manager reports when it found no usable baked data. It may only be called before
// any light is added, since the last check expects no direct lights.
void ExpectNoBakedData(const LightManager& manager) {
    const K4LightSceneInternalData& data = manager.GetSceneData();
    for (const K4LightSceneInternalData::QualityEntry& entry : data.mEntryForQuality) {
        EXPECT_EQ(entry.mLightmapPages.GetSize(), 0);
        // A handle counts as having no texture when its name pointer is null or the name is empty;
        // the null test comes first so that the second part never dereferences a null pointer.
        EXPECT_FALSE(entry.mhStaticShadowVolumeTexture.GetObjectName() != nullptr &&
                     !entry.mhStaticShadowVolumeTexture.GetObjectName()->IsEmpty());
    }
    EXPECT_EQ(data.mStationaryLightCount, 0u);
    EXPECT_EQ(data.mBakeVersion, 0u);
    EXPECT_EQ(manager.GetLightBufferMode(), LightManager::kNoLightBufferMode);
    EXPECT_FALSE(manager.HasDirectLights());
}

TEST_F(LightManagerTest, SceneWithoutBakedDataGivesEmptyEntries) {
    // No scene agent at all, and a scene agent whose key holds a value of another type.
    Scene bare;
    // Declared after the scene it points to, so it is destroyed before that scene.
    LightManager withoutAgent(&bare);
    ExpectNoBakedData(withoutAgent);

    // An int32_t stored under the key that should hold K4LightSceneInternalData. The manager has
    // to notice the type mismatch and fall back to empty entries instead of reading the integer as
    // baked data.
    const int32_t notBaked = 7;
    Scene* scene = OpenSceneWith("wrongtype.scene", &notBaked);
    LightManager* manager = scene->GetLightManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(scene->GetLightManager(), manager); // made once
    EXPECT_EQ(manager->GetScene(), scene);
    ExpectNoBakedData(*manager);
}

TEST_F(LightManagerTest, BakedDataOfTheSceneAgentIsCopied) {
    // Fills only quality entries 1 and 3, with different contents, so that data copied to the
    // wrong index shows up; entry 0 is checked to be still empty.
    K4LightSceneInternalData baked;
    K4LightSceneInternalData::LightmapPage page;
    page.mhTextureAtlas = Handle<K4Texture>("atlas_a.d3dtx");
    baked.mEntryForQuality[1].mLightmapPages.Push(page);
    // The same local page is changed and pushed a second time. The later checks for atlas_a in
    // page 0 and atlas_b in page 1 hold only because Push stores a copy.
    page.mhTextureAtlas = Handle<K4Texture>("atlas_b.d3dtx");
    page.mFlags.mFlags = K4LightSceneInternalData::kPageFlagSecondSampler;
    baked.mEntryForQuality[1].mLightmapPages.Push(page);
    baked.mEntryForQuality[3].mhStaticShadowVolumeTexture = Handle<K4Texture>("volume.d3dtx");
    baked.mStationaryLightCount = 5;
    baked.mBakeVersion = 9;

    Scene* scene = OpenSceneWith("baked.scene", &baked);
    const K4LightSceneInternalData& copy = scene->GetLightManager()->GetSceneData();
    EXPECT_EQ(copy.mEntryForQuality[0].mLightmapPages.GetSize(), 0);
    // Fatal on purpose, as the lines below index pages 0 and 1.
    ASSERT_EQ(copy.mEntryForQuality[1].mLightmapPages.GetSize(), 2);
    // The handles are compared by object name, so the copy can be checked without any of these
    // textures existing.
    EXPECT_EQ(*copy.mEntryForQuality[1].mLightmapPages[0].mhTextureAtlas.GetObjectName(),
              Symbol("atlas_a.d3dtx"));
    EXPECT_EQ(*copy.mEntryForQuality[1].mLightmapPages[1].mhTextureAtlas.GetObjectName(),
              Symbol("atlas_b.d3dtx"));
    EXPECT_EQ(copy.mEntryForQuality[1].mLightmapPages[1].mFlags.mFlags,
              K4LightSceneInternalData::kPageFlagSecondSampler);
    ASSERT_NE(copy.mEntryForQuality[3].mhStaticShadowVolumeTexture.GetObjectName(), nullptr);
    EXPECT_EQ(*copy.mEntryForQuality[3].mhStaticShadowVolumeTexture.GetObjectName(), Symbol("volume.d3dtx"));
    EXPECT_EQ(copy.mStationaryLightCount, 5u);
    EXPECT_EQ(copy.mBakeVersion, 9u);
    // Baked data alone does not choose a light buffer mode; it stays at the same value as in a
    // scene without such data.
    EXPECT_EQ(scene->GetLightManager()->GetLightBufferMode(), LightManager::kNoLightBufferMode);
}

// The frame's light-map pages of the lighting mode: each page's atlas bound to the sampler its
// flag bit 0 names; a page whose atlas cannot be loaded keeps a null texture and binds nothing;
// a view without light maps gets no pages.
TEST_F(LightManagerTest, FramePagesBindTheirAtlasToTheSamplerTheirFlagNames) {
    // Both textures are put in the object cache under the names the pages use, so the handles
    // resolve to these exact pointers. No object is cached for page_missing.d3dtx, which makes it
    // the page that cannot be loaded.
    auto* first = new K4Texture;
    HandleObjectCache::SetCachedObject(Symbol("page_a.d3dtx"), first, GetMetaClassDescription<K4Texture>());
    auto* second = new K4Texture;
    HandleObjectCache::SetCachedObject(Symbol("page_b.d3dtx"), second, GetMetaClassDescription<K4Texture>());
    K4LightSceneInternalData baked;
    K4LightSceneInternalData::LightmapPage page;
    page.mhTextureAtlas = Handle<K4Texture>("page_a.d3dtx");
    baked.mEntryForQuality[1].mLightmapPages.Push(page);
    page.mhTextureAtlas = Handle<K4Texture>("page_b.d3dtx");
    page.mFlags.mFlags = 0x1;
    baked.mEntryForQuality[1].mLightmapPages.Push(page);
    // Only the atlas is replaced, so this page keeps flag 0x1 from the one before. It still must
    // bind nothing: the flag picks a sampler only when there is a texture to bind.
    page.mhTextureAtlas = Handle<K4Texture>("page_missing.d3dtx");
    baked.mEntryForQuality[1].mLightmapPages.Push(page);
    Scene* scene = OpenSceneWith("paged.scene", &baked);
    LightManager* manager = scene->GetLightManager();

    // Inputs holds a pointer to this heap and is used again for the frames at the end of the test,
    // so the heap has to live through all of them.
    LinearHeap heap(0x40000);
    LightFrameInputs inputs;
    inputs.mpHeap = &heap;
    inputs.mbUsesLightmaps = true;
    LightFrameContext record;
    // Quality 1 selects mEntryForQuality[1], the one entry with pages. Lighting mode 1 together
    // with mbUsesLightmaps is what makes BuildFrame produce them.
    record.SetQuality(1);
    record.mLightingMode = 1;
    manager->BuildFrame(record, inputs);
    ASSERT_EQ(record.mLightmapPageCount, 3u);
    ASSERT_NE(record.mpLightmapPages, nullptr);
    struct Expected {
        K4Texture* mpTexture;
        int32_t mSampler;
    };
    // In page order. Page 0 has flag bit 0 clear and goes to sLightMap, page 1 has it set and goes
    // to sLightMapFlat. The -1 of the third row is never looked up, since the loop moves on once
    // the texture is null.
    const Expected expected[] = {
        {first, eEffectParameter_Sampler_sLightMap},
        {second, eEffectParameter_Sampler_sLightMapFlat},
        {nullptr, -1},
    };
    for (uint32_t i = 0; i < 3; ++i) {
        const LightmapPageBinding& binding = record.mpLightmapPages[i];
        EXPECT_EQ(binding.mpTexture, expected[i].mpTexture) << i;
        const EffectParameterSet& set = binding.mParameters;
        if (expected[i].mpTexture == nullptr) {
            EXPECT_TRUE(set.IsEmpty()) << i;
            continue;
        }
        ASSERT_FALSE(set.IsEmpty()) << i;
        // The sampler the page must not use is checked too, so binding an atlas to both samplers
        // would fail.
        const int32_t other = expected[i].mSampler == eEffectParameter_Sampler_sLightMap
                                  ? eEffectParameter_Sampler_sLightMapFlat
                                  : eEffectParameter_Sampler_sLightMap;
        EXPECT_TRUE(set.mMask.IsSet(expected[i].mSampler)) << i;
        EXPECT_FALSE(set.mMask.IsSet(other)) << i;
        // The mask only says that a parameter is present; the group's entry leads to the slot with
        // the value. The texture pointer is kept there as an integer in mSecond, hence the cast in
        // the comparison.
        const EffectParameterGroup::Entry* entry = set.mpGroup->FindEntry(expected[i].mSampler);
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_EQ(set.mpGroup->GetSlot(*entry).mSecond, reinterpret_cast<uintptr_t>(expected[i].mpTexture))
            << i;
    }

    // A view that draws no light maps, or another lighting mode: no pages.
    const std::pair<bool, int32_t> without[] = {{false, 1}, {true, 0}};
    // Each pair breaks one of the two conditions and keeps the other: {false, 1} has the right
    // mode but a view without light maps, {true, 0} the reverse. A fresh record is used each time
    // so that no count is left from an earlier frame.
    for (const auto& [usesLightmaps, mode] : without) {
        LightFrameContext other;
        other.SetQuality(1);
        other.mLightingMode = mode;
        inputs.mbUsesLightmaps = usesLightmaps;
        manager->BuildFrame(other, inputs);
        EXPECT_EQ(other.mLightmapPageCount, 0u) << usesLightmaps << " " << mode;
    }
}

// Which list a light of each type and mobility lands in, the local count, and whether the scene
// then has direct lights; removing the light undoes it.
TEST_F(LightManagerTest, LightsAreFiledByTypeAndMobility) {
    // The kind of list a case expects its light in; eNone means that no list may hold it.
    enum Where { eLocal, eKey, eAmbient, eNone };
    struct Case {
        int32_t mType;
        int32_t mMobility;
        Where mWhere;
        bool mDirect;
    };
    // Ambient lights are filed but do not count as direct lights. Type 7 matches no list. Mobility
    // 3 is one past the last local list, as the valid values run from 0 to kMobilityCount - 1.
    const Case cases[] = {
        {eLightEnvType_Point, eLightEnvMobility_Static, eLocal, true},
        {eLightEnvType_Point, eLightEnvMobility_Stationary, eLocal, true},
        {eLightEnvType_Spot, eLightEnvMobility_Moveable, eLocal, true},
        {eLightEnvType_DirectionalKey, eLightEnvMobility_Moveable, eKey, true},
        {eLightEnvType_Ambient, eLightEnvMobility_Static, eAmbient, false},
        {eLightEnvType_DirectionalAmbient, eLightEnvMobility_Static, eAmbient, false},
        {7, eLightEnvMobility_Static, eNone, false},
        // A point light of a mobility no list has is filed nowhere.
        {eLightEnvType_Point, 3, eNone, false},
    };
    Scene scene;
    // One manager serves all cases, so every case must leave it empty; a light left behind would
    // upset the counts of the next case.
    LightManager manager(&scene);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.mType << " mobility " << c.mMobility);
        EnvironmentLight light;
        light.mDesc.mType = c.mType;
        light.mDesc.mMobility = c.mMobility;
        // The test sets the back pointer itself before adding the light. Detach later clears it
        // and takes the light out of its list.
        light.mpLightManager = &manager;
        manager.AddEnvironmentLight(&light);
        // Looks at every mobility and not just the expected one: a stationary point light must
        // give a count of 1 in the stationary list and 0 in the others.
        for (int32_t mobility = 0; mobility < LightManager::kMobilityCount; ++mobility) {
            const bool here = c.mWhere == eLocal && mobility == c.mMobility;
            EXPECT_EQ(manager.GetLocalLights(mobility).mCount, here ? 1u : 0u);
            EXPECT_EQ(manager.GetLocalLights(mobility).mpFirst, here ? &light : nullptr);
        }
        EXPECT_EQ(manager.GetLocalLightCount(), c.mWhere == eLocal ? 1u : 0u);
        EXPECT_EQ(manager.GetKeyLights().mCount, c.mWhere == eKey ? 1u : 0u);
        EXPECT_EQ(manager.GetAmbientLights().mCount, c.mWhere == eAmbient ? 1u : 0u);
        EXPECT_EQ(manager.HasDirectLights(), c.mDirect);
        light.Detach();
        EXPECT_EQ(light.mpLightManager, nullptr);
        EXPECT_EQ(manager.GetLocalLightCount(), 0u);
        EXPECT_EQ(manager.GetKeyLights().mCount, 0u);
        EXPECT_EQ(manager.GetAmbientLights().mCount, 0u);
        EXPECT_FALSE(manager.HasDirectLights());
    }
}

TEST_F(LightManagerTest, ATypeChangeMovesTheLightAndTellsTheSelectionsOfItsGroups) {
    Scene scene;
    LightManager manager(&scene);
    EnvironmentLight light;
    light.mDesc.mType = eLightEnvType_Point;
    light.mDesc.mMobility = eLightEnvMobility_Stationary;
    // 0x5 is binary 101, so bits 0 and 2 are set and bit 1 is clear.
    light.mDesc.mGroups = 0x5; // groups 0 and 2
    light.mpLightManager = &manager;
    manager.AddEnvironmentLight(&light);
    EnvironmentLight other;
    other.mDesc.mType = eLightEnvType_Spot;
    other.mpLightManager = &manager;
    manager.AddEnvironmentLight(&other);
    EXPECT_EQ(manager.GetLocalLightCount(), 2u);

    // Group 0 chose the light, group 2 chose another one, group 1 is outside the light's groups.
    ObjectLightSelection group0, group1, group2;
    group0.Attach(&manager, nullptr, 0);
    group1.Attach(&manager, nullptr, 1);
    group2.Attach(&manager, nullptr, 2);
    // Attach marks a selection dirty, so the flag is cleared by hand. Any dirty flag seen later
    // must then come from the manager's notification.
    for (ObjectLightSelection* selection : {&group0, &group1, &group2}) {
        selection->mDirty = 0;
        selection->mSlotCount = 1;
        selection->mSlots[0].mpLight = &other;
    }
    group0.mSlots[0].mpLight = &light;
    // Group 1 holds the light although the light's mask excludes that group. That it stays
    // untouched below shows that the manager goes by the group mask before looking at what was
    // chosen.
    group1.mSlots[0].mpLight = &light;

    // The property change: remove, store, add.
    manager.RemoveEnvironmentLight(&light);
    EXPECT_EQ(manager.GetLocalLights(eLightEnvMobility_Stationary).mCount, 0u);
    EXPECT_EQ(manager.GetLocalLightCount(), 1u);
    EXPECT_EQ(group0.mSlotCount, 1u); // removal alone tells nobody
    light.mDesc.mType = eLightEnvType_DirectionalKey;
    manager.AddEnvironmentLight(&light);
    EXPECT_EQ(manager.GetKeyLights().mpFirst, &light);
    // The count was 2, fell to 1 with the removal and stays there, since a key light is not a
    // local light. The one left is the spot light.
    EXPECT_EQ(manager.GetLocalLightCount(), 1u);

    // A key light concerns every selection of its groups, chosen or not; group 1 is untouched.
    for (ObjectLightSelection* selection : {&group0, &group2}) {
        EXPECT_EQ(selection->mSlotCount, 0u);
        EXPECT_EQ(selection->mDirty, ObjectLightSelection::kDirtyBlock);
        // Dropping also resets the slot itself: no light, shadow layer -1 and weight 1, so nothing
        // of the old choice remains behind a slot count of 0.
        EXPECT_EQ(selection->mSlots[0].mpLight, nullptr);
        EXPECT_EQ(selection->mSlots[0].mShadowLayer, -1);
        EXPECT_EQ(selection->mSlots[0].mWeight, 1.0f);
    }
    EXPECT_EQ(group1.mSlotCount, 1u);
    EXPECT_EQ(group1.mDirty, 0u);

    // Unlike the notification for one light, this reaches every group, including group 1, which
    // was passed over above.
    manager.InvalidateAllSelections();
    EXPECT_EQ(group1.mSlotCount, 0u);
    EXPECT_EQ(group1.mDirty, ObjectLightSelection::kDirtyBlock);
}

// A change of a light: a point or spot light only when chosen, directional key and ambient lights
// always, other types never.
TEST_F(LightManagerTest, SelectionsDropOnlyTheLightsThatConcernThem) {
    struct Case {
        int32_t mType;
        bool mChosen;
        bool mDropped;
    };
    // The last row has a type outside the known ones and is chosen, yet nothing is dropped: the
    // type is decisive, and being chosen matters only for point and spot lights.
    const Case cases[] = {
        {eLightEnvType_Point, true, true},
        {eLightEnvType_Point, false, false},
        {eLightEnvType_Spot, true, true},
        {eLightEnvType_Spot, false, false},
        {eLightEnvType_DirectionalKey, false, true},
        {eLightEnvType_Ambient, false, true},
        {eLightEnvType_DirectionalAmbient, false, true},
        {9, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.mType << (c.mChosen ? " chosen" : ""));
        EnvironmentLight light, chosenOther;
        light.mDesc.mType = c.mType;
        // Not attached to any manager, as DropLight works on the selection alone.
        ObjectLightSelection selection;
        selection.mSlotCount = 2;
        selection.mSlots[0].mpLight = &chosenOther;
        // The light sits in the second slot, so finding it means looking past the first.
        selection.mSlots[1].mpLight = c.mChosen ? &light : &chosenOther;
        selection.DropLight(&light);
        // A drop empties the whole selection: the count goes from 2 to 0, not to 1, so the
        // unaffected chosenOther goes as well and the selection has to be made anew.
        EXPECT_EQ(selection.mSlotCount, c.mDropped ? 0u : 2u);
        EXPECT_EQ(selection.mDirty, c.mDropped ? ObjectLightSelection::kDirtyBlock : 0u);
    }
}

TEST_F(LightManagerTest, SelectionListsFollowAttachAndDetach) {
    Scene scene;
    LightManager manager(&scene);
    // Declared after the manager and so destroyed before it. Selection a is still attached at the
    // end of the test and leaves its list while the manager exists.
    ObjectLightSelection a, b, outside;
    a.Attach(&manager, nullptr, 3);
    b.Attach(&manager, nullptr, 3);
    EXPECT_EQ(manager.GetObjectSelectionList(3).mCount, 2u);
    EXPECT_EQ(a.mDirty, ObjectLightSelection::kDirtyBlock);
    // Attaching again moves the selection rather than listing it twice.
    a.Attach(&manager, nullptr, 5);
    EXPECT_EQ(manager.GetObjectSelectionList(3).mCount, 1u);
    EXPECT_EQ(manager.GetObjectSelectionList(5).mpFirst, &a);
    // A group outside 0 to 7 is in no list, and asking for it gives an empty list.
    outside.Attach(&manager, nullptr, 16);
    EXPECT_EQ(manager.GetObjectSelectionList(16).mCount, 0u);
    EXPECT_EQ(manager.GetObjectSelectionList(-1).mpFirst, nullptr);
    // Detaching works for a selection that no list holds, and resets its group like any other.
    outside.Detach(&manager);
    EXPECT_EQ(outside.mGroup, ObjectLightSelection::kGroupNone);

    b.Detach(&manager);
    EXPECT_EQ(b.mGroup, ObjectLightSelection::kGroupNone);
    EXPECT_EQ(manager.GetObjectSelectionList(3).mCount, 0u);
    EXPECT_EQ(manager.GetObjectSelectionList(3).mpFirst, nullptr);
    EXPECT_EQ(manager.GetObjectSelectionList(3).mpLast, nullptr);
    b.Detach(&manager); // detached twice: nothing
    EXPECT_EQ(manager.GetObjectSelectionList(5).mCount, 1u);
    {
        // A selection destroyed while attached leaves its list.
        ObjectLightSelection temporary;
        temporary.Attach(&manager, nullptr, 5);
        EXPECT_EQ(manager.GetObjectSelectionList(5).mCount, 2u);
    }
    // Count and last pointer are both back to selection a alone, so the destructor unlinked the
    // tail of the list properly.
    EXPECT_EQ(manager.GetObjectSelectionList(5).mCount, 1u);
    EXPECT_EQ(manager.GetObjectSelectionList(5).mpLast, &a);
}

TEST_F(LightManagerTest, CinematicLightsAndRigsAreFoundByAgentName) {
    Scene scene;
    LightManager manager(&scene);
    // The agents are declared before the lights and the rig that point to them, so they outlive
    // those objects.
    Agent keyAgent(false), rimAgent(false), rigAgent(false);
    keyAgent.mNameSymbol = Symbol("key_light");
    rimAgent.mNameSymbol = Symbol("rim_light");
    rigAgent.mNameSymbol = Symbol("rig");
    CinematicLight key, rim, unnamed;
    key.mpAgent = &keyAgent;
    rim.mpAgent = &rimAgent;
    CinematicLightRig rig;
    rig.mpAgent = &rigAgent;
    // The light without an agent is added first, so the searches below have to pass over a null
    // agent before they reach a named light.
    for (CinematicLight* light : {&unnamed, &key, &rim}) {
        light->mpLightManager = &manager;
        manager.AddCinematicLight(light);
    }
    rig.mpLightManager = &manager;
    manager.AddCinematicLightRig(&rig);

    EXPECT_EQ(manager.FindCinematicLight(Symbol("rim_light")), &rim);
    EXPECT_EQ(manager.FindCinematicLight(Symbol("key_light")), &key);
    // An agent named "rig" exists, but its object is a rig: lights and rigs are kept in separate
    // lists, and a search covers only its own.
    EXPECT_EQ(manager.FindCinematicLight(Symbol("rig")), nullptr);
    EXPECT_EQ(manager.FindCinematicLightRig(Symbol("rig")), &rig);
    EXPECT_EQ(manager.FindCinematicLightRig(Symbol("no_such_rig")), nullptr);
    // Detaches the middle one of three lights (unnamed, key, rim), leaving two.
    key.Detach();
    EXPECT_EQ(manager.FindCinematicLight(Symbol("key_light")), nullptr);
    EXPECT_EQ(manager.GetCinematicLights().mCount, 2u);
}

TEST_F(LightManagerTest, StatisticsRingWrapsAfterThirtyTwoFrames) {
    Scene scene;
    LightManager manager(&scene);
    EXPECT_EQ(manager.GetFrameStatsIndex(), 0u);
    // Frame n is read back under n % 32, which is also the index reported right after recording
    // it, so the current index names the newest record. Frame 1 is found at 1, frame 31 at 31, and
    // frame 32 wraps to 0.
    for (int frame = 1; frame <= 32; ++frame) {
        LightFrameStats stats;
        stats.mVisibleLocalLights = static_cast<float>(frame);
        manager.RecordFrameStats(stats);
        EXPECT_EQ(manager.GetFrameStatsIndex(), static_cast<uint32_t>(frame % 32));
    }
    EXPECT_EQ(manager.GetFrameStats(0).mVisibleLocalLights, 32.0f);
    EXPECT_EQ(manager.GetFrameStats(1).mVisibleLocalLights, 1.0f);
    EXPECT_EQ(manager.GetFrameStats(31).mVisibleLocalLights, 31.0f);
}

// Every registered object, of every list, is detached when the manager goes; objects that outlive
// it can be destroyed afterwards. Closing the scene destroys its manager.
TEST_F(LightManagerTest, EverythingRegisteredIsDetachedWhenTheManagerGoes) {
    Scene* scene = OpenSceneWith<int32_t>("teardown.scene", nullptr);
    LightManager* manager = scene->GetLightManager();

    LightProbe probe;
    EnvironmentTile tile;
    Environment environment;
    EnvironmentLightGroup group;
    CinematicLight cinematic;
    CinematicLightRig rig;
    std::vector<std::unique_ptr<EnvironmentLight>> lights;
    for (int32_t type :
         {eLightEnvType_Point, eLightEnvType_Spot, eLightEnvType_DirectionalKey, eLightEnvType_Ambient}) {
        for (int32_t mobility = 0; mobility < LightManager::kMobilityCount; ++mobility) {
            // Each light is allocated separately because the manager's lists link the objects
            // themselves. Lights stored by value in the vector would move when it grows and leave
            // the lists with stale pointers.
            auto light = std::make_unique<EnvironmentLight>();
            light->mDesc.mType = type;
            light->mDesc.mMobility = mobility;
            light->mpLightManager = manager;
            manager->AddEnvironmentLight(light.get());
            lights.push_back(std::move(light));
        }
    }
    probe.mpLightManager = tile.mpLightManager = environment.mpLightManager = group.mpLightManager = manager;
    cinematic.mpLightManager = rig.mpLightManager = manager;
    manager->AddLightProbe(&probe);
    manager->AddEnvironmentTile(&tile);
    manager->AddEnvironment(&environment);
    manager->AddEnvironmentLightGroup(&group);
    manager->AddCinematicLight(&cinematic);
    manager->AddCinematicLightRig(&rig);
    ObjectLightSelection selections[3];
    // Groups 0, 3 and 6, all within the valid range 0 to 7, so the manager has to clear several
    // selection lists and not just the first.
    for (int32_t i = 0; i < 3; ++i) {
        selections[i].Attach(manager, nullptr, i * 3);
    }
    // Only point and spot lights are local: two types times three mobilities gives 6 of the 12
    // lights added.
    EXPECT_EQ(manager->GetLocalLightCount(), 6u);

    // Destroys the manager while all the registered objects are still alive. From here on the
    // variable manager dangles and must not be used.
    scene->Close();

    // The list links have to be cleared along with the manager pointer. These lights are destroyed
    // only at the end of the test, when the lists they were linked in no longer exist.
    for (const auto& light : lights) {
        EXPECT_EQ(light->mpLightManager, nullptr);
        EXPECT_EQ(light->mpListPrev, nullptr);
        EXPECT_EQ(light->mpListNext, nullptr);
    }
    EXPECT_EQ(probe.mpLightManager, nullptr);
    EXPECT_EQ(tile.mpLightManager, nullptr);
    EXPECT_EQ(environment.mpLightManager, nullptr);
    EXPECT_EQ(group.mpLightManager, nullptr);
    EXPECT_EQ(cinematic.mpLightManager, nullptr);
    EXPECT_EQ(rig.mpLightManager, nullptr);
    for (const ObjectLightSelection& selection : selections) {
        EXPECT_EQ(selection.mGroup, ObjectLightSelection::kGroupNone);
        EXPECT_EQ(selection.mpListNext, nullptr);
    }
    // A new manager, empty, when the scene's lighting is asked for again.
    LightManager* again = scene->GetLightManager();
    EXPECT_EQ(again->GetLocalLightCount(), 0u);
    EXPECT_EQ(again->GetObjectSelectionList(0).mCount, 0u);
}

} // namespace light_manager_test

// Shadows are drawn while the render configuration says so (a level below 4 with a shadow
// quality above 0), and not without a configuration; the test seam's fixed answer wins until it
// is cleared.
TEST(LightManagerShadowsSwitchTest, ShadowsFollowTheRenderConfigurationUnlessATestFixesThem) {
    // The render configuration and the fixed shadow answer are global state, so both are reset
    // first to keep earlier tests from deciding the result. The configuration is destroyed again
    // at the end for the tests that follow.
    RenderConfig::Destroy();
    LightManager::ClearShadowsEnabledForTest();
    EXPECT_FALSE(LightManager::AreShadowsEnabled());
    // Covers both conditions at their edges: quality 1 is the lowest that gives shadows and 0
    // gives none even at level 0, while level 4 turns them off despite quality 3.
    const struct {
        int32_t mLevel;
        int32_t mShadowQuality;
        bool mbEnabled;
    } cases[] = {{0, 3, true}, {1, 1, true}, {0, 0, false}, {4, 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.mLevel << ", shadow quality " << c.mShadowQuality);
        RenderConfig::TestAnswers answers;
        answers.mQualityLevel = c.mLevel;
        answers.mShadowQuality = c.mShadowQuality;
        RenderConfig::SetTestAnswers(answers);
        EXPECT_EQ(LightManager::AreShadowsEnabled(), c.mbEnabled);
        // The fixed answer is the opposite of what the configuration gives, so the next check can
        // pass only if the fixed answer wins. After clearing it, the configuration must decide
        // again.
        LightManager::SetShadowsEnabledForTest(!c.mbEnabled);
        EXPECT_EQ(LightManager::AreShadowsEnabled(), !c.mbEnabled);
        LightManager::ClearShadowsEnabledForTest();
        EXPECT_EQ(LightManager::AreShadowsEnabled(), c.mbEnabled);
    }
    RenderConfig::Destroy();
}
