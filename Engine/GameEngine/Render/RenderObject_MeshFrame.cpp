// The mesh object's frame work: what it does in the frame builder's per-frame slots (begin,
// culling queries, job phases, draw set-up), the environment-light shadow question and the
// level-of-detail choice.
//
// Without a light manager, light environment, probe data or global-illumination system the
// steps that need them are left out as they are without them: no tile index, no
// light-environment blocks, no probe lighting, no global-illumination block, no light-group
// lights. Culling is the seam of RenderGetCullingHooks: without hooks every view holds the
// always-visible result (whole, projected size 1).
#include "GameEngine/Render/RenderObject_Mesh.h"

#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"

#include "Core/Memory/LinearHeap.h"
#include "Core/Memory/ScratchBuffer.h"
#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/LightFrameContext.h"
#include "GameEngine/Render/Culling/RenderObjectRecord.h"
#include "GameEngine/Render/FrameBuild/RenderJobList.h"
#include "GameEngine/Render/FrameBuild/SceneRenderRecord.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/MeshLODSkinning.h"
#include "GameEngine/Render/MeshRenderKeys.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneRenderSettings.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Lighting/LightShaderData.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>

namespace {

// Adds to parameters a group of the one constant buffer id with this frame's room for it; where
// to write the block's words (every word, the room is not cleared), or null when the frame has
// no room (parameters is then not to be used).
void* AddFrameBlock(GFXFrameContext& context, int32_t id, EffectParameterSet& parameters) {
    EffectParameterMask mask;
    mask.Set(id);
    // Only the id's place is read back, so only it is cleared (not 240 bytes for every moving
    // object in every frame).
    void* writes[kEffectParameterConstantBufferCount];
    writes[id] = nullptr;
    return parameters.AddGroupForMask(context, writes, mask) != nullptr ? writes[id] : nullptr;
}

// Pushes onto parameters a frame block of the probe volumes of the tile whose boxes reach the
// sphere (centre, radius): their texture scales, biases and matrix rows (three of each, unused
// ones empty) and their count. parameters is unchanged when the frame has no room for it.
void AppendMeshShadowVolumes(const LightFrameContext& lights, GFXFrameContext& context, int32_t tileIndex,
                             const Vector3& centre, float radius, EffectParameterSet& parameters) {
    // The block's words are the selection's members in order (scales, biases, rows, count),
    // then three unused words: the selection is made in the block itself.
    static_assert(std::is_standard_layout_v<ProbeVolumeSelection> &&
                  offsetof(ProbeVolumeSelection, mBias) == 12 * 4 &&
                  offsetof(ProbeVolumeSelection, mRows) == 24 * 4 &&
                  offsetof(ProbeVolumeSelection, mCount) == 60 * 4 && sizeof(ProbeVolumeSelection) == 61 * 4);
    constexpr size_t kBlockBytes = 64 * 4;
    EffectParameterSet withVolumes = parameters;
    void* block = AddFrameBlock(context, eEffectParameter_BufferShadowVolume, withVolumes);
    if (block == nullptr) {
        return;
    }
    lights.SelectProbeVolumes(*::new (block) ProbeVolumeSelection, tileIndex, centre, radius);
    std::memset(static_cast<char*>(block) + sizeof(ProbeVolumeSelection), 0,
                kBlockBytes - sizeof(ProbeVolumeSelection));
    parameters = withVolumes;
}

// Pushes onto parameters the object's own scene-constant block: a copy of the scene's with the
// object's fog and colour effect (RenderObject_Mesh::WriteOwnSceneConstants). The copy's source
// is the block the render scene wrote for this frame (sceneBlock), or the default block that a
// render scene without one leaves its draws. parameters is unchanged when the frame has no room
// for it.
void AppendOwnSceneConstants(const RenderObject_Mesh& mesh, GFXFrameContext& context,
                             const uint32_t* sceneBlock, bool fog, bool clearColorEffect,
                             EffectParameterSet& parameters) {
    EffectParameterSet withBlock = parameters;
    auto* words = static_cast<uint32_t*>(AddFrameBlock(context, eEffectParameter_BufferScene, withBlock));
    if (words == nullptr) {
        return;
    }
    const int32_t count = EffectParameterGetDefaultBlockWords(eEffectParameter_BufferScene);
    if (sceneBlock != nullptr) {
        std::memcpy(words, sceneBlock, static_cast<size_t>(count) * 4);
    } else if (const uint32_t* source = EffectParameterGetDefaultBlock(eEffectParameter_BufferScene)) {
        std::memcpy(words, source, static_cast<size_t>(count) * 4);
    } else {
        std::memset(words, 0, static_cast<size_t>(count) * 4);
    }
    mesh.WriteOwnSceneConstants(words, count, fog, clearColorEffect);
    parameters = withBlock;
}

// Draw flags of a view entry.
constexpr uint32_t kFrameDrawFlagDecalDistance = 0x1000;
constexpr uint32_t kFrameDrawFlagFading = 0x100000;
// The light-word bit a fading entry clears.
constexpr uint32_t kFrameLightWordFadeBit = 0x80000;
// Light-data flag bits.
constexpr uint32_t kFrameFlagStatic = 0x4000;
constexpr uint32_t kFrameFlagNoSkeleton = 0x8000;
// Dirty bits.
constexpr uint32_t kFrameDirtyConstants = kMeshDirtyObjectConstants;
constexpr uint32_t kFrameDirtyLighting = 0x8;
constexpr uint32_t kFrameDirtyEffects = 0x20;
constexpr uint32_t kFrameDirtyLightGroupBounds = 0x40;
constexpr uint32_t kFrameDirtyMaterials = 0x100;
// Shadow-map bit of the object's pass mask (pass kind 6).
constexpr uint32_t kFramePassMaskShadowMap = 0x40;

const Symbol& FrameRootJointName() {
    static const Symbol name("root");
    return name;
}

// The matrix of the skeleton's "root" joint relative to the agent's node, or null.
bool FrameRootJointMatrix(SkeletonInstance* skeleton, Matrix4& out) {
    if (skeleton == nullptr) {
        return false;
    }
    SklNodeData* root = skeleton->FindNodeEntry(FrameRootJointName());
    if (root == nullptr || !root->mpNode) {
        return false;
    }
    const Transform& local = root->mpNode->GetLocalTransform();
    out.SetRotationTranslation(local.mRot, local.mTrans);
    return true;
}

// Linear from gamma-encoded colour (2.2).
float FrameLinear(float c) {
    return c > 0.0f ? std::pow(c, 2.2f) : c;
}

// Whether a and b hold the same bits (a NaN equals itself, 0 and -0 differ).
bool FrameSameBits(const Vector3& a, const Vector3& b) {
    return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
           std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
           std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z);
}

} // namespace

// ------------------------------------------------------------------------------------------
// Begin and level choice

void RenderObject_Mesh::BeginFrame(GFXFrameContext& frame) {
    EnsureMeshInstances(&frame, false);
}

