/*
 * Copies each queued source stream into a cache file and points its container at the copy. Add
 * turns a request into an entry on one of two queues; Update takes entries off them, and StartCopy
 * either opens a file that is there already or begins a double-buffered copy, which ContinueCopy
 * drives and EndCopy tears down. Worker jobs report back through main-queue callbacks that lower
 * the entry's pending count, and ContinueCopy moves the copy on only when that count is 0. A
 * finished entry stays listed until RemoveContainer, which hands its file record back to the known
 * list, where EvictUnused may delete it.
 */
#include "Resources/Streams/DiskCache.h"

#include "Core/Job/JobCallbacks.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/StdAllocator.h"
#include "Resources/Streams/DataStreamContainer.h"

#include "PlatformThreading.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

// One cache file the cache knows of.
struct DiskCacheFile {
    Symbol mName;
    // Add fills in the source's size; Initialise replaces it with the size the location reports.
    // Whatever changes it must change mTotalBytes by the same amount, since Validate compares the
    // sums.
    uint64_t mSize = 0;
};

// One container's copy.
struct DiskCacheEntry {
    DataStreamContainerImpl* mpOwner = nullptr;
    Symbol mKey;
    Ptr<DataStream> mpSource;
    int32_t miMode = 1;
    int32_t miState = DiskCache::kStateIdle;
    String mName;
    String mTempName;
    DiskCacheFile* mpFile = nullptr;
    // Changed by the completion callbacks as well as the main thread.
    std::atomic<int32_t> mPending{0};
    // Failed transfers of the current copy. StartCopy resets it, and one error is enough to end
    // the copy without renaming the temporary file.
    std::atomic<int32_t> mErrors{0};
    int32_t miSteps = 0;
    int32_t miWaits = 0;
    uint8_t* mpBuffer = nullptr;
    // Bytes handed to writes, counted when a write is issued and in whole blocks, so it can pass
    // mSourceSize: a source of 600000 bytes ends with 1048576 here.
    uint64_t mBytesCopied = 0;
    // Byte offset into mpBuffer of the half that holds the block to be written next: 0 or 524288.
    uint64_t mCurrentHalf = 0;
    uint64_t mSourceSize = 0;
    Ptr<DataStream> mpTemp;
    // The last read and write: their jobs and the callbacks that run when they end.
    JobHandleBase mReadHandle;
    JobHandleBase mWriteHandle;
    JobCallbackPtr mReadCallback;
    JobCallbackPtr mWriteCallback;
};

using FileList = std::vector<DiskCacheFile*, StdAllocator<DiskCacheFile*>>;
using EntryList = std::vector<DiskCacheEntry*, StdAllocator<DiskCacheEntry*>>;

struct DiskCacheLists {
    FileList mKnown;     // files no entry uses, in the order they became known
    FileList mInUse;     // the files of the entries
    EntryList mAsync;    // waiting asynchronous copies, first in first out
    EntryList mSync;     // waiting synchronous copies, first in first out
    EntryList mFinished; // copies that ended (cached, failed or stopped)
};

namespace {

DiskCache* gpDiskCache = nullptr;
DiskCache::FreeSpaceHook gpFreeSpaceHook = nullptr;
DiskCache::ChangedHook gpChangedHook = nullptr;

constexpr uint64_t kBufferSize = uint64_t{DiskCache::kBlockSize} * 2;

template <typename List, typename Item>
bool RemoveItem(List& list, Item* item) {
    auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end()) {
        return false;
    }
    list.erase(found);
    return true;
}

DiskCacheFile* FindFile(const FileList& files, const Symbol& name) {
    for (DiskCacheFile* file : files) {
        if (file->mName == name) {
            return file;
        }
    }
    return nullptr;
}

bool EndsWithTemp(const String& name) {
    static constexpr char kSuffix[] = ".temp";
    // sizeof counts the closing zero, so 1 comes off and leaves 5. The length test below must come
    // first: a shorter name would make the unsigned subtraction wrap and the comparison read
    // outside the string.
    const uint64_t suffixLength = sizeof(kSuffix) - 1;
    return name.length() >= suffixLength &&
           std::memcmp(name.data() + name.length() - suffixLength, kSuffix, suffixLength) == 0;
}

