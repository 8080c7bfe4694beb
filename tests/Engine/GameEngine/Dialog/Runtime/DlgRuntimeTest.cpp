// Running dialogs through the manager: starting, stepping node by node, the node kinds whose
// visit is one action or a short wait, requests (stop, halt), deferred stops and jumps, pausing,
// evaluation runs, callbacks and deferred scripts, and the bound on nested runs.
#include "Core/Delegate/FunctionImpl.h"
#include "DlgRuntimeTestSupport.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Chore/Acting/IdleManager.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceOrganizer.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstancesSimple.h"
#include "GameEngine/Dialog/Runtime/DlgRequestQueue.h"
#include "GameEngine/Script/LUAFunction.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Support/InvariantChecks.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <string>

namespace {

using dlg_test::AddNode;
using dlg_test::Id;

// Ids of the dialogs the tests build.
enum : uint64_t { kStart = 0x10, kFirst = 0x11, kSecond = 0x12, kThird = 0x13, kOther = 0x20 };

std::string gLog;

class DlgRuntimeTest : public dlg_runtime_test::DlgRuntimeFixture {
protected:
    void SetUp() override {
        DlgRuntimeFixture::SetUp();
        gLog.clear();
        DlgSystem::Enable20System(true);
        DlgManager::Create();
        mpManager = DlgManager::GetGlobal();
        ASSERT_NE(mpManager, nullptr);
        lua_register(ScriptManager::GetState(), "Note", &Note);
        script_test::RunText("log = ''");
    }
    void TearDown() override {
        if (const DlgManager* manager = DlgManager::GetGlobal()) {
            manager->Validate();
        }
        DlgManager::Destroy();
        DlgSystem::ResetCachedVersionForTesting();
        DlgRuntimeFixture::TearDown();
    }

    // The manager's frame step, then its invariants (as the validating build checks after
    // each frame).
    void UpdateManager() {
        mpManager->Update();
        mpManager->Validate();
    }

    static int Note(lua_State* state) {
        gLog += lua_tostring(state, 1);
        gLog += " ";
        return 0;
    }

    // A dialog named name, cached; the tests add its nodes.
    Dlg* NewDialog(const std::string& name) {
        auto* dialog = new Dlg();
        dialog->mName = name.c_str();
        mhDialog = CacheDialog(name, dialog);
        return dialog;
    }
    DlgNodeScript* AddScript(Dlg& dialog, uint64_t id, uint64_t prev, uint64_t next, const char* text,
                             bool blocking = false) {
        auto* script = AddNode<DlgNodeScript>(dialog, id, "script", prev, next);
        script->mScriptText = text;
        script->mbBlocking = blocking;
        return script;
    }
    int32_t Run(uint64_t start, int32_t mode = DlgContext::eMode_Execute) {
        Ptr<DlgContext> context(new DlgContext(mhDialog, mode, nullptr, &mState));
        return mpManager->Run(context, Id(start), false);
    }
    bool Running(int32_t id) const { return mpManager->FindInstance(id) != nullptr; }
    DlgNodeJump* AddJump(Dlg& dialog, uint64_t id, uint64_t prev, uint64_t next, const char* target,
                         int32_t behavior, bool first = false) {
        auto* jump = AddNode<DlgNodeJump>(dialog, id, (std::string("jump") + std::to_string(id)).c_str(),
                                          prev, next, first);
        jump->mJumpToName = Symbol(target);
        jump->mJumpBehavior = behavior;
        return jump;
    }

    DlgManager* mpManager = nullptr;
    Handle<Dlg> mhDialog;
    PropertySet mState;
};

TEST_F(DlgRuntimeTest, AChainRunsNodeByNodeUntilOneWaits) {
    Dlg* dialog = NewDialog("chain.dlog");
    AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kFirst, true);
    AddScript(*dialog, kFirst, kStart, kSecond, "Note('first')");
    auto* wait = AddNode<DlgNodeWait>(*dialog, kSecond, "wait", kFirst, kThird);
    auto* time = new DlgConditionTime();
    time->mSeconds = 1.0f;
    wait->AddCondition(time);
    AddScript(*dialog, kThird, kSecond, 0, "Note('third')");

    EXPECT_EQ(Run(0x99), -1); // no such node: nothing starts
    const int32_t id = Run(kStart);
    EXPECT_GT(id, 0);
    EXPECT_TRUE(Running(id));
    EXPECT_EQ(gLog, ""); // nothing runs before the manager's update
    UpdateManager();
    EXPECT_EQ(gLog, "first ");
    EXPECT_TRUE(Running(id));
    AdvanceSeconds(1.0);
    UpdateManager();
    EXPECT_EQ(gLog, "first third ");
    EXPECT_FALSE(Running(id));
    // Each node counted its visit in the state set.
    for (uint64_t node : {kStart, kFirst, kSecond, kThird}) {
        EXPECT_EQ(DlgContext::GetVisitCountRef(&mState, Id(node)), 1) << node;
    }
}

