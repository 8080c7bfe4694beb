// SceneRenderRecord: what frame building gathers for one scene in one frame: its camera, its
// render scene and main view, and one RenderObjectEntry per render object whose flags pass the
// frame's masks, each with the list of views that show it. The per-frame operations of every
// render object (BeginFrame, both job phases, PrepareJobs, PrepareFrame) are driven through the
// records, in entry order. SceneRenderParams are the masks and flags the frame gathers with.
//
// Invariants: mEntryCount <= mEntryCapacity (the scene's render-object count at gathering);
// entries[0 .. mEntryCount) are the taken objects in the scene's list order; a post material
// is never an entry. An entry's view list holds each view at most once per assignment call.
//
// Lifetime: records, entries and view chunks live for one frame (the record array on a
// scratch buffer, the rest on the frame-building heap); the render scene and views live on the
// render frame's heap. Threads: main thread only.
#pragma once

#include "Core/Symbol.h"
#include "GameEngine/Render/RenderObjectInterface.h"

#include <cstdint>

class Camera;
class GBufferFlagsCache;
class GFXFrameContext;
class LightManager;
struct LightFrameContext;
class LinearHeap;
class RenderFrame;
class RenderJobList;
class RenderPass;
class RenderScene;
class RenderSceneView;
class Scene;

// What the frame gives the gathering of one scene.
struct SceneRenderParams {
    int32_t mQualityLevel = 0;
    // An object is taken when (flags & all-of) == all-of and, with a non-zero any-of, flags
    // share a bit with any-of (flags: category word & environment mask). 0x70000: visible,
    // forced visible for shadows or for global illumination.
    uint32_t mAnyOfMask = 0x70000;
    uint32_t mAllOfMask = 0;
    int32_t mShadowMapSize = 0;
    int32_t mShadowMode = 0;
    bool mbCreateViewsForHidden = false;
    // ANDed with the scene's "After Effects Enabled" (deferred) and "LightEnv Reflection
    // Enabled" (reflections) for its render scene.
    bool mbRenderSceneFlagA = true;
    bool mbRenderSceneFlagB = true;
    bool mbReflections = true;

    // What the hidden scenes are gathered with: these masks and flags, with quality level,
    // shadow-map size and shadow mode 0.
    SceneRenderParams ForHiddenScenes() const {
        SceneRenderParams hidden = *this;
        hidden.mQualityLevel = 0;
        hidden.mShadowMapSize = 0;
        hidden.mShadowMode = 0;
        return hidden;
    }
};

struct SceneRenderRecord {
    // The gathered object that is the visible-flag test of view assignment.
    static constexpr uint32_t kVisibleMask = RenderObjectInterface::eRenderFlag_Visible;
    // The lowest counted layer when no gathered object is counted in scene count 2.
    static constexpr int32_t kNoCountedLayer = 0x7FFF;

    Scene* mpScene = nullptr;
    Camera* mpCamera = nullptr;
    LightManager* mpLightManager = nullptr;
    // The scene view's light record of the frame (frame heap), or null.
    LightFrameContext* mpLightEnvironment = nullptr;
    Symbol mSceneName;
    void* mpBoneMatrixPool = nullptr;
    GBufferFlagsCache* mpGBufferFlagsCache = nullptr;
    RenderScene* mpRenderScene = nullptr;
    RenderSceneView* mpMainView = nullptr;
    RenderSceneView* mpFirstView = nullptr;
    RenderPass* mpGlobalComputePass = nullptr;
    RenderObjectEntry* mpEntries = nullptr;
    // The gathered post material with the highest render layer (the first on ties).
    RenderObjectInterface* mpPostMaterial = nullptr;
    int32_t mLastCameraCutFrame = -1;
    int32_t mRenderLayer = 0;
    int32_t mLowestCountedLayer = kNoCountedLayer;
    int32_t mEntryCapacity = 0;
    int32_t mEntryCount = 0;
    // The scene's Scene::GetRenderFlagChangeCount when Init gathered the entries with
    // their flags (mGatheredFlags); without entries gathered by Init, view assignment reads
    // the objects' own flags.
    uint64_t mGatheredFlagsStamp = 0;
    bool mbGatheredFlags = false;
    bool mbFullPipeline = false;
    bool mbPostEffectsOn = false;
    bool mbReflectionsOn = false;
    // The brush test, read once here for every object of the scene: render feature "brush" on
    // and "FX Brush Outline Enable" or "FX Brush DOF Enable" set on the scene agent.
    bool mbBrushOn = false;

    // Gathers scene into record: camera, layer, flags, the entries (on heap, the frame-building
    // heap) and, unless the scene is hidden and params create no views for hidden scenes, its
    // render scene on frame. False when heap ran out (the record then has no entries).
    static bool Init(SceneRenderRecord& record, RenderFrame& frame, LinearHeap& heap, Scene& scene,
                     const SceneRenderParams& params);
    // The record's render scene, made (as Init does) when it has none; null when the frame's
    // heap ran out.
    RenderScene* EnsureRenderScene(RenderFrame& frame, const SceneRenderParams& params);
    // Adds view to the view list of every entry whose object has every bit of allOfMask (in both
    // its category word and its environment mask) and whose name the view's camera does not
    // exclude. The flags are the entries' gathered ones while no object's flags changed since
    // gathering, the objects' own otherwise. Returns how many entries took it; stops (false through
    // the count not reaching them) when heap ran out.
    int32_t AssignView(LinearHeap& heap, RenderSceneView& view, uint32_t allOfMask);
    // The per-frame operations of every entry's object, in entry order.
    void BeginFrameAll(GFXFrameContext& context);
    void CollectJobsAll(RenderJobList& jobs, LinearHeap& heap, int32_t phase);
    void PrepareJobsAll(LinearHeap& heap);
    // params: filled from the frame; the record's own fields and each entry's index are set
    // here. An entry culled in every view whose object declared its set-up idle then is passed
    // over (RenderObjectEntry::eIdle_DrawSetupWhenCulled).
    void PrepareFrameAll(RenderObjectFrameParams& params);
    void ClearViewLists();

    // Whether the scene's agent sets a bool property (false without a scene agent or key).
    static bool GetSceneFlag(Scene& scene, const Symbol& key);
};

// Appends view to the entry's view list (a new chunk of four on heap when the newest is
// full), its slot holding result as the object's culling result. False when heap ran out.
bool RenderObjectViewListAdd(LinearHeap& heap, RenderObjectViewList& list, RenderSceneView& view,
                             const RenderOcclusionResult* result = nullptr);
// The number of views in a list: the slots RenderObjectViewListForEach visits.
int32_t RenderObjectViewListCount(const RenderObjectViewList& list);

// Sorts records by render layer, ascending, keeping the order of equal layers: insertion sort
// up to 32 records; beyond that runs of 32 insertion-sorted, then merged through a temporary
// array (the thread's scratch area, or the heap when that is too small); without a temporary
// array, one insertion sort over all of them.
void RenderSortSceneRecords(SceneRenderRecord* records, int32_t count);
