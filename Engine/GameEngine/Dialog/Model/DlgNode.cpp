/*
 * Implements the three building blocks of a dialog graph: nodes, the children hanging under them,
 * and the sets that own those children. A node reaches its children through a map of named sets,
 * and reaches other nodes by id, through mNext and through the link each child carries. Adding or
 * removing sets and children, assigning a node and reading one from a stream all call
 * DlgGraphEdits::Note, so a new function that changes the graph's links must do so too. Children
 * are streamed, copied and visited by their concrete class, which is why the sets bring their own
 * meta operations.
 */
#include "GameEngine/Dialog/Model/DlgNode.h"

#include "GameEngine/Dialog/Model/DlgClassRegistry.h"
#include "GameEngine/Dialog/Model/DlgSerializeSupport.h"
#include "GameEngine/Dialog/Model/DlgSystemSettings.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Reflection/ObjectCollector.h"
#include "Meta/Stream/MetaStream.h"

// --- DlgNode ----------------------------------------------------------------------------------

DlgNode::DlgNode(int32_t chainContextType)
    : mNext(DlgObjID(), chainContextType), mPrev(DlgObjID(), chainContextType),
      mChainContextTypeID(chainContextType) {}

// The child-set map and the set order are not copied: their pointers lead to the other node's
// sets, and sharing them would let two nodes edit the same children. A new copy therefore has no
// sets until AddChildSet and SetChildSetOrder are called for it.
DlgNode::DlgNode(const DlgNode& other)
    : WeakPointerID(other), DlgObjectPropsOwner(other), DlgVisibilityConditionsOwner(other),
      DlgStatePropKeyOwner(other), DlgObjIDOwner(other), mNext(other.mNext), mPrev(other.mPrev),
      mName(other.mName), mFlags(other.mFlags), mChainContextTypeID(other.mChainContextTypeID) {}

// As with the copy constructor, the child sets and their order stay as they are in the target; a
// kind that has sets must assign their contents itself.
DlgNode& DlgNode::operator=(const DlgNode& other) {
    if (this != &other) {
        DlgObjIDOwner::operator=(other);
        DlgObjectPropsOwner::operator=(other);
        DlgVisibilityConditionsOwner::operator=(other);
        DlgStatePropKeyOwner::operator=(other);
        mPrev = other.mPrev;
        mNext = other.mNext;
        DlgGraphEdits::Note();
        mName = other.mName;
        mFlags = other.mFlags;
        mChainContextTypeID = other.mChainContextTypeID;
    }
    return *this;
}

DlgNode::~DlgNode() {
    mChildSets.clear();
}

// Works out the chain type from the kind's class flags, which a base constructor could not do, as
// the derived part does not exist yet at that point. The action flag is tested first, so a kind
// with both flags becomes kAction. With neither flag the type stays unspecified and can be settled
// later by TrySetChainContextType. A type given to the constructor is left alone.
void DlgNode::OnCreated() {
    if (mChainContextTypeID == DlgNodeLink::kUnspecified) {
        const uint32_t flags = GetClassFlags().mFlags;
        if ((flags & DlgNodeClass::kFlagAction) != 0) {
            SetChainContextType(DlgNodeLink::kAction);
        } else if ((flags & DlgNodeClass::kFlagData) != 0) {
            SetChainContextType(DlgNodeLink::kData);
        }
    }
    SyncUserPropsParents();
}

// Appends to out and returns its whole size, so entries that were there before the call count too:
// with 1 entry already present and 2 sets the result is 3.
int32_t DlgNode::GetChildSets(DCArray<Ptr<DlgChildSet>>& out) {
    DlgChildSet* sets[kMaxChildSets] = {};
    const int32_t count = GetChildSetArray(sets);
    for (int32_t index = 0; index < count; ++index) {
        out.Push(Ptr<DlgChildSet>(sets[index]));
    }
    return out.GetSize();
}

// Replaces the former order, as counting restarts at zero. Sets beyond kMaxChildSets are dropped
// without notice, which keeps the writes inside the fixed array.
void DlgNode::SetChildSetOrder(std::initializer_list<DlgChildSet*> sets) {
    mNumOrderedChildSets = 0;
    for (DlgChildSet* set : sets) {
        if (mNumOrderedChildSets < kMaxChildSets) {
            mOrderedChildSets[mNumOrderedChildSets++] = set;
        }
    }
}

