// The dialog-tree script functions over a dialog held in memory: starting by name, by id text
// and through nothing; running and waiting in a script thread; stopping with and without
// releasing waiters; the event callbacks; the dialog's table; and the answers without a manager.
#include "Engine/GameEngine/Dialog/Runtime/DlgRuntimeTestSupport.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Dialog/DialogSystemDispatch.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/Script/ScriptThread.h"
#include "Meta/PropertySets/PropertySet.h"

#include "lauxlib.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using dlg_test::AddNode;
using dlg_test::Id;
using script_test::RunText;
using script_test::Value;

enum : uint64_t { kStart = 0x10, kScript = 0x11, kWait = 0x12 };

class LuaDialogTreesTest : public dlg_runtime_test::DlgRuntimeFixture {
protected:
    void SetUp() override {
        DlgRuntimeFixture::SetUp();
        DlgSystem::Enable20System(true);
        DlgManager::Create();
        DialogSystemDispatch::InstallHooks();
        DlgRuntime::InstallHooks();
        // start -> script (self.x = 7, log) -> wait (input condition: never holds by itself)
        auto* dialog = new Dlg();
        dialog->mName = "talk.dlog";
        AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kScript, true);
        AddNode<DlgNodeScript>(*dialog, kScript, "script", kStart, kWait)->mScriptText =
            "self.x = 7 log = log .. 'script '";
        AddNode<DlgNodeWait>(*dialog, kWait, "wait", kScript, 0)->AddCondition(new DlgConditionInput());
        CacheDialog("talk.dlog", dialog);
        RunText("log = ''");
    }
    void TearDown() override {
        DlgManager::Destroy();
        DialogSystemDispatch::SetTreeBranch({});
        ScriptThread::SetDialogHooks({});
        DlgSystem::ResetCachedVersionForTesting();
        DlgRuntimeFixture::TearDown();
    }
    void Update() {
        DlgManager::GetGlobal()->Update();
        ScriptManager::UpdateThreads(ScriptManager::GetState());
    }
};

TEST_F(LuaDialogTreesTest, RunFindsItsStartByNameOrIdText) {
    struct Case {
        const char* mObject;
        bool mbStarts;
    } cases[] = {
        {"'start'", true},      {"'START'", true}, // names compare by hash of the lower-cased text
        {"'dlg_id: 17'", true}, {"'17'", false},   // digits alone are a name
        {"'nothing'", false},   {"nil", false},
    };
    for (const Case& c : cases) {
        const std::string id = Value(std::string("return DlgRun('talk', ") + c.mObject + ")");
        EXPECT_EQ(id != "-1", c.mbStarts) << c.mObject << " gave " << id;
        if (c.mbStarts) {
            EXPECT_EQ(Value("return tostring(DlgIsRunning(" + id + "))"), "true");
            RunText("DlgStop(" + id + ")");
            EXPECT_EQ(Value("return tostring(DlgIsRunning(" + id + "))"), "false");
        }
    }
    EXPECT_EQ(Value("return DlgRun('missing', 'start')"), "-1");
}

