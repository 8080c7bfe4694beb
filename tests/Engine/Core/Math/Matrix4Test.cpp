#include "Core/Math/Matrix4.h"

#include "Core/Math/MathConstants.h"
#include "Core/Math/Transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace matrix4_test {

Matrix4 FromRows(const float (&e)[16]) {
    Matrix4 m;
    for (int i = 0; i < 16; ++i) {
        m.mData[i] = e[i];
    }
    return m;
}

void ExpectNear(const Matrix4& actual, const Matrix4& expected, float tolerance = 1e-6f) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.mData[i], expected.mData[i], tolerance) << "element " << i;
    }
}

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The row vector (p, 1) times m, with the homogeneous divide.
Vector3 TransformPoint(const Vector3& p, const Matrix4& m) {
    const float x = p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0);
    const float y = p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1);
    const float z = p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2);
    const float w = p.x * m(0, 3) + p.y * m(1, 3) + p.z * m(2, 3) + m(3, 3);
    return Vector3(x, y, z) / w;
}

Quaternion AxisAngle(const Vector3& axis, float angle) {
    Quaternion q;
    q.SetAxisAngle(axis, angle);
    return q;
}

bool HasNaN(const Matrix4& m) {
    for (float e : m.mData) {
        if (std::isnan(e)) {
            return true;
        }
    }
    return false;
}

const Matrix4 kIdentity;

TEST(Matrix4, DefaultIsIdentityAndLayoutIsRowMajor) {
    EXPECT_EQ(kIdentity, FromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    Matrix4 m;
    m(2, 3) = 7;
    EXPECT_EQ(m.mData[11], 7.0f);
    m(3, 1) = 5;
    EXPECT_EQ(m.mData[13], 5.0f);
}

TEST(Matrix4, Multiply) {
    const Matrix4 a = FromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const Matrix4 b = FromRows({2, 0, 1, 0, 0, 1, 0, 3, 1, 0, 0, 1, 0, 2, 1, 0});
    const Matrix4 expected = FromRows({5, 10, 5, 9, 17, 22, 13, 25, 29, 34, 21, 41, 41, 46, 29, 57});
    EXPECT_EQ(Matrix4::Multiply(a, b), expected);
    EXPECT_EQ(a * b, expected);
    Matrix4 inPlace = a;
    inPlace.MultiplyInPlace(b);
    EXPECT_EQ(inPlace, expected);
    EXPECT_EQ(a * kIdentity, a);
    EXPECT_EQ(kIdentity * a, a);
}

TEST(Matrix4, ProductAppliesLeftOperandFirst) {
    Matrix4 translate, scale;
    translate.SetTranslation({1, 2, 3});
    scale.SetUniformScale(2);
    // Translate, then scale.
    ExpectNear(TransformPoint({1, 1, 1}, translate * scale), {4, 6, 8});
    // Scale, then translate.
    ExpectNear(TransformPoint({1, 1, 1}, scale * translate), {3, 4, 5});
}

TEST(Matrix4, Inverse) {
    Matrix4 transform;
    transform.Compose({2, 0.5f, 3}, AxisAngle(Vector3(1, -2, 0.5f), 0.7f), {4, -5, 6});
    Matrix4 perspective;
    perspective.SetPerspectiveFovRH(1.0f, 1.5f, 0.1f, 50);
    Matrix4 ortho;
    ortho.SetOrthoOffCenterRH(-3, 5, -2, 4, 1, 20);
    const Matrix4 general = FromRows({3, 1, 0, 2, 1, 4, 1, 0, 0, 2, 5, 1, 1, 0, 1, 6});
    for (const Matrix4& m : {transform, perspective, ortho, general, kIdentity}) {
        const Matrix4 inverse = m.Inverse();
        ExpectNear(m * inverse, kIdentity, 2e-5f);
        ExpectNear(inverse * m, kIdentity, 2e-5f);
        Matrix4 out;
        Matrix4::Inverted(m, out);
        EXPECT_EQ(out, inverse);
    }
}

TEST(Matrix4, InverseOfSingularMatrixIsIdentity) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Matrix4 cases[] = {
        FromRows({1, 2, 3, 4, 0, 0, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16}), // a zero row
        FromRows({1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 0}),        // dependent rows
        FromRows({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        FromRows({nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), // determinant not a number
    };
    for (const Matrix4& m : cases) {
        EXPECT_EQ(m.Inverse(), kIdentity);
    }
}

TEST(Matrix4, ElementWiseArithmetic) {
    const Matrix4 a = FromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const Matrix4 b = FromRows({16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
    EXPECT_EQ(a.Add(b), FromRows({17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17}));
    EXPECT_EQ(a.Subtract(b), FromRows({-15, -13, -11, -9, -7, -5, -3, -1, 1, 3, 5, 7, 9, 11, 13, 15}));
    EXPECT_EQ(a.Scaled(0.5f),
              FromRows({0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f, 4, 4.5f, 5, 5.5f, 6, 6.5f, 7, 7.5f, 8}));
}

TEST(Matrix4, ScaleAndTranslationBuilders) {
    // Each builder replaces every element, whatever the matrix held before.
    const Matrix4 junk = FromRows({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    Matrix4 m = junk;
    m.SetScale(2, 3, 4);
    EXPECT_EQ(m, FromRows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}));
    m = junk;
    m.SetUniformScale(5);
    EXPECT_EQ(m, FromRows({5, 0, 0, 0, 0, 5, 0, 0, 0, 0, 5, 0, 0, 0, 0, 1}));
    m = junk;
    m.SetTranslation({1, 2, 3});
    EXPECT_EQ(m, FromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}));
    m = junk;
    m.SetScaleTranslation({2, 3, 4}, {5, 6, 7});
    EXPECT_EQ(m, FromRows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1}));
    m = junk;
    m.SetTranslationScale(5, 6, 7, 2, 3, 4);
    EXPECT_EQ(m, FromRows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1}));
}

