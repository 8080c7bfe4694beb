// Transition maps: the identity remapper, clamping, the default property sets, and a "tmap"
// written, read back and written again byte for byte.
#include "GameEngine/Animation/Playback/TransitionMap.h"

#include "Animation/SingleValue.h"
#include "Animation/UnitBoneWeights.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

#include <gtest/gtest.h>

namespace transition_map_test {

using namespace MetaSerializeTestSupport;

// The end points are compared exactly, but the value at 0.5 is only bounded between 0 and 1, so
// the test does not fix the shape of the curve between the two end keys.
TEST(TransitionMapTest, ANewRemapperIsTheIdentityWithinZeroToOne) {
    TransitionMap::TransitionMapInfo info;
    EXPECT_FLOAT_EQ(info.Remap(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(info.Remap(1.0f), 1.0f);
    const float middle = info.Remap(0.5f);
    EXPECT_GT(middle, 0.0f);
    EXPECT_LT(middle, 1.0f);
    // Input outside the range takes the value of the nearer end instead of extrapolating: -3 gives
    // 0 and 7 gives 1.
    EXPECT_FLOAT_EQ(info.Remap(-3.0f), 0.0f);
    EXPECT_FLOAT_EQ(info.Remap(7.0f), 1.0f);
    // Keys beyond 0..1 still give a fraction within it.
    info.mRemapper.mRemapKeys.mSamples[1].mValue = 4.0f;
    // The sample was changed in place, so the keys are prepared again before the next evaluation.
    info.mRemapper.mRemapKeys.PrepareKeys();
    // The key now holds 4, so clamping the input alone would let 4 through; a result of 1 shows
    // that the output is clamped too.
    EXPECT_FLOAT_EQ(info.Remap(1.0f), 1.0f);
}

TEST(TransitionMapTest, TheDefaultSetsHoldTheModuleKeyAndTheResourceGroups) {
    PropertySetDescriptions::RegisterPropertySetTypes();
    PropertySet module;
    TransitionMap::BuildModuleDefaults(module);
    // Checks that the key exists with this handle type, not which map the handle names.
    EXPECT_NE(module.GetKeyValue<Handle<TransitionMap>>(Symbol(TransitionMap::kModuleKey)), nullptr);
    PropertySet groups;
    TransitionMap::BuildResourceGroupDefaults(groups);
    const ResourceGroupInfo* tinted =
        groups.GetKeyValue<ResourceGroupInfo>(Symbol(uint64_t{0x16FC55CE88D82BDDull}));
    // A null result means the group is absent; the assertion stops the test here because the next
    // checks dereference the pointer.
    ASSERT_NE(tinted, nullptr);
    EXPECT_EQ(tinted->mPriority, 2);
    EXPECT_FLOAT_EQ(tinted->mColor.b, 0.95f);
    const ResourceGroupInfo* first =
        groups.GetKeyValue<ResourceGroupInfo>(Symbol(uint64_t{0xFDD033CA83C7CC60ull}));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mPriority, 3);

    // A group made through its description, as a property editor adds one: opaque black, 0.
    ResourceGroupInfo made;
    made.mPriority = 5;
    made.mColor = Color(1.0f, 1.0f, 1.0f, 0.0f);
    // Construct runs over an object that already holds priority 5 and a transparent white, so the
    // values checked below must have been written by this call and cannot be left over from the
    // declaration.
    MetaClassDescription::Construct(GetMetaClassDescription<ResourceGroupInfo>(), &made);
    EXPECT_EQ(made.mPriority, 0);
    EXPECT_FLOAT_EQ(made.mColor.r, 0.0f);
    EXPECT_FLOAT_EQ(made.mColor.a, 1.0f);
}

TEST(TransitionMapTest, AMapRoundTripsByteForByte) {
    TransitionMap map;
    // Indexing inserts an identity remapper first; moving one key to 0.75 gives the stream a value
    // that a freshly made entry would not have.
    map.mTransitionRemappers[Symbol("arms")].mRemapper.mRemapKeys.mSamples[1].mValue = 0.75f;
    // The bare index expression is the whole step: it inserts "legs" with its default remapper, so
    // an untouched entry is written as well.
    map.mTransitionRemappers[Symbol("legs")];
    const WriteResult first = Write(&map, GetMetaClassDescription<TransitionMap>());
    ASSERT_EQ(first.mResult, MetaOpResult_Succeed);
    TransitionMap back;
    ASSERT_EQ(Read(first.mFile, &back, GetMetaClassDescription<TransitionMap>()).mResult,
              MetaOpResult_Succeed);
    // The size has to be checked before the lookup below, since indexing would itself insert a
    // missing "arms".
    ASSERT_EQ(back.mTransitionRemappers.size(), 2u);
    EXPECT_FLOAT_EQ(back.mTransitionRemappers[Symbol("arms")].mRemapper.mRemapKeys.mSamples[1].mValue, 0.75f);
    const WriteResult second = Write(&back, GetMetaClassDescription<TransitionMap>());
    EXPECT_EQ(second.mFile, first.mFile);
}

class TransitionMapDefaultsTest : public scene_test::SceneFixture {
protected:
    void TearDown() override {
        // Controllers are ended first, while the scene that the base class takes down still
        // exists.
        PlaybackController::KillAll();
        SceneFixture::TearDown();
    }
};

TEST_F(TransitionMapDefaultsTest, StartUpPutsTheDefaultsInMemoryUnlessTheGameHasItsOwn) {
    // The game's own module file (here already in memory) wins.
    auto* own = new PropertySet();
    // A marker key makes this set differ from the built defaults.
    own->SetKeyValue<int32_t>(Symbol("the game's own"), 1);
    // The set must be cached before the defaults are registered, because registration leaves a
    // name that already has an object alone.
    HandleObjectCache::SetCachedObject(Symbol(TransitionMap::kModuleFileName), own,
                                       GetMetaClassDescription<PropertySet>());
    TransitionMap::RegisterModuleDefaults();
    Handle<PropertySet> module{Symbol(TransitionMap::kModuleFileName)};
    ASSERT_EQ(module.GetObject(), own);
    // The absent key shows that the defaults were not merged into the game's set either.
    EXPECT_EQ(own->GetKeyValue<Handle<TransitionMap>>(Symbol(TransitionMap::kModuleKey)), nullptr);
    // The choice is made for each file separately: the module file was taken, yet the resource
    // groups still get their defaults.
    Handle<PropertySet> groups{Symbol(TransitionMap::kResourceGroupFileName)};
    ASSERT_NE(groups.GetObject(), nullptr);
    const ResourceGroupInfo* first =
        groups.GetObject()->GetKeyValue<ResourceGroupInfo>(Symbol(uint64_t{0xFDD033CA83C7CC60ull}));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mPriority, 3);
    // Registering again changes nothing.
    TransitionMap::RegisterModuleDefaults();
    EXPECT_EQ(Handle<PropertySet>(Symbol(TransitionMap::kResourceGroupFileName)).GetObject(),
              groups.GetObject());
}

// Adding the entry looks up each remapper's name in the resource-group properties and writes the
// priority found into the map itself. The three names cover a group in the set, one found through
// a parent, and one that is unknown.
TEST_F(TransitionMapDefaultsTest, AMixerEntryFillsTheGroupPrioritiesOfItsMap) {
    TransitionMap::RegisterModuleDefaults();
    // A group known only to a parent of the resource-group properties.
    Handle<PropertySet> parent = PropertySetCache::GetOrCreateCached(Symbol("more_groups.prop"));
    ResourceGroupInfo tail;
    tail.mPriority = 9;
    parent.GetObject()->SetKeyValue(Symbol("tail"), tail);
    Handle<PropertySet> groups{Symbol(TransitionMap::kResourceGroupFileName)};
    ASSERT_TRUE(groups.GetObject()->AddParent(parent, false, false, false, false));

    auto* map = new TransitionMap();
    map->mTransitionRemappers[Symbol(uint64_t{0xFDD033CA83C7CC60ull})];
    map->mTransitionRemappers[Symbol("tail")];
    // Starts at 7 so that a reset to 0 can be told apart from a priority that was never touched.
    map->mTransitionRemappers[Symbol("nowhere")].miGroupPriority = 7;
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol("walk.tmap"), eResourceScheme_CVCache);
    HandleBase handle =
        HandleObjectCache::AddCachedObject(address, map, GetMetaClassDescription<TransitionMap>());
    // The checks below read through the raw pointer, so the handle has to resolve to this same
    // object.
    ASSERT_EQ(handle.GetObject(), map);

