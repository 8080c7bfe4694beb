// The low-level refresh of a record that plays a sound file, as a table over the audio thread's
// three modes: the pitch offset in cents, the chore's pitch curve (through the smoothed value and
// again as the track value), the filter amounts (0 opens the low-pass filter at 22000 Hz), the
// reverb send (bus resource decibels, music and ambience dry, a scene's "no reverb" and its
// scale, voice outside a scene) and the bus choice (the request's in event-system mode, known
// buses with a bus resource, the controller's kind otherwise); keys of the wrong type count as
// absent; the bus snapshot; and the distances, which only positional sounds refresh.
#include "SoundChannelTestSupport.h"

#include "Engine/GameEngine/Camera/CameraTestSupport.h"
#include "Engine/Sound/SoundTestLocation.h"

#include "Animation/KeyframedValue.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Meta/Types/EngineInlineDescriptions.h"
#include "PlatformClock.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Sound/SoundBankWaveMap.h"
#include "Sound/SoundBusSnapshot.h"
#include "Sound/SoundMessages.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace channel_low_level_test {

using namespace sound_channel_test;
using SoundSystemInternal::MainThread;

// The sound-property keys, by their hashes.
const Symbol kCents(uint64_t{0x130C561ECA091577});
const Symbol kPositional(uint64_t{0x0BA58AFA494A4B82});
const Symbol kMinDistance(uint64_t{0xA32E5C2979B23BB8});
const Symbol kMaxDistance(uint64_t{0xD03E269D5DDC687B});
const Symbol kLowPassOn(uint64_t{0x74CCEE263580F1AF});
const Symbol kHighPassOn(uint64_t{0x4F22316668A95E41});
const Symbol kLowPassHz(uint64_t{0xD41AE4123FB6B39D});
const Symbol kHighPassHz(uint64_t{0xE8AEE2BB8331938B});
const Symbol kReverbDb(uint64_t{0x827B97B4A7886111});
// Its value is a Symbol. Only the bus-resource cases below set it, as the fallback for a request
// bus the main thread does not know.
const Symbol kBus(uint64_t{0xC993466A14A472E3});
// Its value is a snapshot handle, not a Symbol like the bus key's.
const Symbol kBusSnapshot(uint64_t{0x92584886314F0515});

// Main turns a mode into two flags of the startup report. kLowLevel leaves both at 0, and each of
// the others sets one.
enum class Mode { kLowLevel, kBusResource, kEventSystem };