TEST_F(DlgRuntimeTest, CallbacksAndDeferredScriptsRunAtTheEnds) {
    Dlg* dialog = NewDialog("ends.dlog");
    AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kFirst, true);
    AddScript(*dialog, kFirst, kStart, kSecond, "Note('retired')")->mbExecuteOnInstanceRetire = true;
    AddScript(*dialog, kSecond, kFirst, 0, "Note('second')");
    script_test::RunText("DlgTestBegin = function(id) Note('begin' .. id) end "
                         "DlgTestEnd = function(id) Note('end' .. id) end");
    lua_State* state = ScriptManager::GetState();
    lua_getglobal(state, "DlgTestBegin");
    mpManager->mDialogBeginCallbacks.AddCallback(std::make_unique<LUAFunction>(state, -1));
    lua_getglobal(state, "DlgTestEnd");
    mpManager->mDialogEndCallbacks.AddCallback(std::make_unique<LUAFunction>(state, -1));
    lua_pop(state, 2);
    ScriptManager::SetDlgNodeBeginCallback(ScriptManager::kDlgNodeClassAll, "DlgTestNodeBegin");
    script_test::RunText(
        "DlgTestNodeBegin = function(name, id, instance, count) Note('node' .. instance) end");

    const int32_t id = Run(kStart);
    EXPECT_EQ(gLog, "begin1 ");
    UpdateManager();
    // The node callbacks run once per begun node; the retire script waits for the end.
    EXPECT_EQ(gLog, "begin1 node1 node1 node1 second end1 retired ");
    EXPECT_FALSE(Running(id));

    // Evaluation runs call nothing.
    gLog.clear();
    Run(kStart, DlgContext::eMode_Evaluate);
    UpdateManager();
    EXPECT_EQ(gLog, "");
}

TEST_F(DlgRuntimeTest, ExitNodesStopTheDialog) {
    Dlg* dialog = NewDialog("exit.dlog");
    AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kFirst, true);
    AddNode<DlgNodeExit>(*dialog, kFirst, "exit", kStart, kSecond);
    AddScript(*dialog, kSecond, kFirst, 0, "Note('after exit')");
    const int32_t id = Run(kStart);
    UpdateManager();
    EXPECT_FALSE(Running(id));
    EXPECT_EQ(gLog, "");
}

TEST_F(DlgRuntimeTest, StopsAndJumpsMadeDuringTheUpdateWaitForItsEndJumpsFirst) {
    Dlg* dialog = NewDialog("deferred.dlog");
    AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kFirst, true);
    AddScript(*dialog, kFirst, kStart, kSecond, "DlgTestStopAndJump()");
    AddNode<DlgNodeWait>(*dialog, kSecond, "wait", kFirst, 0)->AddCondition(new DlgConditionInput());
    AddScript(*dialog, kOther, 0, 0, "Note('jumped')", true);
    lua_register(ScriptManager::GetState(), "DlgTestStopAndJump", [](lua_State*) {
        DlgManager* manager = DlgManager::GetGlobal();
        // The stop first, then the jump, both releasing waiters: still the jump goes first.
        manager->Stop(1, false, true);
        manager->QueueJump(1, Handle<Dlg>("deferred.dlog"), Id(kOther), true);
        EXPECT_EQ(manager->mStopCommands.GetSize(), 1);
        EXPECT_EQ(manager->mJumpCommands.GetSize(), 1);
        return 0;
    });
    const int32_t id = Run(kStart);
    ASSERT_EQ(id, 1);
    // A jump's release comes before it redirects (the dialog still has its node); a stop's after it
    // has ended the node.
    mpManager->FindInstance(id)->mEndCallbacks.AddCallback(
        std::make_unique<FunctionImpl<void(int32_t)>>(+[](int32_t instance) {
            Ptr<DlgInstance> found = DlgManager::GetGlobal()->FindInstance(instance);
            gLog += found && found->GetCurrent() ? "jump " : "stop ";
        }));
    UpdateManager();
    EXPECT_EQ(gLog, "jump stop ");
    EXPECT_EQ(mpManager->mStopCommands.GetSize(), 0);
    EXPECT_EQ(mpManager->mJumpCommands.GetSize(), 0);
    // The stop (not removing at once) leaves the instance to the next update.
    EXPECT_TRUE(Running(id));
    UpdateManager();
    EXPECT_FALSE(Running(id));
    // Finishing without a node calls the end callbacks once more; the jump's target never ran.
    EXPECT_EQ(gLog, "jump stop stop ");
}

TEST_F(DlgRuntimeTest, GlobalPauseSparesDialogsAScriptPaused) {
    Dlg* dialog = NewDialog("pause.dlog");
    auto* wait = AddNode<DlgNodeWait>(*dialog, kStart, "wait", 0, 0, true);
    auto* time = new DlgConditionTime();
    time->mSeconds = 1.0f;
    wait->AddCondition(time);
    const int32_t byScript = Run(kStart);
    const int32_t byManager = Run(kStart);
    UpdateManager();
    mpManager->Pause(byScript);
    mpManager->SetAllPaused(true);
    AdvanceSeconds(5.0);
    UpdateManager();
    mpManager->SetAllPaused(false);
    // The paused time does not count; the script's pause outlasts the global one.
    UpdateManager();
    EXPECT_TRUE(Running(byManager));
    AdvanceSeconds(1.0);
    UpdateManager();
    EXPECT_FALSE(Running(byManager));
    EXPECT_TRUE(Running(byScript));
    mpManager->Resume(byScript);
    UpdateManager();
    EXPECT_TRUE(Running(byScript));
    AdvanceSeconds(1.0);
    UpdateManager();
    EXPECT_FALSE(Running(byScript));
}

