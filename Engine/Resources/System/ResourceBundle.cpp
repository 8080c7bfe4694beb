/*
 * Keeps named members as byte ranges of one data stream, hands out cache handles for them on
 * demand and writes the whole set back. Reading fills the table and checks the ranges; entering
 * the cache gives the bundle a location, from which member addresses and handles are made. Saving
 * serializes into a produced stream that a job copies to a temporary, and a completion on the main
 * queue commits it and switches reading to the written file. Copies join the same path once their
 * source bytes are in memory. The pending-job record, the write job and the replacement hold that
 * write's state, so a new write waits for the running one.
 */
#include "Resources/System/ResourceBundle.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/StdAllocator.h"
#include "CriticalSection.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Streams/DataStreamContainer.h"
#include "Resources/Streams/DataStreamFactory.h"
#include "Resources/System/ResourceConcreteLocation_Bundle.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

// Raised when a write job is tracked or a copy is scheduled, and lowered by the matching callback
// before it starts a retry or the next step. The count can therefore touch 0 between two attempts
// of one write.
std::atomic<int32_t> ResourceBundle::sWritesInProgress{0};

namespace {

// Bytes of one member in the stored table: offset, size, name text, name and class hashes.
constexpr uint64_t kStoredEntrySize = 4 + 4 + ResourceBundle::ResourceInfo::kNameTextSize + 8 + 8;
// Bytes of one copy step when stored member bytes are moved between streams.
constexpr uint32_t kCopyStep = 0x10000;

// The list of live bundles and its count; entered briefly, never around other locks.
CriticalSection& LiveLock() {
    // Made at the first call, so a bundle constructed while other files' statics are being set up
    // finds the lock ready.
    static CriticalSection lock(0);
    return lock;
}
// Head of a doubly linked list threaded through mpNextLive and mpPrevLive, newest bundle first.
// The list, its links and the count change together under LiveLock.
ResourceBundle* gpFirstLive = nullptr;
int32_t giLiveCount = 0;

// The save-load manager's bundles; main thread.
HandleBase& SourceBundleSlot() {
    static HandleBase handle;
    return handle;
}
HandleBase& PendingBundleSlot() {
    static HandleBase handle;
    return handle;
}

// These stay null until set, and the call sites test them. A save is announced by WriteTo and a
// copy by MetaOp_Copy, which is why the copy's later WriteTo is called with announce off.
ResourceBundle::WriteStartedHook gWriteStarted = nullptr;
ResourceBundle::WriteEndedHook gWriteEnded = nullptr;
ResourceBundle::WriteRetryHook gWriteRetry = nullptr;

// The bundle a record holds without loading it, or null.
ResourceBundle* BundleOfInfo(HandleObjectInfo* info) {
    // The object pointer of a record is untyped, so the type is compared before the cast. A bundle
    // that is not loaded gives null as well, since nothing here triggers a load.
    if (info == nullptr || info->GetTypeDescription() != GetMetaClassDescription<ResourceBundle>()) {
        return nullptr;
    }
    return static_cast<ResourceBundle*>(info->GetObjectPointer());
}
ResourceBundle* BundleOfHandle(const HandleBase& handle) {
    return BundleOfInfo(handle.GetHandleObjectInfo());
}

// A stream over [offset, offset + size) of data named by address; an empty stream for size 0,
// since a sub-stream of length 0 would reach to the end of data.
Ptr<DataStream> MemberStream(const Ptr<DataStream>& data, const ResourceAddress& address, uint32_t offset,
                             uint32_t size) {
    if (size == 0) {
        return CreateMemoryStream(address, nullptr);
    }
    Ptr<DataStream> stream;
    data->CreateSubStream(stream, address, offset, size);
    return stream;
}

// Copies size stored bytes at offset of data into the current section of stream.
bool CopyStoredBytes(const Ptr<DataStream>& data, uint64_t offset, uint64_t size, MetaStream& stream) {
    if (size == 0) {
        return true;
    }
    // The buffer is no larger than the data: 100 bytes take a 100-byte buffer, while 200000 bytes
    // go through 65536 bytes in four steps, the last of 3392. Failed allocation is reported as
    // false instead of thrown.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size < kCopyStep ? size : kCopyStep]);
    if (!buffer) {
        return false;
    }
    for (uint64_t done = 0; done < size;) {
        const uint32_t step = static_cast<uint32_t>(size - done < kCopyStep ? size - done : kCopyStep);
        DataStreamOp op;
        op.mpBuffer = buffer.get();
        op.mLength = step;
        op.mOffset = offset + done;
        // A short read or a short write ends the copy. The steps already written stay in the
        // stream, so a caller has to give up the whole serialization on false, as SerializeWrite
        // does.
        if (!data->Read(op) || op.mDoneCount != step || stream.WriteData(buffer.get(), step) != step) {
            return false;
        }
        done += step;
    }
    return true;
}

// Members with these two names get their cache record marked, in CreateResource or when
// EntryHandle first makes their handle, and OnCopySourceRead asks for their objects after a copy.
bool IsSpecialName(const Symbol& name) {
    return name == Symbol(ResourceBundle::kMetadataSaveName) ||
           name == Symbol(ResourceBundle::kMetadataSlotName);
}

// The new record is locked before the old one is unlocked. Setting the same handle again thus
// moves its count from 1 to 2 and back to 1, without passing through 0 where the record could be
// let go. An empty handle just unlocks the old one.
void SetLockedSlot(HandleBase& slot, const HandleBase& handle) {
    HandleObjectInfo* next = handle.GetHandleObjectInfo();
    if (next != nullptr) {
        next->ModifyLockCount(1);
    }
    HandleObjectInfo* old = slot.GetHandleObjectInfo();
    if (old != nullptr) {
        old->ModifyLockCount(-1);
    }
    slot = handle;
}

} // namespace

// --- ResourceInfo ---

void ResourceBundle::ResourceInfo::SetNameText(const char* text) {
    // The full 16 bytes are written to the stored table, so the rest is zeroed to keep remains of
    // a longer earlier name out of the file. At most 15 characters are copied and the last byte
    // stays 0: a 21-character name loses its last 6. Lookups are not affected, as they compare the
    // Symbol.
    std::memset(mNameText, 0, sizeof(mNameText));
    if (text != nullptr) {
        std::memcpy(mNameText, text, strnlen(text, kNameTextSize - 1));
    }
}

String ResourceBundle::ResourceInfo::GetNameText() const {
    return String(mNameText, static_cast<uint64_t>(strnlen(mNameText, kNameTextSize - 1)));
}

// SerializeTable does not go through this description; it handles the fields by hand in its own
// order. A change here affects the array that HandleMissingMember reads, and leaves the table's
// layout alone.
void ResourceBundle::ResourceInfo::DescribeMeta(MetaClassBuilder<ResourceInfo>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&ResourceInfo::mResNameSymbol>("mResNameSymbol")
        .Member<&ResourceInfo::mStreamOffset>("mStreamOffset")
        .Member<&ResourceInfo::mStreamSize>("mStreamSize");
}

// --- Life ---

ResourceBundle::ResourceBundle() {
    Link();
}

// The copy shares the members, their bytes and the location, but not the original's write in
// flight or its cache entry: the pending locks belong to the original's entry, and a copy that
// released them would unlock an entry it never locked.
ResourceBundle::ResourceBundle(const ResourceBundle& other)
    : mVersion(other.mVersion), mName(other.mName), mResourceInfo(other.mResourceInfo),
      mpLocation(other.mpLocation), mpDataStream(other.mpDataStream) {
    Link();
}

