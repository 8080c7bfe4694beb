// IK nodes: bone classes and node-key property keys chosen from joint names, the shortest-arc
// rotation against worked values, global transforms made lazily through parents and
// invalidated by subtree, the tree links (front insertion, refused cycles, detaching), the
// forearm bone and the breadth-first classified descendant, and node keys bound to an agent's
// property set: the default key, the value's own storage, re-pointing when the value changes, a
// value of another class, a value replaced between solves read afresh (run under ASan), and a key
// left without a value resetting the node to the default key.
#include "GameEngine/Animation/IK/ParticleIKNode.h"

#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "IKTestSupport.h"
#include "Meta/PropertySets/PropertySet.h"

#include <gtest/gtest.h>

namespace ik_node_test {
using namespace ik_test;

TEST(ParticleIKNodeTest, JointNamesChooseBoneClassesAndKeys) {
    struct Row {
        Symbol mName;
        uint32_t mClasses;
        Symbol mKey;
    };
    const Row rows[] = {
        {Symbol("wrist_L"), eIKBoneWrist | eIKBoneLeft, Symbol(0xC65431CA3F34F038ull)},
        {kJoint_Forearm_L, eIKBoneForearm | eIKBoneLeft, Symbol(0xC65431CA3F34F038ull)},
        {kJoint_Forearm_R, eIKBoneForearm | eIKBoneRight, Symbol(0xFEDD202DEEC62D90ull)},
        {Symbol("spine1"), eIKBoneSpine, Symbol(0x18A69B377E86ACD2ull)},
        {Symbol("spine2"), 0x100, Symbol(0xDFB7B90B84B8F767ull)},
        {Symbol("spine3"), 0x100, Symbol(0x9D4758E02D52C1F4ull)},
        {Symbol("spine4"), 0x80, Symbol(0x13651C99D92E769Eull)},
        {Symbol("Head"), eIKBoneHead, Symbol("Head")},
        {Symbol("head"), eIKBoneHead, Symbol("Head")}, // names compare without case
        {Symbol("Neck"), eIKBoneNeck, Symbol("Neck")},
        {Symbol("Root"), eIKBoneRoot, Symbol("Root")},
        {Symbol("pelvis"), eIKBonePelvis, Symbol("pelvis")},
        {Symbol("knee_R"), eIKBoneKnee | eIKBoneRight, Symbol(0x5BCAED97ADB4CC93ull)},
        {Symbol("pinkyF3_R"), eIKBoneFinger | eIKBoneRight, Symbol(0x88CC6635532570D4ull)},
        {Symbol("thumb2_L"), eIKBoneThumb | eIKBoneLeft, Symbol(0x3AC28BD613F4110Dull)},
        {Symbol("eye_R"), eIKBoneEye | eIKBoneRight, Symbol(0xB1BC31AF08D8C0C4ull)},
        {kJoint_AuxA_C1, eIKBoneAuxA, kNodeKey_Unknown},
        {kJoint_AuxA_L, eIKBoneAuxA | eIKBoneLeft, kNodeKey_Unknown},
        {kJoint_AuxB_R3, eIKBoneAuxB | eIKBoneRight, kNodeKey_Unknown},
        {Symbol("tail"), eIKBoneUnclassified, kNodeKey_Unknown},
    };
    for (const Row& row : rows) {
        ParticleIKNode node;
        node.ClassifyBone(row.mName);
        EXPECT_EQ(node.mBoneClass, row.mClasses) << row.mName.GetCRC();
        EXPECT_EQ(ParticleIKNode::NodeKeyPropertyOf(row.mName), row.mKey) << row.mName.GetCRC();
        EXPECT_EQ(node.GetNodeKey(), &NodeKey::DefaultNodeKey());
    }
    EXPECT_EQ(kNodeKey_Unknown, Symbol(0xA336A89CA02CD65Aull));
}

TEST(ParticleIKNodeTest, RotationBetweenGivesTheShortestArc) {
    const float h = std::sqrt(0.5f);
    struct Row {
        const char* mName;
        Vector3 mFrom;
        Vector3 mTo;
        Quaternion mExpected;
    };
    const Row rows[] = {
        {"same direction", {1, 0, 0}, {1, 0, 0}, Quaternion::Identity},
        {"opposite along x: axis (0, -1, 0)", {1, 0, 0}, {-1, 0, 0}, {0, -1, 0, 0}},
        {"opposite along y: axis (y, -x, 0)", {0, 1, 0}, {0, -1, 0}, {1, 0, 0, 0}},
        {"opposite along z: axis (z, 0, -x)", {0, 0, 1}, {0, 0, -1}, {1, 0, 0, 0}},
        // The rule's axis is zero for the three negative axes: the next perpendicular is taken.
        {"opposite along -x: axis (z, 0, -x)", {-1, 0, 0}, {1, 0, 0}, {0, 0, 1, 0}},
        {"opposite along -y: axis (0, z, -y)", {0, -1, 0}, {0, 1, 0}, {0, 0, 1, 0}},
        {"opposite along -z: axis (0, z, -y)", {0, 0, -1}, {0, 0, 1}, {0, -1, 0, 0}},
        {"quarter turn x to y", {2, 0, 0}, {0, 3, 0}, {0, 0, h, h}},
        {"quarter turn z to x", {0, 0, 1}, {1, 0, 0}, {0, h, 0, h}},
        {"zero from", {0, 0, 0}, {0, 1, 0}, Quaternion::Identity},
        {"below the length test", {1e-7f, 0, 0}, {0, 1, 0}, Quaternion::Identity},
    };
    for (const Row& row : rows) {
        const Quaternion q = IKMath::RotationBetween(row.mFrom, row.mTo);
        EXPECT_NEAR(q.LengthSquared(), 1.0f, 1e-6f) << row.mName;
        if (row.mFrom.LengthSquared() >= 1e-12f) {
            ExpectNear(Vector3::RotateByQuaternion(IKMath::NormalizeGuarded(row.mFrom), q),
                       IKMath::NormalizeGuarded(row.mTo), row.mName);
        }
        EXPECT_NEAR(q.x, row.mExpected.x, 1e-6f) << row.mName;
        EXPECT_NEAR(q.y, row.mExpected.y, 1e-6f) << row.mName;
        EXPECT_NEAR(q.z, row.mExpected.z, 1e-6f) << row.mName;
        EXPECT_NEAR(q.w, row.mExpected.w, 1e-6f) << row.mName;
    }
}

TEST(ParticleIKNodeTest, GlobalsAreComputedThroughParentsAndInvalidatedBySubtree) {
    ParticleIKNode root;
    ParticleIKNode child;
    ParticleIKNode grandchild;
    child.SetParent(&root);
    grandchild.SetParent(&child);
    root.SetLocalTransform(Transform(About(Vector3(0, 0, 1), 90.0f), Vector3(1, 0, 0)));
    child.SetLocalTransform(Transform(Quaternion::Identity, Vector3(1, 0, 0)));
    grandchild.SetLocalTransform(Transform(Quaternion::Identity, Vector3(0, 1, 0)));
    ExpectNear(grandchild.GetGlobalPosition(), Vector3(0, 1, 0), "grandchild through two parents");
    EXPECT_NE(root.mState & ParticleIKNode::eState_GlobalValid, 0u);

    // Moving the root invalidates the whole valid subtree.
    root.SetLocalTransform(Transform(Quaternion::Identity, Vector3(5, 0, 0)));
    EXPECT_EQ(child.mState & ParticleIKNode::eState_GlobalValid, 0u);
    EXPECT_EQ(grandchild.mState & ParticleIKNode::eState_GlobalValid, 0u);
    // The parent's cache is stale when the child is placed: the parent is made current first.
    child.SetGlobalPosition(Vector3(5, 3, 0));
    ExpectNear(child.GetLocal().mTrans, Vector3(0, 3, 0), "local translation in the parent's frame");
    ExpectNear(child.GetGlobalPosition(), Vector3(5, 3, 0), "the given point");
    child.SetGlobalRotation(About(Vector3(0, 1, 0), 30.0f));
    ExpectSameRotation(child.GetGlobalRotation(), About(Vector3(0, 1, 0), 30.0f),
                       "global rotation read back");
    child.SetGlobalTransform(Transform(About(Vector3(1, 0, 0), 45.0f), Vector3(2, 2, 2)));
    ExpectNear(child.GetGlobalPosition(), Vector3(2, 2, 2), "transform position");
    ExpectSameRotation(child.GetGlobalRotation(), About(Vector3(1, 0, 0), 45.0f), "transform rotation");
    ExpectNear(grandchild.GetGlobalPosition(),
               Vector3(2, 2, 2) +
                   Vector3::RotateByQuaternion(Vector3(0, 1, 0), About(Vector3(1, 0, 0), 45.0f)),
               "the grandchild follows");
}

TEST(ParticleIKNodeTest, TreeLinksPutNewChildrenFirstAndRefuseCycles) {
    ParticleIKNode a;
    ParticleIKNode b;
    ParticleIKNode c;
    ParticleIKNode d;
    b.SetParent(&a);
    c.SetParent(&a);
    EXPECT_EQ(a.GetFirstChild(), &c);
    EXPECT_EQ(c.GetNextSibling(), &b);
    EXPECT_EQ(b.GetPrevSibling(), &c);
    d.SetParent(&b);
    // a under its own descendant d: refused, a stays a root.
    a.SetParent(&d);
    EXPECT_EQ(a.GetParent(), nullptr);
    a.SetParent(&a);
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_FALSE(a.IsNotAncestor(&d));
    EXPECT_TRUE(d.IsNotAncestor(&a));
    // Moving b under c unlinks it from a's list.
    b.SetParent(&c);
    EXPECT_EQ(a.GetFirstChild(), &c);
    EXPECT_EQ(c.GetNextSibling(), nullptr);
    EXPECT_EQ(c.GetFirstChild(), &b);
    EXPECT_EQ(b.GetParent(), &c);
    c.Detach();
    EXPECT_EQ(a.GetFirstChild(), nullptr);
    EXPECT_EQ(c.GetParent(), nullptr);
    EXPECT_EQ(d.GetParent(), &b);
}

TEST(ParticleIKNodeTest, TheForearmAndTheClassifiedDescendantAreFoundByTheirRules) {
    Rig rig;
    const int32_t arm = rig.Add(Symbol("arm_L"), -1, {0, 0, 0});
    const int32_t elbow = rig.Add(Symbol("elbow_L"), arm, {1, 0, 0});
    const int32_t wrist = rig.Add(Symbol("wrist_L"), elbow, {2, 0, 0});
    const int32_t forearm = rig.Add(kJoint_Forearm_L, elbow, {1.5f, 0, 0});
    EXPECT_EQ(rig.Node(wrist).FindForearm(), &rig.Node(forearm));
    EXPECT_EQ(rig.Node(forearm).FindForearm(), nullptr); // the wrist is no forearm bone
    EXPECT_EQ(rig.Node(elbow).FindForearm(), nullptr);
    // The class mask counts forearm bones: the forearm bone, at the front of the elbow's list, is
    // the elbow's classified descendant.
    EXPECT_EQ(rig.Node(elbow).FindClassifiedDescendant(), &rig.Node(forearm));
    EXPECT_EQ(rig.Node(arm).FindClassifiedDescendant(), &rig.Node(elbow));

    // Breadth first: a classified joint one level down wins over a deeper one met first depth
    // first.
    Rig tree;
    const int32_t top = tree.Add(Symbol("spine4"), -1, {0, 0, 0});
    const int32_t shoulder = tree.Add(Symbol("shoulder_R"), top, {-1, 0, 0}); // linked last: back
    const int32_t unclassified = tree.Add(Symbol("strap"), top, {0, 1, 0});
    tree.Add(Symbol("Neck"), unclassified, {0, 2, 0});
    tree.Add(kJoint_AuxB_L1, top, {1, 1, 0}); // front of the list, not a body class
    EXPECT_EQ(tree.Node(top).FindClassifiedDescendant(), &tree.Node(shoulder));
    EXPECT_EQ(tree.Node(shoulder).FindClassifiedDescendant(), nullptr);
}

class NodeKeyBindingTest : public handle_test::CacheFixture {
protected:
    void SetUp() override {
        CacheFixture::SetUp();
        PropertySet::ProcessPendingCallbacks();
    }
    void TearDown() override {
        PropertySet::ProcessPendingCallbacks();
        CacheFixture::TearDown();
    }
};

TEST_F(NodeKeyBindingTest, NodesPointIntoThePropertySetAndFollowValueChanges) {
    PropertySet parent;
    PropertySet set;
    BallTwistJointKey head;
    head.mAngleConstraint_MaxBendAngle = 22.5f;
    set.SetKeyValue(Symbol("Head"), head);

    ParticleIKNode missing;
    missing.BindNodeKey(&set, Symbol("spine1"));
    EXPECT_EQ(missing.GetNodeKey(), &NodeKey::DefaultNodeKey());
    EXPECT_FALSE(set.HasKeyCallback(Symbol(0x18A69B377E86ACD2ull)));

    ParticleIKNode node;
    node.BindNodeKey(&set, Symbol("Head"));
    void* storage = set.GetKeyValuePtr(Symbol("Head"), true);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(static_cast<void*>(node.GetNodeKey()), storage); // the value itself, no copy
    ASSERT_NE(node.GetNodeKey()->GetBallTwistJointKey(), nullptr);
    EXPECT_EQ(node.GetNodeKey()->GetBallTwistJointKey()->mAngleConstraint_MaxBendAngle, 22.5f);
    EXPECT_TRUE(set.HasKeyCallback(Symbol("Head")));

    // A value of another key class: once the callbacks ran, the node reads the new value.
    PlaceableBallTwistJointKey placeable;
    placeable.mAngleConstraint_MaxBendAngle = 30.0f;
    set.SetKeyValue(Symbol("Head"), placeable);
    PropertySet::ProcessPendingCallbacks();
    ASSERT_NE(node.GetNodeKey()->GetPlaceableBallTwistJointKey(), nullptr);
    EXPECT_EQ(static_cast<void*>(node.GetNodeKey()), set.GetKeyValuePtr(Symbol("Head"), true));
    EXPECT_EQ(node.GetNodeKey()->GetPlaceableBallTwistJointKey()->mAngleConstraint_MaxBendAngle, 30.0f);

    // A value that is no key leaves the node on the default key.
    set.SetKeyValue(Symbol("Head"), 4.0f);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(node.GetNodeKey(), &NodeKey::DefaultNodeKey());

    node.UnbindNodeKey(&set);
    EXPECT_FALSE(set.HasKeyCallback(Symbol("Head")));
}

TEST_F(NodeKeyBindingTest, AKeyReplacedBetweenSolvesIsReadAfresh) {
    PropertySet set;
    HingeJointKey first;
    first.mAngleConstraint_MaxBendAngle = 90.0f;
    set.SetKeyValue(Symbol("elbow_L"), first); // not the elbow's key: found under its symbol below
    const Symbol elbowKey = ParticleIKNode::NodeKeyPropertyOf(Symbol("elbow_L"));
    set.SetKeyValue(elbowKey, first);
    ParticleIKNode node;
    node.BindNodeKey(&set, Symbol("elbow_L"));
    ASSERT_NE(node.GetNodeKey()->GetHingeJointKey(), nullptr);

    // Replaced by a value of another class and then removed before any callback ran: the solve
    // start takes the key from the set, never the freed value.
    BallJointKey second;
    second.mAngleConstraint_MaxBendAngle = 45.0f;
    set.SetKeyValue(elbowKey, second);
    node.RefreshNodeKey(&set, Symbol("elbow_L"));
    ASSERT_NE(node.GetNodeKey()->GetBallJointKey(), nullptr);
    EXPECT_EQ(node.GetNodeKey()->GetBallJointKey()->mAngleConstraint_MaxBendAngle, 45.0f);
    set.RemoveKey(elbowKey);
    node.RefreshNodeKey(&set, Symbol("elbow_L"));
    EXPECT_EQ(node.GetNodeKey(), &NodeKey::DefaultNodeKey());
    PropertySet::ProcessPendingCallbacks();
    node.UnbindNodeKey(&set);
}

// A key whose value is gone (the key itself stays): asking for the node's current values,
// for the one key or for all, points the node at the default key, not at the freed value.
TEST_F(NodeKeyBindingTest, AKeyLeftWithoutValueResetsTheNodeWhenItsCallbacksAreCalled) {
    const Symbol head("Head");
    for (const bool allKeys : {false, true}) {
        PropertySet set;
        PivotJointKey pivot;
        set.SetKeyValue(head, pivot);
        PropertySet::ProcessPendingCallbacks();
        ParticleIKNode node;
        node.BindNodeKey(&set, head);
        ASSERT_NE(node.GetNodeKey()->GetPivotJointKey(), nullptr);

        PropertySet::KeyInfo* info = nullptr;
        set.GetKeyInfo(head, &info, nullptr, PropertySet::eKeyMode_Own);
        ASSERT_NE(info, nullptr);
        info->mValue.Clear();
        if (allKeys) {
            set.CallAllCallbacks(&node);
        } else {
            set.CallKeyCallbacksForObject(head, &node);
        }
        EXPECT_EQ(node.GetNodeKey(), &NodeKey::DefaultNodeKey()) << allKeys;
        node.UnbindNodeKey(&set);
    }
}

} // namespace ik_node_test
