// DeferredShadowFrame: the deferred shadows of the older light model (LightInstance) for one
// scene view in one frame. Build walks the scene's switched-on shadowing lights: it fits a light
// camera per shadow map (one per caster for directional and point shadow lights, one per cascade
// for cascaded scene shadows), packs the maps into shared pages (or dedicated targets at the
// highest quality), makes a shadow view per map that the casters are listed for, and starts one
// job per caster (or projected light) that works out which cells of the screen grid the shadow
// can darken. The result is two lists of DeferredShadowLight entries: shadow maps and projected
// shadow lights (list 0), projected colour lights (list 1). CreateApplyPasses gives each entry
// its apply pass (and attaches its shadow view before it), and Apply, once the view's passes
// exist, waits for the jobs and draws each entry over the grid cells its shadow reaches, limited
// by the stencil to the pixels of the light sets the light belongs to.
//
// Jobs: every job of a frame waits on one trigger job. Build completes the trigger (releasing
// them all at once, after every record they read was written) when it made an entry, and cancels
// it otherwise: cancelled jobs never run, and the frame then finishes its own queued jobs on its
// counter, which balances it (jobs of other frames and views are not touched).
//
// Invariants: the lists keep creation order; an entry's grid result, shadow view and camera live
// on the frame heap as long as the frame. The trigger is complete (or cancelled) whenever Build
// has returned. Every job queued on mJobCounter finishes it exactly once: by running, or through
// the frame's balancing after a cancelled trigger.
//
// Lifetime: one per frame, made empty by the frame builder (on the frame-building heap, whose
// reset destroys it) and filled by Build; its records live on the render frame's heap. The
// destructor waits for the frame's jobs (through the counter).
// Threads: the main thread; the jobs run on job-scheduler workers and touch only their own job
// data, their result (under its lock) and the counters.
#pragma once

#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector3.h"
#include "Render/Effects/Binding/RenderJobCounter.h"
#include "Render/Lighting/Shadows/ShadowPageCache.h"
#include "Render/Lighting/Shadows/ShadowViewList.h"

#include <cstdint>

class Camera;
struct K4EffectCacheEffect;
struct JobWorker;
struct DeferredShadowApplyContext;
class GFXFrameContext;
class K4Texture;
class LightInstance;
class LinearHeap;
class RenderFrame;
class RenderPass;
class RenderScene;
class RenderSceneView;
class RenderTargetRegistry;
class Scene;
class ShadowGrid;
class ShadowGridResult;
class ShadowReceiverGrid;
class Job;
struct SceneFullPipelineInputs;
struct SceneRenderRecord;

struct DeferredShadowLight {
    DeferredShadowLight* mpPrev = nullptr;
    DeferredShadowLight* mpNext = nullptr;
    // 0 for shadow maps and projected shadow lights, 1 for projected colour lights.
    int32_t mListIndex = 0;
    K4EffectCacheEffect* mpEffect = nullptr;
    // The view that draws the casters into the shadow map; null for projected lights.
    RenderSceneView* mpShadowView = nullptr;
    // "Apply Deferred Light <name>", or the view's light pass for list 1.
    RenderPass* mpApplyPass = nullptr;
    ShadowMapAllocation mShadowMap;
    uint32_t mApplyState[3] = {};
    // The apply draw's sort key (a stencil-clearing draw takes the next one).
    uint64_t mSortKey = 1;
    K4Texture* mpTexture = nullptr;
    // World to shadow-map (or projected-texture) space.
    Matrix4 mShadowMatrix;
    Vector3 mLightDirection;
    // The map's edge in texels, or the projected texture's width.
    int32_t mShadowMapSize = 0;
    // The projected depth of the light's shadow distance (cascades); not above 0: no limit.
    float mMaxShadowDepth = -1.0f;
    // 1 for projected colour lights blending by their texture (alpha modes 6, 13, 14).
    float mProjectedBlend = 0.0f;
    LightInstance* mpLight = nullptr;
    ShadowGridResult* mpGridResult = nullptr;
    // The view-depth range the entry applies in.
    float mNearDepth = 0.0f;
    float mFarDepth = 0.0f;
    // A stencil-clearing draw follows the apply draw (cascades beyond the nearest).
    bool mbStencilPass = false;
};

