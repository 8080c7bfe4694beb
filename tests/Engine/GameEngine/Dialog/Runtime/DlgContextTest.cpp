// Dialog contexts: the request queue's order and its snapshot, the node budget, ids and the
// context symbol, what derived contexts share and copy, visit counts in the state set, deferred
// scripts, and the script environment whose `self` is the dialog instance's table.
#include "GameEngine/Dialog/Runtime/DlgContext.h"
#include "DlgRuntimeTestSupport.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Dialog/Runtime/DlgContextVisitor.h"
#include "GameEngine/Dialog/Runtime/DlgRequestQueue.h"
#include "Meta/PropertySets/PropertySet.h"

#include "lua.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using dlg_runtime_test::DlgRuntimeFixture;

// Exercises dialog contexts directly, without running a dialog. The tests build a root context
// through Root, derive further contexts from it, change one of them and read the result through
// another, which tells what is shared from what is copied. Root contexts draw their ids from mIDs
// and count visits in mState, so a test that sets the next id or plants a value in the state set
// steers what the contexts do afterwards. The test library makes a new fixture for each test, so
// ids and counts in these two members do not carry over.
class DlgContextTest : public DlgRuntimeFixture {
protected:
    // A root context with its own generator and state set.
    Ptr<DlgContext> Root(const Handle<Dlg>& dlg = Handle<Dlg>()) {
        // The context receives the addresses of fixture members, and GetStateProps later returns
        // that same address, so a context made here must not outlive the fixture.
        return Ptr<DlgContext>(new DlgContext(dlg, DlgContext::eMode_Execute, &mIDs, &mState));
    }

    UID::Generator mIDs;
    PropertySet mState;
};

// Walks the mpNext links from the head without changing the queue. Each request leaves a trailing
// space, so kind 3 at priority 1000 before kind 1 at 500 gives "3@1000 1@500 ", and an empty queue
// gives an empty string.
std::string Order(const DlgRequestQueue& queue) {
    std::string order;
    for (const DlgRequest* request = queue.GetHead(); request != nullptr; request = request->mpNext) {
        order += std::to_string(request->mKind) + "@" + std::to_string(request->mPriority) + " ";
    }
    return order;
}

TEST_F(DlgContextTest, RequestsQueueByPriorityThenArrival) {
    struct Case {
        std::vector<std::pair<int32_t, int32_t>> mPushes; // kind, priority
        const char* mOrder;
    } cases[] = {
        {{{1, 500}, {3, 1000}}, "3@1000 1@500 "},
        {{{1, 500}, {2, 500}}, "1@500 2@500 "},
        {{{1, 500}, {4, 2000}, {3, 1000}, {2, 500}}, "4@2000 3@1000 1@500 2@500 "},
        {{{3, 1000}, {1, 500}, {3, 1000}}, "3@1000 3@1000 1@500 "},
    };
    for (const Case& c : cases) {
        DlgRequestQueue queue;
        for (auto [kind, priority] : c.mPushes) {
            // In the third case 4@2000 goes ahead of the waiting 1@500, 3@1000 lands between them,
            // and 2@500 goes behind 1@500 because equal priorities keep their arrival order.
            queue.Push(kind, priority);
        }
        EXPECT_EQ(Order(queue), c.mOrder);
        EXPECT_EQ(queue.GetCount(), static_cast<int32_t>(c.mPushes.size()));
        queue.Validate();
        // Every case pushes at least two requests, so there is a head to take off and a non-empty
        // queue left to validate.
        queue.PopHead();
        EXPECT_EQ(queue.GetCount(), static_cast<int32_t>(c.mPushes.size()) - 1);
        queue.Validate();
    }
}

TEST_F(DlgContextTest, ARestoredSnapshotKeepsPendingJumpsWithTheirTargets) {
    Ptr<DlgContext> root = Root();
    // The derived context uses the root's queue, so the jump pushed through node is what root
    // saves below.
    DlgContext node(*root, Handle<Dlg>());
    DlgRequest* jump = node.GetRequests()->Push(DlgRequest::eDlgRequest_Jump, DlgRequest::kJumpPriority);
    // The target travels in the request's arguments. A snapshot of kinds and priorities alone
    // would pass the order check below and still lose it.
    jump->mArgs.SetKeyValue(Symbol(DlgRequest::kJumpNodeIDKey), DlgObjID(0x77));

    DlgContext::RequestSnapshot* snapshot = root->SaveRequests();
    // A dry run adds a halt and takes the jump off.
    root->GetRequests()->Push(DlgRequest::eDlgRequest_Halt, DlgRequest::kHaltPriority);
    EXPECT_TRUE(node.IsHaltRequested());
    root->GetRequests()->PopHead();
    // The halt and the jump are the two pending requests, so two pops empty the queue whichever of
    // them leads.
    root->GetRequests()->PopHead();
    root->RestoreRequests(*snapshot);
    // RestoreRequests only reads the snapshot. The caller still owns it and releases it here.
    DlgContext::FreeRequestSnapshot(snapshot);
    root->FindRequests()->Validate();

    EXPECT_EQ(Order(*root->FindRequests()), "1@500 ");
    auto* target =
        root->FindRequests()->GetHead()->mArgs.GetKeyValue<DlgObjID>(Symbol(DlgRequest::kJumpNodeIDKey));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetValue(), 0x77u);
    EXPECT_FALSE(node.IsHaltRequested());

    // Without a queue before the run, whatever the run queued is cleared.
    Ptr<DlgContext> fresh = Root();
    DlgContext::RequestSnapshot* empty = fresh->SaveRequests();
    fresh->RequestStop(DlgRequest::kStopPriority);
    fresh->RestoreRequests(*empty);
    DlgContext::FreeRequestSnapshot(empty);
    // Restoring removes the requests but keeps the queue object made during the run, so
    // FindRequests is not null here.
    EXPECT_EQ(fresh->FindRequests()->GetCount(), 0);
}

