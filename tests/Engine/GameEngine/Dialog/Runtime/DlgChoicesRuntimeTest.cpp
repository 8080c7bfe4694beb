// Choices at run time: presenting the visible choices that lead somewhere, the registry of a
// dialog run, selecting and taking choices (pre-choice, choice and post-choice chains), the
// scripts' choices callbacks, CancelChoices, pausing, and the searches built on evaluation runs.
#include "Core/Delegate/FunctionImpl.h"
#include "Core/Memory/EngineHeap.h"
#include "DlgRuntimeTestSupport.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgObjectProps.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceChoices.h"
#include "GameEngine/Dialog/Runtime/DlgVisitorNodeCallback.h"
#include "GameEngine/Dialog/Runtime/DlgVisitorNodeFinder.h"
#include "GameEngine/Dialog/Runtime/DlgVisitorPropCollector.h"
#include "Meta/PropertySets/PropertySet.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace dlg_choices_test {

using dlg_test::AddChild;
using dlg_test::AddNode;
using dlg_test::Id;

enum : uint64_t {
    kStart = 0x10,
    kChoices = 0x11,
    kHold = 0x12,
    kSecondChoices = 0x13,
    kCancel = 0x14,
    kFirstChoice = 0x40,
    kSecondChoice = 0x41,
    kNothingToDo = 0x42,
    kPre = 0x44,
    kPost = 0x45,
    kOtherChoice = 0x46,
};

class DlgChoicesRuntimeTest : public dlg_runtime_test::DlgManagerFixture {
protected:
    void SetUp() override {
        DlgManagerFixture::SetUp();
        mpManager->mChoicesAvailableCallbacks.AddCallback(std::make_unique<FunctionImpl<void(int32_t)>>(
            +[](int32_t id) { dlg_runtime_test::NoteLog() += "available" + std::to_string(id) + " "; }));
        mpManager->mChoicesChangedCallbacks.AddCallback(std::make_unique<FunctionImpl<void(int32_t)>>(
            +[](int32_t id) { dlg_runtime_test::NoteLog() += "changed" + std::to_string(id) + " "; }));
    }

    // A Script node heading its own chain.
    void AddChainScript(Dlg& dialog, uint64_t id, uint64_t prev, const char* text) {
        AddScript(dialog, id, prev, 0, text, true);
    }
    DlgChoice* AddChoice(DlgNodeChoices& node, uint64_t id, const char* text, bool input) {
        auto* choice =
            AddChild<DlgChoice>(node.mChoices, id, "choice", id + 0x100, node.mDlgObjID.GetValue());
        if (input) {
            choice->AddCondition(new DlgConditionInput());
        }
        AddChainScript(*mhDialog.GetObject(), id + 0x100, id, text);
        return choice;
    }
    // Start -> Choices (two input choices, a pre- and a post-choice) -> a Wait that holds.
    DlgNodeChoices* BuildAsk(bool framing) {
        Dlg* dialog = NewDialog("ask.dlog");
        AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kChoices, true);
        auto* choices = AddNode<DlgNodeChoices>(*dialog, kChoices, "ask", kStart, kHold);
        AddChoice(*choices, kFirstChoice, "Note('first')", true);
        AddChoice(*choices, kSecondChoice, "Note('second')", true);
        // A choice whose chain holds nothing to do is not offered.
        auto* idle =
            AddChild<DlgChoice>(choices->mChoices, kNothingToDo, "idle", kNothingToDo + 0x100, kChoices);
        idle->AddCondition(new DlgConditionInput());
        AddNode<DlgNodeNotes>(*dialog, kNothingToDo + 0x100, "notes", kNothingToDo, 0, true);
        if (framing) {
            AddChild<DlgChoicesChildPre>(choices->mPreChoice, kPre, "pre", kPre + 0x100, kChoices);
            AddChainScript(*dialog, kPre + 0x100, kPre, "Note('pre')");
            AddChild<DlgChoicesChildPost>(choices->mPostChoice, kPost, "post", kPost + 0x100, kChoices);
            AddChainScript(*dialog, kPost + 0x100, kPost, "Note('post')");
        }
        AddNode<DlgNodeWait>(*dialog, kHold, "hold", kChoices, 0)->AddCondition(new DlgConditionInput());
        dialog->RebuildChildOwnerMap();
        return choices;
    }
    DCArray<Ptr<DlgChoiceInstance>> Presented(int32_t id) {
        DCArray<Ptr<DlgChoiceInstance>> out;
        if (Ptr<DlgInstance> instance = mpManager->FindInstance(id)) {
            DlgGetPresentedChoices(Ptr<DlgContext>(instance.Get()), out);
        }
        return out;
    }
    static void Select(const Ptr<DlgChoiceInstance>& choice) {
        int32_t input = -1;
        ASSERT_TRUE(choice->GetInputID(input));
        DlgConditionInstanceInput::SetInput(input, true);
    }
};

