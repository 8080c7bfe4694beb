// Whole runs in one process: the outer loop starts the engine, runs the boot script found
// through the user folder, restarts when the script asks, ends a start after a frame limit,
// and leaves nothing behind for the next run; a run the platform refuses says so through the
// platform; and the core services alone read a game file, and keep the pages of in-memory
// source copies for reuse until the memory policy trims them.
#include "LifecycleTestSupport.h"

#include "GameEngine/Application/EngineServices.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleObjectCachePolicy.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Resources/Streams/CachePageAllocator.h"
#include "Resources/Streams/DataStreamFactory.h"

namespace lifecycle_test {

namespace {

std::vector<GameEngine::PassReport>& Reports() {
    static std::vector<GameEngine::PassReport> sReports;
    return sReports;
}

void Observe(const GameEngine::PassReport& report) {
    Reports().push_back(report);
}

// Ends each start after a number of frames, as the engine program's --frames does: the quit
// posted after frame n - 1 ends the loop after frame n.
int32_t gFrameLimit = 0;
int32_t gFramesThisStart = 0;
void LimitFrames(void*) {
    if (GameEngine::IsRestartRequested()) {
        gFramesThisStart = 0;
        return;
    }
    if (++gFramesThisStart == gFrameLimit - 1) {
        GameWindow::GetGlobal()->Quit();
    }
}

const char* kBoot = R"(
GameSetName("Run Test")
if GetResetCode() == 1 then
    SetResetUserBit(0, true)
    ResetEngine()
end
)";

} // namespace

class EngineRunTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        Reports().clear();
        GameEngine::SetPassObserver(&Observe);
        gFramesThisStart = 0;
        PlatformApplication::AddIdleHandler(&LimitFrames, nullptr);
    }
    void TearDown() override {
        PlatformApplication::RemoveIdleHandler(&LimitFrames, nullptr);
        LifecycleFixture::TearDown();
    }
};

TEST_F(EngineRunTest, ColdStartRestartsOnceThenRunsToTheFrameLimit) {
    WriteScript("_boot.lua", kBoot);
    WriteScript("_project.lua",
                R"(GameEngine_AddBuildVersionInfo("project ran: episode_number not specified"))");
    gFrameLimit = 12;
    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);

    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_TRUE(Reports()[0].mbStarted);
    EXPECT_TRUE(Reports()[0].mbRestartRequested);
    EXPECT_EQ(Reports()[0].mFrames, 1) << "the boot script asks in the first frame; that frame ends the run";
    EXPECT_FALSE(Reports()[1].mbRestartRequested);
    EXPECT_EQ(Reports()[1].mFrames, 12);
    EXPECT_EQ(Reports()[1].mExitCode, 0);

    // The restart kept the script bit and marks the reset as the script's.
    EXPECT_EQ(GameEngine::GetResetCode() & 0x70u, GameEngine::kResetByScript);
    EXPECT_TRUE(GameEngine::GetResetUserBit(0));
    EXPECT_STREQ(GameEngine::GetGameName(), "Run Test");
    // The project script ran at both starts; the line was added once.
    ASSERT_EQ(GameEngine::GetBuildVersionInfo().size(), 1u);
    EXPECT_STREQ(GameEngine::GetBuildVersionInfo()[0], "project ran: 101*");
    EXPECT_FALSE(GameEngine::IsStarted());
    EXPECT_EQ(GameWindow::GetGlobal(), nullptr);
}

TEST_F(EngineRunTest, ASecondRunInTheSameProcessStartsClean) {
    WriteScript("_boot.lua", kBoot);
    gFrameLimit = 3;
    GameEngine::RunWithRestarts(nullptr);
    Reports().clear();
    gFramesThisStart = 0;
    // A warm process: the reset code says "by script", so the boot script does not restart.
    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].mFrames, 3);
}

TEST_F(EngineRunTest, QuitMessageWhileSuspendedEndsTheRunAtTheNextPass) {
    gFrameLimit = -1;
    // No boot script: the run lasts until the quit, which arrives while suspended.
    static int32_t sPasses = 0;
    struct Suspender {
        static void Idle(void*) {
            if (++sPasses == 2) {
                PlatformSetSuspended(true);
                GameWindow::GetGlobal()->Quit();
            }
        }
    };
    sPasses = 0;
    PlatformApplication::AddIdleHandler(&Suspender::Idle, nullptr);
    GameEngine::RunWithRestarts(nullptr);
    PlatformApplication::RemoveIdleHandler(&Suspender::Idle, nullptr);
    PlatformSetSuspended(false);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].mFrames, 2);
    EXPECT_EQ(PlatformApplication::GetExitCode(), 1u);
}

TEST_F(EngineRunTest, ARunThePlatformRefusesShowsTheMessageThroughThePlatform) {
    WriteScript("_boot.lua", kBoot);
    TestPlatform::RefuseAccess() = true;
    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 1);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].mFrames, 0) << "no frame runs";
    EXPECT_EQ(TestPlatform::Messages(),
              (std::vector<std::string>{"Pellomar Games: The application failed to initialize."}));
}

TEST_F(EngineRunTest, CoreServicesAloneReadAGameFile) {
    { std::ofstream file(UserFolder() / "settings.prop", std::ios::binary); }
    for (int round = 0; round < 2; ++round) {
        EngineServices::Start();
        EXPECT_TRUE(EngineServices::IsStarted());
        ASSERT_NE(ResourceGetMasterLocation(), nullptr);
        EXPECT_NE(ResourceFindLocation(Symbol("settings.prop")), nullptr) << "round " << round;
        EXPECT_EQ(ResourceFindLocation(Symbol("missing.prop")), nullptr);
        EngineServices::Stop();
        EXPECT_FALSE(EngineServices::IsStarted());
        EXPECT_EQ(ResourceGetMasterLocation(), nullptr);
    }
}

TEST_F(EngineRunTest, CoreServicesKeepSourceCopyPagesUntilMemoryRunsLow) {
    EngineServices::Start();
    CachePageAllocator* pages = CachePageAllocator::Get();
    ASSERT_NE(pages, nullptr) << "start-up makes the cache page allocator";
    pages->Trim(~uint64_t{0});
    std::vector<uint8_t> bytes(CachePageAllocator::kPageSize * 3);
    {
        Ptr<DataStream> source = CreateBufferStream(Symbol("copied.bin"), bytes.data(), bytes.size());
        ASSERT_TRUE(CreateMemoryCopy(source));
    }
    EXPECT_EQ(pages->GetFreePageCount(), 3u);
    // The low-memory handling's page trim, as the engine installs it.
    HandleObjectCachePolicy::TrimContainerPages(CachePageAllocator::kPageSize + 1);
    EXPECT_EQ(pages->GetFreePageCount(), 1u);
    EngineServices::Stop();
    EXPECT_EQ(CachePageAllocator::Get(), nullptr) << "shut-down destroys it";
}

} // namespace lifecycle_test
