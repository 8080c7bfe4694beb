// View culling against a camera at the origin looking down -z (90 degree field of view, aspect
// 1, near 1, far 100): there a sphere of radius r whose centre is z in front covers
// (r / (z - r))^2 of the screen. The size threshold and its fade, the planes, the distance
// limit, the box pass with its partial planes and near-plane fade, a camera inside the sphere,
// the fixed results, mesh and cone queries, names, and the views' lists.
#include "Render/Frame/Culling/K4OcclusionFrame.h"

#include "Core/Math/Quaternion.h"
#include "Core/Memory/LinearHeap.h"
#include "Meta/Types/MaterialDescriptions.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace k4_occlusion_frame_test {

constexpr float kHalfPi = 1.5707963f;

K4OcclusionViewDesc CameraDesc(float threshold) {
    K4OcclusionViewDesc desc;
    desc.Init();
    desc.mProjectionMatrix.SetPerspectiveFovRH(kHalfPi, 1.0f, 1.0f, 100.0f);
    desc.mViewProjection = Matrix4::Multiply(desc.mViewMatrix, desc.mProjectionMatrix);
    desc.mNearDistance = 1.0f;
    desc.mSizeThreshold = threshold;
    desc.SetFrustumPlanes();
    return desc;
}

K4OcclusionQuery SphereQuery(const Vector3& centre, float radius) {
    K4OcclusionQuery query;
    query.mSphere = Sphere(centre, radius);
    return query;
}

// The box of min .. max with a sphere of its own choosing.
K4OcclusionQuery BoxQuery(const Vector3& min, const Vector3& max, const Sphere& sphere) {
    K4OcclusionQuery query;
    query.mSphere = sphere;
    for (int k = 0; k < 8; ++k) {
        query.mBody.mCorners[k] =
            Vector3((k & 1) ? max.x : min.x, (k & 2) ? max.y : min.y, (k & 4) ? max.z : min.z);
    }
    return query;
}

class K4OcclusionFrameTest : public ::testing::Test {
protected:
    K4OcclusionView& View(float threshold) { return *mpFrame->AddView(CameraDesc(threshold)); }

    LinearHeap mHeap{0x4000};
    K4OcclusionFrame* mpFrame = K4OcclusionFrame::Create(mHeap, 12.5f);
};

TEST_F(K4OcclusionFrameTest, FrustumPlanesOfTheCamera) {
    const K4OcclusionViewDesc desc = CameraDesc(0.0f);
    ASSERT_EQ(6, desc.mPlaneCount);
    const float h = std::sqrt(0.5f);
    const Vector4 expected[6] = {{0, 0, -1, -1}, {h, 0, -h, 0},  {-h, 0, -h, 0},
                                 {0, h, -h, 0},  {0, -h, -h, 0}, {0, 0, 1, 100}};
    for (int j = 0; j < 6; ++j) {
        EXPECT_NEAR(expected[j].x, desc.mPlanes[j].x, 1e-5f) << j;
        EXPECT_NEAR(expected[j].y, desc.mPlanes[j].y, 1e-5f) << j;
        EXPECT_NEAR(expected[j].z, desc.mPlanes[j].z, 1e-5f) << j;
        EXPECT_NEAR(expected[j].w, desc.mPlanes[j].w, 1e-3f) << j;
    }
}

