/*
 * Prepares a frame's deferred shadows: each lit light that casts or projects becomes one or more
 * entries holding a matrix, a render state and a screen range, with a shadow view where a map is
 * needed. Build runs once and must come first; the passes and the apply draws are made from its
 * lists afterwards. Jobs work out which grid cells a shadow can reach, and a trigger holds them
 * back until every light has been handled. The job counter ties both halves together, because the
 * results may be read only once it is balanced. Records, results and cameras come from the view's
 * heap.
 */
#include "GameEngine/Lighting/Shadows/DeferredShadowFrame.h"

#include "Core/Job/Job.h"
#include "Core/Job/JobScheduler.h"
#include "Core/Math/MathConstants.h"
#include "Core/Math/Transform.h"
#include "Core/Memory/LinearHeap.h"
#include "Core/Memory/ScratchBuffer.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"
#include "GameEngine/Lighting/SceneLightRegistry.h"
#include "GameEngine/Lighting/Shadows/ShadowCameraFit.h"
#include "GameEngine/Lighting/Shadows/ShadowCameras.h"
#include "GameEngine/Render/FrameBuild/SceneRenderRecord.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/Graph/SceneFullPipeline.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderDraw.h"
#include "Render/Lighting/Shadows/DeferredShadowMath.h"
#include "Render/Lighting/Shadows/ShadowGrid.h"
#include "Render/Materials/BlendMode.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace {

// Shadow-grid jobs queued and not finished, over every frame.
std::atomic<int32_t> gPendingShadowGridJobs{0};
// Executions on job workers (a job run where it is queued passes no worker).
std::atomic<uint32_t> gShadowGridWorkerRuns{0};

// The job every shadow-grid job of a frame waits on; it never runs: the frame completes or
// cancels it. It lives on the frame heap, so it is static to the scheduler.
class ShadowGridTrigger final : public Job {
public:
    // Returns no follow-up job. The trigger exists only as something other jobs can depend on.
    Job* Execute(JobWorker*) override { return nullptr; }
    void* GetResult() override { return nullptr; }
};

// The job keeps its own copy of the bounds, since the caller's are locals that are gone by the
// time a worker runs.
struct ShadowCasterJobData {
    Vector3 mCentre;
    Vector3 mCorners[8];
    // Jobs of a cascaded light all point at one result, while the jobs of an object shadow each
    // have their own.
    ShadowGridResult* mpResult = nullptr;
    RenderJobCounter* mpCounter = nullptr;
};

struct ProjectedLightJobData {
    Transform mTransform;
    float mConeAngle = 0.0f;
    ShadowGridResult* mpResult = nullptr;
    RenderJobCounter* mpCounter = nullptr;
};

// Adds the caster's box, stretched along the direction the result was set up with, to the cells it
// covers.
void RunShadowCasterJob(void* data, JobWorker* worker) {
    auto& job = *static_cast<ShadowCasterJobData*>(data);
    job.mpResult->AddExtrudedBox(job.mCentre, job.mCorners);
    if (worker != nullptr) {
        // Relaxed order is enough for a plain tally: no other data is published through it.
        gShadowGridWorkerRuns.fetch_add(1, std::memory_order_relaxed);
    }
    gPendingShadowGridJobs.fetch_sub(1, std::memory_order_acq_rel);
    // Last: the frame may go once its counter is balanced.
    job.mpCounter->FinishOne(true);
}

// Same closing order as the caster job: the counter comes last, because the waiting frame owns the
// data and the result.
void RunProjectedLightJob(void* data, JobWorker* worker) {
    auto& job = *static_cast<ProjectedLightJobData*>(data);
    job.mpResult->AddSpotPyramid(job.mTransform, job.mConeAngle);
    if (worker != nullptr) {
        gShadowGridWorkerRuns.fetch_add(1, std::memory_order_relaxed);
    }
    gPendingShadowGridJobs.fetch_sub(1, std::memory_order_acq_rel);
    job.mpCounter->FinishOne(true);
}

// A trivially destructible record on heap, value-initialised; null when heap is full.
template <class T>
T* DeferredShadowRecord(LinearHeap& heap) {
    // No destructor is ever called for these records; the memory simply goes with the heap. A type
    // that owns something must not be made this way.
    void* memory = heap.Alloc(sizeof(T), alignof(T));
    return memory != nullptr ? new (memory) T() : nullptr;
}