int32_t RenderObject_Mesh::SelectLODAmong(float measure, const K4MeshData& mesh) const {
    if (mesh.mLODs.GetSize() < 1) {
        return -1;
    }
    return SelectMeshLODIndex(mesh, measure, mLODScale, RenderConfig::GetMeshLODScale(),
                              RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_Lod), mLODBias);
}

bool RenderObject_Mesh::WantsEnvLightShadows(GFXFrameContext& frame, bool reflections) {
    if (!mbEnvLightShadows) {
        return false;
    }
    EnsureMeshInstances(&frame, false);
    if ((mRenderDirty & kFrameDirtyMaterials) != 0) {
        UpdateMaterialInstances(&frame, false);
    }
    if ((mRenderDirty & kFrameDirtyEffects) != 0 || reflections != mbLightMapFeatures) {
        SelectBatchEffects(EffectQualityOf(mQualityLevel), reflections);
    }
    return (mPassMask & kFramePassMaskShadowMap) != 0;
}

// ------------------------------------------------------------------------------------------
// Culling queries

float RenderObject_Mesh::OcclusionWeightFor(const String& name, float weight) {
    return name.size() >= 4 && std::strncmp(name.c_str(), "ui_", 3) == 0 ? 0.0f : weight;
}

Matrix4 RenderObject_Mesh::GetOcclusionMatrix() {
    const Transform world = GetNodeWorldTransform();
    Matrix4 matrix;
    matrix.Compose(mEffectiveScale, world.mRot, world.mTrans);
    Matrix4 root;
    if (FrameRootJointMatrix(GetSkeletonInstance(), root)) {
        matrix = Matrix4::Multiply(root, matrix);
    }
    return matrix;
}

RenderOcclusionQuery RenderObject_Mesh::MakeOcclusionQuery(const Matrix4& objectMatrix) {
    RenderOcclusionQuery query;
    query.mMaxDistance = -1.0f;
    static const String kNoAgentName;
    query.mWeight = OcclusionWeightFor(mpAgent != nullptr ? mpAgent->mName : kNoAgentName, mOcclusionWeight);
    query.mFadePlanes = 0;
    query.mName = mName;
    query.mCenter = objectMatrix.TransformPoint(mCullSphere.mCenter);
    query.mRadius = mCullSphere.mRadius * mEffectiveScaleMax;
    const Vector3& lo = mCullBox.mMin;
    const Vector3& hi = mCullBox.mMax;
    const Vector3 corners[8] = {
        Vector3(lo.x, lo.y, lo.z), Vector3(hi.x, lo.y, lo.z), Vector3(lo.x, hi.y, lo.z),
        Vector3(hi.x, hi.y, lo.z), Vector3(lo.x, lo.y, hi.z), Vector3(hi.x, lo.y, hi.z),
        Vector3(lo.x, hi.y, hi.z), Vector3(hi.x, hi.y, hi.z),
    };
    for (int32_t i = 0; i < 8; ++i) {
        query.mCorners[i] = objectMatrix.TransformPoint(corners[i]);
    }
    return query;
}

namespace {

// The mesh's culling queries when a culling hook takes them (PrepareJobs): kept apart, so that
// the common frame without culling runs a short function.
[[gnu::noinline]] void MeshPrepareCulledJobs(RenderObject_Mesh& mesh, LinearHeap& heap,
                                             RenderObjectEntry& entry, const RenderCullingHooks& hooks) {
    // The object's query and the matrix it was placed with are only read when a culling hook
    // takes queries: built at the first slot that needs them, then shared by the others
    // (neither is even constructed without such a slot).
    std::optional<Matrix4> objectMatrix;
    std::optional<RenderOcclusionQuery> query;
    auto ensureQuery = [&]() {
        if (!query.has_value()) {
            objectMatrix.emplace(mesh.GetOcclusionMatrix());
            query.emplace(mesh.MakeOcclusionQuery(*objectMatrix));
        }
    };
    // The part queries take the object's sphere, weight and distance. When the record walk
    // asked the object's queries, the record holds them for this frame (written from the same
    // query), so the parts need only the matrix, not the object's corners and agent name again.
    const RenderObjectRecord* record =
        entry.mpRecord != nullptr && (entry.mpRecord->mBits & RenderObjectRecord::eBits_CullFromRecord) != 0
            ? entry.mpRecord
            : nullptr;
    auto ensurePartBase = [&]() {
        if (query.has_value()) {
            return;
        }
        if (record == nullptr) {
            ensureQuery();
            return;
        }
        objectMatrix.emplace(mesh.GetOcclusionMatrix());
        query.emplace();
        record->MakeQuery(*query);
        query->mName = mesh.mName;
    };
    // A visible object's part queries read each mesh instance's mesh handle and bounds, lines
    // no earlier step of the frame touched: their fetches start now, under the object's query.
    for (const auto& instance : mesh.mMeshInstanceList) {
        __builtin_prefetch(instance.get());
        __builtin_prefetch(&instance->mBoundingSphere);
    }
    const bool isStatic = mesh.HasRenderFlags(RenderObjectInterface::eRenderFlag_Static);
    Camera* agentCamera = mesh.mpAgent ? mesh.mpAgent->GetViewCamera() : nullptr;

    RenderObjectViewListForEach(entry.mViews, [&](RenderObjectViewChunk::Slot& slot) {
        RenderSceneView* view = slot.GetView();
        if (view == nullptr) {
            return;
        }
        const int32_t kind = view->GetKind();
        Camera* camera = view->GetCamera();
        Camera* agentView = kind == eRenderViewKind_Main && agentCamera != nullptr ? agentCamera : camera;
        // The fade planes of the object's query in this view (the record walk asks the same).
        const int32_t objectFadePlanes =
            kind == eRenderViewKind_Main && RenderObject_Mesh::GetCameraInputSwitch() && !isStatic ? 1 : 0;
        if (mesh.mbCulling && camera == agentView) {
            if (slot.mpObjectResult == nullptr && hooks.mpAddQuery != nullptr) {
                ensureQuery();
                RenderOcclusionQuery own = *query;
                own.mFadePlanes = objectFadePlanes;
                slot.mpObjectResult = hooks.mpAddQuery(*view, own);
            } else if (slot.mpObjectResult == nullptr) {
                // No culling at all: the view shows the object whole, and its projected size
                // still gives the level of detail a measure.
                slot.mpObjectResult = &RenderAlwaysVisibleResult();
            }
        } else {
            if (slot.mpObjectResult == nullptr) {
                slot.mpObjectResult = &RenderAlwaysVisibleResult();
            }
            return;
        }
        if (slot.mpObjectResult == nullptr || hooks.mpIsQueryNode == nullptr ||
            !hooks.mpIsQueryNode(*view, *slot.mpObjectResult)) {
            return;
        }
        // The parts: one query per mesh instance, a mesh query where the mesh has occlusion
        // triangles and does not deform, else its sphere, named by the mesh.
        ensurePartBase();
        const size_t count = mesh.mMeshInstanceList.size();
        auto* results = static_cast<const RenderOcclusionResult**>(
            heap.Alloc(count * sizeof(RenderOcclusionResult*), alignof(RenderOcclusionResult*)));
        if (results == nullptr) {
            return;
        }
        for (size_t j = 0; j < count; ++j) {
            RenderObject_Mesh::MeshInstance& instance = *mesh.mMeshInstanceList[j];
            D3DMesh* d3dMesh = instance.GetLoadedMesh();
            RenderOcclusionQuery part = *query;
            part.mFadePlanes = 0;
            if (!instance.mbDeformable && d3dMesh != nullptr && d3dMesh->mpOcclusionMeshData != nullptr &&
                d3dMesh->mpOcclusionMeshData->mBatches.GetSize() > 0) {
                part.mKind = RenderOcclusionQuery::eKind_Mesh;
                part.mName = instance.OcclusionName(d3dMesh);
                part.mpOcclusionMesh = d3dMesh->mpOcclusionMeshData.get();
                part.mpObjectMatrix = &*objectMatrix;
            } else {
                part.mKind = RenderOcclusionQuery::eKind_Sphere;
                part.mName = instance.OcclusionName(d3dMesh);
                part.mCenter = objectMatrix->TransformPoint(instance.mBoundingSphere.mCenter);
                part.mRadius = instance.mBoundingSphere.mRadius * mesh.mEffectiveScaleMax;
                part.mRadius = part.mRadius < 0.0f ? 0.0f : part.mRadius;
                // The object's query in this view tested this very sphere (with the same weight
                // and distance) before its box, and lowered no fade at the planes: the sphere
                // alone passes as well, with the same size and fade. That answer stands for the
                // part's (the usual single-mesh object, whose cull sphere is its mesh's), so a
                // visible object is tested once.
                if (objectFadePlanes == 0 && part.mCenter == query->mCenter &&
                    part.mRadius == query->mRadius) {
                    results[j] = slot.mpObjectResult;
                    continue;
                }
                std::fill(std::begin(part.mCorners), std::end(part.mCorners), part.mCenter);
            }
            results[j] = hooks.mpAddQuery(*view, part);
        }
        slot.mInstanceResults = std::span<const RenderOcclusionResult* const>(results, count);
    });
}

} // namespace

