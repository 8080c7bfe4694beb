/*
 * Turns the layout constants of the four faces into rotations, fields of view, half viewports,
 * texture matrices and clip planes. The matrix table is built from FaceRotation and
 * FaceFieldOfView on the first call of GetTetraFaceMatrix and is only read afterwards. Face
 * numbers are masked with 3 wherever they index or select, so 4 means face 0 and -1 means face 3.
 */
#include "Render/Lighting/Shadows/TetraFaces.h"

#include "Core/Math/MathConstants.h"
#include "Render/Lighting/Shadows/ShadowGeometry.h"

#include <cmath>

namespace {

// The camera's conversion of its field-of-view value to a vertical angle in radians (pi / 240,
// as the camera writes it), so that the table equals what a face camera computes.
constexpr float kCameraFieldOfViewToRadians = 0.01308997f;

struct TetraFaceTable {
    Matrix4 mMatrices[TetraFaces::kFaceCount];

    TetraFaceTable() {
        for (int32_t face = 0; face < TetraFaces::kFaceCount; ++face) {
            const Matrix4 world = TetraFaces::FaceRotation(face);
            // The camera's view of its world matrix: it looks along row 2 with row 1 up.
            Matrix4 view;
            view.SetLookAtRH(Vector3(), Vector3(world(2, 0), world(2, 1), world(2, 2)),
                             Vector3(world(1, 0), world(1, 1), world(1, 2)));
            float fieldOfView = 0.0f;
            float aspect = 0.0f;
            TetraFaces::FaceFieldOfView(face, fieldOfView, aspect);
            Matrix4 projection;
            // The two unit factors cancel to plain radians: degrees * 4/3 * pi/240 = degrees *
            // pi/180.
            projection.SetPerspectiveFovRH(fieldOfView * kCameraFieldOfViewToRadians, aspect, 1.0f, 100.0f);
            mMatrices[face] =
                Matrix4::Multiply(Matrix4::Multiply(view, projection), ShadowClipToTexture(0.0f));
        }
    }
};

} // namespace

namespace TetraFaces {

Matrix4 FaceRotation(int32_t face) noexcept {
    const float* angles = kFaceAngles[face & 3];
    Matrix4 m;
    m.SetRotationYawPitchRoll(angles[0], angles[1], angles[2]);
    return m;
}

void FaceFieldOfView(int32_t face, float& fieldOfView, float& aspect) noexcept {
    // Half of the full angle goes into the tangent, so degrees become radians and are halved in
    // one factor.
    constexpr float kDegreesToHalfRadians = kRadiansPerDegree * 0.5f;
    const float tA = std::tan(kFieldOfViewA * kDegreesToHalfRadians);
    const float tB = std::tan(kFieldOfViewB * kDegreesToHalfRadians);
    // Faces 2 and 3 take the tall frustum, aspect about 0.63; faces 0 and 1 take its inverse,
    // about 1.6.
    if ((face & 3) >= 2) {
        fieldOfView = kFieldOfViewA * kCameraFieldOfViewUnit;
        aspect = tB / tA;
    } else {
        fieldOfView = kFieldOfViewB * kCameraFieldOfViewUnit;
        aspect = tA / tB;
    }
}

void FaceViewport(int32_t face, Vector2& scale, Vector2& offset) noexcept {
    switch (face & 3) {
    case 0:
        // The offset must move before the scale is halved: scale 1 and offset 0 become offset 0.5
        // and scale 0.5, while the reverse order would give offset 0.25.
        offset.y += scale.y * 0.5f;
        scale.y *= 0.5f;
        break;
    case 1:
        scale.y *= 0.5f;
        break;
    case 2:
        offset.x += scale.x * 0.5f;
        scale.x *= 0.5f;
        break;
    default:
        scale.x *= 0.5f;
        break;
    }
}

} // namespace TetraFaces

const Matrix4& GetTetraFaceMatrix(int32_t face) noexcept {
    static const TetraFaceTable table;
    return table.mMatrices[face & 3];
}

int32_t TetraFaceClipPlanes(Vector4 planes[3], int32_t face, const Vector3& lightPosition) noexcept {
    for (int32_t k = 0; k < 3; ++k) {
        const float* n = TetraFaces::kFaceClipNormals[face & 3][k];
        // Choosing d this way makes n . p + d zero at the light itself, so the planes move with
        // the light while the normals stay fixed.
        const float d = -(n[0] * lightPosition.x + n[1] * lightPosition.y + n[2] * lightPosition.z);
        planes[k] = Vector4(n[0], n[1], n[2], d);
    }
    return 3;
}
