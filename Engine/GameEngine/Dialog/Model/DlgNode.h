// What every node kind and child kind of a dialog tree shares: the node-class values, the node
// base DlgNode (ids, chain links, name, flags, chain-context type, visibility, properties and
// the node's child sets by name), the child base DlgChild (a chain head with a name, visibility,
// properties and a link to its owning node) and DlgChildSet (an owned, ordered list of children).
//
// Invariants: a node's mChildSets names only child sets that are members of the node itself
// (never owning), and so does its child-set order (GetChildSetArray), which the kind's
// constructors fix and copies never take from their source; a child set owns its children,
// each held once; bit 4 of DlgNode::mFlags marks the first node of a chain, whose mPrev then
// names the chain head. A node's mNext and a child set's children change only through their
// setters, assignment and reads, each of which counts the edit (DlgGraphEdits). Copies are deep: a copied
// child set holds clones of the children (made through their classes), a copied node gets its own
// weak-pointer slot and its child-set map names its own sets.
//
// Threads: main thread, or the loader thread that reads the dialog before it is published.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Core/WeakPtr.h"
#include "GameEngine/Dialog/Model/DlgConditions.h"
#include "GameEngine/Dialog/Model/DlgObjID.h"
#include "GameEngine/Dialog/Model/DlgObjectProps.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFlags.h"

#include <cstdint>
#include <initializer_list>

class Dlg;
class DlgChild;
class DlgChildSet;
class DlgNode;
class DlgContext;
class DlgNodeInstance;
class DlgChildInstance;
struct DlgNodeClassInfo;
struct DlgChildClassInfo;

template <>
struct PtrTraits<DlgNode> : PtrHookNone<DlgNode> {};
template <>
struct PtrTraits<DlgChild> : PtrHookNone<DlgChild> {};
template <>
struct PtrTraits<DlgChildSet> : PtrHookNone<DlgChildSet> {};

namespace DlgNodeClass {
// Node-class values: the kinds 1 to 19, then ranges and groups.
enum : int32_t {
    eNodeClassStart = 0,
    eNodeChoices = 1,
    eNodeConditional = 2,
    eNodeChore = 3,
    eNodeExchange = 4,
    eNodeExit = 5,
    eNodeIdle = 6,
    eNodeJump = 7,
    eNodeLogic = 8,
    eNodeScript = 9,
    eNodeSequence = 10,
    eNodeStart = 11,
    eNodeText = 12,
    eNodeWait = 13,
    eNodeNotes = 14,
    eNodeCancelChoices = 15,
    eNodeParallel = 16,
    eNodeMarker = 17,
    eNodeStoryBoard = 18,
    eNodeStats = 19,
    eNodeClassLast = 20,
    eNodeClassInvalid = 21,
    eNodeClassAll = 22,
    eChildChoices = 23,
    eChildConditional = 24,
};
// Child-class ids.
enum : int32_t {
    eChildChoice = 100,
    eChildPreChoice = 101,
    eChildPostChoice = 102,
    eChildElement = 103,
    eChildCase = 104,
    eChildFolder = 105,
    eChildPElement = 106,
    eChildCohort = 107,
    eChildClassInvalid = 108,
};
// Class-flag bits.
inline constexpr uint32_t kFlagAction = 0x01;
inline constexpr uint32_t kFlagAnyChain = 0x02;
inline constexpr uint32_t kFlagData = 0x04;
inline constexpr uint32_t kFlagOwnChain = 0x08;
inline constexpr uint32_t kFlagHasChildSets = 0x20;
} // namespace DlgNodeClass

