/*
 * Turns an agent's decal properties into box draws. Property callbacks and node notifications
 * store values, set dirty bits or count changes; building the material instance and looking up
 * effects wait for PrepareFrame, which does them in that order. WriteFrameRecord gives the culling
 * walk a box, PrepareJobs supplies a visibility result to view slots that lack one, and
 * PrepareFrame draws only into views whose slot holds a visible result. GetHalfExtents gates all
 * three, so a degenerate box neither queries nor draws. mLastDrawnFrame links drawing to teardown:
 * it is the frame number handed over when parameter storage is replaced or dropped.
 */
#include "GameEngine/Render/Decals/RenderObject_Decal.h"

#include "Core/Delegate/MethodImpl.h"
#include "Core/Math/MathConstants.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Render/Culling/RenderObjectRecord.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Render/K4MaterialInstance.h"
#include "GameEngine/Render/Materials/OwnedMaterialStorage.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "GameEngine/Scene/Agent.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/K4EffectParameterBuffer.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderConstants.h"
#include "Render/Frame/RenderDraw.h"
#include "Render/Frame/RenderTargetTable.h"
#include "Render/Frame/RenderUtility.h"
#include "Render/Materials/MaterialDescriptionTables.h"
#include "Render/Mesh/K4MaterialDataOps.h"
#include "Render/Mesh/SortKeys.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// The decal's keys on its agent's property set.
const Symbol kDecalKeyVisible("Runtime: Visible");
const Symbol kDecalKeyRenderLayer("Decal - Render Layer");
const Symbol kDecalKeyMaterial("Decal - Material");
const Symbol kDecalKeyMaterialTime("Decal - Material Time");
const Symbol kDecalKeySize("Decal - Size");
const Symbol kDecalKeyScale("Decal - Scale");
const Symbol kDecalKeyNormalThreshold("Decal - Normal Threshold");
const Symbol kDecalKeyVisibleThresholdScale("Decal - Visible Threshold Scale");
const Symbol kDecalKeyDoubleSided("Decal - Double Sided");
const Symbol kDecalKeyStatic("Decal - Static");
// On the material set.
const Symbol kDecalKeyNormalOpacity("Material - Decal Normal Opacity");

// Also bounds the reciprocals in GetWorldToBox: the smallest accepted half extent gives a scale of
// 1 / 1e-6 = 1e6, and zero is never divided by.
constexpr float kDecalMinHalfExtent = 1e-6f;
// The material passes of the decal's three draws (G-buffer, emissive, glow), and the scene
// passes they draw into.
constexpr int32_t kDecalFirstMaterialPass = 15;
// The position in this table is the pass index used throughout: mEffects, the programs in
// PrepareFrame and the cases of GetPassRenderState follow the same order. Material pass types 15,
// 16 and 17 map to entries 0, 1 and 2, so a reordering has to be made in all of these places.
constexpr int32_t kDecalScenePasses[RenderObject_Decal::kDecalPassCount] = {
    eRenderPass_DeferredDecal_GBuffer, eRenderPass_DeferredDecal_Emissive, eRenderPass_Glow};
// The decal effects read the scene depth under the box and the surface normal (G-buffer 0)
// through these texture parameters.
constexpr int32_t kDecalDepthMapParam = eEffectParameter_Sampler_sDepthBufferMap;
constexpr int32_t kDecalNormalMapParam = eEffectParameter_Sampler_sGBuffer0Map;
// A material instance set-up for decals: variant bit 1, the decal domain.
constexpr int32_t kDecalMaterialDomain = eMaterialDomain_Decal;

// The decal distance of the current quality level, never below 0, so that the distance test
// always applies.
float DecalVisibleDistance() {
    // A configured distance of -1 becomes 0, and a NaN becomes 0 too, since fmax returns the
    // number.
    return std::fmax(RenderConfig::GetDecalVisibleDistance(RenderConfig::GetQualityLevel()), 0.0f);
}

} // namespace

RenderObject_Decal::RenderObject_Decal(Ptr<Scene>& scene)
    : NodeListener(), RenderObjectInterface(scene, eCategory_Decal, eInsert_Back) {}