uint8_t RenderObject_Mesh::GetFrameRecordBits() {
    // Culled from the record only where the own step would ask exactly that query of every
    // view and do nothing more for a culled answer: drawn, culled and with a window.
    uint8_t bits = RenderObjectRecord::eBits_Written;
    if (!RenderHasCullingHooks() || !mbDraw || !mbCulling || GameWindow::GetGlobal() == nullptr) {
        return bits;
    }
    bits |= RenderObjectRecord::eBits_CullFromRecord;
    if (GetCameraInputSwitch() && !HasRenderFlags(RenderObjectInterface::eRenderFlag_Static)) {
        bits |= RenderObjectRecord::eBits_FadeInMainView;
    }
    // The own step culls an agent's object in a view of kind 0 only when the view's camera is
    // the agent's view camera (its own, else its scene's active one).
    if (mpAgent) {
        const Camera* sceneCamera = GetScene() != nullptr ? GetScene()->GetActiveCamera() : nullptr;
        const Camera* agentCamera = mpAgent->GetViewCamera();
        if (agentCamera != nullptr) {
            bits |= agentCamera == sceneCamera ? RenderObjectRecord::eBits_SceneCameraViewKind0
                                               : RenderObjectRecord::eBits_OwnCameraViewKind0;
        }
    }
    return bits;
}

void RenderObject_Mesh::WriteFrameRecord(RenderObjectRecord& record) {
    uint8_t bits = GetFrameRecordBits();
    if (GetSkeletonInstance() != nullptr) {
        // The skeleton's bounds come from this frame's job: written again at each walk.
        bits |= RenderObjectRecord::eBits_WriteAtCulling;
    }
    if ((bits & RenderObjectRecord::eBits_CullFromRecord) != 0) {
        record.SetBounds(MakeOcclusionQuery(GetOcclusionMatrix()));
        mRecordChangeCount = mChangeCount;
        if (HasOnePartOfCullSphere()) {
            bits |= RenderObjectRecord::eBits_OnePartIsObject;
        }
    }
    record.mBits = bits;
}

bool RenderObject_Mesh::HasOnePartOfCullSphere() {
    // As the part queries of MeshPrepareCulledJobs: a sphere query where the mesh has no
    // occlusion triangles or deforms, of the instance's sphere placed as the cull sphere is.
    // The instance list and both spheres change only with a counted change (the record is
    // written again then); a mesh not loaded yet may still bring occlusion triangles.
    if (mMeshInstanceList.size() != 1) {
        return false;
    }
    const MeshInstance& instance = *mMeshInstanceList[0];
    D3DMesh* d3dMesh = instance.GetLoadedMesh();
    if (d3dMesh == nullptr || (!instance.mbDeformable && d3dMesh->mpOcclusionMeshData != nullptr &&
                               d3dMesh->mpOcclusionMeshData->mBatches.GetSize() > 0)) {
        return false;
    }
    return instance.mBoundingSphere.mCenter == mCullSphere.mCenter &&
           instance.mBoundingSphere.mRadius == mCullSphere.mRadius &&
           mCullSphere.mRadius * mEffectiveScaleMax >= 0.0f;
}

void RenderObject_Mesh::RefreshFrameRecord(RenderObjectRecord& record) {
    if (GetSkeletonInstance() != nullptr) {
        // Its bounds job may still be running: the culling walk writes the record.
        record.mBits = RenderObjectRecord::eBits_WriteAtCulling;
        return;
    }
    const uint8_t bits = GetFrameRecordBits();
    if ((record.mBits & ~RenderObjectRecord::eBits_OnePartIsObject) == bits &&
        ((bits & RenderObjectRecord::eBits_CullFromRecord) == 0 || mRecordChangeCount == mChangeCount)) {
        return;
    }
    WriteFrameRecord(record);
}

void RenderObject_Mesh::PrepareJobs(LinearHeap& heap, RenderObjectEntry& entry) {
    if (!mbDraw || entry.mViews.mpNewest == nullptr || GameWindow::GetGlobal() == nullptr) {
        return;
    }
    if (RenderHasCullingHooks()) {
        MeshPrepareCulledJobs(*this, heap, entry, RenderGetCullingHooks());
        return;
    }
    // No culling layer: every view shows the object whole, and its projected size still gives
    // the level of detail a measure. (Job phase 0 declares this step idle, for view assignment
    // to give the slots this result as it makes them, whenever it comes to no more than this.)
    const RenderOcclusionResult* whole = &RenderAlwaysVisibleResult();
    RenderObjectViewListForEach(entry.mViews, [whole](RenderObjectViewChunk::Slot& slot) {
        if (slot.GetView() != nullptr && slot.mpObjectResult == nullptr) {
            slot.mpObjectResult = whole;
        }
    });
}

// ------------------------------------------------------------------------------------------
// Job phases

