/*
 * Blends the active entries of a skeleton's mixer into one pose and sorts incoming values into
 * entries. AddPoseValue gathers per-bone Transform values into a compound per controller and
 * passes other values to the base mixer. ComputeValue refreshes the entry lists, then either lets
 * a lone entry write straight into the output or hands over to ComputeSeveral. That path runs
 * SeveralMix: temporary poses are averaged into layers, additive parts are folded on the way, and
 * the layers are blended at the end. Work arrays live in a scratch object that lasts for one call,
 * so results must reach the output's own buffers before it ends.
 */
#include "GameEngine/Animation/Skeleton/SkeletonPoseMixer.h"

#include "Animation/UnitBoneWeights.h"
#include "Core/Math/Float4.h"
#include "GameEngine/Animation/Mixing/AnimationMixerValueInfo.h"
#include "GameEngine/Animation/Mixing/MixerHierarchyNode.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Playback/TransitionMap.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonPoseCompoundValue.h"
#include "Meta/Reflection/MetaOperations.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Serves as the floor under divisors and squared lengths, and as the tolerance when a weight sum
// is judged full or empty.
constexpr float kMixGuard = 1e-6f;
constexpr int32_t kLanes = SkeletonPose::kLanesPerGroup;

// Lane element offset of component c (0..6: translation x, y, z, rotation x, y, z, w) of bone b.
inline int32_t LaneIndex(int32_t bone, int32_t component) {
    // Bones are stored in groups of four, with the four values of one component side by side so
    // that one Float4 load reads them. With seven lanes per group, component 2 of bone 5 lies at 1
    // * 28 + 2 * 4 + 1 = 37.
    return (bone / 4) * 4 * kLanes + component * 4 + (bone % 4);
}

// The coverage of weights: Full, Partial or None, from nothing.
int32_t FreshCoverage(const float* weights, int32_t n) {
    float sum = 0.0f;
    for (int32_t b = 0; b < n; ++b) {
        sum += weights[b];
    }
    // Coverage is judged from the sum, not bone by bone: four weights of 1, 1, 1 and 0.5 add up to
    // 3.5, below 4, and give Partial.
    if (sum >= static_cast<float>(n) - kMixGuard) {
        return SkeletonPose::ePoseCoverage_Full;
    }
    return sum > kMixGuard ? SkeletonPose::ePoseCoverage_Partial : SkeletonPose::ePoseCoverage_None;
}

float SumOf(const float* values, int32_t n) {
    float sum = 0.0f;
    for (int32_t b = 0; b < n; ++b) {
        sum += values[b];
    }
    return sum;
}

// Sets the controller's in-pose-mix flag for the life of the object, then restores it.
class InPoseMixScope {
public:
    InPoseMixScope(PlaybackController* controller, bool set) : mpController(controller) {
        // The earlier state is read before the flag is set, so nested scopes on one controller
        // unwind correctly. With set false the flag stays as it was, but is still restored at the
        // end.
        mbWasSet = (controller->mFlags & PlaybackController::eControllerFlag_InPoseMix) != 0;
        if (set) {
            controller->mFlags |= PlaybackController::eControllerFlag_InPoseMix;
        }
    }
    ~InPoseMixScope() {
        if (mbWasSet) {
            mpController->mFlags |= PlaybackController::eControllerFlag_InPoseMix;
        } else {
            // Clears this one bit alone, so changes made to other controller flags during the
            // scope survive.
            mpController->mFlags &= ~PlaybackController::eControllerFlag_InPoseMix;
        }
    }
    InPoseMixScope(const InPoseMixScope&) = delete;
    InPoseMixScope& operator=(const InPoseMixScope&) = delete;

private:
    PlaybackController* mpController;
    bool mbWasSet = false;
};

// t scaled by p: translation times p, rotation moved from the identity of its own sign toward
// itself by p, then normalised.
Transform ScaleTransform(const Transform& t, float p) {
    // q and -q are the same rotation, so the blend starts from the identity with w of the same
    // sign and takes the short way. For w = -0.6 and p = 0.5, s is -1 and the new w is -1 + 0.4 *
    // 0.5 = -0.8 before normalising. A p of 0 gives the identity, a p of 1 the rotation itself.
    const float s = t.mRot.w >= 0.0f ? 1.0f : -1.0f;
    Quaternion q(t.mRot.x * p, t.mRot.y * p, t.mRot.z * p, s + (t.mRot.w - s) * p);
    const float inverse = 1.0f / std::sqrt(std::max(q.LengthSquared(), kMixGuard));
    q = Quaternion(q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse);
    return {q, t.mTrans * p};
}