TEST_F(LuaDialogTreesTest, RunThroughAChildNeedsAVisibleChoiceOfANode) {
    enum : uint64_t {
        kFolder = 0x1,
        kChain = 0x2,
        kChoices = 0x20,
        kShown = 0x21,
        kHidden = 0x22,
        kText = 0x23
    };
    auto* dialog = new Dlg();
    dialog->mName = "pick.dlog";
    DlgFolder* folder = dialog->AddFolder(Symbol("Main"), Id(kFolder), false);
    dlg_test::AddChild<DlgFolderChild>(*folder, kChain, "chain", kChoices, kFolder);
    auto* choices = AddNode<DlgNodeChoices>(*dialog, kChoices, "ask", kChain, 0, true);
    dlg_test::AddChild<DlgChoice>(choices->mChoices, kShown, "shown", kText, kChoices);
    // The hidden choice leads somewhere real: only its visibility keeps it from starting.
    dlg_test::AddChild<DlgChoice>(choices->mChoices, kHidden, "hidden", kText, kChoices)
        ->mVisCond.mScriptVisCond = "false";
    AddNode<DlgNodeText>(*dialog, kText, "answer", kShown, 0, true);
    dialog->RebuildChildOwnerMap();
    CacheDialog("pick.dlog", dialog);

    struct Case {
        const char* mObject;
        bool mbStarts;
    } cases[] = {{"'ask'", true}, {"'shown'", true}, {"'hidden'", false}, {"'chain'", false}};
    for (const Case& c : cases) {
        const std::string id = Value(std::string("return DlgRun('pick', ") + c.mObject + ")");
        EXPECT_EQ(id != "-1", c.mbStarts) << c.mObject << " gave " << id;
        if (id != "-1") {
            RunText("DlgStop(" + id + ")");
        }
    }
    // A hidden choice refused makes DlgRunAndWait yield once and come back on the next pass.
    ScriptManager::StartThreadFromText("DlgRunAndWait('pick', 'hidden') log = log .. 'back '");
    EXPECT_EQ(Value("return log"), "");
    Update();
    EXPECT_EQ(Value("return log"), "back ");
}

TEST_F(LuaDialogTreesTest, CallbacksTheTableAndTheRunningState) {
    RunText(
        "function OnBegin(id) log = log .. 'begin' .. id .. ' ' end "
        "function OnEnd(id) log = log .. 'end' .. id .. ' ' end "
        "function OnScript(name, node, id, count) log = log .. 'node' .. id .. ':' .. count .. ' ' end "
        "DlgAddCallbackDialogBegin('OnBegin') DlgAddCallbackDialogEnd('OnEnd') "
        "DlgSetCallbackNodeBegin('OnScript', 'script') DlgSetCallbackNodeBegin('OnScript', 'no such class')");
    const std::string id = Value("return DlgRun('talk', 'start')");
    EXPECT_EQ(Value("return log"), "begin" + id + " ");
    Update();
    EXPECT_EQ(Value("return log"), "begin" + id + " node" + id + ":0 script ");
    EXPECT_EQ(Value("return DlgGetUserTable(" + id + ").x"), "7");
    EXPECT_EQ(Value("return tostring(DlgIsRunning(" + id + "))"), "true");
    RunText("DlgStop(" + id + ", false)");
    EXPECT_EQ(Value("return log"), "begin" + id + " node" + id + ":0 script end" + id + " ");
    EXPECT_EQ(Value("return tostring(DlgGetUserTable(" + id + "))"), "nil");
}

TEST_F(LuaDialogTreesTest, WaitsEndWithTheDialogOrAReleasingStop) {
    ScriptThread* runner =
        ScriptManager::StartThreadFromText("DlgRunAndWait('talk', 'start') log = log .. 'resumed '");
    ASSERT_NE(runner, nullptr);
    Update();
    EXPECT_EQ(Value("return log"), "script ");
    // The dialog waits on its input condition; a releasing stop resumes the waiting thread.
    RunText("DlgStop(1)");
    Update();
    EXPECT_EQ(Value("return log"), "script resumed ");

    // A stop that does not release leaves the waiter waiting.
    RunText("log = '' waitId = DlgRun('talk', 'start')");
    ScriptManager::StartThreadFromText("DlgWait(waitId) log = log .. 'waited '");
    Update();
    RunText("DlgStop(waitId, false)");
    Update();
    EXPECT_EQ(Value("return log"), "script ");
    // Waiting on a dialog that is not running returns at once.
    ScriptManager::StartThreadFromText("DlgWait(waitId) log = log .. 'at once '");
    EXPECT_EQ(Value("return log"), "script at once ");
    // So does running nothing.
    ScriptManager::StartThreadFromText("DlgRunAndWait('talk', 'nothing') log = log .. 'nothing '");
    EXPECT_EQ(Value("return log"), "script at once nothing ");
}