RenderObject_Decal::~RenderObject_Decal() {
    if (Agent* agent = mpAgent.Get()) {
        if (PropertySet* props = agent->GetAgentProps()) {
            props->RemoveAllCallbacks(this);
            // Callbacks were registered under two object pointers. The RenderObjectInterface part
            // follows NodeListener in the object, so its address differs from this, and each
            // address needs its own removal.
            props->RemoveAllCallbacks(static_cast<RenderObjectInterface*>(this));
        }
    }
    // Runs while mpAgent is still set, because the scene properties that hold the added parents
    // are reached through the agent.
    ReleaseMaterial();
    if (mpParameterBuffer) {
        // The buffer learns the last frame that linked it before the member's own reference goes
        // away.
        mpParameterBuffer->SetLastUsedFrame(mLastDrawnFrame);
    }
    if (mParameterStorage.GetData() != nullptr) {
        // Moving the storage out hands its ownership to the retirement queue; otherwise the
        // member's destructor would free memory that frames in flight may still link.
        K4GFXResource::RetireValue(std::move(mParameterStorage), mLastDrawnFrame);
    }
}

void RenderObject_Decal::AttachToAgent(Agent* agent) {
    // Set before any callback runs: OnMaterialChanged calls ReleaseMaterial, which reads mpAgent,
    // and the box functions take their node from it.
    mpAgent = agent;
    // The box follows the agent's node from now on.
    NoteChange(1);
    if (agent == nullptr) {
        return;
    }
    mName = agent->mNameSymbol;
    if (Node* node = agent->mpNode.Get()) {
        node->AddListener(this);
    }
    if (PropertySet* props = agent->GetAgentProps()) {
        // The two inherited setters are bound to the base pointer, the others to this. The same
        // two pointers have to be used when the callbacks are run and when they are removed.
        RenderObjectInterface* base = this;
        props->AddKeyCallback(kDecalKeyVisible,
                              MakeMethodDelegate(base, &RenderObjectInterface::SetVisibleFlag));
        props->AddKeyCallback(kDecalKeyRenderLayer,
                              MakeMethodDelegate(base, &RenderObjectInterface::SetRenderLayer));
        props->AddKeyCallback(kDecalKeyMaterial,
                              MakeMethodDelegate(this, &RenderObject_Decal::OnMaterialChanged));
        props->AddKeyCallback(kDecalKeyMaterialTime,
                              MakeMethodDelegate(this, &RenderObject_Decal::OnMaterialTime));
        props->AddKeyCallback(kDecalKeySize, MakeMethodDelegate(this, &RenderObject_Decal::OnSize));
        props->AddKeyCallback(kDecalKeyScale, MakeMethodDelegate(this, &RenderObject_Decal::OnScale));
        props->AddKeyCallback(kDecalKeyNormalThreshold,
                              MakeMethodDelegate(this, &RenderObject_Decal::OnNormalThreshold));
        props->AddKeyCallback(kDecalKeyVisibleThresholdScale,
                              MakeMethodDelegate(this, &RenderObject_Decal::OnVisibleThresholdScale));
        props->AddKeyCallback(kDecalKeyDoubleSided,
                              MakeMethodDelegate(this, &RenderObject_Decal::OnDoubleSided));
        props->AddKeyCallback(kDecalKeyStatic, MakeMethodDelegate(this, &RenderObject_Decal::OnStatic));
        // One call for each registration pointer, so that both groups receive the current values.
        // Until OnSize and OnScale run, the scale is 0 and the decal has no usable box.
        props->CallAllCallbacks(this);
        props->CallAllCallbacks(base);
    }
    SetEnvironmentTile(FindEnvironmentTile(agent->mpNode.Get()));
}

void RenderObject_Decal::OnMaterialChanged(const Handle<PropertySet>& material) {
    if (material.Equals(mhMaterial)) {
        return;
    }
    // Has to precede the load: ReleaseMaterial clears mpMaterialProperties and mMaterialLock and
    // would otherwise drop the new set. It also takes the callback off the old set while that set
    // is still locked.
    ReleaseMaterial();
    mpMaterialProperties = PropertySet::LoadSet(material);
    if (PropertySet* set = mpMaterialProperties.Get()) {
        mMaterialLock = material;
        set->AddKeyCallback(kDecalKeyNormalOpacity,
                            MakeMethodDelegate(this, &RenderObject_Decal::OnNormalOpacity));
        set->CallAllCallbacks(this);
    }
    // Stored even when no set was loaded; PrepareFrame then stops at its test of
    // mpMaterialProperties.
    mhMaterial = material;
    SetDirtyFlags(kDirtyMaterial, 2);
}

