#include "GameEngine/Render/RenderObject_Mesh.h"

#include "GameEngine/Animation/Skeleton/SkeletonInstance.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Types/AgentResourceContext.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Device/RenderThread.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// The resource-handle visit and the name collection reach nothing through a mesh object.
int32_t SucceedWithoutWork(void*, MetaClassDescription*, MetaMemberDescription*, void*) {
    return MetaOpResult_Succeed;
}

float LargestAbsolute(const Vector3& v) {
    return std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
}

} // namespace

RenderObject_Mesh::RenderObject_Mesh(Ptr<Scene>& scene)
    : NodeListener(), RenderObjectInterface(scene, eCategory_Mesh, eInsert_Back) {
    // The scene's depth-range set is joined through the agent's depth-range key, off by default.
}

RenderObject_Mesh::~RenderObject_Mesh() {
    if (Scene* owner = GetScene()) {
        owner->SetMeshRegistered(this, false);
    }
    // A pending bounds job writes into this object.
    WaitForBoundsJob();
    // The meshes must not call back into a gone object: the instances leave their meshes'
    // destroy callbacks and the agent's key callbacks first.
    for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        ReleaseMeshInstance(*instance);
    }
    ClearMaterialInstances();
    ClearTextureInstances();
    // Draws of frames in flight bind the parameter buffers and point into the material groups.
    StampParameterBuffer(mpObjectParameters.Get());
    // The object leaves the lists of the light groups that refer to it (their buffers are
    // stamped as they go).
    ReleaseLightGroupInstances();
    StampParameterBuffer(mpMaterialParameters.Get());
    StampParameterBuffer(mpBatchParameters.Get());
    ReleaseLightEnvGroupInstances();
    if (mMaterialParameterData.GetData() != nullptr) {
        K4GFXResource::RetireValue(std::move(mMaterialParameterData), mLastDrawnFrame);
    }
    // The key callbacks go next (some are bound to the render-object part); the texture
    // overrides and meshes are then released by their members (reverse declaration order), the
    // render-object base leaves the scene and the node listener the node.
    if (mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) {
            props->RemoveAllCallbacks(this);
            props->RemoveAllCallbacks(static_cast<RenderObjectInterface*>(this));
        }
    }
}

SkeletonInstance* RenderObject_Mesh::GetSkeletonInstance() {
    if (!mpAgent || !mpAgent->mpNode) {
        return nullptr;
    }
    return mpAgent->mpNode->GetObjData<SkeletonInstance>(Symbol(), false);
}

RenderObject_Mesh* RenderObject_Mesh::FindForNode(Node* node) {
    Ptr<Node> current(node);
    while (current) {
        Agent* agent = current->GetAgent();
        Node* agentNode = agent != nullptr ? agent->mpNode.Get() : nullptr;
        if (agentNode == nullptr) {
            return nullptr;
        }
        if (auto* mesh = agentNode->GetObjData<RenderObject_Mesh>(Symbol(), false)) {
            return mesh;
        }
        current = agentNode->GetParent();
    }
    return nullptr;
}

MetaClassDescription* RenderObject_Mesh::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<RenderObject_Mesh>();
}

void* RenderObject_Mesh::GetMetaObjectPointer() {
    return this;
}

