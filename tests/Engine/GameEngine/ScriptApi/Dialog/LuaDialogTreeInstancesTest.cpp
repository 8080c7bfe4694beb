// The functions that reach into a running instance's current node, over a dialog waiting in a
// Wait node: no controller and nothing to deal there, and nil or nothing for ids that run
// nothing or without a manager.
#include "Engine/GameEngine/Dialog/Runtime/DlgRuntimeTestSupport.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"

#include <gtest/gtest.h>

#include <string>

namespace lua_dialog_tree_instances_test {

using dlg_test::AddNode;
using script_test::RunText;
using script_test::Value;

class LuaDialogTreeInstancesTest : public dlg_runtime_test::DlgRuntimeFixture {
protected:
    void SetUp() override {
        DlgRuntimeFixture::SetUp();
        DlgSystem::Enable20System(true);
        DlgManager::Create();
        auto* dialog = new Dlg();
        dialog->mName = "wait.dlog";
        AddNode<DlgNodeStart>(*dialog, 0x10, "start", 0, 0x11, true);
        AddNode<DlgNodeWait>(*dialog, 0x11, "wait", 0x10, 0)->AddCondition(new DlgConditionInput());
        CacheDialog("wait.dlog", dialog);
    }
    void TearDown() override {
        DlgManager::Destroy();
        DlgSystem::ResetCachedVersionForTesting();
        DlgRuntimeFixture::TearDown();
    }
};

TEST_F(LuaDialogTreeInstancesTest, ANodeWithoutAControllerOrElements) {
    const std::string id = Value("return DlgRun('wait', 'start')");
    ASSERT_NE(id, "-1");
    DlgManager::GetGlobal()->Update();
    ASSERT_TRUE(DlgManager::GetGlobal()->FindInstance(std::stoi(id))->GetCurrent());
    EXPECT_EQ(Value("return tostring(DlgGetCurPlaybackController(" + id + "))"), "nil");
    EXPECT_TRUE(RunText("DlgResetSequenceNodeElements(" + id + ")").empty());
    EXPECT_EQ(Value("return tostring(DlgIsRunning(" + id + "))"), "true");
    EXPECT_EQ(Value("return tostring(DlgGetCurPlaybackController(99))"), "nil");
    DlgManager::Destroy();
    EXPECT_EQ(Value("return tostring(DlgGetCurPlaybackController(" + id + "))"), "nil");
    EXPECT_TRUE(RunText("DlgResetSequenceNodeElements(" + id + ")").empty());
}

} // namespace lua_dialog_tree_instances_test
