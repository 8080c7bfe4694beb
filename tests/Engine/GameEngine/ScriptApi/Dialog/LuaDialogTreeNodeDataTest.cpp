// The dialog-tree functions that read node data, over a dialog held in memory and a live
// language database: an Exchange node's lines (voiced, silent, missing entries, speakers in
// order and distinct), Text node text, user property sets (local keys, creation on request),
// Jump behaviour, Start output index, visibility conditions, Sequence settings, and the
// missing-object answers.
#include "Engine/GameEngine/Dialog/Runtime/DlgRuntimeTestSupport.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgObjectProps.h"
#include "GameEngine/Localization/LanguageDB.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"

#include <gtest/gtest.h>

#include <string>

namespace lua_dialog_tree_node_data_test {

using dlg_test::AddChild;
using dlg_test::AddNode;
using dlg_test::Id;
using script_test::RunText;
using script_test::Value;

// Ids of the nodes and of the three Sequence elements in the test dialog. They must stay distinct,
// since FindNode and FindChild look objects up by them.
enum : uint64_t {
    kStart = 0x10,
    kExchange = 0x11,
    kNotesOnly = 0x12,
    kText = 0x13,
    kJump = 0x14,
    kSequence = 0x15,
    kBareStart = 0x16,
    kLogic = 0x17,
    kElementSix = 0x20,
    kElementMax = 0x21,
    kElementForever = 0x22,
};

// Bits in a language record's flags. They combine: record 103 carries both, 8 + 16 = 24, and is
// listed only when silent lines are asked for. A record with neither, such as 104, is left out of
// the text listing even then.
constexpr uint32_t kVoiced = 8;
constexpr uint32_t kSilent = 16;

// Sets up one dialog, "data", whose nodes each carry a setting that some script function reads,
// and a language database that supplies the texts. The nodes store record ids, not text, so both
// parts have to agree on the numbers 101 to 105.
class LuaDialogTreeNodeDataTest : public dlg_runtime_test::DlgRuntimeFixture {
protected:
    void SetUp() override {
        DlgRuntimeFixture::SetUp();
        mDatabase.miUniqueID = 4242;
        // The third argument is the speaker and the fourth the text. Speaker B appears twice and
        // before A, so the tests can tell first-appearance order from sorted order and see
        // duplicates dropped.
        AddRecord(101, kVoiced, "B", "hello");
        AddRecord(102, kVoiced, "A", "[aside] hi");
        AddRecord(103, kVoiced | kSilent, "B", "hush");
        AddRecord(104, 0, "C", "unvoiced");
        AddRecord(105, 0, "", "a text node's text");
        mDatabase.AddToLiveList();

        mpDialog = new Dlg();
        mpDialog->mName = "data.dlog";
        auto* start = AddNode<DlgNodeStart>(*mpDialog, kStart, "start", 0, kExchange, true);
        // The output index is a production property. "bare start" further down has no such
        // property, which gives the tests a Start node that falls back to the default answer.
        start->mDlgObjectProps.GetProps(DlgObjectProps::kProductionProps)
            ->SetKeyValue<int32_t>(Symbol("Output Index"), 3);
        start->mDlgObjectProps.GetProps(DlgObjectProps::kUserProps)->SetKeyValue<int32_t>(Symbol("Own"), 1);
        // One key is set on the node's own user set and one on a parent set, so a test can tell a
        // local key from an inherited one.
        Handle<PropertySet> parent = PropertySetCache::GetOrCreateCached(Symbol("data_parent.prop"));
        parent.GetObject()->SetKeyValue<int32_t>(Symbol("Inherited"), 2);
        start->mDlgObjectProps.GetProps(DlgObjectProps::kUserProps)
            ->AddParent(parent, false, false, false, false);
        start->mVisCond.mScriptVisCond = "ready";
        start->mVisCond.mbDiesOff = true;

        auto* exchange = AddNode<DlgNodeExchange>(*mpDialog, kExchange, "talk", kStart, kNotesOnly);
        for (int32_t line = 1; line <= 5; ++line) {
            DlgLine& entry = exchange->GetLines()->mLines[line];
            entry.miUniqueID = line;
            entry.mLangResProxy.mID = line == 5 ? 999 : 100 + line; // 999: no such record
            exchange->mEntries.Push(DlgNodeExchange::Entry{line, DlgNodeExchange::Entry::eLine});
        }
        exchange->mEntries.Push(DlgNodeExchange::Entry{1, DlgNodeExchange::Entry::eNote});
        // An Exchange without any line entry. It answers nil for its texts, whereas a node of
        // another kind returns no value at all.
        auto* notesOnly = AddNode<DlgNodeExchange>(*mpDialog, kNotesOnly, "notes only", kExchange, kText);
        notesOnly->mEntries.Push(DlgNodeExchange::Entry{1, DlgNodeExchange::Entry::eNote});
        AddNode<DlgNodeText>(*mpDialog, kText, "text", kNotesOnly, kJump)->mLangResProxy.mID = 105;
        auto* jump = AddNode<DlgNodeJump>(*mpDialog, kJump, "jump", kText, kSequence);
        jump->mJumpBehavior = DlgNodeJump::eJumpExecuteAndReturn;
        auto* sequence = AddNode<DlgNodeSequence>(*mpDialog, kSequence, "steps", kJump, 0);
        sequence->mPlaybackMode = DlgNodeSequence::eShuffle;
        sequence->mLifetimeMode = 7; // no name
        // The three elements cover a counted repeat, one without a script name and an endless one.
        // Just "max" sets a play position, so the other two show what an untouched position reads
        // as.
        AddChild<DlgNodeSequence::Element>(sequence->mElements, kElementSix, "six", 0, kSequence)->mRepeat =
            DlgNodeSequence::Element::eSix;
        auto* max = AddChild<DlgNodeSequence::Element>(sequence->mElements, kElementMax, "max", 0, kSequence);
        max->mRepeat = DlgNodeSequence::Element::eMaxPlusOne;
        max->mPlayPosition = DlgNodeSequence::Element::ePost;
        AddChild<DlgNodeSequence::Element>(sequence->mElements, kElementForever, "forever", 0, kSequence)
            ->mRepeat = DlgNodeSequence::Element::eIndefinitely;
        AddNode<DlgNodeStart>(*mpDialog, kBareStart, "bare start", 0, 0, true);
        // A reference into the node, so the name and item are written to the node's own rule. The
        // visibility rule of a node is a different object, reached through its mVisCond.
        Rule& rule = AddNode<DlgNodeLogic>(*mpDialog, kLogic, "logic", 0, 0, true)->mRule;
        rule.mConditions.mName = "node rule";
        rule.mConditions.mItems[String("flag")];
        mpDialog->RebuildChildOwnerMap();
        CacheDialog("data.dlog", mpDialog);
        // L joins a list with '|' after each item and prints 'nil' for nil, so an empty list gives
        // an empty text and cannot be mistaken for a nil answer. An empty item still leaves its
        // '|'.
        RunText("function L(t) if t == nil then return 'nil' end local s = '' "
                "for _, v in ipairs(t) do s = s .. tostring(v) .. '|' end return s end");
    }
    // The database is a member of the fixture, so it has to leave the live list before the fixture
    // is destroyed, or the list would keep an entry for an object that is gone.
    void TearDown() override {
        mDatabase.RemoveFromLiveList();
        DlgRuntimeFixture::TearDown();
    }

