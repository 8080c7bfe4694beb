// Triggers: entry and exit calls as agents cross a trigger box, disabling, hiding and inactive
// scenes, the three callback forms, silent removals (destruction, clearing, a scene switch,
// module resets), and callbacks that destroy agents while the update runs.
#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"

#include <string>

namespace trigger_test {

using module_object_test::ModuleObjectFixture;
constexpr int32_t kTriggerSlot = AgentModuleRegistry::eSlot_Trigger;
constexpr int32_t kSelectableSlot = AgentModuleRegistry::eSlot_Selectable;
const Vector3 kFar(10.0f, 0.0f, 0.0f);
const Vector3 kAtOrigin(0.0f, 0.0f, 0.0f);

class TriggerTest : public ModuleObjectFixture {
protected:
    // "box" (a trigger at the origin) and "walker" (a selectable far away) in an open scene.
    Scene* MakeRoom(const std::string& name = "room.scene") {
        Scene* scene = MakeSceneWith(name, {{"box", kTriggerSlot}, {"walker", kSelectableSlot}});
        mpBox = Find("box", scene);
        mpWalker = Find("walker", scene);
        Place(mpWalker, kFar);
        return scene;
    }
    Trigger* TriggerOf(Agent* agent) { return agent->mpNode->GetObjData<Trigger>(Symbol(), false); }
    static void RecordDefaultCalls(const std::string& agent, const std::string& trigger) {
        for (const char* kind : {"Entered", "Exited"}) {
            const std::string name = agent + kind + trigger;
            Run("function " + name + "(...) Record('" + name + "/' .. select('#', ...)) end");
        }
    }

    Agent* mpBox = nullptr;
    Agent* mpWalker = nullptr;
};

TEST_F(TriggerTest, ATriggerAgentCarriesBothModulesWithTheTriggerBox) {
    MakeRoom();
    Trigger* trigger = TriggerOf(mpBox);
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->GetAgent(), mpBox);
    EXPECT_TRUE(trigger->mbEnabled);
    Selectable* own = Selectable::Of(mpBox);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->mBoundingBox, BoundingBox(Vector3(-0.5f, 0.0f, -0.5f), Vector3(0.5f, 0.25f, 0.5f)));
    EXPECT_FALSE(own->mbGameSelectable);
    EXPECT_EQ(TriggerOf(mpWalker), nullptr);
}

TEST_F(TriggerTest, CrossingGivesOneEnteredAndOneExitedCall) {
    MakeRoom();
    RecordDefaultCalls("walker", "box");
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "");
    Place(mpWalker, kAtOrigin);
    Trigger::UpdateAll();
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "walkerEnteredbox/0");
    ASSERT_EQ(TriggerOf(mpBox)->GetInside().size(), 1u);
    EXPECT_EQ(TriggerOf(mpBox)->GetInside()[0], Selectable::Of(mpWalker));
    Place(mpWalker, Vector3(0.3f, 0.0f, 0.0f)); // still overlapping
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "");
    Place(mpWalker, kFar);
    Trigger::UpdateAll();
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "walkerExitedbox/0");
    EXPECT_TRUE(TriggerOf(mpBox)->GetInside().empty());
}

TEST_F(TriggerTest, DisablingAndHidingGiveExitedCalls) {
    MakeRoom();
    RecordDefaultCalls("walker", "box");
    Place(mpWalker, kAtOrigin);
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "walkerEnteredbox/0");

    SetKey(mpBox, Trigger::kEnabledKey, false);
    Trigger::UpdateAll();
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "walkerExitedbox/0");
    SetKey(mpBox, Trigger::kEnabledKey, true);
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "walkerEnteredbox/0");

    mpWalker->SetHidden(true);
    Trigger::UpdateAll();
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "walkerExitedbox/0");
    mpWalker->SetHidden(false);
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "walkerEnteredbox/0");
}

// The four keys of the agent's properties drive the trigger's members; texts keep their case.
TEST_F(TriggerTest, AgentKeysDriveTheTriggerMembers) {
    MakeRoom();
    Trigger* trigger = TriggerOf(mpBox);
    ASSERT_NE(trigger, nullptr);
    SetKey(mpBox, Trigger::kEnteredCallbackKey, String("OnIn"));
    SetKey(mpBox, Trigger::kExitedCallbackKey, String("OnOut"));
    SetKey(mpBox, Trigger::kTargetNameKey, String("Walker_Two"));
    SetKey(mpBox, Trigger::kEnabledKey, false);
    EXPECT_EQ(trigger->mEnteredCallback, String("OnIn"));
    EXPECT_EQ(trigger->mExitedCallback, String("OnOut"));
    EXPECT_EQ(trigger->mTargetName, String("Walker_Two"));
    EXPECT_FALSE(trigger->mbEnabled);
    SetKey(mpBox, Trigger::kEnabledKey, true);
    EXPECT_TRUE(trigger->mbEnabled);
    // A trigger made through its class starts enabled and joins the trigger list.
    MetaClassDescription* description = GetMetaClassDescription<Trigger>();
    const size_t before = Trigger::GetList().size();
    auto* made = static_cast<Trigger*>(MetaClassDescription::New(description));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->mbEnabled);
    EXPECT_EQ(Trigger::GetList().size(), before + 1);
    MetaClassDescription::Delete(description, made);
    EXPECT_EQ(Trigger::GetList().size(), before);
}

