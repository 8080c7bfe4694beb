// The performance monitor over open scenes: agents and light lists summed over the scenes, the
// ignored scene whose frames are not counted, the scene name every event carries, and the
// flush that a scene's activation makes.
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Lighting/LightManager.h"
#include "GameEngine/Lighting/Modules/EnvironmentLight.h"
#include "PerformanceMonitorTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace performance_monitor_scene_test {

using namespace performance_monitor_test;

// A printable name whose lower-cased CRC-64 is the ignored scene's hash.
constexpr const char* kIgnoredSceneName = "ignored_4762_~_b.wf?,";

class PerformanceMonitorSceneTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ScriptManager::Initialize(false, false);
        mpSession = std::make_unique<MonitorSession>();
    }
    void TearDown() override {
        mpSession.reset();
        SceneFixture::TearDown();
    }

    // A scene of that name with count entries, added to the open scenes.
    Scene* AddScene(const std::string& name, int32_t count) {
        Scene* scene = MakeScene(name);
        for (int32_t i = 0; i < count; ++i) {
            AddEntry(scene, name + "_agent" + std::to_string(i));
        }
        Scene::RequestAdd(AddressOf(name), String(), 1000, true, false, false);
        Scene::ProcessPendingRequests(0.0f);
        Agent::UpdatePending();
        EXPECT_TRUE(scene->IsActive()) << name;
        return scene;
    }
    static void Update() {
        PerformanceMonitor* monitor = nullptr;
        ASSERT_TRUE(PerformanceMonitor::Get(&monitor));
        monitor->Update();
    }

    std::unique_ptr<MonitorSession> mpSession;
};

// Lights of each counted kind filed in the scenes' light managers: the local lights of the three
// mobilities, the key lights and the ambient lights. A scene without a light manager counts none
// and gets none made by being asked.
TEST_F(PerformanceMonitorSceneTest, AgentsAndLightListsAreSummedOverTheOpenScenes) {
    struct Kind {
        int32_t mType;
        int32_t mMobility;
    };
    const Kind kinds[5] = {{eLightEnvType_Point, eLightEnvMobility_Static},
                           {eLightEnvType_Spot, eLightEnvMobility_Stationary},
                           {eLightEnvType_Point, eLightEnvMobility_Moveable},
                           {eLightEnvType_DirectionalKey, eLightEnvMobility_Moveable},
                           {eLightEnvType_Ambient, eLightEnvMobility_Static}};
    std::vector<std::unique_ptr<EnvironmentLight>> lights;
    // count lights of kind i + 1 in scene's manager, for each kind i.
    const auto addLights = [&](Scene* scene, int32_t count) {
        LightManager* manager = scene->GetLightManager();
        for (int32_t i = 0; i < 5; ++i) {
            for (int32_t n = 0; n < count * (i + 1); ++n) {
                auto light = std::make_unique<EnvironmentLight>();
                light->mDesc.mType = kinds[i].mType;
                light->mDesc.mMobility = kinds[i].mMobility;
                light->mpLightManager = manager;
                manager->AddEnvironmentLight(light.get());
                lights.push_back(std::move(light));
            }
        }
    };
    addLights(AddScene("hall.scene", 3), 3);
    addLights(AddScene("yard.scene", 2), 2);
    Scene* dark = AddScene("dark.scene", 4);
    Update();
    EXPECT_FALSE(dark->HasLightManager()) << "the monitor makes none";
    Scene::RequestRemove(Symbol("dark.scene"), false, LuaReference());
    Scene::ProcessPendingRequests(0.0f);
    EXPECT_FALSE(dark->IsActive());
    Update();
    const auto& agents =
        static_cast<const PerformanceMonitorEvent_Agent&>(*mpSession->mpMonitor->GetEvents()[3]);
    EXPECT_EQ(agents.mMaxAgents, 9);
    const auto& sums =
        static_cast<const PerformanceMonitorEvent_Lighting&>(*mpSession->mpMonitor->GetEvents()[2]);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(sums.mMax[i], 5 * (i + 1)) << "list " << i;
    }
    for (auto& light : lights) {
        light->Detach();
    }
}

TEST_F(PerformanceMonitorSceneTest, FramesUnderTheIgnoredSceneAreNotCounted) {
    ASSERT_EQ(Symbol(kIgnoredSceneName).GetCRC(), PerformanceMonitor::kIgnoredScene);
    Scene* ignored = AddScene(kIgnoredSceneName, 1);
    Update();
    EXPECT_EQ(mpSession->mpMonitor->GetFrames(), 0);
    EXPECT_TRUE(mpSession->mpMonitor->GetEvents().empty()) << "not even the events are made";
    // Hidden, it is no longer the first visible scene.
    ignored->SetHidden(true);
    Update();
    EXPECT_EQ(mpSession->mpMonitor->GetFrames(), 1);
}

TEST_F(PerformanceMonitorSceneTest, AnActivationFlushesWhatTheEarlierScenesGathered) {
    Interval().Adopt(2);
    AddScene("first.scene", 1);
    Update();
    AddScene("second.scene", 1);
    EXPECT_TRUE(mpSession->mpLog->mEvents.empty()) << "one frame is below the interval";
    Update();
    AddScene("third.scene", 1);
    ASSERT_EQ(mpSession->mpLog->mEvents.size(), kFigureCount);
    EXPECT_EQ(mpSession->mpMonitor->GetFrames(), 0);
    for (const auto& items : mpSession->mpLog->mEvents) {
        EXPECT_EQ(items.at(kSceneItem).mBits, Symbol("first.scene").GetCRC())
            << "sent before the third scene joined; the first visible scene is the first";
    }
}

} // namespace performance_monitor_scene_test
