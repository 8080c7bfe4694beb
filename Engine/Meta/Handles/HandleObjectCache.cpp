#include "Meta/Handles/HandleObjectCache.h"

#include "Meta/Handles/HandleObjectCachePolicy.h"

#include "Containers/Templates/HashIndex.h"
#include "Containers/Templates/MapTree.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "CriticalSection.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <cstddef>
#include <cstdio>
#include <new>

std::atomic<int32_t> HandleObjectCache::miPreloadBatch{1};

namespace {

// The buckets' trees link the records' own nodes: nothing is allocated or freed for an
// element, and only the head node of each tree comes from (and goes back to) the heap.
MapTreeNodeBase* AllocateHeadNode() {
    return new (std::nothrow) MapTreeNodeBase{};
}
void FreeTreeNode(MapTreeNodeBase* node) {
    if (node->mbIsNil != 0) {
        delete node;
    }
}
void CopyNothing(void*, const void*) {}
void DestroyNothing(void*) {}
const void* KeyOfRecord(const void* element) {
    return element;
}
bool NeverLess(const void*, const void*) {
    return false;
}

constexpr MapTreeOps kRecordTreeOps{sizeof(MapTreeNodeBase),
                                    sizeof(MapTreeNodeBase),
                                    &AllocateHeadNode,
                                    &FreeTreeNode,
                                    &CopyNothing,
                                    &DestroyNothing,
                                    &KeyOfRecord,
                                    &NeverLess};

HandleObjectInfo* RecordOf(MapTreeNodeBase* node) {
    return reinterpret_cast<HandleObjectInfo*>(reinterpret_cast<char*>(node) -
                                               offsetof(HandleObjectInfo, mTreeLinks));
}

uint64_t NameOf(MapTreeNodeBase* node) {
    return RecordOf(node)->mObjectName.GetCRC();
}

int32_t BucketOf(const Symbol& name) {
    return static_cast<int32_t>(name.GetCRC() & (HandleObjectCache::kBucketCount - 1));
}

int32_t RunOperation(void* object, MetaClassDescription* type, int32_t id, void* userData) {
    if (type == nullptr) {
        return MetaOpResult_Error;
    }
    return Meta::PerformOperation(object, type, nullptr, id, userData);
}

} // namespace

// The eight buckets. Each tree is a multiset: equal names keep their insertion order (a new
// record goes after the existing equal ones). In front of each tree a hash index maps every
// name in it to the first record of that name in tree order, so that a look-up starts at its
// records without descending the tree; the walk over equal names and every ordered walk
// still go through the tree. Both change together, under the bucket lock.
struct HandleObjectCacheTable {
    // A cache line each, so that threads working in different buckets never write the same
    // line (the lock word and the index change on every look-up and insertion).
    struct alignas(64) Bucket {
        CriticalSection mLock{0};
        MapTree mTree{kRecordTreeOps};
        HashIndex mIndex;
        // A copy of the index's array and shift, published under the lock after every change
        // of the index, so that a look-up can prefetch the home slot of its name before it
        // takes the lock: the slot then arrives while the lock is taken instead of after.
        std::atomic<const void*> mpSlotsHint{nullptr};
        std::atomic<uint32_t> mShiftHint{0};

        void PublishHint() {
            mpSlotsHint.store(mIndex.GetSlots(), std::memory_order_relaxed);
            mShiftHint.store(mIndex.GetShift(), std::memory_order_relaxed);
        }
        // Without the lock: the slot address may be stale, so it is only prefetched.
        void PrefetchHome(uint64_t name) const {
            const void* slots = mpSlotsHint.load(std::memory_order_relaxed);
            if (slots != nullptr) {
                __builtin_prefetch(
                    HashIndex::HomeSlotAddress(slots, mShiftHint.load(std::memory_order_relaxed), name));
            }
        }
    };
    Bucket mBuckets[HandleObjectCache::kBucketCount];

    Bucket& BucketFor(const Symbol& name) { return mBuckets[BucketOf(name)]; }

    // The first record named name in tree order; the head when none.
    static MapTreeNodeBase* FirstOfName(Bucket& bucket, uint64_t name) {
        if (!bucket.mIndex.IsComplete()) {
            MapTreeNodeBase* node = LowerBound(bucket.mTree, name);
            return node != bucket.mTree.GetHead() && NameOf(node) == name ? node : bucket.mTree.GetHead();
        }
        auto* info = static_cast<HandleObjectInfo*>(bucket.mIndex.Find(name));
        return info != nullptr ? &info->mTreeLinks : bucket.mTree.GetHead();
    }

    // The first record whose name is not below name; the head when none.
    static MapTreeNodeBase* LowerBound(MapTree& tree, uint64_t name) {
        MapTreeNodeBase* candidate = tree.GetHead();
        for (MapTreeNodeBase* node = tree.GetRoot(); node->mbIsNil == 0;) {
            if (NameOf(node) < name) {
                node = node->mpRight;
            } else {
                candidate = node;
                node = node->mpLeft;
            }
        }
        return candidate;
    }

