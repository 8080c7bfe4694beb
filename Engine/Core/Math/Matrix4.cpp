/*
 * Multiplies, inverts and builds the 4x4 matrices that place objects, cameras and projections. The
 * scale and translation setters funnel into SetTranslationScale, while Compose,
 * SetRotationTranslation and the HalfTurnY constant build on SetRotation. View matrices go through
 * SetLookTo, and the three camera-facing builders take their axes from a camera matrix. Builders
 * overwrite the object in place; the arithmetic operations return a new matrix and leave their
 * operands alone. Nothing here reports failure: degenerate input falls back to a divisor of 1 or
 * to the identity where a test exists, and otherwise flows through the float arithmetic.
 */
#include "Core/Math/Matrix4.h"

#include "Core/Math/MathConstants.h"

#include <cmath>

namespace {

// v divided by its length, or unchanged (divided by 1) when its squared length is below the zero
// test.
Vector3 NormalizedOrSame(const Vector3& v) {
    // A not-a-number length fails the comparison, so it takes the division and stays visible in
    // the result.
    const float lengthSquared = v.LengthSquared();
    return lengthSquared < kZeroLengthSquared ? v : v / std::sqrt(lengthSquared);
}

// A default-constructed matrix is the identity, so builders that set just a few elements start
// from here to keep stray ones off the diagonal.
Matrix4 Zero() {
    Matrix4 m;
    for (float& e : m.mData) {
        e = 0.0f;
    }
    return m;
}

void SetRow(Matrix4& m, int row, const Vector3& v, float w) {
    m(row, 0) = v.x;
    m(row, 1) = v.y;
    m(row, 2) = v.z;
    m(row, 3) = w;
}

Vector3 Row(const Matrix4& m, int row) {
    return {m(row, 0), m(row, 1), m(row, 2)};
}

} // namespace

// Renormalising matters when the matrix scales: (1, 0, 0) through a scale of 2 comes back as (1,
// 0, 0), not (2, 0, 0).
Vector3 Matrix4::TransformUnitDirection(const Vector3& d) const noexcept {
    return NormalizedOrSame(TransformDirection(d));
}

// Filled by running code at start-up, so a static initialiser in another source file cannot count
// on it being ready.
const Matrix4 Matrix4::HalfTurnY = [] {
    Matrix4 m;
    m.SetRotation(Quaternion::HalfTurnY);
    return m;
}();

// The product is gathered in a separate local, which lets MultiplyInPlace and MakeCameraFacing
// assign the result over one of the operands.
Matrix4 Matrix4::Multiply(const Matrix4& a, const Matrix4& b) noexcept {
    Matrix4 out;
    for (int r = 0; r < 4; ++r) {
        const float a0 = a(r, 0), a1 = a(r, 1), a2 = a(r, 2), a3 = a(r, 3);
        for (int c = 0; c < 4; ++c) {
            out(r, c) = a0 * b(0, c) + a1 * b(1, c) + a2 * b(2, c) + a3 * b(3, c);
        }
    }
    return out;
}

