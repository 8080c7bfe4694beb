// IKSkeleton: what a skeleton instance asks of its inverse-kinematics solver. The instance owns
// at most one (made on first request) and calls Solve once per full pose update, after the
// mixers have posed the joint nodes and before the skinning matrices are built; its destructor
// calls ReleaseNodeKeys and then deletes the solver.
//
// The base does nothing: the particle solver (ParticleIKSkeleton) is the one implementation.
// Lifetime: owned by its skeleton instance. Threads: main thread only.
#pragma once

#include "Core/Math/Transform.h"
#include "Core/Symbol.h"
#include "GameEngine/Animation/IK/IKSkeletonHooks.h"

#include <cstdint>

class SkeletonInstance;

class IKSkeleton {
public:
    IKSkeleton() = default;
    IKSkeleton(const IKSkeleton&) = delete;
    IKSkeleton& operator=(const IKSkeleton&) = delete;
    virtual ~IKSkeleton() = default;

    // Binds the solver to instance (the one that owns it).
    virtual void SetSkeletonInstance(SkeletonInstance* /*instance*/) {}
    // Removes the node-key callbacks the solver registered on the instance's agent.
    virtual void ReleaseNodeKeys(SkeletonInstance* /*instance*/) {}
    // A new solver for the chain of jointCount joints from *joint up; null when the skeleton
    // has none (the particle skeleton never has).
    virtual IKChainSolver* CreateChainSolver(const Symbol* /*joint*/, int32_t /*jointCount*/, bool /*flag*/) {
        return nullptr;
    }
    // One frame of solving.
    virtual void Solve() {}
    // Fills out with the solved transform of the joint; false (out untouched) when it cannot.
    virtual bool GetJointTransform(const Symbol* /*joint*/, Transform& /*out*/) { return false; }
};
