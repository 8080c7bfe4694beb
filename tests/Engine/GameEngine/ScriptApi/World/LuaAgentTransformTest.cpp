// The agent position, rotation, hierarchy and space-conversion functions from scripts: Euler
// angles in degrees, turning by at most one frame's step (none while paused), world rotations
// under a rotated parent, nodes held by a blocking listener, attaching with and without keeping
// the world place, what is attached to what, and conversions between frames.
#include "Core/Time/FrameClock.h"
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "GameEngine/Scene/Node.h"
#include "VirtualClock_Headless.h"

#include <string>

namespace lua_agent_transform_test {

using scene_script_test::SceneScriptFixture;

class LuaAgentTransformTest : public SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        PlatformSetClock(&mClock);
        GameEngine::SetTimeScale(1.0f);
        FrameClock::Start();
        OpenScene("room.scene", {"man", "bag", "letter", "prop"});
    }
    void TearDown() override {
        GameEngine::SetPauseQuery(nullptr);
        Step(0.1f); // later tests start from a running clock
        PlatformSetClock(nullptr);
        SceneScriptFixture::TearDown();
    }
    // One frame of the engine clock lasting seconds.
    void Step(float seconds) {
        mClock.AdvanceTicks(static_cast<uint64_t>(seconds * VirtualClock_Headless::kTicksPerSecond));
        GameEngine::AdvanceFrameTime();
    }
    Node& NodeOf(const char* name) { return *Agent::FindGlobal(Symbol(name))->mpNode; }

    VirtualClock_Headless mClock{1000000};
};

