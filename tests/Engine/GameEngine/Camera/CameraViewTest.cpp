// The matrices, frustum, visibility tests, setters and screen mappings of bare cameras, checked
// against values worked out by hand from the lens formulas.
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraDisplay.h"

#include "Core/Math/MathConstants.h"
#include "Render/Frame/RenderConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace camera_view_test {

class CameraViewTest : public ::testing::Test {
protected:
    void SetUp() override { CameraDisplay::Reset(); }
    void TearDown() override {
        RenderConfig::ClearTestAnswers();
        CameraDisplay::Reset();
    }

    // A bare camera with the module's lens: 60 degrees, 0.01 to 200.
    static void SetLens(Camera& camera, float aspect) {
        camera.SetFieldOfView(60.0f);
        camera.SetNearClip(0.01f);
        camera.SetFarClip(200.0f);
        camera.SetAspectRatio(aspect);
    }
    // PC at the best level: lighting version 1 and "invertz" in the level's features.
    static void UseReversedDepth() {
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
        Camera::InvalidateAll();
    }
};

void ExpectVector(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The far plane's distance comes from the difference of two nearly equal floats (m22 and m23
// of the projection), so it carries about a part in a thousand of error.
void ExpectPlane(const Vector4& actual, const Vector4& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
    EXPECT_NEAR(actual.w, expected.w, 1e-4f + std::fabs(expected.w) * 2e-3f);
}

// Reversed depth follows the render configuration: lighting version above 0 and "invertz"
// enabled at the current level. Without a configuration it is off.
TEST_F(CameraViewTest, ReversedDepthFollowsTheRenderConfiguration) {
    Camera camera;
    SetLens(camera, 1.0f);
    EXPECT_FALSE(camera.IsReverseDepth()) << "no configuration: invertz is off";

    RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
    RenderConfig::SetTestAnswers(answers);
    EXPECT_TRUE(camera.IsReverseDepth()) << "invertz is in every level and starts enabled";

    answers.mLightingVersion = 0;
    RenderConfig::SetTestAnswers(answers);
    EXPECT_FALSE(camera.IsReverseDepth());

    answers = RenderConfig::MakePCAnswers(1);
    answers.mDisabledFeatures |= 1u << RenderConfig::eFeature_InvertZ;
    RenderConfig::SetTestAnswers(answers);
    EXPECT_FALSE(camera.IsReverseDepth());
}

TEST_F(CameraViewTest, PerspectiveReversedAndOrthographicProjections) {
    Camera camera;
    SetLens(camera, 16.0f / 9.0f);
    float horizontal = 0.0f;
    float vertical = 0.0f;
    EXPECT_NEAR(camera.GetFieldOfViewRadians(horizontal, vertical), 1.3962634f, 1e-6f);
    EXPECT_NEAR(vertical, 0.7853982f, 1e-6f);
    EXPECT_NEAR(horizontal, 1.3962634f, 1e-6f);

    struct Expected {
        int mRow, mColumn;
        float mValue;
    };
    const Matrix4& standard = camera.GetProjectionMatrix();
    const Expected perspective[] = {{0, 0, 1.3579951f},  {1, 1, 2.4142136f}, {2, 2, -1.00005f}, {2, 3, -1.0f},
                                    {3, 2, -0.0100005f}, {3, 3, 0.0f},       {0, 1, 0.0f},      {3, 0, 0.0f}};
    for (const Expected& e : perspective) {
        EXPECT_NEAR(standard(e.mRow, e.mColumn), e.mValue, 1e-6f) << e.mRow << "," << e.mColumn;
    }

    // Reversed depth swaps the clip distances: m22 = 0.01/(200 - 0.01), m32 = 200 * 0.01/199.99.
    // (A bare camera is in no list, so the switch reaches it only through its own flag.)
    UseReversedDepth();
    camera.mbProjectionDirty = true;
    ASSERT_TRUE(camera.IsReverseDepth());
    const Matrix4& reversed = camera.GetProjectionMatrix();
    EXPECT_NEAR(reversed(2, 2), 5.00025e-5f, 1e-9f);
    EXPECT_NEAR(reversed(3, 2), 0.0100005f, 1e-7f);
    EXPECT_NEAR(reversed(1, 1), 2.4142136f, 1e-6f);
    // The standard projection ignores the switch; a camera that refuses it too.
    Matrix4 plain;
    camera.GetStandardProjection(plain);
    EXPECT_NEAR(plain(2, 2), -1.00005f, 1e-6f);
    camera.SetAllowReverseDepth(false);
    EXPECT_FALSE(camera.IsReverseDepth());
    EXPECT_NEAR(camera.GetProjectionMatrix()(2, 2), -1.00005f, 1e-6f);

    // An overlay camera: (left, right, top, bottom) = (0, 1, 0, 1) puts y = 0 at the top.
    RenderConfig::ClearTestAnswers();
    Camera overlay;
    overlay.SetOrthographic(0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    const Matrix4& ortho = overlay.GetProjectionMatrix();
    const Expected orthographic[] = {{0, 0, 2.0f}, {1, 1, -2.0f}, {2, 2, -1.0f}, {3, 0, -1.0f},
                                     {3, 1, 1.0f}, {3, 2, 0.0f},  {3, 3, 1.0f},  {2, 3, 0.0f}};
    for (const Expected& e : orthographic) {
        EXPECT_NEAR(ortho(e.mRow, e.mColumn), e.mValue, 1e-6f) << e.mRow << "," << e.mColumn;
    }
    EXPECT_NEAR(0.0f * ortho(1, 1) + ortho(3, 1), 1.0f, 1e-6f); // y = 0 to clip +1, the top
}

TEST_F(CameraViewTest, DepthRunsZeroToOneAndReversesWithTheSwitch) {
    Camera camera;
    SetLens(camera, 1.0f);
    EXPECT_NEAR(camera.GetDepthForDistance(0.01f), 0.0f, 1e-6f);
    EXPECT_NEAR(camera.GetDepthForDistance(200.0f), 1.0f, 1e-6f);
    UseReversedDepth();
    camera.mbProjectionDirty = true;
    EXPECT_NEAR(camera.GetDepthForDistance(0.01f), 1.0f, 1e-6f);
    EXPECT_NEAR(camera.GetDepthForDistance(200.0f), 0.0f, 1e-6f);
}

TEST_F(CameraViewTest, ViewMatricesOfPlacedCameras) {
    Camera moved;
    moved.SetWorldPosition(Vector3(1.0f, 2.0f, 3.0f));
    const Matrix4& view = moved.GetViewMatrix();
    // Looking along +Z: x = (-1, 0, 0), y = (0, 1, 0), z = (0, 0, -1), translation -axis . eye.
    const float expected[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 1, -2, 3, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(view.mData[i], expected[i], 1e-6f) << i;
    }

    Camera turned;
    Quaternion quarter;
    quarter.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), kHalfPi);
    turned.SetWorldRotation(quarter); // forward becomes +X
    const Matrix4& turnedView = turned.GetViewMatrix();
    const float rotated[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(turnedView.mData[i], rotated[i], 1e-6f) << i;
    }
    ExpectVector(turned.GetWorldForward(), Vector3(1.0f, 0.0f, 0.0f));
    ExpectVector(turned.GetWorldUp(), Vector3(0.0f, 1.0f, 0.0f));

    // A camera at (0, 0, -5) looking at the origin: the origin lies 5 ahead, down view -Z.
    Camera aimed;
    aimed.SetPositionAndTarget(Vector3(0.0f, 0.0f, -5.0f), Vector3());
    const Matrix4& aimedView = aimed.GetViewMatrix();
    EXPECT_NEAR(aimedView(3, 2), -5.0f, 1e-5f);
}

