// The containers of the acting records and the float keyframed value as the acting records use
// them: default elements made by the containers themselves, removal from the class array, the
// float curve's bounds and reciprocal intervals, and the transition-map handle of a group read
// without a name.
#include "Engine/GameEngine/Chore/Acting/ActingTestSupport.h"
#include "GameEngine/Chore/Acting/ActingTypeRegistration.h"

#include <gtest/gtest.h>

// The containers of the acting members, forced for each element family, so rarely used members
// still compile.
template class DCArray<ActingResource*>;
template class DCArray<Ptr<ActingPalette>>;
template class DCArray<ActingPaletteClass>;
template class List<ActingPaletteGroup::ActingPaletteTransition>;

namespace acting_test {
namespace {

TEST_F(ActingFixture, ContainersMakeDefaultElements) {
    RegisterActingTypes();
    DCArray<KeyframedValue<float>::Sample> samples;
    ASSERT_TRUE(samples.AddElement(0, nullptr, nullptr, nullptr));
    EXPECT_FLOAT_EQ(samples[0].mTime, 0.0f);
    EXPECT_FLOAT_EQ(samples[0].mRecipTimeToNextSample, 1.0f);
    EXPECT_TRUE(samples[0].mbInterpolateToNextKey);
    EXPECT_EQ(samples[0].mTangentMode, eTangentUnknown);
    EXPECT_TRUE(samples.RemoveElement(3)); // past the end: the last (only) sample
    EXPECT_EQ(samples.GetSize(), 0);

    List<ActingPaletteGroup::ActingPaletteTransition> transitions;
    ASSERT_TRUE(transitions.AddElement(0, nullptr, nullptr, nullptr));
    EXPECT_FLOAT_EQ(transitions.Front().mCenterOffset, 0.0f);
    EXPECT_FLOAT_EQ(transitions.Front().mPreDelay, 0.2f);
    EXPECT_FLOAT_EQ(transitions.Front().mPostDelay, 0.2f);
    EXPECT_FLOAT_EQ(transitions.Front().mFadeTime, 0.4f);
    EXPECT_TRUE(transitions.Front().mTransition.empty());

    for (MetaClassDescription* description :
         {Type<DCArray<ActingResource*>>(), Type<DCArray<Ptr<ActingPaletteClass>>>(),
          Type<List<ActingPaletteGroup::ActingPaletteTransition>>(),
          Type<Map<Symbol, TransitionMap::TransitionMapInfo>>(), Type<DCArray<ActingPaletteClass>>()}) {
        EXPECT_TRUE(description->IsRegistered()) << description->mpTypeName;
    }
}

TEST_F(ActingFixture, RemovingTheMiddleClassKeepsTheOthersWhole) {
    DCArray<ActingPaletteClass> classes;
    EXPECT_FALSE(classes.RemoveElement(0));
    const char* names[] = {"Bob", "Carl", "Dora"};
    for (const char* name : names) {
        ActingPaletteClass* added = classes.AppendDefault();
        ASSERT_NE(added, nullptr);
        added->mName = name;
        added->AddPalette()->AddResource(Symbol(name), Type<Animation>());
        added->AddPaletteGroup(name);
    }
    ASSERT_TRUE(classes.RemoveElement(1));
    ASSERT_EQ(classes.GetSize(), 2);
    EXPECT_STREQ(classes[1].mName.c_str(), "Dora");
    ASSERT_EQ(classes[1].mPalettePtrs.GetSize(), 1);
    EXPECT_EQ(classes[1].mPalettePtrs[0]->mResourcePtrs[0]->mResource.GetName(), Symbol("Dora"));
    EXPECT_EQ(classes[1].mPaletteGroupPtrs.GetSize(), 2);
    EXPECT_NE(classes[1].FindPaletteGroupByName("dora"), nullptr);
}

TEST_F(ActingFixture, FloatCurveBoundsAndReciprocals) {
    KeyframedValue<float> none;
    EXPECT_FLOAT_EQ(none.GetMinTime(), 1000000.0f);
    EXPECT_FLOAT_EQ(none.GetMaxTime(), 0.0f);
    EXPECT_TRUE(none.HasNoKeys());

    KeyframedValue<float> close;
    close.AddKey(0.0f, 1.0f, eTangentKnot);
    close.AddKey(0.00005f, 2.0f, eTangentKnot);
    close.AddKey(1.0f, 3.0f, eTangentKnot);
    ASSERT_EQ(close.mSamples.GetSize(), 3);
    EXPECT_FLOAT_EQ(close.mSamples[0].mRecipTimeToNextSample, 0.0f); // closer than 0.0001
    EXPECT_NEAR(close.mSamples[1].mRecipTimeToNextSample, 1.0f / (1.0f - 0.00005f), 1e-5f);
    EXPECT_FLOAT_EQ(close.mSamples[2].mRecipTimeToNextSample, 1.0f);
    EXPECT_FLOAT_EQ(close.GetMaxTime(), 1.0f);

    // A copy has no weak slot of its own from the source: destroying it leaves the source's weak
    // pointers valid.
    WeakPtr<KeyframedValue<float>> weak(&close);
    {
        KeyframedValue<float> copy(close);
        EXPECT_EQ(copy.mSamples.GetSize(), 3);
    }
    EXPECT_EQ(weak.Get(), &close);
}

TEST_F(ActingFixture, UnnamedTransitionMapHandleStaysEmpty) {
    ChoreBytes b;
    GroupRecord(b, 3, "Calm", nullptr, 1.0f); // the map's Symbol is 0
    const std::vector<ClassEntry> classes = {
        {Type<ActingPaletteGroup>()->mHash, GroupLayout()},
        Current(Type<UID::Owner>()),
        Current(Type<AnimOrChore>()),
        Current(Type<Symbol>()),
        {Type<ActingPaletteGroup::EnumIdleTransition>()->mHash, EnumLayout()},
    };
    ActingPaletteGroup group;
    const ReadResult read =
        Read(MakeFile(classes, b.mData, b.SymbolTexts()), &group, Type<ActingPaletteGroup>());
    ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
    EXPECT_TRUE(read.mbConsumedSection);
    EXPECT_TRUE(group.mhIdleTransitionMap.IsEmpty());
    EXPECT_EQ(group.miUniqueID, 3);
    EXPECT_EQ(group.mIdleTransitionKind.mVal, 2);
}

} // namespace
} // namespace acting_test
