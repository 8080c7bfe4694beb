/*
 * Turns a dialog node's start into a batch of background loads, each delayed to follow its
 * resource's first use. PreloadFromNode builds a request and gives it to QueuePreload, which drops
 * nodes found in the ring, chooses the batch settings and then runs SubmitPreload directly or
 * through a DialogSubmission job. SubmitPreload reads the package without changing it, so the
 * package's lists must stay as they are while a job is pending. PreloadAll goes round the ring and
 * the time window and submits everything on the calling thread. The remaining functions tie the
 * package to the handle cache and the reflection system.
 */
#include "Resources/System/Preload/PreloadRuntimeDataDialog.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Resources/Locations/ResourceAddress.h"
#include "Resources/System/Preload/PreloadPackageMetaOps.h"

#include <algorithm>
#include <memory>

namespace PreloadPackage {

namespace {

// The ring of the nodes most recently queued, most recent first (main thread).
struct RecentNodes {
    // Slots from mCount on hold no queued node, so searches and copies stop at mCount.
    DlgObjID mNodes[RuntimeDataDialog::kRecentNodeCount];
    int32_t mCount = 0;

    bool Contains(const DlgObjID& node) const {
        return std::find(mNodes, mNodes + mCount, node) != mNodes + mCount;
    }
    // The node goes to the front; with the ring full the oldest leaves it.
    void Push(const DlgObjID& node) {
        // With 5 nodes held, kept is 4: slots 0 to 3 move to 1 to 4, the oldest is overwritten and
        // the count stays 5. With 2 held, both move and the count becomes 3. The ranges overlap
        // towards the right, so the move has to run from the back. Push does not look for
        // duplicates; QueuePreload calls it after Contains has said no.
        const int32_t kept = std::min(mCount, RuntimeDataDialog::kRecentNodeCount - 1);
        std::move_backward(mNodes, mNodes + kept, mNodes + kept + 1);
        mNodes[0] = node;
        mCount = kept + 1;
    }
};

RecentNodes& Recent() {
    static RecentNodes sRecent;
    return sRecent;
}

} // namespace

// A dialog request handed to a job; the package counts it while it lives.
class DialogSubmission final : public QueuedSubmission {
public:
    // The base class locks the cache record before the count goes up. The request and the settings
    // are copied, because the caller's are gone by the time the job runs; the package is held by
    // reference.
    DialogSubmission(const RuntimeDataDialog& package, const DialogPreloadRequest& request,
                     const BatchSettings& settings)
        : QueuedSubmission(package.GetCacheRecord()), mPackage(package), mRequest(request),
          mSettings(settings) {
        mPackage.mJobCount.fetch_add(1);
    }
    // This body runs before the base class lets go of its handle, so the count is lowered while
    // the record is still locked.
    ~DialogSubmission() override { mPackage.mJobCount.fetch_sub(1); }