class DlgNode : public WeakPointerID,
                public DlgObjectPropsOwner,
                public DlgVisibilityConditionsOwner,
                public DlgStatePropKeyOwner,
                public DlgObjIDOwner {
public:
    // Bit of mFlags: first node of its chain.
    static constexpr uint32_t kFlag_ChainFirst = 0x4;

    explicit DlgNode(int32_t chainContextType = DlgNodeLink::kUnspecified);
    // Copies the node part; the copy's child-set map stays empty (each kind enters its own sets).
    DlgNode(const DlgNode& other);
    DlgNode& operator=(const DlgNode& other);
    ~DlgNode() override;

    // Completes a new node: an unspecified chain-context type follows the class flags, then the
    // user props' parents are synchronised.
    virtual void OnCreated();
    virtual const Flags& GetClassFlags() const = 0;
    virtual int32_t GetType() const = 0;
    virtual DlgNodeClassInfo* GetClassInfo() const = 0;
    // The most child sets a kind owns.
    static constexpr int32_t kMaxChildSets = 3;
    // Appends the node's child sets (GetChildSetArray's order); returns the array's count
    // afterwards.
    virtual int32_t GetChildSets(DCArray<Ptr<DlgChildSet>>& out);
    // The node's child sets in their kind's order, into out; returns how many (the walks use
    // this form, which needs no array of their own). Not virtual: the kind names its sets once,
    // at construction (SetChildSetOrder), so that a walk reads them from the node it already
    // holds instead of making a call per node.
    int32_t GetChildSetArray(DlgChildSet* (&out)[kMaxChildSets]) {
        // All entries (null past the count): a copy of fixed size needs no call.
        for (int32_t index = 0; index < kMaxChildSets; ++index) {
            out[index] = mOrderedChildSets[index];
        }
        return mNumOrderedChildSets;
    }
    virtual DlgChildSet* GetPrimaryChildSet();
    // A deep copy through the concrete kind; null when it cannot be made.
    virtual DlgNode* Clone() const = 0;
    // The running instance of the node for a dialog: the kind's node instance made from parent
    // (walking dlg when it is not empty, else the parent's dialog), already initialised. Defined
    // with the dialog runtime.
    virtual void CreateInstance(Ptr<DlgNodeInstance>& out, const Ptr<DlgContext>& parent,
                                const Handle<Dlg>& dlg) = 0;

    MetaClassDescription* GetObjectMetaClassDescription() override = 0;
    void* GetMetaObjectPointer() override { return dynamic_cast<void*>(this); }
    void CollectPropsParents(int32_t kind, DCArray<Handle<PropertySet>>& out) override;

    void AddChildSet(const Symbol& name, DlgChildSet* set);
    void RemoveChildSet(const Symbol& name);
    const Map<Symbol, Ptr<DlgChildSet>>& GetChildSetMap() const { return mChildSets; }
    // The child of that id in any child set (sets in name order); setName and index (may be
    // null) receive where it is, the empty Symbol and -1 when not found.
    DlgChild* FindChild(const DlgObjID& id, Symbol* setName = nullptr, int32_t* index = nullptr) const;
    DlgChild* FindChildByName(const Symbol& name) const;
    DlgChildSet* FindChildSetForClass(MetaClassDescription* childClass) const;
    bool HasChildren() const;
    int32_t CollectChildSets(Set<Ptr<DlgChildSet>>& out) const;
    bool CollectChildren(Set<Ptr<DlgChild>>& out) const;
    int32_t CollectIDs(DCArray<DlgObjID>& out, bool includeSelf) const;
    // The first nodes of the children's chains (child-set order), then mNext; returns how many.
    int32_t CollectLinkedNodeIDs(DCArray<DlgObjID>& out);
    const DlgObjID& GetChainHeadID() const;
    void SetName(const Symbol& name) { mName = name; }
    void SetChainContextType(int32_t type);
    bool TrySetChainContextType(int32_t type);
    void SetChildSetParents();
    // Removes the node's state keys from state.
    void ResetRuntimeState(PropertySet& state);

    // 74: the default member walk, reporting 1 or 0.
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<DlgNode>& meta);

    // mNext is written only through these and assignment, which count the edit (DlgGraphEdits)
    // so that no dialog walks an outdated copy of the links.
    const DlgNodeLink& GetNext() const { return mNext; }
    void SetNext(const DlgNodeLink& link) {
        mNext = link;
        DlgGraphEdits::Note();
    }
    void SetNextID(const DlgObjID& id) {
        mNext.mDlgObjID = id;
        DlgGraphEdits::Note();
    }

private:
    // Memory order (not the order of the description): what a depth-first walk reads of every
    // node it visits comes first, right after the own id (the last base), so that the id, mNext
    // and its remembered target share a cache line (with the bases' present sizes) and the rest
    // of it follows on the next.
    DlgNodeLink mNext;

public:
    // What mNext resolved to last (Dlg::FindNextNode).
    mutable DlgLinkTarget mNextTarget;
    // Not reflected: where the node stands in the node array of the dialog that holds it (set by
    // Dlg::AddNode; -1 before, and in a copy). The dialog's walks keep their visit marks by this
    // index and check it against their own array before they trust it.
    int32_t mDialogIndex = -1;

private:
    // The kind's child sets in walk order (SetChildSetOrder).
    int32_t mNumOrderedChildSets = 0;
    DlgChildSet* mOrderedChildSets[kMaxChildSets] = {};