TEST_F(DlgRuntimeTest, StopNotifiesOnceOrTwice) {
    Dlg* dialog = NewDialog("stop.dlog");
    AddNode<DlgNodeWait>(*dialog, kStart, "wait", 0, 0, true)->AddCondition(new DlgConditionInput());
    struct Case {
        bool mbRemoveNow;
        int mEnds;
    } cases[] = {{true, 1}, {false, 2}};
    for (const Case& c : cases) {
        static int sEnds;
        sEnds = 0;
        const int32_t id = Run(kStart);
        UpdateManager();
        Ptr<DlgInstance> instance = mpManager->FindInstance(id);
        instance->mEndCallbacks.AddCallback(
            std::make_unique<FunctionImpl<void(int32_t)>>(+[](int32_t) { ++sEnds; }));
        mpManager->Stop(id, c.mbRemoveNow, true);
        UpdateManager();
        EXPECT_FALSE(Running(id));
        EXPECT_EQ(sEnds, c.mEnds);
    }
}

TEST_F(DlgRuntimeTest, EvaluationFindsNodesAndLeavesNoInstance) {
    Dlg* dialog = NewDialog("evaluate.dlog");
    AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kFirst, true);
    AddScript(*dialog, kFirst, kStart, kSecond, "Note('ran')");
    AddNode<DlgNodeExit>(*dialog, kSecond, "exit", kFirst, 0);
    Ptr<DlgContext> context(new DlgContext(mhDialog, DlgContext::eMode_Execute, nullptr, &mState));
    DlgNodeCriteria criteria;
    criteria.AddClassID(DlgNodeExit().GetType());
    DlgNodeAndDlg found =
        DlgEvaluateToNode(*mpManager, context, Handle<Dlg>(), criteria, Id(kStart), DlgObjID(), false);
    EXPECT_EQ(found.mpNode, dialog->FindNode(Id(kSecond)));
    DlgNodeCriteria none;
    none.AddClassID(DlgNodeWait().GetType());
    EXPECT_EQ(
        DlgEvaluateToNode(*mpManager, context, Handle<Dlg>(), none, Id(kStart), DlgObjID(), false).mpNode,
        nullptr);
    EXPECT_EQ(mpManager->GetInstances().GetSize(), 0);
    EXPECT_EQ(gLog, ""); // scripts do not run in evaluation runs
    EXPECT_EQ(DlgContext::GetVisitCountRef(&mState, Id(kStart)), 0);
}

// Every kind that acts when executed takes the same step in an evaluation run: it is Done at
// once, whatever would hold it or play (an input nobody gives, a Choices node, a script), and only
// the evaluation that counts visits counts its node, once; the run reaches the node after it in
// the same update.
TEST_F(DlgRuntimeTest, EvaluationRunsPassEveryActingKindAtOnce) {
    struct KindCase {
        const char* mName;
        std::function<DlgNode*(Dlg&)> mAdd;
    };
    const auto node = [](auto kind) {
        return [](Dlg& dialog) -> DlgNode* {
            return AddNode<decltype(kind)>(dialog, kFirst, "acting", kStart, kSecond);
        };
    };
    const std::vector<KindCase> kinds = {
        {"Choices", node(DlgNodeChoices())},
        {"CancelChoices", node(DlgNodeCancelChoices())},
        {"Chore", node(DlgNodeChore())},
        {"Exchange", node(DlgNodeExchange())},
        {"Idle", node(DlgNodeIdle())},
        {"Logic", node(DlgNodeLogic())},
        {"Script",
         [this](Dlg& dialog) -> DlgNode* {
             return AddScript(dialog, kFirst, kStart, kSecond, "Note('ran')");
         }},
        {"Wait",
         [](Dlg& dialog) -> DlgNode* {
             auto* wait = AddNode<DlgNodeWait>(dialog, kFirst, "acting", kStart, kSecond);
             wait->AddCondition(new DlgConditionInput());
             return wait;
         }},
    };
    const int64_t controllers = PlaybackController::GetCount();
    for (const KindCase& kind : kinds) {
        for (int32_t mode : {DlgContext::eMode_Evaluate, DlgContext::eMode_EvaluateCountingVisits}) {
            SCOPED_TRACE(std::string(kind.mName) + " " + std::to_string(mode));
            Dlg* dialog = NewDialog(std::string("evaluate_") + kind.mName + ".dlog");
            AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kFirst, true);
            kind.mAdd(*dialog);
            AddNode<DlgNodeWait>(*dialog, kSecond, "after", kFirst, 0)->AddCondition(new DlgConditionInput());
            dialog->RebuildChildOwnerMap();
            mState.ClearKeys(false);
            const int32_t id = Run(kStart, mode);
            UpdateManager();
            const int32_t counted = mode == DlgContext::eMode_EvaluateCountingVisits ? 1 : 0;
            EXPECT_EQ(DlgContext::GetVisitCountRef(&mState, Id(kFirst)), counted);
            EXPECT_EQ(DlgContext::GetVisitCountRef(&mState, Id(kSecond)), counted)
                << "passed in the first update";
            EXPECT_EQ(gLog, "");
            mpManager->Stop(id, true, false);
        }
    }
    EXPECT_EQ(PlaybackController::GetCount(), controllers) << "nothing played";
}

