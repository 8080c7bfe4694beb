// Node: the transform hierarchy of the game world, and NodeListener, the objects that keep
// data derived from a node (cameras, meshes, emitters, ...).
//
// A node keeps a local Transform relative to its parent and a cached global one. The cache
// is recomputed on demand (eFlag_GlobalValid) and dropped by invalidation, which travels down
// the tree and is reported to the node's listeners. A blocking listener keeps its node in
// the hands of its owner: while one is attached, ordinary moves and re-parenting are refused.
//
// Invariants:
// - A node is never its own ancestor: every attach that would make a cycle leaves the node
//   detached instead.
// - mBlockingCount equals the number of attached listeners whose blocking bit is set.
// - A node whose valid bit is clear has every descendant's valid bit clear as far as
//   invalidation reached (it stops at nodes already invalid and at children that refuse it).
// - Child lists (new children at the front) and listener lists (new listeners at the front)
//   are intrusive: no operation here allocates.
//
// Lifetime: a node comes from the "Node" pool and is held through Ptr<Node>, whose count is a
// plain counter; the node deletes itself when the count returns to zero. Listeners live on
// their own and are only detached when the node goes.
// Threads: main thread only; no locks.
#pragma once

#include "Core/Math/Transform.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Symbol.h"
#include "GameEngine/Scene/ObjOwner.h"
#include "GameEngine/Scene/ScenePtrHooks.h"
#include "Meta/Types/ElementDescriptions.h" // the name of Node

#include <cstdint>

class Node;

class NodeListener {
public:
    enum Flags : int32_t {
        eListener_Blocking = 0x1,
    };

    NodeListener() = default;
    NodeListener(const NodeListener&) = delete;
    NodeListener& operator=(const NodeListener&) = delete;
    // Detaches from the node.
    virtual ~NodeListener();

    // The node's global transform was dropped. source is the ancestor whose move started
    // the invalidation when that ancestor passes itself on (Node::eFlag_SourceToChildren),
    // else null.
    virtual void NodeInvalidate(Node* source);
    // The node or one of its ancestors was attached or detached.
    virtual void NodeParentChanged();

    // Leaves the node (lowering its blocking count when blocking); nothing when detached.
    void Detach();
    // Sets or clears the blocking bit, adjusting the node's count when attached. Does nothing
    // when the bit already has that value or while blocking is disabled engine-wide.
    void SetBlocking(bool blocking);
    bool IsBlocking() const { return (mFlags & eListener_Blocking) != 0; }
    Node* GetNode() const { return mpNode; }

    // The engine setting that switches SetBlocking off (default off). Main thread.
    static void SetBlockingDisabled(bool disabled);
    static bool IsBlockingDisabled();

private:
    friend class Node;

    Node* mpNode = nullptr;
    NodeListener* mpNext = nullptr;
    int32_t mFlags = 0;
};

class Node : public ObjOwner {
    ENGINE_POOLED_CLASS(Node, eObjectPoolClass_Node)

public:
    enum Flags : uint16_t {
        eFlag_GlobalValid = 0x1,
        // Children invalidated through this node receive it as the source, which lets them
        // follow even while they have blocking listeners.
        eFlag_SourceToChildren = 0x2,
    };

    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Leaves the parent, frees the children at their world transforms, detaches the
    // listeners, then deletes the object data.
    ~Node() override;

    // --- Transform queries ---
    void UpdateGlobalTransform();
    const Transform& GetWorldTransform() {
        if ((mFlags & eFlag_GlobalValid) == 0) {
            UpdateGlobalTransform();
        }
        return mGlobalXform;
    }
    const Vector3& GetWorldPosition() { return GetWorldTransform().mTrans; }
    bool CanChangeTransform(const Node* source) const { return source != nullptr || mBlockingCount == 0; }

    // --- Transform changes ---
    void SetWorldTransform(const Transform& world, bool force);
    void SetWorldPosition(const Vector3& point, bool force);
    // Sets the local rotation so that the world rotation becomes rotation; false, unchanged,
    // while a blocking listener is attached unless force is set.
    bool SetGlobalRotation(const Quaternion& rotation, bool force);
    // Turns the local rotation toward point (taken into the parent's frame); refused while a
    // blocking listener is attached.
    void LookAtWorldPoint(const Vector3& point);
    // For writers of the local transform outside this class: they check
    // CanChangeTransform(nullptr) first and call Invalidate afterwards.
    const Transform& GetLocalTransform() const { return mLocalXform; }
    void SetLocalTransformRaw(const Transform& local) { mLocalXform = local; }

