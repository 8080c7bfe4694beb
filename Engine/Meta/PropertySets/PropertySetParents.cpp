// PropertySet: parents, children and the look-ups and bulk operations that walk the parent
// graph (see PropertySet.h).
//
// Every walk below the first level goes through a WalkedSets record, so that a parent graph
// that reaches a set twice (a diamond) or reaches itself (a cycle described by files, which
// AddParent and MoveParentToFront refuse to build) visits each set at most once and ends. Each
// walk keeps its own record on the stack, so a walk that calls operations which walk in turn
// (SetKeyValue, ExistKey, AddParent) is never disturbed by them.
//
// Linking keeps the child lists acyclic: AttachToParents leaves an entry unlinked when linking
// it would close a cycle, so change notifications, which travel down the child lists, always
// end.
#include "Meta/PropertySets/PropertySet.h"

#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperation.h"
#include "Meta/Reflection/MetaOperations.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The sets one walk has entered. Parent graphs are small (a handful of sets), so a short array
// searched linearly beats any hashed set; it spills to the heap only for large graphs.
class WalkedSets {
public:
    // True when set was not entered yet (it is now).
    bool Enter(const PropertySet* set) {
        for (size_t index = 0; index < mInlineCount; ++index) {
            if (mInline[index] == set) {
                return false;
            }
        }
        for (const PropertySet* entered : mOverflow) {
            if (entered == set) {
                return false;
            }
        }
        if (mInlineCount < kInlineCapacity) {
            mInline[mInlineCount++] = set;
        } else {
            mOverflow.push_back(set);
        }
        return true;
    }

private:
    static constexpr size_t kInlineCapacity = 16;
    const PropertySet* mInline[kInlineCapacity] = {};
    size_t mInlineCount = 0;
    std::vector<const PropertySet*> mOverflow;
};

MetaClassDescription* PropertySetClass() {
    return GetMetaClassDescription<PropertySet>();
}

// The set held as the value of key, null when the value is of another class or absent.
PropertySet* EmbeddedValue(PropertySet::KeyInfo* key) {
    if (key == nullptr || key->mValue.GetType() != PropertySetClass()) {
        return nullptr;
    }
    return static_cast<PropertySet*>(key->mValue.GetValuePtr());
}

PropertySet::KeyInfo* FindOwnKey(PropertySet* set, const Symbol& key) {
    return set->FindOwnKeyInfo(key);
}

// The own keys of set, copied so that callers may change sets (and run callbacks) meanwhile.
std::vector<Symbol> OwnKeyNames(PropertySet* set) {
    std::vector<Symbol> names;
    for (const PropertySet::KeyInfo& key : set->GetKeyMap()) {
        names.push_back(key.mKeyName);
    }
    return names;
}

// Where a walk found a key: the key, the set holding it and, when that set was reached through a
// parent entry, the entry's handle (so callers hand out the handle the parent is known by rather
// than making a new one).
struct KeyHit {
    PropertySet::KeyInfo* mpKey = nullptr;
    PropertySet* mpOwner = nullptr;
    const Handle<PropertySet>* mpHandle = nullptr;
};

// Own map of set, then its parents depth-first (set must be entered already).
KeyHit FindKeyFrom(PropertySet* set, const Symbol& key, WalkedSets& walked);

// A search below one set (the set already entered).
using KeySearch = KeyHit (*)(PropertySet* set, const Symbol& key, WalkedSets& walked);

// The first hit of search over the loadable parents of set in order, each entered once; a hit
// owned by the parent itself carries that entry's handle.
KeyHit SearchParents(PropertySet* set, const Symbol& key, WalkedSets& walked, KeySearch search) {
    for (const PropertySet::ParentInfo& entry : set->GetParentList()) {
        PropertySet* parent = PropertySet::LoadSet(entry.mhParent);
        if (parent == nullptr || !walked.Enter(parent)) {
            continue;
        }
        KeyHit hit = search(parent, key, walked);
        if (hit.mpKey != nullptr) {
            if (hit.mpOwner == parent) {
                hit.mpHandle = &entry.mhParent;
            }
            return hit;
        }
    }
    return KeyHit();
}

