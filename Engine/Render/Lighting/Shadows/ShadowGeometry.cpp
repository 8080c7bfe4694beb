/*
 * Clips the triangles of a box to find the depths it covers under a rectangle, snaps light-space
 * bounds to texels, and builds the matrices and filter radius for shadow maps and projected
 * textures. ClipBoundsDepthRange drives the clipping: each triangle goes through
 * ClipTrianglesAgainst once per side, and ClipSide decides which corners stay and where the cut
 * edges end. Matrices act on row vectors, so the order of the Multiply calls is the order in which
 * a point meets them. Nothing is kept between calls.
 */
#include "Render/Lighting/Shadows/ShadowGeometry.h"

#include "Core/Math/MathConstants.h"
#include "Core/Math/Quaternion.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr float kClipFloatMax = std::numeric_limits<float>::max();

struct ClipTriangle {
    Vector3 mV[3];
};

// One side of the rectangle: the points with coordinate axis (0 x, 1 y) above (or below) bound
// are inside; a point on the side is outside.
struct ClipSide {
    int32_t mAxis;
    float mBound;
    bool mbAbove;

    float Coordinate(const Vector3& p) const { return mAxis == 0 ? p.x : p.y; }
    bool Inside(const Vector3& p) const { return mbAbove ? Coordinate(p) > mBound : Coordinate(p) < mBound; }
    // The point where the segment from in (inside) to out (outside) meets the side. The two
    // coordinates differ, since one lies strictly on the inside and the other is not.
    Vector3 Cross(const Vector3& in, const Vector3& out) const {
        const float t = (mBound - Coordinate(in)) / (Coordinate(out) - Coordinate(in));
        return in + (out - in) * t;
    }
};

// A triangle clipped by four sides splits into at most 2^4 pieces.
constexpr int32_t kMaxClipTriangles = 16;

// Clips every triangle of in against side into out; returns the count written.
int32_t ClipTrianglesAgainst(const ClipSide& side, const ClipTriangle* in, int32_t count, ClipTriangle* out) {
    // One input triangle can write two, so out needs room for twice count and must not overlap in:
    // a later triangle would be overwritten before it is read.
    int32_t written = 0;
    for (int32_t i = 0; i < count; ++i) {
        const ClipTriangle& t = in[i];
        const bool inside[3] = {side.Inside(t.mV[0]), side.Inside(t.mV[1]), side.Inside(t.mV[2])};
        const int32_t insideCount = int32_t{inside[0]} + int32_t{inside[1]} + int32_t{inside[2]};
        if (insideCount == 0) {
            continue;
        }
        if (insideCount == 3) {
            out[written++] = t;
            continue;
        }
        if (insideCount == 1) {
            // The two outside corners move along their edges to the inside corner.
            const int32_t a = inside[0] ? 0 : (inside[1] ? 1 : 2);
            ClipTriangle clipped = t;
            for (int32_t k = 0; k < 3; ++k) {
                if (k != a) {
                    clipped.mV[k] = side.Cross(t.mV[a], t.mV[k]);
                }
            }
            out[written++] = clipped;
            continue;
        }
        // Two corners inside: the quadrilateral a, b, q, p is split into two triangles.
        const int32_t c = !inside[0] ? 0 : (!inside[1] ? 1 : 2);
        const int32_t a = (c + 1) % 3;
        const int32_t b = (c + 2) % 3;
        const Vector3 p = side.Cross(t.mV[a], t.mV[c]);
        const Vector3 q = side.Cross(t.mV[b], t.mV[c]);
        out[written++] = ClipTriangle{{t.mV[a], t.mV[b], q}};
        out[written++] = ClipTriangle{{t.mV[a], q, p}};
    }
    return written;
}

} // namespace