DlgChildSet* DlgNode::GetPrimaryChildSet() {
    return nullptr;
}

void DlgNode::CollectPropsParents(int32_t kind, DCArray<Handle<PropertySet>>& out) {
    DlgSystemSettings::CollectParentsForNode(*this, kind, out);
}

// A set already entered under this name is replaced in the map. Only the map changes; the order
// given to SetChildSetOrder is separate.
void DlgNode::AddChildSet(const Symbol& name, DlgChildSet* set) {
    mChildSets[name] = Ptr<DlgChildSet>(set);
    DlgGraphEdits::Note();
}

void DlgNode::RemoveChildSet(const Symbol& name) {
    mChildSets.erase(name);
    DlgGraphEdits::Note();
}

// Searches the sets in map order and stops at the first match. The index is the position within
// the set named by setName, not a position across the whole node. Both outputs are optional, and
// on a miss they are reset to an empty Symbol and -1, so no stale value survives.
DlgChild* DlgNode::FindChild(const DlgObjID& id, Symbol* setName, int32_t* index) const {
    for (const auto& entry : mChildSets) {
        int32_t at = -1;
        if (DlgChild* child = entry.second->FindChild(id, &at)) {
            if (setName != nullptr) {
                *setName = entry.first;
            }
            if (index != nullptr) {
                *index = at;
            }
            return child;
        }
    }
    if (setName != nullptr) {
        *setName = Symbol();
    }
    if (index != nullptr) {
        *index = -1;
    }
    return nullptr;
}

// Names need not be unique: the first match in map order, then in child order, wins.
DlgChild* DlgNode::FindChildByName(const Symbol& name) const {
    for (const auto& entry : mChildSets) {
        for (const Ptr<DlgChild>& child : entry.second->GetChildren()) {
            if (child && child->mName == name) {
                return child.Get();
            }
        }
    }
    return nullptr;
}

// Compares description pointers, so the class must match exactly; asking with a derived or base
// class of the set's child class finds nothing.
DlgChildSet* DlgNode::FindChildSetForClass(MetaClassDescription* childClass) const {
    for (const auto& entry : mChildSets) {
        if (entry.second->GetChildClassDescription() == childClass) {
            return entry.second.Get();
        }
    }
    return nullptr;
}

bool DlgNode::HasChildren() const {
    for (const auto& entry : mChildSets) {
        if (entry.second->GetNumChildren() > 0) {
            return true;
        }
    }
    return false;
}

// Returns the number of sets visited, which can exceed the number added when out already holds
// some of them.
int32_t DlgNode::CollectChildSets(Set<Ptr<DlgChildSet>>& out) const {
    int32_t visited = 0;
    for (const auto& entry : mChildSets) {
        out.insert(entry.second);
        ++visited;
    }
    return visited;
}

// Empty slots are not filtered: a null child is inserted as well and makes the result true.
bool DlgNode::CollectChildren(Set<Ptr<DlgChild>>& out) const {
    bool any = false;
    for (const auto& entry : mChildSets) {
        for (const Ptr<DlgChild>& child : entry.second->GetChildren()) {
            out.insert(child);
            any = true;
        }
    }
    return any;
}

// Returns only what this call appended, unlike GetChildSets. A node with 3 children and
// includeSelf gives 4, its own id first.
int32_t DlgNode::CollectIDs(DCArray<DlgObjID>& out, bool includeSelf) const {
    const int32_t before = out.GetSize();
    if (includeSelf) {
        out.Push(mDlgObjID);
    }
    for (const auto& entry : mChildSets) {
        entry.second->CollectChildIDs(out);
    }
    return out.GetSize() - before;
}

// Walks the sets as GetChildSetArray lists them rather than by the map, and puts the chain
// successor last. Children without a link are skipped and repeated targets are kept. For example,
// three children of which two have links, on a node with a next node, append 3 ids.
int32_t DlgNode::CollectLinkedNodeIDs(DCArray<DlgObjID>& out) {
    DlgChildSet* sets[kMaxChildSets] = {};
    const int32_t setCount = GetChildSetArray(sets);
    int32_t appended = 0;
    for (int32_t index = 0; index < setCount; ++index) {
        for (const Ptr<DlgChild>& child : sets[index]->GetChildren()) {
            if (child && !child->GetLink().mDlgObjID.IsNull()) {
                out.Push(child->GetLink().mDlgObjID);
                ++appended;
            }
        }
    }
    if (!mNext.mDlgObjID.IsNull()) {
        out.Push(mNext.mDlgObjID);
        ++appended;
    }
    return appended;
}

