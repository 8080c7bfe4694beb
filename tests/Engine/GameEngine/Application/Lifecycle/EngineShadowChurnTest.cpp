// The whole engine on a copy of the built sample game, on the null device, in the sample's lit
// scene with a shadowed directional key light, a shadowed spot light and a shadowed point light
// over boxes of the lit material:
// - once the scene has settled (its casters shown, both local lights shadowed, shadow views put
//   up and no program in the making), the frames that follow take no block from the general heap
//   (on any thread), at quality 0 and at quality 1;
// - 500 frames in which a script turns the key light and moves the spot and point lights every
//   frame, switches the quality level through every level this machine is told to allow and the
//   shadow quality through every setting (off among them) every few frames, end cleanly; the
//   light clustering jobs run on job threads on the way, and, over 150 frames at lighting
//   version 0, the older light model's shadow-grid jobs. The sanitizer builds run this as they
//   run every test; the thread sanitizer's run in CI names it.
#include "LifecycleTestSupport.h"

#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Lighting/LightClustering.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"
#include "GameEngine/Lighting/Shadows/DeferredShadowFrame.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderableModule.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/EffectSystem.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Lighting/Shadows/ShadowAtlas.h"
#include "SampleSceneData.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace lifecycle_test {

namespace {

constexpr const char* kShadowBoxes[] = {"ShadowBox0", "ShadowBox1", "ShadowBox2"};

// The lit scene's start: the three shadowed lights and the boxes, each in the light of at least
// one of them (the camera stands at z = -6 looking along +z at the plane at z = 0). The scene's
// shadow distance keeps the key light's cascades close to the plane.
std::string ShadowedSceneStart() {
    std::ostringstream out;
    out << "function ShadowStart()\n"
        << "    local scene = '" << SampleSceneData::kLitSceneName << "'\n"
        << "    local function light(name, type, position, rotation, radius)\n"
        << "        AgentCreate(name, '" << SampleSceneData::kEnvLightModule
        << "', position, rotation, scene)\n"
        << "        local props = AgentGetProperties(name)\n"
        << "        PropertySet(props, 'EnvLight - Type', type)\n"
        << "        PropertySet(props, 'EnvLight - Radius', radius)\n"
        << "        PropertySet(props, 'EnvLight - Shadow Type', 2)\n"
        << "        return props\n"
        << "    end\n"
        << "    local key = light('ShadowKey', 2, Vector(0, 0, -5), Vector(15, 25, 0), 1)\n"
        << "    PropertySet(key, 'EnvLight - Color', {r = 0.6, g = 0.6, b = 0.6, a = 1})\n"
        << "    PropertySet(key, 'EnvLight - Intensity Specular', 0)\n"
        << "    local spot = light('ShadowSpot', 1, Vector(-3, 1.5, -3), Vector(0, 0, 0), 6)\n"
        << "    PropertySet(spot, 'EnvLight - Spot Angle Inner', 60)\n"
        << "    PropertySet(spot, 'EnvLight - Spot Angle Outer', 100)\n"
        << "    PropertySet(spot, 'EnvLight - Color', {r = 0.25, g = 1, b = 0.5, a = 1})\n"
        << "    local point = light('ShadowPoint', 0, Vector(2.5, -0.5, -2.5), Vector(0, 0, 0), 4)\n"
        << "    PropertySet(point, 'EnvLight - Color', {r = 1, g = 0.5, b = 0.25, a = 1})\n"
        << "    PropertyCreate(AgentGetProperties(scene), 'LightEnv Shadow Max Distance', 'float', 28)\n";
    const float boxes[3][3] = {{-0.5f, 0.5f, -2.0f}, {-3.0f, 0.75f, -1.5f}, {2.0f, -0.5f, -1.25f}};
    for (int32_t b = 0; b < 3; ++b) {
        out << "    AgentCreate('" << kShadowBoxes[b] << "', 'module_renderable.prop', Vector(" << boxes[b][0]
            << ", " << boxes[b][1] << ", " << boxes[b][2] << "), Vector(0, 0, 0), scene)\n"
            << "    AgentSetProperty('" << kShadowBoxes[b] << "', 'D3D Mesh', '"
            << SampleSceneData::kLitBoxMesh << "')\n";
    }
    out << "end\n";
    return out.str();
}

// The boot script: the render settings, the scene's start, then more script.
std::string ShadowedBootScript(const std::string& settings, const std::string& more = "") {
    return "GameSetName('Sample')\n" + settings + ShadowedSceneStart() + "SceneOpen('" +
           SampleSceneData::kLitSceneName + "', 'ShadowStart')\n" + more;
}

// The light manager of the lit scene once its key light exists.
LightManager* ShadowedSceneLights() {
    Agent* key = Agent::FindGlobal(Symbol("ShadowKey"));
    return key != nullptr && key->mpScene != nullptr ? key->mpScene->GetLightManager() : nullptr;
}

bool ShadowBoxesShown() {
    for (const char* name : kShadowBoxes) {
        Agent* agent = Agent::FindGlobal(Symbol(name));
        RenderObject_Mesh* mesh = agent != nullptr ? RenderableModule::FindMesh(agent) : nullptr;
        if (mesh == nullptr || mesh->mMeshInstanceList.empty()) {
            return false;
        }
    }
    return true;
}

struct ShadowSteadyWatch {
    int32_t mQuality = -1;
    int32_t mFrames = 0;
    int32_t mFramesSettled = 0;
    int32_t mMeasuredFrames = 0;
    int64_t mAllocations = -1;
    // The last frame's figures before the count, and the fewest of the counted frames.
    float mShadowedLights = 0.0f;
    float mShadowViews = 0.0f;
    float mShadowMapUse = 0.0f;
    float mFewestShadowedLights = 1e9f;
    bool mbAtlas = false;
};
ShadowSteadyWatch gShadowSteady;

// Frames in a row the scene shows its casters with both local lights shadowed, shadow views put
// up and no program in the making before the count starts, and frames counted.
constexpr int32_t kShadowSettleFrames = 120;
constexpr int32_t kShadowCountedFrames = 60;

void WatchShadowSteadyFrames(void*) {
    ShadowSteadyWatch& watch = gShadowSteady;
    ++watch.mFrames;
    LightManager* lights = ShadowedSceneLights();
    const LightFrameStats* stats =
        lights != nullptr ? &lights->GetFrameStats(lights->GetFrameStatsIndex()) : nullptr;
    if (watch.mMeasuredFrames > 0) {
        watch.mFewestShadowedLights =
            std::min(watch.mFewestShadowedLights, stats != nullptr ? stats->mShadowedLocalLights : 0.0f);
        if (++watch.mMeasuredFrames > kShadowCountedFrames) {
            watch.mAllocations = EngineHeap::GetMeasuredAllocations();
            EngineHeap::EndPeakMeasure();
            GameWindow::GetGlobal()->Quit();
        }
        return;
    }
    // Quality 0 renders the shadow maps through views of their own (the key light's cascades, the
    // local lights' maps); every quality takes its share of the atlas.
    const bool shadowed = stats != nullptr && stats->mShadowedLocalLights == 2.0f &&
                          stats->mShadowMapUse > 0.0f &&
                          (watch.mQuality != 0 || stats->mShadowViewCount > 0.0f);
    const bool settled = shadowed && ShadowBoxesShown() && EffectSystem::GetPendingCount() == 0 &&
                         RenderConfig::GetQualityLevel() == watch.mQuality;
    watch.mFramesSettled = settled ? watch.mFramesSettled + 1 : 0;
    if (stats != nullptr) {
        watch.mShadowedLights = stats->mShadowedLocalLights;
        watch.mShadowViews = stats->mShadowViewCount;
        watch.mShadowMapUse = stats->mShadowMapUse;
    }
    watch.mbAtlas = ShadowAtlas::GetCellCapacity() > 0;
    if (watch.mFramesSettled >= kShadowSettleFrames) {
        // Programs are made by jobs: one asked for by the last frames could still be in the
        // making, and making it takes blocks.
        EffectSystem::WaitForPendingJobs();
        watch.mMeasuredFrames = 1;
        EngineHeap::BeginPeakMeasure();
    } else if (watch.mFrames > 3000) {
        GameWindow::GetGlobal()->Quit();
    }
}

} // namespace

class EngineShadowSteadyTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        CopySampleGame(false);
        gShadowSteady = ShadowSteadyWatch();
        PlatformApplication::AddIdleHandler(&WatchShadowSteadyFrames, nullptr);
    }
    void TearDown() override {
        PlatformApplication::RemoveIdleHandler(&WatchShadowSteadyFrames, nullptr);
        EngineHeap::EndPeakMeasure();
        RenderThread::SetMultithreaded(true);
        LifecycleFixture::TearDown();
    }

    // Runs the shadowed scene at the quality the script number selects and checks the count.
    void CheckSteadyFrames(int32_t quality, int32_t qualityNumber) {
        gShadowSteady.mQuality = quality;
        // Frames are drawn on the main thread as they are submitted. With a render thread, the
        // frame buffer cache holds as many sets of a frame's buffers as frames were in flight at
        // the deepest the pipeline has been, and a slow moment (a sanitizer's, a loaded
        // machine's) that deepens it past every earlier one takes a set more, once: the count
        // would measure the machine, not the frames.
        RenderThread::SetMultithreaded(false);
        WriteScript("_boot.lua",
                    ShadowedBootScript("RenderSetCurQualityLevel(" + std::to_string(qualityNumber) + ")\n"),
                    ENGINE_SAMPLE_KEY);
        EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
        const ShadowSteadyWatch& watch = gShadowSteady;
        ASSERT_GT(watch.mMeasuredFrames, kShadowCountedFrames)
            << "the scene settled within " << watch.mFrames << " frames; the last frame shadowed "
            << watch.mShadowedLights << " local lights with " << watch.mShadowViews << " shadow views, using "
            << watch.mShadowMapUse << " of the atlas";
        EXPECT_TRUE(watch.mbAtlas) << "the shadow atlas was made";
        EXPECT_EQ(watch.mFewestShadowedLights, 2.0f) << "every counted frame shadowed both local lights";
        EXPECT_EQ(watch.mAllocations, 0)
            << "blocks taken from the general heap over " << kShadowCountedFrames << " steady frames";
    }
};

