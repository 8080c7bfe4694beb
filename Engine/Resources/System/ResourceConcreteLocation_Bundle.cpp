/*
 * Serves lookups, listings, opens and deletes on a bundle's members through a short-lived guard
 * object. The guard finds the bundle's cache record, raises its lock count, loads the object when
 * it has to, and lowers the count again when the operation returns. A null bundle from the guard
 * becomes the operation's own empty result: false, zero, an empty string or a null stream. Apart
 * from that, constructor and destructor keep the instances on a doubly linked list under one lock,
 * and DestroyAll drains that list.
 */
#include "Resources/System/ResourceConcreteLocation_Bundle.h"

#include "CriticalSection.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Resources/System/ResourceBundle.h"

#include <cstring>

namespace {

// The list of locations of this kind; entered after the registry lock when both are taken.
CriticalSection& MadeLock() {
    // Built on the first call, so a location made while global objects are being constructed still
    // finds a working lock.
    static CriticalSection lock(0);
    return lock;
}
// Head of the list, newest location first; the head is the one whose mpPrevMade is null.
ResourceConcreteLocation_Bundle* gpFirstMade = nullptr;

} // namespace

// Lives on the stack for one operation. Pointers taken from it, or from the bundle's entries, must
// not be kept past its end, because the lock is given back there.
class ResourceConcreteLocation_Bundle::BundleAccess {
public:
    explicit BundleAccess(const ResourceAddress& address) {
        HandleObjectCache* cache = HandleObjectCache::Get();
        // Both pointers stay null here, so Get() reports no bundle and the destructor has nothing
        // to release.
        if (cache == nullptr) {
            return;
        }
        mHandle = cache->GetHandle(address, GetMetaClassDescription<ResourceBundle>());
        mpInfo = mHandle.GetHandleObjectInfo();
        // The shared null record counts as no record. Clearing the pointer also keeps the
        // destructor from lowering a count that was never raised.
        if (mpInfo == nullptr || mpInfo == HandleObjectCache::GetNullInfo()) {
            mpInfo = nullptr;
            return;
        }
        // The lock is taken before the load, so the record is already held while EnsureIsLoaded
        // runs.
        mpInfo->ModifyLockCount(1);
        mpInfo->miLastUsedFrame.store(HandleObjectInfo::GetGameFrameNumber(), std::memory_order_relaxed);
        if (mpInfo->GetObjectPointer() == nullptr && !mpInfo->GetObjectName().IsEmpty()) {
            mpInfo->EnsureIsLoaded();
        }
        // Still null when the load failed; the lock is held all the same and the destructor
        // releases it.
        mpBundle = static_cast<ResourceBundle*>(mpInfo->GetObjectPointer());
    }
    ~BundleAccess() {
        if (mpInfo != nullptr) {
            mpInfo->ModifyLockCount(-1);
        }
    }
    // A copy would lower the lock count twice for one raise.
    BundleAccess(const BundleAccess&) = delete;
    BundleAccess& operator=(const BundleAccess&) = delete;

    ResourceBundle* Get() const { return mpBundle; }
    HandleObjectInfo* Info() const { return mpInfo; }

private:
    HandleBase mHandle;
    HandleObjectInfo* mpInfo = nullptr;
    ResourceBundle* mpBundle = nullptr;
};

ResourceConcreteLocation_Bundle::ResourceConcreteLocation_Bundle(const Symbol& name,
                                                                 const ResourceAddress& bundleAddress)
    : ResourceConcreteLocation(name, kSearchedList), mBundleAddress(bundleAddress),
      mAddress(bundleAddress.MakeContainer(eResourceScheme_Bundle)) {
    // Links in at the head: with A on the list, making B gives B, A, and A's mpPrevMade becomes B.
    MadeLock().Enter();
    mpNextMade = gpFirstMade;
    if (gpFirstMade != nullptr) {
        gpFirstMade->mpPrevMade = this;
    }
    gpFirstMade = this;
    MadeLock().Leave();
}

ResourceConcreteLocation_Bundle::~ResourceConcreteLocation_Bundle() {
    MadeLock().Enter();
    if (mpPrevMade != nullptr) {
        mpPrevMade->mpNextMade = mpNextMade;
    } else if (gpFirstMade == this) {
        gpFirstMade = mpNextMade;
    }
    if (mpNextMade != nullptr) {
        mpNextMade->mpPrevMade = mpPrevMade;
    }
    MadeLock().Leave();
    mBundleAddress.mpParent = nullptr;
    mAddress.mpParent = nullptr;
}

