// The movie agent module and render object: which agents get one, the movie keys it follows
// (the same source not reopened, tiny volume changes ignored, pauses counted with the
// application's suspension), and the movie script functions over it and without it.
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/GameEngine/ScriptApi/ScriptApiTestSupport.h"

#include "Core/Diagnostics/LoadRefusal.h"
#include "GameEngine/Application/Window/GameWindow.h"
#include "GameEngine/Application/Window/WindowMessages.h"
#include "GameEngine/Render/Movie/RenderObject_HLSMovie.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/SceneTypeRegistration.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Render/Device/Movie/MovieSoundFeed.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace render_object_hls_movie_test {

using scene_test::SceneFixture;
using Movie = RenderObject_HLSMovie;

class RenderObjectHLSMovieTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterSceneTypes();
        RegisterRenderObjectTypes();
        AgentModuleRegistry::Initialize();
    }
    void TearDown() override {
        Scene::CloseAll();
        AgentModuleRegistry::Shutdown();
        Movie::SetApplicationSuspended(false);
        SceneFixture::TearDown();
    }
    // The movie module file, made in memory with the module's defaults.
    static Handle<PropertySet> MovieModule() {
        for (int32_t slot = 0; slot < AgentModuleRegistry::kSlotCount; ++slot) {
            const char* name = AgentModuleRegistry::GetSlotFileName(slot);
            if (name == nullptr || std::strcmp(name, "module_hls.prop") != 0) {
                continue;
            }
            const Handle<PropertySet>& handle = AgentModuleRegistry::GetSlot(slot);
            if (!handle.IsLoaded()) {
                auto* defaults = new PropertySet;
                Movie::FillDefaults(*defaults);
                HandleObjectCache::SetCachedObject(Symbol("module_hls.prop"), defaults,
                                                   GetMetaClassDescription<PropertySet>());
            }
            return handle;
        }
        return Handle<PropertySet>();
    }
    Agent* AgentWith(Scene* scene, const std::string& name, const Handle<PropertySet>& module) {
        Scene::AgentInfo* entry = scene->AddAgent(String(name.c_str()), module);
        Agent* agent = scene->CreateAgentForEntry(entry, false);
        Agent::UpdatePending();
        return agent;
    }
    // Sets key and runs the key callbacks it queued.
    template <typename T>
    static void SetKey(PropertySet* props, const Symbol& key, const T& value) {
        props->SetKeyValue(key, value);
        PropertySet::ProcessPendingCallbacks();
    }
    // Waits (up to 5 s) until the movie's status is status.
    static bool WaitForStatus(Movie& movie, int32_t status) {
        for (int i = 0; i < 1000 && movie.GetState() != status; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return movie.GetState() == status;
    }
};

TEST_F(RenderObjectHLSMovieTest, OnlyAgentsInheritingTheModuleGetOneMovieObject) {
    const Handle<PropertySet> module = MovieModule();
    ASSERT_FALSE(module.IsEmpty());
    Scene* scene = MakeScene("movies.scene");
    Agent* plain = AgentWith(scene, "plain", Handle<PropertySet>());
    Agent* shown = AgentWith(scene, "shown", module);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Movie::Find(plain), nullptr);
    Movie* movie = Movie::Find(shown);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->GetScene(), scene);
    EXPECT_EQ(Movie::GetMovieCount(), 1);
    // A second set-up keeps the one object.
    RenderAddMovieModule(shown, module);
    EXPECT_EQ(Movie::Find(shown), movie);
    EXPECT_EQ(Movie::GetMovieCount(), 1);
    // The defaults reached the object through its key callbacks.
    EXPECT_EQ(movie->GetScaleX(), 1.0f);
    EXPECT_EQ(movie->GetVolume(), 1.0f);
    EXPECT_EQ(movie->GetState(), 0);
    MetaClassDescription* description = GetMetaClassDescription<Movie>();
    const MetaMemberDescription* base = description->mpFirstMember;
    ASSERT_NE(base, nullptr);
    EXPECT_STREQ(base->mpName, "Baseclass_RenderObjectInterface");
    EXPECT_EQ(base->mFlags & 0x10u, 0x10u);
    Scene::CloseAll();
    EXPECT_EQ(Movie::GetMovieCount(), 0);
}

