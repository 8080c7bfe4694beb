#include "Render/Frame/Culling/K4OcclusionFrame.h"

#include "Core/Math/Float4.h"
#include "Core/Memory/LinearHeap.h"
#include "Core/String.h"
#include "Meta/Types/MaterialDescriptions.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

constexpr float kFloatMax = 3.4028235e38f;

Vector4 Project(const Vector3& p, const Matrix4& m) {
    return Vector4(p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
                   p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
                   p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2),
                   p.x * m(0, 3) + p.y * m(1, 3) + p.z * m(2, 3) + m(3, 3));
}

float PlaneDistance(const Vector4& plane, const Vector3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

// The fixed results: 0 all zero, 1 always visible.
void InitFixedResults(K4OcclusionNode fixed[2]) {
    fixed[0] = K4OcclusionNode();
    fixed[1] = K4OcclusionNode();
    fixed[1].mProjectedSize = 1.0f;
    fixed[1].mFade = 1.0f;
    fixed[1].mState = K4OcclusionNode::eState_Visible;
}

// What a query answers when the heap has no memory for its node: culled.
K4OcclusionNode* CulledFallback() {
    thread_local K4OcclusionNode node;
    node = K4OcclusionNode();
    node.mState = K4OcclusionNode::eState_Culled;
    return &node;
}

// The lanes of a view's plane rows (K4OcclusionView::kLanePlanes).
constexpr int32_t kLanes = 8;

// Bit j set where lane j of the planes (component rows of kLanes lanes)
// has ((x * px + y * py) + z * pz) + w below limit (less: the sphere test) or at most limit (the
// box test): four planes at a time, each lane the scalar expression's operations in its order,
// so the bits are the scalar comparisons'.
template <bool kOrEqual>
[[gnu::always_inline]] inline uint32_t LanesBelow(const float (&lanes)[4][kLanes], const float* px,
                                                  const float* py, const float* pz, float limit,
                                                  float* distances) {
    uint32_t bits = 0;
    for (int32_t g = 0; g < 8; g += 4) {
#if ENGINE_FLOAT4_SSE2
        const __m128 d =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(&lanes[0][g]), _mm_loadu_ps(px + g)),
                                             _mm_mul_ps(_mm_load_ps(&lanes[1][g]), _mm_loadu_ps(py + g))),
                                  _mm_mul_ps(_mm_load_ps(&lanes[2][g]), _mm_loadu_ps(pz + g))),
                       _mm_load_ps(&lanes[3][g]));
        const __m128 l = _mm_set1_ps(limit);
        bits |= static_cast<uint32_t>(_mm_movemask_ps(kOrEqual ? _mm_cmple_ps(d, l) : _mm_cmplt_ps(d, l)))
                << g;
        if (distances != nullptr) {
            _mm_storeu_ps(distances + g, d);
        }
#else
        for (int32_t k = g; k < g + 4; ++k) {
            const float d = lanes[0][k] * px[k] + lanes[1][k] * py[k] + lanes[2][k] * pz[k] + lanes[3][k];
            bits |= (kOrEqual ? d <= limit : d < limit) ? 1u << k : 0u;
            if (distances != nullptr) {
                distances[k] = d;
            }
        }
#endif
    }
    return bits;
}

// Lane by lane a where the sign word is all ones, else b.
[[gnu::always_inline]] inline void SelectLanes(const uint32_t* sign, float a, float b, float* out) {
    const uint32_t wa = std::bit_cast<uint32_t>(a);
    const uint32_t wb = std::bit_cast<uint32_t>(b);
    for (int32_t k = 0; k < kLanes; ++k) {
        out[k] = std::bit_cast<float>((wa & sign[k]) | (wb & ~sign[k]));
    }
}

// The eight corners of the box (min, max) into corners, in the order the box queries give them.
Vector3* ExpandOcclusionBox(const Vector3* box, Vector3 (&corners)[8]) {
    for (int32_t k = 0; k < 8; ++k) {
        corners[k] =
            Vector3(box[(k & 1) != 0 ? 1 : 0].x, box[(k & 2) != 0 ? 1 : 0].y, box[(k & 4) != 0 ? 1 : 0].z);
    }
    return corners;
}

