/*
 * Keeps inverse-kinematics nodes linked in a tree, derives their global transforms on demand, and
 * picks each joint's bone class and settings by name. The transform setters write only mLocal and
 * then clear the valid bit down the subtree; the next global read climbs to the nearest valid
 * ancestor, or the top, and composes back down. Order therefore matters: place a parent before a
 * child whose global pose must hold, because moving the parent later carries the child along. One
 * name table serves both classification and key choice. Binding, refreshing and the change
 * callback all fall back to the shared default key, so mpNodeKey is never null.
 */
#include "GameEngine/Animation/IK/ParticleIKNode.h"

#include "Core/Diagnostics/Check.h"
#include "GameEngine/Animation/IK/NodeKey.h"
#include "Meta/PropertySets/PropertySet.h"

#include <memory>

namespace {

// Ties one joint name to its class bits and its key property. Class and key are separate columns
// because neither gives the other: spine1, spine2 and spine3 share eIKBoneSpine yet have three
// different keys.
struct JointNameRow {
    Symbol mName;
    // A body-part bit, ORed with a side bit for paired joints: knee_L holds 0x20000 | 0x1 =
    // 0x20001, while Head holds 0x10 alone.
    uint32_t mClasses;
    Symbol mKey; // empty: the joint uses the "Unknown" key
};

// The joint names the classes and keys are chosen by; a forearm bone shares its wrist's key.
const std::vector<JointNameRow>& JointNameRows() {
    // Built on the first call and constant from then on, which lets FindJointRow hand out pointers
    // into it. Names have to stay unique, since a second row with the same name would never be
    // reached.
    static const std::vector<JointNameRow> sRows = {
        {Symbol("Head"), eIKBoneHead, Symbol("Head")},
        {Symbol("neck2"), eIKBoneNeck2, Symbol(0xC9E24E355DA9D26Dull)},
        {Symbol("Neck"), eIKBoneNeck, Symbol("Neck")},
        {Symbol("spine4"), eIKBoneSpine4, Symbol(0x13651C99D92E769Eull)},
        {Symbol("spine3"), eIKBoneSpine, Symbol(0x9D4758E02D52C1F4ull)},
        {Symbol("spine2"), eIKBoneSpine, Symbol(0xDFB7B90B84B8F767ull)},
        {Symbol("spine1"), eIKBoneSpine, Symbol(0x18A69B377E86ACD2ull)},
        {Symbol("Root"), eIKBoneRoot, Symbol("Root")},
        {Symbol("pelvis"), eIKBonePelvis, Symbol("pelvis")},
        {Symbol("shoulder_L"), eIKBoneShoulder | eIKBoneLeft, Symbol(0xD74AA096C68F217Aull)},
        {Symbol("shoulder_R"), eIKBoneShoulder | eIKBoneRight, Symbol(0xEFC3B171177DFCD2ull)},
        {Symbol("arm_L"), eIKBoneArm | eIKBoneLeft, Symbol(0x84FF29C3F28DE588ull)},
        {Symbol("arm_R"), eIKBoneArm | eIKBoneRight, Symbol(0xBC763824237F3820ull)},
        {Symbol("elbow_L"), eIKBoneElbow | eIKBoneLeft, Symbol(0x156EDAE533775862ull)},
        {Symbol("elbow_R"), eIKBoneElbow | eIKBoneRight, Symbol(0x2DE7CB02E28585CAull)},
        {Symbol("wrist_L"), eIKBoneWrist | eIKBoneLeft, Symbol(0xC65431CA3F34F038ull)},
        {kJoint_Forearm_L, eIKBoneForearm | eIKBoneLeft, Symbol(0xC65431CA3F34F038ull)},
        {Symbol("wrist_R"), eIKBoneWrist | eIKBoneRight, Symbol(0xFEDD202DEEC62D90ull)},
        {kJoint_Forearm_R, eIKBoneForearm | eIKBoneRight, Symbol(0xFEDD202DEEC62D90ull)},
        {Symbol("thumb1_L"), eIKBoneThumb | eIKBoneLeft, Symbol(0x5EF193775C8D3844ull)},
        {Symbol("thumb2_L"), eIKBoneThumb | eIKBoneLeft, Symbol(0x3AC28BD613F4110Dull)},
        {Symbol("thumb3_L"), eIKBoneThumb | eIKBoneLeft, Symbol(0x192C7C49292309CAull)},
        {Symbol("indexF1_L"), eIKBoneFinger | eIKBoneLeft, Symbol(0xB8B9A87EE8F960A8ull)},
        {Symbol("indexF2_L"), eIKBoneFinger | eIKBoneLeft, Symbol(0xDC8AB0DFA78049E1ull)},
        {Symbol("indexF3_L"), eIKBoneFinger | eIKBoneLeft, Symbol(0xFF6447409D575126ull)},
        {Symbol("middleF1_L"), eIKBoneFinger | eIKBoneLeft, Symbol(0xB1A241800BB1705Cull)},
        {Symbol("middleF2_L"), eIKBoneFinger | eIKBoneLeft, Symbol(0xD591592144C85915ull)},
        {Symbol("middleF3_L"), eIKBoneFinger | eIKBoneLeft, Symbol(0xF67FAEBE7E1F41D2ull)},
        {Symbol("ringF1_L"), eIKBoneFinger | eIKBoneLeft, Symbol(0x227B9265DB7A79A5ull)},
        {Symbol("ringF2_L"), eIKBoneFinger | eIKBoneLeft, Symbol(0x46488AC4940350ECull)},
        {Symbol("ringF3_L"), eIKBoneFinger | eIKBoneLeft, Symbol(0x65A67D5BAED4482Bull)},
        {Symbol("pinkyF1_L"), eIKBoneFinger | eIKBoneLeft, Symbol(0xF79898ECF7799CF2ull)},
        {Symbol("pinkyF2_L"), eIKBoneFinger | eIKBoneLeft, Symbol(0x93AB804DB800B5BBull)},
        {Symbol("pinkyF3_L"), eIKBoneFinger | eIKBoneLeft, Symbol(0xB04577D282D7AD7Cull)},
        {Symbol("thumb1_R"), eIKBoneThumb | eIKBoneRight, Symbol(0x667882908D7FE5ECull)},
        {Symbol("thumb2_R"), eIKBoneThumb | eIKBoneRight, Symbol(0x024B9A31C206CCA5ull)},
        {Symbol("thumb3_R"), eIKBoneThumb | eIKBoneRight, Symbol(0x21A56DAEF8D1D462ull)},
        {Symbol("indexF1_R"), eIKBoneFinger | eIKBoneRight, Symbol(0x8030B999390BBD00ull)},
        {Symbol("indexF2_R"), eIKBoneFinger | eIKBoneRight, Symbol(0xE403A13876729449ull)},
        {Symbol("indexF3_R"), eIKBoneFinger | eIKBoneRight, Symbol(0xC7ED56A74CA58C8Eull)},
        {Symbol("middleF1_R"), eIKBoneFinger | eIKBoneRight, Symbol(0x892B5067DA43ADF4ull)},
        {Symbol("middleF2_R"), eIKBoneFinger | eIKBoneRight, Symbol(0xED1848C6953A84BDull)},
        {Symbol("middleF3_R"), eIKBoneFinger | eIKBoneRight, Symbol(0xCEF6BF59AFED9C7Aull)},
        {Symbol("ringF1_R"), eIKBoneFinger | eIKBoneRight, Symbol(0x1AF283820A88A40Dull)},
        {Symbol("ringF2_R"), eIKBoneFinger | eIKBoneRight, Symbol(0x7EC19B2345F18D44ull)},
        {Symbol("ringF3_R"), eIKBoneFinger | eIKBoneRight, Symbol(0x5D2F6CBC7F269583ull)},
        {Symbol("pinkyF1_R"), eIKBoneFinger | eIKBoneRight, Symbol(0xCF11890B268B415Aull)},
        {Symbol("pinkyF2_R"), eIKBoneFinger | eIKBoneRight, Symbol(0xAB2291AA69F26813ull)},
        {Symbol("pinkyF3_R"), eIKBoneFinger | eIKBoneRight, Symbol(0x88CC6635532570D4ull)},
        {Symbol("leg_L"), eIKBoneLeg | eIKBoneLeft, Symbol(0x32705564D2BDC77Bull)},
        {Symbol("leg_R"), eIKBoneLeg | eIKBoneRight, Symbol(0x0AF94483034F1AD3ull)},
        {Symbol("knee_L"), eIKBoneKnee | eIKBoneLeft, Symbol(0x6343FC707C46113Bull)},
        {Symbol("knee_R"), eIKBoneKnee | eIKBoneRight, Symbol(0x5BCAED97ADB4CC93ull)},
        {Symbol("ankle_L"), eIKBoneAnkle | eIKBoneLeft, Symbol(0xFF62BB7C3204792Full)},
        {Symbol("ankle_R"), eIKBoneAnkle | eIKBoneRight, Symbol(0xC7EBAA9BE3F6A487ull)},
        {Symbol("eye_L"), eIKBoneEye | eIKBoneLeft, Symbol(0x89352048D92A1D6Cull)},
        {Symbol("eye_R"), eIKBoneEye | eIKBoneRight, Symbol(0xB1BC31AF08D8C0C4ull)},
        {kJoint_AuxA_C1, eIKBoneAuxA, Symbol()},
        {kJoint_AuxA_C2, eIKBoneAuxA, Symbol()},
        {kJoint_AuxA_L, eIKBoneAuxA | eIKBoneLeft, Symbol()},
        {kJoint_AuxA_R, eIKBoneAuxA | eIKBoneRight, Symbol()},
        {kJoint_AuxB_L1, eIKBoneAuxB | eIKBoneLeft, Symbol()},
        {kJoint_AuxB_L2, eIKBoneAuxB | eIKBoneLeft, Symbol()},
        {kJoint_AuxB_L3, eIKBoneAuxB | eIKBoneLeft, Symbol()},
        {kJoint_AuxB_R1, eIKBoneAuxB | eIKBoneRight, Symbol()},
        {kJoint_AuxB_R2, eIKBoneAuxB | eIKBoneRight, Symbol()},
        {kJoint_AuxB_R3, eIKBoneAuxB | eIKBoneRight, Symbol()},
    };
    return sRows;
}

// Linear scan comparing symbols, first match wins; null means the name is not in the table. The
// returned row stays valid because the table is static and never changes.
const JointNameRow* FindJointRow(const Symbol& name) {
    for (const JointNameRow& row : JointNameRows()) {
        if (row.mName == name) {
            return &row;
        }
    }
    return nullptr;
}

// Takes its argument by value, so the caller's quaternion is untouched. Unit length matters here
// because the setters use the conjugate as the inverse, which holds only for unit rotations.
Quaternion NormalizedIKRotation(Quaternion q) {
    q.Normalize();
    return q;
}

} // namespace

