#include "Core/Math/Transform.h"

#include "Core/Math/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>

namespace transform_test {

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectNear(const Transform& actual, const Transform& expected, float tolerance = 1e-6f) {
    EXPECT_NEAR(actual.mRot.x, expected.mRot.x, tolerance);
    EXPECT_NEAR(actual.mRot.y, expected.mRot.y, tolerance);
    EXPECT_NEAR(actual.mRot.z, expected.mRot.z, tolerance);
    EXPECT_NEAR(actual.mRot.w, expected.mRot.w, tolerance);
    ExpectNear(actual.mTrans, expected.mTrans, tolerance);
}

Quaternion AxisAngle(const Vector3& axis, float angle) {
    Quaternion q;
    q.SetAxisAngle(axis, angle);
    return q;
}

// Where the transform takes the point: rotation first, then translation.
Vector3 Apply(const Transform& t, const Vector3& p) {
    return Vector3::RotateByQuaternion(p, t.mRot) + t.mTrans;
}

TEST(Transform, DefaultIsIdentity) {
    const Transform t;
    EXPECT_EQ(t.mRot, Quaternion::Identity);
    EXPECT_EQ(t.mTrans, Vector3());
}

TEST(Transform, ComposeIsParentTimesChild) {
    const Transform parent(AxisAngle(Vector3::Up, kHalfPi), {1, 0, 0});
    const Transform child(AxisAngle(Vector3::Right, kHalfPi), {0, 0, 1});
    const Transform global = parent.Compose(child);
    // The child's offset is turned by the parent's rotation: +Z becomes +X.
    ExpectNear(global.mTrans, {2, 0, 0});
    EXPECT_EQ(global.mRot, parent.mRot * child.mRot);
    // Applying the composition is applying the child, then the parent.
    for (const Vector3& p : {Vector3(0, 0, 0), Vector3(1, 2, 3), Vector3(-1, 0, 0.5f)}) {
        ExpectNear(Apply(global, p), Apply(parent, Apply(child, p)));
    }
    // The identity is neutral on either side.
    ExpectNear(Transform().Compose(child), child);
    ExpectNear(child.Compose(Transform()), child);
}

TEST(Transform, MakeRelativeToUndoesCompose) {
    const Transform parent(AxisAngle(Vector3(1, 2, -1), 0.8f), {3, -1, 2});
    const Transform child(AxisAngle(Vector3(0, 1, 1), -2.0f), {0.5f, 4, -2});
    ExpectNear(parent.Compose(child).MakeRelativeTo(parent), child);
    // Relative to itself a transform is the identity; relative to the identity it is unchanged.
    ExpectNear(child.MakeRelativeTo(child), Transform());
    ExpectNear(child.MakeRelativeTo(Transform()), child);
    // Relative to a pure translation only the offset changes.
    ExpectNear(child.MakeRelativeTo(Transform(Quaternion::Identity, {1, 1, 1})),
               Transform(child.mRot, child.mTrans - Vector3(1, 1, 1)));
}

TEST(Transform, MakeRelativeToUsesTheConjugateUnnormalised) {
    // A doubled identity rotation: its conjugate doubles the rotation but, having no vector
    // part, leaves the offset as it is.
    const Transform frame(Quaternion(0, 0, 0, 2), {1, 0, 0});
    const Transform t(AxisAngle(Vector3::Up, 1), {4, 5, 6});
    const Transform relative = t.MakeRelativeTo(frame);
    EXPECT_FLOAT_EQ(relative.mRot.y, 2 * t.mRot.y);
    EXPECT_FLOAT_EQ(relative.mRot.w, 2 * t.mRot.w);
    EXPECT_EQ(relative.mTrans, Vector3(3, 5, 6));
}

TEST(Transform, LerpBlendsRotationOnTheShorterArcAndTranslationLinearly) {
    Quaternion quarter;
    quarter.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), kHalfPi);
    const Transform a(Quaternion(), Vector3(1.0f, 2.0f, 3.0f));
    const Transform b(quarter, Vector3(3.0f, 2.0f, -1.0f));
    Quaternion eighth;
    eighth.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), kHalfPi * 0.5f);
    ExpectNear(Transform::Lerp(a, b, 0.5f), Transform(eighth, Vector3(2.0f, 2.0f, 1.0f)));
    ExpectNear(Transform::Lerp(a, b, 0.0f), a);
    ExpectNear(Transform::Lerp(a, b, 1.0f), b);
    // The negated quaternion is the same rotation: the blend still takes the short way.
    const Transform negated(-quarter, b.mTrans);
    const Transform half = Transform::Lerp(a, negated, 0.5f);
    EXPECT_NEAR(std::fabs(Quaternion::Dot(half.mRot, eighth)), 1.0f, 1e-6f);
    // t is not clamped: 2 reflects b about a.
    ExpectNear(Transform::Lerp(a, b, 2.0f).mTrans, Vector3(5.0f, 2.0f, -5.0f));
}

} // namespace transform_test