// The header, the sphere and the widest body (the box's corners): the record a culling pass
// walks over stays small.
static_assert(sizeof(K4OcclusionQuery) == 24 + sizeof(Sphere) + 8 * sizeof(Vector3));

} // namespace

void K4OcclusionViewDesc::Init() {
    *this = K4OcclusionViewDesc();
}

void K4OcclusionViewDesc::SetFrustumPlanes() {
    static constexpr float kClipPlanes[6][4] = {
        {0.0f, 0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 1.0f},  {-1.0f, 0.0f, 0.0f, 1.0f},
        {0.0f, 1.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f, 1.0f},
    };
    const Matrix4& m = mViewProjection;
    for (int32_t j = 0; j < 6; ++j) {
        const float* p = kClipPlanes[j];
        float out[4];
        for (int32_t i = 0; i < 4; ++i) {
            out[i] = p[0] * m(i, 0) + p[1] * m(i, 1) + p[2] * m(i, 2) + p[3] * m(i, 3);
        }
        const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        // A degenerate projection leaves the plane unscaled rather than dividing by zero.
        const float scale = length > 0.0f ? 1.0f / length : 1.0f;
        mPlanes[j] = Vector4(out[0] * scale, out[1] * scale, out[2] * scale, out[3] * scale);
    }
    mPlaneCount = 6;
}

void K4OcclusionQuery::SetName(const char* name, int32_t length) {
    mpName = name;
    mNameLength = name != nullptr && length > 0 ? length : 0;
}

void K4OcclusionQuery::SetName(const char* name) {
    SetName(name, name != nullptr ? static_cast<int32_t>(std::strlen(name)) : 0);
}

void K4OcclusionQuery::SetName(const String& name) {
    SetName(name.c_str(), static_cast<int32_t>(name.length()));
}

void K4OcclusionQuery::SetName(uint64_t value) {
    thread_local char ring[16][24];
    thread_local uint32_t next = 0;
    char* text = ring[next++ % 16];
    const int written = std::snprintf(text, sizeof ring[0], "%" PRIu64, value);
    SetName(text, written > 0 ? written : 0);
}

K4OcclusionView::K4OcclusionView(LinearHeap& heap, const K4OcclusionViewDesc& desc, float stamp)
    : mpHeap(&heap), mDesc(desc), mInverseView(desc.mViewMatrix.Inverse()), mOccluderStamp(stamp) {
    InitFixedResults(mFixed);
    for (int32_t j = 0; j < desc.mPlaneCount; ++j) {
        const Vector4& plane = desc.mPlanes[j];
        mbFinitePlanes = mbFinitePlanes && std::isfinite(plane.x) && std::isfinite(plane.y) &&
                         std::isfinite(plane.z) && std::isfinite(plane.w);
    }
    static_assert(kLanePlanes == kLanes);
    mbLanes = desc.mPlaneCount >= 0 && desc.mPlaneCount <= kLanePlanes;
    for (int32_t j = 0; j < kLanePlanes; ++j) {
        const bool used = mbLanes && j < desc.mPlaneCount;
        const Vector4 plane = used ? desc.mPlanes[j] : Vector4(0.0f, 0.0f, 0.0f, 1.0f);
        mPlaneLanes[0][j] = plane.x;
        mPlaneLanes[1][j] = plane.y;
        mPlaneLanes[2][j] = plane.z;
        mPlaneLanes[3][j] = plane.w;
        mPlaneSigns[0][j] = plane.x >= 0.0f ? ~0u : 0u;
        mPlaneSigns[1][j] = plane.y >= 0.0f ? ~0u : 0u;
        mPlaneSigns[2][j] = plane.z >= 0.0f ? ~0u : 0u;
    }
    const float s = -(desc.mNearDistance + 0.1f);
    mNearPoint =
        Vector3(mInverseView(3, 0) + s * mInverseView(2, 0), mInverseView(3, 1) + s * mInverseView(2, 1),
                mInverseView(3, 2) + s * mInverseView(2, 2));
}

bool K4OcclusionView::TestBounds(K4OcclusionNode& result, const K4OcclusionQuery& query, const Sphere& sphere,
                                 const Vector3* corners) const {
    return TestBoundsOf(result, query, sphere, corners, nullptr);
}