// The parents of set depth-first, each entered once; the first holder of key wins.
KeyHit FindKeyInParents(PropertySet* set, const Symbol& key, WalkedSets& walked) {
    return SearchParents(set, key, walked, &FindKeyFrom);
}

KeyHit FindKeyFrom(PropertySet* set, const Symbol& key, WalkedSets& walked) {
    if (PropertySet::KeyInfo* own = FindOwnKey(set, key)) {
        KeyHit hit;
        hit.mpKey = own;
        hit.mpOwner = set;
        return hit;
    }
    return FindKeyInParents(set, key, walked);
}

// The first hit of key strictly above set (set itself never counts, even when a cycle leads
// back to it).
KeyHit FindInheritedKey(PropertySet* set, const Symbol& key) {
    WalkedSets walked;
    walked.Enter(set);
    return FindKeyInParents(set, key, walked);
}

// Whether target is set or one of its ancestors.
bool ReachesSet(PropertySet* set, const PropertySet* target, WalkedSets& walked) {
    if (set == target) {
        return true;
    }
    for (const PropertySet::ParentInfo& entry : set->GetParentList()) {
        PropertySet* parent = PropertySet::LoadSet(entry.mhParent);
        if (parent != nullptr && walked.Enter(parent) && ReachesSet(parent, target, walked)) {
            return true;
        }
    }
    return false;
}

bool IsSetOrAncestor(PropertySet* set, const PropertySet* target) {
    WalkedSets walked;
    walked.Enter(set);
    return ReachesSet(set, target, walked);
}

// Entries equal to handle, or (recursively) parents whose set is target.
bool IsParentWalk(PropertySet* set, const HandleBase& handle, const PropertySet* target, bool recursive,
                  WalkedSets& walked) {
    for (const PropertySet::ParentInfo& entry : set->GetParentList()) {
        if (entry.mhParent.Equals(handle)) {
            return true;
        }
        if (!recursive) {
            continue;
        }
        PropertySet* parent = PropertySet::LoadSet(entry.mhParent);
        if (parent == nullptr || !walked.Enter(parent)) {
            continue;
        }
        if (parent == target || IsParentWalk(parent, handle, target, recursive, walked)) {
            return true;
        }
    }
    return false;
}

void CollectParents(PropertySet* set, Set<Handle<PropertySet>>& out, bool recursive, WalkedSets& walked) {
    for (const PropertySet::ParentInfo& entry : set->GetParentList()) {
        PropertySet* parent = PropertySet::LoadSet(entry.mhParent);
        if (parent == nullptr) {
            continue;
        }
        out.insert(entry.mhParent);
        if (recursive && walked.Enter(parent)) {
            CollectParents(parent, out, recursive, walked);
        }
    }
}

// Own key names of set, then (when asked) those of every ancestor; counts each entered set's
// own keys into count.
void CollectKeys(PropertySet* set, Set<Symbol>* out, int32_t* count, bool withParents, WalkedSets& walked) {
    for (const PropertySet::KeyInfo& key : set->GetKeyMap()) {
        if (out != nullptr) {
            out->insert(key.mKeyName);
        }
        if (count != nullptr) {
            ++*count;
        }
    }
    if (!withParents) {
        return;
    }
    for (const PropertySet::ParentInfo& entry : set->GetParentList()) {
        PropertySet* parent = PropertySet::LoadSet(entry.mhParent);
        if (parent != nullptr && walked.Enter(parent)) {
            CollectKeys(parent, out, count, withParents, walked);
        }
    }
}

