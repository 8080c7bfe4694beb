// Transition maps: the identity remapper, clamping, the default property sets, and a "tmap"
// written, read back and written again byte for byte.
#include "GameEngine/Animation/Playback/TransitionMap.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

#include <gtest/gtest.h>

namespace transition_map_test {

using namespace MetaSerializeTestSupport;

TEST(TransitionMapTest, ANewRemapperIsTheIdentityWithinZeroToOne) {
    TransitionMap::TransitionMapInfo info;
    EXPECT_FLOAT_EQ(info.Remap(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(info.Remap(1.0f), 1.0f);
    const float middle = info.Remap(0.5f);
    EXPECT_GT(middle, 0.0f);
    EXPECT_LT(middle, 1.0f);
    EXPECT_FLOAT_EQ(info.Remap(-3.0f), 0.0f);
    EXPECT_FLOAT_EQ(info.Remap(7.0f), 1.0f);
    // Keys beyond 0..1 still give a fraction within it.
    info.mRemapper.mRemapKeys.mSamples[1].mValue = 4.0f;
    info.mRemapper.mRemapKeys.PrepareKeys();
    EXPECT_FLOAT_EQ(info.Remap(1.0f), 1.0f);
}

TEST(TransitionMapTest, TheDefaultSetsHoldTheModuleKeyAndTheResourceGroups) {
    PropertySetDescriptions::RegisterPropertySetTypes();
    PropertySet module;
    TransitionMap::BuildModuleDefaults(module);
    EXPECT_NE(module.GetKeyValue<Handle<TransitionMap>>(Symbol(TransitionMap::kModuleKey)), nullptr);
    PropertySet groups;
    TransitionMap::BuildResourceGroupDefaults(groups);
    const ResourceGroupInfo* tinted =
        groups.GetKeyValue<ResourceGroupInfo>(Symbol(uint64_t{0x16FC55CE88D82BDDull}));
    ASSERT_NE(tinted, nullptr);
    EXPECT_EQ(tinted->mPriority, 2);
    EXPECT_FLOAT_EQ(tinted->mColor.b, 0.95f);
    const ResourceGroupInfo* first =
        groups.GetKeyValue<ResourceGroupInfo>(Symbol(uint64_t{0xFDD033CA83C7CC60ull}));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mPriority, 3);
}

TEST(TransitionMapTest, AMapRoundTripsByteForByte) {
    TransitionMap map;
    map.mTransitionRemappers[Symbol("arms")].mRemapper.mRemapKeys.mSamples[1].mValue = 0.75f;
    map.mTransitionRemappers[Symbol("legs")];
    const WriteResult first = Write(&map, GetMetaClassDescription<TransitionMap>());
    ASSERT_EQ(first.mResult, MetaOpResult_Succeed);
    TransitionMap back;
    ASSERT_EQ(Read(first.mFile, &back, GetMetaClassDescription<TransitionMap>()).mResult,
              MetaOpResult_Succeed);
    ASSERT_EQ(back.mTransitionRemappers.size(), 2u);
    EXPECT_FLOAT_EQ(back.mTransitionRemappers[Symbol("arms")].mRemapper.mRemapKeys.mSamples[1].mValue, 0.75f);
    const WriteResult second = Write(&back, GetMetaClassDescription<TransitionMap>());
    EXPECT_EQ(second.mFile, first.mFile);
}

} // namespace transition_map_test
