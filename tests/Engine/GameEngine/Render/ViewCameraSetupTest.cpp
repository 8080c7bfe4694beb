// A view's camera description taken from a bare camera at (0, 0, 10) facing +z: where its view
// maps points (and the mirrored view), the previous matrices with and without the previous
// frame's state, the lens values, the exposure, and inverted depth following the render
// configuration; then the camera block filled from it.
#include "GameEngine/Render/ViewCameraSetup.h"

#include "Core/Memory/LinearHeap.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Camera/CameraDisplay.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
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

// The multisample level of a pass as the sample count of its camera block.
TEST_F(ViewCameraSetupTest, SampleCountsOfMultisampleLevels) {
    const struct {
        int32_t mLevel;
        uint32_t mCount;
    } cases[] = {{-1, 1}, {0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(ViewCameraSampleCount(c.mLevel), c.mCount) << c.mLevel;
    }
}

// A pass seen through another camera: the camera's matrices, the pass's viewport and size, and
// the clip planes and jitters the pass's camera block holds (jitter only for a temporal pass);
// without a render scene (no camera block) the view's clip planes and no jitter.
TEST_F(ViewCameraSetupTest, APassSeenThroughAnotherCameraKeepsThePassesSetup) {
    Camera other;
    Place(other);
    LinearHeap heap(0x40000);
    RenderFrame frame(heap, 3, nullptr);
    RenderScene* scene = frame.AddEmptyRenderScene();
    RenderSceneViewDescription description;
    description.mJitter = Vector2(0.25f, -0.5f);
    description.mPreviousJitter = Vector2(0.125f, 0.0f);
    description.mViewportScale = Vector2(0.5f, 1.0f);
    description.mViewportOffset = Vector2(0.25f, 0.0f);
    description.mClipPlanes[0] = Vector4(0.0f, 1.0f, 0.0f, -2.0f);
    description.mClipPlaneCount = 1;
    RenderSceneView* inScene = frame.AppendView(*scene, description);
    ASSERT_NE(inScene, nullptr);
    RenderSceneView outside(heap, description);

    struct Case {
        const char* mName;
        RenderSceneView* mpView;
        int32_t mAntiAliasing;
        float mJitterX;
    };
    const Case cases[] = {
        {"temporal pass of a render scene", inScene, 6, 0.25f},
        {"plain pass of a render scene", inScene, 0, 0.0f},
        {"pass outside a render scene", &outside, 6, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        RenderPassDescription passDescription;
        passDescription.mWidth = 800;
        passDescription.mHeight = 400;
        passDescription.mAntiAliasingType = c.mAntiAliasing;
        RenderPass* pass = c.mpView->AddPass(passDescription);
        ASSERT_NE(pass, nullptr);
        ViewCameraDesc desc;
        SetViewCameraForPass(desc, *pass, other);
        ExpectPoint(Apply(desc.mViewMatrix, Vector3(0.0f, 0.0f, 11.0f)), Vector3(0.0f, 0.0f, -1.0f), "ahead");
        EXPECT_EQ(desc.mFar, 50.0f);
        EXPECT_EQ(desc.mViewport[0], 200);
        EXPECT_EQ(desc.mViewport[1], 0);
        EXPECT_EQ(desc.mViewport[2], 400);
        EXPECT_EQ(desc.mViewport[3], 400);
        EXPECT_EQ(desc.mTargetWidth, 800);
        EXPECT_EQ(desc.mTargetHeight, 400);
        EXPECT_EQ(desc.mTargetSampleCount, 1u);
        EXPECT_FALSE(desc.mbPostEffects);
        ASSERT_EQ(desc.mClipPlaneCount, 1u);
        EXPECT_EQ(desc.mClipPlanes[0][1], 1.0f);
        EXPECT_EQ(desc.mClipPlanes[0][3], -2.0f);
        EXPECT_EQ(desc.mJitter[0], c.mJitterX);
        EXPECT_EQ(desc.mJitter[2], c.mJitterX != 0.0f ? 0.125f : 0.0f);
    }
}

// The scene's own fill of a pass's camera block and a draw of that pass seen through another
// camera come from the same block: they agree on jitters, clip planes, size, sample count,
// viewport, mirroring and the post-effects flag, and differ only in the camera's part.
TEST_F(ViewCameraSetupTest, ABlocksOwnFillAndAPassThroughAnotherCameraAgreeButForTheCamera) {
    Camera own;
    Place(own);
    Camera other;
    Place(other);
    Matrix4 moved;
    moved.SetTranslation(Vector3(3.0f, 0.0f, 10.0f));
    other.SetWorldMatrix(moved);
    LinearHeap heap(0x40000);
    RenderFrame frame(heap, 3, nullptr);
    RenderScene* scene = frame.AddEmptyRenderScene();
    RenderSceneViewDescription description;
    description.mpCamera = &own;
    description.mJitter = Vector2(0.25f, -0.5f);
    description.mPreviousJitter = Vector2(0.125f, 0.0f);
    description.mClipPlanes[0] = Vector4(0.0f, 1.0f, 0.0f, -2.0f);
    description.mClipPlaneCount = 1;
    RenderSceneView* view = frame.AppendView(*scene, description);
    ASSERT_NE(view, nullptr);
    RenderPassDescription passDescription;
    passDescription.mWidth = 800;
    passDescription.mHeight = 400;
    passDescription.mAntiAliasingType = 6;
    RenderPass* pass = view->AddPass(passDescription);
    ASSERT_NE(pass, nullptr);
    RenderCameraBlock* block = pass->GetCameraBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->mpCamera, &own);

    for (const uint8_t flag : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(static_cast<int>(flag));
        block->mFlag = flag;
        ViewCameraDesc byBlock;
        SetViewCameraFromBlock(byBlock, *block, block->mpCamera, scene->ArePostEffectsEnabled());
        ViewCameraDesc byPass;
        SetViewCameraForPass(byPass, *pass, other);
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(byBlock.mJitter[i], byPass.mJitter[i]);
            EXPECT_EQ(byBlock.mViewport[i], byPass.mViewport[i]);
        }
        EXPECT_EQ(byBlock.mJitter[0], 0.25f);
        ASSERT_EQ(byBlock.mClipPlaneCount, 1u);
        ASSERT_EQ(byPass.mClipPlaneCount, 1u);
        for (int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(byBlock.mClipPlanes[0][i], byPass.mClipPlanes[0][i]);
        }
        EXPECT_EQ(byBlock.mTargetWidth, 800);
        EXPECT_EQ(byPass.mTargetWidth, 800);
        EXPECT_EQ(byBlock.mTargetHeight, byPass.mTargetHeight);
        EXPECT_EQ(byBlock.mTargetSampleCount, byPass.mTargetSampleCount);
        EXPECT_EQ(byBlock.mbPostEffects, byPass.mbPostEffects);
        // The cameras differ by 3 in x; both mirror up to down when the flag byte is set.
        ExpectPoint(Apply(byBlock.mViewMatrix, Vector3(0.0f, 0.0f, 10.0f)), Vector3(0.0f, 0.0f, 0.0f),
                    "own eye");
        ExpectPoint(Apply(byPass.mViewMatrix, Vector3(3.0f, 0.0f, 10.0f)), Vector3(0.0f, 0.0f, 0.0f),
                    "other eye");
        const float up = flag != 0 ? -1.0f : 1.0f;
        ExpectPoint(Apply(byBlock.mViewMatrix, Vector3(0.0f, 1.0f, 10.0f)), Vector3(0.0f, up, 0.0f),
                    "own up");
        ExpectPoint(Apply(byPass.mViewMatrix, Vector3(3.0f, 1.0f, 10.0f)), Vector3(0.0f, up, 0.0f),
                    "other up");
    }

    // The post-effects flag follows the scene's switch for main-view blocks (kind 0) only.
    const struct {
        int32_t mKind;
        bool mbSwitch;
        bool mbFlag;
    } cases[] = {{0, true, true}, {0, false, false}, {2, true, false}, {4, true, false}};
    for (const auto& c : cases) {
        RenderCameraBlock copy = *block;
        copy.mKind = c.mKind;
        ViewCameraDesc desc;
        SetViewCameraFromBlock(desc, copy, nullptr, c.mbSwitch);
        EXPECT_EQ(desc.mbPostEffects, c.mbFlag) << c.mKind << " " << c.mbSwitch;
    }
}

} // namespace view_camera_setup_test
