// The script queries over a dialog held in memory: the first node of a class (or of any class)
// reached from a node or through a case, and through choices, exchanges, chores, sequences and
// parallels; the chore of the next chore-playing node, counted and
// uncounted dry runs, and the empty answers (no manager, no dialog, no start, a folder's chain,
// a class no node has).
#include "GameEngine/Dialog/Runtime/DlgScriptQueries.h"
#include "DlgRuntimeTestSupport.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"

#include <gtest/gtest.h>

namespace dlg_script_queries_test {

using dlg_test::AddChild;
using dlg_test::AddNode;
using dlg_test::Id;

// Folder chain -> Start -> Logic -> Conditional (case -> Marker -> Text "case text") -> Idle
// (idle.chore) -> Text -> Notes. The Conditional runs its one case's chain before going on.
enum : uint64_t {
    // A node names the id before it and the id after it, with 0 for none, so 0 must stay free; the
    // tables below use it for "nothing" as well.
    kFolder = 0x1,
    kFolderChain = 0x2,
    kStart = 0x10,
    kLogic = 0x11,
    kConditional = 0x12,
    kIdle = 0x13,
    kText = 0x14,
    kNotes = 0x15,
    kCase = 0x20,
    kCaseMarker = 0x21,
    kCaseText = 0x22,
};

// Builds the dialog drawn above afresh for each test, together with a manager. mpDialog gives
// direct access to the nodes and children that serve as starts; mhDialog is what the queries take,
// and its object is that same dialog.
class DlgScriptQueriesTest : public dlg_runtime_test::DlgRuntimeFixture {
protected:
    void SetUp() override {
        DlgRuntimeFixture::SetUp();
        // Made through a static call, so the setting outlasts the fixture: it goes in before the
        // manager is created, and TearDown resets it after the manager is gone.
        DlgSystem::Enable20System(true);
        DlgManager::Create();
        ASSERT_NE(DlgManager::GetGlobal(), nullptr);
        mpDialog = new Dlg();
        mpDialog->mName = "ask.dlog";
        DlgFolder* folder = mpDialog->AddFolder(Symbol("Main"), Id(kFolder), false);
        // The folder's child heads the chain: it names Start as its first node, and Start names it
        // as its predecessor. The trailing true goes to the nodes that open a chain under a child,
        // here Start and the case's Marker.
        AddChild<DlgFolderChild>(*folder, kFolderChain, "chain", kStart, kFolder);
        AddNode<DlgNodeStart>(*mpDialog, kStart, "start", kFolderChain, kLogic, true);
        AddNode<DlgNodeLogic>(*mpDialog, kLogic, "logic", kStart, kConditional);
        auto* conditional = AddNode<DlgNodeConditional>(*mpDialog, kConditional, "branch", kLogic, kIdle);
        // The case's chain is separate from the Conditional's own next link, which is Idle. A walk
        // from Start therefore goes Start, Logic, Conditional, Marker, case text, and then Idle.
        AddChild<DlgConditionalCase>(conditional->mCases, kCase, "case", kCaseMarker, kConditional);
        AddNode<DlgNodeMarker>(*mpDialog, kCaseMarker, "marker", kCase, kCaseText, true);
        AddNode<DlgNodeText>(*mpDialog, kCaseText, "case text", kCaseMarker, 0);
        auto* idle = AddNode<DlgNodeIdle>(*mpDialog, kIdle, "idle", kConditional, kText);
        // An empty Chore is enough, as the tests compare which object the handle leads to and not
        // what it holds; the member keeps it for that comparison.
        mhIdleChore = Handle<Chore>(CacheLoaded("idle.chore", new Chore()));
        idle->mhIdle = mhIdleChore;
        AddNode<DlgNodeText>(*mpDialog, kText, "text", kIdle, kNotes);
        AddNode<DlgNodeNotes>(*mpDialog, kNotes, "notes", kText, 0);
        mpDialog->RebuildChildOwnerMap();
        mhDialog = CacheDialog("ask.dlog", mpDialog);
    }
    void TearDown() override {
        DlgManager::Destroy();
        DlgSystem::ResetCachedVersionForTesting();
        DlgRuntimeFixture::TearDown();
    }

    DlgNode* Node(uint64_t id) const { return mpDialog->FindNode(Id(id)); }
    DlgChild* Child(uint64_t id) const { return mpDialog->FindChild(Id(id)); }
    static uint64_t FoundID(const DlgNodeAndDlg& found) {
        return found.mpNode != nullptr ? found.mpNode->mDlgObjID.GetValue() : 0;
    }

