/*
 * Sets up a particle bucket from its description and, each frame, prepares its draws and hands its
 * simulation to the job system. Create settles the vertex format, instancing, blend mode, lighting
 * and render state once. PrepareDraw then finds the views that show the bucket, reserves vertex
 * memory for each and submits one frame job; that job's step can start a vertex job for each
 * prepared view through SubmitVertexJobs. A pending counter in the frame's job context ties the
 * work together, and its end callback calls FinishFrame. Frame jobs and views live on the render
 * frame's heap and must not be kept beyond it.
 */
#include "GameEngine/Particles/Buckets/ParticleBucket.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/LightGroupConstants.h"
#include "GameEngine/Lighting/Modules/LightGroupInstance.h"
#include "GameEngine/Lighting/ObjectLightSelection.h"
#include "GameEngine/Particles/Buckets/ParticleBucketFormat.h"
#include "GameEngine/Particles/Buckets/ParticleBucketImpl.h"
#include "GameEngine/Particles/Emitter/ParticleSharedParams.h"
#include "GameEngine/Particles/ParticleManager.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/K4MaterialInstance.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderJobContext.h"
#include "Render/Materials/MaterialPropertyKeys.h"
#include "Render/Overlay/ParticleSprite.h"

#include <algorithm>
#include <cmath>

namespace {

// Capability bits of the device the draw set-up asks for.
constexpr int32_t kParticleCapInstancing = 12;

// The scene count that lists the buckets casting lit shadows.
constexpr int32_t kShadowCasterSceneCount = 1;

// The bounds an older-model light group instance of a bucket takes: the particles may be
// anywhere, so the group's lights are chosen as for a box of 200000 units around the origin.
constexpr float kOlderLightBoundsHalfExtent = 100000.0f;

} // namespace

// Builds the index that selects both the bucket implementation and its vertex size, one bit per
// feature. A description with both format flags and a lit material gives 1 + 2 + 8 = 11, or 15
// with a strip geometry.
int32_t ParticleBucket::ChooseFormat(const ParticleBucketDesc& desc, int32_t lightingVersion,
                                     bool materialLit) {
    const int32_t geometry = desc.mGeometryType;
    int32_t format = 0;
    if (geometry == eParticleGeometry_Streak || geometry == eParticleGeometry_StripFacing ||
        desc.mbFormatFlagA) {
        format |= 1;
    }
    if (desc.mbFormatFlagB) {
        format |= 2;
    }
    if (IsParticleStripGeometry(geometry)) {
        format |= 4;
    }
    // A lit material sets the bit even without a lighting version, whereas the description's own
    // lit flag needs one.
    if ((lightingVersion != 0 && desc.mbLit) || materialLit) {
        format |= 8;
    }
    return format;
}

bool ParticleBucket::ChooseInstancing(const ParticleBucketDesc& desc, bool instancingCapable) {
    if (!instancingCapable) {
        return false;
    }
    // The no-instancing flag is read for quads only. The other kinds are decided by the
    // enumerators' order: those from Strip through None are not instanced, so a new kind must be
    // placed with that range in mind.
    const int32_t geometry = desc.mGeometryType;
    return geometry == eParticleGeometry_Quad
               ? !desc.mbNoInstancing
               : geometry < eParticleGeometry_Strip || geometry > eParticleGeometry_None;
}

// The classes follow ranges of the blend enumerators, so a mode inserted inside a range joins its
// class without any change here. A value outside the ranges counts as opaque.
ParticleBucket::BlendClass ParticleBucket::GetBlendClass(int32_t blendMode) {
    using B = BlendMode;
    if (blendMode == B::eBlendMode_Alpha ||
        (blendMode >= B::eBlendMode_Add && blendMode <= B::eBlendMode_AlphaSubtract)) {
        return eBlendClass_Alpha;
    }
    if ((blendMode >= B::eBlendMode_AlphaAlphaTest && blendMode <= B::eBlendMode_InverseAlphaTest) ||
        (blendMode >= B::eBlendMode_AlphaInverseAlphaTest &&
         blendMode <= B::eBlendMode_MultiplyInverseAlphaTest)) {
        return eBlendClass_Additive;
    }
    return eBlendClass_Opaque;
}

int32_t ParticleBucket::ClampLightEnvGroup(int32_t group) {
    // -2 stands apart from the range and becomes -1, which no clamped group can be. Other values
    // are forced into 0 to 19, so -1 gives 0 and 25 gives 19.
    if (group == -2) {
        return -1;
    }
    return std::clamp(group, 0, 19);
}

