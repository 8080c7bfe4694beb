// Camera: the world, view and projection matrices, the frustum, the visibility tests, the
// direct setters, the placing operations and the screen mappings.
#include "GameEngine/Camera/Camera.h"

#include "Core/Math/MathConstants.h"
#include "GameEngine/Camera/CameraDisplay.h"
#include "GameEngine/Camera/CameraValues.h"
#include "GameEngine/Scene/Agent.h"
#include "Render/Frame/RenderConfig.h"

#include <algorithm>
#include <cmath>

namespace {

// pi/240, pi/480 and pi/360 as the engine has always written them.
constexpr float kPiOver240 = 0.01308997f;
// Half of kPiOver240, for formulas that need the tangent of half the vertical angle. The vertical
// angle is three quarters of mHFOV: 60 degrees gives 60 * pi/240 = pi/4, or 45 degrees, and this
// constant gives 22.5.
constexpr float kPiOver480 = 0.006544985f;
// Half the degrees-to-radians factor, without the three quarters, used for the focal scale alone.
constexpr float kPiOver360 = 0.008726646f;

// Points are row vectors here, so in a world matrix rows 0 to 2 are the axes (1 is up, 2 is
// forward) and row 3 is the position.
Vector3 Row(const Matrix4& m, int row) {
    return {m(row, 0), m(row, 1), m(row, 2)};
}

// Column 3 is left as it was.
void SetRow(Matrix4& m, int row, const Vector3& v) {
    m(row, 0) = v.x;
    m(row, 1) = v.y;
    m(row, 2) = v.z;
}

// p * M for a point (w = 1), divided by the resulting w.
Vector3 TransformProjected(const Vector4& p, const Matrix4& m) {
    float out[4];
    for (int c = 0; c < 4; ++c) {
        out[c] = p.x * m(0, c) + p.y * m(1, c) + p.z * m(2, c) + p.w * m(3, c);
    }
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

// Ignores column 3 and does no divide, so it suits world matrices but not projections; those need
// TransformProjected.
Vector3 TransformPoint(const Vector3& p, const Matrix4& m) {
    return Row(m, 0) * p.x + Row(m, 1) * p.y + Row(m, 2) * p.z + Row(m, 3);
}

// The direction with the engine's guard: a squared length below the zero test counts as 1.
Vector3 Normalised(Vector3 v) {
    v.SetLength(1.0f);
    return v;
}

float PlaneDistance(const Vector4& plane, const Vector3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

// Stores value in the camera's field when it differs, marking the frustum and projection stale.
void SetProjectionValue(Camera& camera, float& field, float value) {
    if (value != field) {
        field = value;
        camera.mbFrustumDirty = true;
        camera.mbProjectionDirty = true;
    }
}

// The same for the field of view or its scale (a NaN on either side changes nothing), with the
// focal scale that follows from both.
void SetFieldOfViewPart(Camera& camera, float& field, float value) {
    if (CameraValues::Same(value, field)) {
        return;
    }
    // field refers to mHFOV or mHFOVScale itself, so it must be stored before the focal scale is
    // worked out from both. With 60 degrees and scale 1 the result is 0.5 / tan(30 degrees), about
    // 0.866.
    field = value;
    camera.mFocalScale = 0.5f / std::tan(camera.mHFOV * camera.mHFOVScale * kPiOver360);
    camera.mbFrustumDirty = true;
    camera.mbProjectionDirty = true;
}

// The bits of the index choose the corner: bit 0 takes the maximum x, bit 1 the maximum y, bit 2
// the maximum z. Corner 5 is (max x, min y, max z).
void BoxCorners(const BoundingBox& box, const Matrix4& m, Vector3 out[8]) {
    for (int i = 0; i < 8; ++i) {
        const Vector3 corner((i & 1) != 0 ? box.mMax.x : box.mMin.x, (i & 2) != 0 ? box.mMax.y : box.mMin.y,
                             (i & 4) != 0 ? box.mMax.z : box.mMin.z);
        out[i] = TransformPoint(corner, m);
    }
}

void BoxCorners(const BoundingBox& box, const Transform& transform, const Vector3& scale, Vector3 out[8]) {
    Matrix4 m;
    m.Compose(scale, transform.mRot, transform.mTrans);
    BoxCorners(box, m, out);
}

} // namespace

// ================================ Matrices and frustum ================================

Transform Camera::GetNodeWorldTransform() {
    // A camera without a node gets a default transform here, not its mWorldMatrix. The screen
    // mappings built on this method therefore do not see a matrix set directly.
    Agent* agent = mpAgent.Get();
    if (agent == nullptr || !agent->mpNode) {
        return Transform();
    }
    return agent->mpNode->GetWorldTransform();
}

// Without a node the matrix keeps its last value and merely counts as current, which lets a camera
// with no agent live on matrices set by hand.
void Camera::RefreshWorldMatrix() {
    if (Agent* agent = mpAgent.Get(); agent != nullptr && agent->mpNode) {
        const Transform& world = agent->mpNode->GetWorldTransform();
        mWorldMatrix.SetRotationTranslation(world.mRot, world.mTrans);
    }
    mbWorldDirty = false;
}

const Matrix4& Camera::GetWorldMatrix() {
    if (mbWorldDirty) {
        RefreshWorldMatrix();
    }
    return mWorldMatrix;
}

const Matrix4& Camera::GetViewMatrix() {
    if (mbViewDirty) {
        const Matrix4& world = GetWorldMatrix();
        const Vector3 eye = Row(world, 3);
        // The camera looks along its own +z axis, but a right-handed view looks down -z. Points in
        // front thus have positive z in camera-local space and negative z in view space, which
        // accounts for the differing signs in the methods below.
        mViewMatrix.SetLookAtRH(eye, eye + Row(world, 2), Row(world, 1));
        mbViewDirty = false;
    }
    return mViewMatrix;
}

bool Camera::IsReverseDepth() const {
    return mbAllowReverseDepth && RenderConfig::GetLightingVersion() > 0 &&
           RenderConfig::IsFeatureEnabled(RenderConfig::eFeature_InvertZ);
}

float Camera::GetAspectRatio() const {
    // An aspect ratio of zero or less means that the viewport's own ratio applies.
    return mAspectRatio > 0.0f ? mAspectRatio : CameraDisplay::GetViewportAspectRatio();
}

void Camera::ComputeProjection(Matrix4& out, float nearClip, float farClip, bool reversed) {
    // Equal clip distances would divide by zero in the projection, so equal or NaN distances
    // select the camera's own perspective clips. Callers can pass two equal values to ask for that
    // default.
    if (nearClip == farClip || std::isnan(nearClip) || std::isnan(farClip)) {
        nearClip = mNearClip;
        farClip = mFarClip;
    }
    if (reversed) {
        // Exchanging the distances makes depth run from 1 at the near plane to 0 at the far plane.
        std::swap(nearClip, farClip);
    }
    if (mbOrthographic) {
        out.SetOrthoOffCenterRH(mOrthoLeft, mOrthoRight, mOrthoBottom, mOrthoTop, nearClip, farClip);
    } else {
        out.SetPerspectiveFovRH(mHFOV * mHFOVScale * kPiOver240, GetAspectRatio(), nearClip, farClip);
    }
}

const Matrix4& Camera::GetProjectionMatrix() {
    if (mbProjectionDirty) {
        // The orthographic mode has its own pair of clip distances, apart from mNearClip and
        // mFarClip.
        if (mbOrthographic) {
            ComputeProjection(mProjectionMatrix, mOrthoNear, mOrthoFar, IsReverseDepth());
        } else {
            ComputeProjection(mProjectionMatrix, mNearClip, mFarClip, IsReverseDepth());
        }
        mbProjectionDirty = false;
    }
    return mProjectionMatrix;
}

const Frustum& Camera::GetFrustum() {
    // Asked for every object in every view of a frame: the check stays small, the rebuild out
    // of line (reached by a jump).
    auto rebuild = [](Camera & camera) __attribute__((noinline))->const Frustum& {
        Frustum& frustum = camera.mFrustum;
        const bool reversed = camera.IsReverseDepth();
        Matrix4 projection;
        camera.ComputeProjection(projection, camera.mNearClip, camera.mFarClip, reversed);
        const Matrix4 m = Matrix4::Multiply(camera.GetViewMatrix(), projection);
        // The planes in clip space, in the order of Frustum::Plane, for x and y in -w..w and z in
        // 0..w. The left plane (1, 0, 0, 1), for example, says x + w >= 0.
        Vector4 clip[Frustum::ePlane_Count] = {
            {0.0f, 0.0f, 1.0f, 0.0f},  {1.0f, 0.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 0.0f, 1.0f},
            {0.0f, -1.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f, 1.0f},
        };
        if (reversed) {
            // With reversed depth z = 0 is the far side, so the two depth planes trade places and
            // the near index still holds the near plane.
            std::swap(clip[Frustum::ePlane_Near], clip[Frustum::ePlane_Far]);
        }
        frustum.mPlaneCount = Frustum::ePlane_Count;
        for (int i = 0; i < Frustum::ePlane_Count; ++i) {
            const Vector4& p = clip[i];
            float w[4];
            for (int r = 0; r < 4; ++r) {
                // For a row vector v, (v * m) . p equals v . (m * p), so multiplying by m itself
                // carries a clip plane back to world space and no inverse is needed. The left
                // plane becomes column 0 plus column 3.
                w[r] = m(r, 0) * p.x + m(r, 1) * p.y + m(r, 2) * p.z + m(r, 3) * p.w;
            }
            const float length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
            // The distance is divided along with the normal, which makes plane distances world
            // units; IsSphereVisible compares them with a radius.
            frustum.mPlanes[i] = Vector4(w[0] / length, w[1] / length, w[2] / length, w[3] / length);
        }
        // Copies the planes into lanes, so it has to follow the loop that fills them.
        frustum.SetPlaneLanes();
        camera.mbFrustumDirty = false;
        return frustum;
    };
    if (mbFrustumDirty) [[unlikely]] {
        return rebuild(*this);
    }
    return mFrustum;
}

void Camera::GetViewRotationMatrix(Matrix4& out) {
    // The same orientation as the view matrix with the camera's position left out.
    out.SetLookAtRH(Vector3(), GetWorldForward(), GetWorldUp());
}

Vector3 Camera::GetWorldForward() {
    return Row(GetWorldMatrix(), 2);
}

Vector3 Camera::GetWorldUp() {
    return Row(GetWorldMatrix(), 1);
}

void Camera::GetFrustumCorners(Vector3 out[8], float nearClip, float farClip) {
    const bool reversed = IsReverseDepth();
    Matrix4 projection;
    ComputeProjection(projection, nearClip, farClip, reversed);
    // Carries the corners of the clip volume back to world space through the inverse of view times
    // projection.
    const Matrix4 inverse = Matrix4::Multiply(GetViewMatrix(), projection).Inverse();
    const float nearDepth = reversed ? 1.0f : 0.0f;
    const float farDepth = reversed ? 0.0f : 1.0f;
    static constexpr float kXY[4][2] = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}};
    // Corners 0 to 3 are near and 4 to 7 far, with either depth order; each group runs bottom
    // left, top left, top right, bottom right. Corner 6 is the far top right one.
    for (int i = 0; i < 8; ++i) {
        const Vector4 corner(kXY[i & 3][0], kXY[i & 3][1], i < 4 ? nearDepth : farDepth, 1.0f);
        out[i] = TransformProjected(corner, inverse);
    }
}