// The wait comes first because a queued completion carries this bundle's address and uses its
// streams; run after the destructor, it would work on freed memory. Entries are released while the
// location and streams still exist.
ResourceBundle::~ResourceBundle() {
    WaitForPendingJob();
    for (ResourceInfo& entry : mResourceInfo) {
        ReleaseEntry(entry);
    }
    mResourceInfo.ClearElements();
    Unlink();
    mpDataStream = nullptr;
    mpProducedStream = nullptr;
    mpTargetStream = nullptr;
    mPendingJob.Release();
    mpOwnEntry = nullptr;
    // The raw pointer is taken before the reference is dropped, because the count is read
    // afterwards: 0 means this bundle was the last holder.
    ResourceConcreteLocation* location = mpLocation.Get();
    mpLocation = nullptr;
    // A location nobody refers to any more goes with the bundle; one that member records
    // still hold stays until ResourceConcreteLocation_Bundle::DestroyAll.
    if (location != nullptr && location->GetRefCount() == 0) {
        delete location;
    }
}

void ResourceBundle::Link() {
    LiveLock().Enter();
    mpNextLive = gpFirstLive;
    if (gpFirstLive != nullptr) {
        gpFirstLive->mpPrevLive = this;
    }
    gpFirstLive = this;
    ++giLiveCount;
    LiveLock().Leave();
}

// Joins the two neighbours: in the list C, B, A, removing B makes C point forward to A and A back
// to C. A bundle without a predecessor is the head, so the head moves to its successor instead.
void ResourceBundle::Unlink() {
    LiveLock().Enter();
    if (mpPrevLive != nullptr) {
        mpPrevLive->mpNextLive = mpNextLive;
    } else if (gpFirstLive == this) {
        gpFirstLive = mpNextLive;
    }
    if (mpNextLive != nullptr) {
        mpNextLive->mpPrevLive = mpPrevLive;
    }
    mpPrevLive = mpNextLive = nullptr;
    --giLiveCount;
    LiveLock().Leave();
}

int32_t ResourceBundle::GetLiveCount() {
    LiveLock().Enter();
    const int32_t count = giLiveCount;
    LiveLock().Leave();
    return count;
}

void ResourceBundle::WaitForAllPendingJobs() {
    // Waiting may run completions that start retries or end bundles, so the walk restarts
    // until no live bundle has a pending job; retries are bounded, so this ends.
    for (;;) {
        ResourceBundle* pending = nullptr;
        LiveLock().Enter();
        for (ResourceBundle* bundle = gpFirstLive; bundle != nullptr; bundle = bundle->mpNextLive) {
            if (bundle->HasPendingJob()) {
                pending = bundle;
                break;
            }
        }
        LiveLock().Leave();
        if (pending == nullptr) {
            return;
        }
        // The wait happens after the lock has been left. A completion can create or destroy
        // bundles, which change the list under the same lock, so the position of the walk is
        // worthless afterwards and the search starts again from the head.
        pending->WaitForPendingJob();
    }
}

// The source bundle supplies the bytes of members in the state eState_FromSource when a bundle is
// serialized; they are looked up in it by name.
void ResourceBundle::SetSourceBundle(const HandleBase& handle) {
    SetLockedSlot(SourceBundleSlot(), handle);
}
// The pending bundle takes the source's place in the next WriteTo, after that write has serialized
// and whether or not it succeeded, provided it is loaded or loadable by then.
void ResourceBundle::SetPendingBundle(const HandleBase& handle) {
    SetLockedSlot(PendingBundleSlot(), handle);
}
HandleBase ResourceBundle::GetSourceBundle() {
    return SourceBundleSlot();
}
HandleBase ResourceBundle::GetPendingBundle() {
    return PendingBundleSlot();
}

void ResourceBundle::SetWriteHooks(WriteStartedHook started, WriteEndedHook ended) {
    gWriteStarted = started;
    gWriteEnded = ended;
}
void ResourceBundle::SetWriteRetryHook(WriteRetryHook hook) {
    gWriteRetry = hook;
}

// --- Members ---

int32_t ResourceBundle::FindEntryIndex(const Symbol& name) const {
    for (int32_t index = 0; index < mResourceInfo.GetSize(); ++index) {
        if (mResourceInfo[index].mResNameSymbol == name) {
            return index;
        }
    }
    return -1;
}

// The pointer is good until the array changes: appending may move the entries, and RemoveEntryAt
// puts the last entry into the freed place. With two entries of one name the first is found.
ResourceBundle::ResourceInfo* ResourceBundle::FindEntry(const Symbol& name) {
    const int32_t index = FindEntryIndex(name);
    return index >= 0 ? &mResourceInfo[index] : nullptr;
}

const ResourceBundle::ResourceInfo* ResourceBundle::FindMember(const Symbol& name) const {
    const int32_t index = FindEntryIndex(name);
    return index >= 0 ? &mResourceInfo[index] : nullptr;
}

// The location is assigned in MetaOp_AddToCache. Before that a member has no address, and an empty
// one is returned.
ResourceAddress ResourceBundle::MemberAddress(const Symbol& name) const {
    return mpLocation ? mpLocation->GetAddress().MakeChild(name) : ResourceAddress();
}

// The handle is made at the first request and kept in the entry. Without a location or a cache it
// stays empty, and the next request tries again. The reference points into the entry, so it must
// not be held across changes to the array.
HandleBase& ResourceBundle::EntryHandle(ResourceInfo& entry) {
    if (entry.mHandle.IsEmpty() && mpLocation) {
        if (HandleObjectCache* cache = HandleObjectCache::Get()) {
            entry.mHandle = cache->GetHandle(MemberAddress(entry.mResNameSymbol), entry.mpType);
            if (IsSpecialName(entry.mResNameSymbol) && entry.mHandle.GetHandleObjectInfo() != nullptr) {
                entry.mHandle.GetHandleObjectInfo()->SetMarkedFlag(true);
            }
        }
    }
    return entry.mHandle;
}

// An added entry refers to a resource that lives elsewhere, so it is merely forgotten. In the
// other states the record belongs to this bundle's member, and its object is unloaded if that is
// allowed. The shared null record is left alone. Afterwards the entry is back to its default
// values and can be reused.
void ResourceBundle::ReleaseEntry(ResourceInfo& entry) {
    HandleObjectInfo* info = entry.mHandle.GetHandleObjectInfo();
    if (entry.mState != ResourceInfo::eState_Added && info != nullptr &&
        info != HandleObjectCache::GetNullInfo()) {
        if (entry.mState == ResourceInfo::eState_Created) {
            // Undoes the flag set by CreateResource; with it left on, the object would stay in the
            // cache although no bundle lists it any more.
            info->SetNonPurgable(false);
        }
        if (ResourceBundle* nested = BundleOfInfo(info)) {
            // The nested bundle reads from a part of this bundle's bytes. Its streams are dropped
            // even if its record turns out not to be unloadable.
            nested->DropDataStreams();
        }
        if (info->IsUnloadable()) {
            HandleObjectCache::UnloadInfo(info);
        }
    }
    entry = ResourceInfo();
}

// The last entry fills the gap, so removal moves a single entry but changes the order: removing
// index 1 from A, B, C, D leaves A, D, C. Loops that remove must look at the same index again, as
// RemoveResource and RemoveResources do.
void ResourceBundle::RemoveEntryAt(int32_t index) {
    ReleaseEntry(mResourceInfo[index]);
    const int32_t last = mResourceInfo.GetSize() - 1;
    if (index != last) {
        mResourceInfo[index] = mResourceInfo[last];
    }
    mResourceInfo.PopBack();
}