struct DeferredShadowLightList {
    uint32_t mCount = 0;
    DeferredShadowLight* mpFirst = nullptr;
    DeferredShadowLight* mpLast = nullptr;

    void Append(DeferredShadowLight* entry);
};

class DeferredShadowFrame {
public:
    static constexpr int32_t kGridColumns = 20;
    static constexpr int32_t kGridRows = 10;
    // The render-target registry's format of shadow maps.
    static constexpr int32_t kShadowMapFormat = 29;
    // The stencil bit of the pixels a light applies to.
    static constexpr uint32_t kLightStencilBit = 128;
    // Variant feature of the apply programs with the scene's "FX Sharp Shadows Enabled".
    static constexpr uint32_t kSharpShadowsVariant = 0x200000;

    DeferredShadowFrame() = default;
    DeferredShadowFrame(const DeferredShadowFrame&) = delete;
    DeferredShadowFrame& operator=(const DeferredShadowFrame&) = delete;

    // Whether a frame asks for the older model's deferred shadows: lighting version 0, a shadow
    // quality, and device flag bit 0x20 (with bit 0x4 as well above quality level 0).
    static bool IsRequested(int32_t lightingVersion, int32_t shadowQuality, int32_t qualityLevel,
                            uint32_t deviceFlags);

    // Builds the entries of the lights of record's scene for view (record's camera, entries and
    // render frame; registry the frame's). True when at least one entry exists: the frame
    // then keeps the view and the caller creates the apply passes and applies. False without a
    // camera, when called twice, or when no light made an entry.
    bool Build(SceneRenderRecord& record, RenderSceneView& view, RenderTargetRegistry& registry);
    // Attaches the shadow views of list (0 or 1) and creates their apply passes in the frame's
    // view: list 0 into the deferred shadow target when occlusionTarget (after a "Clear
    // occlusion" pass made once per frame), else into the HDR back buffer, each entry a pass of
    // its own; list 1 into the view's light pass (pass 10). Nothing without a view.
    void CreateApplyPasses(RenderTargetRegistry& registry, int32_t list, bool occlusionTarget);
    // Waits for the frame's shadow-grid jobs and draws every used entry into its apply pass;
    // entries with nothing to draw have their shadow views switched off. With occlusionTarget
    // the "Clear occlusion" pass runs only when no entry of list 0 was drawn.
    void Apply(RenderTargetRegistry& registry, bool occlusionTarget);

    // The frame builder's pass-sequence hooks: Build for the inputs' record and main view, and
    // the apply passes of list (0: into the deferred shadow target when the inputs' quality
    // level is below 3; 1).
    static bool ScheduleForPipeline(const SceneFullPipelineInputs& inputs);
    static void AddPassesForPipeline(const SceneFullPipelineInputs& inputs, RenderSceneView& mainView,
                                     int32_t list);

    const DeferredShadowLightList& GetList(int32_t list) const { return list == 1 ? mColorLights : mLights; }
    RenderSceneView* GetView() const { return mpView; }
    RenderPass* GetClearPass() const { return mpClearPass; }
    const ShadowGrid* GetGrid() const { return mpGrid; }
    const ShadowPageCache* GetPageCache() const { return mpPageCache; }
    RenderJobCounter& GetJobCounter() { return mJobCounter; }
    // The shadow views the object of the record's entry index is to be drawn into (which the
    // entry's own view list holds too); null for an index out of range or before Build.
    const ShadowViewList* GetCasterShadowViews(int32_t entry) const;
    // Apply draws counted per list.
    int32_t GetDrawCount(int32_t list) const { return mDrawCounts[list == 1 ? 1 : 0]; }
    // Shadow-grid jobs queued by any frame and not yet finished (run, or balanced by their frame).
    static int32_t GetPendingJobCount();
    // Shadow-grid jobs a job worker ran since the process started (any thread may read it): lets
    // a run check that its grids were worked out off the main thread.
    static uint32_t GetWorkerRunCount();