// Leaves mParameterStorage and mpParameterBuffer in place, since frames in flight may link them;
// the next GiveOwnedMaterialStorage call or the destructor deals with them. A second call in a row
// finds everything empty and changes nothing.
void RenderObject_Decal::ReleaseMaterial() {
    if (PropertySet* set = mpMaterialProperties.Get()) {
        set->RemoveAllCallbacks(this);
    }
    mpMaterialProperties = nullptr;
    // The lock goes last of the three steps, because the callback removal above needs the set in
    // memory.
    mMaterialLock.Release();
    if (mpMaterialInstance) {
        mpMaterialInstance->Teardown();
        mpMaterialInstance.reset();
    }
    // The effects were chosen from the released material's passes, so they must not outlive it;
    // with null entries PrepareFrame asks for no programs.
    std::fill(std::begin(mEffects), std::end(mEffects), nullptr);
    Agent* agent = mpAgent.Get();
    if (!mMaterialParents.empty() && agent != nullptr) {
        if (PropertySet* scene = PropertySet::LoadSet(agent->GetSceneProperties())) {
            for (const Handle<PropertySet>& parent : mMaterialParents) {
                // Only parents recorded in mMaterialParents are taken out, so parents that the
                // scene had from elsewhere stay.
                scene->RemoveParent(parent, 0, false);
            }
        }
    }
    mMaterialParents.clear();
}

bool RenderObject_Decal::UpdateMaterial() {
    Agent* agent = mpAgent.Get();
    if (agent == nullptr) {
        return false;
    }
    // 1, 2. The instance, bound to the material's variant for the current quality.
    K4MaterialInstance* bound = SetUpOwnedMaterialInstance(
        mpMaterialInstance, this, agent->GetAgentPropsHandle(), mhMaterial, kDecalMaterialDomain);
    // Returns before kDirtyMaterial is cleared, which is what makes PrepareFrame try again.
    if (bound == nullptr) {
        return false;
    }
    K4MaterialInstance& instance = *bound;
    const K4MaterialCompiledData* compiled = instance.GetCompiledData();
    // The parameter group and the two constant sections in storage of this object's own (what
    // they replace is retired: frames in flight link it).
    GiveOwnedMaterialStorage(instance, mParameterStorage, mpParameterBuffer, mLastDrawnFrame);
    // 7, 8. The property sets the material reads become parents of the scene's properties.
    Set<Handle<PropertySet>> collected;
    if (K4MaterialData* data = instance.GetMaterialData()) {
        K4MaterialDataOps::CollectParentProperties(*data, collected, *compiled);
    }
    if (PropertySet* scene = PropertySet::LoadSet(agent->GetSceneProperties())) {
        for (const Handle<PropertySet>& parent : collected) {
            // A rebuild of the same material collects the same sets again. The test keeps each one
            // to a single AddParent, matched by the single RemoveParent in ReleaseMaterial.
            if (!parent.IsEmpty() && !mMaterialParents.contains(parent)) {
                scene->AddParent(parent, false, false, false, false);
                mMaterialParents.insert(parent);
            }
        }
    }
    // 9, 10.
    instance.CallAllCallbacks();
    ClearDirtyFlags(kDirtyMaterial);
    // The new compiled data may list other passes or material checksums, so the effects have to be
    // looked up again. PrepareFrame tests this bit after the material step, so that happens in the
    // same frame.
    SetDirtyFlags(kDirtyEffects, 2);
    return true;
}

void RenderObject_Decal::LookUpEffects() {
    std::fill(std::begin(mEffects), std::end(mEffects), nullptr);
    const K4MaterialCompiledData* compiled =
        mpMaterialInstance ? mpMaterialInstance->GetCompiledData() : nullptr;
    K4EffectCache* cache = K4EffectCache::Get();
    if (compiled != nullptr && cache != nullptr) {
        const uint32_t noFeatures[2] = {0, 0};
        // A later pass of the same type replaces an earlier one.
        for (const K4MaterialPassData& pass : compiled->mPasses) {
            // Pass type 15 gives index 0 and 17 gives 2; types 14 and 18 give -1 and 3 and are
            // skipped as belonging to other kinds of draws.
            const int32_t index = pass.mPassType - kDecalFirstMaterialPass;
            if (index < 0 || index >= kDecalPassCount) {
                continue;
            }
            const int32_t effectType = MaterialPassGet(pass.mPassType).mEffectType;
            mEffects[index] =
                cache->GetEffect(static_cast<uint32_t>(effectType), noFeatures, pass.mMaterialCrc, -1);
        }
    }
    // Cleared even when nothing was found, so a material without decal passes is not searched
    // again every frame.
    ClearDirtyFlags(kDirtyEffects);
}

