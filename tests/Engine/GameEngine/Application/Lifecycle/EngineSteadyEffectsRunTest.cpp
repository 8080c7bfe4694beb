// The whole engine on a copy of the built sample game, on the null device, in the sample's effects
// scene with everything a steady frame of a busy scene runs: culling (start-up installs it), the
// post effects turned on by the game's script (levels), the scene's emissive decal and post
// material, and a movie agent playing the movie writer's file. Once the scene has settled and the
// movie plays, the frames that follow take no block from the general heap (on any thread) until
// the movie is near its end. And 1,000 frames of switches between that scene, its movie
// restarted again and again, and the sample scene end cleanly.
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

// The switching run below: frames seen, frames the movie agent's movie existed and played (its
// time past 0), and the times its time went back (a restart, or a new movie after the scene came
// back).
struct MovieSwitchWatch {
    int32_t mFrames = 0;
    int32_t mFramesWithMovie = 0;
    int32_t mFramesPlaying = 0;
    int32_t mRestarts = 0;
    double mLastTime = 0.0;
};
MovieSwitchWatch gMovieSwitch;
constexpr int32_t kMovieSwitchFrames = 1000;

void WatchMovieSwitches(void*) {
    MovieSwitchWatch& watch = gMovieSwitch;
    ++watch.mFrames;
    Agent* screen = Agent::FindGlobal(Symbol("screen"));
    RenderObject_HLSMovie* movie = screen != nullptr ? RenderObject_HLSMovie::Find(screen) : nullptr;
    const double time = movie != nullptr ? movie->GetCurrentTime() : 0.0;
    watch.mFramesWithMovie += movie != nullptr ? 1 : 0;
    watch.mFramesPlaying += time > 0.0 ? 1 : 0;
    watch.mRestarts += time < watch.mLastTime ? 1 : 0;
    watch.mLastTime = time;
    // The script switches for 1,000 frames; the run ends a few frames after.
    if (watch.mFrames >= kMovieSwitchFrames + 30) {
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

// The movie and the movie module's file (the sample carries neither) into the user folder.
void WriteMovieFiles() {
    const fs::path modules = UserFolder() / "Temp" / "modules";
    fs::create_directories(modules);
    ASSERT_TRUE(engine_program_test::EngineWrittenModuleFiles(modules));
    fs::copy_file(modules / "module_hls.prop", UserFolder() / "module_hls.prop");
    ASSERT_EQ(MovieWriter::WriteFfv1Movie((UserFolder() / "movie.mkv").string()), "");
}

TEST_F(EngineSteadyEffectsRunTest, SteadyFramesWithCullingPostEffectsADecalAndAPlayingMovieTakeNothing) {
    ASSERT_NO_FATAL_FAILURE(WriteMovieFiles());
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

// 1,000 frames that switch between the effects scene, with a movie agent playing, and the sample
// scene, restarting the movie on the way: each cycle opens the effects scene (closing the sample
// scene), whose start makes the movie agent and starts its movie; seeks it back to its start;
// drops its source and gives it again (a new player); then opens the sample scene, which closes
// the effects scene with the movie still playing. Decoding runs on the player's own thread, so
// under the thread sanitizer this shows the hand-overs between it, the main thread and the render
// thread; every run shows that the switches end cleanly.
TEST_F(EngineSteadyEffectsRunTest, AThousandFramesOfSceneSwitchesAndMovieRestartsRunClean) {
    ASSERT_NO_FATAL_FAILURE(WriteMovieFiles());
    WriteScript("_boot.lua", R"(GameSetName("Sample")
function EffectsStart()
    local props = AgentGetProperties("sample_effects.scene")
    PropertySet(props, "After Effects Enabled", true)
    AgentCreate("screen", "module_hls.prop")
    AgentSetProperty("screen", "Movie - Scale X", 0.25)
    AgentSetProperty("screen", "Movie - Scale Y", 0.25)
    AgentSetProperty("screen", "Movie - Source", "movie.mkv")
end
function Switch()
    local function wait(n)
        for _ = 1, n do
            WaitForNextFrame()
        end
    end
    -- The agent exists once the scene's start ran: a step finding none does nothing.
    local function onScreen(step)
        if AgentExists("screen") then
            step()
        end
    end
    for _ = 1, 50 do
        SceneOpen("sample_effects.scene", "EffectsStart")
        wait(6)
        onScreen(function() MovieSetTime("screen", 0) end)
        wait(4)
        onScreen(function() AgentSetProperty("screen", "Movie - Source", "") end)
        wait(1)
        onScreen(function() AgentSetProperty("screen", "Movie - Source", "movie.mkv") end)
        wait(4)
        SceneOpen("sample.scene")
        wait(5)
    end
end
ThreadStart(Switch)
)",
                ENGINE_SAMPLE_KEY);
    gMovieSwitch = MovieSwitchWatch();
    PlatformApplication::AddIdleHandler(&WatchMovieSwitches, nullptr);
    EXPECT_EQ(GameEngine::RunWithRestarts(nullptr), 0);
    PlatformApplication::RemoveIdleHandler(&WatchMovieSwitches, nullptr);
    EXPECT_GE(gMovieSwitch.mFrames, kMovieSwitchFrames);
    // The movie agent came and went, its movie played, and it started over many times.
    EXPECT_GT(gMovieSwitch.mFramesWithMovie, 0);
    EXPECT_LT(gMovieSwitch.mFramesWithMovie, gMovieSwitch.mFrames);
    EXPECT_GT(gMovieSwitch.mFramesPlaying, 0);
    EXPECT_GE(gMovieSwitch.mRestarts, 20);
    GameEngine::Shutdown();
}

} // namespace lifecycle_test
