// Lighting in a started engine: the start-up installs the set-ups of the environment, light-group
// setting, tile, probe, older-model light and cinematic light and rig modules and the tile
// look-up render objects use, again on every start; a run on a game folder collects and finishes
// the lighting of its camera's scene every frame, and a script's agent of "module_light.prop"
// becomes a light of its scene's "default" group; the movers of a script's cinematic light and
// rig know them as such.
#include "EngineProgramTestSupport.h"
#include "LifecycleTestSupport.h"

#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Camera/Camera.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/Scene.h"

#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/CinematicLight.h"
#include "GameEngine/Lighting/Modules/CinematicLightRig.h"
#include "GameEngine/Lighting/Modules/Environment.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "GameEngine/Lighting/Modules/EnvironmentTile.h"
#include "GameEngine/Lighting/Modules/LightGroup.h"
#include "GameEngine/Lighting/Modules/LightInstance.h"
#include "GameEngine/Lighting/Modules/LightProbe.h"
#include "GameEngine/Lighting/SceneLightRegistry.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Walk/Mover.h"
#include "Meta/Handles/HandleObjectInfo.h"

namespace lifecycle_test {

class EngineLightingTest : public LifecycleFixture {};

TEST_F(EngineLightingTest, TheStartUpInstallsTheLightingModules) {
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_Environment, nullptr);
        AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_EnvLightGroup, nullptr);
        AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_EnvTile, nullptr);
        AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_LightProbe, nullptr);
        AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_EnvLight, nullptr);
        AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_Light, nullptr);
        AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_CinLight, nullptr);
        AgentModuleRegistry::SetModuleSetup(AgentModuleRegistry::eSlot_CinLightRig, nullptr);
        ASSERT_TRUE(GameEngine::Startup(nullptr));
        EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_Environment),
                  &Environment::SetupAgent);
        EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_EnvLightGroup),
                  &EnvironmentLightGroup::SetupAgent);
        EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_EnvTile),
                  &EnvironmentTile::SetupAgent);
        EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_LightProbe),
                  &LightProbe::SetupAgent);
        EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_EnvLight),
                  &EnvironmentLight::SetupAgent);
        EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_Light),
                  &LightInstance::CreateLightObjData);
        EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_CinLight),
                  &CinematicLight::SetupAgent);
        EXPECT_EQ(AgentModuleRegistry::GetModuleSetup(AgentModuleRegistry::eSlot_CinLightRig),
                  &CinematicLightRig::SetupAgent);
        GameEngine::Shutdown();
    }
}

} // namespace lifecycle_test

namespace lifecycle_test {

namespace {

struct LightFrameSight {
    int32_t mIdleFrames = 0;
    // Frames in which the camera's scene had a light manager, and of those the ones whose
    // statistics ring had moved on since the frame before.
    int32_t mWithManager = 0;
    int32_t mFinished = 0;
    uint32_t mLastIndex = 0;
    bool mbHadManager = false;
};
LightFrameSight gLightSight;

// Makes the camera agent's camera the active one once it exists and watches the light manager
// of its scene: each built frame finishes the view's lighting, which takes a statistics entry.
void WatchTheLighting(void*) {
    ++gLightSight.mIdleFrames;
    if (Agent* agent = Agent::FindGlobal(Symbol("cam"))) {
        Camera* camera = agent->mpNode->GetObjData<Camera>(Symbol(), false);
        if (camera != nullptr && agent->mpScene->GetActiveCamera() != camera) {
            agent->mpScene->ActivateCamera(camera);
        }
        if (LightManager* manager = agent->mpScene->GetLightManager()) {
            const uint32_t index = manager->GetFrameStatsIndex();
            if (gLightSight.mbHadManager && index != gLightSight.mLastIndex) {
                ++gLightSight.mFinished;
            }
            ++gLightSight.mWithManager;
            gLightSight.mbHadManager = true;
            gLightSight.mLastIndex = index;
        }
    }
    if (gLightSight.mFinished >= 10 || gLightSight.mIdleFrames > 200) {
        GameWindow::GetGlobal()->Quit();
    }
}

} // namespace

class EngineLightFrameTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        gLightSight = LightFrameSight();
        PlatformApplication::AddIdleHandler(&WatchTheLighting, nullptr);
    }
    void TearDown() override {
        PlatformApplication::RemoveIdleHandler(&WatchTheLighting, nullptr);
        LifecycleFixture::TearDown();
    }
};

