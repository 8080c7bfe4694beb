// Identities of the rotation, transform and matrix operations checked over random inputs drawn
// from a fixed seed, so every run sees the same cases.
#include "Core/Math/Matrix4.h"
#include "Core/Math/Polar.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Transform.h"

#include "Core/Math/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace math_property_test {

// Each test repeats its checks kIterations times, drawing fresh inputs from the fixture's
// generator, computing a result by two routes or undoing it, and comparing within an absolute
// tolerance. The ExpectNear overloads build on one another, so a transform is compared as a
// rotation and a vector. Apply, TransformPoint and MatrixOf link the quaternion and matrix halves:
// the same point is moved both ways and must land in the same place. The draws share one engine,
// so adding or reordering a draw changes the inputs that follow it in that test.
constexpr int kIterations = 2000;

class MathProperty : public ::testing::Test {
protected:
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(mRandom); }

    Vector3 RandomVector(float extent = 10.0f) {
        // Braced initialisers are evaluated left to right, so x, y and z take successive draws in
        // that order.
        return {Uniform(-extent, extent), Uniform(-extent, extent), Uniform(-extent, extent)};
    }

    // Uniform over rotations: a normalised 4D Gaussian.
    Quaternion RandomRotation() {
        std::normal_distribution<float> normal;
        // The Gaussian has no preferred direction in 4D, so scaling to unit length leaves the
        // rotations evenly spread. Normalising uniform draws from a cube would crowd them towards
        // its corners.
        Quaternion q(normal(mRandom), normal(mRandom), normal(mRandom), normal(mRandom));
        q.Normalize();
        return q;
    }

    Transform RandomTransform() { return {RandomRotation(), RandomVector()}; }

    // Fills the last column too, so the result is generally not affine and may be close to
    // singular. It suits product identities, not TransformPoint or inversion.
    Matrix4 RandomMatrix() {
        Matrix4 m;
        for (float& e : m.mData) {
            e = Uniform(-2.0f, 2.0f);
        }
        return m;
    }

    // GoogleTest builds a new fixture for each test, so every test starts again from this seed
    // whichever tests ran before it.
    std::mt19937 mRandom{20240611u};
};

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectNear(const Quaternion& actual, const Quaternion& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// q and -q are the same rotation.
void ExpectSameRotation(const Quaternion& actual, const Quaternion& expected, float tolerance) {
    // A negative dot product means the two lie in opposite hemispheres. If actual is exactly
    // -expected, the dot is -1 and the negated value matches component by component.
    ExpectNear(Quaternion::Dot(actual, expected) < 0 ? -actual : actual, expected, tolerance);
}

void ExpectNear(const Transform& actual, const Transform& expected, float tolerance) {
    ExpectSameRotation(actual.mRot, expected.mRot, tolerance);
    ExpectNear(actual.mTrans, expected.mTrans, tolerance);
}

void ExpectNear(const Matrix4& actual, const Matrix4& expected, float tolerance) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.mData[i], expected.mData[i], tolerance) << "element " << i;
    }
}

// Rotates first, then translates: a half turn about Y with translation (5, 0, 0) takes (1, 0, 0)
// to (-1, 0, 0) and then to (4, 0, 0).
Vector3 Apply(const Transform& t, const Vector3& p) {
    return Vector3::RotateByQuaternion(p, t.mRot) + t.mTrans;
}

// Multiplies the row vector (p, 1) by m without dividing by w, so m must have (0, 0, 0, 1) as its
// last column.
Vector3 TransformPoint(const Vector3& p, const Matrix4& m) {
    return {p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
            p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
            p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2)};
}

Matrix4 MatrixOf(const Transform& t) {
    Matrix4 m;
    m.SetRotationTranslation(t.mRot, t.mTrans);
    return m;
}

// The rotation angle between two unit quaternions, in [0, pi].
float AngleBetween(const Quaternion& a, const Quaternion& b) {
    // The absolute value makes q and -q count as one rotation. Rounding can push the dot of unit
    // quaternions slightly above 1, where acos gives not-a-number, hence the clamp below.
    const float d = std::fabs(Quaternion::Dot(a, b));
    return 2.0f * std::acos(std::fmin(d, 1.0f));
}

