#include "Meta/Handles/HandleObjectInfo.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/LoadContextScope.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "Core/Thread/Thread.h"
#include "CriticalSection.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/IdRecordRegistry.h"
#include "Meta/Handles/MainThreadActions.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Resources/Locations/ResourceLoadRefusal.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace {

std::atomic<int32_t> gRenderFrameNumber{0};

// Runs meta-operation id of type on object with the record as user data.
int32_t RunInfoOperation(void* object, MetaClassDescription* type, int32_t id, void* userData) {
    if (type == nullptr) {
        return MetaOpResult_Error;
    }
    return Meta::PerformOperation(object, type, nullptr, id, userData);
}

} // namespace

int32_t HandleObjectInfo::GetRenderFrameNumber() {
    return gRenderFrameNumber.load(std::memory_order_relaxed);
}

void HandleObjectInfo::AdvanceRenderFrameNumber() {
    gRenderFrameNumber.fetch_add(1, std::memory_order_relaxed);
}

void HandleObjectInfo::SetGameFrameQuery(FrameQuery query) {
    sGameFrameQuery.store(query, std::memory_order_release);
}

void HandleObjectInfo::SetPreferencesSave(PreferencesSave save) {
    sPreferencesSave.store(save, std::memory_order_release);
}

IdRecord* HandleObjectInfo::GetPreloadClock() const {
    if (miPreloadClockId == 0) {
        return nullptr;
    }
    CriticalSectionScope scope(&IdRecordRegistry::GetLock());
    return IdRecordRegistry::Find(miPreloadClockId);
}

HandleObjectInfo::HandleObjectInfo(const ResourceAddress& address, MetaClassDescription* type, void* object,
                                   bool uncached)
    : mObjectName(address.GetResourceName()), mpObject(object), mpObjectDescription(type) {
    if (uncached) {
        mFlags.store(eUncached | eMemoryOnly | eLoaded, std::memory_order_relaxed);
        return;
    }
    switch (address.mScheme) {
    case eResourceScheme_CVCache:
        mFlags.store(eMemoryOnly | eSearchPath, std::memory_order_relaxed);
        break;
    case eResourceScheme_Locator:
        mFlags.store(eSearchPath, std::memory_order_relaxed);
        if (IsLocatableClass(type)) {
            mpLocation = ResourceFindLocation(mObjectName);
        }
        break;
    case eResourceScheme_None:
        break;
    default: {
        // The location that holds the address once resolved (a logical name finds the
        // concrete place it stands for); a search-path answer of the same place marks the
        // record as found through the search path, so it follows remounts.
        mpLocation = ResourceConcreteLocation::FindByAddress(*ResourceAddress::GetRootLocation(address));
        if (!mpLocation) {
            break;
        }
        ResourceAddress memoryAddress;
        memoryAddress.InitFromNameAndScheme(mObjectName, eResourceScheme_CVCache);
        if (HandleObjectCache::Get() != nullptr && HandleObjectCache::Exists(memoryAddress)) {
            break;
        }
        Ptr<ResourceConcreteLocation> found = ResourceFindLocation(mObjectName);
        if (found) {
            if (found->GetAddress().Equals(mpLocation->GetAddress())) {
                SetFlags(eSearchPath);
            } else {
                ClearFlags(eSearchPath);
            }
        }
        break;
    }
    }
}

HandleObjectInfo::~HandleObjectInfo() = default;

void HandleObjectInfo::FreeRecord() {
    delete this;
}

int32_t HandleObjectInfo::AfterRefCountChange(int32_t delta, int32_t count) {
    if (delta > 0 && count > 0) {
        // A reference taken: nothing below can apply (every case needs a release or 0).
        return count;
    }
    if (HasFlags(eUncached)) {
        if (count == 0) {
            void* object = mpObject.exchange(nullptr, std::memory_order_acq_rel);
            if (object != nullptr && !HasFlags(eNotOwner)) {
                Meta::DestroyResourceObject(object, mpObjectDescription);
            }
            Unlink();
            FreeRecord();
        }
        return count;
    }
    if (count == 1 && delta < 0 && HasFlags(eNotOwner) && HasFlags(eInCache)) {
        // Only the cache still refers to an object owned elsewhere: let the record go.
        if (HandleObjectCache::RemoveIfUnreferenced(this)) {
            return 0;
        }
    }
    if (count == 0) {
        // A cached record reaches 0 only after the cache has unlinked it and detached or
        // unloaded its object.
        Unlink();
        FreeRecord();
    }
    return count;
}