bool K4OcclusionView::TestAxisBoxBounds(K4OcclusionNode& result, const K4OcclusionQuery& query,
                                        const Sphere& sphere, const Vector3& min, const Vector3& max) const {
    const Vector3 box[2] = {min, max};
    return TestBoundsOf(result, query, sphere, nullptr, box);
}

// The rectangle (normalised screen coordinates), depth and projected size of the sphere of
// radius r at view-space centre v, as a square at its nearest depth d.
[[gnu::always_inline]] inline void K4OcclusionView::ProjectSphere(K4OcclusionNode& result, const Vector3& v,
                                                                  float r, float d) const {
    // The projected square of the sphere at its nearest depth. Its corners differ from the
    // centre only in x and y, so their clip positions are the centre's plus multiples of the
    // projection's first two rows.
    const Matrix4& p = mDesc.mProjectionMatrix;
    const Vector4 centre = Project(Vector3(v.x, v.y, -d), p);
    const Vector4 dx(r * p(0, 0), r * p(0, 1), r * p(0, 2), r * p(0, 3));
    const Vector4 dy(r * p(1, 0), r * p(1, 1), r * p(1, 2), r * p(1, 3));
    float minX = kFloatMax, minY = kFloatMax, maxX = -kFloatMax, maxY = -kFloatMax;
    if (dx.w == 0.0f && dy.w == 0.0f && centre.w > 0.0f) {
        // A perspective or orthographic projection: one w for the four corners. Scaling by a
        // positive 1 / w keeps the order, so the extremes of the quotients are the extremes of
        // the numerators scaled: one division instead of eight. And as rounding keeps the order
        // of sums, the extreme numerators are those of the corners whose steps both point the
        // same way: the centre's coordinate minus (or plus) both steps' magnitudes, exactly
        // what the walk over the four corners would find. A bound that no corner brings below
        // (above) the rectangle's start value, as with NaN or infinity, is left at it: then no
        // corner was taken, as in the walk.
        const float lowX = (centre.x - std::fabs(dx.x)) - std::fabs(dy.x);
        const float lowY = (centre.y - std::fabs(dx.y)) - std::fabs(dy.y);
        const float highX = (centre.x + std::fabs(dx.x)) + std::fabs(dy.x);
        const float highY = (centre.y + std::fabs(dx.y)) + std::fabs(dy.y);
        const bool taken = lowX < kFloatMax && lowY < kFloatMax && highX > -kFloatMax && highY > -kFloatMax;
        if (taken) {
            const float inverseW = 1.0f / centre.w;
            minX = lowX * inverseW;
            minY = lowY * inverseW;
            maxX = highX * inverseW;
            maxY = highY * inverseW;
        }
    } else {
        for (int32_t k = 0; k < 4; ++k) {
            const float sx = (k & 2) != 0 ? 1.0f : -1.0f;
            const float sy = (k & 1) != 0 ? 1.0f : -1.0f;
            const float w = centre.w + sx * dx.w + sy * dy.w;
            const float x = (centre.x + sx * dx.x + sy * dy.x) / w;
            const float y = (centre.y + sx * dx.y + sy * dy.y) / w;
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        }
    }
    result.mRectMin[0] = minX;
    result.mRectMin[1] = minY;
    result.mRectMax[0] = maxX;
    result.mRectMax[1] = maxY;
    result.mDepth = mDesc.mbOrthographic ? 1.0f / centre.z : centre.w;
    // The normalised screen spans 2 x 2.
    const float size = (maxY - minY) * (maxX - minX) * 0.25f;
    result.mProjectedSize = size;
}

// Whether the sphere at c of radius r lies wholly outside one of the view's planes (below -r).
[[gnu::always_inline]] inline bool K4OcclusionView::SphereOutsidePlanes(const Vector3& c, float r,
                                                                        uint32_t usedLanes) const {
    if (mbLanes) {
        const float cx[kLanePlanes] = {c.x, c.x, c.x, c.x, c.x, c.x, c.x, c.x};
        const float cy[kLanePlanes] = {c.y, c.y, c.y, c.y, c.y, c.y, c.y, c.y};
        const float cz[kLanePlanes] = {c.z, c.z, c.z, c.z, c.z, c.z, c.z, c.z};
        return (LanesBelow<false>(mPlaneLanes, cx, cy, cz, -r, nullptr) & usedLanes) != 0;
    }
    for (int32_t j = 0; j < mDesc.mPlaneCount; ++j) {
        if (PlaneDistance(mDesc.mPlanes[j], c) < -r) {
            return true;
        }
    }
    return false;
}

