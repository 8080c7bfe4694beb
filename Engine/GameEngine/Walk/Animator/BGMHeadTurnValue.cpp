/*
 * Computes a skeleton pose that affects a single joint, from the walk animator's state at the
 * moment of the call. ComputeValue first asks the freewalk manager whether algorithmic turning is
 * on, then finds the joint through the cached lookup, and writes a transform, a joint weight and a
 * coverage flag. Coverage is set on every path past the null check, so a mixer can tell from it
 * whether the pose contributes. The walk animator pointer must be set beforehand, or the result is
 * always no coverage.
 */
#include "GameEngine/Walk/Animator/BGMHeadTurnValue.h"

#include "Animation/UnitBoneWeights.h"
#include "Core/Math/MathConstants.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManager.h"
#include "GameEngine/Animation/BlendGraph/BlendGraphManagerInst.h"
#include "GameEngine/Animation/Skeleton/Skeleton.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Animation/Skeleton/SkeletonPose.h"
#include "GameEngine/Animation/Skeleton/SklNodeData.h"
#include "GameEngine/Walk/Animator/WalkAnimator.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"

namespace {

using BGM = BlendGraphManagerInst;

// Kind 3 values are single joints; the head turn is a whole pose otherwise.
constexpr uint8_t kJointKind = 3;
// A joint whose weight is at most this takes nothing.
constexpr float kJointWeightFloor = 0.00001f;
constexpr float kWeightFloor = 0.000001f;

} // namespace

BGM_HeadTurn_Value::BGM_HeadTurn_Value() : mJointName("Neck") {}

MetaClassDescription* BGM_HeadTurn_Value::GetValueClassDescription() {
    return GetValueKindByte() == kJointKind ? GetMetaClassDescription<Transform>()
                                            : GetMetaClassDescription<SkeletonPose>();
}

MetaClassDescription* BGM_HeadTurn_Value::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<BGM_HeadTurn_Value>();
}

int32_t BGM_HeadTurn_Value::ResolveJointIndex(const Skeleton* skeleton) {
    if (skeleton == nullptr) {
        return -1;
    }
    // A failed search is cached too, so a skeleton without the joint is not searched again on
    // every pose. Changing mJointName alone does not refresh the index; only a different serial or
    // a zero stamp does.
    if (mJointIndexStamp == 0 || mJointIndexStamp != skeleton->GetSerial()) {
        mJointIndexStamp = skeleton->GetSerial();
        mJointIndex = skeleton->FindEntryIndex(mJointName);
    }
    return mJointIndex;
}

void BGM_HeadTurn_Value::ComputeValue(void* out, PlaybackController*, float, const float* contribution) {
    if (out == nullptr) {
        return;
    }
    auto& pose = *static_cast<SkeletonPose*>(out);
    const WalkAnimator* walker = mpWalkAnimator;
    const BlendGraphManager* manager =
        walker != nullptr ? walker->GetModeManager(BGM::eMode_Freewalk) : nullptr;
    // Only the coverage is written here; the pose's transforms and weights keep whatever they
    // held.
    if (manager == nullptr || !manager->mbUseAlgorithmicHeadTurn) {
        pose.mCoverage = SkeletonPose::ePoseCoverage_None;
        return;
    }
    const BGM* graph = walker->GetModeGraph(BGM::eMode_Freewalk);
    const int32_t state = graph != nullptr ? graph->GetState() : BGM::eState_Inactive;
    // A non-zero weight keeps the turn applied after the graph leaves these states, so it can fade
    // rather than snap back.
    const bool applies = state == BGM::eState_Looping || state == BGM::eState_StopScheduled ||
                         walker->GetHeadTurnWeight() != 0.0f;
    const int32_t index = ResolveJointIndex(pose.mpSkeleton);
    const float* weights = contribution != nullptr ? contribution : UnitBoneWeights;
    // The index tests must come before weights[index], since -1 or an index past the pose would
    // read outside the array.
    const bool writable = index >= 0 && index < pose.miBoneCount && pose.mpTransforms != nullptr &&
                          pose.mpBoneWeights != nullptr && weights[index] > kJointWeightFloor;
    if (!applies) {
        if (writable) {
            SkeletonPose::SetBoneTransform(pose.mpTransforms, index, Transform());
            pose.mpBoneWeights[index] = 0.0f;
        }
        pose.mCoverage = SkeletonPose::ePoseCoverage_None;
        return;
    }
    Transform turn;
    // The angle is in degrees and its sign is flipped: 90 becomes about -1.571 radians.
    turn.mRot.SetEuler(0.0f, walker->GetHeadTurnAngle() * -kRadiansPerDegree, 0.0f);
    if (mpSkeletonInstance != nullptr) {
        if (SklNodeData* neck = mpSkeletonInstance->FindNodeEntry(mJointName)) {
            // The whole transform is written, so the joint's current translation is carried along
            // with the rotation.
            turn.mTrans = neck->mCurrentTranslation;
        }
    }
    float weight = walker->GetHeadTurnWeight();
    if (!writable) {
        weight = 0.0f;
    } else {
        SkeletonPose::SetBoneTransform(pose.mpTransforms, index, turn);
        // A head-turn weight of 0.5 on a joint contributing 0.5 gives 0.25, hence partial coverage
        // below.
        weight *= weights[index];
        pose.mpBoneWeights[index] = weight;
    }
    pose.mCoverage =
        weight >= kWeightFloor ? SkeletonPose::ePoseCoverage_Partial : SkeletonPose::ePoseCoverage_None;
}

// The value is made at run time from the walk animator's state: it stores nothing.
void BGM_HeadTurn_Value::DescribeMeta(MetaClassBuilder<BGM_HeadTurn_Value>& meta) {
    meta.DefaultObjectFunctions()
        .Base<AnimatedValueInterface<Transform>>()
        .Operation<MetaOperation_Serialize, &Meta::SucceedWithoutEffect>();
}