// A member that already has this name is returned as it is, whatever its type. Otherwise a new
// object is made and named before the cache is asked. Until a cache record holds that object, this
// method owns it, and the failure paths have to delete it.
HandleBase ResourceBundle::CreateResource(const String& name, MetaClassDescription* type) {
    if (!mpLocation || type == nullptr) {
        return HandleBase();
    }
    const Symbol symbol(name);
    if (ResourceInfo* existing = FindEntry(symbol)) {
        return EntryHandle(*existing);
    }
    void* object = MetaClassDescription::New(type);
    if (object == nullptr) {
        return HandleBase();
    }
    String objectName = name;
    Meta::PerformOperation(object, type, nullptr, MetaOperation_SetObjectName, &objectName);
    const ResourceAddress address = MemberAddress(symbol);
    HandleBase handle = HandleObjectCache::FindHandle(address);
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr || info == HandleObjectCache::GetNullInfo()) {
        handle = HandleObjectCache::AddCachedObject(address, object, type);
        info = handle.GetHandleObjectInfo();
        if (info == nullptr || info == HandleObjectCache::GetNullInfo()) {
            MetaClassDescription::Delete(type, object);
            return HandleBase();
        }
    } else {
        // A record may already exist for this address, for instance from an earlier member of that
        // name. It is reused, so handles that refer to it reach the new object; its old object has
        // to be unloaded first, as the pointer is simply replaced.
        if (info->GetObjectPointer() != nullptr) {
            HandleObjectCache::UnloadInfo(info);
        }
        if (info->GetObjectPointer() != nullptr) {
            // The old object could not be let go: the member is not made.
            MetaClassDescription::Delete(type, object);
            return HandleBase();
        }
        info->SetHandleObjectPointer(object);
        info->SetFlags(HandleObjectInfo::eLoaded);
        info->ClearFlags(HandleObjectInfo::eLoadPending);
    }
    // The object exists only in memory until the bundle is written, so purging it would lose the
    // member. SerializeWrite lifts the flag once the bytes are stored, and ReleaseEntry when the
    // member is removed first.
    info->SetNonPurgable(true);
    ResourceInfo* entry = mResourceInfo.AppendDefault();
    if (entry == nullptr) {
        info->SetNonPurgable(false);
        return HandleBase();
    }
    entry->mState = ResourceInfo::eState_Created;
    entry->mResNameSymbol = symbol;
    entry->mpType = type;
    entry->SetNameText(name.c_str());
    entry->mHandle = handle;
    if (IsSpecialName(symbol)) {
        info->SetMarkedFlag(true);
    }
    return handle;
}

// Lists a resource that lives elsewhere and keeps its handle; its bytes are produced at the next
// write. An entry of the same name is released and reused in place. Handles without a name and the
// null record are ignored.
void ResourceBundle::AddResource(const HandleBase& handle) {
    const Symbol* name = handle.GetObjectName();
    if (name == nullptr || handle.GetHandleObjectInfo() == HandleObjectCache::GetNullInfo()) {
        return;
    }
    ResourceInfo* entry = FindEntry(*name);
    if (entry != nullptr) {
        ReleaseEntry(*entry);
    } else {
        entry = mResourceInfo.AppendDefault();
        if (entry == nullptr) {
            return;
        }
    }
    entry->mState = ResourceInfo::eState_Added;
    entry->mResNameSymbol = *name;
    entry->mpType = handle.GetTypeDescription();
    entry->mHandle = handle;
    Ptr<ResourceConcreteLocation> location = handle.GetLocation();
    // The temporary String lives to the end of the full expression, so its characters are still
    // there while SetNameText copies them. Without a location the text is left empty and the
    // member is known by its Symbol alone.
    entry->SetNameText(location ? location->GetResourceName(*name).c_str() : nullptr);
}

// Records that the member's bytes are to be taken unparsed from the source bundle at the next
// write, so no handle is stored. An existing entry keeps its type, text and handle, and just
// changes state.
void ResourceBundle::AddResourceFromSource(const HandleBase& handle) {
    const Symbol* name = handle.GetObjectName();
    if (name == nullptr) {
        return;
    }
    if (ResourceInfo* existing = FindEntry(*name)) {
        existing->mState = ResourceInfo::eState_FromSource;
        return;
    }
    ResourceInfo* entry = mResourceInfo.AppendDefault();
    if (entry == nullptr) {
        return;
    }
    entry->mState = ResourceInfo::eState_FromSource;
    entry->mResNameSymbol = *name;
    entry->mpType = handle.GetTypeDescription();
    Ptr<ResourceConcreteLocation> location = handle.GetLocation();
    entry->SetNameText(location ? location->GetResourceName(*name).c_str() : nullptr);
}

// Compares cache records, not names. A member whose handle has not been made yet holds an empty
// one and does not match; RemoveResources finds such members by name.
bool ResourceBundle::RemoveResource(const HandleBase& handle) {
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info == nullptr) {
        return false;
    }
    bool removed = false;
    for (int32_t index = 0; index < mResourceInfo.GetSize();) {
        if (mResourceInfo[index].mHandle.GetHandleObjectInfo() == info) {
            RemoveEntryAt(index);
            removed = true;
        } else {
            ++index;
        }
    }
    return removed;
}

int32_t ResourceBundle::RemoveResources(const Set<Symbol>& names) {
    int32_t removed = 0;
    for (int32_t index = 0; index < mResourceInfo.GetSize();) {
        if (names.contains(mResourceInfo[index].mResNameSymbol)) {
            RemoveEntryAt(index);
            ++removed;
        } else {
            ++index;
        }
    }
    return removed;
}

HandleBase ResourceBundle::GetResource(const Symbol& name) {
    ResourceInfo* entry = FindEntry(name);
    return entry != nullptr ? EntryHandle(*entry) : HandleBase();
}

String ResourceBundle::GetResourceNameText(const Symbol& name) const {
    const ResourceInfo* entry = FindMember(name);
    return entry != nullptr ? entry->GetNameText() : String();
}

MetaClassDescription* ResourceBundle::GetResourceType(const Symbol& name) const {
    const ResourceInfo* entry = FindMember(name);
    return entry != nullptr ? entry->mpType : nullptr;
}

// An unknown member and a bundle without a data stream both give 0, so 0 does not tell whether the
// member exists.
uint64_t ResourceBundle::GetResourceCompressedSize(const Symbol& name) const {
    const ResourceInfo* entry = FindMember(name);
    if (entry == nullptr || !mpDataStream) {
        return 0;
    }
    return DataStream_Container::GetCompressedSize(mpDataStream, entry->mStreamOffset, entry->mStreamSize);
}

void ResourceBundle::CollectResourceNames(Set<Symbol>& names, MetaClassDescription* type) const {
    for (const ResourceInfo& entry : mResourceInfo) {
        if (type == nullptr || entry.mpType == type) {
            names.insert(entry.mResNameSymbol);
        }
    }
}

// Serves stored members only, because offset and size describe no bytes for a member that was
// created or added since the last write. The address is built from the data stream's own, so a
// bundle that is not in the cache can be read too.
Ptr<DataStream> ResourceBundle::OpenResourceStream(const Symbol& name) {
    const ResourceInfo* entry = FindMember(name);
    if (entry == nullptr || entry->mState != ResourceInfo::eState_Stored || !mpDataStream) {
        return nullptr;
    }
    const ResourceAddress container =
        mpDataStream->GetResourceAddress().MakeContainer(eResourceScheme_Bundle);
    return MemberStream(mpDataStream, container.MakeChild(name), entry->mStreamOffset, entry->mStreamSize);
}

// --- Data streams ---

bool ResourceBundle::ReloadFromStream(const Ptr<DataStream>& stream) {
    if (!stream) {
        return false;
    }
    MetaStream meta;
    if (!meta.Attach(stream, MetaStream::eMetaStream_Read, nullptr)) {
        return false;
    }
    // The table is not read again. The entries must already hold the offsets of this very stream,
    // which is so after a write, because SerializeWrite sets them while producing it.
    const bool loaded = LoadDataStreams(meta);
    meta.Close();
    return loaded;
}

