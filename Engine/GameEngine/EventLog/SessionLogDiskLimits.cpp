/*
 * Keeps the session logs' disk use under a byte limit and a file limit. Scan builds the recorded
 * list from the user folder, AddFile keeps it current after saves, and Reserve deletes recorded
 * pages from the front of the list until a request fits. QueueDelete starts deletes as jobs, and
 * ProcessDeletes drops their files from the list once the jobs are done. mRecordedBytes must equal
 * the sum of the recorded sizes, so code that changes mFiles must change both together.
 */
#include "GameEngine/EventLog/SessionLogDiskLimits.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "GameEngine/Application/PreferenceBoundValues.h"
#include "GameEngine/EventLog/EventStorage.h"
#include "GameEngine/EventLog/EventStoragePage.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/Streams/DeleteJob.h"

#include <cstring>
#include <new>

namespace {

SessionLogDiskLimits* gLimits = nullptr;

const Symbol& UserLocationName() {
    static const Symbol name("<User>/");
    return name;
}

const Symbol& TempLocationName() {
    static const Symbol name("<Temp>/");
    return name;
}

// The names of location that begin with prefix and end with tail, byte for byte.
std::vector<String> ListNames(ResourceConcreteLocation& location, const String& prefix, const char* tail) {
    ResourceNameSet names;
    const String pattern = prefix + "*" + tail;
    location.GetResourceNames(names, &pattern);
    std::vector<String> matching;
    for (const String& name : names) {
        // The pattern only narrows the listing. This literal check decides, so a wildcard
        // character inside prefix can't widen the result.
        if (name.StartsWith(prefix) && name.EndsWith(String(tail))) {
            matching.push_back(name);
        }
    }
    return matching;
}

// "<anything>_Page<digits>.epage": the form of every page file a store writes.
bool HasPageFileForm(const String& name) {
    static const char kMark[] = "_Page";
    const uint64_t markLength = sizeof(kMark) - 1;
    // Searches backwards for the last "_Page" and stops at index 1, so the store base is never
    // empty. A name of 18 characters such as "7_log_Page12.epage" is tried from index 13 down,
    // matches at 5 and is checked against the store "7_log.estore". A name shorter than the mark
    // starts at 0 and skips the loop.
    for (uint64_t at = name.length() >= markLength ? name.length() - markLength + 1 : 0; at-- > 1;) {
        if (std::memcmp(name.c_str() + at, kMark, markLength) == 0) {
            const String store = String(name.c_str(), at) + "." + EventStorage::kExtension;
            return EventStorage::IsOwnPageName(store, name);
        }
    }
    return false;
}

// The opened flag tells an empty file from one that could not be opened, as both return 0.
uint64_t SizeOf(ResourceConcreteLocation& location, const String& name, bool& opened) {
    Ptr<DataStream> stream = location.OpenResource(Symbol(name), ResourceConcreteLocation::kOpenRead, 0);
    opened = static_cast<bool>(stream);
    if (!opened) {
        return 0;
    }
    DataStreamInfo info;
    stream->GetInfo(info, DataStreamInfo::kQuerySize);
    return info.mSize;
}

} // namespace

void SessionLogDiskLimits::Create() {
    if (gLimits == nullptr) {
        gLimits = new SessionLogDiskLimits();
    }
}

void SessionLogDiskLimits::Destroy() {
    if (gLimits == nullptr) {
        return;
    }
    // Waits for the queued jobs first, so that the queue is empty when the object is deleted.
    gLimits->ProcessDeletes(true);
    delete gLimits;
    gLimits = nullptr;
}

SessionLogDiskLimits* SessionLogDiskLimits::Get() {
    return gLimits;
}

SessionLogDiskLimits::~SessionLogDiskLimits() = default;

bool SessionLogDiskLimits::IsLimitSwitchOn() {
    return PreferenceBoundValues::Get().mSessionEventLogSwitch.Get();
}

void SessionLogDiskLimits::SetLimits(uint64_t byteLimit, uint64_t fileLimit, bool initialized) {
    mByteLimit = byteLimit;
    mFileLimit = fileLimit;
    mbInitialized = initialized;
}