    // The first record whose name is above name; the head when none.
    static MapTreeNodeBase* UpperBound(MapTree& tree, uint64_t name) {
        MapTreeNodeBase* candidate = tree.GetHead();
        for (MapTreeNodeBase* node = tree.GetRoot(); node->mbIsNil == 0;) {
            if (name < NameOf(node)) {
                candidate = node;
                node = node->mpLeft;
            } else {
                node = node->mpRight;
            }
        }
        return candidate;
    }

    static void Insert(Bucket& bucket, HandleObjectInfo* info) {
        MapTree& tree = bucket.mTree;
        const uint64_t name = info->mObjectName.GetCRC();
        MapTreeNodeBase* parent = tree.GetHead();
        bool left = true;
        for (MapTreeNodeBase* node = tree.GetRoot(); node->mbIsNil == 0;) {
            parent = node;
            left = name < NameOf(node);
            node = left ? node->mpLeft : node->mpRight;
        }
        tree.LinkNode(&info->mTreeLinks, parent, left);
        // A record of a name already present goes after the others: the index keeps the first.
        if (bucket.mIndex.IsComplete() && bucket.mIndex.Find(name) == nullptr) {
            bucket.mIndex.Insert(name, info);
            bucket.PublishHint();
        }
    }

    static void Erase(Bucket& bucket, HandleObjectInfo* info) {
        const uint64_t name = info->mObjectName.GetCRC();
        if (bucket.mIndex.IsComplete() && bucket.mIndex.Find(name) == info) {
            // The next record of the same name, if any, becomes the first.
            MapTreeNodeBase* next = MapTree::Next(&info->mTreeLinks);
            if (next != bucket.mTree.GetHead() && NameOf(next) == name) {
                bucket.mIndex.Assign(name, RecordOf(next));
            } else {
                bucket.mIndex.Erase(name);
                bucket.PublishHint();
            }
        }
        bucket.mTree.Erase(&info->mTreeLinks);
        info->mTreeLinks = MapTreeNodeBase{};
    }
};

namespace {

std::atomic<HandleObjectCacheTable*> gTable{nullptr};
std::atomic<HandleObjectCache*> gCache{nullptr};

// The table, while records may be made in it: the manager must exist too, since only it
// lets records go again (before it is made and after it is gone, lookups give the empty
// handle rather than records that would outlive the cache).
HandleObjectCacheTable* LiveTable() {
    return gCache.load(std::memory_order_acquire) != nullptr ? gTable.load(std::memory_order_acquire)
                                                             : nullptr;
}

using Bucket = HandleObjectCacheTable::Bucket;

// The address of the location that holds address, as a record of it reports its location
// (HandleObjectInfo::GetLocationAddress): the root location of the resolved address, so that a
// logical name and the concrete name of one resource find one record. The empty address for
// the memory and locator schemes, whose records are told apart by their flags, and for an
// address that cannot be resolved (it then finds a record that has no location either).
// Computed before a bucket lock is taken: resolving asks the location registry.
ResourceAddress RootLocationOf(const ResourceAddress& address) {
    if (address.mScheme == eResourceScheme_CVCache || address.mScheme == eResourceScheme_Locator) {
        return ResourceAddress();
    }
    // GetRootLocation resolves the address first; its answer is concrete.
    return *ResourceAddress::GetRootLocation(address);
}

// The resource name of address: a plain name's own, without a call for the common case.
Symbol ResourceNameOf(const ResourceAddress& address) {
    return address.mScheme == eResourceScheme_Locator ? address.mName : address.GetResourceName();
}

// The record of address in its bucket (lock held), or null. root is RootLocationOf(address).
// Inline into the look-ups: it is most of their work.
[[gnu::always_inline]] inline HandleObjectInfo* FindLocked(Bucket& bucket, const ResourceAddress& address,
                                                           const ResourceAddress& root) {
    const uint64_t key = ResourceNameOf(address).GetCRC();
    MapTree& tree = bucket.mTree;
    // The first record is of the name already (the index or the tree search checked it), so a
    // look-up that it answers reads only the record's flags and count, not its tree links and
    // name. The count may lie on the next cache line from the flags: it is fetched (for the
    // caller's reference) together with them rather than after them.
    MapTreeNodeBase* node = HandleObjectCacheTable::FirstOfName(bucket, key);
    if (node != tree.GetHead()) {
        __builtin_prefetch(&RecordOf(node)->miRefCount, 1);
    }
    while (node != tree.GetHead()) {
        HandleObjectInfo* info = RecordOf(node);
        if (address.mScheme == eResourceScheme_CVCache) {
            if (info->HasFlags(HandleObjectInfo::eMemoryOnly)) {
                return info;
            }
        } else if (address.mScheme == eResourceScheme_Locator) {
            if (info->HasFlags(HandleObjectInfo::eSearchPath)) {
                return info;
            }
        } else {
            info->ResolveLocation();
            if (info->GetLocationAddress().Equals(root)) {
                return info;
            }
        }
        node = MapTree::Next(node);
        if (node == tree.GetHead() || NameOf(node) != key) {
            break;
        }
    }
    return nullptr;
}

HandleBase NullHandle() {
    return HandleBase(HandleObjectCache::GetNullInfo());
}

} // namespace

