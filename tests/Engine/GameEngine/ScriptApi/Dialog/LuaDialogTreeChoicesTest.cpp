// The dialog-tree script functions for choices and look-ahead: listing the offered choices
// (selectable and timed), selecting and pre-selecting, where a dialog is now, evaluations to a
// node class, the next chore, collecting nodes, unplayed-node tests and visibility, and the
// answers without a manager.
#include "Engine/GameEngine/Dialog/Runtime/DlgRuntimeTestSupport.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Dialog/Model/DlgObjectProps.h"

#include <gtest/gtest.h>

#include <string>

namespace lua_dialog_tree_choices_test {

using dlg_test::AddChild;
using dlg_test::AddNode;
using script_test::RunText;
using script_test::Value;

enum : uint64_t {
    kStart = 0x10,
    kChoices = 0x11,
    kHold = 0x12,
    kYes = 0x40,
    kNo = 0x41,
    kTimed = 0x42,
    kTalk = 0x140,
    kYesScript = 0x141,
    kNoScript = 0x142,
    kTimedScript = 0x143,
};

class LuaDialogTreeChoicesTest : public dlg_runtime_test::DlgManagerFixture {
protected:
    void SetUp() override {
        DlgManagerFixture::SetUp();
        RegisterChoreTypes();
        // start -> choices -> hold (never holds by itself)
        //   yes (input and indefinite time; display props): talk (Exchange with a chore) -> note
        //   no (input): note; timed (5 s): note
        Dlg* dialog = NewDialog("ask.dlog");
        AddNode<DlgNodeStart>(*dialog, kStart, "start", 0, kChoices, true);
        auto* choices = AddNode<DlgNodeChoices>(*dialog, kChoices, "ask", kStart, kHold);
        auto* yes = AddChild<DlgChoice>(choices->mChoices, kYes, "yes", kTalk, kChoices);
        yes->AddCondition(new DlgConditionInput());
        auto* forever = new DlgConditionTime();
        forever->mDurationClass = DlgConditionTime::eIndefinitely;
        yes->AddCondition(forever);
        PropertySet* props = yes->mDlgObjectProps.GetProps(DlgObjectProps::kUserProps);
        props->SetKeyValue(Symbol("Choice Display Text"), String("Yes!"));
        props->SetKeyValue<int32_t>(Symbol("Other"), 1);
        auto* talk = AddNode<DlgNodeExchange>(*dialog, kTalk, "talk", kYes, kYesScript, true);
        mpTalk = talk;
        auto* chore = new Chore();
        chore->mName = "talk.chore";
        talk->mhChore = Handle<Chore>(CacheLoaded("talk.chore", chore));
        AddScript(*dialog, kYesScript, kTalk, 0, "Note('yes')");
        mpNo = AddChild<DlgChoice>(choices->mChoices, kNo, "no", kNoScript, kChoices);
        mpNo->AddCondition(new DlgConditionInput());
        AddScript(*dialog, kNoScript, kNo, 0, "Note('no')", true);
        auto* timed = AddChild<DlgChoice>(choices->mChoices, kTimed, "timed", kTimedScript, kChoices);
        auto* time = new DlgConditionTime();
        time->mSeconds = 5.0f;
        timed->AddCondition(time);
        AddScript(*dialog, kTimedScript, kTimed, 0, "Note('timed')", true);
        AddNode<DlgNodeWait>(*dialog, kHold, "hold", kChoices, 0)->AddCondition(new DlgConditionInput());
        dialog->RebuildChildOwnerMap();
    }
    // Starts the dialog and steps it to its choices; the id as Lua text.
    std::string Offer() {
        const std::string id = Value("return DlgRun('ask', 'start')");
        mpManager->Update();
        return id;
    }