TEST(Matrix4, SetRotation) {
    const float h = std::sqrt(0.5f);
    Matrix4 m;
    // A quarter turn about Z: row 0 (the image of +X) is +Y, row 1 is -X.
    m.SetRotation(Quaternion(0, 0, h, h));
    ExpectNear(m, FromRows({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    m.SetRotation(Quaternion::Identity);
    EXPECT_EQ(m, kIdentity);
    // The formula as given for a non-unit quaternion (nothing normalises it).
    m.SetRotation(Quaternion(0, 0, 0, 2));
    EXPECT_EQ(m, kIdentity);
    m.SetRotation(Quaternion(1, 1, 0, 0));
    EXPECT_EQ(m, FromRows({-1, 2, 0, 0, 2, -1, 0, 0, 0, 0, -3, 0, 0, 0, 0, 1}));
    // The half-turn constant is the matrix of the half-turn quaternion.
    m.SetRotation(Quaternion::HalfTurnY);
    EXPECT_EQ(m, Matrix4::HalfTurnY);
    ExpectNear(Matrix4::HalfTurnY, FromRows({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}));
}

TEST(Matrix4, SetRotationYawPitchRollQuarterTurns) {
    // Each angle alone, a quarter turn (degrees), worked out from the row formulas.
    struct Case {
        float yaw, pitch, roll;
        float rows[16];
    };
    const Case cases[] = {
        {0, 0, 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        // Yaw about +Y: forward (+Z) turns to +X.
        {90, 0, 0, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
        // Pitch about +X: forward turns to -Y, up to +Z.
        {0, 90, 0, {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}},
        // Roll about +Z: right (+X) turns to +Y.
        {0, 0, 90, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {180, 0, 0, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
        {0, 0, -90, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.yaw << " " << c.pitch << " " << c.roll);
        Matrix4 m;
        m.SetTranslation(Vector3(5, 6, 7));
        m.SetRotationYawPitchRoll(c.yaw, c.pitch, c.roll);
        ExpectNear(m, FromRows(c.rows));
    }
}

TEST(Matrix4, SetRotationYawPitchRollRollsThenPitchesThenYaws) {
    // Row vectors: the roll applies first, then the pitch, then the yaw.
    const float angles[][3] = {{30, 20, 10}, {-90, -27.367805f, -90}, {180, 27.367805f, 180}, {-135, 60, 45}};
    for (const auto& a : angles) {
        SCOPED_TRACE(testing::Message() << a[0] << " " << a[1] << " " << a[2]);
        Matrix4 yaw;
        Matrix4 pitch;
        Matrix4 roll;
        Matrix4 all;
        yaw.SetRotationYawPitchRoll(a[0], 0, 0);
        pitch.SetRotationYawPitchRoll(0, a[1], 0);
        roll.SetRotationYawPitchRoll(0, 0, a[2]);
        all.SetRotationYawPitchRoll(a[0], a[1], a[2]);
        ExpectNear(all, Matrix4::Multiply(Matrix4::Multiply(roll, pitch), yaw), 1e-6f);
        // A rotation: orthonormal rows, determinant +1.
        ExpectNear(Matrix4::Multiply(all, all.Inverse()), kIdentity, 1e-6f);
        const Vector3 x(all(0, 0), all(0, 1), all(0, 2));
        const Vector3 y(all(1, 0), all(1, 1), all(1, 2));
        const Vector3 z(all(2, 0), all(2, 1), all(2, 2));
        EXPECT_NEAR(Vector3::Dot(Vector3::Cross(x, y), z), 1.0f, 1e-6f);
        EXPECT_NEAR(Vector3::Dot(x, y), 0.0f, 1e-6f);
        EXPECT_NEAR(z.LengthSquared(), 1.0f, 1e-6f);
    }
}

TEST(Matrix4, RotationMatchesRotateByQuaternion) {
    const Quaternion rotations[] = {AxisAngle(Vector3::Up, 0.5f), AxisAngle(Vector3(1, 1, 1), -2),
                                    AxisAngle(Vector3(0.2f, -3, 1), 3), Quaternion::HalfTurnY};
    for (const Quaternion& q : rotations) {
        Matrix4 m;
        m.SetRotation(q);
        for (const Vector3& p : {Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(1, -2, 3)}) {
            ExpectNear(TransformPoint(p, m), Vector3::RotateByQuaternion(p, q), 2e-6f);
        }
    }
}

// A point takes the translation and a direction does not; a direction comes out of unit length
// whatever the scale, and a (nearly) zero one comes out as it went in.
TEST(Matrix4, PointsAndDirectionsThroughAComposedMatrix) {
    const Quaternion q = AxisAngle(Vector3(0, 0, 1), 0.5f * kPi);
    const Vector3 t(4, -5, 6);
    Matrix4 m;
    m.Compose({2, 3, 4}, q, t);
    // x scaled by 2 turns to +y, y scaled by 3 to -x; z scaled by 4 stays.
    ExpectNear(m.TransformPoint({1, 1, 1}), Vector3(-3 + 4, 2 - 5, 4 + 6), 1e-5f);
    ExpectNear(m.TransformUnitDirection({1, 0, 0}), Vector3(0, 1, 0), 1e-6f);
    ExpectNear(m.TransformUnitDirection({0, 0, 0.5f}), Vector3(0, 0, 1), 1e-6f);
    ExpectNear(m.TransformUnitDirection({1, 1, 0}), Vector3(-3, 2, 0) / std::sqrt(13.0f), 1e-6f);
    const Vector3 tiny(1e-12f, 0, 0);
    ExpectNear(m.TransformUnitDirection(tiny), Vector3(0, 2e-12f, 0), 1e-18f);
    static_assert(Matrix4().TransformPoint({1, 2, 3}) == Vector3(1, 2, 3));
}

TEST(Matrix4, RotationTranslationAndCompose) {
    const Quaternion q = AxisAngle(Vector3(1, 2, 3), 1.2f);
    const Vector3 t(4, -5, 6);
    Matrix4 m;
    m.SetRotationTranslation(q, t);
    const Transform transform(q, t);
    Matrix4 composed, uniform;
    composed.Compose({2, 3, 4}, q, t);
    uniform.ComposeUniform(2, q, t);
    for (const Vector3& p : {Vector3(), Vector3(1, -2, 3), Vector3(0.5f, 0.5f, -1)}) {
        const Vector3 expected = Vector3::RotateByQuaternion(p, transform.mRot) + transform.mTrans;
        ExpectNear(TransformPoint(p, m), expected, 4e-6f);
        // Scale first, then rotate, then translate.
        ExpectNear(TransformPoint(p, composed),
                   Vector3::RotateByQuaternion({p.x * 2, p.y * 3, p.z * 4}, q) + t, 1e-5f);
        ExpectNear(TransformPoint(p, uniform), Vector3::RotateByQuaternion(p * 2, q) + t, 1e-5f);
    }
    EXPECT_EQ(m(3, 3), 1.0f);
    EXPECT_EQ(composed(0, 3), 0.0f);
}

TEST(Matrix4, OrthographicProjections) {
    Matrix4 lh, rh;
    lh.SetOrthoOffCenterLH(-2, 6, -1, 3, 1, 11);
    EXPECT_EQ(lh, FromRows({0.25f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.1f, 0, -0.5f, -0.5f, -0.1f, 1}));
    rh.SetOrthoOffCenterRH(-2, 6, -1, 3, 1, 11);
    EXPECT_EQ(rh, FromRows({0.25f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -0.1f, 0, -0.5f, -0.5f, -0.1f, 1}));
    // Corners of the box go to the corners of the unit cube, depth 0 at the near plane.
    ExpectNear(TransformPoint({-2, -1, 1}, lh), {-1, -1, 0});
    ExpectNear(TransformPoint({6, 3, 11}, lh), {1, 1, 1});
    ExpectNear(TransformPoint({-2, -1, -1}, rh), {-1, -1, 0});
    ExpectNear(TransformPoint({6, 3, -11}, rh), {1, 1, 1});
}

TEST(Matrix4, PerspectiveFovRH) {
    Matrix4 m;
    m.SetPerspectiveFovRH(kHalfPi, 1, 1, 100);
    EXPECT_NEAR(m(0, 0), 1.0f, 1e-6f);
    EXPECT_NEAR(m(1, 1), 1.0f, 1e-6f);
    EXPECT_EQ(m(2, 2), 100.0f / (1 - 100));
    EXPECT_EQ(m(2, 3), -1.0f);
    EXPECT_EQ(m(3, 2), 100.0f / (1 - 100));
    EXPECT_EQ(m(3, 3), 0.0f);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13}) {
        EXPECT_EQ(m.mData[i], 0.0f) << i;
    }
    // Aspect divides x; the near and far planes go to depths 0 and 1.
    m.SetPerspectiveFovRH(kHalfPi, 2, 0.5f, 40);
    EXPECT_NEAR(m(0, 0), 0.5f, 1e-6f);
    EXPECT_NEAR(TransformPoint({0, 0, -0.5f}, m).z, 0.0f, 1e-6f);
    EXPECT_NEAR(TransformPoint({0, 0, -40}, m).z, 1.0f, 1e-6f);
    ExpectNear(TransformPoint({2, 1, -2}, m), {0.5f, 0.5f, TransformPoint({0, 0, -2}, m).z});
}

TEST(Matrix4, LookAtRH) {
    struct Case {
        Vector3 eye, target, up;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, -5}, {0, 1, 0}},
        {{1, 2, 3}, {4, -2, 3}, {0, 1, 0}},
        {{-3, 1, 7}, {0, 0, 0}, {0.2f, 1, 0.1f}},
    };
    for (const Case& c : cases) {
        Matrix4 view;
        view.SetLookAtRH(c.eye, c.target, c.up);
        // The eye goes to the origin and the target onto -z: the view looks down -z.
        ExpectNear(TransformPoint(c.eye, view), {0, 0, 0}, 1e-5f);
        ExpectNear(TransformPoint(c.target, view), {0, 0, -(c.target - c.eye).Length()}, 1e-5f);
        // The up vector stays in the upper half of the view.
        EXPECT_GT(TransformPoint(c.eye + c.up, view).y, 0.0f);
        EXPECT_EQ(view(0, 3), 0.0f);
        EXPECT_EQ(view(1, 3), 0.0f);
        EXPECT_EQ(view(2, 3), 0.0f);
        EXPECT_EQ(view(3, 3), 1.0f);
    }
    // SetLookTo with the camera's own forward +z and +y up at the origin is the identity.
    Matrix4 lookTo;
    lookTo.SetLookTo({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    EXPECT_EQ(lookTo, kIdentity);
    // A zero forward or an up along forward divides by 1: no not-a-number.
    lookTo.SetLookTo({1, 2, 3}, {0, 0, 0}, {0, 1, 0});
    EXPECT_FALSE(HasNaN(lookTo));
    lookTo.SetLookTo({1, 2, 3}, {0, 1, 0}, {0, 1, 0});
    EXPECT_FALSE(HasNaN(lookTo));
}

// The three axis rows of a camera turned by q, translation row (0, 0, 0, 1).
Matrix4 CameraRows(const Quaternion& q) {
    Matrix4 c;
    c.SetRotation(q);
    return c;
}

TEST(Matrix4, MakeCameraFacing) {
    const Matrix4 camera = CameraRows(AxisAngle(Vector3(1, 2, -1), 0.9f));
    Matrix4 m;
    m.MakeCameraFacing(camera);
    EXPECT_EQ(m, Matrix4::HalfTurnY * camera);
    // An unturned camera: the mesh is turned half round to face it, in all three modes.
    Matrix4 upright, axis;
    m.MakeCameraFacing(kIdentity);
    upright.MakeCameraFacingUpright(kIdentity);
    axis.MakeCameraFacingAxis(kIdentity, Quaternion::Identity);
    ExpectNear(m, Matrix4::HalfTurnY);
    ExpectNear(upright, Matrix4::HalfTurnY);
    ExpectNear(axis, Matrix4::HalfTurnY);
}

TEST(Matrix4, MakeCameraFacingUprightIgnoresRoll) {
    for (float roll : {0.0f, 0.3f, -1.2f, 2.5f}) {
        const Quaternion yaw = AxisAngle(Vector3::Up, 0.7f);
        const Matrix4 camera =
            CameraRows(yaw * AxisAngle(Vector3::Right, 0.4f) * AxisAngle(Vector3::Forward, roll));
        Matrix4 m;
        m.MakeCameraFacingUpright(camera);
        EXPECT_EQ(m(1, 0), 0.0f);
        EXPECT_EQ(m(1, 1), 1.0f);
        EXPECT_EQ(m(1, 2), 0.0f);
        EXPECT_EQ(m(1, 3), 0.0f);
        // Row 2 is horizontal and unit; row 3 is the unit translation row.
        EXPECT_EQ(m(2, 1), 0.0f);
        EXPECT_NEAR(m(2, 0) * m(2, 0) + m(2, 2) * m(2, 2), 1.0f, 1e-6f);
        EXPECT_EQ(m(3, 3), 1.0f);
    }
    // A degenerate camera (forward along up) divides by 1 instead of 0.
    Matrix4 camera = kIdentity;
    camera(2, 1) = 1;
    camera(2, 2) = 0;
    Matrix4 m;
    m.MakeCameraFacingUpright(camera);
    EXPECT_FALSE(HasNaN(m));
}

TEST(Matrix4, MakeCameraFacingAxis) {
    const Quaternion q = AxisAngle(Vector3(1, 0, 1), 0.5f);
    const Matrix4 camera = CameraRows(AxisAngle(Vector3::Up, 1.1f));
    Matrix4 m;
    m.MakeCameraFacingAxis(camera, q);
    const Vector3 a = Vector3::RotateByQuaternion(Vector3::Up, q);
    ExpectNear({m(1, 0), m(1, 1), m(1, 2)}, a);
    const Vector3 r(m(0, 0), m(0, 1), m(0, 2));
    const Vector3 z(m(2, 0), m(2, 1), m(2, 2));
    EXPECT_NEAR(r.Length(), 1.0f, 1e-6f);
    EXPECT_NEAR(Vector3::Dot(r, a), 0.0f, 1e-6f);
    ExpectNear(z, Vector3::Cross(r, a));
    EXPECT_EQ(m(3, 3), 1.0f);
    EXPECT_EQ(m(0, 3), 0.0f);
}

} // namespace matrix4_test