// Spheres of radius 1 on the axis: the size test with its fade, the distance limit, a sphere
// outside a plane (culled with the size fade), weight 0.
TEST_F(K4OcclusionFrameTest, SphereCases) {
    // Centre 11 in front: d = 10, size (1 / 10)^2.
    K4OcclusionNode probe;
    View(0.0f).TestBounds(probe, SphereQuery({0, 0, -11}, 1), Sphere({0, 0, -11}, 1), nullptr);
    const float size = probe.mProjectedSize;
    EXPECT_NEAR(0.01f, size, 1e-6f);
    EXPECT_NEAR(10.0f, probe.mDepth, 1e-4f) << "clip w of the nearest point";

    struct Case {
        const char* mName;
        float mThreshold;
        Vector3 mCentre;
        float mWeight;
        float mMaxDistance;
        bool mVisible;
        float mFade;
    };
    const Case cases[] = {
        {"at the threshold: kept, fade 0", size, {0, 0, -11}, 1.0f, -1.0f, true, 0.0f},
        {"just below the threshold: culled", size * 1.001f, {0, 0, -11}, 1.0f, -1.0f, false, 0.0f},
        {"1.1 times the threshold: fade 1", size / 1.1f, {0, 0, -11}, 1.0f, -1.0f, true, 1.0f},
        {"halfway: fade 0.5", size / 1.05f, {0, 0, -11}, 1.0f, -1.0f, true, 0.5f},
        {"weight 0 passes any size with fade 1", 0.5f, {0, 0, -11}, 0.0f, -1.0f, true, 1.0f},
        {"no limit with -1", 0.0f, {0, 0, -90}, 1.0f, -1.0f, true, 1.0f},
        {"d - r = 9.5 is in range of 10", 0.0f, {0, 0, -11.5f}, 1.0f, 10.0f, true, 1.0f},
        {"d - r = 10.5 is out of range of 10", 0.0f, {0, 0, -12.5f}, 1.0f, 10.0f, false, 1.0f},
        {"outside the right plane: culled with the size fade",
         0.001f,
         {50, 0, -10},
         1.0f,
         -1.0f,
         false,
         1.0f},
        // d = 9 there, so the size is (1 / 9)^2 = 1/81; 1.025 times the threshold fades 0.25.
        {"outside the right plane: culled with a partial size fade",
         (1.0f / 81.0f) / 1.025f,
         {50, 0, -10},
         1.0f,
         -1.0f,
         false,
         0.25f},
        {"behind the camera", 0.0f, {0, 0, 5}, 1.0f, -1.0f, false, 1.0f},
    };
    for (const Case& c : cases) {
        K4OcclusionView& view = View(c.mThreshold);
        K4OcclusionQuery query = SphereQuery(c.mCentre, 1.0f);
        query.mWeight = c.mWeight;
        query.mMaxDistance = c.mMaxDistance;
        const K4OcclusionNode* node = K4OcclusionFrame::AddSphereQuery(view, query);
        ASSERT_NE(nullptr, node) << c.mName;
        EXPECT_EQ(c.mVisible, K4OcclusionFrame::IsVisible(node)) << c.mName;
        EXPECT_EQ(c.mVisible, K4OcclusionFrame::IsQueryNode(node)) << c.mName;
        EXPECT_NEAR(c.mFade, node->mFade, 1e-3f) << c.mName;
        EXPECT_EQ(c.mVisible ? K4OcclusionNode::eKind_Bounds : K4OcclusionNode::eKind_Culled, node->mKind)
            << c.mName;
        EXPECT_EQ(c.mVisible ? 1 : 0, view.GetResultCount())
            << "only visible results are counted: " << c.mName;
        EXPECT_EQ(c.mVisible ? node : nullptr, view.GetFirstResult()) << c.mName;
        // Asked for visible results only: the same result, or none at all, nothing on the heap.
        K4OcclusionView& other = View(c.mThreshold);
        const uint64_t used = mHeap.GetBytesLeft();
        const K4OcclusionNode* visible = K4OcclusionFrame::AddVisibleSphereQuery(other, query);
        ASSERT_EQ(c.mVisible, visible != nullptr) << c.mName;
        EXPECT_EQ(c.mVisible ? 1 : 0, other.GetResultCount()) << c.mName;
        if (visible != nullptr) {
            EXPECT_TRUE(K4OcclusionFrame::IsVisible(visible)) << c.mName;
            EXPECT_EQ(visible, other.GetFirstResult()) << c.mName;
            EXPECT_EQ(node->mFade, visible->mFade) << c.mName;
            EXPECT_EQ(node->mProjectedSize, visible->mProjectedSize) << c.mName;
            EXPECT_EQ(node->mDepth, visible->mDepth) << c.mName;
            EXPECT_EQ(node->mKind, visible->mKind) << c.mName;
        } else {
            EXPECT_EQ(used, mHeap.GetBytesLeft()) << c.mName;
        }
    }
}