    DlgNodeExchange* mpTalk = nullptr;
    DlgChoice* mpNo = nullptr;
};

TEST_F(LuaDialogTreeChoicesTest, ChoicesAreListedBySelectableOrTimedCondition) {
    const std::string id = Offer();
    RunText("choices = DlgGetChoices(" + id + ") timed = DlgGetChoices(" + id + ", true)");
    EXPECT_EQ(Value("return #choices"), "2");
    EXPECT_EQ(Value("return choices[1]['Choice Object ID'] .. ' ' .. choices[2]['Choice Object ID']"),
              "dlg_id: 64 dlg_id: 65");
    // Only the two known display keys are copied; no line text without a language database.
    EXPECT_EQ(Value("return choices[1]['Choice Display Text']"), "Yes!");
    EXPECT_EQ(Value("return tostring(choices[1].Other) .. tostring(choices[2]['Choice Display Text'])"),
              "nilnil");
    EXPECT_EQ(Value("return choices[1]['First Line']"), "");
    EXPECT_EQ(Value("return tostring(choices[1].Total)"), "nil");
    // Timed: the indefinite condition answers -1 and 10000; both ids differ from the input ids.
    EXPECT_EQ(Value("return #timed"), "2");
    EXPECT_EQ(Value("return timed[1].Total .. ' ' .. timed[1].Remaining"), "-1 10000");
    EXPECT_EQ(Value("return timed[2].Total .. ' ' .. timed[2].Remaining"), "5 5");
    EXPECT_EQ(Value("return tostring(timed[1]['Choice ID'] ~= choices[1]['Choice ID'])"), "true");
    EXPECT_EQ(Value("return #DlgGetChoices(12345)"), "0");
}

TEST_F(LuaDialogTreeChoicesTest, DisplayPropsOfTheVisibleChoicesWithoutPlaying) {
    // What a choice shows is gathered along its chain: the icon comes from the Exchange ahead.
    mpTalk->mDlgObjectProps.GetProps(DlgObjectProps::kUserProps)
        ->SetKeyValue(Symbol("Choice Icon"), String("icon_yes"));
    RunText("shown = DlgChoicesGetDisplayProps('ask', 'ask')");
    EXPECT_EQ(Value("local n = 0 for _ in pairs(shown) do n = n + 1 end return n"), "3");
    EXPECT_EQ(
        Value("local t = shown['dlg_id: 64'] return t['Choice Display Text'] .. ' ' .. t['Choice Icon']"),
        "Yes! icon_yes");
    // Keys other than the two shown ones stay out; a choice with nothing to show has an empty table.
    EXPECT_EQ(
        Value("return tostring(shown['dlg_id: 64'].Other) .. ' ' .. tostring(next(shown['dlg_id: 65']))"),
        "nil nil");
    EXPECT_EQ(mpManager->GetInstances().GetSize(), 0);

    // A hidden choice is left out; a node that offers nothing visible, or no node, gives nil.
    mpNo->mVisCond.mScriptVisCond = "return false";
    EXPECT_EQ(Value("return tostring(DlgChoicesGetDisplayProps('ask', 'ask')['dlg_id: 65'])"), "nil");
    EXPECT_EQ(Value("return tostring(DlgChoicesGetDisplayProps('ask', 'hold'))"), "nil");
    EXPECT_EQ(Value("return tostring(DlgChoicesGetDisplayProps('ask', 'yes'))"), "nil");
    EXPECT_EQ(Value("return tostring(DlgChoicesGetDisplayProps('ask', 'nothing'))"), "nil");
}

TEST_F(LuaDialogTreeChoicesTest, SelectingWaitsForTheUpdatePreSelectingTakesAtOnce) {
    struct Case {
        const char* mFunction;
        const char* mChoice; // Lua expression of the choice id
        const char* mAtOnce;
        const char* mAfterUpdate;
    } cases[] = {
        {"DlgSelectChoice", "choices[2]['Choice ID']", "", "no "},
        {"DlgPreSelectChoice", "choices[2]['Choice ID']", "", "no "},
        // A timed listing's id is not an input: nothing is selected.
        {"DlgSelectChoice", "DlgGetChoices(id, true)[2]['Choice ID']", "", ""},
    };
    for (const Case& c : cases) {
        dlg_runtime_test::NoteLog().clear();
        const std::string id = Offer();
        RunText("id = " + id + " choices = DlgGetChoices(id) " + c.mFunction + "(id, " + c.mChoice + ")");
        EXPECT_EQ(dlg_runtime_test::NoteLog(), c.mAtOnce) << c.mFunction;
        mpManager->Update();
        EXPECT_EQ(dlg_runtime_test::NoteLog(), c.mAfterUpdate) << c.mFunction << c.mChoice;
        RunText("DlgStop(id)");
    }
}

TEST_F(LuaDialogTreeChoicesTest, CurrentNodeAndDialogFollowTheInstance) {
    const std::string id = Offer();
    EXPECT_EQ(Value("return DlgGetCurrentNode(" + id + ")"), "dlg_id: 18");
    EXPECT_EQ(Value("return tostring(DlgGetCurrentDialog(" + id + ") ~= nil)"), "true");
    EXPECT_EQ(Value("return tostring(DlgGetCurrentNode(999))"), "nil");
}

TEST_F(LuaDialogTreeChoicesTest, EvaluationsLookAheadWithoutPlaying) {
    // From the first choice: the Exchange is the first node of its class, and its chore is next.
    EXPECT_EQ(Value("return DlgEvaluateToNode('ask', 'yes', 'Exchange')['Node ID']"), "dlg_id: 320");
    EXPECT_EQ(Value("local d = DlgEvaluateToNode('ask', 'yes', 'Exchange') return tostring(d.Type)"),
              "symbol: \"" + std::to_string(Symbol("Exchange").GetCRC()) + "\"");
    EXPECT_EQ(Value("return tostring(DlgEvaluateToNode('ask', 'yes', 'no such class'))"), "nil");
    EXPECT_EQ(Value("return DlgEvaluateToNodeMultiType('ask', 'yes', 'Text', 'Script')['Node ID']"),
              "dlg_id: 321");
    EXPECT_EQ(Value("return tostring(DlgEvaluateGetNextChore('ask', 'yes') ~= nil)"), "true");
    EXPECT_EQ(Value("return tostring(DlgEvaluateGetNextChore('ask', 'no'))"), "nil");
    EXPECT_EQ(Value("return DlgGetText('ask', 'yes')"), "");
    // The whole chain from the start reaches no Script node without taking a choice.
    EXPECT_EQ(Value("return tostring(DlgCollectNodesOfType('ask', 'start', 'Script'))"), "nil");
    EXPECT_EQ(Value("return #DlgCollectNodesOfType('ask', 'start', 'all')"), "3");
    EXPECT_EQ(Value("return tostring(DlgCollectAllNodesInChain('ask', 'start'))"), "nil");
    // Playing nothing: no node counted a visit, no dialog is left running.
    EXPECT_EQ(mpManager->GetInstances().GetSize(), 0);
    EXPECT_EQ(Value("return tostring(DlgObjectLeadsToUnplayedNode('Script', 'ask', 'start', 0))"), "false");
    EXPECT_EQ(Value("return tostring(DlgObjectLeadsToUnplayedNode('Script', 'ask', 'start', 1))"), "true");
    EXPECT_EQ(Value("return tostring(DlgObjectLeadsToUnplayedNode('Script', 'ask', 'start', -1))"), "false");
    EXPECT_EQ(
        Value("return tostring(DlgIsObjVisible('ask', 'yes')) .. tostring(DlgIsObjVisible('ask', 'x'))"),
        "truefalse");
}

TEST_F(LuaDialogTreeChoicesTest, AChoiceLeadsToUnplayedNodesUntilTheyArePlayed) {
    const std::string id = Offer();
    RunText("id = " + id + " choices = DlgGetChoices(id)");
    EXPECT_EQ(
        Value("return tostring(DlgChoiceLeadsToUnplayedNode('Script', id, choices[2]['Choice ID'], 0))"),
        "true");
    EXPECT_EQ(
        Value("return tostring(DlgChoiceLeadsToUnplayedNode('Script', id, choices[2]['Choice ID'], -1))"),
        "false");
    EXPECT_EQ(Value("return tostring(DlgChoiceLeadsToUnplayedNode('Script', id, 4242, 0))"), "false");
    RunText("DlgSelectChoice(id, choices[2]['Choice ID'])");
    mpManager->Update();
    const std::string again = Offer();
    RunText("id = " + again + " choices = DlgGetChoices(id)");
    EXPECT_EQ(
        Value("return tostring(DlgChoiceLeadsToUnplayedNode('Script', id, choices[2]['Choice ID'], 0))"),
        "false");
}

TEST_F(LuaDialogTreeChoicesTest, WithoutAManagerEveryFunctionGivesItsNotFoundAnswer) {
    const std::string id = Offer();
    DlgManager::Destroy();
    EXPECT_EQ(Value("return #DlgGetChoices(" + id + ")"), "0");
    RunText("DlgSelectChoice(" + id + ", 1) DlgPreSelectChoice(" + id + ", 1)");
    EXPECT_EQ(Value("return tostring(DlgGetCurrentNode(" + id + ")) .. tostring(DlgGetCurrentDialog(" + id +
                    ")) .. tostring(DlgEvaluateToNode('ask', 'yes', 'Exchange'))"),
              "nilnilnil");
    EXPECT_EQ(Value("return DlgGetText('ask', 'yes')"), "");
    EXPECT_EQ(Value("return tostring(DlgIsObjVisible('ask', 'yes')) .. "
                    "tostring(DlgObjectLeadsToUnplayedNode('Script', 'ask', 'start', 1))"),
              "falsefalse");
}

} // namespace lua_dialog_tree_choices_test