// Holds what the playbacks under test point to: the controllers, the curves and the memory
// location with the one sound file. A test first takes a main thread from Main and a playback from
// Tone, then sets properties, tracks or a scene, and opens a record last, because opening it
// already does the first refresh.
class ChannelLowLevelTest : public camera_test::CameraSceneFixture {
public:
    // A constant float curve, kept for the test's length.
    AnimationValueInterfaceBase* Constant(float value) {
        // Two keys of the same value make the curve flat from 0 to 100, so the result does not
        // depend on the time at which it is read.
        auto curve = std::make_unique<KeyframedValue<float>>();
        curve->AddKey(0.0f, value, eTangentKnot);
        curve->AddKey(100.0f, value, eTangentKnot);
        // The vector holds pointers, so when it grows only these move. The address handed out
        // stays good until the fixture itself goes, after the records and playbacks local to the
        // test body.
        mCurves.push_back(std::move(curve));
        return mCurves.back().get();
    }
    // Opens a new scene whose scene agent holds the keys set by setKeys; the controller plays
    // in it.
    void PlayInScene(PlaybackController& controller, const std::function<void(PropertySet&)>& setKeys) {
        // The counter gives each call a name of its own. With a repeated name GetOrCreateCached
        // would hand back the earlier property set, with the keys of an earlier case still in it.
        const std::string name = "reverb" + std::to_string(++mScenes);
        Handle<PropertySet> sceneClass =
            PropertySetCache::GetOrCreateCached(Symbol((name + ".prop").c_str()));
        sceneClass.GetObject()->AddParent(ModuleFile(AgentModuleRegistry::eSlot_Scene), false, true, false,
                                          false);
        // The keys go in before AddAgent, so the scene agent is made from a class that already
        // holds them.
        setKeys(*sceneClass.GetObject());
        Scene* scene = MakeScene(name + ".scene");
        // The agent bears the same name as the scene, and the assertion below checks that the
        // scene took it as its scene agent.
        scene->AddAgent(String((name + ".scene").c_str()), sceneClass);
        // This only asks for the scene. The two calls after it carry the request through, and they
        // must run before the scene agent is looked up.
        Scene::RequestAdd(AddressOf(name + ".scene"), String(), 1000, false, false, false);
        ProcessRequests();
        Agent::UpdatePending();
        // A failed assertion leaves only this helper, not the calling test. The controller then
        // has no scene, and the values checked later fail as well.
        ASSERT_NE(scene->GetSceneAgent(), nullptr);
        controller.SetScene(scene);
    }
    // The first call puts an empty, uniquely named set into the request, and later calls return
    // that same set. A playback for which this is never called keeps an empty handle, which is how
    // the defaults case runs.
    PropertySet& Properties(ChannelPlayback& playback) {
        if (playback.mRequest.mhProperties.IsEmpty()) {
            playback.mRequest.mhProperties = Handle<PropertySet>(
                CacheLoaded("sound" + std::to_string(++mSets) + ".prop", new PropertySet()));
        }
        return *playback.mRequest.mhProperties.GetObject();
    }
    HandleBase CachedSnapshot(const std::string& name) {
        return CacheLoaded(name, new SoundBusSnapshot::Snapshot());
    }

protected:
    void SetUp() override {
        CameraSceneFixture::SetUp();
        // The clock is a member of the fixture, so TearDown has to set it back to null before the
        // fixture is destroyed.
        PlatformSetClock(&mClock);
        RegisterSoundSystemTypes();
        mLocation.Add("tone.wav", sound_test::MakeWav(4800));
        // The master location gets a pointer to a member. TearDown must remove it under the same
        // name, or the pointer would outlive the fixture.
        ResourceCreateMasterLocation()->AddChild(Symbol("ChannelLowLevelTest"), 1,
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
    }
    void TearDown() override {
        Scene::CloseAll();
        ResourceGetMasterLocation()->RemoveChild(Symbol("ChannelLowLevelTest"),
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
        // The fixture's own pointers have to go first, since DeleteUnreferenced leaves alone
        // whatever is still referenced.
        mControllers.clear();
        PlaybackController::DeleteUnreferenced();
        PlatformSetClock(nullptr);
        CameraSceneFixture::TearDown();
    }

    // A main thread started in mode, with the five well-known buses.
    static std::unique_ptr<MainThread> Main(Mode mode) {
        // The mode is fed in through the same handler that takes the audio thread's startup
        // report, as raw bytes, so the record reads it from the main thread just as it does in the
        // game.
        auto main = std::make_unique<MainThread>();
        SoundMessages::StartupReport startup;
        startup.mbBusesFromResource = mode == Mode::kBusResource ? 1 : 0;
        startup.mbEventSystemMode = mode == Mode::kEventSystem ? 1 : 0;
        MainThread::OnStartupReport(main.get(), reinterpret_cast<const uint8_t*>(&startup), sizeof(startup));
        // The place in this list becomes the bus index. Names outside it, such as "nowhere" and
        // "elsewhere", are the unknown buses of the cases below.
        const char* names[] = {"master", "music", "voice", "ambient", "sfx"};
        for (int32_t i = 0; i < 5; ++i) {
            SoundMessages::BusInfo info;
            std::strncpy(info.mName, names[i], sizeof(info.mName) - 1);
            info.mIndex = i;
            MainThread::OnBusInfo(main.get(), reinterpret_cast<const uint8_t*>(&info), sizeof(info));
        }
        return main;
    }
    // A playback of "tone.wav" under a new playing controller.
    Ptr<ChannelPlayback> Tone() {
        mControllers.push_back(PlayingController(1.0f));
        Ptr<ChannelPlayback> playback(new ChannelPlayback());
        playback->mRequest.mSource.SetHandle(Handle<SoundData>(Symbol("tone.wav")));
        // The same controller fills both slots of the request, so flags and scene set on it hold
        // whichever slot is read.
        playback->mRequest.mpController = mControllers.back();
        playback->mRequest.mpSecondController = mControllers.back();
        return playback;
    }

    VirtualClock_Headless mClock{uint64_t{1000} * VirtualClock_Headless::kTicksPerSecond};
    sound_test::MemoryLocation mLocation{"<ChannelLowLevelTest>/"};
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<KeyframedValue<float>>> mCurves;
    int mSets = 0;
    int mScenes = 0;
};

TEST_F(ChannelLowLevelTest, TheRefreshTurnsRequestPropertiesTracksAndSceneIntoTheRecord) {
    struct Case {
        const char* mpName;
        Mode mMode;
        // Runs between Tone and Open. What it sets is therefore seen by the refresh that Open
        // does, and no second refresh is needed.
        std::function<void(ChannelLowLevelTest&, ChannelPlayback&, PlaybackController&)> mPrepare;
        float mPitch;
        float mReverb;
        const char* mpBus;
        float mLowPassHz;
        float mHighPassHz;
    };
    // Leaves the playback as Tone made it, with no properties, no curves and no scene.
    const auto none = [](ChannelLowLevelTest&, ChannelPlayback&, PlaybackController&) {};
    const Case cases[] = {
        {"defaults: effects bus, dry outside a scene, filters open", Mode::kLowLevel, none, 1.0f, 0.0f, "sfx",
         22000.0f, 0.0f},
        {"+1200 cents double the pitch", Mode::kLowLevel,
         [](ChannelLowLevelTest& t, ChannelPlayback& p, PlaybackController&) {
             // The factor is 2^(cents / 1200), here 2^1 = 2 on a request pitch of 1.
             t.Properties(p).SetKeyValue(kCents, int32_t{1200});
         },
         2.0f, 0.0f, "sfx", 22000.0f, 0.0f},
        {"-1200 cents halve it", Mode::kLowLevel,
         [](ChannelLowLevelTest& t, ChannelPlayback& p, PlaybackController&) {
             // 2^(-1200 / 1200) = 0.5.
             t.Properties(p).SetKeyValue(kCents, int32_t{-1200});
         },
         0.5f, 0.0f, "sfx", 22000.0f, 0.0f},
        {"cents of another type count as absent; the request's pitch stays", Mode::kLowLevel,
         [](ChannelLowLevelTest& t, ChannelPlayback& p, PlaybackController&) {
             // The key is read as an int32_t. Had the float been taken, the result would be 1.5 *
             // 2 = 3 instead of 1.5.
             t.Properties(p).SetKeyValue(kCents, 1200.0f);
             p.mRequest.mPitch = 1.5f;
         },
         1.5f, 0.0f, "sfx", 22000.0f, 0.0f},
        {"the chore's pitch curve scales both the smoothed value and the track value", Mode::kLowLevel,
         [](ChannelLowLevelTest& t, ChannelPlayback& p, PlaybackController&) {
             // The curve enters twice, so the result is 1.5 * 1.5 = 2.25. A result of 1.5 would
             // mean that one of the two ways is lost.
             p.mTracks[ChannelPlayback::eTrack_Pitch].mpMainSource = t.Constant(1.5f);
         },
         2.25f, 0.0f, "sfx", 22000.0f, 0.0f},
        {"request, cents and pitch curve multiply", Mode::kLowLevel,
         [](ChannelLowLevelTest& t, ChannelPlayback& p, PlaybackController&) {
             // 0.5 * 2 * 1.5 * 1.5 = 2.25. The request and the cents cancel out, so dropping the
             // request would give 4.5 and dropping the cents 1.125.
             p.mRequest.mPitch = 0.5f;
             t.Properties(p).SetKeyValue(kCents, int32_t{1200});
             p.mTracks[ChannelPlayback::eTrack_Pitch].mpMainSource = t.Constant(1.5f);
         },
         2.25f, 0.0f, "sfx", 22000.0f, 0.0f},
        {"a low-pass amount of 0 opens the filter whatever the key says", Mode::kLowLevel,
         [](ChannelLowLevelTest& t, ChannelPlayback& p, PlaybackController&) {
             // The switch is on and the key asks for 500 Hz, yet the amount of 0 wins and gives
             // 22000 Hz.
             t.Properties(p).SetKeyValue(kLowPassOn, true);
             t.Properties(p).SetKeyValue(kLowPassHz, 500.0f);
             p.mTracks[ChannelPlayback::eTrack_LowPassCutoff].mpMainSource = t.Constant(0.0f);
         },
         1.0f, 0.0f, "sfx", 22000.0f, 0.0f},
        {"a low-pass amount of 1 gives the key's cutoff; the high pass scales by its amount", Mode::kLowLevel,
         [](ChannelLowLevelTest& t, ChannelPlayback& p, PlaybackController&) {
             // Together with the case before, this pins the two ends of the low-pass amount, 0
             // giving 22000 Hz and 1 giving the key's 500 Hz. The high pass is a plain product,
             // 200 * 0.5 = 100 Hz.
             t.Properties(p).SetKeyValue(kLowPassHz, 500.0f);
             t.Properties(p).SetKeyValue(kHighPassHz, 200.0f);
             p.mTracks[ChannelPlayback::eTrack_LowPassCutoff].mpMainSource = t.Constant(1.0f);
             p.mTracks[ChannelPlayback::eTrack_HighPassCutoff].mpMainSource = t.Constant(0.5f);
         },
         1.0f, 0.0f, "sfx", 500.0f, 100.0f},
        {"music without the bus resource: dry, bus music", Mode::kLowLevel,
         [](ChannelLowLevelTest&, ChannelPlayback&, PlaybackController& c) {
             c.mFlags |= PlaybackController::eFlag_Music;
         },
         1.0f, 0.0f, "music", 22000.0f, 0.0f},
        {"ambience: dry, bus ambient", Mode::kLowLevel,
         [](ChannelLowLevelTest&, ChannelPlayback&, PlaybackController& c) {
             c.mFlags |= PlaybackController::eFlag_Ambient;
         },
         1.0f, 0.0f, "ambient", 22000.0f, 0.0f},
        {"voice outside any scene: reverb 1, bus voice", Mode::kLowLevel,
         [](ChannelLowLevelTest&, ChannelPlayback&, PlaybackController& c) {
             c.mFlags |= PlaybackController::eFlag_Voice;
         },
         1.0f, 1.0f, "voice", 22000.0f, 0.0f},
        {"a scene without reverb (-1) silences the send", Mode::kLowLevel,
         [](ChannelLowLevelTest& t, ChannelPlayback&, PlaybackController& c) {
             // The scale of 0.5 is there to tell the two keys apart: if the preset of -1 were
             // overlooked, the send would be 0.5 and not 0.
             t.PlayInScene(c, [](PropertySet& s) {
                 s.SetKeyValue(Symbol("Scene Audio Reverb"), SoundReverbPreset{-1});
                 s.SetKeyValue(Symbol("Scene Audio Reverb Scale"), 0.5f);
             });
         },
         1.0f, 0.0f, "sfx", 22000.0f, 0.0f},
        {"a scene's scale of 0.5 halves it", Mode::kLowLevel,
         [](ChannelLowLevelTest& t, ChannelPlayback&, PlaybackController& c) {
             // An effect is dry outside a scene but starts from 1 inside one, so the send is 1 *
             // 0.5 = 0.5.
             t.PlayInScene(c, [](PropertySet& s) {
                 s.SetKeyValue(Symbol("Scene Audio Reverb"), SoundReverbPreset{3});
                 s.SetKeyValue(Symbol("Scene Audio Reverb Scale"), 0.5f);
             });
         },
         1.0f, 0.5f, "sfx", 22000.0f, 0.0f},
        {"music in a scene stays dry", Mode::kLowLevel,
         [](ChannelLowLevelTest& t, ChannelPlayback&, PlaybackController& c) {
             // If the scene's scale reached music, the send would be 0.5.
             c.mFlags |= PlaybackController::eFlag_Music;
             t.PlayInScene(c,
                           [](PropertySet& s) { s.SetKeyValue(Symbol("Scene Audio Reverb Scale"), 0.5f); });
         },
         1.0f, 0.0f, "music", 22000.0f, 0.0f},
        {"bus resource: the key's decibels times the wet track; a bus the map knows", Mode::kBusResource,
         [](ChannelLowLevelTest& t, ChannelPlayback& p, PlaybackController& c) {
             // -6.0206 dB is 10^(-6.0206 / 20) = 0.5, and the wet track halves it again to 0.25.
             t.Properties(p).SetKeyValue(kReverbDb, -6.0206f);
             p.mTracks[ChannelPlayback::eTrack_ReverbWetLevel].mpMainSource = t.Constant(0.5f);
             p.mRequest.mBus = Symbol("music");
             c.mFlags |= PlaybackController::eFlag_Music; // not read in this mode
         },
         1.0f, 0.25f, "music", 22000.0f, 0.0f},
        {"bus resource: an unknown request bus falls to the sound's own bus key", Mode::kBusResource,
         [](ChannelLowLevelTest& t, ChannelPlayback& p, PlaybackController&) {
             // The send is 1 here because no decibel key is set. In this mode an effect outside a
             // scene is not dry, unlike in the low-level mode.
             p.mRequest.mBus = Symbol("nowhere");
             t.Properties(p).SetKeyValue(kBus, Symbol("voice"));
         },
         1.0f, 1.0f, "voice", 22000.0f, 0.0f},
        {"bus resource: no known bus gives the empty bus", Mode::kBusResource,
         [](ChannelLowLevelTest& t, ChannelPlayback& p, PlaybackController&) {
             p.mRequest.mBus = Symbol("nowhere");
             t.Properties(p).SetKeyValue(kBus, Symbol("elsewhere"));
         },
         1.0f, 1.0f, "", 22000.0f, 0.0f},
        {"event system: the request's bus as given", Mode::kEventSystem,
         [](ChannelLowLevelTest&, ChannelPlayback& p, PlaybackController& c) {
             // The path is none of the names Main reports and still goes through unchanged. The
             // voice flag, which would choose "voice" in the low-level mode, has no say in the
             // bus.
             p.mRequest.mBus = Symbol("bus:/SFX/Doors");
             c.mFlags |= PlaybackController::eFlag_Voice;
         },
         1.0f, 1.0f, "bus:/SFX/Doors", 22000.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Each case needs a main thread of its own mode. The record gets a plain pointer to it and
        // is declared later, so it is destroyed first.
        std::unique_ptr<MainThread> main = Main(c.mMode);
        Ptr<ChannelPlayback> playback = Tone();
        c.mPrepare(*this, *playback, *playback->mRequest.mpController);
        ChannelRecord record;
        record.Open(3, playback, main.get());
        EXPECT_NEAR(record.mParams.mPitch, c.mPitch, 1e-4);
        EXPECT_NEAR(record.mParams.mReverbLevel, c.mReverb, 1e-4);
        EXPECT_EQ(record.mParams.mBus, Symbol(c.mpBus));
        // Floats near 22000 lie about 0.002 apart, so the cutoff needs a wider margin than pitch
        // and reverb.
        EXPECT_NEAR(record.mParams.mLowPassCutoff, c.mLowPassHz, 1e-2);
        EXPECT_NEAR(record.mParams.mHighPassCutoff, c.mHighPassHz, 1e-3);
        // Closes the scene a case may have opened, so that the next case starts without one.
        Scene::CloseAll();
        ProcessRequests();
    }
}

TEST_F(ChannelLowLevelTest, FiltersPanAndLoopingFollowTheirSourcesAndSendOnlyChanges) {
    std::unique_ptr<MainThread> main = Main(Mode::kLowLevel);
    Ptr<ChannelPlayback> playback = Tone();
    PropertySet& props = Properties(*playback);
    props.SetKeyValue(kLowPassOn, true);
    props.SetKeyValue(kHighPassOn, false);
    playback->mRequest.mpController->mFlags |= PlaybackController::eFlag_Looping;
    // With no curves on the pan pair, the plain pan track is the one in use and the pan effect
    // stays off.
    playback->mTracks[ChannelPlayback::eTrack_Pan].mpMainSource = Constant(-0.5f);
    ChannelRecord record;
    record.Open(4, playback, main.get());
    EXPECT_EQ(record.mParams.mbLowPass, 1);
    EXPECT_EQ(record.mParams.mbHighPass, 0);
    EXPECT_EQ(record.mParams.mbLooping, 1);
    EXPECT_EQ(record.mParams.mbPanDSP, 0);
    EXPECT_FLOAT_EQ(record.mParams.mPan, -0.5f);

    // The 3D pan pair takes over once both its curves have keys; every pan value goes again.
    record.ClearChanges();
    // One curve of the pair is added at a time, to show that the direction alone does not switch
    // the effect on.
    playback->mTracks[ChannelPlayback::eTrack_PanDirection].mpMainSource = Constant(0.25f);
    record.Refresh(false);
    EXPECT_EQ(record.mParams.mbPanDSP, 0) << "the extent has no curve yet";
    playback->mTracks[ChannelPlayback::eTrack_PanExtent].mpMainSource = Constant(0.75f);
    record.Refresh(false);
    EXPECT_EQ(record.mParams.mbPanDSP, 1);
    EXPECT_FLOAT_EQ(record.mParams.mPanDirection, 0.25f);
    EXPECT_FLOAT_EQ(record.mParams.mPanExtent, 0.75f);
    EXPECT_FLOAT_EQ(record.mParams.mPanLFE, 1.0f);
    // The plain pan is still -0.5, yet its bit is set too: switching the effect marks the whole
    // group, changed or not.
    EXPECT_EQ(record.GetChangeBits() & ChannelRecord::kAllPanBits, uint32_t{ChannelRecord::kAllPanBits});

    // A steady sound changes nothing.
    record.ClearChanges();
    record.Refresh(false);
    // The time is left out because it follows a rule of its own, drift or force, and not a plain
    // comparison of values.
    EXPECT_EQ(record.GetChangeBits() & ~uint32_t{ChannelRecord::eChange_Time}, 0u);
}

TEST_F(ChannelLowLevelTest, TheBusSnapshotIsTheSoundsOwnElseTheScenesForItsBus) {
    // In this mode the request's bus decides, so changing mBus below also changes which entry of
    // the scene's suite is looked up.
    std::unique_ptr<MainThread> main = Main(Mode::kBusResource);
    CachedSnapshot("Cave.bussnapshot");
    CachedSnapshot("Hall.bussnapshot");
    Ptr<ChannelPlayback> playback = Tone();
    playback->mRequest.mBus = Symbol("music");
    PlaybackController& controller = *playback->mRequest.mpController;
    // The scene needs no keys here. It is opened only to carry the snapshot suite.
    PlayInScene(controller, [](PropertySet&) {});
    auto* suite = new SoundBusSnapshot::SnapshotSuite();
    // The suite maps a bus name to a snapshot. "music" is its only entry, so every other bus finds
    // nothing in it.
    suite->mSnapshotMap[Symbol("music")] = Handle<SoundBusSnapshot::Snapshot>(Symbol("Hall.bussnapshot"));
    controller.GetScene()->SetAudioSnapshotSuite(
        Handle<SoundBusSnapshot::SnapshotSuite>(CacheLoaded("reverb.snapshotsuite", suite)));

    ChannelRecord record;
    record.Open(5, playback, main.get());
    EXPECT_EQ(record.mParams.mBusSnapshot, Symbol("Hall.bussnapshot")) << "the scene's suite for bus music";
    Properties(*playback).SetKeyValue(kBusSnapshot,
                                      Handle<SoundBusSnapshot::Snapshot>(Symbol("Cave.bussnapshot")));
    record.Refresh(false);
    EXPECT_EQ(record.mParams.mBusSnapshot, Symbol("Cave.bussnapshot")) << "the sound's own comes first";
    // No snapshot was cached under this name, so the sound's own handle has nothing to give and
    // the scene is asked next. Moving the bus to "voice" takes that answer away as well.
    Properties(*playback).SetKeyValue(kBusSnapshot,
                                      Handle<SoundBusSnapshot::Snapshot>(Symbol("None.bussnapshot")));
    playback->mRequest.mBus = Symbol("voice");
    record.Refresh(false);
    EXPECT_TRUE(record.mParams.mBusSnapshot.IsEmpty()) << "neither loads for bus voice";
}

TEST_F(ChannelLowLevelTest, OnlyPositionalSoundsRefreshTheirDistances) {
    std::unique_ptr<MainThread> main = Main(Mode::kLowLevel);
    for (bool positional : {true, false}) {
        SCOPED_TRACE(positional ? "positional" : "not positional");
        Ptr<ChannelPlayback> playback = Tone();
        PropertySet& props = Properties(*playback);
        props.SetKeyValue(kPositional, positional);
        props.SetKeyValue(kMinDistance, 2.0f);
        props.SetKeyValue(kMaxDistance, 10.0f);
        // The request's 20 must win over the key's 10. The minimum has no value in the request, so
        // it shows the key being read.
        playback->mRequest.mMaxDistance = 20.0f; // the request's own comes first
        playback->mRequest.mbPositionSet = true;
        // The position is given in both runs, so the 0 expected for the sound that is not
        // positional proves that it was not taken over.
        playback->mRequest.mPosition[0] = 4.0f;
        ChannelRecord record;
        record.Open(6, playback, main.get());
        // Changed after Open, so the 3 checked below can only come from the second refresh.
        props.SetKeyValue(kMinDistance, 3.0f);
        record.Refresh(false);
        EXPECT_EQ(record.mParams.mb3D != 0, positional);
        // -1 is the value a new record starts with, which means that neither refresh touched the
        // distances.
        EXPECT_FLOAT_EQ(record.mParams.mMinDistance, positional ? 3.0f : -1.0f);
        EXPECT_FLOAT_EQ(record.mParams.mMaxDistance, positional ? 20.0f : -1.0f);
        EXPECT_FLOAT_EQ(record.mParams.mPosition[0], positional ? 4.0f : 0.0f);
    }
}

} // namespace channel_low_level_test
