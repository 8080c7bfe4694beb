/*
 * Gives each listed value type the operations that create its mixer and its computed value, and
 * implements the mixing of transforms. ComputeValue walks the active entries from the highest
 * priority down, averages the entries of one priority into a group, then blends the groups from
 * the lowest priority up. Beside that absolute result it gathers an additive offset from the
 * entries whose priority reaches miLowestAdditivePriority. ApplyTo runs a mixer and lays its
 * record over an input transform, absolute part first. The creation operations are in place only
 * once InstallMixerOperations has run.
 */
#include "GameEngine/Animation/Mixing/AnimationMixer.h"

#include "Animation/AnimationValueNames.h"
#include "GameEngine/Animation/Mixing/HandleMixers.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Application/PreferenceSwitches.h"
#include "Meta/Reflection/MetaOperations.h"

#include <new>

namespace {

// The name under which an agent's mover transform is mixed.
constexpr uint64_t kMoverTransformName = AnimationValueNames::kAgentTransform.GetCRC();

// A request with a non-zero mFlag still succeeds but yields a null mixer, so a caller has to look
// at mpResult as well as the return code. The mixer comes from plain new and is handed over as a
// raw pointer.
template <class T>
int32_t CreateMixer(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<MetaCreateMixerRequest*>(userData);
    if (request == nullptr) {
        return MetaOpResult_Error;
    }
    request->mpResult = request->mFlag != 0 ? nullptr : new AnimationMixer<T>();
    return MetaOpResult_Succeed;
}

template <class T>
void InstallCreateMixer() {
    // Static, one per T, because its address is handed to the type's description and has to stay
    // valid after this function returns.
    static MetaOperationDescription record{MetaOperation_CreateAnimMixer, &CreateMixer<T>, nullptr};
    MetaClassDescription::InstallOperation(GetMetaClassDescription<T>(), &record);
}

// The computed value of a type, taken from the size-class pool that fits it when the caller's
// buffer is too small.
template <class T>
class PooledComputedValue final : public ComputedValueDerived<T> {
    ENGINE_POOL_ALLOCATED(PooledComputedValue,
                          *ObjectPool::FindForSize(sizeof(PooledComputedValue), alignof(PooledComputedValue)))
};

// Place picks the memory, the caller's buffer or the pool, and the lambda builds the holder there.
// mpReserved optionally points to a starting value and is read as a T without a check, so it must
// match the type the request was sent to.
template <class T>
int32_t CreateComputedValue(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<MetaCreateComputedValueRequest*>(userData);
    using Holder = PooledComputedValue<T>;
    const int32_t result = ComputedValuePlacement::Place(
        request, sizeof(Holder), Holder::GetObjectPool(),
        [](void* block) -> ComputedValueBase* { return ::new (block) Holder(); });
    // mpResult is used only after success.
    if (result == MetaOpResult_Succeed && request->mpReserved != nullptr) {
        static_cast<Holder*>(request->mpResult)->mValue = *static_cast<const T*>(request->mpReserved);
    }
    return result;
}

template <class T>
void InstallComputedValue() {
    static MetaOperationDescription record{MetaOperation_CreateComputedValue, &CreateComputedValue<T>,
                                           nullptr};
    MetaClassDescription::InstallOperation(GetMetaClassDescription<T>(), &record);
}

template <class T>
void InstallValueType() {
    InstallCreateMixer<T>();
    InstallComputedValue<T>();
}

} // namespace

namespace MixerPass {

// Points at the switch itself instead of copying it, so a change to the preference is seen at the
// next read.
const bool* const gpAnimationBlendingSwitch = &PreferenceSwitches::Get().mbAnimationBlending;

bool IsPausedForMix(PlaybackController* controller) {
    return controller->IsPaused();
}

bool IsMirroring() {
    return PreferenceSwitches::Get().mbAnimationMixerSwitch;
}

} // namespace MixerPass