    Ptr<PlaybackController> controller(new PlaybackController());
    AnimationMixer<float> mixer;
    Ptr<AnimationValueInterfaceBase> value(new SingleValue<float>(1.0f));
    value->mFlags |= AnimationValueInterfaceBase::eValueFlag_Owned;
    mixer.AddMixerValue(controller.Get(), value, handle, UnitBoneWeights);
    EXPECT_EQ(map->mTransitionRemappers[Symbol(uint64_t{0xFDD033CA83C7CC60ull})].miGroupPriority, 3);
    EXPECT_EQ(map->mTransitionRemappers[Symbol("tail")].miGroupPriority, 9);
    // An unknown group does not keep its old value: 7 becomes 0.
    EXPECT_EQ(map->mTransitionRemappers[Symbol("nowhere")].miGroupPriority, 0);
    mixer.RemoveMixerValues(controller.Get());
}

// An entry keeps its map in memory: the priorities it filled are not stored with the map, so a
// map let go under a playing entry would come back without them.
TEST_F(TransitionMapDefaultsTest, AMixerEntryHoldsItsMapLockedWhileItLives) {
    const auto cached = [](const char* name) {
        ResourceAddress address;
        address.InitFromNameAndScheme(Symbol(name), eResourceScheme_CVCache);
        return HandleObjectCache::AddCachedObject(address, new TransitionMap(),
                                                  GetMetaClassDescription<TransitionMap>());
    };
    HandleBase first = cached("first.tmap");
    HandleBase second = cached("second.tmap");
    const auto locks = [](const HandleBase& handle) { return handle.GetHandleObjectInfo()->GetLockCount(); };
    // Locks are compared with a count taken beforehand, so the test does not depend on how many
    // the cache or the handles hold themselves.
    const int32_t firstBefore = locks(first);
    const int32_t secondBefore = locks(second);

    Ptr<PlaybackController> controller(new PlaybackController());
    AnimationMixer<float> mixer;
    Ptr<AnimationValueInterfaceBase> value(new SingleValue<float>(1.0f));
    value->mFlags |= AnimationValueInterfaceBase::eValueFlag_Owned;
    mixer.AddMixerValue(controller.Get(), value, first, UnitBoneWeights);
    EXPECT_EQ(locks(first), firstBefore + 1);

    // A new map from the controller moves the lock.
    controller->SetMixerValueHandle(second);
    // The entry holds one lock at a time: the first map is back at its starting count and the
    // second is one above its own.
    EXPECT_EQ(locks(first), firstBefore);
    EXPECT_EQ(locks(second), secondBefore + 1);

    mixer.RemoveMixerValues(controller.Get());
    // Removal must release the lock on the map the entry holds now, not the one it was added with.
    EXPECT_EQ(locks(second), secondBefore);
}

} // namespace transition_map_test
