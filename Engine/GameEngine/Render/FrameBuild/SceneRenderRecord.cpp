#include "GameEngine/Render/FrameBuild/SceneRenderRecord.h"
#include "GameEngine/Render/MeshLineInstances.h"

#include "Core/Memory/LinearHeap.h"
#include "Core/Memory/ScratchBuffer.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/SceneLightingKeys.h"
#include "GameEngine/Render/Culling/RenderObjectRecord.h"
#include "GameEngine/Render/FrameBuild/RenderJobList.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/Scene/BoneMatrixPool.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

static_assert(std::is_trivially_copyable_v<SceneRenderRecord>, "records are moved as bytes while sorted");
static_assert(std::is_trivially_destructible_v<RenderObjectEntry>, "entries live on raw frame-heap memory");
static_assert(sizeof(RenderObjectEntry) <= 40, "entries stay small: the per-object loops read them in order");

const Symbol kKeyAfterEffectsEnabled("After Effects Enabled");

constexpr int32_t kInsertionRun = 32;

// How far ahead of the entry being run the per-object loops fetch. The objects lie scattered
// over the heap and a large scene's no longer fit the caches between two loops, so each loop
// would wait on every object's lines in turn. Two stages: the object's first line (the class
// pointer a virtual call reads) kEntryPrefetchAhead entries before the object fetches the lines
// the step reads of itself (PrefetchFrameData), which is kEntryPrefetchAhead entries before it
// runs. The shortest loop body (a mesh's job collection) is a few hundred instructions: four
// entries cover a miss.
constexpr int32_t kEntryPrefetchAhead = 4;

// The first stage: the line that holds the class pointer of the object's interface part (and
// its next link, name and flags).
[[gnu::always_inline]] inline void PrefetchEntryObject(const RenderObjectEntry& entry) {
    __builtin_prefetch(entry.mpObject);
}

// The second stage: the lines the step reads of the object and its view list's newest chunk
// (null for an object no view shows: a prefetch of null reads nothing, and needs no branch).
[[gnu::always_inline]] inline void PrefetchEntryFrameData(const RenderObjectEntry& entry,
                                                          RenderObjectInterface::FramePrefetch step) {
    entry.mpObject->PrefetchFrameData(step);
    __builtin_prefetch(entry.mViews.mpNewest);
}

// Runs fn(entry) for entries[0, count) in order, fetching ahead for each light step as said
// above. The loop is split so that the entries far enough from the end fetch without bound
// checks.
template <class Fn>
inline void RunEntriesPrefetched(RenderObjectEntry* entries, int32_t count,
                                 RenderObjectInterface::FramePrefetch step, Fn&& fn) {
    constexpr int32_t kFar = 2 * kEntryPrefetchAhead;
    int32_t i = 0;
    for (; i + kFar < count; ++i) {
        PrefetchEntryObject(entries[i + kFar]);
        PrefetchEntryFrameData(entries[i + kEntryPrefetchAhead], step);
        fn(entries[i]);
    }
    for (; i < count; ++i) {
        if (i + kEntryPrefetchAhead < count) {
            PrefetchEntryFrameData(entries[i + kEntryPrefetchAhead], step);
        }
        fn(entries[i]);
    }
}

// Whether a step that objects may have declared idle runs entry: an entry is idle when the bits
// of RenderObjectEntry::mIdleSteps that mask selects equal idle, a non-zero value within mask;
// idle 0 runs every entry.
inline bool EntryRunsUnlessIdle(const RenderObjectEntry& entry, uint32_t mask, uint32_t idle) {
    return idle == 0 || (entry.mIdleSteps & mask) != idle;
}