// The box pass: all corners outside one plane culls though the sphere reaches in; a box across
// the near plane fades by its deepest corner when the near plane is asked to fade, and stays
// visible; the box distance limit takes the corners' depths.
TEST_F(K4OcclusionFrameTest, BoxCases) {
    K4OcclusionView& view = View(0.0f);
    // Right of the right plane (x <= -z) at every corner; the sphere of radius 2 reaches in.
    const K4OcclusionQuery outside =
        BoxQuery({10.5f, -0.5f, -10}, {12, 0.5f, -9}, Sphere({11.25f, 0, -9.5f}, 2));
    EXPECT_TRUE(K4OcclusionFrame::IsVisible(K4OcclusionFrame::AddSphereQuery(view, outside)))
        << "the sphere alone reaches the frustum";
    const K4OcclusionNode* culled = K4OcclusionFrame::AddBoxQuery(view, outside);
    EXPECT_FALSE(K4OcclusionFrame::IsVisible(culled));

    // Across the near plane (z <= -1): the deepest corner (z = 0) lies 1 = r / 2 behind it.
    K4OcclusionQuery near = BoxQuery({-0.5f, -0.5f, -3}, {0.5f, 0.5f, 0}, Sphere({0, 0, -2}, 2));
    near.mFadePlanes = 1;
    const K4OcclusionNode* faded = K4OcclusionFrame::AddBoxQuery(view, near);
    EXPECT_TRUE(K4OcclusionFrame::IsVisible(faded));
    EXPECT_NEAR(0.0f, faded->mFade, 1e-5f);
    EXPECT_EQ(0x1Fu, faded->mPartialPlanes) << "the near plane and the four sides cut it";
    near.mFadePlanes = 0;
    EXPECT_NEAR(1.0f, K4OcclusionFrame::AddBoxQuery(view, near)->mFade, 1e-5f) << "no fade asked for";
    // Half as deep (corner 0.5 behind, r = 2): fade 1 + 2 (-0.5) / 2 = 0.5.
    near = BoxQuery({-0.5f, -0.5f, -3}, {0.5f, 0.5f, -0.5f}, Sphere({0, 0, -2}, 2));
    near.mFadePlanes = 1;
    EXPECT_NEAR(0.5f, K4OcclusionFrame::AddBoxQuery(view, near)->mFade, 1e-5f);

    // Every corner at depth 20 or more is beyond a limit of 20 even though the sphere (its
    // radius 15 reaching to depth 6.5) is in range.
    K4OcclusionQuery far = BoxQuery({-1, -1, -22}, {1, 1, -20}, Sphere({0, 0, -21.5f}, 15));
    far.mMaxDistance = 20.0f;
    EXPECT_FALSE(K4OcclusionFrame::IsVisible(K4OcclusionFrame::AddBoxQuery(view, far)));
    far.mMaxDistance = 21.0f;
    EXPECT_TRUE(K4OcclusionFrame::IsVisible(K4OcclusionFrame::AddBoxQuery(view, far)));
}