TEST_F(DlgRuntimeTest, ADialogThatReachesItselfThroughDownstreamTestsEnds) {
    // Each node's visibility asks whether a Script node follows it; the answer walks the chain,
    // whose nodes ask again: no budget limits the walk, the bound on nested runs ends it.
    Dlg* dialog = NewDialog("downstream.dlog");
    AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kFirst, true);
    auto* first = AddScript(*dialog, kFirst, kStart, kSecond, "Note('first')");
    auto* second = AddScript(*dialog, kSecond, kFirst, 0, "Note('second')");
    for (DlgNode* node : {static_cast<DlgNode*>(first), static_cast<DlgNode*>(second)}) {
        node->mVisCond.mDownstreamVisCond.mNodeTypeFlags.mFlags = DlgNodeClassBit(DlgNodeScript().GetType());
        node->mVisCond.mDownstreamVisCond.mMaxNumNodeEvals =
            DlgDownstreamVisibilityConditions::kUnlimitedEvals;
    }
    const int32_t id = Run(kStart);
    UpdateManager();
    UpdateManager();
    EXPECT_FALSE(Running(id));
    EXPECT_EQ(DlgExecutor::GetNestedRunDepth(), 0);
}

TEST_F(DlgRuntimeTest, AScriptNodeHoldingACompiledChunkRunsNothing) {
    Dlg* dialog = NewDialog("chunk.dlog");
    const script_test::Bytes chunk = script_test::CompileChunk("Note('compiled')", "chunk");
    auto* script = AddNode<DlgNodeScript>(*dialog, kStart, "script", 0, kFirst, true);
    script->mScriptText = String(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    script->mbBlocking = true;
    AddScript(*dialog, kFirst, kStart, 0, "Note('source')");
    const int32_t id = Run(kStart);
    UpdateManager();
    EXPECT_EQ(gLog, "source ");
    EXPECT_FALSE(Running(id));
}

TEST_F(DlgRuntimeTest, ScriptNodesShareSelfAcrossTheDialog) {
    Dlg* dialog = NewDialog("self.dlog");
    AddScript(*dialog, kStart, 0, kFirst, "self.count = 1 shared = 'global'")->mFlags.mFlags |=
        DlgNode::kFlag_ChainFirst;
    AddScript(*dialog, kFirst, kStart, 0, "Note(tostring(self.count) .. shared)");
    Run(kStart);
    UpdateManager();
    Run(kFirst); // another instance: its own self
    UpdateManager();
    EXPECT_EQ(gLog, "1global nilglobal ");
}

TEST_F(DlgRuntimeTest, AJumpLoopIsRemovedAfterTwentyFiveRequests) {
    Dlg* dialog = NewDialog("loop.dlog");
    AddJump(*dialog, kStart, 0, 0, "jump18", DlgNodeJump::eJumpAndExecute, true);
    AddJump(*dialog, kSecond, 0, 0, "jump16", DlgNodeJump::eJumpAndExecute, true);
    script_test::RunText("DlgTestEnd = function(id) Note('end' .. id) end");
    lua_State* state = ScriptManager::GetState();
    lua_getglobal(state, "DlgTestEnd");
    mpManager->mDialogEndCallbacks.AddCallback(std::make_unique<LUAFunction>(state, -1));
    lua_pop(state, 1);
    static int sOwnEnds;
    sOwnEnds = 0;
    const int32_t id = Run(kStart);
    mpManager->FindInstance(id)->mEndCallbacks.AddCallback(
        std::make_unique<FunctionImpl<void(int32_t)>>(+[](int32_t) { ++sOwnEnds; }));
    UpdateManager();
    EXPECT_FALSE(Running(id));
    EXPECT_EQ(gLog, "end1 ");
    EXPECT_EQ(sOwnEnds, 0);
    // 25 visits: the first node, then the target of each of the first 24 jumps; the 25th jump's
    // target is never stepped.
    EXPECT_EQ(DlgContext::GetVisitCountRef(&mState, Id(kStart)) +
                  DlgContext::GetVisitCountRef(&mState, Id(kSecond)),
              25);
}

TEST_F(DlgRuntimeTest, ReturnRequestsEndOnlyTheChainAJumpAndReturnRuns) {
    // Main: start -> jump-and-return to "inner" -> Note('after').
    // Inner: Note('inner') -> return -> Note('skipped').
    Dlg* dialog = NewDialog("return.dlog");
    AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kFirst, true);
    AddJump(*dialog, kFirst, kStart, kSecond, "inner", DlgNodeJump::eJumpExecuteAndReturn);
    AddScript(*dialog, kSecond, kFirst, 0, "Note('after')");
    AddNode<DlgNodeScript>(*dialog, 0x30, "inner", 0, 0x31, true)->mScriptText = "Note('inner')";
    AddJump(*dialog, 0x31, 0x30, 0x32, "", DlgNodeJump::eReturn);
    AddScript(*dialog, 0x32, 0x31, 0, "Note('skipped')");
    const int32_t id = Run(kStart);
    UpdateManager();
    // The return ends the nested dialog; the jump node sees it gone at its next step.
    EXPECT_EQ(gLog, "inner ");
    UpdateManager();
    EXPECT_EQ(gLog, "inner after ");
    EXPECT_FALSE(Running(id));

    // A return nobody takes (the top level follows jumps and stops only) is taken back by the
    // node on its next step, and the dialog goes on after it.
    gLog.clear();
    Dlg* top = NewDialog("toplevel.dlog");
    AddJump(*top, kStart, 0, kFirst, "", DlgNodeJump::eReturn, true);
    AddScript(*top, kFirst, kStart, 0, "Note('continued')");
    const int32_t second = Run(kStart);
    UpdateManager();
    EXPECT_EQ(gLog, "");
    Ptr<DlgInstance> instance = mpManager->FindInstance(second);
    ASSERT_TRUE(instance);
    ASSERT_NE(instance->FindRequests(), nullptr);
    EXPECT_EQ(instance->FindRequests()->GetHead()->mKind, DlgRequest::eDlgRequest_Return);
    UpdateManager();
    EXPECT_EQ(gLog, "continued ");
    EXPECT_FALSE(Running(second));
    EXPECT_EQ(instance->FindRequests()->GetCount(), 0);
}