// The mesh of entry when it takes part in shadows at all: a live mesh object shown in the frame.
RenderObject_Mesh* DeferredShadowMesh(const RenderObjectEntry& entry) {
    // Hidden objects neither cast nor receive. Objects that are not meshes are dropped by the
    // callers' null test on the cast below.
    RenderObjectInterface* object = entry.mpObject;
    if (object == nullptr || !object->HasRenderFlags(RenderObjectInterface::eRenderFlag_Visible)) {
        return nullptr;
    }
    return object->AsMesh();
}

// Takes the camera's values over into a plain structure for the grid.
ShadowGridCamera DeferredShadowGridCamera(Camera& camera) {
    ShadowGridCamera out;
    out.mView = camera.GetViewMatrix();
    out.mProjection = camera.GetProjectionMatrix();
    const Frustum& frustum = camera.GetFrustum();
    // The clamp keeps the copy loop within six planes and turns a negative count into none.
    out.mPlaneCount = std::clamp(frustum.mPlaneCount, 0, 6);
    for (int32_t i = 0; i < out.mPlaneCount; ++i) {
        out.mPlanes[i] = frustum.mPlanes[i];
    }
    out.mNear = camera.GetNearClip();
    out.mFar = camera.GetFarClip();
    float horizontal = 0.0f;
    camera.GetFieldOfViewRadians(horizontal, out.mVerticalFieldOfView);
    out.mAspect = camera.GetAspectRatio();
    return out;
}

// The light's agent name as text ("" without an agent).
const char* DeferredShadowLightName(LightInstance& light) {
    Agent* agent = light.GetAgent();
    return agent != nullptr ? agent->mName.c_str() : "";
}

} // namespace

// Adds at the tail, so an entry appended first is also applied first. The cascades rely on this
// order.
void DeferredShadowLightList::Append(DeferredShadowLight* entry) {
    entry->mpPrev = mpLast;
    entry->mpNext = nullptr;
    if (mpLast != nullptr) {
        mpLast->mpNext = entry;
    } else {
        mpFirst = entry;
    }
    mpLast = entry;
    ++mCount;
}

// Render quality above High additionally needs device flag 0x4: there, flags of 0x20 alone are
// refused and 0x24 are accepted. The other three conditions hold at every quality level.
bool DeferredShadowFrame::IsRequested(int32_t lightingVersion, int32_t shadowQuality, int32_t qualityLevel,
                                      uint32_t deviceFlags) {
    return lightingVersion == 0 && shadowQuality != 0 && (deviceFlags & 0x20u) != 0 &&
           (qualityLevel <= eRenderQuality_High || (deviceFlags & 0x4u) != 0);
}

// The acquire load pairs with the jobs' release when they count themselves off.
int32_t DeferredShadowFrame::GetPendingJobCount() {
    return gPendingShadowGridJobs.load(std::memory_order_acquire);
}

uint32_t DeferredShadowFrame::GetWorkerRunCount() {
    return gShadowGridWorkerRuns.load(std::memory_order_relaxed);
}

// Also null for a valid entry when the list array could not be allocated, since the count then
// stays 0.
const ShadowViewList* DeferredShadowFrame::GetCasterShadowViews(int32_t entry) const {
    return entry >= 0 && entry < mCasterViewCount ? &mpCasterViews[entry] : nullptr;
}