TEST_F(LuaAgentTransformTest, PositionsAndRotations) {
    struct Case {
        const char* mCode;
        const char* mExpected;
    };
    const Case cases[] = {
        {"AgentSetRot('man', Vec(0, 90, 0)) return F(AgentGetRot('man'))", "string:0 90 0"},
        {"local q = AgentGetQuat('man') return R(q.y), R(q.w)", "number:0.71 | number:0.71"},
        // Forward is +z turned, right is -x turned: after a quarter turn about up, +x and +z.
        {"return F(AgentGetForwardVec('man')), F(AgentGetRightVec('man'))", "string:1 0 0 | string:0 0 1"},
        {"AgentIncYRot('man', 90) return F(AgentGetRot('man'))", "string:0 180 0"},
        {"AgentSetRotFromQuat('man', {x = 0, y = 0, z = 0, w = 1}) return F(AgentGetRot('man'))",
         "string:0 0 0"},
        {"AgentIncRot('man', Vec(1, 0, 0), 90) return F(AgentGetRot('man'))", "string:90 0 0"},
        {"AgentSetRot('man', Vec(0, 0, 0)) AgentSetPos('man', Vec(1, 2, 3)) return F(AgentGetPos('man')), "
         "F(AgentGetWorldPos('man'))",
         "string:1 2 3 | string:1 2 3"},
        // A joint name: an agent without a skeleton has no joints.
        {"return F(AgentGetPos('man', '')), AgentGetPos('man', 'hand'), F(AgentGetRot('man', 'hand'))",
         "string:1 2 3 | nil: | string:0 0 0"},
        // An empty node name is the root node for the world position too.
        {"return F(AgentGetWorldPos('man', '')), AgentGetWorldPos('man', 'hand')", "string:1 2 3 | nil:"},
        {"return select('#', AgentGetQuat('man', 'hand')), AgentHasNode('man', 'hand'), AgentHasNode('man', "
         "'')",
         "number:0 | boolean:false | boolean:false"},
        {"return AgentGetPos('nobody'), AgentGetRot('nobody'), AgentGetQuat('nobody'), "
         "AgentGetWorldPos('nobody')",
         "nil: | nil: | nil: | nil:"},
        // The world position reads any value: whatever is no agent is a missing agent.
        {"return AgentGetWorldPos(true), AgentGetWorldPos(print), AgentGetWorldPos({}), "
         "AgentGetWorldPos('man', "
         "'hand')",
         "nil: | nil: | nil: | nil:"},
        {"return AgentTurnTowards('nobody', 90, Vec(0, 0, 1)), AgentGetForwardVec('nobody')",
         "boolean:false | nil:"},
        {"AgentSetWorldPos('man', Vec(4, 0, 0)) return F(AgentGetPos('man'))", "string:4 0 0"},
        {"AgentFacePos('man', Vec(4, 0, 10)) return F(AgentGetRot('man'))", "string:0 0 0"},
        {"AgentFacePos('man', Vec(14, 0, 0)) return F(AgentGetRot('man'))", "string:0 90 0"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
}

// Increments turn in the node's own frame about the axis as given (its length changes the
// angle; none at all changes nothing); missing or other values give the Part's defaults.
TEST_F(LuaAgentTransformTest, IncrementsAndArgumentForms) {
    struct Case {
        const char* mCode;
        const char* mExpected;
    };
    const Case cases[] = {
        // local x R: a quarter turn about the man's own x after a quarter turn about up.
        {"AgentSetRot('man', Vec(0, 90, 0)) AgentIncRot('man', Vec(1, 0, 0), 90) return "
         "F(AgentGetRot('man'))",
         "string:90 90 0"},
        // The axis (0, 3, 0) is not made unit first: 2 acos(cos 45 / |(0, 3 sin 45, 0, cos 45)|).
        {"AgentSetRot('man', Vec(0, 0, 0)) AgentIncRot('man', Vec(0, 3, 0), 90) return F(AgentGetRot('man'))",
         "string:0 143.13 0"},
        {"AgentSetRot('man', Vec(0, 0, 0)) AgentIncRot('man', Vec(0, 0, 0), 90) return F(AgentGetRot('man'))",
         "string:0 0 0"},
        {"AgentIncYRot('man', '45') AgentIncYRot('man', 'much') return F(AgentGetRot('man'))",
         "string:0 45 0"},
        // A position that is missing or no vector is the origin; a component table is a vector.
        {"AgentSetPos('man', Vec(1, 2, 3)) AgentSetPos('man') return F(AgentGetPos('man'))", "string:0 0 0"},
        {"AgentSetPos('man', {x = 4, y = 5, z = 6}) return F(AgentGetPos('man'))", "string:4 5 6"},
        {"AgentSetRotFromQuat('man', nil) local q = AgentGetQuat('man') return R(q.y), R(q.w)",
         "number:0 | number:1"},
        // The quaternion is set as given, not made unit.
        {"AgentSetRotFromQuat('man', {x = 0, y = 2, z = 0, w = 0}) local q = AgentGetQuat('man') "
         "return R(q.y), R(q.w)",
         "number:2 | number:0"},
        // An empty joint name is the root node; a joint the agent lacks changes nothing.
        {"AgentSetRot('man', Vec(0, 90, 0), '') AgentSetRot('man', Vec(0, 0, 0), 'hand') "
         "AgentSetRotIfNoActiveTransformKeys('man', Vec(0, 0, 0), 'hand') return F(AgentGetRot('man'))",
         "string:0 90 0"},
        // The point of an agent's own place is straight ahead.
        {"AgentSetPos('man', Vec(1, 2, 3)) return AgentGetAnglesTo('man', Vec(1, 2, 3)) == 0",
         "boolean:true"},
        {"return AgentGetWorldRot('nobody'), AgentGetWorldRotQuat('nobody'), AgentGetRightVec('nobody'), "
         "AgentIsAncestor('man', 'man'), AgentGetChildren('nobody')",
         "nil: | nil: | nil: | boolean:false | nil:"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
}

TEST_F(LuaAgentTransformTest, TurningTowardsAPointStepsByTheFrame) {
    Step(0.1f);
    ASSERT_NEAR(GameEngine::GetFrameDelta(), 0.1f, 1e-5f);
    // 10 degrees to the side: 9 degrees this frame, not yet facing.
    Call("target = Vec(math.sin(math.rad(10)) * 10, 0, math.cos(math.rad(10)) * 10)");
    EXPECT_EQ(Call("return AgentTurnTowards('man', 90, target), F(AgentGetRot('man'))"),
              "boolean:false | string:0 9 0");
    // 1 degree left: turned and facing.
    EXPECT_EQ(Call("return AgentTurnTowards('man', 90, target), F(AgentGetRot('man'))"),
              "boolean:true | string:0 10 0");
    Call("AgentSetRot('man', Vec(0, 0, 0))");
    EXPECT_EQ(
        Call("return AgentTurnTowards('man', 90, Vec(math.sin(math.rad(-5)), 0, math.cos(math.rad(-5)))), "
             "F(AgentGetRot('man'))"),
        "boolean:true | string:0 -5 0");
    // A speed that is not a number turns nothing.
    Call("AgentSetRot('man', Vec(0, 0, 0))");
    EXPECT_EQ(Call("local turned = AgentTurnTowards('man', 0/0, target) local q = AgentGetQuat('man') "
                   "return turned, R(q.y), R(q.w)"),
              "boolean:false | number:0 | number:1");
    // Paused: no step, never facing, an infinite speed included.
    GameEngine::SetPauseQuery([] { return true; });
    Step(0.1f);
    EXPECT_EQ(Call("return AgentTurnTowards('man', 90, target), F(AgentGetRot('man'))"),
              "boolean:false | string:0 0 0");
    EXPECT_EQ(Call("AgentSetRot('man', Vec(0, 0, 0)) "
                   "local turned = AgentTurnTowards('man', math.huge, target) local q = AgentGetQuat('man') "
                   "return turned, R(q.y), R(q.w)"),
              "boolean:false | number:0 | number:1");
}

// A point with any component that is not finite has no direction: facing it leaves the agent
// as it was, and turning toward it turns not at all and answers false.
TEST_F(LuaAgentTransformTest, APointThatIsNotFiniteLeavesTheAgentAsItIs) {
    Step(0.1f);
    Call("function Q() local q = AgentGetQuat('man') "
         "for _, c in ipairs({q.x, q.y, q.z, q.w}) do if c ~= c or c == math.huge or c == -math.huge then "
         "return 'not finite' end end return R(q.x) .. ' ' .. R(q.y) .. ' ' .. R(q.z) .. ' ' .. R(q.w) end");
    const char* const points[] = {
        "Vec(0/0, 0, 0)",        "Vec(0, 0/0, 1)", "Vec(1, 0, 0/0)",          "Vec(math.huge, 0, 1)",
        "Vec(1, 0, -math.huge)", "'nan,0,nan'",    "{x = 0/0, y = 0, z = 1}",
    };
    for (const char* point : points) {
        const std::string point_text(point);
        EXPECT_EQ(Call("AgentSetRot('man', Vec(0, 90, 0)) AgentFacePos('man', " + point_text +
                       ", true) return Q()"),
                  "string:0 0.71 0 0.71")
            << point;
        EXPECT_EQ(Call("AgentSetRot('man', Vec(0, 90, 0)) return AgentTurnTowards('man', 90, " + point_text +
                       "), Q()"),
                  "boolean:false | string:0 0.71 0 0.71")
            << point;
    }
}

// A listener that holds its node, as chores do while they drive it.
class Holder : public NodeListener {};

TEST_F(LuaAgentTransformTest, ABlockedNodeKeepsItsPlace) {
    Holder holder;
    NodeOf("prop").AddListener(&holder);
    holder.SetBlocking(true);
    ASSERT_EQ(NodeOf("prop").GetBlockingCount(), 1);
    EXPECT_EQ(Call("AgentSetPos('prop', Vec(1, 1, 1), true) AgentSetRot('prop', Vec(0, 45, 0)) "
                   "AgentSetWorldPos('prop', Vec(2, 2, 2)) AgentFacePos('prop', Vec(5, 0, 0)) "
                   "return F(AgentGetPos('prop')), F(AgentGetRot('prop'))"),
              "string:0 0 0 | string:0 0 0");
    holder.Detach();
}

TEST_F(LuaAgentTransformTest, WorldRotationUnderARotatedParent) {
    Call("AgentSetRot('man', Vec(0, 90, 0)) AgentSetPos('man', Vec(10, 0, 0)) AgentAttach('bag', 'man')");
    EXPECT_EQ(Call("return AgentGetName(AgentGetParent('bag'))"), "string:man");
    Call("AgentSetWorldRot('bag', Vec(0, 30, 0))");
    EXPECT_EQ(Call("return F(AgentGetWorldRot('bag')), F(AgentGetRot('bag'))"),
              "string:0 30 0 | string:0 -60 0");
    Call("AgentSetWorldRotFromQuat('bag', {x = 0, y = 0, z = 0, w = 1})");
    EXPECT_EQ(Call("local q = AgentGetWorldRotQuat('bag') return R(q.y), R(q.w)"), "number:0 | number:1");
}

TEST_F(LuaAgentTransformTest, AttachingKeepsOrMovesTheAgent) {
    Call("AgentSetPos('man', Vec(10, 0, 0)) AgentSetPos('prop', Vec(1, 0, 0))");
    // Keeping the world place (the default).
    Call("AgentAttach('prop', 'man')");
    EXPECT_EQ(Call("return F(AgentGetWorldPos('prop')), F(AgentGetPos('prop'))"),
              "string:1 0 0 | string:-9 0 0");
    Call("AgentDetach('prop')");
    EXPECT_EQ(Call("return AgentGetParent('prop'), F(AgentGetWorldPos('prop'))"), "nil: | string:1 0 0");
    // Without it: the stored start transform relative to the new parent.
    Call("AgentAttach('prop', 'man', false)");
    EXPECT_EQ(Call("return F(AgentGetWorldPos('prop'))"), "string:11 0 0");
    // A given nil is false as well: the stored transform, now without a parent.
    Call("AgentDetach('prop', nil)");
    EXPECT_EQ(Call("return F(AgentGetWorldPos('prop'))"), "string:1 0 0");
    // A node name the parent lacks changes nothing; its root node's name attaches.
    Call("AgentAttachToNode('prop', 'man', 'hand')");
    EXPECT_EQ(Call("return AgentGetParent('prop')"), "nil:");
    NodeOf("man").mName = Symbol("root");
    Call("AgentAttachToNode('prop', 'man', 'root')");
    EXPECT_EQ(Call("return AgentGetName(AgentGetParent('prop')), AgentGetParentNode('prop') == "
                   "AgentGetParentNode('prop'), type(AgentGetParentNode('prop'))"),
              "string:man | boolean:true | string:userdata");
    // The parent's nodes are its own tree: a node of an agent attached beside it (a later
    // sibling of its root node, whichever way round they were attached) is not the parent's.
    Call("AgentDetach('prop') AgentAttach('bag', 'man') AgentAttach('letter', 'man')");
    NodeOf("bag").mName = Symbol("buckle");
    NodeOf("letter").mName = Symbol("strap");
    Call("AgentAttachToNode('prop', 'bag', 'strap') AgentAttachToNode('prop', 'letter', 'buckle')");
    EXPECT_EQ(Call("return AgentGetParent('prop')"), "nil:");
    Call("AgentAttachToNode('prop', 'letter', 'strap')");
    EXPECT_EQ(Call("return AgentGetName(AgentGetParent('prop'))"), "string:letter");
    Call("AgentDetach('prop') AgentDetach('bag') AgentDetach('letter')");
    // Detaching an unattached agent stores its world place as its start location.
    Call("AgentSetPos('letter', Vec(3, 0, 0)) AgentDetach('letter')");
    const LocationInfo* start = Agent::FindGlobal(Symbol("letter"))
                                    ->GetRuntimeProps()
                                    ->GetKeyValue<LocationInfo>(Scene::kKeyStartLocation, true);
    ASSERT_NE(start, nullptr);
    EXPECT_FLOAT_EQ(start->mInitialLocalTransform.mTrans.x, 3.0f);
    EXPECT_TRUE(start->mAttachmentAgent.empty());
}

TEST_F(LuaAgentTransformTest, TheAttachmentHierarchy) {
    Call("AgentAttach('bag', 'man') AgentAttach('letter', 'bag') AgentAttach('prop', 'man')");
    // The man's own child node, owned by no other agent, is passed through.
    Ptr<Node> own(new Node);
    own->SetAgent(Agent::FindGlobal(Symbol("man")));
    own->AttachTo(&NodeOf("man"), false);
    struct Case {
        const char* mCode;
        const char* mExpected;
    };
    const Case cases[] = {
        {"local t = AgentGetAttachments('man') local n = {} for i, a in ipairs(t) do n[i] = AgentGetName(a) "
         "end "
         "table.sort(n) return #t, n[1], n[2]",
         "number:2 | string:bag | string:prop"},
        {"local t = AgentGetChildren('man') return #t", "number:2"},
        {"return AgentHasChild('man'), AgentHasChild('letter'), AgentHasChild('nobody')",
         "boolean:true | boolean:false | nil:"},
        {"return AgentGetName(AgentGetChild('bag')), AgentGetChild('letter'), #AgentGetChildren('letter')",
         "string:letter | nil: | number:0"},
        {"return AgentIsAncestor('letter', 'man'), AgentIsAncestor('man', 'letter'), "
         "AgentIsAncestor('letter', "
         "'nobody')",
         "boolean:true | boolean:false | nil:"},
        {"return AgentGetParent('man'), AgentGetParentNode('man'), AgentGetAttachments('nobody')",
         "nil: | nil: | nil:"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
    own->Detach(false);
    own->SetAgent(nullptr);
}

TEST_F(LuaAgentTransformTest, ConversionsBetweenFrames) {
    Call("AgentSetPos('man', Vec(10, 0, 0)) AgentSetRot('man', Vec(0, 90, 0)) AgentSetPos('prop', Vec(10, 0, "
         "5))");
    struct Case {
        const char* mCode;
        const char* mExpected;
    };
    const Case cases[] = {
        {"return F(AgentLocalToWorld('man', Vec(0, 0, 1)))", "string:11 0 0"},
        {"return F(AgentWorldToLocal('man', Vec(11, 0, 0)))", "string:0 0 1"},
        {"return F(AgentRotateToWorld('man', Vec(0, 0, 1))), F(AgentRotateToLocal('man', Vec(1, 0, 0)))",
         "string:1 0 0 | string:0 0 1"},
        {"return AgentLocalToWorld('nobody', Vec(1, 1, 1))", "nil:"},
        // Straight ahead, then to the agent's own +x.
        {"local t, p = AgentGetAnglesTo('man', Vec(20, 0, 0)) return R(t), R(p)", "number:0 | number:0"},
        {"local t, p = AgentGetAnglesTo('man', Vec(10, 0, -10)) return R(t), R(p)", "number:90 | number:0"},
        {"local t, p = AgentGetAnglesTo('man', Vec(20, 10, 0), Vec(0, 0, 0)) return R(t), R(p)",
         "number:0 | number:-45"},
        {"return AgentGetAnglesTo('nobody', Vec(1, 0, 0))", "number:0 | number:0"},
        {"return AgentDistanceToAgent('man', 'prop'), AgentDistanceToAgent('man', 'nobody')",
         "number:5 | number:0"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Call(test.mCode), test.mExpected) << test.mCode;
    }
}

} // namespace lua_agent_transform_test