    void Submit() override { mPackage.SubmitPreload(mRequest, mSettings); }

private:
    const RuntimeDataDialog& mPackage;
    DialogPreloadRequest mRequest;
    BatchSettings mSettings;
};

// The job count is left out of the list and so starts at 0 from its member initializer. An atomic
// cannot be copied, which is why the copy operations are written by hand; a new member has to be
// added to both.
RuntimeDataDialog::RuntimeDataDialog(const RuntimeDataDialog& source)
    : mDialogResourceVectors(source.mDialogResourceVectors), mStartNodeOffsets(source.mStartNodeOffsets),
      mName(source.mName), mpCacheRecord(source.mpCacheRecord) {}

RuntimeDataDialog& RuntimeDataDialog::operator=(const RuntimeDataDialog& source) {
    // The target keeps its own job count, since that counts jobs reading this object and not the
    // source.
    if (this != &source) {
        mDialogResourceVectors = source.mDialogResourceVectors;
        mStartNodeOffsets = source.mStartNodeOffsets;
        mName = source.mName;
        mpCacheRecord = source.mpCacheRecord;
    }
    return *this;
}

const RuntimeDataDialog::DlgObjIdAndResourceVector*
RuntimeDataDialog::FindVector(const DlgObjID& node) const {
    // A linear search, as the entries are not assumed to be sorted by node. The result points into
    // the array and is valid until the array changes.
    for (const DlgObjIdAndResourceVector& entry : mDialogResourceVectors) {
        if (entry.mID == node) {
            return &entry;
        }
    }
    return nullptr;
}

const RuntimeDataDialog::DlgObjIdAndStartNodeOffset*
RuntimeDataDialog::FindStartNodeOffset(const DlgObjID& node) const {
    for (const DlgObjIdAndStartNodeOffset& entry : mStartNodeOffsets) {
        if (entry.mID == node) {
            return &entry;
        }
    }
    return nullptr;
}

Symbol RuntimeDataDialog::GetNameSymbol() const {
    // The record is asked when the package has no name of its own; with neither, the result is the
    // Symbol of an empty name.
    if (mName.empty() && mpCacheRecord != nullptr) {
        return mpCacheRecord->GetObjectName();
    }
    return Symbol(mName);
}

void RuntimeDataDialog::PreloadFromNode(const DlgObjID& node, float timeBase, float window,
                                        int32_t priorityBias, bool unused, bool synchronous,
                                        bool sceneSettings) {
    const DlgObjIdAndStartNodeOffset* offset = FindStartNodeOffset(node);
    // Both requests below use the widened window: a window of 5 with a minimum duration of 3
    // becomes 8.
    if (offset != nullptr) {
        window += offset->mOffset.mfMinDurationToPreload;
    }
    DialogPreloadRequest request;
    request.mVectorNode = node;
    request.mStartedNode = node;
    request.mfTimeBase = timeBase;
    request.mfWindow = window;
    request.mfStartTime = 0.0f;
    request.mPriorityBias = priorityBias;
    request.mbFromNode = true;
    request.mbUnused = unused;
    request.mbSynchronous = synchronous;
    request.mbSceneSettings = sceneSettings;
    // True also means that the node is in the ring, and then the offset is not tried either. False
    // means that the node has no vector; the ring is unchanged in that case, so the second request
    // for the same started node is not turned away.
    if (QueuePreload(request) || offset == nullptr) {
        return;
    }
    // mStartedNode stays the same, so the ring remembers the node that started and not the one
    // whose vector is borrowed. Clearing mbFromNode lets SubmitPreload skip ahead to the start
    // time.
    request.mVectorNode = offset->mOffset.mStartNodeChain;
    request.mfStartTime = offset->mOffset.fStartTimeSeconds;
    request.mbFromNode = false;
    QueuePreload(request);
}

bool RuntimeDataDialog::QueuePreload(const DialogPreloadRequest& request) {
    RecentNodes& recent = Recent();
    if (recent.Contains(request.mStartedNode)) {
        return true;
    }
    // This test comes before the push, so a node without a vector never enters the ring through
    // this request.
    if (FindVector(request.mVectorNode) == nullptr) {
        return false;
    }
    BatchSettings settings = GetDefaultBatchSettings();
    if (request.mbSceneSettings && GetHooks().mpGetSceneBatchSettings != nullptr) {
        BatchSettings scene;
        // The scene's settings replace the defaults when the hook succeeds and gives a nonzero
        // clock. Otherwise the defaults stay, while the request keeps mbSceneSettings and with it
        // priority 0 and end times. The choice is made here, before any job starts, so the job
        // works with the settings of the moment of the request.
        if (GetHooks().mpGetSceneBatchSettings(scene) && scene.mClockId != 0) {
            settings = scene;
        }
    }
    if (request.mbSynchronous) {
        SubmitPreload(request, settings);
    } else {
        QueueSubmission(new DialogSubmission(*this, request, settings));
    }
    recent.Push(request.mStartedNode);
    return true;
}

void RuntimeDataDialog::SubmitPreload(const DialogPreloadRequest& request,
                                      const BatchSettings& settings) const {
    // The vector is looked up again by node, because a job receives the request and not the entry
    // QueuePreload found.
    const DlgObjIdAndResourceVector* entry = FindVector(request.mVectorNode);
    if (entry == nullptr) {
        return;
    }
    const DCArray<DialogResourceInfo>& vector = entry->mVector;
    const float start = request.mfStartTime;
    const float base = request.mfTimeBase;
    const float window = request.mfWindow;
    const Symbol owner = mpCacheRecord != nullptr ? mpCacheRecord->GetObjectName() : GetNameSymbol();
    AsyncLoadManager::Batch batch(GetNameSymbol(), settings.mClockId, settings.mfTimeBase);
    // Resources first used before the start are of no use to a node that starts later in the
    // vector's timeline; the vector is ordered by first use.
    const DialogResourceInfo* first = vector.begin();
    // The binary search needs ascending first-use times. With a start of 4 and first uses at 0, 2,
    // 4 and 6 the loop begins at the entry for 4. A node's own vector and a synchronous request
    // are walked from the beginning.
    if (!request.mbFromNode && !request.mbSynchronous) {
        first = std::lower_bound(vector.begin(), vector.end(), start,
                                 [](const DialogResourceInfo& info, float time) {
                                     return info.mResourceSeenTimes.mfEarliest < time;
                                 });
    }
    const int32_t quality = GetQualityLevel();
    AsyncLoadRequest load;
    load.mPriority = request.mbSynchronous || request.mbSceneSettings ? 0 : -1;
    load.mKeepBatches = request.mPriorityBias;
    load.mbSkipSound = false;
    load.mbWait = request.mbSynchronous;
    load.mContext = owner;
    for (const DialogResourceInfo* info = first; info != vector.end(); ++info) {
        const ResourceKey& key = info->mResourceKey;
        if (!key.IsNeededAtQuality(quality)) {
            continue;
        }
        MetaClassDescription* type = MetaClassDescription::FindByTypeCrc(key.mMetaClassDescriptionCrc);
        if (type == nullptr) {
            continue;
        }
        const float earliest = info->mResourceSeenTimes.mfEarliest;
        const float latest = info->mResourceSeenTimes.mfLatest;
        // With a start of 4 and a window of 5 the loop ends at the first entry used after 9; one
        // first used at exactly 9 is still loaded. Stopping here relies on the same order as the
        // search.
        if (window > 0.0f && earliest > window + start) {
            break; // the later resources start later still
        }
        // Matters when the walk began before the start time: with a start of 4, a resource used
        // from 1 to 3 is skipped, while one used from 1 to 6 is kept.
        if (start > latest) {
            continue;
        }
        // Times move from the vector's timeline to the batch's. With start 4 and base 1, a
        // resource used from 6 to 8 gets a start of 3 and, with scene settings, an end of 5. One
        // first used at 1 would get -2, which is raised to 0.
        load.mfStartTime = std::max(earliest - start + base, 0.0f);
        load.mfEndTime = request.mbSceneSettings ? std::max(latest - start + base, 0.0f) : -1.0f;
        AddToBatch(&batch, key.mResourceName, type, load);
    }
    AsyncLoadManager::SubmitBatch(&batch);
    if (request.mbSynchronous) {
        AsyncLoadManager::WaitForBatch(&batch);
    }
}

// Works on the calling thread and neither reads nor changes the ring. A resource listed under
// several nodes is added once for each listing.
void RuntimeDataDialog::PreloadAll(bool wait, bool immediate) const {
    const Symbol owner = GetNameSymbol();
    const BatchSettings settings = GetDefaultBatchSettings();
    AsyncLoadManager::Batch batch(owner, settings.mClockId, settings.mfTimeBase);
    AsyncLoadRequest load;
    // The condition groups as (immediate || wait), so either one gives priority 0. Being immediate
    // changes the priority alone; the call returns without waiting unless wait is set.
    load.mPriority = immediate || wait ? 0 : -1;
    load.mfStartTime = 0.0f;
    load.mfEndTime = -1.0f;
    load.mKeepBatches = 0;
    load.mbWait = wait;
    load.mContext = owner;
    for (const DlgObjIdAndResourceVector& entry : mDialogResourceVectors) {
        for (const DialogResourceInfo& info : entry.mVector) {
            MetaClassDescription* type =
                MetaClassDescription::FindByTypeCrc(info.mResourceKey.mMetaClassDescriptionCrc);
            if (type != nullptr) {
                AddToBatch(&batch, info.mResourceKey.mResourceName, type, load);
            }
        }
    }
    AsyncLoadManager::SubmitBatch(&batch);
    if (wait) {
        AsyncLoadManager::WaitForBatch(&batch);
    }
}

int32_t RuntimeDataDialog::GetRecentNodes(DlgObjID* out, int32_t capacity) {
    // A negative capacity counts as 0. With 3 nodes held and a capacity of 2, the two most recent
    // are copied and 2 is returned.
    const RecentNodes& recent = Recent();
    const int32_t count = std::min(recent.mCount, std::max(capacity, 0));
    std::copy(recent.mNodes, recent.mNodes + count, out);
    return count;
}

void RuntimeDataDialog::ResetRecentNodes() {
    // Afterwards a node that was in the ring can be queued again at once.
    Recent() = RecentNodes();
}

Handle<RuntimeDataDialog> GetDialogHandle(const Symbol& name) {
    return Handle<RuntimeDataDialog>(name);
}

// --- Meta-operations ---

int32_t RuntimeDataDialog::MetaSetName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                       void* userData) {
    return SetPackageName(object, userData, &RuntimeDataDialog::mName);
}