// Walks the scene's lights and returns whether any of them made an entry. Its pointers to the
// record, scene, camera and registry are kept for the later steps, so these must outlive the
// frame's shadow work.
bool DeferredShadowFrame::Build(SceneRenderRecord& record, RenderSceneView& view,
                                RenderTargetRegistry& registry) {
    if (mbBuilt) {
        return false;
    }
    // Set before the checks, so a failed build is not tried again either.
    mbBuilt = true;
    RenderScene* renderScene = view.GetRenderScene();
    if (record.mpCamera == nullptr || record.mpScene == nullptr || renderScene == nullptr) {
        return false;
    }
    mpRecord = &record;
    mpScene = record.mpScene;
    mpCamera = record.mpCamera;
    mpRegistry = &registry;
    mpHeap = &view.GetHeap();
    mpFrame = &renderScene->GetFrame();
    mpRenderScene = renderScene;
    mpContext = mpFrame->GetFrameContext();
    mQualityLevel = RenderConfig::GetQualityLevel();
    // Only at High does each map get its own render target; at the other levels the maps are tiles
    // handed out by the page cache.
    const bool dedicated = mQualityLevel == eRenderQuality_High;
    // The frame's effect quality, which every program of the view is looked up at (views carry no
    // quality key of their own).
    mQualityKey = K4EffectCacheTables::GetCurrentQuality();

    LinearHeap& heap = *mpHeap;
    mpPageCache = ShadowPageCache::Create(heap);
    mpGrid = DeferredShadowRecord<ShadowGrid>(heap);
    if (mpPageCache == nullptr || mpGrid == nullptr) {
        return false;
    }
    mpGrid->Build(heap, kGridColumns, kGridRows, DeferredShadowGridCamera(*mpCamera));
    if (record.mEntryCount > 0) {
        mpCasterViews = static_cast<ShadowViewList*>(heap.Alloc(
            sizeof(ShadowViewList) * static_cast<uint64_t>(record.mEntryCount), alignof(ShadowViewList)));
        // A failure here is not fatal: the count stays 0, ListShadowView skips this array, and the
        // shadows are still drawn through the frame entries.
        if (mpCasterViews != nullptr) {
            std::uninitialized_value_construct_n(mpCasterViews, record.mEntryCount);
            mCasterViewCount = record.mEntryCount;
        }
    }
    // Without a trigger (or a scheduler) the jobs run where they are queued: everything they read
    // is written by then.
    if (JobScheduler::Exists()) {
        mpTrigger = heap.NewObject<ShadowGridTrigger>();
        if (mpTrigger != nullptr) {
            mpTrigger->SetKindFlags(eJobKind_Static);
        }
    }

    // A negative count becomes 0, so that the scratch size below is at least one element.
    const int32_t entryCount = std::max(record.mEntryCount, 0);
    const LightList<LightInstance>& lights = mpScene->GetLightRegistry().GetLights();
    for (LightInstance* light = lights.mpFirst; light != nullptr; light = light->mpListNext) {
        if (!light->mbTurnedOn) {
            continue;
        }
        // The light's caster list lives while the light is worked on.
        ScratchBuffer scratch;
        // One element more than there are entries: CollectCasters writes a closing -1 even when
        // every entry casts.
        auto* indices = static_cast<int32_t*>(
            scratch.Alloc(static_cast<int32_t>(sizeof(int32_t)) * (entryCount + 1), alignof(int32_t)));
        if (indices == nullptr) {
            continue;
        }
        switch (light->mLightType) {
        case eLightType_DirectionalShadows:
        case eLightType_PointShadows: {
            const CasterList casters = CollectCasters(*light, indices);
            // A light without casters stops here, before receivers, cameras and views are made for
            // nothing.
            if (casters.mCount > 0) {
                AddObjectShadows(*light, casters, dedicated, light->mLightType == eLightType_PointShadows);
            }
            break;
        }
        case eLightType_GoboShadows:
        case eLightType_GoboColor:
            AddProjectedLight(*light, light->mLightType == eLightType_GoboColor);
            break;
        case eLightType_DirectionalSceneShadows: {
            const CasterList casters = CollectCasters(*light, indices);
            if (casters.mCount > 0) {
                AddCascadedLight(*light, casters, light->mShadowCascades, light->mShadowMaxDistance,
                                 dedicated);
            }
            break;
        }
        default:
            break;
        }
    }

    const bool any = mLights.mCount != 0 || mColorLights.mCount != 0;
    if (any) {
        // Left null when no light made an entry. The later steps test it and do nothing.
        mpView = &view;
    }
    if (mpTrigger != nullptr) {
        if (any) {
            // The queued jobs wait for the trigger's success, so the result is set before it is
            // completed. Only then may they start, with every light's set-up behind them.
            mpTrigger->SetResultCode(eJobResult_Ran);
            JobScheduler::CompleteJob(mpTrigger, nullptr, false);
        } else {
            // The jobs complete as cancelled without running: the frame finishes its own.
            JobScheduler::CancelJob(mpTrigger);
            // The job functions will not run, so nobody else would count them off and a wait on
            // the counter would never end. With 3 queued jobs, the counter gets 3 finishes and the
            // pending count drops by 3.
            for (int32_t i = 0; i < mQueuedJobs; ++i) {
                mJobCounter.FinishOne(true);
            }
            gPendingShadowGridJobs.fetch_sub(mQueuedJobs, std::memory_order_acq_rel);
            mQueuedJobs = 0;
        }
        // From here on the trigger is spent, and a later SubmitJob would run its function at once.
        mpTrigger = nullptr;
    }
    return any;
}

// Writes the frame-entry indices of the light's casters to the front of indices, in ascending
// order. The array belongs to the caller's scratch buffer, so the list is good only while that
// light is being worked on.
DeferredShadowFrame::CasterList DeferredShadowFrame::CollectCasters(LightInstance& light, int32_t* indices) {
    CasterList list;
    list.mpIndices = indices;
    for (int32_t j = 0; j < mpRecord->mEntryCount; ++j) {
        RenderObject_Mesh* mesh = DeferredShadowMesh(mpRecord->mpEntries[j]);
        if (mesh != nullptr && mesh->mbCastShadows && mesh->CastsShadowFor(&light)) {
            indices[list.mCount++] = j;
        }
    }
    // With casters 2 and 5 the array reads 2, 5, -1. The count in the list excludes the closing
    // mark.
    indices[list.mCount] = -1;
    return list;
}