// The completion callbacks: the result of the finished job, one transfer less.
void OnTransferDone(DiskCacheEntry& entry, JobHandleBase& handle, JobCallbackPtr& slot) {
    // The error is counted before the pending count falls, so a step that sees 0 pending transfers
    // also sees their errors. Lowering the count has to stay last, as ContinueCopy then reuses the
    // handles and the buffer half.
    if (JobScheduler::GetMaxJobResult(handle) != 0) {
        entry.mErrors.fetch_add(1, std::memory_order_acq_rel);
    }
    handle.Release();
    slot.Release();
    entry.mPending.fetch_sub(1, std::memory_order_acq_rel);
}

void OnReadDone(void* userData) {
    auto* entry = static_cast<DiskCacheEntry*>(userData);
    OnTransferDone(*entry, entry->mReadHandle, entry->mReadCallback);
}

void OnWriteDone(void* userData) {
    auto* entry = static_cast<DiskCacheEntry*>(userData);
    OnTransferDone(*entry, entry->mWriteHandle, entry->mWriteCallback);
}

// Issues one block transfer of entry (a read of the source or a write of the copy) and
// registers its callback. False, with nothing pending, when no job could be made.
bool IssueTransfer(DiskCacheEntry& entry, bool read, uint64_t half, uint64_t offset) {
    JobCallbacks* callbacks = JobCallbacks::Get();
    if (callbacks == nullptr) {
        return false;
    }
    DataStreamOp op;
    op.mpBuffer = entry.mpBuffer + half;
    op.mLength = DiskCache::kBlockSize;
    op.mOffset = offset;
    op.mPriority = -1;
    // Raised before the job is made, so that a completion cannot lower a count that has not been
    // raised yet; the empty-handle branch takes it back.
    entry.mPending.fetch_add(1, std::memory_order_acq_rel);
    JobHandleBase handle =
        read ? JobHandleBase(entry.mpSource->AsyncRead(op)) : JobHandleBase(entry.mpTemp->AsyncWrite(op));
    if (handle.IsEmpty()) {
        entry.mPending.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    if (read) {
        entry.mReadHandle = handle;
        callbacks->Add(entry.mReadCallback, handle, &OnReadDone, &entry, JobCallbacks::kMainQueue);
    } else {
        entry.mWriteHandle = handle;
        callbacks->Add(entry.mWriteCallback, handle, &OnWriteDone, &entry, JobCallbacks::kMainQueue);
    }
    return true;
}

} // namespace

void DiskCache::SetPlatformHooks(FreeSpaceHook freeSpace, ChangedHook changed) {
    gpFreeSpaceHook = freeSpace;
    gpChangedHook = changed;
}

void DiskCache::Create() {
    if (gpDiskCache == nullptr) {
        gpDiskCache = new DiskCache();
    }
}

void DiskCache::Destroy() {
    delete gpDiskCache;
    gpDiskCache = nullptr;
}

DiskCache* DiskCache::Get() {
    return gpDiskCache;
}

DiskCache::DiskCache() : mpLists(new DiskCacheLists()) {}

DiskCache::~DiskCache() {
    // Entries belong to their containers, which remove them; any left are ended here so that
    // no transfer outlives the cache.
    for (EntryList* list : {&mpLists->mAsync, &mpLists->mSync, &mpLists->mFinished}) {
        for (DiskCacheEntry* entry : *list) {
            // EndCopy comes first because it waits for running transfers, which still use the
            // entry's buffer; then the container is switched back to its source while the entry
            // still names it.
            EndCopy(*entry);
            DataStream_Container::UseSourceStream(entry->mpOwner);
            delete entry;
        }
    }
    if (mpCurrent != nullptr) {
        EndCopy(*mpCurrent);
        DataStream_Container::UseSourceStream(mpCurrent->mpOwner);
        delete mpCurrent;
    }
    for (DiskCacheFile* file : mpLists->mInUse) {
        delete file;
    }
    for (DiskCacheFile* file : mpLists->mKnown) {
        delete file;
    }
    delete mpLists;
}

String DiskCache::FormatFileName(const Symbol& key, uint64_t size) {
    // Room for the longest name: 16 hex digits, an underscore, 20 decimal digits and the closing
    // zero make 38. A hash of 0x1a2b and a size of 1048576 give "1a2b_1048576".
    char text[48];
    std::snprintf(text, sizeof(text), "%" PRIx64 "_%" PRIu64, key.GetCRC(), size);
    return String(text);
}