// The finite box (min, max) against the view's planes by each plane's nearest and farthest
// corner. A corner's distance is ((px * x + py * y) + pz * z) + w, every step rounded, and each
// step's rounding keeps the order of its inputs: the corner taking the lesser (greater)
// coordinate on each axis where the plane's factor is positive, the greater (lesser) where it
// is negative, has the least (greatest) distance of the eight exactly as the eight would be
// computed. All outside is the greatest at or below 0; some outside the least. True when the
// box lies wholly outside a plane; partial gets the planes that cut it, before that one, and
// fade is lowered for those the query fades by (radius r).
[[gnu::always_inline]] inline bool K4OcclusionView::BoxOutsideLanes(const K4OcclusionQuery& query,
                                                                    const Vector3* box, float r,
                                                                    uint32_t usedLanes, float& fade,
                                                                    uint32_t& partial) const {
    // Each lane's nearest and farthest corner, picked by the signs of its plane, and all
    // planes' distances four at a time. The first plane with the farthest corner outside ends
    // the test: the planes before it say which cut the box and lower the fade, in order, as the
    // walk over the planes does.
    const Vector3& lo = box[0];
    const Vector3& hi = box[1];
    float nx[kLanePlanes], ny[kLanePlanes], nz[kLanePlanes];
    float fx[kLanePlanes], fy[kLanePlanes], fz[kLanePlanes];
    SelectLanes(mPlaneSigns[0], lo.x, hi.x, nx);
    SelectLanes(mPlaneSigns[1], lo.y, hi.y, ny);
    SelectLanes(mPlaneSigns[2], lo.z, hi.z, nz);
    SelectLanes(mPlaneSigns[0], hi.x, lo.x, fx);
    SelectLanes(mPlaneSigns[1], hi.y, lo.y, fy);
    SelectLanes(mPlaneSigns[2], hi.z, lo.z, fz);
    float nearest[kLanePlanes];
    const uint32_t outside = LanesBelow<true>(mPlaneLanes, fx, fy, fz, 0.0f, nullptr) & usedLanes;
    const uint32_t cut = LanesBelow<true>(mPlaneLanes, nx, ny, nz, 0.0f, nearest) & usedLanes;
    const uint32_t before = outside != 0 ? (1u << std::countr_zero(outside)) - 1u : usedLanes;
    partial = cut & before;
    if (r > 0.0f) {
        for (uint32_t fading = partial & query.mFadePlanes; fading != 0; fading &= fading - 1) {
            const int32_t j = std::countr_zero(fading);
            fade = std::min(fade, std::max(0.0f, 1.0f + 2.0f * std::min(r, nearest[j]) / r));
        }
    }
    return outside != 0;
}

// BoxOutsideLanes one plane at a time, for a description with more planes than the lanes hold.
[[gnu::always_inline]] inline bool K4OcclusionView::BoxOutsidePlanes(const K4OcclusionQuery& query,
                                                                     const Vector3* box, float r, float& fade,
                                                                     uint32_t& partial) const {
    const Vector3& lo = box[0];
    const Vector3& hi = box[1];
    for (int32_t j = 0; j < mDesc.mPlaneCount; ++j) {
        const Vector4& plane = mDesc.mPlanes[j];
        const bool px = plane.x >= 0.0f;
        const bool py = plane.y >= 0.0f;
        const bool pz = plane.z >= 0.0f;
        const float nearest = plane.x * (px ? lo.x : hi.x) + plane.y * (py ? lo.y : hi.y) +
                              plane.z * (pz ? lo.z : hi.z) + plane.w;
        const float farthest = plane.x * (px ? hi.x : lo.x) + plane.y * (py ? hi.y : lo.y) +
                               plane.z * (pz ? hi.z : lo.z) + plane.w;
        if (farthest <= 0.0f) {
            return true;
        }
        if (nearest <= 0.0f) {
            partial |= 1u << j;
            if ((query.mFadePlanes & (1u << j)) != 0 && r > 0.0f) {
                fade = std::min(fade, std::max(0.0f, 1.0f + 2.0f * std::min(r, nearest) / r));
            }
        }
    }
    return false;
}

