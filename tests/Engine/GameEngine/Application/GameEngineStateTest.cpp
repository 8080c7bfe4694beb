// The state a restart keeps: the reset code and its eight script bits, the build-information
// list with its limits, the game name; the program's identity (version, branch, module path);
// and the script functions over them.
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "GameEngine/Application/GameEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace game_engine_state_test {

// Every test starts from the reset process state, because the reset code, the build list and the
// game name belong to the process and would otherwise carry over from whichever test ran before.
class GameEngineStateTest : public ::testing::Test {
protected:
    void SetUp() override { GameEngine::ResetProcessStateForTests(); }
    void TearDown() override {
        GameEngine::ResetProcessStateForTests();
        GameEngine::SetRestartRequested(false);
    }
};

// The reason sits in the low bits and script bit n at bit 8 + n, so index 7 appears as 1 << 15.
// With false the new reason is or-ed in, 0x10 | 0x20 = 0x30; with true it replaces the old one,
// leaving 0x20.
TEST_F(GameEngineStateTest, ResetReasonReplacesOnlyTheReasonBits) {
    EXPECT_EQ(GameEngine::GetResetCode(), 0x10u) << "a new process is a cold start";
    GameEngine::SetResetUserBit(7, true);
    GameEngine::SetResetReason(0x20, false);
    EXPECT_EQ(GameEngine::GetResetCode(), 0x30u | 1u << 15);
    GameEngine::SetResetReason(0x20, true);
    EXPECT_EQ(GameEngine::GetResetCode(), 0x20u | 1u << 15) << "replace keeps the script bits";
}

TEST_F(GameEngineStateTest, UserBitsOutsideZeroToSevenChangeAndReadNothing) {
    struct Row {
        uint32_t mIndex;
        bool mbAccepted;
    };
    // 7 and 8 are the two sides of the limit. 0xFFFFFFFF is the index that would wrap to bit 7 if
    // 8 were added before the range check.
    const Row rows[] = {{0, true}, {7, true}, {8, false}, {31, false}, {0xFFFFFFFFu, false}};
    for (const Row& row : rows) {
        GameEngine::ResetProcessStateForTests();
        GameEngine::SetResetUserBit(row.mIndex, true);
        EXPECT_EQ(GameEngine::GetResetUserBit(row.mIndex), row.mbAccepted) << row.mIndex;
        // Comparing the whole code, not just the queried bit, also catches a refused index that
        // changes some other bit.
        EXPECT_EQ(GameEngine::GetResetCode() != 0x10u, row.mbAccepted) << row.mIndex;
        GameEngine::SetResetUserBit(row.mIndex, false);
        EXPECT_EQ(GameEngine::GetResetCode(), 0x10u) << row.mIndex;
    }
}

TEST_F(GameEngineStateTest, BuildVersionInfoRefusesEmptyDuplicateAndOverflowingTexts) {
    EXPECT_FALSE(GameEngine::AddBuildVersionInfo(""));
    EXPECT_FALSE(GameEngine::AddBuildVersionInfo(nullptr));
    EXPECT_TRUE(GameEngine::AddBuildVersionInfo("alpha"));
    EXPECT_FALSE(GameEngine::AddBuildVersionInfo("alpha"));
    EXPECT_TRUE(GameEngine::AddBuildVersionInfo("Alpha")) << "compared byte-wise";
    // Stops the test here if an entry is missing, since the next line indexes the list.
    ASSERT_EQ(GameEngine::GetBuildVersionInfo().size(), 2u);
    EXPECT_STREQ(GameEngine::GetBuildVersionInfo()[1], "Alpha");

    // The pool: 1024 bytes with terminators. 1024 - 12 used leaves 1012: a text of 1011 fits,
    // one of 1012 does not.
    GameEngine::ResetProcessStateForTests();
    ASSERT_TRUE(GameEngine::AddBuildVersionInfo("0123456789a"));
    // A refused text must use no pool space: the 1011-character text after it needs all 1012 bytes
    // that are left, its terminator included.
    EXPECT_FALSE(GameEngine::AddBuildVersionInfo(std::string(1012, 'x').c_str()));
    EXPECT_TRUE(GameEngine::AddBuildVersionInfo(std::string(1011, 'x').c_str()));
    EXPECT_FALSE(GameEngine::AddBuildVersionInfo("y")) << "the pool is full";

    // At most 64 entries.
    GameEngine::ResetProcessStateForTests();
    // The texts "0" to "63" take 10 * 2 + 54 * 3 = 182 bytes with terminators, far below the
    // pool's size, so the refusal of "64" can only come from the entry limit.
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(GameEngine::AddBuildVersionInfo(std::to_string(i).c_str()));
    }
    EXPECT_FALSE(GameEngine::AddBuildVersionInfo("64"));
    EXPECT_EQ(GameEngine::GetBuildVersionInfo().size(), 64u);
    EXPECT_STREQ(GameEngine::GetBuildVersionInfo()[63], "63");
}