    // Adds one record with a single localized entry, whose prefix is what the speaker functions
    // report. Ids must not repeat: a second call with the same id would overwrite the flags and
    // push another entry onto the same record.
    void AddRecord(uint32_t id, uint32_t flags, const char* prefix, const char* text) {
        LanguageRes& record = mDatabase.EditResources()[static_cast<ULong32>(id)];
        record.mID = id;
        record.mFlags.mFlags = flags;
        LanguageResLocal local;
        local.mPrefix = prefix;
        local.mText = text;
        record.mLocalData.Push(local);
    }

    LanguageDB mDatabase;
    // The tests use this pointer to change nodes behind the script's back and to check what a
    // script call did to them.
    Dlg* mpDialog = nullptr;
};

// The speaker list follows the voiced lines: B, A, then the silent B is skipped, giving "B|A|".
// The speaker names cover all five lines, B, A, B, C and an empty one for the missing record; made
// distinct and sorted they give "|A|B|C|", where the leading '|' is the empty name.
TEST_F(LuaDialogTreeNodeDataTest, ExchangeLinesAndTexts) {
    struct Case {
        const char* mCall;
        const char* mResult;
    } cases[] = {
        // Voiced lines only; silent ones on request; a line without a record never counts.
        {"L(DlgGetExchangeNodeText('data', 'talk'))", "hello|[aside] hi|"},
        {"L(DlgGetExchangeNodeText('data', 'talk', true))", "hello|[aside] hi|hush|"},
        {"L(DlgGetExchangeNodeTextIDs('data', 'talk', true))", "101|102|103|"},
        {"type(DlgGetExchangeNodeTextIDs('data', 'talk')[1])", "string"},
        {"L(DlgGetExchangeNodeSpeakers('data', 'talk'))", "B|A|"},
        // Every line's speaker once, in byte order; "" for the line without a record.
        {"L(DlgGetExchangeNodeSpeakerNames('data', 'talk'))", "|A|B|C|"},
        {"L(DlgGetExchangeNodeSpeakerNames('data', 'text'))", ""},
        {"L(DlgGetExchangeNodeText('data', 'notes only'))", "nil"},
        {"select('#', DlgGetExchangeNodeText('data', 'text'))", "0"},
        {"select('#', DlgGetExchangeNodeSpeakers('missing', 'talk'))", "0"},
        {"DlgGetTextNodeText('data', 'text')", "a text node's text"},
        {"DlgGetTextNodeText('data', 'talk')", ""},
        {"tostring(DlgExchangeGetChore('data', 'talk'))", "nil"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Value(std::string("return ") + c.mCall), c.mResult) << c.mCall;
    }
    // An Exchange whose chore is there answers the chore's name; nothing else does.
    auto* chore = new Chore();
    chore->mName = "wave.chore";
    // The chore is attached only after the table has run, because a row there expects nil for
    // "talk" while it has no chore. The cast is valid because kExchange was added as an Exchange
    // node.
    static_cast<DlgNodeExchange*>(mpDialog->FindNode(Id(kExchange)))->mhChore =
        Handle<Chore>(HandleObjectCache::AddNamedObject(chore, GetMetaClassDescription<Chore>(), true,
                                                        Symbol("wave.chore")));
    EXPECT_EQ(Value("return DlgExchangeGetChore('data', 'talk')"), "wave.chore");
    EXPECT_EQ(Value("return tostring(DlgExchangeGetChore('data', 'text'))"), "nil");
}

TEST_F(LuaDialogTreeNodeDataTest, UserPropertySets) {
    EXPECT_EQ(Value("return tostring(DlgUserPropIsLocal('data', 'start', 'Own'))"), "true");
    EXPECT_EQ(Value("return tostring(DlgUserPropIsLocal('data', 'start', 'Inherited'))"), "false");
    EXPECT_EQ(Value("return tostring(DlgUserPropIsLocal('data', 'nothing', 'Own'))"), "false");
    // Asking makes an empty user set on an object that had none.
    DlgNode* text = mpDialog->FindNode(Id(kText));
    // Checked before the call so that the set found afterwards is known to come from the call
    // itself. The answer is still false, since the new set is empty.
    EXPECT_FALSE(text->mDlgObjectProps.HasProps(DlgObjectProps::kUserProps));
    EXPECT_EQ(Value("return tostring(DlgUserPropIsLocal('data', 'text', 'Own'))"), "false");
    EXPECT_TRUE(text->mDlgObjectProps.HasProps(DlgObjectProps::kUserProps));

    DlgNode* jump = mpDialog->FindNode(Id(kJump));
    // The order of these steps matters. Without the flag the call gives nil and creates nothing;
    // with true it creates the set; after that the plain call finds it too.
    EXPECT_EQ(Value("return tostring(DlgObjectPropsGetUserProps('data', 'jump'))"), "nil");
    EXPECT_FALSE(jump->mDlgObjectProps.HasProps(DlgObjectProps::kUserProps));
    EXPECT_NE(Value("return tostring(DlgObjectPropsGetUserProps('data', 'jump', true))"), "nil");
    EXPECT_TRUE(jump->mDlgObjectProps.HasProps(DlgObjectProps::kUserProps));
    EXPECT_NE(Value("return tostring(DlgObjectPropsGetUserProps('data', 'jump'))"), "nil");
    EXPECT_EQ(Value("return tostring(DlgObjectPropsGetToolProps('data', 'jump', true))"), "nil");
    EXPECT_EQ(Value("return tostring(DlgObjectPropsGetProductionProps('data', 'start', true))"), "nil");
    EXPECT_EQ(Value("return tostring(DlgSetObjUserPropsValue('data', 'start', 'Own', 5))"), "false");
}

// Covers settings read straight from nodes, including enum values turned into names. A value
// without a name comes out as nil, as for the lifetime mode 7 and the repeat of "max", while a
// repeat of six reads as 6.
TEST_F(LuaDialogTreeNodeDataTest, NodeSettings) {
    struct Case {
        const char* mCall;
        const char* mResult;
    } cases[] = {
        {"DlgGetJumpBehavior('data', 'jump')", "JumpAndReturn"},
        {"tostring(DlgGetJumpBehavior('data', 'text'))", "nil"},
        {"DlgStartGetOutputIndex('data', 'start')", "3"},
        {"DlgStartGetOutputIndex('data', 'bare start')", "10000"},
        {"DlgStartGetOutputIndex('data', 'text')", "-1"},
        {"DlgStartGetOutputIndex('missing', 'start')", "-1"},
        {"(function() local v = DlgGetVisibilityConditions('data', 'start') return v.script .. ' ' .. "
         "tostring(v.rule) .. ' ' .. tostring(v.downstream) .. ' ' .. tostring(v.diesOff) end)()",
         "ready nil false true"},
        {"tostring(DlgGetVisibilityConditions('data', 'nothing'))", "nil"},
        {"(function() local d = DlgGetSequenceNodeData('data', 'steps') local s = tostring(d.playback_mode) "
         ".. ' ' "
         ".. tostring(d.lifetime_mode) for _, c in ipairs(d.children) do s = s .. ' ' .. "
         "tostring(c['repeat']) .. "
         "'/' .. tostring(c.play_position) end return s end)()",
         "shuffle nil 6/unspecified nil/post indefinitely/unspecified"},
        {"next(DlgGetSequenceNodeData('data', 'text')) == nil", "true"},
        {"tostring(DlgNodeLogicGetRule('data', 'text'))", "nil"},
        {"tostring(DlgGetTimeCondition('data', 'start'))", "nil"},
        {"tostring(DlgGetActorAgentNames('data'))", "nil"},
        {"select('#', DlgFindAliases('data'))", "0"},
    };
    // The output index separates two kinds of absence: 10000 for a Start node without the
    // property, and -1 when the object is no Start node or the dialog is missing.
    for (const Case& c : cases) {
        EXPECT_EQ(Value(std::string("return ") + c.mCall), c.mResult) << c.mCall;
    }
}

TEST_F(LuaDialogTreeNodeDataTest, ALogicNodesRuleIsItsOwn) {
    // The rule stays in a Lua global so that the same script object can be read again after the
    // node has been changed from C++.
    RunText("rule = DlgNodeLogicGetRule('data', 'logic')");
    EXPECT_EQ(Value("return RuleGetConditions(rule).conditions.name"), "node rule");
    // The script object stands for the node's rule itself, not a copy.
    static_cast<DlgNodeLogic*>(mpDialog->FindNode(Id(kLogic)))->mRule.mConditions.mName = "changed";
    EXPECT_EQ(Value("return RuleGetConditions(rule).conditions.name"), "changed");
}

// Visibility conditions with a rule and downstream conditions, and those of a child (no node of
// the name).
TEST_F(LuaDialogTreeNodeDataTest, VisibilityRulesDownstreamAndChildren) {
    // Changes the node "text" directly, after the dialog was cached; the script functions read the
    // conditions when called, so they see the new values.
    DlgVisibilityConditions& conditions = mpDialog->FindNode(Id(kText))->mVisCond;
    Rule& rule = conditions.GetRule();
    rule.mConditions.mName = "seen";
    rule.mConditions.mItems[String("flag")];
    // Setting a node type flag is what makes the downstream answer true. The node "start", whose
    // flags are untouched, reads false in the settings test.
    conditions.mDownstreamVisCond.mNodeTypeFlags.mFlags = 2;
    // "six" is a Sequence element, so it is reached with FindChild and not FindNode. The script
    // function has to find it by name among the children too.
    mpDialog->FindChild(Id(kElementSix))->mVisCond.mScriptVisCond = "six ok";
    struct Case {
        const char* mCall;
        const char* mResult;
    } cases[] = {
        {"(function() local v = DlgGetVisibilityConditions('data', 'text') return v.script .. '|' .. "
         "tostring(v.downstream) .. '|' .. tostring(v.diesOff) .. '|' .. "
         "RuleGetConditions(v.rule).conditions.name end)()",
         "|true|false|seen"},
        {"(function() local v = DlgGetVisibilityConditions('data', 'six') return v.script .. '|' .. "
         "tostring(v.rule) .. '|' .. tostring(v.downstream) end)()",
         "six ok|nil|false"},
        {"tostring(DlgGetVisibilityConditions('missing', 'text'))", "nil"},
    };
    // In the first row the script condition was never set, so the expected text begins with '|'.
    // The last field reads the rule's name through the returned rule object.
    for (const Case& c : cases) {
        EXPECT_EQ(Value(std::string("return ") + c.mCall), c.mResult) << c.mCall;
    }
}

} // namespace lua_dialog_tree_node_data_test