// Outside a script thread (a chunk the main state runs, as engine callbacks are) there is nothing
// to suspend: DlgRunAndWait starts the dialog as DlgRun does and returns at once.
TEST_F(LuaDialogTreesTest, RunAndWaitOutsideAScriptThreadStillStartsTheDialog) {
    lua_State* state = ScriptManager::GetState();
    ASSERT_EQ(luaL_dostring(state, "DlgRunAndWait('talk', 'start') log = log .. 'on '"), LUA_OK);
    EXPECT_EQ(Value("return log"), "on ");
    EXPECT_EQ(Value("return tostring(DlgIsRunning(1))"), "true");
    Update();
    EXPECT_EQ(Value("return log"), "on script ");
    ASSERT_EQ(luaL_dostring(state, "DlgRunAndWait('talk', 'nothing') log = log .. 'none '"), LUA_OK);
    EXPECT_EQ(Value("return log"), "on script none ");
    EXPECT_EQ(Value("return tostring(DlgIsRunning(2))"), "false");
}

// Asked before the first step, the dialog stops after its start node, before the script; the
// flag is read only as the second of exactly two arguments, and false withdraws the request.
TEST_F(LuaDialogTreesTest, StopAfterNodeCompletesHandsItsFlagOn) {
    struct Case {
        const char* mCalls; // with id the running dialog
        bool mbStops;
    } cases[] = {
        {"DlgStopAfterNodeCompletes(id)", true},
        {"DlgStopAfterNodeCompletes(id, true)", true},
        {"DlgStopAfterNodeCompletes(id, false)", false},
        {"DlgStopAfterNodeCompletes(id, nil)", false},
        {"DlgStopAfterNodeCompletes(id, false, 'more')", true},
        {"DlgStopAfterNodeCompletes(id) DlgStopAfterNodeCompletes(id, false)", false},
        {"DlgStopAfterNodeCompletes(id + 100)", false},
    };
    for (const Case& c : cases) {
        RunText(std::string("log = '' id = DlgRun('talk', 'start') ") + c.mCalls);
        Update();
        EXPECT_EQ(Value("return log"), c.mbStops ? "" : "script ") << c.mCalls;
        EXPECT_EQ(Value("return tostring(DlgIsRunning(id))"), c.mbStops ? "false" : "true") << c.mCalls;
        RunText("DlgStop(id)");
    }
}

TEST_F(LuaDialogTreesTest, WithoutAManagerNothingRuns) {
    DlgManager::Destroy();
    EXPECT_EQ(Value("return DlgRun('talk', 'start')"), "-1");
    EXPECT_EQ(Value("return tostring(DlgIsRunning(1))"), "false");
    EXPECT_EQ(Value("return tostring(DlgGetUserTable(1))"), "nil");
    RunText("DlgStop(1) DlgPause(1) DlgResume(1) DlgJump(1, 'talk', 'start') DlgStopAfterNodeCompletes(1) "
            "DlgSetBehaviorAllowEndlessLangAliasChain() DlgAddCallbackDialogBegin('x')");
    ScriptManager::StartThreadFromText("DlgRunAndWait('talk', 'start') DlgWait(1) log = 'not suspended'");
    EXPECT_EQ(Value("return log"), "not suspended");
    EXPECT_EQ(Value("return tostring(DlgIs20SystemEnabled())"), "true");

    // The runtime state empties without a manager; enabling the system does not make one.
    Handle<PropertySet> stateHandle = DlgManager::GetDialogStateProps();
    ASSERT_TRUE(stateHandle.EnsureLoaded());
    stateHandle.GetObject()->SetKeyValue<int32_t>(Symbol("played"), 2);
    RunText("DlgClearRuntimeState() DlgSetTrace(true)");
    EXPECT_FALSE(stateHandle.GetObject()->ExistKey(Symbol("played"), true));
    DlgSystem::ResetCachedVersionForTesting();
    EXPECT_EQ(Value("return tostring(DlgIs20SystemEnabled())"), "false"); // no system file here
    RunText("DlgEnable20System()");
    EXPECT_EQ(Value("return tostring(DlgIs20SystemEnabled())"), "true");
    EXPECT_EQ(DlgManager::GetGlobal(), nullptr);
}