int32_t DiskCache::GetKnownFileCount() const {
    return static_cast<int32_t>(mpLists->mKnown.size());
}

int32_t DiskCache::GetInUseFileCount() const {
    return static_cast<int32_t>(mpLists->mInUse.size());
}

// Without queuesOnly the finished list and the current copy are searched too. Add asks that way,
// so an owner whose copy has failed is refused until RemoveContainer has dropped the old entry.
DiskCacheEntry* DiskCache::FindEntry(DataStreamContainerImpl* owner, bool queuesOnly) {
    for (EntryList* list : {&mpLists->mAsync, &mpLists->mSync, &mpLists->mFinished}) {
        if (queuesOnly && list == &mpLists->mFinished) {
            continue;
        }
        for (DiskCacheEntry* entry : *list) {
            if (entry->mpOwner == owner) {
                return entry;
            }
        }
    }
    if (!queuesOnly && mpCurrent != nullptr && mpCurrent->mpOwner == owner) {
        return mpCurrent;
    }
    return nullptr;
}

int32_t DiskCache::GetEntryState(DataStreamContainerImpl* owner) {
    DiskCacheEntry* entry = FindEntry(owner, false);
    return entry != nullptr ? entry->miState : -1;
}

bool DiskCache::Add(DataStreamContainerImpl* owner, const DiskCacheRequest& request) {
    // Disabled, nothing would ever copy: the container keeps its source and nobody waits.
    if (mbDisabled || owner == nullptr || !request.mpSource || FindEntry(owner, false) != nullptr) {
        return false;
    }
    auto* entry = new DiskCacheEntry();
    entry->mpOwner = owner;
    entry->mKey = request.mKey;
    entry->mpSource = request.mpSource;
    entry->miMode = request.miMode;
    entry->mSourceSize = request.mpSource->GetSize();
    entry->mName = FormatFileName(request.mKey, entry->mSourceSize);
    entry->mTempName = entry->mName;
    // Must match the suffix EndsWithTemp looks for, or Initialise would list an interrupted copy
    // as a complete cache file.
    entry->mTempName.Append(".temp", 5);
    const Symbol fileName(entry->mName.c_str());
    DiskCacheFile* file = FindFile(mpLists->mKnown, fileName);
    if (file != nullptr) {
        // Taken off the known list at once: EvictUnused deletes from that list only, so a file an
        // entry is about to read cannot be evicted.
        RemoveItem(mpLists->mKnown, file);
    } else {
        file = new DiskCacheFile();
        file->mName = fileName;
        file->mSize = entry->mSourceSize;
        mTotalBytes += file->mSize;
    }
    mpLists->mInUse.push_back(file);
    entry->mpFile = file;
    (entry->miMode == 1 ? mpLists->mSync : mpLists->mAsync).push_back(entry);
    return true;
}

void DiskCache::RemoveContainer(DataStreamContainerImpl* owner) {
    if (owner == nullptr) {
        return;
    }
    // Needs the entry already out of its list or out of mpCurrent, because it ends by deleting it.
    // The file record outlives the entry: it moves to the known list, where a later Add can pick
    // it up or EvictUnused can delete it.
    auto release = [&](DiskCacheEntry* entry) {
        EndCopy(*entry);
        DataStream_Container::UseSourceStream(owner);
        if (entry->mpFile != nullptr && RemoveItem(mpLists->mInUse, entry->mpFile)) {
            mpLists->mKnown.push_back(entry->mpFile);
        }
        delete entry;
    };
    for (EntryList* list : {&mpLists->mAsync, &mpLists->mSync, &mpLists->mFinished}) {
        for (auto it = list->begin(); it != list->end();) {
            if ((*it)->mpOwner == owner) {
                DiskCacheEntry* entry = *it;
                it = list->erase(it);
                release(entry);
            } else {
                ++it;
            }
        }
    }
    if (mpCurrent != nullptr && mpCurrent->mpOwner == owner) {
        DiskCacheEntry* entry = mpCurrent;
        mpCurrent = nullptr;
        release(entry);
    }
}

bool DiskCache::IsQueued(DataStreamContainerImpl* owner) {
    return FindEntry(owner, true) != nullptr;
}

bool DiskCache::IsPending(DataStreamContainerImpl* owner) {
    return FindEntry(owner, true) != nullptr || (mpCurrent != nullptr && mpCurrent->mpOwner == owner);
}