// Counts no change, unlike the size and scale: the time goes into the object constants that
// PrepareFrame writes and has no part in the culling box.
void RenderObject_Decal::OnMaterialTime(float time) {
    // A NaN on either side counts as no change.
    if (time < mMaterialTime || time > mMaterialTime) {
        mMaterialTime = time;
    }
}

void RenderObject_Decal::OnNormalThreshold(float degrees) {
    // fmax and fmin take the number over a NaN, so a NaN threshold clamps to 0 degrees.
    const float clamped = std::fmin(std::fmax(degrees, 0.0f), 180.0f);
    // The cosine falls as the angle grows: 0 degrees stores 1, 60 stores 0.5, 90 stores about 0
    // and 180 stores -1. A larger threshold angle therefore means a smaller stored number.
    mNormalThresholdCos = std::cos(clamped * kRadiansPerDegree);
}

void RenderObject_Decal::OnDoubleSided(bool on) {
    mDecalFlags = on ? (mDecalFlags | kFlagDoubleSided) : (mDecalFlags & ~kFlagDoubleSided);
}

void RenderObject_Decal::OnStatic(bool on) {
    // The preference holds back only the blocking change. The static category flag below is set
    // regardless, and GetStencilWords depends on it.
    if (!RenderPreferences::IgnoreStaticMeshChanges()) {
        SetBlocking(on);
    }
    SetRenderCategoryFlags(eRenderFlag_Static, on);
}

bool RenderObject_Decal::GetHalfExtents(Vector3& halfExtents) const {
    // A size of (2, 4, 1) with scale 0.5 gives (0.5, 1, 0.25 * 2 = 0.5): the depth ignores the
    // scale. A scale of 0 makes x and y zero and so switches the decal off.
    const Vector3 h(mSize.x * mScale * 0.5f, mSize.y * mScale * 0.5f, mSize.z * 0.5f);
    // Written so that a NaN extent fails too.
    if (!(std::fabs(h.x) >= kDecalMinHalfExtent && std::fabs(h.y) >= kDecalMinHalfExtent &&
          std::fabs(h.z) >= kDecalMinHalfExtent)) {
        return false;
    }
    halfExtents = h;
    return true;
}

Matrix4 RenderObject_Decal::GetObjectToWorld() const {
    Matrix4 matrix;
    const Agent* agent = mpAgent.Get();
    Node* node = agent != nullptr ? agent->mpNode.Get() : nullptr;
    const Transform world = node != nullptr ? node->GetWorldTransform() : Transform();
    // Holds rotation and translation only. The box's size travels separately, as mObjectScale in
    // the object constants and as the local corners in MakeOcclusionQuery.
    matrix.SetRotationTranslation(world.mRot, world.mTrans);
    return matrix;
}

bool RenderObject_Decal::GetWorldToBox(Matrix4& worldToBox) const {
    Vector3 h;
    if (!GetHalfExtents(h)) {
        return false;
    }
    const Agent* agent = mpAgent.Get();
    Node* node = agent != nullptr ? agent->mpNode.Get() : nullptr;
    // Inverting the rigid transform first and scaling afterwards keeps the division by the half
    // extents in box space, where the box is aligned with the axes.
    const Transform inverse = (node != nullptr ? node->GetWorldTransform() : Transform()).Inverse();
    Matrix4 matrix;
    matrix.SetRotationTranslation(inverse.mRot, inverse.mTrans);
    // Row vectors: scaling the box-space axes scales the columns.
    const float scale[3] = {1.0f / h.x, 1.0f / h.y, 1.0f / h.z};
    // All four rows are scaled, the translation row included, because it is in box-space units as
    // well. With h.x = 2, a point 2 units along the box's x axis lands on 1, the face. Column 3
    // stays as it is, so points keep w = 1.
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            matrix(row, column) *= scale[column];
        }
    }
    worldToBox = matrix;
    return true;
}