int32_t CreatePoseMixer(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<MetaCreateMixerRequest*>(userData);
    if (request == nullptr) {
        return MetaOpResult_Error;
    }
    // A non-zero mFlag leaves mpResult as it was and still reports success. The allocation does
    // not throw, so a successful return can also come with a null mpResult.
    if (request->mFlag == 0) {
        request->mpResult = new (std::nothrow) AnimationMixer<SkeletonPose>();
    }
    return MetaOpResult_Succeed;
}

// Has static storage because the class description is given its address and not a copy made here.
MetaOperationDescription gCreatePoseMixer{MetaOperation_CreateAnimMixer, &CreatePoseMixer, nullptr};

} // namespace

// One priority group after averaging. The array of these is raw scratch memory, so the
// initialisers below do not run for it; FinishGroup writes each field before anything reads it.
struct AnimationMixer<SkeletonPose>::Layer {
    float* mpLanes = nullptr;
    float* mpWeights = nullptr;
    int32_t mCoverage = SkeletonPose::ePoseCoverage_None;
};

// The layer must outrank what lanes already holds, so callers go from low to high priority.
// outWeights is read only and must not alias running, which changes at each step.
void BlendSkeletonPoseLayer(float* lanes, const float* layerLanes, const float* layerWeights,
                            const float* outWeights, float* running, int32_t bones, bool sumContributions) {
    const Float4 guard = Float4::Splat(kMixGuard);
    const Float4 one = Float4::Splat(1.0f);
    for (int32_t group = 0; group < bones / 4; ++group) {
        const int32_t b = group * 4;
        const Float4 q = Float4::Load(layerWeights + b);
        Float4 f;
        if (sumContributions) {
            // Each layer is weighed against the sum so far, itself included: a running sum of 1
            // and a layer weight of 1 give r = 2 and f = 0.5. A layer weight of 0 gives f = 0 and
            // leaves the translation unchanged.
            const Float4 r = Float4::Max(Float4::Load(running + b) + q, guard);
            r.Store(running + b);
            f = q / r;
        } else {
            // Here the divisor is the final output weight and stays the same for each layer: a
            // layer weight of 0.25 under an output weight of 1 moves the pose a quarter of the
            // way.
            f = q / Float4::Max(Float4::Load(outWeights + b), guard);
            Float4::Max(Float4::Load(running + b), q).Store(running + b);
        }
        float* o = lanes + b * kLanes;
        const float* l = layerLanes + b * kLanes;
        for (int32_t c = 0; c < 3; ++c) {
            const Float4 current = Float4::Load(o + c * 4);
            (current + (Float4::Load(l + c * 4) - current) * f).Store(o + c * 4);
        }
        Float4 rotation[4];
        Float4 target[4];
        Float4 dot = Float4::Zero();
        for (int32_t c = 0; c < 4; ++c) {
            rotation[c] = Float4::Load(o + (3 + c) * 4);
            target[c] = Float4::Load(l + (3 + c) * 4);
            dot = dot + rotation[c] * target[c];
        }
        // From the accumulated rotation of the layer's hemisphere toward the layer's.
        Float4 lengthSquared = Float4::Zero();
        for (int32_t c = 0; c < 4; ++c) {
            const Float4 start = Float4::NegateWhereNegative(rotation[c], dot);
            rotation[c] = start + (target[c] - start) * f;
            lengthSquared = lengthSquared + rotation[c] * rotation[c];
        }
        // The floor keeps the division finite when the two rotations cancel out or both are zero.
        const Float4 inverse = one / Float4::Sqrt(Float4::Max(lengthSquared, guard));
        for (int32_t c = 0; c < 4; ++c) {
            (rotation[c] * inverse).Store(o + (3 + c) * 4);
        }
    }
}

void InstallSkeletonPoseMixerOperation() {
    MetaClassDescription::InstallOperation(GetMetaClassDescription<SkeletonPose>(), &gCreatePoseMixer);
}

void AnimationMixer<SkeletonPose>::DescribeMeta(MetaClassBuilder<AnimationMixer<SkeletonPose>>& meta) {
    meta.Base<AnimationValueInterfaceBase>();
}

MetaClassDescription* AnimationMixer<SkeletonPose>::GetValueClassDescription() {
    return GetMetaClassDescription<SkeletonPose>();
}