    // --- What the light steps and the jobs use (DeferredShadowFrame.cpp) ---
    struct CasterList {
        const int32_t* mpIndices = nullptr;
        int32_t mCount = 0;
    };

private:
    // Directional and point shadow lights: a shadow map per caster, seen along the light's
    // direction (or from the light's position, for a point light).
    void AddObjectShadows(LightInstance& light, const CasterList& casters, bool dedicated, bool pointLight);
    void AddCascadedLight(LightInstance& light, const CasterList& casters, int32_t cascades, float distance,
                          bool dedicated);
    void AddProjectedLight(LightInstance& light, bool color);
    // The record's entries that cast shadows for light, into indices (room for every entry).
    CasterList CollectCasters(LightInstance& light, int32_t* indices);
    ShadowReceiverGrid* BuildReceivers(LightInstance& light);
    ShadowGridResult* NewGridResult(const ShadowReceiverGrid& receivers, const Vector3& direction);
    DeferredShadowLight* NewEntry(LightInstance& light, K4EffectCacheEffect* effect);
    void SubmitCasterJob(const Vector3& centre, const Vector3 corners[8], ShadowGridResult* result);
    void SubmitProjectedLightJob(LightInstance& light, float coneAngle, ShadowGridResult* result);
    void SubmitJob(void (*function)(void*, JobWorker*), void* data);
    void SetShadowMatrix(DeferredShadowLight& entry, Camera& camera, int32_t size) const;
    RenderSceneView* CreateShadowView(DeferredShadowLight& entry, Camera& camera, int32_t size,
                                      float minDepth, float maxDepth, const char* name, bool dedicated);
    void ListShadowView(int32_t entry, RenderSceneView* view);
    K4EffectCacheEffect* ShadowEffect(int32_t effectType) const;
    // Apply's helpers (DeferredShadowApply.cpp).
    // previous: the light of the last entry applied, whose stencil marks still stand.
    void ApplyEntry(DeferredShadowLight& entry, const DeferredShadowApplyContext& apply,
                    LightInstance*& previous);
    // The light's marks, drawn into pass with the sort key of the apply draw that follows them
    // (recorded first, so they run right before it even where lights share a pass).
    void MarkLightStencil(RenderPass& pass, LightInstance& light, float maxShadowDepth, uint64_t sortKey,
                          const DeferredShadowApplyContext& apply);

    int32_t mQualityKey = -1;
    RenderSceneView* mpView = nullptr;
    RenderPass* mpClearPass = nullptr;
    ShadowGrid* mpGrid = nullptr;
    ShadowPageCache* mpPageCache = nullptr;
    DeferredShadowLightList mLights;
    DeferredShadowLightList mColorLights;
    RenderJobCounter mJobCounter;

    // What Build was given, for the steps after it.
    SceneRenderRecord* mpRecord = nullptr;
    Scene* mpScene = nullptr;
    Camera* mpCamera = nullptr;
    RenderTargetRegistry* mpRegistry = nullptr;
    LinearHeap* mpHeap = nullptr;
    GFXFrameContext* mpContext = nullptr;
    RenderFrame* mpFrame = nullptr;
    RenderScene* mpRenderScene = nullptr;
    // One shadow view list per entry of the record.
    ShadowViewList* mpCasterViews = nullptr;
    int32_t mCasterViewCount = 0;
    // The trigger the jobs of this frame wait on, while Build runs.
    Job* mpTrigger = nullptr;
    // Jobs this frame queued, for the balancing after a cancelled trigger.
    int32_t mQueuedJobs = 0;
    int32_t mQualityLevel = 0;
    int32_t mDrawCounts[2] = {0, 0};
    bool mbBuilt = false;
};
