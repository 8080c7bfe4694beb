// Channel playbacks and their refresh: the refresh as a table over a controller driven by hand
// (the tolerance widened at speed 0.95, a pause below speed 0.01 and in an inactive scene, a
// volume of 0.009 sent as 0 with the modifier kept, the request's decibel offset, records
// stopped when the controller leaves the mix, is missing or the source cannot play, the direct
// playback); a forced time applied once; the flat start of a blend in; the value tracks and
// their release. Then the reports: a finished channel's record goes, and one whole channel runs
// against the audio thread stepped over the offline render with the stepped clock, from its
// start message to its end report.
#include "GameEngine/Sound/ChannelPlayback.h"

#include "SoundChannelTestSupport.h"

#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/Sound/SoundTestLocation.h"

#include "Animation/KeyframedValue.h"
#include "Containers/Templates/Set.h"
#include "Core/Thread/Thread.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "Meta/PropertySets/PropertySet.h"
#include "PlatformClock.h"
#include "Sound/AudioThread.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace channel_playback_test {

using namespace sound_channel_test;
using Bits = ChannelRecord::ChangeBit;

// The playback requests and the event in the round trip's bank both use this text; they must match
// for the audio thread to find the event.
constexpr const char* kToneGuid = "{3f1c0a52-0000-4000-8000-0000000000a1}";

// A float curve through the given {time, value} keys.
std::unique_ptr<KeyframedValue<float>> Curve(std::initializer_list<std::pair<float, float>> keys) {
    auto curve = std::make_unique<KeyframedValue<float>>();
    for (const auto& key : keys) {
        curve->AddKey(key.first, key.second, eTangentKnot);
    }
    // The caller owns the curve. Playbacks and tracks keep bare pointers to it, so it must outlive
    // their use of it or be released from them first.
    return curve;
}

// Drives channel records by hand. Controller makes a playing controller, Record opens a record
// over it with its changes cleared, a test alters the controller or the playback, and Refresh
// turns that into parameters and change bits to compare. Time comes from a virtual clock that
// stands still until a test advances it, and the engine's time scale is global, so it is put back
// to 1 at both ends of a test.
class ChannelPlaybackTest : public scene_test::SceneFixture {
public:
    // For the cases of the refresh table.
    Scene* NewScene(const std::string& name) { return MakeScene(name); }
    HandleBase Cached(const std::string& name, PropertySet* set) { return CacheLoaded(name, set); }

protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterSoundEventTypes();
        PlatformSetClock(&mClock);
        GameEngine::SetTimeScale(1.0f);
    }
    void TearDown() override {
        GameEngine::SetTimeScale(1.0f);
        // The platform was given a pointer to a member of this fixture, so it must let go before
        // the fixture is destroyed.
        PlatformSetClock(nullptr);
        // The fixture's references are dropped first; while they are held, the controllers still
        // count as referenced and the next call would leave them.
        mControllers.clear();
        PlaybackController::DeleteUnreferenced();
        SceneFixture::TearDown();
    }
    Ptr<PlaybackController> Controller(float time = 0.0f) {
        // This extra reference keeps the controller alive after a playback releases it, so tests
        // can go on using a plain reference to it.
        mControllers.push_back(PlayingController(time));
        return mControllers.back();
    }
    // A record of the tone event under a new controller, opened and its changes cleared.
    std::unique_ptr<ChannelRecord> Record(Ptr<ChannelPlayback>* playbackOut = nullptr) {
        Ptr<ChannelPlayback> playback = EventPlayback(kToneGuid, Controller());
        auto record = std::make_unique<ChannelRecord>();
        record->Open(1, playback);
        // Opening a record marks changes of its own; with those cleared, the bits seen after the
        // next Refresh come from what the test did.
        record->ClearChanges();
        if (playbackOut != nullptr) {
            *playbackOut = playback;
        }
        return record;
    }

    VirtualClock_Headless mClock{uint64_t{1000} * VirtualClock_Headless::kTicksPerSecond};
    std::vector<Ptr<PlaybackController>> mControllers;
};