TEST_F(MathProperty, QuaternionInverseAndAssociativity) {
    for (int i = 0; i < kIterations; ++i) {
        const Quaternion p = RandomRotation(), q = RandomRotation(), r = RandomRotation();
        ExpectNear(q * q.Conjugate(), Quaternion::Identity, 1e-6f);
        ExpectNear(q.Conjugate() * q, Quaternion::Identity, 1e-6f);
        ExpectNear((p * q) * r, p * (q * r), 2e-6f);
        // p * q rotates by q first.
        const Vector3 v = RandomVector();
        ExpectNear(Vector3::RotateByQuaternion(v, p * q),
                   Vector3::RotateByQuaternion(Vector3::RotateByQuaternion(v, q), p), 2e-5f);
        // The rotation formula is q v q* and keeps lengths.
        const Quaternion sandwich = q * Quaternion(v.x, v.y, v.z, 0) * q.Conjugate();
        const Vector3 rotated = Vector3::RotateByQuaternion(v, q);
        // Only the vector part is compared; the sandwich product's w is zero apart from rounding.
        ExpectNear(rotated, {sandwich.x, sandwich.y, sandwich.z}, 2e-5f);
        EXPECT_NEAR(rotated.Length(), v.Length(), 2e-5f);
        ExpectNear(Vector3::RotateByQuaternion(rotated, q.Conjugate()), v, 2e-5f);
    }
}

TEST_F(MathProperty, QuaternionForms) {
    for (int i = 0; i < kIterations; ++i) {
        const Quaternion q = RandomRotation();
        Vector3 axis;
        float angle = 0;
        q.GetAxisAngle(axis, angle);
        Quaternion rebuilt;
        rebuilt.SetAxisAngle(axis, angle);
        ExpectSameRotation(rebuilt, q, 2e-4f);
        ExpectSameRotation(Quaternion::FromRotationVector(q.ToRotationVector()), q, 2e-6f);

        // The first two ranges stop short of pi and the third short of pi/2, so the same three
        // angles can be read back. Beyond them, different triples can describe one rotation.
        const float a = Uniform(-3.1f, 3.1f), b = Uniform(-3.1f, 3.1f), c = Uniform(-1.4f, 1.4f);
        Quaternion euler;
        euler.SetEuler(a, b, c);
        float x = 0, y = 0, z = 0;
        euler.GetEuler(x, y, z);
        EXPECT_NEAR(x, a, 1e-4f);
        EXPECT_NEAR(y, b, 1e-4f);
        EXPECT_NEAR(z, c, 1e-4f);

        // SetDirection turns +Z onto any unit direction.
        Vector3 direction = RandomVector();
        direction.SetLength(1.0f);
        Quaternion facing;
        facing.SetDirection(direction);
        ExpectNear(Vector3::RotateByQuaternion(Vector3::Forward, facing), direction, 2e-5f);

        // Polar round trip returns the vector with y negated.
        const Vector3 v = RandomVector();
        const Vector3 back = Polar::FromVector3(v).ToVector3();
        ExpectNear(back, {v.x, -v.y, v.z}, 2e-5f);
    }
}

TEST_F(MathProperty, Interpolation) {
    for (int i = 0; i < kIterations; ++i) {
        const Quaternion a = RandomRotation(), b = RandomRotation();
        const Quaternion shorter = Quaternion::Dot(a, b) < 0 ? -b : b;
        // At the ends Slerp must be exact, and it keeps the sign of a while flipping b. Nlerp
        // below does the reverse: with a dot of -0.4, Slerp ends at -b but Nlerp starts at -a.
        EXPECT_EQ(Quaternion::Slerp(a, b, 0), a);
        EXPECT_EQ(Quaternion::Slerp(a, b, 1), shorter);
        ExpectNear(Quaternion::Nlerp(a, b, 0), Quaternion::Dot(a, b) < 0 ? -a : a, 1e-6f);
        ExpectNear(Quaternion::Nlerp(a, b, 1), b, 1e-6f);
        const float total = AngleBetween(a, b);
        const float t = Uniform(0, 1);
        const Quaternion s = Quaternion::Slerp(a, b, t);
        EXPECT_NEAR(s.LengthSquared(), 1.0f, 1e-5f);
        // Constant angular speed along the shorter arc.
        EXPECT_NEAR(AngleBetween(a, s), t * total, 2e-3f);
        // With a total of 2 radians and t = 0.25, s lies 0.5 from a and 1.5 from b.
        EXPECT_NEAR(AngleBetween(s, b), (1 - t) * total, 2e-3f);
        // Nlerp stays on the same arc, unit length.
        const Quaternion n = Quaternion::Nlerp(a, b, t);
        EXPECT_NEAR(n.LengthSquared(), 1.0f, 1e-5f);
        // Nlerp's speed varies along the arc, so only the sum of the two parts is fixed. A point
        // off the arc would make the sum exceed the total.
        EXPECT_NEAR(AngleBetween(a, n) + AngleBetween(n, b), total, 2e-3f);
    }
}