TEST_F(LuaDialogTreesTest, SettingsAndEditingNames) {
    struct Case {
        const char* mCall;
        const char* mRemap; // the remap afterwards, "key=value " each
    } cases[] = {
        {"DlgSetExchangeChoreAgentRemap('A', 'B', 'C')", ""},
        {"DlgSetExchangeChoreAgentRemap('A', 'B', 'A', 'D')", "A=D "},
        {"DlgSetExchangeChoreAgentRemap('X', 'Y')", "X=Y "}, // replaces, never merges
        {"DlgSetExchangeChoreAgentRemap(1, 2, 'B', nil)", "1=2 B= "},
        {"DlgClearExchangeChoreAgentRemap()", ""},
    };
    for (const Case& c : cases) {
        RunText(c.mCall);
        std::string remap;
        for (const auto& [key, value] : DlgExchangeChoreAgentRemap::Get()) {
            remap += std::string(key.c_str()) + "=" + value.c_str() + " ";
        }
        EXPECT_EQ(remap, c.mRemap) << c.mCall;
    }

    RunText("DlgSetScriptNodeBlockingDefault(true)");
    EXPECT_TRUE(DlgNodeScript().mbBlocking);
    RunText("DlgSetScriptNodeBlockingDefault(nil)");
    EXPECT_FALSE(DlgNodeScript().mbBlocking);

    // Editing names change nothing and answer false (nil for the two that make nodes), with
    // their arguments as scripts pass them, and with none.
    struct EditingCase {
        const char* mName;
        const char* mArguments;
        const char* mAnswer;
    } editing[] = {
        {"DlgSetJumpData", "'talk', 'start', 'a', 'b'", "false"},
        {"DlgSetChore", "'talk', 'start', 'wave.chore'", "false"},
        {"DlgSetBoolRuleCondition", "'talk', 'start', 'k', 'v', true", "false"},
        {"DlgNodeSetBoolRuleVisibility", "'talk', 'start', 'k', 'v', true", "false"},
        {"DlgNodeSetScriptRuleVisibility", "'talk', 'start', 'ok()'", "false"},
        {"DlgNodeSetIntRuleVisibility", "'talk', 'start', 'k', 'v', 3", "false"},
        {"DlgNodeSetFloatRuleVisibility", "'talk', 'start', 'k', 'v', 0.5", "false"},
        {"DlgSetNodeName", "'talk', 'start', 'renamed'", "false"},
        {"DlgSetScriptText", "'talk', 'script', 'x = 1'", "false"},
        {"DlgAddExchangeText", "'talk', 'start', 'line', 'speaker'", "false"},
        {"DlgSetTimeCondition", "'talk', 'start', 2", "false"},
        {"DlgSetSequenceNodeData", "'talk', 'start', 'a', 'b'", "false"},
        {"DlgSetSequenceNodeConditionalData", "'talk', 'start', 'a', 'b'", "false"},
        {"DlgSetConditionNodeConditionalData", "'talk', 'start', 'a', 'b'", "false"},
        {"DlgForceSequenceNodeConditional", "'talk', 'start', true", "false"},
        {"DlgInsertNode", "'talk', 'start', 'Exit'", "nil"},
        {"DlgTextNodeSetText", "'talk', 'start', 'words'", "nil"},
    };
    for (const EditingCase& c : editing) {
        for (const std::string& arguments : {std::string(c.mArguments), std::string()}) {
            const std::string call = std::string(c.mName) + "(" + arguments + ")";
            EXPECT_EQ(Value("return select('#', " + call + ")"), "1") << call;
            EXPECT_EQ(Value("return tostring((" + call + "))"), c.mAnswer) << call;
        }
    }
    Handle<Dlg> talk(Symbol("talk.dlog"));
    ASSERT_NE(talk.GetObject(), nullptr);
    EXPECT_NE(talk.GetObject()->FindNodeByName(Symbol("start")), nullptr);
    EXPECT_EQ(talk.GetObject()->FindNodeByName(Symbol("renamed")), nullptr);
    EXPECT_EQ(Value("return tostring(DlgSetNodeIdle())"), "false");
    EXPECT_EQ(Value("return tostring(DlgAddNode())"), "nil");
    EXPECT_NE(Value("return DlgRun('talk', 'start')"), "-1");
    RunText("DlgResetConditionNodeElements(1) DlgResetConditionNodeElements(99)");
}

} // namespace

