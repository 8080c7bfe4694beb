// PropertySet: construction and destruction, key look-up, creation, change and removal, and
// the set's own handle info. Parents, callbacks, the serialized form and JSON import live in
// the sibling files named in the header.
#include "Meta/PropertySets/PropertySet.h"

#include "Containers/Templates/ContainerInterface.h"
#include "Core/Delegate/MethodImpl.h"
#include "Core/Diagnostics/Check.h"
#include "Core/Job/JobCallbacks.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaOperation.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Set by a key callback on a preference key: while on, KeyInfo::SetValue stores equal values too.
bool gAlwaysStoreValues = false;

// The id of the latest walk through parents or key-creation targets (0 is never used, so a
// new set is unvisited).
uint32_t gWalkCounter = 0;

// Installed by the scripting layer; clears the script-side key callbacks bound to a set.
PropertySet::ScriptCallbackDetacher gScriptCallbackDetacher = nullptr;
PropertySet::ScriptObjectDestroyer gSetScriptObjectDestroyer = nullptr;

MetaClassDescription* PropertySetDescription() {
    return GetMetaClassDescription<PropertySet>();
}

// The set a handle's record holds now, without loading it.
PropertySet* LoadedSetOf(const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr || info->GetTypeDescription() != PropertySetDescription()) {
        return nullptr;
    }
    return static_cast<PropertySet*>(info->GetObjectPointer());
}