int64_t ParticleBucket::ComputeVertexBudget(int32_t geometryType, int32_t requested, int32_t count,
                                            int32_t subdivisions) {
    // The larger of the two counts is used, so the memory covers a request above the current count
    // as well as a count above the request. Negative counts become 0.
    int64_t particles = std::max<int64_t>(std::max(requested, count), 0);
    if (IsParticleStripGeometry(geometryType)) {
        if (subdivisions > 0 && particles > 0) {
            // Subdivisions add points between neighbours, hence one gap fewer than particles, and
            // each point has two vertices. Ten particles with 3 subdivisions make 10 + 27 = 37
            // points and 74 vertices; without strips they take 40.
            particles += (particles - 1) * subdivisions;
        }
        return 2 * particles;
    }
    return 4 * particles;
}

ParticleBucket::DrawCounts ParticleBucket::ComputeDrawCounts(int32_t geometryType, bool instanced,
                                                             bool pointExpansion, int64_t n,
                                                             int32_t subdivisions) {
    DrawCounts counts;
    // The default counts are returned here and for a strip with a single particle, which has no
    // segment to draw.
    if (n <= 0) {
        return counts;
    }
    if (IsParticleStripGeometry(geometryType)) {
        // A strip has two triangles fewer than vertices. Ten particles with 3 subdivisions give 36
        // + 36 = 72, matching the budget's 74 vertices; without subdivisions, 20 vertices give 18.
        const int64_t primitives =
            subdivisions >= 1 ? (n - 1) * 4 + (2 * int64_t{subdivisions} - 2) * (n - 1) : 2 * n - 2;
        if (primitives > 0) {
            counts.mKind = ePrimitive_TriangleStrip;
            counts.mPrimitiveCount = primitives;
            counts.mInstanceCount = 1;
        }
        return counts;
    }
    if (instanced) {
        // One shape is repeated per particle: a single point, or two triangles over vertices 0 to
        // 3.
        counts.mInstanceCount = n;
        if (pointExpansion) {
            counts.mKind = ePrimitive_Points;
            counts.mPrimitiveCount = 1;
        } else {
            counts.mKind = ePrimitive_TriangleList;
            counts.mPrimitiveCount = 2;
            counts.mIndexEnd = 3;
        }
        return counts;
    }
    counts.mInstanceCount = 1;
    if (pointExpansion) {
        counts.mKind = ePrimitive_Points;
        counts.mPrimitiveCount = n;
    } else {
        counts.mKind = ePrimitive_TriangleList;
        counts.mPrimitiveCount = 2 * n;
        // Four vertices per particle, so the last index for 5 particles is 19, with 10 triangles.
        counts.mIndexEnd = 4 * n - 1;
    }
    return counts;
}

ParticleBucket::ParticleBucket(Ptr<Scene> scene, ParticleManager* manager, bool instanced)
    : RenderObjectInterface(scene, eCategory_Particles, eInsert_Front) {
    mpOwner = this;
    mpManager = manager;
    mbInstanced = instanced;
    for (K4GFXVertexState::AttributeDesc& attribute : mVertexAttributes) {
        attribute = {0, -1, 0};
    }
}

ParticleBucket::~ParticleBucket() {
    // The selection leaves its light manager's list as it goes; its block's buffer is freed
    // once no queued frame may read it.
    if (mpLightSelection) {
        // The frame has to be set while the selection still exists, because the buffer is reached
        // through it.
        if (K4EffectParameterBuffer* buffer = mpLightSelection->mpParameterBuffer.Get()) {
            buffer->SetLastUsedFrame(mLastPreparedFrame);
        }
        mpLightSelection.reset();
    }
    mpLightGroupInstance.reset();
    if (mpMaterialInstance) {
        mpMaterialInstance->Teardown();
        mpMaterialInstance.reset();
    }
    if (mpMaterialBuffer) {
        mpMaterialBuffer->SetLastUsedFrame(mLastDrawnFrame);
    }
    if (mMaterialStorage.GetData() != nullptr) {
        // The storage is moved out rather than destroyed with the bucket, so its release can be
        // tied to the last frame that drew with it.
        K4GFXResource::RetireValue(std::move(mMaterialStorage), mLastDrawnFrame);
    }
    mpAffectorGroup = nullptr;
}