// RunEntriesPrefetched for a step that objects may have declared idle (EntryRunsUnlessIdle):
// an idle entry's object is neither run nor fetched, so a steady frame, whose objects are nearly
// all idle in such a step, reads only the entries. The few objects that run have their first
// line and view list fetched kEntryPrefetchAhead entries before they run (the step's own lines
// would be found through the class pointer, a load that would wait right there).
template <class Fn>
inline void RunEntriesUnlessIdle(RenderObjectEntry* entries, int32_t count, uint32_t mask, uint32_t idle,
                                 Fn&& fn) {
    const auto runs = [mask, idle](const RenderObjectEntry& entry) {
        return EntryRunsUnlessIdle(entry, mask, idle);
    };
    int32_t i = 0;
    for (; i + kEntryPrefetchAhead < count; ++i) {
        if (runs(entries[i + kEntryPrefetchAhead])) {
            PrefetchEntryObject(entries[i + kEntryPrefetchAhead]);
            __builtin_prefetch(entries[i + kEntryPrefetchAhead].mViews.mpNewest);
        }
        if (runs(entries[i])) {
            fn(entries[i]);
        }
    }
    for (; i < count; ++i) {
        if (runs(entries[i])) {
            fn(entries[i]);
        }
    }
}

// Whether the scene's reflections may be drawn this frame: quality levels 2 to 4, or the
// scene asks for them and global illumination is on.
bool SceneQualifiesForReflections(Scene& scene, int32_t qualityLevel) {
    if (qualityLevel >= 2 && qualityLevel <= 4) {
        return true;
    }
    return SceneRenderRecord::GetSceneFlag(scene, SceneLightingKeys::kReflectionEnabled) &&
           RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_Enlighten);
}

void InsertionSortRecords(SceneRenderRecord* records, int32_t count) {
    for (int32_t i = 1; i < count; ++i) {
        if (records[i].mRenderLayer >= records[i - 1].mRenderLayer) {
            continue;
        }
        const SceneRenderRecord moving = records[i];
        int32_t j = i;
        // Strictly greater moves: equal layers keep their order.
        while (j > 0 && records[j - 1].mRenderLayer > moving.mRenderLayer) {
            records[j] = records[j - 1];
            --j;
        }
        records[j] = moving;
    }
}

// Merges the sorted runs [begin, middle) and [middle, end) of from into to; on equal layers the
// left run's record goes first.
void MergeRecordRuns(const SceneRenderRecord* from, SceneRenderRecord* to, int32_t begin, int32_t middle,
                     int32_t end) {
    int32_t left = begin;
    int32_t right = middle;
    int32_t out = begin;
    while (left < middle && right < end) {
        to[out++] = from[right].mRenderLayer < from[left].mRenderLayer ? from[right++] : from[left++];
    }
    while (left < middle) {
        to[out++] = from[left++];
    }
    while (right < end) {
        to[out++] = from[right++];
    }
}

} // namespace

bool SceneRenderRecord::GetSceneFlag(Scene& scene, const Symbol& key) {
    Agent* agent = scene.GetSceneAgent();
    PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr;
    const bool* value = props != nullptr ? props->GetKeyValue<bool>(key, true) : nullptr;
    return value != nullptr && *value;
}

