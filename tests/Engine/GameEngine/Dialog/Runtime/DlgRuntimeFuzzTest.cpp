// The dialog-runtime fuzz target's corpus, and mutations of it, replayed through the target's
// check: each dialog that reads runs from its Start nodes for 50 manager updates and ends.
#include "Engine/GameEngine/Dialog/Model/DlgTestSupport.h"
#include "GameEngine/Dialog/DlgRuntimeFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class DlgRuntimeFuzzTest : public dlg_test::DlgFixture {};

TEST_F(DlgRuntimeFuzzTest, CorpusAndMutationsRunAndEnd) {
    DlgRuntimeFuzz::World world;
    auto check = [&world](const uint8_t* data, size_t size) {
        return DlgRuntimeFuzz::CheckInWorld(world, data, size);
    };
    test::ReplayFuzzCorpus("DlgRuntime", check);
    test::ReplayMutatedFuzzCorpus("DlgRuntime", 0x2024, 40, check);
}

// The seed looping_instant_chain with one byte changed, so that one more node of its looping
// chain looks ahead without a limit (for a Conditional node): the look-aheads then fan out
// through one another, 22 ms an update before they were bounded. However far they would reach,
// each update makes no more node instances in them than the bound of the dialog's size.
TEST_F(DlgRuntimeFuzzTest, TheLookAheadsOfEachUpdateStayWithinTheDialogsBound) {
    const char* kName = "looping_chain_another_unlimited_look_ahead";
    std::string input;
    for (const auto& [name, bytes] : test::ReadFuzzCorpus("DlgRuntime")) {
        if (name == kName) {
            input = bytes;
        }
    }
    ASSERT_FALSE(input.empty()) << kName;
    const auto* data = reinterpret_cast<const uint8_t*>(input.data());
    Dlg dialog;
    const char* failure = nullptr;
    ASSERT_EQ(DlgFuzz::ReadDialog(DlgFuzz::StreamOf(data, input.size()), dialog, failure),
              MetaOpResult_Succeed);
    int64_t starts = 0;
    for (int32_t index = 0; index < dialog.GetNumNodes(); ++index) {
        if (dynamic_cast<DlgNodeStart*>(dialog.GetNode(index)) != nullptr) {
            ++starts;
        }
    }
    ASSERT_GT(starts, 0);

    DlgRuntimeFuzz::World world;
    const uint64_t before = DlgExecutor::GetNestedNodesMade();
    EXPECT_EQ(DlgRuntimeFuzz::CheckInWorld(world, data, input.size()), nullptr);
    const uint64_t made = DlgExecutor::GetNestedNodesMade() - before;
    // Each run from a Start node: its start, then one step per update.
    const int64_t scopes = starts * (1 + DlgRuntimeFuzz::kUpdatesPerStart);
    EXPECT_LE(made, static_cast<uint64_t>(scopes * DlgExecutor::GetNestedNodeLimit(&dialog)));
}

} // namespace