// Replaces the data stream of this bundle and, recursively, of the nested bundles that are loaded,
// since their bytes lie inside this one's. The result speaks for the outer stream; a nested bundle
// that could not be reloaded does not change it.
bool ResourceBundle::LoadDataStreams(MetaStream& stream) {
    if (!stream.SwitchToSection3()) {
        return false;
    }
    Ptr<DataStream> data;
    stream.ReadDataStream(data, stream.GetSize());
    mpDataStream = data;
    MetaClassDescription* bundleType = GetMetaClassDescription<ResourceBundle>();
    for (ResourceInfo& entry : mResourceInfo) {
        if (entry.mpType != bundleType) {
            continue;
        }
        ResourceBundle* nested = BundleOfHandle(entry.mHandle);
        if (nested == nullptr) {
            continue;
        }
        // Offsets count from the start of the members' section, so the position must be set while
        // the stream is switched to it. Example: a nested bundle stored at offset 4096 is opened
        // by seeking to 4096 and starting a nested stream there.
        stream.SetPos(entry.mStreamOffset);
        if (stream.BeginNestedStream()) {
            nested->LoadDataStreams(stream);
            stream.EndNestedStream();
        }
    }
    stream.SwitchBackFromSection3();
    return static_cast<bool>(mpDataStream);
}

// Nested bundles are followed only through handles whose object is loaded. Entries keep their
// offsets and sizes, but OpenResourceStream returns null until a stream is loaded again.
void ResourceBundle::DropDataStreams() {
    mpDataStream = nullptr;
    for (ResourceInfo& entry : mResourceInfo) {
        if (ResourceBundle* nested = BundleOfHandle(entry.mHandle)) {
            nested->DropDataStreams();
        }
    }
}

// --- Pending write ---

void ResourceBundle::SetPendingJob(const JobCallbackPtr* record) {
    const bool wasSet = mPendingJob.IsSet();
    if (record != nullptr) {
        mPendingJob = *record;
    } else {
        mPendingJob.Release();
    }
    // The lock count moves only when the state changes: setting a first record gives 1, clearing
    // it -1, and replacing one record by another 0. The total is also kept in miPendingLocks,
    // because a bundle may be pending before it has a cache record; MetaOp_AddToCache then applies
    // it.
    const int32_t delta = static_cast<int32_t>(mPendingJob.IsSet()) - static_cast<int32_t>(wasSet);
    if (delta != 0) {
        miPendingLocks += delta;
        if (mpOwnEntry != nullptr) {
            mpOwnEntry->ModifyLockCount(delta);
        }
    }
    // Loaded nested bundles share the record, since their bytes come from the stream being
    // replaced. Waiting for a nested bundle thereby waits for the outer bundle's write.
    for (ResourceInfo& entry : mResourceInfo) {
        if (ResourceBundle* nested = BundleOfHandle(entry.mHandle)) {
            nested->SetPendingJob(record);
        }
    }
}

// Call this before changing anything the completion uses: entries, streams, target or the bundle
// itself. The destructor, WriteTo, MetaOp_Copy (for its source) and MetaOp_Delete rely on it.
void ResourceBundle::WaitForPendingJob() {
    // A completion may start a retry, which is pending again; retries are bounded.
    while (mPendingJob.IsSet()) {
        JobCallbacks* callbacks = JobCallbacks::Get();
        if (callbacks == nullptr) {
            // The queues are gone: nothing else can run the completion any more, so the write
            // is finished here (its bytes put into place, or its temporary deleted).
            if (!mWriteJob.IsEmpty()) {
                JobScheduler::WaitForJobs(mWriteJob);
                OnWriteComplete(this);
                continue;
            }
            SetPendingJob(nullptr);
            return;
        }
        callbacks->Wait(mPendingJob, JobCallbacks::kMainQueue);
        if (mPendingJob.IsSet() && mWriteJob.IsEmpty()) {
            // The record belongs to an outer bundle's write, whose completion has run.
            SetPendingJob(nullptr);
        }
    }
}

// The attempt is counted first, so the first run has number 1. The produced and target streams
// have to stay in the bundle until the completion, because a retry calls this again with the same
// ones. False means that no job was made and no completion will come.
bool ResourceBundle::StartCopy() {
    ++miWriteAttempts;
    DataStreamCopyOp op;
    op.mpDestStream = mpTargetStream;
    op.mLength = mpProducedStream->GetSize();
    op.mbFinal = true;
    op.mPriority = -1;
    op.mfOrderTime = HandleObjectCachePolicy::GetTotalGameTime();
    mWriteJob = mpProducedStream->AsyncCopy(op);
    return TrackWriteJob(&ResourceBundle::OnWriteComplete);
}

bool ResourceBundle::TrackWriteJob(JobCallbackFunction onComplete) {
    if (mWriteJob.IsEmpty()) {
        return false;
    }
    sWritesInProgress.fetch_add(1);
    JobCallbacks* callbacks = JobCallbacks::Get();
    if (callbacks == nullptr) {
        // No callback queue: complete here so that nothing is left behind unannounced.
        JobScheduler::WaitForJobs(mWriteJob);
        // The completion lowers the counter raised above. It may start a retry that comes back
        // here, so calls can nest, up to kMaxWriteAttempts deep. True means that the completion
        // has been taken care of, not that the write succeeded; mbLastWriteSucceeded tells that.
        onComplete(this);
        return true;
    }
    JobCallbackPtr record;
    callbacks->Add(record, mWriteJob, onComplete, this, JobCallbacks::kMainQueue);
    SetPendingJob(&record);
    return true;
}

void ResourceBundle::OnWriteComplete(void* userData) {
    auto* bundle = static_cast<ResourceBundle*>(userData);
    // The result has to be read before the handle is released. Job and pending record are cleared
    // before anything else, so that a retry can set new ones and the end hook finds no write
    // pending.
    const int32_t status = JobScheduler::GetMaxJobResult(bundle->mWriteJob);
    bundle->mWriteJob.Release();
    bundle->SetPendingJob(nullptr);
    sWritesInProgress.fetch_sub(1);
    if (status == 0) {
        // Every byte is in the temporary: it replaces the target (flushed first, the folder's
        // names after). The stream is let go first, so that the flush sees every byte.
        bundle->mpTargetStream = nullptr;
        // A failed replacement is not retried: the attempts cover the copy of the bytes, which was
        // complete.
        if (!bundle->mReplacement.Commit()) {
            bundle->FinishWrite(false);
            return;
        }
        // The target now holds the written bundle. If the flag stayed set, FinishWrite would
        // delete it as a leftover of a failed copy.
        bundle->mbCreatedTarget = false;
        // From now on the members are read from the written bytes.
        Ptr<DataStream> written = bundle->mpTargetLocation
                                      ? bundle->mpTargetLocation->OpenResource(
                                            bundle->mTargetName, ResourceConcreteLocation::kOpenRead, 0)
                                      : Ptr<DataStream>();
        // If the file cannot be opened, the write still counts as done, and members are read on
        // from the produced stream that WriteTo switched to.
        if (written) {
            bundle->ReloadFromStream(written);
        }
        bundle->FinishWrite(true);
        return;
    }
    // A job that did not run (1) or met bad data (2) is tried again a bounded number of times;
    // an allocation failure (3) ends the write at once.
    if (status != 3 && bundle->miWriteAttempts < kMaxWriteAttempts) {
        if (gWriteRetry != nullptr) {
            gWriteRetry(bundle, bundle->miWriteAttempts);
        }
        // Once a retry has started, its own completion finishes the write, and without a callback
        // queue it has already done so. Going on here would finish the write a second time.
        if (bundle->StartCopy()) {
            return;
        }
    }
    bundle->FinishWrite(false);
}