// In the first node of a chain mPrev does not name a preceding node but the head the chain hangs
// from, and kFlag_ChainFirst tells the two uses apart. Other nodes answer with the null id. The
// result is a reference into the node, so copy it if the node may change or go.
const DlgObjID& DlgNode::GetChainHeadID() const {
    return (mFlags.mFlags & kFlag_ChainFirst) != 0 ? mPrev.mDlgObjID : DlgObjID::Null();
}

// The node's type and the type both links require are written together; setting only one would
// leave the node disagreeing with its own links.
void DlgNode::SetChainContextType(int32_t type) {
    mChainContextTypeID = type;
    mPrev.mRequiredCCType = type;
    mNext.mRequiredCCType = type;
}

// The first type offered to an unspecified node sticks. If kData is offered first, the call
// returns true; a later kAction returns false and changes nothing, while kData again returns true.
bool DlgNode::TrySetChainContextType(int32_t type) {
    if (mChainContextTypeID == DlgNodeLink::kUnspecified) {
        SetChainContextType(type);
        return true;
    }
    return mChainContextTypeID == type;
}

// Copies the node's current id into each set, so it has to run after the id is final and again
// whenever the id changes.
void DlgNode::SetChildSetParents() {
    for (auto& entry : mChildSets) {
        entry.second->mParent = DlgNodeLink(mDlgObjID, DlgNodeLink::kUnspecified);
    }
}

void DlgNode::ResetRuntimeState(PropertySet& state) {
    RemoveStatePropKeys(state);
}

int32_t DlgNode::MetaSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData) {
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    // A read writes mNext in place (counted once it has, so no walk can take the node as it was);
    // a write changes nothing.
    if (static_cast<MetaStream*>(userData)->GetMode() != MetaStream::eMetaStream_Write) {
        DlgGraphEdits::Note();
    }
    // Callers see only success or error; finer results of the default serializer are folded into
    // error.
    return result == MetaOpResult_Succeed ? MetaOpResult_Succeed : MetaOpResult_Error;
}

// The child-set map, the set order and the DlgStatePropKeyOwner base are not described, so
// operations that walk this description do not reach them through DlgNode.
void DlgNode::DescribeMeta(MetaClassBuilder<DlgNode>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &DlgNode::MetaSerialize>()
        .Base<DlgObjIDOwner>()
        .Base<DlgVisibilityConditionsOwner>()
        .Base<DlgObjectPropsOwner>()
        .Member<&DlgNode::mPrev>("mPrev")
        .Member<&DlgNode::mNext>("mNext")
        .Member<&DlgNode::mName>("mName")
        .Member<&DlgNode::mFlags>("mFlags")
        .Member<&DlgNode::mChainContextTypeID>("mChainContextTypeID");
}

// --- DlgChild ---------------------------------------------------------------------------------

DlgChild::DlgChild() : DlgChainHead(false) {}

// With newID false the child keeps the id it has.
void DlgChild::OnCreated(bool newID) {
    if (newID) {
        mDlgObjID = DlgObjID::Generate();
    }
    SyncUserPropsParents();
}

void DlgChild::CollectPropsParents(int32_t kind, DCArray<Handle<PropertySet>>& out) {
    DlgSystemSettings::CollectParentsForChild(*this, kind, out);
}

void DlgChild::ResetRuntimeState(PropertySet& state) {
    RemoveStatePropKeys(state);
}

// Lets code that holds only an untyped pointer and a description read a child's id. userData must
// point to a DlgObjID, which receives it, and object must be the address of the DlgChild part,
// because a cast from void adjusts nothing.
int32_t DlgChild::MetaGetID(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    if (object == nullptr || userData == nullptr) {
        return MetaOpResult_Error;
    }
    *static_cast<DlgObjID*>(userData) = static_cast<DlgChild*>(object)->mDlgObjID;
    return MetaOpResult_Succeed;
}

