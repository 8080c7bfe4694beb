/*
 * Links, moves and validates the nodes of the transform tree and tells their listeners. A setter
 * turns the wanted world value into a local one through the parent's world transform, then calls
 * Invalidate, which clears valid bits down the tree; the next GetWorldTransform recomputes what is
 * missing along the parent chain. Hierarchy changes keep one order: save the world transform if it
 * is to be kept, change the links, invalidate, then call NotifyParentChanged. Listeners run in the
 * middle of this and may read transforms, so the links must be complete before they are told.
 */
#include "GameEngine/Scene/Node.h"

#include <cmath>

namespace {

// Engine setting: while true, NodeListener::SetBlocking does nothing. Main thread.
bool gBlockingDisabled = false;

} // namespace

// --- NodeListener ---

NodeListener::~NodeListener() {
    // Without this the node's list would keep a pointer to a destroyed listener.
    Detach();
}

void NodeListener::NodeInvalidate(Node*) {}

void NodeListener::NodeParentChanged() {}

void NodeListener::Detach() {
    if (mpNode != nullptr) {
        // RemoveListener clears mpNode, so a second Detach does nothing.
        mpNode->RemoveListener(this);
    }
}

void NodeListener::SetBlocking(bool blocking) {
    if (IsBlocking() == blocking || gBlockingDisabled) {
        return;
    }
    if (blocking) {
        mFlags |= eListener_Blocking;
    } else {
        mFlags &= ~eListener_Blocking;
    }
    // The bit and the node's count change together. A detached listener changes just its bit, and
    // AddListener counts it later.
    if (mpNode != nullptr) {
        mpNode->AdjustBlockingCount(blocking);
    }
}

// Existing blocking bits and counts stay as they are: a node that is blocked when the setting goes
// on remains blocked, and SetBlocking(false) is ignored too until it goes off.
void NodeListener::SetBlockingDisabled(bool disabled) {
    gBlockingDisabled = disabled;
}

bool NodeListener::IsBlockingDisabled() {
    return gBlockingDisabled;
}

// --- Node ---

Node::~Node() {
    if (mpParent != nullptr) {
        Unlink();
        Invalidate(nullptr, false);
        NotifyParentChanged();
    }
    // Children hold a plain pointer to this node, so the list must be empty before the node's
    // memory goes.
    ReleaseChildren(false);
    // Each call unlinks the head, which ends the loop, and clears the listener's mpNode, so its
    // own destructor later leaves this node alone.
    while (NodeListener* listener = mpFirstListener) {
        RemoveListener(listener);
    }
    mpAgent = nullptr;
    // The ObjOwner part then deletes the object data.
}

void Node::AdjustRefCount(Node* node, int32_t delta) {
    node->mRefCount += delta;
    // Tested after the addition, so a new node with count 0 lives until its first holder has come
    // and gone (0, 1, 0). The caller must not touch the node after a call that may reach zero.
    if (node->mRefCount == 0) {
        delete node;
    }
}

void Node::UpdateGlobalTransform() {
    if (mpParent != nullptr) {
        // Recurses up to the nearest valid ancestor and validates the chain on the way back.
        // Invalidate relies on this when it stops at an invalid node.
        mGlobalXform = mpParent->GetWorldTransform().Compose(mLocalXform);
    } else {
        mGlobalXform = mLocalXform;
    }
    mFlags |= eFlag_GlobalValid;
}

void Node::SetWorldTransform(const Transform& world, bool force) {
    // With a null source, CanChangeTransform comes down to mBlockingCount == 0. force skips the
    // test here and, passed on to Invalidate, for the descendants as well.
    if (!force && !CanChangeTransform(nullptr)) {
        return;
    }
    mLocalXform = mpParent != nullptr ? world.MakeRelativeTo(mpParent->GetWorldTransform()) : world;
    Invalidate(nullptr, force);
}

bool Node::SetGlobalRotation(const Quaternion& rotation, bool force) {
    if (!force && !CanChangeTransform(nullptr)) {
        return false;
    }
    // World rotation is parent times local, so the parent's inverse goes on the left; for a unit
    // quaternion the conjugate is that inverse. With the parent at 90 degrees and 120 wanted about
    // the same axis, the local rotation becomes 30.
    mLocalXform.mRot =
        mpParent != nullptr ? mpParent->GetWorldTransform().mRot.Conjugate() * rotation : rotation;
    Invalidate(nullptr, force);
    return true;
}