TEST_F(DlgChoicesRuntimeTest, ATakenChoiceRunsItsPreChoiceThenItsOwnThenItsPostChoiceChain) {
    struct Case {
        bool mbFraming;
        const char* mLog;
    } cases[] = {{true, "pre second post "}, {false, "second "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mbFraming);
        BuildAsk(c.mbFraming);
        dlg_runtime_test::NoteLog().clear();
        const int32_t id = Run(kStart);
        UpdateManager();
        // Offered: the two input choices, in the node's order; the scripts hear of it once.
        DCArray<Ptr<DlgChoiceInstance>> offered = Presented(id);
        ASSERT_EQ(offered.GetSize(), 2);
        EXPECT_EQ(offered[0]->mChoiceID.GetValue(), kFirstChoice);
        EXPECT_EQ(offered[1]->mChoiceID.GetValue(), kSecondChoice);
        EXPECT_EQ(offered[0]->GetChoice()->mDlgObjID.GetValue(), kFirstChoice);
        EXPECT_EQ(dlg_runtime_test::NoteLog(), "available" + std::to_string(id) + " ");
        // Nothing is taken before a selection.
        dlg_runtime_test::NoteLog().clear();
        UpdateManager();
        EXPECT_EQ(dlg_runtime_test::NoteLog(), "");
        Select(offered[1]);
        UpdateManager();
        EXPECT_EQ(dlg_runtime_test::NoteLog(), "changed" + std::to_string(id) + " " + c.mLog);
        // The whole node's entry went with the taken choice; the dialog has ended.
        EXPECT_EQ(Presented(id).GetSize(), 0);
        EXPECT_EQ(mpManager->FindInstance(id), nullptr);
    }
}

TEST_F(DlgChoicesRuntimeTest, ChoicesWithoutAnInputAreTakenWhenTheirConditionsHold) {
    DlgNodeChoices* choices = BuildAsk(false);
    // An empty condition set holds at once: taken at the next update without a selection, and
    // not counted for the choices-available callback.
    AddChoice(*choices, kOtherChoice, "Note('other')", false);
    mhDialog.GetObject()->RebuildChildOwnerMap();
    const int32_t id = Run(kStart);
    UpdateManager();
    EXPECT_EQ(Presented(id).GetSize(), 3);
    EXPECT_EQ(dlg_runtime_test::NoteLog(), "available" + std::to_string(id) + " ");
    dlg_runtime_test::NoteLog().clear();
    UpdateManager();
    // No input condition was taken, so the choices did not "change" for the scripts.
    EXPECT_EQ(dlg_runtime_test::NoteLog(), "other ");
}