void Camera::GetViewFrustumCorners(Vector3 out[8], float nearClip, float farClip) {
    if (nearClip == farClip) {
        nearClip = mNearClip;
        farClip = mFarClip;
    }
    if (IsReverseDepth()) {
        // The exchange also reorders the output: with reversed depth corners 0 to 3 lie at the far
        // distance, unlike in GetFrustumCorners.
        std::swap(nearClip, farClip);
    }
    const float aspect = GetAspectRatio();
    const float t = std::tan(kPiOver480 * mHFOV * mHFOVScale);
    const float distances[2] = {nearClip, farClip};
    for (int i = 0; i < 2; ++i) {
        // At distance d the half height is t * d and the half width that times the aspect ratio.
        // With 60 degrees, scale 1, 16:9 and d = 10, t is about 0.414, giving 4.14 and 7.36.
        const float d = distances[i];
        out[4 * i + 0] = Vector3(-t * d * aspect, -t * d, -d);
        out[4 * i + 1] = Vector3(-t * d * aspect, t * d, -d);
        out[4 * i + 2] = Vector3(t * d * aspect, t * d, -d);
        out[4 * i + 3] = Vector3(t * d * aspect, -t * d, -d);
    }
}

float Camera::GetDepthForDistance(float distance) {
    const Matrix4& p = GetProjectionMatrix();
    // Projects the view-space point (0, 0, -distance, 1) and divides z by w. For a perspective
    // camera with normal depth, near 1 and far 100, distance 1 gives 0, distance 2 about 0.505 and
    // distance 100 gives 1.
    return (-distance * p(2, 2) + p(3, 2)) / (-distance * p(2, 3) + p(3, 3));
}