// Enters the bounding sphere of each mesh that receives from the light, so that cells without a
// receiver can be left out of its results. Null means the heap was full or the set-up failed, and
// the callers then drop the light.
ShadowReceiverGrid* DeferredShadowFrame::BuildReceivers(LightInstance& light) {
    ShadowReceiverGrid* receivers = DeferredShadowRecord<ShadowReceiverGrid>(*mpHeap);
    if (receivers == nullptr || !receivers->Init(*mpGrid)) {
        return nullptr;
    }
    for (int32_t j = 0; j < mpRecord->mEntryCount; ++j) {
        RenderObject_Mesh* mesh = DeferredShadowMesh(mpRecord->mpEntries[j]);
        if (mesh != nullptr && mesh->mbReceiveShadowsNew && mesh->ReceivesShadowFrom(&light)) {
            Sphere sphere;
            mesh->GetWorldBoundingSphere(sphere);
            receivers->AddSphere(sphere.mCenter, sphere.mRadius);
        }
    }
    // Closes the grid once all spheres are in; the results made from it come after this.
    receivers->FinishCells();
    return receivers;
}

// A null result is allowed downstream: no job is queued for it and the entry is applied over the
// whole screen.
ShadowGridResult* DeferredShadowFrame::NewGridResult(const ShadowReceiverGrid& receivers,
                                                     const Vector3& direction) {
    ShadowGridResult* result = mpHeap->NewObject<ShadowGridResult>();
    return result != nullptr && result->Init(receivers, direction) ? result : nullptr;
}

K4EffectCacheEffect* DeferredShadowFrame::ShadowEffect(int32_t effectType) const {
    K4EffectCache* cache = K4EffectCache::Get();
    const uint32_t none[2] = {};
    return cache != nullptr ? cache->GetEffect(static_cast<uint32_t>(effectType), none, 0, mQualityKey)
                            : nullptr;
}

// Starts the entry from the default render state. It is in no list yet, so a caller that gives up
// can just leave it behind.
DeferredShadowLight* DeferredShadowFrame::NewEntry(LightInstance& light, K4EffectCacheEffect* effect) {
    DeferredShadowLight* entry = DeferredShadowRecord<DeferredShadowLight>(*mpHeap);
    if (entry == nullptr) {
        return nullptr;
    }
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    for (int32_t w = 0; w < 3; ++w) {
        entry->mApplyState[w] = defaults.mData[w];
    }
    entry->mpLight = &light;
    entry->mpEffect = effect;
    return entry;
}

void DeferredShadowFrame::SubmitJob(void (*function)(void*, JobWorker*), void* data) {
    // Both counts go up before the function can run. Otherwise a fast worker could count itself
    // off first, and the counter would look balanced too early.
    gPendingShadowGridJobs.fetch_add(1, std::memory_order_acq_rel);
    mJobCounter.AddPending();
    if (mpTrigger == nullptr) {
        // The null worker tells the function it ran in place, so it is left out of the worker
        // tally.
        function(data, nullptr);
        return;
    }
    // Counts only jobs held by the trigger, which is exactly the number Build must settle by hand
    // if it cancels them.
    ++mQueuedJobs;
    const JobHandleBase trigger = JobHandleBase::ShareJob(mpTrigger);
    JobHandleBase handle;
    const JobPriority priority{1, HandleObjectCachePolicy::GetTotalGameTime(), 0};
    JobScheduler::SubmitGenericJobAfterSuccess(handle, trigger, function, data, 1, priority, 0);
    // The handle is not needed to wait on: completion is followed through the job counter alone.
    handle.Release();
}

void DeferredShadowFrame::SubmitCasterJob(const Vector3& centre, const Vector3 corners[8],
                                          ShadowGridResult* result) {
    ShadowCasterJobData* data = DeferredShadowRecord<ShadowCasterJobData>(*mpHeap);
    // Checked before anything is counted, so a missing result or a full heap leaves the counters
    // balanced.
    if (data == nullptr || result == nullptr) {
        return;
    }
    data->mCentre = centre;
    for (int32_t i = 0; i < 8; ++i) {
        data->mCorners[i] = corners[i];
    }
    data->mpResult = result;
    data->mpCounter = &mJobCounter;
    SubmitJob(&RunShadowCasterJob, data);
}

