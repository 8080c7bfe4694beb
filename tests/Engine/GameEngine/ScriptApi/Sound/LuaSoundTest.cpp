// The sound script functions over the sound system started on banks in memory (its audio thread
// runs on its own thread over the null output, which pulls the mix at the pace of the test's
// stepped virtual clock, as in a headless run): every function registered in its group; what the play
// functions ask the sound system for (volume, fade-in, scene, stream flag, bus, voice flag) and what they
// answer for files, events and names that play nothing; the waiting forms resume the calling
// script thread when the sound ends; the channel steering, the raw time the audio thread
// answers, the bank requests, the bus keys, music drift, the GUID of a property, fire-and-forget
// events, the version text and the pause threshold; wrong argument kinds read as missing.
#include "Engine/GameEngine/Script/ScriptTestSupport.h"
#include "Engine/GameEngine/ScriptApi/SceneScriptTestSupport.h"
#include "Engine/Sound/SoundTestLocation.h"

#include "AudioOutput_Null.h"
#include "Core/Thread/Thread.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "GameEngine/Sound/BusKeys.h"
#include "GameEngine/Sound/ChannelPlayback.h"
#include "GameEngine/Sound/Playback/PlaybackScheduler.h"
#include "GameEngine/Sound/Playback/SoundPlay.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "GameEngine/Sound/SoundSource.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/Reflection/SoundEventName.h"
#include "PlatformClock.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Sound/AudioThread.h"
#include "SoundCore.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace lua_sound_test {

using SoundSystemInternal::AudioThread;
using SoundSystemInternal::MainThread;

constexpr const char* kLocation = "<LuaSoundTest>/";
constexpr const char* kToneGuid = "{3f1c0a52-0000-4000-8000-0000000000c1}";
constexpr const char* kDialGuid = "{3f1c0a52-0000-4000-8000-0000000000c2}";
// The tone file lasts 0.2 s; both events play it.
constexpr uint32_t kToneFrames = 9600;
constexpr float kToneSeconds = 0.2f;

