// The dialog-tree functions that walk a dialog without running it, over a dialog held in
// memory: next, previous and parent objects, a Choices node's children (all, and visible only),
// a Jump node's target, the folders' chains (the hidden folder left out unless named), user
// property values (never creating the set), resetting an object's recorded state, and the
// answers for objects that name nothing.
#include "Engine/GameEngine/Dialog/Runtime/DlgRuntimeTestSupport.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgObjectProps.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"

#include <gtest/gtest.h>

#include <string>

namespace lua_dialog_tree_navigation_test {

using dlg_test::AddChild;
using dlg_test::AddNode;
using dlg_test::Id;
using script_test::RunText;
using script_test::Value;

// Ids of the objects in the test dialogs. Folders, chain entries, nodes and choices are looked up
// by these numbers, so they must stay distinct. Scripts see them in decimal: kChoice1 is 0x21,
// which is why the lookup of 'dlg_id: 33' in the first test expects the choice "yes". kPost, kAway
// and kFarStart are added by the last test, not by the fixture.
enum : uint64_t {
    kMainFolder = 0x1,
    kMainChain = 0x2,
    kHiddenFolder = 0x3,
    kHiddenChain = 0x4,
    kEmptyChain = 0x5,
    kStart = 0x10,
    kChoices = 0x11,
    kExit = 0x12,
    kChoiceText = 0x13,
    kJump = 0x14,
    kPre = 0x20,
    kChoice1 = 0x21,
    kChoice2 = 0x22,
    kChoice3 = 0x23,
    kHiddenStart = 0x30,
    kPost = 0x40,
    kAway = 0x41,
    kFarStart = 0x50,
};

// "dlg_id: <id>/<class name hash>" as the Lua helper D writes a descriptor.
std::string Desc(uint64_t id, const char* type) {
    // The id is printed in decimal and the class name as the decimal CRC of its Symbol, inside
    // quotes. For kChoices the text starts "dlg_id: 17/symbol:". The layout has to match what D
    // joins together in Lua, character for character.
    return "dlg_id: " + std::to_string(id) + "/symbol: \"" + std::to_string(Symbol(type).GetCRC()) + "\"";
}

// Builds the dialog "nav" afresh for each test, together with the Lua helpers that turn returned
// tables into text. Tests may therefore change the dialog, as the last one does, without affecting
// the others.
class LuaDialogTreeNavigationTest : public dlg_runtime_test::DlgRuntimeFixture {
protected:
    void SetUp() override {
        DlgRuntimeFixture::SetUp();
        DlgSystem::Enable20System(true);
        DlgManager::Create();
        mpDialog = new Dlg();
        mpDialog->mName = "nav.dlog";
        // The order of the two AddFolder calls matters: a later test takes entry 2 of
        // DlgGetFolderNames as the hidden folder.
        DlgFolder* main = mpDialog->AddFolder(Symbol("Main"), Id(kMainFolder), false);
        AddChild<DlgFolderChild>(*main, kMainChain, "main chain", kStart, kMainFolder);
        // This chain has 0 as its head, so it leads to no node. The chain-head tests on "Main"
        // expect kStart alone, which shows that such a chain adds no entry to the list.
        AddChild<DlgFolderChild>(*main, kEmptyChain, "empty chain", 0, kMainFolder);
        // The folder is created from a hash, with no text name here. The test that needs it gets
        // the name back through the script and passes that symbol on.
        DlgFolder* hidden = mpDialog->AddFolder(Symbol(0xA44D9548BC1709DCull), Id(kHiddenFolder), false);
        AddChild<DlgFolderChild>(*hidden, kHiddenChain, "hidden chain", kHiddenStart, kHiddenFolder);

        // The two ids after the name are the previous and the next object. Asking for the user
        // property set here also creates it, which makes "start" the node with user properties,
        // while "ask" is left without any so that a test can check that reading does not add them.
        AddNode<DlgNodeStart>(*mpDialog, kStart, "start", kMainChain, kChoices, true)
            ->mDlgObjectProps.GetProps(DlgObjectProps::kUserProps)
            ->SetKeyValue<int32_t>(Symbol("Mood"), 5);
        auto* choices = AddNode<DlgNodeChoices>(*mpDialog, kChoices, "ask", kStart, kExit);
        AddChild<DlgChoicesChildPre>(choices->mPreChoice, kPre, "before", 0, kChoices);
        AddChild<DlgChoice>(choices->mChoices, kChoice1, "yes", kChoiceText, kChoices);
        // The script text "false" makes this choice invisible. It still counts among all children,
        // but the visible-only listing must skip it.
        AddChild<DlgChoice>(choices->mChoices, kChoice2, "maybe", 0, kChoices)->mVisCond.mScriptVisCond =
            "false";
        AddChild<DlgChoice>(choices->mChoices, kChoice3, "no", 0, kChoices);
        AddNode<DlgNodeExit>(*mpDialog, kExit, "leave", kChoices, 0);
        // The previous object of this node is a choice, not a node, so stepping back from "answer"
        // has to find a child object as well.
        AddNode<DlgNodeText>(*mpDialog, kChoiceText, "answer", kChoice1, 0, true);
        // The jump gives a target name and leaves its dialog handle unset, and the target is then
        // found in the jump's own dialog. The last test sets the handle to reach another one.
        AddNode<DlgNodeJump>(*mpDialog, kJump, "again", 0, 0, true)->mJumpToName = Symbol("start");
        AddNode<DlgNodeStart>(*mpDialog, kHiddenStart, "hidden start", kHiddenChain, 0, true);
        // Done once all children are in place. The last test adds more children and calls it again
        // for the same reason.
        mpDialog->RebuildChildOwnerMap();
        CacheDialog("nav.dlog", mpDialog);
        // D prints one descriptor, Ids a list and Keys a child table, each giving 'nil' for nil so
        // that nil and an empty table look different. Keys probes its names in a fixed order
        // because pairs promises none, then adds the count of all entries after '#', so a key
        // outside the probed ones would still show. Example: "PreChoice=dlg_id: 32 1=dlg_id: 33
        // 2=dlg_id: 35 #3".
        RunText("function D(t) if t == nil then return 'nil' end return t['Node ID'] .. '/' .. "
                "tostring(t.Type) end "
                "function Keys(t) if t == nil then return 'nil' end local s = '' "
                "for _, k in ipairs({'PreChoice', 1, 2, 3, 4, 'PostChoice'}) do "
                "if t[k] then s = s .. tostring(k) .. '=' .. t[k]['Node ID'] .. ' ' end end "
                "local n = 0 for _ in pairs(t) do n = n + 1 end return s .. '#' .. n end "
                "function Ids(t) if t == nil then return 'nil' end local s = '' "
                "for i, v in ipairs(t) do s = s .. v .. ' ' end return s end");
    }
    // Undoes SetUp in reverse: the manager goes first, then the cached dialog system version that
    // Enable20System affected, and the base fixture last.
    void TearDown() override {
        DlgManager::Destroy();
        DlgSystem::ResetCachedVersionForTesting();
        DlgRuntimeFixture::TearDown();
    }