float Camera::GetFieldOfViewRadians(float& horizontal, float& vertical) {
    vertical = mHFOV * mHFOVScale * kPiOver240;
    // The aspect ratio scales the angle itself, not its tangent: 45 degrees at 16:9 gives 80.
    // PixelScaleFactor uses the same horizontal angle.
    horizontal = vertical * GetAspectRatio();
    return horizontal;
}

// ===================================== Visibility =====================================

bool Camera::IsBoxVisible(const BoundingBox& box, const Transform& transform, const Vector3& scale) {
    // With culling off the answer is true and the frustum is neither tested nor rebuilt.
    return !mbCullObjects || IsBoxInView(box, transform, scale);
}

bool Camera::IsBoxInView(const BoundingBox& box, const Transform& transform, const Vector3& scale) {
    Matrix4 m;
    m.Compose(scale, transform.mRot, transform.mTrans);
    return IsBoxInFrustum(box, m, GetFrustum());
}

bool Camera::IsBoxInView(const BoundingBox& box, const Matrix4& localToWorld) {
    return IsBoxInFrustum(box, localToWorld, GetFrustum());
}

bool Camera::IsBoxInFrustum(const BoundingBox& box, const Matrix4& localToWorld, const Frustum& frustum) {
    Vector3 corners[8];
    BoxCorners(box, localToWorld, corners);
    return Frustum::IntersectsCorners(frustum, corners);
}