class LuaSoundTest : public scene_script_test::SceneScriptFixture {
protected:
    void SetUp() override {
        SceneScriptFixture::SetUp();
        Thread::InitializeRegistry();
        PlatformSetClock(&mClock);
        RegisterSoundEventTypes();
        RegisterSoundPlayTypes();
        GameEngine::SetTimeScale(1.0f);
        mLocation.Add("tone.wav", sound_test::MakeWav(kToneFrames));
        const char* tone = "{\"file\": \"tone.wav\"}";
        const std::string dial = std::string("{\"id\": \"") + kDialGuid +
                                 "\", \"path\": \"event:/Dial\", \"instruments\": [" + tone +
                                 "], \"parameters\": [{\"name\": \"Intensity\"}]}";
        mLocation.Add(AudioThread::kMasterBankName,
                      sound_test::Bank(sound_test::FiveBuses(),
                                       sound_test::EventJson(kToneGuid, "event:/Tone", tone) + ", " + dial));
        mLocation.Add(AudioThread::kMasterStringsBankName, sound_test::Bank("", ""));
        AudioOutput::SetFactory(&MakeOutput);
        ResourceCreateMasterLocation()->AddChild(Symbol("LuaSoundTest"), 1,
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
        SoundSystem::Initialize();
        ASSERT_TRUE(SoundSystem::Get()->IsEventSystemMode());
    }
    void TearDown() override {
        Scene::CloseAll();
        ScriptManager::KillAllThreads(mpState);
        SoundSystem::Shutdown();
        PlaybackController::KillAll();
        ResourceGetMasterLocation()->RemoveChild(Symbol("LuaSoundTest"),
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
        AudioOutput::SetFactory(nullptr);
        sOutput = nullptr;
        PlatformSetClock(nullptr);
        SceneScriptFixture::TearDown();
    }

    // The output a headless run has: it pulls the mix as the stepped clock moves.
    // The fixture's output is kept so that a step can wait for it.
    static std::unique_ptr<AudioOutput> MakeOutput() {
        auto output = std::make_unique<AudioOutput_Null>(&PlatformGetClock());
        sOutput = output.get();
        return output;
    }
    static MainThread& Main() { return SoundSystem::Get()->GetMainThread(); }

    // Polls until done or a generous real-time bound passes (a loaded machine may hold any of
    // the sound threads back for long).
    static bool WaitFor(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    // The running sound system's null output once it pulls (null without a sound system). The
    // output starts on the audio thread's first tick, which need not have come yet: this waits.
    static AudioOutput_Null* PacedOutput() {
        AudioOutput_Null* output = sOutput.load();
        if (SoundSystem::Get() == nullptr || output == nullptr) {
            return nullptr;
        }
        return WaitFor([&] { return output->IsStarted(); }) ? output : nullptr;
    }

    // One game frame of ms on the stepped clock: the controllers advance, the sound frame goes
    // out (and takes the audio thread's reports), the script threads run.
    // The audio thread and the output run on their own threads: the step waits until the null
    // output has pulled the frames the clock moved, so the mix keeps pace with the controllers
    // and the mix can never be more than its ring ahead of the clock: a channel cannot end on
    // the main thread before the audio thread played any of it, nor run through between steps.
    void Step(uint32_t ms = 20) {
        AudioOutput_Null* output = PacedOutput();
        const uint64_t before = output != nullptr ? output->GetPulledFrames() : 0;
        mClock.AdvanceMs(ms);
        if (output != nullptr) {
            const uint64_t due = before + uint64_t{ms} * SoundCore::System::kSampleRate / 1000 - 1;
            EXPECT_TRUE(WaitFor([&] { return output->GetPulledFrames() >= due; }))
                << "the output did not pull the step's frames";
        }
        GameEngine::AdvanceFrameTime();
        PlaybackController::UpdateAll(ms * 0.001f, ms * 0.001f);
        SoundSystem::Update();
        ScriptManager::UpdateThreads(mpState);
    }
    // Frames until done: at least limit frames, and beyond them until a generous real-time
    // bound (the audio thread's reports need real time as well as frames).
    bool StepUntil(const std::function<bool()>& done, int limit = 500) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0; !done(); ++i) {
            if (i >= limit && std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The controller a global holds (null when it holds none).
    PlaybackController* Global(const char* name) {
        lua_getglobal(mpState, name);
        PlaybackController* controller = ScriptManager::ToPlaybackController(mpState, -1);
        lua_pop(mpState, 1);
        return controller;
    }
    // The request scheduled for the controller's channel.
    static const SoundPlayRequest* RequestOf(PlaybackController* controller) {
        const ChannelPlayback* playback =
            Main().FindScheduledPlayback(SoundSystem::GetChannelForController(controller));
        return playback != nullptr ? &playback->mRequest : nullptr;
    }
    static SoundData* Tone() { return Handle<SoundData>(Symbol("tone.wav")).GetObject(); }
    // The controller of the newest scheduled playback (null when none plays).
    static Ptr<PlaybackController> NewestController() {
        const auto& entries = Main().GetScheduler().GetEntries();
        if (entries.empty() || !entries.rbegin()->second->mpPlayback) {
            return Ptr<PlaybackController>();
        }
        return entries.rbegin()->second->mpPlayback->mRequest.mpController;
    }
    // Runs text as a script thread, the way game scripts run.
    static void Run(const std::string& text) { script_test::RunText(text); }

    // Set by the factory on the thread that starts the sound core.
    static inline std::atomic<AudioOutput_Null*> sOutput{nullptr};
    VirtualClock_Headless mClock{uint64_t{1000} * VirtualClock_Headless::kTicksPerSecond};
    sound_test::MemoryLocation mLocation{kLocation};
};

TEST_F(LuaSoundTest, EveryFunctionIsRegisteredInItsGroup) {
    const std::map<std::string, ScriptBindingGroupId> expected = {
        {"GetFMODVersion", eScriptGroup_Sounds},
        {"ReloadMasterAudioBus", eScriptGroup_Sounds},
        {"SoundGetRawTime", eScriptGroup_Sounds},
        {"SoundPlay", eScriptGroup_Sounds},
        {"SoundPlayAndWait", eScriptGroup_Sounds},
        {"SoundPlayNoReturn", eScriptGroup_Sounds},
        {"SoundRawAdjustTime", eScriptGroup_Sounds},
        {"SoundRawSetTime", eScriptGroup_Sounds},
        {"SoundSetPitch", eScriptGroup_Sounds},
        {"SoundStopWithCoda", eScriptGroup_Sounds},
        {"SoundUnload", eScriptGroup_Sounds},
        {"SoundSystemActivateAdvancedFeatures", eScriptGroup_SoundSystem},
        {"SoundSystemCreateBuses", eScriptGroup_SoundSystem},
        {"SoundSystemPlayFireAndForgetEvent", eScriptGroup_SoundSystem},
        {"SoundSystemPlayFireAndForgetEventWithVolume", eScriptGroup_SoundSystem},
        {"SoundSystemSetAudioThreadPauseThreshold", eScriptGroup_SoundSystem},
        {"SoundDebugDumpMessageQueueStatistics", eScriptGroup_SoundEventsAndBanks},
        {"SoundGetGuidFromProperty", eScriptGroup_SoundEventsAndBanks},
        {"SoundLoadEventBank", eScriptGroup_SoundEventsAndBanks},
        {"SoundPlayEventByGuid", eScriptGroup_SoundEventsAndBanks},
        {"SoundPlayEventByGuidAndWait", eScriptGroup_SoundEventsAndBanks},
        {"SoundPlayEventByName", eScriptGroup_SoundEventsAndBanks},
        {"SoundPlayEventByNameAndWait", eScriptGroup_SoundEventsAndBanks},
        {"SoundStartMusicDriftForSceneChange", eScriptGroup_SoundEventsAndBanks},
        {"SoundUnloadEventBank", eScriptGroup_SoundEventsAndBanks},
        {"AudioPlay", eScriptGroup_AudioAndVoicePlayback},
        {"AudioPlayAndWait", eScriptGroup_AudioAndVoicePlayback},
        {"GetVoiceLength", eScriptGroup_AudioAndVoicePlayback},
        {"VoicePlay", eScriptGroup_AudioAndVoicePlayback},
        {"VoicePlayAndWait", eScriptGroup_AudioAndVoicePlayback},
    };
    std::map<std::string, ScriptBindingGroupId> found;
    for (const ScriptArguments::SignatureEntry* entry = ScriptArguments::GetFirstSignature();
         entry != nullptr; entry = entry->mpNext) {
        if (expected.count(entry->mName) != 0) {
            EXPECT_TRUE(found.emplace(entry->mName, entry->mGroup).second) << entry->mName << " twice";
        }
    }
    EXPECT_EQ(found, expected);
    for (const auto& [name, group] : expected) {
        lua_getglobal(mpState, name.c_str());
        EXPECT_TRUE(lua_iscfunction(mpState, -1)) << name;
        lua_pop(mpState, 1);
    }
}

TEST_F(LuaSoundTest, PlaysAskTheSoundSystemForWhatTheirArgumentsSay) {
    Scene* bottom = OpenScene("bottom.scene", {});
    Scene* other = OpenScene("other.scene", {});
    bottom->SetRenderPriority(-10);
    other->SetRenderPriority(10);
    ASSERT_EQ(Scene::GetBottomVisibleScene(), bottom);
    using Check = std::function<void(PlaybackController&, const SoundPlayRequest&)>;
    const auto volume = [](float contribution) {
        return Check([contribution](PlaybackController& c, const SoundPlayRequest&) {
            EXPECT_FLOAT_EQ(c.mContribution, contribution);
            EXPECT_EQ(c.mFlags & PlaybackController::eFlag_FadingIn, 0u) << "started with a plain play";
            EXPECT_NE(c.mFlags & PlaybackController::eFlag_MixerActive, 0u);
        });
    };
    const auto scene = [](Scene* expected) {
        return Check([expected](PlaybackController& c, const SoundPlayRequest&) {
            EXPECT_EQ(c.GetScene(), expected);
        });
    };
    const auto voice = [](bool on) {
        return Check([on](PlaybackController& c, const SoundPlayRequest&) {
            EXPECT_EQ((c.mFlags & PlaybackController::eFlag_Voice) != 0, on);
        });
    };
    struct Case {
        const char* mpCall;
        bool mbStreamAfter; // the file's stream flag after the call (set before it)
        Check mCheck;
    };
    const Case cases[] = {
        {"SoundPlay('tone.wav')", false,
         [&](PlaybackController& c, const SoundPlayRequest& r) {
             volume(1.0f)(c, r);
             scene(bottom)(c, r);
             EXPECT_EQ(r.mSource.GetKind(), SoundSource::eSoundSource_Data);
             EXPECT_TRUE(r.mBus.IsEmpty());
             EXPECT_EQ(c.mName, Symbol("tone.wav"));
         }},
        {"SoundPlay('tone', 0.5)", false, volume(0.5f)},
        {"SoundPlay('tone.wav', 2)", false, volume(1.0f)},
        {"SoundPlay('tone.wav', '0.25')", false, volume(0.25f)},
        {"SoundPlay('tone.wav', 'loud')", false, volume(1.0f)},
        {"SoundPlay('tone.wav', {})", false, volume(1.0f)},
        {"SoundPlay('tone.wav', 1, 0)", false, volume(1.0f)},
        {"SoundPlay('tone.wav', 1, -1)", false, volume(1.0f)},
        {"SoundPlay('tone.wav', 1, 2)", false,
         [](PlaybackController& c, const SoundPlayRequest&) {
             EXPECT_NE(c.mFlags & PlaybackController::eFlag_FadingIn, 0u);
             EXPECT_FLOAT_EQ(c.mFade.mDuration, 2.0f);
         }},
        {"SoundPlay('tone.wav', 1, 0, 'other.scene', true, 'bus:/Music')", true,
         [&](PlaybackController& c, const SoundPlayRequest& r) {
             scene(other)(c, r);
             EXPECT_EQ(r.mBus, Symbol("bus:/Music"));
         }},
        {"SoundPlay('tone.wav', 1, 0, 'nowhere.scene')", false, scene(bottom)},
        {"SoundPlay('tone.wav', 1, 0, nil, 1)", true, scene(bottom)},
        {"AudioPlay('tone.wav')", true,
         [&](PlaybackController& c, const SoundPlayRequest& r) {
             volume(1.0f)(c, r);
             scene(nullptr)(c, r);
             voice(false)(c, r);
         }},
        {"AudioPlay('tone.wav', 0.5, 3)", true,
         [](PlaybackController& c, const SoundPlayRequest&) {
             EXPECT_NE(c.mFlags & PlaybackController::eFlag_FadingIn, 0u);
             EXPECT_FLOAT_EQ(c.mFade.mDuration, 3.0f);
         }},
        // AudioPlay and VoicePlay read a given volume as Lua converts it: what is no number is 0.
        {"AudioPlay('tone.wav', 'loud')", true, volume(0.0f)},
        {"AudioPlay('tone.wav', nil, 0)", true, volume(0.0f)},
        {"AudioPlay('tone.wav', '0.25')", true, volume(0.25f)},
        {"VoicePlay('tone.wav', {}, true)", true,
         [&](PlaybackController& c, const SoundPlayRequest& r) {
             volume(0.0f)(c, r);
             voice(true)(c, r);
         }},
        {"VoicePlay('tone.wav')", true,
         [&](PlaybackController& c, const SoundPlayRequest& r) {
             volume(1.0f)(c, r);
             scene(nullptr)(c, r);
             voice(false)(c, r);
         }},
        {"VoicePlay('tone.wav', 1.0, true)", true, voice(true)},
        {"VoicePlay('tone.wav', 0.5, false)", true,
         [&](PlaybackController& c, const SoundPlayRequest& r) {
             volume(0.5f)(c, r);
             voice(false)(c, r);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCall);
        Tone()->SetLong(true);
        EXPECT_EQ(Call(std::string("c = ") + c.mpCall + " return ControllerIsPlaying(c)"), "boolean:true");
        PlaybackController* controller = Global("c");
        ASSERT_NE(controller, nullptr);
        const SoundPlayRequest* request = RequestOf(controller);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(Tone()->IsLong(), c.mbStreamAfter);
        c.mCheck(*controller, *request);
        Call("ControllerKill(c) c = nil");
    }

    // The form that answers nothing plays all the same.
    const size_t before = Main().GetScheduler().GetEntries().size();
    EXPECT_EQ(Call("return SoundPlayNoReturn('tone.wav')"), "");
    EXPECT_EQ(Main().GetScheduler().GetEntries().size(), before + 1);
}

TEST_F(LuaSoundTest, WhatCannotPlayAnswersNilAndPlaysNothing) {
    const char* calls[] = {
        "SoundPlay('missing.wav')",
        "SoundPlay({})",
        "SoundPlay(nil, 1)",
        "SoundPlay('tone.chore')",
        "AudioPlay('missing.wav')",
        "VoicePlay(true)",
        "SoundPlayEventByName('event:/Nothing')",
        "SoundPlayEventByName({})",
        "SoundPlayEventByGuid({})",
        "SoundPlayEventByGuid(nil)",
    };
    const size_t before = Main().GetScheduler().GetEntries().size();
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Call(std::string("return ") + call), "nil:");
    }
    EXPECT_EQ(Main().GetScheduler().GetEntries().size(), before);
    // Without a script thread the waiting forms play and return at once.
    EXPECT_EQ(Call("return SoundPlayAndWait('tone.wav')"), "");
    EXPECT_EQ(Main().GetScheduler().GetEntries().size(), before + 1);
}

TEST_F(LuaSoundTest, EventsPlayByGuidAndByTheNameTheAudioThreadKnows) {
    OpenScene("room.scene", {});
    const struct {
        const char* mpCall;
        const char* mpKey;
    } cases[] = {
        {"SoundPlayEventByGuid(Sym)", kToneGuid},
        {"SoundPlayEventByName('event:/Tone')", nullptr},
        {"SoundPlayEventByName('/Dial', 0.5)", nullptr},
    };
    ScriptManager::PushSymbol(mpState, Symbol(kToneGuid));
    lua_setglobal(mpState, "Sym");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCall);
        EXPECT_EQ(Call(std::string("c = ") + c.mpCall + " return ControllerIsPlaying(c)"), "boolean:true");
        PlaybackController* controller = Global("c");
        ASSERT_NE(controller, nullptr);
        const SoundPlayRequest* request = RequestOf(controller);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->mSource.GetKind(), SoundSource::eSoundSource_EventData);
        const auto* event = static_cast<SoundEventData*>(request->mSource.GetHandle().GetObject());
        ASSERT_NE(event, nullptr);
        if (c.mpKey != nullptr) {
            EXPECT_EQ(event->GetEventKey(), Symbol(c.mpKey));
        }
        EXPECT_EQ(controller->GetScene(), Scene::GetBottomVisibleScene());
        // The event's length, as the audio thread measured it.
        EXPECT_NEAR(controller->mLength, kToneSeconds, 0.01f);
        Call("ControllerKill(c) c = nil");
    }
}

