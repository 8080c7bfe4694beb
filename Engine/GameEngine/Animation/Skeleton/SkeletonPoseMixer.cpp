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

constexpr float kMixGuard = 1e-6f;
constexpr int32_t kLanes = SkeletonPose::kLanesPerGroup;

// Lane element offset of component c (0..6: translation x, y, z, rotation x, y, z, w) of bone b.
inline int32_t LaneIndex(int32_t bone, int32_t component) {
    return (bone / 4) * 4 * kLanes + component * 4 + (bone % 4);
}

// The coverage of weights: Full, Partial or None, from nothing.
int32_t FreshCoverage(const float* weights, int32_t n) {
    float sum = 0.0f;
    for (int32_t b = 0; b < n; ++b) {
        sum += weights[b];
    }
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
        mbWasSet = (controller->mFlags & PlaybackController::eControllerFlag_InPoseMix) != 0;
        if (set) {
            controller->mFlags |= PlaybackController::eControllerFlag_InPoseMix;
        }
    }
    ~InPoseMixScope() {
        if (mbWasSet) {
            mpController->mFlags |= PlaybackController::eControllerFlag_InPoseMix;
        } else {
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
    if (request->mFlag == 0) {
        request->mpResult = new (std::nothrow) AnimationMixer<SkeletonPose>();
    }
    return MetaOpResult_Succeed;
}

MetaOperationDescription gCreatePoseMixer{MetaOperation_CreateAnimMixer, &CreatePoseMixer, nullptr};

} // namespace

struct AnimationMixer<SkeletonPose>::Layer {
    float* mpLanes = nullptr;
    float* mpWeights = nullptr;
    int32_t mCoverage = SkeletonPose::ePoseCoverage_None;
};

