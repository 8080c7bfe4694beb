// Camera cuts: the tracker's decisions over sequences of camera transforms (a new camera cuts;
// a paused frame measures nothing; a jump after smooth motion cuts, a steady high speed or a
// steady turn does not), and the engine-wide detection over the first open scene's active
// camera, which moves the reset frame unless the scene switches cuts off.
#include "GameEngine/Scene/CameraCutTracker.h"

#include "Engine/GameEngine/Camera/CameraTestSupport.h"
#include "GameEngine/Application/GameEngine.h"

#include <gtest/gtest.h>

#include <vector>

namespace camera_cut_tracker_test {

struct Frame {
    int32_t mCamera; // 0: none, else which of two cameras
    float mX;        // position along x
    float mTurn;     // rotation about y, radians
    float mDt;
    bool mbCut;
};

Quaternion Turn(float angle) {
    Quaternion q;
    q.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), angle);
    return q;
}

TEST(CameraCutTrackerTest, SequencesOfFrames) {
    static int sCameras[2];
    struct Case {
        const char* mName;
        std::vector<Frame> mFrames;
    };
    const float dt = 1.0f / 60.0f;
    const Case cases[] = {
        {"the first camera cuts, standing still does not",
         {{1, 0, 0, dt, true}, {1, 0, 0, dt, false}, {1, 0, 0, dt, false}}},
        {"another camera cuts",
         {{1, 0, 0, dt, true}, {1, 0, 0, dt, false}, {2, 0, 0, dt, true}, {2, 0, 0, dt, false}}},
        {"no camera is no cut, and the camera after it cuts", {{0, 0, 0, dt, false}, {1, 0, 0, dt, true}}},
        // 100 units a second, steadily: no acceleration at all.
        {"a steady high speed",
         {{1, 0, 0, dt, true},
          {1, 100 * dt, 0, dt, false},
          {1, 200 * dt, 0, dt, false},
          {1, 300 * dt, 0, dt, false}}},
        // Two units a frame after standing: 120 units a second gained in one frame.
        {"a jump after smooth motion",
         {{1, 0, 0, dt, true}, {1, 0, 0, dt, false}, {1, 0, 0, dt, false}, {1, 2, 0, dt, true}}},
        // After the cut the velocities are forgotten: the next frame only measures again.
        {"the frame after a jump measures afresh",
         {{1, 0, 0, dt, true},
          {1, 0, 0, dt, false},
          {1, 0, 0, dt, false},
          {1, 2, 0, dt, true},
          {1, 2, 0, dt, false},
          {1, 2, 0, dt, false}}},
        // A paused frame forms no velocity, so a move across it is not measured as a jump.
        {"a paused frame",
         {{1, 0, 0, dt, true}, {1, 0, 0, dt, false}, {1, 0, 0, dt, false}, {1, 5, 0, 0.0f, false}}},
        {"a steady turn",
         {{1, 0, 0, dt, true}, {1, 0, 0.05f, dt, false}, {1, 0, 0.1f, dt, false}, {1, 0, 0.15f, dt, false}}},
        {"a sudden half turn",
         {{1, 0, 0, dt, true}, {1, 0, 0, dt, false}, {1, 0, 0, dt, false}, {1, 0, 3.0f, dt, true}}},
        // Turning across the half turn takes the shorter way: no spurious spin.
        {"a steady turn through the half turn",
         {{1, 0, 3.10f, dt, true},
          {1, 0, 3.13f, dt, false},
          {1, 0, 3.16f, dt, false},
          {1, 0, 3.19f, dt, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        CameraCutTracker tracker;
        for (size_t i = 0; i < c.mFrames.size(); ++i) {
            const Frame& f = c.mFrames[i];
            const void* camera = f.mCamera == 0 ? nullptr : &sCameras[f.mCamera - 1];
            EXPECT_EQ(tracker.Step(camera, Turn(f.mTurn), Vector3(f.mX, 0.0f, 0.0f), f.mDt), f.mbCut)
                << "frame " << i;
        }
    }
}

class CameraCutDetectionTest : public camera_test::CameraSceneFixture {
protected:
    void SetUp() override {
        CameraSceneFixture::SetUp();
        Scene::ResetCameraCutDetection();
        Scene::ClearResetFrame();
    }
    void TearDown() override {
        Scene::ResetCameraCutDetection();
        Scene::ClearResetFrame();
        CameraSceneFixture::TearDown();
    }
};

// No active camera: nothing; each newly active camera cuts and sets the reset frame to this
// frame; the same camera standing still does not. With the scene's "Enable Camera Cuts" off a
// new camera neither counts nor moves the reset frame.
TEST_F(CameraCutDetectionTest, TheActiveCameraOfTheFirstSceneDecides) {
    Scene* scene = OpenScene("cut.scene", {"cut.scene", "a", "b"}, CameraModule());
    ASSERT_NE(scene, nullptr);
    GameEngine::AdvanceFrameTime();
    EXPECT_FALSE(Scene::DetectCameraCut()) << "no active camera";
    EXPECT_EQ(Scene::GetResetFrame(), -1);
    scene->ActivateCamera(CameraOf(scene, "a"));
    EXPECT_TRUE(Scene::DetectCameraCut());
    EXPECT_EQ(Scene::GetResetFrame(), GameEngine::GetFrameNumber());
    EXPECT_FALSE(Scene::DetectCameraCut()) << "the same camera, standing still";
    scene->ActivateCamera(CameraOf(scene, "b"));
    EXPECT_TRUE(Scene::DetectCameraCut());

    Scene::ClearResetFrame();
    PropertySet* props = scene->GetSceneAgent()->GetAgentProps();
    ASSERT_NE(props, nullptr);
    props->SetKeyValue(Symbol("Enable Camera Cuts"), false);
    scene->ActivateCamera(CameraOf(scene, "a"));
    EXPECT_FALSE(Scene::DetectCameraCut());
    EXPECT_EQ(Scene::GetResetFrame(), -1) << "a switched-off cut leaves the frame alone";
}

} // namespace camera_cut_tracker_test