// The eight corners against the view's planes (unless the box test did them already), then
// against the query's distance. True when all eight lie outside one plane or beyond the
// distance; partial and fade as BoxOutsideLanes.
[[gnu::always_inline]] inline bool K4OcclusionView::CornersOutside(const K4OcclusionQuery& query,
                                                                   const Vector3* corners, float r,
                                                                   bool planesDone, float& fade,
                                                                   uint32_t& partial) const {
    // The corners by coordinate, so that each plane's eight distances are computed side by
    // side (the same sums, in the same order, as one corner at a time).
    float xs[8], ys[8], zs[8];
    for (int32_t k = 0; k < 8; ++k) {
        xs[k] = corners[k].x;
        ys[k] = corners[k].y;
        zs[k] = corners[k].z;
    }
    for (int32_t j = 0; j < (planesDone ? 0 : mDesc.mPlaneCount); ++j) {
        const Vector4& plane = mDesc.mPlanes[j];
        float distances[8];
        for (int32_t k = 0; k < 8; ++k) {
            distances[k] = plane.x * xs[k] + plane.y * ys[k] + plane.z * zs[k] + plane.w;
        }
        int32_t outside = 0;
        for (int32_t k = 0; k < 8; ++k) {
            outside += distances[k] <= 0.0f ? 1 : 0;
        }
        if (outside == 8) {
            return true;
        }
        if (outside > 0) {
            partial |= 1u << j;
            if ((query.mFadePlanes & (1u << j)) != 0 && r > 0.0f) {
                // The deepest corner, looked for only where a fade asks for it.
                float deepest = r;
                for (int32_t k = 0; k < 8; ++k) {
                    deepest = std::min(deepest, distances[k]);
                }
                fade = std::min(fade, std::max(0.0f, 1.0f + 2.0f * deepest / r));
            }
        }
    }
    if (query.mMaxDistance >= 0.0f) {
        bool allBeyond = true;
        for (int32_t k = 0; k < 8 && allBeyond; ++k) {
            allBeyond = -mDesc.mViewMatrix.TransformPoint(corners[k]).z >= query.mMaxDistance;
        }
        if (allBeyond) {
            return true;
        }
    }
    return false;
}

bool K4OcclusionView::TestBoundsOf(K4OcclusionNode& result, const K4OcclusionQuery& query,
                                   const Sphere& sphere, const Vector3* corners, const Vector3* box) const {
    const Vector3& c = sphere.mCenter;
    const float r = sphere.mRadius;
    const Vector3 v = mDesc.mViewMatrix.TransformPoint(c);
    float d = std::fabs(v.z) - r;
    if (d < mDesc.mNearDistance) {
        d = mDesc.mNearDistance;
    }
    ProjectSphere(result, v, r, d);
    const float size = result.mProjectedSize;
    result.mFade = 0.0f;
    result.mPartialPlanes = 0;

    const float threshold = mDesc.mSizeThreshold * query.mWeight;
    if (size < threshold) {
        return false;
    }
    const float maxDistance = query.mMaxDistance;
    const bool inRange = !(maxDistance >= 0.0f && maxDistance <= d - r);
    // The fade rises from 0 at the threshold to 1 at 1.1 times it.
    float fade = threshold > 1e-6f ? std::clamp((size - threshold) / (0.1f * threshold), 0.0f, 1.0f) : 1.0f;
    const uint32_t usedLanes = mbLanes ? (1u << mDesc.mPlaneCount) - 1u : 0u;
    if (SphereOutsidePlanes(c, r, usedLanes)) {
        result.mFade = fade;
        return false;
    }
    if (box == nullptr && corners == nullptr) {
        // A sphere alone, inside every plane: its range decides (the box steps below have
        // nothing to test, and their corner storage is not worth clearing).
        result.mFade = fade;
        return inRange;
    }
    uint32_t partial = 0;
    // A box's corners in the order the box queries give them, for the steps that need each.
    Vector3 boxCorners[8];
    bool planesDone = false;
    if (box != nullptr && inRange) {
        // Bounds or planes that are not finite (a product may be NaN) go through the corners.
        const Vector3& lo = box[0];
        const Vector3& hi = box[1];
        const bool finite = mbFinitePlanes && std::isfinite(lo.x) && std::isfinite(lo.y) &&
                            std::isfinite(lo.z) && std::isfinite(hi.x) && std::isfinite(hi.y) &&
                            std::isfinite(hi.z);
        if (!finite) {
            corners = ExpandOcclusionBox(box, boxCorners);
        } else {
            planesDone = true;
            const bool outside = mbLanes ? BoxOutsideLanes(query, box, r, usedLanes, fade, partial)
                                         : BoxOutsidePlanes(query, box, r, fade, partial);
            if (outside) {
                result.mFade = fade;
                result.mPartialPlanes = partial;
                return false;
            }
            if (maxDistance >= 0.0f) {
                corners = ExpandOcclusionBox(box, boxCorners);
            }
        }
    }
    if (corners != nullptr && inRange && CornersOutside(query, corners, r, planesDone, fade, partial)) {
        result.mFade = fade;
        result.mPartialPlanes = partial;
        return false;
    }
    result.mFade = fade;
    result.mPartialPlanes = partial;
    return inRange;
}