    Dlg* mpDialog = nullptr;
    Handle<Dlg> mhDialog;
    Handle<Chore> mhIdleChore;
};

TEST_F(DlgScriptQueriesTest, FirstNodeOfAClassFromANodeOrThroughACase) {
    // A start id of 0 is passed on as a null pointer. Both starts may be given, as in the row
    // where Idle wins over the case: the answer is kText, where the case would have led to
    // kCaseText.
    struct Case {
        const char* mWhat;
        int32_t mClass;
        uint64_t mStartNode;
        uint64_t mStartChild;
        uint64_t mFound; // 0: nothing
    } cases[] = {
        {"the conditional runs its case: the case's text", DlgNodeClass::eNodeText, kStart, 0, kCaseText},
        {"text after the idle", DlgNodeClass::eNodeText, kIdle, 0, kText},
        {"a case's chain passes its marker", DlgNodeClass::eNodeText, 0, kCase, kCaseText},
        {"all: the first node of a case's chain", DlgNodeClass::eNodeClassAll, 0, kCase, kCaseMarker},
        {"all: the start node itself", DlgNodeClass::eNodeClassAll, kLogic, 0, kLogic},
        {"the node wins over the child", DlgNodeClass::eNodeText, kIdle, kCase, kText},
        {"a class no node has", DlgNodeClass::eNodeClassInvalid, kStart, 0, 0},
        {"no node of the class ahead", DlgNodeClass::eNodeWait, kStart, 0, 0},
        {"a folder's chain has no owner node", DlgNodeClass::eNodeClassAll, 0, kFolderChain, 0},
        {"neither start", DlgNodeClass::eNodeClassAll, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const DlgNodeAndDlg found =
            DlgQueryNodeOfClass(mhDialog, c.mClass, c.mStartNode != 0 ? Node(c.mStartNode) : nullptr,
                                c.mStartChild != 0 ? Child(c.mStartChild) : nullptr, false);
        EXPECT_EQ(FoundID(found), c.mFound) << c.mWhat;
        // The handle must be filled in exactly when a node is, so a caller may test either one.
        EXPECT_EQ(found.mhDlg.IsEmpty(), c.mFound == 0) << c.mWhat;
        if (c.mFound != 0) {
            EXPECT_EQ(found.mhDlg.GetObject(), mpDialog) << c.mWhat;
        }
    }
    // Several classes: whichever is reached first.
    Set<int32_t> classes;
    // Notes and Idle both lie ahead of Start, and Idle comes first on the path. With Marker added
    // the answer moves to kCaseMarker (0x21), although its id is higher than Idle's (0x13): the
    // order of the walk decides, not that of the ids or of the set.
    classes.insert(DlgNodeClass::eNodeNotes);
    classes.insert(DlgNodeClass::eNodeIdle);
    EXPECT_EQ(FoundID(DlgQueryNodeOfClasses(mhDialog, classes, Node(kStart), nullptr, false)), kIdle);
    classes.insert(DlgNodeClass::eNodeMarker);
    EXPECT_EQ(FoundID(DlgQueryNodeOfClasses(mhDialog, classes, Node(kStart), nullptr, false)), kCaseMarker);
    // The dry runs leave no instance behind.
    EXPECT_EQ(DlgManager::GetGlobal()->GetInstances().GetSize(), 0);
}

// A second dialog: Start -> Choices (choice "say": Exchange without a chore -> Text) -> Sequence
// (element: Chore node playing seq.chore) -> Parallel (element: Text) -> Notes.
TEST_F(DlgScriptQueriesTest, QueriesThroughChoicesExchangesChoresSequencesAndParallels) {
    enum : uint64_t {
        kTalkStart = 0x30,
        kChoices = 0x31,
        kSequence = 0x32,
        kParallel = 0x33,
        kEnd = 0x34,
        kSay = 0x40,
        kExchange = 0x41,
        kSaid = 0x42,
        kElement = 0x50,
        kChore = 0x51,
        kPElement = 0x60,
        kTogether = 0x61,
    };
    auto* dialog = new Dlg();
    dialog->mName = "talk.dlog";
    AddNode<DlgNodeStart>(*dialog, kTalkStart, "start", 0, kChoices, true);
    auto* choices = AddNode<DlgNodeChoices>(*dialog, kChoices, "ask", kTalkStart, kSequence);
    AddChild<DlgChoice>(choices->mChoices, kSay, "say", kExchange, kChoices);
    AddNode<DlgNodeExchange>(*dialog, kExchange, "talk", kSay, kSaid, true);
    AddNode<DlgNodeText>(*dialog, kSaid, "said", kExchange, 0);
    auto* sequence = AddNode<DlgNodeSequence>(*dialog, kSequence, "steps", kChoices, kParallel);
    AddChild<DlgNodeSequence::Element>(sequence->mElements, kElement, "element", kChore, kSequence);
    const Handle<Chore> sequenceChore(CacheLoaded("seq.chore", new Chore()));
    // The one chore in this dialog. The Exchange is left without, which the next-chore check from
    // the choice relies on.
    AddNode<DlgNodeChore>(*dialog, kChore, "play", kElement, 0, true)->mChore = sequenceChore;
    auto* parallel = AddNode<DlgNodeParallel>(*dialog, kParallel, "together", kSequence, kEnd);
    AddChild<DlgNodeParallel::PElement>(parallel->mPElements, kPElement, "pelement", kTogether, kParallel);
    AddNode<DlgNodeText>(*dialog, kTogether, "together text", kPElement, 0, true);
    AddNode<DlgNodeNotes>(*dialog, kEnd, "end", kParallel, 0);
    dialog->RebuildChildOwnerMap();
    const Handle<Dlg> talk = CacheDialog("talk.dlog", dialog);
    // Look-ups in this dialog; the fixture's Node and Child search ask.dlog, which has none of
    // these ids.
    auto node = [&](uint64_t id) { return dialog->FindNode(Id(id)); };
    auto child = [&](uint64_t id) { return dialog->FindChild(Id(id)); };

    // The last row passes a whole element: the Sequence runs the Chore node, whose next is 0, and
    // then goes on to the Parallel by its own next link.
    struct Case {
        const char* mWhat;
        int32_t mClass;
        uint64_t mStartNode;
        uint64_t mStartChild;
        uint64_t mFound;
    } cases[] = {
        {"from a choice the Exchange is passed over for the Text", DlgNodeClass::eNodeText, 0, kSay, kSaid},
        {"from a choice its Exchange", DlgNodeClass::eNodeExchange, 0, kSay, kExchange},
        {"a sequence plays its element's chain", DlgNodeClass::eNodeChore, kSequence, 0, kChore},
        {"a parallel runs its element's chain", DlgNodeClass::eNodeText, kParallel, 0, kTogether},
        {"past a sequence's element to the node after it", DlgNodeClass::eNodeParallel, kSequence, 0,
         kParallel},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            FoundID(DlgQueryNodeOfClass(talk, c.mClass, c.mStartNode != 0 ? node(c.mStartNode) : nullptr,
                                        c.mStartChild != 0 ? child(c.mStartChild) : nullptr, false)),
            c.mFound)
            << c.mWhat;
    }
    // The next chore: an Exchange without one stops the search with the empty handle; a Chore
    // node inside a sequence's element gives its own.
    EXPECT_TRUE(DlgQueryNextChore(talk, nullptr, child(kSay), false).IsEmpty());
    EXPECT_EQ(DlgQueryNextChore(talk, node(kSequence), nullptr, false).GetObject(),
              sequenceChore.GetObject());
    EXPECT_EQ(DlgManager::GetGlobal()->GetInstances().GetSize(), 0);
}

TEST_F(DlgScriptQueriesTest, NextChoreAndCountedRuns) {
    EXPECT_EQ(DlgQueryNextChore(mhDialog, Node(kStart), nullptr, false).GetObject(), mhIdleChore.GetObject());
    // Past the idle there is no chore-playing node.
    EXPECT_TRUE(DlgQueryNextChore(mhDialog, Node(kText), nullptr, false).IsEmpty());

    // Only the variant counts the visits of the nodes it passes, in the shared dialog state.
    PropertySet* state = DlgManager::GetDialogStateProps().GetObject();
    ASSERT_NE(state, nullptr);
    // The uncounted run goes first, while the count is still 0. The counted one then takes the
    // same path over Logic to the case text and leaves 1; in the other order the check for 0 would
    // meet that 1.
    DlgQueryNodeOfClass(mhDialog, DlgNodeClass::eNodeText, Node(kStart), nullptr, false);
    EXPECT_EQ(DlgContext::GetVisitCountRef(state, Id(kLogic)), 0);
    DlgQueryNodeOfClass(mhDialog, DlgNodeClass::eNodeText, Node(kStart), nullptr, true);
    EXPECT_EQ(DlgContext::GetVisitCountRef(state, Id(kLogic)), 1);
}

// Three ways to have nothing to ask: an empty handle, a handle to a name that was not cached, and
// no manager. The start node is a real one each time, so the empty answer does not come from a
// missing start.
TEST_F(DlgScriptQueriesTest, EmptyAnswersWithoutADialogOrAManager) {
    EXPECT_EQ(
        DlgQueryNodeOfClass(Handle<Dlg>(), DlgNodeClass::eNodeClassAll, Node(kStart), nullptr, false).mpNode,
        nullptr);
    const Handle<Dlg> missing("missing.dlog");
    EXPECT_EQ(DlgQueryNodeOfClass(missing, DlgNodeClass::eNodeClassAll, Node(kStart), nullptr, false).mpNode,
              nullptr);
    // From here the dialog handle and the start are both good, and the manager alone is absent.
    // TearDown calls Destroy a second time, so Destroy has to accept that there is no manager.
    DlgManager::Destroy();
    const DlgNodeAndDlg found =
        DlgQueryNodeOfClass(mhDialog, DlgNodeClass::eNodeClassAll, Node(kStart), nullptr, false);
    EXPECT_EQ(found.mpNode, nullptr);
    EXPECT_TRUE(found.mhDlg.IsEmpty());
    EXPECT_TRUE(DlgQueryNextChore(mhDialog, Node(kStart), nullptr, false).IsEmpty());
}

} // namespace dlg_script_queries_test