// The origin of key below set: the first parent that has the key (with its ancestors) gives
// the origin found in it; without one, set itself when it holds the key (mpHandle null); else
// no hit.
KeyHit FindOrigin(PropertySet* set, const Symbol& key, WalkedSets& walked) {
    KeyHit hit = SearchParents(set, key, walked, &FindOrigin);
    if (hit.mpKey != nullptr) {
        return hit;
    }
    hit.mpKey = FindOwnKey(set, key);
    hit.mpOwner = hit.mpKey != nullptr ? set : nullptr;
    return hit;
}

// The value of key in set, or else in its parents in order, depth first, that holds the class
// asked for (the value a typed read takes: that class, or both script enumerations); an entry
// of another class does not end the search.
void* FindValueOfClassFrom(PropertySet* set, const Symbol& key, const MetaClassDescription* type,
                           bool withParents, WalkedSets& walked) {
    if (PropertySet::KeyInfo* own = FindOwnKey(set, key)) {
        if (void* value = own->mValue.GetPtrIfType(type)) {
            return value;
        }
    }
    if (!withParents) {
        return nullptr;
    }
    for (const PropertySet::ParentInfo& entry : set->GetParentList()) {
        PropertySet* parent = PropertySet::LoadSet(entry.mhParent);
        if (parent == nullptr || !walked.Enter(parent)) {
            continue;
        }
        if (void* found = FindValueOfClassFrom(parent, key, type, withParents, walked)) {
            return found;
        }
    }
    return nullptr;
}

void* FindValueOfClass(PropertySet* set, const Symbol& key, const MetaClassDescription* type,
                       bool withParents) {
    WalkedSets walked;
    walked.Enter(set);
    return FindValueOfClassFrom(set, key, type, withParents, walked);
}

// Equivalence (operation 9) of two values of one class.
bool ValuesEquivalent(const void* value, const void* other, MetaClassDescription* type) {
    if (value == nullptr || other == nullptr) {
        return value == other;
    }
    MetaEquivalence equivalence;
    equivalence.mpOther = other;
    const int32_t result = Meta::PerformOperation(const_cast<void*>(value), type, nullptr,
                                                  MetaOperation_Equivalence, &equivalence);
    return result == MetaOpResult_Succeed && equivalence.mbEqual;
}

Handle<PropertySet> HandleOf(PropertySet* set) {
    Handle<PropertySet> handle;
    if (set != nullptr) {
        set->GetHandle(handle);
    }
    return handle;
}

// The handle of a hit: the entry's handle when the owner was reached through one, else a
// handle of the owner itself; empty without a hit.
Handle<PropertySet> HandleOfHit(const KeyHit& hit) {
    if (hit.mpHandle != nullptr) {
        return *hit.mpHandle;
    }
    return HandleOf(hit.mpOwner);
}

// The copy of one source into target: its own keys, then its parent entries (recursively for
// their keys, linked to target when asked). Each source set is entered once.
void ImportFrom(PropertySet& target, PropertySet& source, bool withParentKeys, bool withParentLinks,
                const Handle<PropertySet>& filter, PropertySet* filterSet, bool overwrite, bool invertFilter,
                WalkedSets& walked) {
    if ((source.GetPropertyFlags() & PropertySet::ePropFlag_Excluded) == 0) {
        for (const Symbol& name : OwnKeyNames(&source)) {
            PropertySet::KeyInfo* key = FindOwnKey(&source, name);
            if (key == nullptr || key->mValue.IsEmpty()) {
                continue;
            }
            if (filterSet != nullptr && filterSet->ExistKey(name, true) == invertFilter) {
                continue;
            }
            target.SetKeyValue(name, key->mValue.GetValuePtr(), key->mValue.GetType(), overwrite);
        }
    }
    // A copy of the entries: linking parents to target may change source's list when source is
    // target itself.
    std::vector<Handle<PropertySet>> parents;
    for (const PropertySet::ParentInfo& entry : source.GetParentList()) {
        parents.push_back(entry.mhParent);
    }
    for (const Handle<PropertySet>& handle : parents) {
        PropertySet* parent = PropertySet::LoadSet(handle);
        if (withParentKeys && parent != nullptr && walked.Enter(parent)) {
            ImportFrom(target, *parent, withParentKeys, withParentLinks, filter, filterSet, false, false,
                       walked);
        }
        if (!withParentLinks || parent == nullptr || parent == &target) {
            continue;
        }
        if (target.IsMyParent(handle, false) || (filterSet != nullptr && !handle.Equals(filter)) ||
            (parent->GetPropertyFlags() & PropertySet::ePropFlag_Excluded) != 0) {
            continue;
        }
        target.AddParent(handle, false, false, false, false);
    }
}

} // namespace