int32_t RuntimeDataDialog::MetaAddToCache(void* object, MetaClassDescription* description,
                                          MetaMemberDescription* member, void* userData) {
    // The shared helper runs the default cache handling first and notes the record if that
    // succeeded; on failure mpCacheRecord keeps its old value.
    return AddPackageToCache(object, description, member, userData, &RuntimeDataDialog::mpCacheRecord);
}

int32_t RuntimeDataDialog::MetaRemoveFromCache(void* object, MetaClassDescription* description,
                                               MetaMemberDescription* member, void* userData) {
    return RemovePackageFromCache(object, description, member, userData, &RuntimeDataDialog::mpCacheRecord);
}

// The two arrays are the registered members; the name, the cache record and the job count are left
// out because they belong to the running object and not to the stored resource.
void RuntimeDataDialog::DescribeMeta(MetaClassBuilder<RuntimeDataDialog>& meta) {
    meta.Extension(kDialogFileSuffix)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_SetObjectName, &RuntimeDataDialog::MetaSetName>()
        .Operation<MetaOperation_AddToCache, &RuntimeDataDialog::MetaAddToCache>()
        .Operation<MetaOperation_RemoveFromCache, &RuntimeDataDialog::MetaRemoveFromCache>()
        .Member<&RuntimeDataDialog::mDialogResourceVectors>("mDialogResourceVectors")
        .Member<&RuntimeDataDialog::mStartNodeOffsets>("mStartNodeOffsets");
}

} // namespace PreloadPackage