// The waiting forms suspend the script thread until the controller they started ends: a sound
// file's once the audio thread has found its length and the clock has passed it, an event's at
// its length; a file or name that plays nothing returns at once.
TEST_F(LuaSoundTest, TheWaitingFormsResumeTheScriptThreadWhenTheSoundEnds) {
    const char* waits[] = {
        "SoundPlayAndWait('tone.wav')",          "SoundPlayEventByNameAndWait('event:/Tone')",
        "SoundPlayEventByGuidAndWait(Sym)",      "AudioPlayAndWait('tone.wav')",
        "VoicePlayAndWait('tone.wav', 1, true)",
    };
    ScriptManager::PushSymbol(mpState, Symbol(kToneGuid));
    lua_setglobal(mpState, "Sym");
    for (const char* wait : waits) {
        SCOPED_TRACE(wait);
        Tone()->SetCachedLength(-1.0f); // the audio thread measures the file each time
        Run(std::string("done = false ") + wait + " done = true");
        EXPECT_EQ(Call("return done"), "boolean:false");
        const Ptr<PlaybackController> controller = NewestController();
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->mEndCallbacks.GetNumCallbacks(), 2u)
            << "the scheduler's and the waiting thread's";

        float timeAtResume = -1.0f;
        ASSERT_TRUE(StepUntil([&] {
            if (Call("return done") == "boolean:true") {
                timeAtResume = controller->mCurrentTime;
                return true;
            }
            return false;
        }));
        EXPECT_NEAR(controller->mLength, kToneSeconds, 0.01f) << "the length the audio thread found";
        EXPECT_GE(timeAtResume, controller->mLength - 0.001f) << "resumed at the sound's end";
        EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Done, 0u);
        // Its channel goes: the audio thread reports it finished and the record is erased.
        EXPECT_TRUE(StepUntil([&] { return Main().GetChannels().empty(); }));
    }

    const char* atOnce[] = {
        "SoundPlayAndWait('missing.wav')",
        "SoundPlayEventByNameAndWait('event:/Nothing')",
        "AudioPlayAndWait({})",
        "VoicePlayAndWait()",
    };
    for (const char* wait : atOnce) {
        SCOPED_TRACE(wait);
        Run(std::string("done = false ") + wait + " done = true");
        EXPECT_EQ(Call("return done"), "boolean:true");
    }
}