TEST_F(EngineShadowSteadyTest, SteadyShadowedFramesAtQualityZeroTakeNothingFromTheGeneralHeap) {
    CheckSteadyFrames(0, 7);
}

TEST_F(EngineShadowSteadyTest, SteadyShadowedFramesAtQualityOneTakeNothingFromTheGeneralHeap) {
    CheckSteadyFrames(1, 5);
}

} // namespace lifecycle_test

namespace lifecycle_test {

namespace {

struct ShadowChurnWatch {
    int32_t mFrames = 0;
    // Bit k: a frame ran at quality level k; at shadow quality k.
    uint32_t mQualities = 0;
    uint32_t mShadowQualities = 0;
    // Frames whose lighting put up shadow views, and those with shadowed local lights.
    int32_t mFramesWithShadowViews = 0;
    int32_t mFramesWithShadowedLights = 0;
    // Light clustering jobs and shadow-grid jobs run by job workers before the run and at its
    // end.
    uint32_t mClusterRunsBefore = 0;
    uint32_t mClusterRunsAfter = 0;
    uint32_t mGridRunsBefore = 0;
    uint32_t mGridRunsAfter = 0;
    bool mbOlderSunTyped = false;
    uint32_t mLastStatsIndex = 0;
};
ShadowChurnWatch gShadowChurn;
constexpr int32_t kChurnFrames = 500;
// The frames that run at lighting version 0, where the older light model's deferred shadows
// are asked for (this machine's configuration answers version 1: the test seam puts 0 in place,
// the current level, features and shadow quality kept). Those shadows belong to the scene pass
// sequence, which a scene goes through only with its post effects on: the scene has them on
// for these frames. A mesh watches the keys of the lighting version it was made at (the older
// model's "Cast Shadow" only at version 0), so the script makes the older model's casters while
// the post effects are on and drops them once they are off. The render thread and the
// program-making jobs read the version without a lock (the real configuration never changes
// it): it is put in place while the render thread is parked and no program is in the making.
constexpr int32_t kOlderModelFrom = 200;
constexpr int32_t kOlderModelTo = 350;

void SetOlderModelFrames(bool on) {
    RenderConfig::TestAnswers answers;
    answers.mQualityLevel = RenderConfig::GetQualityLevel();
    answers.mAllowedQualityLevels = RenderConfig::GetAllowedQualityLevels();
    answers.mFeatureRow = RenderConfig::GetDefaultFeatureRow(answers.mQualityLevel);
    answers.mShadowQuality = RenderConfig::GetShadowQuality();
    answers.mLightingVersion = on ? 0 : 1;
    // Programs are asked for by the frame builder, this thread, alone: none starts after the wait.
    EffectSystem::WaitForPendingJobs();
    RenderThread::Suspend();
    RenderConfig::SetTestAnswers(answers);
    RenderThread::Resume();
    if (Agent* scene = Agent::FindGlobal(Symbol(SampleSceneData::kLitSceneName))) {
        scene->GetAgentProps()->SetKeyValue(Symbol("After Effects Enabled"), on);
    }
}

void WatchShadowChurn(void*) {
    ShadowChurnWatch& watch = gShadowChurn;
    if (watch.mFrames++ == 0) {
        watch.mClusterRunsBefore = LightClusteringJob::GetWorkerRunCount();
        watch.mGridRunsBefore = DeferredShadowFrame::GetWorkerRunCount();
    }
    // The script's older-model light becomes a directional light with scene shadows (its type
    // has no script value).
    Agent* sun = Agent::FindGlobal(Symbol("OlderSun"));
    if (!watch.mbOlderSunTyped && sun != nullptr) {
        sun->GetAgentProps()->SetKeyValue(Symbol("Light Type"),
                                          LightType{eLightType_DirectionalSceneShadows});
        watch.mbOlderSunTyped = true;
    }
    if (watch.mFrames == kOlderModelFrom || watch.mFrames == kOlderModelTo) {
        SetOlderModelFrames(watch.mFrames == kOlderModelFrom);
    }
    const int32_t quality = RenderConfig::GetQualityLevel();
    watch.mQualities |= quality >= 0 ? 1u << quality : 0u;
    const int32_t shadowQuality = RenderConfig::GetShadowQuality();
    watch.mShadowQualities |= shadowQuality >= 0 && shadowQuality < 32 ? 1u << shadowQuality : 0u;
    if (LightManager* lights = ShadowedSceneLights()) {
        const uint32_t index = lights->GetFrameStatsIndex();
        const LightFrameStats& stats = lights->GetFrameStats(index);
        if (index != watch.mLastStatsIndex) {
            watch.mFramesWithShadowViews += stats.mShadowViewCount > 0.0f ? 1 : 0;
            watch.mFramesWithShadowedLights += stats.mShadowedLocalLights > 0.0f ? 1 : 0;
        }
        watch.mLastStatsIndex = index;
    }
    if (watch.mFrames >= kChurnFrames) {
        watch.mClusterRunsAfter = LightClusteringJob::GetWorkerRunCount();
        watch.mGridRunsAfter = DeferredShadowFrame::GetWorkerRunCount();
        GameWindow::GetGlobal()->Quit();
    }
}

} // namespace

class EngineShadowChurnTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        CopySampleGame(false);
        // Every level, as the engine program allows them when told to.
        RenderConfig::SetRunningPlatformQualityLevels(0x1F);
        gShadowChurn = ShadowChurnWatch();
        PlatformApplication::AddIdleHandler(&WatchShadowChurn, nullptr);
    }
    void TearDown() override {
        PlatformApplication::RemoveIdleHandler(&WatchShadowChurn, nullptr);
        LifecycleFixture::TearDown();
        RenderConfig::SetRunningPlatformQualityLevels(0);
    }
};

