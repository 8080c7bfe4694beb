// A whole run on a game folder holding a scene with a camera agent and a renderable agent: the
// frames the engine builds are render graphs holding the scene's main view (named after the
// camera's agent, showing the renderable agent's object), the debug view and the final
// composition, and the render thread executes them. The window's composition passes are
// there because start-up installed them: the test only wraps what it finds.
#include "EngineProgramTestSupport.h"
#include "LifecycleTestSupport.h"

#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/FrameBuild/RenderBuildFrame.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Render/Frame/RenderUtility.h"

#include <atomic>
#include <cstring>
#include <string>

namespace lifecycle_test {

namespace {

struct FrameSight {
    int32_t mIdleFrames = 0;
    // Frames built with a final composition, and of those the ones whose graph held a main
    // view named "cam" and the debug view.
    int32_t mComposed = 0;
    int32_t mWithCameraView = 0;
    int32_t mWithDebugView = 0;
    int32_t mMostTopLevelViews = 0;
    // Whether the frame-building hooks start-up installed were the window's, and how often the
    // play mode asked for the cursors with the first composition view.
    bool mbWindowHooksInstalled = false;
    int32_t mCursorDraws = 0;
};
FrameSight gFrameSight;
std::atomic<int32_t> gExecutedCompositions{0};

void CountExecution(RenderSceneView*, int32_t, void*) {
    gExecutedCompositions.fetch_add(1);
}

RenderFrameBuildHooks gStartUpHooks;
RenderUtilityGraphHooks gStartUpUtilityHooks;

void CountCursorDraws(RenderSceneView& view) {
    ++gFrameSight.mCursorDraws;
    if (gStartUpUtilityHooks.mpDrawCursors != nullptr) {
        gStartUpUtilityHooks.mpDrawCursors(view);
    }
}

void ComposeFinalViews(RenderSceneView& third, RenderSceneView& second, Camera* camera, int32_t frameNumber) {
    gStartUpHooks.mpComposeFinalViews(third, second, camera, frameNumber);
    ++gFrameSight.mComposed;
    const RenderFrame& frame = third.GetRenderScene()->GetFrame();
    gFrameSight.mMostTopLevelViews = std::max(gFrameSight.mMostTopLevelViews, frame.GetTopLevelViewCount());
    bool cameraView = false;
    bool debug = false;
    for (const RenderSceneView* view = frame.GetFirstView(); view != nullptr; view = view->GetNextView()) {
        cameraView = cameraView || (view->GetKind() == 0 && std::strcmp(view->GetName(), "cam") == 0);
        debug = debug || (view->GetKind() == 5 && std::strcmp(view->GetName(), "DebugView") == 0);
    }
    gFrameSight.mWithCameraView += cameraView ? 1 : 0;
    gFrameSight.mWithDebugView += debug ? 1 : 0;
    // Runs on the render thread when the frame is executed.
    third.AddPostCallback(&CountExecution, nullptr, false);
}

// On the first idle call (start-up is over) wraps the window's composition hook and the
// cursor drawing, keeping what start-up installed underneath. Makes the camera agent's camera
// the scene's active one once it exists; ends the run once enough frames were executed.
void WatchTheFrames(void*) {
    ++gFrameSight.mIdleFrames;
    RenderFrameBuildHooks hooks = RenderGetFrameBuildHooks();
    if (hooks.mpComposeFinalViews != &ComposeFinalViews) {
        gFrameSight.mbWindowHooksInstalled = hooks.mpAddFinalViewPasses == &GameWindow::AddFinalViewPasses &&
                                             hooks.mpComposeFinalViews == &GameWindow::ComposeFinalViews;
        gStartUpHooks = hooks;
        if (hooks.mpComposeFinalViews != nullptr) {
            hooks.mpComposeFinalViews = &ComposeFinalViews;
            RenderSetFrameBuildHooks(hooks);
        }
        gStartUpUtilityHooks = RenderUtility::GetGraphHooks();
        RenderUtilityGraphHooks utility = gStartUpUtilityHooks;
        utility.mpDrawCursors = &CountCursorDraws;
        RenderUtility::SetGraphHooks(utility);
    }
    if (Agent* agent = Agent::FindGlobal(Symbol("cam"))) {
        Camera* camera = agent->mpNode->GetObjData<Camera>(Symbol(), false);
        if (camera != nullptr && agent->mpScene->GetActiveCamera() != camera) {
            agent->mpScene->ActivateCamera(camera);
        }
    }
    if (gExecutedCompositions.load() >= 10 || gFrameSight.mIdleFrames > 200) {
        GameWindow::GetGlobal()->Quit();
    }
}

} // namespace

class EngineFrameBuildTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        gFrameSight = FrameSight();
        gExecutedCompositions = 0;
        gStartUpHooks = RenderFrameBuildHooks();
        gStartUpUtilityHooks = RenderUtilityGraphHooks();
        RenderSetFrameBuildHooks(RenderFrameBuildHooks());
        PlatformApplication::AddIdleHandler(&WatchTheFrames, nullptr);
    }
    void TearDown() override {
        PlatformApplication::RemoveIdleHandler(&WatchTheFrames, nullptr);
        RenderSetFrameBuildHooks(RenderFrameBuildHooks());
        if (RenderUtility::GetGraphHooks().mpDrawCursors == &CountCursorDraws) {
            RenderUtility::SetGraphHooks(gStartUpUtilityHooks);
        }
        LifecycleFixture::TearDown();
    }
};

TEST_F(EngineFrameBuildTest, TheSceneIsDrawnThroughTheRenderGraph) {
    const std::vector<uint8_t> scene = engine_program_test::EngineWrittenEmptyScene("frame.scene");
    engine_program_test::WriteBytes(UserFolder() / "frame.scene", scene.data(), scene.size());
    ASSERT_TRUE(engine_program_test::EngineWrittenModuleFiles(UserFolder()));
    WriteScript("_boot.lua", R"lua(
SceneOpen("frame.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("frame.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    AgentCreate("cam", "module_camera.prop")
    AgentCreate("thing", "module_renderable.prop")
end)
)lua");

    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    // Start-up installed the window's composition passes; the play mode drew the cursors into
    // the first composition view of every composed frame.
    EXPECT_TRUE(gFrameSight.mbWindowHooksInstalled);
    EXPECT_GE(gFrameSight.mCursorDraws, gFrameSight.mComposed - 1);
    EXPECT_GE(gFrameSight.mCursorDraws, 10);
    EXPECT_GE(gExecutedCompositions.load(), 10) << "within " << gFrameSight.mIdleFrames << " frames";
    EXPECT_GE(gFrameSight.mComposed, gExecutedCompositions.load());
    EXPECT_GE(gFrameSight.mWithCameraView, 10);
    EXPECT_EQ(gFrameSight.mWithDebugView, gFrameSight.mComposed);
    // The camera's main view, the debug view and the three final views.
    EXPECT_GE(gFrameSight.mMostTopLevelViews, 5);
}

} // namespace lifecycle_test
