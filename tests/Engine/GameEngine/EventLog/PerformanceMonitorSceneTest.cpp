// The performance monitor over open scenes: agents and light lists summed over the scenes, the
// ignored scene whose frames are not counted, the scene name every event carries, and the
// flush that a scene's activation makes.
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "PerformanceMonitorTestSupport.h"

#include <string>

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

TEST_F(PerformanceMonitorSceneTest, AgentsAndLightListsAreSummedOverTheOpenScenes) {
    PerformanceMonitor::SetLightListSizesSource([](Scene& scene, int32_t sizes[5]) {
        if (scene.GetName() == "dark.scene") {
            return false; // no light manager
        }
        for (int32_t i = 0; i < 5; ++i) {
            sizes[i] = scene.GetAgentCount() * (i + 1);
        }
        return true;
    });
    AddScene("hall.scene", 3);
    AddScene("yard.scene", 2);
    Scene* dark = AddScene("dark.scene", 4);
    Update();
    Scene::RequestRemove(Symbol("dark.scene"), false, LuaReference());
    Scene::ProcessPendingRequests(0.0f);
    EXPECT_FALSE(dark->IsActive());
    Update();
    const auto& agents =
        static_cast<const PerformanceMonitorEvent_Agent&>(*mpSession->mpMonitor->GetEvents()[3]);
    EXPECT_EQ(agents.mMaxAgents, 9);
    const auto& lights =
        static_cast<const PerformanceMonitorEvent_Lighting&>(*mpSession->mpMonitor->GetEvents()[2]);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(lights.mMax[i], 5 * (i + 1)) << "list " << i << ": the dark scene has no light manager";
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
