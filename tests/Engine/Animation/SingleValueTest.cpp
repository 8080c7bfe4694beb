// Constant values: evaluation at any time by each type's output rule, the constant vector and
// rotation classes, defaults, copies, and the script enumeration's computed value.
#include "Animation/CompressedPathInfoKey.h"
#include "Animation/PhonemeKey.h"
#include "Animation/ScriptEnum.h"
#include "Animation/SingleVector3Value.h"
#include "AnimationTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace anim_test;

namespace {

// Quaternion components are in x, y, z, w order. A quarter turn uses the sine and cosine of half
// its angle, 45 degrees, which are both about 0.7071.
const Quaternion kSingleQuarterTurnZ(0.0f, 0.0f, 0.70710678f, 0.70710678f);

TEST(SingleValueTest, EvaluatesTheHeldValueAtAnyTime) {
    SingleValue<float> value(2.0f);
    // Times before zero, at zero and after it give the same value, and the caller's contribution
    // passes through unchanged.
    for (const float time : {-100.0f, 0.0f, 7.5f}) {
        const ComputedValue<float> out = Evaluate<float>(value, time, 0.25f);
        EXPECT_EQ(out.mValue, 2.0f);
        EXPECT_EQ(out.mContribution, 0.25f);
    }
    // An additive result carries its weight inside the value, 2 * 0.25 = 0.5, and so reports
    // contribution 0. The absolute slot stays at 0.
    value.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    ComputedValue<float> out = Evaluate<float>(value, 3.0f, 0.25f);
    EXPECT_EQ(out.mAdditiveValue, 0.5f);
    EXPECT_EQ(out.mContribution, 0.0f);
    EXPECT_EQ(out.mValue, 0.0f);
    EXPECT_EQ(Evaluate<float>(value, 3.0f, 1.0f).mAdditiveValue, 2.0f);
    // Whole numbers and 2D vectors are never scaled.
    SingleValue<Vector2> plane(Vector2(1, 2));
    plane.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    EXPECT_EQ(Evaluate<Vector2>(plane, 0.0f, 0.3f).mAdditiveValue, Vector2(1, 2));
    SingleValue<int32_t> count(9);
    count.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    EXPECT_EQ(Evaluate<int32_t>(count, 0.0f, 0.3f).mAdditiveValue, 9);
    // No keys, no range, no clone, no rate.
    EXPECT_TRUE(value.HasAtMostOneKey());
    // A constant counts as holding one key even though GetKeyData hands out none, so the two
    // answers must not be derived from each other.
    EXPECT_FALSE(value.HasNoKeys());
    EXPECT_EQ(value.GetKeyData(nullptr, nullptr, nullptr), 0);
    // The minimum lies above the maximum, so the range is inverted. Subtracting them gives -10000,
    // which is no usable duration.
    EXPECT_EQ(value.GetMinTime(), 10000.0f);
    EXPECT_EQ(value.GetMaxTime(), 0.0f);
    EXPECT_EQ(value.Clone(), nullptr);
    // The 8 is a marker. The derivative call must leave the output untouched rather than write a
    // zero rate over it.
    out.mAdditiveValue = 8.0f;
    const float contribution = 1.0f;
    value.ComputeDerivativeValue(&out, nullptr, 0.0f, &contribution);
    EXPECT_EQ(out.mAdditiveValue, 8.0f);
    // Refreshed before it writes when flagged.
    struct Counting : SingleValue<float> {
        // Only counts the calls. It does not clear the flag, so the count shows what a single
        // evaluation does.
        void Refresh() override { ++mRefreshes; }
        int mRefreshes = 0;
    } counting;
    counting.mFlags = AnimationValueInterfaceBase::eValueFlag_NeedsRefresh;
    Evaluate<float>(counting, 0.0f);
    EXPECT_EQ(counting.mRefreshes, 1);
}

// A computed value's weight: 0 when new, 1 after an absolute result with any contribution, 0
// after an additive one.
TEST(SingleValueTest, WeightOfTheRecordEvaluatedInto) {
    SingleValue<float> value(3.0f);
    ComputedValueDerived<float> record;
    EXPECT_EQ(record.GetWeight(), 0.0f);
    const float contribution = 0.3f;
    // Evaluates straight into the record's own value, so GetWeight and CopyValueTo below see this
    // result.
    value.ComputeValue(record.GetValuePtr(), nullptr, 0.0f, &contribution);
    // The weight is 1 although the contribution is 0.3. The contribution acts only in the copy: 0
    // + 0.3 * 3 = 0.9.
    EXPECT_EQ(record.GetWeight(), 1.0f);
    float target = 0.0f;
    record.CopyValueTo(&target, 1.0f);
    EXPECT_FLOAT_EQ(target, 0.9f);
    value.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    // The same record is used again, so its earlier weight of 1 must be replaced and not kept.
    value.ComputeValue(record.GetValuePtr(), nullptr, 0.0f, &contribution);
    EXPECT_EQ(record.GetWeight(), 0.0f);
}

TEST(SingleValueTest, DefaultsByType) {
    // Several defaults are not all zeros: the fourth component of Color, the first of Polar and
    // the damping factor of 12.5. Zero-filled memory could not stand in for construction.
    EXPECT_EQ(SingleValue<Color>().mValue, Color(0, 0, 0, 1));
    EXPECT_EQ(SingleValue<Polar>().mValue, Polar(1, 0, 0));
    EXPECT_EQ(SingleValue<Quaternion>().mValue, Quaternion::Identity);
    EXPECT_EQ(SingleValue<Transform>().mValue, Transform());
    EXPECT_EQ(SingleValue<CompressedPathInfoKey>().mValue.mfDampingFactor, 12.5f);
    EXPECT_EQ(SingleValue<PhonemeKey>().mValue.mPhoneme.GetCRC(), PhonemeKey::kNeutralPhoneme);
    EXPECT_EQ(SingleValue<float>().mValue, 0.0f);
    MetaClassDescription* description = GetMetaClassDescription<SingleValue<SoundEventName<2>>>();
    // New works from the description alone and returns an untyped pointer, so the cast must name
    // the same type. The object must go back through Delete with the same description.
    auto* made = static_cast<SingleValue<SoundEventName<2>>*>(MetaClassDescription::New(description));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mValue.GetKind(), 2);
    EXPECT_EQ(made->mValue.mEventGuid, Symbol());
    EXPECT_EQ(made->mName, Symbol());
    EXPECT_EQ(made->mFlags, 0u);
    MetaClassDescription::Delete(description, made);
}