void DeferredShadowFrame::SubmitProjectedLightJob(LightInstance& light, float coneAngle,
                                                  ShadowGridResult* result) {
    ProjectedLightJobData* data = DeferredShadowRecord<ProjectedLightJobData>(*mpHeap);
    if (data == nullptr || result == nullptr) {
        return;
    }
    // The transform is taken by value, so the job does not touch the light itself.
    data->mTransform = light.GetWorldTransform();
    data->mConeAngle = coneAngle;
    data->mpResult = result;
    data->mpCounter = &mJobCounter;
    SubmitJob(&RunProjectedLightJob, data);
}

void DeferredShadowFrame::SetShadowMatrix(DeferredShadowLight& entry, Camera& camera, int32_t size) const {
    // A camera without depth extent gets no bias rather than an infinite one.
    const float range = camera.GetFarClip() - camera.GetNearClip();
    // The light's bias is a distance and is divided by the camera's range to become a depth: 0.5
    // over a range of 100 gives 0.005. A negative bias becomes 0.
    const float bias = range > 0.0f ? std::max(entry.mpLight->mShadowBias / range, 0.0f) : 0.0f;
    const Matrix4& world = camera.GetWorldMatrix();
    // Row 2 of the world matrix is the camera's z axis, so the stored direction follows the fitted
    // camera and not the light's own value.
    entry.mLightDirection = Vector3(world(2, 0), world(2, 1), world(2, 2));
    // The matrix needs the same border as the shadow view, or lookups would be shifted against
    // what was drawn.
    ShadowTileMatrix(entry.mShadowMatrix, camera, bias, size, ShadowCamera::kBorder);
}

namespace {

// Stencil test "not equal" against the light's bit: the light draws only where its light sets'
// marks left bit 128 set; no culling, depth test "less or equal".
void SetDeferredShadowApplyState(uint32_t state[3]) {
    RenderStateFields::SetField(state, eRenderState_StencilEnable, 1);
    RenderStateFields::SetField(state, eRenderState_StencilFunc, 5);
    RenderStateFields::SetField(state, eRenderState_StencilReadMask, DeferredShadowFrame::kLightStencilBit);
    // Only bit 128 is compared with 0: a stencil of 0x85 draws and 0x05 does not.
    RenderStateFields::SetField(state, eRenderState_StencilRef, 0);
    // The apply draw leaves the mark standing, since further entries of the same light test it
    // again.
    RenderStateFields::SetField(state, eRenderState_StencilWriteMask, 0);
    RenderStateFields::SetField(state, eRenderState_CullMode, 0);
    RenderStateFields::SetField(state, eRenderState_DepthTest, 1);
    RenderStateFields::SetField(state, eRenderState_DepthFunc, 3);
}

} // namespace

// Reserves the map and makes the view and pass that draw into it. When the view cannot be made,
// the entry keeps a null view and is skipped when shadows are applied.
RenderSceneView* DeferredShadowFrame::CreateShadowView(DeferredShadowLight& entry, Camera& camera,
                                                       int32_t size, float minDepth, float maxDepth,
                                                       const char* name, bool dedicated) {
    RenderTargetRegistry& registry = *mpRegistry;
    entry.mShadowMap =
        dedicated ? ShadowPageCache::AllocateDedicated(registry, size, size, kShadowMapFormat, 1, name)
                  : mpPageCache->Allocate(registry, size, size, kShadowMapFormat);
    RenderSceneViewDescription description;
    description.mpCamera = &camera;
    // Limits drawing to the map's part of the target. ApplyEntry hands the same scale and offset
    // to the shader, so both address one tile.
    description.mViewportScale = Vector2(entry.mShadowMap.mUScale, entry.mShadowMap.mVScale);
    description.mViewportOffset = Vector2(entry.mShadowMap.mUOffset, entry.mShadowMap.mVOffset);
    description.mBorder = ShadowCamera::kBorder;
    // A shadow view.
    description.mViewKind = 2;
    RenderSceneView* view = mpRenderScene->CreateView(description);
    if (view == nullptr) {
        return nullptr;
    }
    view->SetName("ShadowMap %s", name);
    RenderPassDescription pass;
    pass.mPassId = eRenderPass_ShadowMap;
    pass.mPassClass = 1;
    pass.mTargets.SetDepth(entry.mShadowMap.mTargetId, 0, 0);
    pass.mDepthBoundsMin = minDepth;
    pass.mDepthBoundsMax = maxDepth;
    if (RenderPass* shadowPass = view->AddPass(pass, &registry)) {
        shadowPass->SetName("ShadowMap");
    }
    entry.mpShadowView = view;
    return view;
}