// A box given by its least and greatest corner answers bit for bit what the box of its eight
// corners answers (visibility, fade, partial planes, rectangle): boxes across, outside, inside
// and exactly on the planes (a corner at distance 0 counts as outside), with every plane fading,
// with a distance limit, in a turned view whose planes have factors of both signs, with bounds
// that are not finite, and in a view with a plane that is not.
TEST_F(K4OcclusionFrameTest, AnAxisAlignedBoxAnswersAsItsEightCornersDo) {
    K4OcclusionViewDesc turned = CameraDesc(0.001f);
    Quaternion turn;
    turn.SetEuler(-0.3f, 0.7f, 0.2f);
    turned.mViewMatrix.SetRotation(turn);
    turned.mViewProjection = Matrix4::Multiply(turned.mViewMatrix, turned.mProjectionMatrix);
    turned.SetFrustumPlanes();
    K4OcclusionViewDesc broken = CameraDesc(0.0f);
    broken.mPlanes[2].x = std::numeric_limits<float>::infinity();
    K4OcclusionView* views[3] = {&View(0.0f), mpFrame->AddView(turned), mpFrame->AddView(broken)};

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Box {
        Vector3 mMin;
        Vector3 mMax;
    };
    std::vector<Box> boxes = {
        {{10.5f, -0.5f, -10}, {12, 0.5f, -9}}, // outside the right plane
        {{-0.5f, -0.5f, -3}, {0.5f, 0.5f, 0}}, // across the near plane
        {{-1, -1, -22}, {1, 1, -20}},          // deep in front
        {{-1, -1, -3}, {1, 1, -1}},            // touching the near plane at z = -1
        {{-2, -1, -2}, {2, 1, -2}},            // flat, its side corners on the side planes
        {{-1, -1, -101}, {1, 1, -100}},        // touching the far plane
        {{0, 0, -5}, {0, 0, -5}},              // a point
        {{-1, -1, -5}, {inf, 1, -4}},          // bounds that are not finite
        {{nan, -1, -5}, {1, 1, -4}},
        {{-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}},
    };
    // Many more, spread over the frustum and around it, from a fixed sequence.
    uint32_t seed = 12345u;
    auto next = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 600; ++i) {
        const Vector3 c(next(-30, 30), next(-30, 30), next(-110, 10));
        const Vector3 h(next(0, 8), next(0, 8), next(0, 8));
        boxes.push_back({c - h, c + h});
    }
    int compared = 0;
    for (size_t b = 0; b < boxes.size(); ++b) {
        const Box& box = boxes[b];
        const Vector3 centre = (box.mMin + box.mMax) * 0.5f;
        const Vector3 half = (box.mMax - box.mMin) * 0.5f;
        const float radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
        for (K4OcclusionView* view : views) {
            for (const float maxDistance : {-1.0f, 30.0f}) {
                K4OcclusionQuery corners = BoxQuery(box.mMin, box.mMax, Sphere(centre, radius));
                corners.mFadePlanes = 0x3F;
                corners.mMaxDistance = maxDistance;
                K4OcclusionQuery axis = corners;
                axis.SetAxisBox(box.mMin, box.mMax);
                K4OcclusionNode want;
                K4OcclusionNode got;
                const bool wantVisible =
                    view->TestBounds(want, corners, corners.mSphere, corners.mBody.mCorners);
                const bool gotVisible = view->TestAxisBoxBounds(got, axis, axis.mSphere, box.mMin, box.mMax);
                SCOPED_TRACE(::testing::Message() << "box " << b << ", limit " << maxDistance);
                EXPECT_EQ(wantVisible, gotVisible);
                EXPECT_EQ(want.mPartialPlanes, got.mPartialPlanes);
                EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0);
                const K4OcclusionNode* node = K4OcclusionFrame::AddAxisBoxQuery(*view, axis);
                EXPECT_EQ(wantVisible, K4OcclusionFrame::IsVisible(node));
                EXPECT_TRUE(std::isnan(want.mFade) ? std::isnan(node->mFade) : want.mFade == node->mFade);
                compared += want.mPartialPlanes != 0 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(compared, 100) << "boxes across the planes were among them";
}

// Views of at most eight planes test four planes at a time; a view of more takes them one by
// one. The same six camera planes (straight and turned), once alone and once with three planes
// that nothing lies outside of, give the same answers to the bit for spheres, corner boxes and
// axis-aligned boxes across, inside and outside the planes, with every plane fading and with a
// distance limit.
TEST_F(K4OcclusionFrameTest, PlanesTestedFourAtATimeAnswerAsPlanesTestedOneByOne) {
    K4OcclusionViewDesc turned = CameraDesc(0.001f);
    Quaternion turn;
    turn.SetEuler(0.4f, -0.9f, 0.1f);
    turned.mViewMatrix.SetRotation(turn);
    turned.mViewProjection = Matrix4::Multiply(turned.mViewMatrix, turned.mProjectionMatrix);
    turned.SetFrustumPlanes();
    for (const K4OcclusionViewDesc& desc : {CameraDesc(0.001f), turned}) {
        K4OcclusionViewDesc wide = desc;
        for (int32_t j = 6; j < 9; ++j) {
            wide.mPlanes[j] = Vector4(0.0f, 0.0f, 0.0f, 1e30f);
        }
        wide.mPlaneCount = 9;
        K4OcclusionView* lanes = mpFrame->AddView(desc);
        K4OcclusionView* single = mpFrame->AddView(wide);
        ASSERT_NE(lanes, nullptr);
        ASSERT_NE(single, nullptr);
        uint32_t seed = 777u;
        auto next = [&](float lo, float hi) {
            seed = seed * 1664525u + 1013904223u;
            return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
        };
        int cut = 0;
        int culled = 0;
        for (int i = 0; i < 800; ++i) {
            const Vector3 c(next(-40, 40), next(-40, 40), next(-120, 15));
            const Vector3 h(next(0, 6), next(0, 6), next(0, 6));
            const float radius = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
            K4OcclusionQuery query = BoxQuery(c - h, c + h, Sphere(c, radius));
            query.mFadePlanes = 0x3F;
            query.mMaxDistance = (i % 3) == 0 ? 40.0f : -1.0f;
            K4OcclusionNode want[3];
            K4OcclusionNode got[3];
            const bool wantVisible[3] = {
                single->TestBounds(want[0], query, query.mSphere, nullptr),
                single->TestBounds(want[1], query, query.mSphere, query.mBody.mCorners),
                single->TestAxisBoxBounds(want[2], query, query.mSphere, c - h, c + h)};
            const bool gotVisible[3] = {lanes->TestBounds(got[0], query, query.mSphere, nullptr),
                                        lanes->TestBounds(got[1], query, query.mSphere, query.mBody.mCorners),
                                        lanes->TestAxisBoxBounds(got[2], query, query.mSphere, c - h, c + h)};
            for (int k = 0; k < 3; ++k) {
                SCOPED_TRACE(::testing::Message() << "box " << i << ", test " << k);
                EXPECT_EQ(wantVisible[k], gotVisible[k]);
                EXPECT_EQ(std::memcmp(&want[k], &got[k], sizeof want[k]), 0);
            }
            cut += want[2].mPartialPlanes != 0 ? 1 : 0;
            culled += wantVisible[2] ? 0 : 1;
        }
        EXPECT_GT(cut, 50) << "boxes across the planes were among them";
        EXPECT_GT(culled, 100) << "boxes outside the planes were among them";
    }
}

// The projected square's rectangle is the extremes of its four corners, each divided by its own
// clip w (to float precision), with the camera's projection (one w for all four corners) and with
// a projection whose w leans with x and y.
TEST_F(K4OcclusionFrameTest, TheRectangleIsTheExtremesOfTheCornersDividedByTheirW) {
    K4OcclusionViewDesc leaning = CameraDesc(0.0f);
    leaning.mProjectionMatrix(0, 3) = 0.05f;
    leaning.mProjectionMatrix(1, 3) = -0.03f;
    const Vector3 centres[] = {{0, 0, -11}, {3, -2, -7}, {-6, 4, -20}, {0.5f, 0.25f, -1.5f}};
    const float radii[] = {0.25f, 1.0f, 3.0f};
    for (const K4OcclusionViewDesc& desc : {CameraDesc(0.0f), leaning}) {
        K4OcclusionView& view = *mpFrame->AddView(desc);
        const Matrix4& p = desc.mProjectionMatrix;
        for (const Vector3& c : centres) {
            for (float r : radii) {
                K4OcclusionNode node;
                view.TestBounds(node, SphereQuery(c, r), Sphere(c, r), nullptr);
                // The camera sits at the origin: the nearest depth is |z| - r, at least the near
                // distance.
                const float d = std::max(std::fabs(c.z) - r, desc.mNearDistance);
                float expected[4] = {3.4e38f, 3.4e38f, -3.4e38f, -3.4e38f};
                for (int k = 0; k < 4; ++k) {
                    const float sx = (k & 2) ? 1.0f : -1.0f;
                    const float sy = (k & 1) ? 1.0f : -1.0f;
                    const float cx = c.x * p(0, 0) + c.y * p(1, 0) + -d * p(2, 0) + p(3, 0);
                    const float cy = c.x * p(0, 1) + c.y * p(1, 1) + -d * p(2, 1) + p(3, 1);
                    const float cw = c.x * p(0, 3) + c.y * p(1, 3) + -d * p(2, 3) + p(3, 3);
                    const float w = cw + sx * (r * p(0, 3)) + sy * (r * p(1, 3));
                    const float x = (cx + sx * (r * p(0, 0)) + sy * (r * p(1, 0))) / w;
                    const float y = (cy + sx * (r * p(0, 1)) + sy * (r * p(1, 1))) / w;
                    expected[0] = std::min(expected[0], x);
                    expected[1] = std::min(expected[1], y);
                    expected[2] = std::max(expected[2], x);
                    expected[3] = std::max(expected[3], y);
                }
                const std::string where = "centre (" + std::to_string(c.x) + ", " + std::to_string(c.y) +
                                          ", " + std::to_string(c.z) + ") radius " + std::to_string(r);
                EXPECT_NEAR(node.mRectMin[0], expected[0], 1e-6f * std::fabs(expected[0]) + 1e-7f) << where;
                EXPECT_NEAR(node.mRectMin[1], expected[1], 1e-6f * std::fabs(expected[1]) + 1e-7f) << where;
                EXPECT_NEAR(node.mRectMax[0], expected[2], 1e-6f * std::fabs(expected[2]) + 1e-7f) << where;
                EXPECT_NEAR(node.mRectMax[1], expected[3], 1e-6f * std::fabs(expected[3]) + 1e-7f) << where;
            }
        }
    }
}

// A sphere whose centre is no number gives no corner a place: the rectangle keeps its start
// values (inverted); no plane test can cull it, so it stays visible rather than vanish.
TEST_F(K4OcclusionFrameTest, ASphereWithoutANumberForItsCentreTakesNoCorner) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    K4OcclusionNode node;
    EXPECT_TRUE(
        View(0.0f).TestBounds(node, SphereQuery({nan, 0, -10}, 1), Sphere({nan, 0, -10}, 1), nullptr));
    EXPECT_EQ(node.mRectMin[0], 3.4028235e38f);
    EXPECT_EQ(node.mRectMin[1], 3.4028235e38f);
    EXPECT_EQ(node.mRectMax[0], -3.4028235e38f);
    EXPECT_EQ(node.mRectMax[1], -3.4028235e38f);
}

