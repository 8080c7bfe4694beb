// The whole engine on a copy of the built sample game, on the null device: once the sample's
// scene shows its three mesh agents (an opaque, an alpha and a textured one), the mesh objects
// of the opaque ones have chosen effects, the textured mesh has loaded its texture during its
// frame set-up, and the frames the render thread executes draw indexed geometry. The run then shuts down
// cleanly: the texture the handle cache still holds lets go of its device objects before the device goes.
#include "LifecycleTestSupport.h"

#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderableModule.h"
#include "GameEngine/Scene/Agent.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/RenderThread.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

namespace lifecycle_test {

namespace {

struct SampleSight {
    int32_t mFrames = 0;
    int32_t mFramesSeen = 0;
    int32_t mMeshObjects = 0;
    // Each mesh object's pass mask when last seen.
    uint32_t mPassMasks[3] = {};
    bool mbTextureLoaded = false;
    int32_t mMostDraws = 0;
    int64_t mMostIndices = 0;
};
SampleSight gSampleSight;

constexpr const char* kSampleMeshAgents[] = {"SampleOpaque", "SampleAlpha", "SampleTextured"};

void LookAtTheSample(void*) {
    SampleSight& sight = gSampleSight;
    ++sight.mFrames;
    int32_t objects = 0;
    uint32_t masks[3] = {};
    for (int32_t i = 0; i < 3; ++i) {
        const char* name = kSampleMeshAgents[i];
        Agent* agent = Agent::FindGlobal(Symbol(name));
        RenderObject_Mesh* mesh = agent != nullptr ? RenderableModule::FindMesh(agent) : nullptr;
        if (mesh == nullptr || mesh->mMeshInstanceList.empty()) {
            continue;
        }
        ++objects;
        masks[i] = mesh->mPassMask;
        if (std::string(name) == "SampleTextured") {
            for (RenderObject_MeshTextureInstance& texture : mesh->mTextureInstances) {
                sight.mbTextureLoaded = sight.mbTextureLoaded || texture.mhTexture.IsLoaded();
            }
        }
    }
    if (objects == 3) {
        ++sight.mFramesSeen;
        sight.mMeshObjects = objects;
        std::copy(std::begin(masks), std::end(masks), std::begin(sight.mPassMasks));
        // The executions of the last frames (the render thread runs a frame or two behind).
        for (int32_t age = 0; age < 4; ++age) {
            const GFXRenderStatistics statistics = RenderThread::GetStatistics(age);
            sight.mMostDraws = std::max(sight.mMostDraws, statistics.mDraws);
            sight.mMostIndices = std::max(sight.mMostIndices, statistics.mIndexTotal);
        }
    }
    if (sight.mFramesSeen >= 20 || sight.mFrames > 400) {
        GameWindow::GetGlobal()->Quit();
    }
}

} // namespace

class EngineSampleMeshDrawTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        // The sample's game files, and its key for its scripts.
        CopySampleGame(true);
        gSampleSight = SampleSight();
        PlatformApplication::AddIdleHandler(&LookAtTheSample, nullptr);
    }
    void TearDown() override {
        PlatformApplication::RemoveIdleHandler(&LookAtTheSample, nullptr);
        LifecycleFixture::TearDown();
    }
};

TEST_F(EngineSampleMeshDrawTest, TheSampleMeshesDrawAndTheEngineShutsDownAfterLoadingTheirTexture) {
    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    ASSERT_EQ(gSampleSight.mMeshObjects, 3)
        << "the sample's meshes within " << gSampleSight.mFrames << " frames";
    EXPECT_GE(gSampleSight.mFramesSeen, 20);
    // The opaque meshes have a pass to draw in.
    EXPECT_NE(gSampleSight.mPassMasks[0], 0u) << kSampleMeshAgents[0];
    EXPECT_NE(gSampleSight.mPassMasks[2], 0u) << kSampleMeshAgents[2];
    EXPECT_TRUE(gSampleSight.mbTextureLoaded) << "the frame set-up loads the mesh's texture";
    EXPECT_GT(gSampleSight.mMostDraws, 0);
    EXPECT_GT(gSampleSight.mMostIndices, 0) << "indexed mesh geometry drawn";
    GameEngine::Shutdown();
}

} // namespace lifecycle_test