// The format and the instancing choice come first because the implementation is constructed from
// them. The render state comes last, since it reads the blend mode, the draw category and the
// shadow flag settled on the way.
ParticleBucket* ParticleBucket::Create(const ParticleBucketDesc& desc, ParticleManager* manager) {
    const int32_t lightingVersion = RenderConfig::GetLightingVersion();
    // Without a render config the level is -1, which also rules out the light selection below.
    const int32_t qualityLevel = RenderConfig::Exists() ? RenderConfig::GetQualityLevel() : -1;
    // A material that is named but yields no object is treated here like none, so the sprite then
    // decides the size and blend mode.
    PropertySet* material = desc.mhMaterial.IsEmpty() ? nullptr : desc.mhMaterial.GetObject();

    // A loaded material lights its particles when its light model is not 0.
    bool materialLit = false;
    if (material != nullptr) {
        const auto* model = material->GetKeyValue<EnumK4MaterialLightModelType>(
            MaterialPropertyKeyGet(eMaterialKey_LightModel));
        materialLit = model != nullptr && model->mVal != 0;
    }
    const int32_t format = ChooseFormat(desc, lightingVersion, materialLit);
    const bool instanced = ChooseInstancing(desc, GFXPlatformHasCap(kParticleCapInstancing));
    ParticleBucket* bucket =
        NewParticleBucketImpl(format, Ptr<Scene>(manager->GetScene()), manager, instanced);
    bucket->mFormatIndex = format;
    bucket->mDesc = desc;
    bucket->mMaterialLock = desc.mhMaterial;
    bucket->mRenderLayer = desc.mRenderLayer;

    // The sprite decides the size and, for blend mode -1, the blend mode; a material decides
    // both itself.
    bucket->mDrawBlendMode = desc.mBlendMode;
    if (material != nullptr) {
        bucket->mSpriteSize[0] = bucket->mSpriteSize[1] = 1.0f;
    } else {
        ParticleSprite* sprite = desc.mhSprite.IsEmpty() ? nullptr : desc.mhSprite.GetObject();
        if (sprite != nullptr) {
            bucket->mSpriteSize[0] = sprite->mSpriteSize.x;
            bucket->mSpriteSize[1] = sprite->mSpriteSize.y;
        }
        if (desc.mBlendMode == -1) {
            // With neither a sprite nor a blend mode of its own, the bucket uses mode 0.
            bucket->mDrawBlendMode = sprite != nullptr ? sprite->mBlendMode.mVal : 0;
        }
    }

    // The bucket's own parameter groups: the older model's light block without a lighting
    // version, and the particle constants.
    bucket->mParameterGroupMask = (lightingVersion == 0 ? 1u << eEffectParameter_BufferLights : 0u) |
                                  1u << eEffectParameter_BufferParticle;
    // A description group of -2 arrives here as -1 and fails the group test below, so such a
    // bucket gets no light selection.
    const int32_t group = ClampLightEnvGroup(desc.mLightEnvGroup);
    Scene* scene = bucket->GetScene();
    if (lightingVersion != 0) {
        // The lit flag is for sprite buckets; a material's lighting already went into the format.
        if (material == nullptr && desc.mbLit && desc.mLightEnvGroup != -2) {
            bucket->mDrawFlags1 |= kDrawFlagLit;
        }
        // Without a per-light table the bucket chooses its group's lights itself.
        if (qualityLevel >= 2 && group >= 0 && group < LightFrame::kLightGroupCount && scene != nullptr) {
            if (LightManager* lights = scene->GetLightManager()) {
                bucket->mpLightSelection = std::make_unique<ObjectLightSelection>();
                bucket->mpLightSelection->Attach(lights, bucket, group);
            }
        }
    } else {
        // The older model reads its lights from a block the bucket owns. With a named group and a
        // scene, a light group instance is attached; otherwise the block is filled once, here,
        // with unlit white.
        bucket->mpOlderLightBlock = std::make_unique<float[]>(LightGroupConstants::kWords);
        if (!desc.mLightGroupName.IsEmpty() && scene != nullptr) {
            bucket->mpLightGroupInstance = std::make_unique<LightGroupInstance>();
            bucket->mpLightGroupInstance->AttachToGroup(scene->GetLightGroup(desc.mLightGroupName, true));
            // The sphere around the box of the older model's bounds.
            bucket->mpLightGroupInstance->mSphereRadius = kOlderLightBoundsHalfExtent * std::sqrt(3.0f);
        } else {
            LightGroupConstants::FillUnlit(bucket->mpOlderLightBlock.get(), Color(1.0f, 1.0f, 1.0f, 1.0f));
        }
    }

    if (!desc.mAffectorGroupName.IsEmpty()) {
        bucket->mpAffectorGroup = manager->FindAffectorGroup(desc.mAffectorGroupName, true);
    }

    // Only opaque is told apart at this point: the alpha and additive classes both reach the
    // default branch, where the separate-alpha flag picks between two blended categories.
    switch (GetBlendClass(bucket->mDrawBlendMode)) {
    case eBlendClass_Opaque:
        bucket->mDrawCategory = eDrawCategory_Opaque;
        break;
    default:
        bucket->mDrawCategory =
            desc.mbAlphaSeparate ? eDrawCategory_BlendedSeparateAlpha : eDrawCategory_Blended;
        break;
    }
    // Lit shadow casters are listed in the scene's count of them (shadows do not draw them yet).
    if (RenderConfig::GetLightingModeForQuality(qualityLevel) != 0 && desc.mbShadowCaster) {
        bucket->SetSceneCount(kShadowCasterSceneCount, true);
    } else {
        // The flag is cleared in the bucket's own copy of the description, so code reading that
        // copy, such as the render state below, sees no caster that the scene does not count.
        bucket->mDesc.mbShadowCaster = false;
    }
    ComputeRenderState(bucket->mDesc, bucket->mDrawBlendMode, bucket->mDrawCategory, bucket->mRenderState);
    return bucket;
}