TEST_F(MathProperty, TransformCompositionAndInverse) {
    for (int i = 0; i < kIterations; ++i) {
        const Transform a = RandomTransform(), b = RandomTransform(), c = RandomTransform();
        const Vector3 p = RandomVector();
        ExpectNear(a.Compose(b).Compose(c), a.Compose(b.Compose(c)), 1e-4f);
        // a.Compose(b) applies b first. Coordinates can reach about 52 here, where neighbouring
        // floats are some 4e-6 apart, so 1e-4 leaves room for accumulated rounding.
        ExpectNear(Apply(a.Compose(b), p), Apply(a, Apply(b, p)), 1e-4f);
        // MakeRelativeTo(a) removes a from the left of the composition, leaving b.
        ExpectNear(a.Compose(b).MakeRelativeTo(a), b, 1e-4f);
        // Identity relative to a transform is its inverse, on either side.
        const Transform inverse = Transform().MakeRelativeTo(a);
        ExpectNear(a.Compose(inverse), Transform(), 1e-4f);
        ExpectNear(inverse.Compose(a), Transform(), 1e-4f);
        ExpectNear(Apply(inverse, Apply(a, p)), p, 1e-4f);
    }
}

TEST_F(MathProperty, MatricesAgreeWithTransforms) {
    for (int i = 0; i < kIterations; ++i) {
        const Transform parent = RandomTransform(), child = RandomTransform();
        const Vector3 p = RandomVector();
        // The matrix of a transform moves points as the transform does.
        ExpectNear(TransformPoint(p, MatrixOf(parent)), Apply(parent, p), 1e-4f);
        // Row vectors: the child's matrix comes first in the product.
        ExpectNear(MatrixOf(parent.Compose(child)), MatrixOf(child) * MatrixOf(parent), 1e-4f);
        ExpectNear(MatrixOf(parent).Inverse(), MatrixOf(Transform().MakeRelativeTo(parent)), 1e-4f);
    }
}

TEST_F(MathProperty, MatrixProductsAndInverse) {
    for (int i = 0; i < kIterations; ++i) {
        const Matrix4 a = RandomMatrix(), b = RandomMatrix(), c = RandomMatrix();
        // Entries of a triple product can reach 4 x 16 x 2 = 128, which the absolute tolerance has
        // to allow for.
        ExpectNear((a * b) * c, a * (b * c), 1e-4f);
        const Vector3 p = RandomVector(1.0f);
        Matrix4 rotation;
        rotation.SetRotation(RandomRotation());
        Matrix4 translation;
        translation.SetTranslation(RandomVector());
        // Rotates, then translates. The last column stays (0, 0, 0, 1), as TransformPoint needs.
        const Matrix4 m = rotation * translation;
        ExpectNear(TransformPoint(TransformPoint(p, m), m.Inverse()), p, 1e-4f);
        Matrix4 scale;
        // Factors from 0.5 to 2 keep the determinant between 0.125 and 8, well away from zero.
        // Inverse returns the identity for a singular matrix, which would fail the check below.
        scale.SetScale(Uniform(0.5f, 2), Uniform(0.5f, 2), Uniform(0.5f, 2));
        const Matrix4 general = scale * m;
        ExpectNear(general * general.Inverse(), Matrix4(), 1e-4f);
    }
}

} // namespace math_property_test
