// The reflected descriptions of the animated values and the records they hold, row by row: each
// class's flags, its members in order with their registered types and member flags, and the
// operations it installs in the order it installs them. These lists are the serialized layouts
// of animation, chore and blend-graph files, so a member out of place changes every file.
#include "Animation/AnimatedValueTypeRegistration.h"
#include "Animation/Compressed/CompressedPhonemeKeys.h"
#include "Animation/Compressed/CompressedTransformKeys.h"
#include "Animation/Compressed/CompressedVectorKeys.h"
#include "Animation/Compressed/CompressedVertexKeys.h"
#include "Animation/CompressedPathInfoKey.h"
#include "Animation/K4VertexSample.h"
#include "Animation/KeyframedValue.h"
#include "Animation/KeyframedValueSteppedString.h"
#include "Animation/PhonemeKey.h"
#include "Animation/SingleVector3Value.h"
#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "Engine/Meta/Types/MemberLayoutCheck.h"
#include "GameEngine/Animation/AnimationTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/BlendGraph.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphTypeRegistration.h"
#include "GameEngine/Animation/BlendGraph/CorrespondencePoint.h"
#include "GameEngine/Animation/IK/AnimationConstraintParameters.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Animation/Playback/CompressedPathBlockingValue.h"
#include "GameEngine/Animation/Playback/ProceduralEyes.h"
#include "GameEngine/Animation/Playback/ProceduralLookAt.h"
#include "GameEngine/Animation/Playback/ProceduralLookAtValues.h"
#include "GameEngine/Animation/Skeleton/CompressedSkeletonPoseKeys.h"
#include "GameEngine/Animation/Skeleton/CompressedSkeletonPoseKeys2.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseValue.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/LipSync/PhonemeTable.h"
#include "GameEngine/Walk/Animator/BGMHeadTurnValue.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Support/DescriptionInspection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace animated_value_descriptions_test {

using MemberLayoutCheck::ExpectedMember;

constexpr uint32_t kBase = MetaMemberFlag_BaseClass;

struct Row {
    MetaClassDescription* mpDescription;
    const char* mpName;
    uint32_t mClassFlags;
    std::initializer_list<ExpectedMember> mMembers;
    std::vector<int32_t> mOperations; // in installation order
};

void CheckRow(const Row& row) {
    MemberLayoutCheck::CheckLayout(row.mpDescription, row.mpName, row.mClassFlags, row.mMembers);
    EXPECT_EQ(test::InstallationOrder(row.mpDescription), row.mOperations) << row.mpName;
}

class AnimatedValueDescriptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterKeyframedValueTypes();
        RegisterAnimatedValueClasses();
        RegisterAnimationTypes();
        RegisterBlendGraphTypes();
    }
};

TEST_F(AnimatedValueDescriptionsTest, PoseRecordsLookAtLimitsAndTheAnimationOrChore) {
    const Row rows[] = {
        {GetMetaClassDescription<SkeletonPoseValue::BoneEntry>(),
         "SkeletonPoseValue::BoneEntry",
         0,
         {{"mName", "Symbol"}, {"mFlags", "uint32"}},
         {}},
        {GetMetaClassDescription<SkeletonPoseValue::Sample>(),
         "SkeletonPoseValue::Sample",
         0,
         {{"mTime", "float"},
          {"mRecipTimeToNextSample", "float"},
          {"mValues", "DCArray<Transform>"},
          {"mTangents", "DCArray<int>"}},
         {}},
        {GetMetaClassDescription<Procedural_LookAt::Constraint>(),
         "Procedural_LookAt::Constraint",
         0,
         {{"mMaxLeftRight", "float"},
          {"mMinLeftRight", "float"},
          {"mMaxUp", "float"},
          {"mMinUp", "float"},
          {"mLeftRightFixedOffsset", "float"},
          {"mUpDownFixedOffsset", "float"}},
         {}},
        {GetMetaClassDescription<AnimOrChore>(),
         "AnimOrChore",
         MetaFlag_SimpleValue,
         {{"mhAnim", "Handle<Animation>"}, {"mhChore", "Handle<Chore>"}},
         // 7 and 48 come from the mixer registration, after the value's own five.
         {MetaOperation_ConvertFrom, MetaOperation_FromString, MetaOperation_Equivalence,
          MetaOperation_LoadAndLockResources, MetaOperation_VisitResourceHandles, 7,
          MetaOperation_CreateComputedValue}},
        {GetMetaClassDescription<Handle<BlendGraph>>(),
         "Handle<BlendGraph>",
         MetaFlag_SimpleValue | MetaFlag_Handle,
         {{"Baseclass_HandleBase", "HandleBase", kBase}},
         {74, 15, 9, 6, 13, 24, 48, 10, 54, 7}},
        // Built inside the inverse-kinematics description; no base-class member, unlike a handle.
        {GetMetaClassDescription<HandleLock<Animation>>(),
         "HandleLock<Animation>",
         MetaFlag_SimpleValue,
         {},
         {74, 15, 10, 9, 6}},
    };
    for (const Row& row : rows) {
        CheckRow(row);
    }
}