bool RenderObject_Decal::FillDecalBuffer(DecalBuffer& words) const {
    Matrix4 w;
    if (!GetWorldToBox(w)) {
        return false;
    }
    // Stores the matrix column by column, so each box coordinate is the dot product of (x, y, z,
    // 1) with four consecutive words. The translation ends up in words 3, 7 and 11; for example
    // w(3, 1) goes to word 1 * 4 + 3 = 7.
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 4; ++row) {
            words[static_cast<size_t>(column * 4 + row)] = w(row, column);
        }
    }
    words[12] = mNormalThresholdCos;
    words[13] = (mDecalFlags & kFlagDoubleSided) != 0 ? 1.0f : 0.0f;
    words[14] = mNormalOpacity;
    return true;
}

void RenderObject_Decal::GetStencilWords(int32_t tileIndex, uint32_t& mask, uint32_t& reference) const {
    if (HasRenderFlags(eRenderFlag_Static)) {
        mask = 0xC0F0u;
        // The addition is unsigned, so -1 wraps to 0 and leaves the tile bits empty. Index 2 gives
        // 3 * 16 = 0x30 and the reference 0xC030. Indices up to 14 fit the mask's 0x00F0 part, as
        // 15 * 16 = 0xF0.
        reference = ((static_cast<uint32_t>(tileIndex) + 1u) * 16u) | 0xC000u;
    } else {
        mask = 0x8000u;
        reference = 0x8000u;
    }
}

bool RenderObject_Decal::IsCameraInside(Camera& camera) const {
    Matrix4 worldToBox;
    if (!GetWorldToBox(worldToBox)) {
        return false;
    }
    camera.RefreshWorldMatrix();
    // Tests the near plane and not the eye, because the near plane is what cuts the box's faces:
    // the eye can still be outside while the plane's centre is already inside.
    const Vector3 nearCentre =
        camera.GetWorldMatrix().TransformPoint(Vector3(0.0f, 0.0f, camera.GetNearClip()));
    const Vector3 box = worldToBox.TransformPoint(nearCentre);
    // Faces count as inside, and a NaN coordinate fails both comparisons and counts as outside.
    const auto within = [](float v) { return v >= -1.0f && v <= 1.0f; };
    return within(box.x) && within(box.y) && within(box.z);
}

RenderOcclusionQuery RenderObject_Decal::MakeOcclusionQuery(const Vector3& halfExtents) const {
    const Matrix4 toWorld = GetObjectToWorld();
    const Vector3& h = halfExtents;
    // Half extents may be negative, since GetHalfExtents keeps signs; absolute values make each
    // corner bit mean the positive side.
    const Vector3 a(std::fabs(h.x), std::fabs(h.y), std::fabs(h.z));
    RenderOcclusionQuery query;
    query.mKind = RenderOcclusionQuery::eKind_Box;
    query.mMaxDistance = DecalVisibleDistance();
    query.mWeight = mVisibleThresholdScale;
    query.mFadePlanes = 0;
    query.mCenter = toWorld.TransformPoint(Vector3(0.0f, 0.0f, 0.0f));
    // The full diagonal halved, which is the distance from the centre to a corner: half extents
    // (1, 2, 2) give sqrt(4 * 9) * 0.5 = 3.
    query.mRadius = std::sqrt(4.0f * (a.x * a.x + a.y * a.y + a.z * a.z)) * 0.5f;
    // Bits 0, 1 and 2 of the corner number pick the positive side in x, y and z; corner 5 (binary
    // 101) is (+x, -y, +z).
    for (int corner = 0; corner < 8; ++corner) {
        const Vector3 local((corner & 1) != 0 ? a.x : -a.x, (corner & 2) != 0 ? a.y : -a.y,
                            (corner & 4) != 0 ? a.z : -a.z);
        query.mCorners[corner] = toWorld.TransformPoint(local);
    }
    return query;
}

