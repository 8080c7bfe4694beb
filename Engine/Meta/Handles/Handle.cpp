/*
 * Rebinds a handle by a counted pointer swap and answers queries from the record it points to,
 * with a fixed empty answer when there is none. Text and foreign values are first turned into a
 * resource address, which the cache resolves to a record. Loading comes later, on demand, through
 * EnsureLoaded or GetObject. The locking methods keep a second count on the record, taken and
 * given back while the reference is held.
 */
#include "Meta/Handles/Handle.h"

#include "Core/String.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Resources/Locations/ResourceAddressString.h"

#include <utility>

const HandleBase HandleBase::EmptyHandle;

namespace {

// GetObjectName points here for an empty handle, so the pointer it returns is never null.
const Symbol kEmptySymbol;

} // namespace

HandleBase& HandleBase::operator=(const HandleBase& other) {
    SetObjectInfo(other.mpHandleObjectInfo);
    return *this;
}

void HandleBase::SetObjectInfo(HandleObjectInfo* info) {
    // Passing in the record already held, with a count of 1, moves the count 1, 2, 1; dropping
    // first would take it to 0 while the handle still needs it.
    if (info != nullptr) {
        info->ModifyRefCount(1);
    }
    HandleObjectInfo* old = std::exchange(mpHandleObjectInfo, info);
    if (old != nullptr) {
        old->ModifyRefCount(-1);
    }
}

void HandleBase::SetObjectFromAddress(const ResourceAddress& address, MetaClassDescription* type) {
    if (!HandleObjectCache::HasTable()) {
        Clear();
        return;
    }
    *this = HandleObjectCache::FindOrCreateInfo(address, type);
}

const Symbol* HandleBase::GetObjectName() const {
    return mpHandleObjectInfo != nullptr ? &mpHandleObjectInfo->mObjectName : &kEmptySymbol;
}

MetaClassDescription* HandleBase::GetTypeDescription() const {
    return mpHandleObjectInfo != nullptr ? mpHandleObjectInfo->mpObjectDescription : nullptr;
}

void* HandleBase::GetObject() const {
    return mpHandleObjectInfo != nullptr ? mpHandleObjectInfo->GetObject() : nullptr;
}

void HandleBase::Validate() const {
    if (mpHandleObjectInfo == nullptr) {
        return;
    }
    ENGINE_VALIDATE_CHECK(mpHandleObjectInfo->GetRefCount() >= 1,
                          "a handle's record counts the handle's reference");
    mpHandleObjectInfo->Validate();
}

bool HandleBase::EnsureLoaded() const {
    HandleObjectInfo* info = mpHandleObjectInfo;
    if (info == nullptr) {
        return false;
    }
    // Stamped on every call, even when the object is already there. Relaxed is enough because the
    // store publishes no other data.
    info->miLastUsedFrame.store(HandleObjectInfo::GetGameFrameNumber(), std::memory_order_relaxed);
    // A record without a name gives the loader nothing to look for, so it only succeeds if its
    // object is already set.
    if (info->GetObjectPointer() == nullptr && !info->mObjectName.IsEmpty()) {
        info->EnsureIsLoaded();
    }
    // The pointer is read again because the load may have failed.
    return info->GetObjectPointer() != nullptr;
}

bool HandleBase::IsLoaded() const {
    // Tests the flag only: unlike EnsureLoaded, this neither stamps the frame nor starts a load.
    return mpHandleObjectInfo != nullptr && mpHandleObjectInfo->HasFlags(HandleObjectInfo::eLoaded);
}

bool HandleBase::IsLoadedOrLoadable() const {
    const HandleObjectInfo* info = mpHandleObjectInfo;
    if (info == nullptr) {
        return false;
    }
    // Tested first, so a loaded record answers true whatever its name or other flags say.
    if (info->HasFlags(HandleObjectInfo::eLoaded)) {
        return true;
    }
    return !info->mObjectName.IsEmpty() &&
           !info->HasFlags(HandleObjectInfo::eMemoryOnly | HandleObjectInfo::eLoadFailed |
                           HandleObjectInfo::eNotOwner);
}

bool HandleBase::IsUnloadable() const {
    return mpHandleObjectInfo != nullptr && mpHandleObjectInfo->IsUnloadable();
}

bool HandleBase::IsUncached() const {
    return mpHandleObjectInfo != nullptr && mpHandleObjectInfo->IsUncached();
}

ResourceAddress HandleBase::GetResourceAddress() const {
    return mpHandleObjectInfo != nullptr ? mpHandleObjectInfo->GetResourceAddress() : ResourceAddress();
}

ResourceAddress HandleBase::GetLocationAddress() const {
    return mpHandleObjectInfo != nullptr ? mpHandleObjectInfo->GetLocationAddress() : ResourceAddress();
}