// Every keyframed sample has the same five members; the derived reciprocal is neither stored nor
// checksummed, and the tangent mode names its five values.
template <typename T>
void CheckSample(const char* name, const char* valueType) {
    SCOPED_TRACE(name);
    MetaClassDescription* description = GetMetaClassDescription<typename KeyframedValue<T>::Sample>();
    MemberLayoutCheck::CheckLayout(description, name, 0,
                                   {{"mTime", "float"},
                                    {"mbInterpolateToNextKey", "bool", MetaMemberFlag_SkipObjectState},
                                    {"mTangentMode", "int32", MetaMemberFlag_EnumValues},
                                    {"mValue", valueType},
                                    {"mRecipTimeToNextSample", "float", 0x2021}});
    EXPECT_TRUE(test::InstallationOrder(description).empty());
    const MetaMemberDescription* tangent = description->mpFirstMember->mpNext->mpNext;
    std::vector<std::string> names;
    std::vector<int32_t> values;
    // The list runs from the last value declared to the first.
    for (const MetaEnumDescription* entry = tangent->mpEnumDescriptions; entry != nullptr;
         entry = entry->mpNext) {
        names.insert(names.begin(), entry->mpName);
        values.insert(values.begin(), entry->mValue);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"eTangentUnknown", "eTangentStepped", "eTangentKnot",
                                               "eTangentSmooth", "eTangentFlat"}));
    EXPECT_EQ(values, (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST_F(AnimatedValueDescriptionsTest, KeyframedSamplesOfTheFiveValueTypes) {
    CheckSample<CompressedPathInfoKey>(
        "KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>::Sample",
        "CompressedPathBlockingValue::CompressedPathInfoKey");
    CheckSample<Handle<Chore>>("KeyframedValue<Handle<Chore>>::Sample", "Handle<Chore>");
    CheckSample<K4VertexBufferSample<K4NormalSampleData, K4HeapAllocator>>(
        "KeyframedValue<K4VertexBufferSample<K4NormalSampleData,K4HeapAllocator>>::Sample",
        "K4VertexBufferSample<K4NormalSampleData,K4HeapAllocator>");
    CheckSample<String>("KeyframedValue<String>::Sample", "String");
    CheckSample<Transform>("KeyframedValue<Transform>::Sample", "Transform");
}

// The value interface and the keyframed value of one value type: the keyframed value's first
// member is named with the letter T whatever T is.
template <typename T>
void CheckKeyframed(const std::string& valueType) {
    const std::string interface = "AnimatedValueInterface<" + valueType + ">";
    const std::string keyframed = "KeyframedValue<" + valueType + ">";
    const std::string samples = "DCArray<" + keyframed + "::Sample>";
    CheckRow({GetMetaClassDescription<AnimatedValueInterface<T>>(),
              interface.c_str(),
              0,
              {{"Baseclass_AnimationValueInterfaceBase", "AnimationValueInterfaceBase", kBase}},
              {}});
    CheckRow({GetMetaClassDescription<KeyframedValue<T>>(),
              keyframed.c_str(),
              0,
              {{"Baseclass_AnimatedValueInterface<T>", interface.c_str(), kBase},
               {"Baseclass_KeyframedValueInterface", "KeyframedValueInterface", kBase},
               {"mMinVal", valueType.c_str()},
               {"mMaxVal", valueType.c_str()},
               {"mSamples", samples.c_str()}},
              {MetaOperation_Serialize}});
}

TEST_F(AnimatedValueDescriptionsTest, KeyframedValuesAndTheirInterfaces) {
    CheckKeyframed<CompressedPathInfoKey>("CompressedPathBlockingValue::CompressedPathInfoKey");
    CheckKeyframed<Handle<Chore>>("Handle<Chore>");
    CheckKeyframed<K4VertexBufferSample<K4NormalSampleData, K4HeapAllocator>>(
        "K4VertexBufferSample<K4NormalSampleData,K4HeapAllocator>");
    CheckKeyframed<String>("String");
    CheckKeyframed<Transform>("Transform");
}

TEST_F(AnimatedValueDescriptionsTest, OtherAnimatedValuesAndTheValueTypesTheyCarry) {
    const ExpectedMember base{"Baseclass_AnimationValueInterfaceBase", "AnimationValueInterfaceBase", kBase};
    const ExpectedMember transformBase{"Baseclass_AnimatedValueInterface<Transform>",
                                       "AnimatedValueInterface<Transform>", kBase};
    const Row rows[] = {
        {GetMetaClassDescription<KeyframedValueSteppedString>(),
         "KeyframedValueSteppedString",
         0,
         {{"Baseclass_KeyframedValue<String>", "KeyframedValue<String>", kBase}},
         {}},
        {GetMetaClassDescription<CompressedPathBlockingValue>(),
         "CompressedPathBlockingValue",
         0,
         {{"Baseclass_KeyframedValue<Transform>", "KeyframedValue<Transform>", kBase},
          {"mCompressedPathInfoKeys", "KeyframedValue<CompressedPathBlockingValue::CompressedPathInfoKey>"},
          {"mAgentName", "Symbol"}}, // the agent walking the path, stored as its name's hash
         {}},
        {GetMetaClassDescription<CompressedPhonemeKeys>(), "CompressedPhonemeKeys", 0, {base}, {}},
        {GetMetaClassDescription<CompressedQuaternionKeys2>(), "CompressedQuaternionKeys2", 0, {base}, {}},
        {GetMetaClassDescription<CompressedSkeletonPoseKeys>(),
         "CompressedSkeletonPoseKeys",
         0,
         {base, {"mDataSize", "int32"}},
         {}},
        {GetMetaClassDescription<CompressedSkeletonPoseKeys2>(),
         "CompressedSkeletonPoseKeys2",
         0,
         {base},
         {}},
        {GetMetaClassDescription<CompressedTransformKeys>(), "CompressedTransformKeys", 0, {base}, {}},
        {GetMetaClassDescription<CompressedVector3Keys2>(), "CompressedVector3Keys2", 0, {base}, {}},
        {GetMetaClassDescription<CompressedVertexNormalKeys>(), "CompressedVertexNormalKeys", 0, {base}, {}},
        {GetMetaClassDescription<CompressedVertexPositionKeys>(),
         "CompressedVertexPositionKeys",
         0,
         {base},
         {}},
        {GetMetaClassDescription<SingleQuaternionValue>(),
         "SingleQuaternionValue",
         0,
         {base},
         {MetaOperation_Serialize}},
        {GetMetaClassDescription<SingleVector3Value>(),
         "SingleVector3Value",
         0,
         {base},
         {MetaOperation_Serialize}},
        {GetMetaClassDescription<SkeletonPoseValue>(),
         "SkeletonPoseValue",
         0,
         {base,
          {"mBones", "DCArray<SkeletonPoseValue::BoneEntry>"},
          {"mSamples", "DCArray<SkeletonPoseValue::Sample>"}},
         // The default member pass, then a read track whose samples do not fit its bones is
         // refused and left empty.
         {MetaOperation_Serialize}},
        {GetMetaClassDescription<BGM_HeadTurn_Value>(),
         "BGM_HeadTurn_Value",
         0,
         {transformBase},
         {MetaOperation_Serialize}},
        {GetMetaClassDescription<Procedural_LookAt_Value>(),
         "Procedural_LookAt_Value",
         0,
         {transformBase},
         {MetaOperation_Serialize}},
        {GetMetaClassDescription<PhonemeKey>(),
         "PhonemeKey",
         0,
         {{"mPhoneme", "Symbol"},
          {"mFadeInTime", "float"},
          {"mHoldTime", "float"},
          {"mFadeOutTime", "float"},
          {"mTargetContribution", "float"}},
         // 7 and 48 come from the mixer registrations, after the key's own four.
         {MetaOperation_ToString, MetaOperation_Serialize, MetaOperation_FromString,
          MetaOperation_Equivalence, 7, MetaOperation_CreateComputedValue}},
        {GetMetaClassDescription<CompressedPathInfoKey>(),
         "CompressedPathBlockingValue::CompressedPathInfoKey",
         0,
         {{"mFocusAgentName", "Symbol"},
          {"mFocusAgentBoneName", "Symbol"},
          {"mFocusAgentOffset", "Vector3"},
          {"mfDampingFactor", "float"}},
         {}},
        {GetMetaClassDescription<K4VertexBufferSample<K4NormalSampleData, K4HeapAllocator>>(),
         "K4VertexBufferSample<K4NormalSampleData,K4HeapAllocator>",
         0,
         {},
         // 7 comes from the vertex-sample mixers' registration, after the sample's own 74.
         {MetaOperation_Serialize, 7}},
        {GetMetaClassDescription<ProceduralEyes>(),
         "ProceduralEyes",
         0,
         {{"Baseclass_Animation", "Animation", kBase}},
         {MetaOperation_Serialize, 11, 2, 3}},
    };
    for (const Row& row : rows) {
        CheckRow(row);
    }
    EXPECT_STREQ(GetMetaClassDescription<ProceduralEyes>()->mpExtension, "eyes");
}

// What the object functions of the descriptions make: new records with their documented
// defaults, and copies of keyed handles that each take a reference of their own.
class AnimatedValueObjectFunctionsTest : public chore_test::ChoreFixture {
protected:
    void SetUp() override {
        ChoreFixture::SetUp();
        RegisterAnimationTypes();
        RegisterBlendGraphTypes();
    }
    // A new object of T made through its description, handed to check, then deleted.
    template <typename T, typename Check>
    static void WithNew(Check check) {
        MetaClassDescription* description = GetMetaClassDescription<T>();
        auto* object = static_cast<T*>(MetaClassDescription::New(description));
        ASSERT_NE(object, nullptr) << description->mpTypeName;
        check(*object);
        MetaClassDescription::Delete(description, object);
    }
};

TEST_F(AnimatedValueObjectFunctionsTest, NewRecordsHoldTheirDefaults) {
    WithNew<KeyframedValue<String>::Sample>([](const KeyframedValue<String>::Sample& sample) {
        EXPECT_EQ(sample.mTime, 0.0f);
        EXPECT_EQ(sample.mRecipTimeToNextSample, 1.0f);
        EXPECT_TRUE(sample.mbInterpolateToNextKey);
        EXPECT_EQ(sample.mTangentMode, eTangentUnknown);
        EXPECT_TRUE(sample.mValue.empty());
    });
    WithNew<Procedural_LookAt::Constraint>([](const Procedural_LookAt::Constraint& limits) {
        EXPECT_EQ(limits.mMaxLeftRight, 30.0f);
        EXPECT_EQ(limits.mMinLeftRight, -30.0f);
        EXPECT_EQ(limits.mMaxUp, 35.0f);
        EXPECT_EQ(limits.mMinUp, -20.0f);
        EXPECT_EQ(limits.mLeftRightFixedOffsset, 0.0f);
        EXPECT_EQ(limits.mUpDownFixedOffsset, 0.0f);
    });
    WithNew<AnimationConstraintParameters>([](const AnimationConstraintParameters& parameters) {
        const float expected[] = {0.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
        const float actual[] = {parameters.mUseAnimationConstraints, parameters.mUseSpineEcho,
                                parameters.mLockToAnimLeftWrist,     parameters.mLockToAnimRightWrist,
                                parameters.mLockToNodeLeftWrist,     parameters.mLockToNodeRightWrist,
                                parameters.mUseLimitConstraints,     parameters.mUseBoneLengthConstraints};
        for (size_t i = 0; i < std::size(expected); ++i) {
            EXPECT_EQ(actual[i], expected[i]) << i;
        }
        EXPECT_EQ(parameters.mLockToNodeRightWristOffset, Transform());
        EXPECT_EQ(parameters.mpAgent.Get(), nullptr);
    });
    WithNew<SingleQuaternionValue>([](const SingleQuaternionValue& value) {
        EXPECT_EQ(value.mValue, Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
        EXPECT_EQ(value.mName, Symbol());
        EXPECT_EQ(value.mFlags, 0u);
    });
    WithNew<CorrespondencePoint>([](const CorrespondencePoint& point) {
        EXPECT_EQ(point.mFlags.mFlags, 0u);
        EXPECT_EQ(point.mSteeringFlags.mFlags, 0u);
        EXPECT_EQ(point.mfTime, 0.0f);
        EXPECT_TRUE(point.mComment.empty());
    });
    // The two run-time pose values store nothing.
    WithNew<BGM_HeadTurn_Value>([](const BGM_HeadTurn_Value& value) {
        EXPECT_EQ(value.mJointName, Symbol("Neck"));
        EXPECT_EQ(value.mJointIndex, -1);
        EXPECT_EQ(value.mpWalkAnimator, nullptr);
    });
    WithNew<Procedural_LookAt_Value>([](const Procedural_LookAt_Value& value) {
        EXPECT_EQ(value.mpLookAt, nullptr);
        EXPECT_EQ(value.mJointIndex, -1);
        EXPECT_FALSE(value.mbOffered);
    });
    // They and the compressed pose keys are made by description (the animation reader makes its
    // values so) and find their concrete class through a base.
    for (MetaClassDescription* description :
         {GetMetaClassDescription<BGM_HeadTurn_Value>(), GetMetaClassDescription<Procedural_LookAt_Value>(),
          GetMetaClassDescription<CompressedSkeletonPoseKeys>(),
          GetMetaClassDescription<CompressedSkeletonPoseKeys2>()}) {
        SCOPED_TRACE(description->mpTypeName);
        void* object = MetaClassDescription::New(description);
        ASSERT_NE(object, nullptr);
        void* concrete = object;
        MetaClassDescription* concreteClass = nullptr;
        MetaClassDescription::CastToConcreteObject(description, concrete, concreteClass);
        EXPECT_EQ(concrete, object);
        EXPECT_EQ(concreteClass, description);
        MetaClassDescription::Delete(description, object);
    }
}

// A copied keyframed chore value holds its own reference on every record it names: the bounds'
// and each key's; dropping the copy gives exactly those back.
TEST_F(AnimatedValueObjectFunctionsTest, CopiesOfKeyedChoresTakeAReferencePerHandle) {
    std::vector<Handle<Chore>> chores;
    for (const char* name : {"low.chore", "high.chore", "a.chore", "b.chore", "c.chore"}) {
        chores.emplace_back(CacheLoaded(name, new Chore()));
    }
    KeyframedValue<Handle<Chore>> source;
    source.mMinVal = chores[0];
    source.mMaxVal = chores[1];
    for (size_t i = 2; i < chores.size(); ++i) {
        source.AddKey(static_cast<float>(i), chores[i], eTangentStepped);
    }
    std::vector<int32_t> before;
    for (const Handle<Chore>& chore : chores) {
        before.push_back(chore.GetHandleObjectInfo()->GetRefCount());
    }
    MetaClassDescription* description = GetMetaClassDescription<KeyframedValue<Handle<Chore>>>();
    void* copy = MetaClassDescription::New(description);
    ASSERT_NE(copy, nullptr);
    MetaClassDescription::Destroy(description, copy);
    MetaClassDescription::CopyConstruct(description, copy, &source);
    for (size_t i = 0; i < chores.size(); ++i) {
        EXPECT_EQ(chores[i].GetHandleObjectInfo()->GetRefCount(), before[i] + 1) << i;
    }
    MetaClassDescription::Delete(description, copy);
    for (size_t i = 0; i < chores.size(); ++i) {
        EXPECT_EQ(chores[i].GetHandleObjectInfo()->GetRefCount(), before[i]) << i;
    }
}

// Every polymorphic animated value and procedural animation is made, identified and freed
// through its description: an animation's reader makes values of any listed class this way, and
// the script bridge casts through the base it holds. The rows were once without New, Construct
// or the cast, so a file naming them was refused.
TEST_F(AnimatedValueObjectFunctionsTest, PolymorphicValuesAreMadeAndCastThroughTheirDescriptions) {
    struct CastRow {
        MetaClassDescription* mpDescription;
        MetaClassDescription* mpBase; // the reflected base the cast is asked through
    };
    MetaClassDescription* value = GetMetaClassDescription<AnimationValueInterfaceBase>();
    MetaClassDescription* animation = GetMetaClassDescription<Animation>();
    const CastRow rows[] = {
        {GetMetaClassDescription<BGM_HeadTurn_Value>(), value},
        {GetMetaClassDescription<Procedural_LookAt_Value>(), value},
        {GetMetaClassDescription<CompressedSkeletonPoseKeys>(), value},
        {GetMetaClassDescription<CompressedSkeletonPoseKeys2>(), value},
        {GetMetaClassDescription<ProceduralEyes>(), animation},
        {GetMetaClassDescription<Procedural_LookAt>(), GetMetaClassDescription<Procedural_LookAt>()},
    };
    for (const CastRow& row : rows) {
        MetaClassDescription* description = row.mpDescription;
        SCOPED_TRACE(description->mpTypeName);
        void* object = MetaClassDescription::New(description);
        ASSERT_NE(object, nullptr);
        // Through the base, as a holder of the base sees it.
        void* seen = MetaClassDescription::CastToBaseClass(description, object, row.mpBase);
        ASSERT_NE(seen, nullptr);
        MetaClassDescription* concrete = row.mpBase;
        MetaClassDescription::CastToConcreteObject(row.mpBase, seen, concrete);
        EXPECT_EQ(seen, object);
        EXPECT_EQ(concrete, description);
        MetaClassDescription::Delete(description, object);
        // Construct and Destroy in caller storage.
        std::vector<unsigned char, StdAllocator<unsigned char>> storage(description->mClassSize + 16);
        void* place =
            reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t{15});
        MetaClassDescription::Construct(description, place);
        void* again = place;
        MetaClassDescription* found = nullptr;
        MetaClassDescription::CastToConcreteObject(description, again, found);
        EXPECT_EQ(found, description);
        MetaClassDescription::Destroy(description, place);
    }
}

// A phoneme map's entry made for a new key without a value (as a script or tool adds one) plays
// at full contribution and speed, with no animation.
TEST_F(AnimatedValueObjectFunctionsTest, ANewPhonemeEntryPlaysAtFullContributionAndSpeed) {
    RegisterPhonemeTableTypes();
    Map<Symbol, PhonemeTable::PhonemeEntry> entries;
    const Symbol key("AA");
    ASSERT_TRUE(entries.SetElement(0, &key, nullptr, nullptr));
    ASSERT_EQ(entries.GetNumberOfElements(), 1);
    const PhonemeTable::PhonemeEntry& entry = entries.begin()->second;
    EXPECT_EQ(entry.mContributionScalar, 1.0f);
    EXPECT_EQ(entry.mTimeScalar, 1.0f);
    EXPECT_FALSE(entry.mAnimation.HasResource());
}

} // namespace animated_value_descriptions_test
