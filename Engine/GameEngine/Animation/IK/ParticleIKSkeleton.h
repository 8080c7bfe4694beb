// ParticleIKSkeleton: the particle IK solver of one skeleton instance. This part holds what the
// constraints read of it: the typed node-key accessors (which use no state of the skeleton), the
// frame time of the current solve and the table that maps the placement-node values of the
// wrist keys to joint indices.
//
// Invariant: the node-name table has kIKPlacementNodeCount entries once built, entry 0 ("world")
// is -1 and every other entry is a joint index of the bound instance (0 for names it lacks).
// Lifetime: owned by its skeleton instance; constraints keep a pointer for the instance's
// lifetime. Threads: main thread only.
#pragma once

#include "GameEngine/Animation/IK/NodeKey.h"
#include "GameEngine/Animation/IK/ParticleIKNode.h"

#include <array>
#include <cstdint>

class SkeletonInstance;

class ParticleIKSkeleton {
public:
    // The node's key and its typed downcasts; null for a null node or a key of another class.
    static NodeKey* GetNodeKey(const ParticleIKNode* node) {
        return node != nullptr ? node->GetNodeKey() : nullptr;
    }
    static RootKey* GetRootKey(const ParticleIKNode* node);
    static JointKey* GetJointKey(const ParticleIKNode* node);
    static PivotJointKey* GetPivotJointKey(const ParticleIKNode* node);
    static BallJointKey* GetBallJointKey(const ParticleIKNode* node);
    static HingeJointKey* GetHingeJointKey(const ParticleIKNode* node);
    static BallTwistJointKey* GetBallTwistJointKey(const ParticleIKNode* node);
    static LinkedBallTwistJointKey* GetLinkedBallTwistJointKey(const ParticleIKNode* node);
    static PlaceableBallTwistJointKey* GetPlaceableBallTwistJointKey(const ParticleIKNode* node);

    // The frame time of this solve (seconds) and 1 / frame time (0 when it is at most 1e-6).
    void SetFrameTime(float seconds);
    float GetFrameTime() const { return mFrameTime; }
    float GetReciprocalFrameTime() const { return mReciprocalFrameTime; }

    // Fills the node-name table from the instance's joint names (later joints of one name win;
    // names the instance lacks map to joint 0).
    void BuildNodeNameTable(SkeletonInstance* instance);
    // The joint index of a placement-node value: -1 for "world", for values outside the table
    // and before the table is built.
    int32_t MapNodeName(int32_t value) const;

private:
    float mFrameTime = 0.0f;
    float mReciprocalFrameTime = 0.0f;
    std::array<int32_t, kIKPlacementNodeCount> mNodeNameTable{};
    bool mbNodeNameTableBuilt = false;
};