namespace ShadowGeometry {

void BoxCorners(const Vector3& min, const Vector3& max, Vector3 out[8]) noexcept {
    for (int32_t k = 0; k < 8; ++k) {
        // Corner 5 is binary 101, so it takes max.x, min.y and max.z. kBoxTriangles indexes the
        // corners by this numbering.
        out[k] =
            Vector3((k & 4) != 0 ? max.x : min.x, (k & 2) != 0 ? max.y : min.y, (k & 1) != 0 ? max.z : min.z);
    }
}

} // namespace ShadowGeometry

bool ClipBoundsDepthRange(float& nearDepth, float& farDepth, const Vector2& rectMin, const Vector2& rectMax,
                          const Vector3 corners[8]) noexcept {
    const ClipSide sides[4] = {
        {0, rectMin.x, true},
        {0, rectMax.x, false},
        {1, rectMin.y, true},
        {1, rectMax.y, false},
    };
    // The range starts inverted: if no vertex survives, zMax stays below zMin and the function
    // returns false.
    float zMin = kClipFloatMax;
    float zMax = -kClipFloatMax;
    for (const auto& triangle : ShadowGeometry::kBoxTriangles) {
        ClipTriangle buffers[2][kMaxClipTriangles];
        buffers[0][0] = ClipTriangle{{corners[triangle[0]], corners[triangle[1]], corners[triangle[2]]}};
        int32_t count = 1;
        int32_t current = 0;
        for (const ClipSide& side : sides) {
            // The two buffers swap roles after each side, so current names the one written last. A
            // count of 0 passes through the remaining sides unchanged.
            count = ClipTrianglesAgainst(side, buffers[current], count, buffers[1 - current]);
            current = 1 - current;
        }
        for (int32_t i = 0; i < count; ++i) {
            for (const Vector3& v : buffers[current][i].mV) {
                zMin = std::fmin(zMin, v.z);
                zMax = std::fmax(zMax, v.z);
            }
        }
    }
    // Negating swaps the ends: z from -10 to -2 gives near 2 and far 10.
    nearDepth = -zMax;
    farDepth = -zMin;
    return zMax > zMin;
}

void SnapShadowBoundsToTexels(Vector3& min, Vector3& max, int32_t resolution) noexcept {
    if (resolution <= 0) {
        return;
    }
    const float a = static_cast<float>(resolution);
    // Rounds value down to a multiple of texel when the quotient is a 32-bit integer's worth.
    auto roundDown = [](float value, float texel) {
        const float q = value / texel;
        // The negated test also catches NaN. A flat axis has a texel of 0, so its quotient is
        // infinite or NaN and the value comes back unrounded.
        if (!(q >= -2147483648.0f && q < 2147483648.0f)) {
            return value;
        }
        return std::floor(q) * texel;
    };
    float* lows[3] = {&min.x, &min.y, &min.z};
    float* highs[3] = {&max.x, &max.y, &max.z};
    for (int32_t axis = 0; axis < 3; ++axis) {
        float& lo = *lows[axis];
        float& hi = *highs[axis];
        // With bounds 0 to 8 and a resolution of 4, grow is 1 and the ends become -1 and 9. The
        // texel is then 10 / 4 = 2.5, and rounding down gives -2.5 and 7.5, exactly four texels
        // apart.
        const float grow = (hi - lo) * 0.5f / a;
        lo -= grow;
        hi += grow;
        const float texel = (hi - lo) / a;
        lo = roundDown(lo, texel);
        hi = roundDown(hi, texel);
    }
}

Matrix4 ShadowClipToTexture(float depthBias) noexcept {
    Matrix4 m;
    // The translation is multiplied by the point's w, so the bias is still depthBias after the
    // perspective divide. Clip y of 1 maps to v = 0 and -1 to v = 1.
    m.SetScaleTranslation(Vector3(0.5f, -0.5f, 1.0f), Vector3(0.5f, 0.5f, -depthBias));
    return m;
}