// Hands the same set to the values of both lists, so entries still pending are asked as well as
// the active ones.
void AnimationMixer<SkeletonPose>::MatchesMask(Set<Symbol>& names) {
    for (AnimationMixerValueInfo* entry = mpActiveHead; entry != nullptr; entry = entry->mpNext) {
        entry->mpValue->MatchesMask(names);
    }
    for (AnimationMixerValueInfo* entry = mpPendingHead; entry != nullptr; entry = entry->mpNext) {
        entry->mpValue->MatchesMask(names);
    }
}

void AnimationMixer<SkeletonPose>::AddMixerValue(PlaybackController* controller,
                                                 Ptr<AnimationValueInterfaceBase>& value) {
    AddPoseValue(controller, value, HandleBase(), UnitBoneWeights);
}

void AnimationMixer<SkeletonPose>::AddPoseValue(PlaybackController* controller,
                                                Ptr<AnimationValueInterfaceBase>& value,
                                                const HandleBase& transitionMap, const float* weights) {
    // The caller's pointer is cleared before the first return, so it ends null on each path; from
    // here on this method must store the value or release it.
    AnimationValueInterfaceBase* taken = value.Get();
    value = nullptr;
    if (taken == nullptr || controller == nullptr) {
        ReleaseMixerChildValue(taken);
        return;
    }
    if (weights == nullptr) {
        weights = UnitBoneWeights;
    }
    // Compares type descriptions by address. Values of other types keep their full weight table
    // and become entries of their own.
    if (taken->GetValueClassDescription() != GetMetaClassDescription<Transform>()) {
        Ptr<AnimationValueInterfaceBase> entry(taken);
        AnimationMixerBase::AddMixerValue(controller, entry, transitionMap, weights);
        return;
    }
    // One bone of a controller's skeleton animation: it joins that controller's compound.
    taken->RefreshIfNeeded();
    // The additive state and the mode bit are part of the lookup along with the controller, so
    // values that differ in either are not gathered through the same lookup.
    const bool additive = taken->IsAdditive();
    const bool modeBit = (taken->mFlags & eValueFlag_MixMode2) != 0;
    // A Transform value drives one bone, so just the first weight counts; it is stored with the
    // value inside the compound.
    const float contribution = weights[0];
    MetaClassDescription* compoundType = GetMetaClassDescription<SkeletonPoseCompoundValue>();
    AnimationMixerValueInfo* found = FindValueInfo(controller, additive, modeBit);
    // The entry found may be another kind of value from the same controller, so the type is
    // checked before the cast.
    if (found != nullptr && found->mpValue != nullptr &&
        found->mpValue->GetObjectMetaClassDescription() == compoundType) {
        auto* compound = static_cast<SkeletonPoseCompoundValue*>(found->mpValue);
        // AddValue also returns true for a value it ignored, so Contains decides who owns it. With
        // a contribution of 0 the value is ignored and not held, and must be released here; one
        // that was held already must not be, or the compound would keep a dead pointer.
        if (!compound->AddValue(taken, contribution) || !compound->Contains(taken)) {
            ReleaseMixerChildValue(taken);
        }
        return;
    }
    // From the size-class pool (null when it has no room).
    auto* compound = new SkeletonPoseCompoundValue();
    if (compound == nullptr) {
        ReleaseMixerChildValue(taken);
        return;
    }
    compound->mName = mName;
    compound->SetValueKind(8);
    // eValueFlag_Owned makes the mixer delete the compound when its entry is released. The mix
    // mode bits are copied from the first value, so the compound is mixed in the same mode.
    compound->mFlags |= eValueFlag_Owned | (taken->mFlags & (eValueFlag_MixMode1 | eValueFlag_MixMode2));
    if (additive) {
        compound->mFlags |= eValueFlag_Additive;
    }
    if (!compound->AddValue(taken, contribution) || !compound->Contains(taken)) {
        ReleaseMixerChildValue(taken);
    }
    Ptr<AnimationValueInterfaceBase> entry(compound);
    // Unit weights are passed because the value's own weight is already stored in the compound,
    // and passing it again would apply it twice. The transition map comes from the value that
    // created the compound; those of values joining later are not used.
    AnimationMixerBase::AddMixerValue(controller, entry, transitionMap, UnitBoneWeights);
}