void RenderObject_Mesh::DescribeMeta(MetaClassBuilder<RenderObject_Mesh>& meta) {
    // The instance arrays (mesh, texture and light-group instances) stay out of the description:
    // their records are owned through unique pointers and bound to their own addresses, so no
    // copy or walk through the description may touch them.
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_VisitResourceHandles, &SucceedWithoutWork>()
        .Operation<MetaOperation_CollectResourceNames, &SucceedWithoutWork>()
        .Operation<MetaOperation_CollectDependentResources,
                   &RenderObject_Mesh::MetaCollectDependentResources>()
        .Base<RenderObjectInterface>()
        .Member<&RenderObject_Mesh::mbDraw>("mbDraw")
        .Member<&RenderObject_Mesh::mLODScale>("mLODScale")
        .Member<&RenderObject_Mesh::mbCameraFacing>("mbCameraFacing")
        .Member<&RenderObject_Mesh::mCamFacingType>("mCamFacingType")
        .Member<&RenderObject_Mesh::mbZTest>("mbZTest")
        .Member<&RenderObject_Mesh::mbZWrite>("mbZWrite")
        .Member<&RenderObject_Mesh::mbZWriteAlpha>("mbZWriteAlpha")
        .Member<&RenderObject_Mesh::mbZ3DAlpha>("mbZ3DAlpha")
        .Member<&RenderObject_Mesh::mZFunc>("mZFunc")
        .Member<&RenderObject_Mesh::mbColorWrite>("mbColorWrite")
        .Member<&RenderObject_Mesh::mbCulling>("mbCulling")
        .Member<&RenderObject_Mesh::mbShowNormals>("mbShowNormals")
        .Member<&RenderObject_Mesh::mbShowTangents>("mbShowTangents")
        .Member<&RenderObject_Mesh::mbShowBitangents>("mbShowBitangents")
        .Member<&RenderObject_Mesh::mbShowBounds>("mbShowBounds")
        .Member<&RenderObject_Mesh::mObjectScale>("mObjectScale")
        .Member<&RenderObject_Mesh::mAxisScale>("mAxisScale")
        .Member<&RenderObject_Mesh::mbPreparedToDraw>("mbPreparedToDraw")
        .Member<&RenderObject_Mesh::mbCastShadows>("mbCastShadows")
        .Member<&RenderObject_Mesh::mbReceiveShadowsNew>("mbReceiveShadowsNew")
        .Member<&RenderObject_Mesh::mbRecieveShadowsDecal>("mbRecieveShadowsDecal")
        .Member<&RenderObject_Mesh::mbRecieveShadowsDoublesided>("mbRecieveShadowsDoublesided")
        .Member<&RenderObject_Mesh::mRecShadowsIntensity>("mRecShadowsIntensity")
        .Member<&RenderObject_Mesh::mbConstantAlpha>("mbConstantAlpha")
        .Member<&RenderObject_Mesh::mbRenderToonOutline>("mbRenderToonOutline")
        .Member<&RenderObject_Mesh::mbOverrideToonOutlineColor>("mbOverrideToonOutlineColor")
        .Member<&RenderObject_Mesh::mToonOutlineColor>("mToonOutlineColor")
        .Member<&RenderObject_Mesh::mNPRLineFalloff>("mNPRLineFalloff")
        .Member<&RenderObject_Mesh::mNPRLineBias>("mNPRLineBias")
        .Member<&RenderObject_Mesh::mNPRLineFalloffBiasOverride>("mNPRLineFalloffBiasOverride")
        .Member<&RenderObject_Mesh::mNPRLineAlphaFalloff>("mNPRLineAlphaFalloff")
        .Member<&RenderObject_Mesh::mNPRLineAlphaBias>("mNPRLineAlphaBias")
        .Member<&RenderObject_Mesh::mNPRLineAlphaFalloffBiasOverride>("mNPRLineAlphaFalloffBiasOverride")
        .Member<&RenderObject_Mesh::mSSLineEnable>("mSSLineEnable")
        .Member<&RenderObject_Mesh::mAlphaStreamValue>("mAlphaStreamValue")
        .Member<&RenderObject_Mesh::mAlphaMultiply>("mAlphaMultiply")
        .Member<&RenderObject_Mesh::mbForceAsAlpha>("mbForceAsAlpha")
        .Member<&RenderObject_Mesh::mbHasGlow>("mbHasGlow")
        .Member<&RenderObject_Mesh::mbHasAlpha>("mbHasAlpha")
        .Member<&RenderObject_Mesh::mbFXColorActive>("mbFXColorActive")
        .Member<&RenderObject_Mesh::mConstantEmission>("mConstantEmission")
        .Member<&RenderObject_Mesh::mLightGroups>("mLightGroups")
        .MemberAs<EnumMeshDebugRenderType, &RenderObject_Mesh::mDebugRender>("mDebugRender")
        .Member<&RenderObject_Mesh::mbDebugRenderBoneBounds>("mbDebugRenderBoneBounds")
        .Member<&RenderObject_Mesh::mOffsetPosition>("mOffsetPosition")
        .Member<&RenderObject_Mesh::mOffsetScale>("mOffsetScale");
}

