// Computed-value holders reached through the base, and the sound-event name records' object
// functions (kind set by each instantiation, byte copies, nothing to destroy).
#include "Meta/Reflection/ComputedValue.h"
#include "Meta/Reflection/SoundEventName.h"

#include "Core/Math/Polar.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/String.h"
#include "Core/Symbol.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

TEST(ComputedValueTest, DerivedHolderThroughTheBase) {
    { String warm("the string heap takes its first block from the engine heap and keeps it"); }
    const int64_t before = EngineHeap::GetBytesInUse();
    {
        auto typed = std::make_unique<ComputedValueDerived<String>>();
        typed->mValue = "a value long enough for a heap buffer";
        typed->mContribution = 0.25f;
        std::unique_ptr<ComputedValueBase> holder = std::move(typed);
        EXPECT_EQ(holder->GetWeight(), 1.0f);
        EXPECT_STREQ(static_cast<const String*>(holder->GetValuePtrConst())->c_str(),
                     "a value long enough for a heap buffer");
        *static_cast<String*>(holder->GetValuePtr()) = "changed";
        String out("old");
        holder->CopyValueTo(&out, 1.0f); // 0.25 is below one half: the target stays
        EXPECT_STREQ(out.c_str(), "old");
        holder->CopyValueTo(&out, 2.0f);
        EXPECT_STREQ(out.c_str(), "changed");
    }
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
}