TEST_F(DlgRuntimeTest, RequestMasksFollowTheExecutorFlags) {
    struct Case {
        uint32_t mFlags;
        int32_t mMask;
    } cases[] = {{0, 0}, {1, 3}, {2, 5}, {3, 3}, {4, 2}, {6, 7}};
    for (const Case& c : cases) {
        DlgExecutor executor;
        executor.mFlags = c.mFlags;
        EXPECT_EQ(executor.GetRequestMask(), c.mMask) << c.mFlags;
    }
}

TEST_F(DlgRuntimeTest, AConditionalRunsItsFirstCaseThatHolds) {
    Dlg* dialog = NewDialog("cases.dlog");
    AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kFirst, true);
    auto* conditional = AddNode<DlgNodeConditional>(*dialog, kFirst, "branch", kStart, kSecond);
    struct Case {
        uint64_t mID;
        const char* mScript; // the case's visibility script
        const char* mNote;
    } cases[] = {{0x40, "return false", "A"}, {0x41, "Note('testB') return true", "B"}, {0x42, "", "C"}};
    for (const Case& c : cases) {
        auto* child = dlg_test::AddChild<DlgConditionalCase>(conditional->mCases, c.mID, c.mNote,
                                                             c.mID + 0x100, kFirst);
        child->mVisCond.mScriptVisCond = c.mScript;
        AddScript(*dialog, c.mID + 0x100, c.mID, 0, (std::string("Note('") + c.mNote + "')").c_str())
            ->mFlags.mFlags |= DlgNode::kFlag_ChainFirst;
    }
    AddScript(*dialog, kSecond, kFirst, 0, "Note('after')");
    dialog->RebuildChildOwnerMap();
    const int32_t id = Run(kStart);
    UpdateManager();
    // B's conditions are asked twice (its own test, then the case test); C is never tried.
    EXPECT_EQ(gLog, "testB testB B after ");
    EXPECT_FALSE(Running(id));
}

TEST_F(DlgRuntimeTest, AJumpAndReturnThatReachesItselfEnds) {
    Dlg* dialog = NewDialog("self.dlog");
    AddJump(*dialog, kStart, 0, kFirst, "jump16", DlgNodeJump::eJumpExecuteAndReturn, true);
    AddScript(*dialog, kFirst, kStart, 0, "Note('after')");
    const int32_t id = Run(kStart);
    UpdateManager();
    UpdateManager();
    EXPECT_FALSE(Running(id));
    EXPECT_EQ(DlgExecutor::GetNestedRunDepth(), 0);
}

TEST_F(DlgRuntimeTest, IdleNodesUseTheirOwnDialogsIdleOwner) {
    IdleManager::Create();
    Dlg* dialog = NewDialog("idle.dlog");
    AddNode<DlgNodeIdle>(*dialog, kStart, "idle", 0, kFirst, true)->mIdleSlot = 2;
    AddNode<DlgNodeWait>(*dialog, kFirst, "wait", kStart, 0)->AddCondition(new DlgConditionInput());
    const int32_t first = Run(kStart);
    const int32_t second = Run(kStart);
    UpdateManager();
    IdleManager* idles = IdleManager::Get();
    ASSERT_NE(idles, nullptr);
    for (int32_t id : {first, second}) {
        Ptr<IdleGroup> group = idles->FindGroup(Symbol(("DlgContext" + std::to_string(id)).c_str()));
        ASSERT_TRUE(group) << id;
        EXPECT_TRUE(group->FindInstance(2)) << id;
    }
    EXPECT_EQ(DlgContext::GetVisitCountRef(&mState, Id(kStart)), 2);
    mpManager->StopAll();
    IdleManager::Destroy();
}

