// The dialog-tree preload functions and a starting node's report over real preload packages: a
// dialog read from its file names its package, which a memory location holds; the loads each
// request asks the asynchronous loader for are recorded. The settings each call hands on
// (defaults and the seven-argument form), a start named by a child preloading nothing, the whole
// dialog when no node has the dialog's name, a dialog without a package, two requests of one
// node, and a Start node that reports itself as it runs.
#include "Engine/GameEngine/Dialog/Runtime/DlgRuntimeTestSupport.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "Engine/Meta/Handles/HandleTestSupport.h"
#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstance.h"
#include "GameEngine/Dialog/Runtime/DlgPreloadPackages.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Resources/System/Preload/PreloadRuntimeDataDialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace lua_dialog_tree_preload_test {

using dlg_test::AddChild;
using dlg_test::AddNode;
using script_test::RunText;

constexpr uint64_t kStartNode = 0x10;
constexpr uint64_t kAskNode = 0x11;

// "name@delay/end/priority/bias/wait" of each load asked for, in order.
std::vector<std::string> gLoads;
Symbol gLastBatch;

void RecordLoad(AsyncLoadManager::Batch* batch, const ResourceAddress& address, MetaClassDescription*,
                const AsyncLoadRequest& request) {
    std::ostringstream out;
    const Symbol name = address.GetResourceName();
    const char* text = name == Symbol("s0.testres")    ? "s0"
                       : name == Symbol("s5.testres")  ? "s5"
                       : name == Symbol("s20.testres") ? "s20"
                       : name == Symbol("ask.testres") ? "ask"
                                                       : "?";
    out << text << "@" << request.mfStartTime << "/" << request.mfEndTime << "/" << request.mPriority << "/"
        << request.mKeepBatches << "/" << request.mbWait;
    gLoads.push_back(out.str());
    gLastBatch = batch != nullptr ? batch->mContext : Symbol();
}

PreloadDialogResourceInfo Resource(const char* name, float earliest, float latest) {
    PreloadDialogResourceInfo info;
    info.mResourceKey.mResourceName = Symbol(name);
    info.mResourceKey.mMetaClassDescriptionCrc = GetMetaClassDescription<handle_test::TestResource>()->mHash;
    info.mResourceKey.mRenderQualities.mWords[0] = 0;
    info.mResourceSeenTimes.mfEarliest = earliest;
    info.mResourceSeenTimes.mfLatest = latest;
    return info;
}

// The package of talk.dlog: the start node needs s0, s5 and s20 at those seconds, the choices
// node ask at once.
std::vector<uint8_t> TalkPackage() {
    PreloadPackage::RuntimeDataDialog package;
    PreloadDlgObjIdAndResourceVector* start = package.mDialogResourceVectors.AppendDefault();
    start->mID = DlgObjID(kStartNode);
    start->mVector.Push(Resource("s0.testres", 0.0f, 1.0f));
    start->mVector.Push(Resource("s5.testres", 5.0f, 6.0f));
    start->mVector.Push(Resource("s20.testres", 20.0f, 21.0f));
    PreloadDlgObjIdAndResourceVector* ask = package.mDialogResourceVectors.AppendDefault();
    ask->mID = DlgObjID(kAskNode);
    ask->mVector.Push(Resource("ask.testres", 0.0f, 3.0f));
    return MetaSerializeTestSupport::Write(&package,
                                           GetMetaClassDescription<PreloadPackage::RuntimeDataDialog>())
        .mFile;
}

class LuaDialogTreePreloadTest : public dlg_runtime_test::DlgRuntimeFixture {
protected:
    void SetUp() override {
        DlgRuntimeFixture::SetUp();
        gLoads.clear();
        mpLocation = std::make_unique<handle_test::MemoryLocation>("<PreloadDialogs>/");
        PreloadPackage::RegisterTypes();
        GetMetaClassDescription<handle_test::TestResource>();
        PreloadPackage::RuntimeDataDialog::ResetRecentNodes();
        PreloadPackage::Hooks hooks;
        hooks.mpAddToBatch = &RecordLoad;
        hooks.mpGetQualityLevel = [] { return 0; };
        PreloadPackage::SetHooks(hooks);
        DlgPreloadPackages::Install();
        mpLocation->Put("talk.dlog.preloadpackagertd", TalkPackage());
        for (const char* name : {"talk.dlog", "plain.dlog"}) {
            Dlg built;
            built.mName = name;
            AddNode<DlgNodeStart>(built, kStartNode, "start", 0, kAskNode, true);
            auto* choices = AddNode<DlgNodeChoices>(built, kAskNode, "ask", kStartNode, 0);
            AddChild<DlgChoice>(choices->mChoices, 0x20, "yes", 0, kAskNode);
            // Read back from its file, which names the dialog's package.
            auto* dialog = new Dlg();
            ASSERT_EQ(dlg_test::Read(dlg_test::Write(built), *dialog), MetaOpResult_Succeed);
            dialog->RebuildChildOwnerMap();
            CacheDialog(name, dialog);
        }
    }
    void TearDown() override {
        DlgPreload::SetPackageHooks({});
        DlgPreload::SetSink(nullptr);
        PreloadPackage::SetHooks(PreloadPackage::Hooks());
        PreloadPackage::RuntimeDataDialog::ResetRecentNodes();
        DlgRuntimeFixture::TearDown();
        mpLocation.reset();
    }