void RenderObject_Mesh::CollectJobs(RenderJobList& jobs, LinearHeap& heap, RenderObjectEntry& entry,
                                    int32_t phase) {
    auto refresh = [&](bool rootOnly) {
        UpdateBounds(rootOnly, jobs.SubmitsJobs(), &heap);
        if (!mpSkinningJob.IsEmpty()) {
            jobs.Add(mpSkinningJob);
        }
    };
    if (phase == 0) {
        refresh(!mbInMainView);
        if (entry.mpRecord != nullptr) {
            RefreshFrameRecord(*entry.mpRecord);
        }
        // Phase 1 does nothing for an object that was in a main view, and only the draw set-up,
        // which runs after it, changes that.
        entry.mIdleSteps = mbInMainView ? entry.mIdleSteps | RenderObjectEntry::eIdle_JobPhase1
                                        : entry.mIdleSteps & ~RenderObjectEntry::eIdle_JobPhase1;
        // Without culling hooks PrepareJobs of a drawn object only gives each slot without a
        // result the always-visible one. Neither test can change before it runs (the draw
        // switch is data, the window lives from start-up to shut-down); an object it leaves
        // alone keeps its step, so that its slots stay without a result.
        const bool unculledWhole = mbDraw && GameWindow::GetGlobal() != nullptr;
        entry.mIdleSteps = unculledWhole ? entry.mIdleSteps | RenderObjectEntry::eIdle_PrepareJobsUnculled
                                         : entry.mIdleSteps & ~RenderObjectEntry::eIdle_PrepareJobsUnculled;
        // With no view showing it, the draw set-up would only bring the instances and the
        // transform up to date and note the object out of the main views: nothing to do when
        // those are current (and the configuration, as read now, is the one it was prepared
        // for). Not for an object forced visible, which the set-up prepares without a view.
        const bool culledIdle = !mbDraw || (mbPreparedToDraw && !mbInMainView && mMotionUpdateFrames <= 0 &&
                                            !HasRenderFlags(eRenderFlag_EnlightenForceVisible) &&
                                            mQualityLevel == RenderConfig::GetQualityLevel() &&
                                            mLightingVersion == RenderConfig::GetLightingVersion());
        entry.mIdleSteps = culledIdle ? entry.mIdleSteps | RenderObjectEntry::eIdle_DrawSetupWhenCulled
                                      : entry.mIdleSteps & ~RenderObjectEntry::eIdle_DrawSetupWhenCulled;
        return;
    }
    if (phase != 1 || mbInMainView) {
        return;
    }
    bool shown = false;
    RenderObjectViewListForEach(entry.mViews, [&](const RenderObjectViewChunk::Slot& slot) {
        if (shown || slot.mpObjectResult == nullptr || !slot.mpObjectResult->mbVisible) {
            return;
        }
        if (slot.mInstanceResults.empty()) {
            shown = true;
            return;
        }
        for (const RenderOcclusionResult* part : slot.mInstanceResults) {
            shown = shown || part == nullptr || part->mbVisible;
        }
    });
    if (shown) {
        refresh(false);
    }
}

// ------------------------------------------------------------------------------------------
// Draw set-up

ObjectParameters RenderObject_Mesh::MakeObjectParameters() const {
    ObjectParameters p;
    p.mObjectScale = mEffectiveScale;
    p.mAnimatedBoundsMin = mCullBox.mMin;
    p.mAnimatedBoundsMax = mCullBox.mMax;
    p.mPrevAnimatedBoundsMin = mPreviousCullBox.mMin;
    p.mPrevAnimatedBoundsMax = mPreviousCullBox.mMax;
    p.mDiffuseColor = Vector3(mObjectColor.r, mObjectColor.g, mObjectColor.b);
    // The three shader values and two switches of the render properties are the brush
    // values; the legacy shading value is the rim depth.
    p.mBrushScale = mShaderParam0;
    p.mBrushNearDetailBias = mShaderParam1;
    p.mBrushFarDetailBias = mShaderParam2;
    p.mbBrush = mbShaderSwitch0;
    p.mbBrushByVertex = mbShaderSwitch1;
    p.mReceiveShadowsIntensity = mRecShadowsIntensity;
    p.mPrevWorldMatrix = mPreviousWorldMatrix;
    p.mObjectMatrix = mInverseWorldMatrix;
    p.mAlpha = mbConstantAlpha ? mAlphaMultiply * mAlphaStreamValue : 1.0f;
    p.mRimBumpDepth = mLegacyShaderParam;
    p.mMaterialTime = mShaderValue;
    p.mPrevMaterialTime = mShaderValuePrevious;
    p.mEnlightenUVTransform[0] = mEnlightenData.mUVTransform.x;
    p.mEnlightenUVTransform[1] = mEnlightenData.mUVTransform.y;
    p.mEnlightenUVTransform[2] = mEnlightenData.mUVTransform.z;
    p.mEnlightenUVTransform[3] = mEnlightenData.mUVTransform.w;
    // The constants take the reflection values only; the frame binds the texture and marks it
    // used (PrepareFrame).
    K4Texture* reflection = nullptr;
    uint32_t reflectionFlags = 0;
    ChooseReflection(p, nullptr, reflection, reflectionFlags);
    if (mRenderMaskTest != eRenderMask_None && mRenderMaskWrite == eRenderMask_None) {
        p.mStencilMask = 128;
        p.mStencilRef = mRenderMaskTest == eRenderMask_Set ? 128u : 0u;
    }
    if (RenderConfig::HasLightingVersion()) {
        const Vector3& color = p.mDiffuseColor;
        if (!FrameSameBits(color, mLinearObjectColorSource)) {
            mLinearObjectColor = Vector3(FrameLinear(color.x), FrameLinear(color.y), FrameLinear(color.z));
            mLinearObjectColorSource = color;
        }
        p.mDiffuseColor = mLinearObjectColor;
        for (int32_t i = 0; i < 3; ++i) {
            p.mReflectionColor[i] = FrameLinear(p.mReflectionColor[i]);
        }
    }
    return p;
}

void RenderObject_Mesh::ChooseReflection(ObjectParameters& p, GFXFrameContext* context, K4Texture*& binding,
                                         uint32_t& flags) const {
    ObjectParameters::SceneReflection offer;
    if (const Scene* scene = GetScene()) {
        const SceneRenderSettings& settings = scene->GetRenderSettings();
        if (settings.mbLightEnvReflectionEnabled && settings.mhLightEnvReflectionTexture.IsLoaded()) {
            offer.mpTexture = settings.mhLightEnvReflectionTexture.GetObject();
        }
        const Color& tint = settings.mLightEnvReflectionTint;
        offer.mTint[0] = tint.r, offer.mTint[1] = tint.g, offer.mTint[2] = tint.b, offer.mTint[3] = tint.a;
        offer.mIntensity = settings.mLightEnvReflectionIntensity;
        offer.mShadowIntensity = settings.mLightEnvReflectionIntensityShadow;
    }
    K4Texture* probeTexture = nullptr;
    const Matrix4* probeMatrix = nullptr;
    if (const EnvironmentTile* tile = GetEnvironmentTile();
        tile != nullptr && tile->mbReflectionLocalEnable && !tile->mhReflectionTexture.IsEmpty()) {
        probeTexture = tile->mhReflectionTexture.GetObject();
        probeMatrix = &tile->mInverseWorldMatrix;
    }
    p.SetReflection(context, binding, flags, offer, probeTexture, probeMatrix, mEnvironmentReflectionScale,
                    mbEnvironmentReflections);
}