void HandleObjectCache::Validate() {
    HandleObjectCacheTable* table = gTable.load(std::memory_order_acquire);
    if (!kEngineValidate || table == nullptr) {
        return;
    }
    for (int32_t index = 0; index < kBucketCount; ++index) {
        Bucket& bucket = table->mBuckets[index];
        CriticalSectionScope scope(&bucket.mLock);
        bucket.mIndex.Validate();
        MapTreeNodeBase* head = bucket.mTree.GetHead();
        uint64_t records = 0;
        uint64_t names = 0;
        bool first = true;
        uint64_t previous = 0;
        for (MapTreeNodeBase* node = bucket.mTree.GetFirst(); node != head; node = MapTree::Next(node)) {
            const HandleObjectInfo* info = RecordOf(node);
            const uint64_t name = NameOf(node);
            ENGINE_VALIDATE_CHECK(info->IsLinked() && BucketOf(info->mObjectName) == index,
                                  "a record is linked in the bucket its name selects");
            ENGINE_VALIDATE_CHECK(first || previous <= name, "a bucket's records are in name order");
            if (first || previous != name) {
                ++names;
                ENGINE_VALIDATE_CHECK(!bucket.mIndex.IsComplete() || bucket.mIndex.Find(name) == info,
                                      "the index names the first record of each name");
            }
            info->Validate();
            ENGINE_VALIDATE_CHECK(++records <= bucket.mTree.GetCount(),
                                  "a bucket holds its count of records");
            first = false;
            previous = name;
        }
        ENGINE_VALIDATE_CHECK(records == bucket.mTree.GetCount(), "a bucket holds its count of records");
        ENGINE_VALIDATE_CHECK(!bucket.mIndex.IsComplete() || bucket.mIndex.GetCount() == names,
                              "the index holds one entry per name of its bucket");
    }
    if (const HandleObjectInfo* null = GetNullInfo()) {
        ENGINE_VALIDATE_CHECK(!null->IsLinked(), "the null record is in no bucket");
    }
}

// --- The record table ---

bool HandleObjectCache::CreateTable() {
    if (gTable.load(std::memory_order_acquire) != nullptr) {
        return true;
    }
    HandleObjectCacheTable* table = nullptr;
    try {
        table = new HandleObjectCacheTable();
    } catch (const std::bad_alloc&) {
        return false;
    }
    gTable.store(table, std::memory_order_release);
    return true;
}

void HandleObjectCache::DestroyTable() {
    HandleObjectCacheTable* table = gTable.exchange(nullptr, std::memory_order_acq_rel);
    if (table == nullptr) {
        return;
    }
    // Records still held past the manager's end are unlinked here, as UnlinkFromBucket does once
    // no table exists: a release of one must never walk a table made later. They keep the
    // table's reference and their objects, as before the table went.
    for (Bucket& bucket : table->mBuckets) {
        CriticalSectionScope scope(&bucket.mLock);
        while (bucket.mTree.GetCount() > 0) {
            HandleObjectCacheTable::Erase(bucket, RecordOf(bucket.mTree.GetFirst()));
        }
    }
    delete table;
}

bool HandleObjectCache::HasTable() {
    return gTable.load(std::memory_order_acquire) != nullptr;
}

void HandleObjectCache::UnlinkFromBucket(HandleObjectInfo* info) {
    HandleObjectCacheTable* table = gTable.load(std::memory_order_acquire);
    if (table == nullptr) {
        // The table went first (records leaked past shut-down): only forget the links.
        info->mTreeLinks = MapTreeNodeBase{};
        return;
    }
    Bucket& bucket = table->BucketFor(info->mObjectName);
    CriticalSectionScope scope(&bucket.mLock);
    if (info->IsLinked()) {
        HandleObjectCacheTable::Erase(bucket, info);
    }
}

// --- The manager ---

namespace {

// A resource a location has just created: a record of its address that has no location yet
// (one found through the search path before the file existed) looks it up again. Looking the
// address up does exactly that.
void OnResourceCreated(const ResourceAddress& address) {
    HandleObjectCache::FindHandle(address);
}

} // namespace

HandleObjectCache::HandleObjectCache() {
    gCache.store(this, std::memory_order_release);
    ResourceConcreteLocation::SetCreatedResourceObserver(&OnResourceCreated);
    HandleObjectInfo* info = new HandleObjectInfo(ResourceAddress(), nullptr, nullptr, false);
    if (info != nullptr) {
        info->ModifyRefCount(1);
        info->SetNonPurgable(true);
        info->MarkLoadFailed();
    }
    mpNullInfo = info;
    // The cache's own preload clock can be named by preload requests while the cache lives.
    IdRecordRegistry::Register(&mClock);
}