void DlgChild::DescribeMeta(MetaClassBuilder<DlgChild>& meta) {
    meta.Flags(MetaFlag_Enumerated)
        .DefaultObjectFunctions()
        .Operation<36, &DlgChild::MetaGetID>()
        .Base<DlgChainHead>()
        .Member<&DlgChild::mName>("mName")
        .Base<DlgVisibilityConditionsOwner>()
        .Base<DlgObjectPropsOwner>()
        .Member<&DlgChild::mParent>("mParent");
}

// --- DlgChildSet ------------------------------------------------------------------------------

DlgChildSet::DlgChildSet(const DlgChildSet& other) : mParent(other.mParent) {
    *this = other;
}

// Deep copy: each child is cloned, so the two sets never share one. The self test is vital, since
// DeleteChildren would otherwise destroy the source. Null slots are left out, so positions can
// shift: from A, null, B the copy holds A and B, with B at 1 instead of 2. The parent link is
// taken over as well, and a set placed in another node needs SetChildSetParents afterwards.
DlgChildSet& DlgChildSet::operator=(const DlgChildSet& other) {
    if (this == &other) {
        return *this;
    }
    DeleteChildren();
    DlgGraphEdits::Note();
    for (const Ptr<DlgChild>& child : other.mChildren) {
        if (child) {
            AddChild(child->Clone());
        }
    }
    mParent = other.mParent;
    return *this;
}

DlgChild* DlgChildSet::FindChild(const DlgObjID& id, int32_t* index) const {
    for (int32_t i = 0; i < mChildren.GetSize(); ++i) {
        if (mChildren[i] && mChildren[i]->mDlgObjID == id) {
            if (index != nullptr) {
                *index = i;
            }
            return mChildren[i].Get();
        }
    }
    if (index != nullptr) {
        *index = -1;
    }
    return nullptr;
}

// Finds the child whose link leads to the given node. A null id would match the first child that
// has no link.
DlgChild* DlgChildSet::FindChildByFirstNode(const DlgObjID& nodeID) const {
    for (const Ptr<DlgChild>& child : mChildren) {
        if (child && child->GetLink().mDlgObjID == nodeID) {
            return child.Get();
        }
    }
    return nullptr;
}

// The set owns its children and deletes them here, so raw pointers got from the Find functions are
// dead after this call.
void DlgChildSet::DeleteChildren() {
    for (Ptr<DlgChild>& child : mChildren) {
        delete child.Get();
        child = nullptr;
    }
    mChildren.ClearElements();
    DlgGraphEdits::Note();
}

// Takes ownership whatever the outcome: if the array cannot take the entry, the child is deleted.
// After false the caller must neither use nor delete it. A null child is refused without any
// change.
bool DlgChildSet::AddChild(DlgChild* child) {
    if (child == nullptr) {
        return false;
    }
    if (mChildren.Push(Ptr<DlgChild>(child)) == nullptr) {
        delete child;
        return false;
    }
    DlgGraphEdits::Note();
    return true;
}

void DlgChildSet::CollectChildIDs(DCArray<DlgObjID>& out) const {
    for (const Ptr<DlgChild>& child : mChildren) {
        if (child) {
            out.Push(child->mDlgObjID);
        }
    }
}

void DlgChildSet::CollectChildIDs(Set<DlgObjID, DlgObjIDLess>& out) const {
    for (const Ptr<DlgChild>& child : mChildren) {
        if (child) {
            out.insert(child->mDlgObjID);
        }
    }
}