Matrix4 Matrix4::Inverse() const noexcept {
    const Matrix4& a = *this;
    // 2x2 minors of rows 0-1 (s) and rows 2-3 (c); the determinant is their Laplace expansion.
    const float s0 = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
    const float s1 = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
    const float s2 = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
    const float s3 = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
    const float s4 = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
    const float s5 = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
    const float c5 = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
    const float c4 = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
    const float c3 = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
    const float c2 = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
    const float c1 = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
    const float c0 = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
    // For the diagonal (2, 4, 5, 1), s0 = 8 and c5 = 5 are the only non-zero pair, so det = 40 and
    // out(0, 0) = 4 * 5 / 40 = 0.5.
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Zero or not a number: no inverse, and the identity is the safe answer.
    if (!(det < 0.0f || det > 0.0f)) {
        return Matrix4();
    }
    // A negative determinant is a valid mirror: scale (-1, 1, 1) gives k = -1. There is no
    // tolerance around zero, but a uniform scale of 1e-16 underflows to a determinant of 0 and has
    // already returned the identity.
    const float k = 1.0f / det;
    Matrix4 out;
    // Cofactors land transposed: column c of the result is built from the rows of a other than c.
    // Columns 0 and 1 therefore use the c minors, columns 2 and 3 the s minors; the signs
    // alternate like a chessboard.
    out(0, 0) = (a(1, 1) * c5 - a(1, 2) * c4 + a(1, 3) * c3) * k;
    out(0, 1) = (-a(0, 1) * c5 + a(0, 2) * c4 - a(0, 3) * c3) * k;
    out(0, 2) = (a(3, 1) * s5 - a(3, 2) * s4 + a(3, 3) * s3) * k;
    out(0, 3) = (-a(2, 1) * s5 + a(2, 2) * s4 - a(2, 3) * s3) * k;
    out(1, 0) = (-a(1, 0) * c5 + a(1, 2) * c2 - a(1, 3) * c1) * k;
    out(1, 1) = (a(0, 0) * c5 - a(0, 2) * c2 + a(0, 3) * c1) * k;
    out(1, 2) = (-a(3, 0) * s5 + a(3, 2) * s2 - a(3, 3) * s1) * k;
    out(1, 3) = (a(2, 0) * s5 - a(2, 2) * s2 + a(2, 3) * s1) * k;
    out(2, 0) = (a(1, 0) * c4 - a(1, 1) * c2 + a(1, 3) * c0) * k;
    out(2, 1) = (-a(0, 0) * c4 + a(0, 1) * c2 - a(0, 3) * c0) * k;
    out(2, 2) = (a(3, 0) * s4 - a(3, 1) * s2 + a(3, 3) * s0) * k;
    out(2, 3) = (-a(2, 0) * s4 + a(2, 1) * s2 - a(2, 3) * s0) * k;
    out(3, 0) = (-a(1, 0) * c3 + a(1, 1) * c1 - a(1, 2) * c0) * k;
    out(3, 1) = (a(0, 0) * c3 - a(0, 1) * c1 + a(0, 2) * c0) * k;
    out(3, 2) = (-a(3, 0) * s3 + a(3, 1) * s1 - a(3, 2) * s0) * k;
    out(3, 3) = (a(2, 0) * s3 - a(2, 1) * s1 + a(2, 2) * s0) * k;
    return out;
}

// The last column is summed too, so adding two transforms leaves 2 at (3, 3); Scaled(0.5f) brings
// it back to 1.
Matrix4 Matrix4::Add(const Matrix4& other) const noexcept {
    Matrix4 out;
    for (int i = 0; i < 16; ++i) {
        out.mData[i] = mData[i] + other.mData[i];
    }
    return out;
}

Matrix4 Matrix4::Subtract(const Matrix4& other) const noexcept {
    Matrix4 out;
    for (int i = 0; i < 16; ++i) {
        out.mData[i] = mData[i] - other.mData[i];
    }
    return out;
}

// Unlike SetUniformScale, this also multiplies the translation and element (3, 3).
Matrix4 Matrix4::Scaled(float factor) const noexcept {
    Matrix4 out;
    for (int i = 0; i < 16; ++i) {
        out.mData[i] = mData[i] * factor;
    }
    return out;
}

void Matrix4::SetScale(float sx, float sy, float sz) noexcept {
    SetTranslationScale(0.0f, 0.0f, 0.0f, sx, sy, sz);
}

void Matrix4::SetUniformScale(float s) noexcept {
    SetTranslationScale(0.0f, 0.0f, 0.0f, s, s, s);
}

void Matrix4::SetTranslation(const Vector3& v) noexcept {
    SetTranslationScale(v.x, v.y, v.z, 1.0f, 1.0f, 1.0f);
}

void Matrix4::SetScaleTranslation(const Vector3& scale, const Vector3& translation) noexcept {
    SetTranslationScale(translation.x, translation.y, translation.z, scale.x, scale.y, scale.z);
}

void Matrix4::SetTranslationScale(float tx, float ty, float tz, float sx, float sy, float sz) noexcept {
    *this = Zero();
    (*this)(0, 0) = sx;
    (*this)(1, 1) = sy;
    (*this)(2, 2) = sz;
    SetRow(*this, 3, Vector3(tx, ty, tz), 1.0f);
}