// The members the steps read sit in one block right after the base parts (see the header).
// The flag steps read the block's first bytes (frame flags and build state; the class
// pointer's line was fetched before); job phase 0 also the node listener's node at the front,
// and the skinning frames, the bounds job and the agent that follow the flags. Both spans are
// shorter than a line: their first and last bytes name every line they touch. The draw set-up
// reads the render-object part (class pointer, flags, dirty mask, layer) and the whole block:
// those lines are fetched, up to the block's last member, mMaterialInstances. The node
// listener part before them (the draw set-up calls nothing through it) and all that follows
// the block are left alone. With the object aligned to 32 bytes the span, from byte 32 to the
// end of the block, takes nine lines at either start a line can have (0 or 32).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(alignof(RenderObject_Mesh) == 32, "the draw set-up's span starts at byte 0 or 32 of a line");
static_assert(offsetof(RenderObject_Mesh, mMaterialInstances) +
                      sizeof(RenderObject_Mesh::mMaterialInstances) <=
                  9 * 64,
              "the per-frame block ends by the ninth line");
#pragma GCC diagnostic pop
void RenderObject_Mesh::PrefetchFrameData(FramePrefetch step) const {
    if (step == eFramePrefetch_DrawSetup) {
        // The span's size is known to the compiler: one prefetch per line once unrolled, and
        // the last one for a span that does not start a line.
        const auto* object = reinterpret_cast<const char*>(this);
        const auto first = static_cast<size_t>(
            reinterpret_cast<const char*>(static_cast<const RenderObjectInterface*>(this)) - object);
        const auto end = static_cast<size_t>(reinterpret_cast<const char*>(&mMaterialInstances + 1) - object);
#pragma GCC unroll 16
        for (size_t offset = first; offset < end; offset += 64) {
            __builtin_prefetch(object + offset);
        }
        __builtin_prefetch(object + end - 1);
        // Outside the block: the older-model light groups' list, whose groups the deep step
        // fetches.
        __builtin_prefetch(&mLightGroupInstances);
        return;
    }
    __builtin_prefetch(&mbQualityChangePending);
    if (step == eFramePrefetch_Bounds) {
        __builtin_prefetch(this);
        __builtin_prefetch(reinterpret_cast<const char*>(&mpAgent + 1) - 1);
        return;
    }
    __builtin_prefetch(reinterpret_cast<const char*>(&mLightingVersion + 1) - 1);
}

