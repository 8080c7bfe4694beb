// PreloadPackage: what the two preload package resources share. A package lists the resources a
// scene ("preloadpackagerts", RuntimeDataScene) or a dialog ("preloadpackagertd",
// RuntimeDataDialog) will need, so that they can be loaded in the background before they are
// used; this header holds the names of the package files, the low-end switch that selects their
// "_lowend" variants, the options of a scene preload and of a dialog preload, the settings a
// load batch is made with, the services of the layers above (installed at start-up), and the
// preload request queue.
//
// The preload request queue holds the package submissions that were handed to a job and have
// not started yet. Emptying it (a scene switch or a scene removal) drops them: their jobs end
// without submitting anything. Loads already given to the asynchronous loader go on.
//
// Threads: the low-end flag, the names and the hooks are used from the main thread; submissions
// run on the main thread or on a job-scheduler worker, and the queue has a lock of its own.
#pragma once

#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/Map.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Types/PreloadDescriptions.h"
#include "Resources/Locations/ResourceAddress.h"

#include <cstdint>

class HandleObjectInfo;

namespace PreloadPackage {

// --- The low-end switch and the package names ---

inline constexpr const char kLowEndSuffix[] = "_lowend";
inline constexpr const char kSceneFileSuffix[] = "preloadpackagerts";
inline constexpr const char kDialogFileSuffix[] = "preloadpackagertd";

// The switch is off at start; only the script call that enables low-quality preloading sets it.
void SetLowEndPacks(bool lowEnd);
bool GetLowEndPacks();

// name, then "_lowend" when lowEnd is true.
String AppendLowEndSuffix(const String& name, bool lowEnd);
// The scene's package: the scene name, "_lowend" when the switch is on or forceLowEnd, then ".",
// then "preloadpackagerts". The Symbol forms continue the name's hash over the appended text,
// which gives the Symbol of the joined name.
String GetSceneFileName(const String& sceneName, bool forceLowEnd);
Symbol GetSceneFileSymbol(const Symbol& sceneName, bool forceLowEnd);
// The same for a dialog's package ("preloadpackagertd").
String GetDialogFileName(const String& dialogName, bool forceLowEnd);
Symbol GetDialogFileSymbol(const Symbol& dialogName, bool forceLowEnd);

// --- Load batches ---

// What a load batch is made with: the preload clock its times count on and the time on that
// clock from which its delays count.
struct BatchSettings {
    int32_t mClockId = 0;
    float mfTimeBase = 0.0f;
};
// The loader's defaults: the resource cache's own preload clock, at its current time (any
// thread).
BatchSettings GetDefaultBatchSettings();

// --- Options ---

// A scene preload. Scene opening passes delay 0, bias -1 and visible-only set.
struct PreloadOptions {
    // Seconds from the batch's time base at which the resources are wanted.
    float mfDelay = 0.0f;
    // How many further preload batches the resources stay loaded for.
    int32_t mPriorityBias = 0;
    // Submit on the calling thread instead of in a job.
    bool mbRunNow = false;
    // Submit on the calling thread and wait until everything has loaded.
    bool mbWait = false;
    // Skip the keys that do not belong to something visible.
    bool mbVisibleOnly = false;
    // Keys named here (by resource name) are not submitted; null for none. Read during the
    // call only: a submission in a job holds its own copy of the names.
    const Map<Symbol, HandleBase>* mpSkipMap = nullptr;
};

// A dialog preload from a node.
struct DialogPreloadRequest {
    // The node whose resource vector is read.
    DlgObjID mVectorNode;
    // The node that starts (the one the ring of recent nodes remembers).
    DlgObjID mStartedNode;
    // Seconds added to every delay.
    float mfTimeBase = 0.0f;
    // Seconds of the vector's timeline after the start to load; 0 or less: no limit.
    float mfWindow = 0.0f;
    // The time within the vector's timeline at which the started node begins.
    float mfStartTime = 0.0f;
    int32_t mPriorityBias = 0;
    // The vector is the started node's own (a request through a start-node offset is not).
    bool mbFromNode = false;
    // Handed on by the callers; nothing reads it.
    bool mbUnused = false;
    // Submit and wait on the calling thread.
    bool mbSynchronous = false;
    // Take the batch settings of the bottom visible scene, and give the loads their end times.
    bool mbSceneSettings = false;
};

// --- Services of the layers above ---

struct Hooks {
    // The current render quality level (0 to 4); -1 without a render configuration.
    int32_t (*mpGetQualityLevel)() = nullptr;
    // Hands the current frame to the render thread, waits until it has drawn every frame in
    // flight and lets it go on (main thread).
    void (*mpParkRenderThread)() = nullptr;
    // The bottom visible scene's preload settings; false when there is no such scene.
    bool (*mpGetSceneBatchSettings)(BatchSettings& out) = nullptr;
    // Where the submissions add their loads (any thread); the loader's AddToBatch when unset.
    void (*mpAddToBatch)(AsyncLoadManager::Batch* batch, const ResourceAddress& address,
                         MetaClassDescription* type, const AsyncLoadRequest& request) = nullptr;
};
void SetHooks(const Hooks& hooks);
const Hooks& GetHooks();
// The hooked quality level; -1 without the hook.
int32_t GetQualityLevel();
// Adds one load of the resource named name (a plain-name address) through the hook.
void AddToBatch(AsyncLoadManager::Batch* batch, const Symbol& name, MetaClassDescription* type,
                const AsyncLoadRequest& request);

// --- The preload request queue ---

// One submission handed to a job. The job runs Submit unless the queue was emptied before the
// job started; the record is deleted once the job has ended, whether it ran or was cancelled.
// The record keeps the package's cache record locked (a lock and a reference) meanwhile.
class QueuedSubmission {
public:
    explicit QueuedSubmission(HandleObjectInfo* package);
    virtual ~QueuedSubmission();
    QueuedSubmission(const QueuedSubmission&) = delete;
    QueuedSubmission& operator=(const QueuedSubmission&) = delete;

    // Runs on a worker.
    virtual void Submit() = 0;

private:
    friend void QueueSubmission(QueuedSubmission* submission);
    friend void EmptyPreloadQueue();
    friend int32_t GetQueuedSubmissionCount();
    struct Waiter;

    HandleBase mhPackage;
    QueuedSubmission* mpNextQueued = nullptr;
    QueuedSubmission* mpPreviousQueued = nullptr;
    bool mbQueued = false;
};

// Takes submission over, puts it in the queue and submits its job: a GenericJob of class 1
// with priority 0 and the current frame time as its order time, whose handle is released at
// once. Without a job scheduler the submission runs here.
void QueueSubmission(QueuedSubmission* submission);
// Drops every queued submission that has not started (main thread).
void EmptyPreloadQueue();
// Submissions queued and not started (for tests and diagnostics).
int32_t GetQueuedSubmissionCount();
// Submissions whose jobs have not ended (for tests and shut-down checks).
int32_t GetLiveSubmissionCount();
// Empties the queue and waits until every submission's job has ended (shut-down, before the
// loader goes; main thread).
void DrainSubmissions();

// Builds the descriptions of the package classes and the records they hold (start-up).
void RegisterTypes();

} // namespace PreloadPackage
