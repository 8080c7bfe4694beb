// A scene of 300 agents opened and closed again and again: from the second cycle on, the agent
// and node pools, the handle cache and the engine heap end each cycle where they began.
#include "SceneTestSupport.h"

#include "Core/Memory/EngineHeap.h"

namespace scene_cycle_test {

using scene_test::SceneFixture;

class SceneCycleTest : public SceneFixture {};

struct Usage {
    uint64_t mAgents;
    uint64_t mNodes;
    int32_t mRecords;
    int64_t mHeap;
    bool operator==(const Usage&) const = default;
};

Usage Measure() {
    return {Agent::GetObjectPool().GetUsedBytes(), Node::GetObjectPool().GetUsedBytes(),
            HandleObjectCache::Count(), EngineHeap::GetBytesInUse()};
}

TEST_F(SceneCycleTest, OpeningAndClosingReturnsEverything) {
    ScriptManager::Initialize(false, false);
    Scene* scene = MakeScene("big.scene");
    AddEntry(scene, "big.scene");
    for (int32_t i = 0; i < 300; ++i) {
        Scene::AgentInfo* entry = AddEntry(scene, "agent" + std::to_string(i));
        if (i > 0 && i % 10 != 0) {
            // Chains of ten: each agent starts attached to the one before it.
            LocationInfo location;
            location.mAttachmentAgent = String(("agent" + std::to_string(i - 1)).c_str());
            location.mInitialLocalTransform.mTrans = Vector3{1, 0, 0};
            entry->mAgentSceneProps.SetKeyValue(Scene::kKeyStartLocation, location);
        }
    }
    Usage before{};
    for (int32_t cycle = 0; cycle < 4; ++cycle) {
        SCOPED_TRACE(cycle);
        if (cycle == 1) {
            before = Measure();
        }
        Scene::RequestOpen(AddressOf("big.scene"), String(), 1000, true);
        Scene::ProcessPendingRequests(0.0f);
        Agent::UpdatePending();
        ASSERT_TRUE(scene->IsActive());
        Agent* last = Agent::FindGlobal(Symbol("agent9"));
        ASSERT_NE(last, nullptr);
        ASSERT_NE(last->mpNode->GetParent(), nullptr);
        EXPECT_FLOAT_EQ(last->GetWorldPosition().x, 9.0f);
        Scene::CloseAll();
        EXPECT_EQ(Agent::GetAllAgents().size(), 0u);
        if (cycle >= 1) {
            EXPECT_EQ(Measure(), before);
        }
    }
}

} // namespace scene_cycle_test