bool SceneRenderRecord::Init(SceneRenderRecord& record, RenderFrame& frame, LinearHeap& heap, Scene& scene,
                             const SceneRenderParams& params) {
    record = SceneRenderRecord();
    record.mpScene = &scene;
    record.mpCamera = scene.GetActiveCamera();
    record.mSceneName = scene.GetNameSymbol();
    record.mRenderLayer = scene.GetRenderLayer();
    record.mLastCameraCutFrame = scene.UpdateCameraCut(record.mpCamera, frame.GetFrameNumber());
    record.mbPostEffectsOn = record.mpCamera != nullptr && GetSceneFlag(scene, kKeyAfterEffectsEnabled);
    record.mbReflectionsOn =
        params.mbReflections && SceneQualifiesForReflections(scene, params.mQualityLevel);
    record.mbBrushOn = scene.IsBrushEnabled();
    record.mEntryCapacity = scene.GetRenderObjectCount();

    bool ok = true;
    if (record.mEntryCapacity > 0) {
        // Raw memory: only the entries taken are made, each once, below; nothing reads past
        // the count, and nothing needs destroying.
        record.mpEntries = static_cast<RenderObjectEntry*>(
            heap.Alloc(static_cast<uint64_t>(record.mEntryCapacity) * sizeof(RenderObjectEntry),
                       alignof(RenderObjectEntry)));
        if (record.mpEntries == nullptr) {
            record.mEntryCapacity = 0;
            ok = false;
        }
    }
    // The walk keeps what it builds in locals (the entries written could otherwise alias the
    // record for the compiler) and stores them once at its end.
    RenderObjectEntry* const entries = record.mpEntries;
    const int32_t capacity = record.mEntryCapacity;
    const uint32_t allOf = params.mAllOfMask;
    const uint32_t anyOf = params.mAnyOfMask;
    int32_t count = 0;
    int32_t lowestCounted = record.mLowestCountedLayer;
    RenderObjectInterface* postMaterial = nullptr;
    // The scene's objects in list order, through their records: the flags, layers and counts
    // tested here are the records' (one line an object, read in order), so that a steady frame
    // reads none of the objects scattered over the heap.
    RenderObjectRecord* const records = capacity > 0 ? scene.GetObjectRecords() : nullptr;
    for (int32_t i = 0; i < capacity; ++i) {
        RenderObjectRecord& objectRecord = records[i];
        const uint32_t flags = objectRecord.mFlags;
        if ((flags & allOf) != allOf || (anyOf != 0 && (flags & anyOf) == 0)) {
            continue;
        }
        RenderObjectInterface* const object = objectRecord.mpObject;
        if ((flags & RenderObjectInterface::eCategory_PostMaterial) != 0) {
            if (postMaterial == nullptr || object->mRenderLayer > postMaterial->mRenderLayer) {
                postMaterial = object;
            }
            continue;
        }
        RenderObjectEntry* entry = new (&entries[count++]) RenderObjectEntry();
        entry->mpObject = object;
        entry->mpRecord = &objectRecord;
        entry->mGatheredFlags = flags;
        if ((objectRecord.mSceneCountFlags & 0x4u) != 0) {
            lowestCounted = std::min<int32_t>(lowestCounted, objectRecord.mRenderLayer);
        }
    }
    record.mEntryCount = count;
    record.mGatheredFlagsStamp = scene.GetRenderFlagChangeCount();
    record.mbGatheredFlags = true;
    record.mLowestCountedLayer = lowestCounted;
    record.mpPostMaterial = postMaterial;
    if (!(scene.IsHidden() && !params.mbCreateViewsForHidden)) {
        ok = record.EnsureRenderScene(frame, params) != nullptr && ok;
    }
    return ok;
}

RenderScene* SceneRenderRecord::EnsureRenderScene(RenderFrame& frame, const SceneRenderParams& params) {
    if (mpRenderScene != nullptr || mpScene == nullptr) {
        return mpRenderScene;
    }
    // The scene's bone-matrix pool, on the frame's heap with its render scene.
    mpBoneMatrixPool = BoneMatrixPool::Create(frame.GetHeap());
    RenderSceneDescription description;
    description.mpScene = mpScene;
    description.mQualityLevel = params.mQualityLevel;
    description.mShadowMapSize = params.mShadowMapSize;
    description.mShadowMode = params.mShadowMode;
    description.mbDeferred = params.mbRenderSceneFlagA && GetSceneFlag(*mpScene, kKeyAfterEffectsEnabled);
    description.mbReflection =
        params.mbRenderSceneFlagB && GetSceneFlag(*mpScene, SceneLightingKeys::kReflectionEnabled);
    description.mbCameraCut = mLastCameraCutFrame >= frame.GetFrameNumber();
    mpRenderScene = frame.AddSceneRenderScene(description);
    if (mpRenderScene != nullptr) {
        mpRenderScene->SetName("%s", mpScene->GetName().c_str());
    }
    return mpRenderScene;
}

