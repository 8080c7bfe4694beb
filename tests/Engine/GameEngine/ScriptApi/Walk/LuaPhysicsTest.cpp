// The physics move script functions on a stepped clock: a scripted throw with gravity read back
// through PhysicsGetMovingAgentPos and ended on its target, a done-moving callback added twice and
// called twice, a name without a value; end-mode texts and the optional bounce and restitution;
// moves to where the agent stands; stopping one agent or all with and without callbacks; missing
// and wrong arguments; a script callback that restarts its own agent's move.
#include "Engine/GameEngine/Walk/PhysicsTestSupport.h"

#include <string>

namespace physics_test {
namespace {

using Physics::State;

class LuaPhysicsTest : public PhysicsFixture {
protected:
    void SetUp() override {
        PhysicsFixture::SetUp();
        ASSERT_EQ(Call("heard = '' function OnDone(name) heard = heard .. name .. ';' end"), "");
    }
    std::string Heard() { return Call("return heard"); }
};

TEST_F(LuaPhysicsTest, AScriptedThrowEndsOnItsTargetAndCallsEachAddedCallback) {
    ASSERT_EQ(Call("PhysicsSetDoneMovingCallback('OnDone') PhysicsSetDoneMovingCallback('OnDone') "
                   "PhysicsSetDoneMovingCallback('NoSuchFunction')"),
              "");
    EXPECT_EQ(Physics::GetDoneMovingCallbacks().GetNumCallbacks(), 3u);
    ASSERT_EQ(Call("PhysicsMoveAgentToByTime('Ann', Vec(2, 0, 0), 1, true, true)"), "");
    const State* state = Physics::GetState(mpAnn);
    ASSERT_NE(state, nullptr);
    EXPECT_FLOAT_EQ(state->mVelocity.y, 4.9f);
    EXPECT_EQ(state->mStopMode, Physics::eStopMode_Time);
    for (int frame = 0; frame < 5; ++frame) {
        Step();
    }
    // The top of the arc, (1, 1.225, 0), in the move and on the node.
    EXPECT_EQ(Call("local p = PhysicsGetMovingAgentPos('Ann') "
                   "return math.abs(p.x - 1) < 0.005 and math.abs(p.y - 1.225) < 0.005 and p.z == 0"),
              "boolean:true");
    EXPECT_EQ(Call("local p, q = PhysicsGetMovingAgentPos('Ann'), AgentGetPos('Ann') "
                   "return p.x == q.x and p.y == q.y and p.z == q.z"),
              "boolean:true");
    ASSERT_GT(StepUntilStopped(mpAnn, 8), 0);
    EXPECT_EQ(Where(mpAnn), Vector3(2.0f, 0.0f, 0.0f));
    EXPECT_EQ(Heard(), "string:Ann;Ann;")
        << "added twice, called twice; the name without a value calls nothing";
    EXPECT_EQ(Call("return F(PhysicsGetMovingAgentPos('Ann'))"), "string:0 0 0");
}

TEST_F(LuaPhysicsTest, EndModesBounceAndRestitutionFromTheArguments) {
    struct ModeCase {
        const char* mCall;
        int32_t mStopMode;
        bool mbBouncing;
        float mRestitution;
    };
    const ModeCase cases[] = {
        {"PhysicsMoveAgentThroughByTime('Ann', Vec(0, 0, 4), 2, true, true, 'TIME', 7)",
         Physics::eStopMode_Time, false, 0.5f},
        {"PhysicsMoveAgentThroughByTime('Ann', Vec(0, 0, 4), 2, true, true, 'foo', 7, true)",
         Physics::eStopMode_Stopped, true, 0.5f},
        {"PhysicsMoveAgentThroughBySpeed('Ann', Vec(0, 0, 4), 2, true, true, 'stopped', 7, true, 0.25)",
         Physics::eStopMode_Stopped, true, 0.25f},
        // A given restitution that is no number (nil too) reads as 0, not as the default.
        {"PhysicsMoveAgent('Ann', Vec(1, 2, 0), Vec(0, -9.8, 0), true, 'time', 3, true, 'high')",
         Physics::eStopMode_Time, true, 0.0f},
        {"PhysicsMoveAgentThroughByTime('Ann', Vec(0, 0, 4), 2, true, true, 'time', 7, true, nil)",
         Physics::eStopMode_Time, true, 0.0f},
        {"PhysicsMoveAgent('Ann', Vec(1, 2, 0), Vec(0, -9.8, 0), true, 'Time', 3, true)",
         Physics::eStopMode_Time, true, 0.5f},
        {"PhysicsMoveAgent('Ann', Vec(1, 0, 0), Vec(0, 0, 0), false, 'stopped', 3)",
         Physics::eStopMode_Stopped, false, 0.5f},
    };
    for (const ModeCase& test : cases) {
        SCOPED_TRACE(test.mCall);
        Place(mpAnn, Vector3());
        ASSERT_EQ(Call(test.mCall), "");
        const State* state = Physics::GetState(mpAnn);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->mStopMode, test.mStopMode);
        EXPECT_EQ(state->mbBouncing, test.mbBouncing);
        EXPECT_FLOAT_EQ(state->mRestitution, test.mRestitution);
    }
    // The free move's values and duration; without apply-to-node the node stays.
    const State* state = Physics::GetState(mpAnn);
    EXPECT_EQ(state->mVelocity, Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(state->mDuration, 0.0f) << "no duration in stopped mode";
    EXPECT_FALSE(state->HasTarget());
    Step();
    EXPECT_EQ(Where(mpAnn), Vector3());
    EXPECT_NE(Call("return F(PhysicsGetMovingAgentPos('Ann'))"), "string:0 0 0");
    // The speed form: 4 units at speed 2 take 2 s.
    ASSERT_EQ(Call("PhysicsMoveAgentThroughBySpeed('Ann', Vec(0, 0, 4), 2, true, false, 'time', 0)"), "");
    EXPECT_EQ(Physics::GetState(mpAnn)->mDuration, 2.0f);
}

TEST_F(LuaPhysicsTest, MovesToWhereTheAgentStandsAndStops) {
    ASSERT_EQ(Call("PhysicsSetDoneMovingCallback('OnDone')"), "");
    // Stopping an agent that is not moving calls nothing.
    ASSERT_EQ(Call("PhysicsStopMovingAgent('Ann', true)"), "");
    EXPECT_EQ(Heard(), "string:");

    ASSERT_EQ(Call("PhysicsMoveAgentToByTime('Ann', Vec(3, 0, 0), 1, true, false)"), "");
    const State* running = Physics::GetState(mpAnn);
    ASSERT_NE(running, nullptr);
    // A speed move to where Ann stands leaves the running move alone; a time move stops it.
    ASSERT_EQ(Call("PhysicsMoveAgentToBySpeed('Ann', Vec(0, 0, 0), 1, true, false)"), "");
    EXPECT_EQ(Physics::GetState(mpAnn), running);
    ASSERT_EQ(Call("PhysicsMoveAgentToByTime('Ann', Vec(0, 0, 0), 1, true, false)"), "");
    EXPECT_EQ(Physics::GetState(mpAnn), nullptr);
    EXPECT_EQ(Heard(), "string:");

    // One stop without callbacks, one with; then all three agents, with.
    ASSERT_EQ(Call("PhysicsMoveAgentToByTime('Ann', Vec(3, 0, 0), 1, true, false) "
                   "PhysicsStopMovingAgent('Ann')"),
              "");
    EXPECT_EQ(Heard(), "string:");
    ASSERT_EQ(Call("PhysicsMoveAgentToByTime('Ann', Vec(3, 0, 0), 1, true, false) "
                   "PhysicsStopMovingAgent('Ann', true)"),
              "");
    EXPECT_EQ(Heard(), "string:Ann;");
    ASSERT_EQ(Call("for _, a in ipairs({'Ann', 'Bob', 'Cat'}) do "
                   "PhysicsMoveAgentToByTime(a, Vec(3, 0, 0), 1, true, false) end "
                   "PhysicsStopAllMovingAgents()"),
              "");
    EXPECT_EQ(Heard(), "string:Ann;");
    EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 0);
    ASSERT_EQ(Call("for _, a in ipairs({'Ann', 'Bob', 'Cat'}) do "
                   "PhysicsMoveAgentToByTime(a, Vec(3, 0, 0), 1, true, false) end "
                   "PhysicsStopAllMovingAgents(true)"),
              "");
    EXPECT_EQ(Heard(), "string:Ann;Ann;Bob;Cat;");
}

TEST_F(LuaPhysicsTest, MissingAndWrongArgumentsDoNothing) {
    ASSERT_EQ(Call("PhysicsSetDoneMovingCallback('OnDone')"), "");
    const char* calls[] = {
        "PhysicsMoveAgentToByTime('Nobody', Vec(1, 0, 0), 1, true, true)",
        "PhysicsMoveAgentToByTime(nil, Vec(1, 0, 0), 1, true, true)",
        "PhysicsMoveAgentToBySpeed({}, Vec(1, 0, 0), 1, true, true)",
        "PhysicsMoveAgentThroughByTime('Nobody', Vec(1, 0, 0), 1, true, true, 'time', 0)",
        "PhysicsMoveAgentThroughBySpeed(7, Vec(1, 0, 0), 1, true, true, 'time', 0)",
        "PhysicsMoveAgent('Nobody', Vec(1, 0, 0), Vec(0, 0, 0), true, 'time', 1)",
        "PhysicsMoveAgent()",
        "PhysicsStopMovingAgent('Nobody', true)",
        "PhysicsStopAllMovingAgents('yes')",
        // Not a vector: the target reads as (0, 0, 0), where Ann stands, so nothing starts.
        "PhysicsMoveAgentToByTime('Ann', 'up', 1, true, true)",
    };
    for (const char* call : calls) {
        EXPECT_EQ(Call(call), "") << call;
    }
    EXPECT_EQ(Physics::GetMovingAgents().GetSize(), 0);
    EXPECT_EQ(Heard(), "string:");
    EXPECT_EQ(Call("return F(PhysicsGetMovingAgentPos('Nobody'))"), "string:0 0 0");
    EXPECT_EQ(Call("return F(PhysicsGetMovingAgentPos())"), "string:0 0 0");
    // A time that is not a number ends the move at its first update on the target.
    ASSERT_EQ(Call("PhysicsMoveAgentToByTime('Ann', Vec(1, 0, 0), 'soon', true, true)"), "");
    EXPECT_EQ(StepUntilStopped(mpAnn, 3), 1);
    EXPECT_EQ(Where(mpAnn), Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(Heard(), "string:Ann;");
}

TEST_F(LuaPhysicsTest, AScriptCallbackRestartsItsOwnAgentsMove) {
    ASSERT_EQ(Call("bounces = 0 "
                   "function Again(name) bounces = bounces + 1 "
                   "if bounces < 3 then PhysicsMoveAgentToByTime(name, Vec(0, 0, bounces), 0.2, true, false) "
                   "end end "
                   "PhysicsSetDoneMovingCallback('Again') "
                   "PhysicsMoveAgentToByTime('Ann', Vec(0, 0, 5), 0.2, true, false)"),
              "");
    for (int frame = 0; frame < 20 && Physics::GetState(mpAnn) != nullptr; ++frame) {
        Step();
    }
    EXPECT_EQ(Physics::GetState(mpAnn), nullptr);
    EXPECT_EQ(Call("return bounces"), "number:3");
    EXPECT_EQ(Where(mpAnn), Vector3(0.0f, 0.0f, 2.0f));
}

} // namespace
} // namespace physics_test