// Ends a write whatever its outcome. The streams are let go before the temporary is abandoned, and
// the failure is read after that. The hook comes last, so it finds the write's streams, target and
// flags already cleared.
void ResourceBundle::FinishWrite(bool succeeded) {
    mbLastWriteSucceeded = succeeded;
    mpProducedStream = nullptr;
    mpTargetStream = nullptr;
    // A failed write deletes its temporary, and the empty file a copy made at its target.
    mReplacement.Abandon();
    mpLastWriteFailure = succeeded ? nullptr : mReplacement.GetFailure();
    if (mbCreatedTarget && mpTargetLocation) {
        mpTargetLocation->DeleteResource(mTargetName);
    }
    mbCreatedTarget = false;
    mpTargetLocation = nullptr;
    if (gWriteEnded != nullptr) {
        gWriteEnded(this, succeeded);
    }
}

// --- Serialization ---

bool ResourceBundle::HandleMissingMember(MetaStream* stream, const SerializedVersionInfo::MemberDesc* member,
                                         void* userData) {
    auto* bundle = static_cast<ResourceBundle*>(userData);
    if (stream == nullptr || member == nullptr || bundle == nullptr) {
        return false;
    }
    // The result tells the serializer whether the value was consumed here. When the table is
    // stored as an array, miLegacyIndex follows the element being read: mResName fills the entry
    // and mDescSymbol fills it and advances the index, so with two members the calls use 0, 0, 1,
    // 1. This needs mDescSymbol to be the last of the two in an element.
    const String& name = member->mName;
    if (name == String("mResourceInfo")) {
        bundle->miLegacyIndex = 0;
        return Meta::PerformOperation(&bundle->mResourceInfo,
                                      GetMetaClassDescription<DCArray<ResourceInfo>>(), nullptr,
                                      MetaOperation_Serialize, stream) == MetaOpResult_Succeed;
    }
    const bool isName = name == String("mResName");
    if (!isName && name != String("mDescSymbol")) {
        return false;
    }
    Symbol value;
    stream->SerializeSymbol(&value);
    const int32_t index = bundle->miLegacyIndex;
    // The symbol has been read from the stream by now, so true is returned even without an entry
    // to put it in; otherwise the stream position and the serializer would disagree.
    if (index < 0 || index >= bundle->mResourceInfo.GetSize()) {
        return true;
    }
    ResourceInfo& entry = bundle->mResourceInfo[index];
    if (isName) {
        entry.mResNameSymbol = value;
    } else {
        entry.mpType = value.IsEmpty() ? nullptr : MetaClassDescription::FindByTypeSymbol(value);
        ++bundle->miLegacyIndex;
    }
    return true;
}

int32_t ResourceBundle::SerializeWrite(MetaStream& stream) {
    // Writes the members' bytes before the table, since their offsets and sizes are known only
    // afterwards. The version is set first because MetaOp_Serialize stores it next, and a reader
    // expects the table only for a version above 0.
    mVersion = 1;
    if (!stream.SwitchToSection3()) {
        return MetaOpResult_Error;
    }
    ResourceBundle* source = BundleOfHandle(SourceBundleSlot());
    int32_t result = MetaOpResult_Succeed;
    for (ResourceInfo& entry : mResourceInfo) {
        const uint64_t start = stream.GetPos();
        if (entry.mState == ResourceInfo::eState_FromSource) {
            const ResourceInfo* from = source != nullptr ? source->FindMember(entry.mResNameSymbol) : nullptr;
            if (from != nullptr && from->mStreamSize != 0 && source->mpDataStream &&
                !CopyStoredBytes(source->mpDataStream, from->mStreamOffset, from->mStreamSize, stream)) {
                result = MetaOpResult_Error;
                break;
            }
            // The bytes are now this bundle's own, so the handle is made anew at the bundle's
            // address. Without a location the state stays eState_FromSource, and another write
            // takes the bytes from the source again.
            if (mpLocation) {
                entry.mHandle.Clear();
                EntryHandle(entry);
                entry.mState = ResourceInfo::eState_Stored;
            }
        } else {
            HandleObjectInfo* info = entry.mHandle.GetHandleObjectInfo();
            void* object = info != nullptr ? info->GetObjectPointer() : nullptr;
            // Only an added member is loaded for the write, because this bundle has no bytes for
            // it. A stored member that is not loaded has its bytes copied unparsed below, while a
            // loaded one is serialized again so that changes to its object are saved.
            if (object == nullptr && entry.mState == ResourceInfo::eState_Added && info != nullptr) {
                object = entry.mHandle.GetObject();
            }
            MetaClassDescription* type = info != nullptr ? info->GetTypeDescription() : nullptr;
            if (object != nullptr && type != nullptr) {
                if (!stream.BeginNestedStream()) {
                    result = MetaOpResult_Error;
                    break;
                }
                const int32_t written = Meta::SerializeObject(&stream, object, type);
                // Closed before the result is looked at, so that a failed member does not leave
                // the outer stream nested.
                stream.EndNestedStream();
                if (written != MetaOpResult_Succeed) {
                    result = MetaOpResult_Error;
                    break;
                }
                // With bytes of its own, a created member may be purged and loaded again. An added
                // one changes over from the resource it was taken from to the member at this
                // bundle's address.
                if (mpLocation) {
                    if (entry.mState == ResourceInfo::eState_Created) {
                        info->SetNonPurgable(false);
                    } else if (entry.mState == ResourceInfo::eState_Added) {
                        entry.mHandle.Clear();
                        EntryHandle(entry);
                    }
                }
                entry.mState = ResourceInfo::eState_Stored;
            } else if (entry.mStreamSize != 0 &&
                       (!mpDataStream ||
                        !CopyStoredBytes(mpDataStream, entry.mStreamOffset, entry.mStreamSize, stream))) {
                // Stored bytes that cannot be had fail the write: writing the member empty
                // would lose it at the target.
                result = MetaOpResult_Error;
                break;
            }
        }
        const uint64_t end = stream.GetPos();
        // Offset and size must each fit 32 bits, the width the table stores. Their sum may exceed
        // that, so code that needs the end of a range adds in 64 bits.
        if (start > std::numeric_limits<uint32_t>::max() ||
            end - start > std::numeric_limits<uint32_t>::max()) {
            result = MetaOpResult_Error;
            break;
        }
        entry.mStreamOffset = static_cast<uint32_t>(start);
        entry.mStreamSize = static_cast<uint32_t>(end - start);
    }
    // Reached from the breaks above too, so the caller gets the stream back in its former section
    // on failure as well.
    stream.SwitchBackFromSection3();
    return result;
}