TEST_F(ChannelPlaybackTest, RefreshTurnsTheControllerIntoTheRecord) {
    struct Case {
        const char* mpName;
        // A plain function pointer, so the lambdas capture nothing and reach the fixture, the
        // playback and the controller through their arguments.
        void (*mpPrepare)(ChannelPlaybackTest&, ChannelPlayback&, PlaybackController&);
        float mVolume;
        float mModifier;
        float mTolerance;
        bool mbPaused;
        bool mbStopped;
    };
    // The tolerance is 0.5 at full speed and 0.625 divided by the speed inside the slow band:
    // about 0.658 at 0.95 and 0.694 at 0.9. At 0.01 it is 0.5 again, so the band does not reach
    // down that far.
    const Case cases[] = {
        {"full speed", [](ChannelPlaybackTest&, ChannelPlayback&, PlaybackController&) {}, 1.0f, 1.0f, 0.5f,
         false, false},
        {"speed 0.95 widens the tolerance",
         [](ChannelPlaybackTest&, ChannelPlayback&, PlaybackController&) { GameEngine::SetTimeScale(0.95f); },
         1.0f, 1.0f, 0.625f / 0.95f, false, false},
        {"speed 0.9 is the band's start",
         [](ChannelPlaybackTest&, ChannelPlayback&, PlaybackController&) { GameEngine::SetTimeScale(0.9f); },
         1.0f, 1.0f, 0.625f / 0.9f, false, false},
        {"speed 0.005 pauses",
         [](ChannelPlaybackTest&, ChannelPlayback&, PlaybackController&) {
             // Together with the 0.01 row this fixes the comparison as strictly below 0.01. The
             // volume stays 1.0, since a pause is sent as its own flag and not as silence.
             GameEngine::SetTimeScale(0.005f);
         },
         1.0f, 1.0f, 0.5f, true, false},
        {"speed 0.01 still plays",
         [](ChannelPlaybackTest&, ChannelPlayback&, PlaybackController&) { GameEngine::SetTimeScale(0.01f); },
         1.0f, 1.0f, 0.5f, false, false},
        {"an inactive scene pauses",
         [](ChannelPlaybackTest& t, ChannelPlayback&, PlaybackController& c) {
             Scene* scene = t.NewScene("Quiet.scene");
             c.SetScene(scene);
         },
         1.0f, 1.0f, 0.5f, true, false},
        {"a paused controller pauses",
         [](ChannelPlaybackTest&, ChannelPlayback&, PlaybackController& c) {
             c.mFlags |= PlaybackController::eFlag_Paused;
         },
         1.0f, 1.0f, 0.5f, true, false},
        {"a volume of 0.009 is sent as 0",
         [](ChannelPlaybackTest&, ChannelPlayback&, PlaybackController& c) {
             c.mEffectiveSoundVolume = 0.009f;
         },
         0.0f, 0.009f, 0.5f, false, false},
        {"volume, contribution and request multiply",
         [](ChannelPlaybackTest&, ChannelPlayback& p, PlaybackController& c) {
             // 0.5 * 0.5 * 0.5 = 0.125 in both columns: the request's linear volume is part of the
             // modifier, unlike its decibel offset in the next row.
             c.mEffectiveSoundVolume = 0.5f;
             c.mEffectiveContribution = 0.5f;
             p.mRequest.mVolume = 0.5f;
         },
         0.125f, 0.125f, 0.5f, false, false},
        {"the request's -6.0206 dB halve the volume, not the modifier",
         [](ChannelPlaybackTest& t, ChannelPlayback& p, PlaybackController&) {
             // -6.0206 dB is a factor of 10^(-6.0206 / 20), about 0.5. It scales the volume after
             // the modifier is taken, so the modifier stays 1.0.
             auto* set = new PropertySet();
             set->SetKeyValue(SoundPlayRequest::kVolumeDecibelsKey, -6.0206f);
             p.mRequest.mhProperties = Handle<PropertySet>(t.Cached("request.prop", set));
         },
         0.5f, 1.0f, 0.5f, false, false},
        {"a controller out of the mix stops the record",
         [](ChannelPlaybackTest&, ChannelPlayback&, PlaybackController& c) {
             // The modifier is expected to be 1.0 although it was preset to 0, so the refresh
             // still computes it before it stops the record.
             c.mFlags &= ~uint32_t{PlaybackController::eFlag_MixerActive};
         },
         1.0f, 1.0f, 0.5f, false, true},
        {"no controller stops the record",
         [](ChannelPlaybackTest&, ChannelPlayback& p, PlaybackController&) {
             // Here the refresh ends before the modifier: the preset 0 remains, and the volume is
             // still the 1.0 from opening the record.
             p.mRequest.mpController = nullptr;
         },
         1.0f, 0.0f, 0.5f, false, true},
        {"a source that cannot play stops the record",
         [](ChannelPlaybackTest&, ChannelPlayback& p, PlaybackController&) {
             p.mRequest.mSource = SoundSource();
         },
         1.0f, 0.0f, 0.5f, false, true},
        {"a direct playback takes the request's volume and nothing else",
         [](ChannelPlaybackTest&, ChannelPlayback& p, PlaybackController& c) {
             // The controller also leaves the mix, yet the record plays on: a direct playback does
             // not look at that flag, and its modifier keeps the preset 0.
             p.mRequest.mbDirect = true;
             p.mRequest.mVolume = 0.25f;
             c.mFlags &= ~uint32_t{PlaybackController::eFlag_MixerActive};
         },
         0.25f, 0.0f, 0.5f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Undoes the scale an earlier row set. The record must be opened at full speed, or a slow
        // row's pause would already be in place and count as no change.
        GameEngine::SetTimeScale(1.0f);
        Ptr<ChannelPlayback> playback;
        std::unique_ptr<ChannelRecord> record = Record(&playback);
        // The modifier of the first refresh stays unless the refresh gets that far.
        record->mParams.mModifierValue = 0.0f;
        // Taken before the prepare step because one row clears mpController; the fixture's own
        // reference keeps the controller alive for this one.
        PlaybackController& controller = *playback->mRequest.mpController;
        c.mpPrepare(*this, *playback, controller);
        record->Refresh(false);
        // A margin is needed since the decibel row gives only nearly one half.
        EXPECT_NEAR(record->mParams.mVolume, c.mVolume, 1e-4);
        EXPECT_NEAR(record->mParams.mModifierValue, c.mModifier, 1e-4);
        EXPECT_NEAR(record->mParams.mTolerance, c.mTolerance, 1e-5);
        EXPECT_EQ(record->mParams.mbPaused != 0, c.mbPaused);
        EXPECT_EQ(record->IsStopped(), c.mbStopped);
        if (c.mbPaused) {
            // The record was opened unpaused and its bits cleared, so a pause now is a transition
            // and must be marked for sending.
            EXPECT_NE(record->GetChangeBits() & Bits::eChange_Paused, 0u);
        }
    }
}

TEST_F(ChannelPlaybackTest, AForcedTimeIsAppliedOnce) {
    Ptr<ChannelPlayback> playback;
    std::unique_ptr<ChannelRecord> record = Record(&playback);
    // A controller on the real delta keeps time 0: only the forced time moves the record.
    playback->mRequest.mpController->mFlags |= PlaybackController::eFlag_NoTimeSync;
    playback->mRequest.mForcedTime = 3.0f;
    record->Refresh(false);
    EXPECT_EQ(record->mParams.mTime, 3.0f);
    EXPECT_NE(record->GetChangeBits() & Bits::eChange_Time, 0u);
    // The refresh consumes the forced time and puts back -1, the value for none pending; left at
    // 3.0 it would pull the sound back on each refresh.
    EXPECT_EQ(playback->mRequest.mForcedTime, -1.0f);
    record->ClearChanges();
    mClock.AdvanceMs(16);
    record->Refresh(false);
    EXPECT_EQ(record->GetChangeBits() & Bits::eChange_Time, 0u);
    EXPECT_EQ(record->mParams.mTime, 3.0f);

    // An explicitly set controller time is forced through even without drift.
    playback->mRequest.mpController->mFlags &= ~uint32_t{PlaybackController::eFlag_NoTimeSync};
    playback->mRequest.mpController->mFlags |= PlaybackController::eFlag_TimeSetExplicitly;
    // 3.1 is only 0.1 away from the record's 3.0, well inside the tolerance of 0.5, so the
    // explicit flag alone must push it through.
    playback->mRequest.mpController->mCurrentTime = 3.1f;
    record->Refresh(false);
    EXPECT_NE(record->GetChangeBits() & Bits::eChange_Time, 0u);
    EXPECT_FLOAT_EQ(record->mParams.mTime, 3.1f);
}

TEST_F(ChannelPlaybackTest, AFlatContributionCurveCarriesTheStartOfABlend) {
    struct Case {
        const char* mpName;
        // The list does not own its pairs; they live as long as the local cases array that it is
        // initialized in.
        std::initializer_list<std::pair<float, float>> mKeys;
        float mVolume;
    };
    const Case cases[] = {
        {"flat at 0.8", {{0.0f, 0.8f}, {1.0f, 0.8f}}, 0.8f},
        {"rising: the 0 stands", {{0.0f, 0.0f}, {1.0f, 1.0f}}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Ptr<ChannelPlayback> playback;
        std::unique_ptr<ChannelRecord> record = Record(&playback);
        std::unique_ptr<KeyframedValue<float>> curve = Curve(c.mKeys);
        playback->mpContributionSource = curve.get();
        // A blend in starts with an effective contribution of 0, which alone would make the sound
        // silent. The flat curve replaces it with its constant 0.8, while the rising curve is not
        // flat and leaves the 0 in force.
        playback->mRequest.mpController->mEffectiveContribution = 0.0f;
        playback->mRequest.mpSecondController = Controller(0.0f);
        record->Refresh(false);
        EXPECT_NEAR(record->mParams.mVolume, c.mVolume, 1e-5);
        // The curve is declared after the playback and the record and so is destroyed before them;
        // releasing here removes the playback's pointer while the curve still exists.
        playback->ReleaseControllers();
        EXPECT_EQ(playback->mpContributionSource, nullptr);
    }
}

TEST_F(ChannelPlaybackTest, TracksScaleTheVolumeAndFeedParameters) {
    Ptr<ChannelPlayback> playback;
    std::unique_ptr<ChannelRecord> record = Record(&playback);
    ASSERT_EQ(playback->mTracks[ChannelPlayback::eTrack_Volume].mName, Symbol("volume"));
    ASSERT_EQ(playback->mTracks[ChannelPlayback::eTrack_Pitch].mName, Symbol("pitch"));
    ASSERT_EQ(playback->mTracks[ChannelPlayback::eTrack_ReverbWetLevel].mName, Symbol("Reverb Wet Level"));
    std::unique_ptr<KeyframedValue<float>> half = Curve({{0.0f, 0.5f}, {10.0f, 0.5f}});
    std::unique_ptr<KeyframedValue<float>> quarter = Curve({{0.0f, 0.25f}, {10.0f, 0.25f}});
    std::unique_ptr<KeyframedValue<float>> wind = Curve({{0.0f, 0.0f}, {10.0f, 10.0f}});
    Ptr<PlaybackController> owner = Controller(4.0f);
    playback->mTracks[ChannelPlayback::eTrack_Volume].mpMainSource = half.get();
    // A contributor is a source paired with the controller that owns it, whereas a main source has
    // no controller of its own.
    playback->mTracks[ChannelPlayback::eTrack_VolumeScale].mContributors.push_back({quarter.get(), owner});
    ChannelPlayback::Track extra;
    extra.mName = Symbol("Wind");
    extra.mpMainSource = wind.get();
    playback->mExtraTracks.push_back(extra);
    playback->mParameterValues[Symbol("Intensity")] = 0.75f;
    // Wind rises by 1 per second, so its expected value 2.0 is this controller's time; the
    // contributor's owner stands at 4.0 and would have given 4.0. The volume is the main 0.5 times
    // the scale's 0.25, which is 0.125.
    playback->mRequest.mpSecondController->mCurrentTime = 2.0f;
    record->Refresh(false);
    EXPECT_FLOAT_EQ(record->mParams.mVolume, 0.125f);
    EXPECT_FLOAT_EQ(record->mParameterValues.at(Symbol("Wind")), 2.0f);
    EXPECT_FLOAT_EQ(record->mParameterValues.at(Symbol("Intensity")), 0.75f);

    // A disabled source gives way to the base value; a removed one is gone everywhere.
    half->mFlags |= AnimationValueInterfaceBase::eValueFlag_Disabled;
    // The base value is the last argument, 1.0, and the track returns it unchanged.
    EXPECT_FLOAT_EQ(ChannelPlayback::TrackValue(playback->mTracks[0], owner.Get(), 1.0f), 1.0f);
    playback->RemoveValueSource(quarter.get());
    EXPECT_TRUE(playback->mTracks[ChannelPlayback::eTrack_VolumeScale].mContributors.empty());
    playback->ReleaseControllers();
    EXPECT_FALSE(playback->mRequest.mpController);
    // The release also reaches the extra tracks, so no pointer to the local wind curve is left in
    // the playback.
    EXPECT_EQ(playback->mExtraTracks[0].mpMainSource, nullptr);
    record->Refresh(false);
    EXPECT_TRUE(record->IsStopped()) << "without its controller the record stops";
}

TEST_F(ChannelPlaybackTest, ChoreLinesReadParametersFromTheGameAndThePlayingAgent) {
    Scene* scene = NewScene("Parameters.scene");
    Agent* game = Agent::Create(String("logic_game"), scene, false);
    Agent* speaker = Agent::Create(String("speaker"), scene, false);
    ASSERT_NE(game, nullptr);
    ASSERT_NE(speaker, nullptr);
    auto* gameProperties = new PropertySet();
    gameProperties->SetKeyValue(Symbol("Danger"), 0.5f);
    // Label has the wrong type and Missing, requested below, has no value at all. Both are skipped
    // without an error, so two of the four requested names arrive.
    gameProperties->SetKeyValue(Symbol("Label"), String("not a float"));
    auto* speakerProperties = new PropertySet();
    speakerProperties->SetKeyValue(Symbol("Wind"), 0.25f);
    game->SetProperties(Handle<PropertySet>(Cached("logic_game.prop", gameProperties)),
                        Handle<PropertySet>());
    speaker->SetProperties(Handle<PropertySet>(Cached("speaker.prop", speakerProperties)),
                           Handle<PropertySet>());

    ChoreResource line;
    using Names = Set<Symbol, std::less<Symbol>>;
    Names fromGame;
    fromGame.insert(Symbol("Danger"));
    fromGame.insert(Symbol("Label"));
    fromGame.insert(Symbol("Missing"));
    Names fromAgent;
    fromAgent.insert(Symbol("Wind"));
    // The line lists names, not values: one set is looked up on the logic_game agent and the other
    // on the agent that plays the line.
    line.mResourceProperties.SetKeyValue(SoundPlayRequest::kGameParametersKey, fromGame);
    line.mResourceProperties.SetKeyValue(SoundPlayRequest::kAgentParametersKey, fromAgent);

    Ptr<ChannelPlayback> playback;
    std::unique_ptr<ChannelRecord> record = Record(&playback);
    // The request stores the bare address of a local, which ReleaseControllers clears again at the
    // end of the test.
    playback->mRequest.mpChoreResource = &line;
    playback->mRequest.mpAgent = speaker;
    playback->mRequest.mbPositionSet = true;
    playback->mRequest.mPosition[1] = 2.0f;
    record->Refresh(false);
    EXPECT_EQ(record->mParameterValues.size(), 2u) << "only names whose value is a float";
    EXPECT_FLOAT_EQ(record->mParameterValues.at(Symbol("Danger")), 0.5f);
    EXPECT_FLOAT_EQ(record->mParameterValues.at(Symbol("Wind")), 0.25f);
    // Both names are new to the record, so both are listed as changed and due to be sent.
    EXPECT_EQ(record->mChangedParameters.size(), 2u);
    EXPECT_EQ(record->mParams.mPosition[1], 2.0f);
    EXPECT_NE(record->GetChangeBits() & Bits::eChange_Position, 0u);
    playback->ReleaseControllers();
    EXPECT_EQ(playback->mRequest.mpChoreResource, nullptr);
    Agent::Destroy(speaker);
    Agent::Destroy(game);
}

// The main thread's half against the audio thread, both run in the test thread.
class ChannelRoundTripTest : public ChannelPlaybackTest {
protected:
    void SetUp() override {
        ChannelPlaybackTest::SetUp();
        Thread::InitializeRegistry();
        mLocation.Add("tone.wav", sound_test::MakeWav(48000)); // 1 s
        mLocation.Add(
            AudioThread::kMasterBankName,
            sound_test::Bank(sound_test::FiveBuses(),
                             sound_test::EventJson(kToneGuid, "event:/Tone", "{\"file\": \"tone.wav\"}")));
        mLocation.Add(AudioThread::kMasterStringsBankName, sound_test::Bank("", ""));
        // The audio thread posts into a queue owned by mMain, and mMain in turn is given a pointer
        // to the audio thread by Connect.
        mpAudio = std::make_unique<AudioThread>(&mMain.GetReportQueue());
        mMain.Connect(mpAudio.get());
        // Nothing here starts a thread: Begin runs in the test thread, and afterwards the audio
        // side moves only when Frame calls RunOnce.
        ASSERT_TRUE(mpAudio->Begin(Symbol(kLocation), Symbol(kLocation)));
        // The start-up reply waits in the queue until it is dispatched, so the two checks below
        // would fail without this call.
        Reports();
        ASSERT_TRUE(mMain.IsStartupReplyReceived());
        ASSERT_TRUE(mMain.IsEventSystemAvailable());
    }
    void TearDown() override {
        // The audio side ends before the base fixture takes away the virtual clock and deletes the
        // controllers.
        mpAudio->End();
        mpAudio.reset();
        ChannelPlaybackTest::TearDown();
    }
    using AudioThread = SoundSystemInternal::AudioThread;
    static constexpr const char* kLocation = "<ChannelRoundTripTest>/";

    // The reports the audio thread posted, handled by the main thread.
    void Reports() {
        // The test thread plays both sides: Flush is the posting side's step and DispatchReports
        // the receiving side's, in that order.
        mMain.GetReportQueue().Flush();
        mMain.DispatchReports();
    }
    // One sound frame: the records' changes go out and the audio thread takes them, ticks and
    // renders ms of audio; the clock moves as far. The render's peak.
    float Frame(uint32_t ms = 20) {
        // Refreshing may mark a record as stopped but does not take it out of the map; that
        // happens in Reports, after this loop is over.
        for (const auto& entry : mMain.GetChannels()) {
            entry.second->Refresh(false);
        }
        mMain.SendChannels(mpAudio->GetCommandQueue(), nullptr);
        EXPECT_TRUE(mpAudio->GetCommandQueue().Flush());
        // With both halves in one thread nobody could signal the event while RunOnce is running,
        // so it is set beforehand.
        mpAudio->GetWakeEvent()->Set();
        mpAudio->RunOnce();
        // 48 frames per millisecond at 48 kHz, two samples per frame: 20 ms are 960 frames and
        // 1920 floats. The render call below takes the number of frames, not of floats.
        std::vector<float> out(ms * 48 * 2, 0.0f);
        mpAudio->GetCoreSystem()->render(out.data(), ms * 48);
        mClock.AdvanceMs(ms);
        Reports();
        float peak = 0.0f;
        for (float sample : out) {
            peak = std::max(peak, std::fabs(sample));
        }
        return peak;
    }

    sound_test::MemoryLocation mLocation{kLocation};
    // Declared before mpAudio and so destroyed after it, because the audio thread holds a pointer
    // to this object's report queue.
    SoundSystemInternal::MainThread mMain;
    std::unique_ptr<AudioThread> mpAudio;
};

TEST_F(ChannelRoundTripTest, AChannelPlaysUntilItsControllerStopsAndItsRecordGoes) {
    Ptr<PlaybackController> controller = Controller();
    ChannelRecord* record = mMain.OpenChannel(EventPlayback(kToneGuid, controller));
    // Kept apart from the record because the end report erases the record, after which only the id
    // may be used to ask for it.
    const int32_t id = record->GetId();
    float peak = 0.0f;
    // Files open on the layer's thread: real time passes too.
    for (int i = 0; i < 200 && peak == 0.0f; ++i) {
        peak = Frame();
        // 0.02 s matches the 20 ms that Frame renders, so the controller keeps pace with the sound
        // and does not drift. The loop stops at the first audible frame and gives up after 200,
        // which is 4 s of rendered time.
        controller->mCurrentTime += 0.02f;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(peak, 0.0f) << "the event is heard";
    ASSERT_NE(mpAudio->FindChannel(id), nullptr);
    ASSERT_EQ(mMain.FindChannel(id), record);

    // From here the stop travels the whole way: the next Refresh stops the record, SendChannels
    // passes that on, the audio thread ends its channel and reports it, and dispatching the report
    // erases the record.
    controller->mFlags &= ~uint32_t{PlaybackController::eFlag_MixerActive};
    for (int i = 0; i < 200 && mMain.FindChannel(id) != nullptr; ++i) {
        Frame();
    }
    EXPECT_EQ(mMain.FindChannel(id), nullptr) << "the end report erased the record";
    EXPECT_EQ(mpAudio->FindChannel(id), nullptr);
    EXPECT_TRUE(mMain.GetChannels().empty());
}

TEST_F(ChannelRoundTripTest, AFinishedReportForAnUnknownChannelChangesNothing) {
    Ptr<PlaybackController> controller = Controller();
    // The end report sets the end-reached flag on a controller that runs on the real delta, which
    // is what the last check looks for.
    controller->mFlags |= PlaybackController::eFlag_NoTimeSync;
    ChannelRecord* record = mMain.OpenChannel(EventPlayback(kToneGuid, controller));
    SoundMessages::ChannelReport report;
    // A single channel is open, so an id 100 higher belongs to no record.
    report.mOwnerId = record->GetId() + 100;
    mMain.GetReportQueue().Post(SoundMessages::kChannelFinished, &report, sizeof(report));
    Reports();
    EXPECT_EQ(mMain.GetChannels().size(), 1u);
    // The real one: a controller on the real delta learns that its end is reached.
    report.mOwnerId = record->GetId();
    // The report is written by hand and no frame is run in this test, so the removal comes from
    // the report alone. The controller outlives its record through the reference held here, which
    // is why its flags can still be read.
    mMain.GetReportQueue().Post(SoundMessages::kChannelFinished, &report, sizeof(report));
    Reports();
    EXPECT_TRUE(mMain.GetChannels().empty());
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_EndReached, 0u);
}

} // namespace channel_playback_test