K4Texture* RenderObject_Mesh::ChooseReflectionBinding(GFXFrameContext* context, uint32_t& flags) const {
    K4Texture* sceneTexture = nullptr;
    if (const Scene* scene = GetScene()) {
        const SceneRenderSettings& settings = scene->GetRenderSettings();
        if (settings.mbLightEnvReflectionEnabled && settings.mhLightEnvReflectionTexture.IsLoaded()) {
            sceneTexture = settings.mhLightEnvReflectionTexture.GetObject();
        }
    }
    K4Texture* probeTexture = nullptr;
    if (const EnvironmentTile* tile = GetEnvironmentTile();
        tile != nullptr && tile->mbReflectionLocalEnable && !tile->mhReflectionTexture.IsEmpty()) {
        probeTexture = tile->mhReflectionTexture.GetObject();
    }
    // ObjectParameters::SetReflection's choice: the probe's texture over the scene's.
    K4Texture* texture = !mbEnvironmentReflections ? nullptr
                         : probeTexture != nullptr ? probeTexture
                                                   : sceneTexture;
    if (texture != nullptr) {
        texture->TouchForFrame(context);
        flags |= ObjectParameters::kReflectionFlag;
    }
    return texture;
}

const ObjectParameters& RenderObject_Mesh::FrameObjectParameters(FrameSetup& setup) const {
    if (!setup.mObjectParameters.HasValue()) {
        setup.mObjectParameters.Set(MakeObjectParameters());
    }
    return setup.mObjectParameters.Get();
}

int32_t RenderObject_Mesh::BuildViewEntries(const RenderObjectViewList& views, FrameSetup& setup,
                                            MeshViewEntry* entries) {
    int32_t count = 0;
    Camera* agentCamera = mpAgent ? mpAgent->GetViewCamera() : nullptr;
    const float radius = mCullSphere.mRadius;
    // Batch culling is the only reader of the planes: without it the entries hold none.
    const bool wantsPlanes = mbCulling;
    // 4. Own parameters for camera facing or a fading view: few views need them, so this stays
    // out of the per-view loop.
    auto addOwnParameters = [&](MeshViewEntry & entry, const Matrix4& cameraWorld, float fade)
        __attribute__((noinline)) {
        ObjectParameters own = FrameObjectParameters(setup);
        Matrix4 world = setup.mObjectMatrix;
        if (fade < 1.0f) {
            entry.mDrawFlags |= kFrameDrawFlagFading;
            entry.mLightWord &= ~kFrameLightWordFadeBit;
            own.mAlpha *= fade;
        }
        if (mbCameraFacing) {
            Matrix4 orientation = cameraWorld;
            orientation(3, 0) = orientation(3, 1) = orientation(3, 2) = 0.0f;
            Matrix4 facing;
            switch (mCamFacingType.mCameraFacingType) {
            case 0:
                facing.MakeCameraFacing(orientation);
                break;
            case 1:
                facing.MakeCameraFacingUpright(orientation);
                break;
            case 2:
                facing.MakeCameraFacingAxis(orientation, mWorldTransform.mRot);
                break;
            default:
                break;
            }
            Matrix4 place;
            place.SetTranslation(mWorldTransform.mTrans);
            world = Matrix4::Multiply(facing, place);
        }
        EffectParameterMask mask;
        mask.Set(eEffectParameter_BufferObject);
        void* pointers[kEffectParameterConstantBufferCount] = {};
        if (entry.mViewParameters.AddGroupForMask(*setup.mpContext, pointers, mask) != nullptr &&
            pointers[eEffectParameter_BufferObject] != nullptr) {
            ObjectConstantsFill(*static_cast<BufferObject*>(pointers[eEffectParameter_BufferObject]), world,
                                own);
            entry.mbOwnParameters = true;
        }
    };
    RenderObjectViewListForEach(
        views, [&](const RenderObjectViewChunk::Slot& slot) __attribute__((always_inline)) {
            RenderSceneView* view = slot.GetView();
            if (view == nullptr) {
                return;
            }
            const int32_t kind = view->GetKind();
            Camera* camera =
                kind == eRenderViewKind_Main && agentCamera != nullptr ? agentCamera : view->GetCamera();
            if (camera == nullptr) {
                return;
            }
            // 1. The distance along the view direction (the camera's world matrix holds its
            // position in row 3 and its forward axis in row 2).
            const Matrix4& cameraWorld = camera->GetWorldMatrix();
            const Vector3 eye(cameraWorld(3, 0), cameraWorld(3, 1), cameraWorld(3, 2));
            const Vector3 forward(cameraWorld(2, 0), cameraWorld(2, 1), cameraWorld(2, 2));
            const Vector3 toCenter = setup.mCenter - eye;
            const float d = toCenter.x * forward.x + toCenter.y * forward.y + toCenter.z * forward.z;
            if (kind == eRenderViewKind_Main ||
                (!setup.mbMainViewSeen && (!setup.mbNearestSet || d < setup.mNearest))) {
                setup.mNearest = d;
                setup.mbNearestSet = true;
            }
            // 2. The culling result: its size, and a hidden view ends here.
            const RenderOcclusionResult* result = slot.mpObjectResult;
            if (result != nullptr) {
                setup.mMeasure = std::max(setup.mMeasure, result->mProjectedSize);
                if (!result->mbVisible) {
                    return;
                }
            }
            // 3. The entry, made in its room (the room is not default-made first). The camera's world planes
            // and the matrix placing the object: batches are placed in the world when they are tested, so
            // nothing is transformed here.
            const Vector4* planes = nullptr;
            const float* planeLanes = nullptr;
            const Matrix4* placing = nullptr;
            int32_t planeCount = 0;
            if (wantsPlanes) {
                const Frustum& frustum = camera->GetFrustum();
                planes = frustum.mPlanes;
                placing = &setup.mObjectMatrix;
                planeCount = std::clamp(frustum.mPlaneCount, 0, 6);
                planeLanes = planeCount == 6 ? &frustum.mLanes[0][0] : nullptr;
            }
            MeshViewEntry& entry = *::new (static_cast<void*>(entries + count)) MeshViewEntry;
            entry.mpView = view;
            entry.mInstanceResults = slot.mInstanceResults;
            entry.mpPlanes = planes;
            entry.mpPlaneLanes = planeLanes;
            entry.mpPlacing = placing;
            entry.mPlaneCount = planeCount;
            // The first value a view's creator carries: the light groups a shadow view draws (0
            // for every other view).
            entry.mViewWord = static_cast<uint32_t>(view->GetDescription().mOpaque[0]);
            entry.mPassTypeBits = view->GetPassMask();
            entry.mDistance = d;
            entry.mDrawFlags = view->GetProgramFlags() | setup.mReflectionFlags;
            entry.mLightWord = setup.mLightData.mLightWord;
            // 21. An entry of a view other than the shadow views 1 to 4 puts the object in a
            // main view.
            setup.mbInMainView = setup.mbInMainView || kind < eRenderViewKind_LightShadow ||
                                 kind > eRenderViewKind_CascadeShadowMap;
            // 4.
            const float fade = result != nullptr ? result->mFade : 1.0f;
            if ((mbCameraFacing || fade < 1.0f) && setup.mpContext != nullptr) {
                addOwnParameters(entry, cameraWorld, fade);
            }
            // 5. Decals, reflections and the main view.
            if (kind == eRenderViewKind_Main && setup.mpSkeleton == nullptr &&
                d - radius <= setup.mDecalDistance) {
                entry.mDrawFlags |= kFrameDrawFlagDecalDistance;
            }
            if (!mbEnvironmentReflections) {
                entry.mDrawFlags &= ~ObjectParameters::kReflectionFlag;
            }
            if (kind == eRenderViewKind_Main) {
                setup.mLightData.mMainViewEntry = count;
                setup.mpMainCamera = camera;
                setup.mbMainViewSeen = true;
            }
            ++count;
        });
    return count;
}