HandleObjectCache::~HandleObjectCache() {
    ResourceConcreteLocation::SetCreatedResourceObserver(nullptr);
    IdRecordRegistry::Unregister(&mClock);
    HandleObjectInfo::AdvanceRenderFrameNumber();
    if (HandleObjectInfo* info = mpNullInfo; info != nullptr) {
        mpNullInfo = nullptr;
        info->SetNonPurgable(false);
        info->ModifyRefCount(-1);
    }
    HandleObjectInfo::AdvanceRenderFrameNumber();
    ForEach(
        [](HandleObjectInfo* info, void*) -> int32_t {
            info->SetNonPurgable(false);
            return eVisit_Continue;
        },
        nullptr);
    mUnloadQueue.Clear();
    if (mpVideoUnloadQueue != nullptr) {
        mpVideoUnloadQueue->Clear();
    }
    // Unloading one object may release records that others' objects held; repeat until a
    // pass unloads nothing.
    for (;;) {
        int32_t unloaded = 0;
        ForEach(
            [](HandleObjectInfo* info, void* context) -> int32_t {
                if (info->IsUnloadable() && info->UnloadObject()) {
                    ++*static_cast<int32_t*>(context);
                }
                return eVisit_Continue;
            },
            &unloaded);
        if (unloaded == 0) {
            break;
        }
    }
    ForEach([](HandleObjectInfo* info,
               void*) -> int32_t { return IsUnreferenced(info) ? eVisit_Erase : eVisit_Continue; },
            nullptr);
    delete mpVideoUnloadQueue;
    mpVideoUnloadQueue = nullptr;
    gCache.store(nullptr, std::memory_order_release);
}

HandleObjectCache* HandleObjectCache::Get() {
    return gCache.load(std::memory_order_acquire);
}

HandleObjectInfo* HandleObjectCache::GetNullInfo() {
    HandleObjectCache* cache = Get();
    return cache != nullptr ? cache->mpNullInfo : nullptr;
}

void HandleObjectCache::UnloadQueue::Clear() {
    while (miCount > 0) {
        HandleObjectInfo* info = *mpHead;
        *mpHead = nullptr;
        mpHead = mpHead + 1 == mRing + kRingSize ? mRing : mpHead + 1;
        --miCount;
        if (info != nullptr) {
            info->ClearFlags(HandleObjectInfo::eQueuedForUnload);
            info->ModifyRefCount(-1);
        }
    }
    mpHead = mRing;
    mpTail = mRing;
}

// --- Lookups ---

namespace {

// Makes and links a record (bucket lock held); the null record when it cannot be had or the
// name is empty.
HandleObjectInfo* CreateInfoLocked(Bucket& bucket, const ResourceAddress& address, void* object,
                                   MetaClassDescription* type, uint32_t extraFlags) {
    HandleObjectInfo* info = new HandleObjectInfo(address, type, object, false);
    if (info == nullptr) {
        return HandleObjectCache::GetNullInfo();
    }
    if (info->mObjectName.IsEmpty()) {
        info->ModifyRefCount(1);
        info->ModifyRefCount(-1); // unlinks and frees
        return HandleObjectCache::GetNullInfo();
    }
    info->SetInCache(true);
    HandleObjectCacheTable::Insert(bucket, info);
    info->ModifyRefCount(1);
    info->SetFlags(extraFlags);
    if (object != nullptr) {
        info->SetFlags(HandleObjectInfo::eLoaded);
        RunOperation(object, type, MetaOperation_AddToCache, info);
    } else {
        info->SetFlags(HandleObjectInfo::eLoadPending);
    }
    return info;
}

} // namespace

HandleBase HandleObjectCache::FindOrCreateInfo(const ResourceAddress& address, MetaClassDescription* type) {
    HandleObjectCacheTable* table = LiveTable();
    const Symbol name = ResourceNameOf(address);
    if (table == nullptr || name.IsEmpty()) {
        return NullHandle();
    }
    Bucket& bucket = table->BucketFor(name);
    bucket.PrefetchHome(name.GetCRC());
    const ResourceAddress root = RootLocationOf(address);
    CriticalSectionScope scope(&bucket.mLock);
    HandleObjectInfo* info = FindLocked(bucket, address, root);
    if (info == nullptr) {
        info = CreateInfoLocked(bucket, address, nullptr, type, 0);
    } else if (type != nullptr && info->mpObjectDescription != type) {
        info = GetNullInfo();
    }
    return HandleBase(info);
}

HandleBase HandleObjectCache::GetHandle(const ResourceAddress& address, MetaClassDescription* type) {
    return FindOrCreateInfo(address, type);
}

HandleBase HandleObjectCache::FindHandle(const ResourceAddress& address) {
    HandleObjectCacheTable* table = LiveTable();
    const Symbol name = ResourceNameOf(address);
    if (table == nullptr || name.IsEmpty() || address.mScheme == eResourceScheme_None) {
        return NullHandle();
    }
    const ResourceAddress root = RootLocationOf(address);
    Bucket& bucket = table->BucketFor(name);
    CriticalSectionScope scope(&bucket.mLock);
    HandleObjectInfo* info = FindLocked(bucket, address, root);
    return HandleBase(info != nullptr ? info : GetNullInfo());
}

