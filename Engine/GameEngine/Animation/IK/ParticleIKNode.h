// ParticleIKNode: the inverse-kinematics mirror of one skeleton joint. Nodes form an intrusive
// tree (parent, first child, siblings; a new child goes to the front of its parent's list) and
// keep a local transform relative to the parent plus a lazily computed global transform. Each
// node knows its joint's bone class (IKBoneClass bits chosen from the joint name) and points at
// its joint's NodeKey, a value in the agent's property set or the shared default key.
//
// Invariant: a node's global transform is valid (eState_GlobalValid) or recomputable from its
// valid-or-recomputable ancestors; every local write clears the valid bit of the node and of
// every descendant that has it (InvalidateGlobal stops at a node already invalid, whose subtree
// is then invalid too).
//
// Node keys: BindNodeKey looks the joint's key up in the property set (through its parents) and
// registers a ParticleIKNodeKeyCallback that re-points the node when the key's value changes;
// RefreshNodeKey takes the key afresh from the set, which the solver does when a solve starts, so
// a node never reads a value the set has replaced or freed. A value of a class that is not a key
// class leaves the node on the default key.
//
// Lifetime: nodes are owned by the IK skeleton (one array, never moved while linked); links and
// key pointers are not owned. Threads: main thread only.
#pragma once

#include "Core/Delegate/FunctionBase.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector3.h"
#include "Core/Symbol.h"

#include <cstdint>

class NodeKey;
class PropertySet;

// Bone classes of joints, by name (ParticleIKNode::ClassifyBone).
enum IKBoneClass : uint32_t {
    eIKBoneLeft = 0x1,
    eIKBoneRight = 0x2,
    eIKBoneHead = 0x10,
    eIKBoneNeck2 = 0x20,
    eIKBoneNeck = 0x40,
    eIKBoneSpine4 = 0x80,
    eIKBoneSpine = 0x100,
    eIKBoneRoot = 0x200,
    eIKBonePelvis = 0x400,
    eIKBoneShoulder = 0x800,
    eIKBoneArm = 0x1000,
    eIKBoneElbow = 0x2000,
    eIKBoneWrist = 0x4000,
    eIKBoneForearm = 0x8000,
    eIKBoneLeg = 0x10000,
    eIKBoneKnee = 0x20000,
    eIKBoneAnkle = 0x40000,
    eIKBoneFinger = 0x100000,
    eIKBoneThumb = 0x200000,
    eIKBoneEye = 0x400000,
    eIKBoneAuxA = 0x800000,
    eIKBoneAuxB = 0x1000000,
    eIKBoneUnclassified = 0x80000000,
};

// Joints whose rotation turns when a child joint is moved (shoulder, elbow, leg, knee).
inline constexpr uint32_t kIKSwingJoints = eIKBoneShoulder | eIKBoneElbow | eIKBoneLeg | eIKBoneKnee;
// Every class but the second auxiliary class and unclassified joints (forearm bones and the first
// auxiliary class count).
inline constexpr uint32_t kIKClassifiedMask = 0xF7FFF0;

// Names of joints known only by their hash.
inline constexpr Symbol kJoint_Forearm_L{0x8D34033F3C66877Cull};
inline constexpr Symbol kJoint_Forearm_R{0xB5BD12D8ED945AD4ull};
inline constexpr Symbol kJoint_AuxA_C1{0x7EE3EEF90FBEF803ull};
inline constexpr Symbol kJoint_AuxA_C2{0xD670B32BCE921B9Dull};
inline constexpr Symbol kJoint_AuxA_L{0x7AFAD1027970FC5Dull};
inline constexpr Symbol kJoint_AuxA_R{0x4273C0E5A88221F5ull};
inline constexpr Symbol kJoint_AuxB_L1{0x5DA17E06EC7CA7B4ull};
inline constexpr Symbol kJoint_AuxB_L2{0x6EB71FCAAA29B36Dull};
inline constexpr Symbol kJoint_AuxB_L3{0x33B22528663AB1D6ull};
inline constexpr Symbol kJoint_AuxB_R1{0x65286FE13D8E7A1Cull};
inline constexpr Symbol kJoint_AuxB_R2{0x563E0E2D7BDB6EC5ull};
inline constexpr Symbol kJoint_AuxB_R3{0x0B3B34CFB7C86C7Eull};
// The node-key property key of joints the name table does not know.
inline constexpr Symbol kNodeKey_Unknown{0xA336A89CA02CD65Aull};

class ParticleIKNode {
public:
    enum State : uint32_t {
        eState_Solved = 0x1,              // the pose was copied in this solve
        eState_GlobalValid = 0x2,         // mGlobal is current
        eState_PreviousTransform = 0x10,  // mPreviousRotation and mPreviousPosition hold
        eState_PreviousVelocity = 0x20,   // mPreviousVelocity holds
        eState_PreviousBendWorld = 0x100, // mPreviousBendRate[frame] holds, per frame
        eState_PreviousBendRoot = 0x200,
        eState_PreviousBendParent = 0x400,
        eState_PreviousTwistWorld = 0x1000, // mPreviousTwistRate[frame] holds, per frame
        eState_PreviousTwistRoot = 0x2000,
        eState_PreviousTwistParent = 0x4000,
    };

    // Points at the default key until bound.
    ParticleIKNode();
    // Nodes are linked by address: copying one would copy links that do not point at it.
    ParticleIKNode(const ParticleIKNode&) = delete;
    ParticleIKNode& operator=(const ParticleIKNode&) = delete;