int32_t SceneRenderRecord::AssignView(LinearHeap& heap, RenderSceneView& view, uint32_t allOfMask) {
    const Camera* camera = view.GetCamera();
    // Most cameras exclude no agent: their objects skip the name lookup.
    const Camera* excluding = camera != nullptr && !camera->GetExcludeAgents().empty() ? camera : nullptr;
    // The first view of a list (nearly every list has only that one) takes its chunk from a
    // run of chunks taken from heap at once for the entries still to come; a list that has a
    // chunk already, or a run that finds no room, goes through RenderObjectViewListAdd.
    constexpr int32_t kChunkRun = 64;
    RenderObjectViewChunk* spare = nullptr;
    RenderObjectViewChunk* spareEnd = nullptr;
    // Nothing the loop calls changes the record: its entries are read once.
    RenderObjectEntry* const entries = mpEntries;
    const int32_t count = mEntryCount;
    // The flags gathered with the entries still hold when none of the scene's objects' flags
    // may have changed since: the loop then reads only the entries, not the objects scattered
    // over the heap (a large scene's no longer in the caches since gathering).
    const bool gathered =
        mbGatheredFlags && mpScene != nullptr && mGatheredFlagsStamp == mpScene->GetRenderFlagChangeCount();
    // Without culling hooks, the slots of an object that declared its culling queries idle
    // (they would give each slot the always-visible result) get that result here; every other
    // slot is marked on its entry as made without one.
    const RenderOcclusionResult* const whole =
        RenderHasCullingHooks() ? nullptr : &RenderAlwaysVisibleResult();
    int32_t taken = 0;
    for (int32_t i = 0; i < count; ++i) {
        // The objects' own test reads their flags, within their first 48 bytes.
        if (!gathered && i + 2 * kEntryPrefetchAhead < count) {
            RenderPrefetchBytes<48>(entries[i + 2 * kEntryPrefetchAhead].mpObject);
        }
        RenderObjectEntry& entry = entries[i];
        const bool flagsPass = gathered ? (entry.mGatheredFlags & allOfMask) == allOfMask
                                        : entry.mpObject->HasRenderFlags(allOfMask);
        if (!flagsPass || (excluding != nullptr && excluding->IsAgentExcluded(entry.mpObject->mName))) {
            continue;
        }
        if (entry.mViews.mpNewest == nullptr && spare == spareEnd) {
            const int32_t run = std::min(kChunkRun, count - i);
            spare = static_cast<RenderObjectViewChunk*>(heap.Alloc(
                static_cast<uint64_t>(run) * sizeof(RenderObjectViewChunk), alignof(RenderObjectViewChunk)));
            spareEnd = spare != nullptr ? spare + run : nullptr;
        }
        const RenderOcclusionResult* result =
            (entry.mIdleSteps & RenderObjectEntry::eIdle_PrepareJobsUnculled) != 0 ? whole : nullptr;
        if (entry.mViews.mpNewest == nullptr && spare != spareEnd) {
            // As RenderObjectViewListAdd writes a new chunk: the link and the one slot taken.
            RenderObjectViewChunk* chunk = spare++;
            chunk->mpOlder = nullptr;
            RenderObjectViewChunk::Slot* slot = new (&chunk->mSlots[0]) RenderObjectViewChunk::Slot();
            slot->mViewAndFlags = reinterpret_cast<uintptr_t>(&view);
            slot->mpObjectResult = result;
            entry.mViews.mpNewest = chunk;
            entry.mViews.mNewestCount = 1;
        } else if (!RenderObjectViewListAdd(heap, entry.mViews, view, result)) {
            break;
        }
        if (result == nullptr) {
            entry.mIdleSteps |= RenderObjectEntry::eSlotWithoutResult;
        }
        ++taken;
    }
    return taken;
}

void SceneRenderRecord::BeginFrameAll(GFXFrameContext& context) {
    RunEntriesPrefetched(mpEntries, mEntryCount, RenderObjectInterface::eFramePrefetch_Flags,
                         [&context](RenderObjectEntry& entry) { entry.mpObject->BeginFrame(context); });
}

void SceneRenderRecord::CollectJobsAll(RenderJobList& jobs, LinearHeap& heap, int32_t phase) {
    // Phase 0 brings every object's bounds up to date; phase 1 only those of objects outside
    // the main views, which the others declared in phase 0.
    const auto collect = [&](RenderObjectEntry& entry) {
        entry.mpObject->CollectJobs(jobs, heap, entry, phase);
    };
    if (phase == 0) {
        RunEntriesPrefetched(mpEntries, mEntryCount, RenderObjectInterface::eFramePrefetch_Bounds, collect);
        return;
    }
    // Any later phase a phase-0 declaration says nothing about runs every object.
    const uint32_t idle = phase == 1 ? RenderObjectEntry::eIdle_JobPhase1 : 0u;
    RunEntriesUnlessIdle(mpEntries, mEntryCount, idle, idle, collect);
}

