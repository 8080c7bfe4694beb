// The desktop platform object's own answers: fatal errors (the texts, both messages and exit
// code 1, in a death test), web pages opened only for http and https addresses, the restart
// request, and the answers of a machine without controllers or store clients.
#include "PlatformPCTestSupport.h"

#include "GameEngine/Application/Window/GameWindow_Headless.h"
#include "Input/InputCodes.h"

namespace {

using namespace platform_test;

class Platform_PCTest : public PlatformPCFixture {
protected:
    void SetUp() override {
        PlatformPCFixture::SetUp();
        MakePlatform();
    }
};

TEST_F(Platform_PCTest, FatalErrorTexts) {
    // Kinds 1 to 3 have texts of their own, and other numbers are appended to the general text.
    // The lowest int32_t is written as a subtraction because 2147483648 does not fit an int before
    // the minus sign is applied.
    const std::pair<int32_t, const char*> cases[] = {
        {1, "Could not initialize Direct3D.\nMake sure you have current video drivers and\nclose any other "
            "applications that might be running.\nYou will need a video card that supports at least pixel "
            "shader version 1.2.\n"},
        {2, "Could not initialize Audio Hardware.\nMake sure you have current audio drivers and\nclose any "
            "other "
            "applications that might be running.\n"},
        {3, "Could not load game data!\nMake sure you are running the application from the\ndirectory it was "
            "installed to.\n"},
        {0, "Unknown error has occured: 0"},
        {7, "Unknown error has occured: 7"},
        {-2147483647 - 1, "Unknown error has occured: -2147483648"},
    };
    for (const auto& [kind, text] : cases) {
        EXPECT_EQ(Platform_PC::GetFatalErrorText(kind), text) << kind;
    }
}

// No fixture: the dying child ends without tearing anything down, so it makes no scratch folder.
TEST(Platform_PCFatalError, ShowsBothMessagesAndEndsWithCodeOne) {
    // In this style the child process starts the test program afresh and runs this test from its
    // beginning, instead of continuing from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PlatformMessageBox_Headless messageBox;
    PlatformServices services;
    services.mpMessageBox = &messageBox;
    Platform_PC platform(services, Platform_PC::Options());
    // The call runs only in the child, and the expected text is a regular expression searched for
    // in the child's standard error. The first message carries the text for kind 7 and the second
    // follows it directly, so their order is checked too.
    EXPECT_EXIT(
        platform.PlatformFatalError(7), ::testing::ExitedWithCode(1),
        "Error: Unknown error has occured: 7\nError: Unfortunately, this error cannot be recovered.\n");
}

TEST_F(Platform_PCTest, OnlyWebAddressesAreOpened) {
    const std::pair<const char*, bool> cases[] = {
        {"http://example.com/", true},
        {"https://example.com/page?q=1", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"https://x/$(touch pwned);`id`", true}, // passed on as one argument, never to a shell
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com", false},
        {"mailto:someone@example.com", false},
        {"/usr/bin/xterm", false},
        {"-x http://example.com", false},
        {" http://example.com", false},
        {"httpx://example.com", false},
        {"http:/example.com", false},
        {"", false},
    };
    std::vector<std::string> expected;
    for (const auto& [url, opened] : cases) {
        EXPECT_EQ(Platform_PC::IsOpenableUrl(String(url)), opened) << url;
        // Refused addresses are passed to OpenURL as well, so one that got through would show up
        // as an extra entry in the final comparison.
        mpPlatform->OpenURL(String(url));
        if (opened) {
            expected.emplace_back(url);
        }
    }
    EXPECT_EQ(mOpener.GetOpened(), expected);
}

TEST_F(Platform_PCTest, HardwareResetRequestsARestart) {
    // The flag belongs to GameEngine and not to the platform, so it is checked first to show that
    // the request below is what sets it.
    EXPECT_FALSE(GameEngine::IsRestartRequested());
    mpPlatform->RequestHardwareReset();
    EXPECT_TRUE(GameEngine::IsRestartRequested());
}

// A key is down while the game window holds the virtual key of its input code down.
TEST_F(Platform_PCTest, AKeyIsDownWhileTheGameWindowHoldsItDown) {
    const int32_t code = InputCodeFromVirtualKey(0x41);
    ASSERT_NE(code, 0);
    EXPECT_FALSE(mpPlatform->IsKeyDown(code)) << "no window";
    // The platform was made earlier and is never handed this window, so it has to find the current
    // one when asked. The cast is unchecked and relies on Create giving a headless window in this
    // program.
    auto* window = static_cast<GameWindow_Headless*>(GameWindow::Create());
    EXPECT_FALSE(mpPlatform->IsKeyDown(code));
    window->SetKeyDownNow(0x41, true);
    EXPECT_TRUE(mpPlatform->IsKeyDown(code));
    // A second key stays up while the first is held, which rules out an answer that only says
    // whether some key is down.
    EXPECT_FALSE(mpPlatform->IsKeyDown(InputCodeFromVirtualKey(0x42)));
    window->SetKeyDownNow(0x41, false);
    EXPECT_FALSE(mpPlatform->IsKeyDown(code));
    // The window is reached through static calls, so it is released here and not left for a later
    // test to find.
    GameWindow::Release();
}

TEST_F(Platform_PCTest, AnswersOfAMachineWithoutControllersOrStoreClients) {
    EXPECT_FALSE(mpPlatform->IsRunningFromPack());
    EXPECT_FALSE(mpPlatform->HasController());
    // 519 is accepted below, which pins the start of the refused events at 520.
    EXPECT_FALSE(mpPlatform->SupportsInputEvent(520));
    EXPECT_FALSE(mpPlatform->SupportsInputEvent(521));
    EXPECT_TRUE(mpPlatform->SupportsInputEvent(519));
    EXPECT_TRUE(mpPlatform->SupportsInputEvent(1));
    EXPECT_FALSE(mpPlatform->IsKeyDown(65));
    EXPECT_EQ(mpPlatform->GetVibrationAxisCount(), 0);
    // There is no motor to drive and no result to compare; the call just has to return.
    mpPlatform->SetVibration(1.0f, 1.0f);
    EXPECT_TRUE(mpPlatform->CheckGameAccess());
    EXPECT_TRUE(mpPlatform->GetUserID().empty());
    EXPECT_FALSE(mpPlatform->UnlockAchievement(String("FirstChapter")));
    // The starting value 3 shows that a failed read leaves the caller's variable alone.
    int32_t stat = 3;
    EXPECT_FALSE(mpPlatform->GetStatInt(String("Deaths"), stat));
    EXPECT_EQ(stat, 3);
    mpPlatform->StartExternalPlatforms();
    EXPECT_FALSE(mpPlatform->IsConnectedToInternet());
    EXPECT_EQ(mpPlatform->GetFreeDiskSpace(), 0u);
}

} // namespace