bool HandleObjectCache::Exists(const ResourceAddress& address) {
    HandleBase handle = FindHandle(address);
    return !handle.IsEmpty() && handle.GetHandleObjectInfo() != GetNullInfo();
}

HandleBase HandleObjectCache::AddCachedObject(const ResourceAddress& address, void* object,
                                              MetaClassDescription* type) {
    HandleObjectCacheTable* table = LiveTable();
    const Symbol name = ResourceNameOf(address);
    if (table == nullptr || name.IsEmpty()) {
        return NullHandle();
    }
    const ResourceAddress root = RootLocationOf(address);
    Bucket& bucket = table->BucketFor(name);
    CriticalSectionScope scope(&bucket.mLock);
    HandleObjectInfo* info = FindLocked(bucket, address, root);
    if (info == nullptr) {
        return HandleBase(CreateInfoLocked(bucket, address, object, type, 0));
    }
    info->SetHandleObjectPointer(object);
    if (object != nullptr) {
        info->SetFlags(HandleObjectInfo::eLoaded);
        RunOperation(object, info->mpObjectDescription, MetaOperation_AddToCache, info);
    } else {
        info->SetFlags(HandleObjectInfo::eLoadPending);
    }
    return HandleBase(info);
}

HandleBase HandleObjectCache::FindOrCreateByExtension(const ResourceAddressString& address) {
    const String extension = address.mName.Extension();
    MetaClassDescription* type = MetaClassDescription::FindByExtension(extension.c_str());
    if (type == nullptr) {
        return NullHandle();
    }
    ResourceAddress hashed;
    hashed.InitFromAddressString(address);
    return FindOrCreateInfo(hashed, type);
}

HandleBase HandleObjectCache::AddNamedObject(void* object, MetaClassDescription* type, bool takeOwnership,
                                             Symbol name) {
    HandleObjectCacheTable* table = LiveTable();
    if (table == nullptr) {
        return NullHandle();
    }
    if (name.IsEmpty()) {
        // "res", the object's address and the class's name hash, each as eight bytes of
        // lowercase hexadecimal pairs, lowest byte first.
        char text[3 + 16 + 1 + 16 + 1] = "res";
        char* out = text + 3;
        const uint64_t where = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
        const uint64_t hash = type != nullptr ? type->mHash : 0;
        for (int i = 0; i < 8; ++i, out += 2) {
            std::snprintf(out, 3, "%02x", static_cast<unsigned>((where >> (8 * i)) & 0xFF));
        }
        *out++ = '.';
        for (int i = 0; i < 8; ++i, out += 2) {
            std::snprintf(out, 3, "%02x", static_cast<unsigned>((hash >> (8 * i)) & 0xFF));
        }
        *out = '\0';
        name = Symbol(text);
    }
    ResourceAddress address;
    address.InitFromNameAndScheme(name, eResourceScheme_CVCache);
    Bucket& bucket = table->BucketFor(name);
    CriticalSectionScope scope(&bucket.mLock);
    return HandleBase(
        CreateInfoLocked(bucket, address, object, type, takeOwnership ? 0u : +HandleObjectInfo::eNotOwner));
}

HandleBase HandleObjectCache::CreateUncachedInfo(Symbol name, void* object, MetaClassDescription* type,
                                                 bool owner) {
    ResourceAddress address;
    address.InitFromName(name);
    HandleObjectInfo* info = new HandleObjectInfo(address, type, object, true);
    if (info == nullptr) {
        return NullHandle();
    }
    if (!owner) {
        info->SetFlags(HandleObjectInfo::eNotOwner);
    }
    return HandleBase(info);
}

HandleBase HandleObjectCache::SetCachedObject(Symbol name, void* object, MetaClassDescription* type) {
    ResourceAddress address;
    address.InitFromName(name);
    HandleBase handle = FindHandle(address);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr) {
        return handle;
    }
    if (!info->HasFlags(HandleObjectInfo::eLoaded)) {
        if (info == GetNullInfo()) {
            ResourceAddress memoryAddress;
            memoryAddress.InitFromNameAndScheme(name, eResourceScheme_CVCache);
            handle = AddCachedObject(memoryAddress, object, type);
            info = handle.GetHandleObjectInfo();
            if (info == nullptr || info == GetNullInfo()) {
                return handle;
            }
            info->SetFlags(HandleObjectInfo::eLoaded);
        } else {
            info->ClearFlags(HandleObjectInfo::kLoadStateMask);
            info->SetFlags(HandleObjectInfo::eLoaded | HandleObjectInfo::eMemoryOnly);
            info->SetHandleObjectPointer(object);
        }
    }
    info->SetNonPurgable(true);
    info->ModifyLockCount(1);
    return handle;
}

// --- Changes ---