void Node::SetWorldPosition(const Vector3& point, bool force) {
    if (!force && !CanChangeTransform(nullptr)) {
        return;
    }
    if (mpParent != nullptr) {
        const Transform& parent = mpParent->GetWorldTransform();
        // Undoes the parent's translation first, then its rotation. With an unrotated parent at
        // (10, 0, 0), the point (12, 0, 0) gives a local position of (2, 0, 0).
        mLocalXform.mTrans = Vector3::RotateByQuaternion(point - parent.mTrans, parent.mRot.Conjugate());
    } else {
        mLocalXform.mTrans = point;
    }
    Invalidate(nullptr, force);
}

void Node::LookAtWorldPoint(const Vector3& point) {
    if (mBlockingCount != 0) {
        return;
    }
    Vector3 target = point;
    if (mpParent != nullptr) {
        const Transform& parent = mpParent->GetWorldTransform();
        target = Vector3::RotateByQuaternion(point - parent.mTrans, parent.mRot.Conjugate());
    }
    // Both points are now in the parent's frame, as mLocalXform.mTrans is, so the resulting
    // rotation is a local one.
    Vector3 direction = target - mLocalXform.mTrans;
    const float lengthSquared = direction.LengthSquared();
    // Closer than 1e-10 units the direction is left unnormalised, which avoids a division by zero
    // when the point is the node's own position.
    if (lengthSquared >= 1e-20f) {
        direction /= std::sqrt(lengthSquared);
    }
    Quaternion rotation = Quaternion::Identity;
    rotation.SetDirectionCopy(direction);
    mLocalXform.mRot = rotation;
    Invalidate(nullptr, false);
}

void Node::Invalidate(Node* source, bool force) {
    // An invalid node has already reported its change, so repeated moves with no read in between
    // cost one walk, and listeners hear nothing more until someone reads the world transform
    // again.
    if ((mFlags & eFlag_GlobalValid) == 0) {
        return;
    }
    // Cleared before the listeners run, so that one reading the world transform gets a recomputed
    // value and not the stale cache.
    mFlags &= static_cast<uint16_t>(~eFlag_GlobalValid);
    for (NodeListener* listener = mpFirstListener; listener != nullptr;) {
        // Read first: the listener may detach itself.
        NodeListener* next = listener->mpNext;
        listener->NodeInvalidate(source);
        listener = next;
    }
    // A non-null source makes CanChangeTransform true whatever the blocking count. With the flag
    // set here, a child with one blocking listener still follows; with the flag clear and source
    // null, that child and its subtree are skipped unless force is set. A source received from
    // above is passed on even by nodes without the flag.
    Node* childSource = (mFlags & eFlag_SourceToChildren) != 0 ? this : source;
    for (Node* child = mpFirstChild; child != nullptr; child = child->mpNextSibling) {
        if (force || child->CanChangeTransform(childSource)) {
            child->Invalidate(childSource, force);
        }
    }
}

// Unlike Invalidate this has no early stop: it reaches the whole subtree, blocked and invalid
// nodes included.
void Node::NotifyParentChanged() {
    for (NodeListener* listener = mpFirstListener; listener != nullptr;) {
        NodeListener* next = listener->mpNext;
        listener->NodeParentChanged();
        listener = next;
    }
    for (Node* child = mpFirstChild; child != nullptr; child = child->mpNextSibling) {
        child->NotifyParentChanged();
    }
}

// Changes links only. The cached world transform still reflects the old parent afterwards, so
// callers follow with Invalidate and NotifyParentChanged.
void Node::Unlink() {
    if (mpParent == nullptr) {
        return;
    }
    if (mpPrevSibling != nullptr) {
        mpPrevSibling->mpNextSibling = mpNextSibling;
    } else {
        mpParent->mpFirstChild = mpNextSibling;
    }
    if (mpNextSibling != nullptr) {
        mpNextSibling->mpPrevSibling = mpPrevSibling;
    }
    mpPrevSibling = nullptr;
    mpNextSibling = nullptr;
    mpParent = nullptr;
}

// Expects a non-null parent and a node that is already unlinked; an old parent's list would
// otherwise keep pointing here. Callers rule out cycles first.
void Node::LinkFront(Node* parent) {
    mpParent = parent;
    mpPrevSibling = nullptr;
    mpNextSibling = parent->mpFirstChild;
    if (mpNextSibling != nullptr) {
        mpNextSibling->mpPrevSibling = this;
    }
    parent->mpFirstChild = this;
}