// A camera inside the sphere: its nearest distance is the near distance, the rectangle stays
// finite and the size exceeds the screen.
TEST_F(K4OcclusionFrameTest, CameraInsideTheSphere) {
    const K4OcclusionNode* node = K4OcclusionFrame::AddSphereQuery(View(0.0f), SphereQuery({0, 0, -1}, 5));
    ASSERT_TRUE(K4OcclusionFrame::IsVisible(node));
    EXPECT_TRUE(std::isfinite(node->mRectMin[0]) && std::isfinite(node->mRectMax[1]));
    EXPECT_NEAR(-5.0f, node->mRectMin[0], 1e-4f);
    EXPECT_NEAR(5.0f, node->mRectMax[1], 1e-4f);
    EXPECT_NEAR(25.0f, node->mProjectedSize, 1e-3f);
}

TEST_F(K4OcclusionFrameTest, FixedResultsMeshConeNamesAndViews) {
    K4OcclusionView& first = View(0.0f);
    const K4OcclusionNode* always = first.GetFixedResult(1);
    EXPECT_TRUE(K4OcclusionFrame::IsVisible(always));
    EXPECT_TRUE(K4OcclusionFrame::IsQueryNode(always));
    EXPECT_EQ(1.0f, always->mProjectedSize);
    EXPECT_EQ(1.0f, always->mFade);
    EXPECT_EQ(0, first.GetFixedResult(0)->mState);
    EXPECT_FALSE(K4OcclusionFrame::IsVisible(nullptr));
    EXPECT_FALSE(K4OcclusionFrame::IsQueryNode(nullptr));
    EXPECT_EQ(12.5f, first.GetOccluderStamp());
    EXPECT_NEAR(-1.1f, first.GetNearPoint().z, 1e-6f) << "just beyond the near plane";

    // A mesh's bounds placed 10 in front: kind 1, its data kept, the stamp grows.
    K4OcclusionMeshData mesh;
    mesh.mBoundingSphere = Sphere({0, 0, 0}, 1.8f);
    mesh.mBoundingBox = BoundingBox({-1, -1, -1}, {1, 1, 1});
    K4OcclusionQuery query;
    Matrix4 place;
    place.SetTranslation(Vector3(0, 0, -10));
    query.SetMesh(&mesh, place);
    query.SetName(uint64_t{1234567890123});
    const K4OcclusionNode* placed = K4OcclusionFrame::AddMeshQuery(first, query);
    ASSERT_TRUE(K4OcclusionFrame::IsVisible(placed));
    EXPECT_EQ(K4OcclusionNode::eKind_Mesh, placed->mKind);
    EXPECT_EQ(&mesh, placed->mpMeshData);
    EXPECT_STREQ("1234567890123", placed->mpName);
    EXPECT_EQ(13.5f, first.GetOccluderStamp());
    place.SetTranslation(Vector3(0, 0, 10)); // behind the camera
    query.SetMesh(&mesh, place);
    query.SetName("behind", 3);
    const K4OcclusionNode* behind = K4OcclusionFrame::AddMeshQuery(first, query);
    EXPECT_FALSE(K4OcclusionFrame::IsVisible(behind));
    EXPECT_STREQ("beh", behind->mpName) << "the name's length is kept";
    EXPECT_EQ(13.5f, first.GetOccluderStamp());

    // A cone from 5 in front along -z: kind 4, no mesh data.
    K4OcclusionQuery cone;
    Matrix4 axis;
    axis.SetTranslation(Vector3(0, 0, -5));
    axis(2, 2) = -1.0f;
    cone.SetCone(axis, 4.0f, 0.5f);
    const K4OcclusionNode* lit = K4OcclusionFrame::AddConeQuery(first, cone);
    ASSERT_TRUE(K4OcclusionFrame::IsVisible(lit));
    EXPECT_EQ(K4OcclusionNode::eKind_Cone, lit->mKind);
    EXPECT_EQ(nullptr, lit->mpName);
    EXPECT_EQ(2, first.GetResultCount());
    EXPECT_EQ(lit, first.GetFirstResult());
    EXPECT_EQ(placed, lit->mpNext);

    // Views newest first; retiring reverses them onto the retired list.
    K4OcclusionView& second = View(0.0f);
    EXPECT_EQ(&second, mpFrame->GetFirstView());
    EXPECT_EQ(&first, second.GetNextSibling());
    mpFrame->RetireViews();
    EXPECT_EQ(nullptr, mpFrame->GetFirstView());
    EXPECT_EQ(&first, mpFrame->GetFirstRetiredView());
    EXPECT_EQ(&second, first.GetNextSibling());
}

} // namespace k4_occlusion_frame_test
