// Logic groups and items: the five comparisons with negation, operands of another class, the
// and/or early stops of keys, items and child groups, the three actions (a key only a parent
// holds created in the target, an equal value written nowhere, a type that cannot add writing
// nothing), the reference path, agent-named and dialog-id items, the "Game Logic" parent link,
// dropping child groups beside items, the texts of the codes and the dialog-node defaults.
#include "RulesTestSupport.h"

#include "Core/Delegate/FunctionImpl.h"
#include "GameEngine/Dialog/Runtime/DlgContext.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"

#include <algorithm>
#include <memory>

namespace logic_group_test {

using rules_test::RulesFixture;

// Adds nothing to RulesFixture. It gives these tests a suite name of their own, while the logic
// set they share, as the handle mLogic and through Logic(), comes from the base.
class LogicGroupTest : public RulesFixture {};

// Each row builds a group of one item with one key and compares the logic set's value, on the
// left, with the key's operand, on the right. Negation flips the outcome of a comparison that
// could be made; it does not turn a missing value into a match.
TEST_F(LogicGroupTest, ComparisonsWithNegationAndOperandsOfAnotherClass) {
    // mTarget is stored only when mTargetPresent is set, so the rows with an absent key carry a 0
    // there that is never used. mCode runs from 0 to 4 for ==, <, >, <= and >=.
    struct Case {
        const char* mName;
        bool mTargetPresent;
        int32_t mTarget;
        int32_t mOperand;
        int mCode;
        bool mNegated;
        bool mExpected;
    };
    // In "negated < is >= (equal)", 3 < 3 is false and the negation makes it true. In "== key
    // absent" the negation is on as well, yet the result stays false, because there is no value to
    // compare. Code 9 names no comparison and is false even for equal values.
    const Case cases[] = {
        {"== equal", true, 5, 5, 0, false, true},
        {"== unequal", true, 4, 5, 0, false, false},
        {"!= unequal", true, 4, 5, 0, true, true},
        {"< less", true, 2, 3, 1, false, true},
        {"< equal", true, 3, 3, 1, false, false},
        {"negated < is >= (equal)", true, 3, 3, 1, true, true},
        {"negated < is >= (less)", true, 2, 3, 1, true, false},
        {"> greater", true, 4, 3, 2, false, true},
        {"negated > is <= (equal)", true, 3, 3, 2, true, true},
        {"<= equal", true, 3, 3, 3, false, true},
        {"<= greater", true, 4, 3, 3, false, false},
        {"negated <= is > (greater)", true, 4, 3, 3, true, true},
        {">= five or more", true, 6, 5, 4, false, true},
        {">= exactly five", true, 5, 5, 4, false, true},
        {">= less", true, 4, 5, 4, false, false},
        {"negated >= is < (less)", true, 4, 5, 4, true, true},
        {">= key absent", false, 0, 5, 4, false, false},
        {"== key absent", false, 0, 0, 0, true, false},
        {"unknown code", true, 3, 3, 9, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Removes the K of the row before; otherwise the rows with an absent key would still find
        // a value to compare.
        Logic().ClearKeys(false);
        if (c.mTargetPresent) {
            Logic().SetKeyValue(Symbol("K"), c.mTarget);
        }
        LogicGroup group;
        Key(Item(group, "Game Logic"), "K", c.mOperand, c.mCode, c.mNegated);
        EXPECT_EQ(group.Evaluate(mLogic), c.mExpected);
    }

    // An operand of another class than the target value is false, whatever the code.
    Logic().ClearKeys(false);
    // An int32 5 is tested against the float 5.0f. The numbers are equal, so both == and >= would
    // hold if either side were converted; false for both codes shows that the class is checked
    // first.
    Logic().SetKeyValue(Symbol("K"), 5);
    for (int code : {0, 4}) {
        LogicGroup group;
        Key(Item(group, ""), "K", 5.0f, code);
        EXPECT_FALSE(group.Evaluate(mLogic)) << code;
    }
    // A type without ordering compares equal or not; its orderings are false.
    Logic().SetKeyValue(Symbol("S"), String("door"));
    LogicGroup text;
    Key(Item(text, ""), "S", String("door"));
    EXPECT_TRUE(text.Evaluate(mLogic));
    LogicGroup ordered;
    // The strings are equal, so "less or equal" would hold if it were worked out from equality
    // alone. It must still be false, since the type offers no ordering.
    Key(Item(ordered, ""), "S", String("door"), LogicGroup::eCompare_LessOrEqual);
    EXPECT_FALSE(ordered.Evaluate(mLogic));
}

// Covers the three levels at which a test can stop early: the keys of an item, the items of a
// group and the child groups. Keys and child groups are judged by their result alone; for items
// the number of visit-count queries also shows where the walk stopped.
TEST_F(LogicGroupTest, KeysItemsAndChildGroupsStopEarlyByTheirOperator) {
    // Keys of one item run in Symbol order: the first and second key by hash.
    Symbol first("alpha key");
    Symbol second("beta key");
    // The order of the hashes can't be read off the names, so the two are swapped if needed. From
    // here on, first is the key with the smaller CRC, which is the one tested first.
    if (second.GetCRC() < first.GetCRC()) {
        std::swap(first, second);
    }
    // With the values 1 and 2 stored, item(1, 0) has a first key that matches and a second that
    // fails, and item(0, 2) the reverse.
    Logic().SetKeyValue(first, 1);
    Logic().SetKeyValue(second, 2);
    // Sets only the operands. A key without a comparison code is compared with ==, so each operand
    // either equals the stored value or fails.
    auto item = [&](int32_t firstOperand, int32_t secondOperand) {
        LogicGroup::LogicItem made;
        made.SetKeyValue(first, firstOperand);
        made.SetKeyValue(second, secondOperand);
        return made;
    };
    // The result is the last key tested: "or" stops at a true first key, "and" at a false one.
    EXPECT_TRUE(item(1, 0).TestConditions(mLogic, LogicGroup::eOperator_Or));
    EXPECT_FALSE(item(0, 2).TestConditions(mLogic, LogicGroup::eOperator_And));
    EXPECT_FALSE(item(1, 0).TestConditions(mLogic, LogicGroup::eOperator_And));
    EXPECT_TRUE(item(0, 2).TestConditions(mLogic, LogicGroup::eOperator_Or));
    // An item without keys is false even under "and"; it doesn't count as true for having nothing
    // that fails.
    EXPECT_FALSE(LogicGroup::LogicItem().TestConditions(mLogic, LogicGroup::eOperator_And));

    // Items run in name order; the reader counts the items tested.
    LogicGroup::SetDialogVisitCountReader(&rules_test::RecordingVisitCountReader);
    // mCounts holds one visit count per item. Each item asks for a count equal to 1, so 1 passes
    // and 0 fails. mTested is the number of items expected to ask the reader before the group has
    // its answer.
    struct Case {
        int32_t mOperator;
        int32_t mCounts[3];
        size_t mTested;
        bool mExpected;
    };
    // With "and" over {1, 0, 1} the second item fails and the third is never asked, which makes 2
    // queries. With "or" over {0, 0, 0} nothing ends the walk early, so all 3 are asked.
    const Case cases[] = {
        {LogicGroup::eOperator_And, {1, 0, 1}, 2, false},
        {LogicGroup::eOperator_And, {1, 1, 1}, 3, true},
        {LogicGroup::eOperator_Or, {0, 1, 0}, 2, true},
        {LogicGroup::eOperator_Or, {0, 0, 0}, 3, false},
    };
    for (const Case& c : cases) {
        // The query log is global and grows with each evaluation, so it has to be emptied for the
        // count of this row to stand alone.
        rules_test::gVisitQueries.clear();
        LogicGroup group;
        group.mOperator = c.mOperator;
        for (int i = 0; i < 3; ++i) {
            const std::string id = rules_test::DialogId(i);
            rules_test::gVisitCounts[id] = c.mCounts[i];
            Key(Item(group, id.c_str()), "Dialog Node Visit Count", 1);
        }
        EXPECT_EQ(group.TestConditions(mLogic), c.mExpected);
        EXPECT_EQ(rules_test::gVisitQueries.size(), c.mTested);
        // The first query must be for DialogId(0), which ties the early stop to the name order of
        // the items and not just to the number asked.
        EXPECT_EQ(rules_test::gVisitQueries.front(), rules_test::DialogId(0));
    }

    // Child groups count only without items, combined by the group operator.
    auto truth = [&](bool value) {
        LogicGroup child;
        // The child compares "alpha key", which the next line sets to 1, with 1 or 0, so it is
        // true or false as the caller wants.
        Key(Item(child, ""), "alpha key", value ? 1 : 0);
        Logic().SetKeyValue(Symbol("alpha key"), 1);
        return child;
    };
    LogicGroup parent;
    parent.mLogicGroups.Push(truth(true));
    parent.mLogicGroups.Push(truth(false));
    // One child is true and one false, and the group operator has not been set: the default
    // combines them as "and".
    EXPECT_FALSE(parent.TestConditions(mLogic));
    parent.mGroupOperator = LogicGroup::eOperator_Or;
    EXPECT_TRUE(parent.TestConditions(mLogic));
    // Back to "and", under which the two children alone gave false above. The true result below
    // can therefore come only from the item.
    parent.mGroupOperator = LogicGroup::eOperator_And;
    Key(Item(parent, ""), "alpha key", 1); // items win over the failing child
    EXPECT_TRUE(parent.TestConditions(mLogic));

    // Evaluate: empty groups are true, an item without keys false, an unloadable set false.
    LogicGroup empty;
    // A group whose only child is itself empty still counts as empty, so IsEmpty looks into the
    // children and not just at their number.
    empty.mLogicGroups.Push(LogicGroup());
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.Evaluate(mLogic));
    // TestConditions is false for the same group that Evaluate accepts. The rule that an empty
    // group is true belongs to Evaluate, so the two can't be swapped for each other.
    EXPECT_FALSE(empty.TestConditions(mLogic));
    // Even an empty group is false when the handle gives no set, so a missing set takes precedence
    // over emptiness.
    EXPECT_FALSE(empty.Evaluate(Handle<PropertySet>()));
    EXPECT_FALSE(empty.Evaluate(Handle<PropertySet>("missing_logic.prop")));
    LogicGroup keyless;
    Item(keyless, "Game Logic");
    EXPECT_FALSE(keyless.IsEmpty());
    EXPECT_FALSE(keyless.Evaluate(mLogic));
}

// Counts the calls of the callback on key "N", so a test can tell a real write from one that was
// skipped because the value was equal.
int32_t gCallbackCalls = 0;
void CountCall(int32_t) {
    ++gCallbackCalls;
}

// One key "N" is acted on per row, held either by the logic set or only by its parent. The value,
// the place where it ends up and the number of callbacks are checked together, since a needless
// write would leave the value right and show only in the other two.
TEST_F(LogicGroupTest, ActionsAssignAddSubtractAndWriteOnlyChanges) {
    PropertySet* parent = PropertySetCache::GetOrCreateCached(Symbol("rules_test_parent.prop")).GetObject();
    ASSERT_NE(parent, nullptr);
    Handle<PropertySet> parentHandle;
    parent->GetHandle(parentHandle);
    ASSERT_TRUE(Logic().AddParent(parentHandle, false, false, false, false));
    // Registered once, before the loop. The rows remove and set "N" again, so they also rely on
    // the callback outliving the removal of its key.
    Logic().AddKeyCallback(Symbol("N"), std::make_unique<FunctionImpl<void(int32_t)>>(&CountCall));

    // mCreatedInTarget tells whether the logic set holds its own "N" afterwards. It is true as
    // well for rows that started with an own key, and false only where the parent's value was left
    // to show through.
    struct Case {
        const char* mName;
        bool mInherited; // the target value lives in the parent
        int32_t mTarget;
        int32_t mOperand;
        int mAction;
        bool mResult;
        int32_t mAfter;
        bool mCreatedInTarget;
        int mCalls;
    };
    // "+= on a parent's key" reads 5 from the parent, adds 1 and stores 6 in the logic set. "= the
    // parent's value" finds 5 already visible, so no own key is made and no callback runs. Action
    // 7 is unknown: it fails and leaves 5.
    const Case cases[] = {
        {"+= 2 on 5", false, 5, 2, 1, true, 7, true, 1},
        {"-= 2 on 5", false, 5, 2, 2, true, 3, true, 1},
        {"= 9 on 5", false, 5, 9, 0, true, 9, true, 1},
        {"= the same value", false, 5, 5, 0, true, 5, true, 0},
        {"+= 0 changes nothing", false, 5, 0, 1, true, 5, true, 0},
        {"= on a parent's key", true, 5, 8, 0, true, 8, true, 1},
        {"+= on a parent's key", true, 5, 1, 1, true, 6, true, 1},
        {"= the parent's value", true, 5, 5, 0, true, 5, false, 0},
        {"unknown action", false, 5, 1, 7, false, 5, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Both sets must lose "N". An own key left from the row before would hide the parent's
        // value and spoil the inherited rows.
        Logic().RemoveKey(Symbol("N"));
        parent->RemoveKey(Symbol("N"));
        (c.mInherited ? *parent : Logic()).SetKeyValue(Symbol("N"), c.mTarget);
        // Callbacks are held until they are processed. The write that sets up the row is flushed
        // here, before the counter is zeroed, so that only the action's own write is counted.
        PropertySet::ProcessPendingCallbacks();
        gCallbackCalls = 0;
        LogicGroup group;
        group.mType = LogicGroup::eType_Action;
        Key(Item(group, "Game Logic"), "N", c.mOperand, c.mAction, false, true);
        EXPECT_EQ(group.PerformActions(mLogic), c.mResult);
        PropertySet::ProcessPendingCallbacks();
        ASSERT_NE(Logic().GetKeyValue<int32_t>(Symbol("N")), nullptr);
        EXPECT_EQ(*Logic().GetKeyValue<int32_t>(Symbol("N")), c.mAfter);
        // GetKeyValue also sees the parent's keys, so it can't tell where the value lives.
        // FindOwnKeyInfo looks only at the set's own keys.
        EXPECT_EQ(Logic().FindOwnKeyInfo(Symbol("N")) != nullptr, c.mCreatedInTarget);
        if (c.mInherited) {
            // The action must not write back into the parent, which other sets may share.
            EXPECT_EQ(*parent->GetKeyValue<int32_t>(Symbol("N")), c.mTarget);
        }
        EXPECT_EQ(gCallbackCalls, c.mCalls);
    }
}

// Each row puts a key that can't be applied in the item named "" and a valid assignment in the
// item named "z". The failing item comes first in name order, so the value 4 in "count" shows that
// the walk goes on after a failure.
TEST_F(LogicGroupTest, ActionsThatCannotApplyWriteNothingAndFail) {
    Logic().SetKeyValue(Symbol("text"), String("key"));
    Logic().SetKeyValue(Symbol("count"), 3);
    Logic().SetKeyValue(Symbol("flag"), true);
    // A function and not a value, because the operands are of different types: a string, a bool, a
    // float and an int.
    struct Case {
        const char* mName;
        void (*mMake)(LogicGroup::LogicItem& item);
    };
    const Case cases[] = {
        // A type without arithmetic: no default stored over the target.
        {"+= on a text", [](LogicGroup::LogicItem& item) { Key(item, "text", String("s"), 1, false, true); }},
        {"-= on a bool", [](LogicGroup::LogicItem& item) { Key(item, "flag", true, 2, false, true); }},
        {"operand of another class",
         [](LogicGroup::LogicItem& item) { Key(item, "count", 1.5f, 0, false, true); }},
        {"key the target lacks", [](LogicGroup::LogicItem& item) { Key(item, "absent", 1, 0, false, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        LogicGroup group;
        c.mMake(Item(group, ""));
        // A second item that applies: every item acts, the group fails.
        Key(Item(group, "z"), "count", 4, 0, false, true);
        EXPECT_FALSE(group.PerformActions(mLogic));
        EXPECT_EQ(*Logic().GetKeyValue<String>(Symbol("text")), String("key"));
        EXPECT_TRUE(*Logic().GetKeyValue<bool>(Symbol("flag")));
        EXPECT_EQ(*Logic().GetKeyValue<int32_t>(Symbol("count")), 4);
        // An action on a key that neither the set nor its parents hold does not create it, unlike
        // one on a key that a parent holds.
        EXPECT_FALSE(Logic().ExistKey(Symbol("absent"), true));
        // Puts back 3, so that the 4 seen in the next row was written in that row. The sum after
        // the loop also starts from this 3.
        Logic().SetKeyValue(Symbol("count"), 3);
    }
    // Without items every child group acts; an empty group succeeds.
    LogicGroup parent;
    LogicGroup child;
    Key(Item(child, ""), "count", 2, 1, false, true);
    parent.mLogicGroups.Push(child);
    parent.mLogicGroups.Push(child);
    EXPECT_TRUE(parent.PerformActions(mLogic));
    // The same child was pushed twice and each copy acts: 3 + 2 + 2 = 7.
    EXPECT_EQ(*Logic().GetKeyValue<int32_t>(Symbol("count")), 7);
    EXPECT_TRUE(LogicGroup().PerformActions(mLogic));
}

// The logic set holds "outer", which holds "inner", which holds "depth" = 2. The item's reference
// list names the sets to step through before its keys are looked up.
TEST_F(LogicGroupTest, TheReferencePathReadsEmbeddedSetsAndWritesTheTarget) {
    PropertySet inner;
    inner.SetKeyValue(Symbol("depth"), 2);
    PropertySet outer;
    outer.SetKeyValue(Symbol("inner"), inner);
    Logic().SetKeyValue(Symbol("outer"), outer);
    Logic().SetKeyValue(Symbol("plain"), 1);

    LogicGroup test;
    LogicGroup::LogicItem& item = Item(test, "");
    Key(item, "depth", 2);
    item.mReferenceKeyList.Push(String("outer"));
    item.mReferenceKeyList.Push(String("inner"));
    EXPECT_TRUE(test.Evaluate(mLogic));
    // A step whose value is no set leaves no target.
    LogicGroup broken = test;
    // "plain" is a key of the logic set and not of "outer", so the second step finds nothing to
    // enter. Further down the first step is changed too, and there it does find "plain", but its
    // value is an int.
    broken.mItems.begin()->second.mReferenceKeyList[1] = String("plain");
    EXPECT_FALSE(broken.Evaluate(mLogic));
    broken.mItems.begin()->second.mReferenceKeyList[0] = String("plain");
    EXPECT_FALSE(broken.Evaluate(mLogic));

    // The action reads through the path and writes the resolved target itself.
    LogicGroup act;
    LogicGroup::LogicItem& adder = Item(act, "");
    // The current value 2 is read at the end of the path and 3 is added. The sum 5 goes to "depth"
    // in the logic set, which held no such key before.
    Key(adder, "depth", 3, LogicGroup::eAction_Add, false, true);
    adder.mReferenceKeyList = item.mReferenceKeyList;
    EXPECT_TRUE(act.PerformActions(mLogic));
    ASSERT_NE(Logic().GetKeyValue<int32_t>(Symbol("depth"), false), nullptr);
    EXPECT_EQ(*Logic().GetKeyValue<int32_t>(Symbol("depth"), false), 5);
}

TEST_F(LogicGroupTest, AgentNamedItemsUseTheAgentsSetAndUnknownNamesTheCallers) {
    Scene* scene = MakeScene("rules_agents.scene");
    Scene::AgentInfo* entry = AddEntry(scene, "hero");
    Agent* hero = scene->CreateAgentForEntry(entry, false);
    Agent::UpdatePending();
    ASSERT_NE(hero, nullptr);
    ASSERT_EQ(Agent::FindGlobal(Symbol("hero")), hero);
    // The agent's set and the logic set hold different values for "health", 10 and 1, so each
    // comparison below can be true for one of the two sets only.
    hero->GetAgentProps()->SetKeyValue(Symbol("health"), 10);
    Logic().SetKeyValue(Symbol("health"), 1);

    LogicGroup test;
    Key(Item(test, "hero"), "health", 10);
    EXPECT_TRUE(test.Evaluate(mLogic));
    LogicGroup nobody;
    Key(Item(nobody, "nobody"), "health", 1);
    EXPECT_TRUE(nobody.Evaluate(mLogic));

    LogicGroup act;
    // The hero's own 10 drops to 5, while the unknown name falls back to the logic set, where 1 +
    // 2 = 3. One call thus writes to two different sets.
    Key(Item(act, "hero"), "health", 5, LogicGroup::eAction_Subtract, false, true);
    Key(Item(act, "nobody"), "health", 2, LogicGroup::eAction_Add, false, true);
    EXPECT_TRUE(act.PerformActions(mLogic));
    EXPECT_EQ(*hero->GetAgentProps()->GetKeyValue<int32_t>(Symbol("health")), 5);
    EXPECT_EQ(*Logic().GetKeyValue<int32_t>(Symbol("health")), 3);
}

TEST_F(LogicGroupTest, DialogIdItemsCompareTheVisitCountOnly) {
    const std::string id = rules_test::DialogId(7);
    LogicGroup visited;
    Key(Item(visited, id.c_str()), "Dialog Node Visit Count", 2, LogicGroup::eCompare_GreaterOrEqual);
    // Without the dialog runtime every count is 0.
    EXPECT_FALSE(visited.Evaluate(mLogic));
    LogicGroup never;
    Key(Item(never, id.c_str()), "Dialog Node Visit Count", 0);
    EXPECT_TRUE(never.Evaluate(mLogic));

    // From here the item reads the recorded count. With 3 visits "at least 2" turns true and
    // "exactly 0" turns false, the reverse of the results without a reader.
    LogicGroup::SetDialogVisitCountReader(&rules_test::RecordingVisitCountReader);
    rules_test::gVisitCounts[id] = 3;
    EXPECT_TRUE(visited.Evaluate(mLogic));
    EXPECT_FALSE(never.Evaluate(mLogic));
    // Any other key of the item has no value, even when the logic set holds it.
    Logic().SetKeyValue(Symbol("other"), 1);
    LogicGroup other;
    Key(Item(other, id.c_str()), "other", 1);
    // The logic set holds "other" = 1, equal to the operand, so falling back to that set would
    // give true.
    EXPECT_FALSE(other.Evaluate(mLogic));
}

// The dialog runtime's start-up hooks make dialog-id items read the visit counts the dialogs
// keep in the shared dialog state.
TEST_F(LogicGroupTest, DialogIdItemsReadTheSharedDialogStateOnceTheRuntimeIsInstalled) {
    const std::string id = rules_test::DialogId(4);
    Handle<PropertySet> state = PropertySetCache::GetOrCreateCached(Symbol(DlgContext::kDialogStateName));
    ASSERT_NE(state.GetObject(), nullptr);
    DlgVisitCountMap* counts = DlgContext::GetVisitCounts(*state.GetObject());
    ASSERT_NE(counts, nullptr);
    (*counts)[DlgObjID(Symbol(id.c_str()))] = 2;

    // Replaces the recording reader of the other tests with the one the dialog runtime supplies,
    // so the counts now come from the map filled above.
    DlgRuntime::InstallHooks();
    LogicGroup twice;
    Key(Item(twice, id.c_str()), "Dialog Node Visit Count", 2);
    EXPECT_TRUE(twice.Evaluate(mLogic));
    LogicGroup unseen;
    Key(Item(unseen, rules_test::DialogId(5).c_str()), "Dialog Node Visit Count", 0);
    // DialogId(5) was never put in the map; an id without an entry counts as 0 visits.
    EXPECT_TRUE(unseen.Evaluate(mLogic));
    (*counts)[DlgObjID(Symbol(id.c_str()))] = 3;
    // The count went from 2 to 3 after the first evaluation, so "exactly 2" must now fail: the
    // count is read anew each time and not kept by the item.
    EXPECT_FALSE(twice.Evaluate(mLogic));
}

TEST_F(LogicGroupTest, NamesTextsAndGameLogicLinks) {
    struct NameCase {
        const char* mName;
        bool mDialog;
    };
    // Only the full form in braces, with 8-4-4-4-12 digits and dashes between, is a dialog id. The
    // next four rows each break one thing: a trailing space, a short last part, a plus for a dash
    // and a wrong opening bracket.
    const NameCase names[] = {
        {"{12345678-1234-1234-1234-123456789abc}", true},  {"{12345678-1234-1234-1234-123456789abc} ", false},
        {"{12345678-1234-1234-1234-123456789ab}", false},  {"{12345678+1234-1234-1234-123456789abc}", false},
        {"(12345678-1234-1234-1234-123456789abc}", false}, {"Game Logic", false},
    };
    for (const NameCase& c : names) {
        LogicGroup::LogicItem item;
        item.mName = String(c.mName);
        EXPECT_EQ(item.IsDialogObjectItem(), c.mDialog) << c.mName;
    }

    LogicGroup::LogicItem item;
    // The index is the code. Comparisons have texts for 0 to 4 and actions for 0 to 2; a code
    // beyond that gives an empty string, not a null pointer, and so does -1 below.
    const char* comparisons[] = {"==", "<", ">", "<=", ">=", ""};
    const char* actions[] = {"=", "+=", "-=", "", "", ""};
    // A key with no stored code is described as code 0, the same default its test or action uses.
    EXPECT_STREQ(item.GetComparisonText(Symbol("absent")), "==");
    EXPECT_STREQ(item.GetActionText(Symbol("absent")), "=");
    for (int code = 0; code < 6; ++code) {
        item.mKeyComparisonList[Symbol("k")] = code;
        item.mKeyActionList[Symbol("k")] = code;
        EXPECT_STREQ(item.GetComparisonText(Symbol("k")), comparisons[code]);
        EXPECT_STREQ(item.GetActionText(Symbol("k")), actions[code]);
    }
    item.mKeyComparisonList[Symbol("k")] = -1;
    EXPECT_STREQ(item.GetComparisonText(Symbol("k")), "");

    // The "Game Logic" item of a group, or else of each child group, takes the set as parent.
    Logic().SetKeyValue(Symbol("linked"), 1);
    LogicGroup parent;
    LogicGroup child;
    Item(child, "Game Logic");
    parent.mLogicGroups.Push(child);
    parent.AttachGameLogic(mLogic);
    // Taken from the parent's own list, because the link is made on the group stored there and the
    // local child has no part in it.
    LogicGroup::LogicItem& linked = parent.mLogicGroups[0].mItems.begin()->second;
    EXPECT_NE(linked.GetKeyValue<int32_t>(Symbol("linked")), nullptr);
    EXPECT_EQ(linked.GetParentList().GetSize(), 1);
    // Attaching the same set twice must leave one parent entry, so callers may repeat the call
    // without piling up links.
    parent.AttachGameLogic(mLogic);
    EXPECT_EQ(linked.GetParentList().GetSize(), 1);
    parent.DetachGameLogic();
    EXPECT_EQ(linked.GetKeyValue<int32_t>(Symbol("linked")), nullptr);

    // Clear keeps the name; a new group is named "0".
    EXPECT_EQ(parent.mName, String("0"));
    parent.mName = String("kept");
    // All three codes add up to 6 here, so the sum of 3 after Clear shows that they were put back
    // to defaults.
    parent.mOperator = parent.mGroupOperator = parent.mType = 2;
    parent.Clear();
    EXPECT_EQ(parent.mName, String("kept"));
    EXPECT_EQ(parent.mOperator + parent.mGroupOperator + parent.mType, 3);
    EXPECT_TRUE(parent.mLogicGroups.IsEmpty());
}

// A new item, however made, carries the new item's bit in its set's flags; a copy, made in code
// or through the description, carries only the bits a property set's copy takes.
TEST_F(LogicGroupTest, ANewItemCarriesItsFlagAndACopyDoesNot) {
    using Item = LogicGroup::LogicItem;
    // The alias Item hides the helper function of that name within this test, which is why the
    // group's item is made below through mItems.
    const uint32_t bit = Item::kNewItemPropertyFlag;
    MetaClassDescription* description = GetMetaClassDescription<Item>();
    ASSERT_NE(description, nullptr);

    Item made;
    EXPECT_EQ(made.GetPropertyFlags() & bit, bit);
    // This object is on the heap and belongs to the test; the Delete at the end releases it
    // through the same description.
    void* fresh = MetaClassDescription::New(description);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(static_cast<Item*>(fresh)->GetPropertyFlags() & bit, bit);

    // Raw memory with the size and alignment of an item, used for two objects in turn. Each one is
    // ended with Destroy before the memory is used again or goes out of scope.
    alignas(Item) unsigned char storage[sizeof(Item)];
    MetaClassDescription::Construct(description, storage);
    EXPECT_EQ(reinterpret_cast<Item*>(storage)->GetPropertyFlags() & bit, bit);
    MetaClassDescription::Destroy(description, storage);

    LogicGroup group;
    EXPECT_EQ(group.mItems[String("x")].GetPropertyFlags() & bit, bit);

    made.mName = String("source");
    Item copied(made);
    EXPECT_EQ(copied.GetPropertyFlags() & bit, 0u);
    EXPECT_EQ(copied.mName, String("source"));
    // Copies through the description into the same storage. The result must match the copy
    // constructor's above: made carries the bit, the copy does not.
    MetaClassDescription::CopyConstruct(description, storage, &made);
    EXPECT_EQ(reinterpret_cast<Item*>(storage)->GetPropertyFlags() & bit, 0u);
    MetaClassDescription::Destroy(description, storage);
    MetaClassDescription::Delete(description, fresh);
}

// Only the leaf has both an item and a child group, so only it loses its child. The middle and top
// groups have no items and keep theirs, and the walk has to pass through both to reach the leaf.
TEST_F(LogicGroupTest, ChildGroupsBesideItemsAreDroppedDepthFirst) {
    LogicGroup leaf;
    Item(leaf, "x");
    leaf.mLogicGroups.Push(LogicGroup());
    LogicGroup middle;
    middle.mLogicGroups.Push(leaf);
    LogicGroup top;
    top.mLogicGroups.Push(middle);
    bool changed = false;
    top.DropChildGroupsBesideItems(changed);
    EXPECT_TRUE(changed);
    ASSERT_EQ(top.mLogicGroups.GetSize(), 1);
    ASSERT_EQ(top.mLogicGroups[0].mLogicGroups.GetSize(), 1);
    EXPECT_TRUE(top.mLogicGroups[0].mLogicGroups[0].mLogicGroups.IsEmpty());
    // Reset by hand to show that a second pass, with nothing left to drop, does not set it again.
    changed = false;
    top.DropChildGroupsBesideItems(changed);
    EXPECT_FALSE(changed);
}

} // namespace logic_group_test
