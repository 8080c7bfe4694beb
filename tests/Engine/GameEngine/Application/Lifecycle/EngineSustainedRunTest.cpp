// The whole engine on a copy of the built sample game, on the null device, for many frames:
// - once the sample's scene shows its three mesh agents and has settled, the frames that
//   follow take no block from the general heap (on any thread), also while a material's colour
//   changes every frame;
// - 1,000 frames that open, hide, show and remove the sample's scene every few frames end
//   cleanly (the sanitizer build runs this as it runs every test).
// Boot scripts of the tests' own replace the sample's (no restart, no sound), so a frame holds
// only what the scene asks for.
#include "LifecycleTestSupport.h"

#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Render/K4MaterialInstance.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderableModule.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/EffectSystem.h"

#include <cstdlib>
#include <string>

namespace lifecycle_test {

namespace {

constexpr const char* kLongRunMeshAgents[] = {"SampleOpaque", "SampleAlpha", "SampleTextured"};

// The mesh objects of the sample's three agents that have their mesh instances.
int32_t CountSampleMeshes() {
    int32_t objects = 0;
    for (const char* name : kLongRunMeshAgents) {
        Agent* agent = Agent::FindGlobal(Symbol(name));
        RenderObject_Mesh* mesh = agent != nullptr ? RenderableModule::FindMesh(agent) : nullptr;
        if (mesh != nullptr && !mesh->mMeshInstanceList.empty()) {
            ++objects;
        }
    }
    return objects;
}

struct SteadyWatch {
    int32_t mFrames = 0;
    int32_t mFramesShown = 0;
    int32_t mMeasuredFrames = 0;
    int64_t mAllocations = -1;
    int32_t mMostDraws = 0;
};
SteadyWatch gSteady;

// Frames in a row the scene shows its meshes with no program in the making before the count
// starts (effects chosen, textures loaded, every pool and cache grown to what a frame of this
// scene needs) and frames counted.
constexpr int32_t kSettleFrames = 120;
constexpr int32_t kCountedFrames = 60;

void WatchSteadyFrames(void*) {
    SteadyWatch& watch = gSteady;
    ++watch.mFrames;
    if (watch.mMeasuredFrames > 0) {
        if (++watch.mMeasuredFrames > kCountedFrames) {
            watch.mAllocations = EngineHeap::GetMeasuredAllocations();
            EngineHeap::EndPeakMeasure();
            GameWindow::GetGlobal()->Quit();
        }
        return;
    }
    // Programs are created by jobs: on a busy machine one may still be in the making long
    // after the meshes first show, and making it takes blocks. Settling counts only frames
    // with none in the making.
    if (CountSampleMeshes() != 3 || EffectSystem::GetPendingCount() != 0) {
        watch.mFramesShown = 0;
    } else {
        ++watch.mFramesShown;
        for (int32_t age = 0; age < 4; ++age) {
            watch.mMostDraws = std::max(watch.mMostDraws, RenderThread::GetStatistics(age).mDraws);
        }
    }
    if (watch.mFramesShown >= kSettleFrames) {
        watch.mMeasuredFrames = 1;
        EngineHeap::BeginPeakMeasure();
    } else if (watch.mFrames > 2000) {
        GameWindow::GetGlobal()->Quit();
    }
}

// The first material instance of the "SampleOpaque" agent's mesh (null while it has none).
K4MaterialInstance* OpaqueMaterial() {
    Agent* agent = Agent::FindGlobal(Symbol(kLongRunMeshAgents[0]));
    RenderObject_Mesh* mesh = agent != nullptr ? RenderableModule::FindMesh(agent) : nullptr;
    if (mesh == nullptr || mesh->mMaterialInstances.empty()) {
        return nullptr;
    }
    return &mesh->mMaterialInstances[0]->mInstance;
}

// The steady watch, and between frames a new base colour (the sample material's one parameter)
// for the opaque material, as an animation of it would set; counts the counted frames whose
// material group was a new one (a copy: the previous frame recorded the last one).
struct AnimatedWatch {
    int32_t mFrame = 0;
    const EffectParameterGroup* mpLastGroup = nullptr;
    int32_t mNewGroups = 0;
};
AnimatedWatch gAnimated;

void WatchAnimatedFrames(void*) {
    const bool counting = gSteady.mMeasuredFrames > 0;
    WatchSteadyFrames(nullptr);
    K4MaterialInstance* material = OpaqueMaterial();
    if (material == nullptr) {
        return;
    }
    const EffectParameterGroup* group = material->GetParameterGroup();
    if (counting && group != gAnimated.mpLastGroup) {
        ++gAnimated.mNewGroups;
    }
    gAnimated.mpLastGroup = group;
    const float shade = static_cast<float>(++gAnimated.mFrame % 64) / 64.0f;
    const float color[4] = {shade, 0.25f, 1.0f - shade, 1.0f};
    material->SetParameter(0, color, 4);
}

struct SwitchWatch {
    int32_t mFrames = 0;
    int32_t mFramesShown = 0;
    int32_t mFramesOpen = 0;
    bool mbWasOpen = false;
    int32_t mOpenings = 0;
};
SwitchWatch gSwitch;
constexpr int32_t kSwitchFrames = 1000;

void WatchSwitches(void*) {
    SwitchWatch& watch = gSwitch;
    ++watch.mFrames;
    const bool open = Scene::IsOpen(Symbol("sample.scene"));
    watch.mFramesOpen += open ? 1 : 0;
    watch.mOpenings += open && !watch.mbWasOpen ? 1 : 0;
    watch.mbWasOpen = open;
    watch.mFramesShown += CountSampleMeshes() == 3 ? 1 : 0;
    // The script switches for 1,000 frames; the run ends a few frames after its last removal.
    if (watch.mFrames >= kSwitchFrames + 30) {
        GameWindow::GetGlobal()->Quit();
    }
}

} // namespace

class EngineSustainedRunTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        CopySampleGame(false);
    }
    // Runs the sample scene with watch called after every frame until it quits the run; the
    // meshes must have shown and more than the counted frames been measured.
    void RunSampleSceneWatchedBy(void (*watch)(void*)) {
        WriteScript("_boot.lua", "GameSetName(\"Sample\")\nSceneOpen(\"sample.scene\")\n", ENGINE_SAMPLE_KEY);
        gSteady = SteadyWatch();
        PlatformApplication::AddIdleHandler(watch, nullptr);
        EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
        PlatformApplication::RemoveIdleHandler(watch, nullptr);
        EngineHeap::EndPeakMeasure();
        ASSERT_GE(gSteady.mFramesShown, kSettleFrames)
            << "the sample's meshes within " << gSteady.mFrames << " frames";
        ASSERT_GT(gSteady.mMeasuredFrames, kCountedFrames);
    }
};

