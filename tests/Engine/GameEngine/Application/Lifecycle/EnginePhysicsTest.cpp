// Physics moves in a running engine: the start-up makes the physics manager (one per start) behind
// every later move in the walk over the per-frame objects, installs the scene switch's reset (which
// stops a running move), and registers the script functions; the shut-down destroys the manager
// and forgets the scripts' done-moving callbacks.
#include "LifecycleTestSupport.h"

#include "Containers/Templates/Periodic.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Scene/SceneHooks.h"
#include "GameEngine/Walk/Physics.h"
#include "Meta/Reflection/MetaClassDescription.h"

namespace lifecycle_test {

namespace {

// The position of object in the walk over the per-frame objects (0 first); -1 when absent.
int WalkIndex(const Periodic* object) {
    int index = 0;
    for (const Periodic* member = Periodic::GetFirst(); member != nullptr;
         member = member->GetNext(), ++index) {
        if (member == object) {
            return index;
        }
    }
    return -1;
}

} // namespace

class EnginePhysicsTest : public LifecycleFixture {};

TEST_F(EnginePhysicsTest, TheStartUpMakesTheManagerAndInstallsTheSceneSwitchReset) {
    EXPECT_EQ(Physics::Manager::Get(), nullptr);
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    Physics::Manager* manager = Physics::Manager::Get();
    ASSERT_NE(manager, nullptr);
    EXPECT_GE(WalkIndex(manager), 0);
    EXPECT_EQ(SceneHooks::Get().mpResetPhysics, &Physics::StopAllForSceneSwitch);

    // A move made now is updated before the manager in every frame's walk.
    MetaClassDescription* type = GetMetaClassDescription<Physics::State>();
    void* move = MetaClassDescription::New(type);
    ASSERT_NE(move, nullptr);
    EXPECT_LT(WalkIndex(static_cast<Physics::State*>(move)), WalkIndex(manager));
    MetaClassDescription::Delete(type, move);

    const DCArray<String> results = ScriptManager::ExecuteString(
        String("function OnDone(name) end PhysicsSetDoneMovingCallback('OnDone') "
               "return type(PhysicsMoveAgentToByTime), type(PhysicsGetMovingAgentPos)"));
    ASSERT_EQ(results.GetSize(), 2);
    EXPECT_STREQ(results[0].c_str(), "function");
    EXPECT_STREQ(results[1].c_str(), "function");
    EXPECT_EQ(Physics::GetDoneMovingCallbacks().GetNumCallbacks(), 1u);

    // The scene switch's installed reset stops every move: the agent of a scene that stays keeps
    // existing, its move does not.
    {
        auto* kept = new Scene;
        kept->SetNameRaw(String("kept.scene"));
        Agent* agent =
            kept->CreateAgentForEntry(kept->AddAgent(String("thrown"), Handle<PropertySet>()), false);
        ASSERT_NE(agent, nullptr);
        Physics::MoveAgentToByTime(agent, Vector3(2.0f, 0.0f, 0.0f), 1.0f, true, true);
        ASSERT_EQ(Physics::GetMovingAgents().GetSize(), 1);
        ASSERT_NE(Physics::GetState(agent), nullptr);
        ASSERT_NE(SceneHooks::Get().mpResetPhysics, nullptr);
        SceneHooks::Get().mpResetPhysics();
        EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 0);
        EXPECT_EQ(Physics::GetState(agent), nullptr);
        delete kept;
    }

    GameEngine::Shutdown();
    EXPECT_EQ(Physics::Manager::Get(), nullptr);
    EXPECT_EQ(WalkIndex(manager), -1);
    EXPECT_EQ(Physics::GetDoneMovingCallbacks().GetNumCallbacks(), 0u);

    // The next start makes a manager of its own.
    ASSERT_TRUE(GameEngine::Startup(nullptr));
    EXPECT_NE(Physics::Manager::Get(), nullptr);
}

} // namespace lifecycle_test