// The stream holds a count, then one entry per child carrying its concrete class, so a read can
// create the right kind. mParent is not part of it and must be set again after a read. Reading
// appends to the children already held, and a failure part-way leaves those read so far in the
// set.
int32_t DlgChildSet::MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                   void* userData) {
    auto* set = static_cast<DlgChildSet*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (set == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    int32_t count = set->mChildren.GetSize();
    if (!DlgSerialize::SerializeCount(*stream, count)) {
        return MetaOpResult_Error;
    }
    if (stream->GetMode() == MetaStream::eMetaStream_Write) {
        for (Ptr<DlgChild>& child : set->mChildren) {
            // The count is already written and promises an entry for each slot, so a gap cannot be
            // skipped and the write fails.
            if (!child) {
                return MetaOpResult_Error;
            }
            const int32_t result = DlgSerialize::WriteClassEntry(*stream, child->GetMetaObjectPointer(),
                                                                 child->GetObjectMetaClassDescription());
            if (result != MetaOpResult_Succeed) {
                return result;
            }
        }
        return MetaOpResult_Succeed;
    }
    // Checks the count against the stream before creating anything, so a damaged count is turned
    // down instead of driving the loop.
    if (!stream->CountFits(count, DlgSerialize::kMinClassEntryBytes)) {
        return MetaOpResult_Error;
    }
    for (int32_t index = 0; index < count; ++index) {
        // Only a child kind may stand here; a node, a condition or any other class ends the read.
        DlgChild* child = nullptr;
        const int32_t result = DlgSerialize::ReadClassEntry(*stream, &DlgClassFamily::NewChild, child);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
        if (!set->AddChild(child)) {
            return MetaOpResult_Failed;
        }
    }
    return MetaOpResult_Succeed;
}

// One child's failure does not stop the pass: the others still get theirs, and the error is
// reported at the end.
int32_t DlgChildSet::MetaSecondPass(void* object, MetaClassDescription*, MetaMemberDescription*,
                                    void* userData) {
    auto* set = static_cast<DlgChildSet*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (set == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    int32_t result = MetaOpResult_Succeed;
    for (Ptr<DlgChild>& child : set->mChildren) {
        if (child && DlgSerialize::SerializeSecondPass(child->GetMetaObjectPointer(),
                                                       child->GetObjectMetaClassDescription(),
                                                       *stream) != MetaOpResult_Succeed) {
            result = MetaOpResult_Error;
        }
    }
    return result;
}

// Handles the set's described members first, then each child by its concrete description, so that
// ids declared by a derived kind are covered too.
int32_t DlgChildSet::MetaRenewIDs(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData) {
    auto* set = static_cast<DlgChildSet*>(object);
    if (set == nullptr) {
        return MetaOpResult_Error;
    }
    DlgMeta::RenewIDsOfMembers(object, description, member, userData);
    for (Ptr<DlgChild>& child : set->mChildren) {
        if (child) {
            DlgMeta::RenewIDs(child->GetMetaObjectPointer(), child->GetObjectMetaClassDescription());
        }
    }
    return MetaOpResult_Succeed;
}

// Children whose class has no such operation are passed over, and what the operation returns is
// ignored, so a non-null set always reports success.
int32_t DlgChildSet::MetaObjectState(void* object, MetaClassDescription*, MetaMemberDescription*,
                                     void* userData) {
    auto* set = static_cast<DlgChildSet*>(object);
    if (set == nullptr) {
        return MetaOpResult_Error;
    }
    for (Ptr<DlgChild>& child : set->mChildren) {
        if (child) {
            MetaClassDescription* type = child->GetObjectMetaClassDescription();
            MetaOperation state = Meta::GetOperation(type, MetaOperation_ObjectState);
            if (state != nullptr) {
                state(child->GetMetaObjectPointer(), type, nullptr, userData);
            }
        }
    }
    return MetaOpResult_Succeed;
}

// A null object counts as nothing to collect and succeeds, where the set's other operations report
// an error. Children are visited with their concrete class, so a search for a particular kind can
// match them.
int32_t DlgChildSet::MetaCollectTyped(void* object, MetaClassDescription* description,
                                      MetaMemberDescription* member, void* userData) {
    auto* set = static_cast<DlgChildSet*>(object);
    if (set == nullptr) {
        return MetaOpResult_Succeed;
    }
    ObjectCollector::MetaCollectObjectsOfType(object, description, member, userData);
    for (Ptr<DlgChild>& child : set->mChildren) {
        if (child) {
            ObjectCollector::Visit(child->GetMetaObjectPointer(), child->GetObjectMetaClassDescription(),
                                   userData);
        }
    }
    return MetaOpResult_Succeed;
}

// These operations replace the default ones because the array's element type is the base DlgChild,
// while the work needs each child's real class.
void DlgChildSet::DescribeMeta(MetaClassBuilder<DlgChildSet>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &DlgChildSet::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &DlgChildSet::MetaSecondPass>()
        .Operation<MetaOperation_RenewDlgObjIDs, &DlgChildSet::MetaRenewIDs>()
        .Operation<MetaOperation_ObjectState, &DlgChildSet::MetaObjectState>()
        .Operation<MetaOperation_CollectTyped, &DlgChildSet::MetaCollectTyped>()
        .Member<&DlgChildSet::mChildren>("mChildren")
        .Member<&DlgChildSet::mParent>("mParent");
}