// A jump continues the running dialog at the object (by name or id text; nothing found ends it)
// and resumes the scripts waiting on it only when the fourth argument is true; a paused dialog
// takes the jump only once resumed.
TEST_F(LuaDialogTreesTest, JumpsContinueAtTheObjectAndReleaseWaitersOnlyWhenAsked) {
    struct Case {
        const char* mCall; // with id the dialog, stopped at its wait node
        const char* mLog;  // after the next update
        bool mbRunning;
    } cases[] = {
        {"DlgJump(id, 'talk', 'script')", "script ", true},
        {"DlgJump(id, 'talk', 'dlg_id: 17', true)", "resumed script ", true},
        {"DlgJump(id, 'talk', 'script', nil)", "script ", true},
        {"DlgJump(id, 'talk', 'script', true, false)", "resumed script ", true},
        {"DlgJump('' .. id, 'talk', 'script', 1)", "resumed script ", true},
        {"DlgJump(id, 'talk', 'nothing')", "resumed ", false}, // the null target ends the dialog
        {"DlgJump(id + 100, 'talk', 'script', true)", "", true},
        {"DlgPause(id) DlgJump(id, 'talk', 'script')", "", true},
    };
    for (const Case& c : cases) {
        RunText("log = '' id = DlgRun('talk', 'start')");
        Update();
        ASSERT_EQ(Value("return log"), "script ");
        ScriptManager::StartThreadFromText("DlgWait(id) log = log .. 'resumed '");
        RunText(std::string("log = '' ") + c.mCall);
        Update();
        EXPECT_EQ(Value("return log"), c.mLog) << c.mCall;
        EXPECT_EQ(Value("return tostring(DlgIsRunning(id))"), c.mbRunning ? "true" : "false") << c.mCall;
        RunText("DlgResume(id)");
        Update();
        if (std::string(c.mCall).rfind("DlgPause", 0) == 0) {
            EXPECT_EQ(Value("return log"), "script ") << "resumed after " << c.mCall;
        }
        RunText("DlgStop(id)");
        Update();
    }
}

// A DialogBegin callback runs inside DlgRun; one that stops the new dialog leaves DlgRun its id
// and DlgRunAndWait no wait on a dialog that is gone: the thread comes back on the next pass.
TEST_F(LuaDialogTreesTest, ABeginCallbackThatStopsTheDialogLeavesNoWaitBehind) {
    RunText("function Stopper(id) log = log .. 'begin ' DlgStop(id, release) end "
            "DlgAddCallbackDialogBegin('Stopper')");
    for (const char* release : {"true", "false"}) {
        RunText(std::string("log = '' release = ") + release);
        const std::string id = Value("return DlgRun('talk', 'start')");
        EXPECT_NE(id, "-1") << release;
        EXPECT_EQ(Value("return tostring(DlgIsRunning(" + id + "))"), "false") << release;
        Update();
        EXPECT_EQ(Value("return log"), "begin ") << release;
        RunText("log = ''");
        ScriptManager::StartThreadFromText("DlgRunAndWait('talk', 'start') log = log .. 'back '");
        EXPECT_EQ(Value("return log"), "begin ") << release;
        Update();
        EXPECT_EQ(Value("return log"), "begin back ") << release;
    }
}