TEST_F(CameraViewTest, FrustumPlanesFaceInwardInTheirOrder) {
    Camera camera;
    camera.SetFieldOfView(120.0f); // a vertical angle of 90 degrees
    camera.SetNearClip(0.01f);
    camera.SetFarClip(200.0f);
    camera.SetAspectRatio(1.0f);
    const float r = std::sqrt(0.5f);
    const Vector4 expected[6] = {{0, 0, 1, -0.01f}, {-r, 0, r, 0}, {r, 0, r, 0},
                                 {0, -r, r, 0},     {0, r, r, 0},  {0, 0, -1, 200.0f}};
    // The planes component by component hold exactly the planes, made again with them.
    auto expectLanes = [](const Frustum& f) {
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(f.mLanes[0][i], f.mPlanes[i].x);
            EXPECT_EQ(f.mLanes[1][i], f.mPlanes[i].y);
            EXPECT_EQ(f.mLanes[2][i], f.mPlanes[i].z);
            EXPECT_EQ(f.mLanes[3][i], f.mPlanes[i].w);
        }
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(f.mLanes[c][6], 0.0f);
            EXPECT_EQ(f.mLanes[c][7], 0.0f);
        }
    };
    const Frustum& frustum = camera.GetFrustum();
    EXPECT_EQ(frustum.mPlaneCount, 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ExpectPlane(frustum.mPlanes[i], expected[i]);
    }
    expectLanes(frustum);
    // Reversed depth: index 0 is still the near plane.
    UseReversedDepth();
    camera.mbFrustumDirty = true;
    const Frustum& reversed = camera.GetFrustum();
    ExpectPlane(reversed.mPlanes[Frustum::ePlane_Near], expected[0]);
    ExpectPlane(reversed.mPlanes[Frustum::ePlane_Far], expected[5]);
    expectLanes(reversed);

    // Corners: the first four on the near plane with and without reversed depth.
    Vector3 corners[8];
    camera.GetFrustumCorners(corners, 1.0f, 10.0f);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(corners[i].z, i < 4 ? 1.0f : 10.0f, 1e-3f) << i;
        EXPECT_NEAR(std::fabs(corners[i].x), corners[i].z, 1e-3f) << i;
    }
    camera.GetViewFrustumCorners(corners, 1.0f, 10.0f);
    EXPECT_NEAR(corners[0].z, -10.0f, 1e-6f); // reversed: the far distance maps to depth 0
    RenderConfig::ClearTestAnswers();
    camera.GetViewFrustumCorners(corners, 1.0f, 10.0f);
    ExpectVector(corners[0], Vector3(-std::tan(kPi / 4.0f), -1.0f, -1.0f), 1e-5f);
    ExpectVector(corners[6], Vector3(10.0f, 10.0f, -10.0f), 1e-4f);

    // A camera moved after its frustum was made: new planes, new lanes.
    camera.SetPositionAndTarget(Vector3(3.0f, 1.0f, -5.0f), Vector3(0.0f, 2.0f, 0.0f));
    const Frustum& moved = camera.GetFrustum();
    EXPECT_NE(moved.mPlanes[Frustum::ePlane_Left].x, expected[1].x);
    expectLanes(moved);
}