// Chains whose links lead back into themselves through nodes that never hold the dialog: played
// node by node, or passed over as invisible. Each ends as a runaway within its first update.
TEST_F(DlgRuntimeTest, AChainThatLoopsThroughInstantNodesEndsAsARunaway) {
    struct Case {
        const char* mWhat;
        const char* mVisibility; // of the looping Script node
        std::string mCount;      // how often its script ran
    } cases[] = {
        {"played", "", std::to_string(DlgInstance::kMaxNodesPerUpdate / 2)},
        {"invisible", "return false", "nil"},
    };
    for (const Case& c : cases) {
        // Played: start -> script -> start -> ...; invisible: start -> script -> script -> ...
        const bool invisible = *c.mVisibility != 0;
        script_test::RunText("count = nil");
        Dlg* dialog = NewDialog(std::string("cycle_") + c.mWhat + ".dlog");
        AddNode<DlgNodeStart>(*dialog, kStart, "start", kFirst, kFirst, true);
        AddScript(*dialog, kFirst, kStart, invisible ? kSecond : kStart, "count = (count or 0) + 1")
            ->mVisCond.mScriptVisCond = c.mVisibility;
        if (invisible) {
            AddScript(*dialog, kSecond, kFirst, kFirst, "count = (count or 0) + 1")->mVisCond.mScriptVisCond =
                c.mVisibility;
        }
        const int32_t id = Run(kStart);
        UpdateManager();
        EXPECT_FALSE(Running(id)) << c.mWhat;
        EXPECT_EQ(script_test::Value("return count"), c.mCount) << c.mWhat;
    }
}

// Each node's visibility asks whether the chain after it reaches an Exit node, with no limit on
// the nodes the look-ahead may pass; the chain loops, so every look-ahead meets nodes asking the
// same, several per level of nesting. The nested runs this starts are bounded in number as well
// as in depth, and the dialog ends.
TEST_F(DlgRuntimeTest, LookAheadsThatFanOutEnd) {
    Dlg* dialog = NewDialog("fan.dlog");
    AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kFirst, true);
    auto* first = AddScript(*dialog, kFirst, kStart, kSecond, "Note('first')");
    auto* second = AddScript(*dialog, kSecond, kFirst, kFirst, "Note('second')");
    for (DlgNode* node : {static_cast<DlgNode*>(first), static_cast<DlgNode*>(second)}) {
        node->mVisCond.mDownstreamVisCond.mNodeTypeFlags.mFlags = DlgNodeClassBit(DlgNodeExit().GetType());
        node->mVisCond.mDownstreamVisCond.mMaxNumNodeEvals =
            DlgDownstreamVisibilityConditions::kUnlimitedEvals;
    }
    const int32_t id = Run(kStart);
    UpdateManager();
    EXPECT_FALSE(Running(id));
    EXPECT_EQ(gLog, "");
    EXPECT_EQ(DlgExecutor::GetNestedRunDepth(), 0);
}

// Each of four Script nodes is visible only when the chain after it reaches an Exit node, the
// first with the node budget of the case, the others without a limit; every look-ahead meets
// nodes that look ahead in turn. Such a dialog stays within the bound on nested work, so each
// look-ahead gives the answer of the unbounded walk: with an Exit at the chain's end every node
// plays, without one none does, and a budget that ends the first look-ahead before the Exit
// hides the first node only (it admits that many nodes, the first one after it included).
TEST_F(DlgRuntimeTest, LookAheadsThroughNodesThatLookAheadFindWhatTheChainReaches) {
    constexpr uint64_t kFourth = 0x14;
    constexpr uint64_t kExit = 0x15;
    const struct Case {
        const char* mWhat;
        bool mbExit;
        int32_t mFirstBudget;
        const char* mLog;
    } cases[] = {
        {"an Exit ends the chain", true, DlgDownstreamVisibilityConditions::kUnlimitedEvals, "a b c d "},
        {"no Exit", false, DlgDownstreamVisibilityConditions::kUnlimitedEvals, ""},
        {"the first budget reaches the Exit", true, 4, "a b c d "},
        {"the first budget ends one node short", true, 3, "b c d "},
    };
    int32_t round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        gLog.clear();
        Dlg* dialog = NewDialog("lookahead" + std::to_string(round++) + ".dlog");
        AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kFirst, true);
        DlgNode* nodes[] = {AddScript(*dialog, kFirst, kStart, kSecond, "Note('a')"),
                            AddScript(*dialog, kSecond, kFirst, kThird, "Note('b')"),
                            AddScript(*dialog, kThird, kSecond, kFourth, "Note('c')"),
                            AddScript(*dialog, kFourth, kThird, c.mbExit ? kExit : 0, "Note('d')")};
        if (c.mbExit) {
            AddNode<DlgNodeExit>(*dialog, kExit, "exit", kFourth, 0);
        }
        for (DlgNode* node : nodes) {
            node->mVisCond.mDownstreamVisCond.mNodeTypeFlags.mFlags =
                DlgNodeClassBit(DlgNodeExit().GetType());
            node->mVisCond.mDownstreamVisCond.mMaxNumNodeEvals =
                node == nodes[0] ? c.mFirstBudget : DlgDownstreamVisibilityConditions::kUnlimitedEvals;
        }
        const uint64_t before = DlgExecutor::GetNestedNodesMade();
        const int32_t id = Run(kStart);
        UpdateManager();
        EXPECT_FALSE(Running(id));
        EXPECT_EQ(gLog, c.mLog);
        // The run's start and the one step made their nested nodes within their bounds.
        EXPECT_LE(DlgExecutor::GetNestedNodesMade() - before,
                  static_cast<uint64_t>(2 * DlgExecutor::GetNestedNodeLimit(dialog)));
        EXPECT_EQ(DlgExecutor::GetNestedRunDepth(), 0);
    }
}