void HandleObjectCache::Rename(const ResourceAddress& address, Symbol newName) {
    HandleObjectCacheTable* table = gTable.load(std::memory_order_acquire);
    const Symbol name = address.GetResourceName();
    if (table == nullptr || name.IsEmpty() || newName.IsEmpty()) {
        return;
    }
    const ResourceAddress root = RootLocationOf(address);
    HandleBase keep;
    HandleObjectInfo* info = nullptr;
    {
        Bucket& bucket = table->BucketFor(name);
        CriticalSectionScope scope(&bucket.mLock);
        info = FindLocked(bucket, address, root);
        if (info == nullptr) {
            return;
        }
        keep = HandleBase(info); // the record stays alive while it is between buckets
        HandleObjectCacheTable::Erase(bucket, info);
        if (BucketOf(newName) == BucketOf(name)) {
            info->mObjectName = newName;
            HandleObjectCacheTable::Insert(bucket, info);
            return;
        }
    }
    Bucket& bucket = table->BucketFor(newName);
    CriticalSectionScope scope(&bucket.mLock);
    info->mObjectName = newName;
    HandleObjectCacheTable::Insert(bucket, info);
}

namespace {

// Drops a record that nobody but the cache and `expected - 1` known holders reference: unloads
// or detaches its object, unlinks it and drops the cache's reference. False, and the record
// left as it was, when it owns an object it cannot unload. The count is checked again under
// the bucket lock, since lookups add references only while holding it.
bool RemoveWithReferences(HandleObjectInfo* info, int32_t expected) {
    HandleObjectCacheTable* table = gTable.load(std::memory_order_acquire);
    if (table == nullptr || info == nullptr || !info->HasFlags(HandleObjectInfo::eInCache) ||
        info->GetRefCount() != expected) {
        return false;
    }
    info->UnloadObject();
    // An object the record owns and could not unload (locked, drawn this frame, loading,
    // non-purgeable) stays cached with its record: dropping the pointer would leak it, and
    // deleting it could pull it from under the code that holds it. Only an object owned
    // elsewhere is detached here.
    const auto keepsOwnedObject = [info] {
        return info->GetObjectPointer() != nullptr && !info->HasFlags(HandleObjectInfo::eNotOwner);
    };
    if (keepsOwnedObject()) {
        return false;
    }
    Bucket& bucket = table->BucketFor(info->mObjectName);
    CriticalSectionScope scope(&bucket.mLock);
    if (info->GetRefCount() != expected || !info->IsLinked() || keepsOwnedObject()) {
        return false;
    }
    if (void* object = info->GetObjectPointer(); object != nullptr) {
        if (!info->HasFlags(HandleObjectInfo::eObjectReleased)) {
            RunOperation(object, info->mpObjectDescription, MetaOperation_RemoveFromCache, info);
            info->SetFlags(HandleObjectInfo::eObjectReleased);
        }
        info->mpObject.store(nullptr, std::memory_order_release);
    }
    HandleObjectCacheTable::Erase(bucket, info);
    info->SetInCache(false);
    info->ModifyRefCount(-1);
    return true;
}

} // namespace

bool HandleObjectCache::RemoveIfUnreferenced(HandleObjectInfo* info) {
    return RemoveWithReferences(info, 1);
}

bool HandleObjectCache::RemoveHandle(HandleBase& handle) {
    HandleBase held(static_cast<HandleBase&&>(handle));
    return RemoveWithReferences(held.GetHandleObjectInfo(), 2);
}

bool HandleObjectCache::IsUnreferenced(HandleObjectInfo* info) {
    return info != nullptr && info->GetObjectPointer() == nullptr && info->GetRefCount() == 1;
}

bool HandleObjectCache::DeleteResource(HandleBase& handle) {
    HandleBase held(static_cast<HandleBase&&>(handle));
    HandleObjectInfo* info = held.GetHandleObjectInfo();
    if (info == nullptr || info == GetNullInfo()) {
        return false;
    }
    bool success = true;
    if (Ptr<ResourceConcreteLocation> location = info->mpLocation.Get()) {
        ResourceSaveRequest request;
        request.mpInfo = info;
        request.mName = info->mObjectName;
        request.mpLocation = location;
        success = RunOperation(info->GetObjectPointer(), info->mpObjectDescription,
                               MetaOperation_DeleteResource, &request) == MetaOpResult_Succeed;
    }
    if (success) {
        // The script object's reference would keep the deleted resource's record in the cache.
        HandleObjectCachePolicy::UnbindScriptObject(info);
        info->SetNonPurgable(false);
        info->UnloadObject();
        if (info->GetObjectPointer() == nullptr && info->GetRefCount() == 2) {
            RemoveWithReferences(info, 2);
        }
    }
    return success;
}

