// The dialog-tree preload functions over a stand-in package that records what it is asked:
// the settings each call hands on (defaults and the seven-argument form), a start named by a
// child preloading nothing, the whole dialog when no node has the dialog's name, a dialog
// without a package, and two requests both running.
#include "Engine/GameEngine/Dialog/Runtime/DlgRuntimeTestSupport.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstance.h"
#include "Meta/PropertySets/PropertySet.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace lua_dialog_tree_preload_test {

using dlg_test::AddChild;
using dlg_test::AddNode;
using script_test::RunText;

std::vector<std::string> gCalls;
HandleBase gPackage;

HandleBase PackageOf(Dlg& dialog) {
    return dialog.mName == String("talk.dlog") ? gPackage : HandleBase();
}

std::string Describe(const DlgPreload::Settings& s) {
    std::ostringstream out;
    out << s.mStartTime << "/" << s.mLookAhead << "/" << s.mBatch << "/" << s.mbExtra << "/" << s.mbImmediate
        << "/" << s.mbWholeDialog;
    return out.str();
}

void FromNode(const HandleBase& package, const DlgObjID& node, const DlgPreload::Settings& settings) {
    EXPECT_TRUE(package.Equals(gPackage));
    gCalls.push_back("node " + std::to_string(node.GetValue()) + " " + Describe(settings));
}

void All(const HandleBase&, const String& batchName, const DlgPreload::Settings& settings) {
    gCalls.push_back(std::string("all ") + batchName.c_str() + " " + Describe(settings));
}

class LuaDialogTreePreloadTest : public dlg_runtime_test::DlgRuntimeFixture {
protected:
    void SetUp() override {
        DlgRuntimeFixture::SetUp();
        gCalls.clear();
        gPackage = CacheLoaded("talk_package.prop", new PropertySet());
        DlgPreload::PackageHooks hooks;
        hooks.mpGetPackage = &PackageOf;
        hooks.mpPreloadFromNode = &FromNode;
        hooks.mpPreloadAll = &All;
        DlgPreload::SetPackageHooks(hooks);
        for (const char* name : {"talk.dlog", "plain.dlog"}) {
            auto* dialog = new Dlg();
            dialog->mName = name;
            AddNode<DlgNodeStart>(*dialog, 0x10, "start", 0, 0x11, true);
            auto* choices = AddNode<DlgNodeChoices>(*dialog, 0x11, "ask", 0x10, 0);
            AddChild<DlgChoice>(choices->mChoices, 0x20, "yes", 0, 0x11);
            dialog->RebuildChildOwnerMap();
            CacheDialog(name, dialog);
        }
    }
    void TearDown() override {
        DlgPreload::SetPackageHooks({});
        gPackage = HandleBase();
        DlgRuntimeFixture::TearDown();
    }
};

TEST_F(LuaDialogTreePreloadTest, WhatEachRequestHandsOn) {
    const std::string talkName = std::to_string(Symbol("talk.dlog").GetCRC());
    struct Case {
        const char* mCall;
        std::vector<std::string> mCalls;
    } cases[] = {
        {"DlgPreload('talk', 'start')", {"node 16 0/10/0/0/0/0"}},
        {"DlgPreload('talk', 'dlg_id: 17', 1.5, 4, 2, true, true)", {"node 17 1.5/4/2/1/1/0"}},
        {"DlgPreload('talk', 'start', 0, 0, 3)", {"node 16 0/0/3/0/0/0"}},
        // A choice is not a node; without the whole-dialog setting nothing is loaded.
        {"DlgPreload('talk', 'yes', 0, 10, 0, false, true)", {}},
        {"DlgPreload('talk', 'nothing')", {}},
        {"DlgPreloadAll('talk', true)", {"all " + talkName + " 0/10/0/0/1/1"}},
        {"DlgPreloadAll('talk')", {"all " + talkName + " 0/10/0/0/0/1"}},
        {"DlgPreload('talk', 'start') DlgPreload('talk', 'start')",
         {"node 16 0/10/0/0/0/0", "node 16 0/10/0/0/0/0"}},
        // No package, no dialog: nothing.
        {"DlgPreload('plain', 'start', 0, 10, 0, false, true) DlgPreloadAll('plain')", {}},
        {"DlgPreload('missing', 'start') DlgPreloadAll('missing', true) DlgPreload()", {}},
    };
    for (const Case& c : cases) {
        gCalls.clear();
        EXPECT_TRUE(RunText(c.mCall).empty()) << c.mCall;
        EXPECT_EQ(gCalls, c.mCalls) << c.mCall;
    }
    // Without package hooks no dialog has a package.
    DlgPreload::SetPackageHooks({});
    gCalls.clear();
    RunText("DlgPreload('talk', 'start', 0, 10, 0, false, true) DlgPreloadAll('talk', true)");
    EXPECT_TRUE(gCalls.empty());
}

} // namespace lua_dialog_tree_preload_test