const float* AnimationMixer<SkeletonPose>::EntryTable(AnimationMixerValueInfo* entry,
                                                      const Skeleton& skeleton, int32_t bones,
                                                      SkeletonPoseScratch& scratch) {
    const float* weights = entry->mpWeights != nullptr ? entry->mpWeights : UnitBoneWeights;
    // Unit weights need no remapping and are recognised by address, so a caller's table filled
    // with ones still takes the longer way.
    if (weights == UnitBoneWeights || skeleton.mJointRemap.empty()) {
        return weights;
    }
    auto* table = static_cast<float*>(scratch.Alloc(static_cast<uint64_t>(bones) * sizeof(float)));
    if (table == nullptr) {
        return UnitBoneWeights;
    }
    for (int32_t b = 0; b < bones; ++b) {
        // Weights are indexed by the full skeleton's joints. If mJointRemap[2] is 7, table[2]
        // takes weights[7]; bones beyond the remap's end, or with a source out of range, get 0.
        // The table lives in the scratch and must not outlast it.
        const int32_t source =
            b < static_cast<int32_t>(skeleton.mJointRemap.size()) ? skeleton.mJointRemap[b] : -1;
        table[b] = source >= 0 && source < kUnitBoneWeightCount ? weights[source] : 0.0f;
    }
    return table;
}

void AnimationMixer<SkeletonPose>::EntryFactors(AnimationMixerValueInfo* entry, const Skeleton& skeleton,
                                                int32_t bones, float c, float* factor) {
    for (int32_t b = 0; b < bones; ++b) {
        factor[b] = c;
    }
    // Each factor is c already, and the map is consulted just for a transition in progress; at 0
    // or 1 the factors stay uniform.
    if (!(c > 0.0f && c < 1.0f) || entry->mhTransitionMap.IsEmpty() ||
        entry->mhTransitionMap.GetTypeDescription() != GetMetaClassDescription<TransitionMap>() ||
        !entry->mhTransitionMap.EnsureLoaded()) {
        return;
    }
    auto* map = static_cast<TransitionMap*>(entry->mhTransitionMap.GetObject());
    if (map == nullptr) {
        return;
    }
    // The pose may hold more bones than the skeleton has entries, and those extra bones keep the
    // plain factor c.
    const int32_t joints = std::min(bones, skeleton.mEntries.GetSize());
    for (int32_t j = 0; j < joints; ++j) {
        const Map<Symbol, float>& groups = skeleton.mEntries[j].mResourceGroupMembership;
        TransitionMap::TransitionMapInfo* best = nullptr;
        for (auto& [group, info] : map->mTransitionRemappers) {
            const auto member = groups.find(group);
            // A joint counts as a member of a group from a membership of 0.5 upward.
            if (member == groups.end() || member->second < 0.5f) {
                continue;
            }
            // The highest group priority wins. The comparison is strict, so among equal priorities
            // the first in map order stays.
            if (best == nullptr || info.miGroupPriority > best->miGroupPriority) {
                best = &info;
            }
        }
        if (best != nullptr) {
            factor[j] = best->Remap(c);
        }
    }
}

void AnimationMixer<SkeletonPose>::ComputeValue(void* outPointer, PlaybackController*, float,
                                                const float* contributions) {
    auto& out = *static_cast<SkeletonPose*>(outPointer);
    // Must come before the entry count and the list head are read, since refreshing can change
    // both.
    RefreshIfNeeded();
    if (miActiveCount == 0 || mpActiveHead == nullptr || out.mpSkeleton == nullptr ||
        out.mpTransforms == nullptr) {
        return;
    }
    if (contributions == nullptr) {
        contributions = UnitBoneWeights;
    }
    if (miActiveCount > 1) {
        ComputeSeveral(out, contributions);
        return;
    }
    AnimationMixerValueInfo* entry = mpActiveHead;
    PlaybackController* controller = entry->mpController.Get();
    if ((mFlags & eValueFlag_SkipPausedControllers) != 0 && MixerPass::IsPausedForMix(controller)) {
        return;
    }
    const int32_t n = out.miBoneCount;
    SkeletonPoseScratch scratch;
    const float c = MixerPass::ControllerWeight(controller, MixerPass::UseOwnContribution());
    const float* table = EntryTable(entry, *out.mpSkeleton, n, scratch);
    // One allocation holds two arrays of n floats, the factors first and the final weights behind
    // them.
    auto* factor = static_cast<float*>(scratch.Alloc(static_cast<uint64_t>(n) * 2 * sizeof(float)));
    if (factor == nullptr) {
        return;
    }
    float* w = factor + n;
    EntryFactors(entry, *out.mpSkeleton, n, c, factor);
    for (int32_t b = 0; b < n; ++b) {
        w[b] = contributions[b] * table[b] * factor[b];
    }
    // The table is the contributions of this value alone, and a remapped one lives in this
    // pass's scratch: the caller's pointer comes back once the value is computed.
    const float* const callerContributions = out.mpBoneContributions;
    out.mpBoneContributions = table;
    {
        InPoseMixScope inMix(controller, true);
        entry->mpValue->ComputeValue(&out, controller, controller->mCurrentTime, w);
    }
    out.mpBoneContributions = callerContributions;
    // The formula moves from 1, where lower priorities pass untouched, toward a times the additive
    // mix, by the entry's table and factor. With a = 0.5, a mix of 1 and table * factor = 0.5, the
    // result is 1 + 0.5 * (0.5 - 1) = 0.75. At full coverage and a mix of 1 there is nothing to
    // change, so the loop is skipped.
    if (out.mpAdditiveBoneWeights != nullptr &&
        (out.mAdditiveCoverage != SkeletonPose::ePoseCoverage_Full || controller->mAdditiveMix != 1.0f)) {
        for (int32_t b = 0; b < n; ++b) {
            float& a = out.mpAdditiveBoneWeights[b];
            a = 1.0f + table[b] * factor[b] * (a * controller->mAdditiveMix - 1.0f);
        }
        out.mAdditiveCoverage = out.CoverageFor(SumOf(out.mpAdditiveBoneWeights, n), out.mAdditiveCoverage);
    }
}