int32_t HandleObjectInfo::ModifyLockCount(int32_t delta) {
    // Sequentially consistent: pairs with the second lock check of UnloadObject.
    return miLockCount.fetch_add(delta) + delta;
}

void HandleObjectInfo::Unlink() {
    mpLocation = nullptr;
    if (IsLinked()) {
        HandleObjectCache::UnlinkFromBucket(this);
    }
}

void* HandleObjectInfo::LoadAndGetObject() {
    EnsureIsLoaded();
    return mpObject.load();
}

void HandleObjectInfo::EnsureIsLoaded() {
    if (IsMainThread()) {
        if (HasFlags(eLoadPending | eReloadPending)) {
            Load(BlowfishPtr());
        }
        return;
    }
    // Another thread also waits while the main thread is in the middle of loading the record
    // (the pending flags are cleared while it reads). Should the action run while the record
    // is still busy (a load further up the main thread's stack), it is posted again until the
    // record has settled. The caller's handle keeps the record alive meanwhile.
    while (HasFlags(eLoadPending | eReloadPending | eLoading)) {
        Ptr<MTQueuedAction> action(new ::EnsureIsLoaded<HandleObjectInfo>(this));
        if (MTQueuedAction::PostToMainThread(action.Get()) == MTQueuedAction::kNoId) {
            return; // dropped: the queues are shut
        }
    }
}

bool HandleObjectInfo::Load(const BlowfishPtr& key) {
    if (HasFlags(eLoading)) {
        return false;
    }
    if (HasAsyncLoad() && AsyncLoadManager::Get() != nullptr && !AsyncLoadManager::IsFinishingRecord()) {
        // Finish the load under way (usually attaching its object) rather than read twice.
        // From inside the finishing of another record the record is read here instead: the
        // load under way may be waiting for the record being finished.
        Ptr<HandleObjectInfo> self(this);
        AsyncLoadManager::WaitForLoad(self);
    }
    if (!HasFlags(eLoaded | eLoadFailed)) {
        HandleObjectCache::HandleLowMemory(0);
    }
    if (HasFlags(eLoadFailed)) {
        return false;
    }
    miLastUsedFrame.store(GetGameFrameNumber(), std::memory_order_relaxed);
    miKeepUntilBatch = std::max(miKeepUntilBatch, HandleObjectCache::GetPreloadBatch());
    if (HasFlags(eLoaded)) {
        return true;
    }

    const bool alreadyReleased = HasFlags(eObjectReleased);
    // eLoading goes up before the pending flags come down, so that another thread never sees
    // a record without object that is neither pending nor loading (it would not wait).
    SetFlags(eLoading);
    ClearFlags(kLoadStateMask);

    // A revert, or an object left behind: it goes before the resource is read again.
    if (void* old = mpObject.load(std::memory_order_acquire); old != nullptr) {
        if (!alreadyReleased) {
            RunInfoOperation(old, mpObjectDescription, MetaOperation_RemoveFromCache, this);
        }
        if (!HasFlags(eNotOwner)) {
            Meta::DestroyResourceObject(old, mpObjectDescription);
        }
        SetFlags(eObjectReleased);
        mpObject.store(nullptr, std::memory_order_release);
    }

    if (mpObjectDescription != nullptr && (mpLocation || HasFlags(eSearchPath))) {
        ResourceOpenRequest request;
        request.mMode = ResourceOpenRequest::kModeLoad;
        request.mName = mObjectName;
        request.mpLocation = mpLocation.Get();
        request.mpKey = key ? key : GetDefaultCipherKeyContext();
        // The reason a reader gives for refusing this resource; a dependency loaded while it is
        // read has a scope of its own.
        LoadRefusalScope refusal;
        const int32_t result =
            RunInfoOperation(nullptr, mpObjectDescription, MetaOperation_OpenResource, &request);
        if (result == MetaOpResult_Succeed) {
            SetFlags(eLoaded);
            mpLocation = request.mpLocation;
            SetSizeBytes(request.miBytesRead > 0 ? static_cast<uint64_t>(request.miBytesRead) : 0);
            SetHandleObjectPointer(request.mpObject);
        } else {
            Meta::DestroyResourceObject(request.mpObject, mpObjectDescription);
            SetFlags(eLoadFailed);
            // A resource that is not there is only missing; one that was found and refused is
            // named with the reason.
            if (request.mbFound || refusal.HasReason()) {
                ReportRefusedResource(request.mpLocation.Get(), mObjectName, refusal);
            }
        }
    } else {
        SetFlags(eLoadFailed);
    }
    ClearFlags(eLoading);
    return !HasFlags(eLoadFailed);
}

