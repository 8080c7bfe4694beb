// The light cameras of the older model's shadow maps. Fitted around one caster lit straight
// down: a flat caster gets a depth range of 5 without device flag bit 0 and none with it, a
// caster 8 deep keeps its own depth, and every corner projects inside the map. Fitted to a
// cascade: a caster box over the slice gives a range that holds it, one beside the slice none.
#include "GameEngine/Lighting/Shadows/ShadowCameraFit.h"

#include "Core/Math/MathConstants.h"
#include "GameEngine/Camera/Camera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace shadow_camera_fit_test {

// (p, 1) through the camera's view and projection, divided by w.
Vector3 ProjectThroughCamera(Camera& camera, const Vector3& p) {
    const Matrix4 m = Matrix4::Multiply(camera.GetViewMatrix(), camera.GetProjectionMatrix());
    float c[4];
    for (int k = 0; k < 4; ++k) {
        c[k] = p.x * m(0, k) + p.y * m(1, k) + p.z * m(2, k) + m(3, k);
    }
    return Vector3(c[0] / c[3], c[1] / c[3], c[2] / c[3]);
}

void FitBoxCorners(const Vector3& lo, const Vector3& hi, Vector3 out[8]) {
    out[0] = Vector3(lo.x, lo.y, lo.z);
    out[1] = Vector3(lo.x, lo.y, hi.z);
    out[2] = Vector3(lo.x, hi.y, hi.z);
    out[3] = Vector3(lo.x, hi.y, lo.z);
    out[4] = Vector3(hi.x, lo.y, lo.z);
    out[5] = Vector3(hi.x, lo.y, hi.z);
    out[6] = Vector3(hi.x, hi.y, hi.z);
    out[7] = Vector3(hi.x, hi.y, lo.z);
}

TEST(ShadowCameraFitTest, ACasterBoxGetsAtLeastFiveUnitsOfDepthWithoutFlagBitZero) {
    const Vector3 down(0, -1, 0);
    const struct {
        const char* mpWhat;
        Vector3 mLo;
        Vector3 mHi;
        uint32_t mFlags;
        float mMinRange;
        float mMaxRange;
    } cases[] = {
        {"flat, bit 0 clear", {-1, 2, -1}, {1, 2, 1}, 0u, 5.0f, 5.0f},
        {"flat, bit 0 set", {-1, 2, -1}, {1, 2, 1}, 1u, 0.0f, 0.0f},
        // Snapping grows a range of 8 by at most a texel of 8 / 510 at each end.
        {"8 deep, bit 0 clear", {-1, -4, -1}, {1, 4, 1}, 0u, 8.0f - 0.04f, 8.0f + 0.04f},
        {"8 deep, bit 0 set", {-1, -4, -1}, {1, 4, 1}, 1u, 8.0f - 0.04f, 8.0f + 0.04f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        Vector3 corners[8];
        FitBoxCorners(c.mLo, c.mHi, corners);
        Camera camera;
        ShadowCamera::FitToBox(camera, 512, down, (c.mLo + c.mHi) * 0.5f, corners, c.mFlags);
        const float range = camera.GetFarClip() - camera.GetNearClip();
        EXPECT_GE(range, c.mMinRange - 1e-4f);
        EXPECT_LE(range, c.mMaxRange + 1e-4f);
        // The camera looks down from above the box: the top face is the nearest.
        EXPECT_GT(camera.GetNearClip(), 0.0f);
        if (range > 0.0f) {
            for (const Vector3& corner : corners) {
                const Vector3 p = ProjectThroughCamera(camera, corner);
                EXPECT_LE(std::fabs(p.x), 1.0f + 1e-3f);
                EXPECT_LE(std::fabs(p.y), 1.0f + 1e-3f);
                EXPECT_GE(p.z, -1e-3f);
                EXPECT_LE(p.z, 1.0f + 1e-3f);
            }
        }
    }
}

// The view camera at the origin looks down -z with a 90-degree vertical field of view and
// aspect 2; the light looks straight down from above. The slice 1 to 22 reaches depths where
// the caster box (x -1 to 1, y -1 to 1, z -12 to -8) lies; the slice 30 to 60 lies beyond it.
TEST(ShadowCameraFitTest, ACascadeFitsTheCastersOverItsSlice) {
    Camera view;
    view.SetWorldMatrix(Matrix4::HalfTurnY);
    view.SetFieldOfView(120.0f);
    view.SetAspectRatio(2.0f);
    view.SetNearClip(1.0f);
    view.SetFarClip(100.0f);
    view.SetAllowReverseDepth(false);
    const Vector3 boxMin(-1, -1, -12);
    const Vector3 boxMax(1, 1, -8);
    const Vector3 target(0, 0, -10);
    const Vector3 eye(0, 20, -10);

    Camera near;
    ASSERT_TRUE(ShadowCamera::FitToCascade(near, view, 512, eye, target, boxMin, boxMax, 1.0f, 22.0f));
    // The casters' depths from the eye, 19 to 21, are the range.
    EXPECT_NEAR(near.GetNearClip(), 19.0f, 1e-3f);
    EXPECT_NEAR(near.GetFarClip(), 21.0f, 1e-3f);
    Vector3 corners[8];
    FitBoxCorners(boxMin, boxMax, corners);
    for (const Vector3& corner : corners) {
        const Vector3 p = ProjectThroughCamera(near, corner);
        EXPECT_LE(std::fabs(p.x), 1.0f + 1e-3f);
        EXPECT_LE(std::fabs(p.y), 1.0f + 1e-3f);
        EXPECT_NEAR(std::fabs(p.z - 0.5f), 0.5f, 1e-3f); // on the near or the far plane
    }

    Camera far;
    EXPECT_FALSE(ShadowCamera::FitToCascade(far, view, 512, eye, target, boxMin, boxMax, 30.0f, 60.0f));
}

} // namespace shadow_camera_fit_test