namespace {

// The level an instance drew last frame (steady frames draw the same one), or null when it has
// none in range: the level the next draw set-up most likely reads.
const RenderObject_MeshLODInstance* PrefetchLikelyLOD(const RenderObject_MeshInstance& instance) {
    const size_t count = instance.mLODs.size();
    if (count == 0) {
        return nullptr;
    }
    const int32_t last = instance.mLastLODIndex;
    return &instance.mLODs[last > 0 && static_cast<size_t>(last) < count ? static_cast<size_t>(last) : 0];
}

// The front of a material instance that steady frames read: the mesh side's light group and
// flags, then the material layer's state, group, blend mode, mask, light environment group, the
// group's copy, the render texture, the draw inputs last written and the first used textures.
constexpr size_t kPrefetchMaterialFrontBytes = offsetof(RenderObject_MeshMaterialInstance, mInstance) + 144;
static_assert(offsetof(RenderObject_MeshMaterialInstance, mbSortFlag) <
              offsetof(RenderObject_MeshMaterialInstance, mInstance));

// The lines of a batch instance a steady frame reads: everything up to the effects, the effects
// and the main effect's program slot. The slots of other pass kinds are read by the views that
// have those passes.
constexpr size_t kPrefetchBatchBytes =
    offsetof(RenderObject_MeshTriangleSetInstance, mProgramSlots) +
    sizeof(K4EffectCacheProgramSlot) * (RenderObject_MeshTriangleSetInstance::eEffect_Main + 1);
static_assert(offsetof(RenderObject_MeshTriangleSetInstance, mEffects) == 256 && kPrefetchBatchBytes <= 384,
              "the fields a steady frame reads fill the first four lines, the effects and the main "
              "program slot the next two");
// Both records start a line, so their lines are fetched from their first byte without the
// extra prefetch of a last byte.
static_assert(alignof(RenderObject_MeshMaterialInstance) == 64 &&
              alignof(RenderObject_MeshTriangleSetInstance) == 64);

// The first batch instance of a level, or null.
const RenderObject_MeshTriangleSetInstance* PrefetchFirstBatch(const RenderObject_MeshLODInstance& lod) {
    return lod.mBatchInstances[0].empty() ? nullptr : lod.mBatchInstances[0].data();
}

// The lines of a mesh instance and of a level a steady frame reads: both records keep those
// fields on their first two lines; the instance's include its material map and the unskinned
// slot of its first vertex state, kept inside it (a test pins that layout).
constexpr size_t kPrefetchInstanceBytes = 128;
constexpr size_t kPrefetchLODBytes = 128;
static_assert(alignof(RenderObject_MeshInstance) == 64 && alignof(RenderObject_MeshLODInstance) == 64);
static_assert(offsetof(RenderObject_MeshLODInstance, mBatchInstances) +
                      sizeof(RenderObject_MeshLODInstance::mBatchInstances[0]) <=
                  kPrefetchLODBytes,
              "the fields a steady frame reads of a level, up to its first batch list, fill its first "
              "two lines");

// An address noted as a number: never followed, so a stale one is harmless (0: none, whose
// lines are never mapped).
inline uintptr_t PrefetchAddressOf(const void* data) {
    return reinterpret_cast<uintptr_t>(data);
}
} // namespace

// What the draw set-up reaches through the object: the object's own pointers (their lines were
// fetched with the object's), and the records the last draw set-up reached, as it noted them.
// Nearly every object has one mesh instance, level and material, and steady frames draw the
// same level, so those addresses are the ones this frame reads. The mesh and material lists
// keep their usual few pointers inside the object, on its fetched lines: their arrays are new
// lines only for the longer lists kept on the heap (asking for a line already on its way costs
// less than a test that would skip it). A prefetch of an empty list's array or of null is
// harmless: nothing is read.
void RenderObject_Mesh::PrefetchFrameDataDeep() const {
    __builtin_prefetch(mMeshInstanceList.data());
    __builtin_prefetch(mMaterialInstances.data());
    __builtin_prefetch(mTextureInstances.data());
    if (const Agent* agent = mpAgent.Get()) {
        // The node and scene pointers, and the line after them that holds the view camera.
        __builtin_prefetch(&agent->mpNode);
        __builtin_prefetch(&agent->mDoesSceneExportToContentScene);
    }
    // The object constants only when this frame writes them (a deformable or moved object);
    // the batch records are read only when they are rebuilt.
    if (HasRenderFlags(eRenderFlag_Deformable) || (mRenderDirty & kMeshDirtyObjectConstants) != 0) {
        __builtin_prefetch(mpObjectParameters.Get());
    }
    __builtin_prefetch(mpMaterialParameters.Get());

    const uintptr_t* noted = mFramePrefetchAddresses;
    RenderPrefetchAlignedBytes<kPrefetchInstanceBytes>(noted[eFramePrefetchInstance]);
    RenderPrefetchAlignedBytes<kPrefetchLODBytes>(noted[eFramePrefetchLOD]);
    RenderPrefetchAlignedBytes<kPrefetchBatchBytes>(noted[eFramePrefetchBatch]);
    RenderPrefetchAlignedBytes<kPrefetchMaterialFrontBytes>(noted[eFramePrefetchMaterial]);
    RenderPrefetchBytes<64>(noted[eFramePrefetchVertexState]);
    // The front of the first older-model light group, which every frame walks (the list's own
    // line was fetched with the object's).
    RenderPrefetchBytes<RenderObject_MeshLightGroupInstance::kFrameBytes>(mLightGroupInstances.data());
#pragma GCC unroll 8
    for (int32_t k = eFramePrefetchVertexStateSlot; k < eFramePrefetchAddressCount; ++k) {
        __builtin_prefetch(reinterpret_cast<const void*>(noted[k]));
    }
}