TEST_F(DlgChoicesRuntimeTest, EachChoicesNodeKeepsItsOwnEntryUntilCancelled) {
    Dlg* dialog = NewDialog("two.dlog");
    AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kChoices, true);
    auto* first = AddNode<DlgNodeChoices>(*dialog, kChoices, "ask", kStart, kSecondChoices);
    AddChoice(*first, kFirstChoice, "Note('first')", true);
    auto* second = AddNode<DlgNodeChoices>(*dialog, kSecondChoices, "ask2", kChoices, kHold);
    AddChoice(*second, kSecondChoice, "Note('second')", true);
    auto* hold = AddNode<DlgNodeWait>(*dialog, kHold, "hold", kSecondChoices, kCancel);
    auto* time = new DlgConditionTime();
    time->mSeconds = 1.0f;
    hold->AddCondition(time);
    AddNode<DlgNodeCancelChoices>(*dialog, kCancel, "cancel", kHold, kHold + 0x100);
    AddNode<DlgNodeWait>(*dialog, kHold + 0x100, "hold2", kCancel, 0)->AddCondition(new DlgConditionInput());
    dialog->RebuildChildOwnerMap();

    const int32_t id = Run(kStart);
    UpdateManager();
    DCArray<Ptr<DlgChoiceInstance>> offered = Presented(id);
    ASSERT_EQ(offered.GetSize(), 2);
    EXPECT_EQ(offered[0]->mChoicesNodeID.GetValue() + offered[1]->mChoicesNodeID.GetValue(),
              kChoices + kSecondChoices);
    dlg_runtime_test::NoteLog().clear();
    AdvanceSeconds(1.0);
    UpdateManager();
    // CancelChoices empties every node's entry and tells the scripts.
    EXPECT_EQ(Presented(id).GetSize(), 0);
    EXPECT_EQ(dlg_runtime_test::NoteLog(), "changed" + std::to_string(id) + " ");
    // Selecting a withdrawn choice does nothing.
    Select(offered[0]);
    dlg_runtime_test::NoteLog().clear();
    UpdateManager();
    EXPECT_EQ(dlg_runtime_test::NoteLog(), "");
    EXPECT_NE(mpManager->FindInstance(id), nullptr);
}

TEST_F(DlgChoicesRuntimeTest, EvaluationRunsPresentNothingAndAnEndedRunDropsItsChoices) {
    BuildAsk(false);
    for (int32_t mode : {DlgContext::eMode_Evaluate, DlgContext::eMode_EvaluateCountingVisits}) {
        const int32_t id = Run(kStart, mode);
        Ptr<DlgInstance> instance = mpManager->FindInstance(id);
        UpdateManager();
        DCArray<Ptr<DlgChoiceInstance>> out;
        DlgGetPresentedChoices(Ptr<DlgContext>(instance.Get()), out);
        EXPECT_EQ(out.GetSize(), 0) << mode;
    }
    EXPECT_EQ(dlg_runtime_test::NoteLog(), "");
    // A Choices node that nothing follows: the run ends in the same update and its choices go.
    Dlg* dialog = NewDialog("last.dlog");
    AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kChoices, true);
    auto* choices = AddNode<DlgNodeChoices>(*dialog, kChoices, "ask", kStart, 0);
    AddChoice(*choices, kFirstChoice, "Note('first')", true);
    dialog->RebuildChildOwnerMap();
    const int32_t id = Run(kStart);
    Ptr<DlgInstance> instance = mpManager->FindInstance(id);
    UpdateManager();
    EXPECT_EQ(mpManager->FindInstance(id), nullptr);
    EXPECT_EQ(instance->GetInstanceProps()->GetKeyValue<PropertySet>(Symbol(kDlgPresentedChoicesKey)),
              nullptr);
}