// Starting on the default key means GetNodeKey can be dereferenced even before BindNodeKey has
// run.
ParticleIKNode::ParticleIKNode() : mpNodeKey(&NodeKey::DefaultNodeKey()) {}

// Makes mGlobal current. Parent first: GetGlobal recurses upward through invalid ancestors, so by
// the time this node's bit is set its parent's bit is set too, which is the condition Validate
// checks.
void ParticleIKNode::UpdateGlobal() {
    if ((mState & eState_GlobalValid) != 0) {
        return;
    }
    if (mpParent != nullptr) {
        mGlobal = mpParent->GetGlobal().Compose(mLocal);
    } else {
        mGlobal = mLocal;
    }
    mState |= eState_GlobalValid;
}

// Solves parent * local = q for the local rotation. With a parent turned 90 degrees about an axis
// and q the same turn, the local rotation becomes identity. The translation is kept, and children
// keep their locals, so they swing with the node.
void ParticleIKNode::SetGlobalRotation(const Quaternion& q) {
    if (mpParent != nullptr) {
        mLocal.mRot = NormalizedIKRotation(mpParent->GetGlobalRotation().Conjugate() * q);
    } else {
        mLocal.mRot = NormalizedIKRotation(q);
    }
    InvalidateGlobal();
}

// Undoes the parent's translation, then its rotation. With an unrotated parent at (1,0,0), p =
// (3,0,0) gives a local translation of (2,0,0). The local rotation is kept.
void ParticleIKNode::SetGlobalPosition(const Vector3& p) {
    if (mpParent != nullptr) {
        const Transform& parent = mpParent->GetGlobal();
        mLocal.mTrans = Vector3::RotateByQuaternion(p - parent.mTrans, parent.mRot.Conjugate());
    } else {
        mLocal.mTrans = p;
    }
    InvalidateGlobal();
}