Ptr<ResourceConcreteLocation> HandleBase::GetLocation() const {
    return mpHandleObjectInfo != nullptr ? mpHandleObjectInfo->mpLocation.Get() : nullptr;
}

bool HandleBase::Save() const {
    return mpHandleObjectInfo != nullptr && mpHandleObjectInfo->Save();
}

bool HandleBase::Revert() const {
    return mpHandleObjectInfo != nullptr && mpHandleObjectInfo->Revert();
}

bool HandleBase::Equals(const HandleBase& other) const {
    HandleObjectInfo* left = mpHandleObjectInfo;
    HandleObjectInfo* right = other.mpHandleObjectInfo;
    if (left == nullptr || right == nullptr) {
        return left == right;
    }
    // Two records can share one object: if both point to it they are equal, but once one is
    // unloaded the records themselves are compared and the answer becomes false.
    void* leftObject = left->GetObjectPointer();
    void* rightObject = right->GetObjectPointer();
    if (leftObject != nullptr && rightObject != nullptr) {
        return leftObject == rightObject;
    }
    return left == right;
}

uint64_t HandleBase::GetNameValue() const {
    return mpHandleObjectInfo != nullptr ? mpHandleObjectInfo->mObjectName.GetCRC() : 0;
}

int32_t HandleBase::SetFromString(const String& text) {
    // The match is exact, leading space included, and comes before the extension look-up, which
    // would otherwise judge this text as a resource name.
    if (text == " (empty)") {
        Clear();
        return 1;
    }
    const String extension = text.Extension();
    MetaClassDescription* type = MetaClassDescription::FindByExtension(extension.c_str());
    // For "ship.xyz" with no class owning xyz, this returns 0 before the handle is touched. Empty
    // text passes on to the address look-up.
    if (type == nullptr && !text.empty()) {
        return 0;
    }
    ResourceAddress address;
    address.InitFromString(text);
    if (!HandleObjectCache::HasTable()) {
        Clear();
        return 1;
    }
    // A separate handle keeps the record referenced while it is compared; the move below then
    // hands that reference over without changing the count.
    HandleBase found = HandleObjectCache::FindOrCreateInfo(address, type);
    if (found.mpHandleObjectInfo == HandleObjectCache::GetNullInfo()) {
        Clear();
    } else {
        *this = std::move(found);
    }
    return 1;
}

int32_t HandleBase::ConvertFromValue(HandleBase* handle, MetaClassDescription* type, const void* source,
                                     MetaClassDescription* sourceType) {
    if (handle == nullptr || source == nullptr || sourceType == nullptr) {
        return 2;
    }
    // The class comes from the caller's type, not from the text's extension as in SetFromString.
    if (sourceType == GetMetaClassDescription<String>()) {
        ResourceAddress address;
        address.InitFromString(*static_cast<const String*>(source));
        handle->SetObjectFromAddress(address, type);
        return 1;
    }
    // The flag is what justifies the cast to HandleBase. The description of HandleLock does not
    // set it, so a lock as source ends in 2.
    if ((sourceType->GetFlags() & MetaFlag_Handle) != 0) {
        const HandleObjectInfo* info = static_cast<const HandleBase*>(source)->mpHandleObjectInfo;
        ResourceAddress address;
        // Only the name is carried over; the source's class and location are dropped, and the name
        // is looked up again under type.
        address.InitFromName(info != nullptr ? info->mObjectName : Symbol());
        if (!HandleObjectCache::HasTable()) {
            handle->Clear();
            return 1;
        }
        *handle = HandleObjectCache::FindOrCreateInfo(address, type);
        return 1;
    }
    return 2;
}

void HandleBase::LockCurrent() {
    if (mpHandleObjectInfo != nullptr) {
        mpHandleObjectInfo->ModifyLockCount(1);
    }
}

void HandleBase::AssignLocked(const HandleBase& other) {
    // The new record is referenced and locked before the old one is unlocked and released,
    // so neither can be unloaded or freed in between, even when both are the same record.
    HandleBase incoming(other);
    // Assigning a lock to itself moves the lock count 1, 2, 1. The added lock travels with the
    // pointer in the move below, since a plain HandleBase destructor gives back references but no
    // locks.
    incoming.LockCurrent();
    if (mpHandleObjectInfo != nullptr) {
        mpHandleObjectInfo->ModifyLockCount(-1);
    }
    *this = std::move(incoming);
}

void HandleBase::ReleaseLocked() {
    // Unlocking must precede Clear, which may drop the last reference to the record. A second call
    // finds the handle empty and does nothing.
    if (mpHandleObjectInfo != nullptr) {
        mpHandleObjectInfo->ModifyLockCount(-1);
    }
    Clear();
}