// The base class stores no particles. This and the queries after it do nothing or report none, and
// the sampling calls leave their output pointers unwritten.
void ParticleBucket::AddParticles(const ParticleSpawnRecord*, int32_t) {}

int32_t ParticleBucket::RemoveEmitterParticles(ParticleSharedParams*) {
    return 0;
}

int32_t ParticleBucket::GetParticleCount() const {
    return 0;
}

int32_t ParticleBucket::SampleParticle(float, Vector3*, Vector3*, float*, Color*) const {
    return 0;
}

bool ParticleBucket::SampleParticleLerp(float, Vector3*, Vector3*, float*, Color*) const {
    return false;
}

// Blended buckets on layers below the split go to the pre-resolve pass: with a split of 10, layer
// 9 does and layer 10 does not. Opaque and separate-alpha buckets use the main alpha pass whatever
// their layer.
int32_t ParticleBucket::ChooseMainPass(int32_t drawCategory, int32_t layer, int32_t alphaSplit) {
    return drawCategory == eDrawCategory_Blended && layer < alphaSplit ? eRenderPass_Main_Alpha_PreResolve
                                                                       : eRenderPass_Main_Alpha;
}

// The frame time is capped before scaling: 2.5 seconds at a time scale of 0.5 gives 0.5, not 1.25.
// A missing or inactive scene gives a step of 0, which freezes the particles without stopping the
// job.
float ParticleBucket::ComputeTimeStep(float frameDelta, const Scene* scene) {
    const float scale = scene != nullptr && scene->IsActive() ? scene->GetTimeScale() : 0.0f;
    return std::min(frameDelta, 1.0f) * scale;
}

bool ParticleBucket::BoundsMeetFrustum(const BoundingBox& bounds, const Matrix4* localToWorld,
                                       const Frustum& frustum) {
    // A degenerate camera's planes (NaN) cull nothing: they are left out of the test.
    Frustum usable;
    usable.mPlaneCount = 0;
    // The count is clamped to the array's size before it is used as an index. Planes that pass are
    // packed from the front, so six planes with two NaN ones leave a count of 4.
    const int32_t planes = std::clamp(frustum.mPlaneCount, 0, static_cast<int32_t>(Frustum::ePlane_Count));
    for (int32_t p = 0; p < planes; ++p) {
        const Vector4& plane = frustum.mPlanes[p];
        if (!std::isnan(plane.x) && !std::isnan(plane.y) && !std::isnan(plane.z) && !std::isnan(plane.w)) {
            usable.mPlanes[usable.mPlaneCount++] = plane;
        }
    }
    return Camera::IsBoxInFrustum(bounds, localToWorld != nullptr ? *localToWorld : Matrix4(), usable);
}

namespace {

// The job context's end callback: the bucket's frame is over.
void FinishBucketFrame(void* bucket) {
    static_cast<ParticleBucket*>(bucket)->FinishFrame();
}

} // namespace