TEST_F(EngineLightFrameTest, EveryBuiltFrameCollectsAndFinishesTheCameraScenesLighting) {
    const std::vector<uint8_t> scene = engine_program_test::EngineWrittenEmptyScene("lit.scene");
    engine_program_test::WriteBytes(UserFolder() / "lit.scene", scene.data(), scene.size());
    ASSERT_TRUE(engine_program_test::EngineWrittenModuleFiles(UserFolder()));
    WriteScript("_boot.lua", R"lua(
SceneOpen("lit.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("lit.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    AgentCreate("cam", "module_camera.prop")
end)
)lua");

    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    EXPECT_GE(gLightSight.mFinished, 10) << "within " << gLightSight.mIdleFrames << " frames";
}

} // namespace lifecycle_test

namespace lifecycle_test {

namespace {

struct LampSight {
    int32_t mIdleFrames = 0;
    bool mbLight = false;
    bool mbInGroup = false;
    uint32_t mSceneLights = 0;
};
LampSight gLampSight;

// Watches for the script's lamp: its node's light, the scene's light list and "default" group.
void WatchTheLamp(void*) {
    ++gLampSight.mIdleFrames;
    if (Agent* agent = Agent::FindGlobal(Symbol("lamp")); agent != nullptr && agent->mpNode) {
        auto* light = static_cast<LightInstance*>(
            agent->mpNode->FindObjData(GetMetaClassDescription<LightInstance>(), Symbol()));
        if (light != nullptr) {
            gLampSight.mbLight = true;
            gLampSight.mSceneLights = agent->mpScene->GetLightRegistry().GetLightCount();
            LightGroup* group = agent->mpScene->GetLightGroup(Symbol("default"), false);
            gLampSight.mbInGroup = group != nullptr && group->HasLight(light);
            GameWindow::GetGlobal()->Quit();
        }
    }
    if (gLampSight.mIdleFrames > 200) {
        GameWindow::GetGlobal()->Quit();
    }
}

} // namespace

class EngineLampTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        gLampSight = LampSight();
        PlatformApplication::AddIdleHandler(&WatchTheLamp, nullptr);
    }
    void TearDown() override {
        PlatformApplication::RemoveIdleHandler(&WatchTheLamp, nullptr);
        LifecycleFixture::TearDown();
    }
};

TEST_F(EngineLampTest, AScriptsAgentOfTheLightModuleBecomesALightOfItsScene) {
    const std::vector<uint8_t> scene = engine_program_test::EngineWrittenEmptyScene("lamp.scene");
    engine_program_test::WriteBytes(UserFolder() / "lamp.scene", scene.data(), scene.size());
    ASSERT_TRUE(engine_program_test::EngineWrittenModuleFiles(UserFolder()));
    WriteScript("_boot.lua", R"lua(
SceneOpen("lamp.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("lamp.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    AgentCreate("lamp", "module_light.prop")
end)
)lua");

    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    EXPECT_TRUE(gLampSight.mbLight) << "within " << gLampSight.mIdleFrames << " frames";
    EXPECT_EQ(gLampSight.mSceneLights, 1u);
    EXPECT_TRUE(gLampSight.mbInGroup);
}

} // namespace lifecycle_test