// ComputeSeveral's work, on the stack of one call: entries of one priority form a group whose
// weighted average becomes a layer; the layers, highest priority first, are blended over each
// other from the lowest up. Entries at or above the lowest additive priority also fold their
// additive parts into the output's, region by region of priority (P accumulated, F the group's).
struct AnimationMixer<SkeletonPose>::SeveralMix {
    AnimationMixer<SkeletonPose>& mMixer;
    SkeletonPose& mOut;
    const float* mpContributions;
    const int32_t n;
    const Skeleton& mSkeleton;
    const bool mbSkipPaused;
    const bool mbSumContributions;
    const bool mbUseOwn;
    // Members are initialised in order of declaration: n must stay above this line and mLaneBytes
    // below it, because each is computed from the one before.
    const uint64_t mBoneBytes;
    const uint64_t mLaneBytes;

    SkeletonPoseScratch mScratch;
    Layer* mpLayers = nullptr;
    SkeletonPose* mpGroup = nullptr;
    // Per-bone work arrays: the group's weight sum, the entry's factors and weights, and the
    // additive region's P and F.
    float* mpGroupSum = nullptr;
    float* mpFactor = nullptr;
    float* mpW = nullptr;
    float* mpAccumulated = nullptr;
    float* mpGroupFactor = nullptr;
    int32_t mLayerCount = 0;
    int32_t mGroupCount = 0;
    float* const mpOutWeights;

    // True while the walk is inside the additive priorities. mbRegionUsed keeps the initial answer
    // after the walk has left them, for FinishAdditiveRegion.
    bool mbInRegion = false;
    bool mbRegionUsed = false;
    // The coverage of P: Full means that lower priorities pass unscaled, None that nothing of them
    // does.
    int32_t mState = SkeletonPose::ePoseCoverage_Full;       // m
    int32_t mFactorState = SkeletonPose::ePoseCoverage_Full; // the state of F
    bool mbFirstFolded = false;
    bool mbStopped = false;

    SeveralMix(AnimationMixer<SkeletonPose>& mixer, SkeletonPose& out, const float* contributions)
        : mMixer(mixer), mOut(out), mpContributions(contributions), n(out.miBoneCount),
          mSkeleton(*out.mpSkeleton), mbSkipPaused((mixer.mFlags & eValueFlag_SkipPausedControllers) != 0),
          mbSumContributions((mixer.mFlags & eValueFlag_SumContributions) != 0),
          mbUseOwn(MixerPass::UseOwnContribution()), mBoneBytes(static_cast<uint64_t>(n) * sizeof(float)),
          mLaneBytes(mBoneBytes * kLanes), mpOutWeights(out.mpBoneWeights) {}

