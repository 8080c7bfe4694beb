// The whole engine on a copy of the built sample game, on the null device, in the sample's effects
// scene with everything a steady frame of a busy scene runs: culling (start-up installs it), the
// post effects turned on by the game's script (levels), the scene's emissive decal and post
// material, and a movie agent playing the movie writer's file. Once the scene has settled and the
// movie plays, the frames that follow take no block from the general heap (on any thread) until
// the movie is near its end.
#include "EngineProgramTestSupport.h"
#include "LifecycleTestSupport.h"

#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Render/Movie/RenderObject_HLSMovie.h"
#include "GameEngine/Render/RenderObject_Mesh.h"
#include "GameEngine/Render/RenderableModule.h"
#include "GameEngine/Scene/Agent.h"
#include "MoviePlayer.h"
#include "MovieWriter.h"
#include "Render/Device/Movie/HLSPlayer_MediaEngine.h"
#include "Render/Effects/EffectSystem.h"

namespace lifecycle_test {

namespace {

constexpr const char* kEffectsMeshAgents[] = {"SampleOpaque", "SampleAlpha", "SampleTextured"};

struct EffectsMovieWatch {
    int32_t mFrames = 0;
    int32_t mFramesSettled = 0;
    bool mbMovieStarted = false;
    bool mbHooks = false;
    int32_t mMeasuredFrames = 0;
    int32_t mMovieAdvances = 0;
    double mLastMovieTime = 0.0;
    int64_t mAllocations = -1;
    // What the movie showed after it was started: its first and last time, its last state.
    int32_t mFramesStarted = 0;
    double mFirstMovieTime = -1.0;
    int32_t mMovieState = -1;
};
EffectsMovieWatch gEffectsMovie;

// Frames in a row with the meshes shown, the movie agent made and no program in the making
// before the movie starts; the movie time from which frames are counted (its texture made and
// its first frames uploaded) and the time at which counting ends (the movie lasts one second).
constexpr int32_t kEffectsSettleFrames = 60;
constexpr double kCountFrom = 0.25;
constexpr double kCountTo = 0.8;

bool EffectsMeshesShown() {
    for (const char* name : kEffectsMeshAgents) {
        Agent* agent = Agent::FindGlobal(Symbol(name));
        RenderObject_Mesh* mesh = agent != nullptr ? RenderableModule::FindMesh(agent) : nullptr;
        if (mesh == nullptr || mesh->mMeshInstanceList.empty()) {
            return false;
        }
    }
    return true;
}

void WatchEffectsAndMovie(void*) {
    EffectsMovieWatch& watch = gEffectsMovie;
    ++watch.mFrames;
    watch.mbHooks = RenderHasCullingHooks();
    if (watch.mFrames > 3000) {
        EngineHeap::EndPeakMeasure();
        GameWindow::GetGlobal()->Quit();
        return;
    }
    Agent* screen = Agent::FindGlobal(Symbol("screen"));
    RenderObject_HLSMovie* movie = screen != nullptr ? RenderObject_HLSMovie::Find(screen) : nullptr;
    if (!watch.mbMovieStarted) {
        const bool settled = EffectsMeshesShown() && movie != nullptr && EffectSystem::GetPendingCount() == 0;
        watch.mFramesSettled = settled ? watch.mFramesSettled + 1 : 0;
        if (watch.mFramesSettled >= kEffectsSettleFrames) {
            screen->GetAgentProps()->SetKeyValue(RenderObject_HLSMovie::SourceKey(), String("movie.mkv"));
            watch.mbMovieStarted = true;
        }
        return;
    }
    const double time = movie != nullptr ? movie->GetCurrentTime() : 0.0;
    ++watch.mFramesStarted;
    watch.mFirstMovieTime = watch.mFirstMovieTime < 0.0 ? time : watch.mFirstMovieTime;
    watch.mMovieState = movie != nullptr ? movie->GetState() : -1;
    if (watch.mMeasuredFrames == 0) {
        watch.mLastMovieTime = time;
        if (time >= kCountTo) {
            GameWindow::GetGlobal()->Quit();
        } else if (time >= kCountFrom && EffectSystem::GetPendingCount() == 0) {
            watch.mMeasuredFrames = 1;
            watch.mLastMovieTime = time;
            EngineHeap::BeginPeakMeasure();
        }
        return;
    }
    ++watch.mMeasuredFrames;
    watch.mMovieAdvances += time > watch.mLastMovieTime ? 1 : 0;
    watch.mLastMovieTime = time;
    if (time >= kCountTo) {
        watch.mAllocations = EngineHeap::GetMeasuredAllocations();
        EngineHeap::EndPeakMeasure();
        GameWindow::GetGlobal()->Quit();
    }
}

} // namespace

class EngineSteadyEffectsRunTest : public LifecycleFixture {
protected:
    void SetUp() override {
        LifecycleFixture::SetUp();
        CopySampleGame(false);
        gEffectsMovie = EffectsMovieWatch();
        // As the engine program's start does for a headless run: the FFmpeg player, on the
        // engine's clock.
        HLSPlayer_MediaEngine::SetPlayerFactory(&MoviePlayer::Create);
        HLSPlayer_MediaEngine::SetEngineClock(true);
    }
    void TearDown() override {
        LifecycleFixture::TearDown();
        HLSPlayer_MediaEngine::SetEngineClock(false);
        HLSPlayer_MediaEngine::SetPlayerFactory(nullptr);
    }
};

TEST_F(EngineSteadyEffectsRunTest, SteadyFramesWithCullingPostEffectsADecalAndAPlayingMovieTakeNothing) {
    // The movie and the movie module's file (the sample carries neither).
    const fs::path modules = UserFolder() / "Temp" / "modules";
    fs::create_directories(modules);
    ASSERT_TRUE(engine_program_test::EngineWrittenModuleFiles(modules));
    fs::copy_file(modules / "module_hls.prop", UserFolder() / "module_hls.prop");
    ASSERT_EQ(MovieWriter::WriteFfv1Movie((UserFolder() / "movie.mkv").string()), "");
    WriteScript("_boot.lua", R"(GameSetName("Sample")
function EffectsStart()
    local props = AgentGetProperties("sample_effects.scene")
    PropertySet(props, "After Effects Enabled", true)
    PropertyCreate(props, "FX Levels Enabled", "bool", true)
    PropertyCreate(props, "FX Levels Black Point", "float", 0.1)
    PropertyCreate(props, "FX Levels White Point", "float", 0.9)
    AgentCreate("screen", "module_hls.prop")
    AgentSetProperty("screen", "Movie - Scale X", 0.25)
    AgentSetProperty("screen", "Movie - Scale Y", 0.25)
end
SceneOpen("sample_effects.scene", "EffectsStart")
)",
                ENGINE_SAMPLE_KEY);
    PlatformApplication::AddIdleHandler(&WatchEffectsAndMovie, nullptr);
    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    PlatformApplication::RemoveIdleHandler(&WatchEffectsAndMovie, nullptr);
    EngineHeap::EndPeakMeasure();
    EXPECT_TRUE(gEffectsMovie.mbHooks) << "culling installed by start-up";
    ASSERT_TRUE(gEffectsMovie.mbMovieStarted)
        << "the scene settled within " << gEffectsMovie.mFrames << " frames";
    ASSERT_GT(gEffectsMovie.mMeasuredFrames, 20)
        << "frames counted while the movie played; " << gEffectsMovie.mFramesStarted
        << " frames after the start, the movie's time from " << gEffectsMovie.mFirstMovieTime << " to "
        << gEffectsMovie.mLastMovieTime << ", its state " << gEffectsMovie.mMovieState;
    EXPECT_GT(gEffectsMovie.mMovieAdvances, 20) << "the movie's time moved in the counted frames";
    EXPECT_EQ(gEffectsMovie.mAllocations, 0)
        << "blocks taken from the general heap over " << gEffectsMovie.mMeasuredFrames << " steady frames";
    GameEngine::Shutdown();
}

} // namespace lifecycle_test