namespace lifecycle_test {

namespace {

struct ProbeSight {
    int32_t mIdleFrames = 0;
    bool mbTileListed = false;
    bool mbDataNamed = false;
    bool mbDataLoaded = false;
    uint32_t mProbes = 0;
};
ProbeSight gProbeSight;

// Watches for the script's tile and probe volume: the tile in its scene's light manager with the
// probe data the script named (which loads), and the volume in the manager's probe list.
void WatchTheProbes(void*) {
    ++gProbeSight.mIdleFrames;
    Agent* tile = Agent::FindGlobal(Symbol("tile"));
    Agent* volume = Agent::FindGlobal(Symbol("volume"));
    if (tile != nullptr && volume != nullptr && tile->mpScene != nullptr) {
        LightManager* manager = tile->mpScene->GetLightManager();
        for (EnvironmentTile* t = manager->GetEnvironmentTiles().mpFirst; t != nullptr; t = t->mpListNext) {
            if (t->GetAgent() != tile) {
                continue;
            }
            gProbeSight.mbTileListed = true;
            const Symbol* name = t->mhLightProbeData.GetObjectName();
            gProbeSight.mbDataNamed = name != nullptr && *name == Symbol("sample_lit.probe");
            HandleObjectInfo* info = t->mhLightProbeData.GetHandleObjectInfo();
            gProbeSight.mbDataLoaded = info != nullptr && info->GetObject() != nullptr;
        }
        gProbeSight.mProbes = manager->GetLightProbes().mCount;
        if (gProbeSight.mbDataNamed) {
            GameWindow::GetGlobal()->Quit();
        }
    }
    if (gProbeSight.mIdleFrames > 200) {
        GameWindow::GetGlobal()->Quit();
    }
}

} // namespace

class EngineProbeTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        gProbeSight = ProbeSight();
        PlatformApplication::AddIdleHandler(&WatchTheProbes, nullptr);
    }
    void TearDown() override {
        PlatformApplication::RemoveIdleHandler(&WatchTheProbes, nullptr);
        LifecycleFixture::TearDown();
    }
};

// A script's tile carrying probe data and its probe volume join their scene's light manager, and
// the tile's probe data is the file the script named, which loads.
TEST_F(EngineProbeTest, AScriptsTileAndProbeVolumeJoinTheirScenesLightManager) {
    const std::vector<uint8_t> scene = engine_program_test::EngineWrittenEmptyScene("probe.scene");
    engine_program_test::WriteBytes(UserFolder() / "probe.scene", scene.data(), scene.size());
    ASSERT_TRUE(engine_program_test::EngineWrittenModuleFiles(UserFolder()));
    fs::copy_file(fs::path(ENGINE_SAMPLE_DIR) / "sample_lit.probe", UserFolder() / "sample_lit.probe");
    WriteScript("_boot.lua", R"lua(
SceneOpen("probe.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("probe.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    AgentCreate("volume", "module_lightprobe.prop")
    AgentCreate("tile", "module_env_tile.prop")
    AgentSetProperty("tile", "EnvTile - Light Probe Data", "sample_lit.probe")
end)
)lua");

    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    EXPECT_TRUE(gProbeSight.mbTileListed) << "within " << gProbeSight.mIdleFrames << " frames";
    EXPECT_TRUE(gProbeSight.mbDataNamed);
    EXPECT_TRUE(gProbeSight.mbDataLoaded);
    EXPECT_EQ(gProbeSight.mProbes, 1u);
}

} // namespace lifecycle_test

namespace lifecycle_test {

namespace {

struct ChurnSight {
    int32_t mIdleFrames = 0;
    // Frames whose lighting finished in the first scene and in the second (while it is open), and
    // the most lights the scenes listed at once.
    int32_t mFinishedFirst = 0;
    int32_t mFinishedSecond = 0;
    uint32_t mLastIndex[2] = {};
    bool mbHadManager[2] = {};
    uint32_t mMostLights = 0;
    uint32_t mMostTiles = 0;
    uint32_t mMostProbes = 0;
};
ChurnSight gChurnSight;

// Watches both scenes' light managers through their cameras (made active as they appear) and
// ends the run after 500 frames.
void WatchTheChurn(void*) {
    ++gChurnSight.mIdleFrames;
    const char* cameras[2] = {"cam", "cam_b"};
    for (int32_t s = 0; s < 2; ++s) {
        Agent* agent = Agent::FindGlobal(Symbol(cameras[s]));
        if (agent == nullptr || agent->mpScene == nullptr) {
            gChurnSight.mbHadManager[s] = false;
            continue;
        }
        Camera* camera = agent->mpNode->GetObjData<Camera>(Symbol(), false);
        if (camera != nullptr && agent->mpScene->GetActiveCamera() != camera) {
            agent->mpScene->ActivateCamera(camera);
        }
        LightManager* manager = agent->mpScene->GetLightManager();
        if (manager == nullptr) {
            gChurnSight.mbHadManager[s] = false;
            continue;
        }
        const uint32_t index = manager->GetFrameStatsIndex();
        if (gChurnSight.mbHadManager[s] && index != gChurnSight.mLastIndex[s]) {
            ++(s == 0 ? gChurnSight.mFinishedFirst : gChurnSight.mFinishedSecond);
        }
        gChurnSight.mbHadManager[s] = true;
        gChurnSight.mLastIndex[s] = index;
        gChurnSight.mMostLights = std::max(gChurnSight.mMostLights, manager->GetLocalLightCount());
        gChurnSight.mMostTiles = std::max(gChurnSight.mMostTiles, manager->GetEnvironmentTiles().mCount);
        gChurnSight.mMostProbes = std::max(gChurnSight.mMostProbes, manager->GetLightProbes().mCount);
    }
    if (gChurnSight.mIdleFrames >= 500) {
        GameWindow::GetGlobal()->Quit();
    }
}

} // namespace

class EngineLightChurnTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        gChurnSight = ChurnSight();
        PlatformApplication::AddIdleHandler(&WatchTheChurn, nullptr);
    }
    void TearDown() override {
        PlatformApplication::RemoveIdleHandler(&WatchTheChurn, nullptr);
        LifecycleFixture::TearDown();
    }
};