    // The work arrays from the scratch; false when it has no room.
    bool AllocateWork() {
        auto* work = static_cast<float*>(mScratch.Alloc(mBoneBytes * 5));
        // The active count bounds both arrays: a group holds at most one pose per entry, and a
        // layer needs at least one entry.
        mpLayers =
            static_cast<Layer*>(mScratch.Alloc(sizeof(Layer) * static_cast<uint64_t>(mMixer.miActiveCount)));
        mpGroup = static_cast<SkeletonPose*>(
            mScratch.Alloc(sizeof(SkeletonPose) * static_cast<uint64_t>(mMixer.miActiveCount)));
        if (work == nullptr || mpLayers == nullptr || mpGroup == nullptr) {
            return false;
        }
        mpGroupSum = work;
        mpFactor = work + n;
        mpW = work + 2 * n;
        mpAccumulated = work + 3 * n;
        mpGroupFactor = work + 4 * n;
        std::fill(mpGroupSum, mpGroupSum + n, 0.0f);
        // P and F start at 1, so nothing is held back until an additive part has been folded.
        std::fill(mpAccumulated, mpAccumulated + n, 1.0f);
        std::fill(mpGroupFactor, mpGroupFactor + n, 1.0f);
        // The head has the highest priority, so if it lies below the lowest additive priority, no
        // later entry reaches the region either.
        mbInRegion = mMixer.mpActiveHead->mpController->mPriority >= mMixer.miLowestAdditivePriority;
        mbRegionUsed = mbInRegion && mOut.mpAdditiveTransforms != nullptr;
        mbInRegion = mbRegionUsed;
        return true;
    }

    // Every entry, group by group of priority, until a full layer outside the additive region
    // (or with nothing left to fold) stops the walk.
    void MixEntries() {
        int32_t priority = mMixer.mpActiveHead->mpController->mPriority;
        for (AnimationMixerValueInfo* entry = mMixer.mpActiveHead; entry != nullptr && !mbStopped;
             entry = entry->mpNext) {
            PlaybackController* controller = entry->mpController.Get();
            if (controller->mPriority != priority) {
                if (mbInRegion) {
                    // Must run before FinishGroup, whose stop test reads the mState updated here.
                    RegionPriorityChange();
                }
                FinishGroup();
                if (mbStopped) {
                    break;
                }
                priority = controller->mPriority;
                // The region is left only after the group has been finished, so a full layer that
                // ends the region is still tested as one inside it.
                if (mbInRegion && priority < mMixer.miLowestAdditivePriority) {
                    mbInRegion = false;
                }
            }
            if (mbSkipPaused && MixerPass::IsPausedForMix(controller)) {
                continue;
            }
            MixEntry(entry, controller);
        }
        // The last group has no change of priority after it, so it is closed here.
        if (!mbStopped) {
            FinishGroup();
        }
    }

    // One entry computed into the group's next pose, its additive part folded in.
    void MixEntry(AnimationMixerValueInfo* entry, PlaybackController* controller) {
        const float c = MixerPass::ControllerWeight(controller, mbUseOwn);
        const float* table = EntryTable(entry, mSkeleton, n, mScratch);
        EntryFactors(entry, mSkeleton, n, c, mpFactor);
        for (int32_t b = 0; b < n; ++b) {
            mpW[b] = mpContributions[b] * table[b] * mpFactor[b];
        }
        // mGroupCount moves on only when the pose has coverage, so the slot of an entry without
        // any is used again by the next one.
        SkeletonPose& temp = mpGroup[mGroupCount];
        temp.Init(mOut.mpSkeleton);
        temp.Allocate(mScratch, mbInRegion);
        if (temp.mpTransforms == nullptr) {
            return;
        }
        temp.mpBoneContributions = table;
        {
            // The flag is raised only while additive parts can still pass; once P is 0 on each
            // bone it is left as found.
            InPoseMixScope inMix(controller, mbInRegion && mState != SkeletonPose::ePoseCoverage_None);
            entry->mpValue->ComputeValue(&temp, controller, controller->mCurrentTime, mpW);
        }
        // Folding comes before the coverage test, so an entry with an additive part but no main
        // pose still counts. An ordinary value is folded too when its controller's additive mix is
        // not 1.
        if (mbInRegion && temp.mpAdditiveTransforms != nullptr &&
            (entry->mpValue->IsAdditive() || controller->mAdditiveMix != 1.0f)) {
            FoldAdditive(temp, controller->mAdditiveMix, table);
        }
        if (temp.mCoverage != SkeletonPose::ePoseCoverage_None) {
            for (int32_t b = 0; b < n; ++b) {
                mpGroupSum[b] += temp.mpBoneWeights[b];
            }
            ++mGroupCount;
        }
    }

