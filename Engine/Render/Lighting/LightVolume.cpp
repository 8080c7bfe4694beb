/*
 * Geometry of point and spot lights: overlap and culling tests, screen bounds, sort keys and
 * fades, plus the spherical harmonics of a directional light. Overlap tests run from cheap to
 * costly, with range checks first, then sphere against cone, then the triangles of one cone's hull
 * against the other cone. Screen bounds are built from view-space corners, which are then
 * projected. The functions keep no state and write only to their output arguments. View space
 * looks down -z, and matrices multiply row vectors.
 */
#include "Render/Lighting/LightVolume.h"

#include "Core/Math/Quaternion.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Below this squared length an edge or a segment is a point.
constexpr float kDegenerateLengthSquared = 1e-8f;
// Outer spot angle past which the hull is the half-box in front of the light (170 degrees).
constexpr float kWideSpotAngle = 2.9670599f;
// The octagon whose inscribed circle is a unit circle: 1 / cos(pi / 8).
constexpr float kOctagonScale = 1.082392f;
// Distance from the centre to a corner of the square whose inscribed circle is a unit circle.
constexpr float kSqrt2 = 1.4142135f;

// Spot angles are stored as full angles. Taking the larger one keeps the cone wide enough when the
// inner angle exceeds the outer.
float HalfAngle(const EnvLightDesc& spot) {
    return std::max(spot.mSpotAngleInner, spot.mSpotAngleOuter) * 0.5f;
}

// Lets cone tests compare squares and skip a square root. Squaring loses the sign, so callers also
// check that the point is in front of the apex.
float CosSquared(float angle) {
    const float c = std::cos(angle);
    return c * c;
}

// Projected x and y of a view-space point.
void Project(float& outX, float& outY, const Vector3& p, const Matrix4& m) {
    // Nothing guards a w of 0, so callers first move points to the near distance or beyond.
    const float w = p.x * m(0, 3) + p.y * m(1, 3) + p.z * m(2, 3) + m(3, 3);
    outX = (p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0)) / w;
    outY = (p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1)) / w;
}

} // namespace