// Each term is a product of two components, so q and -q give the same matrix, and an all-zero q
// gives the identity. Quarter turn about y: yy = wy = 0.5, so row 0 is (0, 0, -1) and row 2 is (1,
// 0, 0).
void Matrix4::SetRotation(const Quaternion& q) noexcept {
    // Rows are the images of the axes: the transpose of the column-vector rotation matrix.
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    SetRow(*this, 0, Vector3(1.0f - 2.0f * yy - 2.0f * zz, 2.0f * xy + 2.0f * wz, 2.0f * xz - 2.0f * wy),
           0.0f);
    SetRow(*this, 1, Vector3(2.0f * xy - 2.0f * wz, 1.0f - 2.0f * xx - 2.0f * zz, 2.0f * yz + 2.0f * wx),
           0.0f);
    SetRow(*this, 2, Vector3(2.0f * xz + 2.0f * wy, 2.0f * yz - 2.0f * wx, 1.0f - 2.0f * xx - 2.0f * yy),
           0.0f);
    SetRow(*this, 3, Vector3(), 1.0f);
}

void Matrix4::SetRotationTranslation(const Quaternion& q, const Vector3& t) noexcept {
    SetRotation(q);
    (*this)(3, 0) += t.x;
    (*this)(3, 1) += t.y;
    (*this)(3, 2) += t.z;
}

void Matrix4::Compose(const Vector3& scale, const Quaternion& q, const Vector3& t) noexcept {
    // The scale matrix times the rotation matrix scales row i of the rotation by scale i.
    SetRotationTranslation(q, t);
    // Row 3 is left out of the loop so the translation is not scaled. With scale (2, 1, 1) and a
    // quarter turn about y, row 0 becomes (0, 0, -2): the stretch follows the object's own x axis.
    const float s[3] = {scale.x, scale.y, scale.z};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            (*this)(r, c) *= s[r];
        }
    }
}

void Matrix4::ComposeUniform(float scale, const Quaternion& q, const Vector3& t) noexcept {
    Compose(Vector3(scale, scale, scale), q, t);
}

// Maps l to -1, r to 1, zn to 0 and zf to 1. With l = 0 and r = 800, x = 200 gives 200 * 2 / 800 -
// 1 = -0.5. Each pair of limits must differ, as their differences are divisors.
void Matrix4::SetOrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf) noexcept {
    *this = Zero();
    (*this)(0, 0) = 2.0f / (r - l);
    (*this)(1, 1) = 2.0f / (t - b);
    (*this)(2, 2) = 1.0f / (zf - zn);
    SetRow(*this, 3, Vector3(-(l + r) / (r - l), -(t + b) / (t - b), -zn / (zf - zn)), 1.0f);
}

// Only the depth terms differ from the left-handed form: z = -zn now maps to 0 and z = -zf to 1.
void Matrix4::SetOrthoOffCenterRH(float l, float r, float b, float t, float zn, float zf) noexcept {
    SetOrthoOffCenterLH(l, r, b, t, zn, zf);
    (*this)(2, 2) = 1.0f / (zn - zf);
    (*this)(3, 2) = zn / (zn - zf);
}

// Element (2, 3) makes the resulting w equal to -z, and (3, 3) must stay 0 for that. With zn = 1
// and zf = 101, z = -2 gives 2.02 - 1.01 = 1.01 over w = 2, a depth of 0.505. TransformPoint forms
// no w, so the caller has to do this divide itself.
void Matrix4::SetPerspectiveFovRH(float fovy, float aspect, float zn, float zf) noexcept {
    const float ys = 1.0f / std::tan(fovy * 0.5f);
    *this = Zero();
    (*this)(0, 0) = ys / aspect;
    (*this)(1, 1) = ys;
    (*this)(2, 2) = zf / (zn - zf);
    (*this)(2, 3) = -1.0f;
    (*this)(3, 2) = zn * zf / (zn - zf);
}

void Matrix4::SetRotationYawPitchRoll(float yawDegrees, float pitchDegrees, float rollDegrees) noexcept {
    const float a = yawDegrees * kRadiansPerDegree;
    const float b = pitchDegrees * kRadiansPerDegree;
    const float c = rollDegrees * kRadiansPerDegree;
    const float sa = std::sin(a);
    const float ca = std::cos(a);
    const float sb = std::sin(b);
    const float cb = std::cos(b);
    const float sc = std::sin(c);
    const float cc = std::cos(c);
    // The rows are the product roll, then pitch, then yaw, applied in that order to a row vector.
    // Yaw 90 with pitch 0 turns the forward row to (1, 0, 0).
    SetRow(*this, 0, Vector3(sc * sb * sa + cc * ca, sc * cb, sc * sb * ca - cc * sa), 0.0f);
    SetRow(*this, 1, Vector3(cc * sb * sa - sc * ca, cc * cb, cc * sb * ca + sc * sa), 0.0f);
    SetRow(*this, 2, Vector3(sa * cb, -sb, ca * cb), 0.0f);
    SetRow(*this, 3, Vector3(), 1.0f);
}