    // temp's additive part (at additive mix k) folded into the output's: the first one copied,
    // the later ones composed on, scaled by P while the region is not fully covered.
    void FoldAdditive(const SkeletonPose& temp, float k, const float* table) {
        for (int32_t b = 0; b < n; ++b) {
            // The same formula as for a single entry: k = 1, an additive weight of 0.25 and factor
            // * table = 0.5 give 1 - 0.75 * 0.5 = 0.625.
            const float f = 1.0f + (k * temp.mpAdditiveBoneWeights[b] - 1.0f) * mpFactor[b] * table[b];
            if (!mbFirstFolded) {
                // The first part needs no scaling by P: F changes only in this method, so P is
                // still 1 on each bone.
                mpGroupFactor[b] = f;
                SkeletonPose::SetBoneTransform(mOut.mpAdditiveTransforms, b,
                                               SkeletonPose::GetBoneTransform(temp.mpAdditiveTransforms, b));
            } else {
                // Within one priority the strongest reduction wins and the factors are not
                // multiplied: 0.625 and 0.8 leave 0.625. Multiplying happens between priorities.
                mpGroupFactor[b] = std::min(mpGroupFactor[b], f);
                const Transform current = SkeletonPose::GetBoneTransform(mOut.mpAdditiveTransforms, b);
                Transform added = SkeletonPose::GetBoneTransform(temp.mpAdditiveTransforms, b);
                if (mState != SkeletonPose::ePoseCoverage_Full) {
                    added = ScaleTransform(added, mpAccumulated[b]);
                }
                SkeletonPose::SetBoneTransform(mOut.mpAdditiveTransforms, b, current.Compose(added));
            }
        }
        // Set after the loop, so that each bone of the first pose takes the copying branch.
        mbFirstFolded = true;
        mFactorState = FreshCoverage(mpGroupFactor, n);
    }

    // The finished group becomes a layer; the stop test follows.
    void FinishGroup() {
        // A group whose entries were paused or had no coverage adds no layer.
        if (mGroupCount == 0) {
            return;
        }
        Layer& layer = mpLayers[mLayerCount++];
        layer.mpLanes = static_cast<float*>(mScratch.Alloc(mLaneBytes));
        layer.mpWeights = static_cast<float*>(mScratch.Alloc(mBoneBytes));
        if (layer.mpLanes == nullptr || layer.mpWeights == nullptr) {
            --mLayerCount;
            mGroupCount = 0;
            return;
        }
        bool allFull = true;
        for (int32_t b = 0; b < n; ++b) {
            // Normalises the group per bone: weights of 0.6 and 0.2 sum to 0.8 and become shares
            // of 0.75 and 0.25. A bone with no weight gets zero lanes instead of a division by
            // zero.
            const float r = 1.0f / std::max(mpGroupSum[b], kMixGuard);
            const SkeletonPose& first = mpGroup[0];
            const float h0 = first.mpBoneWeights[b] * r;
            float lane[kLanes];
            for (int32_t c = 0; c < kLanes; ++c) {
                lane[c] = first.mpTransforms[LaneIndex(b, c)] * h0;
            }
            float weight = first.mpBoneWeights[b];
            for (int32_t i = 1; i < mGroupCount; ++i) {
                const SkeletonPose& pose = mpGroup[i];
                // The layer's weight is the largest in the group, not the sum, so the example
                // above yields 0.6 and two half-weighted poses do not count as a full one.
                weight = std::max(weight, pose.mpBoneWeights[b]);
                const float h = pose.mpBoneWeights[b] * r;
                for (int32_t c = 0; c < 3; ++c) {
                    lane[c] += h * pose.mpTransforms[LaneIndex(b, c)];
                }
                float dot = 0.0f;
                for (int32_t c = 3; c < kLanes; ++c) {
                    dot += lane[c] * h * pose.mpTransforms[LaneIndex(b, c)];
                }
                // Each further rotation is flipped into the hemisphere of the sum so far;
                // otherwise q and -q would cancel although they mean the same rotation.
                const float s = dot >= 0.0f ? 1.0f : -1.0f;
                for (int32_t c = 3; c < kLanes; ++c) {
                    lane[c] += s * h * pose.mpTransforms[LaneIndex(b, c)];
                }
            }
            for (int32_t c = 0; c < kLanes; ++c) {
                layer.mpLanes[LaneIndex(b, c)] = lane[c];
            }
            layer.mpWeights[b] = weight;
            // Cleared for the next group, which adds to the same array.
            mpGroupSum[b] = 0.0f;
        }
        for (int32_t i = 0; i < mGroupCount; ++i) {
            allFull = allFull && mpGroup[i].mCoverage == SkeletonPose::ePoseCoverage_Full;
        }
        layer.mCoverage = allFull ? SkeletonPose::ePoseCoverage_Full : SkeletonPose::ePoseCoverage_Partial;
        mGroupCount = 0;
        if (layer.mCoverage == SkeletonPose::ePoseCoverage_Full) {
            mOut.mCoverage = SkeletonPose::ePoseCoverage_Full;
            std::memcpy(mpOutWeights, layer.mpWeights, mBoneBytes);
            // Lower priorities are hidden by a full layer, but the walk goes on while they may
            // still add to the additive part.
            if (!mbInRegion || mState == SkeletonPose::ePoseCoverage_None) {
                mbStopped = true;
            }
        } else {
            mOut.mCoverage = SkeletonPose::ePoseCoverage_Partial;
            for (int32_t b = 0; b < n; ++b) {
                // Builds the largest weight over the layers, which BlendSkeletonPoseLayer later
                // divides by. It starts from what the output held on entry.
                mpOutWeights[b] = std::max(mpOutWeights[b], layer.mpWeights[b]);
            }
        }
    }