void DiskCache::Promote(DataStreamContainerImpl* owner) {
    for (DiskCacheEntry* entry : mpLists->mAsync) {
        if (entry->mpOwner == owner) {
            // Erasing invalidates the iterators of the loop around it, hence the return straight
            // after. The copy in mpCurrent is not in this list, so it goes on at its own pace.
            RemoveItem(mpLists->mAsync, entry);
            entry->miMode = 1;
            mpLists->mSync.push_back(entry);
            return;
        }
    }
}

void DiskCache::NotifyChanged() {
    if (gpChangedHook != nullptr) {
        gpChangedHook();
    }
}

void DiskCache::Initialise() {
    mpLocation = ResourceConcreteLocation::FindByName(Symbol(kLocationName));
    if (!mpLocation) {
        return;
    }
    ResourceNameSet names;
    mpLocation->GetResourceNames(names, nullptr);
    FileList collected;
    for (const String& name : names) {
        const Symbol symbol(name.c_str());
        if (EndsWithTemp(name)) {
            // What an interrupted copy left behind.
            mpLocation->DeleteResource(symbol);
            continue;
        }
        ResourceInfoRecord info;
        mpLocation->GetResourceInfo(symbol, info);
        if (DiskCacheFile* inUse = FindFile(mpLists->mInUse, symbol)) {
            // Add can run before the location has been found, and its record then holds the source
            // size. With a total of 5000, a record of 1000 and a file of 1200 bytes, the new total
            // is 5200.
            mTotalBytes = mTotalBytes - inUse->mSize + info.mSize;
            inUse->mSize = info.mSize;
            continue;
        }
        auto* file = new DiskCacheFile();
        file->mName = symbol;
        file->mSize = info.mSize;
        mTotalBytes += info.mSize;
        collected.push_back(file);
    }
    mpLists->mKnown.insert(mpLists->mKnown.end(), collected.begin(), collected.end());
}

// Each round searches the whole list again. With files of 300, 700 and 700 bytes and 800 wanted,
// it deletes the first 700, then the other, and returns 1400; it can return less than asked when
// the list runs out.
uint64_t DiskCache::EvictUnused(uint64_t bytes) {
    uint64_t freed = 0;
    while (freed < bytes && !mpLists->mKnown.empty()) {
        // The largest; the first of equal sizes.
        auto largest = mpLists->mKnown.begin();
        for (auto it = mpLists->mKnown.begin(); it != mpLists->mKnown.end(); ++it) {
            if ((*it)->mSize > (*largest)->mSize) {
                largest = it;
            }
        }
        DiskCacheFile* file = *largest;
        mpLists->mKnown.erase(largest);
        if (mpLocation) {
            mpLocation->DeleteResource(file->mName);
        }
        mTotalBytes -= file->mSize;
        freed += file->mSize;
        delete file;
    }
    return freed;
}

bool DiskCache::Evict(uint64_t bytes) {
    const uint64_t freed = EvictUnused(bytes);
    NotifyChanged();
    return freed != 0;
}

// False means that no transfers are running, which covers both a cache hit and a failure; miState
// tells them apart. Update files the entry as finished in either case.
bool DiskCache::StartCopy(DiskCacheEntry& entry) {
    const Symbol fileName(entry.mName.c_str());
    if (Ptr<DataStream> cached = mpLocation->OpenResource(fileName, ResourceConcreteLocation::kOpenRead, 0)) {
        DataStream_Container::UseCachedStream(entry.mpOwner, cached);
        entry.miState = kStateCached;
        return false;
    }
    uint64_t freeBytes = 0;
    if (gpFreeSpaceHook == nullptr || !gpFreeSpaceHook(freeBytes)) {
        freeBytes = 0;
    }
    // Room for the copy and half as much again (computed without overflow).
    const uint64_t needed = entry.mSourceSize + entry.mSourceSize / 2;
    if (freeBytes < needed) {
        // With 1000 source bytes, needed is 1500; 600 free bytes leave 900 to evict. Eviction may
        // yield less, and the copy is tried all the same.
        EvictUnused(needed - freeBytes);
        NotifyChanged();
    }
    entry.mpTemp = mpLocation->CreateResource(entry.mTempName, ResourceConcreteLocation::kOpenWrite);
    if (!entry.mpTemp) {
        ++miFailures;
        return false;
    }
    entry.mErrors.store(0, std::memory_order_relaxed);
    entry.mBytesCopied = 0;
    entry.mCurrentHalf = 0;
    entry.mpBuffer = static_cast<uint8_t*>(EngineHeap::Alloc(kBufferSize, 128));
    if (entry.mpBuffer == nullptr) {
        EndCopy(entry);
        ++miFailures;
        return false;
    }
    // Zeroed, so that the tail of the last block never carries old heap contents to disk.
    std::memset(entry.mpBuffer, 0, kBufferSize);
    if (!IssueTransfer(entry, true, 0, 0)) {
        EndCopy(entry);
        ++miFailures;
        return false;
    }
    entry.miState = kStateCopying;
    return true;
}