TEST_F(DlgChoicesRuntimeTest, AChoiceShowsTheFilteredUserPropertiesOfWhatItLeadsTo) {
    DlgNodeChoices* choices = BuildAsk(false);
    Dlg* dialog = mhDialog.GetObject();
    auto SetProp = [](DlgObjectPropsOwner& owner, const char* key, int32_t value) {
        owner.mDlgObjectProps.GetProps(DlgObjectProps::kUserProps)->SetKeyValue<int32_t>(Symbol(key), value);
    };
    // The choice itself, then the node its chain runs: the later value of a key wins; a key the
    // presentation file does not name is left out.
    SetProp(*choices->mChoices.FindChild(Id(kFirstChoice)), "weight", 1);
    SetProp(*dialog->FindNode(Id(kFirstChoice + 0x100)), "weight", 2);
    SetProp(*dialog->FindNode(Id(kFirstChoice + 0x100)), "secret", 3);
    auto* presentation = new PropertySet();
    presentation->SetKeyValue<int32_t>(Symbol("weight"), 0);
    CacheLoaded("module_dlg_choice_presentation.prop", presentation);

    const int32_t id = Run(kStart);
    UpdateManager();
    DCArray<Ptr<DlgChoiceInstance>> offered = Presented(id);
    ASSERT_EQ(offered.GetSize(), 2);
    const int32_t* weight = offered[0]->mDisplayProps.GetKeyValue<int32_t>(Symbol("weight"));
    ASSERT_NE(weight, nullptr);
    EXPECT_EQ(*weight, 2);
    EXPECT_EQ(offered[0]->mDisplayProps.GetKeyValue<int32_t>(Symbol("secret")), nullptr);
    EXPECT_EQ(offered[1]->mDisplayProps.GetKeyValue<int32_t>(Symbol("weight")), nullptr);
    // No Exchange ahead: no text.
    EXPECT_EQ(offered[0]->GetText(), String());
}

TEST_F(DlgChoicesRuntimeTest, LeadsToUnplayedNodeFollowsChoicesToTheGivenDepth) {
    BuildAsk(false);
    DlgNodeCriteria scripts;
    scripts.AddClassID(DlgNodeClass::eNodeScript);
    Ptr<DlgContext> context(new DlgContext(mhDialog, DlgContext::eMode_Execute, mpManager, &mState));
    struct Case {
        int32_t mDepth;
        bool mbPlayedFirst;
        bool mbExpected;
    } cases[] = {
        {-1, false, false}, // a negative depth answers no
        {0, false, false},  // the Script nodes lie behind the choices
        {1, false, true},
        {1, true, true}, // the second choice's script is still unplayed
    };
    for (const Case& c : cases) {
        mState.ClearKeys(false);
        if (c.mbPlayedFirst) {
            context->IncrementVisitCount(Id(kFirstChoice + 0x100));
        }
        EXPECT_EQ(DlgLeadsToUnplayedNode(*mpManager, context, mhDialog, scripts, Id(kStart), DlgObjID(),
                                         c.mDepth, true),
                  c.mbExpected)
            << c.mDepth << c.mbPlayedFirst;
    }
    context->IncrementVisitCount(Id(kFirstChoice + 0x100));
    context->IncrementVisitCount(Id(kSecondChoice + 0x100));
    EXPECT_FALSE(
        DlgLeadsToUnplayedNode(*mpManager, context, mhDialog, scripts, Id(kStart), DlgObjID(), 3, true));
    EXPECT_EQ(mpManager->GetInstances().GetSize(), 0);
}

// Choices leading back to their own Choices node, searched again at every level (as when the
// start's own Choices node is not skipped), to the deepest depth a script can ask for: the search
// ends, answering no.
TEST_F(DlgChoicesRuntimeTest, LeadsToUnplayedNodeThroughChoicesThatLoopEnds) {
    Dlg* dialog = NewDialog("loop.dlog");
    AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kChoices, true);
    auto* choices = AddNode<DlgNodeChoices>(*dialog, kChoices, "ask", kStart, 0);
    for (uint64_t id : {kFirstChoice, kSecondChoice}) {
        AddChild<DlgChoice>(choices->mChoices, id, "again", kChoices, kChoices);
    }
    dialog->RebuildChildOwnerMap();
    DlgNodeCriteria exits;
    exits.AddClassID(DlgNodeClass::eNodeExit);
    Ptr<DlgContext> context(new DlgContext(mhDialog, DlgContext::eMode_Evaluate, mpManager, &mState));
    for (bool skip : {true, false}) {
        EXPECT_FALSE(DlgLeadsToUnplayedNode(*mpManager, context, mhDialog, exits, Id(kStart), DlgObjID(),
                                            std::numeric_limits<int32_t>::max(), skip))
            << skip;
    }
    EXPECT_EQ(DlgExecutor::GetNestedRunDepth(), 0);
    EXPECT_EQ(mpManager->GetInstances().GetSize(), 0);
}