void RenderObject_Mesh::NoteFramePrefetchAddresses() {
    // Every slot is written (0 where there is nothing to fetch), then compared whole.
    uintptr_t noted[eFramePrefetchAddressCount];
    const MeshInstance* instance = mMeshInstanceList.empty() ? nullptr : mMeshInstanceList.front().get();
    const MeshLODInstance* lod = instance != nullptr ? PrefetchLikelyLOD(*instance) : nullptr;
    const RenderObject_MeshVertexStateInstance* slot = nullptr;
    if (lod != nullptr) {
        const int32_t state = lod->mVertexStateInstanceIndex;
        if (state >= 0 && static_cast<size_t>(state) < instance->mVertexStateInstances.size()) {
            slot = &instance->mVertexStateInstances[static_cast<size_t>(state)];
        }
    }
    noted[eFramePrefetchInstance] = PrefetchAddressOf(instance);
    noted[eFramePrefetchMeshHandle] =
        instance != nullptr ? PrefetchAddressOf(instance->mhD3DMesh.GetHandleObjectInfo()) : 0;
    noted[eFramePrefetchLOD] = PrefetchAddressOf(lod);
    noted[eFramePrefetchBatch] = lod != nullptr ? PrefetchAddressOf(PrefetchFirstBatch(*lod)) : 0;
    noted[eFramePrefetchKeptConstants] = lod != nullptr ? PrefetchAddressOf(lod->mpKeptConstantBuffer) : 0;
    // The slots drawn with: for the first vertex state of an instance that keeps it inside, on
    // the instance's second line (fetched already; noting it anyway costs less than the test).
    noted[eFramePrefetchVertexStateSlot] = PrefetchAddressOf(slot);
    // The unskinned slot: its use stamp, parent and job.
    noted[eFramePrefetchVertexState] = slot != nullptr ? PrefetchAddressOf(slot->mStates[0].Get()) : 0;
    noted[eFramePrefetchMaterial] =
        mMaterialInstances.empty() ? 0 : PrefetchAddressOf(mMaterialInstances.front().get());
    const Agent* agent = mpAgent.Get();
    noted[eFramePrefetchAgentNode] = agent != nullptr ? PrefetchAddressOf(agent->mpNode.Get()) : 0;
    // Written only when something moved: steady frames leave the lines clean, so they are never
    // written back.
    uintptr_t difference = 0;
#pragma GCC unroll 16
    for (int32_t k = 0; k < eFramePrefetchAddressCount; ++k) {
        difference |= noted[k] ^ mFramePrefetchAddresses[k];
    }
    if (difference != 0) {
        std::memcpy(mFramePrefetchAddresses, noted, sizeof(noted));
    }
}

void RenderObject_Mesh::NodeInvalidate(Node* source) {
    mMotionUpdateFrames = 2;
    NoteChange(source == nullptr ? 2 : 1);
}

bool RenderObject_Mesh::IsBlendedConstantAlpha() const {
    const float alpha = mAlphaMultiply * mAlphaStreamValue;
    return mbConstantAlpha && alpha >= 0.0f && alpha < 1.0f;
}

bool RenderObject_Mesh::GetAlphaDepthWrite() const {
    if (mbConstantAlpha && mbZ3DAlpha && mbZWrite) {
        const float alpha = mAlphaMultiply * mAlphaStreamValue;
        if (alpha == 0.0f || alpha == 1.0f || std::isnan(alpha)) {
            return true;
        }
    }
    return mbForceAsAlpha ? mbZWrite : mbZWriteAlpha;
}

