// The dialog interface hooks: which setters replace and which add, the order of the calls, the
// id passed, and the release of every ring and the test reference with the script state.
#include "GameEngine/LegacyDialog/DialogUI.h"
#include "Core/Delegate/FunctionImpl.h"
#include "GameEngine/Script/ScriptManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Registers two recording functions on the shared DialogUI object and judges its callbacks by what
// gets recorded. A recorded pair holds the function's number, 1 or 2, and the id it received, so
// one comparison checks which functions ran, in what order and with what id. The record and the
// DialogUI object both outlive a single test, so the fixture empties them before each one.
std::vector<std::pair<int, int32_t>>& Calls() {
    static std::vector<std::pair<int, int32_t>> sCalls;
    return sCalls;
}

void First(int32_t id) {
    Calls().emplace_back(1, id);
}

void Second(int32_t id) {
    Calls().emplace_back(2, id);
}

std::unique_ptr<FunctionBase> Delegate(void (*function)(int32_t)) {
    return std::unique_ptr<FunctionBase>(new FunctionImpl<void(int32_t)>(function));
}

class DialogUITest : public ::testing::Test {
protected:
    void SetUp() override {
        DialogUI::Get().ClearCallbacks();
        Calls().clear();
    }
    void TearDown() override { DialogUI::Get().ClearCallbacks(); }
};

TEST_F(DialogUITest, ChoiceAndDialogSettersReplaceTheOthersAdd) {
    DialogUI& ui = DialogUI::Get();
    for (int32_t event = 0; event < DialogUI::eEvent_Count; ++event) {
        SCOPED_TRACE(event);
        Calls().clear();
        const auto kind = static_cast<DialogUI::Event>(event);
        ASSERT_TRUE(ui.SetCallback(kind, Delegate(&First)));
        ASSERT_TRUE(ui.SetCallback(kind, Delegate(&Second)));
        // Relies on the enumerator order: events up to eEvent_DlgEnd keep only the latest
        // callback, later ones keep both.
        const bool replaces = event <= DialogUI::eEvent_DlgEnd;
        EXPECT_EQ(ui.CountCallbacks(kind), replaces ? 1 : 2);
        EXPECT_EQ(ui.Notify(kind, 40 + event), replaces ? 1 : 2);
        const std::vector<std::pair<int, int32_t>> expected =
            replaces ? std::vector<std::pair<int, int32_t>>{{2, 40 + event}}
                     : std::vector<std::pair<int, int32_t>>{{1, 40 + event}, {2, 40 + event}};
        EXPECT_EQ(Calls(), expected);
    }
    // The same function twice is called twice.
    Calls().clear();
    // The loop left First and Second on this event, so another First makes three calls; dropping
    // duplicates would give 2.
    ui.SetCallback(DialogUI::eEvent_BranchEnd, Delegate(&First));
    EXPECT_EQ(ui.Notify(DialogUI::eEvent_BranchEnd, 3), 3);
    DialogUI::NotifyNewChoice(8);
    EXPECT_EQ(Calls().back(), std::make_pair(2, 8));
}

TEST_F(DialogUITest, ReleasingTheStateEmptiesEveryRing) {
    DialogUI& ui = DialogUI::Get();
    for (int32_t event = 0; event < DialogUI::eEvent_Count; ++event) {
        ui.SetCallback(static_cast<DialogUI::Event>(event), Delegate(&First));
    }
    // Without a script state there is nothing to refer to.
    ui.SetTestCallback(String("DialogTest"));
    EXPECT_EQ(ui.GetTestCallbackRef(), 0);
    ScriptManager::Shutdown();
    for (int32_t event = 0; event < DialogUI::eEvent_Count; ++event) {
        EXPECT_EQ(ui.CountCallbacks(static_cast<DialogUI::Event>(event)), 0) << event;
        EXPECT_EQ(ui.Notify(static_cast<DialogUI::Event>(event), 1), 0);
    }
    // First was set on every event but not notified before the shutdown, so a record here would
    // come from a callback that survived it.
    EXPECT_TRUE(Calls().empty());
    // eEvent_Count is one past the last event: notifying it calls nothing and setting it is
    // refused.
    EXPECT_EQ(ui.Notify(DialogUI::eEvent_Count, 1), 0);
    EXPECT_FALSE(ui.SetCallback(DialogUI::eEvent_Count, Delegate(&First)));
}

} // namespace