    // The same object that CacheDialog received, so changes made through this pointer are seen by
    // the script functions. The fixture does not delete it.
    Dlg* mpDialog = nullptr;
};

// Previous and parent are separate links. The choice "yes" has a parent but no previous object,
// and the node "ask" has a previous object but no parent. Missing names, missing dialogs and links
// of 0 all give nil.
TEST_F(LuaDialogTreeNavigationTest, StepsBetweenObjects) {
    struct Case {
        const char* mCall;
        std::string mResult;
    } cases[] = {
        {"D(DlgFindNode('nav', 'ask'))", Desc(kChoices, "Choices")},
        {"D(DlgFindNode('nav', 'yes'))", Desc(kChoice1, "Choice")},
        {"D(DlgFindNode('nav', 'dlg_id: 33'))", Desc(kChoice1, "Choice")},
        {"D(DlgFindNode('nav', 'nothing'))", "nil"},
        {"D(DlgFindNode('missing', 'ask'))", "nil"},
        // A descriptor's id finds the same object again.
        {"D(DlgFindNode('nav', DlgFindNode('nav', 'ask')['Node ID']))", Desc(kChoices, "Choices")},
        {"D(DlgNodeGetNextNode('nav', 'start'))", Desc(kChoices, "Choices")},
        {"D(DlgNodeGetNextNode('nav', 'leave'))", "nil"},
        {"D(DlgNodeGetNextNode('nav', 'yes'))", Desc(kChoiceText, "Text")},
        {"D(DlgNodeGetNextNode('nav', 'no'))", "nil"},
        {"D(DlgNodeGetPrevNode('nav', 'answer'))", Desc(kChoice1, "Choice")},
        {"D(DlgNodeGetPrevNode('nav', 'ask'))", Desc(kStart, "Start")},
        {"D(DlgNodeGetPrevNode('nav', 'again'))", "nil"},
        {"D(DlgNodeGetPrevNode('nav', 'yes'))", "nil"},
        {"D(DlgNodeGetParentNode('nav', 'yes'))", Desc(kChoices, "Choices")},
        {"D(DlgNodeGetParentNode('nav', 'ask'))", "nil"},
        {"D(DlgNodeGetJumpTarget('nav', 'again'))", Desc(kStart, "Start")},
        {"D(DlgNodeGetJumpTarget('nav', 'start'))", "nil"},
        {"DlgGetNodeName('nav', 'ask')", "?anonymous?"},
        {"DlgGetNodeName('missing', 'nothing')", "?anonymous?"},
    };
    // Results are compared as text, and the call is printed on failure because the rows share one
    // assertion.
    for (const Case& c : cases) {
        EXPECT_EQ(Value(std::string("return ") + c.mCall), c.mResult) << c.mCall;
    }
}

// Listing functions: children of a Choices node, heads of the chains in folders, and folder names.
// The expected texts keep the trailing space that Keys and Ids write after each entry.
TEST_F(LuaDialogTreeNavigationTest, ChildrenChainsAndFolders) {
    const std::string pre = "PreChoice=dlg_id: " + std::to_string(kPre) + " ";
    const std::string one = "1=dlg_id: " + std::to_string(kChoice1) + " ";
    // The count 4 is the pre-choice plus three choices; no post-choice exists yet.
    EXPECT_EQ(Value("return Keys(DlgNodeGetChildNodes('nav', 'ask'))"),
              pre + one + "2=dlg_id: " + std::to_string(kChoice2) + " 3=dlg_id: " + std::to_string(kChoice3) +
                  " #4");
    // Visible only: the hidden second choice is left out and the third moves up to 2.
    EXPECT_EQ(Value("return Keys(DlgNodeGetChildNodes('nav', 'ask', true))"),
              pre + one + "2=dlg_id: " + std::to_string(kChoice3) + " #3");
    // The flag counts only as the third of exactly three arguments.
    EXPECT_EQ(Value("return Keys(DlgNodeGetChildNodes('nav', 'ask', true, 1))"),
              Value("return Keys(DlgNodeGetChildNodes('nav', 'ask'))"));
    // An object that is not a Choices node answers nil, not an empty table. That holds for the
    // Start node and also for a choice, which is itself a child.
    EXPECT_EQ(Value("return Keys(DlgNodeGetChildNodes('nav', 'start'))"), "nil");
    EXPECT_EQ(Value("return Keys(DlgNodeGetChildNodes('nav', 'yes'))"), "nil");

    EXPECT_EQ(Value("return Ids(DlgGetChainHeadNodes('nav'))"), "dlg_id: " + std::to_string(kStart) + " ");
    EXPECT_EQ(Value("return Ids(DlgGetChainHeadNodes('nav', ''))"),
              "dlg_id: " + std::to_string(kStart) + " ");
    // The folder was added as "Main" and is found as 'main', so the case of the name does not
    // matter. An unknown folder, by contrast, gives an empty table: Ids would have printed 'nil'
    // for nil.
    EXPECT_EQ(Value("return Ids(DlgGetChainHeadNodes('nav', 'main'))"),
              "dlg_id: " + std::to_string(kStart) + " ");
    EXPECT_EQ(Value("return Ids(DlgGetChainHeadNodes('nav', 'other'))"), "");
    RunText("hiddenName = DlgGetFolderNames('nav')[2]");
    EXPECT_EQ(Value("return Ids(DlgGetChainHeadNodes('nav', hiddenName))"),
              "dlg_id: " + std::to_string(kHiddenStart) + " ");
    // Each operand comes from its own call, so the comparison shows that folder names from
    // separate calls are equal by value. The 2 after "true" is the list length, which includes the
    // hidden folder.
    EXPECT_EQ(Value("return tostring(DlgGetFolderNames('nav')[1] == DlgGetFolderNames('nav')[1]) .. "
                    "tostring(#DlgGetFolderNames('nav'))"),
              "true2");
    EXPECT_EQ(Value("return tostring(DlgGetFolderNames('nav')[1])"),
              "symbol: \"" + std::to_string(Symbol("Main").GetCRC()) + "\"");
    // select('#') counts returned values, and a returned nil would count as 1. The 0 therefore
    // means that a missing dialog returns nothing at all.
    EXPECT_EQ(Value("return select('#', DlgGetChainHeadNodes('missing'))"), "0");
    EXPECT_EQ(Value("return select('#', DlgGetFolderNames('missing'))"), "0");
}

TEST_F(LuaDialogTreeNavigationTest, UserPropertiesAndRuntimeState) {
    EXPECT_EQ(Value("return DlgGetObjUserPropsValue('nav', 'start', 'Mood')"), "5");
    EXPECT_EQ(Value("return select('#', DlgGetObjUserPropsValue('nav', 'start', 'Other'))"), "0");
    EXPECT_EQ(Value("return select('#', DlgGetObjUserPropsValue('nav', 'ask', 'Mood'))"), "0");
    // The lookup of 'Mood' on "ask" just above must not have left an empty user set behind on the
    // node.
    EXPECT_FALSE(mpDialog->FindNode(Id(kChoices))->mDlgObjectProps.HasProps(DlgObjectProps::kUserProps));

    // Visit counts live in the manager's dialog state, keyed by object id. Two objects get counts
    // so that the reset can be seen to clear one, from 3 to 0, and to leave the other at 2. The
    // name that finds nothing must change neither.
    PropertySet* state = DlgManager::GetDialogStateProps().GetObject();
    ASSERT_NE(state, nullptr);
    (*DlgContext::GetVisitCounts(*state))[Id(kChoices)] = 3;
    (*DlgContext::GetVisitCounts(*state))[Id(kStart)] = 2;
    RunText("DlgNodeResetRuntimeState('nav', 'ask') DlgNodeResetRuntimeState('nav', 'nothing')");
    EXPECT_EQ(DlgContext::GetVisitCountRef(state, Id(kChoices)), 0);
    EXPECT_EQ(DlgContext::GetVisitCountRef(state, Id(kStart)), 2);
}

// The branches the fixture's dialog does not reach: a post-choice child, a Jump into another
// dialog, a user property inherited from a parent set, and recorded state keys of an object.
TEST_F(LuaDialogTreeNavigationTest, PostChoicesOtherDialogsParentsAndStateKeys) {
    auto* choices = static_cast<DlgNodeChoices*>(mpDialog->FindNode(Id(kChoices)));
    AddChild<DlgChoicesChildPost>(choices->mPostChoice, kPost, "after", 0, kChoices);
    Dlg* far = new Dlg();
    far->mName = "far.dlog";
    AddNode<DlgNodeStart>(*far, kFarStart, "far start", 0, 0, true);
    far->RebuildChildOwnerMap();
    // A jump into another dialog needs both the target name and the handle of the dialog holding
    // it. "far start" does not exist in "nav".
    auto* away = AddNode<DlgNodeJump>(*mpDialog, kAway, "away", 0, 0, true);
    away->mJumpToName = Symbol("far start");
    away->mhJumpToDlg = CacheDialog("far.dlog", far);
    mpDialog->RebuildChildOwnerMap();

    EXPECT_EQ(Value("return Keys(DlgNodeGetChildNodes('nav', 'ask'))"),
              "PreChoice=dlg_id: " + std::to_string(kPre) + " 1=dlg_id: " + std::to_string(kChoice1) +
                  " 2=dlg_id: " + std::to_string(kChoice2) + " 3=dlg_id: " + std::to_string(kChoice3) +
                  " PostChoice=dlg_id: " + std::to_string(kPost) + " #5");
    EXPECT_EQ(Value("return D(DlgNodeGetParentNode('nav', 'after'))"), Desc(kChoices, "Choices"));
    // The target's descriptor names the dialog that holds it, so it resolves there and not here.
    RunText("far = DlgNodeGetJumpTarget('nav', 'away')");
    EXPECT_EQ(Value("return D(far)"), Desc(kFarStart, "Start"));
    EXPECT_EQ(Value("return D(DlgFindNode(far.Dlog, far['Node ID']))"), Desc(kFarStart, "Start"));
    EXPECT_EQ(Value("return D(DlgFindNode('nav', far['Node ID']))"), "nil");

    // 'Inherited' is set on the parent alone, so the 7 can only be reached through the parent link
    // of the user set.
    Handle<PropertySet> parent = PropertySetCache::GetOrCreateCached(Symbol("nav_parent.prop"));
    parent.GetObject()->SetKeyValue<int32_t>(Symbol("Inherited"), 7);
    mpDialog->FindNode(Id(kStart))
        ->mDlgObjectProps.GetProps(DlgObjectProps::kUserProps)
        ->AddParent(parent, false, false, false, false);
    EXPECT_EQ(Value("return DlgGetObjUserPropsValue('nav', 'start', 'Inherited')"), "7");
    EXPECT_EQ(Value("return select('#', DlgGetObjUserPropsValue('nav', 'start', ''))"), "0");

    // Resetting a child forgets the state keys it recorded and leaves another object's.
    PropertySet* state = DlgManager::GetDialogStateProps().GetObject();
    ASSERT_NE(state, nullptr);
    // AddStatePropKey returns the key under which the value is stored and records it on the
    // choice. The values below must be set under that returned key for the reset of "yes" to find
    // its own and leave the one of "no".
    const Symbol own = mpDialog->FindChild(Id(kChoice1))->AddStatePropKey(Symbol("yes state"), 0, "");
    const Symbol other = mpDialog->FindChild(Id(kChoice3))->AddStatePropKey(Symbol("no state"), 0, "");
    state->SetKeyValue<int32_t>(own, 1);
    state->SetKeyValue<int32_t>(other, 1);
    RunText("DlgNodeResetRuntimeState('nav', 'yes')");
    EXPECT_FALSE(state->ExistKey(own, false));
    EXPECT_TRUE(state->ExistKey(other, false));
}

} // namespace lua_dialog_tree_navigation_test