// 500 frames of the shadowed scene through the engine's frame loop: every frame the key light
// turns and the spot light (moveable) and the point light move; every 6 frames the quality level
// steps through levels 0 to 4 and every 9 frames the shadow quality through off, low, medium,
// high and ultra, so every pairing comes round; every 13 frames the light grids switch between
// the compute pass and the clustering jobs (the jobs fill them while "computelightcluster" is
// off). Frames 200 to 350 run at lighting version 0, where an older-model directional light with
// scene shadows has its shadows worked out by the shadow-grid jobs. Under the sanitizer builds
// this is the run that must come out clean.
TEST_F(EngineShadowChurnTest, FiveHundredFramesOfMovingShadowedLightsAcrossQualitiesRunClean) {
    const std::string names = std::string("local scene = '") + SampleSceneData::kLitSceneName +
                              "'\nlocal boxMesh = '" + SampleSceneData::kLitBoxMesh + "'\n";
    WriteScript("_boot.lua", ShadowedBootScript("RenderSetCurQualityLevel(7)\n", names + R"lua(
ThreadStart(function()
    while not AgentExists("ShadowPoint") do
        WaitForNextFrame()
    end
    PropertySet(AgentGetProperties("ShadowSpot"), "EnvLight - Mobility", 2)
    AgentCreate("OlderSun", "module_light.prop", Vector(0, 5, -8), Vector(60, 0, 0), scene)
    local olderBoxes = {{"OlderBox0", Vector(1, 1.5, -1)}, {"OlderBox1", Vector(-1.5, -1, -1.5)},
                        {"OlderBox2", Vector(0, -1.5, -0.75)}}
    local olderShown = false
    local qualities = {7, 5, 3, 2, 0}
    local shadows = {"off", "low", "medium", "high", "ultra"}
    local frame = 0
    while true do
        frame = frame + 1
        AgentSetRot("ShadowKey", Vector(15 + 10 * math.sin(frame * 0.05), (25 + frame * 3) % 360, 0))
        AgentSetPos("ShadowSpot", Vector(-3 + math.sin(frame * 0.1), 1.5, -3 + 0.5 * math.cos(frame * 0.1)))
        AgentSetPos("ShadowPoint", Vector(2.5, -0.5 + math.cos(frame * 0.07), -2.5))
        if frame % 6 == 0 then
            RenderSetCurQualityLevel(qualities[math.floor(frame / 6) % 5 + 1])
        end
        if frame % 9 == 0 then
            RenderSetShadowQuality(shadows[math.floor(frame / 9) % 5 + 1])
        end
        if frame % 13 == 0 then
            RenderSetFeatureEnabled("computelightcluster", math.floor(frame / 13) % 2 == 1)
        end
        local older = PropertyGet(AgentGetProperties(scene), "After Effects Enabled") == true
        if older and not olderShown then
            for _, box in ipairs(olderBoxes) do
                AgentCreate(box[1], "module_renderable.prop", box[2], Vector(0, 0, 0), scene)
                AgentSetProperty(box[1], "D3D Mesh", boxMesh)
                PropertyCreate(AgentGetProperties(box[1]), "Cast Shadow", "bool", true)
            end
        elseif olderShown and not older then
            for _, box in ipairs(olderBoxes) do
                AgentDestroy(box[1])
            end
        end
        olderShown = older
        WaitForNextFrame()
    end
end)
)lua"),
                ENGINE_SAMPLE_KEY);
    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    const ShadowChurnWatch& watch = gShadowChurn;
    EXPECT_GE(watch.mFrames, kChurnFrames);
    EXPECT_EQ(watch.mQualities, 0x1Fu) << "frames ran at every quality level";
    EXPECT_EQ(watch.mShadowQualities, 0x1Fu) << "and at every shadow quality";
    EXPECT_GT(watch.mFramesWithShadowViews, 100);
    EXPECT_GT(watch.mFramesWithShadowedLights, 100);
    EXPECT_GT(watch.mClusterRunsAfter, watch.mClusterRunsBefore + 50)
        << "light clustering jobs ran on job workers";
    EXPECT_TRUE(watch.mbOlderSunTyped);
    EXPECT_GT(watch.mGridRunsAfter, watch.mGridRunsBefore + 50) << "shadow-grid jobs ran on job workers";
}

} // namespace lifecycle_test