// The container interface of a value, or null when its class is not a container.
ContainerInterface* AsContainer(void* value, MetaClassDescription* type) {
    if (value == nullptr || type == nullptr) {
        return nullptr;
    }
    MetaClassDescription* base = GetMetaClassDescription<ContainerInterface>();
    if (!MetaClassDescription::IsDerivedFrom(type, base)) {
        return nullptr;
    }
    return static_cast<ContainerInterface*>(MetaClassDescription::CastToBaseClass(type, value, base));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and destruction

PropertySet::PropertySet() = default;

PropertySet::PropertySet(const PropertySet& other) : PropertySet() {
    *this = other;
}

PropertySet& PropertySet::operator=(const PropertySet& other) {
    if (&other == this) {
        return *this;
    }
    constexpr uint32_t kTaken = ePropFlag_Embedded | ePropFlag_Immediate;
    mPropertyFlags = (mPropertyFlags & ~kTaken) | (other.mPropertyFlags & kTaken);
    // The import only reads the source, but its walks mark the sets they visit.
    ImportKeyValues(const_cast<PropertySet&>(other), false, true, Handle<PropertySet>(), true, false);
    return *this;
}

PropertySet::~PropertySet() {
    // A save of this set may still be reading it on a job thread.
    if (mpSaveJob.IsSet()) {
        if (JobCallbacks* callbacks = JobCallbacks::Get()) {
            callbacks->Wait(mpSaveJob, JobCallbacks::kMainQueue);
        }
    }
    DetachScriptCallbacks();
    // Scripts hold a set through the script object of its handle record; a record this set made
    // for itself ends with the set, so its table turns plain. Only a record a script object is
    // bound to is asked about (those exist on the main thread only; sets also die on loading
    // threads).
    if (gSetScriptObjectDestroyer != nullptr && (mPropertyFlags & ePropFlag_OwnsHandleInfo) != 0 &&
        mpHandleInfo != nullptr && mpHandleInfo->GetScriptRefCount() > 0) {
        gSetScriptObjectDestroyer(mpHandleInfo);
    }
    SetKeyTarget(Handle<PropertySet>());
    if (UnlinkAllParents()) {
        NotifyChange(eNotify_ParentRemoved | eNotify_Deferred, this, nullptr);
    }
    DetachChildren();
    ClearKeysOf(true, false);
    if ((mNotifyFlags & eNotify_Queued) != 0) {
        LeavePendingQueue();
    }
    if ((mPropertyFlags & ePropFlag_OwnsHandleInfo) != 0 && mpHandleInfo != nullptr) {
        HandleObjectInfo* info = mpHandleInfo;
        info->SetHandleObjectPointer(nullptr);
        info->ClearFlags(HandleObjectInfo::eLoaded);
        info->SetFlags(HandleObjectInfo::eLoadFailed);
        info->ModifyRefCount(-1);
    }
    mpSaveJob.Release();
    mpHandleInfo = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Walks

uint32_t PropertySet::BeginWalk() {
    if (++gWalkCounter == 0) {
        ++gWalkCounter;
    }
    return gWalkCounter;
}

namespace {

// PropertySet::LoadSet, inline for the parent walks of key look-ups: straight to the record.
inline PropertySet* LoadSetOfInfo(HandleObjectInfo* info) {
    if (info == nullptr || info->mpObjectDescription != PropertySetDescription()) {
        return nullptr;
    }
    return static_cast<PropertySet*>(info->GetObject());
}

inline PropertySet* LoadSetOf(const HandleBase& handle) {
    return LoadSetOfInfo(handle.GetHandleObjectInfo());
}

} // namespace

PropertySet* PropertySet::LoadSet(const HandleBase& handle) {
    return LoadSetOf(handle);
}

void PropertySet::SetAlwaysStoreValues(bool on) {
    gAlwaysStoreValues = on;
}

PropertySet* PropertySet::NextKeyTarget(uint32_t walk) const {
    PropertySet* next = LoadSet(mhKeyTarget);
    return next != nullptr && next->MarkWalked(walk) ? next : nullptr;
}

PropertySet* PropertySet::GetLastKeyTarget() {
    const uint32_t walk = BeginWalk();
    MarkWalked(walk);
    PropertySet* set = this;
    while (PropertySet* next = set->NextKeyTarget(walk)) {
        set = next;
    }
    return set;
}

PropertySet::KeyInfo* PropertySet::FindOwnKeyInfoInMap(const Symbol& key) const {
    auto found = mKeyMap.find(key);
    return found == mKeyMap.end() ? nullptr : const_cast<KeyInfo*>(&*found);
}

PropertySet::KeyInfo* PropertySet::FindInherited(const Symbol& key, PropertySet** owner, uint32_t walk) {
    // Depth-first: each parent's own keys, then its ancestors, before the next parent. The
    // last parent of a set is searched by going on with it here rather than by a nested call,
    // so a chain of single parents costs no recursion; the order is the same.
    PropertySet* set = this;
    while (set != nullptr) {
        PropertySet* last = nullptr;
        if (set->mParentList.GetSize() == 1) {
            // One parent: its record is kept at hand, so the walk skips the list's nodes.
            ENGINE_VALIDATE_CHECK(set->mpFirstParentInfo ==
                                      set->mParentList.begin()->mhParent.GetHandleObjectInfo(),
                                  "the first parent's record is out of step");
            PropertySet* parent = LoadSetOfInfo(set->mpFirstParentInfo);
            if (parent == nullptr || !parent->MarkWalked(walk)) {
                return nullptr;
            }
            if (KeyInfo* found = parent->FindOwnKeyInfo(key)) {
                *owner = parent;
                return found;
            }
            set = parent;
            continue;
        }
        for (ParentInfo& entry : set->mParentList) {
            if (last != nullptr) {
                // A parent before the last one: its ancestors come before the next parent.
                if (KeyInfo* deeper = last->FindInherited(key, owner, walk)) {
                    return deeper;
                }
                last = nullptr;
            }
            PropertySet* parent = LoadSetOf(entry.mhParent);
            if (parent == nullptr || !parent->MarkWalked(walk)) {
                continue;
            }
            if (KeyInfo* found = parent->FindOwnKeyInfo(key)) {
                *owner = parent;
                return found;
            }
            last = parent;
        }
        set = last;
    }
    return nullptr;
}

PropertySet::KeyInfo* PropertySet::FindInParents(const Symbol& key, PropertySet** owner) {
    // Most sets have one parent at each level. Such a chain is walked without walk marks: each
    // set on it is reached once, unless the chain closes into a cycle, and then the walk only
    // comes back to sets it has searched already, so the first holder is the same. After
    // kUnmarkedChainSets sets, or at a set with several parents, the marked walk goes on from
    // the set reached: the sets behind it hold no key and lead nowhere but to it. The game
    // frame that every parent's record is stamped with is read once: it cannot move on while
    // the main thread walks.
    const uint64_t crc = key.GetCRC();
    PropertySet* set = this;
    if (crc != 0) {
        MetaClassDescription* const setClass = PropertySetDescription();
        const int32_t frame = HandleObjectInfo::GetGameFrameNumber();
        for (int32_t passed = 0; passed < kUnmarkedChainSets; ++passed) {
            const uint64_t parents = set->mParentList.GetSize();
            if (parents != 1) {
                if (parents == 0) {
                    return nullptr;
                }
                break;
            }
            ENGINE_VALIDATE_CHECK(set->mpFirstParentInfo ==
                                      set->mParentList.begin()->mhParent.GetHandleObjectInfo(),
                                  "the first parent's record is out of step");
            HandleObjectInfo* info = set->mpFirstParentInfo;
            if (info == nullptr || info->mpObjectDescription != setClass) {
                return nullptr;
            }
            PropertySet* parent = static_cast<PropertySet*>(info->GetObjectAtFrame(frame));
            if (parent == nullptr) {
                return nullptr;
            }
            KeyInfo* found = static_cast<KeyInfo*>(parent->mKeyIndex.FindByTags(crc));
            if (found == nullptr && !parent->mKeyIndex.IsComplete()) {
                found = parent->FindOwnKeyInfoInMap(key);
            }
            if (found != nullptr) {
                *owner = parent;
                return found;
            }
            set = parent;
        }
    }
    const uint32_t walk = BeginWalk();
    set->MarkWalked(walk);
    return set->FindInherited(key, owner, walk);
}

// ---------------------------------------------------------------------------------------------
// Key access

void PropertySet::GetKeyInfo(const Symbol& key, KeyInfo** keyInfo, PropertySet** owner, int32_t mode) {
    KeyInfo* found = nullptr;
    PropertySet* where = nullptr;
    if (KeyInfo* own = FindOwnKeyInfo(key)) {
        found = own;
        where = this;
    } else if ((mode & eKeyMode_Create) != 0) {
        // Each target in turn may already hold the key; the last one reached creates it.
        const uint32_t walk = BeginWalk();
        MarkWalked(walk);
        PropertySet* set = this;
        while (PropertySet* next = set->NextKeyTarget(walk)) {
            set = next;
            if (KeyInfo* hit = set->FindOwnKeyInfo(key)) {
                found = hit;
                where = set;
                break;
            }
        }
        if (found == nullptr) {
            found = set->AddKeyInfo(key);
            where = found != nullptr ? set : nullptr;
        }
    } else if ((mode & eKeyMode_Inherit) != 0) {
        found = FindInParents(key, &where);
        if (found == nullptr) {
            where = nullptr;
        }
    }
    if (keyInfo != nullptr) {
        *keyInfo = found;
    }
    if (owner != nullptr) {
        *owner = where;
    }
}

PropertySet::KeyInfo* PropertySet::AddKeyInfo(const Symbol& key) {
    KeyInfo* info = FindOwnKeyInfo(key);
    if (info == nullptr) {
        info = new KeyInfo(key, (mPropertyFlags & ePropFlag_Excluded) != 0
                                    ? uint32_t{KeyInfo::eKeyFlag_FromExcludedSet}
                                    : 0u);
        if (info == nullptr) {
            return nullptr;
        }
        mKeyMap.insert(*info);
        if (!key.IsEmpty()) {
            // Should the index not grow, it falls out of use and look-ups search the map.
            mKeyIndex.Insert(key.GetCRC(), info);
        }
    }
    NotifyChange(eNotify_KeyAdded, this, info);
    return info;
}

void* PropertySet::CreateKey(const Symbol& key, MetaClassDescription* type) {
    if (type == nullptr) {
        return nullptr;
    }
    PropertySet* target = GetLastKeyTarget();
    KeyInfo* info = target->AddKeyInfo(key);
    if (info == nullptr) {
        return nullptr;
    }
    info->SetValue(target, nullptr, type);
    return info->mValue.GetValuePtr();
}

void* PropertySet::CreateKeyIfAbsent(const Symbol& key, MetaClassDescription* type) {
    KeyInfo* info = nullptr;
    GetKeyInfo(key, &info, nullptr, eKeyMode_Inherit);
    if (info != nullptr) {
        return info->mValue.GetValuePtr();
    }
    return CreateKey(key, type);
}

void PropertySet::SetKeyValue(const Symbol& key, const void* value, MetaClassDescription* type,
                              bool overwrite) {
    if (!overwrite) {
        KeyInfo* existing = nullptr;
        GetKeyInfo(key, &existing, nullptr, eKeyMode_Inherit);
        if (existing != nullptr) {
            return;
        }
    }
    KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    GetKeyInfo(key, &info, &owner, eKeyMode_Create);
    if (info != nullptr) {
        info->SetValue(owner, value, type);
    }
}

void PropertySet::EnsureKeyWithCallback(const Symbol& key, const void* value, MetaClassDescription* type,
                                        bool force) {
    if (!force && ExistKey(key, true)) {
        return;
    }
    SetKeyValue(key, value, type, true);
}

void* PropertySet::GetKeyValuePtr(const Symbol& key, bool withParents) {
    // GetKeyInfo in mode 4 (or 1), spelled out: the most frequent read of a set.
    KeyInfo* info = static_cast<KeyInfo*>(mKeyIndex.Find(key.GetCRC()));
    if (info == nullptr && (key.IsEmpty() || !mKeyIndex.IsComplete())) {
        info = FindOwnKeyInfoInMap(key);
    }
    if (info == nullptr && withParents && !mParentList.IsEmpty()) {
        PropertySet* owner = nullptr;
        info = FindInParents(key, &owner);
    }
    return info != nullptr ? info->mValue.GetValuePtr() : nullptr;
}

MetaClassDescription* PropertySet::GetKeyMetaClassDescription(const Symbol& key) {
    KeyInfo* info = nullptr;
    GetKeyInfo(key, &info, nullptr, eKeyMode_Inherit);
    return info != nullptr ? info->mValue.GetType() : nullptr;
}

void PropertySet::TouchKey(const Symbol& key) {
    KeyInfo* info = nullptr;
    GetKeyInfo(key, &info, nullptr, eKeyMode_Inherit);
    if (info != nullptr) {
        NotifyChange(eNotify_KeyChanged, this, info);
    }
}

// ---------------------------------------------------------------------------------------------
// Values

bool PropertySet::IsInfoCacheable(const HandleObjectInfo* info) {
    return info != nullptr && !info->IsUncached() &&
           info->GetLocationAddress().mScheme != eResourceScheme_Bundle;
}

bool PropertySet::IsHandleInfoCacheable() const {
    return IsInfoCacheable(mpHandleInfo);
}

void PropertySet::OnContainerModified(const Ptr<PtrBase>&) {
    if ((mPropertyFlags & ePropFlag_Runtime) != 0) {
        mNotifyFlags |= eNotify_Modified;
    }
}

void PropertySet::ReleaseValueHooks(KeyInfo& key, bool embeddedAlways) {
    MetaClassDescription* type = key.mValue.GetType();
    void* value = key.mValue.GetValuePtr();
    if (value == nullptr) {
        return;
    }
    if (type == PropertySetDescription()) {
        auto* embedded = static_cast<PropertySet*>(value);
        // The set is about to go (or to be replaced): its cache entry must not keep pointing
        // at it.
        if (embeddedAlways ? IsHandleInfoCacheable() : IsInfoCacheable(embedded->mpHandleInfo)) {
            Meta::RemoveCachedInfo(embedded->mpHandleInfo);
        }
        return;
    }
    if ((mPropertyFlags & ePropFlag_Runtime) != 0) {
        if (ContainerInterface* container = AsContainer(value, type)) {
            container->GetModifiedCallbacks().RemoveCallbacksForObject(this);
        }
    }
}

bool PropertySet::KeyInfo::SetValue(PropertySet* owner, const void* value, MetaClassDescription* type) {
    MetaClassDescription* const setType = PropertySetDescription();
    // An equal value of a class that can compare itself changes nothing and tells nobody.
    if (!gAlwaysStoreValues && value != nullptr && type != nullptr && mValue.GetType() == type) {
        if (MetaOperation equivalence =
                MetaClassDescription::GetOperationSpecialization(type, MetaOperation_Equivalence)) {
            MetaEquivalence compare;
            compare.mpOther = value;
            equivalence(mValue.GetValuePtr(), type, nullptr, &compare);
            if (compare.mbEqual) {
                return true;
            }
        }
    }
    // The old value goes: release what it holds outside the set. The old value's class decides
    // (an embedded set replaced by a value of another class must leave the cache too).
    if (!mValue.IsEmpty() && owner != nullptr) {
        owner->ReleaseValueHooks(*this, true);
    }
    mValue.SetValue(value, type);
    void* stored = mValue.GetValuePtr();
    if (stored != nullptr && owner != nullptr) {
        if (mValue.GetType() == setType && owner->IsHandleInfoCacheable()) {
            auto* embedded = static_cast<PropertySet*>(stored);
            HandleBase entry = HandleObjectCache::SetCachedObject(
                GetEmbeddedName(owner->mpHandleInfo->GetObjectName(), mKeyName), embedded, setType);
            HandleObjectInfo* info = entry.GetHandleObjectInfo();
            if (info != nullptr && info != HandleObjectCache::GetNullInfo()) {
                embedded->mpHandleInfo = info;
            }
            embedded->mPropertyFlags |= ePropFlag_Embedded;
        } else if ((owner->mPropertyFlags & ePropFlag_Runtime) != 0) {
            if (ContainerInterface* container = AsContainer(stored, mValue.GetType())) {
                container->GetModifiedCallbacks().AddCallback(
                    MakeMethodDelegate(owner, &PropertySet::OnContainerModified));
            }
        }
    }
    if (owner != nullptr) {
        // A set changed at run time stays in memory.
        HandleObjectInfo* ownerInfo = owner->mpHandleInfo;
        if (ownerInfo != nullptr && !ownerInfo->IsUncached() &&
            !ownerInfo->HasFlags(HandleObjectInfo::eNonPurgable)) {
            ownerInfo->SetNonPurgable(true);
            owner->mPropertyFlags |= ePropFlag_MadeNonPurgable;
        }
        owner->NotifyChange(eNotify_KeyChanged, owner, this);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Removal

bool PropertySet::RemoveKey(const Symbol& key) {
    PropertySet* target = GetLastKeyTarget();
    KeyInfo* found = target->FindOwnKeyInfo(key);
    if (found == nullptr) {
        return false;
    }
    KeyInfo& info = *found;
    if ((info.mFlags & KeyInfo::eKeyFlag_Running) != 0) {
        info.mFlags |= KeyInfo::eKeyFlag_RemoveAfterRun;
        return true;
    }
    if (info.mValue.GetType() == PropertySetDescription() && info.mValue.GetValuePtr() != nullptr) {
        auto* embedded = static_cast<PropertySet*>(info.mValue.GetValuePtr());
        // Embedded children of the dying set move to the set the key falls back to, if that
        // one is an ancestor of the dying set (so they keep seeing the same inherited keys).
        std::vector<PropertySet*> embeddedChildren;
        for (const Ptr<PropertySet>& child : embedded->mChildList) {
            if (child && (child->mPropertyFlags & ePropFlag_Embedded) != 0) {
                embeddedChildren.push_back(child.Get());
            }
        }
        bool hasEmbeddedParent = false;
        for (const ParentInfo& entry : embedded->mParentList) {
            PropertySet* parent = LoadSet(entry.mhParent);
            if (parent != nullptr && (parent->mPropertyFlags & ePropFlag_Embedded) != 0) {
                hasEmbeddedParent = true;
                break;
            }
        }
        Handle<PropertySet> replacement;
        if (hasEmbeddedParent) {
            Handle<PropertySet> supplier = target->FindKeyOwner(key, false);
            if (PropertySet* supplierSet = LoadSet(supplier)) {
                KeyInfo* supplied = supplierSet->FindOwnKeyInfo(key);
                if (supplied != nullptr && supplied->mValue.GetType() == PropertySetDescription()) {
                    auto* candidate = static_cast<PropertySet*>(supplied->mValue.GetValuePtr());
                    if (candidate != nullptr && (candidate->mPropertyFlags & ePropFlag_Embedded) != 0) {
                        Handle<PropertySet> candidateHandle;
                        candidate->GetHandle(candidateHandle);
                        if (embedded->IsMyParent(candidateHandle, true)) {
                            replacement = candidateHandle;
                        }
                    }
                }
            }
        }
        if (!embeddedChildren.empty()) {
            Handle<PropertySet> embeddedHandle;
            embedded->GetHandle(embeddedHandle);
            const bool replacementLoads = LoadSet(replacement) != nullptr;
            for (PropertySet* child : embeddedChildren) {
                child->RemoveParent(embeddedHandle, 0, false);
                if (replacementLoads) {
                    child->AddParent(replacement, false, true, false, false);
                }
            }
        }
        if (target->IsHandleInfoCacheable()) {
            Meta::RemoveCachedInfo(embedded->mpHandleInfo);
        }
    } else {
        target->ReleaseValueHooks(info, false);
    }
    target->NotifyChange(eNotify_KeyRemoved, target, &info);
    // The notification may have run callbacks that removed the key already.
    if (target->FindOwnKeyInfo(key) == &info) {
        target->mKeyMap.erase(target->mKeyMap.iterator_to(info));
        target->mKeyIndex.Erase(key.GetCRC());
        delete &info;
    }
    return true;
}

void PropertySet::ReleaseKeyValueHooks() {
    for (KeyInfo& key : mKeyMap) {
        ReleaseValueHooks(key, false);
    }
}

void PropertySet::FreeAllKeys(bool keepRunning) {
    if (!keepRunning) {
        mKeyIndex.Clear();
        mKeyMap.clear_and_dispose([](KeyInfo* key) { delete key; });
        return;
    }
    // A key whose callbacks are running is still in use by the run that called them: it is
    // only marked, and the run removes it when its callbacks return.
    for (auto it = mKeyMap.begin(); it != mKeyMap.end();) {
        KeyInfo& key = *it;
        if ((key.mFlags & KeyInfo::eKeyFlag_Running) != 0) {
            key.mFlags |= KeyInfo::eKeyFlag_RemoveAfterRun;
            ++it;
        } else {
            mKeyIndex.Erase(key.mKeyName.GetCRC());
            it = mKeyMap.erase_and_dispose(it, [](KeyInfo* dead) { delete dead; });
        }
    }
}

void PropertySet::ClearKeys(bool withCallbacks) {
    ClearKeysOf(withCallbacks, true);
}

void PropertySet::ClearKeysOf(bool withCallbacks, bool keepRunning) {
    if (withCallbacks) {
        mCallbackIndex.clear();
        mCallbackList.DeleteAll();
    }
    ReleaseKeyValueHooks();
    const uint32_t walk = BeginWalk();
    MarkWalked(walk);
    PropertySet* last = this;
    while (PropertySet* next = last->NextKeyTarget(walk)) {
        last = next;
        last->ReleaseKeyValueHooks();
    }
    last->FreeAllKeys(keepRunning);
}

bool PropertySet::UnlinkAllParents() {
    const bool hadParents = !mParentList.IsEmpty();
    for (ParentInfo& entry : mParentList) {
        if (entry.mbLinked) {
            if (PropertySet* parent = LoadedSetOf(entry.mhParent)) {
                parent->RemoveChildNode(entry.mpChildNode);
            }
            entry.mbLinked = false;
            entry.mpChildNode = nullptr;
        }
    }
    mParentList.Clear();
    FirstParentChanged();
    return hadParents;
}

void PropertySet::SetScriptCallbackDetacher(ScriptCallbackDetacher detacher) {
    gScriptCallbackDetacher = detacher;
}

void PropertySet::SetScriptObjectDestroyer(ScriptObjectDestroyer destroyer) {
    gSetScriptObjectDestroyer = destroyer;
}

void PropertySet::DetachScriptCallbacks() {
    if ((mPropertyFlags & ePropFlag_ScriptCallbacks) != 0 && gScriptCallbackDetacher != nullptr) {
        gScriptCallbackDetacher(this);
    }
    mPropertyFlags &= ~ePropFlag_ScriptCallbacks;
}

void PropertySet::Clear(int32_t kind) {
    if (UnlinkAllParents()) {
        NotifyChange(kind == 1 ? (eNotify_ParentRemoved | eNotify_Deferred) : eNotify_ParentRemoved, this,
                     nullptr);
    }
    DetachChildren();
    DetachScriptCallbacks();
    ClearKeys(true);
}

// ---------------------------------------------------------------------------------------------
// Validation

void PropertySet::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    // The key map, in ascending unsigned hash order, each key once; the index in step.
    mKeyIndex.Validate();
    uint64_t indexed = 0;
    const KeyInfo* previous = nullptr;
    for (const KeyInfo& key : mKeyMap) {
        ENGINE_VALIDATE_CHECK(previous == nullptr || previous->mKeyName.GetCRC() < key.mKeyName.GetCRC(),
                              "the key map holds each key once, in the order of its hash");
        if (!key.mKeyName.IsEmpty()) {
            ++indexed;
            ENGINE_VALIDATE_CHECK(!mKeyIndex.IsComplete() || mKeyIndex.Find(key.mKeyName.GetCRC()) == &key,
                                  "the key index maps every key of the map but the empty one to its KeyInfo");
        }
        key.mValue.Validate();
        if (key.mValue.GetType() == PropertySetDescription()) {
            static_cast<const PropertySet*>(key.mValue.GetValuePtr())->Validate();
        }
        previous = &key;
    }
    ENGINE_VALIDATE_CHECK(!mKeyIndex.IsComplete() || mKeyIndex.GetCount() == indexed,
                          "the key index holds exactly the map's keys");

    // The parents: the first entry's record at hand, and each link entered in its parent.
    mParentList.Validate();
    mChildList.Validate();
    ENGINE_VALIDATE_CHECK(
        mpFirstParentInfo ==
            (mParentList.IsEmpty() ? nullptr : mParentList.begin()->mhParent.GetHandleObjectInfo()),
        "the first parent's record is out of step");
    for (const ParentInfo& entry : mParentList) {
        entry.mhParent.Validate();
        if (!entry.mbLinked) {
            continue;
        }
        ENGINE_VALIDATE_CHECK(entry.mpChildNode != nullptr, "a linked parent entry names its child node");
        if (const PropertySet* parent = LoadedSetOf(entry.mhParent)) {
            const auto* child =
                static_cast<const Ptr<PropertySet>*>(parent->mChildList.ValueOf(entry.mpChildNode));
            ENGINE_VALIDATE_CHECK(child->Get() == this, "a linked parent's child node names this set");
        }
    }
    // The children: each has this set as a linked parent at its node.
    for (ListNodeBase* node = mChildList.GetFirstNode(); node != mChildList.GetHead(); node = node->mpNext) {
        const PropertySet* child = static_cast<const Ptr<PropertySet>*>(mChildList.ValueOf(node))->Get();
        ENGINE_VALIDATE_CHECK(child != nullptr, "a child entry names a set");
        bool linked = false;
        for (const ParentInfo& entry : child->mParentList) {
            linked = linked || (entry.mbLinked && entry.mpChildNode == node);
        }
        ENGINE_VALIDATE_CHECK(linked, "the child list holds exactly the sets linked to this one");
    }
    ENGINE_VALIDATE_CHECK(mChildList.IsEmpty() || mpHandleInfo == nullptr ||
                              mpHandleInfo->GetLockCount() >= 1,
                          "a set with children holds a lock on its own record");
    ENGINE_VALIDATE_CHECK(mhKeyTarget.IsEmpty() || mhKeyTarget.GetHandleObjectInfo()->GetLockCount() >= 1,
                          "a set with a key target holds a lock on the target's record");

    // The callback records: at rest each is in the list and the index, with delegates.
    uint64_t inIndex = 0;
    for (const PropertySetKeyCallbacks& record : mCallbackIndex) {
        ENGINE_VALIDATE_CHECK(!record.mbRemoved, "a removed callback record has left the index");
        ++inIndex;
    }
    uint64_t atRest = 0;
    for (const PropertySetKeyCallbacks& record : mCallbackList) {
        record.mCallbacks.Validate();
        if (record.mCallDepth != 0 || record.mbRemoved) {
            continue;
        }
        ++atRest;
        const auto found = mCallbackIndex.find(record.mKey);
        ENGINE_VALIDATE_CHECK(found != mCallbackIndex.end() && &*found == &record &&
                                  !record.mCallbacks.IsEmpty(),
                              "a live callback record is in both containers, with delegates");
    }
    ENGINE_VALIDATE_CHECK(inIndex <= mCallbackList.size() && inIndex >= atRest,
                          "the callback index holds only records of the list");
}

void PropertySet::ValidateLoadedSets() {
    if (!kEngineValidate) {
        return;
    }
    HandleObjectCache::ForEach(
        [](HandleObjectInfo* info, void*) {
            if (info->GetTypeDescription() == PropertySetDescription()) {
                if (const auto* set = static_cast<const PropertySet*>(info->GetObjectPointer())) {
                    set->Validate();
                }
            }
            return static_cast<int32_t>(HandleObjectCache::eVisit_Continue);
        },
        nullptr);
}

// ---------------------------------------------------------------------------------------------
// Handle info and name

void PropertySet::SetKeyTarget(const Handle<PropertySet>& target) {
    if (HandleObjectInfo* info = target.GetHandleObjectInfo()) {
        info->ModifyLockCount(1);
    }
    if (HandleObjectInfo* old = mhKeyTarget.GetHandleObjectInfo()) {
        old->ModifyLockCount(-1);
    }
    mhKeyTarget = target;
}

void PropertySet::SetHandleInfo(HandleObjectInfo* info) {
    if (mpHandleInfo == nullptr) {
        mpHandleInfo = info;
    }
}

void PropertySet::GetHandle(Handle<PropertySet>& out) {
    if (mpHandleInfo == nullptr && !mChildList.IsEmpty()) {
        // A child reaches this set through a handle of its own: adopt that record.
        PropertySet* child = mChildList.Front().Get();
        if (child != nullptr) {
            for (const ParentInfo& entry : child->mParentList) {
                if (LoadedSetOf(entry.mhParent) == this) {
                    SetHandleInfo(entry.mhParent.GetHandleObjectInfo());
                    break;
                }
            }
        }
    }
    if (mpHandleInfo == nullptr) {
        HandleBase made =
            HandleObjectCache::CreateUncachedInfo(Symbol(), this, PropertySetDescription(), false);
        HandleObjectInfo* info = made.GetHandleObjectInfo();
        if (info != nullptr) {
            info->ModifyRefCount(1);
            mpHandleInfo = info;
            mPropertyFlags |= ePropFlag_OwnsHandleInfo;
        }
    }
    out.SetObjectInfo(mpHandleInfo);
}

String PropertySet::GetName() const {
    if (mpHandleInfo == nullptr || mpHandleInfo->IsUncached()) {
        // Formatted here rather than through String::Format, which needs a thread scratch area.
        char text[64];
        std::snprintf(text, sizeof(text), "<anonymous at address: %p>", static_cast<const void*>(this));
        return String(text);
    }
    return String(mpHandleInfo->GetObjectName().GetCRC());
}