bool Camera::IsBoxInside(const BoundingBox& box, const Transform& transform, const Vector3& scale) {
    const Frustum& frustum = GetFrustum();
    Vector3 corners[8];
    BoxCorners(box, transform, scale, corners);
    for (int plane = 0; plane < frustum.mPlaneCount; ++plane) {
        for (const Vector3& corner : corners) {
            // The frustum is convex, so a box whose eight corners are inside all planes is wholly
            // inside. A corner exactly on a plane passes.
            if (PlaneDistance(frustum.mPlanes[plane], corner) < 0.0f) {
                return false;
            }
        }
    }
    return true;
}

bool Camera::IsSphereVisible(const Sphere& sphere, const Transform& transform, const Vector3& scale) {
    // The per-object path of culling: the frustum is rebuilt only when dirty, and the planes
    // are read through locals so that the loop keeps them in registers.
    if (mbFrustumDirty) {
        // Called for its effect on mFrustum, which is read directly below.
        GetFrustum();
    }
    const Vector4* planes = mFrustum.mPlanes;
    const int32_t count = mFrustum.mPlaneCount;
    const Vector3 centre = Vector3::RotateByQuaternion(sphere.mCenter, transform.mRot) + transform.mTrans;
    // The largest scale factor applies to the radius, so that the sphere still encloses an object
    // scaled unevenly.
    const float largest =
        scale.x > scale.y ? (scale.x > scale.z ? scale.x : scale.z) : (scale.y > scale.z ? scale.y : scale.z);
    // The centre may lie up to one scaled radius behind a plane. With radius 2 and scale (1, 3, 1)
    // the limit is -6: a centre at -5 is kept and one at -7 rejected.
    const float limit = -(sphere.mRadius * largest);
    for (int32_t plane = 0; plane < count; ++plane) {
        if (PlaneDistance(planes[plane], centre) < limit) {
            return false;
        }
    }
    return true;
}

bool Camera::IsPointVisible(const Vector3& point) {
    const Frustum& frustum = GetFrustum();
    for (int plane = 0; plane < frustum.mPlaneCount; ++plane) {
        if (PlaneDistance(frustum.mPlanes[plane], point) < 0.0f) {
            return false;
        }
    }
    return true;
}

// =================================== Direct setters ===================================

void Camera::SetFieldOfView(float degrees) {
    SetFieldOfViewPart(*this, mHFOV, degrees);
}

void Camera::SetFieldOfViewScale(float scale) {
    SetFieldOfViewPart(*this, mHFOVScale, scale);
}

void Camera::SetAspectRatio(float aspect) {
    SetProjectionValue(*this, mAspectRatio, aspect);
}

void Camera::SetNearClip(float nearClip) {
    SetProjectionValue(*this, mNearClip, nearClip);
}