namespace LightVolume {

Vector3 Forward(const EnvLightDesc& light) noexcept {
    return Vector3::RotateByQuaternion({0.0f, 0.0f, 1.0f}, light.mWorldTransform.mRot);
}

Vector3 Side(const EnvLightDesc& light) noexcept {
    return Vector3::RotateByQuaternion({-1.0f, 0.0f, 0.0f}, light.mWorldTransform.mRot);
}

Vector3 Up(const EnvLightDesc& light) noexcept {
    return Vector3::RotateByQuaternion({0.0f, 1.0f, 0.0f}, light.mWorldTransform.mRot);
}

bool SphereTouchesLightRange(const Vector3& centre, float radius, const EnvLightDesc& light) noexcept {
    const float reach = radius + light.mRadius;
    // Compares squares to avoid a root; volumes that just touch count as touching.
    return reach * reach >= (centre - light.mWorldTransform.mTrans).LengthSquared();
}

// Reduces the problem to the plane through the spot's axis and the sphere's centre, where the cone
// is a wedge with one slanted edge. A centre inside the wedge, or within radius of that edge,
// touches.
bool SphereTouchesSpotCone(const Vector3& centre, float radius, const EnvLightDesc& spot) noexcept {
    const Vector3 v = centre - spot.mWorldTransform.mTrans;
    const float range = spot.mRadius;
    const float distanceSquared = v.LengthSquared();
    const float reach = radius + range;
    if (distanceSquared > reach * reach) {
        return false;
    }
    const float axial = Vector3::Dot(v, Forward(spot));
    // Rounding can push the difference slightly below 0 for a centre on the axis, and the root
    // would then be NaN.
    const float fromAxis = std::sqrt(std::max(distanceSquared - axial * axial, 0.0f));
    const float h = HalfAngle(spot);
    const float s = std::sin(h);
    const float c = std::cos(h);
    // Signed distance from the slanted edge (positive inside) and position along that edge.
    const float t = axial * s - fromAxis * c;
    // The part of e outside 0..range is the overshoot past the edge's ends. With a half angle of
    // 45 degrees, range 10 and a centre 5 along and 7 off the axis, t is -1.41 and e is 8.49, so
    // the overshoot is 0: a radius of 2 touches (2 <= 4), a radius of 1 does not.
    const float e = axial * c + fromAxis * s;
    const float outside = e - std::min(std::max(e, 0.0f), range);
    return t >= 0.0f || outside * outside + t * t <= radius * radius;
}

bool LightsOverlap(const EnvLightDesc& a, const EnvLightDesc& b) noexcept {
    // Tested before the type range check below, so a directional key overlaps even the types that
    // otherwise overlap nothing.
    if (a.mType == eLightEnvType_DirectionalKey || b.mType == eLightEnvType_DirectionalKey) {
        return true;
    }
    // This ordered comparison depends on the enumerators: point and spot must be numbered below
    // the directional key to reach the tests that follow.
    if (a.mType > eLightEnvType_DirectionalKey || b.mType > eLightEnvType_DirectionalKey) {
        return false;
    }
    if (a.mType == eLightEnvType_Point && b.mType == eLightEnvType_Point) {
        const float reach = a.mRadius + b.mRadius;
        return reach * reach >= (a.mWorldTransform.mTrans - b.mWorldTransform.mTrans).LengthSquared();
    }
    if (a.mType == eLightEnvType_Spot && b.mType == eLightEnvType_Spot) {
        return SpotConesOverlap(a, b);
    }
    // Only mixed pairs remain, so one light is the point and the other the spot, whichever way
    // round they came.
    const EnvLightDesc& point = a.mType == eLightEnvType_Point ? a : b;
    const EnvLightDesc& spot = a.mType == eLightEnvType_Point ? b : a;
    return SphereTouchesSpotCone(point.mWorldTransform.mTrans, point.mRadius, spot);
}

bool SpotConesOverlap(const EnvLightDesc& a, const EnvLightDesc& b) noexcept {
    const Vector3& apexA = a.mWorldTransform.mTrans;
    const Vector3& apexB = b.mWorldTransform.mTrans;
    const float reach = a.mRadius + b.mRadius;
    // Cheap rejections: the ranges must meet, and each light's range sphere must touch the other's
    // cone.
    if (reach * reach < (apexA - apexB).LengthSquared() || !SphereTouchesSpotCone(apexA, a.mRadius, b) ||
        !SphereTouchesSpotCone(apexB, b.mRadius, a)) {
        return false;
    }
    const float halfB = HalfAngle(b);
    const Vector3 forwardB = Forward(b);
    const Vector3 d = apexA - apexB;
    const float along = Vector3::Dot(d, forwardB);
    // A's apex already lies in B's cone. The triangle tests cover only B's surface and would miss
    // a narrow A starting inside it.
    if (along >= 0.0f && along * along >= d.LengthSquared() * CosSquared(halfB)) {
        return true;
    }
    // B's base as the octagon around its base circle, fanned to B's apex and base centre.
    const float h = std::tan(halfB) * b.mRadius * kOctagonScale;
    Vector3 octagon[8];
    for (int k = 0; k < 8; ++k) {
        const float theta = static_cast<float>(k) * 0.785398163f;
        octagon[k] =
            apexB + Vector3::RotateByQuaternion({h * std::cos(theta), h * std::sin(theta), b.mRadius},
                                                b.mWorldTransform.mRot);
    }
    const Vector3 baseCentre = apexB + forwardB * b.mRadius;
    const Vector3 axisA = Forward(a);
    const float cosSquaredA = CosSquared(HalfAngle(a));
    for (int k = 0; k < 8; ++k) {
        const Vector3& v0 = octagon[k];
        const Vector3& v1 = octagon[(k + 1) % 8];
        // Each octagon edge forms one triangle of B's slanted side and one of its flat base, 16 in
        // all. A counts as an unbounded cone here; its range was used only in the rejections
        // above.
        if (TriangleTouchesCone(v0, v1, apexB, apexA, axisA, cosSquaredA) ||
            TriangleTouchesCone(v0, v1, baseCentre, apexA, axisA, cosSquaredA)) {
            return true;
        }
    }
    return false;
}

bool PointInCone(const Vector3& point, const Vector3& apex, const Vector3& axis, float cosSquared) noexcept {
    const Vector3 d = point - apex;
    const float a = Vector3::Dot(d, axis);
    // The point is inside when the cosine of its angle to the axis is at least the cone's. The
    // apex itself gives 0 >= 0 and counts as inside. The axis must be of unit length.
    return a >= 0.0f && a * a >= d.LengthSquared() * cosSquared;
}

// Along the segment, (distance along the axis)^2 - cosSquared * (length)^2 is a quadratic g*t*t +
// b*t + c that is non-negative inside the double cone. The function looks for its peak within the
// segment and in front of the apex; callers check end points inside the cone with PointInCone.
bool SegmentTouchesCone(const Vector3& p0, const Vector3& p1, const Vector3& apex, const Vector3& axis,
                        float cosSquared) noexcept {
    const Vector3 u = p1 - p0;
    if (u.LengthSquared() < kDegenerateLengthSquared) {
        return PointInCone(p0, apex, axis, cosSquared);
    }
    const Vector3 w = p0 - apex;
    const float o = Vector3::Dot(w, axis);
    const bool p1Behind = Vector3::Dot(p1 - apex, axis) < 0.0f;
    if (o < 0.0f && p1Behind) {
        return false;
    }
    const float l = Vector3::Dot(u, axis);
    const float g = l * l - cosSquared * Vector3::Dot(u, u);
    // With g >= 0 the quadratic has no interior peak: if it is negative at both ends, it stays
    // negative between them.
    if (g >= 0.0f) {
        return false;
    }
    const float b = 2.0f * (l * o - cosSquared * Vector3::Dot(u, w));
    const float c = o * o - cosSquared * Vector3::Dot(w, w);
    // A negative discriminant means that even the peak stays below 0, so the whole line misses the
    // cone.
    if (b * b - 4.0f * g * c < 0.0f) {
        return false;
    }
    // The deepest point lies at t = -b / (2g), with g < 0.
    if (o >= 0.0f) {
        // The plane through the apex is crossed at t = -o / l. The peak must come before it when
        // p1 is behind and after it when p0 is, or the hit would be on the mirrored cone.
        // Multiplying out gives the same inequality in both cases, because l changes sign while g
        // stays negative.
        if (p1Behind) {
            return b >= 0.0f && 2.0f * g * o <= b * l;
        }
        return b >= 0.0f && b <= -2.0f * g;
    }
    return 2.0f * g * o <= b * l && b <= -2.0f * g;
}

bool TriangleTouchesCone(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& apex,
                         const Vector3& axis, float cosSquared) noexcept {
    // Two corners that coincide leave a segment, and the cross product below would be close to
    // zero.
    if ((p1 - p0).LengthSquared() < kDegenerateLengthSquared) {
        return SegmentTouchesCone(p0, p2, apex, axis, cosSquared);
    }
    if ((p2 - p1).LengthSquared() < kDegenerateLengthSquared) {
        return SegmentTouchesCone(p1, p0, apex, axis, cosSquared);
    }
    if ((p0 - p2).LengthSquared() < kDegenerateLengthSquared) {
        return SegmentTouchesCone(p2, p1, apex, axis, cosSquared);
    }
    if (Vector3::Dot(p0 - apex, axis) < 0.0f && Vector3::Dot(p1 - apex, axis) < 0.0f &&
        Vector3::Dot(p2 - apex, axis) < 0.0f) {
        return false;
    }
    if (PointInCone(p0, apex, axis, cosSquared) || PointInCone(p1, apex, axis, cosSquared) ||
        PointInCone(p2, apex, axis, cosSquared) || SegmentTouchesCone(p0, p1, apex, axis, cosSquared) ||
        SegmentTouchesCone(p1, p2, apex, axis, cosSquared) ||
        SegmentTouchesCone(p2, p0, apex, axis, cosSquared)) {
        return true;
    }
    // The axis may still pierce the triangle's inside.
    const Vector3 n = Vector3::Cross(p1 - p0, p2 - p1);
    const float t = Vector3::Dot(p0 - apex, n) / Vector3::Dot(axis, n);
    return t > 0.0f && Vector3::IsInsideTriangle(apex + axis * t, p0, p1, p2);
}

// The box is aligned with the view axes, so the light's rotation is irrelevant. Bits 4, 2 and 1 of
// the index choose the positive side in x, y and z: corner 5 is +x, -y, +z.
int32_t GetPointLightCorners(Vector3 corners[8], const EnvLightDesc& light, const Matrix4& view) noexcept {
    const Vector3 centre = view.TransformPoint(light.mWorldTransform.mTrans);
    const float r = light.mRadius;
    for (int i = 0; i < 8; ++i) {
        corners[i] = {centre.x + ((i & 4) != 0 ? r : -r), centre.y + ((i & 2) != 0 ? r : -r),
                      centre.z + ((i & 1) != 0 ? r : -r)};
    }
    return 8;
}

int32_t GetSpotLightCorners(Vector3 corners[8], const EnvLightDesc& light, const Matrix4& view) noexcept {
    const Vector3 apex = view.TransformPoint(light.mWorldTransform.mTrans);
    const Vector3 forward = view.TransformUnitDirection(Forward(light));
    const Vector3 side = view.TransformUnitDirection(Side(light));
    const Vector3 up = view.TransformUnitDirection(Up(light));
    const float r = light.mRadius;
    // Near 180 degrees the tangent below explodes: at 170 degrees the base corners would already
    // lie about 16 radii off the axis. A box one radius to each side and one radius forward is
    // used instead.
    if (light.mSpotAngleOuter > kWideSpotAngle) {
        int n = 0;
        for (int front = 0; front < 2; ++front) {
            const Vector3 base = apex + forward * (front != 0 ? r : 0.0f);
            for (int i = 0; i < 4; ++i) {
                corners[n++] = base + side * ((i & 2) != 0 ? r : -r) + up * ((i & 1) != 0 ? r : -r);
            }
        }
        return 8;
    }
    // The four base corners sit on the side and up axes, so they form a square whose inscribed
    // circle is the cone's base. A 90-degree spot of radius 10 has a base radius of 10 and corners
    // 14.14 from the centre.
    const float t = std::tan(light.mSpotAngleOuter * 0.5f) * r * kSqrt2;
    const Vector3 base = apex + forward * r;
    corners[0] = apex;
    corners[1] = base + side * t;
    corners[2] = base - side * t;
    corners[3] = base + up * t;
    corners[4] = base - up * t;
    return 5;
}

void ProjectCornersToScreen(Vector3& min, Vector3& max, const Vector3* corners, int32_t count,
                            const Matrix4& projection, float nearDistance) noexcept {
    // The start values are inverted, so a count of 0 leaves min above max. They also hold min x
    // and y at 1 or less and max at -1 or more, even for lights off screen.
    min = {1.0f, 1.0f, FLT_MAX};
    max = {-1.0f, -1.0f, -FLT_MAX};
    for (int32_t i = 0; i < count; ++i) {
        // Corners nearer than the near distance or behind the camera are pulled to that distance,
        // because a perspective divide there would flip or blow up. The reported depth still uses
        // the unclamped z and can be negative.
        const Vector3 clamped{corners[i].x, corners[i].y, std::min(corners[i].z, -nearDistance)};
        float x = 0.0f;
        float y = 0.0f;
        Project(x, y, clamped, projection);
        const float depth = -corners[i].z;
        min = {std::min(min.x, x), std::min(min.y, y), std::min(min.z, depth)};
        max = {std::max(max.x, x), std::max(max.y, y), std::max(max.z, depth)};
    }
}

void GetLightScreenBounds(Vector3& min, Vector3& max, const EnvLightDesc& light, const Matrix4& view,
                          const Matrix4& projection, float nearDistance) noexcept {
    Vector3 corners[8];
    // Other light types produce no corners and get the inverted start bounds back.
    int32_t count = 0;
    if (light.mType == eLightEnvType_Point) {
        count = GetPointLightCorners(corners, light, view);
    } else if (light.mType == eLightEnvType_Spot) {
        count = GetSpotLightCorners(corners, light, view);
    }
    ProjectCornersToScreen(min, max, corners, count, projection, nearDistance);
}

// Plane normals must have unit length and point into the volume. False proves that the light is
// outside some plane; true may still be returned for a light that misses the volume near a corner.
bool LightReachesPlanes(const float (*planes)[4], uint32_t count, const EnvLightDesc& light) noexcept {
    if (light.mType != eLightEnvType_Point && light.mType != eLightEnvType_Spot) {
        return true;
    }
    const Vector3& centre = light.mWorldTransform.mTrans;
    const float r = light.mRadius;
    // Wider spots are tested by their range sphere alone, as the base disc grows without bound
    // towards 180 degrees.
    const bool cone = light.mType == eLightEnvType_Spot && light.mSpotAngleOuter <= kWideSpotAngle;
    const Vector3 axis = cone ? Forward(light) : Vector3();
    const float baseRadius = cone ? r * std::tan(std::max(light.mSpotAngleOuter, 0.0f) * 0.5f) : 0.0f;
    const Vector3 baseCentre = centre + axis * r;
    for (uint32_t i = 0; i < count; ++i) {
        const Vector3 normal(planes[i][0], planes[i][1], planes[i][2]);
        const float apexDistance = Vector3::Dot(normal, centre) + planes[i][3];
        if (apexDistance < -r) {
            return false;
        }
        // The cone is the hull of its apex and base disc, so it is outside once both are. With
        // normal +x, the apex 2 behind the plane, axis +z and radius 10, a 20-degree spot reaches
        // -2 + 1.76 = -0.24 and is rejected, while a 90-degree one reaches 8 and stays.
        if (cone && apexDistance < 0.0f) {
            // The base rim's farthest point along the normal: the rim leans it by the part of
            // the normal across the axis.
            const float along = Vector3::Dot(normal, axis);
            const float across = std::sqrt(std::max(1.0f - along * along, 0.0f));
            if (Vector3::Dot(normal, baseCentre) + planes[i][3] + baseRadius * across < 0.0f) {
                return false;
            }
        }
    }
    return true;
}

// Gives the terms of (cosine - out[0]) * out[1], which is 0 at the outer angle and 1 at the inner.
// For 90 and 60 degrees they are 0.707 and about 6.29. The 1e-6 gap avoids dividing by 0 when the
// angles are equal or swapped.
void GetSpotFalloff(float out[2], const EnvLightDesc& light) noexcept {
    const float cosOuter = std::cos(light.mSpotAngleOuter * 0.5f);
    const float cosInner = std::cos(light.mSpotAngleInner * 0.5f);
    out[0] = cosOuter;
    out[1] = 1.0f / (std::max(cosInner, cosOuter + 1e-6f) - cosOuter);
}

// Packs the ranking into one integer so that a plain comparison orders by mobility first (bit 31),
// then priority (bits 16 to 27), then brightness (bits 0 to 15).
uint32_t GetLightSortKey(const EnvLightDesc& light) noexcept {
    const uint32_t mobility = light.mMobility != eLightEnvMobility_Static ? 1u : 0u;
    // Priorities -2047 to 2048 map to 0 to 4095, and others saturate. Widening to 64 bits first
    // keeps the addition from overflowing at the top of the int range.
    const int64_t priority = std::clamp<int64_t>(int64_t{light.mPriority} + 2047, 0, 4095);
    const Color& c = light.mColor;
    // The channel weights add up to 255, so white at intensity 1 scores about 255. The cap at
    // 65535 keeps brightness out of the priority bits.
    const float brightness =
        (76.5f * c.r + 150.45f * c.g + 28.05f * c.b) * light.mIntensity * light.mIntensityDimmer;
    // NaN fails both comparisons and ranks as 0.
    const float clamped = brightness > 0.0f ? std::min(brightness, 65535.0f) : 0.0f;
    return (mobility << 31) | (static_cast<uint32_t>(priority) << 16) | static_cast<uint32_t>(clamped);
}

// Projects a square of half-side r placed at the sphere's nearest depth. Coordinates run from 0 to
// 1 across the screen but are not clamped, so the area can exceed 1 for a sphere close to the
// camera.
void GetSphereScreenRect(SphereScreenRect& out, const float sphere[4], float nearDistance,
                         const Matrix4& view, const Matrix4& projection) noexcept {
    const Vector3 c = view.TransformPoint({sphere[0], sphere[1], sphere[2]});
    const float r = sphere[3];
    // Using the absolute z treats a sphere behind the camera like one in front. The near distance
    // takes over when the camera is inside or close to the sphere, and the result is negative, as
    // view space requires.
    const float depth = -std::max(std::fabs(c.z) - r, nearDistance);
    float minX = FLT_MAX;
    float minY = FLT_MAX;
    float maxX = -FLT_MAX;
    float maxY = -FLT_MAX;
    for (int i = 0; i < 4; ++i) {
        float x = 0.0f;
        float y = 0.0f;
        Project(x, y, {c.x + ((i & 2) != 0 ? r : -r), c.y + ((i & 1) != 0 ? r : -r), depth}, projection);
        x = (x + 1.0f) * 0.5f;
        y = (y + 1.0f) * 0.5f;
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    out.mMinX = minX;
    out.mMinY = minY;
    out.mMaxX = maxX;
    out.mMaxY = maxY;
    out.mArea = (maxX - minX) * (maxY - minY);
    out.mNearDepth = depth;
}

float GetSphereScreenArea(const float sphere[4], float nearDistance, const Matrix4& view,
                          const Matrix4& projection) noexcept {
    SphereScreenRect rect;
    GetSphereScreenRect(rect, sphere, nearDistance, view, projection);
    return rect.mArea;
}

// Ramps from 0 to 1 over the tenth above the threshold: with threshold 1, a value of 1 gives 0,
// 1.05 gives 0.5 and 1.1 gives 1. A threshold near zero means no fade and avoids the division.
float GetThresholdFade(float value, float threshold) noexcept {
    if (threshold <= 1e-6f) {
        return 1.0f;
    }
    return std::clamp((value - threshold) / (0.1f * threshold), 0.0f, 1.0f);
}

} // namespace LightVolume

namespace SH9 {

// Adds to the coefficients, so several lights can be summed and the caller must initialise them.
// The direction must be of unit length for the quadratic terms to hold.
void AddDirectionalLightColor(float coefficients[9][4], const Vector3& direction, const float color[4],
                              float wrap) noexcept {
    const float x = direction.x;
    const float y = direction.y;
    const float z = direction.z;
    // Wrap moves weight from the directional bands to the constant one: from wrap 0 to 1, band0
    // goes from 4/17 to 6/17, band1 from 8/17 to 6/17 and band2 from 1 to 0.
    const float band0 = (4.0f / 17.0f) * (1.0f + wrap * 0.5f);
    const float band1 = (12.0f / 17.0f) * (2.0f / 3.0f - wrap / 6.0f);
    const float band2 = 1.0f - wrap;
    for (int channel = 0; channel < 4; ++channel) {
        const float a = color[channel];
        coefficients[0][channel] += a * band0;
        // The linear terms are stored in the order y, z, x; code that reads them as x, y, z has to
        // reorder them.
        coefficients[1][channel] += a * band1 * y;
        coefficients[2][channel] += a * band1 * z;
        coefficients[3][channel] += a * band1 * x;
        coefficients[4][channel] += a * band2 * (15.0f / 17.0f) * x * y;
        coefficients[5][channel] += a * band2 * (15.0f / 17.0f) * y * z;
        coefficients[6][channel] += a * band2 * ((15.0f / 68.0f) * z * z - 5.0f / 68.0f);
        coefficients[7][channel] += a * band2 * (15.0f / 17.0f) * x * z;
        coefficients[8][channel] += a * band2 * (15.0f / 68.0f) * (x * x - y * y);
    }
}

} // namespace SH9
