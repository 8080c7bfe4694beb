// Path segments: straight interpolation and its degenerate cases, end directions through the
// chain, the direction setters of each kind, closest points with an offset in the segment's
// frame, ray tests at the 0.1 threshold, and the Hermite curve: coefficients, the arc-length
// table's shape and bounds (a cusp that never flattens, a non-finite point, a curve that does not
// move), lazy recomputation and its cached length.
//
// Expected values are worked out by hand from the curves' formulas, or measured here by a fine
// independent sum of chords.
#include "GameEngine/Walk/PathSegment.h"

#include "Core/Math/Quaternion.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Support/VirtualSlot.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace path_segment_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

HermiteCurvePathSegment MakeCurve(const Vector3& p0, const Vector3& p1, const Vector3& t0,
                                  const Vector3& t1) {
    HermiteCurvePathSegment curve;
    curve.mStart = p0;
    curve.mEnd = p1;
    curve.mStartDir = t0;
    curve.mEndDir = t1;
    return curve;
}

// The arc length of a curve by 200000 chords of equal parameter steps.
double FineArcLength(const HermiteCurvePathSegment& curve) {
    constexpr int kSteps = 200000;
    double length = 0.0;
    Vector3 previous = curve.Evaluate(0.0f);
    for (int i = 1; i <= kSteps; ++i) {
        const Vector3 next = curve.Evaluate(static_cast<float>(i) / kSteps);
        length += (next - previous).Length();
        previous = next;
    }
    return length;
}

using Keys = DCArray<KeyframedValue<float>::Sample>;

// The shape every table has: first key (0, 0), last value 1, times and values not decreasing
// (the deepest halvings near 1/2 are finer than a float there, so two keys may share a value),
// knot keys interpolating to the next, each reciprocal matching its interval.
void ExpectWellFormedTable(const Keys& keys, const char* what) {
    ASSERT_GE(keys.GetSize(), 2) << what;
    EXPECT_EQ(keys[0].mTime, 0.0f) << what;
    EXPECT_EQ(keys[0].mValue, 0.0f) << what;
    EXPECT_EQ(keys[keys.GetSize() - 1].mValue, 1.0f) << what;
    for (int32_t i = 0; i < keys.GetSize(); ++i) {
        EXPECT_EQ(keys[i].mTangentMode, eTangentKnot) << what << " key " << i;
        EXPECT_TRUE(keys[i].mbInterpolateToNextKey) << what << " key " << i;
        if (i + 1 < keys.GetSize()) {
            EXPECT_LE(keys[i].mValue, keys[i + 1].mValue) << what << " key " << i;
            EXPECT_LE(keys[i].mTime, keys[i + 1].mTime) << what << " key " << i;
        }
    }
}

