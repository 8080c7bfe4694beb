// SkeletonPose: the record a skeleton mixer and its pose values compute into: per bone a main
// transform with a weight, and optionally an additive transform with an additive weight, laid
// out for one Skeleton in lanes of four bones so blends run four bones at a time.
//
// Lane layout of mpTransforms and mpAdditiveTransforms: for each group of four bones, seven
// lanes of four floats: translation x, y, z, rotation x, y, z, w. Bone i is element i % 4 of
// group i / 4. miBoneCount is the skeleton's bone count rounded up to a multiple of four (the
// padding bones keep weight 0).
//
// SkeletonPoseScratch: where pose buffers come from: the calling thread's scratch area for the
// life of the scratch object, or the engine heap when the area is missing or full (freed when
// the scratch object goes). Scratch objects nest like the scopes they hold.
//
// Coverage rule (every writer): with S the sum of the weights written, the coverage becomes
// ePoseCoverage_Full when S >= miBoneCount - 1e-6, else ePoseCoverage_Partial when S > 1e-6;
// otherwise it stays as it was.
//
// Threads: a pose and its scratch belong to the thread that computes them.
#pragma once

#include "Core/Math/Transform.h"
#include "Core/Thread/ThreadScratch.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class Skeleton;

class SkeletonPoseScratch {
public:
    SkeletonPoseScratch() = default;
    // Frees the heap blocks taken; the scope then releases the scratch blocks.
    ~SkeletonPoseScratch();
    SkeletonPoseScratch(const SkeletonPoseScratch&) = delete;
    SkeletonPoseScratch& operator=(const SkeletonPoseScratch&) = delete;

    // bytes bytes aligned to 16, living as long as this object; null only when the engine heap
    // refuses too.
    void* Alloc(uint64_t bytes);

private:
    static constexpr int32_t kMaxHeapBlocks = 32;
    ThreadScratchScope mScope;
    void* mHeapBlocks[kMaxHeapBlocks] = {};
    int32_t mHeapBlockCount = 0;
    // Heap blocks past the fixed slots, chained through their first word.
    void* mpOverflow = nullptr;
};

struct SkeletonPose {
    enum Coverage : int32_t {
        ePoseCoverage_None = 0,
        ePoseCoverage_Full = 1,
        ePoseCoverage_Partial = 2,
    };
    static constexpr int32_t kLanesPerGroup = 7;

    static void DescribeMeta(MetaClassBuilder<SkeletonPose>& meta);

    // Binds the pose to skeleton: no buffers, unit contributions, coverage none, additive
    // coverage full.
    void Init(Skeleton* skeleton);
    // Takes the buffers from scratch and clears them (see Reset).
    void Allocate(SkeletonPoseScratch& scratch, bool additive);
    // Main lanes and weights zeroed, coverage none, unit contributions; the additive part
    // (when kept) all identity with weights 1, else dropped.
    void Reset(bool additive);

    static Transform GetBoneTransform(const float* lanes, int32_t bone);
    static void SetBoneTransform(float* lanes, int32_t bone, const Transform& transform);
    // The coverage the rule gives for weightSum, starting from current.
    int32_t CoverageFor(float weightSum, int32_t current) const;
    // Writes a value's result for joint at contribution c: for an additive value its share c of
    // the transform (the rotation slerped from the identity, the translation scaled) into the
    // additive lanes when the pose keeps them; otherwise the transform with weight c, c added to
    // weightSum. Called once per joint and value: inline.
    void WriteJointResult(int32_t joint, const Transform& transform, float c, bool additive,
                          float& weightSum) {
        if (additive) {
            if (mpAdditiveTransforms != nullptr) {
                SetBoneTransform(mpAdditiveTransforms, joint,
                                 Transform(Quaternion::Slerp(Quaternion::Identity, transform.mRot, c),
                                           transform.mTrans * c));
            }
        } else {
            SetBoneTransform(mpTransforms, joint, transform);
            mpBoneWeights[joint] = c;
            weightSum += c;
        }
    }
    // The coverage after a value's WriteJointResult calls: none for an additive value (its part
    // is the additive lanes), else the rule's for weightSum.
    void FinishJointResults(bool additive, float weightSum) {
        mCoverage = additive ? ePoseCoverage_None : CoverageFor(weightSum, mCoverage);
    }

    float* mpTransforms = nullptr;
    float* mpAdditiveTransforms = nullptr;
    const float* mpBoneContributions = nullptr;
    float* mpBoneWeights = nullptr;
    float* mpAdditiveBoneWeights = nullptr;
    int32_t miBoneCount = 0;
    int32_t mCoverage = ePoseCoverage_None;
    int32_t mAdditiveCoverage = ePoseCoverage_Full;
    Skeleton* mpSkeleton = nullptr;
    // The block Allocate took main lanes and weights from (kept for Reset with additive).
    float* mpBlock = nullptr;
    bool mbBlockHasAdditive = false;
};
ENGINE_TYPE_NAME(SkeletonPose);