TEST_F(DlgContextTest, NodeBudget) {
    Ptr<DlgContext> root = Root();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(root->ConsumeNodeBudget(), DlgContext::kNoBudget);
    }
    // Consuming without a budget must not create the key as a side effect.
    EXPECT_FALSE(root->GetInstanceProps()->ExistKey(Symbol(DlgContext::kNodeBudgetKey), true));
    root->SetNodeBudget(2);
    DlgContext derived(*root, Handle<Dlg>()); // one budget for the whole instance
    EXPECT_EQ(derived.ConsumeNodeBudget(), 1);
    EXPECT_EQ(root->ConsumeNodeBudget(), 0);
    // Each call returns what is left after its own node: a budget of 2 gives 1, then 0, then -1.
    // Zero therefore still belongs to an admitted node, and a negative number means one too many.
    EXPECT_EQ(derived.ConsumeNodeBudget(), -1);
    // Lifting the limit also works once the budget is overspent: the next call reports no budget
    // instead of counting on from -1.
    root->SetNodeBudget(DlgContext::kNoBudget);
    EXPECT_EQ(root->ConsumeNodeBudget(), DlgContext::kNoBudget);
    EXPECT_EQ(root->GetNodeBudget(), DlgContext::kNoBudget);
    // A context without holders has no budget and no instance properties.
    DlgContext bare;
    EXPECT_EQ(bare.GetNodeBudget(), DlgContext::kNoBudget);
    EXPECT_EQ(bare.GetInstanceProps(), nullptr);
}

TEST_F(DlgContextTest, IdsComeFromTheGeneratorAndNameTheContext) {
    mIDs.miNextUniqueID = 12;
    EXPECT_EQ(Root()->GetContextSymbol(), Symbol("DlgContext12"));
    // This id is still handed out. The next context wraps round to 1, so the two checks below
    // depend on their order, each Root call taking one id.
    mIDs.miNextUniqueID = 2147483646;
    EXPECT_EQ(Root()->miUniqueID, 2147483646);
    EXPECT_EQ(Root()->miUniqueID, 1); // 2147483647 is never handed out
    // Without a generator and no default one, the id stays unassigned.
    DlgContext::SetDefaultGenerator(nullptr);
    Ptr<DlgContext> none(new DlgContext(Handle<Dlg>(), 1, nullptr, &mState));
    EXPECT_EQ(none->miUniqueID, -1);
}

// Makes a new plain visitor on each call and keeps no count, so the visitors differ only by their
// address.
class CountingFactory : public DlgContextVisitorFactory {
public:
    void CreateVisitor(Ptr<DlgContextVisitor>& out) override {
        out = Ptr<DlgContextVisitor>(new DlgContextVisitor());
    }
};

TEST_F(DlgContextTest, DerivedContextsShareTheInstanceAndCopyTheRest) {
    auto* first = new Dlg();
    first->mName = "first.dlog";
    auto* second = new Dlg();
    second->mName = "second.dlog";
    Handle<Dlg> firstHandle = CacheDialog("first.dlog", first);
    Handle<Dlg> secondHandle = CacheDialog("second.dlog", second);

    Ptr<DlgContext> root = Root(firstHandle);
    CountingFactory factory;
    Ptr<DlgContextVisitor> early = root->AddVisitor(factory);
    // Built between the two AddVisitor calls on purpose: a derived context copies the visitor list
    // as it stands, so this one keeps one visitor while the context built after the second call
    // has two.
    DlgContext kept(*root, Handle<Dlg>());
    DlgContext other(*root, secondHandle);
    Ptr<DlgContextVisitor> late = root->AddVisitor(factory);
    DlgContext after(*root, Handle<Dlg>());

    // An empty handle keeps the root's dialog, while a filled one replaces it.
    EXPECT_EQ(kept.GetDlg(), first);
    EXPECT_EQ(other.GetDlg(), second);
    EXPECT_EQ(other.miUniqueID, root->miUniqueID);
    EXPECT_EQ(other.GetStateProps(), &mState);
    EXPECT_EQ(kept.GetInstanceProps(), root->GetInstanceProps());
    EXPECT_EQ(other.GetRequests(), root->GetRequests());
    EXPECT_EQ(other.GetUserTable().GetSlot(), root->GetUserTable().GetSlot());
    EXPECT_EQ(kept.GetVisitors().GetSize(), 1);
    EXPECT_EQ(after.GetVisitors().GetSize(), 2);
    // The same visitor objects, in pointer order.
    EXPECT_TRUE(after.GetVisitors()[0].Get() < after.GetVisitors()[1].Get());
    // The shared holders outlive the root.
    kept.SetInstanceBool(DlgContext::kPausedKey, true);
    root = nullptr;
    // The flag was set through kept and is read through other, with the test's reference to the
    // root already dropped.
    EXPECT_TRUE(other.GetInstanceBool(DlgContext::kPausedKey));
}