TEST_F(DlgChoicesRuntimeTest, ANodeCallbackVisitorHearsEveryNodeAnEvaluationPasses) {
    BuildAsk(false);
    Ptr<DlgContext> context(new DlgContext(mhDialog, DlgContext::eMode_Evaluate, mpManager, &mState));
    Ptr<DlgContextVisitor> visitor = context->AddVisitor(DlgVisitorNodeCallbackFactory::Get());
    static std::string sSeen;
    sSeen.clear();
    static_cast<DlgVisitorNodeCallback*>(visitor.Get())
        ->mCallbacks.AddCallback(std::make_unique<FunctionImpl<void(const DlgNodeAndInstanceID&)>>(
            +[](const DlgNodeAndInstanceID& seen) {
                sSeen += std::to_string(seen.mpNode->mDlgObjID.GetValue()) + ":" +
                         std::to_string(seen.mInstanceID) + " ";
            }));
    mpManager->Evaluate(context, Id(kStart), DlgObjID());
    const std::string id = std::to_string(context->miUniqueID);
    EXPECT_EQ(sSeen, "16:" + id + " 17:" + id + " 18:" + id + " ");
    EXPECT_GE(visitor->mNumVisits, 4); // the dialog instance offers itself too
}

TEST_F(DlgChoicesRuntimeTest, SteadyDialogFramesAllocateNothing) {
    // One dialog offering choices, one waiting on a time condition far ahead.
    BuildAsk(true);
    const int32_t asking = Run(kStart);
    Dlg* dialog = NewDialog("wait.dlog");
    auto* wait = AddNode<DlgNodeWait>(*dialog, kStart, "wait", 0, 0, true);
    auto* time = new DlgConditionTime();
    time->mSeconds = 1000.0f;
    wait->AddCondition(time);
    const int32_t waiting = Run(kStart);
    for (int32_t frame = 0; frame < 3; ++frame) {
        AdvanceSeconds(0.05);
        UpdateManager();
    }
    ASSERT_TRUE(Running(asking));
    ASSERT_TRUE(Running(waiting));
    ASSERT_EQ(Presented(asking).GetSize(), 2);
    // A frame that allocates does so in every window; another thread's allocation spoils one.
    int64_t allocations = -1;
    for (int32_t window = 0; window < 3 && allocations != 0; ++window) {
        EngineHeap::BeginPeakMeasure();
        for (int32_t frame = 0; frame < 10; ++frame) {
            AdvanceSeconds(0.05);
            UpdateManager();
        }
        allocations = EngineHeap::GetMeasuredAllocations();
        EngineHeap::EndPeakMeasure();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(Running(asking));
    EXPECT_TRUE(Running(waiting));
}

TEST_F(DlgChoicesRuntimeTest, PausingADialogStopsTheClocksOfTheChoicesItOffers) {
    DlgNodeChoices* choices = BuildAsk(false);
    auto* timed = AddChoice(*choices, kOtherChoice, "Note('timed')", false);
    auto* time = new DlgConditionTime();
    time->mSeconds = 1.0f;
    timed->AddCondition(time);
    mhDialog.GetObject()->RebuildChildOwnerMap();
    const int32_t id = Run(kStart);
    UpdateManager();
    ASSERT_EQ(Presented(id).GetSize(), 3);
    dlg_runtime_test::NoteLog().clear();
    // Five paused seconds do not count; the choice is taken a second after the resume.
    mpManager->Pause(id);
    AdvanceSeconds(5.0);
    UpdateManager();
    mpManager->Resume(id);
    UpdateManager();
    EXPECT_EQ(dlg_runtime_test::NoteLog(), "");
    AdvanceSeconds(1.0);
    UpdateManager();
    EXPECT_EQ(dlg_runtime_test::NoteLog(), "timed ");
}

} // namespace dlg_choices_test