bool HandleObjectCache::CopyResource(HandleBase& handle, const ResourceAddressString& to) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr || info->mpObjectDescription == nullptr) {
        return false;
    }
    // One reading of the source's location: the main thread may move the record meanwhile.
    const Ptr<ResourceConcreteLocation> source = info->mpLocation.Get();
    if (!source) {
        return false;
    }
    MetaClassDescription* type = info->mpObjectDescription;
    // The concrete location of the target's root: a logical target finds the place it names.
    Ptr<ResourceConcreteLocation> target =
        ResourceConcreteLocation::FindByAddress(*ResourceAddressString::GetRootLocation(to));
    const bool toMemory = to.mScheme == eResourceScheme_CVCache;
    if (!target && !toMemory) {
        return false;
    }
    const Symbol targetName(to.mName);
    if (target == source && targetName == info->mObjectName) {
        return true;
    }
    void* copy = nullptr;
    if (toMemory) {
        Ptr<DataStream> stream =
            source->OpenResource(info->mObjectName, ResourceConcreteLocation::kOpenRead, 0);
        if (!stream) {
            return false;
        }
        MetaStream meta;
        if (!meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr)) {
            return false;
        }
        copy = MetaClassDescription::New(type);
        if (copy == nullptr) {
            return false;
        }
        int32_t result = RunOperation(copy, type, MetaOperation_Serialize, &meta);
        if (result == MetaOpResult_Succeed) {
            result = RunOperation(copy, type, MetaOperation_SerializeSecondPass, &meta);
        }
        meta.Close();
        if (result != MetaOpResult_Succeed) {
            // A source that cannot be read binds nothing.
            MetaClassDescription::Delete(type, copy);
            return false;
        }
        String newName = to.mName;
        RunOperation(copy, type, MetaOperation_SetObjectName, &newName);
    } else {
        ResourceCopyRequest request;
        request.mpSource = info;
        request.mSourceName = info->mObjectName;
        request.mTargetName = to.mName;
        request.mpSourceLocation = source;
        request.mpTargetLocation = target;
        const int32_t result =
            RunOperation(info->GetObjectPointer(), type, MetaOperation_CopyResource, &request);
        if (result != MetaOpResult_Succeed) {
            if (request.mpNewObject != nullptr) {
                MetaClassDescription::Delete(type, request.mpNewObject);
            }
            return false;
        }
        copy = request.mpNewObject;
        if (copy == nullptr) {
            return true;
        }
    }

    // Only now that the copy exists does a record already at the target give up its object
    // (a failed copy leaves it loaded). A non-purgable one, such as an earlier copy, is
    // replaced too.
    ResourceAddress targetAddress;
    targetAddress.InitFromAddressString(to);
    HandleBase bound = FindHandle(targetAddress);
    HandleObjectInfo* boundInfo = bound.GetHandleObjectInfo();
    if (boundInfo != nullptr && boundInfo != GetNullInfo()) {
        boundInfo->SetNonPurgable(false);
        boundInfo->UnloadObject();
        if (boundInfo->GetObjectPointer() != nullptr) {
            // Still in use (locked, or drawn this frame): it keeps its object, which must not be
            // replaced under its users. A target in a location is read again at the record's
            // next load; a copy into memory cannot be bound.
            boundInfo->SetNonPurgable(true);
            MetaClassDescription::Delete(type, copy);
            if (toMemory) {
                return false;
            }
            boundInfo->MarkForRevert();
            return true;
        }
        boundInfo->SetHandleObjectPointer(copy);
    } else {
        bound = AddCachedObject(targetAddress, copy, type);
        boundInfo = bound.GetHandleObjectInfo();
    }
    if (boundInfo != nullptr && boundInfo != GetNullInfo()) {
        boundInfo->SetNonPurgable(true);
    } else {
        MetaClassDescription::Delete(type, copy);
    }
    return true;
}

void HandleObjectCache::OnLocationsChanged() {
    ForEach(
        [](HandleObjectInfo* info, void*) -> int32_t {
            if (info->HasFlags(HandleObjectInfo::eLoaded | HandleObjectInfo::eNonPurgable) ||
                info->GetRefCount() > 1 || info->GetObjectPointer() != nullptr) {
                info->ResolveLocation();
                return eVisit_Continue;
            }
            return eVisit_Erase;
        },
        nullptr);
    ForEach(
        [](HandleObjectInfo* info, void*) -> int32_t {
            if (info->HasFlags(HandleObjectInfo::eLoadFailed) && info->mpObjectDescription != nullptr) {
                info->MarkForRevert();
            }
            return eVisit_Continue;
        },
        nullptr);
}

int32_t HandleObjectCache::UnloadLocation(const ResourceAddress& location) {
    struct Context {
        const ResourceAddress* mpLocation;
        int32_t miUnloaded;
    } context{&location, 0};
    ForEach(
        [](HandleObjectInfo* info, void* data) -> int32_t {
            auto* context = static_cast<Context*>(data);
            if (!info->GetLocationAddress().Equals(*context->mpLocation)) {
                return eVisit_Continue;
            }
            if (info->IsUnloadable() && info->UnloadObject()) {
                ++context->miUnloaded;
            }
            return IsUnreferenced(info) ? eVisit_Erase : eVisit_Continue;
        },
        &context);
    return context.miUnloaded;
}