void RenderObject_Decal::PrepareJobs(LinearHeap&, RenderObjectEntry& entry) {
    Vector3 h;
    if (!GetHalfExtents(h)) {
        // The slots keep their null results, which PrepareFrame treats as not visible.
        return;
    }
    const RenderCullingHooks& hooks = RenderGetCullingHooks();
    RenderOcclusionQuery query;
    bool built = false;
    RenderObjectViewListForEach(entry.mViews, [&](RenderObjectViewChunk::Slot& slot) {
        RenderSceneView* view = slot.GetView();
        // A slot that already has a result keeps it, so no second query is issued for that view.
        if (view == nullptr || slot.mpObjectResult != nullptr) {
            return;
        }
        if (hooks.mpAddQuery == nullptr) {
            slot.mpObjectResult = &RenderAlwaysVisibleResult();
            return;
        }
        // The query is in world space and the same for every view, so it is built at most once,
        // and not at all when no slot needs it.
        if (!built) {
            query = MakeOcclusionQuery(h);
            built = true;
        }
        slot.mpObjectResult = hooks.mpAddQuery(*view, query);
    });
}

void RenderObject_Decal::WriteFrameRecord(RenderObjectRecord& record) {
    // Every view gets the record's box query (the aligned box around the decal's own), and the
    // walk asks the decal again at every walk, where a steady decal finds nothing to write.
    Vector3 h;
    const bool cull = RenderHasCullingHooks() && GetHalfExtents(h);
    const uint8_t bits = RenderObjectRecord::eBits_Written | RenderObjectRecord::eBits_WriteAtCulling |
                         (cull ? RenderObjectRecord::eBits_CullFromRecord : 0);
    // Without culling the bits alone decide. With culling, the distance is compared separately
    // because a new quality level does not raise mChangeCount.
    if (record.mBits == bits &&
        (!cull || (mRecordChangeCount == mChangeCount && record.mCullDistance == DecalVisibleDistance()))) {
        return;
    }
    if (cull) {
        record.SetBounds(MakeOcclusionQuery(h));
        mRecordChangeCount = mChangeCount;
    }
    record.mBits = bits;
}