// The parent's global is read once and used for both parts, so rotation and translation are
// expressed in the same frame.
void ParticleIKNode::SetGlobalTransform(const Transform& t) {
    if (mpParent != nullptr) {
        const Transform parent = mpParent->GetGlobal();
        mLocal.mRot = NormalizedIKRotation(parent.mRot.Conjugate() * t.mRot);
        mLocal.mTrans = Vector3::RotateByQuaternion(t.mTrans - parent.mTrans, parent.mRot.Conjugate());
    } else {
        mLocal.mRot = NormalizedIKRotation(t.mRot);
        mLocal.mTrans = t.mTrans;
    }
    InvalidateGlobal();
}

void ParticleIKNode::SetLocalRotation(const Quaternion& q) {
    mLocal.mRot = NormalizedIKRotation(q);
    InvalidateGlobal();
}

void ParticleIKNode::SetLocalTransform(const Transform& t) {
    // Unlike the other setters, the rotation is stored as given, so the caller has to pass a unit
    // quaternion.
    mLocal = t;
    InvalidateGlobal();
}

// Reads the state bits directly instead of calling GetGlobal, so checking never makes a transform
// current. Only this node and its direct children are covered; a whole tree needs a call per node.
void ParticleIKNode::Validate() const {
    ENGINE_VALIDATE_CHECK((mState & eState_GlobalValid) == 0 || mpParent == nullptr ||
                              (mpParent->mState & eState_GlobalValid) != 0,
                          "a node's valid global has a valid parent");
    // The first child must have no previous sibling, hence the null start.
    const ParticleIKNode* previous = nullptr;
    for (const ParticleIKNode* child = mpFirstChild; child != nullptr; child = child->mpNextSibling) {
        ENGINE_VALIDATE_CHECK(child->mpParent == this && child->mpPrevSibling == previous,
                              "a node's children link back to it in sibling order");
        previous = child;
    }
}