TEST_F(TriggerTest, ATriggerOfAnInactiveSceneMakesNoCalls) {
    Scene* closed =
        MakeSceneWith("closed.scene", {{"box", kTriggerSlot}, {"walker", kSelectableSlot}}, false);
    ASSERT_FALSE(closed->IsActive());
    Agent* box = Find("box", closed);
    ASSERT_NE(TriggerOf(box), nullptr);
    RecordDefaultCalls("walker", "box");
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "");
    EXPECT_TRUE(TriggerOf(box)->GetInside().empty());
}

TEST_F(TriggerTest, ATriggerOfASceneBeingRemovedKeepsItsList) {
    Scene* scene = MakeRoom();
    RecordDefaultCalls("walker", "box");
    Place(mpWalker, kAtOrigin);
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "walkerEnteredbox/0");
    // An asynchronous removal takes the scene off the open list before its agents go.
    Scene::RequestRemove(Symbol("room.scene"), true, LuaReference());
    Scene::ProcessPendingRequests(0.0f);
    ASSERT_FALSE(scene->IsActive());
    Place(mpWalker, kFar);
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "");
    ASSERT_EQ(TriggerOf(mpBox)->GetInside().size(), 1u);
    EXPECT_EQ(TriggerOf(mpBox)->GetInside()[0], Selectable::Of(mpWalker));
}

TEST_F(TriggerTest, OnlySelectablesOfTheSameSceneAreTested) {
    MakeRoom();
    Scene* other = MakeSceneWith("other.scene", {{"stranger", kSelectableSlot}});
    Place(Find("stranger", other), kAtOrigin);
    RecordDefaultCalls("stranger", "box");
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "");
}

TEST_F(TriggerTest, CallbackNamesAndArguments) {
    MakeRoom();
    Run("function OnIn(...) local text = 'in' for i = 1, select('#', ...) do text = text .. ':' .. "
        "TestAgentName((select(i, ...))) end Record(text) end");
    Run("function OnOut(...) Record('out/' .. select('#', ...)) end");
    SetKey(mpBox, Trigger::kEnteredCallbackKey, String("OnIn"));
    SetKey(mpBox, Trigger::kExitedCallbackKey, String("OnOut"));
    Place(mpWalker, kAtOrigin);
    Trigger::UpdateAll();
    Place(mpWalker, kFar);
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "in:walker:box out/2");

    // With a target name only the trigger agent is passed, and only the target is tested.
    Scene* scene = mpBox->mpScene.Get();
    scene->AddAgent(String("runner"), Module(kSelectableSlot));
    Agent* runner = scene->CreateAgentForEntry(scene->FindAgentInfo(Symbol("runner")), false);
    Agent::UpdatePending();
    Place(runner, kAtOrigin);
    SetKey(mpBox, Trigger::kTargetNameKey, String("walker"));
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "");
    Place(mpWalker, kAtOrigin);
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "in:box");

    // A name that names no function: the list changes all the same.
    SetKey(mpBox, Trigger::kExitedCallbackKey, String("NoSuchFunction"));
    Place(mpWalker, kFar);
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "");
    EXPECT_TRUE(TriggerOf(mpBox)->GetInside().empty());
}

TEST_F(TriggerTest, RemovalsWithoutCallbacks) {
    MakeRoom();
    RecordDefaultCalls("walker", "box");
    Place(mpWalker, kAtOrigin);
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "walkerEnteredbox/0");

    // Clearing forgets who was inside: the next update enters again.
    Trigger::ClearAllInside();
    EXPECT_TRUE(TriggerOf(mpBox)->GetInside().empty());
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "walkerEnteredbox/0");

    // A module reset replaces the selectable (most likely at the same address): the new one is
    // not taken for the old one.
    mpWalker->ResetModules();
    EXPECT_TRUE(TriggerOf(mpBox)->GetInside().empty());
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "walkerEnteredbox/0");

    // Destroying an agent that is inside.
    module_object_test::DestroyAgent(mpWalker);
    EXPECT_TRUE(TriggerOf(mpBox)->GetInside().empty());
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "");
}