TEST_F(CameraViewTest, VisibilityEdgeCases) {
    Camera camera;
    SetLens(camera, 1.0f);
    const Vector3 one(1.0f, 1.0f, 1.0f);
    const Transform identity;
    // A box flat on a plane (every corner at distance exactly 0, here the left plane x = 1 of
    // an orthographic view, whose planes are exact) is not visible, yet inside.
    Camera box;
    box.SetOrthographic(-1.0f, 1.0f, 1.0f, -1.0f, 0.0f, 1.0f);
    box.SetNearClip(1.0f);
    box.SetFarClip(11.0f);
    box.mbCullObjects = true;
    const BoundingBox onLeft(Vector3(1.0f, -0.5f, 2.0f), Vector3(1.0f, 0.5f, 3.0f));
    ExpectPlane(box.GetFrustum().mPlanes[Frustum::ePlane_Left], Vector4(-1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(box.IsBoxVisible(onLeft, identity, one));
    EXPECT_TRUE(box.IsBoxInside(onLeft, identity, one));
    camera.mbCullObjects = true;

    const BoundingBox unit(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));
    struct Case {
        Vector3 mPosition;
        Vector3 mScale;
        bool mbVisible;
        bool mbInside;
    };
    const Case cases[] = {
        {{0, 0, 10}, one, true, true},          // ahead
        {{0, 0, -10}, one, false, false},       // behind
        {{0, 0, 200}, one, true, false},        // across the far plane
        {{30, 0, 10}, one, false, false},       // far off to the side
        {{0, 0, -10}, {1, 1, 30}, true, false}, // scaled until it reaches in front
    };
    for (const Case& c : cases) {
        const Transform placed(Quaternion(), c.mPosition);
        EXPECT_EQ(camera.IsBoxVisible(unit, placed, c.mScale), c.mbVisible) << c.mPosition.z;
        EXPECT_EQ(camera.IsBoxInside(unit, placed, c.mScale), c.mbInside) << c.mPosition.z;
    }
    camera.mbCullObjects = false;
    EXPECT_TRUE(camera.IsBoxVisible(unit, Transform(Quaternion(), Vector3(0, 0, -10)), one));

    // Spheres ignore the cull switch; the largest scale component sizes the radius.
    const Sphere sphere(Vector3(0.0f, 0.0f, 0.0f), 1.0f);
    EXPECT_FALSE(camera.IsSphereVisible(sphere, Transform(Quaternion(), Vector3(0, 0, -2)), one));
    EXPECT_TRUE(camera.IsSphereVisible(sphere, Transform(Quaternion(), Vector3(0, 0, -2)), Vector3(1, 3, 1)));
    Quaternion half;
    half.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), kPi);
    const Sphere offset(Vector3(0.0f, 0.0f, -5.0f), 1.0f); // rotated half a turn: 5 ahead
    EXPECT_TRUE(camera.IsSphereVisible(offset, Transform(half, Vector3()), one));
    EXPECT_TRUE(camera.IsPointVisible(Vector3(0.0f, 0.0f, 1.0f)));
    EXPECT_FALSE(camera.IsPointVisible(Vector3(0.0f, 0.0f, 0.001f)));
}