void Camera::SetFarClip(float farClip) {
    SetProjectionValue(*this, mFarClip, farClip);
}

void Camera::SetAllowReverseDepth(bool allow) {
    if (allow != mbAllowReverseDepth) {
        mbAllowReverseDepth = allow;
        // The frustum stays valid: its rebuild exchanges the depth planes under reversed depth, so
        // both depth orders give the same world planes.
        mbProjectionDirty = true;
    }
}

// top comes before bottom here, whereas SetOrthoOffCenterRH takes bottom first; mixing the two up
// turns the picture upside down.
void Camera::SetOrthographic(float left, float right, float top, float bottom, float nearClip,
                             float farClip) {
    mOrthoLeft = left;
    mOrthoRight = right;
    mOrthoTop = top;
    mOrthoBottom = bottom;
    mOrthoNear = nearClip;
    mOrthoFar = farClip;
    mbOrthographic = true;
    mbFrustumDirty = true;
    mbProjectionDirty = true;
}

void Camera::SetWorldMatrix(const Matrix4& world) {
    mWorldMatrix = world;
    // Clearing the flag keeps the next GetWorldMatrix from overwriting the given matrix with the
    // node's transform. It holds until the flag is set again.
    mbWorldDirty = false;
    mbFrustumDirty = true;
    mbViewDirty = true;
}

void Camera::SetViewMatrix(const Matrix4& view) {
    mWorldMatrix = Matrix4();
    mViewMatrix = view;
    // The given view stands until mbViewDirty is set again, and the frustum keeps the planes it
    // already had instead of being rebuilt.
    mbFrustumDirty = false;
    mbViewDirty = false;
}

void Camera::SetProjectionMatrix(const Matrix4& projection) {
    mWorldMatrix = Matrix4();
    mViewMatrix = Matrix4();
    mProjectionMatrix = projection;
    // With all four flags clear the getters return what is stored: the given projection, the
    // default world and view matrices, and the frustum's existing planes.
    mbWorldDirty = false;
    mbFrustumDirty = false;
    mbViewDirty = false;
    mbProjectionDirty = false;
}

// ====================================== Placing ======================================

void Camera::SetWorldPosition(const Vector3& position) {
    // When there is a node it owns the placement, and RefreshWorldMatrix would overwrite a matrix
    // written here. The camera's own matrix is changed only without one; the other placing methods
    // follow the same rule.
    if (Agent* agent = mpAgent.Get(); agent != nullptr && agent->mpNode) {
        agent->mpNode->SetWorldPosition(position, false);
        return;
    }
    // Replaces the position alone and keeps the rotation. mbWorldDirty needs no change, since a
    // refresh without a node leaves the matrix as it is.
    SetRow(mWorldMatrix, 3, position);
    mbFrustumDirty = true;
    mbViewDirty = true;
}

void Camera::LookAt(const Vector3& target) {
    if (Agent* agent = mpAgent.Get(); agent != nullptr && agent->mpNode) {
        agent->mpNode->LookAtWorldPoint(target);
        return;
    }
    SetPositionAndTarget(Row(mWorldMatrix, 3), target);
}

void Camera::SetPositionAndTarget(const Vector3& position, const Vector3& target) {
    if (Agent* agent = mpAgent.Get(); agent != nullptr && agent->mpNode) {
        // The node has to move first, because the direction to the target depends on where it
        // stands.
        agent->mpNode->SetWorldPosition(position, false);
        agent->mpNode->LookAtWorldPoint(target);
        return;
    }
    Quaternion rotation;
    // A target equal to the position gives a zero vector, which the guard in Normalised keeps from
    // causing a division by zero.
    rotation.SetDirection(Normalised(target - position));
    mWorldMatrix.SetRotationTranslation(rotation, position);
    mbWorldDirty = false;
    mbFrustumDirty = true;
    mbViewDirty = true;
}

void Camera::SetWorldTransform(const Transform& transform) {
    if (Agent* agent = mpAgent.Get(); agent != nullptr && agent->mpNode) {
        agent->mpNode->SetWorldTransform(transform, false);
        return;
    }
    mWorldMatrix.SetRotationTranslation(transform.mRot, transform.mTrans);
    mbWorldDirty = false;
    mbFrustumDirty = true;
    mbViewDirty = true;
}