void BlendSkeletonPoseLayer(float* lanes, const float* layerLanes, const float* layerWeights,
                            const float* outWeights, float* running, int32_t bones, bool sumContributions) {
    const Float4 guard = Float4::Splat(kMixGuard);
    const Float4 one = Float4::Splat(1.0f);
    for (int32_t group = 0; group < bones / 4; ++group) {
        const int32_t b = group * 4;
        const Float4 q = Float4::Load(layerWeights + b);
        Float4 f;
        if (sumContributions) {
            const Float4 r = Float4::Max(Float4::Load(running + b) + q, guard);
            r.Store(running + b);
            f = q / r;
        } else {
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
    AnimationValueInterfaceBase* taken = value.Get();
    value = nullptr;
    if (taken == nullptr || controller == nullptr) {
        ReleaseMixerChildValue(taken);
        return;
    }
    if (weights == nullptr) {
        weights = UnitBoneWeights;
    }
    if (taken->GetValueClassDescription() != GetMetaClassDescription<Transform>()) {
        Ptr<AnimationValueInterfaceBase> entry(taken);
        AnimationMixerBase::AddMixerValue(controller, entry, transitionMap, weights);
        return;
    }
    // One bone of a controller's skeleton animation: it joins that controller's compound.
    taken->RefreshIfNeeded();
    const bool additive = taken->IsAdditive();
    const bool modeBit = (taken->mFlags & eValueFlag_MixMode2) != 0;
    const float contribution = weights[0];
    MetaClassDescription* compoundType = GetMetaClassDescription<SkeletonPoseCompoundValue>();
    AnimationMixerValueInfo* found = FindValueInfo(controller, additive, modeBit);
    if (found != nullptr && found->mpValue != nullptr &&
        found->mpValue->GetObjectMetaClassDescription() == compoundType) {
        auto* compound = static_cast<SkeletonPoseCompoundValue*>(found->mpValue);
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
    compound->mFlags |= eValueFlag_Owned | (taken->mFlags & (eValueFlag_MixMode1 | eValueFlag_MixMode2));
    if (additive) {
        compound->mFlags |= eValueFlag_Additive;
    }
    if (!compound->AddValue(taken, contribution) || !compound->Contains(taken)) {
        ReleaseMixerChildValue(taken);
    }
    Ptr<AnimationValueInterfaceBase> entry(compound);
    AnimationMixerBase::AddMixerValue(controller, entry, transitionMap, UnitBoneWeights);
}

const float* AnimationMixer<SkeletonPose>::EntryTable(AnimationMixerValueInfo* entry,
                                                      const Skeleton& skeleton, int32_t bones,
                                                      SkeletonPoseScratch& scratch) {
    const float* weights = entry->mpWeights != nullptr ? entry->mpWeights : UnitBoneWeights;
    if (weights == UnitBoneWeights || skeleton.mJointRemap.empty()) {
        return weights;
    }
    auto* table = static_cast<float*>(scratch.Alloc(static_cast<uint64_t>(bones) * sizeof(float)));
    if (table == nullptr) {
        return UnitBoneWeights;
    }
    for (int32_t b = 0; b < bones; ++b) {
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
    if (!(c > 0.0f && c < 1.0f) || entry->mhTransitionMap.IsEmpty() ||
        entry->mhTransitionMap.GetTypeDescription() != GetMetaClassDescription<TransitionMap>() ||
        !entry->mhTransitionMap.EnsureLoaded()) {
        return;
    }
    auto* map = static_cast<TransitionMap*>(entry->mhTransitionMap.GetObject());
    if (map == nullptr) {
        return;
    }
    const int32_t joints = std::min(bones, skeleton.mEntries.GetSize());
    for (int32_t j = 0; j < joints; ++j) {
        const Map<Symbol, float>& groups = skeleton.mEntries[j].mResourceGroupMembership;
        TransitionMap::TransitionMapInfo* best = nullptr;
        for (auto& [group, info] : map->mTransitionRemappers) {
            const auto member = groups.find(group);
            if (member == groups.end() || member->second < 0.5f) {
                continue;
            }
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
    if (out.mpAdditiveBoneWeights != nullptr &&
        (out.mAdditiveCoverage != SkeletonPose::ePoseCoverage_Full || controller->mAdditiveMix != 1.0f)) {
        for (int32_t b = 0; b < n; ++b) {
            float& a = out.mpAdditiveBoneWeights[b];
            a = 1.0f + table[b] * factor[b] * (a * controller->mAdditiveMix - 1.0f);
        }
        out.mAdditiveCoverage = out.CoverageFor(SumOf(out.mpAdditiveBoneWeights, n), out.mAdditiveCoverage);
    }
}

void AnimationMixer<SkeletonPose>::ComputeSeveral(SkeletonPose& out, const float* contributions) {
    const int32_t n = out.miBoneCount;
    const Skeleton& skeleton = *out.mpSkeleton;
    const bool skipPaused = (mFlags & eValueFlag_SkipPausedControllers) != 0;
    const bool sumContributions = (mFlags & eValueFlag_SumContributions) != 0;
    const bool useOwn = MixerPass::UseOwnContribution();
    const uint64_t boneBytes = static_cast<uint64_t>(n) * sizeof(float);
    const uint64_t laneBytes = boneBytes * kLanes;

    SkeletonPoseScratch scratch;
    // Per-bone work arrays: the group's weight sum, the entry's factors and weights, and the
    // additive region's P and F.
    auto* work = static_cast<float*>(scratch.Alloc(boneBytes * 5));
    auto* layers = static_cast<Layer*>(scratch.Alloc(sizeof(Layer) * static_cast<uint64_t>(miActiveCount)));
    auto* group = static_cast<SkeletonPose*>(
        scratch.Alloc(sizeof(SkeletonPose) * static_cast<uint64_t>(miActiveCount)));
    if (work == nullptr || layers == nullptr || group == nullptr) {
        return;
    }
    float* groupSum = work;
    float* factor = work + n;
    float* w = work + 2 * n;
    float* accumulated = work + 3 * n; // P
    float* groupFactor = work + 4 * n; // F
    std::fill(groupSum, groupSum + n, 0.0f);
    std::fill(accumulated, accumulated + n, 1.0f);
    std::fill(groupFactor, groupFactor + n, 1.0f);
    int32_t layerCount = 0;
    int32_t groupCount = 0;
    float* const outWeights = out.mpBoneWeights;

    bool inRegion = mpActiveHead->mpController->mPriority >= miLowestAdditivePriority;
    const bool regionUsed = inRegion && out.mpAdditiveTransforms != nullptr;
    inRegion = regionUsed;
    int32_t state = SkeletonPose::ePoseCoverage_Full;       // m
    int32_t factorState = SkeletonPose::ePoseCoverage_Full; // the state of F
    bool firstFolded = false;
    bool stopped = false;

    // The finished group becomes a layer; the stop test follows.
    const auto finishGroup = [&]() {
        if (groupCount == 0) {
            return;
        }
        Layer& layer = layers[layerCount++];
        layer.mpLanes = static_cast<float*>(scratch.Alloc(laneBytes));
        layer.mpWeights = static_cast<float*>(scratch.Alloc(boneBytes));
        if (layer.mpLanes == nullptr || layer.mpWeights == nullptr) {
            --layerCount;
            groupCount = 0;
            return;
        }
        bool allFull = true;
        for (int32_t b = 0; b < n; ++b) {
            const float r = 1.0f / std::max(groupSum[b], kMixGuard);
            const SkeletonPose& first = group[0];
            const float h0 = first.mpBoneWeights[b] * r;
            float lane[kLanes];
            for (int32_t c = 0; c < kLanes; ++c) {
                lane[c] = first.mpTransforms[LaneIndex(b, c)] * h0;
            }
            float weight = first.mpBoneWeights[b];
            for (int32_t i = 1; i < groupCount; ++i) {
                const SkeletonPose& pose = group[i];
                weight = std::max(weight, pose.mpBoneWeights[b]);
                const float h = pose.mpBoneWeights[b] * r;
                for (int32_t c = 0; c < 3; ++c) {
                    lane[c] += h * pose.mpTransforms[LaneIndex(b, c)];
                }
                float dot = 0.0f;
                for (int32_t c = 3; c < kLanes; ++c) {
                    dot += lane[c] * h * pose.mpTransforms[LaneIndex(b, c)];
                }
                const float s = dot >= 0.0f ? 1.0f : -1.0f;
                for (int32_t c = 3; c < kLanes; ++c) {
                    lane[c] += s * h * pose.mpTransforms[LaneIndex(b, c)];
                }
            }
            for (int32_t c = 0; c < kLanes; ++c) {
                layer.mpLanes[LaneIndex(b, c)] = lane[c];
            }
            layer.mpWeights[b] = weight;
            groupSum[b] = 0.0f;
        }
        for (int32_t i = 0; i < groupCount; ++i) {
            allFull = allFull && group[i].mCoverage == SkeletonPose::ePoseCoverage_Full;
        }
        layer.mCoverage = allFull ? SkeletonPose::ePoseCoverage_Full : SkeletonPose::ePoseCoverage_Partial;
        groupCount = 0;
        if (layer.mCoverage == SkeletonPose::ePoseCoverage_Full) {
            out.mCoverage = SkeletonPose::ePoseCoverage_Full;
            std::memcpy(outWeights, layer.mpWeights, boneBytes);
            if (!inRegion || state == SkeletonPose::ePoseCoverage_None) {
                stopped = true;
            }
        } else {
            out.mCoverage = SkeletonPose::ePoseCoverage_Partial;
            for (int32_t b = 0; b < n; ++b) {
                outWeights[b] = std::max(outWeights[b], layer.mpWeights[b]);
            }
        }
    };
    // The additive region's step at a change of priority.
    const auto regionPriorityChange = [&]() {
        if (factorState == SkeletonPose::ePoseCoverage_None) {
            std::fill(accumulated, accumulated + n, 0.0f);
            std::fill(groupFactor, groupFactor + n, 1.0f);
            factorState = SkeletonPose::ePoseCoverage_Full;
            state = SkeletonPose::ePoseCoverage_None;
        } else if (factorState == SkeletonPose::ePoseCoverage_Partial) {
            for (int32_t b = 0; b < n; ++b) {
                accumulated[b] *= groupFactor[b];
                groupFactor[b] = 1.0f;
            }
            factorState = SkeletonPose::ePoseCoverage_Full;
            state = FreshCoverage(accumulated, n);
        }
    };

    int32_t priority = mpActiveHead->mpController->mPriority;
    for (AnimationMixerValueInfo* entry = mpActiveHead; entry != nullptr && !stopped; entry = entry->mpNext) {
        PlaybackController* controller = entry->mpController.Get();
        if (controller->mPriority != priority) {
            if (inRegion) {
                regionPriorityChange();
            }
            finishGroup();
            if (stopped) {
                break;
            }
            priority = controller->mPriority;
            if (inRegion && priority < miLowestAdditivePriority) {
                inRegion = false;
            }
        }
        if (skipPaused && MixerPass::IsPausedForMix(controller)) {
            continue;
        }
        const float c = MixerPass::ControllerWeight(controller, useOwn);
        const float* table = EntryTable(entry, skeleton, n, scratch);
        EntryFactors(entry, skeleton, n, c, factor);
        for (int32_t b = 0; b < n; ++b) {
            w[b] = contributions[b] * table[b] * factor[b];
        }
        SkeletonPose& temp = group[groupCount];
        temp.Init(out.mpSkeleton);
        temp.Allocate(scratch, inRegion);
        if (temp.mpTransforms == nullptr) {
            continue;
        }
        temp.mpBoneContributions = table;
        {
            InPoseMixScope inMix(controller, inRegion && state != SkeletonPose::ePoseCoverage_None);
            entry->mpValue->ComputeValue(&temp, controller, controller->mCurrentTime, w);
        }
        if (inRegion && temp.mpAdditiveTransforms != nullptr &&
            (entry->mpValue->IsAdditive() || controller->mAdditiveMix != 1.0f)) {
            const float k = controller->mAdditiveMix;
            for (int32_t b = 0; b < n; ++b) {
                const float f = 1.0f + (k * temp.mpAdditiveBoneWeights[b] - 1.0f) * factor[b] * table[b];
                if (!firstFolded) {
                    groupFactor[b] = f;
                    SkeletonPose::SetBoneTransform(
                        out.mpAdditiveTransforms, b,
                        SkeletonPose::GetBoneTransform(temp.mpAdditiveTransforms, b));
                } else {
                    groupFactor[b] = std::min(groupFactor[b], f);
                    const Transform current = SkeletonPose::GetBoneTransform(out.mpAdditiveTransforms, b);
                    Transform added = SkeletonPose::GetBoneTransform(temp.mpAdditiveTransforms, b);
                    if (state != SkeletonPose::ePoseCoverage_Full) {
                        added = ScaleTransform(added, accumulated[b]);
                    }
                    SkeletonPose::SetBoneTransform(out.mpAdditiveTransforms, b, current.Compose(added));
                }
            }
            firstFolded = true;
            factorState = FreshCoverage(groupFactor, n);
        }
        if (temp.mCoverage != SkeletonPose::ePoseCoverage_None) {
            for (int32_t b = 0; b < n; ++b) {
                groupSum[b] += temp.mpBoneWeights[b];
            }
            ++groupCount;
        }
    }
    if (!stopped) {
        finishGroup();
    }
    if (regionUsed && out.mpAdditiveBoneWeights != nullptr) {
        for (int32_t b = 0; b < n; ++b) {
            out.mpAdditiveBoneWeights[b] = groupFactor[b] * accumulated[b];
        }
        out.mAdditiveCoverage = out.CoverageFor(SumOf(out.mpAdditiveBoneWeights, n), out.mAdditiveCoverage);
    }
    if (layerCount == 0) {
        return;
    }
    // Combine the layers, lowest priority first.
    const Layer& lowest = layers[layerCount - 1];
    std::memcpy(out.mpTransforms, lowest.mpLanes, laneBytes);
    if (layerCount == 1) {
        std::memcpy(outWeights, lowest.mpWeights, boneBytes);
        return;
    }
    float* running = w; // R
    std::memcpy(running, lowest.mpWeights, boneBytes);
    for (int32_t j = layerCount - 2; j >= 0; --j) {
        BlendSkeletonPoseLayer(out.mpTransforms, layers[j].mpLanes, layers[j].mpWeights, outWeights, running,
                               n, sumContributions);
    }
    std::memcpy(outWeights, running, boneBytes);
}