void ShadowTileMatrix(Matrix4& out, const Matrix4& viewProjection, float depthBias, int32_t tileResolution,
                      int32_t border) noexcept {
    out = Matrix4::Multiply(viewProjection, ShadowClipToTexture(depthBias));
    if (border == 0 || tileResolution <= 0) {
        return;
    }
    const float a = static_cast<float>(tileResolution);
    const float b = static_cast<float>(border);
    // For a tile of 256 texels and a border of 4, e is 0.96875 and the offset 0.015625, so
    // coordinates 0 to 1 land on texels 4 to 252. Depth passes through unchanged.
    const float e = (a - 2.0f * b) / a;
    Matrix4 inset;
    inset.SetScaleTranslation(Vector3(e, e, 1.0f), Vector3(b / a, b / a, 0.0f));
    out = Matrix4::Multiply(out, inset);
}

float ShadowFilterRadius(float softness, float surfaceArea, float mapSize) noexcept {
    // The square root turns the area into a length: softness 0.1, area 100 and a map of 1024 give
    // 5.12 texels. A finite radius needs an area above zero.
    return softness * 0.5f * mapSize / std::sqrt(surfaceArea);
}

void ProjectedTextureTransform(float out[6], const ProjectedTextureDesc& desc) noexcept {
    auto translation = [](float u, float v) {
        Matrix4 m;
        m.SetTranslation(Vector3(u, v, 0.0f));
        return m;
    };
    Matrix4 scale;
    scale.SetScale(desc.mScale.x, desc.mScale.y, 1.0f);
    Matrix4 shear;
    // Only the off-diagonal and translation terms are written, so this relies on a default Matrix4
    // being the identity. The translation keeps the pivot line fixed: with shear 0.5 and pivot v
    // 2, a point at y = 2 moves by 1 - 1 = 0 in x.
    shear(1, 0) = desc.mShear.x;
    shear(3, 0) = -desc.mShear.x * desc.mShearPivot.y;
    shear(0, 1) = desc.mShear.y;
    shear(3, 1) = -desc.mShear.y * desc.mShearPivot.x;
    Quaternion half;
    half.SetAxisAngle(Vector3(0.0f, 0.0f, 1.0f), desc.mRotation * kRadiansPerDegree);
    Matrix4 rotation;
    // A NaN length fails this test too, which leaves rotation as constructed.
    if (half.x * half.x + half.y * half.y + half.z * half.z + half.w * half.w >= kZeroLengthSquared) {
        rotation.SetRotation(half);
    }
    Matrix4 m = Matrix4::Multiply(translation(-desc.mScalePivot.x, -desc.mScalePivot.y), scale);
    m = Matrix4::Multiply(m, translation(desc.mScalePivot.x, desc.mScalePivot.y));
    m = Matrix4::Multiply(m, shear);
    m = Matrix4::Multiply(m, translation(-desc.mRotationPivot.x, -desc.mRotationPivot.y));
    m = Matrix4::Multiply(m, rotation);
    m = Matrix4::Multiply(m, translation(desc.mRotationPivot.x, desc.mRotationPivot.y));
    // Added before the final matrix, so the final scale applies to the offset too: offset 1, scale
    // 2 and bias 0.5 move a point by 2.5.
    m(3, 0) += desc.mOffset.x;
    m(3, 1) += desc.mOffset.y;
    Matrix4 final;
    final.SetScaleTranslation(Vector3(desc.mFinalScale.x, desc.mFinalScale.y, 1.0f),
                              Vector3(desc.mFinalBias.x, desc.mFinalBias.y, 0.0f));
    m = Matrix4::Multiply(m, final);
    // A reader of out computes u' = u * out[0] + v * out[2] + out[4] and v' = u * out[1] + v *
    // out[3] + out[5].
    out[0] = m(0, 0);
    out[1] = m(0, 1);
    out[2] = m(1, 0);
    out[3] = m(1, 1);
    out[4] = m(3, 0);
    out[5] = m(3, 1);
}