TEST_F(RenderObjectHLSMovieTest, KeysReopenOnlyANewSourceAndIgnoreTinyVolumeChanges) {
    Scene* scene = MakeScene("keys.scene");
    Agent* agent = AgentWith(scene, "movie", MovieModule());
    Movie* movie = Movie::Find(agent);
    ASSERT_NE(movie, nullptr);
    PropertySet* props = agent->GetAgentProps();
    SetKey(props, Movie::SourceKey(), String("missing.mkv"));
    ASSERT_TRUE(WaitForStatus(*movie, 1));
    // This program installs no movie player: each open fails at once, naming its source.
    EXPECT_EQ(movie->GetPlayer().GetFailure(), "missing.mkv: this program plays no movies");
    // The same source again does not reopen it: the error stays.
    SetKey(props, Movie::SourceKey(), String("missing.mkv"));
    EXPECT_EQ(movie->GetState(), 1);
    SetKey(props, Movie::SourceKey(), String("other.mkv"));
    ASSERT_TRUE(WaitForStatus(*movie, 1));
    EXPECT_EQ(movie->GetPlayer().GetFailure(), "other.mkv: this program plays no movies");

    const struct {
        float mSet;
        float mKept;
    } volumes[] = {{1.0000005f, 1.0f}, {0.5f, 0.5f}, {0.5000004f, 0.5f}, {0.75f, 0.75f}};
    for (const auto& v : volumes) {
        SetKey(props, Movie::VolumeKey(), v.mSet);
        EXPECT_EQ(movie->GetVolume(), v.mKept) << v.mSet;
    }
    SetKey(props, Movie::ScaleYKey(), 0.5f);
    EXPECT_EQ(movie->GetScaleY(), 0.5f);
}

// Without a sound system the movie's sound is refused: the source and the reason go out once,
// as for a refused resource, the movie is not tried again (and takes no stream reference)
// until its source changes, and a new source is named again.
TEST_F(RenderObjectHLSMovieTest, ARefusedSoundNamesTheSourceAndTheReasonOnce) {
    ASSERT_EQ(SoundSystem::Get(), nullptr) << "this program starts no sound system";
    ForgetReportedLoadRefusals();
    std::string lines;
    SetLoadRefusalSink([](const char* line, void* user) { *static_cast<std::string*>(user) += line; },
                       &lines);
    Scene* scene = MakeScene("silent.scene");
    Agent* agent = AgentWith(scene, "movie", MovieModule());
    Movie* movie = Movie::Find(agent);
    ASSERT_NE(movie, nullptr);
    PropertySet* props = agent->GetAgentProps();
    SetKey(props, Movie::SourceKey(), String("quiet.mkv"));
    EXPECT_FALSE(movie->IsSoundRefused());
    for (int i = 0; i < 3; ++i) {
        movie->OpenSound();
    }
    EXPECT_TRUE(movie->IsSoundRefused());
    EXPECT_EQ(movie->GetSoundStream(), -1);
    EXPECT_EQ(movie->GetPlayer().GetSoundFeed()->GetReferenceCount(), 1);
    EXPECT_EQ(lines, "quiet.mkv: the movie's sound is not played: the sound system is not running\n");

    SetKey(props, Movie::SourceKey(), String("loud.mkv"));
    EXPECT_FALSE(movie->IsSoundRefused());
    movie->OpenSound();
    EXPECT_EQ(lines, "quiet.mkv: the movie's sound is not played: the sound system is not running\n"
                     "loud.mkv: the movie's sound is not played: the sound system is not running\n");
    SetLoadRefusalSink(nullptr, nullptr);
    ForgetReportedLoadRefusals();
}

// The paused key and the application's suspension each hold one pause; a movie made while the
// application is suspended starts with its pause held.
TEST_F(RenderObjectHLSMovieTest, PausesFromTheKeyAndTheApplicationAreCounted) {
    Scene* scene = MakeScene("pauses.scene");
    Agent* agent = AgentWith(scene, "movie", MovieModule());
    Movie* movie = Movie::Find(agent);
    ASSERT_NE(movie, nullptr);
    PropertySet* props = agent->GetAgentProps();
    SetKey(props, Movie::PausedKey(), true);
    EXPECT_EQ(movie->GetPlayer().GetPauseCount(), 1);
    SetKey(props, Movie::PausedKey(), true);
    EXPECT_EQ(movie->GetPlayer().GetPauseCount(), 1);
    Movie::SetApplicationSuspended(true);
    EXPECT_EQ(movie->GetPlayer().GetPauseCount(), 2);
    Movie::SetApplicationSuspended(true);
    EXPECT_EQ(movie->GetPlayer().GetPauseCount(), 2);
    SetKey(props, Movie::PausedKey(), false);
    EXPECT_EQ(movie->GetPlayer().GetPauseCount(), 1);
    Agent* later = AgentWith(scene, "later", MovieModule());
    ASSERT_NE(Movie::Find(later), nullptr);
    EXPECT_EQ(Movie::Find(later)->GetPlayer().GetPauseCount(), 1);
    Movie::SetApplicationSuspended(false);
    EXPECT_EQ(movie->GetPlayer().GetPauseCount(), 0);
    EXPECT_EQ(Movie::Find(later)->GetPlayer().GetPauseCount(), 0);
}