void RenderObject_Mesh::WriteOwnSceneConstants(uint32_t* words, int32_t count, bool fog,
                                               bool clearColorEffect) const {
    // Word places of the block's colour plane, fog colour and fog distances.
    constexpr int32_t kColorPlane = 0;
    constexpr int32_t kFogColor = 4;
    constexpr int32_t kFogParams = 12;
    if (count < kFogParams + 2) {
        return;
    }
    auto put = [words](int32_t at, float value) { std::memcpy(words + at, &value, 4); };
    if (fog) {
        Color color(0.0f, 0.0f, 0.0f, 0.0f);
        float start = 0.0f;
        float end = 0.0f;
        if (mbFogEnabled) {
            color = mFogColor;
            if (RenderConfig::HasLightingVersion()) {
                color = Color(FrameLinear(color.r), FrameLinear(color.g), FrameLinear(color.b), color.a);
            }
            start = mFogNear;
            end = mFogFar;
        }
        put(kFogColor, color.r);
        put(kFogColor + 1, color.g);
        put(kFogColor + 2, color.b);
        put(kFogColor + 3, color.a);
        put(kFogParams, start);
        put(kFogParams + 1, 1.0f / std::max(end - start, 1e-6f));
    }
    if (clearColorEffect) {
        std::memset(words + kColorPlane, 0, 16);
    }
}

void RenderObject_Mesh::PrepareFrame(RenderObjectViewList& views, RenderObjectFrameParams& params) {
    // 1. The view test.
    if (!mbDraw || GameWindow::GetGlobal() == nullptr || params.mpRenderFrame == nullptr) {
        return;
    }
    const bool forcedVisible = HasRenderFlags(eRenderFlag_EnlightenForceVisible);
    const int32_t viewCount = RenderObjectViewListCount(views);
    if (viewCount == 0 && !forcedVisible) {
        return;
    }
    // 3 to 5. The frame's configuration, as the frame builder read it for every object.
    const int32_t quality = params.mQualityLevel;
    const int32_t lightingVersion = params.mLightingVersion;
    const int32_t viewportHeight = params.mViewportHeight;
    // 2. The instances (made again only when the configuration they were made for changed).
    GFXFrameContext* context = params.mpRenderFrame->GetFrameContext();
    if (!mbPreparedToDraw || quality != mQualityLevel || lightingVersion != mLightingVersion) {
        RefreshMeshInstances(context, false, nullptr);
    }
    if (mMeshInstanceList.empty()) {
        return;
    }
    // 8, 10. The world centre of the cull sphere is taken before the node's world transform
    // (no text fits a mesh) is brought up to date; once the object has taken its motion frames
    // the node's transform is not read at all.
    const Vector3 center = mWorldMatrix.TransformPoint(mCullSphere.mCenter);
    if (mMotionUpdateFrames > 0) {
        UpdateTransform(GetNodeWorldTransform());
    }
    // 11 to 17. The set-up, default-made (a value-made set-up would be cleared whole first, the
    // object parameters' room included) and then given this frame's values.
    FrameSetup setup;
    const bool isStatic = HasRenderFlags(eRenderFlag_Static);
    K4EffectParameterBuffer* const objectBuffer = BeginFrameSetup(setup, params, center, isStatic);

    // 18. The viewport height (no render scene is drawn at reduced resolution yet).
    const float height = static_cast<float>(viewportHeight);
    // 6, 19. The views: as many as one view chunk holds in place here (nearly every object),
    // more from the thread's scratch area. The entries live until this function returns.
    static_assert(std::is_trivially_destructible_v<MeshViewEntry>, "view entries are never destroyed");
    constexpr int32_t kInPlaceViewEntries = RenderObjectViewChunk::kSlotCount;
    alignas(MeshViewEntry) unsigned char inPlaceEntries[kInPlaceViewEntries * sizeof(MeshViewEntry)];
    // Only made for an object in more views than the room holds (its destruction is then
    // the only cost a common object pays).
    std::optional<ScratchBuffer> entryBuffer;
    MeshViewEntry* entries = nullptr;
    int32_t entryCount = 0;
    if (viewCount > 0) {
        void* storage = nullptr;
        if (viewCount <= kInPlaceViewEntries) {
            storage = inPlaceEntries;
        } else {
            const int64_t bytes =
                static_cast<int64_t>(viewCount) * static_cast<int64_t>(sizeof(MeshViewEntry));
            if (bytes <= 0x7FFFFFFF) {
                storage = entryBuffer.emplace().Alloc(static_cast<int32_t>(bytes), alignof(MeshViewEntry));
            }
        }
        if (storage != nullptr) {
            // BuildViewEntries makes each entry it fills in place; the rest of the room stays
            // raw and is never read.
            entries = static_cast<MeshViewEntry*>(storage);
            entryCount = BuildViewEntries(views, setup, entries);
        }
    }

    // 20. The level measure; the skeleton hears which bones the chosen levels use (it keeps
    // nothing of it yet).
    const float measure = height * std::sqrt(setup.mMeasure);

    // 21. In a main view: any entry of a view other than the shadow views 1 to 4 (noted by
    // BuildViewEntries as it made them).
    mbInMainView = setup.mbInMainView;
    if (entryCount == 0 && !forcedVisible) {
        return;
    }

    // 22 to 25. The quality level and the materials.
    PrepareQualityAndMaterials(context, quality, params.mFrameNumber);
    if (entryCount == 0) {
        // Forced visible for global illumination without a view: nothing draws.
        return;
    }
    MarkFrameResources(context);
    AppendFrameData(setup, params, objectBuffer, isStatic);
    UpdateFrameLights(setup, params, isStatic);
    DrawFrameInstances(setup, params, entries, entryCount, measure);
}

