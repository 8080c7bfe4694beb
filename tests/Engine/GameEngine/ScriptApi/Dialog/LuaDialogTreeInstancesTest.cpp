// The functions that reach into a running instance's current node, over a dialog waiting in a
// Wait node: no controller and nothing to deal there, and nil or nothing for ids that run
// nothing or without a manager; and over a dialog waiting inside a Conditional's case, whose
// case instances only the Conditional's reset makes anew.
#include "Engine/GameEngine/Dialog/Runtime/DlgRuntimeTestSupport.h"
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Dialog/Model/DlgNodeKinds.h"
#include "GameEngine/Dialog/Model/DlgSystem.h"
#include "GameEngine/Dialog/Runtime/DlgManager.h"
#include "GameEngine/Dialog/Runtime/DlgNodeInstanceOrganizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lua_dialog_tree_instances_test {

using dlg_test::AddChild;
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

        // start -> Conditional; each case's chain waits for input, so the Conditional stays the
        // instance's current node.
        auto* cases = new Dlg();
        cases->mName = "cases.dlog";
        AddNode<DlgNodeStart>(*cases, 0x20, "start", 0, 0x21, true);
        auto* conditional = AddNode<DlgNodeConditional>(*cases, 0x21, "choose", 0x20, 0);
        AddChild<DlgConditionalCase>(conditional->mCases, 0x30, "first", 0x31, 0x21);
        AddNode<DlgNodeWait>(*cases, 0x31, "hold", 0, 0)->AddCondition(new DlgConditionInput());
        AddChild<DlgConditionalCase>(conditional->mCases, 0x40, "second", 0x41, 0x21);
        AddNode<DlgNodeWait>(*cases, 0x41, "hold too", 0, 0)->AddCondition(new DlgConditionInput());
        cases->RebuildChildOwnerMap();
        CacheDialog("cases.dlog", cases);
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

// The case instances of the running Conditional, in case order. Held, so that a fresh instance
// can never take the address of one it replaced.
std::vector<Ptr<DlgConditionalCaseInstance>> CaseInstances(int32_t id) {
    std::vector<Ptr<DlgConditionalCaseInstance>> out;
    Ptr<DlgInstance> instance = DlgManager::GetGlobal()->FindInstance(id);
    auto* conditional =
        instance ? dynamic_cast<DlgNodeInstanceConditional*>(instance->GetCurrent().Get()) : nullptr;
    if (conditional != nullptr) {
        for (const auto& [caseID, caseInstance] : conditional->mCaseInstances) {
            out.push_back(caseInstance);
        }
    }
    return out;
}

TEST_F(LuaDialogTreeInstancesTest, OnlyTheConditionalsResetMakesItsCasesAnew) {
    const std::string id = Value("return DlgRun('cases', 'start')");
    ASSERT_NE(id, "-1");
    DlgManager::GetGlobal()->Update();
    const std::vector<Ptr<DlgConditionalCaseInstance>> before = CaseInstances(std::stoi(id));
    ASSERT_EQ(before.size(), 2u);
    // The Sequence reset, and the Conditional reset of ids that run nothing or run no
    // Conditional, leave the cases alone.
    const std::string waitID = Value("return DlgRun('wait', 'start')");
    DlgManager::GetGlobal()->Update();
    EXPECT_TRUE(RunText("DlgResetSequenceNodeElements(" + id + ") DlgResetConditionNodeElements(" + waitID +
                        ") DlgResetConditionNodeElements(99) DlgResetConditionNodeElements()")
                    .empty());
    const std::vector<Ptr<DlgConditionalCaseInstance>> kept = CaseInstances(std::stoi(id));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].Get(), before[0].Get());
    EXPECT_EQ(kept[1].Get(), before[1].Get());
    // The id may come as text; every case gets a fresh instance and the dialog runs on.
    EXPECT_TRUE(RunText("DlgResetConditionNodeElements('" + id + "')").empty());
    const std::vector<Ptr<DlgConditionalCaseInstance>> after = CaseInstances(std::stoi(id));
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NE(after[0].Get(), before[0].Get());
    EXPECT_NE(after[1].Get(), before[1].Get());
    EXPECT_EQ(Value("return tostring(DlgIsRunning(" + id + "))"), "true");
}

} // namespace lua_dialog_tree_instances_test