// ----------------------------------------------------------------------------------------
// Linking
// ----------------------------------------------------------------------------------------

PropertySet::AddChildResult PropertySet::AddChild(PropertySet* child, const Handle<PropertySet>& parentHandle,
                                                  bool unique) {
    AddChildResult result;
    if (unique) {
        for (const Ptr<PropertySet>& present : mChildList) {
            if (present.Get() == child) {
                return result;
            }
        }
    }
    SetHandleInfo(parentHandle.GetHandleObjectInfo());
    const bool firstChild = mChildList.IsEmpty();
    ChildList::iterator node = mChildList.InsertBefore(mChildList.end(), Ptr<PropertySet>(child));
    // The lock keeps a set with live children in memory; it follows the list from empty to
    // non-empty and back.
    if (firstChild && mpHandleInfo != nullptr) {
        mpHandleInfo->ModifyLockCount(1);
    }
    result.mbEntered = true;
    result.mpNode = node.GetNode();
    return result;
}

void PropertySet::RemoveChildNode(ListNodeBase* node) {
    if (node == nullptr || mChildList.IsEmpty()) {
        return;
    }
    mChildList.Erase(ChildList::const_iterator(node));
    if (mChildList.IsEmpty() && mpHandleInfo != nullptr) {
        mpHandleInfo->ModifyLockCount(-1);
    }
}

PropertySet::ParentList::iterator PropertySet::InsertParentInfo(const Handle<PropertySet>& parent,
                                                                bool linked, ListNodeBase* childNode,
                                                                bool atFront) {
    ParentInfo entry;
    entry.mhParent = parent;
    entry.mbLinked = linked;
    entry.mpChildNode = linked ? childNode : nullptr;
    ParentList::iterator inserted =
        mParentList.InsertBefore(atFront ? mParentList.begin() : mParentList.end(), std::move(entry));
    FirstParentChanged();
    return inserted;
}

void PropertySet::RemoveParentInfo(ParentList::iterator entry) {
    EraseParentEntry(entry);
}

PropertySet::ParentList::iterator PropertySet::EraseParentEntry(ParentList::iterator entry) {
    ParentList::iterator next = mParentList.Erase(entry);
    FirstParentChanged();
    return next;
}

void PropertySet::FirstParentChanged() {
    mpFirstParentInfo = mParentList.IsEmpty() ? nullptr : mParentList.begin()->mhParent.GetHandleObjectInfo();
}

void PropertySet::AttachToParents() {
    for (ParentInfo& entry : mParentList) {
        if (entry.mbLinked) {
            continue;
        }
        PropertySet* parent = LoadSet(entry.mhParent);
        // An entry that would close a cycle (possible only for entries read from files) stays
        // unlinked: look-ups skip the repeat, and the child lists stay acyclic.
        if (parent == nullptr || IsSetOrAncestor(parent, this)) {
            continue;
        }
        // A parent named twice is linked once, so its changes reach this set once. The check
        // runs over this set's few entries rather than over the parent's many children.
        bool alreadyLinked = false;
        for (const ParentInfo& other : mParentList) {
            if (&other != &entry && other.mbLinked && LoadSet(other.mhParent) == parent) {
                alreadyLinked = true;
                break;
            }
        }
        if (alreadyLinked) {
            continue;
        }
        AddChildResult added = parent->AddChild(this, entry.mhParent, false);
        if (added.mbEntered) {
            entry.mbLinked = true;
            entry.mpChildNode = added.mpNode;
        }
    }
}

