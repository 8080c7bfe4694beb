#include "GameEngine/Render/RenderObject_Mesh.h"

#include <cmath>

namespace {

// p * m for a point (w = 1).
Vector3 TransformPoint(const Vector3& p, const Matrix4& m) {
    return Vector3(p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
                   p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
                   p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2));
}

float LargestAbsolute(const Vector3& v) {
    return std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
}

} // namespace

RenderObject_Mesh::RenderObject_Mesh(Ptr<Scene>& scene)
    : NodeListener(), RenderObjectInterface(scene, eCategory_Mesh, eInsert_Back) {}

RenderObject_Mesh::~RenderObject_Mesh() {
    // The meshes must not call back into a gone object: the instances leave their meshes'
    // destroy callbacks and the agent's key callbacks first.
    for (std::unique_ptr<MeshInstance>& instance : mMeshInstanceList) {
        ReleaseMeshInstance(*instance);
    }
    ClearMaterialInstances();
    ClearTextureInstances();
    // The texture overrides and meshes are released by their members (reverse declaration
    // order); the render-object base then leaves the scene and the node listener the node.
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
    const Vector3 scale(mOffsetScale.x * mAxisScale.x * mObjectScale,
                        mOffsetScale.y * mAxisScale.y * mObjectScale,
                        mOffsetScale.z * mAxisScale.z * mObjectScale);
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
        corners[i] = TransformPoint(local[i], m);
        sum = sum + corners[i];
    }
    center = sum * 0.125f;

    if (sphere != nullptr) {
        sphere->mCenter = TransformPoint(mCullSphere.mCenter, m);
        // The largest absolute component: a mirrored large axis must not shrink the sphere.
        sphere->mRadius = LargestAbsolute(scale) * mCullSphere.mRadius;
    }
}

void RenderObject_Mesh::GetWorldSphere(Sphere& out) {
    const Transform world = GetNodeWorldTransform();
    out.mCenter = Vector3::RotateByQuaternion(mBoundingSphere.mCenter, world.mRot) + world.mTrans;
    out.mRadius = mBoundingSphere.mRadius;
}

void RenderObject_Mesh::RefreshEffectiveScale() {
    mEffectiveScale =
        Vector3(mObjectScale * mAxisScale.x * mOffsetScale.x, mObjectScale * mAxisScale.y * mOffsetScale.y,
                mObjectScale * mAxisScale.z * mOffsetScale.z);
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