int32_t ResourceBundle::SerializeTable(MetaStream& stream) {
    const bool reading = stream.GetMode() == MetaStream::eMetaStream_Read;
    int32_t count = mResourceInfo.GetSize();
    // One routine reads and writes, so the order of these calls is the stored format: the count,
    // then offset, size, 16 bytes of text, name hash and type hash, 40 bytes a member. A count of
    // 1000 thus needs 40000 bytes left in the section; with 39999 it is rejected before anything
    // is allocated.
    stream.SerializeInt(&count);
    if (reading) {
        const uint64_t left = stream.GetSize() - stream.GetPos();
        if (stream.HasReadError() || count < 0 || count > kMaxMembers ||
            static_cast<uint64_t>(count) * kStoredEntrySize > left) {
            return MetaOpResult_Error;
        }
        // Reading into a bundle that already has members reuses its first entries. The surplus
        // ones are released before they are cut off, so that their objects are unloaded and their
        // flags reset.
        for (int32_t index = count; index < mResourceInfo.GetSize(); ++index) {
            ReleaseEntry(mResourceInfo[index]);
        }
        // Entries beyond the ones held are made as their bytes arrive: in a compressed section
        // the bytes left are only a claim, so the count proves nothing.
        mResourceInfo.Truncate(count);
    }
    for (int32_t index = 0; index < count; ++index) {
        ResourceInfo* entry = mResourceInfo.At(index);
        // When writing, count is the array's own size, so a missing entry is an error. When
        // reading, the array grows by one entry at a time.
        if (entry == nullptr && (!reading || (entry = mResourceInfo.AppendDefault()) == nullptr)) {
            return MetaOpResult_Error;
        }
        stream.SerializeUInt(&entry->mStreamOffset);
        stream.SerializeUInt(&entry->mStreamSize);
        stream.SerializeBytes(entry->mNameText, ResourceInfo::kNameTextSize);
        // Whatever the file held, the text ends within its 16 bytes.
        entry->mNameText[ResourceInfo::kNameTextSize - 1] = 0;
        stream.SerializeSymbol(&entry->mResNameSymbol);
        // Types are stored by their symbol, as a description pointer means nothing outside this
        // run. A member without a type is stored with an empty symbol and comes back with a null
        // type.
        Symbol typeSymbol =
            entry->mpType != nullptr ? MetaClassDescription::GetTypeSymbol(entry->mpType) : Symbol();
        stream.SerializeSymbol(&typeSymbol);
        if (reading) {
            entry->mpType =
                typeSymbol.IsEmpty() ? nullptr : MetaClassDescription::FindByTypeSymbol(typeSymbol);
            // The entries after bytes that cannot be right would be garbage.
            if (stream.HasReadError()) {
                return MetaOpResult_Error;
            }
        }
    }
    return MetaOpResult_Succeed;
}

int32_t ResourceBundle::MetaOp_Serialize(void* object, MetaClassDescription* description,
                                         MetaMemberDescription* member, void* userData) {
    auto* bundle = static_cast<ResourceBundle*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (bundle == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    const bool reading = stream->GetMode() == MetaStream::eMetaStream_Read;
    // A write goes members' bytes, version, table. A read goes version, table, data stream, and
    // then checks the ranges, which needs both the table and the stream's size.
    if (!reading) {
        const int32_t written = bundle->SerializeWrite(*stream);
        if (written != MetaOpResult_Succeed) {
            return written;
        }
    }
    bundle->miLegacyIndex = 0;
    stream->PushMissingMemberCallback(&ResourceBundle::HandleMissingMember, bundle);
    int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    // Removed before the result is tested, so that no return path leaves a callback on the stream
    // that points to this bundle.
    stream->PopMissingMemberCallback();
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    // With version 0 no table follows; any members have already come in through
    // HandleMissingMember.
    if (bundle->mVersion > 0) {
        result = bundle->SerializeTable(*stream);
        if (result != MetaOpResult_Succeed) {
            return result;
        }
    }
    if (reading) {
        if (stream->SwitchToSection3()) {
            stream->ReadDataStream(bundle->mpDataStream, stream->GetSize());
            stream->SwitchBackFromSection3();
        }
        // Every stored range must lie inside the members' bytes, and no two may share a byte.
        const uint64_t available = bundle->mpDataStream ? bundle->mpDataStream->GetSize() : 0;
        for (const ResourceInfo& entry : bundle->mResourceInfo) {
            // Added in 64 bits: offset 4294967295 with size 1 ends at 4294967296 and is rejected,
            // whereas a 32-bit sum would wrap to 0 and pass.
            if (static_cast<uint64_t>(entry.mStreamOffset) + entry.mStreamSize > available) {
                return MetaOpResult_Error;
            }
        }
        if (!RangesAreDisjoint(bundle->mResourceInfo)) {
            return MetaOpResult_Error;
        }
        if (stream->HasReadError()) {
            return MetaOpResult_Error;
        }
    }
    return MetaOpResult_Succeed;
}

// Empty ranges share no byte and are left out. After sorting by start, comparing neighbours is
// enough: if each range starts at or after the end of the one before it, the ends rise too. Ranges
// 0-10 and 10-20 pass, since ends are exclusive; 0-10 and 9-12 fail.
bool ResourceBundle::RangesAreDisjoint(const DCArray<ResourceInfo>& members) {
    std::vector<std::pair<uint64_t, uint64_t>, StdAllocator<std::pair<uint64_t, uint64_t>>> ranges;
    ranges.reserve(static_cast<size_t>(members.GetSize()));
    for (const ResourceInfo& entry : members) {
        if (entry.mStreamSize != 0) {
            ranges.emplace_back(entry.mStreamOffset, uint64_t{entry.mStreamOffset} + entry.mStreamSize);
        }
    }
    std::sort(ranges.begin(), ranges.end());
    for (size_t index = 1; index < ranges.size(); ++index) {
        if (ranges[index].first < ranges[index - 1].second) {
            return false;
        }
    }
    return true;
}

// --- Cache and resource operations ---

int32_t ResourceBundle::MetaOp_AddToCache(void* object, MetaClassDescription* description,
                                          MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultAddToCache(object, description, member, userData);
    auto* bundle = static_cast<ResourceBundle*>(object);
    auto* info = static_cast<HandleObjectInfo*>(userData);
    if (result != MetaOpResult_Succeed || bundle == nullptr || info == nullptr) {
        return result;
    }
    info->SetMarkedFlag(true);
    bundle->mpOwnEntry = info;
    // A copy becomes pending before it has a cache record. The locks counted meanwhile are taken
    // here, so that the later release has something to give back.
    if (bundle->miPendingLocks != 0) {
        info->ModifyLockCount(bundle->miPendingLocks);
    }
    Ptr<ResourceConcreteLocation> outer = info->GetLocation();
    bundle->mName = outer ? outer->GetResourceName(info->GetObjectName())
                          : String(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(bundle)));
    Symbol locationName = outer ? outer->GetName() : Symbol("<Cache>/");
    // Location names are built by joining: in an outer location named "pack/", a bundle with the
    // text "props.bundle" gets "pack/props.bundle/", or "pack/props.bundle#" plus the hash and "/"
    // if the text does not give the name back.
    locationName.Concat(bundle->mName.c_str());
    // A name text that does not give the resource's name back (cut to 15 characters inside an
    // outer bundle, or unknown) would let two bundles share a location name: the name's hash
    // makes it unique.
    if (!outer || Symbol(bundle->mName) != info->GetObjectName()) {
        locationName.Concat("#");
        locationName.Concat(String(static_cast<uint64_t>(info->GetObjectName().GetCRC())).c_str());
    }
    locationName.Concat("/");
    const ResourceAddress resolved = ResourceAddress::Resolve(info->GetResourceAddress());
    const ResourceAddress ownAddress = resolved.MakeContainer(eResourceScheme_Bundle);
    // A location can outlive its bundle while member records hold it. Loading the bundle again
    // then finds it by name, but it is reused only if its address is this bundle's.
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByName(locationName);
    if (location && !location->GetAddress().Equals(ownAddress)) {
        // The name is another location's: this bundle's location is told apart by address.
        locationName.Concat("#");
        locationName.Concat(String(static_cast<uint64_t>(resolved.mName.GetCRC())).c_str());
        location = ResourceConcreteLocation::FindByName(locationName);
        if (location && !location->GetAddress().Equals(ownAddress)) {
            location = nullptr;
        }
    }
    if (!location) {
        location = Ptr<ResourceConcreteLocation>(new ResourceConcreteLocation_Bundle(locationName, resolved));
    }
    bundle->mpLocation = location;
    // From here on the members can be opened: OpenResourceStream asks for the state eState_Stored,
    // and EntryHandle for the location set above.
    for (ResourceInfo& entry : bundle->mResourceInfo) {
        entry.mState = ResourceInfo::eState_Stored;
    }
    return MetaOpResult_Succeed;
}