// ----------------------------------------------------------------------------------------
// Adding, removing and ordering parents
// ----------------------------------------------------------------------------------------

bool PropertySet::AddParent(const Handle<PropertySet>& parent, bool notifyKeys, bool uniqueChild,
                            bool atFront, bool withEmbedded) {
    PropertySet* parentSet = LoadSet(parent);
    if (parentSet == nullptr) {
        return true;
    }
    // Refuses this set, a parent or an ancestor, and also a set that descends from this one:
    // either would make the parent relation cyclic.
    if (IsMyParent(parent, true) || IsSetOrAncestor(parentSet, this)) {
        return false;
    }
    AddChildResult added = parentSet->AddChild(this, parent, uniqueChild);
    if (added.mbEntered) {
        InsertParentInfo(parent, true, added.mpNode, atFront);
    }

    if (withEmbedded) {
        for (const Symbol& name : OwnKeyNames(this)) {
            PropertySet* embedded = EmbeddedValue(FindOwnKey(this, name));
            if (embedded == nullptr) {
                continue;
            }
            PropertySet* inherited = parentSet->FindEmbeddedSet(name, true);
            if (inherited == nullptr || inherited == embedded) {
                continue;
            }
            Handle<PropertySet> inheritedHandle = HandleOf(inherited);
            if (!embedded->IsMyParent(inheritedHandle, false)) {
                embedded->AddParent(inheritedHandle, notifyKeys, uniqueChild, atFront, true);
            }
        }
    }

    NotifyChange(eNotify_ParentAdded, this, nullptr);

    if (notifyKeys) {
        // Every key the parent provides may now show another value here (or the same one,
        // when this set overrides it); their callbacks run either way.
        Set<Symbol> keys;
        parentSet->GetKeys(keys, true);
        for (const Symbol& name : keys) {
            KeyInfo* key = nullptr;
            GetKeyInfo(name, &key, nullptr, eKeyMode_Inherit);
            if (key != nullptr) {
                NotifyChange(eNotify_KeyChanged, this, key);
            }
        }
    }
    return true;
}

void PropertySet::RemoveParent(const Handle<PropertySet>& parent, int32_t mode, bool withEmbedded) {
    PropertySet* parentSet = LoadSet(parent);
    if (parentSet == nullptr) {
        return;
    }
    const bool removeKeys = mode == 1 || mode == 2;
    std::vector<Symbol> inheritedKeys;
    if (removeKeys) {
        for (const Symbol& name : OwnKeyNames(this)) {
            WalkedSets walked;
            walked.Enter(this);
            if (FindOrigin(this, name, walked).mpOwner == parentSet) {
                inheritedKeys.push_back(name);
            }
        }
    }

    ParentList::iterator entry = mParentList.begin();
    while (entry != mParentList.end() && !entry->mhParent.Equals(parent)) {
        ++entry;
    }
    if (entry == mParentList.end()) {
        return;
    }
    if (entry->mbLinked) {
        parentSet->RemoveChildNode(entry->mpChildNode);
    }
    RemoveParentInfo(entry);

    for (const Symbol& name : inheritedKeys) {
        RemoveKey(name);
    }

    if (withEmbedded) {
        for (const Symbol& name : OwnKeyNames(this)) {
            PropertySet* embedded = EmbeddedValue(FindOwnKey(this, name));
            if (embedded == nullptr) {
                continue;
            }
            PropertySet* inherited = parentSet->FindEmbeddedSet(name, true);
            if (inherited == nullptr) {
                continue;
            }
            Handle<PropertySet> inheritedHandle = HandleOf(inherited);
            if (inherited == embedded || embedded->IsMyParent(inheritedHandle, false)) {
                embedded->RemoveParent(inheritedHandle, 0, true);
            }
        }
    }

    NotifyChange(eNotify_ParentRemoved, this, nullptr);
}

