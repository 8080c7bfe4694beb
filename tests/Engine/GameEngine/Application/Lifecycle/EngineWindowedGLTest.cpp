// The engine program in its SDL window on an X server of the test's own (Xvfb), drawing with
// the OpenGL back end on Mesa's software rasteriser: the window the server shows fills with
// the "Background Color" preference; after the window is resized from outside, as a window
// manager would, the frames fill the new size; Alt+Enter, pressed in the window as a user does,
// toggles fullscreen during the run. The back buffer follows each change, which the last
// frame's screenshot shows: after a toggle into fullscreen it has the screen's size (without a
// window manager nothing resizes the window itself, which the frames still fill); a start in
// fullscreen shows a window of the screen's size, and after a toggle out of it the window
// resized from outside gives the back buffer its new size, as only a windowed device does
// (leaving fullscreen does not give the window an earlier size back under Xvfb, so none is
// expected). A start whose graphics device cannot be made shows its fatal-error boxes over the
// window and waits in each for Return.
//
// Skips when Xvfb cannot be started or no EGL display opens; with ENGINE_REQUIRE_GL set (CI)
// that fails instead.
#include "EngineProgramTestSupport.h"
#include "PrivateXServer.h"

#include <stb/stb_image.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace {

using namespace engine_program_test;

// The preference (0.2, 0.4, 0.8) is a gamma colour: with a lighting version it is raised to the
// power 2.2 and cleared through the back buffer's sRGB view, which stores the sRGB codes of
// (0.0290, 0.1332, 0.6121): 48, 102, 205.
constexpr uint8_t kColour[3] = {48, 102, 205};

bool RequireGL() {
    return std::getenv("ENGINE_REQUIRE_GL") != nullptr;
}

// Pixels of width x height of the window that are not the background colour (within 1);
// SIZE_MAX when the server gives no image.
size_t WrongPixels(const PrivateXServer& server, unsigned long window, int32_t width, int32_t height) {
    const std::vector<uint8_t> rgb = server.ReadRgb(window, width, height);
    if (rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3) {
        return SIZE_MAX;
    }
    size_t wrong = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        wrong += (std::abs(rgb[i] - kColour[0]) > 2 || std::abs(rgb[i + 1] - kColour[1]) > 2 ||
                  std::abs(rgb[i + 2] - kColour[2]) > 2)
                     ? 1
                     : 0;
    }
    return wrong;
}

