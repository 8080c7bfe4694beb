// AnimationMixer<SkeletonPose>: the mixer that blends everything animating one skeleton: whole
// pose values, the per-controller compounds of per-bone Transform values, procedural poses. Its
// pass writes a SkeletonPose: per bone a main transform with a weight and an additive transform
// with an additive weight.
//
// The pass: one active entry computes straight into the output. Several are walked by
// descending priority; entries of one priority form a group, each computed into a temporary
// pose; a group becomes a layer (weights normalised by the group's per-bone sum); a full layer
// stops the walk (nothing of lower priority is computed); the layers are then blended from the
// lowest up by each layer's weight over the accumulated weight (or, with
// eValueFlag_SumContributions, over the running sum). Entries at or above the lowest additive
// priority fold their additive parts into the output's additive part, tracking per bone how much
// of the lower priorities still passes (the accumulated factor P and the group factor F).
//
// Each entry's per-bone weight is contributions x its table (UnitBoneWeights or the caller's,
// remapped for a subset skeleton) x its transition-map factor (by the joint's resource groups).
// All temporary poses come from one scratch object per pass (SkeletonPoseScratch).
//
// Lifetime: made through the SkeletonPose description's mixer operation (heap), owned by its
// holder. Procedural pose values that blend inputs of their own derive from it. Threads: main thread only.
#pragma once

#include "GameEngine/Animation/Mixing/AnimationMixer.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"

class AnimationMixerValueInfo;
class Skeleton;
class SkeletonPoseScratch;

template <>
class AnimationMixer<SkeletonPose> : public AnimationMixerBase {
public:
    AnimationMixer() = default;
    ~AnimationMixer() override = default;

    static void DescribeMeta(MetaClassBuilder<AnimationMixer<SkeletonPose>>& meta);

    void MatchesMask(Set<Symbol>& names) override;
    MetaClassDescription* GetValueClassDescription() override;
    // out is a SkeletonPose bound to a skeleton with buffers (the additive part when any entry
    // mixes additively); contribution holds one weight per bone. The controller and time are
    // not used: each entry plays at its own controller's time.
    void ComputeValue(void* out, PlaybackController* controller, float time,
                      const float* contribution) override;
    void AddMixerValue(PlaybackController* controller, Ptr<AnimationValueInterfaceBase>& value) override;
    // Takes value (the pointer ends null): a Transform value joins its controller's compound
    // (made on first use); anything else becomes an entry with weights (UnitBoneWeights when
    // null).
    void AddPoseValue(PlaybackController* controller, Ptr<AnimationValueInterfaceBase>& value,
                      const HandleBase& transitionMap, const float* weights);

private:
    struct Layer;
    // The entry's per-bone table for skeleton (bones from scratch when it must be remapped).
    static const float* EntryTable(AnimationMixerValueInfo* entry, const Skeleton& skeleton, int32_t bones,
                                   SkeletonPoseScratch& scratch);
    // Fills factor with the entry's transition-map factor per bone for contribution c.
    static void EntryFactors(AnimationMixerValueInfo* entry, const Skeleton& skeleton, int32_t bones, float c,
                             float* factor);
    void ComputeSeveral(SkeletonPose& out, const float* contributions);
    // ComputeSeveral's phases, on the stack of one call (SkeletonPoseMixer.cpp).
    struct SeveralMix;
};

// One step of the layer blend: blends a layer (its lanes and per-bone weights) over the lanes
// accumulated so far, four bones at a time (bones is a multiple of four). Per bone the factor
// f is the layer's weight over the larger of outWeights and 1e-6, or, with sumContributions,
// over the running sum (running += weight, at least 1e-6); translations lerp by f; rotations
// lerp by f from the accumulated rotation (negated when its dot product with the layer's is
// negative) and are normalised; running keeps the largest weight (or the sum).
void BlendSkeletonPoseLayer(float* lanes, const float* layerLanes, const float* layerWeights,
                            const float* outWeights, float* running, int32_t bones, bool sumContributions);

// The mixer operation of the SkeletonPose description (start-up).
void InstallSkeletonPoseMixerOperation();
