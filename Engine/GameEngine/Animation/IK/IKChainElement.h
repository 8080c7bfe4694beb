// IKChainElement: one end joint of the solver's chain tree (the root, the trunk, the pelvis, the
// hands and the feet) with the goal its joint must reach in this solve. The bone-length
// constraint reads the goal, the second goal (the goal as it stood after the reach clamp) and
// the optional linked element, and appends parent corrections to the element's list.
//
// Invariant: links point at elements of the same solver; the corrections belong to one solve
// (the capture empties them). Lifetime: owned by the IK skeleton. Threads: main thread only.
#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"

#include <vector>

struct SklNodeData;

// A correction a bone-length constraint recorded for its parent instead of applying it.
struct IKCorrection {
    Quaternion mRotation;
    Vector3 mPosition;
};

struct IKChainElement {
    IKChainElement* mpParent = nullptr;
    IKChainElement* mpNextSibling = nullptr;
    IKChainElement* mpFirstChild = nullptr;
    // When set, this element's joint is pulled straight to this element's second goal instead
    // of towards its goal by the constraint weight; null when none.
    IKChainElement* mpLinked = nullptr;
    SklNodeData* mpJoint = nullptr;
    SklNodeData* mpTopJoint = nullptr;
    Transform mGoal;
    Transform mSecondGoal;
    std::vector<IKCorrection> mCorrections;

    // Checks the element's own links: its children name it as their parent, and it is neither
    // its own parent, sibling nor link (that the links stay within one solver is the solver's
    // check, ParticleIKSkeleton::Validate).
    void Validate() const;
};
