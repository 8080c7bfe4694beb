// The mesh object's local transforms: the per-camera matrices of a mesh's camera-facing parts.
#include "GameEngine/Render/RenderObject_Mesh.h"

namespace {

// Facing types of K4MeshLocalTransformEntry::mCameraFacingType and the mesh flag enabling each.
constexpr int32_t kFacingFull = 1;
constexpr int32_t kFacingUpright = 2;
constexpr int32_t kFacingAxis = 3;
constexpr uint32_t kFacingFlags[3] = {0x2, 0x4, 0x8};

// m written as three rows of four: row r = column r.
void StoreRows(const Matrix4& m, float* out) {
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 4; ++k) {
            out[4 * r + k] = m(k, r);
        }
    }
}

Vector3 Multiplied(const Vector3& a, const Vector3& b) {
    return Vector3(a.x * b.x, a.y * b.y, a.z * b.z);
}

} // namespace

void RenderObject_Mesh::ComputeLocalTransformRows(const K4MeshData& mesh, const Matrix4& camera,
                                                  float* rows) const {
    const uint32_t flags = mesh.mFlags.mFlags;
    // The camera's orientation alone.
    Matrix4 orientation = camera;
    orientation(3, 0) = orientation(3, 1) = orientation(3, 2) = 0.0f;
    orientation(3, 3) = 1.0f;
    Matrix4 facing[3];
    if ((flags & kFacingFlags[0]) != 0) {
        facing[0].MakeCameraFacing(orientation);
    }
    if ((flags & kFacingFlags[1]) != 0) {
        facing[1].MakeCameraFacingUpright(orientation);
    }
    if ((flags & kFacingFlags[2]) != 0) {
        facing[2].MakeCameraFacingAxis(orientation, mWorldTransform.mRot);
    }

    // The object's scales: per axis (offset x axis, kept away from zero) and uniform.
    const Vector3 axisScale = Vector3::ClampAwayFromZero(Multiplied(mOffsetScale, mAxisScale));
    Matrix4 scale;
    scale.SetScale(axisScale.x * mObjectScale, axisScale.y * mObjectScale, axisScale.z * mObjectScale);
    const Vector3 effective = Vector3::ClampAwayFromZero(mEffectiveScale);
    Matrix4 inverseEffectiveScale;
    inverseEffectiveScale.SetScale(1.0f / effective.x, 1.0f / effective.y, 1.0f / effective.z);
    const Matrix4 backToObject = Matrix4::Multiply(mInverseWorldMatrix, inverseEffectiveScale);
    const Vector3 partScale = axisScale * mObjectScale;

    for (int32_t i = 0; i < mesh.mLocalTransforms.GetSize(); ++i, rows += kLocalTransformFloats) {
        const K4MeshLocalTransformEntry& entry = mesh.mLocalTransforms[i];
        const int32_t type = entry.mCameraFacingType;
        Matrix4 result;
        if (type >= kFacingFull && type <= kFacingAxis) {
            // Where the part sits in world space: its translation scaled and turned with the
            // object, then moved to the object's position.
            const Vector3 pivot = Vector3::RotateByQuaternion(Multiplied(entry.mTransform.mTrans, partScale),
                                                              mWorldTransform.mRot) +
                                  mWorldTransform.mTrans;
            Matrix4 place;
            place.SetTranslation(pivot);
            result = Matrix4::Multiply(Matrix4::Multiply(scale, facing[type - 1]), place);
            result = Matrix4::Multiply(result, backToObject);
        } else {
            result.SetRotationTranslation(entry.mTransform.mRot, entry.mTransform.mTrans);
        }
        StoreRows(result, rows);
    }
}