// One step of the copy. For 1200000 source bytes, step one writes block 0 and reads at 524288,
// step two writes that block and reads at 1048576, step three writes the last block and brings
// mBytesCopied to 1572864, and step four finds nothing left and ends the copy. Steps that find a
// transfer running change nothing but the counters.
bool DiskCache::ContinueCopy(DiskCacheEntry& entry) {
    if (entry.miState != kStateCopying) {
        return false;
    }
    if (entry.mPending.load(std::memory_order_acquire) != 0) {
        ++entry.miWaits;
    } else if (entry.mErrors.load(std::memory_order_acquire) > 0 || entry.mBytesCopied >= entry.mSourceSize) {
        // Idle only marks the copy as over; whether it worked is decided below from the error
        // count and the bytes. A source of 0 bytes gets here without a single write.
        entry.miState = kStateIdle;
    } else {
        const uint64_t half = entry.mCurrentHalf;
        if (!IssueTransfer(entry, false, half, entry.mBytesCopied)) {
            entry.miState = kStateIdle;
        } else {
            // Advanced as soon as the write is issued, because the next read needs the new offset.
            // The size test above cannot mistake this for completion, as it is reached only with
            // no transfer pending.
            entry.mBytesCopied += kBlockSize;
            entry.mCurrentHalf = half == 0 ? kBlockSize : 0;
            if (entry.mBytesCopied < entry.mSourceSize) {
                // The other half is free: its write completed before this step began.
                if (!IssueTransfer(entry, true, entry.mCurrentHalf, entry.mBytesCopied)) {
                    entry.miState = kStateIdle;
                }
            }
        }
    }
    ++entry.miSteps;
    if (entry.miState == kStateCopying) {
        return true;
    }
    // The copy has ended.
    const bool complete =
        entry.mErrors.load(std::memory_order_acquire) == 0 && entry.mBytesCopied >= entry.mSourceSize;
    // Drops the temporary stream before the file is renamed, and resets miState to idle, so the
    // cached state has to be set after this call.
    EndCopy(entry);
    if (complete) {
        const Symbol tempName(entry.mTempName.c_str());
        // The bytes reach the medium before the name says the copy is complete.
        if (mpLocation->FlushResource(tempName) && mpLocation->RenameResource(tempName, entry.mName)) {
            mpLocation->FlushLocation();
            NotifyChanged();
            if (Ptr<DataStream> cached = mpLocation->OpenResource(Symbol(entry.mName.c_str()),
                                                                  ResourceConcreteLocation::kOpenRead, 0)) {
                DataStream_Container::UseCachedStream(entry.mpOwner, cached);
                entry.miState = kStateCached;
            }
        }
    }
    if (entry.miState != kStateCached) {
        ++miFailures;
    }
    return false;
}

// Works at any stage of a copy, and again after it: a buffer freed once is null the next time. An
// unfinished temporary file is left in the location for a later Initialise to delete.
void DiskCache::EndCopy(DiskCacheEntry& entry) {
    if (JobCallbacks* callbacks = JobCallbacks::Get()) {
        // Waiting runs a callback that has not run yet, so none is left to touch the entry.
        callbacks->WaitIfSet(entry.mReadCallback, JobCallbacks::kMainQueue);
        callbacks->WaitIfSet(entry.mWriteCallback, JobCallbacks::kMainQueue);
    }
    entry.mReadCallback.Release();
    entry.mWriteCallback.Release();
    entry.mReadHandle.Release();
    entry.mWriteHandle.Release();
    // The buffer goes only after the transfers that use it have ended.
    if (entry.mpBuffer != nullptr) {
        EngineHeap::Free(entry.mpBuffer);
        entry.mpBuffer = nullptr;
    }
    entry.mpTemp = Ptr<DataStream>();
    entry.miState = kStateIdle;
}