TEST_F(DlgRuntimeTest, ShutDownRunsDeferredScriptsButNoDialogEndCallback) {
    Dlg* dialog = NewDialog("shutdown.dlog");
    AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kFirst, true);
    AddScript(*dialog, kFirst, kStart, kSecond, "Note('retired')")->mbExecuteOnInstanceRetire = true;
    AddNode<DlgNodeWait>(*dialog, kSecond, "wait", kFirst, 0)->AddCondition(new DlgConditionInput());
    script_test::RunText("DlgTestEnd = function(id) Note('end' .. id) end");
    lua_State* state = ScriptManager::GetState();
    lua_getglobal(state, "DlgTestEnd");
    mpManager->mDialogEndCallbacks.AddCallback(std::make_unique<LUAFunction>(state, -1));
    lua_pop(state, 1);
    const int32_t first = Run(kStart);
    const int32_t second = Run(kStart);
    UpdateManager();
    ASSERT_TRUE(Running(first));
    ASSERT_TRUE(Running(second));
    EXPECT_EQ(gLog, "");
    // The script side goes first: the dialogs go with it, their retire scripts running while the
    // state still exists, without dialog-end callbacks. The manager itself stays until later.
    ScriptManager::Shutdown();
    EXPECT_EQ(gLog, "retired retired ");
    EXPECT_EQ(DlgManager::GetGlobal(), mpManager);
    EXPECT_EQ(mpManager->GetInstances().GetSize(), 0);
    ScriptManager::Initialize(false, false);
}

// A start node whose visibility fails is passed over in the same update: not begun, no visit.
TEST_F(DlgRuntimeTest, AnInvisibleStartNodeIsPassedOver) {
    Dlg* dialog = NewDialog("hidden.dlog");
    AddScript(*dialog, kStart, 0, kFirst, "Note('hidden')")->mVisCond.mScriptVisCond = "return false";
    dialog->FindNode(Id(kStart))->mFlags.mFlags |= DlgNode::kFlag_ChainFirst;
    AddScript(*dialog, kFirst, kStart, 0, "Note('next')");
    ScriptManager::SetDlgNodeBeginCallback(ScriptManager::kDlgNodeClassAll, "DlgTestNodeBegin");
    script_test::RunText("DlgTestNodeBegin = function(name, id, instance, count) Note('begin') end");
    const int32_t id = Run(kStart);
    UpdateManager();
    EXPECT_EQ(gLog, "begin next ");
    EXPECT_FALSE(Running(id));
    EXPECT_EQ(DlgContext::GetVisitCountRef(&mState, Id(kStart)), 0);
    EXPECT_EQ(DlgContext::GetVisitCountRef(&mState, Id(kFirst)), 1);
}

// A blocking Script node holds its dialog while its script waits; a non-blocking one lets the
// dialog go on at once while the script goes on by itself.
TEST_F(DlgRuntimeTest, ABlockingScriptHoldsItsDialogWhileTheScriptWaits) {
    struct Case {
        bool mbBlocking;
        const char* mFirstUpdate;  // the log after the first dialog update
        const char* mSecondUpdate; // after the script threads and the dialogs step again
    } cases[] = {
        {true, "before ", "before after next "},
        {false, "before next ", "before next after "},
    };
    for (const Case& c : cases) {
        gLog.clear();
        Dlg* dialog = NewDialog(c.mbBlocking ? "blocking.dlog" : "free.dlog");
        AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kFirst, true);
        AddScript(*dialog, kFirst, kStart, kSecond, "Note('before') coroutine.yield() Note('after')",
                  c.mbBlocking);
        AddScript(*dialog, kSecond, kFirst, 0, "Note('next')");
        const int32_t id = Run(kStart);
        UpdateManager();
        EXPECT_EQ(gLog, c.mFirstUpdate) << c.mbBlocking;
        EXPECT_EQ(Running(id), c.mbBlocking);
        if (c.mbBlocking) {
            DlgNodeInstance* current = mpManager->FindInstance(id)->GetCurrent().Get();
            ASSERT_NE(dynamic_cast<DlgNodeInstanceScript*>(current), nullptr);
            EXPECT_EQ(current->mState, DlgNodeInstance::eNodeInstanceState_Running);
            // Stepping again changes nothing while the script still waits.
            UpdateManager();
            EXPECT_EQ(gLog, c.mFirstUpdate);
        }
        ScriptManager::UpdateThreads(ScriptManager::GetState());
        UpdateManager();
        EXPECT_EQ(gLog, c.mSecondUpdate) << c.mbBlocking;
        EXPECT_FALSE(Running(id));
    }
}