const char* K4OcclusionView::CopyName(const K4OcclusionQuery& query) {
    if (query.mpName == nullptr || query.mNameLength <= 0) {
        return nullptr;
    }
    const auto length = static_cast<uint64_t>(query.mNameLength);
    auto* copy = static_cast<char*>(mpHeap->Alloc(length + 1, 1));
    if (copy != nullptr) {
        std::memcpy(copy, query.mpName, length);
        copy[length] = '\0';
    }
    return copy;
}

K4OcclusionNode* K4OcclusionView::AddVisibleNode(const K4OcclusionQuery& query, const K4OcclusionNode& result,
                                                 int32_t kind) {
    void* memory = mpHeap->Alloc(sizeof(K4OcclusionNode), 8);
    if (memory == nullptr) {
        return CulledFallback();
    }
    auto* node = new (memory) K4OcclusionNode(result);
    node->mpName = CopyName(query);
    node->mKind = kind;
    // No view here has children: a visible result is final when made.
    node->mState = K4OcclusionNode::eState_Visible;
    node->mpNext = mpFirstResult;
    mpFirstResult = node;
    ++mResultCount;
    return node;
}

K4OcclusionNode* K4OcclusionView::MakeCulledNode(const K4OcclusionQuery& query,
                                                 const K4OcclusionNode& result) {
    void* memory = mpHeap->Alloc(sizeof(K4OcclusionNode), 8);
    if (memory == nullptr) {
        return CulledFallback();
    }
    auto* node = new (memory) K4OcclusionNode();
    node->mpName = CopyName(query);
    node->mKind = K4OcclusionNode::eKind_Culled;
    node->mProjectedSize = result.mProjectedSize;
    node->mFade = result.mFade;
    node->mState = K4OcclusionNode::eState_Culled;
    return node;
}

K4OcclusionFrame* K4OcclusionFrame::Create(LinearHeap& heap, float stamp) {
    return heap.NewObject<K4OcclusionFrame>(heap, stamp);
}

K4OcclusionView* K4OcclusionFrame::AddView(const K4OcclusionViewDesc& desc) {
    // Views and nodes sit on the heap without destructor records.
    static_assert(std::is_trivially_destructible_v<K4OcclusionView>);
    static_assert(std::is_trivially_destructible_v<K4OcclusionNode>);
    void* memory = mpHeap->Alloc(sizeof(K4OcclusionView), 16);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* view = new (memory) K4OcclusionView(*mpHeap, desc, mStamp);
    view->mpNextSibling = mpFirstView;
    mpFirstView = view;
    return view;
}

K4OcclusionNode* K4OcclusionFrame::Finish(K4OcclusionView& view, const K4OcclusionQuery& query,
                                          const K4OcclusionNode& result, bool visible, int32_t kind) {
    return visible ? view.AddVisibleNode(query, result, kind) : view.MakeCulledNode(query, result);
}