TEST(PathSegmentTest, StraightInterpolationAndItsDegenerateCases) {
    PathSegment segment;
    segment.SetStart({1, 0, 0});
    segment.SetEnd({1, 0, 4});
    EXPECT_FLOAT_EQ(segment.GetLength(), 4.0f);

    // Fields set without Update: the length stays 0, as for a segment never updated.
    PathSegment unset;
    unset.mStart = {1, 2, 3};
    unset.mEnd = {4, 5, 6};
    EXPECT_EQ(unset.GetLength(), 0.0f) << "no length before the first Update";

    struct Case {
        const char* mWhat;
        PathSegment* mpSegment;
        float mDistance;
        Vector3 mExpected;
    };
    const Case cases[] = {
        {"inside", &segment, 1.0f, {1, 0, 1}},
        {"negative gives the start", &segment, -3.0f, {1, 0, 0}},
        {"beyond gives the end", &segment, 9.0f, {1, 0, 4}},
        {"NaN gives the start", &segment, kNaN, {1, 0, 0}},
        {"zero length at 0 gives the start", &unset, 0.0f, {1, 2, 3}},
        {"zero length beyond 0 gives the end", &unset, 0.001f, {4, 5, 6}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(test.mpSegment->GetPosAtDistance(test.mDistance), test.mExpected) << test.mWhat;
    }

    // The animation-driven piece interpolates the same way.
    AnimationDrivenPathSegment driven;
    driven.SetStart({0, 0, 0});
    driven.SetEnd({0, 0, -2});
    EXPECT_EQ(driven.GetPosAtDistance(0.5f), (Vector3{0, 0, -0.5f}));
    EXPECT_EQ(driven.GetPosAtDistance(5.0f), (Vector3{0, 0, -2}));
}

TEST(PathSegmentTest, EndDirectionsFollowTheChainUnnormalised) {
    PathSegment first;
    first.SetStart({0, 0, 0});
    first.SetEnd({3, 0, 4});
    PathSegment second;
    second.SetStart({3, 0, 4});
    second.SetEnd({3, 0, 10});
    EXPECT_EQ(first.GetEndDir(), (Vector3{3, 0, 4})) << "last: its own start direction";
    first.mpNext = &second;
    second.mpPrev = &first;
    EXPECT_EQ(first.GetStartDir(), (Vector3{3, 0, 4}));
    EXPECT_EQ(first.GetEndDir(), (Vector3{0, 0, 6})) << "the next segment's start direction";

    // A straight segment ignores direction setters.
    first.SetStartDir({1, 0, 0});
    first.SetEndDir({1, 0, 0});
    Quaternion turn;
    turn.SetEuler(0.0f, 1.0f, 0.0f);
    first.SetStartDirFromRotation(turn);
    EXPECT_EQ(first.GetStartDir(), (Vector3{3, 0, 4}));
}

TEST(PathSegmentTest, DirectionSettersOfEachKind) {
    HermiteCurvePathSegment curve;
    curve.Update();
    ASSERT_FALSE(curve.IsDirty());
    curve.SetStartDir({3, 0, 4});
    EXPECT_TRUE(curve.IsDirty()) << "a tangent setter makes the curve dirty";
    EXPECT_EQ(curve.GetStartDir(), (Vector3{3, 0, 4})) << "tangents keep their length";
    curve.SetEndDir({0, 0.00005f, 0});
    EXPECT_EQ(curve.GetEndDir(), (Vector3{0, 0, 1})) << "a zero tangent becomes forward";

    AnimationDrivenPathSegment driven;
    driven.SetStartDir({3, 0, 4});
    ExpectNear(driven.GetStartDir(), {0.6f, 0, 0.8f}, 1e-6f, "normalised");
    driven.SetEndDir({});
    EXPECT_EQ(driven.GetEndDir(), (Vector3{0, 0, 1}));

    // From a rotation: the facing with its height dropped, length 1.
    Quaternion pitchedYaw;
    pitchedYaw.SetEuler(0.5f, 0.3f, 0.0f);
    const Vector3 flat{std::sin(0.3f), 0.0f, std::cos(0.3f)};
    curve.SetStartDirFromRotation(pitchedYaw);
    ExpectNear(curve.GetStartDir(), flat, 1e-5f, "curve start from rotation");
    driven.SetEndDirFromRotation(pitchedYaw);
    ExpectNear(driven.GetEndDir(), flat, 1e-5f, "driven end from rotation");
}

TEST(PathSegmentTest, ClosestPointsWithAnOffsetInTheSegmentsFrame) {
    PathSegment segment;
    segment.SetStart({0, 0, 0});
    segment.SetEnd({10, 0, 0});
    // Facing +X, the frame's local +X points to world -Z and local +Z to world +X.
    struct Case {
        const char* mWhat;
        Vector3 mPos;
        Vector3 mOffset;
        Vector3 mPoint;
        float mDistToPath;
        float mDistAlong;
    };
    const Case cases[] = {
        {"plain", {4, 2, 0}, {}, {4, 0, 0}, 2.0f, 4.0f},
        {"before the start", {-3, 0, 4}, {}, {0, 0, 0}, 5.0f, 0.0f},
        {"beyond the end", {13, 4, 0}, {}, {10, 0, 0}, 5.0f, 10.0f},
        {"sideways offset", {5, 0, 0}, {1, 0, 0}, {5, 0, 0}, 1.0f, 5.0f},
        {"forward offset", {5, 0, 0}, {0, 0, 2}, {3, 0, 0}, 0.0f, 3.0f},
    };
    for (const Case& test : cases) {
        float distToPath = -1.0f;
        float distAlong = -1.0f;
        ExpectNear(segment.GetClosestPoint(test.mPos, distToPath, distAlong, test.mOffset), test.mPoint,
                   1e-5f, test.mWhat);
        EXPECT_NEAR(distToPath, test.mDistToPath, 1e-5f) << test.mWhat;
        EXPECT_NEAR(distAlong, test.mDistAlong, 1e-5f) << test.mWhat;
    }

    // A zero-length segment: its start, along 0, measured from the unadjusted position.
    PathSegment point;
    point.SetStart({1, 1, 1});
    point.SetEnd({1, 1, 1});
    float distToPath = 0.0f;
    float distAlong = -1.0f;
    EXPECT_EQ(point.GetClosestPoint({1, 1, 4}, distToPath, distAlong, {5, 5, 5}), (Vector3{1, 1, 1}));
    EXPECT_EQ(distAlong, 0.0f);
    EXPECT_FLOAT_EQ(distToPath, 3.0f);

    // The animation-driven piece takes its frame from its start direction, not its line.
    AnimationDrivenPathSegment driven;
    driven.SetStart({0, 0, 0});
    driven.SetEnd({10, 0, 0});
    driven.SetStartDir({0, 0, 1});
    EXPECT_EQ(driven.GetClosestPoint({5, 0, 0}, distToPath, distAlong, {2, 0, 0}), (Vector3{3, 0, 0}));
    EXPECT_FLOAT_EQ(distToPath, 0.0f);
    EXPECT_FLOAT_EQ(distAlong, 3.0f);
}

TEST(PathSegmentTest, RayTestsHitBelowATenthAndMissAtIt) {
    PathSegment segment;
    segment.SetStart({0, 0, 0});
    segment.SetEnd({10, 0, 0});
    AnimationDrivenPathSegment driven;
    driven.SetStart({0, 0, 0});
    driven.SetEnd({10, 0, 0});
    // A curve whose tangents are equal is tested as its chord.
    HermiteCurvePathSegment chordCurve = MakeCurve({0, 0, 0}, {10, 0, 0}, {1, 0, 0}, {1, 0, 0});
    PathBase* const segments[] = {&segment, &driven, &chordCurve};
    for (PathBase* tested : segments) {
        const char* what = tested->GetObjectMetaClassDescription()->mpTypeName;
        float dist = -1.0f;
        Vector3 hit;
        EXPECT_FALSE(tested->IntersectRay({5, 0.1f, -5}, {0, 0, 1}, dist, hit)) << what << ": exactly 0.1";
        EXPECT_EQ(dist, -1.0f) << what << ": a miss writes nothing";
        ASSERT_TRUE(tested->IntersectRay({5, 0.0999f, -5}, {0, 0, 1}, dist, hit)) << what;
        EXPECT_NEAR(dist, 0.0999f, 1e-6f) << what;
        ExpectNear(hit, {5, 0, 0}, 1e-5f, what);
        EXPECT_FALSE(tested->IntersectRay({5, 0.0f, 5}, {0, 0, 1}, dist, hit))
            << what << ": behind the origin";
        EXPECT_FALSE(tested->IntersectRay({5, 0.0f, -2000}, {0, 0, 1}, dist, hit))
            << what << ": beyond 1000 ray lengths";
    }
}

TEST(PathSegmentTest, CurvedRayTestsUseTheCurvesPlane) {
    // A curve in the ground plane, bending from +Z to +X.
    HermiteCurvePathSegment curve = MakeCurve({0, 0, 0}, {4, 0, 4}, {0, 0, 6}, {6, 0, 0});
    const Vector3 onCurve = curve.Evaluate(0.3f);
    float dist = -1.0f;
    Vector3 hit;
    ASSERT_TRUE(curve.IntersectRay(onCurve + Vector3{0, 5, 0}, {0, -1, 0}, dist, hit));
    EXPECT_FALSE(curve.IsDirty()) << "the ray test built the table";
    EXPECT_LT(dist, 0.01f);
    ExpectNear(hit, onCurve, 0.01f, "hit on the curve");
    // The ray is taken from its origin to 1000 lengths ahead, as for a straight segment: a curve
    // behind the origin is hit only where it passes within 0.1 of the origin itself.
    struct Case {
        const char* mWhat;
        Vector3 mOrigin;
        Vector3 mDir;
        bool mHit;
        float mDist;
    };
    const Case cases[] = {
        {"the plane 5 behind the origin", onCurve - Vector3{0, 5, 0}, {0, -1, 0}, false, 0.0f},
        {"the plane 0.5 behind the origin", onCurve - Vector3{0, 0.5f, 0}, {0, -1, 0}, false, 0.0f},
        {"the origin 0.05 past the curve, pointing away",
         onCurve - Vector3{0, 0.05f, 0},
         {0, -1, 0},
         true,
         0.05f},
        {"the plane 999 ahead", onCurve + Vector3{0, 999, 0}, {0, -1, 0}, true, 0.0f},
        {"the plane 1001 ahead, past the ray's end", onCurve + Vector3{0, 1001, 0}, {0, -1, 0}, false, 0.0f},
    };
    for (const Case& c : cases) {
        dist = -1.0f;
        EXPECT_EQ(curve.IntersectRay(c.mOrigin, c.mDir, dist, hit), c.mHit) << c.mWhat;
        if (c.mHit) {
            EXPECT_NEAR(dist, c.mDist, 0.01f) << c.mWhat;
            ExpectNear(hit, onCurve, 0.01f, c.mWhat);
        } else {
            EXPECT_EQ(dist, -1.0f) << c.mWhat << ": a miss writes nothing";
        }
    }
    // Parallel to the plane: no hit, even through the curve.
    EXPECT_FALSE(curve.IntersectRay(onCurve - Vector3{1, 0, 0}, {1, 0, 0}, dist, hit));
    // Far from the curve in its plane.
    EXPECT_FALSE(curve.IntersectRay({-5, 5, -5}, {0, -1, 0}, dist, hit));
}

TEST(PathSegmentTest, HermiteCoefficientsAndTableOfAStraightCurve) {
    // Tangents along the chord and as long as it: P(t) = (3t, 0, 0), flat everywhere, so the
    // table holds exactly the 32 intervals of the minimum depth.
    HermiteCurvePathSegment line = MakeCurve({0, 0, 0}, {3, 0, 0}, {3, 0, 0}, {3, 0, 0});
    EXPECT_EQ(line.GetLength(), 0.0f) << "no length before the first Update";
    line.Update();
    EXPECT_EQ(line.mCoefficients[0], (Vector3{0, 0, 0}));
    EXPECT_EQ(line.mCoefficients[1], (Vector3{0, 0, 0}));
    EXPECT_EQ(line.mCoefficients[2], (Vector3{3, 0, 0}));
    EXPECT_EQ(line.mCoefficients[3], (Vector3{0, 0, 0}));
    const Keys& keys = line.mDistanceToParam.mSamples;
    ExpectWellFormedTable(keys, "line");
    ASSERT_EQ(keys.GetSize(), 33);
    for (int32_t i = 0; i < keys.GetSize(); ++i) {
        EXPECT_FLOAT_EQ(keys[i].mValue, i / 32.0f);
        EXPECT_NEAR(keys[i].mTime, 3.0f * i / 32.0f, 1e-5f);
        const float expectedRecip = i + 1 < keys.GetSize() ? 32.0f / 3.0f : 1.0f;
        EXPECT_NEAR(keys[i].mRecipTimeToNextSample, expectedRecip, 1e-3f) << i;
    }
    EXPECT_NEAR(line.GetLength(), 3.0f, 1e-5f);
    ExpectNear(line.GetPosAtDistance(1.1f), {1.1f, 0, 0}, 1e-5f, "inside");
    EXPECT_EQ(line.GetPosAtDistance(-1.0f), (Vector3{0, 0, 0})) << "negative: the start";
    EXPECT_EQ(line.GetPosAtDistance(7.0f), (Vector3{3, 0, 0})) << "beyond: the end";
    EXPECT_GE(keys.GetCapacity(), HermiteCurvePathSegment::kReservedKeys);
}

TEST(PathSegmentTest, HermiteTableMeasuresABentCurve) {
    HermiteCurvePathSegment curve = MakeCurve({0, 0, 0}, {4, 0, 4}, {0, 0, 6}, {6, 0, 0});
    curve.Update();
    const Keys& keys = curve.mDistanceToParam.mSamples;
    ExpectWellFormedTable(keys, "bend");
    EXPECT_GE(keys.GetSize(), 33);
    const double fine = FineArcLength(curve);
    EXPECT_NEAR(curve.GetLength(), fine, 1e-3 * fine);
    EXPECT_EQ(keys[keys.GetSize() - 1].mTime, curve.GetLength());
    // Positions along the table advance by arc length: the chord between points a small
    // distance apart is about that distance.
    const Vector3 a = curve.GetPosAtDistance(2.0f);
    const Vector3 b = curve.GetPosAtDistance(2.05f);
    EXPECT_NEAR((b - a).Length(), 0.05f, 1e-3f);
    // Closest point of a point on the curve: itself, with its arc length along.
    float distToPath = -1.0f;
    float distAlong = -1.0f;
    // (on the table's chords, which stray from the curve by a few thousandths at most).
    const Vector3 closest = curve.GetClosestPoint(a, distToPath, distAlong, {});
    ExpectNear(closest, a, 5e-3f, "closest to a curve point");
    EXPECT_LT(distToPath, 5e-3f);
    EXPECT_NEAR(distAlong, 2.0f, 5e-3f);
}

// The table's bounds: a cusp never flattens, so its intervals beside the cusp are halved to the
// deepest level and no further; a curve with a non-finite point, or one that does not move, is
// accepted at the minimum depth instead of being halved to 2^25 keys.
TEST(PathSegmentTest, HermiteTableDepthIsBounded) {
    // x = (t - 1/2)^2, y = (t - 1/2)^3: a cusp at t = 1/2.
    HermiteCurvePathSegment cusp =
        MakeCurve({0.25f, -0.125f, 0}, {0.25f, 0.125f, 0}, {-1, 0.75f, 0}, {1, 0.75f, 0});
    cusp.Update();
    EXPECT_EQ(cusp.mCoefficients[0], (Vector3{0, 1, 0}));
    EXPECT_EQ(cusp.mCoefficients[1], (Vector3{1, -1.5f, 0}));
    const Keys& keys = cusp.mDistanceToParam.mSamples;
    ExpectWellFormedTable(keys, "cusp");
    // Beside the cusp the halving reaches the deepest level: parameter steps of 2^-25 (where a
    // float can hold them), never finer; and it ends.
    float smallest = 1.0f;
    for (int32_t i = 0; i + 1 < keys.GetSize(); ++i) {
        const float step = keys[i + 1].mValue - keys[i].mValue;
        if (step > 0.0f) {
            smallest = std::fmin(smallest, step);
        }
    }
    EXPECT_EQ(smallest, std::ldexp(1.0f, -HermiteCurvePathSegment::kMaxDepth));
    // Near the cusp the points are rounding noise of the cubic, so every interval there halves
    // to the deepest level: tens of thousands of keys, far from the 2^25 of a whole curve.
    EXPECT_GT(keys.GetSize(), 200);
    EXPECT_LT(keys.GetSize(), 1 << 17);

    struct Case {
        const char* mWhat;
        HermiteCurvePathSegment mCurve;
    };
    Case cases[] = {
        {"NaN start", MakeCurve({kNaN, 0, 0}, {4, 0, 4}, {0, 0, 6}, {6, 0, 0})},
        {"infinite end", MakeCurve({0, 0, 0}, {kInf, 0, 4}, {0, 0, 6}, {6, 0, 0})},
        {"NaN tangent", MakeCurve({0, 0, 0}, {4, 0, 4}, {0, kNaN, 6}, {6, 0, 0})},
        {"a curve that does not move", MakeCurve({2, 2, 2}, {2, 2, 2}, {0, 0, 0}, {0, 0, 0})},
    };
    for (Case& test : cases) {
        test.mCurve.Update();
        const Keys& bounded = test.mCurve.mDistanceToParam.mSamples;
        EXPECT_EQ(bounded.GetSize(), 33) << test.mWhat;
        EXPECT_EQ(bounded[0].mValue, 0.0f) << test.mWhat;
        EXPECT_EQ(bounded[32].mValue, 1.0f) << test.mWhat;
        // Sampling and closest points still answer.
        test.mCurve.GetPosAtDistance(1.0f);
        float distToPath = 0.0f;
        float distAlong = 0.0f;
        test.mCurve.GetClosestPoint({1, 1, 1}, distToPath, distAlong, {});
    }
    EXPECT_EQ(cases[3].mCurve.GetLength(), 0.0f);
    EXPECT_EQ(cases[3].mCurve.GetPosAtDistance(1.0f), (Vector3{2, 2, 2}));
}

// Finite points whose slow start leaves the cubic's rounding noise above the flatness bound
// over a wide stretch: without a ceiling the halving reaches the deepest level there and the
// table grows to hundreds of thousands of keys. It stops a pending stack's worth past the
// ceiling, still well formed and still measuring the curve (this curve builds about 400,000 keys
// without one).
TEST(PathSegmentTest, HermiteTableOfANoisyCurveHasACeiling) {
    HermiteCurvePathSegment noisy =
        MakeCurve({0.0474985f, 0.310276f, -0.119196f}, {0.444149f, 0.0333958f, 0.197642f}, {0, 0.0164492f, 0},
                  {-0.0453803f, 0.0286313f, -0.0201454f});
    noisy.Update();
    const Keys& keys = noisy.mDistanceToParam.mSamples;
    ExpectWellFormedTable(keys, "noisy");
    EXPECT_LE(keys.GetSize(), HermiteCurvePathSegment::kMaxKeys + HermiteCurvePathSegment::kMaxDepth + 1);
    // The noise's zig-zag adds a little to the summed chords.
    EXPECT_NEAR(noisy.GetLength(), FineArcLength(noisy), 0.01 * FineArcLength(noisy));
    ExpectNear(noisy.GetPosAtDistance(noisy.GetLength()), noisy.mEnd, 1e-5f, "noisy end");
}

// A curve of tiny (subnormal) points whose noise starts at its start, so that the ceiling is
// reached while the right halves above the least depth are still pending: they are taken as
// they are, not halved to the least depth past the ceiling (points a fuzzer found).
TEST(PathSegmentTest, HermiteTableCeilingHoldsWithShallowIntervalsPending) {
    const auto bits = [](uint32_t x, uint32_t y, uint32_t z) {
        return Vector3{std::bit_cast<float>(x), std::bit_cast<float>(y), std::bit_cast<float>(z)};
    };
    HermiteCurvePathSegment curve =
        MakeCurve({0, 0, 0}, bits(0x00002d00u, 0u, 0x2fbdbd00u), bits(0xbdbdbdbdu, 0xbdbdb5bdu, 0xbd3c43bdu),
                  bits(0xa4ac7dbdu, 0x00000008u, 0u));
    curve.Update();
    const Keys& keys = curve.mDistanceToParam.mSamples;
    ExpectWellFormedTable(keys, "shallow pending");
    EXPECT_GE(keys.GetSize(), HermiteCurvePathSegment::kMaxKeys);
    EXPECT_LE(keys.GetSize(), HermiteCurvePathSegment::kMaxKeys + HermiteCurvePathSegment::kMaxDepth + 1);
    ExpectNear(curve.GetPosAtDistance(curve.GetLength()), curve.mEnd, 1e-5f, "shallow pending end");
}

TEST(PathSegmentTest, HermiteRecomputesOnlyWhenAskedForAPosition) {
    HermiteCurvePathSegment curve = MakeCurve({0, 0, 0}, {3, 0, 0}, {3, 0, 0}, {3, 0, 0});
    curve.Update();
    ASSERT_NEAR(curve.GetLength(), 3.0f, 1e-5f);
    curve.SetEnd({6, 0, 0});
    EXPECT_TRUE(curve.IsDirty());
    EXPECT_NEAR(curve.GetLength(), 3.0f, 1e-5f) << "the old length until recomputed";
    // The closest point uses the old table as it stands.
    float distToPath = 0.0f;
    float distAlong = 0.0f;
    curve.GetClosestPoint({5, 0, 0}, distToPath, distAlong, {});
    EXPECT_TRUE(curve.IsDirty());
    // A position recomputes first: P(t) = (-6t^3 + 9t^2 + 3t, 0, 0) ends at (6, 0, 0).
    EXPECT_EQ(curve.GetPosAtDistance(100.0f), (Vector3{6, 0, 0}));
    EXPECT_FALSE(curve.IsDirty());
    EXPECT_GT(curve.GetLength(), 5.9f);

    // A clean curve does not rebuild: a table changed by hand stays.
    curve.mDistanceToParam.mSamples[1].mValue = 0.5f;
    curve.Update();
    EXPECT_EQ(curve.mDistanceToParam.mSamples[1].mValue, 0.5f);

    // Without a table the closest point is (0, 0, 0) at 1000000, and distAlong is not written.
    HermiteCurvePathSegment fresh = MakeCurve({1, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 0, 0});
    distAlong = -7.0f;
    EXPECT_EQ(fresh.GetClosestPoint({1, 0, 0}, distToPath, distAlong, {}), (Vector3{}));
    EXPECT_EQ(distToPath, 1000000.0f);
    EXPECT_EQ(distAlong, -7.0f);
}

TEST(PathSegmentTest, ClonesCopyEveryFieldUnlinked) {
    HermiteCurvePathSegment curve = MakeCurve({0, 0, 0}, {4, 0, 4}, {0, 0, 6}, {6, 0, 0});
    curve.mStartNodeId = 5;
    curve.Update();
    PathSegment next;
    curve.mpNext = &next;
    PathBase* copy = curve.Clone();
    ASSERT_NE(copy, nullptr);
    auto* curveCopy = static_cast<HermiteCurvePathSegment*>(copy);
    EXPECT_EQ(copy->GetObjectMetaClassDescription(), curve.GetObjectMetaClassDescription());
    EXPECT_EQ(curveCopy->mpNext, nullptr);
    EXPECT_FALSE(curveCopy->IsDirty());
    EXPECT_EQ(curveCopy->mStartNodeId, 5u);
    EXPECT_EQ(curveCopy->GetLength(), curve.GetLength());
    ASSERT_EQ(curveCopy->mDistanceToParam.mSamples.GetSize(), curve.mDistanceToParam.mSamples.GetSize());
    EXPECT_EQ(curveCopy->GetPosAtDistance(1.0f), curve.GetPosAtDistance(1.0f));
    delete copy;

    AnimationDrivenPathSegment driven;
    driven.mTriIndex = 9;
    driven.mAnimType.mVal = AnimationDrivenPathSegment::eLoopType;
    driven.SetStartDir({1, 0, 0});
    driven.SetEndDir({0, 0, 1});
    driven.Update();
    std::unique_ptr<PathBase> drivenCopy(driven.Clone());
    auto* typed = static_cast<AnimationDrivenPathSegment*>(drivenCopy.get());
    EXPECT_EQ(typed->mTriIndex, 9);
    EXPECT_EQ(typed->mAnimType.mVal, AnimationDrivenPathSegment::eLoopType);
    EXPECT_EQ(typed->mTurnAngle, driven.mTurnAngle);
}

// The abstract base is described with the path flag and as never serialized, and makes no
// object; each segment class names it first, as a base part.
TEST(PathSegmentTest, TheSegmentDescriptionsNameTheirAbstractBase) {
    MetaClassDescription* base = GetMetaClassDescription<PathBase>();
    EXPECT_EQ(base->GetFlags() & ~uint32_t{MetaFlag_Registered}, MetaFlag_Path | MetaFlag_NotSerialized);
    EXPECT_EQ(MetaClassDescription::New(base), nullptr);
    for (MetaClassDescription* segment :
         {GetMetaClassDescription<PathSegment>(), GetMetaClassDescription<HermiteCurvePathSegment>()}) {
        SCOPED_TRACE(segment->mpTypeName);
        ASSERT_NE(segment->mpFirstMember, nullptr);
        EXPECT_STREQ(segment->mpFirstMember->mpName, "Baseclass_PathBase");
        EXPECT_EQ(segment->mpFirstMember->mpMemberType, base);
        EXPECT_EQ(segment->mpFirstMember->mFlags, uint32_t{MetaMemberFlag_BaseClass});
    }
}

// The segment interface keeps the walk's slot order, the two class queries (which the
// description's cast calls) in slots 16 and 17 right after Update; the copy comes after them.
TEST(PathSegmentTest, TheSegmentInterfaceHoldsItsSlotsWithTheClassQueriesAfterUpdate) {
    const std::vector<test::NamedSlot> slots = {
        {"GetStart", test::VirtualSlot(&PathBase::GetStart)},
        {"GetEnd", test::VirtualSlot(&PathBase::GetEnd)},
        {"GetLength", test::VirtualSlot(&PathBase::GetLength)},
        {"GetPosAtDistance", test::VirtualSlot(&PathBase::GetPosAtDistance)},
        {"SetStart", test::VirtualSlot(&PathBase::SetStart)},
        {"SetEnd", test::VirtualSlot(&PathBase::SetEnd)},
        {"GetStartDir", test::VirtualSlot(&PathBase::GetStartDir)},
        {"SetStartDirFromRotation", test::VirtualSlot(&PathBase::SetStartDirFromRotation)},
        {"SetStartDir", test::VirtualSlot(&PathBase::SetStartDir)},
        {"GetEndDir", test::VirtualSlot(&PathBase::GetEndDir)},
        {"SetEndDirFromRotation", test::VirtualSlot(&PathBase::SetEndDirFromRotation)},
        {"SetEndDir", test::VirtualSlot(&PathBase::SetEndDir)},
        {"GetClosestPoint", test::VirtualSlot(&PathBase::GetClosestPoint)},
        {"IntersectRay", test::VirtualSlot(&PathBase::IntersectRay)},
        {"Update", test::VirtualSlot(&PathBase::Update)},
        {"GetObjectMetaClassDescription", test::VirtualSlot(&PathBase::GetObjectMetaClassDescription)},
        {"GetMetaObjectPointer", test::VirtualSlot(&PathBase::GetMetaObjectPointer)},
    };
    test::ExpectSlotsInOrder(slots);
    EXPECT_GT(test::VirtualSlot(&PathBase::Clone), slots.back().second);
}

} // namespace
} // namespace path_segment_test