// PrepareFrame's set-up before it visits the views (steps 11 to 17): the object matrix and
// centre, the light data with the object's tile in the frame's light record, and the object's
// shared group. Returns the object-constants buffer bound as the group was made.
K4EffectParameterBuffer* RenderObject_Mesh::BeginFrameSetup(FrameSetup& setup,
                                                            const RenderObjectFrameParams& params,
                                                            const Vector3& center, bool isStatic) {
    // 17 starts from the world matrix.
    setup.mObjectMatrix = mWorldMatrix;
    setup.mCenter = center;
    setup.mDecalDistance = params.mDecalVisibleDistance;
    setup.mpSkeleton = GetSkeletonInstance();
    GFXFrameContext* const context = params.mpRenderFrame->GetFrameContext();
    setup.mpContext = context;
    // The object parameters are made here when this set-up's own work may change what they
    // are made from (the quality-change and material steps run key callbacks); otherwise at
    // their first reader, a fading or camera-facing view or the constants below, with nothing
    // in between that writes the values they read.
    if (mRenderDirty != 0 || mbQualityChangePending || params.mQualityLevel != mQualityLevel) {
        setup.mObjectParameters.Set(MakeObjectParameters());
    }
    MeshLightData& light = setup.mLightData;
    light.mLightingVersion = params.mLightingVersion;
    // The scene's brush test is the same for all its objects: the scene's record reads it once
    // per frame.
    light.mbBrush = params.mbSceneBrush;
    if (setup.mpSkeleton == nullptr) {
        light.mFlags |= kFrameFlagNoSkeleton;
    }
    if (isStatic) {
        light.mFlags |= kFrameFlagStatic;
    }
    // 4. The object's tile in the frame's light record: its entry there (0 without a tile), or
    // -1 for a tile the record does not hold.
    if (const LightFrameContext* lightFrame = params.mpLightEnvironment) {
        light.mpLightFrame = lightFrame;
        light.mLightEnvIndex = lightFrame->FindTileIndex(GetEnvironmentTile());
        if (light.mLightEnvIndex >= 0 &&
            static_cast<uint32_t>(light.mLightEnvIndex) < lightFrame->mTileCount) {
            light.mFlags |= (static_cast<uint32_t>(light.mLightEnvIndex + 1) & 0xFu) << 4;
        }
    }

    // 13. The object's shared group: the object constants, bound to mpObjectParameters
    // (written below when they changed).
    // 11. The reflection texture joins the group and is marked used in this frame; its values
    // are the object constants'.
    K4EffectParameterBuffer* const objectBuffer = mpObjectParameters.Get();
    K4Texture* const reflection = ChooseReflectionBinding(context, setup.mReflectionFlags);
    light.mParameters = ObjectFrameParameters(params.mpRenderFrame->GetHeap(),
                                              static_cast<uint32_t>(params.mFrameNumber), reflection);

    // 17. The matrix the constants and the view planes place the object with.
    if (setup.mpSkeleton != nullptr) {
        Matrix4 root;
        if (FrameRootJointMatrix(setup.mpSkeleton, root)) {
            setup.mObjectMatrix = Matrix4::Multiply(root, mWorldMatrix);
        }
    }
    return objectBuffer;
}

// PrepareFrame's steps 22 to 25 for an object that draws or is forced visible: the work of a
// quality change, the materials and their values of this frame.
void RenderObject_Mesh::PrepareQualityAndMaterials(GFXFrameContext* context, int32_t quality,
                                                   int32_t frameNumber) {
    // 22. A quality change since the last draw set-up. The instances took the new level when
    // they were rebuilt for it: that rebuild ran the light-map callback of the new quality and
    // made new instances without vertex states, so what is left here is everything dirty. A
    // level that changed without a rebuild gets the whole step.
    const bool rebuiltForQuality = mbQualityChangePending && quality == mQualityLevel;
    const bool qualityChanged = mbQualityChangePending || quality != mQualityLevel;
    mbQualityChangePending = false;
    if (qualityChanged) {
        if (!rebuiltForQuality) {
            if (PropertySet* props = PropertySet::LoadSet(AgentPropertiesHandle())) {
                props->CallKeyCallbacksForObject(MeshRenderKeys::kLightmapData, this);
            }
            mQualityLevel = quality;
            for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
                instance->mVertexStateInstances.clear();
            }
        }
        SetDirtyFlags(kAllDirty, 2);
        // The light-group instances cache no lights yet: nothing to reset.
    }
    // 23, 25. The materials.
    if ((mRenderDirty & kFrameDirtyMaterials) != 0 || qualityChanged) {
        UpdateMaterialInstances(context, qualityChanged);
    }
    // 24. The parameter buffers are in use this frame. Only a buffer this object lets go of
    // reads its stamp (the sweep frees it once no queued frame may use it), so the object keeps
    // the frame here and stamps its buffers with it when it lets them go
    // (StampParameterBuffer), rather than touching every buffer every frame.
    mLastPreparedFrame = std::max(mLastPreparedFrame, static_cast<uint32_t>(frameNumber));
    // 25. The materials' values of this frame.
    UpdateMaterialFrameValues(context);
}

// The meshes and textures an object with a view entry uses this frame; residency for the textures.
void RenderObject_Mesh::MarkFrameResources(GFXFrameContext* context) {
    // The meshes are marked here only: drawing the instances below reads them without marking them again.
    for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        if (instance->mbVisible) {
            // The record's own lookup, inline (loads the mesh when it is not loaded yet).
            if (HandleObjectInfo* info = instance->mhD3DMesh.GetHandleObjectInfo()) {
                info->GetObject();
            }
        }
    }
    // Each texture is loaded when needed (its cache record stamped) and asked to be resident.
    for (TextureInstance& texture : mTextureInstances) {
        K4Texture* object = texture.GetTexture();
        if (object != nullptr && context != nullptr) {
            context->RequestTextureResidency(object, 2, 0.0f);
        }
    }
}

