// Condition instances: sets evaluate every condition; time conditions count scaled time only
// while evaluated, active and not paused; input conditions answer the input table; visibility
// combines rule, died-off state, downstream test and script, running the last two always.
#include "GameEngine/Dialog/Runtime/DlgConditionInstances.h"
#include "DlgRuntimeTestSupport.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Dialog/Model/DlgObjectProps.h"
#include "GameEngine/Dialog/Runtime/DlgContext.h"
#include "GameEngine/Scene/Scene.h"
#include "Meta/PropertySets/PropertySet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using dlg_runtime_test::DlgRuntimeFixture;

// Tests build a condition model on the stack or heap, wrap it in a runtime instance, move virtual
// time or set inputs, and compare what the instance answers. Time and input conditions are
// evaluated with a null context, while visibility tests need a real one, since scripts and the
// died-off state go through it. An instance keeps working from the model it was given, so the
// model normally has to outlive it; one test deletes the model early on purpose.
class DlgConditionInstancesTest : public DlgRuntimeFixture {
protected:
    // Each call makes a new context without a dialog, but all of them point at the fixture's mIDs
    // and mState, so these members must outlive the contexts.
    Ptr<DlgContext> Root() { return Ptr<DlgContext>(new DlgContext(Handle<Dlg>(), 1, &mIDs, &mState)); }
    // Seconds of virtual time, in steps of 0.1 s with an evaluation after each, until set holds;
    // -1 when it does not within limit.
    double SecondsUntilTrue(DlgConditionSetInstance& set, double limit) {
        // Adding 0.5 before the cast rounds to the nearest step, so a limit of 3.0 gives 30 steps
        // even if the product lands just below 30. The evaluation in every step matters because
        // time is only counted when the condition is evaluated.
        for (int step = 1; step <= static_cast<int>(limit * 10 + 0.5); ++step) {
            AdvanceSeconds(0.1);
            if (set.Evaluate(Ptr<DlgContext>())) {
                return step / 10.0;
            }
        }
        return -1.0;
    }

    UID::Generator mIDs;
    PropertySet mState;
};

// Builds a set with a single time condition. The condition is handed to the set and not deleted
// here.
DlgConditionSet TimeSet(float seconds, int32_t durationClass = DlgConditionTime::eTimed) {
    DlgConditionSet set;
    auto* time = new DlgConditionTime();
    time->mSeconds = seconds;
    time->mDurationClass = durationClass;
    set.AddCondition(time);
    return set;
}

TEST_F(DlgConditionInstancesTest, TimeConditionsCountScaledTime) {
    DlgConditionSet empty;
    // With no conditions, or no set at all, nothing can fail, so the answer is true at once.
    EXPECT_TRUE(DlgConditionSetInstance(&empty).Evaluate(Ptr<DlgContext>()));
    EXPECT_TRUE(DlgConditionSetInstance(nullptr).Evaluate(Ptr<DlgContext>()));

    struct Case {
        float mEngineScale;
        // The expected time is 2 s divided by the product of both scales, with a missing scene
        // counting as 1: engine 1 and scene 0.5 give 2 / 0.5 = 4 s, engine 2 without a scene gives
        // 1 s.
        float mSceneScale; // 0: no scene open
        double mSeconds;   // real seconds a 2 s condition needs
    } cases[] = {
        {1.0f, 0.0f, 2.0}, {1.0f, 0.5f, 4.0}, {2.0f, 0.5f, 2.0}, {2.0f, 0.0f, 1.0}, {1.0f, 1.0f, 2.0}};
    for (const Case& c : cases) {
        // A scene left open by the previous case would still scale time in this one.
        Scene::CloseAll();
        if (c.mSceneScale > 0.0f) {
            Scene* scene = MakeScene("timed" + std::to_string(&c - cases) + ".scene");
            scene->SetTimeScale(c.mSceneScale);
            // The request only queues the scene. It opens when the pending requests are processed,
            // so the assertion checks that its scale really applies before time is measured.
            Scene::RequestAdd(AddressOf(scene->mName.c_str()), String(), 1000, false, false, false);
            Scene::ProcessPendingRequests(0.0f);
            ASSERT_EQ(Scene::GetBottomVisibleScene(), scene);
        }
        GameEngine::SetTimeScale(c.mEngineScale);
        DlgConditionSet set = TimeSet(2.0f);
        DlgConditionSetInstance instance(&set);
        // Within one step of 0.1 s (the elapsed time adds up in float).
        EXPECT_NEAR(SecondsUntilTrue(instance, 10.0), c.mSeconds, 0.101)
            << "engine " << c.mEngineScale << " scene " << c.mSceneScale;
    }
    // At scale 0 the 30 steps add nothing, so even half a second is never reached.
    GameEngine::SetTimeScale(0.0f);
    DlgConditionSet stopped = TimeSet(0.5f);
    DlgConditionSetInstance frozen(&stopped);
    EXPECT_EQ(SecondsUntilTrue(frozen, 3.0), -1.0);
}