void PropertySet::ClearParents(int32_t kind) {
    if (UnlinkAllParents()) {
        NotifyChange(kind == 1 ? (eNotify_ParentRemoved | eNotify_Deferred) : eNotify_ParentRemoved, this,
                     nullptr);
    }
}

bool PropertySet::MoveParentToFront(const Handle<PropertySet>& parent) {
    PropertySet* parentSet = LoadSet(parent);
    // This set is never its own parent, whatever a file said.
    if (parentSet == nullptr || parentSet == this) {
        return false;
    }
    ParentList::iterator entry = mParentList.begin();
    while (entry != mParentList.end() && !entry->mhParent.Equals(parent)) {
        ++entry;
    }
    if (entry == mParentList.end()) {
        return false;
    }
    if (entry != mParentList.begin()) {
        ParentInfo moved = std::move(*entry);
        RemoveParentInfo(entry);
        InsertParentInfo(moved.mhParent, moved.mbLinked, moved.mpChildNode, true);
    }
    return true;
}

bool PropertySet::IsMyParent(const Handle<PropertySet>& handle, bool recursive) {
    PropertySet* target = LoadSet(handle);
    if (target == this) {
        return true;
    }
    WalkedSets walked;
    walked.Enter(this);
    return IsParentWalk(this, handle, target, recursive, walked);
}

void PropertySet::GetParents(Set<Handle<PropertySet>>& out, bool recursive) {
    WalkedSets walked;
    walked.Enter(this);
    CollectParents(this, out, recursive, walked);
}

void PropertySet::RemoveUnloadableParents() {
    ParentList::iterator entry = mParentList.begin();
    while (entry != mParentList.end()) {
        if (entry->mhParent.IsEmpty() || LoadSet(entry->mhParent) == nullptr) {
            entry = EraseParentEntry(entry);
        } else {
            ++entry;
        }
    }
}

void PropertySet::DetachChildren() {
    // Each child's entry is found by its child-list node rather than by loading this set
    // through its handle: a set being destroyed may no longer be its record's object, and
    // loading it again then would be wrong. The front node is taken afresh each time, since a
    // child's notification may run callbacks that change the list.
    while (!mChildList.IsEmpty()) {
        ChildList::iterator node = mChildList.begin();
        PropertySet* child = node->Get();
        ListNodeBase* childNode = node.GetNode();
        bool removed = false;
        if (child != nullptr) {
            for (ParentList::iterator entry = child->mParentList.begin(); entry != child->mParentList.end();
                 ++entry) {
                if (entry->mbLinked && entry->mpChildNode == childNode) {
                    child->EraseParentEntry(entry);
                    removed = true;
                    break;
                }
            }
        }
        RemoveChildNode(childNode);
        if (removed) {
            child->NotifyChange(eNotify_ParentRemoved, child, nullptr);
        }
    }
}

// ----------------------------------------------------------------------------------------
// Look-ups through parents
// ----------------------------------------------------------------------------------------

bool PropertySet::ExistKey(const Symbol& key, bool withParents) {
    KeyInfo* info = nullptr;
    GetKeyInfo(key, &info, nullptr, withParents ? eKeyMode_Inherit : eKeyMode_Own);
    return info != nullptr;
}

bool PropertySet::IsKeyInherited(const Symbol& key) {
    return FindInheritedKey(this, key).mpKey != nullptr;
}

Handle<PropertySet> PropertySet::FindKeyOwner(const Symbol& key, bool includeSelf) {
    if (includeSelf && FindOwnKey(this, key) != nullptr) {
        return HandleOf(this);
    }
    return HandleOfHit(FindInheritedKey(this, key));
}