int32_t HandleObjectCache::UnloadAllOfClass(MetaClassDescription* type) {
    struct Context {
        MetaClassDescription* mpType;
        int32_t miUnloaded;
    } context{type, 0};
    ForEach(
        [](HandleObjectInfo* info, void* data) -> int32_t {
            auto* context = static_cast<Context*>(data);
            if (info->mpObjectDescription == context->mpType && info->IsUnloadable() &&
                info->UnloadObject()) {
                ++context->miUnloaded;
            }
            return eVisit_Continue;
        },
        &context);
    return context.miUnloaded;
}

bool HandleObjectCache::Unload(HandleBase& handle) {
    return UnloadInfo(handle.GetHandleObjectInfo());
}

bool HandleObjectCache::UnloadInfo(HandleObjectInfo* info) {
    return info != nullptr && info->UnloadObject();
}

void HandleObjectCache::ReleaseAll() {
    HandleObjectInfo::AdvanceRenderFrameNumber();
    ForEach(
        [](HandleObjectInfo* info, void*) -> int32_t {
            info->SetNonPurgable(false);
            return eVisit_Continue;
        },
        nullptr);
}

// --- Iteration ---

namespace {

// Visits the records of one bucket from start (lock held); returns the visitor's stop answer
// (eVisit_Stop or eVisit_EraseAndStop) with the stopping record's name in stoppedAt, or
// eVisit_Continue when the bucket was walked to its end.
int32_t WalkBucket(Bucket& bucket, MapTreeNodeBase* start, HandleObjectCache::Visitor visit, void* context,
                   uint64_t& stoppedAt) {
    MapTree& tree = bucket.mTree;
    MapTreeNodeBase* node = start;
    while (node != tree.GetHead()) {
        HandleObjectInfo* info = RecordOf(node);
        const uint64_t name = info->mObjectName.GetCRC();
        const int32_t result = visit(info, context);
        // The next record is taken after the visit: a visitor's nested lookups may have linked
        // or unlinked others. A record the visitor unlinked itself resumes after its name.
        MapTreeNodeBase* next =
            info->IsLinked() ? MapTree::Next(node) : HandleObjectCacheTable::UpperBound(tree, name);
        if (result == HandleObjectCache::eVisit_Erase || result == HandleObjectCache::eVisit_EraseAndStop) {
            if (info->IsLinked()) {
                HandleObjectCacheTable::Erase(bucket, info);
                info->SetInCache(false);
                info->ModifyRefCount(-1);
            }
        }
        if (result == HandleObjectCache::eVisit_Stop || result == HandleObjectCache::eVisit_EraseAndStop) {
            stoppedAt = name;
            return result;
        }
        node = next;
    }
    return HandleObjectCache::eVisit_Continue;
}

} // namespace

void HandleObjectCache::ForEach(Visitor visit, void* context) {
    HandleObjectCacheTable* table = gTable.load(std::memory_order_acquire);
    if (table == nullptr) {
        return;
    }
    for (Bucket& bucket : table->mBuckets) {
        CriticalSectionScope scope(&bucket.mLock);
        uint64_t stoppedAt = 0;
        if (WalkBucket(bucket, bucket.mTree.GetFirst(), visit, context, stoppedAt) != eVisit_Continue) {
            return;
        }
    }
}

bool HandleObjectCache::ForEachResumable(Cursor& cursor, Visitor visit, void* context) {
    HandleObjectCacheTable* table = gTable.load(std::memory_order_acquire);
    if (table == nullptr) {
        return true;
    }
    const int32_t first = cursor.mBucket >= 0 && cursor.mBucket < kBucketCount ? cursor.mBucket : 0;
    for (int32_t index = first; index < kBucketCount; ++index) {
        Bucket& bucket = table->mBuckets[index];
        CriticalSectionScope scope(&bucket.mLock);
        // In the cursor's bucket the walk goes on after the last visited name; when nothing
        // follows it there, the walk moves on to the next bucket rather than starting this
        // one again, so that every bucket is reached in turn.
        MapTreeNodeBase* start = index == first && cursor.mBucket == first
                                     ? HandleObjectCacheTable::UpperBound(bucket.mTree, cursor.mName)
                                     : bucket.mTree.GetFirst();
        uint64_t stoppedAt = 0;
        if (WalkBucket(bucket, start, visit, context, stoppedAt) != eVisit_Continue) {
            cursor.mBucket = index;
            cursor.mName = stoppedAt;
            return false;
        }
    }
    return true;
}

int32_t HandleObjectCache::Count() {
    HandleObjectCacheTable* table = gTable.load(std::memory_order_acquire);
    if (table == nullptr) {
        return 0;
    }
    uint64_t count = 0;
    for (Bucket& bucket : table->mBuckets) {
        CriticalSectionScope scope(&bucket.mLock);
        count += bucket.mTree.GetCount();
    }
    return static_cast<int32_t>(count);
}