// No version information on this platform; the module is the executable the system names,
// whatever path the program stored.
TEST_F(GameEngineStateTest, IdentityIsTheDefaultVersionAndBranchAndTheRunningExecutable) {
    EXPECT_STREQ(GameEngine::GetVersionString().c_str(), "1.0.0.3");
    EXPECT_STREQ(GameEngine::GetBuildBranch().c_str(), "default");
    // Kept as a copy so that the stored path can be put back at the end for later tests in the
    // same process.
    const std::string saved = GameEngine::GetExecutablePath();
    GameEngine::SetExecutablePath("/opt/elsewhere/engine");
    const std::string running = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(std::string(GameEngine::GetModulePath().c_str()), running);
    GameEngine::SetExecutablePath(saved.c_str());
}

TEST_F(GameEngineStateTest, GameNameIsCutAt511Bytes) {
    GameEngine::SetGameName(std::string(600, 'n').c_str());
    EXPECT_EQ(std::string(GameEngine::GetGameName()), std::string(511, 'n'));
    GameEngine::SetGameName("Short");
    EXPECT_STREQ(GameEngine::GetGameName(), "Short");
    // Null replaces the previous name with an empty one; "Short" does not stay.
    GameEngine::SetGameName(nullptr);
    EXPECT_STREQ(GameEngine::GetGameName(), "");
}

class GameEngineScriptFunctionsTest : public script_test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        GameEngine::ResetProcessStateForTests();
        ScriptManager::Initialize(false, false);
    }
    void TearDown() override {
        GameEngine::ResetProcessStateForTests();
        // The ResetEngine test leaves a restart request behind, so it is withdrawn here before
        // another test can see it.
        GameEngine::SetRestartRequested(false);
        ScriptFixture::TearDown();
    }
};

// ResetEngine replaces the cold-start reason 0x10 with 0x20 and keeps the script bits: with bit 2
// set the code is 0x420. Scripts get only the reason, shifted down by four bits, so they read 1
// before and 2 after, without the user bit.
TEST_F(GameEngineScriptFunctionsTest, ResetEngineRequestsARestartAndMarksTheCode) {
    EXPECT_EQ(script_test::Value("return GetResetCode()"), "1");
    EXPECT_EQ(script_test::Value("return GetNeedResetEngine()"), "false");
    script_test::RunText("SetResetUserBit(2, true) ResetEngine()");
    EXPECT_TRUE(GameEngine::IsRestartRequested());
    EXPECT_EQ(script_test::Value("return GetResetCode()"), "2");
    EXPECT_EQ(script_test::Value("return GetResetUserBit(2)"), "true");
    EXPECT_EQ(GameEngine::GetResetCode(), 0x20u | 1u << 10);
}

TEST_F(GameEngineScriptFunctionsTest, UserBitArgumentsOutOfRangeDoNothing) {
    const char* const lines[] = {"SetResetUserBit(8, true)", "SetResetUserBit(-1, true)",
                                 "SetResetUserBit('x', true)", "SetResetUserBit(nil, true)"};
    // The code is not reset between lines, so each check relies on the earlier calls having
    // changed nothing. An argument that is no number must not be taken as index 0, which would
    // give 0x110.
    for (const char* line : lines) {
        script_test::RunText(line);
        EXPECT_EQ(GameEngine::GetResetCode(), 0x10u) << line;
    }
    EXPECT_EQ(script_test::Value("return GetResetUserBit(8)"), "false");
}

TEST_F(GameEngineScriptFunctionsTest, BuildVersionLinesGoInOnceAndComeBackInOrder) {
    // The phrase occurs twice so that the read-back below shows both occurrences replaced by 101*,
    // not just the first.
    script_test::RunText(
        R"(GameEngine_AddBuildVersionInfo("v: episode_number not specified, episode_number not specified"))");
    script_test::RunText(
        R"(GameEngine_AddBuildVersionInfo("second") GameEngine_AddBuildVersionInfo("second"))");
    // An empty text and a missing argument are both ignored without a script error, so the five
    // calls leave two entries.
    script_test::RunText(R"(GameEngine_AddBuildVersionInfo("") GameEngine_AddBuildVersionInfo())");
    EXPECT_EQ(script_test::RunText("local t = GameEngine_GetBuildVersionInfo() return #t, t[1], t[2]"),
              (std::vector<std::string>{"2", "v: 101*, 101*", "second"}));
}

TEST_F(GameEngineScriptFunctionsTest, GameSetNameAndCommandLineQuery) {
    script_test::RunText(R"(GameSetName("Scripted"))");
    EXPECT_STREQ(GameEngine::GetGameName(), "Scripted");
    EXPECT_EQ(script_test::Value("return IsRunningFromCommandLine()"), "false");
}

} // namespace game_engine_state_test