TEST_F(DlgContextTest, VisitCountsLiveInTheStateSet) {
    Ptr<DlgContext> root = Root();
    const DlgObjID node(0x42);
    EXPECT_EQ(root->GetVisitCount(node), 0);
    root->IncrementVisitCount(node);
    EXPECT_EQ(root->GetVisitCount(node), 1);
    DlgContext derived(*root, Handle<Dlg>());
    derived.IncrementVisitCount(node);
    // Reads the state set without going through a context, which shows that both increments landed
    // there and not in the contexts.
    EXPECT_EQ(DlgContext::GetVisitCountRef(&mState, node), 2);
    DlgContext::ResetVisitCount(mState, node);
    EXPECT_EQ(root->GetVisitCount(node), 0);
    // A value of another type under the key counts as absent and is replaced on the next count.
    mState.SetKeyValue<int32_t>(Symbol(DlgContext::kVisitCountsKey), 5);
    EXPECT_EQ(root->GetVisitCount(node), 0);
    root->IncrementVisitCount(node);
    EXPECT_EQ(root->GetVisitCount(node), 1);

    // Without a state set of their own, contexts count in the shared dialog state, where the
    // logic rules read the counts.
    Ptr<DlgContext> shared(new DlgContext(Handle<Dlg>(), 1, &mIDs, nullptr));
    shared->IncrementVisitCount(node);
    shared->IncrementVisitCount(node);
    // The result is 2 and not 3, although mState already holds a count of 1 for this node: the two
    // sets count separately.
    EXPECT_EQ(DlgContext::GetVisitCountRef(nullptr, node), 2);
    Handle<PropertySet> state = DlgGetDialogStateProps();
    ASSERT_TRUE(state.EnsureLoaded());
    EXPECT_EQ(shared->GetStateProps(), state.GetObject());
    EXPECT_EQ(DlgContext::GetVisitCountRef(nullptr, DlgObjID(0x43)), 0);
}

TEST_F(DlgContextTest, DeferredScriptsCollectInOrder) {
    Ptr<DlgContext> root = Root();
    DlgContext node(*root, Handle<Dlg>());
    DCArray<String> scripts;
    root->GetDeferredScripts(scripts);
    EXPECT_EQ(scripts.GetSize(), 0);
    // One script is added through the derived context and one through the root, so the order
    // checked below spans both.
    node.AddDeferredScript("a = 1");
    root->AddDeferredScript("b = 2");
    root->GetDeferredScripts(scripts);
    ASSERT_EQ(scripts.GetSize(), 2);
    EXPECT_EQ(scripts[0], String("a = 1"));
    EXPECT_EQ(scripts[1], String("b = 2"));
}

TEST_F(DlgContextTest, BoundScriptsShareSelfAndWriteGlobalsThrough) {
    lua_State* state = ScriptManager::GetState();
    Ptr<DlgContext> root = Root();
    DlgContext first(*root, Handle<Dlg>());
    DlgContext second(*root, Handle<Dlg>());
    Ptr<DlgContext> otherInstance = Root();
    // Compiles the text, runs it with the context's environment and returns its one result as a
    // string. Both the error path and the normal path pop what the call left, so the Lua stack
    // ends at its old height.
    auto run = [state](DlgContext& context, const char* text) -> std::string {
        EXPECT_TRUE(ScriptManager::CompileBuffer(state, text, std::strlen(text)));
        // Binding belongs between compiling and calling, while index -1 is the compiled chunk.
        context.BindScriptEnvironment(state, -1);
        if (lua_pcall(state, 0, 1, 0) != LUA_OK) {
            lua_pop(state, 1);
            return "error";
        }
        // Nil is handled first because lua_tostring returns null for it, and a std::string cannot
        // be built from null. The text is copied before the pop, after which Lua may free it.
        std::string result = lua_isnil(state, -1) ? "nil" : lua_tostring(state, -1);
        lua_pop(state, 1);
        return result;
    };
    const int height = lua_gettop(state);
    // The assignment to self.x goes to the table of the dialog instance, the plain y through to
    // the Lua globals.
    run(first, "self.x = 1 y = 1 return nil");
    EXPECT_EQ(run(second, "return tostring(self.x)"), "1");
    EXPECT_EQ(run(*otherInstance, "return tostring(self.x)"), "nil");
    EXPECT_EQ(lua_gettop(state), height);
    EXPECT_EQ(script_test::Value("return y"), "1");
    EXPECT_EQ(script_test::Value("return tostring(self == nil)"), "true"); // self is no global
}

} // namespace
