// The node hierarchy: lazy global transforms, invalidation and its refusal by blocking
// listeners, attaching and detaching with and without the world transform, cycles refused,
// releasing children and the listener bookkeeping.
#include "GameEngine/Scene/Node.h"

#include "Core/Math/BoundingBox.h"
#include "Support/InvariantChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

template <>
struct InvariantTestAccess<Node> {
    static uint16_t& BlockingCount(Node& node) { return node.mBlockingCount; }
};

namespace node_test {

// A listener that records what it is told; optionally detaches itself on invalidation.
struct RecordingListener : NodeListener {
    std::vector<Node*> mSources;
    int32_t mParentChanges = 0;
    bool mbDetachOnInvalidate = false;

    void NodeInvalidate(Node* source) override {
        mSources.push_back(source);
        if (mbDetachOnInvalidate) {
            Detach();
        }
    }
    void NodeParentChanged() override { ++mParentChanges; }
};

Transform At(float x, float y, float z) {
    return Transform(Quaternion::Identity, Vector3{x, y, z});
}

// A quarter turn about the vertical axis.
Quaternion QuarterTurnY() {
    const float half = std::sqrt(0.5f);
    return Quaternion{0.0f, half, 0.0f, half};
}

void ExpectNear(const Vector3& actual, const Vector3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// Nodes held as the game holds them, through Ptr<Node>.
Ptr<Node> MakeNode(const char* name) {
    Ptr<Node> node(new Node);
    node->mName = Symbol(name);
    return node;
}

// Node positions gathered into a box in the reference node's frame: the reference itself is the
// origin; a turned reference sees world offsets turned back; with the flag, the node's next
// sibling and first child are added, the child's own child is not.
TEST(NodeTest, AddNodePositionsInFrameGathersTheNodeSiblingAndChild) {
    Ptr<Node> reference = MakeNode("reference");
    reference->SetWorldTransform(Transform(QuarterTurnY(), Vector3{1, 0, 0}), false);
    BoundingBox self;
    self.SetEmpty();
    self.AddNodePositionsInFrame(reference.Get(), reference.Get(), false);
    ExpectNear(self.mMin, Vector3{0, 0, 0});
    ExpectNear(self.mMax, Vector3{0, 0, 0});

    // The reference's local z axis is the world x axis.
    Ptr<Node> ahead = MakeNode("ahead");
    ahead->SetWorldPosition(Vector3{4, 0, 0}, false);
    BoundingBox turned;
    turned.SetEmpty();
    turned.AddNodePositionsInFrame(reference.Get(), ahead.Get(), true);
    ExpectNear(turned.mMin, Vector3{0, 0, 3});
    ExpectNear(turned.mMax, Vector3{0, 0, 3});

    Ptr<Node> root = MakeNode("root");
    Ptr<Node> one = MakeNode("one");
    Ptr<Node> two = MakeNode("two");
    one->AttachTo(root.Get(), false);
    two->AttachTo(root.Get(), false);
    Node* first = root->GetFirstChild();
    Node* sibling = first->GetNextSibling();
    ASSERT_NE(sibling, nullptr);
    Ptr<Node> child = MakeNode("child");
    Ptr<Node> grandchild = MakeNode("grandchild");
    child->AttachTo(first, false);
    grandchild->AttachTo(child.Get(), false);
    first->SetLocalTransformRaw(At(1, 2, 3));
    first->Invalidate(nullptr, true);
    sibling->SetLocalTransformRaw(At(-4, 0, 0));
    sibling->Invalidate(nullptr, true);
    child->SetLocalTransformRaw(At(0, 0, 5));
    child->Invalidate(nullptr, true);
    grandchild->SetLocalTransformRaw(At(0, 100, 0));
    grandchild->Invalidate(nullptr, true);

    BoundingBox alone;
    alone.SetEmpty();
    alone.AddNodePositionsInFrame(root.Get(), first, false);
    ExpectNear(alone.mMin, Vector3{1, 2, 3});
    ExpectNear(alone.mMax, Vector3{1, 2, 3});
    BoundingBox three;
    three.SetEmpty();
    three.AddNodePositionsInFrame(root.Get(), first, true);
    ExpectNear(three.mMin, Vector3{-4, 0, 0});
    ExpectNear(three.mMax, Vector3{1, 2, 8});
}

TEST(NodeTest, GlobalTransformComposesUpTheChainAndIsCached) {
    Ptr<Node> root = MakeNode("root");
    Ptr<Node> child = MakeNode("child");
    root->SetWorldTransform(Transform(QuarterTurnY(), Vector3{1, 0, 0}), false);
    child->AttachTo(root.Get(), false);
    child->SetLocalTransformRaw(At(0, 0, 2));
    child->Invalidate(nullptr, true);
    // The child's local z axis is the parent's x axis after a quarter turn about y.
    ExpectNear(child->GetWorldPosition(), Vector3{3, 0, 0});
    EXPECT_TRUE((child->GetFlags() & Node::eFlag_GlobalValid) != 0);
    EXPECT_TRUE((root->GetFlags() & Node::eFlag_GlobalValid) != 0);

    // Moving the parent invalidates the child, which then follows.
    root->SetWorldPosition(Vector3{0, 5, 0}, false);
    EXPECT_FALSE((child->GetFlags() & Node::eFlag_GlobalValid) != 0);
    ExpectNear(child->GetWorldPosition(), Vector3{2, 5, 0});
}

TEST(NodeTest, InvalidatingAnInvalidNodeTellsNoListener) {
    Ptr<Node> node = MakeNode("n");
    RecordingListener listener;
    node->AddListener(&listener);
    node->GetWorldTransform();
    node->Invalidate(nullptr, false);
    node->Invalidate(nullptr, false);
    EXPECT_EQ(listener.mSources.size(), 1u);
}

TEST(NodeTest, BlockingChildStaysUnlessTheParentPassesItselfAsSource) {
    for (bool passSource : {false, true}) {
        SCOPED_TRACE(passSource ? "parent passes itself" : "plain parent");
        Ptr<Node> parent = MakeNode("parent");
        Ptr<Node> child = MakeNode("child");
        child->AttachTo(parent.Get(), false);
        RecordingListener listener;
        listener.SetBlocking(true);
        child->AddListener(&listener);
        if (passSource) {
            parent->SetFlags(Node::eFlag_SourceToChildren);
        }
        child->GetWorldTransform();
        parent->SetWorldPosition(Vector3{1, 2, 3}, false);
        if (passSource) {
            ASSERT_EQ(listener.mSources.size(), 1u);
            EXPECT_EQ(listener.mSources[0], parent.Get());
            ExpectNear(child->GetWorldPosition(), Vector3{1, 2, 3});
        } else {
            EXPECT_TRUE(listener.mSources.empty());
            EXPECT_TRUE((child->GetFlags() & Node::eFlag_GlobalValid) != 0);
            ExpectNear(child->GetWorldPosition(), Vector3{0, 0, 0});
        }
        parent->Validate(); // a valid child under an invalid parent that it refused
    }
}

TEST(NodeTest, BlockedNodeRefusesOrdinaryChangesButNotForcedOnes) {
    Ptr<Node> node = MakeNode("n");
    Ptr<Node> other = MakeNode("other");
    RecordingListener listener;
    listener.SetBlocking(true);
    listener.SetBlocking(true); // counts once
    node->AddListener(&listener);
    EXPECT_EQ(node->GetBlockingCount(), 1);
    node->Validate();

    node->SetWorldTransform(At(1, 1, 1), false);
    node->SetWorldPosition(Vector3{2, 2, 2}, false);
    node->LookAtWorldPoint(Vector3{0, 0, 5});
    node->AttachTo(other.Get(), false);
    EXPECT_EQ(node->GetLocalTransform(), Transform());
    EXPECT_EQ(node->GetParent(), nullptr);

    node->SetWorldTransform(At(1, 1, 1), true);
    ExpectNear(node->GetWorldPosition(), Vector3{1, 1, 1});

    node->RemoveListener(&listener);
    EXPECT_EQ(node->GetBlockingCount(), 0);
    // A listener that is not in the list is left alone.
    node->RemoveListener(&listener);
    EXPECT_EQ(node->GetBlockingCount(), 0);
}

TEST(NodeTest, BlockingSwitchesOffEngineWide) {
    Ptr<Node> node = MakeNode("n");
    RecordingListener listener;
    node->AddListener(&listener);
    NodeListener::SetBlockingDisabled(true);
    listener.SetBlocking(true);
    NodeListener::SetBlockingDisabled(false);
    EXPECT_FALSE(listener.IsBlocking());
    EXPECT_EQ(node->GetBlockingCount(), 0);
    listener.SetBlocking(true);
    EXPECT_EQ(node->GetBlockingCount(), 1);
    listener.SetBlocking(false);
    EXPECT_EQ(node->GetBlockingCount(), 0);
}

TEST(NodeTest, AttachAndDetachKeepWorldOrLocalAsAsked) {
    struct Case {
        const char* mName;
        bool mbKeepWorld;
        Vector3 mWorldAfterAttach;
        Vector3 mLocalAfterDetach;
    };
    // Parent at (10,0,0); the node at local (1,0,0) before attaching.
    const Case cases[] = {
        {"keep world", true, Vector3{1, 0, 0}, Vector3{1, 0, 0}},
        {"keep local", false, Vector3{11, 0, 0}, Vector3{1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Ptr<Node> parent = MakeNode("parent");
        Ptr<Node> node = MakeNode("node");
        RecordingListener listener;
        node->AddListener(&listener);
        parent->SetWorldPosition(Vector3{10, 0, 0}, false);
        node->SetWorldPosition(Vector3{1, 0, 0}, false);
        node->AttachTo(parent.Get(), c.mbKeepWorld);
        EXPECT_EQ(node->GetParent(), parent.Get());
        EXPECT_EQ(parent->GetFirstChild(), node.Get());
        ExpectNear(node->GetWorldPosition(), c.mWorldAfterAttach);
        EXPECT_EQ(listener.mParentChanges, 1);

        node->Detach(c.mbKeepWorld);
        EXPECT_EQ(node->GetParent(), nullptr);
        EXPECT_EQ(parent->GetFirstChild(), nullptr);
        // Keeping the world transform turns the former global transform into the local one.
        ExpectNear(node->GetLocalTransform().mTrans,
                   c.mbKeepWorld ? c.mWorldAfterAttach : c.mLocalAfterDetach);
        EXPECT_EQ(listener.mParentChanges, 2);
    }
}

TEST(NodeTest, CyclesAreRefusedAndLeaveTheNodeDetached) {
    Ptr<Node> top = MakeNode("top");
    Ptr<Node> node = MakeNode("node");
    Ptr<Node> below = MakeNode("below");
    node->AttachTo(top.Get(), false);
    below->AttachTo(node.Get(), false);

    node->AttachTo(below.Get(), false); // below its own descendant
    EXPECT_EQ(node->GetParent(), nullptr);
    EXPECT_EQ(top->GetFirstChild(), nullptr);
    EXPECT_EQ(below->GetParent(), node.Get());

    node->AttachTo(top.Get(), false);
    node->AttachTo(node.Get(), false); // to itself
    EXPECT_EQ(node->GetParent(), nullptr);

    node->SetParentKeepLocal(below.Get());
    EXPECT_EQ(node->GetParent(), nullptr);
    for (const Ptr<Node>& each : {top, node, below}) {
        each->Validate();
    }
}

TEST(NodeTest, LookAtOwnPositionLeavesZeroDirectionWithoutDividing) {
    Ptr<Node> node = MakeNode("n");
    node->SetWorldPosition(Vector3{1, 2, 3}, false);
    node->LookAtWorldPoint(Vector3{1, 2, 3});
    const Quaternion& rot = node->GetLocalTransform().mRot;
    EXPECT_FALSE(std::isnan(rot.x) || std::isnan(rot.y) || std::isnan(rot.z) || std::isnan(rot.w));

    node->LookAtWorldPoint(Vector3{1, 2, 13});
    const Quaternion& forward = node->GetLocalTransform().mRot;
    EXPECT_NEAR(std::fabs(forward.w), 1.0f, 1e-5f);
}

TEST(NodeTest, DestroyingANodeFreesItsChildrenAtTheirWorldTransforms) {
    Ptr<Node> parent = MakeNode("parent");
    Ptr<Node> child = MakeNode("child");
    parent->SetWorldPosition(Vector3{5, 0, 0}, false);
    child->AttachTo(parent.Get(), false);
    child->SetWorldPosition(Vector3{6, 1, 0}, false);
    parent = nullptr;
    EXPECT_EQ(child->GetParent(), nullptr);
    ExpectNear(child->GetLocalTransform().mTrans, Vector3{6, 1, 0});
    ExpectNear(child->GetWorldPosition(), Vector3{6, 1, 0});
}

TEST(NodeTest, ReleaseChildrenWithHandOverMovesOtherAgentsUpAOneLevel) {
    Ptr<Node> grand = MakeNode("grand");
    Ptr<Node> middle = MakeNode("middle");
    Ptr<Node> foreign = MakeNode("foreign");
    Ptr<Node> own = MakeNode("own");
    // Stand-in agent identities: only their addresses are compared.
    alignas(16) static unsigned char agentA[16];
    alignas(16) static unsigned char agentB[16];
    middle->SetAgent(reinterpret_cast<Agent*>(agentA));
    own->SetAgent(reinterpret_cast<Agent*>(agentA));
    foreign->SetAgent(reinterpret_cast<Agent*>(agentB));
    grand->SetWorldPosition(Vector3{1, 0, 0}, false);
    middle->AttachTo(grand.Get(), false);
    middle->SetWorldPosition(Vector3{2, 0, 0}, false);
    foreign->AttachTo(middle.Get(), false);
    foreign->SetWorldPosition(Vector3{7, 0, 0}, false);
    own->AttachTo(middle.Get(), false);

    middle->ReleaseChildren(true);
    grand->Validate();
    EXPECT_EQ(middle->GetFirstChild(), nullptr);
    EXPECT_EQ(foreign->GetParent(), grand.Get());
    ExpectNear(foreign->GetWorldPosition(), Vector3{7, 0, 0});
    EXPECT_EQ(own->GetParent(), nullptr);
    for (Node* n : {middle.Get(), own.Get(), foreign.Get()}) {
        n->SetAgent(nullptr);
    }
}

// A listener that reads its node's world transform while it is told, as the environment light
// and tile modules do.
struct ReadingListener : NodeListener {
    Vector3 mSeen;
    void NodeInvalidate(Node*) override { mSeen = GetNode()->GetWorldPosition(); }
};

// Detaching with the world transform kept (the forced form agent destruction and a dying node
// use) leaves the node and its subtree where they were, also when a listener below read the
// world transform while it was told.
TEST(NodeTest, DetachKeepingTheWorldHoldsForListenersThatReadTheTransform) {
    struct Case {
        const char* mName;
        bool mbListenOnMiddle; // else on the child below it
        void (*mpDetach)(Ptr<Node>& middle);
    };
    const Case cases[] = {
        {"detach keeping the world", true, [](Ptr<Node>& middle) { middle->Detach(true); }},
        {"forced, as agent destruction", true, [](Ptr<Node>& middle) { middle->DetachKeepWorld(); }},
        {"a listener one level below", false, [](Ptr<Node>& middle) { middle->DetachKeepWorld(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // top at (100,0,0), middle 10 along it, child 1 along middle.
        Ptr<Node> top = MakeNode("top");
        Ptr<Node> middle = MakeNode("middle");
        Ptr<Node> child = MakeNode("child");
        top->SetWorldPosition(Vector3{100, 0, 0}, false);
        middle->AttachTo(top.Get(), false);
        middle->SetWorldPosition(Vector3{110, 0, 0}, false);
        child->AttachTo(middle.Get(), false);
        child->SetWorldPosition(Vector3{111, 0, 0}, false);
        ReadingListener listener;
        (c.mbListenOnMiddle ? middle : child)->AddListener(&listener);
        ExpectNear(child->GetWorldPosition(), Vector3{111, 0, 0});

        c.mpDetach(middle);
        EXPECT_EQ(middle->GetParent(), nullptr);
        ExpectNear(middle->GetWorldPosition(), Vector3{110, 0, 0});
        ExpectNear(child->GetWorldPosition(), Vector3{111, 0, 0});
        ExpectNear(listener.mSeen, c.mbListenOnMiddle ? Vector3{110, 0, 0} : Vector3{111, 0, 0});
        listener.Detach();
    }
}

// Every way a node changes parent ends with the node and its subtree where the move puts them,
// also when a listener on the node or below read the world transform while it was told: what
// the listener saw last is the transform the node keeps.
TEST(NodeTest, ReparentingHoldsForListenersThatReadTheTransform) {
    // `from` at (100,0,0) holds `mover` 10 along it; `mover` holds `child` 1 along it; `to` is at
    // (0,50,0) turned a quarter about the vertical axis.
    struct Tree {
        Ptr<Node> from = MakeNode("from");
        Ptr<Node> to = MakeNode("to");
        Ptr<Node> mover = MakeNode("mover");
        Ptr<Node> child = MakeNode("child");
        Tree() {
            from->SetWorldPosition(Vector3{100, 0, 0}, false);
            to->SetWorldTransform(Transform(QuarterTurnY(), Vector3{0, 50, 0}), false);
            mover->AttachTo(from.Get(), false);
            mover->SetWorldPosition(Vector3{110, 0, 0}, false);
            child->AttachTo(mover.Get(), false);
            child->SetWorldPosition(Vector3{111, 0, 0}, false);
        }
    };
    // Local (10,0,0) under `to` lands at (0,50,-10), and the child's local (1,0,0) one further.
    struct Case {
        const char* mName;
        void (*mpMove)(Tree& tree);
        Node* (*mpNewParent)(Tree& tree);
        Vector3 mMover;
        Vector3 mChild;
    };
    const Case cases[] = {
        {"attach keeping the world", [](Tree& t) { t.mover->AttachTo(t.to.Get(), true); },
         [](Tree& t) { return t.to.Get(); }, Vector3{110, 0, 0}, Vector3{111, 0, 0}},
        {"attach keeping the local", [](Tree& t) { t.mover->AttachTo(t.to.Get(), false); },
         [](Tree& t) { return t.to.Get(); }, Vector3{0, 50, -10}, Vector3{0, 50, -11}},
        {"attach a free node keeping the world",
         [](Tree& t) {
             t.mover->Detach(true);
             t.mover->AttachTo(t.to.Get(), true);
         },
         [](Tree& t) { return t.to.Get(); }, Vector3{110, 0, 0}, Vector3{111, 0, 0}},
        {"re-parent keeping the local", [](Tree& t) { t.mover->SetParentKeepLocal(t.to.Get()); },
         [](Tree& t) { return t.to.Get(); }, Vector3{0, 50, -10}, Vector3{0, 50, -11}},
        {"insert below", [](Tree& t) { t.to->InsertBelow(t.mover.Get()); },
         [](Tree& t) { return t.to.Get(); }, Vector3{0, 50, -10}, Vector3{0, 50, -11}},
        // `mover` belongs to another agent than `middle`, so releasing `middle`'s children hands
        // `mover` up to `from` at its world place.
        {"handed up when the parent goes",
         [](Tree& t) {
             alignas(16) static unsigned char agentA[16];
             alignas(16) static unsigned char agentB[16];
             Ptr<Node> middle = MakeNode("middle");
             middle->SetAgent(reinterpret_cast<Agent*>(agentA));
             t.mover->SetAgent(reinterpret_cast<Agent*>(agentB));
             middle->AttachTo(t.from.Get(), true);
             middle->SetWorldPosition(Vector3{105, 0, 0}, false);
             t.mover->AttachTo(middle.Get(), true);
             t.mover->GetWorldTransform();
             middle->ReleaseChildren(true);
             middle->SetAgent(nullptr);
             t.mover->SetAgent(nullptr);
         },
         [](Tree& t) { return t.from.Get(); }, Vector3{110, 0, 0}, Vector3{111, 0, 0}},
    };
    for (const Case& c : cases) {
        for (const bool listenOnMover : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << c.mName << (listenOnMover ? ", on the node" : ", one level below"));
            Tree tree;
            ReadingListener listener;
            (listenOnMover ? tree.mover : tree.child)->AddListener(&listener);
            ExpectNear(tree.child->GetWorldPosition(), Vector3{111, 0, 0});

            c.mpMove(tree);
            EXPECT_EQ(tree.mover->GetParent(), c.mpNewParent(tree));
            ExpectNear(listener.mSeen, listenOnMover ? c.mMover : c.mChild);
            ExpectNear(tree.mover->GetWorldPosition(), c.mMover);
            ExpectNear(tree.child->GetWorldPosition(), c.mChild);
            listener.Detach();
            tree.from->Validate();
            tree.to->Validate();
        }
    }
}

// A node that goes frees its children at their world transforms, also when a child's listener
// read the transform while it was told.
TEST(NodeTest, DestroyingANodeKeepsChildrenWhoseListenersReadTheTransform) {
    Ptr<Node> parent = MakeNode("parent");
    Ptr<Node> child = MakeNode("child");
    parent->SetWorldPosition(Vector3{5, 0, 0}, false);
    child->AttachTo(parent.Get(), false);
    child->SetWorldPosition(Vector3{6, 1, 0}, false);
    ReadingListener listener;
    child->AddListener(&listener);
    child->GetWorldTransform();
    parent = nullptr;
    ExpectNear(child->GetWorldPosition(), Vector3{6, 1, 0});
    ExpectNear(listener.mSeen, Vector3{6, 1, 0});
}

TEST(NodeTest, AListenerMayDetachItselfDuringInvalidation) {
    Ptr<Node> node = MakeNode("n");
    RecordingListener first;
    RecordingListener second;
    RecordingListener third;
    node->AddListener(&third);
    node->AddListener(&second);
    node->AddListener(&first);
    second.mbDetachOnInvalidate = true;
    node->GetWorldTransform();
    node->Invalidate(nullptr, false);
    EXPECT_EQ(first.mSources.size(), 1u);
    EXPECT_EQ(second.mSources.size(), 1u);
    EXPECT_EQ(third.mSources.size(), 1u);
    EXPECT_EQ(second.GetNode(), nullptr);
    EXPECT_EQ(node->GetFirstListener(), &first);
    node->Validate();
}

TEST(NodeTest, MovingAListenerBetweenNodesMovesItsBlockingCount) {
    Ptr<Node> a = MakeNode("a");
    Ptr<Node> b = MakeNode("b");
    RecordingListener listener;
    listener.SetBlocking(true);
    a->AddListener(&listener);
    b->AddListener(&listener);
    EXPECT_EQ(a->GetBlockingCount(), 0);
    EXPECT_EQ(b->GetBlockingCount(), 1);
    a->Validate();
    b->Validate();
    b = nullptr; // the node goes; the listener is detached, not deleted
    EXPECT_EQ(listener.GetNode(), nullptr);
}

TEST(NodeTest, FindByNameSearchesTheSubtreeThenLaterSiblings) {
    Ptr<Node> root = MakeNode("root");
    Ptr<Node> a = MakeNode("a");
    Ptr<Node> b = MakeNode("b");
    Ptr<Node> deep = MakeNode("deep");
    Ptr<Node> outside = MakeNode("outside");
    b->AttachTo(root.Get(), false);
    a->AttachTo(root.Get(), false); // children: a, b
    deep->AttachTo(b.Get(), false);
    EXPECT_EQ(root->FindByName(Symbol("deep")), deep.Get());
    EXPECT_EQ(root->FindByName(Symbol("ROOT")), root.Get());
    // From a: a's subtree, then b and b's subtree.
    EXPECT_EQ(a->FindByName(Symbol("deep")), deep.Get());
    EXPECT_EQ(b->FindByName(Symbol("a")), nullptr);
    EXPECT_EQ(root->FindByName(Symbol("outside")), nullptr);
    EXPECT_TRUE(root->ContainsNode(deep.Get()));
    EXPECT_FALSE(root->ContainsNode(outside.Get()));
    EXPECT_TRUE(Node::IsSelfOrAncestorOf(deep.Get(), root.Get()));
    EXPECT_FALSE(Node::IsSelfOrAncestorOf(root.Get(), deep.Get()));
}

TEST(NodeTest, InsertBelowHandsTheChildrenToTheNewNode) {
    Ptr<Node> top = MakeNode("top");
    Ptr<Node> c1 = MakeNode("c1");
    Ptr<Node> c2 = MakeNode("c2");
    Ptr<Node> pinned = MakeNode("pinned");
    Ptr<Node> inserted = MakeNode("inserted");
    RecordingListener blocker;
    blocker.SetBlocking(true);
    c1->AttachTo(top.Get(), false);
    c2->AttachTo(top.Get(), false);
    pinned->AttachTo(top.Get(), false);
    pinned->AddListener(&blocker);

    top->InsertBelow(inserted.Get());
    EXPECT_EQ(c1->GetParent(), inserted.Get());
    EXPECT_EQ(c2->GetParent(), inserted.Get());
    EXPECT_EQ(pinned->GetParent(), top.Get()); // blocked children stay
    EXPECT_EQ(inserted->GetParent(), top.Get());
    EXPECT_EQ(top->GetFirstChild(), inserted.Get());
    top->Validate();
    pinned->RemoveListener(&blocker);
}

// A blocking count that misses a blocking listener would let ordinary moves through.
TEST(NodeTest, ValidateFindsABlockingCountOutOfStep) {
    Ptr<Node> node = MakeNode("n");
    RecordingListener listener;
    node->AddListener(&listener);
    node->Validate();
    uint16_t& count = InvariantTestAccess<Node>::BlockingCount(*node);
    count = 1;
    EXPECT_CHECK_FAILS(node->Validate(), "the blocking count is that of the blocking listeners");
    count = 0;
    node->RemoveListener(&listener);
}

TEST(NodeTest, PtrCountDeletesTheNodeAtZero) {
    Ptr<Node> held = MakeNode("n");
    Ptr<Node> copy = held;
    EXPECT_EQ(held->GetRefCount(), 2);
    copy = nullptr;
    EXPECT_EQ(held->GetRefCount(), 1);
}

} // namespace node_test