// The first test catches a sum that wraps past 64 bits. The added 1 stands for the file about to
// be written: with a file limit of 256, 255 recorded files still fit and 256 do not. A total
// exactly at the byte limit is accepted.
bool SessionLogDiskLimits::IsOverLimits(uint64_t bytes) const {
    const uint64_t total = mRecordedBytes + bytes;
    return total < mRecordedBytes || mByteLimit < total || mFileLimit < mFiles.size() + 1;
}

bool SessionLogDiskLimits::Reserve(int32_t bytes) {
    if (!IsLimitSwitchOn()) {
        return true;
    }
    // A negative size counts as 0 instead of turning into a huge unsigned value; the file limit
    // still applies.
    const uint64_t request = bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
    if (!IsOverLimits(request)) {
        return true;
    }
    // Deletes already under way are finished and forgotten first, since the room they free may
    // spare other pages.
    ProcessDeletes(true);
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::FindByName(UserLocationName());
    if (user) {
        // The index moves only past entries that stay, because erasing shifts the next one into
        // its place. With a limit of 100 bytes, 90 recorded and 30 requested, removing an oldest
        // page of 25 leaves 65 + 30 = 95, and the walk ends.
        for (size_t index = 0; index < mFiles.size() && IsOverLimits(request);) {
            const RecordedFile entry = mFiles[index];
            // Store files are never deleted here, nor anything but a page file.
            if (!HasPageFileForm(entry.mName)) {
                ++index;
                continue;
            }
            {
                // The block releases the page handle before the file is deleted. A page still
                // being saved is waited for, so that its job doesn't write the file during or
                // after the delete.
                Handle<EventStoragePage> page;
                page.SetObjectFromAddress(
                    ResourceAddress(eResourceScheme_Locator, Symbol(entry.mName), nullptr),
                    GetMetaClassDescription<EventStoragePage>());
                if (page.IsLoaded()) {
                    if (EventStoragePage* object = page.GetObject();
                        object != nullptr && object->mpSaveJob.IsSet()) {
                        if (JobCallbacks* callbacks = JobCallbacks::Get()) {
                            callbacks->WaitIfSet(object->mpSaveJob, JobCallbacks::kMainQueue);
                        }
                    }
                }
            }
            // A recorded page that is no longer there (a range deletion or the player removed
            // it) takes no room: keeping it would shrink the limits for the rest of the run.
            const Symbol name(entry.mName);
            ResourceInfoRecord info;
            if (user->DeleteResource(name) || !user->HasResource(name) ||
                !user->GetResourceInfo(name, info)) {
                mRecordedBytes -= entry.mSize;
                mFiles.erase(mFiles.begin() + static_cast<std::ptrdiff_t>(index));
            } else {
                ++index; // stays recorded; the walk moves on
            }
        }
    }
    // Nothing is set aside for the request: its bytes count only once AddFile records the written
    // file.
    return !IsOverLimits(request);
}

void SessionLogDiskLimits::AddFile(const String& name, uint64_t bytes) {
    for (RecordedFile& entry : mFiles) {
        if (entry.mName == name) {
            // The old size is taken out before the new one goes in: 90 recorded with an entry
            // growing from 20 to 35 gives 105. The entry keeps its place, so rewriting a file
            // doesn't make it younger.
            mRecordedBytes = mRecordedBytes - entry.mSize + bytes;
            entry.mSize = bytes;
            return;
        }
    }
    mRecordedBytes += bytes;
    mFiles.push_back(RecordedFile{name, bytes});
}

// An unknown name changes nothing, which ProcessDeletes relies on, as queued files need not be
// recorded.
void SessionLogDiskLimits::ForgetFile(const String& name) {
    for (auto entry = mFiles.begin(); entry != mFiles.end(); ++entry) {
        if (entry->mName == name) {
            mRecordedBytes -= entry->mSize;
            mFiles.erase(entry);
            return;
        }
    }
}