void HandleObjectInfo::LoadOrQueue(MetaStream* stream) {
    if (IsMainThread()) {
        Load(BlowfishPtr());
    } else if (AsyncLoadManager::Get() != nullptr) {
        AsyncLoadManager::LoadDependency(stream, Ptr<HandleObjectInfo>(this));
    } else {
        // Without an asynchronous loader a job thread has the main thread load the dependency.
        EnsureIsLoaded();
    }
}

bool HandleObjectInfo::SetObject(void* object, uint64_t bytes) {
    miLastUsedFrame.store(GetGameFrameNumber(), std::memory_order_relaxed);
    if (HasFlags(eLoaded)) {
        return true;
    }
    ClearFlags(kLoadStateMask);
    if (void* old = mpObject.load(std::memory_order_acquire); old != nullptr) {
        RunInfoOperation(old, mpObjectDescription, MetaOperation_RemoveFromCache, this);
        if (!HasFlags(eNotOwner)) {
            MetaClassDescription::Delete(mpObjectDescription, old);
        }
        SetFlags(eObjectReleased);
        mpObject.store(nullptr, std::memory_order_release);
    }
    SetFlags(eLoaded);
    SetSizeBytes(bytes);
    SetHandleObjectPointer(object);
    return true;
}

void HandleObjectInfo::Validate() const {
    const uint32_t flags = GetFlags();
    ENGINE_VALIDATE_CHECK(GetRefCount() >= 0 && GetLockCount() >= 0 && miScriptRefCount >= 0,
                          "a record's counts are never negative");
    ENGINE_VALIDATE_CHECK(IsLinked() || (mTreeLinks.mpLeft == nullptr && mTreeLinks.mpRight == nullptr),
                          "the tree links are all null while the record is in no bucket");
    ENGINE_VALIDATE_CHECK((flags & eUncached) == 0 || (!IsLinked() && (flags & eInCache) == 0),
                          "an uncached record is in no bucket");
    ENGINE_VALIDATE_CHECK(!IsLinked() || ((flags & eInCache) != 0 && GetRefCount() >= 1),
                          "a linked record holds one reference of the cache's own");
    ENGINE_VALIDATE_CHECK(GetObjectPointer() == nullptr || (flags & eLoaded) != 0,
                          "a record with an attached object is marked loaded");
    ENGINE_VALIDATE_CHECK((flags & (eLoaded | eLoadFailed)) != (eLoaded | eLoadFailed),
                          "a failed record is not loaded");
}

void HandleObjectInfo::SetHandleObjectPointer(void* object) {
    void* old = mpObject.load(std::memory_order_acquire);
    if (object == old) {
        return;
    }
    if (object != nullptr) {
        ClearFlags(eObjectReleased | eReloadPending | eLoadFailed | eLoadPending);
        SetFlags(eLoaded);
        if (IsPreloadExpired()) {
            miKeepUntilBatch = 0;
        }
        RunInfoOperation(object, mpObjectDescription, MetaOperation_AddToCache, this);
    } else if (!HasFlags(eObjectReleased)) {
        RunInfoOperation(old, mpObjectDescription, MetaOperation_RemoveFromCache, this);
    }
    mpObject.store(object, std::memory_order_release);
}

bool HandleObjectInfo::ResourceExists() {
    if (mObjectName.IsEmpty()) {
        return false;
    }
    ResourceOpenRequest request;
    request.mMode = ResourceOpenRequest::kModeExists;
    request.mName = mObjectName;
    request.mpLocation = mpLocation.Get();
    request.mpKey = GetDefaultCipherKeyContext();
    return RunInfoOperation(nullptr, mpObjectDescription, MetaOperation_OpenResource, &request) ==
               MetaOpResult_Succeed &&
           request.mbFound;
}

bool HandleObjectInfo::Save() {
    void* object = GetObject();
    if (object == nullptr) {
        return false;
    }
    if (const PreferencesSave save = sPreferencesSave.load(std::memory_order_acquire)) {
        bool saved = false;
        if (save(this, &saved)) {
            return saved;
        }
    }
    ResourceSaveRequest request;
    request.mpInfo = this;
    request.mName = mObjectName;
    request.mpLocation = mpLocation.Get();
    if (RunInfoOperation(object, mpObjectDescription, MetaOperation_Save, &request) != MetaOpResult_Succeed) {
        return false;
    }
    mpLocation = request.mpLocation;
    return true;
}

void HandleObjectInfo::MarkForRevert() {
    ClearFlags(eObjectReleased | eReloadPending | eLoaded | eLoadFailed);
    SetFlags(eLoadPending);
}