    std::unique_ptr<handle_test::MemoryLocation> mpLocation;
};

TEST_F(LuaDialogTreePreloadTest, WhatEachRequestLoads) {
    const std::string talkName = std::to_string(Symbol("talk.dlog").GetCRC());
    struct Case {
        const char* mCall;
        std::vector<std::string> mLoads;
    } cases[] = {
        // Start time 0, look-ahead 10, batch 0, queued: the dialog and its package are loaded,
        // so it runs at once; s20 lies past the look-ahead.
        {"DlgPreload('talk', 'start')", {"s0@0/-1/-1/0/0", "s5@5/-1/-1/0/0"}},
        // The seven-argument form: start time 1.5, look-ahead 4, batch 2, immediate.
        {"DlgPreload('talk', 'dlg_id: 17', 1.5, 4, 2, true, true)", {"ask@1.5/-1/0/2/1"}},
        // A look-ahead of 0 has no limit.
        {"DlgPreload('talk', 'start', 0, 0, 3)", {"s0@0/-1/-1/3/0", "s5@5/-1/-1/3/0", "s20@20/-1/-1/3/0"}},
        // A choice is not a node; without the whole-dialog setting nothing is loaded.
        {"DlgPreload('talk', 'yes', 0, 10, 0, false, true)", {}},
        {"DlgPreload('talk', 'nothing')", {}},
        {"DlgPreloadAll('talk', true)",
         {"s0@0/-1/0/0/1", "s5@0/-1/0/0/1", "s20@0/-1/0/0/1", "ask@0/-1/0/0/1"}},
        {"DlgPreloadAll('talk')", {"s0@0/-1/-1/0/0", "s5@0/-1/-1/0/0", "s20@0/-1/-1/0/0", "ask@0/-1/-1/0/0"}},
        // Both requests run; the package queues the node once.
        {"DlgPreload('talk', 'start') DlgPreload('talk', 'start')", {"s0@0/-1/-1/0/0", "s5@5/-1/-1/0/0"}},
        // No package, no dialog: nothing.
        {"DlgPreload('plain', 'start', 0, 10, 0, false, true) DlgPreloadAll('plain')", {}},
        {"DlgPreload('missing', 'start') DlgPreloadAll('missing', true) DlgPreload()", {}},
    };
    for (const Case& c : cases) {
        gLoads.clear();
        PreloadPackage::RuntimeDataDialog::ResetRecentNodes();
        EXPECT_TRUE(RunText(c.mCall).empty()) << c.mCall;
        EXPECT_EQ(gLoads, c.mLoads) << c.mCall;
    }
    // The whole dialog's loads go in a batch named after the dialog's name hash.
    gLoads.clear();
    RunText("DlgPreloadAll('talk', true)");
    EXPECT_EQ(gLastBatch, Symbol(talkName.c_str()));
    // Without package hooks no dialog has a package.
    DlgPreload::SetPackageHooks({});
    gLoads.clear();
    RunText("DlgPreload('talk', 'start', 0, 10, 0, false, true) DlgPreloadAll('talk', true)");
    EXPECT_TRUE(gLoads.empty());
}

// A Start node reports itself as it runs: what the dialog needs within the node's start offset,
// with end times (the scene's settings), once however often the node steps.
TEST_F(LuaDialogTreePreloadTest, AStartingNodeLoadsWhatItNeedsWithinItsStartOffset) {
    DlgSystem::Enable20System(true);
    DlgManager::Create();
    DlgManager* manager = DlgManager::GetGlobal();
    ASSERT_NE(manager, nullptr);
    Handle<Dlg> talk(Symbol("talk.dlog"));
    Dlg* dialog = talk.GetObject();
    ASSERT_NE(dialog, nullptr);
    DlgNode* start = dialog->FindNode(DlgObjID(kStartNode));
    ASSERT_NE(start, nullptr);
    start->mDlgObjectProps.GetProps(DlgObjectProps::kUserProps)
        ->SetKeyValue(Symbol(DlgNodeInstance::kStartOffsetKey), 6.0f);
    PropertySet state;
    Ptr<DlgContext> context(new DlgContext(talk, DlgContext::eMode_Execute, nullptr, &state));
    EXPECT_GT(manager->Run(context, DlgObjID(kStartNode), false), 0);
    manager->Update();
    manager->Update();
    EXPECT_EQ(gLoads, std::vector<std::string>({"s0@0/1/0/0/0", "s5@5/6/0/0/0"}));
    DlgManager::Destroy();
    DlgSystem::ResetCachedVersionForTesting();
}

} // namespace lua_dialog_tree_preload_test