    // --- Transforms (globals are made current when read) ---
    void UpdateGlobal();
    const Transform& GetGlobal() {
        if ((mState & eState_GlobalValid) == 0) {
            UpdateGlobal();
        }
        return mGlobal;
    }
    const Vector3& GetGlobalPosition() { return GetGlobal().mTrans; }
    const Quaternion& GetGlobalRotation() { return GetGlobal().mRot; }
    const Transform& GetLocal() const { return mLocal; }
    // The local rotation becomes normalise(conjugate(parent global rotation) * q), or
    // normalise(q) without a parent.
    void SetGlobalRotation(const Quaternion& q);
    // The local translation becomes the point p in the parent's frame, or p without a parent.
    void SetGlobalPosition(const Vector3& p);
    // Both of the above from one transform (rotation normalised), one invalidation.
    void SetGlobalTransform(const Transform& t);
    // Writes the local rotation (normalised) or the whole local transform, then invalidates.
    void SetLocalRotation(const Quaternion& q);
    void SetLocalTransform(const Transform& t);
    void InvalidateGlobal();

    // --- Tree ---
    void SetParentPointer(ParticleIKNode* parent) { mpParent = parent; }
    // Links under parent (never null) unless that would make a cycle; see the file comment.
    void SetParent(ParticleIKNode* parent);
    void Detach();
    // True when this node is neither node nor one of node's ancestors.
    bool IsNotAncestor(const ParticleIKNode* node) const;
    ParticleIKNode* GetParent() const { return mpParent; }
    ParticleIKNode* GetFirstChild() const { return mpFirstChild; }
    ParticleIKNode* GetPrevSibling() const { return mpPrevSibling; }
    ParticleIKNode* GetNextSibling() const { return mpNextSibling; }

    // --- Classes ---
    // ORs the classes of the joint named name into the bone class.
    void ClassifyBone(const Symbol& name);
    bool Is(uint32_t classes) const { return (mBoneClass & classes) != 0; }
    bool IsSwingJoint() const { return Is(kIKSwingJoints); }
    // The class bits and the node-key property key of a joint name ("Unknown" and
    // eIKBoneUnclassified for names the table lacks).
    static uint32_t BoneClassOf(const Symbol& name);
    static Symbol NodeKeyPropertyOf(const Symbol& name);
    // The forearm bone of a wrist: the first node of its parent's child list that is not the
    // wrist and is a forearm bone; null when none (or for a node without parent).
    ParticleIKNode* FindForearm() const;
    // The first node below this one, breadth first, whose class has a bit of kIKClassifiedMask.
    ParticleIKNode* FindClassifiedDescendant() const;

    // --- Node keys ---
    // Points the node at the key of jointName in set (searched through its parents) and
    // registers the re-pointing callback; the default key when the set lacks it.
    void BindNodeKey(PropertySet* set, const Symbol& jointName);
    // Removes every callback this node registered on set.
    void UnbindNodeKey(PropertySet* set);
    // Points the node at the key's current value in set, without registering anything.
    void RefreshNodeKey(PropertySet* set, const Symbol& jointName);
    NodeKey* GetNodeKey() const { return mpNodeKey; }
    void SetNodeKey(NodeKey* key);

    // Validating builds: a valid global has a valid (or no) parent, so no valid node hangs
    // below an invalid one; and the node's children link back to it in sibling order.
    void Validate() const;

    int32_t mIndex = 0;
    uint32_t mBoneClass = 0;
    uint32_t mState = 0;

    // --- Solver history, read by the rate limits (indexes: world, root, parent) ---
    Quaternion mPreviousRotation;
    Vector3 mPreviousPosition;
    Vector3 mPreviousVelocity;
    Vector3 mPreviousBendRate[3];
    Vector3 mPreviousTwistRate[3];
    float mSolveWeight = 0.0f;

private:
    // The key of set under property, or the default key (see the file comment).
    static NodeKey* LookUpKey(PropertySet* set, const Symbol& property);
    void LinkUnder(ParticleIKNode* parent);
    // The first classified node depth levels below node, in child order; reached tells whether
    // any node lies that deep.
    static ParticleIKNode* FindClassifiedAtDepth(const ParticleIKNode* node, int32_t depth, bool& reached);

    ParticleIKNode* mpParent = nullptr;
    ParticleIKNode* mpFirstChild = nullptr;
    ParticleIKNode* mpPrevSibling = nullptr;
    ParticleIKNode* mpNextSibling = nullptr;
    NodeKey* mpNodeKey = nullptr;
    Transform mLocal;
    Transform mGlobal;
};

// The delegate that re-points a node at its key's value when the value changes. The node is
// the delegate's object, so removing the node's callbacks finds it. Values of a class that is
// not a key class point the node at the default key.
class ParticleIKNodeKeyCallback final : public FunctionBase {
public:
    ParticleIKNodeKeyCallback(ParticleIKNode* node, const MetaClassDescription* valueClass)
        : mpNode(node), mpValueClass(valueClass) {}
    ~ParticleIKNodeKeyCallback() override { mpNode = nullptr; }

    bool Equals(const FunctionBase* other) const override;
    void* GetObject() const override { return mpNode; }
    const MetaClassDescription* GetArgumentClassDescription() const override { return mpValueClass; }
    void CallTyped(void* value, const MetaClassDescription* description) override;

    ParticleIKNode* GetNode() const { return mpNode; }

private:
    ParticleIKNode* mpNode;
    const MetaClassDescription* mpValueClass;
};