bool HandleObjectInfo::Revert() {
    MarkForRevert();
    Load(BlowfishPtr());
    return true;
}

bool HandleObjectInfo::UnloadObject() {
    void* object = mpObject.load();
    if (object == nullptr || GetLockCount() > 0 ||
        miLastRenderedFrame.load(std::memory_order_relaxed) == GetRenderFrameNumber() ||
        HasFlags(eNonPurgable | eLoadPending | eLoadFailed | eLoading)) {
        return false;
    }
    // Another thread may lock the record and read its object at any moment. The record is
    // marked pending and its object hidden before the lock count is read again; a thread that
    // locks first and then reads (both sequentially consistent) either gets the object, and
    // then this check sees its lock and puts everything back, or finds nothing and has the
    // main thread load the record once this unload has finished.
    const uint32_t before = GetFlags();
    SetFlags(eReloadPending | eLoadPending);
    ClearFlags(eLoaded);
    mpObject.store(nullptr);
    if (GetLockCount() > 0) {
        mpObject.store(object);
        mFlags.store(before);
        return false;
    }
    if (!HasFlags(eNotOwner)) {
        if (!HasFlags(eObjectReleased)) {
            RunInfoOperation(object, mpObjectDescription, MetaOperation_RemoveFromCache, this);
        }
        Meta::DestroyResourceObject(object, mpObjectDescription);
        SetFlags(eObjectReleased);
    } else if (!HasFlags(eObjectReleased)) {
        // An object owned elsewhere is only detached.
        RunInfoOperation(object, mpObjectDescription, MetaOperation_RemoveFromCache, this);
    }
    mfPreloadTime = 0.0f;
    mfPreloadClockTime = 0.0f;
    miPreloadClockId = 0;
    if (mpLocation && !mpLocation->IsMounted()) {
        if (HasFlags(eSearchPath)) {
            mpLocation = nullptr;
        }
        ResolveLocation();
    }
    return true;
}

void HandleObjectInfo::MarkLoadFailed() {
    SetFlags(eLoadFailed);
}

uint32_t HandleObjectInfo::SetNonPurgable(bool on) {
    const uint32_t previous =
        on ? mFlags.fetch_or(eNonPurgable, std::memory_order_relaxed)
           : mFlags.fetch_and(~static_cast<uint32_t>(eNonPurgable), std::memory_order_relaxed);
    return previous & ~static_cast<uint32_t>(eNonPurgable);
}

void HandleObjectInfo::SetMarkedFlag(bool on) {
    on ? SetFlags(eMarked) : ClearFlags(eMarked);
}

void HandleObjectInfo::SetInCache(bool on) {
    on ? SetFlags(eInCache) : ClearFlags(eInCache);
}

void HandleObjectInfo::SetSizeBytes(uint64_t bytes) {
    const uint64_t kb = bytes / 1024 + (bytes % 1024 != 0 ? 1 : 0); // no overflow near 2^64
    miSizeKB = static_cast<uint32_t>(std::min<uint64_t>(kb, kMaxSizeKB));
}

bool HandleObjectInfo::IsUnloadable() const {
    return !HasFlags(kNeverUnloadMask) && GetLockCount() <= 0 && GetObjectPointer() != nullptr &&
           miLastRenderedFrame.load(std::memory_order_relaxed) != GetRenderFrameNumber();
}

bool HandleObjectInfo::IsPreloadExpired() const {
    const int32_t batch = HandleObjectCache::GetPreloadBatch();
    return miKeepUntilBatch > 0 && batch >= 3 && miKeepUntilBatch < batch;
}

void HandleObjectInfo::KeepForPreloadBatches(int32_t batches, int32_t) {
    const int64_t wanted = static_cast<int64_t>(HandleObjectCache::GetPreloadBatch()) + batches;
    miKeepUntilBatch = static_cast<int32_t>(
        std::clamp<int64_t>(std::max<int64_t>(miKeepUntilBatch, wanted), INT32_MIN, INT32_MAX));
}

void HandleObjectInfo::SetPreloadTimes(float time, float clockTime, int32_t clockId) {
    if (time != 0.0f && !(mfPreloadTime != 0.0f && mfPreloadTime < time)) {
        mfPreloadTime = time;
    }
    mfPreloadClockTime = clockTime;
    miPreloadClockId = clockId;
}

Symbol HandleObjectInfo::GetLoadContext() const {
    Symbol context;
    if (HasAsyncLoad() && AsyncLoadManager::GetLoadContext(this, context)) {
        return context;
    }
    return LoadContextScope::GetCurrent();
}