// A new record: zero-filled but for the additive factor and the additive rotations.
TEST(ComputedValueTest, NewRecordsStartZeroWithAnAdditiveFactorOfOne) {
    const ComputedValue<float> number;
    EXPECT_EQ(number.mValue, 0.0f);
    EXPECT_EQ(number.mContribution, 0.0f);
    EXPECT_EQ(number.mAdditiveFactor, 1.0f);
    const ComputedValue<Quaternion> rotation;
    EXPECT_EQ(rotation.mValue, Quaternion(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(rotation.mAdditiveValue, Quaternion::Identity);
    const ComputedValue<Transform> transform;
    EXPECT_EQ(transform.mValue.mRot, Quaternion(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(transform.mAdditiveValue, Transform());
    EXPECT_EQ(transform.mTranslationContribution, 0.0f);
    EXPECT_EQ(transform.mRotationContribution, 0.0f);
    EXPECT_EQ(transform.mAdditiveFactor, 1.0f);
    EXPECT_EQ(ComputedValue<Color>().mValue, Color(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(ComputedValue<SoundEventName<2>>().mValue.GetKind(), 2);
}

// The weight is 1.0 for any contribution below or above 0; 0 and NaN give 0.0. A transform's is
// the larger of its two contributions.
TEST(ComputedValueTest, WeightIsOneForAnyNonZeroContribution) {
    struct Case {
        float mContribution;
        float mWeight;
    };
    const Case cases[] = {{-0.5f, 1.0f}, {0.3f, 1.0f}, {0.0f, 0.0f}, {-0.0f, 0.0f}, {std::nanf(""), 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mContribution);
        ComputedValueDerived<float> number;
        number.mContribution = c.mContribution;
        EXPECT_EQ(static_cast<const ComputedValueBase&>(number).GetWeight(), c.mWeight);
        ComputedValueDerived<Symbol> symbol;
        symbol.mContribution = c.mContribution;
        EXPECT_EQ(symbol.GetWeight(), c.mWeight);
    }
    EXPECT_EQ(ComputedValueDerived<float>().GetWeight(), 0.0f);
    ComputedValueDerived<Transform> transform;
    transform.mTranslationContribution = 0.25f;
    transform.mRotationContribution = 0.75f;
    EXPECT_EQ(transform.GetWeight(), 0.75f);
    transform.mRotationContribution = std::nanf("");
    EXPECT_EQ(transform.GetWeight(), 0.25f);
}

// CopyValueTo by type, with c = weight x contribution.
TEST(ComputedValueTest, CopyValueToBlendsByType) {
    {
        ComputedValueDerived<float> record;
        record.mValue = 10.0f;
        record.mContribution = 0.5f;
        float target = 0.0f;
        record.CopyValueTo(&target, 1.0f);
        EXPECT_EQ(target, 5.0f);
        target = 0.0f;
        record.CopyValueTo(&target, 0.0f);
        EXPECT_EQ(target, 0.0f);
    }
    {
        ComputedValueDerived<int32_t> record;
        record.mValue = 10;
        record.mContribution = 0.25f;
        int32_t target = 0;
        record.CopyValueTo(&target, 1.0f);
        EXPECT_EQ(target, 2); // 2.5 truncated
        record.mValue = -10;
        target = 0;
        record.CopyValueTo(&target, 1.0f);
        EXPECT_EQ(target, -2);
        // The difference wraps instead of overflowing (INT_MIN - INT_MAX is 1), so a full
        // contribution still lands on the value.
        record.mValue = INT32_MIN;
        record.mContribution = 1.0f;
        target = INT32_MAX;
        record.CopyValueTo(&target, 1.0f);
        EXPECT_EQ(target, INT32_MIN);
    }
    {
        ComputedValueDerived<bool> record;
        record.mValue = true;
        record.mContribution = 0.4f;
        bool target = false;
        record.CopyValueTo(&target, 1.0f);
        EXPECT_FALSE(target);
        record.mContribution = 0.5f;
        record.CopyValueTo(&target, 0.99f);
        EXPECT_FALSE(target);
        record.CopyValueTo(&target, 1.0f);
        EXPECT_TRUE(target);
    }
    {
        ComputedValueDerived<Vector3> record;
        record.mValue = Vector3(2.0f, 4.0f, 8.0f);
        record.mContribution = 0.5f;
        Vector3 target;
        record.CopyValueTo(&target, 1.0f);
        EXPECT_EQ(target, Vector3(1.0f, 2.0f, 4.0f));
        ComputedValueDerived<Polar> polar;
        polar.mValue = Polar(2.0f, 4.0f, 6.0f);
        polar.mContribution = 1.0f;
        Polar targetPolar;
        polar.CopyValueTo(&targetPolar, 0.5f);
        EXPECT_EQ(targetPolar, Polar(1.0f, 2.0f, 3.0f));
    }
    {
        ComputedValueDerived<Transform> record;
        record.mValue =
            Transform(Quaternion(0.0f, 0.0f, 0.70710678f, 0.70710678f), Vector3(10.0f, 0.0f, 0.0f));
        record.mTranslationContribution = 0.5f;
        record.mRotationContribution = 0.0f;
        Transform target;
        record.CopyValueTo(&target, 1.0f);
        EXPECT_EQ(target.mTrans, Vector3(5.0f, 0.0f, 0.0f));
        EXPECT_EQ(target.mRot, Quaternion::Identity); // the rotation has its own contribution
    }
    {
        ComputedValueDerived<SoundEventName<2>> record;
        record.mValue.mEventGuid = Symbol("guid");
        record.mContribution = 1.0f;
        SoundEventName<2> target;
        target.mEventDisplayName = Symbol("old name");
        record.CopyValueTo(&target, 1.0f);
        EXPECT_EQ(target.mEventGuid, Symbol("guid"));
        EXPECT_EQ(target.mEventDisplayName, Symbol());
    }
    {
        ComputedValueDerived<uint64_t> record; // no blend of its own: the target stays
        record.mValue = 5;
        record.mContribution = 1.0f;
        uint64_t target = 1;
        record.CopyValueTo(&target, 1.0f);
        EXPECT_EQ(target, 1u);
    }
}

class SoundEventNameTest : public ::testing::Test {
protected:
    void SetUp() override { MetaClassDescription::ShutdownRegistry(); }
    void TearDown() override { MetaClassDescription::ShutdownRegistry(); }
};

template <typename T>
void ExpectConstructsKind(int32_t kind) {
    MetaClassDescription* description = GetMetaClassDescription<T>();
    alignas(T) unsigned char storage[sizeof(T)];
    std::memset(storage, 0xAB, sizeof(storage));
    MetaClassDescription::Construct(description, storage);
    const T* name = reinterpret_cast<const T*>(storage);
    EXPECT_EQ(name->mEventGuid, Symbol());
    EXPECT_EQ(name->mEventDisplayName, Symbol());
    EXPECT_EQ(name->GetKind(), kind);
    EXPECT_EQ(description->mpObjectFunctions->mpDestroy, &MetaDetail::DestroyNothing);
    MetaClassDescription::Destroy(description, storage);
}

TEST_F(SoundEventNameTest, ConstructSetsTheKindAndCopyCopiesEverything) {
    ExpectConstructsKind<SoundEventNameBase>(0);
    ExpectConstructsKind<SoundEventName<0>>(0);
    ExpectConstructsKind<SoundEventName<1>>(1);
    ExpectConstructsKind<SoundEventName<2>>(2);
    EXPECT_STREQ(GetMetaClassDescription<SoundEventName<2>>()->mpTypeName, "SoundEventName<2>");

    SoundEventName<2> source(Symbol("event-guid"));
    source.mEventDisplayName = Symbol("Footstep");
    alignas(SoundEventName<2>) unsigned char storage[sizeof(SoundEventName<2>)];
    MetaClassDescription::CopyConstruct(GetMetaClassDescription<SoundEventName<2>>(), storage, &source);
    const auto* copy = reinterpret_cast<const SoundEventName<2>*>(storage);
    EXPECT_EQ(copy->mEventGuid, Symbol("event-guid"));
    EXPECT_EQ(copy->mEventDisplayName, Symbol("Footstep"));
    EXPECT_EQ(copy->GetKind(), 2);

    const SoundEventNameBase withKind(Symbol("guid"), 1);
    EXPECT_EQ(withKind.GetKind(), 1);
    EXPECT_EQ(withKind.mEventDisplayName, Symbol());
    EXPECT_EQ(SoundEventNameBase(Symbol("guid")).GetKind(), 0);
}

} // namespace
