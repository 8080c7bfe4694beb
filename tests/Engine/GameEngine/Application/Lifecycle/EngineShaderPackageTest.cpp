// A whole run on a game folder that ships a shader package the package tool wrote and an effect
// preload pack naming its program: the effect cache reads the package at start-up, the boot
// script preloads the pack (as a game does before a scene), and the program becomes ready on
// the run's device, seen from the main thread while the engine runs.
//
// Until the renderer's configuration is built, the engine answers "no configuration" (quality
// -1), under which packages add no programs; the test installs the PC's answers through the
// configuration's seam, as the effect tests do.
#include "LifecycleTestSupport.h"

#include "GameEngine/Application/Window/GameWindow.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/EffectSystem.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/Preload/K4EffectPreload.h"
#include "Render/Frame/RenderConfig.h"
#include "Resources/Streams/DataStreamCursor.h"
#include "Resources/Streams/DataStreamMemory.h"

namespace lifecycle_test {

namespace {

// The package's program: effect type 10, no features, quality 0 (see its manifest).
constexpr uint32_t kEffectType = 10;

// What the idle handler saw once the boot script had run.
struct CacheSight {
    bool mbSeen = false;
    bool mbLoaded = false;
    std::vector<Symbol> mPackages;
    int32_t mPending = -1;
    int32_t mIdlePrograms = 0;
    int32_t mReadyPrograms = 0;
    int32_t mFailedPrograms = 0;
    int32_t mLastResult = -1;
    uint32_t mReadyType = 0;
    int32_t mReadyQuality = -1;
};
CacheSight gSight;
int32_t gFrames = 0;
constexpr int32_t kMaxFrames = 600;

// Looks at the cache every frame and quits once the preloaded program is ready (the creation
// runs on a job thread, so the frame it finishes in varies), or after a bounded number of frames.
void LookAtTheCache(void*) {
    ++gFrames;
    K4EffectCache* cache = K4EffectCache::Get();
    CacheSight sight;
    sight.mbSeen = cache != nullptr;
    if (cache != nullptr) {
        sight.mbLoaded = K4EffectCache::IsLoaded();
        sight.mPackages = K4EffectCache::GetLoadedPackages();
        sight.mPending = EffectSystem::GetPendingCount();
        sight.mIdlePrograms = cache->GetProgramCount(eEffectProgram_Idle);
        sight.mFailedPrograms = cache->GetProgramCount(eEffectProgram_Failed);
        for (K4EffectCacheProgram* program : cache->GetPrograms(eEffectProgram_Ready)) {
            ++sight.mReadyPrograms;
            sight.mLastResult = program->mJobOwner.mResult.load();
            sight.mReadyType = program->mpEffect != nullptr ? program->mpEffect->mEffectType : 0;
            sight.mReadyQuality = program->mpEffect != nullptr ? program->mpEffect->mQuality : -1;
        }
        gSight = sight;
    }
    const bool settled = sight.mbSeen && sight.mPending == 0 && sight.mReadyPrograms > 0;
    if ((settled && gFrames >= 3) || gFrames == kMaxFrames) {
        GameWindow::GetGlobal()->Quit();
    }
}

// A run of more frames than the effect cache keeps an unused program.
constexpr int32_t kLongRunFrames = static_cast<int32_t>(K4EffectCache::kEvictionAge) + 60;
int32_t gLongRunFrames = 0;

void QuitAfterALongRun(void*) {
    if (++gLongRunFrames == kLongRunFrames) {
        GameWindow::GetGlobal()->Quit();
    }
}

std::vector<uint8_t> Contents(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> bytes(static_cast<size_t>(stream->GetSize()));
    DataStreamCursor cursor(stream, 0);
    EXPECT_TRUE(bytes.empty() || cursor.Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

} // namespace

class EngineShaderPackageTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
        gSight = CacheSight();
        gFrames = 0;
        PlatformApplication::AddIdleHandler(&LookAtTheCache, nullptr);
    }
    void TearDown() override {
        PlatformApplication::RemoveIdleHandler(&LookAtTheCache, nullptr);
        LifecycleFixture::TearDown();
        RenderConfig::ClearTestAnswers();
    }
    // Runs the engine on a game folder with the package and a boot script that preloads its
    // program, and checks what the idle handler saw.
    void RunThePackageGame() {
        fs::copy_file(ENGINE_TEST_SHADER_PACKAGE, UserFolder() / "basic.k4fxpack");
        // The preload pack: one entry for the package's program.
        std::vector<K4EffectPreloadEntry> entries(1);
        entries[0].mEffectType = kEffectType;
        Ptr<DataStream> memory(new DataStreamMemory(ResourceAddress(), 0x1000, nullptr));
        ASSERT_TRUE(K4EffectPreload::WritePack(memory, entries, {}, {}));
        std::string packName = "basicscene";
        K4EffectPreload::GetPackName(packName, 0, K4EffectPreload::kPlatformPC, false);
        const std::vector<uint8_t> pack = Contents(memory);
        {
            std::ofstream file(UserFolder() / packName, std::ios::binary);
            file.write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
        }
        // Blocking: the script goes on once the program's creation finished.
        WriteScript("_boot.lua", "RenderEffectPreloadPackage('basicscene', 0, nil, true)\n");

        EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
        ASSERT_TRUE(gSight.mbSeen) << "no effect cache while the engine ran";
        EXPECT_TRUE(gSight.mbLoaded);
        EXPECT_EQ(gSight.mPackages, std::vector<Symbol>{Symbol("basic.k4fxpack")});
        EXPECT_EQ(gSight.mPending, 0);
        // The package's two programs (qualities 0 and 1) were listed; the preload made the one of
        // the current quality, and it is ready.
        EXPECT_EQ(gSight.mReadyPrograms, 1);
        EXPECT_EQ(gSight.mIdlePrograms, 1);
        EXPECT_EQ(gSight.mFailedPrograms, 0);
        EXPECT_EQ(gSight.mLastResult, 0);
        EXPECT_EQ(gSight.mReadyType, kEffectType);
        EXPECT_EQ(gSight.mReadyQuality, 0);
        // The run's end took the cache down with the engine.
        EXPECT_EQ(K4EffectCache::Get(), nullptr);
    }
};

TEST_F(EngineShaderPackageTest, APackageInTheGameFolderLoadsAtStartAndItsPreloadedProgramBecomesReady) {
    RunThePackageGame();
}

// An earlier run of the process that lasted longer than the effect cache's eviction age: the
// next run counts its frames from the first again, so the program preloaded at its start is
// not taken for one unused since the earlier run's frames and released before it is drawn.
TEST_F(EngineShaderPackageTest, AfterALongEarlierRunThePreloadedProgramStillBecomesReady) {
    WriteScript("_boot.lua", "GameSetName('Long')\n");
    gLongRunFrames = 0;
    PlatformApplication::RemoveIdleHandler(&LookAtTheCache, nullptr);
    PlatformApplication::AddIdleHandler(&QuitAfterALongRun, nullptr);
    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    PlatformApplication::RemoveIdleHandler(&QuitAfterALongRun, nullptr);
    ASSERT_GE(gLongRunFrames, kLongRunFrames);
    EXPECT_EQ(RenderThread::GetFrameCounter(), 2) << "the frame counter of the earlier run";
    // The next run starts on a process state as the fixture gives each test.
    GameEngine::Shutdown();
    PlatformApplication::ClearMessages();
    GameEngine::ResetProcessStateForTests();
    PlatformApplication::AddIdleHandler(&LookAtTheCache, nullptr);
    RunThePackageGame();
}

} // namespace lifecycle_test