public:
    DlgNodeLink mPrev;
    Symbol mName;
    Flags mFlags;
    int32_t mChainContextTypeID = DlgNodeLink::kUnspecified;

protected:
    // Names the kind's child sets (members of the node itself) in GetChildSetArray's order. Every
    // constructor of a kind with child sets calls it, a copy's included: the node part's copy
    // and assignment leave the order alone, as it names the node's own members.
    void SetChildSetOrder(std::initializer_list<DlgChildSet*> sets);

    Map<Symbol, Ptr<DlgChildSet>> mChildSets;
};
ENGINE_TYPE_NAME(DlgNode);

class DlgChild : public DlgChainHead,
                 public DlgObjectPropsOwner,
                 public DlgVisibilityConditionsOwner,
                 public DlgStatePropKeyOwner {
public:
    DlgChild();
    DlgChild(const DlgChild&) = default;
    DlgChild& operator=(const DlgChild&) = default;
    ~DlgChild() override = default;

    MetaClassDescription* GetObjectMetaClassDescription() override = 0;
    void* GetMetaObjectPointer() override { return dynamic_cast<void*>(this); }
    // newID: the own id is generated; then the user props' parents are synchronised.
    virtual void OnCreated(bool newID);
    virtual int32_t GetType() const = 0;
    virtual DlgChildClassInfo* GetClassInfo() const = 0;
    virtual const String& GetLabel() const = 0;
    virtual DlgChild* Clone() const = 0;
    // The running instance of the child, owned by parentNode, with its visibility bound; null for
    // the kinds that never run. Defined with the dialog runtime.
    virtual void CreateInstance(Ptr<DlgChildInstance>& out, const Ptr<DlgContext>& parent,
                                const Handle<Dlg>& dlg, DlgNode* parentNode, const DlgObjID& childID) = 0;
    void CollectPropsParents(int32_t kind, DCArray<Handle<PropertySet>>& out) override;

    void ResetRuntimeState(PropertySet& state);

    // 36: copies the child's id into the DlgObjID passed as user data.
    static int32_t MetaGetID(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData);
    static void DescribeMeta(MetaClassBuilder<DlgChild>& meta);

    Symbol mName;
    DlgNodeLink mParent;
};
ENGINE_TYPE_NAME(DlgChild);

class DlgChildSet {
public:
    DlgChildSet() = default;
    // Clones every child; mParent is copied.
    DlgChildSet(const DlgChildSet& other);
    DlgChildSet& operator=(const DlgChildSet& other);
    virtual ~DlgChildSet() { DeleteChildren(); }

    virtual MetaClassDescription* GetChildClassDescription() = 0;
    virtual MetaClassDescription* GetObjectMetaClassDescription() = 0;
    virtual void* GetMetaObjectPointer() { return dynamic_cast<void*>(this); }

    DlgChild* FindChild(const DlgObjID& id, int32_t* index = nullptr) const;
    DlgChild* FindChildByFirstNode(const DlgObjID& nodeID) const;
    // The children change only through these, assignment and a read, which count the edit
    // (DlgGraphEdits).
    void DeleteChildren();
    // Appends an owned child; false (child deleted) when the array cannot grow.
    bool AddChild(DlgChild* child);
    const DCArray<Ptr<DlgChild>>& GetChildren() const { return mChildren; }
    void CollectChildIDs(DCArray<DlgObjID>& out) const;
    void CollectChildIDs(Set<DlgObjID, DlgObjIDLess>& out) const;
    int32_t GetNumChildren() const { return mChildren.GetSize(); }
    DlgChild* GetChild(int32_t index) const { return mChildren[index].Get(); }

    // 74: an int32 count, then per child its class hash and the child. 75, 31, 15: per child.
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaSecondPass(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);
    static int32_t MetaRenewIDs(void* object, MetaClassDescription* description,
                                MetaMemberDescription* member, void* userData);
    static int32_t MetaObjectState(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);
    // Id 28: the default walk over the set, then each child through its own class.
    static int32_t MetaCollectTyped(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<DlgChildSet>& meta);

    DlgNodeLink mParent;

private:
    DCArray<Ptr<DlgChild>> mChildren;
};
ENGINE_TYPE_NAME(DlgChildSet);

// A child set that holds children of kind Child (the set itself accepts any child kind).
template <typename Child>
class DlgChildSetOf : public DlgChildSet {
public:
    MetaClassDescription* GetChildClassDescription() override { return GetMetaClassDescription<Child>(); }
};