void DeferredShadowFrame::ListShadowView(int32_t entry, RenderSceneView* view) {
    // A null view is accepted, so callers can pass on the result of CreateShadowView unchecked.
    if (view == nullptr || entry < 0 || entry >= mpRecord->mEntryCount) {
        return;
    }
    if (entry < mCasterViewCount) {
        if (ShadowViewEntry* slot = mpCasterViews[entry].Append(*mpHeap)) {
            slot->mpViewOrPass = view;
            slot->mpCullNode = nullptr;
        }
    }
    // The caster's frame entry lists the view, so that its draw set-up draws its shadow batches
    // there. Its view list grows on the render frame's heap, which outlives the entries.
    LightManager::AssignShadowCaster(mpRecord->mpEntries[entry], *mpHeap, *view, nullptr);
}

// Gives every caster its own map, view and entry, so the cost grows with casters times lights. The
// receivers are gathered once and shared by all of them.
void DeferredShadowFrame::AddObjectShadows(LightInstance& light, const CasterList& casters, bool dedicated,
                                           bool pointLight) {
    K4EffectCacheEffect* effect =
        ShadowEffect(LightManager::AreShadowsEnabled() ? eEffectType_DirectionalLightShadow_High
                                                       : eEffectType_DirectionalLightShadow);
    Camera& camera = *mpCamera;
    camera.GetViewMatrix();
    const Vector3 lightDirection = light.GetDirection();
    const Vector3 lightPosition = light.GetPosition();
    ShadowReceiverGrid* receivers = BuildReceivers(light);
    if (receivers == nullptr) {
        return;
    }
    const int32_t size = dedicated ? 2048 : 512;
    const char* name = DeferredShadowLightName(light);
    for (int32_t c = 0; c < casters.mCount; ++c) {
        const int32_t index = casters.mpIndices[c];
        RenderObject_Mesh& mesh = *mpRecord->mpEntries[index].mpObject->AsMesh();
        RenderObject_Mesh::ShadowBounds bounds;
        mesh.GetShadowBounds(bounds);
        const Vector3& centre = bounds.mCenter;
        const Vector3* corners = bounds.mCorners;
        Vector3 direction = lightDirection;
        // From a point light each caster is lit from another side. With the light at the origin
        // and a caster centred at (0, 0, -4), the direction is (0, 0, -1).
        if (pointLight) {
            direction = centre - lightPosition;
            direction.SetLength(1.0f);
        }
        // One result per caster, because the direction can differ and each map is applied only
        // over its own caster's cells.
        ShadowGridResult* result = NewGridResult(*receivers, direction);
        SubmitCasterJob(centre, corners, result);
        DeferredShadowLight* entry = NewEntry(light, effect);
        Camera* shadowCamera = mpHeap->NewObject<Camera>();
        // The job submitted above still runs and balances the counter; its result is just not used
        // by any entry.
        if (entry == nullptr || shadowCamera == nullptr) {
            continue;
        }
        entry->mShadowMapSize = size;
        ShadowCamera::FitToBox(*shadowCamera, size, direction, centre, corners);
        SetShadowMatrix(*entry, *shadowCamera, size);
        ListShadowView(index, CreateShadowView(*entry, *shadowCamera, size, 0.0f, 0.0f, name, dedicated));
        SetDeferredShadowApplyState(entry->mApplyState);
        // An object shadow is not split by distance, so its cells are taken over the camera's full
        // clip range.
        entry->mNearDepth = camera.GetNearClip();
        entry->mFarDepth = camera.GetFarClip();
        entry->mpGridResult = result;
        mLights.Append(entry);
    }
}

