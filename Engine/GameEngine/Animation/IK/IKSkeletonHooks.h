// IKSkeletonHooks: the narrow way by which the animation-constraint module and the IK animation
// objects reach a skeleton instance's IK skeleton without knowing the solver's types. The
// solver's registration installs the hooks; a hook left null stands for "no IK skeleton":
// nothing is set up, no chain solver is made and no joint transform is given.
//
// IKChainSolver: the interface of a solver that moves one joint chain towards a goal, which an
// IK skeleton may hand to the chain IK objects. The particle skeleton hands out none.
//
// Invariant: the hooks are plain function pointers, set at start-up before any agent is set up.
// Threads: main thread only (set at start-up, called during agent set-up and the animation
// update).
#pragma once

#include "Core/Math/Transform.h"
#include "Core/Symbol.h"

#include <cstdint>

class SkeletonInstance;

class IKChainSolver {
public:
    virtual ~IKChainSolver() = default;
    // The goal of the chain's end joint, in the frame of the chain's root parent, and the same
    // goal in the world when it is known (else the goal again).
    virtual void SetGoal(const Transform& goal, const Transform& worldGoal) = 0;
    // Forgets the chain's history (the playback went back in time).
    virtual void Reset() = 0;
};

struct IKSkeletonHooks {
    // Creates the instance's IK skeleton, binds it to the instance and sets up its constraints
    // from the agent's joint keys; does nothing when the instance has one already.
    void (*mpSetUpSkeleton)(SkeletonInstance* instance) = nullptr;
    // A chain solver for the count joints from the joint named *joint upwards, owned by the
    // caller (deleted through its destructor); null when the IK skeleton has none to give.
    IKChainSolver* (*mpCreateChainSolver)(SkeletonInstance* instance, const Symbol* joint, int32_t count,
                                          bool flag) = nullptr;
    // The solved transform of the joint named *joint into out; false when the IK skeleton has
    // none (out is then untouched).
    bool (*mpGetJointTransform)(SkeletonInstance* instance, const Symbol* joint, Transform& out) = nullptr;

    // The process's hooks.
    static IKSkeletonHooks& Get();
};
