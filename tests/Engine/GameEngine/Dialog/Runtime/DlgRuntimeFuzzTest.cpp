// The dialog-runtime fuzz target's corpus, and mutations of it, replayed through the target's
// check: each dialog that reads runs from its Start nodes for 50 manager updates and ends.
#include "Engine/GameEngine/Dialog/Model/DlgTestSupport.h"
#include "GameEngine/Dialog/DlgRuntimeFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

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

} // namespace