void RenderObject_Decal::PrepareFrame(RenderObjectViewList& views, RenderObjectFrameParams& params) {
    // 1.
    Vector3 h;
    // Cheap tests come first: a decal in no view, without a usable box or without a loaded
    // material set returns here with its dirty bits untouched.
    if (views.mpNewest == nullptr || !GetHalfExtents(h) || mpMaterialProperties.Get() == nullptr) {
        return;
    }
    RenderFrame* frame = params.mpRenderFrame;
    GFXFrameContext* context = frame != nullptr ? frame->GetFrameContext() : nullptr;
    K4EffectCache* cache = K4EffectCache::Get();
    if (context == nullptr || cache == nullptr) {
        return;
    }
    // 2. A material that cannot be bound yet is tried again next frame.
    if ((mRenderDirty & kDirtyMaterial) != 0 && !UpdateMaterial()) {
        return;
    }
    // Must follow the material step, which sets this bit itself and replaces the instance whose
    // passes LookUpEffects reads.
    if ((mRenderDirty & kDirtyEffects) != 0) {
        LookUpEffects();
    }
    K4MaterialInstance* instance = mpMaterialInstance.get();
    if (instance == nullptr) {
        return;
    }
    // 3.
    const uint32_t frameNumber = static_cast<uint32_t>(params.mFrameNumber);
    K4EffectCacheProgram* programs[kDecalPassCount] = {};
    bool anyProgram = false;
    for (int32_t i = 0; i < kDecalPassCount; ++i) {
        if (mEffects[i] != nullptr) {
            // A null program leaves out only its own pass; the remaining passes still draw.
            programs[i] = cache->GetProgram(context, frameNumber, mEffects[i], 0, "Decal");
            anyProgram = anyProgram || programs[i] != nullptr;
        }
    }
    if (!anyProgram) {
        return;
    }
    // 4.
    const Matrix4 toWorld = GetObjectToWorld();
    Matrix4 worldToBox;
    DecalBuffer decalWords;
    if (!GetWorldToBox(worldToBox) || !FillDecalBuffer(decalWords)) {
        return;
    }
    // 5. The template: the box; each pass's draw takes its own render state.
    RenderDraw base;
    if (!RenderUtility::SetSolidBox(base, frameNumber)) {
        return;
    }
    const uint64_t sortKey = MakeSortKeyOrdered(3, mRenderLayer, 0);
    // The decal has no render textures of its own: a steady frame leaves the instance alone.
    instance->Update(context, nullptr, 0, 0);
    // These marks are made before visibility is known. If no view draws, storage is merely kept
    // for longer than needed, whereas a missing mark could let it go while a draw still links it.
    instance->MarkParameterGroupRecorded(frameNumber);
    if (mpParameterBuffer) {
        mpParameterBuffer->SetLastUsedFrame(frameNumber);
    }
    // Taking the larger number keeps the mark from moving backwards.
    mLastDrawnFrame = std::max(mLastDrawnFrame, frameNumber);
    // 6. The frame lists no light-environment tiles: a decal on a tile finds its tile unlisted.
    uint32_t stencilMask = 0;
    uint32_t stencilReference = 0;
    // A static decal thus gets the reference 0xC000 on a tile and 0xC010 without one; any other
    // decal gets 0x8000 in both cases.
    GetStencilWords(GetEnvironmentTile() != nullptr ? -1 : 0, stencilMask, stencilReference);

    // 7.
    RenderObjectViewListForEach(views, [&](const RenderObjectViewChunk::Slot& slot) {
        RenderSceneView* view = slot.GetView();
        const RenderOcclusionResult* result = slot.mpObjectResult;
        if (view == nullptr || result == nullptr || !result->mbVisible) {
            // The returns inside this lambda give up the current view only; the other views are
            // still handled.
            return;
        }
        // 7.1.
        bool anyPass = false;
        // Settled before anything is taken from the view's heap, so a view without a matching pass
        // costs no parameter memory.
        for (int32_t i = 0; i < kDecalPassCount; ++i) {
            anyPass = anyPass || (programs[i] != nullptr && view->GetPass(kDecalScenePasses[i]) != nullptr);
        }
        if (!anyPass) {
            return;
        }
        Camera* camera = view->GetCamera();
        // 7.2, 7.3. A camera inside the box draws it without the depth test (its near faces
        // would be clipped); from outside the depth test keeps what lies behind the scene away.
        const bool inside = camera != nullptr && IsCameraInside(*camera);
        const bool invertedDepth = view->IsInvertedDepth();
        // Each view works on its own copy, because the fade, the parameter groups and the camera
        // test differ between views while the box geometry is shared.
        RenderDraw draw = base;
        // 7.4. The object and decal constants, the material's group and the scene depth.
        LinearHeap& heap = view->GetHeap();
        EffectParameterSet parameters;
        EffectParameterMask mask;
        mask.Set(eEffectParameter_BufferObject);
        mask.Set(eEffectParameter_BufferDecal);
        void* pointers[kEffectParameterConstantBufferCount] = {};
        if (instance->GetParameterGroup() != nullptr &&
            !parameters.AppendGroup(heap, instance->GetParameterGroup(), instance->GetParameterMask())) {
            return;
        }
        if (parameters.AddGroupForMask(*context, pointers, mask) == nullptr ||
            pointers[eEffectParameter_BufferObject] == nullptr ||
            pointers[eEffectParameter_BufferDecal] == nullptr) {
            return;
        }
        ObjectParameters object;
        object.mObjectScale = h;
        // The culling result's fade becomes the decal's opacity for this view.
        object.mAlpha = result->mFade;
        object.mMaterialTime = mMaterialTime;
        // Both times are equal, so the constants show no material time step between frames.
        object.mPrevMaterialTime = mMaterialTime;
        object.mStencilRef = stencilReference;
        object.mStencilMask = stencilMask;
        ObjectConstantsFill(*static_cast<BufferObject*>(pointers[eEffectParameter_BufferObject]), toWorld,
                            object);
        // Copies 15 floats, 60 bytes, filled once before the loop since they do not depend on the
        // view. A change to kDecalBufferWords has to agree with the size of the constant block.
        std::memcpy(pointers[eEffectParameter_BufferDecal], decalWords.data(), sizeof(decalWords));
        EffectParameterMask sceneMaps;
        sceneMaps.Set(kDecalDepthMapParam);
        sceneMaps.Set(kDecalNormalMapParam);
        if (EffectParameterGroup* maps = parameters.AddGroupForMaskNoConstants(heap, sceneMaps)) {
            maps->SetRenderTexture(kDecalDepthMapParam, 0, eRenderTargetID_DepthBuffer, false);
            maps->SetRenderTexture(kDecalNormalMapParam, 0, eRenderTargetID_GBuffer0, false);
        } else {
            return;
        }
        draw.mParameters = parameters;
        // The view keeps the depth and normal targets alive until its passes ran.
        if (params.mpRegistry != nullptr) {
            view->AddInput(*params.mpRegistry, eRenderTargetID_DepthBuffer);
            view->AddInput(*params.mpRegistry, eRenderTargetID_GBuffer0);
        }
        // 7.5.
        for (int32_t i = 0; i < kDecalPassCount; ++i) {
            if (programs[i] == nullptr || view->GetPass(kDecalScenePasses[i]) == nullptr) {
                continue;
            }
            // A fresh copy for each pass keeps one pass's program and render state out of the
            // next.
            RenderDraw passDraw = draw;
            passDraw.mpProgram = programs[i];
            passDraw.mSortKey = sortKey;
            GetPassRenderState(i, inside, invertedDepth, passDraw.mRenderState);
            view->AddDraw(kDecalScenePasses[i], passDraw);
        }
    });
}