// 500 frames in which a script adds and destroys lights, older-model lights, tiles with probe
// data, probe volumes, rigs and cinematic lights, in the first scene and in a second one it adds
// and removes every other round, with both scenes' lighting built each frame. Under the sanitizer
// build this is the run that must come out clean.
TEST_F(EngineLightChurnTest, FiveHundredFramesOfLightsComingAndGoingAcrossSceneSwitchesRunClean) {
    for (const char* name : {"churn_a.scene", "churn_b.scene"}) {
        const std::vector<uint8_t> scene = engine_program_test::EngineWrittenEmptyScene(name);
        engine_program_test::WriteBytes(UserFolder() / name, scene.data(), scene.size());
    }
    ASSERT_TRUE(engine_program_test::EngineWrittenModuleFiles(UserFolder()));
    fs::copy_file(fs::path(ENGINE_SAMPLE_DIR) / "sample_lit.probe", UserFolder() / "sample_lit.probe");
    WriteScript("_boot.lua", R"lua(
SceneOpen("churn_a.scene")
local function WaitFor(scene, active)
    local frames = 0
    while SceneIsActive(scene) ~= active and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
end
local function Populate(prefix, scene)
    for i = 1, 6 do
        AgentCreate(prefix .. "light" .. i, "module_env_light.prop", Vector(i - 3.5, 0, 6), Vector(0, 0, 0), scene)
    end
    AgentCreate(prefix .. "lamp", "module_light.prop", Vector(0, 1, 4), Vector(0, 0, 0), scene)
    AgentCreate(prefix .. "tile", "module_env_tile.prop", Vector(0, 0, 0), Vector(0, 0, 0), scene)
    AgentSetProperty(prefix .. "tile", "EnvTile - Light Probe Data", "sample_lit.probe")
    AgentCreate(prefix .. "volume", "module_lightprobe.prop", Vector(0, 0, 5), Vector(0, 0, 0), scene)
    AgentCreate(prefix .. "rig", "module_cin_lightrig.prop", Vector(0, 0, 0), Vector(0, 0, 0), scene)
    AgentCreate(prefix .. "cin", "module_cin_light.prop", Vector(0, 2, 3), Vector(0, 0, 0), scene)
end
local function Clear(prefix)
    for i = 1, 6 do
        AgentDestroy(prefix .. "light" .. i)
    end
    for _, name in ipairs({"lamp", "tile", "volume", "rig", "cin"}) do
        AgentDestroy(prefix .. name)
    end
end
ThreadStart(function()
    WaitFor("churn_a.scene", true)
    AgentCreate("cam", "module_camera.prop")
    gChurnRounds = 0
    while true do
        local second = gChurnRounds % 2 == 1
        if second then
            SceneAdd("churn_b.scene")
            WaitFor("churn_b.scene", true)
            AgentCreate("cam_b", "module_camera.prop", Vector(0, 0, 0), Vector(0, 0, 0), "churn_b.scene")
            Populate("b_", "churn_b.scene")
        end
        Populate("a_", "churn_a.scene")
        for f = 1, 4 do
            WaitForNextFrame()
        end
        Clear("a_")
        WaitForNextFrame()
        if second then
            -- Half the time the second scene goes with its lights still in it.
            if gChurnRounds % 4 == 1 then
                Clear("b_")
            end
            SceneRemove("churn_b.scene")
            WaitFor("churn_b.scene", false)
        end
        gChurnRounds = gChurnRounds + 1
    end
end)
)lua");

    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    EXPECT_GE(gChurnSight.mIdleFrames, 500);
    // Both scenes' lighting ran through most of the frames, and the lights, tiles and probes came.
    EXPECT_GE(gChurnSight.mFinishedFirst, 400);
    EXPECT_GE(gChurnSight.mFinishedSecond, 50);
    EXPECT_EQ(gChurnSight.mMostLights, 6u);
    EXPECT_EQ(gChurnSight.mMostTiles, 1u);
    EXPECT_EQ(gChurnSight.mMostProbes, 1u);
}

} // namespace lifecycle_test