// Stopping at an invalid node is correct only while no valid node hangs below an invalid one. Code
// that sets eState_GlobalValid without a valid parent would leave stale globals below the stopping
// point.
void ParticleIKNode::InvalidateGlobal() {
    if ((mState & eState_GlobalValid) == 0) {
        return;
    }
    mState &= ~static_cast<uint32_t>(eState_GlobalValid);
    for (ParticleIKNode* child = mpFirstChild; child != nullptr; child = child->mpNextSibling) {
        child->InvalidateGlobal();
    }
}

// Walks from node up to the top, starting with node itself, so a node counts as its own ancestor
// and gives false. A null node gives true.
bool ParticleIKNode::IsNotAncestor(const ParticleIKNode* node) const {
    for (const ParticleIKNode* walk = node; walk != nullptr; walk = walk->mpParent) {
        if (walk == this) {
            return false;
        }
    }
    return true;
}

// Pushes to the front of the parent's child list: linking A and then B gives B, A. The node must
// already be out of any other list, because its old sibling links are overwritten without
// repairing the neighbours.
void ParticleIKNode::LinkUnder(ParticleIKNode* parent) {
    mpParent = parent;
    mpPrevSibling = nullptr;
    mpNextSibling = parent->mpFirstChild;
    if (mpNextSibling != nullptr) {
        mpNextSibling->mpPrevSibling = this;
    }
    parent->mpFirstChild = this;
}