TEST_F(LuaSoundTest, ChannelSteeringReachesTheScheduledPlayback) {
    Call("c = SoundPlay('tone.wav')");
    PlaybackController* controller = Global("c");
    ASSERT_NE(controller, nullptr);
    const int32_t id = SoundSystem::GetChannelForController(controller);
    const ChannelPlayback* playback = Main().FindScheduledPlayback(id);
    ASSERT_NE(playback, nullptr);

    Call("SoundSetPitch(c, 1.5)");
    EXPECT_FLOAT_EQ(playback->mRequest.mPitch, 1.5f);
    Call("SoundRawSetTime(c, 0.05)");
    EXPECT_FLOAT_EQ(playback->mRequest.mForcedTime, 0.05f);
    // Before its channel reached the audio thread the raw time reads 0, so an adjustment is the
    // delta itself.
    EXPECT_EQ(Call("return SoundGetRawTime(c)"), "number:0");
    Call("SoundRawAdjustTime(c, 0.125)");
    EXPECT_FLOAT_EQ(playback->mRequest.mForcedTime, 0.125f);

    // Arguments that are no controller: nothing changes, the raw time is 0.
    for (const char* other : {"nil", "'c'", "{}", "1", "SoundPlay"}) {
        SCOPED_TRACE(other);
        Call(std::string("SoundSetPitch(") + other + ", 3) SoundRawSetTime(" + other +
             ", 9) SoundStopWithCoda(" + other + ")");
        EXPECT_EQ(Call(std::string("return SoundGetRawTime(") + other + ")"), "number:0");
    }
    EXPECT_FLOAT_EQ(playback->mRequest.mPitch, 1.5f);
    EXPECT_FLOAT_EQ(playback->mRequest.mForcedTime, 0.125f);

    // Once the channel plays, the audio thread answers where it is. It plays the whole tone,
    // which lasts longer than the mix may run ahead of the output, so it is still playing when
    // a step ends.
    Call("SoundSetPitch(c, 1) SoundRawSetTime(c, 0)");
    float raw = 0.0f;
    ASSERT_TRUE(StepUntil([&] {
        raw = static_cast<float>(std::atof(Call("return SoundGetRawTime(c)").substr(7).c_str()));
        return raw > 0.0f;
    }));
    EXPECT_LT(raw, kToneSeconds);

    Call("SoundStopWithCoda(c)");
    EXPECT_EQ(Main().FindScheduledPlayback(id), nullptr) << "the scheduled playback stopped";
    EXPECT_TRUE(StepUntil([&] { return Main().GetChannels().empty(); }));
    EXPECT_EQ(Call("return SoundGetRawTime(c)"), "number:0");
}