void Camera::SetWorldRotation(const Quaternion& rotation) {
    if (Agent* agent = mpAgent.Get(); agent != nullptr && agent->mpNode) {
        // The whole transform is replaced below, so the position is read first and put back with
        // the new rotation.
        const Vector3 position = agent->mpNode->GetWorldPosition();
        agent->mpNode->SetWorldTransform(Transform(rotation, position), false);
        return;
    }
    // Row returns a copy, so the position survives the overwriting of the matrix on the next line.
    const Vector3 position = Row(mWorldMatrix, 3);
    mWorldMatrix.SetRotationTranslation(rotation, position);
    mbFrustumDirty = true;
    mbViewDirty = true;
}

// =================================== Screen mapping ===================================

Vector3 Camera::WorldToScreen(const Vector3& point) {
    int32_t width = 0;
    int32_t height = 0;
    CameraDisplay::GetViewportSize(width, height);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const Transform world = GetNodeWorldTransform();
    // The conjugate undoes a unit rotation, bringing the point into camera-local space, where
    // positive z is in front.
    const Vector3 local = Vector3::RotateByQuaternion(point - world.mTrans, world.mRot.Conjugate());
    float z = local.z;
    if (z == 0.0f || std::isnan(z)) {
        // Avoids dividing by zero or NaN for a point in the camera's own plane; the tiny value
        // puts it just behind the camera.
        z = -1e-6f;
    }
    const float t = std::tan(mHFOV * mHFOVScale * kPiOver480);
    // The focal length in pixels. For a height of 720 and 60 degrees at scale 1 it is 360 / 0.414,
    // about 869.
    const float f = (h * 0.5f) / t;
    // x and y are fractions of the viewport from its top left; both are subtracted because local
    // +x points left on the screen and +y up. At 1280x720 and 60 degrees, local (1, 0, 10) gives
    // about (0.432, 0.5, 10). Behind the camera the picture is mirrored, and the returned z is
    // negative.
    return {(w * 0.5f - local.x * f / z) / w, (h * 0.5f - local.y * f / z) / h, z};
}

Vector3 Camera::WorldToScreenGuarded(const Vector3& point) {
    if (!CameraDisplay::HasGameWindow()) {
        return Vector3();
    }
    return WorldToScreen(point);
}

Vector3 Camera::ScreenToWorld(float x, float y, float depth) {
    int32_t width = 0;
    int32_t height = 0;
    CameraDisplay::GetViewportSize(width, height);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float t = std::tan(mHFOV * mHFOVScale * kPiOver480);
    // depth divided by the focal length in pixels, which undoes WorldToScreen: (0.432, 0.5) at
    // depth 10 in the example there leads back to about (1, 0, 10).
    const float s = t * depth / (h * 0.5f);
    const Vector3 local(s * (w * 0.5f - w * x), s * (h * 0.5f - h * y), depth);
    const Transform world = GetNodeWorldTransform();
    return Vector3::RotateByQuaternion(local, world.mRot) + world.mTrans;
}

Vector3 Camera::PixelToWorld(int32_t px, int32_t py, float depth) {
    if (!CameraDisplay::HasGameWindow()) {
        return Vector3();
    }
    int32_t width = 0;
    int32_t height = 0;
    CameraDisplay::GetViewportSize(width, height);
    // A zero height would divide by zero below.
    if (width == 0 || height == 0) {
        return Vector3(0.0f, 0.0f, 1.0f);
    }
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    const float t = std::tan(mHFOV * mHFOVScale * kPiOver480);
    const float s = t * depth / (h * 0.5f);
    const Vector3 local((w * 0.5f - static_cast<float>(px)) * s, (h * 0.5f - static_cast<float>(py)) * s,
                        depth);
    // Goes through the world matrix, not the node's transform, so a matrix set with SetWorldMatrix
    // takes effect here.
    return TransformPoint(local, GetWorldMatrix());
}

