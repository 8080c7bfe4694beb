// The whole engine on a copy of the built sample game, on the null device: start-up installs
// the render objects' culling hooks, so once the sample's mesh agents are moved behind the
// camera the frames the render thread executes draw no mesh (their only indexed geometry left is
// the composition's full-screen triangle), while before the move they drew the meshes. The
// sample's texts, placed on the screen wherever the camera looks, are hidden with the move.
#include "LifecycleTestSupport.h"

#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderableModule.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/RenderThread.h"

#include <algorithm>

namespace lifecycle_test {

namespace {

constexpr const char* kCulledAgents[] = {"SampleOpaque", "SampleAlpha", "SampleTextured", "SampleOpaqueFar"};
constexpr const char* kTextAgents[] = {"SampleCaption", "SampleMarkup"};

struct CullingSight {
    int32_t mFrames = 0;
    int32_t mFramesSeen = 0;
    bool mbHooks = false;
    bool mbMoved = false;
    int64_t mIndicesBefore = 0;
    // The most indices of the executed frames after the move, from the fifth frame after it
    // (the render thread runs a frame or two behind).
    int64_t mIndicesAfter = -1;
};
CullingSight gCullingSight;

int64_t RecentIndices() {
    int64_t most = 0;
    for (int32_t age = 0; age < 4; ++age) {
        most = std::max(most, RenderThread::GetStatistics(age).mIndexTotal);
    }
    return most;
}

void WatchTheCulling(void*) {
    CullingSight& sight = gCullingSight;
    ++sight.mFrames;
    sight.mbHooks = RenderHasCullingHooks();
    Agent* opaque = Agent::FindGlobal(Symbol("SampleOpaque"));
    RenderObject_Mesh* mesh = opaque != nullptr ? RenderableModule::FindMesh(opaque) : nullptr;
    if (mesh != nullptr && !mesh->mMeshInstanceList.empty()) {
        ++sight.mFramesSeen;
    }
    if (sight.mFramesSeen > 0 && sight.mFramesSeen <= 10) {
        sight.mIndicesBefore = std::max(sight.mIndicesBefore, RecentIndices());
    }
    if (sight.mFramesSeen == 10 && !sight.mbMoved) {
        Camera* camera = opaque->GetViewCamera();
        if (camera != nullptr) {
            const Matrix4& world = camera->GetWorldMatrix();
            const Vector3 eye(world(3, 0), world(3, 1), world(3, 2));
            const Vector3 behind = eye - camera->GetWorldForward() * 50.0f;
            for (const char* name : kCulledAgents) {
                if (Agent* agent = Agent::FindGlobal(Symbol(name))) {
                    agent->mpNode->SetWorldPosition(behind, true);
                }
            }
            for (const char* name : kTextAgents) {
                // As the script function hides an agent: its runtime "Runtime: Visible" key,
                // which its text object follows.
                Agent* agent = Agent::FindGlobal(Symbol(name));
                PropertySet* runtime = agent != nullptr ? agent->GetRuntimeProps() : nullptr;
                if (runtime != nullptr) {
                    agent->SetHidden(true);
                    runtime->SetKeyValue(Symbol("Runtime: Visible"), false);
                }
            }
            sight.mbMoved = true;
        }
    }
    if (sight.mbMoved && sight.mFramesSeen >= 16) {
        sight.mIndicesAfter = std::max(sight.mIndicesAfter, RecentIndices());
    }
    if (sight.mFramesSeen >= 24 || sight.mFrames > 400) {
        GameWindow::GetGlobal()->Quit();
    }
}

} // namespace

class EngineViewCullingTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        CopySampleGame(true);
        gCullingSight = CullingSight();
        PlatformApplication::AddIdleHandler(&WatchTheCulling, nullptr);
    }
    void TearDown() override {
        PlatformApplication::RemoveIdleHandler(&WatchTheCulling, nullptr);
        LifecycleFixture::TearDown();
    }
};

TEST_F(EngineViewCullingTest, MeshesBehindTheCameraDrawNothing) {
    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    EXPECT_TRUE(gCullingSight.mbHooks) << "installed by start-up";
    ASSERT_TRUE(gCullingSight.mbMoved) << "the sample's meshes within " << gCullingSight.mFrames << " frames";
    EXPECT_GT(gCullingSight.mIndicesBefore, 0) << "the meshes drew before the move";
    // What is left is the full-screen triangle of the frame's composition.
    EXPECT_EQ(3, gCullingSight.mIndicesAfter)
        << "no mesh draws behind the camera; before: " << gCullingSight.mIndicesBefore;
    EXPECT_GT(gCullingSight.mIndicesBefore, 3);
    GameEngine::Shutdown();
}

} // namespace lifecycle_test