// The sound goes at once, and so does the channel playing it: with the clock held, the tone
// cannot reach its end.
TEST_F(LuaSoundTest, UnloadingASoundStopsWhatPlaysIt) {
    Call("c = SoundPlay('tone.wav') SoundUnload('missing.wav')");
    ASSERT_TRUE(StepUntil([&] { return Call("return SoundGetRawTime(c) > 0") == "boolean:true"; }));
    ASSERT_EQ(Main().GetChannels().size(), 1u);
    Call("SoundUnload({}) SoundUnload()");
    Call("SoundUnload('tone.wav')");
    EXPECT_TRUE(WaitFor([&] {
        SoundSystem::Update();
        return Main().GetChannels().empty();
    }));
    EXPECT_LT(Global("c")->mCurrentTime, kToneSeconds);
}

// Before start-up and after shut-down there is no sound system: nothing plays, the readers
// answer their empty values, and nothing fails.
TEST_F(LuaSoundTest, WithoutASoundSystemEveryFunctionAnswersEmpty) {
    Call("c = SoundPlay('tone.wav')");
    SoundSystem::Shutdown();
    const struct {
        const char* mpCall;
        const char* mpExpect;
    } cases[] = {
        {"SoundPlay('tone.wav')", "nil:"},
        {"AudioPlay('tone.wav')", "nil:"},
        {"VoicePlay('tone.wav', 1, true)", "nil:"},
        {"SoundPlayEventByName('event:/Tone')", "nil:"},
        {"SoundPlayEventByGuid('{3f1c0a52-0000-4000-8000-0000000000c1}')", "nil:"},
        {"SoundPlayAndWait('tone.wav')", ""},
        {"SoundGetRawTime(c)", "number:0"},
        // Each answers nothing (the last expands to nothing, the others to nil).
        {"SoundSetPitch(c, 2), SoundStopWithCoda(c), SoundRawSetTime(c, 1), SoundRawAdjustTime(c, 1)",
         "nil: | nil: | nil:"},
        {"SoundSystemPlayFireAndForgetEvent('event:/Tone')", "boolean:false"},
        {"SoundSystemPlayFireAndForgetEventWithVolume('event:/Tone', 1)", "boolean:false"},
        {"SoundSystemSetAudioThreadPauseThreshold(0.5)", "number:0.5"},
        {"GetFMODVersion()", "string:1.10.02"},
        {"ReloadMasterAudioBus(), SoundUnload('tone.wav'), SoundLoadEventBank('A.bank')", "nil: | nil:"},
        {"SoundUnloadEventBank('A.bank'), SoundSystemCreateBuses('x'), "
         "SoundStartMusicDriftForSceneChange('s')",
         "nil: | nil:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCall);
        EXPECT_EQ(Call(std::string("return ") + c.mpCall), c.mpExpect);
    }
}

TEST_F(LuaSoundTest, TheSoundSystemsServices) {
    EXPECT_EQ(Call("return GetFMODVersion()"), "string:1.10.02");
    EXPECT_EQ(Call("return GetVoiceLength('tone.wav')"), "number:0");
    EXPECT_EQ(Call("return SoundSystemSetAudioThreadPauseThreshold(0.25)"), "number:0.25");
    EXPECT_DOUBLE_EQ(SoundSystem::Get()->GetAudioThreadPauseThreshold(), 0.25);
    // Its own arguments come back as they were given, whatever their kind; a threshold that is no
    // number is 0.
    EXPECT_EQ(Call("return SoundSystemSetAudioThreadPauseThreshold('x', 2)"), "string:x | number:2");
    EXPECT_DOUBLE_EQ(SoundSystem::Get()->GetAudioThreadPauseThreshold(), 0.0);
    EXPECT_EQ(Call("local t = {} return SoundSystemSetAudioThreadPauseThreshold(t) == t"), "boolean:true");
    EXPECT_EQ(Call("return SoundSystemSetAudioThreadPauseThreshold('0.75')"), "string:0.75");
    EXPECT_DOUBLE_EQ(SoundSystem::Get()->GetAudioThreadPauseThreshold(), 0.75);
    EXPECT_EQ(Call("return SoundSystemActivateAdvancedFeatures(1)"), "");
    EXPECT_EQ(Call("return SoundDebugDumpMessageQueueStatistics('all')"), "");
    EXPECT_EQ(Call("return ReloadMasterAudioBus()"), "");
    EXPECT_FALSE(SoundSystem::Get()->FindEventByName("event:/Tone").IsEmpty())
        << "the events are known again";

    // The scripts' banks are held for their own owner.
    Call("SoundLoadEventBank('Music.bank') SoundUnloadEventBank('Old.bank') SoundLoadEventBank({})");
    const Symbol owner("Script");
    EXPECT_EQ(Main().mPendingLoadBanks[owner], (std::set<Symbol>{Symbol("Music.bank"), Symbol("")}));
    EXPECT_EQ(Main().mPendingUnloadBanks[owner], std::set<Symbol>{Symbol("Old.bank")});
}

TEST_F(LuaSoundTest, FireAndForgetEventsSetTheirParameterOnlyWithExactlyItsArguments) {
    // "/Dial" has the parameter "Intensity", "/Tone" has none: setting it on "/Tone" fails.
    const struct {
        const char* mpCall;
        const char* mpStarted;
    } cases[] = {
        {"SoundSystemPlayFireAndForgetEvent('event:/Tone')", "boolean:true"},
        {"SoundSystemPlayFireAndForgetEvent('event:/Dial', 'Intensity', 0.5)", "boolean:true"},
        {"SoundSystemPlayFireAndForgetEvent('event:/Tone', 'Intensity', 0.5)", "boolean:false"},
        {"SoundSystemPlayFireAndForgetEvent('event:/Tone', 'Intensity')", "boolean:true"},
        {"SoundSystemPlayFireAndForgetEvent('event:/Tone', 'Intensity', 0.5, 1)", "boolean:true"},
        {"SoundSystemPlayFireAndForgetEvent('event:/Tone', '', 0.5)", "boolean:true"},
        {"SoundSystemPlayFireAndForgetEvent('event:/Nothing')", "boolean:false"},
        {"SoundSystemPlayFireAndForgetEvent({})", "boolean:false"},
        {"SoundSystemPlayFireAndForgetEventWithVolume('event:/Tone', 0.5)", "boolean:true"},
        {"SoundSystemPlayFireAndForgetEventWithVolume('event:/Dial', 0.5, 'Intensity', 1)", "boolean:true"},
        {"SoundSystemPlayFireAndForgetEventWithVolume('event:/Tone', 0.5, 'Intensity', 1)", "boolean:false"},
        {"SoundSystemPlayFireAndForgetEventWithVolume('event:/Tone', 0.5, 'Intensity')", "boolean:true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCall);
        EXPECT_EQ(Call(std::string("return ") + c.mpCall), c.mpStarted);
    }
}

TEST_F(LuaSoundTest, TheGuidOfAPropertyIsTheSoundEventNameItHolds) {
    Handle<PropertySet> parent = MakeSet("parent.prop");
    Handle<PropertySet> props = MakeSet("sounds.prop");
    props.GetObject()->AddParent(parent, false, true, false, false);
    props.GetObject()->SetKeyValue(Symbol("Step"), SoundEventName<1>(Symbol(kToneGuid)));
    parent.GetObject()->SetKeyValue(Symbol("Inherited"), SoundEventName<0>(Symbol(kDialGuid)));
    props.GetObject()->SetKeyValue(Symbol("Empty"), SoundEventName<0>());
    props.GetObject()->SetKeyValue(Symbol("Volume"), 0.5f);
    const struct {
        const char* mpCall;
        std::string mExpect;
    } cases[] = {
        {"SoundGetGuidFromProperty('sounds.prop', 'Step') == StringToSymbol(Tone)", "boolean:true"},
        {"SoundGetGuidFromProperty('sounds', 'Inherited') == StringToSymbol(Dial)", "boolean:true"},
        {"SoundGetGuidFromProperty('sounds.prop', 'Empty')", "nil:"},
        {"SoundGetGuidFromProperty('sounds.prop', 'Volume')", "nil:"},
        {"SoundGetGuidFromProperty('sounds.prop', 'Missing')", "nil:"},
        {"SoundGetGuidFromProperty('missing.prop', 'Step')", "nil:"},
        {"SoundGetGuidFromProperty(true, 'Step')", "nil:"},
        {"SoundGetGuidFromProperty('sounds.prop', {})", "nil:"},
    };
    Call(std::string("Tone = '") + kToneGuid + "' Dial = '" + kDialGuid + "'");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCall);
        EXPECT_EQ(Call(std::string("return ") + c.mpCall), c.mExpect);
    }
}