TEST(SingleValueTest, CopiesOfHandleValuesCountTheirReferences) {
    // Declared before the handle so that it is destroyed after it.
    HandleCacheScope cache;
    const Handle<PropertySet> held("held.prop");
    // Taken once the handle exists, so the checks below count only the references added by the
    // values.
    const int32_t base = RefCountOf(held);
    {
        SingleValue<Handle<PropertySet>> value(held);
        EXPECT_EQ(RefCountOf(held), base + 1);
        MetaClassDescription* description = GetMetaClassDescription<SingleValue<Handle<PropertySet>>>();
        // Raw storage with the type's size and alignment. The language neither constructs nor
        // destroys an object in it, so CopyConstruct and Destroy must be paired by hand; without
        // Destroy one reference would remain.
        alignas(
            SingleValue<Handle<PropertySet>>) unsigned char storage[sizeof(SingleValue<Handle<PropertySet>>)];
        MetaClassDescription::CopyConstruct(description, storage, &value);
        EXPECT_EQ(RefCountOf(held), base + 2);
        // The evaluated result may hold a reference of its own, but it is a temporary that dies
        // with the statement, so the count is back at base + 2.
        Evaluate<Handle<PropertySet>>(value, 0.0f);
        EXPECT_EQ(RefCountOf(held), base + 2);
        MetaClassDescription::Destroy(description, storage);
        EXPECT_EQ(RefCountOf(held), base + 1);
    }
    EXPECT_EQ(RefCountOf(held), base);
}

TEST(SingleValueTest, ConstantVectorsAndRotations) {
    SingleVector3Value vector(Vector3(2, 4, 6));
    EXPECT_EQ(Evaluate<Vector3>(vector, 9.0f, 0.5f).mValue, Vector3(2, 4, 6));
    EXPECT_EQ(Evaluate<Vector3>(vector, 9.0f, 0.5f).mContribution, 0.5f);
    vector.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    const ComputedValue<Vector3> additive = Evaluate<Vector3>(vector, 0.0f, 0.5f);
    // Unlike the 2D vector above, a 3D one is scaled: (2, 4, 6) * 0.5 = (1, 2, 3).
    EXPECT_EQ(additive.mAdditiveValue, Vector3(1, 2, 3));
    EXPECT_EQ(additive.mContribution, 0.0f);
    EXPECT_EQ(vector.GetObjectMetaClassDescription(), GetMetaClassDescription<SingleVector3Value>());

    // The rotation takes its contribution from the controller, through the playback query.
    SingleQuaternionValue rotation(kSingleQuarterTurnZ);
    EXPECT_EQ(Evaluate<Quaternion>(rotation, 0.0f, 0.2f).mContribution, 0.2f); // no query yet
    // Once set, the query's answer replaces the caller's contribution, so 0.2 becomes 1.
    SingleQuaternionValue::SetContributionQuery([](PlaybackController*) { return 1.0f; });
    EXPECT_EQ(Evaluate<Quaternion>(rotation, 0.0f, 0.2f).mContribution, 1.0f);
    rotation.mFlags = AnimationValueInterfaceBase::eValueFlag_Additive;
    SingleQuaternionValue::SetContributionQuery([](PlaybackController*) { return 0.0f; });
    // The query's 0 wins over the caller's 1, and a rotation scaled by 0 is the identity.
    EXPECT_EQ(Evaluate<Quaternion>(rotation, 0.0f, 1.0f).mAdditiveValue, Quaternion::Identity);
    // The query is static and outlives this test, so it is removed to let later evaluations use
    // their own contribution.
    SingleQuaternionValue::SetContributionQuery(nullptr);
    EXPECT_EQ(rotation.GetObjectMetaClassDescription(), GetMetaClassDescription<SingleQuaternionValue>());
}

