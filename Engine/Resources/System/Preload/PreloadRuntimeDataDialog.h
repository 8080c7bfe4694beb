// PreloadPackage::RuntimeDataDialog: the preload package of one dialog (a "preloadpackagertd"
// resource, made by the content tools; the engine reads it and never writes it). It lists, per
// dialog node, the resources the node's playback uses with the times after the node's start at
// which each is first and last used (ordered by first use), and for nodes without a list of
// their own the node whose list covers them and where they start in it. When a node starts, the
// resources it needs within a time window are submitted with delays that follow their first use
// (PreloadFromNode); scripts submit every resource at once (PreloadAll).
//
// Stored form: mDialogResourceVectors, then mStartNodeOffsets, through the default serializer.
// Besides them the package keeps its own resource name (set by operation 22), its cache record
// (stored by 72, cleared by 73) and a count of the jobs working on it; a copy starts with no
// jobs.
//
// A ring of the five nodes most recently queued (for any package, most recent first) makes a
// node queued again before five others were a no-op; it lives for the whole run.
//
// Threads: PreloadFromNode, PreloadAll and the ring belong to the main thread; a submission
// that is not synchronous runs in a job, holding a lock on the package's cache record.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/PlainDataDescriptions.h"
#include "Meta/Types/PreloadDescriptions.h"
#include "Resources/System/Preload/PreloadPackage.h"

#include <atomic>
#include <cstdint>

class HandleObjectInfo;

namespace PreloadPackage {

class RuntimeDataDialog {
public:
    using DialogResourceInfo = ::PreloadDialogResourceInfo;
    using DlgObjIdAndResourceVector = ::PreloadDlgObjIdAndResourceVector;
    using DlgObjIdAndStartNodeOffset = ::PreloadDlgObjIdAndStartNodeOffset;

    // The ring of recently queued nodes holds this many.
    static constexpr int32_t kRecentNodeCount = 5;

    RuntimeDataDialog() = default;
    RuntimeDataDialog(const RuntimeDataDialog& source);
    RuntimeDataDialog& operator=(const RuntimeDataDialog& source);
    ~RuntimeDataDialog() = default;

    static const char* GetFileSuffix() { return kDialogFileSuffix; }

    // A node starts: its own vector is tried first (from the node, start time 0); when the node
    // has none but a start-node offset (the first entry naming it), the covering node's vector
    // from the offset's start time, its minimum duration added to the window.
    void PreloadFromNode(const DlgObjID& node, float timeBase, float window, int32_t priorityBias,
                         bool unused, bool synchronous, bool sceneSettings);
    // Schedules one request; false when the vector node has no vector. A started node among the
    // recent ones is accepted without work.
    bool QueuePreload(const DialogPreloadRequest& request);
    // The submission of one request (QueuePreload's body) with the batch settings chosen.
    void SubmitPreload(const DialogPreloadRequest& request, const BatchSettings& settings) const;
    // Every resource of every vector whose class is registered, in one batch with the loader's
    // defaults (no quality or visibility test); with wait, waited for.
    void PreloadAll(bool wait, bool immediate) const;

    // The vector of node (the first entry naming it), or null.
    const DlgObjIdAndResourceVector* FindVector(const DlgObjID& node) const;
    // The start-node offset of node (the first entry naming it), or null.
    const DlgObjIdAndStartNodeOffset* FindStartNodeOffset(const DlgObjID& node) const;

    const String& GetName() const { return mName; }
    void SetName(const String& name) { mName = name; }
    // The Symbol of the name: the name's own, or (for a package the cache loaded and nothing
    // named) its cache record's, which is the same.
    Symbol GetNameSymbol() const;
    HandleObjectInfo* GetCacheRecord() const { return mpCacheRecord; }
    int32_t GetJobCount() const { return mJobCount.load(); }

    // The ring of recent nodes, most recent first (main thread); Reset empties it (tests).
    static int32_t GetRecentNodes(DlgObjID* out, int32_t capacity);
    static void ResetRecentNodes();

    DCArray<DlgObjIdAndResourceVector> mDialogResourceVectors;
    DCArray<DlgObjIdAndStartNodeOffset> mStartNodeOffsets;

    static int32_t MetaSetName(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);
    static int32_t MetaAddToCache(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);
    static int32_t MetaRemoveFromCache(void* object, MetaClassDescription* description,
                                       MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<RuntimeDataDialog>& meta);

private:
    friend class DialogSubmission;

    // Jobs working on this package; never copied.
    mutable std::atomic<int32_t> mJobCount{0};
    String mName;
    HandleObjectInfo* mpCacheRecord = nullptr;
};

// The handle of the package named name (a plain-name address, class RuntimeDataDialog); nothing
// is loaded.
Handle<RuntimeDataDialog> GetDialogHandle(const Symbol& name);

} // namespace PreloadPackage

ENGINE_TYPE_NAME(PreloadPackage::RuntimeDataDialog);