// A null parent changes nothing; Detach is the way to unlink. Passing the current parent keeps the
// place among the siblings and only invalidates. Detaching comes before the cycle test, so a node
// whose new parent is refused ends up without a parent.
void ParticleIKNode::SetParent(ParticleIKNode* parent) {
    if (parent == nullptr) {
        return;
    }
    if (parent != mpParent && mpParent != nullptr) {
        Detach();
    }
    // A node is never linked under itself or under one of its descendants.
    if (parent != mpParent && IsNotAncestor(parent)) {
        LinkUnder(parent);
    }
    // Invalidate the whole subtree, whatever the state of the node itself.
    mState |= eState_GlobalValid;
    InvalidateGlobal();
}

// The local transform is kept and from now on read as global: a node at local (2,0,0) under an
// unrotated parent at (1,0,0) goes from global (3,0,0) to (2,0,0).
void ParticleIKNode::Detach() {
    if (mpParent != nullptr) {
        // SetParentPointer writes mpParent without linking, so a node can have a parent whose list
        // does not contain it. The first-child test keeps such a node, whose sibling links are
        // null, from emptying that list.
        if (mpPrevSibling != nullptr) {
            mpPrevSibling->mpNextSibling = mpNextSibling;
        } else if (mpParent->mpFirstChild == this) {
            mpParent->mpFirstChild = mpNextSibling;
        }
        if (mpNextSibling != nullptr) {
            mpNextSibling->mpPrevSibling = mpPrevSibling;
        }
    }
    mpParent = nullptr;
    mpPrevSibling = nullptr;
    mpNextSibling = nullptr;
    // Setting the bit gets past the early return in InvalidateGlobal, so the walk reaches the
    // children even if this node was already invalid.
    mState |= eState_GlobalValid;
    InvalidateGlobal();
}

uint32_t ParticleIKNode::BoneClassOf(const Symbol& name) {
    const JointNameRow* row = FindJointRow(name);
    return row != nullptr ? row->mClasses : static_cast<uint32_t>(eIKBoneUnclassified);
}

// Falls back in two cases: the name has no row, or its row has no key, as with the auxiliary
// joints, which still get their class bits from BoneClassOf.
Symbol ParticleIKNode::NodeKeyPropertyOf(const Symbol& name) {
    const JointNameRow* row = FindJointRow(name);
    return row != nullptr && !row->mKey.IsEmpty() ? row->mKey : kNodeKey_Unknown;
}

// Bits accumulate and none are cleared. A second call with an unlisted name adds
// eIKBoneUnclassified beside the earlier classes.
void ParticleIKNode::ClassifyBone(const Symbol& name) {
    mBoneClass |= BoneClassOf(name);
}

// Searches the siblings, not the descendants, and does not compare sides. As new children go to
// the front, the most recently linked forearm is met first if there are several.
ParticleIKNode* ParticleIKNode::FindForearm() const {
    if (mpParent == nullptr) {
        return nullptr;
    }
    for (ParticleIKNode* child = mpParent->mpFirstChild; child != nullptr; child = child->mpNextSibling) {
        if (child != this && child->Is(eIKBoneForearm)) {
            return child;
        }
    }
    return nullptr;
}

// With an unclassified child whose own child is the head, depth 1 reaches a node but matches none,
// and depth 2 returns the head. Upper levels are walked again on each pass, trading time for no
// queue.
ParticleIKNode* ParticleIKNode::FindClassifiedDescendant() const {
    // Breadth first by iterative deepening: the nodes of one depth, met depth first in child
    // order, come in the order a breadth-first queue gives them, and nothing is allocated.
    for (int32_t depth = 1;; ++depth) {
        // Reset on each pass, since FindClassifiedAtDepth only ever sets it. Still false
        // afterwards means the tree is shallower than depth, which ends the loop.
        bool reached = false;
        if (ParticleIKNode* found = FindClassifiedAtDepth(this, depth, reached)) {
            return found;
        }
        if (!reached) {
            return nullptr;
        }
    }
}

