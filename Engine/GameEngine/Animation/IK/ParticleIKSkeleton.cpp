#include "GameEngine/Animation/IK/ParticleIKSkeleton.h"

#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"

RootKey* ParticleIKSkeleton::GetRootKey(const ParticleIKNode* node) {
    NodeKey* key = GetNodeKey(node);
    return key != nullptr ? key->AsRootKey() : nullptr;
}
JointKey* ParticleIKSkeleton::GetJointKey(const ParticleIKNode* node) {
    NodeKey* key = GetNodeKey(node);
    return key != nullptr ? key->AsJointKey() : nullptr;
}
PivotJointKey* ParticleIKSkeleton::GetPivotJointKey(const ParticleIKNode* node) {
    NodeKey* key = GetNodeKey(node);
    return key != nullptr ? key->AsPivotJointKey() : nullptr;
}
BallJointKey* ParticleIKSkeleton::GetBallJointKey(const ParticleIKNode* node) {
    NodeKey* key = GetNodeKey(node);
    return key != nullptr ? key->AsBallJointKey() : nullptr;
}
HingeJointKey* ParticleIKSkeleton::GetHingeJointKey(const ParticleIKNode* node) {
    NodeKey* key = GetNodeKey(node);
    return key != nullptr ? key->AsHingeJointKey() : nullptr;
}
BallTwistJointKey* ParticleIKSkeleton::GetBallTwistJointKey(const ParticleIKNode* node) {
    NodeKey* key = GetNodeKey(node);
    return key != nullptr ? key->AsBallTwistJointKey() : nullptr;
}
LinkedBallTwistJointKey* ParticleIKSkeleton::GetLinkedBallTwistJointKey(const ParticleIKNode* node) {
    NodeKey* key = GetNodeKey(node);
    return key != nullptr ? key->AsLinkedBallTwistJointKey() : nullptr;
}
PlaceableBallTwistJointKey* ParticleIKSkeleton::GetPlaceableBallTwistJointKey(const ParticleIKNode* node) {
    NodeKey* key = GetNodeKey(node);
    return key != nullptr ? key->AsPlaceableBallTwistJointKey() : nullptr;
}

void ParticleIKSkeleton::SetFrameTime(float seconds) {
    mFrameTime = seconds;
    mReciprocalFrameTime = seconds > 1e-6f ? 1.0f / seconds : 0.0f;
}

void ParticleIKSkeleton::BuildNodeNameTable(SkeletonInstance* instance) {
    mNodeNameTable[0] = -1;
    mbNodeNameTableBuilt = true;
    if (instance == nullptr) {
        return;
    }
    // The enumeration's names match the joint names as symbols (case-insensitive).
    Symbol names[kIKPlacementNodeCount];
    for (int32_t value = 1; value < kIKPlacementNodeCount; ++value) {
        names[value] = Symbol(kIKPlacementNodeNames[value].mpName);
    }
    for (int32_t joint = 0; joint < instance->GetJointCount(); ++joint) {
        const SklNodeData* entry = instance->GetNodeEntry(joint);
        if (entry == nullptr || !entry->mpNode) {
            continue;
        }
        for (int32_t value = 1; value < kIKPlacementNodeCount; ++value) {
            if (names[value] == entry->mpNode->mName) {
                mNodeNameTable[value] = joint;
            }
        }
    }
}

int32_t ParticleIKSkeleton::MapNodeName(int32_t value) const {
    if (!mbNodeNameTableBuilt || value <= 0 || value >= kIKPlacementNodeCount) {
        return -1;
    }
    return mNodeNameTable[value];
}