void ResourceConcreteLocation_Bundle::DestroyAll() {
    for (;;) {
        MadeLock().Enter();
        ResourceConcreteLocation_Bundle* first = gpFirstMade;
        MadeLock().Leave();
        if (first == nullptr) {
            return;
        }
        // The destructor enters the lock itself and moves the head on, so the delete happens
        // outside the lock and the head is read again each round.
        delete first;
    }
}

bool ResourceConcreteLocation_Bundle::GetResourceSymbols(ResourceSymbolSet& symbols, const String* pattern) {
    MetaClassDescription* type = nullptr;
    if (pattern != nullptr) {
        const char* text = pattern->c_str();
        if (text == nullptr || std::strncmp(text, "*.", 2) != 0) {
            return false;
        }
        // Skips the two characters "*.", so "*.abc" looks up "abc".
        type = MetaClassDescription::FindByExtension(text + 2);
        if (type == nullptr) {
            return false;
        }
    }
    BundleAccess access(mBundleAddress);
    ResourceBundle* bundle = access.Get();
    if (bundle == nullptr) {
        return false;
    }
    for (const ResourceBundle::ResourceInfo& entry : bundle->mResourceInfo) {
        if (type == nullptr || entry.mpType == type) {
            // Adds to what the caller's set already holds. A bundle with no matching member still
            // returns true.
            symbols.insert(entry.mResNameSymbol);
        }
    }
    return true;
}

bool ResourceConcreteLocation_Bundle::HasResource(const Symbol& name) {
    BundleAccess access(mBundleAddress);
    return access.Get() != nullptr && access.Get()->FindMember(name) != nullptr;
}

int32_t ResourceConcreteLocation_Bundle::GetResourceAccess(const Symbol& name) {
    return HasResource(name) ? (kAccessRead | kAccessWrite) : 0;
}

bool ResourceConcreteLocation_Bundle::GetResourceInfo(const Symbol& name, ResourceInfoRecord& info) {
    BundleAccess access(mBundleAddress);
    ResourceBundle* bundle = access.Get();
    const ResourceBundle::ResourceInfo* entry = bundle != nullptr ? bundle->FindMember(name) : nullptr;
    if (entry == nullptr) {
        return false;
    }
    // The outer location fills the record for the bundle's own file first; size is then replaced
    // and offset added. A bundle at 4096 with a member at 512 gives 4608.
    if (Ptr<ResourceConcreteLocation> outer = access.Info()->GetLocation()) {
        outer->GetResourceInfo(access.Info()->GetObjectName(), info);
    }
    info.mSize = entry->mStreamSize;
    info.mOffset += entry->mStreamOffset;
    return true;
}

String ResourceConcreteLocation_Bundle::GetResourceName(const Symbol& name) {
    BundleAccess access(mBundleAddress);
    ResourceBundle* bundle = access.Get();
    const ResourceBundle::ResourceInfo* entry = bundle != nullptr ? bundle->FindMember(name) : nullptr;
    return entry != nullptr ? entry->GetNameText() : String();
}

Ptr<DataStream> ResourceConcreteLocation_Bundle::OpenResource(const Symbol& name, int32_t mode, int32_t) {
    if (mode != kOpenRead) {
        return nullptr;
    }
    BundleAccess access(mBundleAddress);
    ResourceBundle* bundle = access.Get();
    if (bundle == nullptr) {
        return nullptr;
    }
    // Must come before the lookup, so that the entry's state, offset and size are read after the
    // job has finished.
    bundle->WaitForPendingJob();
    const ResourceBundle::ResourceInfo* entry = bundle->FindMember(name);
    if (entry == nullptr || entry->mState != ResourceBundle::ResourceInfo::eState_Stored ||
        !bundle->mpDataStream) {
        return nullptr;
    }
    Ptr<DataStream> stream;
    bundle->mpDataStream->CreateSubStream(stream, mAddress.MakeChild(name), entry->mStreamOffset,
                                          entry->mStreamSize);
    return stream;
}

bool ResourceConcreteLocation_Bundle::DeleteResource(const Symbol& name) {
    BundleAccess access(mBundleAddress);
    ResourceBundle* bundle = access.Get();
    if (bundle == nullptr) {
        return false;
    }
    bool removed = false;
    // Searches afresh after each removal, as an old index may no longer fit. Two entries of the
    // same name are both removed, and the result is true.
    for (int32_t index = bundle->FindEntryIndex(name); index >= 0; index = bundle->FindEntryIndex(name)) {
        bundle->RemoveEntryAt(index);
        removed = true;
    }
    return removed;
}

void ResourceConcreteLocation_Bundle::Validate() {
    ENGINE_VALIDATE_CHECK(mAddress == mBundleAddress.MakeContainer(eResourceScheme_Bundle),
                          "the own address is the container address of the bundle's address");
}