TEST_F(CameraViewTest, SettersMarkOnlyWhatTheyChange) {
    Camera camera;
    SetLens(camera, 1.0f);
    EXPECT_NEAR(camera.mFocalScale, 0.5f / std::tan(60.0f * kPi / 360.0f), 1e-6f);
    camera.GetProjectionMatrix();
    camera.GetFrustum();
    EXPECT_FALSE(camera.mbProjectionDirty);
    EXPECT_FALSE(camera.mbFrustumDirty);
    EXPECT_FALSE(camera.mbViewDirty);

    camera.SetFieldOfView(60.0f); // unchanged
    camera.SetFieldOfView(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(camera.mHFOV, 60.0f);
    EXPECT_FALSE(camera.mbProjectionDirty);
    camera.SetAllowReverseDepth(false);
    EXPECT_TRUE(camera.mbProjectionDirty);
    EXPECT_FALSE(camera.mbFrustumDirty);
    camera.SetFieldOfViewScale(0.5f);
    EXPECT_TRUE(camera.mbFrustumDirty);
    EXPECT_NEAR(camera.mFocalScale, 0.5f / std::tan(30.0f * kPi / 360.0f), 1e-5f);

    camera.SetWorldPosition(Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(camera.mbViewDirty);
    camera.SetViewMatrix(Matrix4());
    EXPECT_FALSE(camera.mbViewDirty);
    EXPECT_FALSE(camera.mbFrustumDirty);
    EXPECT_EQ(camera.mWorldMatrix, Matrix4());
    Matrix4 projection;
    projection.SetUniformScale(2.0f);
    camera.SetProjectionMatrix(projection);
    EXPECT_FALSE(camera.mbWorldDirty || camera.mbViewDirty || camera.mbProjectionDirty ||
                 camera.mbFrustumDirty);
    EXPECT_EQ(camera.GetProjectionMatrix(), projection);
    // A bare camera is in no list: the global invalidation passes it by.
    Camera::InvalidateAll();
    EXPECT_FALSE(camera.mbProjectionDirty);
}

TEST_F(CameraViewTest, ScreenMappingAtTheViewport) {
    Camera camera;
    SetLens(camera, 0.0f); // the viewport's aspect applies
    CameraDisplay::SetViewportSize(1280, 720);
    EXPECT_NEAR(camera.GetAspectRatio(), 16.0f / 9.0f, 1e-6f);
    const Vector3 screen = camera.WorldToScreen(Vector3(1.0f, 0.0f, 10.0f));
    ExpectVector(screen, Vector3(0.4321002f, 0.5f, 10.0f), 1e-6f);
    ExpectVector(camera.ScreenToWorld(screen.x, screen.y, screen.z), Vector3(1.0f, 0.0f, 10.0f), 1e-5f);
    ExpectVector(camera.WorldToScreen(Vector3(0.0f, 0.0f, 7.0f)), Vector3(0.5f, 0.5f, 7.0f));
    // At the camera itself: depth -1e-6 and a finite position.
    const Vector3 at = camera.WorldToScreen(Vector3());
    EXPECT_EQ(at.z, -1e-6f);
    EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y));

    // No game window: the guarded and pixel forms give their fixed answers.
    EXPECT_EQ(camera.WorldToScreenGuarded(Vector3(1.0f, 0.0f, 10.0f)), Vector3());
    EXPECT_EQ(camera.PixelToWorld(10, 10, 5.0f), Vector3());
    EXPECT_EQ(camera.PixelToWorldDirection(10, 10), Vector3(0.0f, 0.0f, 1.0f));
    CameraDisplay::SetGameWindowPresent(true);
    ExpectVector(camera.WorldToScreenGuarded(Vector3(1.0f, 0.0f, 10.0f)), screen, 1e-6f);
    ExpectVector(camera.PixelToWorld(640, 360, 5.0f), Vector3(0.0f, 0.0f, 5.0f));
    // The pixel of the screen point maps back onto it.
    ExpectVector(camera.PixelToWorld(0, 360, 10.0f), camera.ScreenToWorld(0.0f, 0.5f, 10.0f), 1e-4f);
    ExpectVector(camera.PixelToWorldDirection(640, 360), Vector3(0.0f, 0.0f, 1.0f));
    // Pixels outside the viewport clamp to its border.
    ExpectVector(camera.PixelToWorldDirection(-300, 360), camera.PixelToWorldDirection(0, 360));
    ExpectVector(camera.PixelToWorldDirection(640, 5000), camera.PixelToWorldDirection(640, 720));
    CameraDisplay::SetViewportOffset(Vector2(100.0f, 50.0f));
    ExpectVector(camera.WindowPixelToWorldDirection(740, 410), Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(Camera::WindowToViewportPixel(Vector2(100.0f, 60.0f)), Vector2(0.0f, 10.0f));
    EXPECT_EQ(Camera::ScreenToPixel(Vector2(0.5f, 2.0f)), Vector2(640.0f, 720.0f));
    EXPECT_EQ(Camera::ScreenToPixel(Vector2(-1.0f, 0.25f)), Vector2(0.0f, 180.0f));
    CameraDisplay::SetViewportSize(0, 720);
    EXPECT_EQ(camera.PixelToWorld(10, 10, 5.0f), Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(camera.PixelToWorldDirection(10, 10), Vector3(0.0f, 0.0f, 1.0f));
}

TEST_F(CameraViewTest, PixelScales) {
    Camera camera;
    SetLens(camera, 1.0f);
    CameraDisplay::SetViewportSize(1000, 1000);
    const float h = std::tan(60.0f * 0.01308997f * 0.5f);
    const Vector3 point(0.0f, 0.0f, 10.0f);
    EXPECT_NEAR(camera.GetPixelScale(point), h * 10.0f * 0.2f, 1e-6f);
    EXPECT_NEAR(camera.GetPixelScaleMinDistance(point, 20.0f), h * 20.0f * 0.2f, 1e-6f);
    EXPECT_NEAR(camera.GetPixelScaleClamped(point, 5.0f, 0.0f), h * 5.0f * 0.2f, 1e-6f);
    EXPECT_NEAR(camera.GetPixelScaleClamped(point, 0.0f, 12.0f), h * 12.0f * 0.2f, 1e-6f);
    EXPECT_NEAR(camera.GetPixelScaleClamped(Vector3(0, 0, -10), 5.0f, 0.0f), -h * 5.0f * 0.2f, 1e-6f);
    EXPECT_NEAR(camera.GetPixelScaleForWidth(4.0f), 1.0f / (h * 0.002f * 4.0f), 1e-3f);
}

} // namespace camera_view_test
