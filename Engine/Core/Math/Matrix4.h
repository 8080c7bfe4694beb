// Matrix4: the engine's 4x4 float matrix (world, view, projection and object matrices).
//
// Layout and order, which every caller relies on:
// - sixteen floats, row-major: element (row r, column c) is mData[4 r + c];
// - points are row vectors: p maps to p * M. Rows 0, 1 and 2 of a rotation or transform matrix
//   are the images of the x, y and z axes; row 3 holds the translation in its first three
//   elements;
// - Multiply(A, B) = A * B applies A first, then B.
// Angles are in radians; normalisations divide by 1 instead of a length whose square is below
// kZeroLengthSquared.
//
// Invariant: plain data, 64 bytes, trivially copyable; a default-constructed Matrix4 is the
// identity. Every builder writes all sixteen elements.
// Threads: a value type; every operation is a pure function and may run on any thread.
#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector3.h"

#include <type_traits>

struct Matrix4 {
    float mData[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                       0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    constexpr Matrix4() noexcept = default;

    // The rotation matrix of Quaternion::HalfTurnY; MakeCameraFacing turns meshes with it.
    static const Matrix4 HalfTurnY;

    constexpr float& operator()(int row, int column) noexcept { return mData[4 * row + column]; }
    constexpr float operator()(int row, int column) const noexcept { return mData[4 * row + column]; }

    friend constexpr bool operator==(const Matrix4& a, const Matrix4& b) noexcept = default;

    // --- Products and inverse. ---

    // a * b: element (r, c) = sum over k of a(r, k) b(k, c). Applies a first, then b.
    static Matrix4 Multiply(const Matrix4& a, const Matrix4& b) noexcept;
    Matrix4 operator*(const Matrix4& b) const noexcept { return Multiply(*this, b); }
    // *this = *this * b.
    void MultiplyInPlace(const Matrix4& b) noexcept { *this = Multiply(*this, b); }

    // The inverse by cofactors (adjugate over determinant); the identity when the determinant
    // is 0 or not a number.
    Matrix4 Inverse() const noexcept;
    // m.Inverse() written to out.
    static void Inverted(const Matrix4& m, Matrix4& out) noexcept { out = m.Inverse(); }

    // Element by element.
    Matrix4 Add(const Matrix4& other) const noexcept;
    Matrix4 Subtract(const Matrix4& other) const noexcept;
    Matrix4 Scaled(float factor) const noexcept;

    // The point p (w = 1) through the matrix, p * M, the result's w not formed.
    constexpr Vector3 TransformPoint(const Vector3& p) const noexcept {
        const Matrix4& m = *this;
        return Vector3(p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
                       p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
                       p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2));
    }
    // The direction d (w = 0) through the matrix, d * M: row 3 plays no part.
    constexpr Vector3 TransformDirection(const Vector3& d) const noexcept {
        const Matrix4& m = *this;
        return Vector3(d.x * m(0, 0) + d.y * m(1, 0) + d.z * m(2, 0),
                       d.x * m(0, 1) + d.y * m(1, 1) + d.z * m(2, 1),
                       d.x * m(0, 2) + d.y * m(1, 2) + d.z * m(2, 2));
    }
    // TransformDirection divided by its length; left as it is when its squared length is below
    // kZeroLengthSquared.
    Vector3 TransformUnitDirection(const Vector3& d) const noexcept;

    // --- Builders (each replaces all sixteen elements). ---

    // Diagonal (sx, sy, sz, 1).
    void SetScale(float sx, float sy, float sz) noexcept;
    // Diagonal (s, s, s, 1).
    void SetUniformScale(float s) noexcept;
    // The identity with row 3 = (v, 1).
    void SetTranslation(const Vector3& v) noexcept;
    // Diagonal scale, translation in row 3.
    void SetScaleTranslation(const Vector3& scale, const Vector3& translation) noexcept;
    void SetTranslationScale(float tx, float ty, float tz, float sx, float sy, float sz) noexcept;

    // The rotation matrix of q, rows the rotated axes (so p * M equals
    // Vector3::RotateByQuaternion(p, q) for unit q). q is not normalised.
    void SetRotation(const Quaternion& q) noexcept;
    // SetRotation(q) with t in row 3: the matrix of the Transform (q, t).
    void SetRotationTranslation(const Quaternion& q, const Vector3& t) noexcept;
    // The rotation of yaw a about y, pitch b about x and roll c about z, in degrees (the light
    // tables that use it are written in degrees). With s and c the sines and cosines of the
    // three angles: row 0 = (sc sb sa + cc ca, sc cb, sc sb ca - cc sa), row 1 = (cc sb sa -
    // sc ca, cc cb, cc sb ca + sc sa), row 2 = (sa cb, -sb, ca cb); row 3 = (0, 0, 0, 1). The
    // forward axis (row 2) of yaw 0, pitch 0 is +z; a positive pitch turns it towards -y.
    void SetRotationYawPitchRoll(float yawDegrees, float pitchDegrees, float rollDegrees) noexcept;
    // Scale, then rotate, then translate.
    void Compose(const Vector3& scale, const Quaternion& q, const Vector3& t) noexcept;
    void ComposeUniform(float scale, const Quaternion& q, const Vector3& t) noexcept;

    // Orthographic projection to depth [0, 1], left-handed (depth grows with +z).
    void SetOrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf) noexcept;
    // Orthographic projection to depth [0, 1], right-handed (the view looks down -z).
    void SetOrthoOffCenterRH(float l, float r, float b, float t, float zn, float zf) noexcept;
    // Right-handed perspective projection to depth [0, 1]; fovy is the full vertical angle.
    void SetPerspectiveFovRH(float fovy, float aspect, float zn, float zf) noexcept;

    // The view matrix of a camera at eye whose local +z points along forward: columns 0..2 of
    // rows 0..2 hold the camera's x, y and z axes, row 3 the eye moved to the origin.
    void SetLookTo(const Vector3& eye, const Vector3& forward, const Vector3& up) noexcept;
    // SetLookTo(eye, eye - target, up): the camera looks down -z at target.
    void SetLookAtRH(const Vector3& eye, const Vector3& target, const Vector3& up) noexcept;

    // --- Camera-facing rotations of meshes and text. camera holds the camera's three axis rows
    // (its row 3 is taken as (0, 0, 0, 1) by the caller). ---

    // Mode 0: HalfTurnY * camera.
    void MakeCameraFacing(const Matrix4& camera) noexcept;
    // Mode 1: faces the camera while staying upright: row 1 is always (0, 1, 0, 0).
    void MakeCameraFacingUpright(const Matrix4& camera) noexcept;
    // Mode 2: faces the camera while keeping the up axis of the orientation q.
    void MakeCameraFacingAxis(const Matrix4& camera, const Quaternion& q) noexcept;
};

static_assert(sizeof(Matrix4) == 64);
static_assert(std::is_trivially_copyable_v<Matrix4>);