K4OcclusionNode* K4OcclusionFrame::AddSphereQuery(K4OcclusionView& view, const K4OcclusionQuery& query) {
    K4OcclusionNode result;
    const bool visible = view.TestBounds(result, query, query.mSphere, nullptr);
    return Finish(view, query, result, visible, K4OcclusionNode::eKind_Bounds);
}

K4OcclusionNode* K4OcclusionFrame::AddVisibleSphereQuery(K4OcclusionView& view,
                                                         const K4OcclusionQuery& query) {
    K4OcclusionNode result;
    if (!view.TestBounds(result, query, query.mSphere, nullptr)) {
        return nullptr;
    }
    return view.AddVisibleNode(query, result, K4OcclusionNode::eKind_Bounds);
}

K4OcclusionNode* K4OcclusionFrame::AddBoxQuery(K4OcclusionView& view, const K4OcclusionQuery& query) {
    K4OcclusionNode result;
    const bool visible = view.TestBounds(result, query, query.mSphere, query.mBody.mCorners);
    return Finish(view, query, result, visible, K4OcclusionNode::eKind_Bounds);
}

K4OcclusionNode* K4OcclusionFrame::AddAxisBoxQuery(K4OcclusionView& view, const K4OcclusionQuery& query) {
    K4OcclusionNode result;
    const bool visible = view.TestAxisBoxBounds(result, query, query.mSphere, query.mBody.mAxisBox.mMin,
                                                query.mBody.mAxisBox.mMax);
    return Finish(view, query, result, visible, K4OcclusionNode::eKind_Bounds);
}

K4OcclusionNode* K4OcclusionFrame::AddMeshQuery(K4OcclusionView& view, const K4OcclusionQuery& query) {
    if (query.mBody.mMesh.mpMeshData == nullptr) {
        return view.MakeCulledNode(query, K4OcclusionNode());
    }
    const K4OcclusionMeshData& mesh = *query.mBody.mMesh.mpMeshData;
    const Matrix4& objectMatrix = query.mBody.mMesh.mObjectMatrix;
    const Sphere sphere(objectMatrix.TransformPoint(mesh.mBoundingSphere.mCenter),
                        mesh.mBoundingSphere.mRadius);
    Vector3 corners[8];
    const BoundingBox& box = mesh.mBoundingBox;
    for (int32_t k = 0; k < 8; ++k) {
        const Vector3 local((k & 1) != 0 ? box.mMax.x : box.mMin.x, (k & 2) != 0 ? box.mMax.y : box.mMin.y,
                            (k & 4) != 0 ? box.mMax.z : box.mMin.z);
        corners[k] = objectMatrix.TransformPoint(local);
    }
    K4OcclusionNode result;
    const bool visible = view.TestBounds(result, query, sphere, corners);
    K4OcclusionNode* node = Finish(view, query, result, visible, K4OcclusionNode::eKind_Mesh);
    if (visible) {
        node->mpMeshData = query.mBody.mMesh.mpMeshData;
        view.mOccluderStamp += 1.0f;
    }
    return node;
}

K4OcclusionNode* K4OcclusionFrame::AddConeQuery(K4OcclusionView& view, const K4OcclusionQuery& query) {
    const Matrix4& m = query.mBody.mCone.mConeMatrix;
    const Vector3 apex(m(3, 0), m(3, 1), m(3, 2));
    const Vector3 direction(m(2, 0), m(2, 1), m(2, 2));
    Sphere sphere;
    Sphere::FromCone(sphere, apex, direction, query.mBody.mCone.mConeLength, query.mBody.mCone.mConeAngle);
    K4OcclusionNode result;
    const bool visible = view.TestBounds(result, query, sphere, nullptr);
    return Finish(view, query, result, visible, K4OcclusionNode::eKind_Cone);
}

void K4OcclusionFrame::RetireViews() {
    for (K4OcclusionView* view = mpFirstView; view != nullptr;) {
        K4OcclusionView* next = view->mpNextSibling;
        view->mpNextSibling = mpFirstRetired;
        mpFirstRetired = view;
        view = next;
    }
    mpFirstView = nullptr;
}