// The game window holds every movie while the application is inactive and while a modal loop
// (moving or sizing the window, its system menu) blocks the frame; a movie made during a hold
// is not played by the hold's release.
TEST_F(RenderObjectHLSMovieTest, TheWindowsDeactivationAndModalLoopsHoldEveryMovie) {
    Scene* scene = MakeScene("window-holds.scene");
    Movie* first = Movie::Find(AgentWith(scene, "first", MovieModule()));
    Movie* second = Movie::Find(AgentWith(scene, "second", MovieModule()));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    GameWindow* window = GameWindow::Create();
    ASSERT_NE(window, nullptr);
    namespace WM = WindowMessage;
    const auto send = [window](uint32_t message, uint64_t wParam) {
        int64_t result = 0;
        window->ProcessWindowMessage(message, wParam, 0, result, 0);
    };
    send(WM::kActivateApp, 0);
    EXPECT_EQ(first->GetPlayer().GetPauseCount(), 1);
    EXPECT_EQ(second->GetPlayer().GetPauseCount(), 1);
    send(WM::kEnterMenuLoop, 0);
    EXPECT_EQ(first->GetPlayer().GetPauseCount(), 2);
    Movie* later = Movie::Find(AgentWith(scene, "later", MovieModule()));
    ASSERT_NE(later, nullptr);
    send(WM::kExitMenuLoop, 0);
    EXPECT_EQ(first->GetPlayer().GetPauseCount(), 1);
    EXPECT_EQ(later->GetPlayer().GetPauseCount(), 0);
    send(WM::kActivateApp, 1);
    EXPECT_EQ(first->GetPlayer().GetPauseCount(), 0);
    EXPECT_EQ(second->GetPlayer().GetPauseCount(), 0);
    send(WM::kEnterSizeMove, 0);
    EXPECT_EQ(later->GetPlayer().GetPauseCount(), 1);
    send(WM::kExitSizeMove, 0);
    EXPECT_EQ(later->GetPlayer().GetPauseCount(), 0);
    GameWindow::Release();
}

TEST_F(RenderObjectHLSMovieTest, MovieScriptFunctionsAnswerForTheMovieAndWithoutOne) {
    Scene* scene = MakeScene("script.scene");
    Agent* agent = AgentWith(scene, "movie", MovieModule());
    AgentWith(scene, "plain", Handle<PropertySet>());
    Movie* movie = Movie::Find(agent);
    ASSERT_NE(movie, nullptr);
    ScriptManager::Initialize(false, false);
    lua_State* state = ScriptManager::GetState();
    ASSERT_NE(state, nullptr);
    const auto call = [state](const std::string& code) { return script_api_test::CallText(state, code); };
    EXPECT_EQ(call("return MovieGetStatus('movie')"), "string:none | number:0");
    EXPECT_EQ(call("return MovieGetStatus('plain'), MovieGetTime('plain'), MovieGetDuration('plain')"),
              "string:none | number:0 | number:0");
    EXPECT_EQ(call("return MovieGetStatus('nobody'), MovieGetTime('nobody'), MovieGetDuration('nobody')"),
              "string:none | number:0 | number:0");
    EXPECT_EQ(call("MovieSetTime('nobody', 3) MovieSetTime('plain', 3) MovieSetTime('movie', 3)"), "");
    SetKey(agent->GetAgentProps(), Movie::SourceKey(), String("missing.mkv"));
    ASSERT_TRUE(WaitForStatus(*movie, 1));
    EXPECT_EQ(call("return MovieGetStatus('movie')"), "string:error | number:0");
}

} // namespace render_object_hls_movie_test