void Node::AttachTo(Node* parent, bool keepWorld, bool force) {
    if (parent == mpParent || (!force && mBlockingCount != 0)) {
        return;
    }
    if (mpParent != nullptr) {
        // Forced, because blocking was already dealt with above. With keepWorld the local
        // transform now equals the world one.
        Detach(keepWorld, true);
    }
    // No cycles: a node attached below itself or its own descendant stays detached.
    if (parent == nullptr || IsSelfOrAncestorOf(parent, this)) {
        return;
    }
    Transform saved;
    if (keepWorld) {
        // Must come before LinkFront: an invalid cache would otherwise be computed against the new
        // parent.
        saved = GetWorldTransform();
    }
    LinkFront(parent);
    if (keepWorld || force) {
        Invalidate(nullptr, true);
        if (keepWorld) {
            // Re-expresses the saved transform relative to the new parent. Its own Invalidate
            // stops at once unless a listener read the world transform, and so validated it, since
            // the call above.
            SetWorldTransform(saved, true);
        }
    } else {
        Invalidate(nullptr, false);
    }
    NotifyParentChanged();
}

void Node::Detach(bool keepWorld, bool force) {
    if (mpParent == nullptr || (!force && mBlockingCount != 0)) {
        return;
    }
    Transform saved;
    if (keepWorld) {
        // Read while still linked, since recomputing an invalid cache needs the old parent.
        saved = GetWorldTransform();
    }
    Unlink();
    if (keepWorld) {
        // The local transform takes the world one before anyone is told: a listener that reads
        // the world transform while it is told (environment lights and tiles do, for this node
        // or a descendant) would otherwise cache the old local transform as the world one, and
        // the node would keep it with its valid bit set.
        mLocalXform = saved;
        Invalidate(nullptr, true);
    } else {
        Invalidate(nullptr, force);
    }
    NotifyParentChanged();
}

void Node::SetParentKeepLocal(Node* parent) {
    if (parent == mpParent) {
        return;
    }
    // The old parent is left before the cycle test, so a null or cyclic parent leaves the node
    // detached with its local transform unchanged.
    if (mpParent != nullptr) {
        Unlink();
        Invalidate(nullptr, true);
        NotifyParentChanged();
    }
    if (parent == nullptr || IsSelfOrAncestorOf(parent, this)) {
        return;
    }
    LinkFront(parent);
    Invalidate(nullptr, true);
    NotifyParentChanged();
}

void Node::ReleaseChildren(bool handOver) {
    while (Node* child = mpFirstChild) {
        if (handOver && mpParent != nullptr && child->mpAgent != mpAgent) {
            // Forced, here and below: a blocked child that refused would stay first in the list
            // and the loop would not end.
            child->Detach(true, true);
            // Attached agents stay where they are in the world and move up one level, unless
            // that would make a cycle.
            if (!IsSelfOrAncestorOf(mpParent, child)) {
                // After Detach the local transform is the world one, so this is the transform to
                // restore under the new parent. Linking at the front reverses the order: children
                // A, B arrive above as B, A.
                const Transform saved = child->mLocalXform;
                child->LinkFront(mpParent);
                child->Invalidate(nullptr, true);
                child->SetWorldTransform(saved, true);
                child->NotifyParentChanged();
            }
        } else {
            child->Detach(true, true);
        }
    }
}

void Node::InsertBelow(Node* node) {
    if (node == nullptr || node == this) {
        return;
    }
    for (Node* child = mpFirstChild; child != nullptr;) {
        // Read before Detach, which clears the child's sibling links.
        Node* next = child->mpNextSibling;
        // A blocked child is skipped and stays under this node. The others keep their local
        // transforms, so their world transforms may change.
        if (child->mBlockingCount == 0) {
            child->Detach(false, false);
            // If node is itself a child it is only detached here and linked again at the end. A
            // child that is an ancestor of node stays detached, as linking it would close a cycle.
            if (child != node && !IsSelfOrAncestorOf(node, child)) {
                child->LinkFront(node);
                child->Invalidate(nullptr, false);
                child->NotifyParentChanged();
            }
        }
        child = next;
    }
    if (node->mBlockingCount != 0) {
        return;
    }
    node->Detach(false, false);
    if (!IsSelfOrAncestorOf(this, node)) {
        node->LinkFront(this);
        node->Invalidate(nullptr, false);
        node->NotifyParentChanged();
    }
}

Node* Node::FindByName(const Symbol& name) {
    // Siblings are looped over and only children recurse, so stack use follows depth, not width.
    // For A with child X and a later sibling B, the order is A, X, B.
    for (Node* node = this; node != nullptr; node = node->mpNextSibling) {
        if (node->mName == name) {
            return node;
        }
        if (node->mpFirstChild != nullptr) {
            if (Node* found = node->mpFirstChild->FindByName(name)) {
                return found;
            }
        }
    }
    return nullptr;
}