void DiskCache::Update() {
    if (mbDisabled) {
        return;
    }
    if (!mpLocation) {
        Initialise();
        if (!mpLocation) {
            return;
        }
    }
    while (!mpLists->mSync.empty()) {
        DiskCacheEntry* entry = mpLists->mSync.front();
        mpLists->mSync.erase(mpLists->mSync.begin());
        if (StartCopy(*entry)) {
            bool running = true;
            while (running) {
                if (JobCallbacks* callbacks = JobCallbacks::Get()) {
                    // This loop holds the main thread, which is the one that runs the main-queue
                    // callbacks. Without this call mPending would not drop to 0 and the loop would
                    // not end.
                    callbacks->RunPending(JobCallbacks::kMainQueue);
                }
                running = ContinueCopy(*entry);
                if (running) {
                    PlatformSleep(1);
                }
            }
        }
        mpLists->mFinished.push_back(entry);
    }
    if (mpCurrent != nullptr && !ContinueCopy(*mpCurrent)) {
        mpLists->mFinished.push_back(mpCurrent);
        mpCurrent = nullptr;
    }
    // A cache hit or a failed start leaves mpCurrent null, so the loop goes on to the next entry;
    // one update can settle several of them, yet at most one background copy runs.
    while (mpCurrent == nullptr && !mpLists->mAsync.empty()) {
        DiskCacheEntry* entry = mpLists->mAsync.front();
        mpLists->mAsync.erase(mpLists->mAsync.begin());
        if (StartCopy(*entry)) {
            mpCurrent = entry;
        } else {
            mpLists->mFinished.push_back(entry);
        }
    }
}

// An enabled cache looks the location up again if Update runs after this.
void DiskCache::ReleaseLocation() {
    mpLocation = Ptr<ResourceConcreteLocation>();
}

void DiskCache::Validate() const {
    if (!kEngineValidate) {
        return;
    }
    const DiskCacheLists& lists = *mpLists;
    // Copies of the pointers, because the duplicate checks sort them: equal pointers end up side
    // by side, where adjacent_find sees them. The real lists keep their order.
    EntryList entries;
    for (const EntryList* list : {&lists.mAsync, &lists.mSync, &lists.mFinished}) {
        entries.insert(entries.end(), list->begin(), list->end());
    }
    if (mpCurrent != nullptr) {
        entries.push_back(mpCurrent);
    }
    std::vector<const DataStreamContainerImpl*, StdAllocator<const DataStreamContainerImpl*>> owners;
    for (const DiskCacheEntry* entry : entries) {
        ENGINE_VALIDATE_CHECK(entry != nullptr, "a queue holds entries");
        owners.push_back(entry->mpOwner);
        ENGINE_VALIDATE_CHECK(entry->mpFile == nullptr || std::find(lists.mInUse.begin(), lists.mInUse.end(),
                                                                    entry->mpFile) != lists.mInUse.end(),
                              "an entry's file record is in the in-use list");
    }
    std::sort(entries.begin(), entries.end());
    ENGINE_VALIDATE_CHECK(std::adjacent_find(entries.begin(), entries.end()) == entries.end(),
                          "an entry is in exactly one queue, or is the current copy");
    std::sort(owners.begin(), owners.end());
    ENGINE_VALIDATE_CHECK(std::adjacent_find(owners.begin(), owners.end()) == owners.end(),
                          "a container has at most one entry");
    uint64_t total = 0;
    FileList files;
    for (const FileList* list : {&lists.mKnown, &lists.mInUse}) {
        for (DiskCacheFile* file : *list) {
            total += file->mSize;
            files.push_back(file);
        }
    }
    for (DiskCacheFile* file : lists.mKnown) {
        const bool used = std::any_of(entries.begin(), entries.end(),
                                      [file](const DiskCacheEntry* entry) { return entry->mpFile == file; });
        ENGINE_VALIDATE_CHECK(!used, "a known file is one no entry uses");
    }
    std::sort(files.begin(), files.end());
    ENGINE_VALIDATE_CHECK(std::adjacent_find(files.begin(), files.end()) == files.end(),
                          "a file record is in one list, once");
    ENGINE_VALIDATE_CHECK(total == mTotalBytes, "the total is the sum of the sizes of both lists");
}
