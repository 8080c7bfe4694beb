/*
 * Lays out, clears and addresses the four-bone lane buffers that animation values write a pose
 * into, and supplies the memory for them. A pose goes through Init, which fixes the padded bone
 * count, then Allocate, which carves one scratch block into parts and calls Reset to clear them.
 * Reset can run again later on the same block. The block comes from a SkeletonPoseScratch, so the
 * pose's pointers are good only while that object lives.
 */
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"

#include "Animation/UnitBoneWeights.h"
#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"

#include <cstring>

namespace {

constexpr float kPoseCoverageEpsilon = 1e-6f;

} // namespace

// --- SkeletonPoseScratch ---

SkeletonPoseScratch::~SkeletonPoseScratch() {
    for (int32_t i = 0; i < mHeapBlockCount; ++i) {
        EngineHeap::Free(mHeapBlocks[i]);
    }
    while (mpOverflow != nullptr) {
        // The link sits inside the block itself, so it is read before the block is freed.
        void* next = *static_cast<void**>(mpOverflow);
        EngineHeap::Free(mpOverflow);
        mpOverflow = next;
    }
}

void* SkeletonPoseScratch::Alloc(uint64_t bytes) {
    if (void* block = ThreadScratchScopeAlloc(mScope, bytes, 16)) {
        return block;
    }
    if (mHeapBlockCount < kMaxHeapBlocks) {
        void* block = EngineHeap::Alloc(bytes, 16);
        if (block != nullptr) {
            mHeapBlocks[mHeapBlockCount++] = block;
        }
        return block;
    }
    // Past the fixed slots a block carries the chain link in a 16-byte header.
    auto* block = static_cast<unsigned char*>(EngineHeap::Alloc(bytes + 16, 16));
    if (block == nullptr) {
        return nullptr;
    }
    *reinterpret_cast<void**>(block) = mpOverflow;
    mpOverflow = block;
    return block + 16;
}

// --- SkeletonPose ---

void SkeletonPose::DescribeMeta(MetaClassBuilder<SkeletonPose>& meta) {
    // Reflection sees one opaque word: nothing is serialized or compared.
    meta.DefaultObjectFunctions().Flags(MetaFlag_NotSerialized);
}

void SkeletonPose::Init(Skeleton* skeleton) {
    mpTransforms = nullptr;
    mpAdditiveTransforms = nullptr;
    mpBoneWeights = nullptr;
    mpAdditiveBoneWeights = nullptr;
    mpBlock = nullptr;
    mbBlockHasAdditive = false;
    mpBoneContributions = UnitBoneWeights;
    const int32_t bones = skeleton != nullptr ? skeleton->mEntries.GetSize() : 0;
    // Rounds up to whole groups of four: 5 bones give 8, 8 stay 8, and a null skeleton gives 0.
    miBoneCount = (bones + 3) & ~3;
    mCoverage = ePoseCoverage_None;
    mAdditiveCoverage = ePoseCoverage_Full;
    mpSkeleton = skeleton;
}

void SkeletonPose::Allocate(SkeletonPoseScratch& scratch, bool additive) {
    // Seven transform floats plus one weight per bone: 8 bones take 8 * 8 * 4 = 256 bytes, or 512
    // with the additive part.
    const uint64_t perPart = static_cast<uint64_t>(miBoneCount) * (kLanesPerGroup + 1) * sizeof(float);
    mpBlock = static_cast<float*>(scratch.Alloc(additive ? perPart * 2 : perPart));
    mbBlockHasAdditive = additive && mpBlock != nullptr;
    if (mpBlock == nullptr) {
        mpTransforms = nullptr;
        mpBoneWeights = nullptr;
        mpAdditiveTransforms = nullptr;
        mpAdditiveBoneWeights = nullptr;
        return;
    }
    mpTransforms = mpBlock;
    mpBoneWeights = mpTransforms + miBoneCount * kLanesPerGroup;
    Reset(additive);
}

void SkeletonPose::Reset(bool additive) {
    mAdditiveCoverage = ePoseCoverage_Full;
    mpBoneContributions = UnitBoneWeights;
    mCoverage = ePoseCoverage_None;
    if (mpTransforms == nullptr) {
        return;
    }
    const size_t lanes = static_cast<size_t>(miBoneCount) * kLanesPerGroup;
    std::memset(mpTransforms, 0, lanes * sizeof(float));
    std::memset(mpBoneWeights, 0, static_cast<size_t>(miBoneCount) * sizeof(float));
    // A block taken without the additive part has no room for it, so asking for it here drops it
    // instead of writing past the end.
    if (!additive || !mbBlockHasAdditive) {
        mpAdditiveTransforms = nullptr;
        mpAdditiveBoneWeights = nullptr;
        return;
    }
    // For 8 bones the float offsets are: main lanes 0, main weights 56, additive lanes 64,
    // additive weights 120.
    mpAdditiveTransforms = mpBoneWeights + miBoneCount;
    mpAdditiveBoneWeights = mpAdditiveTransforms + lanes;
    std::memset(mpAdditiveTransforms, 0, lanes * sizeof(float));
    for (int32_t group = 0; group < miBoneCount / 4; ++group) {
        // Lane 6 is rotation w; setting it to 1 over the zeroed lanes makes four identity
        // rotations at once.
        float* w = mpAdditiveTransforms + group * 4 * kLanesPerGroup + 6 * 4;
        w[0] = w[1] = w[2] = w[3] = 1.0f;
    }
    for (int32_t bone = 0; bone < miBoneCount; ++bone) {
        mpAdditiveBoneWeights[bone] = 1.0f;
    }
}

Transform SkeletonPose::GetBoneTransform(const float* lanes, int32_t bone) {
    // Bone 5 is element 1 of group 1, so its base is 28 + 1 = 29; x is then at 29, y at 33 and
    // rotation w at 53.
    const float* group = lanes + (bone / 4) * 4 * kLanesPerGroup + (bone % 4);
    return Transform(Quaternion(group[12], group[16], group[20], group[24]),
                     Vector3(group[0], group[4], group[8]));
}

void SkeletonPose::SetBoneTransform(float* lanes, int32_t bone, const Transform& transform) {
    float* group = lanes + (bone / 4) * 4 * kLanesPerGroup + (bone % 4);
    group[0] = transform.mTrans.x;
    group[4] = transform.mTrans.y;
    group[8] = transform.mTrans.z;
    group[12] = transform.mRot.x;
    group[16] = transform.mRot.y;
    group[20] = transform.mRot.z;
    group[24] = transform.mRot.w;
}

int32_t SkeletonPose::CoverageFor(float weightSum, int32_t current) const {
    // The sum is held against the padded count: 5 bones of weight 1 sum to 5 against 8, which is
    // partial.
    if (weightSum >= static_cast<float>(miBoneCount) - kPoseCoverageEpsilon) {
        return ePoseCoverage_Full;
    }
    return weightSum > kPoseCoverageEpsilon ? ePoseCoverage_Partial : current;
}