// Splits the shadow distance into cascades with one map each. All casters are drawn into every
// map, and overlap between the maps is settled by depth range or by stencil, depending on the
// device.
void DeferredShadowFrame::AddCascadedLight(LightInstance& light, const CasterList& casters, int32_t cascades,
                                           float distance, bool dedicated) {
    K4EffectCacheEffect* effect =
        ShadowEffect(LightManager::AreShadowsEnabled() ? eEffectType_DirectionalLightShadow_High
                                                       : eEffectType_DirectionalLightShadow);
    // Decides how cascades are kept apart: with device flag 0x10 each has a depth range, without
    // it the stencil mark is removed behind each cascade.
    const bool depthBounded = (RenderDevice::GetDeviceFlags() & 0x10u) != 0;
    const int32_t size = mQualityLevel == eRenderQuality_High ? 4096 : 512;
    Camera& camera = *mpCamera;
    ShadowReceiverGrid* receivers = BuildReceivers(light);
    if (receivers == nullptr) {
        return;
    }
    const float maxShadowDepth = camera.GetDepthForDistance(distance);
    const Vector3 direction = light.GetDirection();

    // One result for every caster of the light; the box over all of them aims the cascades.
    ShadowGridResult* result = NewGridResult(*receivers, direction);
    BoundingBox box;
    // An empty box is needed as the start, so that the first corner sets both ends instead of
    // stretching from the origin.
    box.SetEmpty();
    for (int32_t c = 0; c < casters.mCount; ++c) {
        RenderObject_Mesh& mesh = *mpRecord->mpEntries[casters.mpIndices[c]].mpObject->AsMesh();
        RenderObject_Mesh::ShadowBounds bounds;
        mesh.GetShadowBounds(bounds);
        SubmitCasterJob(bounds.mCenter, bounds.mCorners, result);
        for (const Vector3& corner : bounds.mCorners) {
            box.Expand(corner);
        }
    }
    const Vector3 target = (box.mMin + box.mMax) * 0.5f;
    // The box's diagonal goes in as its size, so the eye's place follows the extent of all casters
    // together.
    const Vector3 eye =
        DeferredShadowMath::LightEyePosition(target, (box.mMax - box.mMin).Length(), direction);

    const float nearDistance = camera.GetNearClip();
    // Cascades never reach past the camera: a shadow distance of 200 with a far clip of 150 is
    // split up to 150.
    const float farDistance = std::min(distance, camera.GetFarClip());
    float starts[DeferredShadowMath::kMaxCascades];
    float ends[DeferredShadowMath::kMaxCascades];
    const int32_t count =
        DeferredShadowMath::CascadeSplits(nearDistance, farDistance, cascades, starts, ends);
    const char* name = DeferredShadowLightName(light);
    // The farthest cascade first: it is applied first, and each nearer one applies over it.
    for (int32_t i = count - 1; i >= 0; --i) {
        // The splits are distances, while the pass and the depth test work in projected depth,
        // hence the conversion.
        float first = camera.GetDepthForDistance(starts[i]);
        float last = camera.GetDepthForDistance(ends[i]);
        Camera* shadowCamera = mpHeap->NewObject<Camera>();
        if (shadowCamera == nullptr) {
            continue;
        }
        // A cascade that cannot be fitted is left out before it has an entry; the light's other
        // cascades go on.
        if (!ShadowCamera::FitToCascade(*shadowCamera, camera, size, eye, target, box.mMin, box.mMax,
                                        starts[i], ends[i])) {
            continue;
        }
        DeferredShadowLight* entry = NewEntry(light, effect);
        if (entry == nullptr) {
            continue;
        }
        entry->mMaxShadowDepth = maxShadowDepth;
        entry->mShadowMapSize = size;
        SetShadowMatrix(*entry, *shadowCamera, size);
        SetDeferredShadowApplyState(entry->mApplyState);
        if (depthBounded) {
            RenderStateFields::SetField(entry->mApplyState, eRenderState_Flag25, 1);
            // The farthest cascade is opened up to depth 1, so nothing behind its split is cut
            // off. Without depth bounds every cascade takes the full range from 0 to 1.
            if (i == count - 1) {
                last = 1.0f;
            }
        } else {
            first = 0.0f;
            last = 1.0f;
        }
        RenderSceneView* view = CreateShadowView(*entry, *shadowCamera, size, first, last, name, dedicated);
        for (int32_t c = 0; c < casters.mCount; ++c) {
            ListShadowView(casters.mpIndices[c], view);
        }
        // All cascades share one grid result, and this range picks the cells each of them draws.
        entry->mNearDepth = starts[i];
        entry->mFarDepth = ends[i];
        entry->mpGridResult = result;
        // The nearest cascade has none after it and can leave the mark. With 3 cascades and no
        // depth bounds, cascades 2 and 1 remove it and cascade 0 does not.
        entry->mbStencilPass = !depthBounded && i != 0;
        mLights.Append(entry);
    }
}