namespace lifecycle_test {

namespace {

struct MoverLightSight {
    int32_t mIdleFrames = 0;
    // The movers' light flags of the cinematic light, the rig and the older-model lamp; -1 until
    // the agent has a mover.
    int64_t mFlags[3] = {-1, -1, -1};
};
MoverLightSight gMoverLightSight;

void WatchTheMovers(void*) {
    ++gMoverLightSight.mIdleFrames;
    const char* names[3] = {"cin", "rig", "lamp"};
    bool all = true;
    for (int32_t i = 0; i < 3; ++i) {
        Mover* mover = Mover::Get(Agent::FindGlobal(Symbol(names[i])), false);
        if (mover == nullptr) {
            all = false;
            continue;
        }
        gMoverLightSight.mFlags[i] =
            mover->GetFlags() & (Mover::eMoverFlag_CinematicLight | Mover::eMoverFlag_CinematicLightRig);
    }
    if (all || gMoverLightSight.mIdleFrames > 200) {
        GameWindow::GetGlobal()->Quit();
    }
}

} // namespace

class EngineMoverLightTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        gMoverLightSight = MoverLightSight();
        PlatformApplication::AddIdleHandler(&WatchTheMovers, nullptr);
    }
    void TearDown() override {
        PlatformApplication::RemoveIdleHandler(&WatchTheMovers, nullptr);
        LifecycleFixture::TearDown();
    }
};

// The movers a script gives a cinematic light and a light rig know them for what they are, which
// is what lets their transform keys keep a script's rotation off them; an older-model lamp is
// neither.
TEST_F(EngineMoverLightTest, MoversOfCinematicLightsAndRigsKnowThemThroughTheStartUpsQuery) {
    const std::vector<uint8_t> scene = engine_program_test::EngineWrittenEmptyScene("movers.scene");
    engine_program_test::WriteBytes(UserFolder() / "movers.scene", scene.data(), scene.size());
    ASSERT_TRUE(engine_program_test::EngineWrittenModuleFiles(UserFolder()));
    WriteScript("_boot.lua", R"lua(
SceneOpen("movers.scene")
ThreadStart(function()
    local frames = 0
    while not SceneIsActive("movers.scene") and frames < 30 do
        WaitForNextFrame()
        frames = frames + 1
    end
    AgentCreate("cin", "module_cin_light.prop")
    AgentCreate("rig", "module_cin_lightrig.prop")
    AgentCreate("lamp", "module_light.prop")
    for _, name in ipairs({"cin", "rig", "lamp"}) do
        AgentEnableMover(name, true)
    end
end)
)lua");

    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    EXPECT_EQ(gMoverLightSight.mFlags[0], Mover::eMoverFlag_CinematicLight)
        << "within " << gMoverLightSight.mIdleFrames << " frames";
    EXPECT_EQ(gMoverLightSight.mFlags[1], Mover::eMoverFlag_CinematicLightRig);
    EXPECT_EQ(gMoverLightSight.mFlags[2], 0);
}

} // namespace lifecycle_test