Handle<PropertySet> PropertySet::GetKeyOrigin(const Symbol& key) {
    WalkedSets walked;
    walked.Enter(this);
    return HandleOfHit(FindOrigin(this, key, walked));
}

PropertySet* PropertySet::FindEmbeddedSet(const Symbol& key, bool withParents) {
    return static_cast<PropertySet*>(FindValueOfClass(this, key, PropertySetClass(), withParents));
}

const Rect* PropertySet::FindRectInParents(const Symbol& key) {
    return static_cast<const Rect*>(FindValueOfClass(this, key, GetMetaClassDescription<Rect>(), true));
}

void PropertySet::GetKeys(Set<Symbol>& out, bool withParents) {
    WalkedSets walked;
    walked.Enter(this);
    CollectKeys(this, &out, nullptr, withParents, walked);
}

int32_t PropertySet::GetNumKeys(bool withParents) {
    // Each distinct ancestor counts once, however many paths reach it.
    int32_t count = 0;
    WalkedSets walked;
    walked.Enter(this);
    CollectKeys(this, nullptr, &count, withParents, walked);
    return count;
}

// ----------------------------------------------------------------------------------------
// Bulk operations
// ----------------------------------------------------------------------------------------

PropertySet::KeyInfo* PropertySet::MakeKeyLocal(const Symbol& key) {
    PropertySet* target = GetLastKeyTarget();
    if (KeyInfo* own = FindOwnKey(target, key)) {
        return own;
    }
    KeyInfo* inherited = FindInheritedKey(target, key).mpKey;
    if (inherited == nullptr) {
        return nullptr;
    }
    KeyInfo* local = target->AddKeyInfo(key);
    if (local == nullptr) {
        return nullptr;
    }
    if (PropertySet* inheritedSet = EmbeddedValue(inherited)) {
        // An embedded set becomes a new empty set that inherits from the old one, so it can
        // override it key by key.
        local->SetValue(target, nullptr, PropertySetClass());
        auto* localSet = static_cast<PropertySet*>(local->mValue.GetValuePtr());
        if (localSet == nullptr) {
            return local;
        }
        constexpr uint32_t kTaken = ePropFlag_Embedded | ePropFlag_Immediate;
        localSet->mPropertyFlags =
            (localSet->mPropertyFlags & ~kTaken) | (inheritedSet->mPropertyFlags & kTaken);
        Handle<PropertySet> ownHandle;
        localSet->GetHandle(ownHandle);
        localSet->AddParent(HandleOf(inheritedSet), false, true, false, false);
    } else if (inherited->mValue.GetType() != nullptr) {
        // Copied through a holder first: the inherited value may go away when SetValue runs
        // callbacks.
        PropertyValue copy(inherited->mValue);
        local->SetValue(target, copy.GetValuePtr(), copy.GetType());
    }
    return local;
}

void PropertySet::ImportKeyValues(PropertySet& source, bool withParentKeys, bool withParentLinks,
                                  const Handle<PropertySet>& filter, bool overwrite, bool invertFilter) {
    PropertySet* filterSet = filter.IsEmpty() ? nullptr : LoadSet(filter);
    WalkedSets walked;
    walked.Enter(&source);
    ImportFrom(*this, source, withParentKeys, withParentLinks, filter, filterSet, overwrite, invertFilter,
               walked);
}

int32_t PropertySet::RemoveRedundantKeys() {
    int32_t removed = 0;
    for (const Symbol& name : OwnKeyNames(this)) {
        KeyInfo* own = FindOwnKey(this, name);
        if (own == nullptr || (own->mFlags & KeyInfo::eKeyFlag_Keep) != 0) {
            continue;
        }
        for (const ParentInfo& entry : mParentList) {
            PropertySet* parent = LoadSet(entry.mhParent);
            if (parent == nullptr || parent == this) {
                continue;
            }
            // Each parent's own answer (its first hit), never this set's own key again.
            WalkedSets walked;
            walked.Enter(this);
            walked.Enter(parent);
            KeyInfo* inherited = FindKeyFrom(parent, name, walked).mpKey;
            if (inherited == nullptr || inherited->mValue.GetType() != own->mValue.GetType() ||
                own->mValue.GetType() == nullptr) {
                continue;
            }
            if (ValuesEquivalent(own->mValue.GetValuePtr(), inherited->mValue.GetValuePtr(),
                                 own->mValue.GetType())) {
                if (RemoveKey(name)) {
                    ++removed;
                }
                break;
            }
        }
    }
    return removed;
}