void Matrix4::SetLookTo(const Vector3& eye, const Vector3& forward, const Vector3& up) noexcept {
    const Vector3 zAxis = NormalizedOrSame(forward);
    // up need not be unit length or perpendicular to forward, but it must not be parallel to it:
    // the cross product would vanish and leave the x and y columns zero.
    const Vector3 xAxis = NormalizedOrSame(Vector3::Cross(up, zAxis));
    // Needs no normalising, being the cross product of two perpendicular unit vectors.
    const Vector3 yAxis = Vector3::Cross(zAxis, xAxis);
    // The axes go in columns: the view matrix is the transpose of the camera's rotation, followed
    // by the eye moved to the origin.
    SetRow(*this, 0, Vector3(xAxis.x, yAxis.x, zAxis.x), 0.0f);
    SetRow(*this, 1, Vector3(xAxis.y, yAxis.y, zAxis.y), 0.0f);
    SetRow(*this, 2, Vector3(xAxis.z, yAxis.z, zAxis.z), 0.0f);
    // Dotting the eye with each axis makes the eye itself map to the origin: the same dot products
    // appear in the transform and cancel.
    SetRow(*this, 3, -Vector3(Vector3::Dot(xAxis, eye), Vector3::Dot(yAxis, eye), Vector3::Dot(zAxis, eye)),
           1.0f);
}

void Matrix4::SetLookAtRH(const Vector3& eye, const Vector3& target, const Vector3& up) noexcept {
    // Passing eye - target puts the target at negative z, the side the right-handed projections
    // look at.
    SetLookTo(eye, eye - target, up);
}

// HalfTurnY has (0, 0, 0, 1) as its row 3, so the camera's row 3 passes into the result unchanged,
// whereas the other two modes write their own.
void Matrix4::MakeCameraFacing(const Matrix4& camera) noexcept {
    *this = Multiply(HalfTurnY, camera);
}

void Matrix4::MakeCameraFacingUpright(const Matrix4& camera) noexcept {
    const Vector3 forward = Row(camera, 2);
    const Vector3 up = Row(camera, 1);
    // For an identity camera this is (-1, 0, 0) and row 2 becomes (0, 0, -1), so the mesh's z axis
    // points against the camera's.
    const Vector3 right = NormalizedOrSame(Vector3::Cross(forward, up));
    // Row 2 is the right axis turned a quarter about +Y and flattened onto the ground plane.
    const float flatSquared = right.x * right.x + right.z * right.z;
    // When right is almost vertical its ground part vanishes; dividing by 1 leaves row 2 near zero
    // instead of not a number.
    const float flat = flatSquared < kZeroLengthSquared ? 1.0f : std::sqrt(flatSquared);
    SetRow(*this, 0, right, 0.0f);
    SetRow(*this, 1, Vector3::Up, 0.0f);
    SetRow(*this, 2, Vector3(-right.z / flat, 0.0f, right.x / flat), 0.0f);
    SetRow(*this, 3, Vector3(), 1.0f);
}

void Matrix4::MakeCameraFacingAxis(const Matrix4& camera, const Quaternion& q) noexcept {
    const Vector3 forward = Row(camera, 2);
    // The axis goes into row 1 without normalising, so q has to be unit length to avoid scaling
    // the mesh. The mesh turns about this axis towards the camera; if forward runs along it, right
    // and row 2 both collapse to about zero.
    const Vector3 axis = Vector3::RotateByQuaternion(Vector3::Up, q);
    const Vector3 right = NormalizedOrSame(Vector3::Cross(forward, axis));
    SetRow(*this, 0, right, 0.0f);
    SetRow(*this, 1, axis, 0.0f);
    SetRow(*this, 2, NormalizedOrSame(Vector3::Cross(right, axis)), 0.0f);
    SetRow(*this, 3, Vector3(), 1.0f);
}