TEST_F(DlgConditionInstancesTest, TimeConditionsPauseAndAnswerTheirInfo) {
    DlgConditionSet set = TimeSet(2.0f);
    DlgConditionSetInstance instance(&set);
    AdvanceSeconds(1.0);
    instance.Pause(); // brings the count up to 1 s
    AdvanceSeconds(5.0);
    // 6 s have passed against a limit of 2 s, but the 5 s spent paused do not count.
    EXPECT_FALSE(instance.Evaluate(Ptr<DlgContext>()));
    instance.Resume();
    // Starts at 0 so that the -1 expected below must have been written by the call.
    int32_t id = 0;
    float remaining = 0.0f;
    float duration = 0.0f;
    ASSERT_TRUE(instance.GetTimeConditionInfo(id, remaining, duration));
    EXPECT_EQ(id, -1);
    EXPECT_FLOAT_EQ(remaining, 1.0f);
    EXPECT_FLOAT_EQ(duration, 2.0f);
    // Results are multiples of 0.1, so this tolerance accepts only 1.0: the second left over from
    // before the pause.
    EXPECT_NEAR(SecondsUntilTrue(instance, 3.0), 1.0, 0.051);

    // Indefinite: never true; so is a condition that is gone.
    DlgConditionSet forever = TimeSet(0.1f, DlgConditionTime::eIndefinitely);
    DlgConditionSetInstance waiting(&forever);
    EXPECT_EQ(SecondsUntilTrue(waiting, 1.0), -1.0);
    // On the heap so that it can be deleted while its instance lives on. The instance must notice
    // the loss and not read the freed set.
    DlgConditionSet* gone = new DlgConditionSet(TimeSet(0.1f));
    DlgConditionSetInstance orphan(gone);
    delete gone;
    EXPECT_EQ(SecondsUntilTrue(orphan, 1.0), -1.0);
    // A wait without an end reports the fixed pair 10000 and -1 in place of real times.
    for (DlgConditionSetInstance* answer : {&waiting, &orphan}) {
        ASSERT_TRUE(answer->GetTimeConditionInfo(id, remaining, duration));
        EXPECT_FLOAT_EQ(remaining, 10000.0f);
        EXPECT_FLOAT_EQ(duration, -1.0f);
    }
    DlgConditionSet none;
    EXPECT_FALSE(DlgConditionSetInstance(&none).GetTimeConditionInfo(id, remaining, duration));
}

TEST_F(DlgConditionInstancesTest, InputConditionsAnswerTheInputTable) {
    DlgConditionSet set;
    set.AddCondition(new DlgConditionInput());
    set.AddCondition(new DlgConditionInput());
    int32_t firstID = -1;
    int32_t secondID = -1;
    {
        DlgConditionSetInstance instance(&set);
        // With two input conditions in the set, the ID given out is that of the last one.
        ASSERT_TRUE(instance.GetInputID(secondID));
        firstID = static_cast<DlgConditionInstanceInput*>(instance.mConditionInstances[0])->miUniqueID;
        EXPECT_EQ(secondID,
                  static_cast<DlgConditionInstanceInput*>(instance.mConditionInstances[1])->miUniqueID);
        EXPECT_NE(firstID, secondID);
        EXPECT_FALSE(instance.Evaluate(Ptr<DlgContext>()));
        DlgConditionInstanceInput::SetInput(secondID, true);
        EXPECT_FALSE(instance.Evaluate(Ptr<DlgContext>())); // the first one still false
        DlgConditionInstanceInput::SetInput(firstID, true);
        EXPECT_TRUE(instance.Evaluate(Ptr<DlgContext>()));
        // Both inputs are still set here, so deactivating one condition is enough to make the
        // whole set fail.
        instance.mConditionInstances[0]->SetActive(false);
        EXPECT_FALSE(instance.Evaluate(Ptr<DlgContext>()));
    }
    // The entries go with their instances; setting them then changes nothing.
    EXPECT_FALSE(DlgConditionInstanceInput::HasInput(firstID));
    DlgConditionInstanceInput::SetInput(firstID, true);
    EXPECT_FALSE(DlgConditionInstanceInput::HasInput(firstID));
    // A choice offered anew gets a new id.
    DlgConditionSetInstance again(&set);
    int32_t newID = -1;
    again.GetInputID(newID);
    // IDs keep growing and are not reused, so input meant for the earlier offer cannot reach this
    // one.
    EXPECT_GT(newID, secondID);
    DlgConditionSet none;
    EXPECT_FALSE(DlgConditionSetInstance(&none).GetInputID(newID));
    // A failed query also overwrites the caller's variable with -1.
    EXPECT_EQ(newID, -1);
}

// A visibility part over conditions whose downstream test answers downstream and counts its calls.
class ProbeVisibility : public DlgVisibilityConditionsOwnerInstance {
public:
    using DlgVisibilityConditionsOwnerInstance::DlgVisibilityConditionsOwnerInstance;
    // Counting the calls shows whether the test ran at all, which the visible result alone cannot
    // tell when the rule has already failed.
    bool IsDownstreamVisible() override {
        ++mDownstreamCalls;
        return mbDownstream;
    }
    bool mbDownstream = true;
    int mDownstreamCalls = 0;
};