bool PropertySet::ContainsAllKeys(PropertySet& other) {
    for (const KeyInfo& key : other.mKeyMap) {
        if (GetKeyValuePtr(key.mKeyName, true) == nullptr) {
            return false;
        }
    }
    return true;
}

bool PropertySet::AdoptKeyTypes(PropertySet& other) {
    if ((other.mPropertyFlags & ePropFlag_Excluded) != 0) {
        return false;
    }
    bool anyValue = false;
    for (const Symbol& name : OwnKeyNames(&other)) {
        KeyInfo* wanted = FindOwnKey(&other, name);
        if (wanted == nullptr || wanted->mValue.IsEmpty()) {
            continue;
        }
        anyValue = true;
        MetaClassDescription* type = wanted->mValue.GetType();
        KeyInfo* present = nullptr;
        GetKeyInfo(name, &present, nullptr, eKeyMode_Inherit);
        if (present == nullptr || present->mValue.IsEmpty()) {
            PropertyValue copy(wanted->mValue);
            SetKeyValue(name, copy.GetValuePtr(), copy.GetType(), true);
            continue;
        }
        if (present->mValue.GetType() == type) {
            continue;
        }
        // A value the class cannot convert is left as it was rather than replaced by a
        // default value.
        SetKeyValueConverted(name, present->mValue, type);
    }
    return anyValue;
}

bool PropertySet::SetKeyValueConverted(const Symbol& key, const PropertyValue& value,
                                       MetaClassDescription* type) {
    const void* from = value.GetValuePtr();
    if (from == nullptr || type == nullptr) {
        return false;
    }
    void* converted = MetaClassDescription::New(type);
    if (converted == nullptr) {
        return false;
    }
    MetaConvertFromInfo info;
    info.mpFrom = from;
    info.mpFromDescription = value.GetType();
    // Converted into a value of its own first: value may be the key's own entry, which storing
    // replaces.
    const bool succeeded = Meta::PerformOperation(converted, type, nullptr, MetaOperation_ConvertFrom,
                                                  &info) == MetaOpResult_Succeed;
    if (succeeded) {
        SetKeyValue(key, converted, type, true);
    }
    MetaClassDescription::Delete(type, converted);
    return succeeded;
}

bool PropertySet::Equals(PropertySet& other) {
    if (mParentList.GetSize() != other.mParentList.GetSize()) {
        return false;
    }
    size_t ownCount = 0;
    for (const KeyInfo& key : mKeyMap) {
        (void)key;
        ++ownCount;
    }
    size_t otherCount = 0;
    for (const KeyInfo& key : other.mKeyMap) {
        (void)key;
        ++otherCount;
    }
    if (ownCount != otherCount) {
        return false;
    }
    ParentList::const_iterator mine = mParentList.begin();
    for (const ParentInfo& entry : other.mParentList) {
        if (!mine->mhParent.Equals(entry.mhParent)) {
            return false;
        }
        ++mine;
    }
    for (const KeyInfo& key : other.mKeyMap) {
        KeyInfo* own = FindOwnKey(this, key.mKeyName);
        if (own == nullptr || own->mValue.GetType() != key.mValue.GetType()) {
            return false;
        }
        if (!ValuesEquivalent(own->mValue.GetValuePtr(), key.mValue.GetValuePtr(), key.mValue.GetType())) {
            return false;
        }
    }
    return true;
}