Vector3 Camera::PixelToWorldDirection(int32_t px, int32_t py) {
    int32_t width = 0;
    int32_t height = 0;
    CameraDisplay::GetViewportSize(width, height);
    if (!CameraDisplay::HasGameWindow() || width == 0 || height == 0) {
        return Vector3(0.0f, 0.0f, 1.0f);
    }
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // A pixel outside the viewport is moved to its edge, so the direction never leaves the view.
    const float x = std::clamp(static_cast<float>(px), 0.0f, w);
    const float y = std::clamp(static_cast<float>(py), 0.0f, h);
    const float t = std::tan(mHFOV * mHFOVScale * kPiOver480);
    const Matrix4& m = GetWorldMatrix();
    // All three weights are in pixels: the offsets from the centre and the focal length along
    // forward. The centre pixel gives exactly the forward direction before the length is set.
    Vector3 direction =
        Row(m, 0) * (w * 0.5f - x) + Row(m, 1) * (h * 0.5f - y) + Row(m, 2) * ((h * 0.5f) / t);
    direction.SetLength(1.0f);
    return direction;
}

Vector3 Camera::WindowPixelToWorldDirection(int32_t px, int32_t py) {
    const Vector2 offset = CameraDisplay::GetViewportOffset();
    // The casts drop the fraction, so an offset of 10.7 counts as 10.
    return PixelToWorldDirection(px - static_cast<int32_t>(offset.x), py - static_cast<int32_t>(offset.y));
}

Vector2 Camera::WindowToViewportPixel(const Vector2& window) {
    const Vector2 offset = CameraDisplay::GetViewportOffset();
    return {window.x - offset.x, window.y - offset.y};
}

Vector2 Camera::ScreenToPixel(const Vector2& normalised) {
    int32_t width = 0;
    int32_t height = 0;
    CameraDisplay::GetViewportSize(width, height);
    // An input of 1 gives the full width or height, one past the last pixel index.
    return {static_cast<float>(width) * std::clamp(normalised.x, 0.0f, 1.0f),
            static_cast<float>(height) * std::clamp(normalised.y, 0.0f, 1.0f)};
}

namespace {

// The tangent of half the horizontal angle. For 60 degrees, scale 1 and 16:9 that is tan(40
// degrees), about 0.839.
float PixelScaleFactor(float hfov, float scale, float aspect) {
    return std::tan(hfov * scale * kPiOver240 * aspect * 0.5f);
}

} // namespace

float Camera::GetPixelScale(const Vector3& point) {
    const Transform world = GetNodeWorldTransform();
    const float depth = Vector3::RotateByQuaternion(point - world.mTrans, world.mRot.Conjugate()).z;
    // The depth keeps its sign, so a point behind the camera yields a negative scale. At depth 10,
    // with the factor 0.839, the result is about 1.68.
    return PixelScaleFactor(mHFOV, mHFOVScale, GetAspectRatio()) * depth * 0.2f;
}

float Camera::GetPixelScaleMinDistance(const Vector3& point, float minDistance) {
    const Transform world = GetNodeWorldTransform();
    const float depth = Vector3::RotateByQuaternion(point - world.mTrans, world.mRot.Conjugate()).z;
    // Uses the depth without its sign and not below minDistance, so a point near or behind the
    // camera still gets a usable size.
    return PixelScaleFactor(mHFOV, mHFOVScale, GetAspectRatio()) * std::max(std::fabs(depth), minDistance) *
           0.2f;
}

float Camera::GetPixelScaleClamped(const Vector3& point, float maxDistance, float minDistance) {
    const Transform world = GetNodeWorldTransform();
    float depth = Vector3::RotateByQuaternion(point - world.mTrans, world.mRot.Conjugate()).z;
    // The side of the camera is remembered so that clamping keeps it: depth -50 with a maximum of
    // 20 becomes -20. Depth 0 counts as in front.
    const float sign = depth < 0.0f ? -1.0f : 1.0f;
    if (maxDistance != 0.0f && maxDistance < std::fabs(depth)) {
        depth = sign * maxDistance;
    }
    // A limit of 0 is switched off. This test runs second, so the minimum wins if it exceeds the
    // maximum.
    if (minDistance != 0.0f && minDistance > std::fabs(depth)) {
        depth = sign * minDistance;
    }
    return PixelScaleFactor(mHFOV, mHFOVScale, GetAspectRatio()) * depth * 0.2f;
}

float Camera::GetPixelScaleForWidth(float n) {
    int32_t width = 0;
    int32_t height = 0;
    CameraDisplay::GetViewportSize(width, height);
    const float h = PixelScaleFactor(mHFOV, mHFOVScale, GetAspectRatio());
    // A reciprocal that takes no depth into account: doubling n halves the result. With width
    // 1280, factor 0.839 and n = 1 it is 640 / 0.839, about 763.
    return 1.0f / (h * (2.0f / static_cast<float>(width)) * n);
}