TEST_F(DlgConditionInstancesTest, VisibilityCombinesItsParts) {
    struct Case {
        const char* mScript;
        bool mbRuleHolds;
        // Zero means there is no downstream test, so the probe is not called; the nonzero rows
        // expect exactly one call.
        uint32_t mDownstreamFlags;
        bool mbDownstream;
        bool mbVisible;
        int mDownstreamCalls;
        const char* mRuns; // the global `runs` after the test
    } cases[] = {
        {"", true, 0, true, true, 0, "0"},
        {"   \t\r\n ", true, 0, true, true, 0, "0"},
        {"runs = runs + 1 return true", true, 0, true, true, 0, "1"},
        // No "return ": the text is what is returned.
        {"runs ~= nil", true, 0, true, true, 0, "0"},
        {"runs = runs + 1 return true, nil", true, 0, true, false, 0, "1"},
        {"  return false  ", true, 0, true, false, 0, "0"},
        // Rule failed: downstream and script still run.
        {"runs = runs + 1 return true", false, 1, true, false, 1, "1"},
        {"", true, 4, false, false, 1, "0"},
        // A script that fails to compile or raises leaves the answer.
        {"return (", true, 0, true, true, 0, "0"},
        {"local t = nil return t.x == nil", true, 0, true, true, 0, "0"},
        // self is the dialog's table.
        {"return self.allowed", true, 0, true, false, 0, "0"},
    };
    Ptr<DlgContext> context = Root();
    DlgStatePropKeyOwner keys;
    keys.AddStatePropKey(Symbol("owner"), DlgVisibilityConditionsOwnerInstance::kDiedOffKeyIndex,
                         DlgVisibilityConditionsOwnerInstance::kDiedOffKeySuffix);
    for (const Case& c : cases) {
        // Script globals outlast a case, so the counter has to start from 0 each time.
        script_test::RunText("runs = 0 failing = false");
        DlgVisibilityConditions conditions;
        conditions.mScriptVisCond = c.mScript;
        conditions.mDownstreamVisCond.mNodeTypeFlags.mFlags = c.mDownstreamFlags;
        if (!c.mbRuleHolds) {
            // Indexing alone inserts the entry, which leaves the rule with a condition that does
            // not hold.
            conditions.GetRule().mConditions.mItems[String("missing")];
        }
        ProbeVisibility visibility(&conditions);
        visibility.mbDownstream = c.mbDownstream;
        EXPECT_EQ(visibility.IsVisible(keys, context), c.mbVisible) << c.mScript;
        EXPECT_EQ(visibility.mDownstreamCalls, c.mDownstreamCalls) << c.mScript;
        EXPECT_EQ(script_test::Value("return tostring(runs)"), c.mRuns) << c.mScript;
    }
    // No conditions bound: visible.
    DlgVisibilityConditionsOwnerInstance unbound;
    EXPECT_TRUE(unbound.IsVisible(keys, context));
}

TEST_F(DlgConditionInstancesTest, AScriptThatIsACompiledChunkRunsNothing) {
    const script_test::Bytes chunk = script_test::CompileChunk("ran = true return false", "chunk");
    DlgVisibilityConditions conditions;
    // The size is passed explicitly because compiled chunks can contain zero bytes, which would
    // cut the text short.
    conditions.mScriptVisCond = String(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    DlgVisibilityConditionsOwnerInstance visibility(&conditions);
    DlgStatePropKeyOwner keys;
    // The chunk would return false if it ran, so a visible result together with an unset `ran`
    // shows that it was refused.
    EXPECT_TRUE(visibility.IsVisible(keys, Root()));
    EXPECT_EQ(script_test::Value("return tostring(ran)"), "nil");
}

TEST_F(DlgConditionInstancesTest, UsedConditionsThatDieOffHideTheObjectForTheSharedState) {
    DlgStatePropKeyOwner keys;
    keys.AddStatePropKey(Symbol("owner"), DlgVisibilityConditionsOwnerInstance::kDiedOffKeyIndex,
                         DlgVisibilityConditionsOwnerInstance::kDiedOffKeySuffix);
    for (bool diesOff : {true, false}) {
        // A fresh state per round keeps the record written in the first round from hiding the
        // object in the second.
        PropertySet state;
        Ptr<DlgContext> first(new DlgContext(Handle<Dlg>(), 1, &mIDs, &state));
        Ptr<DlgContext> second(new DlgContext(Handle<Dlg>(), 1, &mIDs, &state));
        DlgVisibilityConditions conditions;
        conditions.mbDiesOff = diesOff;
        DlgVisibilityConditionsOwnerInstance used(&conditions);
        EXPECT_TRUE(used.IsVisible(keys, first));
        used.MarkVisibilityUsed(keys, first);
        // A new instance and a second context have only the state in common with the first use, so
        // hiding the object here must come from what was stored there.
        DlgVisibilityConditionsOwnerInstance later(&conditions);
        EXPECT_EQ(later.IsVisible(keys, second), !diesOff);
        // The record is written only for conditions that die off; marking the others as used
        // leaves no key behind.
        EXPECT_EQ(state.ExistKey(keys.GetStatePropKey(256), false), diesOff);
    }
}

} // namespace