TEST_F(DlgRuntimeTest, AHaltOnARunningWaitEndsTheDialogWithoutItsEndStep) {
    Dlg* dialog = NewDialog("halt.dlog");
    AddNode<DlgNodeWait>(*dialog, kStart, "wait", 0, kFirst, true)->AddCondition(new DlgConditionInput());
    AddScript(*dialog, kFirst, kStart, 0, "Note('after')");
    ScriptManager::SetDlgNodeEndCallback(ScriptManager::kDlgNodeClassAll, "DlgTestNodeEnd");
    script_test::RunText("DlgTestNodeEnd = function(name, id, instance, count) Note('end') end");
    const int32_t id = Run(kStart);
    UpdateManager();
    Ptr<DlgNodeInstance> wait = mpManager->FindInstance(id)->GetCurrent();
    ASSERT_NE(dynamic_cast<DlgNodeInstanceWait*>(wait.Get()), nullptr);
    ASSERT_EQ(wait->mState, DlgNodeInstance::eNodeInstanceState_Running);
    wait->mbHaltRequested = true;
    EXPECT_EQ(wait->Update(), DlgNodeInstance::eNodeInstanceState_Halted);
    EXPECT_EQ(wait->Update(), DlgNodeInstance::eNodeInstanceState_Halted);
    UpdateManager();
    EXPECT_FALSE(Running(id));
    EXPECT_EQ(gLog, "");
}

// A jump to a node that is not there: a Jump node of either kind is Done without a request and
// the dialog goes on after it; a jump request to such a node ends the dialog.
TEST_F(DlgRuntimeTest, JumpsToNodesThatDoNotExist) {
    for (int32_t behavior : {DlgNodeJump::eJumpAndExecute, DlgNodeJump::eJumpExecuteAndReturn}) {
        gLog.clear();
        Dlg* dialog = NewDialog("nowhere" + std::to_string(behavior) + ".dlog");
        AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kFirst, true);
        AddJump(*dialog, kFirst, kStart, kSecond, "nowhere", behavior);
        AddScript(*dialog, kSecond, kFirst, 0, "Note('after')");
        const int32_t id = Run(kStart);
        Ptr<DlgInstance> instance = mpManager->FindInstance(id);
        UpdateManager();
        EXPECT_EQ(gLog, "after ") << behavior;
        EXPECT_FALSE(Running(id));
        EXPECT_TRUE(instance->FindRequests() == nullptr || instance->FindRequests()->GetCount() == 0);
    }
    gLog.clear();
    Dlg* dialog = NewDialog("redirected.dlog");
    AddNode<DlgNodeWait>(*dialog, kStart, "wait", 0, kFirst, true)->AddCondition(new DlgConditionInput());
    AddScript(*dialog, kFirst, kStart, 0, "Note('after')");
    const int32_t id = Run(kStart);
    UpdateManager();
    mpManager->QueueJump(id, mhDialog, Id(0x99), false);
    EXPECT_TRUE(Running(id));
    UpdateManager();
    EXPECT_FALSE(Running(id));
    EXPECT_EQ(gLog, "");
}

// The manager's own state outside Update, an instance's result and its node instance's state,
// and the request queue's order, each broken in turn, fail their checks.
TEST_F(DlgRuntimeTest, ValidateFindsBrokenManagerInstanceAndRequestStates) {
    Dlg* dialog = NewDialog("broken.dlog");
    AddNode<DlgNodeWait>(*dialog, kStart, "wait", 0, 0, true)->AddCondition(new DlgConditionInput());
    const int32_t id = Run(kStart);
    UpdateManager();
    Ptr<DlgInstance> instance = mpManager->FindInstance(id);
    ASSERT_TRUE(instance && instance->GetCurrent());

    mpManager->mbDeferCommands = true;
    EXPECT_CHECK_FAILS(mpManager->Validate(), "commands are deferred only while Update");
    mpManager->mbDeferCommands = false;
    mpManager->mStopCommands.Push(DlgManager::StopCommand{id, false, false});
    EXPECT_CHECK_FAILS(mpManager->Validate(), "the command arrays are empty outside Update");
    mpManager->mStopCommands.ClearElements();

    instance->mResult = DlgInstance::eResult_Finished;
    EXPECT_CHECK_FAILS(mpManager->Validate(), "a finished instance has no current node instance");
    instance->mResult = 7;
    EXPECT_CHECK_FAILS(instance->Validate(), "one of the four result codes");
    instance->mResult = DlgInstance::eResult_Running;
    instance->GetCurrent()->mState = 0;
    EXPECT_CHECK_FAILS(instance->Validate(), "one of the four state codes");
    instance->GetCurrent()->mState = DlgNodeInstance::eNodeInstanceState_Running;
    mpManager->Validate();

    DlgRequestQueue& queue = *instance->GetRequests();
    queue.Push(DlgRequest::eDlgRequest_Jump, DlgRequest::kJumpPriority);
    DlgRequest* stop = queue.Push(DlgRequest::eDlgRequest_Stop, DlgRequest::kStopPriority);
    queue.Validate();
    EXPECT_EQ(queue.GetHead(), stop);
    stop->mPriority = 1;
    EXPECT_CHECK_FAILS(instance->Validate(), "requests are in descending priority");
    stop->mPriority = DlgRequest::kStopPriority;
    queue.Clear();
    queue.Validate();
}

} // namespace