    // The additive region's step at a change of priority: F folded into P.
    void RegionPriorityChange() {
        if (mFactorState == SkeletonPose::ePoseCoverage_None) {
            // P is set to exact zeros, as the state None also covers tiny remainders within the
            // tolerance.
            std::fill(mpAccumulated, mpAccumulated + n, 0.0f);
            std::fill(mpGroupFactor, mpGroupFactor + n, 1.0f);
            mFactorState = SkeletonPose::ePoseCoverage_Full;
            mState = SkeletonPose::ePoseCoverage_None;
        } else if (mFactorState == SkeletonPose::ePoseCoverage_Partial) {
            for (int32_t b = 0; b < n; ++b) {
                // Reductions of successive priorities multiply: P = 0.5 and F = 0.5 leave 0.25 for
                // those below. F then returns to 1 for the next group.
                mpAccumulated[b] *= mpGroupFactor[b];
                mpGroupFactor[b] = 1.0f;
            }
            mFactorState = SkeletonPose::ePoseCoverage_Full;
            mState = FreshCoverage(mpAccumulated, n);
        }
    }

    // The output's additive weights: F times P.
    void FinishAdditiveRegion() {
        if (mbRegionUsed && mOut.mpAdditiveBoneWeights != nullptr) {
            for (int32_t b = 0; b < n; ++b) {
                // The last group in the region may not have been followed by a change of priority,
                // so its F can still be outside P. If it was folded already, F is 1 and the
                // product is P.
                mOut.mpAdditiveBoneWeights[b] = mpGroupFactor[b] * mpAccumulated[b];
            }
            mOut.mAdditiveCoverage =
                mOut.CoverageFor(SumOf(mOut.mpAdditiveBoneWeights, n), mOut.mAdditiveCoverage);
        }
    }

    // Combine the layers, lowest priority first.
    void CombineLayers() {
        if (mLayerCount == 0) {
            return;
        }
        // The walk goes down in priority, so the last layer made is the lowest and forms the base.
        // With no layers the output's transforms stay as they were.
        const Layer& lowest = mpLayers[mLayerCount - 1];
        std::memcpy(mOut.mpTransforms, lowest.mpLanes, mLaneBytes);
        if (mLayerCount == 1) {
            std::memcpy(mpOutWeights, lowest.mpWeights, mBoneBytes);
            return;
        }
        // mpW is free again once the walk is over. The sums need an array of their own because
        // mpOutWeights must keep its values as the divisor throughout the blend.
        float* running = mpW; // R
        std::memcpy(running, lowest.mpWeights, mBoneBytes);
        for (int32_t j = mLayerCount - 2; j >= 0; --j) {
            BlendSkeletonPoseLayer(mOut.mpTransforms, mpLayers[j].mpLanes, mpLayers[j].mpWeights,
                                   mpOutWeights, running, n, mbSumContributions);
        }
        // With summed contributions this stores the sum over the layers, which can exceed 1;
        // otherwise it stores the largest weight.
        std::memcpy(mpOutWeights, running, mBoneBytes);
    }
};

void AnimationMixer<SkeletonPose>::ComputeSeveral(SkeletonPose& out, const float* contributions) {
    SeveralMix mix(*this, out, contributions);
    if (!mix.AllocateWork()) {
        return;
    }
    // The walk must come first, since the two later steps read the layers, P and F that it leaves.
    // If the work arrays cannot be allocated, the output is left unchanged.
    mix.MixEntries();
    mix.FinishAdditiveRegion();
    mix.CombineLayers();
}