// Later siblings count as contained too. For strict descendants alone, start from the first child.
bool Node::ContainsNode(const Node* target) const {
    for (const Node* node = this; node != nullptr; node = node->mpNextSibling) {
        if (node == target || (node->mpFirstChild != nullptr && node->mpFirstChild->ContainsNode(target))) {
            return true;
        }
    }
    return false;
}

// Walks up from node, so the cost is its depth. Before linking x under p, callers ask (p, x): true
// means x is p or lies above it. A null node gives false.
bool Node::IsSelfOrAncestorOf(const Node* node, const Node* candidate) {
    for (const Node* walk = node; walk != nullptr; walk = walk->mpParent) {
        if (walk == candidate) {
            return true;
        }
    }
    return false;
}

void Node::AddListener(NodeListener* listener) {
    // A listener has one mpNext and so fits one list; adding it again to the same node moves it to
    // the front.
    if (listener->mpNode != nullptr) {
        listener->mpNode->RemoveListener(listener);
    }
    listener->mpNext = mpFirstListener;
    mpFirstListener = listener;
    listener->mpNode = this;
    if (listener->IsBlocking()) {
        AdjustBlockingCount(true);
    }
}

void Node::RemoveListener(NodeListener* listener) {
    // link points at the pointer that leads to the current listener, so the head needs no special
    // case. A listener that is not on the list changes nothing.
    for (NodeListener** link = &mpFirstListener; *link != nullptr; link = &(*link)->mpNext) {
        if (*link == listener) {
            *link = listener->mpNext;
            if (listener->IsBlocking()) {
                AdjustBlockingCount(false);
            }
            listener->mpNode = nullptr;
            listener->mpNext = nullptr;
            return;
        }
    }
}

void Node::AdjustBlockingCount(bool up) {
    if (up) {
        // The count is unsigned 16-bit; the zero test below keeps a surplus decrement from
        // wrapping to 65535, which would block the node.
        ++mBlockingCount;
    } else if (mBlockingCount != 0) {
        --mBlockingCount;
    }
}

void Node::ValidateOwn() const {
    // Any chain longer than this has closed a cycle (the deepest skeletons are far shorter).
    constexpr int32_t kMaxDepth = 1 << 16;
    int32_t depth = 0;
    for (const Node* ancestor = mpParent; ancestor != nullptr; ancestor = ancestor->mpParent) {
        // The depth bound catches a cycle higher up that does not pass through this node, which
        // the comparison alone would miss.
        ENGINE_VALIDATE_CHECK(ancestor != this && ++depth < kMaxDepth, "a node is never its own ancestor");
    }
    int32_t blocking = 0;
    for (const NodeListener* listener = mpFirstListener; listener != nullptr; listener = listener->mpNext) {
        ENGINE_VALIDATE_CHECK(listener->mpNode == this, "a listener on the list is attached to the node");
        blocking += listener->IsBlocking() ? 1 : 0;
    }
    ENGINE_VALIDATE_CHECK(blocking == mBlockingCount, "the blocking count is that of the blocking listeners");
    const Node* previous = nullptr;
    for (const Node* child = mpFirstChild; child != nullptr; child = child->mpNextSibling) {
        ENGINE_VALIDATE_CHECK(child->mpParent == this && child->mpPrevSibling == previous,
                              "a child is linked to its parent and its siblings both ways");
        previous = child;
    }
    ENGINE_VALIDATE_CHECK(mRefCount >= 0, "a node's count is never negative");
    ObjOwner::Validate();
}

void Node::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    // Depth first without recursion: a deep hierarchy costs no stack.
    const Node* node = this;
    while (node != nullptr) {
        node->ValidateOwn();
        if (node->mpFirstChild != nullptr) {
            node = node->mpFirstChild;
            continue;
        }
        // Climbs from a finished subtree to the nearest node with a sibling left, but not above
        // the start. For this with children A (child X) and B, the order is this, A, X, B, and
        // then the climb ends at this.
        while (node != this && node->mpNextSibling == nullptr) {
            node = node->mpParent;
        }
        // Stopping at the start keeps its own siblings out of the walk.
        node = node == this ? nullptr : node->mpNextSibling;
    }
}

void Node::DescribeMeta(MetaClassBuilder<Node>& meta) {
    meta.Base<ObjOwner>()
        .Member<&Node::mName>("mName")
        .Member<&Node::mLocalXform>("mLocalXform")
        .Member<&Node::mGlobalXform>("mGlobalXform")
        .Member<&Node::mFlags>("mFlags");
}