TEST(SingleValueTest, ScriptEnumerationComputedValuesAndOperations) {
    MetaClassDescription* description = GetMetaClassDescription<ScriptEnum>();
    EXPECT_NE(description->GetFlags() & MetaFlag_ScriptEnum, 0u);
    using Holder = ComputedValueDerived<ScriptEnum>;
    alignas(16) unsigned char buffer[sizeof(Holder) + 8];
    MetaCreateComputedValueRequest inBuffer;
    inBuffer.mpBuffer = buffer;
    // A buffer of exactly the holder's size is enough, and the result must then start at the
    // buffer's own address.
    inBuffer.mBufferSize = sizeof(Holder);
    ScriptEnum value{String("Walk")};
    MetaOperation create =
        MetaClassDescription::GetOperationSpecialization(description, MetaOperation_CreateComputedValue);
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create(&value, description, nullptr, &inBuffer), MetaOpResult_Succeed);
    EXPECT_EQ(static_cast<void*>(inBuffer.mpResult), static_cast<void*>(buffer));
    MetaCreateComputedValueRequest tooSmall;
    tooSmall.mpBuffer = buffer;
    // One byte short makes the operation fall back to the pool. The call still succeeds, so a
    // caller has to compare mpResult with its buffer to know who owns the memory.
    tooSmall.mBufferSize = sizeof(Holder) - 1;
    ObjectPool& pool = ScriptEnum::GetComputedValuePool();
    const uint64_t usedBefore = pool.GetUsedBytes();
    EXPECT_EQ(create(&value, description, nullptr, &tooSmall), MetaOpResult_Succeed);
    ASSERT_NE(tooSmall.mpResult, nullptr);
    EXPECT_NE(static_cast<void*>(tooSmall.mpResult), static_cast<void*>(buffer));
    EXPECT_GT(pool.GetUsedBytes(), usedBefore);
    auto* held = static_cast<Holder*>(tooSmall.mpResult);
    held->mValue.mCurValue = "Run";
    held->mContribution = 0.5f;
    ScriptEnum target{String("Idle")};
    // Texts cannot be mixed, so the copy either takes place whole or not at all. With contribution
    // 0.5 the products are 0.45 here, which keeps "Idle", and 0.5 below, which stores "Run".
    held->CopyValueTo(&target, 0.9f);
    EXPECT_EQ(target.mCurValue, "Idle");
    held->CopyValueTo(&target, 1.0f);
    EXPECT_EQ(target.mCurValue, "Run");
    // The pooled object is deleted, which brings the pool's use back to its starting figure.
    delete tooSmall.mpResult;
    EXPECT_EQ(pool.GetUsedBytes(), usedBefore);
    // This object lives in the local array, so only its destructor is run; delete would try to
    // free memory that was not allocated.
    inBuffer.mpResult->~ComputedValueBase();

    // Equality of texts, the text form both ways.
    MetaEquivalence equal{false, &target};
    // Matches because the copy above left "Run" in target; the equality check depends on that
    // order.
    ScriptEnum same{String("Run")};
    MetaClassDescription::GetOperationSpecialization(description, MetaOperation_Equivalence)(
        &same, description, nullptr, &equal);
    EXPECT_TRUE(equal.mbEqual);
    String text;
    MetaClassDescription::GetOperationSpecialization(description, MetaOperation_ToString)(&same, description,
                                                                                          nullptr, &text);
    EXPECT_EQ(text, "Run");
    String walk("Walk");
    MetaClassDescription::GetOperationSpecialization(description, MetaOperation_FromString)(
        &same, description, nullptr, &walk);
    EXPECT_EQ(same.mCurValue, "Walk");
}

} // namespace