// Makes a single entry without a shadow view: the texture takes the place of the map, and the cone
// decides which cells are drawn. Colour lights go to the second list, which is drawn in the alpha
// pass.
void DeferredShadowFrame::AddProjectedLight(LightInstance& light, bool color) {
    // Asking for the texture marks it used this frame and loads it when it can be loaded now.
    K4Texture* texture = light.mhSpotTexture.GetObject();
    if (texture == nullptr) {
        return;
    }
    K4EffectCacheEffect* effect =
        ShadowEffect(color ? eEffectType_ProjectedTextureColor : eEffectType_ProjectedTextureShadow);
    Camera& camera = *mpCamera;
    camera.GetViewMatrix();
    const Vector3 direction = light.GetDirection();
    // The light stores its angle in degrees, and both the job and the matrix take radians: 45
    // becomes about 0.785.
    const float coneAngle = light.mSpotOuterRadius * kRadiansPerDegree;
    ShadowReceiverGrid* receivers = BuildReceivers(light);
    if (receivers == nullptr) {
        return;
    }
    ShadowGridResult* result = NewGridResult(*receivers, direction);
    SubmitProjectedLightJob(light, coneAngle, result);
    DeferredShadowLight* entry = NewEntry(light, effect);
    if (entry == nullptr) {
        return;
    }
    entry->mListIndex = color ? 1 : 0;
    // This pointer is what makes Apply treat the entry as used, since it has no shadow pass whose
    // draws could be counted.
    entry->mpTexture = texture;
    entry->mShadowMapSize = static_cast<int32_t>(texture->mWidth);
    entry->mLightDirection = direction;
    ProjectedLight::BuildMatrix(entry->mShadowMatrix, light.GetWorldTransform(), coneAngle);
    SetDeferredShadowApplyState(entry->mApplyState);
    if (color) {
        const int32_t mode = light.mSpotAlphaMode;
        RenderStateFields::SetBlendMode(entry->mApplyState, mode);
        using B = BlendMode;
        // Passed to the shader as 1 through mProjectedBlend; every other mode passes 0.
        const bool multiplies = mode == B::eBlendMode_Multiply || mode == B::eBlendMode_MultiplyAlphaTest ||
                                mode == B::eBlendMode_MultiplyInverseAlphaTest;
        entry->mProjectedBlend = multiplies ? 1.0f : 0.0f;
        // Normal and alpha-tested modes write all four channels; every other mode writes three of
        // them.
        RenderStateFields::SetField(entry->mApplyState, eRenderState_ColorWriteMask,
                                    mode != B::eBlendMode_Normal && mode != B::eBlendMode_AlphaTest ? 7u
                                                                                                    : 15u);
        const bool blends =
            mode == B::eBlendMode_Alpha || (mode >= B::eBlendMode_Add && mode <= B::eBlendMode_AlphaSubtract);
        const bool known =
            mode >= B::eBlendMode_AlphaAlphaTest && mode <= B::eBlendMode_MultiplyInverseAlphaTest;
        // Blending is tested first, so a mode that falls in both ranges gets class 3. A mode in
        // neither range gets 0.
        const int32_t sortClass = blends ? 3 : (known ? 2 : 0);
        // A throwaway draw, used only to pack class and layer into a key. Apply gives that key to
        // the light's marks as well.
        RenderDraw key;
        key.SetSortKey(sortClass, light.mRenderLayer, 0);
        entry->mSortKey = key.mSortKey;
    }
    // As with object shadows, the cells are taken over the whole clip range.
    entry->mNearDepth = camera.GetNearClip();
    entry->mFarDepth = camera.GetFarClip();
    entry->mpGridResult = result;
    (color ? mColorLights : mLights).Append(entry);
}

bool DeferredShadowFrame::ScheduleForPipeline(const SceneFullPipelineInputs& inputs) {
    DeferredShadowFrame* frame = inputs.mpDeferredShadows;
    // Only the first view gets deferred shadows, so a missing first view is refused along with
    // missing inputs.
    if (frame == nullptr || inputs.mpRecord == nullptr || inputs.mpRegistry == nullptr ||
        inputs.mViewCount < 1 || inputs.mpViews == nullptr || inputs.mpViews[0] == nullptr) {
        return false;
    }
    return frame->Build(*inputs.mpRecord, *inputs.mpViews[0], *inputs.mpRegistry);
}

void DeferredShadowFrame::AddPassesForPipeline(const SceneFullPipelineInputs& inputs, RenderSceneView&,
                                               int32_t list) {
    if (inputs.mpDeferredShadows != nullptr && inputs.mpRegistry != nullptr) {
        // List 0 uses the occlusion target only below Low quality and is otherwise drawn straight
        // into the HDR colour. List 1 always passes true, but CreateApplyPasses takes that target
        // for list 0 alone.
        inputs.mpDeferredShadows->CreateApplyPasses(*inputs.mpRegistry, list,
                                                    list != 0 || inputs.mQualityLevel < eRenderQuality_Low);
    }
}
