// Node-chain contexts: which node kinds the action and data contexts admit, whole chains checked
// against a context, and the unspecified context deferring to the chain's own type.
#include "GameEngine/Dialog/Runtime/DlgNodeChainContext.h"
#include "DlgRuntimeTestSupport.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"

#include <gtest/gtest.h>

namespace {

using dlg_test::AddNode;
using dlg_test::Id;

// Checks which nodes the registered chain contexts admit, singly and as whole chains. Each test
// caches a small dialog, looks contexts up by type number (1 unspecified, 2 action, 3 data) and
// asks them about node ids. SetUp has to register the contexts before a test calls Find. For a
// single node the answer comes from its class and, for some classes, its stored chain type; for a
// chain it comes from the chain's first node.
class DlgNodeChainContextTest : public dlg_runtime_test::DlgRuntimeFixture {
protected:
    void SetUp() override {
        DlgRuntimeFixture::SetUp();
        DlgNodeChainContext::RegisterContexts();
        DlgNodeChainContext::ValidateRegistry();
    }
};

TEST_F(DlgNodeChainContextTest, TypedContextsAdmitNodesByClassFlagsAndType) {
    auto* dialog = new Dlg();
    dialog->mName = "chains.dlog";
    AddNode<DlgNodeJump>(*dialog, 0x1, "jump", 0, 0, true)->mChainContextTypeID = 3;
    AddNode<DlgNodeNotes>(*dialog, 0x2, "notes2", 0, 0, true)->mChainContextTypeID = 2;
    AddNode<DlgNodeNotes>(*dialog, 0x3, "notes1", 0, 0, true)->mChainContextTypeID = 1;
    AddNode<DlgNodeNotes>(*dialog, 0x4, "notes3", 0, 0, true)->mChainContextTypeID = 3;
    // The stored type is set against the node's kind here and on the Text node below. The kind
    // wins: the Exchange node is refused by the data context although its type is 3.
    AddNode<DlgNodeExchange>(*dialog, 0x5, "exchange", 0, 0, true)->mChainContextTypeID = 3;
    AddNode<DlgNodeText>(*dialog, 0x6, "text", 0, 0, true)->mChainContextTypeID = 2;
    AddNode<DlgNodeChore>(*dialog, 0x7, "chore", 0, 0, true)->mChainContextTypeID = 2;
    const Handle<Dlg> handle = CacheDialog("chains.dlog", dialog);
    const DlgNodeChainContext* action = DlgNodeChainContext::Find(2);
    const DlgNodeChainContext* data = DlgNodeChainContext::Find(3);
    const DlgNodeChainContext* unspecified = DlgNodeChainContext::Find(1);
    ASSERT_NE(action, nullptr);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(unspecified, nullptr);
    EXPECT_EQ(DlgNodeChainContext::Find(4), nullptr);
    struct Case {
        uint64_t mNode;
        bool mbAction;
        bool mbData;
    } cases[] = {
        {0x1, true, true},   // any chain
        {0x2, true, false},  // typed for action
        {0x3, true, true},   // unspecified
        {0x4, false, true},  // typed for data
        {0x5, true, false},  // the action kin
        {0x6, false, true},  // the data kin
        {0x7, true, false},  // action kin only
        {0x99, false, false} // missing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(action->IsNodeAllowed(handle, Id(c.mNode)), c.mbAction) << c.mNode;
        EXPECT_EQ(data->IsNodeAllowed(handle, Id(c.mNode)), c.mbData) << c.mNode;
        // Joining a chain that starts with the Jump node gives the same answer as asking about the
        // node alone.
        EXPECT_EQ(action->CanJoinChain2(handle, Id(0x1), Id(c.mNode)), c.mbAction) << c.mNode;
        EXPECT_EQ(unspecified->IsNodeAllowed(handle, Id(c.mNode)), c.mNode != 0x99) << c.mNode;
    }
    EXPECT_FALSE(action->IsNodeAllowed(Handle<Dlg>(), Id(0x1)));
    DlgNodeCriteria criteria;
    action->GetChainNodeCriteria2(handle, Id(0x1), criteria);
    EXPECT_EQ(criteria.mClassFlags.mFlags, 0x0Bu);
    // The same criteria object is filled again, and the new flags must replace the old: 0x0B
    // combined with 0x0E would give 0x0F.
    data->GetNodeCriteria(criteria, Handle<Dlg>(), DlgObjID());
    EXPECT_EQ(criteria.mClassFlags.mFlags, 0x0Eu);
}

TEST_F(DlgNodeChainContextTest, ChainsAreCheckedFromTheirFirstNode) {
    auto* dialog = new Dlg();
    dialog->mName = "valid.dlog";
    // exchange -> chore: an action chain; text -> chore: neither; a chain whose first node is gone.
    AddNode<DlgNodeExchange>(*dialog, 0x10, "exchange", 0, 0x11, true);
    AddNode<DlgNodeChore>(*dialog, 0x11, "chore", 0x10, 0);
    AddNode<DlgNodeText>(*dialog, 0x20, "text", 0, 0x21, true);
    AddNode<DlgNodeChore>(*dialog, 0x21, "chore2", 0x20, 0);
    // Its previous node, 0x99, is not in the dialog, so the walk back finds no first node.
    AddNode<DlgNodeChore>(*dialog, 0x30, "orphan", 0x99, 0);
    const Handle<Dlg> handle = CacheDialog("valid.dlog", dialog);
    const DlgNodeChainContext* action = DlgNodeChainContext::Find(2);
    const DlgNodeChainContext* data = DlgNodeChainContext::Find(3);
    // The question is put about the second node, so the context has to go back to the Exchange
    // node at 0x10 to answer.
    EXPECT_TRUE(action->IsChainValid(handle, Id(0x11)));
    EXPECT_FALSE(data->IsChainValid(handle, Id(0x11)));
    // A Chore node by itself passes the action context, but this chain starts with a Text node,
    // which does not.
    EXPECT_FALSE(action->IsChainValid(handle, Id(0x21)));
    EXPECT_FALSE(action->IsChainValid(handle, Id(0x30)));
    // With no typed chain (no first node is found), the unspecified context accepts.
    EXPECT_TRUE(DlgNodeChainContext::Find(1)->IsChainValid(handle, Id(0x30)));
    // Without a dialog no node can be looked up, and the type falls back to 1, the unspecified
    // one.
    EXPECT_EQ(DlgNodeChainContext::DetermineChainType(Handle<Dlg>(), Id(0x10)), 1);
}

} // namespace