// Polls every 50 ms until the condition holds or seconds pass.
template <class Condition>
bool WaitFor(double seconds, Condition condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class EngineWindowedGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        mpServer = std::make_unique<PrivateXServer>(1024, 576);
        if (!mpServer->IsUsable()) {
            if (RequireGL()) {
                FAIL() << mpServer->WhyNot();
            }
            GTEST_SKIP() << mpServer->WhyNot();
        }
    }

    // A game whose cold start sets the background colour and the window preferences, then
    // restarts so that the second start applies them.
    void WriteGame(GameFolder& game, bool windowed) {
        game.WriteDescription(ENGINE_TEST_SCRIPT_KEY);
        // Only the cold start writes them: the second start's boot script must not undo a
        // toggle pressed while it has not run yet.
        std::string boot = "if GetResetCode() == 1 then\n";
        boot += "PropertyCreate(GetPreferences(), 'Background Color', 'Color', {r = 0.2, g = 0.4, b = 0.8, a "
                "= 1})\n";
        boot += std::string("PropertyCreate(GetPreferences(), 'Windowed', 'bool', ") +
                (windowed ? "true" : "false") + ")\n";
        boot += "ResetEngine()\nend\n";
        game.WriteScript("_boot.lua", boot, ENGINE_TEST_SCRIPT_KEY);
    }

    pid_t Start(EngineProgram& program, const GameFolder& game, int frames, const fs::path& shot) {
        return program.Start({"--game", game.Path().string(), "--frames", std::to_string(frames),
                              "--screenshot", shot.string()},
                             "run",
                             {{"DISPLAY", mpServer->DisplayName().c_str()},
                              {"GALLIUM_DRIVER", "llvmpipe"},
                              {"SDL_VIDEODRIVER", "x11"},
                              {"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    }

    // Waits for a run to end; its exit code. A run takes seconds: one that has not ended after
    // three minutes is stuck, and the test fails with what its threads were doing then.
    static int WaitForEnd(pid_t child) {
        std::string stuck;
        const EngineProgram::Ending ending = EngineProgram::WaitGuarded(child, 180.0, &stuck);
        EXPECT_TRUE(ending.mbInTime) << "the run did not end; its threads were:\n" << stuck;
        return ending.mExitCode;
    }

    // The size of a screenshot, and whether every pixel is the background colour.
    static bool ReadShot(const fs::path& shot, int& width, int& height) {
        const std::string png = ReadText(shot);
        int channels = 0;
        stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                                                static_cast<int>(png.size()), &width, &height, &channels, 3);
        if (pixels == nullptr) {
            return false;
        }
        bool all = true;
        for (int i = 0; i < width * height && all; ++i) {
            const stbi_uc* pixel = pixels + i * 3;
            all = std::abs(pixel[0] - kColour[0]) <= 2 && std::abs(pixel[1] - kColour[1]) <= 2 &&
                  std::abs(pixel[2] - kColour[2]) <= 2;
        }
        stbi_image_free(pixels);
        return all;
    }

    std::unique_ptr<PrivateXServer> mpServer;
};

TEST_F(EngineWindowedGLTest, TheBackBufferFollowsAResizeAndATogglePressedIntoFullscreen) {
    EngineProgram program("windowed_gl");
    GameFolder game(program.Root() / "WindowGame");
    WriteGame(game, true);
    const fs::path shot = program.Root() / "shot.png";
    // Enough frames for the changes below to land well before the last one (frames are paced
    // by presenting).
    const pid_t child = Start(program, game, 600, shot);

    // The second start's window, filled with the background colour.
    unsigned long window = 0;
    int32_t width = 0;
    int32_t height = 0;
    const bool shown = WaitFor(60, [&] {
        window = mpServer->FindShownWindow();
        return window != 0 && mpServer->GetWindowSize(window, width, height) &&
               WrongPixels(*mpServer, window, width, height) == 0;
    });
    if (!shown) {
        kill(child, SIGTERM);
        EngineProgram::WaitGuarded(child, 30.0);
        const ProgramRun run = program.Output("run");
        if (run.mErr.find("no EGL display") != std::string::npos && !RequireGL()) {
            GTEST_SKIP() << run.mErr;
        }
        FAIL() << "no window showed the background colour\n" << run.mOut << run.mErr;
    }

    // Resized from outside: the frames fill the new size.
    mpServer->ResizeWindow(window, 640, 360);
    EXPECT_TRUE(WaitFor(30, [&] {
        int32_t w = 0;
        int32_t h = 0;
        return mpServer->GetWindowSize(window, w, h) && w == 640 && h == 360 &&
               WrongPixels(*mpServer, window, 640, 360) == 0;
    })) << "the frames after the resize do not fill the window";

    // Alt+Enter: fullscreen. Without a window manager the window keeps its size; the frames,
    // drawn at the screen's size, still fill it.
    ASSERT_TRUE(mpServer->PressAltEnter(window)) << "the server has no XTest";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(WrongPixels(*mpServer, window, 640, 360), 0u)
        << "the frames in fullscreen do not fill the window";

    const int exitCode = WaitForEnd(child);
    const ProgramRun run = program.Output("run");
    ASSERT_EQ(exitCode, 0) << run.mOut << run.mErr;
    EXPECT_NE(run.mOut.find("ran 600 frames and ended: frame limit reached"), std::string::npos) << run.mOut;
    // The last frame's back buffer has the screen's size.
    int shotWidth = 0;
    int shotHeight = 0;
    EXPECT_TRUE(ReadShot(shot, shotWidth, shotHeight)) << "the screenshot is not the background colour";
    EXPECT_EQ(shotWidth, 1024);
    EXPECT_EQ(shotHeight, 576);
}

TEST_F(EngineWindowedGLTest, AFullscreenStartCoversTheScreenAndATogglePressedOutOfItIsWindowed) {
    EngineProgram program("fullscreen_gl");
    GameFolder game(program.Root() / "FullscreenGame");
    WriteGame(game, false);
    const fs::path shot = program.Root() / "shot.png";
    const pid_t child = Start(program, game, 900, shot);

    // The second start's window has the screen's size, and its frames show the background
    // colour (read in its top left quarter: without a window manager the window keeps the
    // position it was made at, partly off the screen). The second start applies the window
    // preference in its first frames: the toggle is pressed a second after that.
    unsigned long window = 0;
    const bool shown = WaitFor(60, [&] {
        int32_t w = 0;
        int32_t h = 0;
        window = mpServer->FindShownWindow();
        return window != 0 && mpServer->GetWindowSize(window, w, h) && w == 1024 && h == 576 &&
               WrongPixels(*mpServer, window, 512, 288) == 0;
    });
    if (!shown) {
        kill(child, SIGTERM);
        EngineProgram::WaitGuarded(child, 30.0);
        const ProgramRun run = program.Output("run");
        if (run.mErr.find("no EGL display") != std::string::npos && !RequireGL()) {
            GTEST_SKIP() << run.mErr;
        }
        FAIL() << "no window of the screen's size showed\n" << run.mOut << run.mErr;
    }

    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Alt+Enter leaves fullscreen. A size given while the window still counts as fullscreen is
    // not kept, so the test lets the switch land first: the window takes its windowed size
    // back, or, where nothing resizes it, a few seconds (a hundred frames) pass. Then it is
    // resized from outside, again until it holds the size. Only a windowed device gives the
    // back buffer that size.
    ASSERT_TRUE(mpServer->PressAltEnter(window)) << "the server has no XTest";
    WaitFor(4, [&] {
        int32_t w = 0;
        int32_t h = 0;
        return mpServer->GetWindowSize(window, w, h) && (w != 1024 || h != 576);
    });
    EXPECT_TRUE(WaitFor(30, [&] {
        int32_t w = 0;
        int32_t h = 0;
        if (mpServer->GetWindowSize(window, w, h) && (w != 720 || h != 405)) {
            mpServer->ResizeWindow(window, 720, 405);
            return false;
        }
        return w == 720 && h == 405 && WrongPixels(*mpServer, window, 720, 405) == 0;
    })) << "the frames after leaving fullscreen do not fill the resized window";

    const int exitCode = WaitForEnd(child);
    const ProgramRun run = program.Output("run");
    ASSERT_EQ(exitCode, 0) << run.mOut << run.mErr;
    int shotWidth = 0;
    int shotHeight = 0;
    EXPECT_TRUE(ReadShot(shot, shotWidth, shotHeight)) << "the screenshot is not the background colour";
    EXPECT_EQ(shotWidth, 720);
    EXPECT_EQ(shotHeight, 405);
}

// A windowed run whose graphics device cannot be made (EGL finds no vendor library, and --gl
// allows no null device in its place) tells the player in boxes over the game window: each
// stays until Return is pressed in it, as a player acknowledges it, and the process only ends,
// with code 1, after the last; the standard error stream keeps the texts as well.
TEST_F(EngineWindowedGLTest, AFatalErrorOfAWindowedRunWaitsInABoxForThePlayer) {
    EngineProgram program("windowed_fatal");
    GameFolder game(program.Root() / "WindowGame");
    WriteGame(game, true);
    const fs::path noVendors = program.Root() / "no_egl_vendors";
    fs::create_directories(noVendors);
    const pid_t child = program.Start({"--game", game.Path().string(), "--gl", "--frames", "5"}, "run",
                                      {{"DISPLAY", mpServer->DisplayName().c_str()},
                                       {"SDL_VIDEODRIVER", "x11"},
                                       {"__EGL_VENDOR_LIBRARY_DIRS", noVendors.c_str()},
                                       {"ENGINE_CIPHER_KEY", ENGINE_TEST_SCRIPT_KEY}});
    const auto running = [child] {
        siginfo_t info{};
        return !(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                 info.si_pid == child);
    };
    // The error's text, then the second box that says it cannot be recovered from.
    int boxes = 0;
    for (; boxes < 2; ++boxes) {
        unsigned long box = 0;
        if (!WaitFor(60,
                     [&] { return (box = mpServer->FindShownWindowTitled("Error")) != 0 || !running(); }) ||
            box == 0) {
            break;
        }
        EXPECT_TRUE(running()) << "the program ended while its box was shown";
        // The box's end is watched for rather than its id: the next box comes with the same id,
        // which the program's new connection to the server is given once its last one has gone.
        ASSERT_TRUE(mpServer->WatchForClose(box)) << "the box went before it was pressed";
        ASSERT_TRUE(mpServer->PressReturn(box)) << "the server has no XTest";
        // A box that is shown but does not take keys yet (a busy machine) loses the press: it is
        // pressed again every two seconds while that same box stays.
        int polls = 0;
        EXPECT_TRUE(WaitFor(30,
                            [&] {
                                if (!running() || mpServer->HasClosed(box)) {
                                    return true;
                                }
                                if (++polls % 40 == 0) {
                                    mpServer->PressReturn(box);
                                }
                                return false;
                            }))
            << "Return did not close box " << boxes + 1;
    }
    const int exitCode = WaitForEnd(child);
    const ProgramRun run = program.Output("run");
    EXPECT_EQ(boxes, 2) << run.mErr;
    EXPECT_EQ(exitCode, 1) << run.mErr;
    EXPECT_NE(run.mErr.find("Error: Could not initialize Direct3D."), std::string::npos) << run.mErr;
    EXPECT_NE(run.mErr.find("Error: Unfortunately, this error cannot be recovered."), std::string::npos)
        << run.mErr;
    EXPECT_EQ(run.mErr.find("the message box could not be shown"), std::string::npos) << run.mErr;
}

} // namespace