// Returns false only when the manager's quality level no longer matches the one the bucket was
// made for. Other early exits return true, including those where no job is submitted. A bucket
// that no view shows is still simulated, with no views in its job.
bool ParticleBucket::PrepareDraw(const RenderObjectViewList& views, const RenderObjectFrameParams& params,
                                 int32_t count, float frameDelta, GenericJobFunction simulate,
                                 GenericJobFunction vertexJob) {
    // Cleared first so that an early exit does not leave a pointer to an earlier frame's job,
    // whose heap memory may be gone.
    mpFrameJob = nullptr;
    if (mpManager == nullptr || !mpManager->IsEnabled()) {
        return true;
    }
    if (mpManager->GetQualityLevel() != mDesc.mQualityLevel) {
        return false;
    }
    if (params.mpRenderFrame == nullptr || params.mpJobContext == nullptr || simulate == nullptr) {
        return true;
    }
    LinearHeap& heap = params.mpRenderFrame->GetHeap();
    const int32_t pass = ChooseMainPass(mDrawCategory, mRenderLayer, params.mLowestCountedLayer);
    // Null means the particles are simulated in world space.
    const Matrix4* localToWorld = mDesc.mpLocalSpace ? &mDesc.mpLocalSpace->mWorld : nullptr;

    // The views that show the bucket, in a scratch array sized for all of them.
    int32_t slotCount = 0;
    RenderObjectViewListForEach(views, [&](const RenderObjectViewChunk::Slot&) { ++slotCount; });
    auto** visible =
        slotCount > 0 ? heap.NewArray<RenderSceneView*>(static_cast<size_t>(slotCount)) : nullptr;
    int32_t visibleCount = 0;
    // A bucket without geometry skips the view search but goes on to its simulation step.
    if (mDesc.mGeometryType != eParticleGeometry_None && visible != nullptr) {
        RenderObjectViewListForEach(views, [&](const RenderObjectViewChunk::Slot& slot) {
            RenderSceneView* view = slot.GetView();
            if (view == nullptr || (view->GetPassMask() & (1u << pass)) == 0 ||
                view->GetCamera() == nullptr) {
                return;
            }
            if (BoundsMeetFrustum(mBounds, localToWorld, view->GetCamera()->GetFrustum())) {
                visible[visibleCount++] = view;
            }
        });
    }

    auto* job = heap.NewObject<FrameJob>();
    if (job == nullptr) {
        return true;
    }
    job->mpBucket = this;
    job->mpCounter = &params.mpJobContext->GetCounter();
    // The step is fixed here, so the job does not need to read the scene's time scale while it
    // runs.
    job->mTimeStep = ComputeTimeStep(frameDelta, GetScene());
    job->mpVertexJobFunction = vertexJob;

    if (visibleCount > 0) {
        // A view needs a sprite or a material to draw with.
        const bool material = !mDesc.mhMaterial.IsEmpty() && mDesc.mhMaterial.GetObject() != nullptr;
        const ParticleSprite* sprite =
            material || mDesc.mhSprite.IsEmpty() ? nullptr : mDesc.mhSprite.GetObject();
        if (!material && sprite == nullptr) {
            return true;
        }
        // The programs of the look, chosen again for another quality level and when the
        // material was bound anew.
        if (mEffectsQuality != K4EffectCacheTables::GetCurrentQuality() ||
            (mRenderDirty & (kDirtyEffects | kDirtyMaterial)) != 0) {
            SelectEffects(material);
        }
        UpdateOlderLights();
        TouchTextures(params.mpRenderFrame->GetFrameContext(), material);
        FrameLighting lighting;
        PrepareFrameLighting(params, material, lighting);
        // Kept as a maximum so the value never goes back; the destructor uses it to decide how
        // long the light buffer must last.
        mLastPreparedFrame = std::max(mLastPreparedFrame, static_cast<uint32_t>(params.mFrameNumber));
        FrameView* frameViews = heap.NewArray<FrameView>(static_cast<size_t>(visibleCount));
        if (frameViews == nullptr) {
            return true;
        }
        const int32_t subdivisions =
            mDesc.mpExclusive ? mDesc.mpExclusive->GetStripSubdivisions(mDesc.mQualityLevel) : 0;
        const int64_t budget = ComputeVertexBudget(mDesc.mGeometryType, mRequestedCount, count, subdivisions);
        const uint64_t bytes = static_cast<uint64_t>(budget) *
                               static_cast<uint64_t>(ParticleBucketFormat::GetVertexSize(mFormatIndex));
        // Only views whose vertex memory could be reserved are counted: the job runs every one.
        for (int32_t i = 0; i < visibleCount && vertexJob != nullptr && budget <= kMaxViewVertices; ++i) {
            // The slot is indexed by the views accepted so far, not by i, so the filled entries
            // are contiguous from 0 to mViewCount - 1.
            FrameView& out = frameViews[job->mViewCount];
            out.mpView = visible[i];
            // The view's draw writes into the frame's vertex memory; a view that cannot draw
            // still has its vertices made, on the frame heap.
            auto* vertices = PrepareViewDraw(out, params, sprite, pass, budget, lighting);
            if (vertices == nullptr) {
                // At least 16 bytes are requested, so a budget of 0 still yields a usable pointer.
                vertices = static_cast<float*>(heap.Alloc(std::max<uint64_t>(bytes, 16), 16));
            }
            if (vertices == nullptr) {
                // Each view needs the same number of bytes, so the loop stops at the first failure
                // and keeps the views already counted.
                break;
            }
            ++job->mViewCount;
            out.mVertexCapacity = budget;
            ParticleVertexJob& vj = out.mVertexJob;
            const Matrix4& view = visible[i]->GetCamera()->GetViewMatrix();
            // Vectors are rows, so the emitter's matrix stands on the left: particles go from
            // local to world space and then to view space.
            vj.mViewMatrix = localToWorld != nullptr ? *localToWorld * view : view;
            vj.mpJobCounter = job->mpCounter;
            vj.mpAnimationSource = sprite;
            vj.mpBucket = this;
            vj.mpVertices = vertices;
            // The job writes its count straight into the view's entry, so the array must stay
            // where it is until the vertex jobs have ended.
            vj.mpDrawnCount = &out.mDrawnCount;
        }
        job->mpViews = frameViews;
        // The bits are cleared only once the views are prepared. An early return, or a frame in
        // which no view shows the bucket, leaves them for a later frame.
        mRenderDirty = 0;
    }

    if (params.mpJobContext->AddEndCallback(&FinishBucketFrame, this)) {
        mpFrameJob = job;
    } else {
        // Nothing would issue this frame's draws: the step runs alone, and its recorded agent
        // calls go at the next frame's step.
        job->mViewCount = 0;
    }
    // The unit is added before submission because the job may finish at once, or run inside the
    // call when there is no scheduler. FinishFrameJob closes it.
    job->mpCounter->AddPending();
    SubmitFrameJob(simulate, job);
    return true;
}

