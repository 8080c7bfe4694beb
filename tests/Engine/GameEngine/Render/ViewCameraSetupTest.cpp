// A view's camera description taken from a bare camera at (0, 0, 10) facing +z: where its view
// maps points (and the mirrored view), the previous matrices with and without the previous
// frame's state, the lens values, the exposure, and inverted depth following the render
// configuration; then the camera block filled from it.
#include "GameEngine/Render/ViewCameraSetup.h"

#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraDisplay.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderConstants.h"

#include <gtest/gtest.h>

#include <cmath>

namespace view_camera_setup_test {

class ViewCameraSetupTest : public ::testing::Test {
protected:
    void SetUp() override { CameraDisplay::Reset(); }
    void TearDown() override {
        RenderConfig::ClearTestAnswers();
        CameraDisplay::Reset();
    }

    // Field of view 60, 0.5 to 50, aspect 2, at (0, 0, 10) with the world's axes (facing +z).
    static void Place(Camera& camera) {
        camera.SetFieldOfView(60.0f);
        camera.SetNearClip(0.5f);
        camera.SetFarClip(50.0f);
        camera.SetAspectRatio(2.0f);
        Matrix4 world;
        world.SetTranslation(Vector3(0.0f, 0.0f, 10.0f));
        camera.SetWorldMatrix(world);
        camera.OnExposure(-1.5f);
    }

    static Vector3 Apply(const Matrix4& m, const Vector3& p) {
        return Vector3(p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
                       p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
                       p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2));
    }
    static void ExpectPoint(const Vector3& actual, const Vector3& expected, const char* what) {
        EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
        EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
        EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
    }
};

TEST_F(ViewCameraSetupTest, ViewMirrorPreviousMatricesAndLens) {
    Camera camera;
    Place(camera);
    ViewCameraDesc desc;
    desc.mTargetWidth = 320;
    EXPECT_FALSE(SetViewCameraFromCamera(desc, nullptr, camera, false));

    // The eye goes to the origin; a point one unit ahead (+z in the world) to -z in the view;
    // one unit up stays up.
    ExpectPoint(Apply(desc.mViewMatrix, Vector3(0.0f, 0.0f, 10.0f)), Vector3(0.0f, 0.0f, 0.0f), "eye");
    ExpectPoint(Apply(desc.mViewMatrix, Vector3(0.0f, 0.0f, 11.0f)), Vector3(0.0f, 0.0f, -1.0f), "ahead");
    ExpectPoint(Apply(desc.mViewMatrix, Vector3(0.0f, 1.0f, 10.0f)), Vector3(0.0f, 1.0f, 0.0f), "up");
    // Without the previous frame's state the previous matrices are this frame's.
    EXPECT_EQ(desc.mPrevViewMatrix, desc.mViewMatrix);
    EXPECT_EQ(desc.mPrevProjectionMatrix, desc.mProjectionMatrix);
    EXPECT_EQ(desc.mProjectionMatrix, camera.GetProjectionMatrix());
    ExpectPoint(desc.mPosition, Vector3(0.0f, 0.0f, 10.0f), "position");
    EXPECT_EQ(desc.mNear, 0.5f);
    EXPECT_EQ(desc.mFar, 50.0f);
    EXPECT_EQ(desc.mAspectRatio, 2.0f);
    EXPECT_EQ(desc.mExposureValue, -1.5f);
    // The camera's 60 is pi / 4 high (its field-of-view unit is pi / 240), twice that wide.
    EXPECT_NEAR(desc.mVFOV, 0.7853982f, 1e-6f);
    EXPECT_NEAR(desc.mHFOV, 1.5707963f, 1e-6f);
    EXPECT_FALSE(desc.mbInvertedDepth);
    // What the camera does not know stays as it was.
    EXPECT_EQ(desc.mTargetWidth, 320);

    // Mirrored: up maps to down, the rest as before.
    ViewCameraPrevious previous;
    previous.mViewMatrix.SetTranslation(Vector3(1.0f, 2.0f, 3.0f));
    previous.mProjectionMatrix.SetScale(2.0f, 2.0f, 1.0f);
    SetViewCameraFromCamera(desc, &previous, camera, true);
    ExpectPoint(Apply(desc.mViewMatrix, Vector3(0.0f, 1.0f, 10.0f)), Vector3(0.0f, -1.0f, 0.0f),
                "mirrored up");
    ExpectPoint(Apply(desc.mViewMatrix, Vector3(0.0f, 0.0f, 11.0f)), Vector3(0.0f, 0.0f, -1.0f),
                "mirrored ahead");
    EXPECT_EQ(desc.mPrevViewMatrix, previous.mViewMatrix);
    EXPECT_EQ(desc.mPrevProjectionMatrix, previous.mProjectionMatrix);
}

TEST_F(ViewCameraSetupTest, InvertedDepthReachesTheCameraBlock) {
    RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
    Camera camera;
    Place(camera);
    ViewCameraDesc desc;
    desc.mTargetWidth = 100;
    desc.mTargetHeight = 100;
    ASSERT_TRUE(SetViewCameraFromCamera(desc, nullptr, camera, false));
    EXPECT_TRUE(desc.mbInvertedDepth);

    BufferCamera block;
    FillCameraConstants(block, desc);
    EXPECT_EQ(block.sInvertedDepth, 1.0f);
    // (1 - 50 / 49.5, 0.5 / 49.5).
    EXPECT_NEAR(block.sUnprojectDepthParam[0], -0.5f / 49.5f, 1e-6f);
    EXPECT_NEAR(block.sUnprojectDepthParam[1], 0.5f / 49.5f, 1e-6f);
    // 2^-1.5 without post effects.
    EXPECT_NEAR(block.sExposure, 0.35355339f, 1e-6f);
    // A point on the near plane straight ahead projects to depth 1, on the far plane to 0.
    const float* vp = block.sViewProjectionMatrix;
    const auto depth = [vp](float z) {
        const float clipZ = z * vp[10] + vp[14];
        const float clipW = z * vp[11] + vp[15];
        return clipZ / clipW;
    };
    EXPECT_NEAR(depth(10.5f), 1.0f, 1e-4f);
    EXPECT_NEAR(depth(60.0f), 0.0f, 1e-4f);
}

} // namespace view_camera_setup_test
