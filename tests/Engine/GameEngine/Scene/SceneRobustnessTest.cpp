// Walks over the waiting agents, a scene's entries and the scene lists while code run inside
// them (module set-ups, destruction callbacks) destroys agents and entries or closes scenes:
// each walk ends cleanly and reaches what is still there.
#include "SceneTestSupport.h"

#include "Core/Delegate/FunctionImpl.h"

#include <set>
#include <string>

namespace scene_robustness_test {

using scene_test::SceneFixture;

// A slot without a set-up of its own (the light module), borrowed for the hooks below.
constexpr int32_t kLightSlot = 1;

// What the hooks below act on; set by each test.
Scene* gScene = nullptr;
Scene* gOtherScene = nullptr;
std::set<std::string> gSetUp;

void SetupThatRearranges(Agent* agent, const Handle<PropertySet>&) {
    gSetUp.insert(agent->mName.c_str());
    if (agent->mName == String("a")) {
        // Destroys an agent still waiting and adds a new one at the end of the waiting list.
        gScene->DeleteAgentEntry(Symbol("b"));
        gScene->CreateAgentForEntry(gScene->AddAgent(String("d"), Handle<PropertySet>()), false);
    }
}

void DestroyedThatRearranges(const Agent& agent) {
    if (agent.mName == String("a")) {
        gScene->DeleteAgentEntry(Symbol("c"));
        if (gOtherScene != nullptr && gOtherScene->IsActive()) {
            gOtherScene->Close();
        }
    }
}

class SceneRobustnessTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ScriptManager::Initialize(false, false);
        gSetUp.clear();
        gScene = nullptr;
        gOtherScene = nullptr;
    }
    void TearDown() override {
        AgentModuleRegistry::SetModuleSetup(kLightSlot, nullptr);
        Agent::GetGlobalDestroyedCallbacks().RemoveCallback(
            FunctionImpl<void(const Agent&)>(&DestroyedThatRearranges));
        SceneFixture::TearDown();
    }
    Scene* MakeWithEntries(const std::string& name, std::initializer_list<const char*> entries) {
        Scene* scene = MakeScene(name);
        for (const char* entry : entries) {
            AddEntry(scene, entry);
        }
        return scene;
    }
};

TEST_F(SceneRobustnessTest, TheWaitingListSurvivesSetUpsThatDestroyAndCreateAgents) {
    gScene = MakeWithEntries("wait.scene", {"a", "b", "c"});
    for (const char* name : {"a", "b", "c"}) {
        gScene->CreateAgentForEntry(gScene->FindAgentInfo(Symbol(name)), false);
    }
    AgentModuleRegistry::SetModuleSetup(kLightSlot, &SetupThatRearranges);
    Agent::UpdatePending();
    EXPECT_EQ(gSetUp, (std::set<std::string>{"a", "c", "d"}));
    EXPECT_TRUE(Agent::GetPendingAgents().empty());
    EXPECT_EQ(gScene->FindAgentInfo(Symbol("b")), nullptr);
}

TEST_F(SceneRobustnessTest, ClosingSurvivesDestructionCallbacksThatDeleteEntriesAndCloseScenes) {
    gScene = MakeWithEntries("close.scene", {"a", "b", "c", "d"});
    gOtherScene = MakeWithEntries("other.scene", {"x"});
    for (const char* name : {"close.scene", "other.scene"}) {
        Scene::RequestAdd(AddressOf(name), String(), 1000, false, false, false);
    }
    Scene::ProcessPendingRequests(0.0f);
    ASSERT_TRUE(gScene->IsActive() && gOtherScene->IsActive());
    Agent::GetGlobalDestroyedCallbacks().AddCallback(
        std::make_unique<FunctionImpl<void(const Agent&)>>(&DestroyedThatRearranges));
    Scene::CloseAll();
    EXPECT_TRUE(Scene::GetOpenScenes().empty());
    EXPECT_EQ(Agent::GetAllAgents().size(), 0u);
    EXPECT_EQ(gScene->FindAgentInfo(Symbol("c")), nullptr);
    EXPECT_NE(gScene->FindAgentInfo(Symbol("d")), nullptr);
}

TEST_F(SceneRobustnessTest, DeletionsQueuedWhileDeletingRunInTheSamePass) {
    gScene = MakeWithEntries("queue.scene", {"a", "b", "c"});
    Scene::RequestAdd(AddressOf("queue.scene"), String(), 1000, false, false, false);
    Scene::ProcessPendingRequests(0.0f);
    static Agent* sNext = nullptr;
    sNext = gScene->FindAgentInfo(Symbol("c"))->mpAgent;
    auto queueNext = [](const Agent& agent) {
        if (agent.mName == String("a") && sNext != nullptr) {
            gScene->QueueAgentDeletion(sNext);
        }
    };
    Agent::GetGlobalDestroyedCallbacks().AddCallback(
        std::make_unique<FunctionImpl<void(const Agent&)>>(+queueNext));
    gScene->QueueAgentDeletion(gScene->FindAgentInfo(Symbol("a"))->mpAgent);
    Scene::ProcessPendingRequests(0.0f);
    EXPECT_EQ(gScene->FindAgentInfo(Symbol("a")), nullptr);
    EXPECT_EQ(gScene->FindAgentInfo(Symbol("c")), nullptr);
    EXPECT_NE(gScene->FindAgentInfo(Symbol("b")), nullptr);
    Agent::GetGlobalDestroyedCallbacks().RemoveCallback(FunctionImpl<void(const Agent&)>(+queueNext));
    sNext = nullptr;
}

} // namespace scene_robustness_test