    // --- Invalidation and notification ---
    void Invalidate(Node* source, bool force);
    void NotifyParentChanged();

    // --- Hierarchy ---
    void AttachTo(Node* parent, bool keepWorld) { AttachTo(parent, keepWorld, false); }
    void Detach(bool keepWorld) { Detach(keepWorld, false); }
    void DetachKeepWorld() { Detach(true, true); }
    // Re-parents keeping the local transform, ignoring blocking listeners. parent is never
    // null (callers pass a resolved node).
    void SetParentKeepLocal(Node* parent);
    // Empties the child list, each child keeping its world transform. With handOver, children
    // of other agents move up to this node's parent.
    void ReleaseChildren(bool handOver);
    // node takes over this node's children and becomes its only child.
    void InsertBelow(Node* node);
    // Depth-first pre-order search of this node, its descendants, and its later siblings with
    // theirs; null when absent.
    Node* FindByName(const Symbol& name);
    bool ContainsNode(const Node* node) const;
    // Whether candidate is node or one of node's ancestors.
    static bool IsSelfOrAncestorOf(const Node* node, const Node* candidate);

    // --- Listeners ---
    void AddListener(NodeListener* listener);
    void RemoveListener(NodeListener* listener);
    void AdjustBlockingCount(bool up);
    int32_t GetBlockingCount() const { return mBlockingCount; }
    NodeListener* GetFirstListener() const { return mpFirstListener; }

    // --- Members and links ---
    void SetAgent(Agent* agent) { mpAgent = agent; }
    Agent* GetAgent() const { return mpAgent.Get(); }
    Node* GetParent() const { return mpParent; }
    Node* GetFirstChild() const { return mpFirstChild; }
    Node* GetNextSibling() const { return mpNextSibling; }
    uint16_t GetFlags() const { return mFlags; }
    void SetFlags(uint16_t bits) { mFlags |= bits; }
    void ClearFlags(uint16_t bits) { mFlags &= static_cast<uint16_t>(~bits); }
    int32_t GetRefCount() const { return mRefCount; }

    // The Ptr<Node> hook: adds delta; the node is deleted when the count reaches zero.
    static void AdjustRefCount(Node* node, int32_t delta);

    // Validating builds: the node is not its own ancestor, its blocking count is that of its
    // blocking listeners, its listeners and children are linked to it (children both ways),
    // and its object data keep theirs (ObjOwner::Validate); then every descendant in turn.
    // The valid bits are not checked: invalidation stops at children that refuse it, so a
    // valid child under an invalid node is a state the rules allow. Main thread.
    void Validate() const;

    // "Node": its ObjOwner base part, then the name, both transforms and the flags. Nodes are
    // made only from their pool and held through Ptr<Node>, so the description has no object
    // functions; links, listeners and counts are run-time state and are not listed.
    static void DescribeMeta(MetaClassBuilder<Node>& meta);

    Symbol mName;

private:
    friend struct InvariantTestAccess<Node>;

    // Validate for this node only (the walk over the subtree is Validate's).
    void ValidateOwn() const;

    void AttachTo(Node* parent, bool keepWorld, bool force);
    void Detach(bool keepWorld, bool force);
    // Unlinks from the parent's child list and clears the parent; nothing without a parent.
    void Unlink();
    // Links at the front of parent's child list.
    void LinkFront(Node* parent);

    Ptr<Agent> mpAgent;
    Node* mpParent = nullptr;
    Node* mpFirstChild = nullptr;
    Node* mpPrevSibling = nullptr;
    Node* mpNextSibling = nullptr;
    NodeListener* mpFirstListener = nullptr;
    Transform mLocalXform;
    Transform mGlobalXform;
    int32_t mRefCount = 0;
    uint16_t mFlags = 0;
    uint16_t mBlockingCount = 0;
};

template <>
struct PtrTraits<Node> {
    static void AdjustRefCount(Node* node, int32_t delta) noexcept { Node::AdjustRefCount(node, delta); }
};