// The pending locks are given back while the record is still there, before the default removal.
// miPendingLocks keeps its value, so entering the cache again during the same write takes them on
// the new record.
int32_t ResourceBundle::MetaOp_RemoveFromCache(void* object, MetaClassDescription* description,
                                               MetaMemberDescription* member, void* userData) {
    auto* bundle = static_cast<ResourceBundle*>(object);
    if (bundle != nullptr && bundle->mpOwnEntry != nullptr) {
        if (bundle->miPendingLocks != 0) {
            bundle->mpOwnEntry->ModifyLockCount(-bundle->miPendingLocks);
        }
        bundle->mpOwnEntry = nullptr;
    }
    return Meta::DefaultRemoveFromCache(object, description, member, userData);
}

// Success means that the write is under way, not that the file is complete; the outcome is known
// when FinishWrite runs.
int32_t ResourceBundle::MetaOp_Save(void* object, MetaClassDescription*, MetaMemberDescription*,
                                    void* userData) {
    auto* bundle = static_cast<ResourceBundle*>(object);
    auto* request = static_cast<ResourceSaveRequest*>(userData);
    if (bundle == nullptr || request == nullptr || !request->mpLocation) {
        return MetaOpResult_Error;
    }
    return bundle->WriteTo(request->mpLocation, request->mName, true);
}

int32_t ResourceBundle::WriteTo(const Ptr<ResourceConcreteLocation>& location, const Symbol& name,
                                bool announce) {
    WaitForPendingJob();
    mpLastWriteFailure = nullptr;

    // Where the members' bytes stand now, so that a failed serialization leaves them readable
    // from the old data stream.
    struct Saved {
        int32_t mState;
        uint32_t mOffset;
        uint32_t mSize;
    };
    // SerializeWrite changes state, offset and size of the entries as it goes, even if a later
    // member fails. Writing neither adds nor removes entries, so the saved values can be put back
    // by index.
    std::vector<Saved> saved;
    saved.reserve(static_cast<size_t>(mResourceInfo.GetSize()));
    for (const ResourceInfo& entry : mResourceInfo) {
        saved.push_back({entry.mState, entry.mStreamOffset, entry.mStreamSize});
    }

    const ResourceAddress address = location->GetAddress().MakeChild(name);
    const bool compress = true;
    Ptr<DataStream> produced;
    {
        MetaStream stream;
        if (stream.BeginWrite(&address, &compress) &&
            Meta::SerializeObject(&stream, this, GetMetaClassDescription<ResourceBundle>()) ==
                MetaOpResult_Succeed) {
            stream.CloseToDataStream(produced);
        }
    }

    // The change of source waits until the serialization above is over, since that still copied
    // members from the old source.
    HandleBase pending = PendingBundleSlot();
    if (!pending.IsEmpty() && pending.IsLoadedOrLoadable()) {
        SetLockedSlot(SourceBundleSlot(), pending);
        SetLockedSlot(PendingBundleSlot(), HandleBase());
    }

    if (!produced) {
        for (int32_t index = 0; index < mResourceInfo.GetSize(); ++index) {
            ResourceInfo& entry = mResourceInfo[index];
            entry.mState = saved[static_cast<size_t>(index)].mState;
            entry.mStreamOffset = saved[static_cast<size_t>(index)].mOffset;
            entry.mStreamSize = saved[static_cast<size_t>(index)].mSize;
        }
        return MetaOpResult_Error;
    }
    // The entries already hold the offsets of the produced stream, so the data stream must be
    // switched at once; otherwise the new offsets would be applied to the old bytes.
    ReloadFromStream(produced);
    // The file itself is never opened for writing: the bytes go to a temporary beside it (a
    // copy began its own when it checked the target).
    if (!mReplacement.IsBegun() && !mReplacement.Begin(location, name)) {
        mpLastWriteFailure = mReplacement.GetFailure();
        return MetaOpResult_Error;
    }
    if (announce && gWriteStarted != nullptr) {
        gWriteStarted(this);
    }
    // What the completion and its retries use has to be in place before StartCopy, because without
    // a callback queue the whole completion runs inside that call.
    mpProducedStream = produced;
    mpTargetStream = mReplacement.GetStream();
    mpTargetLocation = location;
    mTargetName = name;
    miWriteAttempts = 0;
    mbLastWriteSucceeded = false;
    if (!StartCopy()) {
        FinishWrite(false);
        return MetaOpResult_Error;
    }
    return MetaOpResult_Succeed;
}

int32_t ResourceBundle::MetaOp_Copy(void* object, MetaClassDescription*, MetaMemberDescription*,
                                    void* userData) {
    auto* request = static_cast<ResourceCopyRequest*>(userData);
    if (request == nullptr || request->mpSource == nullptr || !request->mpTargetLocation) {
        return MetaOpResult_Error;
    }
    auto* source =
        static_cast<ResourceBundle*>(object != nullptr ? object : request->mpSource->GetObjectPointer());
    if (source == nullptr) {
        return MetaOpResult_Error;
    }
    // A running write of the source still changes its entries and its data stream, so it has to
    // end before they are copied.
    source->WaitForPendingJob();
    if (source->mpDataStream && source->mpDataStream->GetSize() > std::numeric_limits<uint32_t>::max()) {
        return MetaOpResult_Error;
    }
    std::unique_ptr<ResourceBundle> copy(new (std::nothrow) ResourceBundle());
    if (!copy) {
        return MetaOpResult_Failed;
    }
    copy->mVersion = 1;
    copy->mName = request->mTargetName;
    copy->mResourceInfo = source->mResourceInfo;
    for (ResourceInfo& entry : copy->mResourceInfo) {
        // The copied handles belong to the source's members. If they stayed, releasing the copy's
        // entries would unload the source's objects.
        entry.mHandle.Clear();
    }
    copy->mpDataStream = source->mpDataStream;
    // The members' bytes are read before the target is touched: a source that cannot be read
    // fails the copy and leaves the target as it was.
    if (!copy->ReadCopySource()) {
        return MetaOpResult_Error;
    }
    // A new target is created (empty) so that the copy's record has a file to name; an
    // existing one keeps its bytes until the write's temporary replaces them. The temporary is
    // made now, so that a target where nothing can be written fails the copy at once.
    const Symbol targetName(request->mTargetName);
    const bool created = !request->mpTargetLocation->HasResource(targetName);
    if (created && !request->mpTargetLocation->CreateResourceStream(request->mTargetName,
                                                                    ResourceConcreteLocation::kOpenWrite)) {
        return MetaOpResult_Error;
    }
    if (!copy->mReplacement.BeginNamed(request->mpTargetLocation, request->mTargetName)) {
        // mbCreatedTarget is not set yet, so the empty file made above is deleted here and not by
        // FinishWrite.
        if (created) {
            request->mpTargetLocation->DeleteResource(targetName);
        }
        return MetaOpResult_Error;
    }
    copy->mbCreatedTarget = created;
    copy->mpTargetLocation = request->mpTargetLocation;
    copy->mTargetName = targetName;
    copy->miWriteAttempts = 0;
    if (gWriteStarted != nullptr) {
        gWriteStarted(copy.get());
    }
    // Ownership passes to the requester through mpNewObject. This happens before the write is
    // scheduled, because without a callback queue the write runs at once.
    ResourceBundle* made = copy.release();
    request->mpNewObject = made;
    made->ScheduleCopyWrite();
    return MetaOpResult_Succeed;
}