Transform RenderObject_Mesh::GetNodeWorldTransform() {
    Node* node = GetNode();
    return node != nullptr ? node->GetWorldTransform() : Transform();
}

void RenderObject_Mesh::GetWorldBounds(Vector3& center, Vector3 corners[8], Sphere* sphere) {
    const Vector3 scale = GetMeshScale();
    const Transform world = GetNodeWorldTransform();
    Matrix4 m;
    m.Compose(scale, world.mRot, world.mTrans);

    const Vector3& lo = mCullBox.mMin;
    const Vector3& hi = mCullBox.mMax;
    const Vector3 local[8] = {
        Vector3(lo.x, lo.y, lo.z), Vector3(lo.x, hi.y, hi.z), Vector3(hi.x, hi.y, lo.z),
        Vector3(hi.x, lo.y, hi.z), Vector3(lo.x, hi.y, lo.z), Vector3(hi.x, lo.y, lo.z),
        Vector3(hi.x, hi.y, hi.z), Vector3(lo.x, lo.y, hi.z),
    };
    Vector3 sum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 8; ++i) {
        corners[i] = m.TransformPoint(local[i]);
        sum = sum + corners[i];
    }
    center = sum * 0.125f;

    if (sphere != nullptr) {
        sphere->mCenter = m.TransformPoint(mCullSphere.mCenter);
        // The largest absolute component: a mirrored large axis must not shrink the sphere.
        sphere->mRadius = LargestAbsolute(scale) * mCullSphere.mRadius;
    }
}

void RenderObject_Mesh::GetWorldBoundingSphere(Sphere& out) {
    const Transform world = GetNodeWorldTransform();
    out.mCenter = Vector3::RotateByQuaternion(mBoundingSphere.mCenter, world.mRot) + world.mTrans;
    out.mRadius = mBoundingSphere.mRadius;
}

void RenderObject_Mesh::UpdateTransform(const Transform& world) {
    if (mMotionUpdateFrames <= 0) {
        return;
    }
    // The light selections need nothing here: each frame's update chooses again from where
    // the object is then, and the older-model groups compare the placement they were written for.
    mPreviousWorldMatrix = mWorldMatrix;
    mWorldMatrix.SetRotationTranslation(world.mRot, world.mTrans);
    const Transform inverse = world.Inverse();
    mInverseWorldMatrix.SetRotationTranslation(inverse.mRot, inverse.mTrans);
    mWorldTransform = world;
    SetDirtyFlags(0x1, 0);
    --mMotionUpdateFrames;
}

Node* RenderObject_Mesh::FindLightProbeNode() {
    if (mpLightProbeNode) {
        return mpLightProbeNode.Get();
    }
    if (!mpAgent) {
        return nullptr;
    }
    if (!mLightProbeNodeName.IsEmpty()) {
        if (Ptr<Node> joint = SkeletonInstance::FindJointNode(*mpAgent, mLightProbeNodeName)) {
            mpLightProbeNode = joint;
            mLightProbeOffset = Vector3(0.0f, 0.0f, 0.0f);
            return mpLightProbeNode.Get();
        }
    }
    mpLightProbeNode = mpAgent->mpNode;
    const Vector3& lo = mBoundingBox.mMin;
    const Vector3& hi = mBoundingBox.mMax;
    mLightProbeOffset = Vector3((lo.x + hi.x) * 0.5f, lo.y + (hi.y - lo.y) * 0.8f, (lo.z + hi.z) * 0.5f);
    return mpLightProbeNode.Get();
}

const LightProbeData* RenderObject_Mesh::FindLightProbeData(Transform& placement) const {
    if (const EnvironmentTile* tile = GetEnvironmentTile()) {
        placement = tile->mWorldTransform;
        return tile->mhLightProbeData.GetObject();
    }
    placement = Transform();
    const Scene* scene = GetScene();
    return scene != nullptr ? scene->GetRenderSettings().mhLightEnvProbeData.GetObject() : nullptr;
}