TEST_F(EngineSustainedRunTest, SteadyFramesOfTheSampleSceneTakeNothingFromTheGeneralHeap) {
    ASSERT_NO_FATAL_FAILURE(RunSampleSceneWatchedBy(&WatchSteadyFrames));
    EXPECT_GT(gSteady.mMostDraws, 0);
    EXPECT_EQ(gSteady.mAllocations, 0)
        << "blocks taken from the general heap over " << kCountedFrames << " steady frames";
    GameEngine::Shutdown();
}

// The same with the opaque material's colour changed every frame: its instance writes its
// constants into a copy of its group each frame (a queued frame recorded the last one), and those
// copies come back from the graphics resource manager's recycled blocks.
TEST_F(EngineSustainedRunTest, SteadyFramesWithAMaterialChangedEveryFrameTakeNothingFromTheGeneralHeap) {
    gAnimated = AnimatedWatch();
    ASSERT_NO_FATAL_FAILURE(RunSampleSceneWatchedBy(&WatchAnimatedFrames));
    EXPECT_GE(gAnimated.mNewGroups, kCountedFrames / 2) << "the material's group was rewritten in copies";
    EXPECT_EQ(gSteady.mAllocations, 0)
        << "blocks taken from the general heap over " << kCountedFrames << " steady frames";
    GameEngine::Shutdown();
}

TEST_F(EngineSustainedRunTest, AThousandFramesOfSceneSwitchesRunClean) {
    // Every ten frames: open the scene (closing what is open), hide it, show it again, then
    // remove it, a few frames apart.
    WriteScript("_boot.lua", R"(GameSetName("Sample")
function Switch()
    local function wait(n)
        for _ = 1, n do
            WaitForNextFrame()
        end
    end
    for _ = 1, 100 do
        SceneOpen("sample.scene")
        wait(4)
        SceneHide("sample.scene", true)
        wait(2)
        SceneHide("sample.scene", false)
        wait(2)
        SceneRemove("sample.scene")
        wait(2)
    end
    SwitchesDone = true
end
ThreadStart(Switch)
)",
                ENGINE_SAMPLE_KEY);
    gSwitch = SwitchWatch();
    PlatformApplication::AddIdleHandler(&WatchSwitches, nullptr);
    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    PlatformApplication::RemoveIdleHandler(&WatchSwitches, nullptr);
    EXPECT_GE(gSwitch.mFrames, kSwitchFrames);
    // The scene opened again and again, and its meshes showed in some of those frames.
    EXPECT_GE(gSwitch.mOpenings, 50);
    EXPECT_GT(gSwitch.mFramesShown, 0);
    EXPECT_LT(gSwitch.mFramesOpen, gSwitch.mFrames);
    GameEngine::Shutdown();
}

} // namespace lifecycle_test