void HandleObjectInfo::StampRendered() {
    miLastRenderedFrame.store(GetRenderFrameNumber(), std::memory_order_relaxed);
}

ResourceAddress HandleObjectInfo::GetResourceAddress() const {
    if (HasFlags(eMemoryOnly)) {
        ResourceAddress address;
        address.InitFromNameAndScheme(mObjectName, eResourceScheme_CVCache);
        return address;
    }
    // One read of the slot: another thread may change it between two.
    if (ResourceConcreteLocation* location = mpLocation.GetRaw()) {
        return location->GetAddress().MakeChild(mObjectName);
    }
    return ResourceAddress();
}

ResourceAddress HandleObjectInfo::GetLocationAddress() const {
    ResourceConcreteLocation* location = mpLocation.GetRaw();
    return location != nullptr ? location->GetAddress() : ResourceAddress();
}

void HandleObjectInfo::ResolveLocation() {
    if (!mpLocation && !HasFlags(eMemoryOnly) && HasFlags(eSearchPath) &&
        IsLocatableClass(mpObjectDescription)) {
        // Lookups on job threads resolve records too: the first answer stays.
        mpLocation.SetIfEmpty(ResourceFindLocation(mObjectName).Get());
    }
}

void HandleObjectInfo::DropSearchPathLocation() {
    if (HasFlags(eSearchPath)) {
        mpLocation = nullptr;
    }
}

bool HandleObjectInfo::IsLocatableClass(MetaClassDescription* type) {
    if (type == nullptr) {
        return true;
    }
    if ((type->GetFlags() & MetaFlag_NoResourceLocation) != 0) {
        return false;
    }
    static const uint64_t kLanguageRes = Symbol("LanguageRes").GetCRC();
    static const uint64_t kLanguageResource = Symbol("LanguageResource").GetCRC();
    return type->mHash != kLanguageRes && type->mHash != kLanguageResource;
}

// --- Reflection ---

namespace {

// Records are made only by the cache: the reflected object functions make and copy nothing.
void* NewNothing() {
    return nullptr;
}
void DoNothing(void*) {}
void ConstructNoObject(void*) {}
void CopyNoObject(void*, const void*) {}

constexpr MetaObjectFunctions kRecordObjectFunctions{&NewNothing,   &DoNothing, &ConstructNoObject,
                                                     &CopyNoObject, &DoNothing, nullptr};

MetaMemberDescription gRecordFlagsMember;

String DecimalName(const HandleObjectInfo* info) {
    return String(std::to_string(info->mObjectName.GetCRC()).c_str());
}

} // namespace

void HandleObjectInfo::DescribeMeta(MetaClassBuilder<HandleObjectInfo>& meta) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(Flags), "the flag word is reflected as Flags");
    meta.ObjectFunctions(&kRecordObjectFunctions)
        .Member<&HandleObjectInfo::mObjectName>("mObjectName")
        .MemberAt<Flags>(gRecordFlagsMember, "mFlags",
                         static_cast<int64_t>(offsetof(HandleObjectInfo, mFlags)))
        .Operation<MetaOperation_ScriptLock, &HandleObjectInfo::MetaScriptLock>()
        .Operation<MetaOperation_ScriptUnlock, &HandleObjectInfo::MetaScriptUnlock>()
        .Operation<MetaOperation_ToString, &HandleObjectInfo::MetaToString>()
        .Operation<MetaOperation_GetObjectName, &HandleObjectInfo::MetaGetObjectName>();
}

int32_t HandleObjectInfo::MetaScriptLock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    auto* info = static_cast<HandleObjectInfo*>(object);
    ++info->miScriptRefCount;
    info->ModifyRefCount(1);
    return MetaOpResult_Succeed;
}

int32_t HandleObjectInfo::MetaScriptUnlock(void* object, MetaClassDescription*, MetaMemberDescription*,
                                           void*) {
    auto* info = static_cast<HandleObjectInfo*>(object);
    --info->miScriptRefCount;
    info->ModifyRefCount(-1);
    return MetaOpResult_Succeed;
}

int32_t HandleObjectInfo::MetaToString(void* object, MetaClassDescription*, MetaMemberDescription*,
                                       void* userData) {
    *static_cast<String*>(userData) = DecimalName(static_cast<HandleObjectInfo*>(object));
    return MetaOpResult_Succeed;
}

int32_t HandleObjectInfo::MetaGetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                            void* userData) {
    *static_cast<String*>(userData) =
        String((std::string("Cached Object: ") + DecimalName(static_cast<HandleObjectInfo*>(object)).c_str())
                   .c_str());
    return MetaOpResult_Succeed;
}