bool RenderObject_Mesh::SampleProbeLighting(ProbeAmbientBlock* const* ambient, int32_t count) {
    Node* node = FindLightProbeNode();
    Transform placement;
    const LightProbeData* data = FindLightProbeData(placement);
    if (data == nullptr || node == nullptr) {
        return false;
    }
    bool force = (mRenderDirty & kMeshDirtyProbeSample) != 0;
    if (!mpLightProbeSample) {
        mpLightProbeSample = std::make_unique<LightProbeSample>();
        LightProbeSampling::ResetSample(*mpLightProbeSample);
        force = true;
    }
    const Transform& world = node->GetWorldTransform();
    const Vector3 point = world.mTrans + Vector3::RotateByQuaternion(mLightProbeOffset, world.mRot);
    LightProbeSampling::Relocate(*data, LightProbeSampling::ToProbeSpace(placement, point), force,
                                 *mpLightProbeSample, mLightProbeSamplePos);
    const bool changed = LightProbeSampling::Blend(*data, *mpLightProbeSample);
    if (changed) {
        SetDirtyFlags(kMeshDirtyLighting, 2);
    }
    LightProbeSampling::AddToAmbient(*mpLightProbeSample, ambient, count);
    return changed;
}

Vector3 RenderObject_Mesh::GetMeshScale() const {
    return Vector3(mObjectScale * mAxisScale.x * mOffsetScale.x, mObjectScale * mAxisScale.y * mOffsetScale.y,
                   mObjectScale * mAxisScale.z * mOffsetScale.z);
}

void RenderObject_Mesh::RefreshEffectiveScale() {
    mEffectiveScale = GetMeshScale();
    mEffectiveScaleMax = LargestAbsolute(mEffectiveScale);
    mbScaledUp = mEffectiveScaleMax > 1.0f;
    SetDirtyFlags(0x1, 2);
}

void RenderObject_Mesh::SetTextureOverride(const Handle<K4Texture>& texture, const Symbol& name) {
    mTextureOverrides[name] = texture;
    mClearedTextureOverrides.erase(name);
    SetDirtyFlags(kTextureOverrideDirty, 2);
}

void RenderObject_Mesh::ClearTextureOverride(const Symbol& name) {
    mClearedTextureOverrides.insert(name);
    mTextureOverrides.erase(name);
    SetDirtyFlags(kTextureOverrideDirty, 2);
}

void RenderObject_Mesh::SetTextureOverrideByIndex(const Handle<K4Texture>& texture, int32_t index) {
    mTextureOverridesByIndex[index] = texture;
    SetDirtyFlags(kTextureOverrideDirty, 2);
}

void RenderObject_Mesh::ClearAllTextureOverrides() {
    mTextureOverrides.clear();
    mTextureOverridesByIndex.clear();
    SetDirtyFlags(kTextureOverrideDirty, 2);
}

int32_t RenderObject_Mesh::MetaCollectDependentResources(void* object, MetaClassDescription*,
                                                         MetaMemberDescription*, void* userData) {
    auto* mesh = static_cast<RenderObject_Mesh*>(object);
    auto* context = static_cast<Meta::AgentResourceContext*>(userData);
    if (mesh != nullptr && context != nullptr) {
        mesh->CollectDependentResources(*context);
    }
    return MetaOpResult_Succeed;
}

void RenderObject_Mesh::CollectDependentResources(Meta::AgentResourceContext& context) {
    EnsureMeshInstances(RenderThread::GetCurrentFrameContext(), false);
    for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        const Handle<D3DMesh>& handle = instance->mhD3DMesh;
        if (handle.IsEmpty()) {
            continue;
        }
        if ((context.mOptions & Meta::AgentResourceContext::eOption_MeshVisibility) != 0) {
            context.AddResource(handle);
        }
        if (D3DMesh* mesh = instance->GetLoadedMesh()) {
            Meta::PerformOperation(mesh, GetMetaClassDescription<D3DMesh>(), nullptr,
                                   MetaOperation_CollectDependentResources, &context);
        }
    }
}