void RenderObject_Decal::GetPassRenderState(int32_t pass, bool cameraInside, bool invertedDepth,
                                            uint32_t state[3]) {
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    // All three words start from the defaults, so fields not set below have a defined value
    // whatever the caller's array held.
    for (int32_t w = 0; w < 3; ++w) {
        state[w] = defaults.mData[w];
    }
    // The box is only a volume around the surfaces; writing its depth would replace the scene
    // depth that the decal effects read.
    RenderStateFields::SetField(state, eRenderState_DepthWrite, 0);
    RenderStateFields::SetField(state, eRenderState_BlendEnable, 1);
    RenderStateFields::SetField(state, eRenderState_SeparateAlphaBlend, 1);
    RenderStateFields::SetField(state, eRenderState_InvertDepth, invertedDepth ? 1u : 0u);
    RenderStateFields::SetField(state, eRenderState_CullMode, cameraInside ? 1u : 2u);
    RenderStateFields::SetField(state, eRenderState_DepthTest, cameraInside ? 0u : 1u);
    // Factors: 0 zero, 1 one, 4 source alpha, 5 inverse source alpha.
    switch (pass) {
    case 0:
        // Surface data blended over the decal buffers by the decal's alpha.
        RenderStateFields::SetField(state, eRenderState_SrcBlend, 1);
        RenderStateFields::SetField(state, eRenderState_DestBlend, 5);
        RenderStateFields::SetField(state, eRenderState_SrcBlendAlpha, 1);
        RenderStateFields::SetField(state, eRenderState_DestBlendAlpha, 5);
        RenderStateFields::SetField(state, eRenderState_BlendOp, 0);
        break;
    case 1:
        // Emissive light added to the scene colour, its alpha left alone.
        RenderStateFields::SetField(state, eRenderState_SrcBlend, 4);
        RenderStateFields::SetField(state, eRenderState_DestBlend, 1);
        RenderStateFields::SetField(state, eRenderState_SrcBlendAlpha, 1);
        RenderStateFields::SetField(state, eRenderState_DestBlendAlpha, 0);
        RenderStateFields::SetField(state, eRenderState_BlendOp, 0);
        break;
    // Takes the glow pass, index 2, and any other index besides 0 and 1.
    default:
        RenderStateFields::SetBlendMode(state, 1);
        break;
    }
}

MetaClassDescription* RenderObject_Decal::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<RenderObject_Decal>();
}

// Returns the address of the whole decal, which matches the description above; a
// RenderObjectInterface pointer to the same object has a different address.
void* RenderObject_Decal::GetMetaObjectPointer() {
    return this;
}

// Counting is enough, because the matrices are computed from the node at each use and nothing
// derived from its transform is cached here besides the culling record.
void RenderObject_Decal::NodeInvalidate(Node*) {
    NoteChange(1);
}

void RenderObject_Decal::NodeParentChanged() {
    NoteChange(1);
    const Agent* agent = mpAgent.Get();
    // Without an agent the node comes from GetNode() instead, so the tile is still looked up from
    // the node's new place.
    SetEnvironmentTile(FindEnvironmentTile(agent != nullptr ? agent->mpNode.Get() : GetNode()));
}

void RenderObject_Decal::DescribeMeta(MetaClassBuilder<RenderObject_Decal>& meta) {
    // Only the base is described; the description makes no objects (the decal needs its scene).
    meta.DefaultObjectFunctions().Base<RenderObjectInterface>();
}