// Bus keys exist for the engine's own buses only: in low-level mode the agent found by name
// gets every bus's volume key; in event-system mode (the banks' buses) nothing is made.
TEST_F(LuaSoundTest, BusKeysGoOnTheAgentTheArgumentFinds) {
    for (const bool eventSystem : {true, false}) {
        SCOPED_TRACE(eventSystem ? "event-system mode" : "low-level mode");
        if (!eventSystem) {
            SoundSystem::Shutdown();
            mLocation.Remove(AudioThread::kMasterStringsBankName);
            SoundSystem::Initialize();
            ASSERT_FALSE(SoundSystem::Get()->IsEventSystemMode());
        }
        Scene* scene = OpenScene(eventSystem ? "first.scene" : "second.scene", {"mixer", "other"});
        Call("SoundSystemCreateBuses('nobody') SoundSystemCreateBuses({}) SoundSystemCreateBuses(true) "
             "SoundSystemCreateBuses('mixer')");
        size_t keys = 0;
        for (const auto& [name, bus] : Main().GetBuses()) {
            const Symbol key = bus->KeyFor(MainThread::Bus::kVolumeSetting);
            EXPECT_FALSE(Agent::FindGlobal(Symbol("other"))->GetRuntimeProps()->ExistKey(key, false));
            keys += Agent::FindGlobal(Symbol("mixer"))->GetRuntimeProps()->ExistKey(key, false) ? 1 : 0;
        }
        EXPECT_EQ(keys, eventSystem ? 0u : Main().GetBuses().size());
        EXPECT_NE(Main().GetBuses().size(), 0u);
        scene->Close();
        Frame();
    }
}

TEST_F(LuaSoundTest, MusicDriftIsSetOnTheEntryOfTheSceneTheArgumentFinds) {
    OpenScene("music.scene", {});
    SoundSource theme;
    theme.SetHandle(SoundEventData::GetHandle(Symbol(kToneGuid)));
    SoundSystem::Get()->SetMusicForScene(Symbol("music.scene"), theme);
    Step();
    const SoundMusicSystem::Entry* entry = Main().GetMusicSystem().FindEntry(Symbol("music.scene"));
    ASSERT_NE(entry, nullptr);
    Call("SoundStartMusicDriftForSceneChange('nowhere.scene') SoundStartMusicDriftForSceneChange({}) "
         "SoundStartMusicDriftForSceneChange()");
    EXPECT_FALSE(entry->mbDrift);
    Call("SoundStartMusicDriftForSceneChange('music.scene')");
    EXPECT_TRUE(entry->mbDrift);
}

} // namespace lua_sound_test
