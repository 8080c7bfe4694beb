#include "GameEngine/Render/Decals/RenderObject_Decal.h"

#include "Core/Delegate/MethodImpl.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/RenderPreferences.h"
#include "GameEngine/Scene/Agent.h"
#include "Render/Frame/RenderConfig.h"

#include <cmath>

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

constexpr float kDecalMinHalfExtent = 1e-6f;
constexpr float kDecalDegreesToRadians = 0.017453292f;

// p * m for a point (w = 1), row vectors.
Vector3 DecalBoxPoint(const Vector3& p, const Matrix4& m) {
    return Vector3(p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
                   p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
                   p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2));
}

} // namespace

RenderObject_Decal::RenderObject_Decal(Ptr<Scene>& scene)
    : NodeListener(), RenderObjectInterface(scene, eCategory_Decal, eInsert_Back) {}

RenderObject_Decal::~RenderObject_Decal() {
    if (Agent* agent = mpAgent.Get()) {
        if (PropertySet* props = agent->GetAgentProps()) {
            props->RemoveAllCallbacks(this);
            props->RemoveAllCallbacks(static_cast<RenderObjectInterface*>(this));
        }
    }
    ReleaseMaterial();
}

void RenderObject_Decal::AttachToAgent(Agent* agent) {
    mpAgent = agent;
    if (agent == nullptr) {
        return;
    }
    mName = agent->mNameSymbol;
    if (Node* node = agent->mpNode.Get()) {
        node->AddListener(this);
    }
    if (PropertySet* props = agent->GetAgentProps()) {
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
        props->CallAllCallbacks(this);
        props->CallAllCallbacks(base);
    }
    SetEnvironmentTile(RenderFindEnvironmentTile(agent->mpNode.Get()));
}

void RenderObject_Decal::OnMaterialChanged(const Handle<PropertySet>& material) {
    if (material.Equals(mhMaterial)) {
        return;
    }
    ReleaseMaterial();
    mpMaterialProperties = PropertySet::LoadSet(material);
    if (PropertySet* set = mpMaterialProperties.Get()) {
        mMaterialLock = material;
        set->AddKeyCallback(kDecalKeyNormalOpacity,
                            MakeMethodDelegate(this, &RenderObject_Decal::OnNormalOpacity));
        set->CallAllCallbacks(this);
    }
    mhMaterial = material;
    SetDirtyFlags(kDirtyMaterial, 2);
}

void RenderObject_Decal::ReleaseMaterial() {
    if (PropertySet* set = mpMaterialProperties.Get()) {
        set->RemoveAllCallbacks(this);
    }
    mpMaterialProperties = nullptr;
    mMaterialLock.Release();
}

void RenderObject_Decal::OnMaterialTime(float time) {
    // A NaN on either side counts as no change.
    if (time < mMaterialTime || time > mMaterialTime) {
        mMaterialTime = time;
    }
}

void RenderObject_Decal::OnNormalThreshold(float degrees) {
    // fmax and fmin take the number over a NaN, so a NaN threshold clamps to 0 degrees.
    const float clamped = std::fmin(std::fmax(degrees, 0.0f), 180.0f);
    mNormalThresholdCos = std::cos(clamped * kDecalDegreesToRadians);
}

void RenderObject_Decal::OnDoubleSided(bool on) {
    mDecalFlags = on ? (mDecalFlags | kFlagDoubleSided) : (mDecalFlags & ~kFlagDoubleSided);
}

void RenderObject_Decal::OnStatic(bool on) {
    if (!RenderPreferences::IgnoreStaticMeshChanges()) {
        SetBlocking(on);
    }
    SetRenderCategoryFlags(eRenderFlag_Static, on);
}

bool RenderObject_Decal::GetHalfExtents(Vector3& halfExtents) const {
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
    const Transform inverse = (node != nullptr ? node->GetWorldTransform() : Transform()).Inverse();
    Matrix4 matrix;
    matrix.SetRotationTranslation(inverse.mRot, inverse.mTrans);
    // Row vectors: scaling the box-space axes scales the columns.
    const float scale[3] = {1.0f / h.x, 1.0f / h.y, 1.0f / h.z};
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
    const Vector3 nearCentre =
        DecalBoxPoint(Vector3(0.0f, 0.0f, camera.GetNearClip()), camera.GetWorldMatrix());
    const Vector3 box = DecalBoxPoint(nearCentre, worldToBox);
    const auto within = [](float v) { return v >= -1.0f && v <= 1.0f; };
    return within(box.x) && within(box.y) && within(box.z);
}

void RenderObject_Decal::PrepareJobs(LinearHeap&, RenderObjectEntry& entry) {
    Vector3 h;
    if (!GetHalfExtents(h)) {
        return;
    }
    const RenderCullingHooks& hooks = RenderGetCullingHooks();
    RenderOcclusionQuery query;
    bool built = false;
    RenderObjectViewListForEach(entry.mViews, [&](RenderObjectViewChunk::Slot& slot) {
        RenderSceneView* view = slot.GetView();
        if (view == nullptr || slot.mpObjectResult != nullptr) {
            return;
        }
        if (hooks.mpAddQuery == nullptr) {
            slot.mpObjectResult = &RenderAlwaysVisibleResult();
            return;
        }
        if (!built) {
            const Matrix4 toWorld = GetObjectToWorld();
            const Vector3 a(std::fabs(h.x), std::fabs(h.y), std::fabs(h.z));
            query.mKind = RenderOcclusionQuery::eKind_Box;
            // Never below 0, so that the distance test always applies.
            query.mMaxDistance =
                std::fmax(RenderConfig::GetDecalVisibleDistance(RenderConfig::GetQualityLevel()), 0.0f);
            query.mWeight = mVisibleThresholdScale;
            query.mFadePlanes = 0;
            query.mCenter = DecalBoxPoint(Vector3(0.0f, 0.0f, 0.0f), toWorld);
            query.mRadius = std::sqrt(4.0f * (a.x * a.x + a.y * a.y + a.z * a.z)) * 0.5f;
            for (int corner = 0; corner < 8; ++corner) {
                const Vector3 local((corner & 1) != 0 ? a.x : -a.x, (corner & 2) != 0 ? a.y : -a.y,
                                    (corner & 4) != 0 ? a.z : -a.z);
                query.mCorners[corner] = DecalBoxPoint(local, toWorld);
            }
            built = true;
        }
        slot.mpObjectResult = hooks.mpAddQuery(*view, query);
    });
}

MetaClassDescription* RenderObject_Decal::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<RenderObject_Decal>();
}

void* RenderObject_Decal::GetMetaObjectPointer() {
    return this;
}

void RenderObject_Decal::NodeParentChanged() {
    const Agent* agent = mpAgent.Get();
    SetEnvironmentTile(RenderFindEnvironmentTile(agent != nullptr ? agent->mpNode.Get() : GetNode()));
}

void RenderObject_Decal::DescribeMeta(MetaClassBuilder<RenderObject_Decal>& meta) {
    // Only the base is described; the description makes no objects (the decal needs its scene).
    meta.DefaultObjectFunctions().Base<RenderObjectInterface>();
}