TEST_F(TriggerTest, ASceneSwitchEmptiesTheListsSilently) {
    MakeRoom();
    RecordDefaultCalls("walker", "box");
    Place(mpWalker, kAtOrigin);
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "walkerEnteredbox/0");
    MakeScene("next.scene");
    Scene::RequestOpen(AddressOf("next.scene"), String(), 1000, false);
    Scene::ProcessPendingRequests(0.0f);
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "");
    EXPECT_TRUE(Trigger::GetList().empty());
}

TEST_F(TriggerTest, AgentsMadeByACallbackAreMetWhereTheyJoinTheLists) {
    Scene* scene =
        MakeSceneWith("grow.scene", {{"box1", kTriggerSlot}, {"box2", kTriggerSlot}, {"a", kSelectableSlot}});
    for (const char* name : {"box1", "box2", "a"}) {
        Place(Find(name, scene), kAtOrigin);
    }
    for (const char* walker : {"a", "c", "box1", "box2", "box3"}) {
        for (const char* trigger : {"box1", "box2", "box3"}) {
            const std::string name = std::string(walker) + "Entered" + trigger;
            Run("function " + name + "() Record('" + name + "') end");
        }
    }
    // The first entry into box1 makes a selectable agent (listed first, behind box1's walk)
    // and a trigger agent (its box listed last, its trigger after box2).
    Run("function aEnteredbox1() Record('aEnteredbox1') TestCreateAgent('grow.scene', 'c', " +
        std::to_string(kSelectableSlot) + ") TestCreateAgent('grow.scene', 'box3', " +
        std::to_string(kTriggerSlot) + ") end");
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "aEnteredbox1 box2Enteredbox1 box3Enteredbox1 "
                           "cEnteredbox2 aEnteredbox2 box1Enteredbox2 box3Enteredbox2 "
                           "cEnteredbox3 aEnteredbox3 box1Enteredbox3 box2Enteredbox3");
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "cEnteredbox1");
}

// Callbacks that destroy agents while the update runs: the walks carry on past what went.
struct DestroyingCase {
    const char* mLabel;
    const char* mDestroyed; // destroyed by the first entered call of box1
    const char* mExpected;  // the calls of the update, in order
};

class TriggerDestroyTest : public TriggerTest, public ::testing::WithParamInterface<DestroyingCase> {};

TEST_P(TriggerDestroyTest, TheUpdateSurvivesCallbacksThatDestroy) {
    const DestroyingCase& param = GetParam();
    Scene* scene = MakeSceneWith("busy.scene", {{"box1", kTriggerSlot},
                                                {"box2", kTriggerSlot},
                                                {"box3", kTriggerSlot},
                                                {"a", kSelectableSlot},
                                                {"b", kSelectableSlot}});
    for (const char* name : {"box1", "box2", "box3", "a", "b"}) {
        Place(Find(name, scene), kAtOrigin);
    }
    // Every pair records; box1's entered calls destroy the chosen agent at the first call.
    for (const char* walker : {"a", "b", "box1", "box2", "box3"}) {
        for (const char* trigger : {"box1", "box2", "box3"}) {
            const std::string name = std::string(walker) + "Entered" + trigger;
            std::string body = "Record('" + name + "')";
            if (std::string(trigger) == "box1") {
                body += " if not done then done = true TestDestroyAgent('" + std::string(param.mDestroyed) +
                        "') end";
            }
            Run("function " + name + "() " + body + " end");
        }
    }
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), param.mExpected) << param.mLabel;
    // A second update finds everything settled.
    Trigger::UpdateAll();
    EXPECT_EQ(TakeCalls(), "") << param.mLabel;
    EXPECT_EQ(Find(param.mDestroyed, scene), nullptr);
}

// Selectables are listed newest first among game-selectable ones (b, a), the trigger boxes
// (not game-selectable) after them in creation order.
INSTANTIATE_TEST_SUITE_P(
    Destroying, TriggerDestroyTest,
    ::testing::Values(
        DestroyingCase{
            "the entering agent", "b",
            "bEnteredbox1 aEnteredbox1 box2Enteredbox1 box3Enteredbox1 "
            "aEnteredbox2 box1Enteredbox2 box3Enteredbox2 aEnteredbox3 box1Enteredbox3 box2Enteredbox3"},
        DestroyingCase{"the trigger's own agent", "box1",
                       "bEnteredbox1 bEnteredbox2 aEnteredbox2 box3Enteredbox2 "
                       "bEnteredbox3 aEnteredbox3 box2Enteredbox3"},
        DestroyingCase{
            "the next trigger's agent", "box2",
            "bEnteredbox1 aEnteredbox1 box3Enteredbox1 bEnteredbox3 aEnteredbox3 box1Enteredbox3"}),
    [](const ::testing::TestParamInfo<DestroyingCase>& info) { return std::to_string(info.index); });

} // namespace trigger_test