ParticleIKNode* ParticleIKNode::FindClassifiedAtDepth(const ParticleIKNode* node, int32_t depth,
                                                      bool& reached) {
    for (ParticleIKNode* child = node->mpFirstChild; child != nullptr; child = child->mpNextSibling) {
        if (depth == 1) {
            reached = true;
            // Side bits are outside the mask, so they alone do not count: kJoint_AuxB_L1 has class
            // 0x1000001, and 0x1000001 & 0xF7FFF0 is 0.
            if (child->Is(kIKClassifiedMask)) {
                return child;
            }
        } else if (ParticleIKNode* found = FindClassifiedAtDepth(child, depth - 1, reached)) {
            return found;
        }
    }
    return nullptr;
}

void ParticleIKNode::SetNodeKey(NodeKey* key) {
    mpNodeKey = key != nullptr ? key : &NodeKey::DefaultNodeKey();
}

// Falls back to the default key in three cases: no set, no such property, or a value that is not
// of a key class. Otherwise the result points at the value itself, not a copy, and so depends on
// that value staying in place.
NodeKey* ParticleIKNode::LookUpKey(PropertySet* set, const Symbol& property) {
    if (set == nullptr) {
        return &NodeKey::DefaultNodeKey();
    }
    PropertySet::KeyInfo* info = nullptr;
    set->GetKeyInfo(property, &info, nullptr, PropertySet::eKeyMode_Inherit);
    if (info == nullptr) {
        return &NodeKey::DefaultNodeKey();
    }
    NodeKey* key = NodeKey::FromValue(info->mValue.GetValuePtr(), info->mValue.GetType());
    return key != nullptr ? key : &NodeKey::DefaultNodeKey();
}

void ParticleIKNode::BindNodeKey(PropertySet* set, const Symbol& jointName) {
    const Symbol property = NodeKeyPropertyOf(jointName);
    mpNodeKey = LookUpKey(set, property);
    if (set == nullptr) {
        return;
    }
    PropertySet::KeyInfo* info = nullptr;
    set->GetKeyInfo(property, &info, nullptr, PropertySet::eKeyMode_Inherit);
    // Without an existing property there is no value class to give the callback, so none is
    // registered. If the key is added later, the node picks it up through RefreshNodeKey.
    if (info == nullptr) {
        return;
    }
    // The callback holds this node's raw address, so UnbindNodeKey has to run on the same set
    // before the node is destroyed.
    set->AddKeyCallback(property, std::make_unique<ParticleIKNodeKeyCallback>(this, info->mValue.GetType()),
                        true);
}

// Matches callbacks by their GetObject, which is this node. mpNodeKey is left as it was and may
// still point at a value in the set.
void ParticleIKNode::UnbindNodeKey(PropertySet* set) {
    if (set != nullptr) {
        set->RemoveAllCallbacks(this, Symbol());
    }
}

void ParticleIKNode::RefreshNodeKey(PropertySet* set, const Symbol& jointName) {
    mpNodeKey = LookUpKey(set, NodeKeyPropertyOf(jointName));
}

// Callbacks are equal when they serve the same node and value class, both compared by address. The
// cast gives null for a null or foreign delegate, so those compare unequal.
bool ParticleIKNodeKeyCallback::Equals(const FunctionBase* other) const {
    const auto* callback = dynamic_cast<const ParticleIKNodeKeyCallback*>(other);
    return callback != nullptr && callback->mpNode == mpNode && callback->mpValueClass == mpValueClass;
}

void ParticleIKNodeKeyCallback::CallTyped(void* value, const MetaClassDescription* description) {
    if (mpNode != nullptr) {
        // FromValue gives null for a class that is not a key class, and SetNodeKey turns that null
        // into the default key.
        mpNode->SetNodeKey(NodeKey::FromValue(value, description));
    }
}