// The frame data of an object with a view entry: the shadow volumes and own scene constants its
// group takes, the probe ambient of its groups, and the object constants when they changed.
void RenderObject_Mesh::AppendFrameData(FrameSetup& setup, const RenderObjectFrameParams& params,
                                        K4EffectParameterBuffer* objectBuffer, bool isStatic) {
    GFXFrameContext* const context = setup.mpContext;
    // 13, 15. A moving object lit by the frame's light record reads the baked shadows of the
    // record's probe volumes that its sphere reaches (the shadow-volume block). The block is
    // frame data: only an object with a view entry takes it, so objects culled in every view
    // leave the frame's constant space as it was. The probe ambient goes per group
    // (PrepareProbeAmbient), not into this group.
    if (setup.mLightData.mpLightFrame != nullptr && !isStatic && context != nullptr) {
        AppendMeshShadowVolumes(*setup.mLightData.mpLightFrame, *context, setup.mLightData.mLightEnvIndex,
                                setup.mCenter, mCullSphere.mRadius, setup.mLightData.mParameters);
    }
    // 7, 13, 16. The object's own scene constants, when its fog overrides the scene's (it is on
    // and differs in enable, near or far) or the scene's colour effect is on and the object
    // turns it off. Frame data like the block above: only objects with a view entry take it.
    if (context != nullptr) {
        if (const Scene* scene = GetScene()) {
            const SceneRenderSettings& settings = scene->GetRenderSettings();
            const bool fog =
                mbFogOverride && (mbFogEnabled != settings.mbFogEnabled ||
                                  mFogNear != settings.mFogNearPlane || mFogFar != settings.mFogFarPlane);
            const bool clearColorEffect = scene->IsColorEnabled() && !mbFXColorActive;
            if (fog || clearColorEffect) {
                AppendOwnSceneConstants(
                    *this, *context,
                    params.mpRenderScene != nullptr ? params.mpRenderScene->GetSceneConstants() : nullptr,
                    fog, clearColorEffect, setup.mLightData.mParameters);
            }
        }
    }
    // Probe lighting: the probes at the object, added to the ambient of its groups.
    if (mbUseLightProbes) {
        if (setup.mLightData.mpLightFrame != nullptr && context != nullptr) {
            PrepareProbeAmbient(*setup.mLightData.mpLightFrame, *context, params.mpRenderFrame->GetHeap(),
                                setup.mLightData);
        } else {
            SampleProbeLighting();
        }
    }
    // The object constants when the object deforms or moved: this frame's data of
    // mpObjectParameters (the buffer keeps them for the frames that do not write them).
    if (objectBuffer != nullptr && context != nullptr &&
        (HasRenderFlags(eRenderFlag_Deformable) || (mRenderDirty & kFrameDirtyConstants) != 0)) {
        if (void* block = context->AllocateDynamicData(objectBuffer, 0, sizeof(BufferObject),
                                                       eEffectParameter_BufferObject)) {
            BufferObject constants{};
            ObjectConstantsFill(constants, setup.mObjectMatrix, FrameObjectParameters(setup));
            std::memcpy(block, &constants, sizeof(BufferObject));
        }
    }
}

// The lights of an object with a view entry: its light groups' bounds, the shadow-receive
// group's stencil value, the light selections, the older-model lights and motion blur.
void RenderObject_Mesh::UpdateFrameLights(FrameSetup& setup, const RenderObjectFrameParams& params,
                                          bool isStatic) {
    // Light-group bounds.
    const bool lightGroupsMarked = (mRenderDirty & (kFrameDirtyLighting | kFrameDirtyLightGroupBounds)) != 0;
    if ((mRenderDirty & kFrameDirtyLightGroupBounds) != 0) {
        RefreshLightGroupBounds();
    }
    // The shadow-receive group's stencil value.
    setup.mLightData.mStencilValue = GetShadowReceiveStencilValue();
    // The light selections of the quality levels without a per-light table, in the frame's
    // light record (a static object's baked lights are left out).
    if (!mLightEnvGroupInstances.empty() && params.mpLightEnvironment != nullptr) {
        UpdateLightEnvGroupInstances(*params.mpLightEnvironment, setup.mpContext, setup.mCenter, isStatic);
    }
    // The older-model lights of the light groups, for the lit batches.
    UpdateOlderModelLights(params, setup.mObjectMatrix, lightGroupsMarked);
    // Motion blur.
    setup.mLightData.mbMotionBlur = setup.mpMainCamera != nullptr && mbMotionBlur;
}

// The batches' effects brought up to date, and every mesh instance drawn in the entries' views;
// then the frame has taken every change into account.
void RenderObject_Mesh::DrawFrameInstances(FrameSetup& setup, RenderObjectFrameParams& params,
                                           MeshViewEntry* entries, int32_t entryCount, float measure) {
    // The object's dirty flags reach its levels and batches.
    if (mRenderDirty != 0) {
        MergeDirtyFlags();
    }
    // The batches' effects, when they are stale or the reflections switch changed.
    if ((mRenderDirty & kFrameDirtyEffects) != 0 || params.mbReflections != mbLightMapFeatures) {
        SelectBatchEffects(EffectQualityOf(mQualityLevel), params.mbReflections);
    }
    // Every mesh instance draws in the entries' views.
    for (int32_t i = 0; i < static_cast<int32_t>(mMeshInstanceList.size()); ++i) {
        DrawMeshInstance(params, setup.mpMainCamera, i, setup.mLightData, entries, entryCount,
                         setup.mpSkeleton, measure);
    }
    ClearAllDirtyFlags();
    NoteFramePrefetchAddresses();
}

void RenderObject_Mesh::PrepareProbeAmbient(const LightFrameContext& lightFrame, GFXFrameContext& context,
                                            LinearHeap& heap, MeshLightData& light) {
    Transform placement;
    if (FindLightProbeData(placement) == nullptr) {
        return;
    }
    constexpr int32_t kGroups = LightFrame::kGroupSlotCount;
    ProbeAmbientBlock blocks[kGroups];
    ProbeAmbientBlock* used[kGroups] = {};
    for (int32_t g = 0; g < kGroups; ++g) {
        if ((mLightEnvGroupMask & (1u << g)) == 0) {
            continue;
        }
        const LightGroupBlock& group = lightFrame.mGroups[g];
        for (int32_t k = 0; k < 4; ++k) {
            const Color& d = group.mAmbientDiffuse[k];
            const Color& s = group.mAmbientSpecular[k];
            blocks[g].mDiffuse[k][0] = d.r, blocks[g].mDiffuse[k][1] = d.g;
            blocks[g].mDiffuse[k][2] = d.b, blocks[g].mDiffuse[k][3] = d.a;
            blocks[g].mSpecular[k][0] = s.r, blocks[g].mSpecular[k][1] = s.g;
            blocks[g].mSpecular[k][2] = s.b, blocks[g].mSpecular[k][3] = s.a;
        }
        used[g] = &blocks[g];
    }
    SampleProbeLighting(used, kGroups);
    void* room = heap.Alloc(sizeof(EffectParameterSet) * kGroups, alignof(EffectParameterSet));
    if (room == nullptr) {
        return;
    }
    auto* sets = static_cast<EffectParameterSet*>(room);
    EffectParameterMask mask;
    mask.Set(eEffectParameter_BufferLightAmbient);
    for (int32_t g = 0; g < kGroups; ++g) {
        EffectParameterSet& set = *::new (static_cast<void*>(sets + g)) EffectParameterSet;
        if (used[g] == nullptr) {
            continue;
        }
        void* writes[kEffectParameterConstantBufferCount] = {};
        if (set.AddGroupForMask(context, writes, mask) == nullptr) {
            continue;
        }
        if (writes[eEffectParameter_BufferLightAmbient] == nullptr) {
            // A block with no room to write would bind stale constants: the group's own stands.
            set = EffectParameterSet();
            continue;
        }
        LightShaderData::WriteLightAmbientBlock(
            static_cast<uint32_t*>(writes[eEffectParameter_BufferLightAmbient]), blocks[g].mDiffuse,
            blocks[g].mSpecular);
    }
    light.mpProbeAmbient = sets;
}