void SceneRenderRecord::PrepareJobsAll(LinearHeap& heap) {
    const auto prepare = [&heap](RenderObjectEntry& entry) { entry.mpObject->PrepareJobs(heap, entry); };
    if (RenderHasCullingHooks()) {
        // The queries the records answer first, in entry order; an object they left nothing to
        // do is passed over.
        RenderCullEntriesFromRecords(mpEntries, mEntryCount, mpCamera);
        RunEntriesUnlessIdle(mpEntries, mEntryCount, RenderObjectEntry::eIdle_PrepareJobsCulled,
                             RenderObjectEntry::eIdle_PrepareJobsCulled, prepare);
        return;
    }
    // Without culling hooks an object that declared the step idle, and whose slots view
    // assignment all gave the always-visible result, has nothing left to do in it.
    RunEntriesUnlessIdle(mpEntries, mEntryCount,
                         RenderObjectEntry::eIdle_PrepareJobsUnculled | RenderObjectEntry::eSlotWithoutResult,
                         RenderObjectEntry::eIdle_PrepareJobsUnculled, prepare);
}

void SceneRenderRecord::PrepareFrameAll(RenderObjectFrameParams& params) {
    params.mpRenderScene = mpRenderScene;
    params.mpGlobalComputePass = mpGlobalComputePass;
    params.mpBoneMatrixPool = mpBoneMatrixPool;
    params.mpGBufferFlagsCache = mpGBufferFlagsCache;
    params.mpLightEnvironment = mpLightEnvironment;
    params.mLowestCountedLayer = mLowestCountedLayer;
    params.mbReflections = mbReflectionsOn;
    params.mbSceneBrush = mbBrushOn;
    MeshLineInstances::FillSceneLines(params, mpScene);
    // The draw set-up reads far more of each object, and through its pointers, than the light
    // steps: some forty lines, which in a large scene come from main memory, and one core has
    // only so many fetches in flight. So everything is started a few entries ahead: the
    // object's first line (the class pointer the calls below read) kFirst entries ahead, its
    // lines (PrefetchFrameData of the draw set-up) kWhole entries ahead, and what it reaches
    // through its pointers (PrefetchFrameDataDeep, reading the lines fetched before) kDeep
    // entries ahead. Four entries hold a few hundred lines: far less than the caches keep.
    constexpr int32_t kDeep = 4;
    constexpr int32_t kWhole = kDeep + 2;
    constexpr int32_t kFirst = kWhole + 2;
    constexpr RenderObjectInterface::FramePrefetch kStep = RenderObjectInterface::eFramePrefetch_DrawSetup;
    // An object the culling walk found in no view, and whose set-up would then change nothing
    // (as it declared), is passed over: neither fetched nor called.
    constexpr uint32_t kCulled =
        RenderObjectEntry::eIdle_DrawSetupWhenCulled | RenderObjectEntry::eCulledInEveryView;
    const int32_t count = mEntryCount;
    RenderObjectEntry* entries = mpEntries;
    // Whether each entry within kFirst of the current one runs, taken once as the entry comes
    // into reach (the culling walk, which sets the idle bits, is done by now).
    constexpr int32_t kRing = 16;
    static_assert(kRing > kFirst, "the ring holds every entry in reach");
    bool running[kRing] = {};
    const auto note = [&](int32_t k) {
        running[k & (kRing - 1)] = EntryRunsUnlessIdle(entries[k], kCulled, kCulled);
    };
    const auto runs = [&](int32_t k) { return running[k & (kRing - 1)]; };
    for (int32_t k = 0; k < std::min(kFirst, count); ++k) {
        note(k);
    }
    int32_t i = 0;
    // Far enough from the end, every stage runs without bound checks.
    for (; i + kFirst < count; ++i) {
        note(i + kFirst);
        if (runs(i + kFirst)) {
            PrefetchEntryObject(entries[i + kFirst]);
        }
        if (runs(i + kWhole)) {
            PrefetchEntryFrameData(entries[i + kWhole], kStep);
        }
        if (runs(i + kDeep)) {
            entries[i + kDeep].mpObject->PrefetchFrameDataDeep();
        }
        if (runs(i)) {
            params.mEntryIndex = i;
            entries[i].mpObject->PrepareFrame(entries[i].mViews, params);
        }
    }
    for (; i < count; ++i) {
        if (i + kWhole < count && runs(i + kWhole)) {
            PrefetchEntryFrameData(entries[i + kWhole], kStep);
        }
        if (i + kDeep < count && runs(i + kDeep)) {
            entries[i + kDeep].mpObject->PrefetchFrameDataDeep();
        }
        if (runs(i)) {
            params.mEntryIndex = i;
            entries[i].mpObject->PrepareFrame(entries[i].mViews, params);
        }
    }
}