bool ResourceBundle::ReadCopySource() {
    if (!mpDataStream) {
        // Without a data stream only members that store nothing (or are not stored) can be
        // copied: a source whose bytes are gone cannot be read.
        for (const ResourceInfo& entry : mResourceInfo) {
            if (entry.mStreamSize != 0 &&
                (entry.mState == ResourceInfo::eState_Stored || entry.mState == ResourceInfo::eState_Blank)) {
                return false;
            }
        }
        return true;
    }
    const uint64_t size = mpDataStream->GetSize();
    // The bytes live in memory of their own from now on, under the old stream's name; the
    // memory grows with the bytes actually read.
    for (int32_t attempt = 1;; ++attempt) {
        // Each attempt fills a new memory stream, so a partial read leaves nothing behind. The
        // bundle's own stream is replaced only after the full size has arrived; until then another
        // attempt can read from it.
        Ptr<DataStream> data = CreateMemoryStream(mpDataStream->GetResourceAddress(), nullptr);
        if (!data) {
            return false;
        }
        if (size == 0 || mpDataStream->CopyTo(data, 0, 0, size) == size) {
            mpDataStream = data;
            return true;
        }
        if (attempt >= kMaxWriteAttempts) {
            return false;
        }
        if (gWriteRetry != nullptr) {
            gWriteRetry(this, attempt);
        }
    }
}

void ResourceBundle::ScheduleCopyWrite() {
    sWritesInProgress.fetch_add(1);
    JobCallbacks* callbacks = JobCallbacks::Get();
    if (callbacks == nullptr) {
        // No callback queue: write here so that nothing is left behind unannounced.
        OnCopySourceRead(this);
        return;
    }
    // No job to wait for: the callback runs at the queue's next drain (or in WaitForPendingJob).
    JobCallbackPtr record;
    // The write runs later, so the requester can enter the new object into the cache first. The
    // pending record set below then becomes a lock on the cache record in MetaOp_AddToCache.
    callbacks->Add(record, JobHandleBase(), &ResourceBundle::OnCopySourceRead, this,
                   JobCallbacks::kMainQueue);
    SetPendingJob(&record);
}

void ResourceBundle::OnCopySourceRead(void* userData) {
    auto* bundle = static_cast<ResourceBundle*>(userData);
    // The record must be cleared before WriteTo, which begins by waiting for the pending job and
    // would otherwise wait for the callback that is running now.
    bundle->SetPendingJob(nullptr);
    sWritesInProgress.fetch_sub(1);
    // The write reports the end of the copy once the bytes are on disk.
    Ptr<ResourceConcreteLocation> location = bundle->mpTargetLocation;
    // WriteTo takes the location by reference, and FinishWrite clears mpTargetLocation. The local
    // copy keeps the argument valid throughout the call.
    if (!location || bundle->WriteTo(location, bundle->mTargetName, false) != MetaOpResult_Succeed) {
        bundle->FinishWrite(false);
        return;
    }
    for (const char* special : {kMetadataSaveName, kMetadataSlotName}) {
        bundle->GetResource(Symbol(special)).GetObject();
    }
}

int32_t ResourceBundle::MetaOp_Delete(void* object, MetaClassDescription*, MetaMemberDescription*,
                                      void* userData) {
    auto* request = static_cast<ResourceSaveRequest*>(userData);
    if (request == nullptr || !request->mpLocation) {
        return MetaOpResult_Error;
    }
    // The address is resolved before it is made a container, the same way MetaOp_AddToCache builds
    // the location's address, so that the members' records are found under it.
    const ResourceAddress address = request->mpInfo != nullptr
                                        ? request->mpInfo->GetResourceAddress()
                                        : request->mpLocation->GetAddress().MakeChild(request->mName);
    HandleObjectCache::UnloadLocation(
        ResourceAddress::Resolve(address).MakeContainer(eResourceScheme_Bundle));
    // The bundle may not be loaded, in which case only the file is deleted. A loaded one finishes
    // its write first, so that a later commit cannot bring the file back, and then lets go of the
    // streams.
    if (auto* bundle = static_cast<ResourceBundle*>(object)) {
        bundle->WaitForPendingJob();
        bundle->DropDataStreams();
    }
    return request->mpLocation->DeleteResource(request->mName) ? MetaOpResult_Succeed : MetaOpResult_Error;
}

// Answers operations for which the bundle does nothing. Its name, for instance, is derived in
// MetaOp_AddToCache, so naming the object from outside has no effect.
int32_t ResourceBundle::MetaOp_Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Succeed;
}

// Of the three described members, mVersion alone is left to the default serializer. mName is
// derived when the bundle enters the cache, and SerializeTable handles mResourceInfo, so an array
// stored under that name is handed to HandleMissingMember.
void ResourceBundle::DescribeMeta(MetaClassBuilder<ResourceBundle>& meta) {
    meta.Extension("bundle")
        .DefaultObjectFunctions()
        .Member<&ResourceBundle::mVersion>("mVersion")
        .Member<&ResourceBundle::mName>("mName", MetaMemberFlag_NotSerialized)
        .Member<&ResourceBundle::mResourceInfo>("mResourceInfo", MetaMemberFlag_NotSerialized)
        .Operation<MetaOperation_Serialize, &ResourceBundle::MetaOp_Serialize>()
        .Operation<MetaOperation_AddToCache, &ResourceBundle::MetaOp_AddToCache>()
        .Operation<MetaOperation_RemoveFromCache, &ResourceBundle::MetaOp_RemoveFromCache>()
        .Operation<MetaOperation_OpenResource, &Meta::DefaultOpenResource>()
        .Operation<MetaOperation_Save, &ResourceBundle::MetaOp_Save>()
        .Operation<MetaOperation_ReadFromLocation, &ResourceBundle::MetaOp_Copy>()
        .Operation<MetaOperation_DeleteResource, &ResourceBundle::MetaOp_Delete>()
        .Operation<MetaOperation_SetObjectName, &ResourceBundle::MetaOp_Succeed>()
        .Operation<MetaOperation_VisitResourceHandles, &ResourceBundle::MetaOp_Succeed>();
}

void ResourceBundle::RegisterTypes() {
    GetMetaClassDescription<ResourceBundle>();
    GetMetaClassDescription<ResourceInfo>();
    GetMetaClassDescription<DCArray<ResourceInfo>>();
}

void ResourceBundle::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    mResourceInfo.Validate();
    const uint64_t streamSize = mpDataStream ? mpDataStream->GetSize() : 0;
    for (const ResourceInfo& member : mResourceInfo) {
        ENGINE_VALIDATE_CHECK(member.mNameText[ResourceInfo::kNameTextSize - 1] == 0,
                              "a member's name text is at most 15 characters and zero-terminated");
        // The range is checked only for a stored member of a bundle that holds its data stream:
        // after DropDataStreams the entries keep their offsets without any bytes to compare them
        // with.
        ENGINE_VALIDATE_CHECK(member.mState != ResourceInfo::eState_Stored || !mpDataStream ||
                                  uint64_t{member.mStreamOffset} + member.mStreamSize <= streamSize,
                              "a stored member lies inside the data stream");
    }
    ENGINE_VALIDATE_CHECK(miPendingLocks >= 0 && miWriteAttempts >= 0 && miWriteAttempts <= kMaxWriteAttempts,
                          "the pending locks and write attempts stay within their bounds");
    // Stored members were read together with the table: no two share a byte.
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    // Entries in other states are skipped, because their offsets may be left from an earlier
    // stream and describe no current bytes.
    for (const ResourceInfo& member : mResourceInfo) {
        if (member.mState == ResourceInfo::eState_Stored && member.mStreamSize != 0) {
            ranges.emplace_back(member.mStreamOffset, uint64_t{member.mStreamOffset} + member.mStreamSize);
        }
    }
    std::sort(ranges.begin(), ranges.end());
    for (size_t index = 1; index < ranges.size(); ++index) {
        ENGINE_VALIDATE_CHECK(ranges[index - 1].second <= ranges[index].first,
                              "no two stored members share a byte");
    }
}