void SessionLogDiskLimits::QueueDelete(const String& name) {
    if (!IsLimitSwitchOn() || !(HasPageFileForm(name) || name.EndsWith(String(".tmpevent")))) {
        return;
    }
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::FindByName(UserLocationName());
    if (!user) {
        return;
    }
    DeleteJob::Request request;
    request.mpLocation = user;
    request.mName = name;
    // The job is submitted before the lock is taken, so the lock covers only the push. The file's
    // bytes stay counted until ProcessDeletes retires the entry.
    PendingDelete pending{DeleteJob::Submit(request), name};
    CriticalSectionScope lock(&mLock);
    mPendingDeletes.push_back(std::move(pending));
}

void SessionLogDiskLimits::ProcessDeletes(bool wait) {
    CriticalSectionScope lock(&mLock);
    while (!mPendingDeletes.empty()) {
        PendingDelete& oldest = mPendingDeletes.front();
        if (wait) {
            JobScheduler::WaitForJobs(oldest.mJob);
        }
        // An empty handle counts as finished. Otherwise the first unfinished job ends the pass,
        // and finished ones behind it stay queued until a later call.
        if (!oldest.mJob.IsEmpty() && !JobScheduler::IsJobHandleComplete(oldest.mJob)) {
            return;
        }
        ForgetFile(oldest.mName);
        mPendingDeletes.pop_front();
    }
}

// Finished jobs that have not been retired yet are included.
int32_t SessionLogDiskLimits::GetPendingDeleteCount() {
    CriticalSectionScope lock(&mLock);
    return static_cast<int32_t>(mPendingDeletes.size());
}

void SessionLogDiskLimits::Update() {
    if (mbInitialized) {
        ProcessDeletes(false);
    }
}

void SessionLogDiskLimits::Scan(uint64_t byteLimit, uint64_t fileLimit, const std::vector<String>& prefixes) {
    mByteLimit = byteLimit;
    mFileLimit = fileLimit;
    // The total and the list are cleared together, so a repeated scan doesn't count files twice.
    mRecordedBytes = 0;
    mFiles.clear();
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::FindByName(UserLocationName());
    // Without the user folder the new limits stand, but mbInitialized keeps its earlier value.
    if (!user) {
        return;
    }
    Ptr<ResourceConcreteLocation> temp = ResourceConcreteLocation::FindByName(TempLocationName());
    for (const String& prefix : prefixes) {
        std::vector<String> storeBases;
        // Stores are listed before pages, because the page pass needs the complete storeBases to
        // tell owned pages from orphans.
        for (const String& name : ListNames(*user, prefix, ".estore")) {
            bool opened = false;
            const uint64_t size = SizeOf(*user, name, opened);
            if (opened) {
                AddFile(name, size);
            }
            // Added even when the store could not be opened; otherwise its pages would be taken
            // for orphans and deleted.
            storeBases.push_back(name.FileNameNoExtension());
        }
        for (const String& name : ListNames(*user, prefix, ".epage")) {
            if (!HasPageFileForm(name)) {
                continue; // not a page file: nothing of ours
            }
            bool owned = false;
            for (const String& base : storeBases) {
                // For the base "7_log", the page "7_log_Page12.epage" is tested against
                // "7_log.estore". Overlapping prefixes may meet a file twice, but AddFile then
                // only updates its entry.
                if (EventStorage::IsOwnPageName(base + ".estore", name)) {
                    owned = true;
                    break;
                }
            }
            if (owned) {
                bool opened = false;
                const uint64_t size = SizeOf(*user, name, opened);
                if (opened) {
                    AddFile(name, size);
                }
            } else {
                user->DeleteResource(Symbol(name)); // an orphaned page
            }
        }
        // The temporary folder is optional; without it, only this cleanup is skipped.
        if (temp) {
            for (const String& name : ListNames(*temp, prefix, ".tmpevent")) {
                temp->DeleteResource(Symbol(name));
            }
        }
    }
    // From here on, Update retires finished deletes each frame.
    mbInitialized = true;
}