void SceneRenderRecord::ClearViewLists() {
    for (int32_t i = 0; i < mEntryCount; ++i) {
        mpEntries[i].mViews = RenderObjectViewList();
    }
}

bool RenderObjectViewListAdd(LinearHeap& heap, RenderObjectViewList& list, RenderSceneView& view,
                             const RenderOcclusionResult* result) {
    RenderObjectViewChunk* chunk = list.mpNewest;
    int32_t used = list.UsedSlots(chunk);
    if (chunk == nullptr || used >= RenderObjectViewChunk::kSlotCount) {
        void* memory = heap.Alloc(sizeof(RenderObjectViewChunk), alignof(RenderObjectViewChunk));
        if (memory == nullptr) {
            return false;
        }
        // Only the link and the slots as they are taken are written: a slot past the list's
        // count is never read, and leaving the new chunk's later lines alone keeps an object
        // shown by one view at one line of its list.
        auto* fresh = static_cast<RenderObjectViewChunk*>(memory);
        fresh->mpOlder = chunk;
        list.mpNewest = chunk = fresh;
        used = 0;
    }
    RenderObjectViewChunk::Slot* slot = new (&chunk->mSlots[used]) RenderObjectViewChunk::Slot();
    slot->mViewAndFlags = reinterpret_cast<uintptr_t>(&view);
    slot->mpObjectResult = result;
    list.mNewestCount = used + 1;
    return true;
}

int32_t RenderObjectViewListCount(const RenderObjectViewList& list) {
    int32_t count = 0;
    for (const RenderObjectViewChunk* chunk = list.mpNewest; chunk != nullptr; chunk = chunk->mpOlder) {
        count += list.UsedSlots(chunk);
    }
    return count;
}

void RenderSortSceneRecords(SceneRenderRecord* records, int32_t count) {
    if (count <= kInsertionRun) {
        InsertionSortRecords(records, count);
        return;
    }
    ScratchBuffer scratch;
    const int64_t bytes = static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(SceneRenderRecord));
    auto* temporary = bytes <= 0x7FFFFFFF ? static_cast<SceneRenderRecord*>(scratch.Alloc(
                                                static_cast<int32_t>(bytes), alignof(SceneRenderRecord)))
                                          : nullptr;
    if (temporary == nullptr) {
        InsertionSortRecords(records, count);
        return;
    }
    for (int32_t begin = 0; begin < count; begin += kInsertionRun) {
        InsertionSortRecords(records + begin, std::min(kInsertionRun, count - begin));
    }
    SceneRenderRecord* from = records;
    SceneRenderRecord* to = temporary;
    for (int64_t width = kInsertionRun; width < count; width *= 2) {
        for (int64_t begin = 0; begin < count; begin += 2 * width) {
            const int64_t middle = std::min<int64_t>(begin + width, count);
            const int64_t end = std::min<int64_t>(begin + 2 * width, count);
            MergeRecordRuns(from, to, static_cast<int32_t>(begin), static_cast<int32_t>(middle),
                            static_cast<int32_t>(end));
        }
        std::swap(from, to);
    }
    if (from != records) {
        std::memcpy(static_cast<void*>(records), from,
                    static_cast<size_t>(count) * sizeof(SceneRenderRecord));
    }
}