namespace {

// Reflects across the plane x = 0. A rotation about x survives, while one about y or z reverses:
// 30 degrees about y becomes -30.
void Mirror(Transform& transform) {
    transform.mTrans.x = -transform.mTrans.x;
    transform.mRot.y = -transform.mRot.y;
    transform.mRot.z = -transform.mRot.z;
}

Quaternion Scaled(const Quaternion& q, float f) {
    return Quaternion(q.x * f, q.y * f, q.z * f, q.w * f);
}

Quaternion Sum(const Quaternion& a, const Quaternion& b) {
    return Quaternion(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}

// One priority's entries combined. The two contributions are the largest among its records, not
// their sum.
struct TransformGroup {
    Transform mValue;
    float mTranslation = 0.0f;
    float mRotation = 0.0f;
};

// Weighted average with separate weights for translation and rotation. Translation contributions
// 0.5 and 0.25 have the sum 0.75, so they weigh 2/3 and 1/3, and the group reports 0.5. The
// rotation is returned as a plain sum, not normalised.
TransformGroup CombineTransforms(const ComputedValue<Transform>* records, int32_t count, float sumT,
                                 float sumR) {
    // The lower bound keeps the division defined when every contribution is zero.
    const float st = 1.0f / std::max(sumT, MixerPass::kMinDivisor);
    const float sr = 1.0f / std::max(sumR, MixerPass::kMinDivisor);
    TransformGroup group;
    group.mValue.mTrans = Vector3();
    Quaternion rotation(0.0f, 0.0f, 0.0f, 0.0f);
    for (int32_t r = 0; r < count; ++r) {
        const ComputedValue<Transform>& record = records[r];
        group.mValue.mTrans =
            group.mValue.mTrans + record.mValue.mTrans * (record.mTranslationContribution * st);
        const Quaternion scaled = Scaled(record.mValue.mRot, record.mRotationContribution * sr);
        // q and -q are the same rotation, so a record pointing away from the running sum is
        // negated first; otherwise the two would cancel instead of averaging.
        rotation = (r == 0 || Quaternion::Dot(rotation, scaled) >= 0.0f) ? Sum(rotation, scaled)
                                                                         : Sum(rotation, -scaled);
        group.mTranslation = std::max(group.mTranslation, record.mTranslationContribution);
        group.mRotation = std::max(group.mRotation, record.mRotationContribution);
    }
    group.mValue.mRot = rotation;
    return group;
}

// Turns a negligible contribution into an exact zero, which is what ApplyAbsolute tests for to
// leave the target alone.
float ZeroIfTiny(float value) {
    return std::fabs(value) <= MixerPass::kMinDivisor ? 0.0f : value;
}

} // namespace

// The controller and time arguments are ignored, since each entry is evaluated at its own
// controller's time. out must point to a Record, and a null contribution counts as 1.
template <>
void AnimationMixer<Transform>::ComputeValue(void* out, PlaybackController*, float,
                                             const float* contribution) {
    Record& output = *static_cast<Record*>(out);
    RefreshIfNeeded();
    // Checked after the refresh and before mpActiveHead is dereferenced below. mValue is not
    // written on this path.
    if (miActiveCount == 0) {
        output.SetContribution(0.0f);
        return;
    }
    const float incoming = contribution != nullptr ? *contribution : 1.0f;
    const int32_t count = miActiveCount;
    // Above the inline limit one block serves both arrays, records first and groups behind them,
    // so the offset used for the groups must match the record size asked for here. count slots
    // suffice for the groups, as each one needs at least one kept record.
    auto* keptScratch =
        count > MixerPass::kInlineRecords
            ? static_cast<unsigned char*>(KeptScratch(MixerPass::KeptBytes<Record>(count) +
                                                      MixerPass::KeptBytes<TransformGroup>(count)))
            : nullptr;
    MixerPass::Scratch<Record> records(count, keptScratch);
    MixerPass::Scratch<TransformGroup> groups(
        count, keptScratch != nullptr ? keptScratch + MixerPass::KeptBytes<Record>(count) : nullptr);
    const Symbol moverName(kMoverTransformName);
    // passThrough is the share of additive motion that the closed, higher priorities let through;
    // groupFactor gathers the current priority's own share until its group closes.
    float passThrough = 1.0f;
    float groupFactor = 1.0f;
    float largestT = 0.0f;
    float largestR = 0.0f;
    Transform additive;
    int32_t groupCount = 0;
    int32_t kept = 0;
    float sumT = 0.0f;
    float sumR = 0.0f;
    bool upper = mpActiveHead->mpController->mPriority >= miLowestAdditivePriority;
    bool stopped = false;
    const bool useOwnContribution = MixerPass::UseOwnContribution();

    // Ends the current priority and answers whether the walk can stop: both contributions are
    // full, and no additive share worth keeping remains for entries still in the upper range.
    auto closeGroup = [&]() {
        // Done even when no record was kept, because a purely additive entry can still damp the
        // priorities below it.
        if (upper) {
            passThrough *= groupFactor;
            groupFactor = 1.0f;
        }
        if (kept > 0) {
            groups.Slot(groupCount) = CombineTransforms(records.Data(), kept, sumT, sumR);
            largestT = std::max(largestT, groups.Data()[groupCount].mTranslation);
            largestR = std::max(largestR, groups.Data()[groupCount].mRotation);
            ++groupCount;
            if (largestT > MixerPass::kFull && largestR > MixerPass::kFull &&
                (!upper || passThrough < MixerPass::kKeep)) {
                return true;
            }
        }
        kept = 0;
        sumT = sumR = 0.0f;
        return false;
    };

    int32_t previous = mpActiveHead->mpController->mPriority;
    for (AnimationMixerValueInfo* entry = mpActiveHead; entry != nullptr; entry = entry->mpNext) {
        PlaybackController* controller = entry->mpController.Get();
        const int32_t priority = controller->mPriority;
        if (priority != previous) {
            if (closeGroup()) {
                stopped = true;
                break;
            }
            // Must follow closeGroup, which reads upper for the group being closed. Priorities
            // fall along the list, so upper never turns true again.
            if (upper && priority < miLowestAdditivePriority) {
                upper = false;
            }
            previous = priority;
        }
        float weight =
            MixerPass::ControllerWeight(controller, useOwnContribution) * entry->mpWeights[0] * incoming;
        // The entry leaves no trace: no record, no additive offset and no damping.
        if ((mFlags & eValueFlag_SkipPausedControllers) != 0 && MixerPass::IsPausedForMix(controller)) {
            continue;
        }
        // kept rises only further down, so the slot of a record that is not kept goes to the next
        // entry.
        Record& record = records.Fresh(kept);
        AnimationValueInterfaceBase* value = entry->mpValue;
        if (!upper && (controller->mFlags & PlaybackController::eControllerFlag_MoverVelocity) != 0 &&
            value->mName == moverName) {
            value->ComputeDerivativeValue(&record, controller, controller->mCurrentTime, &weight);
        } else {
            value->ComputeValue(&record, controller, controller->mCurrentTime, &weight);
        }
        if (!upper && MixerPass::IsMirroring() &&
            (controller->mFlags & PlaybackController::eControllerFlag_Mirrored) != 0) {
            Mirror(record.mValue);
            Mirror(record.mAdditiveValue);
        }
        // Below the additive range every record counts, even at zero weight. In the upper range
        // one without a noticeable absolute contribution is left out, so that it forms no group.
        if (!upper || record.mTranslationContribution > MixerPass::kKeep ||
            record.mRotationContribution > MixerPass::kKeep) {
            sumT += record.mTranslationContribution;
            sumR += record.mRotationContribution;
            ++kept;
        }
        if (upper) {
            // Moves from 1 towards mAdditiveMix * mAdditiveFactor by weight: a product of 0.4 at
            // weight 0.5 gives 0.7, and weight 0 gives 1. The strongest damping within a priority
            // wins.
            groupFactor = std::min(
                groupFactor, (controller->mAdditiveMix * record.mAdditiveFactor - 1.0f) * weight + 1.0f);
            if (passThrough > MixerPass::kKeep) {
                const Vector3 t = record.mAdditiveValue.mTrans * passThrough;
                const Quaternion r =
                    Quaternion::Nlerp(Quaternion::Identity, record.mAdditiveValue.mRot, passThrough);
                // The offset is added in the frame of the additive rotation so far, so this has to
                // run before that rotation is extended.
                additive.mTrans = additive.mTrans + Vector3::RotateByQuaternion(t, additive.mRot);
                additive.mRot = additive.mRot * r;
            }
        }
    }
    // The last priority meets no change of priority, so its group is closed here.
    if (!stopped && kept > 0) {
        groups.Slot(groupCount) = CombineTransforms(records.Data(), kept, sumT, sumR);
        largestT = std::max(largestT, groups.Data()[groupCount].mTranslation);
        largestR = std::max(largestR, groups.Data()[groupCount].mRotation);
        ++groupCount;
    }
    if (groupCount > 0) {
        const bool sumContributions = (mFlags & eValueFlag_SumContributions) != 0;
        Transform value = groups.Data()[groupCount - 1].mValue;
        float runningT = groups.Data()[groupCount - 1].mTranslation;
        float runningR = groups.Data()[groupCount - 1].mRotation;
        // With several groups the rotation comes out of Nlerp; a lone group would keep its
        // unnormalised sum.
        if (groupCount == 1) {
            value.mRot.Normalize();
        }
        // Take a low and a high group at 0.5 each. Summing gives a running total of 1.0 and a step
        // of 0.5, halfway between them; otherwise the step is 0.5 / 0.5 = 1 and the high group
        // replaces the low one.
        for (int32_t k = groupCount - 2; k >= 0; --k) {
            float tt;
            float tr;
            if (sumContributions) {
                runningT += groups.Data()[k].mTranslation;
                runningR += groups.Data()[k].mRotation;
                tt = groups.Data()[k].mTranslation / std::max(runningT, MixerPass::kMinDivisor);
                tr = groups.Data()[k].mRotation / std::max(runningR, MixerPass::kMinDivisor);
            } else {
                tt = groups.Data()[k].mTranslation / std::max(largestT, MixerPass::kMinDivisor);
                tr = groups.Data()[k].mRotation / std::max(largestR, MixerPass::kMinDivisor);
            }
            value.mTrans = value.mTrans + (groups.Data()[k].mValue.mTrans - value.mTrans) * tt;
            value.mRot = Quaternion::Nlerp(value.mRot, groups.Data()[k].mValue.mRot, tr);
        }
        output.mValue = value;
        output.mTranslationContribution = ZeroIfTiny(sumContributions ? runningT : largestT);
        output.mRotationContribution = ZeroIfTiny(sumContributions ? runningR : largestR);
    } else {
        // Nothing absolute was mixed, so both are zero and mValue stays unwritten; the additive
        // part below is still delivered.
        output.mTranslationContribution = largestT;
        output.mRotationContribution = largestR;
    }
    output.mAdditiveValue = additive;
    // If the walk ended inside the upper range, the last priority's groupFactor has not been
    // folded into passThrough yet.
    output.mAdditiveFactor = (stopped || !upper ? 1.0f : groupFactor) * passThrough;
}

// Moves the target towards the record by each contribution: 0.25 takes a translation of 0 towards
// 8 to 2.
template <>
void AnimationMixer<Transform>::ApplyAbsolute(Transform& target, const Record& record) {
    if (record.mTranslationContribution != 0.0f) {
        target.mTrans =
            target.mTrans + (record.mValue.mTrans - target.mTrans) * record.mTranslationContribution;
    }
    if (record.mRotationContribution != 0.0f) {
        target.mRot = Quaternion::Slerp(target.mRot, record.mValue.mRot, record.mRotationContribution);
    }
}

template <>
void AnimationMixer<Transform>::ApplyAdditive(Transform& target, const Record& record) {
    // Uses the target's rotation before the next line changes it, so the offset lies in the
    // target's own frame.
    target.mTrans = target.mTrans + Vector3::RotateByQuaternion(record.mAdditiveValue.mTrans, target.mRot);
    target.mRot = target.mRot * record.mAdditiveValue.mRot;
}

// The mixer's type is not checked: its ComputeValue must write a Transform record.
template <>
Transform AnimationMixer<Transform>::ApplyTo(AnimationMixerBase* mixer, const Transform& input) {
    Record record;
    if (mixer != nullptr) {
        mixer->ComputeValue(&record, nullptr, 0.0f, nullptr);
    }
    Transform result = input;
    ApplyAbsolute(result, record);
    // Comes second because the additive offset is turned by the rotation the absolute part has
    // just set.
    ApplyAdditive(result, record);
    return result;
}

// A type needing both operations goes through InstallValueType; one whose computed value is made
// elsewhere gets only the mixer.
void InstallMixerOperations() {
    InstallValueType<int32_t>();
    InstallValueType<float>();
    InstallValueType<bool>();
    InstallValueType<String>();
    InstallValueType<Symbol>();
    InstallValueType<Vector2>();
    InstallValueType<Vector3>();
    InstallValueType<Vector4>();
    InstallValueType<Color>();
    InstallValueType<Polar>();
    InstallValueType<Quaternion>();
    InstallValueType<Transform>();
    InstallValueType<LocationInfo>();
    InstallValueType<PhonemeKey>();
    InstallValueType<SoundEventName<0>>();
    InstallValueType<SoundEventName<1>>();
    InstallValueType<SoundEventName<2>>();
    InstallValueType<AnimOrChore>();
    InstallCreateMixer<ScriptEnum>(); // its computed value is its own
    // Vertex samples: their computed values come from the values that evaluate them.
    InstallCreateMixer<K4PositionSample>();
    InstallCreateMixer<K4NormalSample>();
    InstallHandleMixers();
}