// The user data is passed by pointer and read when the job runs, so it must live until then; the
// callers here pass frame-heap objects.
void ParticleBucket::SubmitFrameJob(GenericJobFunction function, void* userData) {
    if (!JobScheduler::Exists()) {
        // Nothing else could run it: run here (the counter still sees its unit end).
        function(userData, nullptr);
        return;
    }
    JobPriority priority;
    priority.mPriority = 0;
    priority.mTime = GameEngine::GetTotalGameTime();
    JobHandleBase handle;
    JobScheduler::SubmitGenericJob(handle, function, userData, 1, priority, 0);
    // The handle's reference goes here; the scheduler keeps its own until the job has run.
}

// To be called while the frame job's own unit is still open. If that unit ended first, the counter
// could reach zero before the vertex units were added. With three views, four units are then
// pending.
void ParticleBucket::SubmitVertexJobs(const FrameJob& job, int32_t particleCount) {
    // With no particles no vertex job starts, and the views' drawn counts keep the values they
    // had.
    if (particleCount <= 0 || job.mpVertexJobFunction == nullptr) {
        return;
    }
    for (int32_t i = 0; i < job.mViewCount; ++i) {
        ParticleVertexJob& vertexJob = job.mpViews[i].mVertexJob;
        if (vertexJob.mpJobCounter != nullptr) {
            // Each job's unit is added just before its submission, for the same reason as the
            // frame job's.
            vertexJob.mpJobCounter->AddPending();
        }
        SubmitFrameJob(job.mpVertexJobFunction, &vertexJob);
    }
}

// The base class has no step of its own.
void ParticleBucket::StepFrame(const RenderObjectViewList&, const RenderObjectFrameParams&, float) {}

// Ends the unit that PrepareDraw opened. It belongs after SubmitVertexJobs, and since the worker
// is not used it also works when the job is run directly.
void ParticleBucket::FinishFrameJob(void* frameJob, JobWorker*) {
    static_cast<FrameJob*>(frameJob)->mpCounter->FinishOne(true);
}
