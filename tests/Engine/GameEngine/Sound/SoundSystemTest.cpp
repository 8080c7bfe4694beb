// The sound system object: its version text, one system however often it is made, how its
// start-up ends (event-system mode, low-level mode, a failed start, a thread that cannot be
// made), the empty answers while audio is unavailable, the questions and holds through the real
// audio thread, the frame, and the rescan and recheck requests.
#include "GameEngine/Sound/SoundSystem.h"

#include "Engine/Sound/SoundTestLocation.h"

#include "AudioOutput.h"
#include "Core/Thread/Thread.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Localization/ProjectLanguage.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Sound/AudioThread.h"
#include "Sound/SoundBankWaveMap.h"
#include "Sound/SoundLoader.h"
#include "Sound/SoundMessages.h"
#include "Sound/SoundRequest.h"
#include "Sound/SoundWaveMaps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace sound_system_test {

using SoundSystemInternal::AudioThread;
using namespace sound_test;

// Both the name mLocation is built with and the location the tests pass beside a sound or bank
// name, so the two uses must stay the same text.
constexpr const char* kLocation = "<SoundSystemTest>/";

// Reports one driver but refuses to open it, so the start fails at the opening of the output and
// not for want of a driver.
class RefusingOutput final : public AudioOutput {
public:
    bool Open(int32_t, uint32_t, uint32_t, uint32_t, PullFunction, void*) override { return false; }
    void Start() override {}
    void Close() override {}
    bool IsLost() const override { return false; }
    int32_t GetDriverCount() const override { return 1; }
    // A plain static function, since AudioOutput::SetFactory takes the maker itself and the system
    // then asks it for an output during Initialize.
    static std::unique_ptr<AudioOutput> Make() { return std::make_unique<RefusingOutput>(); }
};

// SetUp only lays out the files; it makes no sound system. A test can therefore change the banks,
// the output factory or the thread creator first and then call SoundSystem::Initialize, which
// reads them.
class SoundSystemTest : public testing::Test {
protected:
    void SetUp() override {
        Thread::InitializeRegistry();
        // 24000 samples at 48000 per second make 0.5 s. The event below starts this tone at 0.25
        // s, so its own length is 0.25 + 0.5 = 0.75 s, the figure the length tests expect.
        mLocation.Add("tone.wav", MakeWav(24000));
        mLocation.Add(AudioThread::kMasterBankName,
                      Bank(FiveBuses(), EventJson("{3f1c0a52-0000-4000-8000-0000000000a1}", "event:/Tone",
                                                  "{\"file\": \"tone.wav\", \"start\": 0.25}")));
        mLocation.Add(AudioThread::kMasterStringsBankName, Bank("", ""));
        // Hanging the location under the master lets a sound be found without naming its location.
        // The master then refers to a member of this fixture, so TearDown has to take the child
        // out again before the fixture is destroyed.
        ResourceCreateMasterLocation()->AddChild(Symbol("SoundSystemTest"), 1,
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
    }
    void TearDown() override {
        // The system goes first because its audio thread may still be reading from mLocation.
        // Tests that already shut it down are fine, as a second Shutdown does nothing.
        SoundSystem::Shutdown();
        ResourceGetMasterLocation()->RemoveChild(Symbol("SoundSystemTest"),
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
        // The thread creator and the output factory are static and outlive the fixture; left set,
        // they would make the next test's start fail too.
        AudioThread::SetThreadCreatorForTests(nullptr);
        AudioOutput::SetFactory(nullptr);
    }

    // Reads audio-thread state while the audio thread is parked.
    template <class F>
    void WhileHeld(F read) {
        AudioThread& audio = SoundSystem::Get()->GetAudioThread();
        // The hold lasts as long as this object, so read runs with the audio thread parked and the
        // thread goes on when the function returns.
        SoundAudioThreadHold hold(audio.GetRequestQueue(), audio.GetWakeEvent(),
                                  SoundMessages::kHoldAudioThread);
        // A failed ASSERT leaves only this function: read is skipped and the calling test carries
        // on, marked as failed.
        ASSERT_TRUE(hold.IsHeld());
        read(audio);
    }

    MemoryLocation mLocation{kLocation};
};

TEST_F(SoundSystemTest, VersionText) {
    // The flag adds the last part of the version. Both calls are static and need no system.
    EXPECT_STREQ(SoundSystem::GetFMODVersionString(true).c_str(), "1.10.02");
    EXPECT_STREQ(SoundSystem::GetFMODVersionString(false).c_str(), "1.10");
}

TEST_F(SoundSystemTest, InitializeTwiceMakesOneSystemAndShutdownWithoutOneDoesNothing) {
    SoundSystem::Shutdown();
    EXPECT_FALSE(SoundSystem::IsCreated());
    // With no system in existence the language index still has an answer, 1.
    EXPECT_EQ(SoundSystem::GetUserLanguageIndex(), 1u);
    SoundSystem::Initialize();
    SoundSystem* first = SoundSystem::Get();
    ASSERT_NE(first, nullptr);
    // A second Initialize must keep the existing object; the pointer taken before it is compared
    // to show that nothing was rebuilt.
    SoundSystem::Initialize();
    EXPECT_EQ(SoundSystem::Get(), first);
    SoundSystem::Shutdown();
    EXPECT_EQ(SoundSystem::Get(), nullptr);
    SoundSystem::Shutdown();
    // A restart in the same process comes up the same way.
    SoundSystem::Initialize();
    ASSERT_TRUE(SoundSystem::IsCreated());
    EXPECT_TRUE(SoundSystem::Get()->IsEventSystemMode());
}

// Walks five set-ups through one start each. Either master bank being absent costs only the event
// system, while a refused output or a missing thread costs audio as a whole; in no case does
// Initialize leave the system uncreated.
TEST_F(SoundSystemTest, StartupEndsInTheModeTheBanksAllowOrUnavailable) {
    struct Case {
        const char* mpName;
        // A bare function pointer, so the lambdas in the table cannot capture; what they change is
        // the location they are given or a static hook.
        void (*mpPrepare)(MemoryLocation& location);
        bool mbAvailable;
        bool mbEventSystem;
    };
    const Case cases[] = {
        {"both master banks", [](MemoryLocation&) {}, true, true},
        {"strings bank missing", [](MemoryLocation& l) { l.Remove(AudioThread::kMasterStringsBankName); },
         true, false},
        {"master bank missing", [](MemoryLocation& l) { l.Remove(AudioThread::kMasterBankName); }, true,
         false},
        {"the layer fails to start", [](MemoryLocation&) { AudioOutput::SetFactory(&RefusingOutput::Make); },
         false, false},
        {"no thread can be made",
         [](MemoryLocation&) {
             // Stands in for a platform that cannot make a thread. No audio thread ever runs here,
             // yet the start must still end with an answer.
             AudioThread::SetThreadCreatorForTests(
                 [](const ThreadCreateParams&) -> Thread* { return nullptr; });
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // The framework has already run SetUp once, so the fixture is taken down and set up again
        // by hand. That puts back a bank the previous case removed and clears its hooks. The
        // framework's own TearDown then pairs with the last SetUp of the loop.
        TearDown();
        SetUp();
        c.mpPrepare(mLocation);
        SoundSystem::Initialize();
        ASSERT_TRUE(SoundSystem::IsCreated());
        SoundSystem& sound = *SoundSystem::Get();
        // The reply counts as received after a failure too, even when there was no thread to send
        // one; otherwise the main thread would go on waiting for it.
        EXPECT_TRUE(sound.GetMainThread().IsStartupReplyReceived());
        EXPECT_EQ(sound.IsAudioAvailable(), c.mbAvailable);
        EXPECT_EQ(sound.IsEventSystemMode(), c.mbEventSystem);
        EXPECT_FALSE(sound.IsBusesFromResource());
        // The rate and speaker count depend on audio alone, not on the event system: low-level
        // mode still gives 48000 and 2, and an unavailable system gives 0 for both.
        EXPECT_EQ(sound.GetOutputSampleRate(), c.mbAvailable ? 48000 : 0);
        EXPECT_EQ(sound.GetOutputSpeakerCount(), c.mbAvailable ? 2 : 0);
        SoundSystem::Shutdown();
    }
}

TEST_F(SoundSystemTest, WhileAudioIsUnavailableEveryOperationAnswersEmpty) {
    // Must be set before Initialize, which is where the output gets opened.
    AudioOutput::SetFactory(&RefusingOutput::Make);
    SoundSystem::Initialize();
    SoundSystem& sound = *SoundSystem::Get();
    ASSERT_FALSE(sound.IsAudioAvailable());
    // None of these may wait for an audio thread that does not run.
    sound.SetMasterMute(true);
    sound.SetMixerSuspended(true);
    SoundSystem::WaitForAudioThreadIfCreated();
    sound.SetAudioThreadPauseThreshold(3.0f);
    // The 3.0 set just before is not kept: without an audio thread the threshold reads back as 0.
    EXPECT_EQ(sound.GetAudioThreadPauseThreshold(), 0.0);
    // This key and the name below do exist in the master bank, so the empty answers come from
    // audio being unavailable and not from an unknown event.
    EXPECT_EQ(sound.GetEventLength(Symbol("{3f1c0a52-0000-4000-8000-0000000000a1}")), 0.0f);
    EXPECT_TRUE(sound.FindEventByName(String("event:/Tone")).IsEmpty());
    EXPECT_FALSE(sound.PlayFireAndForgetEvent(String("event:/Tone"), nullptr, 0.0f, -1.0f));
    EXPECT_FALSE(sound.ReleaseAudioDevice());
    EXPECT_FALSE(sound.ReacquireAudioDevice());
    EXPECT_EQ(sound.GetChannelRawTime(0), 0.0f);
    SoundSource theme;
    theme.SetEventName(SoundEventName<0>(Symbol("{3f1c0a52-0000-4000-8000-0000000000a1}")));
    // Scene requests are dropped at once instead of being stored for later, which the two empty
    // request lists below show.
    sound.SetAmbienceForScene(Symbol("a.scene"), theme);
    sound.SetMusicForScene(Symbol("a.scene"), theme);
    sound.StartMusicDriftForSceneChange(Symbol("a.scene"));
    EXPECT_TRUE(sound.GetMainThread().GetAmbienceSystem().GetRequests().empty());
    EXPECT_TRUE(sound.GetMainThread().GetMusicSystem().GetRequests().empty());
    // The frame call is allowed but sends nothing, so the count of sent frames stays at 0.
    SoundSystem::Update();
    EXPECT_EQ(sound.GetMainThread().GetFramesSent(), 0u);
}

TEST_F(SoundSystemTest, QuestionsHoldsAndSwitchesGoThroughTheAudioThread) {
    SoundSystem::Initialize();
    SoundSystem& sound = *SoundSystem::Get();
    ASSERT_TRUE(sound.IsEventSystemMode());
    // The name is turned into the event's id, and that id is the key the length question takes.
    const Symbol key = sound.FindEventByName(String("event:/Tone"));
    EXPECT_EQ(key, Symbol("{3f1c0a52-0000-4000-8000-0000000000a1}"));
    EXPECT_EQ(sound.FindEventByName(String("/Tone")), key) << "the prefix is optional";
    EXPECT_TRUE(sound.FindEventByName(String("event:/Missing")).IsEmpty());
    // The start offset counts: 0.25 s of delay plus 0.5 s of tone.
    EXPECT_FLOAT_EQ(sound.GetEventLength(key), 0.75f);
    EXPECT_EQ(sound.GetEventLength(Symbol("unknown")), 0.0f);

    sound.SetAudioThreadPauseThreshold(0.5f);
    // 0.5 has an exact binary form, so the float that was set compares equal to the double that
    // comes back.
    EXPECT_EQ(sound.GetAudioThreadPauseThreshold(), 0.5);
    sound.SetMixerSuspended(true);
    sound.SetMasterMute(true);
    // Both flags belong to the audio thread, so they are read under a hold, and the hold has to
    // come after the two settings were taken for the checks to pass.
    WhileHeld([](AudioThread& audio) {
        EXPECT_TRUE(audio.IsMixerSuspended());
        EXPECT_TRUE(audio.IsMasterMuted());
    });
    // The static forms look up the system themselves and must reach the same audio thread as the
    // member calls above.
    SoundSystem::SetMixerSuspendedIfCreated(false);
    SoundSystem::SetMasterMuteIfCreated(false);
    WhileHeld([](AudioThread& audio) {
        EXPECT_FALSE(audio.IsMixerSuspended());
        EXPECT_FALSE(audio.IsMasterMuted());
    });

    EXPECT_TRUE(sound.PlayFireAndForgetEvent(String("event:/Tone"), nullptr, 0.0f, -1.0f));
    EXPECT_TRUE(sound.PlayFireAndForgetEvent(String("event:/Tone"), nullptr, 0.0f, 0.0f));
    // The event exists, but a parameter it does not have makes the whole call fail instead of
    // playing without it.
    EXPECT_FALSE(sound.PlayFireAndForgetEvent(String("event:/Tone"), "NoSuchParameter", 1.0f, -1.0f));
    EXPECT_FALSE(sound.PlayFireAndForgetEvent(String("event:/Missing"), nullptr, 0.0f, -1.0f));

    // The device goes and comes back; the events with it.
    EXPECT_TRUE(sound.ReleaseAudioDevice());
    EXPECT_FALSE(sound.ReleaseAudioDevice()) << "already released";
    // Between release and reacquire a known event cannot be played, although the system object
    // stays alive.
    EXPECT_FALSE(sound.PlayFireAndForgetEvent(String("event:/Tone"), nullptr, 0.0f, -1.0f));
    EXPECT_TRUE(sound.ReacquireAudioDevice());
    EXPECT_FALSE(sound.ReacquireAudioDevice()) << "not released";
    // The event lookup and its length have to be back with the device: the key from before the
    // release still gives 0.75 s.
    EXPECT_FLOAT_EQ(sound.GetEventLength(key), 0.75f);
    EXPECT_TRUE(sound.PlayFireAndForgetEvent(String("event:/Tone"), nullptr, 0.0f, -1.0f));
}

TEST_F(SoundSystemTest, ChannelReportsReachTheMainThreadAndVoiceLinesSeeTheWaveMaps) {
    SoundSystem::Initialize();
    SoundSystem& sound = *SoundSystem::Get();
    ASSERT_TRUE(sound.IsEventSystemMode());
    // Compares addresses: the audio thread works on the main thread's own wave map object, not on
    // a copy that could fall behind.
    WhileHeld([&sound](AudioThread& audio) { EXPECT_EQ(audio.GetWaveMaps(), &sound.GetWaveMaps()); });
    // An event channel that reports its start, then a bus setting posted after it: the start
    // report is handled, and so is every report behind it.
    SoundMessages::StartEventChannel start;
    // The owner id goes in twice, once for the message and once in the channel's parameters; the
    // later stop names the same id.
    start.mOwnerId = 7;
    start.mEvent = sound.FindEventByName(String("event:/Tone"));
    start.mParams.mOwnerId = 7;
    // Asks for a report when the channel starts. That report is the first one counted below.
    start.mParams.mbNotifyStart = 1;
    sound.GetAudioThread().GetCommandQueue().Post(SoundMessages::kStartEventChannel, &start, sizeof(start));
    // Reports are handled on the main thread, so the loop has to keep calling Update for the count
    // to move. It gives up after 10 s and returns the count it reached, so a lost report fails the
    // check instead of hanging the run, and one report too many fails it as well.
    auto waitForReports = [&sound](uint64_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sound.GetMainThread().GetChannelReportCount() < count &&
               std::chrono::steady_clock::now() < end) {
            SoundSystem::Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return sound.GetMainThread().GetChannelReportCount();
    };
    EXPECT_EQ(waitForReports(1), 1u) << "the channel's start";
    SoundMessages::ChannelOwner stop;
    stop.mOwnerId = 7;
    // Stopping owner 7 ends the channel, and its end is the second report: the count goes from 1
    // to 2.
    sound.GetAudioThread().GetCommandQueue().Post(SoundMessages::kStopChannel, &stop, sizeof(stop));
    EXPECT_EQ(waitForReports(2), 2u) << "the channel's end, after its start was handled";
}

TEST_F(SoundSystemTest, TheFrameSendsOnceTheAudioThreadTookThePreviousFrame) {
    SoundSystem::Initialize();
    SoundSystem& sound = *SoundSystem::Get();
    // With no earlier frame outstanding, the first Update sends straight away.
    SoundSystem::Update();
    EXPECT_EQ(sound.GetMainThread().GetFramesSent(), 1u);
    // The loader's wait sends what is queued and waits until it is taken.
    SoundSystem::WaitForAudioThreadIfCreated();
    EXPECT_TRUE(sound.GetAudioThread().GetCommandQueue().IsDrained());
    // The wait above guarantees that the audio thread took the first frame. Without it this Update
    // could find that frame still queued, and a count of 2 would depend on timing.
    SoundSystem::Update();
    EXPECT_EQ(sound.GetMainThread().GetFramesSent(), 2u);
}

TEST_F(SoundSystemTest, RescanAndRecheckRequestsWaitForTheNextSystemOrFrame) {
    SoundSystem::Shutdown();
    // No system exists here, so the request has to be remembered outside of one until Initialize
    // hands it to the new main thread.
    SoundSystem::RequestBankMapRescan();
    SoundSystem::Initialize();
    SoundSystem& sound = *SoundSystem::Get();
    EXPECT_TRUE(sound.GetMainThread().mbRescanBankMaps) << "asked before the system existed";
    SoundSystem::Shutdown();
    SoundSystem::Initialize();
    // Only the first system made after the request gets it; a restart begins with the flag clear.
    EXPECT_FALSE(SoundSystem::Get()->GetMainThread().mbRescanBankMaps) << "the pending request was used up";
    SoundSystem::Get()->RequestLocationRecheck();
    // A recheck is noted on the running main thread and stays there until a frame carries it out,
    // which is why the flag is set here and clear after Update.
    EXPECT_TRUE(SoundSystem::Get()->GetMainThread().mbRecheckLocations);
    SoundSystem::Update();
    EXPECT_FALSE(SoundSystem::Get()->GetMainThread().mbRecheckLocations);
}

} // namespace sound_system_test

namespace sound_system_test {

// Sound files through the running audio thread: lengths answered once the file opened,
// preloads from another thread and from the main thread with a wait, and the preload wait.
TEST_F(SoundSystemTest, LengthsAndPreloadsGoThroughTheRunningLoader) {
    // 80000 samples at 8000 per second; long enough that the loader streams it, as checked at the
    // end.
    mLocation.Add("long.wav", MakeWav(80000, 8000)); // 10 s
    SoundSystem::Initialize();
    SoundSystem& sound = *SoundSystem::Get();
    EXPECT_FLOAT_EQ(sound.GetSoundLength(Symbol("tone.wav"), Symbol(kLocation), false), 0.5f);
    EXPECT_FLOAT_EQ(sound.GetSoundLength(Symbol("tone.wav"), Symbol(kLocation), true), 0.5f) << "cached";
    // A file that cannot be found answers 0 rather than leaving the caller waiting.
    EXPECT_EQ(sound.GetSoundLength(Symbol("missing.wav"), Symbol(kLocation), false), 0.0f);
    // No location is passed, so this works only because SetUp added mLocation under the master.
    EXPECT_FLOAT_EQ(SoundSystem::GetSoundLengthIfCreated(Symbol("tone.wav")), 0.5f)
        << "found through the master";

    std::thread other(
        [&] { sound.NotifyPreloadAt(Symbol("long.wav"), Symbol(kLocation), 0.0f, -1.0f, 100, false); });
    // Joining first makes sure the notice from the other thread is already queued when the wait
    // below flushes.
    other.join();
    // Other threads' notices go out one flush after the main thread's: the loader's wait
    // flushes twice.
    SoundSystem::WaitForAudioThreadIfCreated();
    sound.NotifyPreloadAt(Symbol("tone.wav"), Symbol(kLocation), 0.0f, -1.0f, 100, true);
    // Returns once the preloads are through, so the loader can be expected idle under the hold
    // that follows.
    sound.WaitForPreloads();
    AudioThread& audio = sound.GetAudioThread();
    SoundAudioThreadHold hold(audio.GetRequestQueue(), audio.GetWakeEvent(), SoundMessages::kHoldAudioThread);
    ASSERT_TRUE(hold.IsHeld());
    // The same name and location the other thread gave for its preload; the loader's state is
    // looked up by this key.
    const SoundLoaderKey longKey{Symbol("long.wav"), Symbol(kLocation), false};
    EXPECT_TRUE(audio.GetLoader().IsIdle());
    EXPECT_TRUE(audio.GetLoader().HasRetention(longKey));
    EXPECT_TRUE(audio.GetLoader().IsStreamed(longKey));
    EXPECT_EQ(audio.GetPendingLengthRequestCount(), 0u);
}

} // namespace sound_system_test

namespace sound_system_test {

// Wave maps by owner: the wave maps come from the handle cache, the bank from its location.
class SoundSystemWaveMapTest : public SoundSystemTest {
protected:
    void SetUp() override {
        SoundSystemTest::SetUp();
        // Types, handle table and cache must be in place before the wave map is added, and the
        // wave map before the system starts, so Initialize comes last.
        RegisterSoundSystemTypes();
        ASSERT_TRUE(HandleObjectCache::CreateTable());
        mpCache = std::make_unique<HandleObjectCache>();
        mLocation.Add("Dialog.bank", Bank("", EventJson("{00000000-0000-0000-0000-0000000000d1}",
                                                        "event:/Dialog/Line", "{\"file\": \"tone.wav\"}")));
        // A bank that can be found but has no wave map beside it, for the case where loading by
        // owner must do nothing.
        mLocation.Add("Other.bank", Bank("", ""));
        auto* waveMap = new SoundBankWaveMap();
        // The one entry serves both kinds of question: the number 1234 and the name "1234.wav"
        // each lead to 2.5 s.
        waveMap->mWaveMap[Symbol("1234.wav")].fLengthSeconds = 2.5f;
        // The cache name is the bank's name with "wavemap" added, so loading "Dialog.bank" finds
        // "Dialog.bankwavemap". The map exists only in the cache, not as a file.
        mWaveMap = Handle<SoundBankWaveMap>(HandleObjectCache::AddNamedObject(
            waveMap, GetMetaClassDescription<SoundBankWaveMap>(), true, Symbol("Dialog.bankwavemap")));
        ASSERT_TRUE(mWaveMap.IsLoaded());
        SoundSystem::Initialize();
    }
    void TearDown() override {
        // Undoes SetUp from the far end: the system that uses the wave maps stops first, then the
        // handle lets go, then the cache and at last its table are removed.
        SoundSystemTest::TearDown();
        mWaveMap.Clear();
        mpCache.reset();
        HandleObjectCache::DestroyTable();
    }
    // Whether the audio thread's loader holds the bank, once every command was taken and the
    // banks were refreshed (in the tick after, between its requests and its commands: the first
    // hold lets that tick run).
    bool BankLoaded(const char* bank) {
        SoundSystem::WaitForAudioThreadIfCreated();
        AudioThread& audio = SoundSystem::Get()->GetAudioThread();
        {
            // The inner scope ends this hold before the second is taken, which gives the audio
            // thread the tick that refreshes its banks.
            SoundAudioThreadHold tick(audio.GetRequestQueue(), audio.GetWakeEvent(),
                                      SoundMessages::kHoldAudioThread);
        }
        SoundAudioThreadHold hold(audio.GetRequestQueue(), audio.GetWakeEvent(),
                                  SoundMessages::kHoldAudioThread);
        // False also when the hold was not gained, because the loader may be asked only while its
        // thread is parked.
        return hold.IsHeld() &&
               audio.GetLoader().IsBankLoaded(SoundLoaderKey{Symbol(bank), Symbol(kLocation), false});
    }

    std::unique_ptr<HandleObjectCache> mpCache;
    Handle<SoundBankWaveMap> mWaveMap;
};

TEST_F(SoundSystemWaveMapTest, OwnersShareABankAndItsWaveMapUntilTheLastUnloadsIt) {
    SoundSystem& sound = *SoundSystem::Get();
    SoundSystemInternal::MainThread& main = sound.GetMainThread();
    sound.LoadBankWaveMap(Symbol("Script"), Symbol("Dialog.bank"));
    // A cleared flag means that the owners' bank sets changed and still have to be sent to the
    // audio thread.
    EXPECT_FALSE(main.mbBankRequestsSettled);
    EXPECT_EQ(sound.GetWaveLength(1234), 2.5f);
    EXPECT_EQ(sound.GetWaveLength(Symbol("1234.wav")), 2.5f);
    EXPECT_EQ(sound.GetWaveLength(Symbol("9.wav")), 0.0f);
    EXPECT_TRUE(BankLoaded("Dialog.bank"));
    // The same bank again for the same owner adds nothing and sends nothing.
    main.mbBankRequestsSettled = true;
    sound.LoadBankWaveMap(Symbol("Script"), Symbol("Dialog.bank"));
    EXPECT_TRUE(main.mbBankRequestsSettled);
    sound.LoadBankWaveMap(Symbol("scene"), Symbol("Dialog.bank"));
    EXPECT_EQ(sound.GetWaveMaps().GetOwnerCount(), 2u);
    // Without a location, or without a wave map, nothing happens.
    sound.LoadBankWaveMap(Symbol("Script"), Symbol("Nowhere.bank"));
    // This bank has a location but no wave map, while the one before has no location at all.
    // Either lack is enough for the load to be ignored.
    sound.LoadBankWaveMap(Symbol("Script"), Symbol("Other.bank"));
    EXPECT_EQ(main.mCurrentBanks[Symbol("Script")].count(Symbol("Nowhere.bank")), 0u);
    EXPECT_FALSE(sound.GetWaveMaps().Has(Symbol("Script"), Symbol("Other.bank")));

    sound.UnloadBankWaveMap(Symbol("Script"), Symbol("Dialog.bank"));
    EXPECT_EQ(sound.GetWaveLength(1234), 2.5f) << "the scene still holds it";
    EXPECT_TRUE(BankLoaded("Dialog.bank")) << "the bank stays while an owner holds it";
    sound.UnloadBankWaveMap(Symbol("Script"), Symbol("Dialog.bank")); // not held: nothing
    sound.UnloadBankWaveMap(Symbol("scene"), Symbol("Dialog.bank"));
    // Script let go first and the scene second, so only now does 1234 lose its length: 2.5 s while
    // one owner remained, 0 after the last.
    EXPECT_EQ(sound.GetWaveLength(1234), 0.0f);
    // An owner without any wave map left is dropped from the count, not kept with an empty set.
    EXPECT_EQ(sound.GetWaveMaps().GetOwnerCount(), 0u);
    EXPECT_FALSE(BankLoaded("Dialog.bank"));
}

TEST_F(SoundSystemWaveMapTest, EventBankSetsCollectLoadsAndUnloadsPerOwner) {
    SoundSystem& sound = *SoundSystem::Get();
    SoundSystemInternal::MainThread& main = sound.GetMainThread();
    // No frame runs in this test, so the requests stay in the main thread's pending sets, where
    // they can be looked at; the bank itself need not exist.
    sound.LoadEventBank(Symbol("Script"), Symbol("Music.bank"));
    EXPECT_FALSE(main.mbBankRequestsSettled);
    EXPECT_EQ(main.mPendingLoadBanks[Symbol("Script")].count(Symbol("Music.bank")), 1u);
    sound.UnloadEventBank(Symbol("Script"), Symbol("Music.bank"));
    EXPECT_EQ(main.mPendingUnloadBanks[Symbol("Script")].count(Symbol("Music.bank")), 1u);
    // Filled in directly, as if both banks had been loaded for this owner, so that the release has
    // something to give back.
    main.mCurrentBanks[Symbol("hall")] = {Symbol("A.bank"), Symbol("B.bank")};
    sound.ReleaseOwnerBanks(Symbol("hall"));
    // One unload for each bank the owner held: A.bank and B.bank make 2.
    EXPECT_EQ(main.mPendingUnloadBanks[Symbol("hall")].size(), 2u);
    sound.ReleaseOwnerBanks(Symbol("nobody"));
    // Asks with count and not with an index, since indexing would create the very entry that must
    // not be there.
    EXPECT_EQ(main.mPendingUnloadBanks.count(Symbol("nobody")), 0u);
}

} // namespace sound_system_test

namespace sound_system_test {

TEST_F(SoundSystemWaveMapTest, ReloadingTheMasterBusRenamesFromTheBanksAsTheyAreNow) {
    SoundSystem& sound = *SoundSystem::Get();
    ASSERT_TRUE(sound.IsEventSystemMode());
    EXPECT_TRUE(sound.FindEventByName(String("event:/Added")).IsEmpty());
    // Adding under the same name replaces the file, and the new bank holds only the new event. The
    // running system does not see this until it reloads.
    mLocation.Add(AudioThread::kMasterBankName,
                  Bank(FiveBuses(), EventJson("{3f1c0a52-0000-4000-8000-0000000000a9}", "event:/Added")));
    sound.ReloadMasterBus();
    // The first question after the reload already gets the new names, with no frame or wait in
    // between.
    EXPECT_EQ(sound.FindEventByName(String("event:/Added")),
              Symbol("{3f1c0a52-0000-4000-8000-0000000000a9}"));
    EXPECT_TRUE(sound.FindEventByName(String("event:/Tone")).IsEmpty()) << "the old bank is gone";
}

// A length asked by command comes back as a report: a SoundData in memory keeps it (0 for a sound
// that cannot open), the frame learns that lengths arrived, and the reports behind it still reach
// the main thread.
TEST_F(SoundSystemWaveMapTest, LengthsAskedByCommandComeBackAsReports) {
    SoundSystem& sound = *SoundSystem::Get();
    ASSERT_TRUE(sound.IsEventSystemMode());
    Handle<SoundData> tone(HandleObjectCache::AddNamedObject(
        new SoundData(), GetMetaClassDescription<SoundData>(), true, Symbol("tone.wav")));
    Handle<SoundData> missing(HandleObjectCache::AddNamedObject(
        new SoundData(), GetMetaClassDescription<SoundData>(), true, Symbol("missing.wav")));
    ASSERT_TRUE(tone.IsLoaded());
    // Starts at a length that is neither unknown nor right, so the 0 at the end can only come from
    // a report that wrote it.
    missing.GetObject()->SetCachedLength(7.0f);
    SoundMessageQueue& commands = sound.GetAudioThread().GetCommandQueue();
    for (const char* name : {"tone.wav", "missing.wav"}) {
        SoundMessages::SoundLengthQuestion question;
        question.mName = Symbol(name);
        question.mLocation = Symbol(kLocation);
        commands.Post(SoundMessages::kRequestSoundLength, &question, sizeof(question));
    }
    // Posted behind the two length questions on the same queue; its start report shows that length
    // reports do not block what follows them.
    SoundMessages::StartEventChannel start;
    start.mOwnerId = 9;
    start.mEvent = sound.FindEventByName(String("event:/Tone"));
    start.mParams.mOwnerId = 9;
    start.mParams.mbNotifyStart = 1;
    commands.Post(SoundMessages::kStartEventChannel, &start, sizeof(start));
    SoundSystemInternal::MainThread& main = sound.GetMainThread();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Goes on until the start report and both lengths are in. A negative cached length means not
    // known yet, which is why the tone waits for 0 or more and the other sound for exactly 0.
    while ((main.GetChannelReportCount() < 1 || tone.GetObject()->GetCachedLength() < 0.0f ||
            missing.GetObject()->GetCachedLength() != 0.0f) &&
           std::chrono::steady_clock::now() < end) {
        SoundSystem::Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FLOAT_EQ(tone.GetObject()->GetCachedLength(), 0.5f);
    EXPECT_EQ(missing.GetObject()->GetCachedLength(), 0.0f) << "a sound that cannot open is 0 s long";
    EXPECT_EQ(main.GetChannelReportCount(), 1u) << "the channel's start, behind the length reports";
    // An answered question must not stay on the audio thread's list, even if the sound could not
    // be opened.
    WhileHeld([](AudioThread& audio) { EXPECT_EQ(audio.GetPendingLengthRequestCount(), 0u); });
}

// The user's language follows the preference "UserLanguageInt" when it names a known language;
// a name of no language leaves the index as it was.
TEST_F(SoundSystemWaveMapTest, TheUserLanguageFollowsItsPreference) {
    // The fixture already started a system, so it is stopped first; the one made below then starts
    // with the preferences in place.
    SoundSystem::Shutdown();
    Localization::Initialize();
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol("prefs.prop"), eResourceScheme_CVCache);
    GameEngine::SetPreferences(Handle<PropertySet>(HandleObjectCache::AddCachedObject(
        address, new PropertySet(), GetMetaClassDescription<PropertySet>())));
    PropertySet* preferences = GameEngine::GetPreferences().GetObject();
    ASSERT_NE(preferences, nullptr);
    // Names no language, so the start must leave the index at 1, which is checked as the value
    // before the steps.
    preferences->SetKeyValue(Symbol("UserLanguageInt"), String("none"));
    SoundSystem::Initialize();
    const uint32_t before = SoundSystem::GetUserLanguageIndex();
    struct Step {
        const char* mpValue;
        uint32_t mExpected;
    };
    // The unknown name follows 3 on purpose: staying at 3 differs from falling back to the
    // starting value 1. The last step shows that the index can also go back down.
    const Step steps[] = {
        {Localization::GetBuiltInLanguageId(3), 3},
        {"no such language", 3},
        {Localization::GetBuiltInLanguageId(1), 1},
    };
    for (const Step& step : steps) {
        preferences->SetKeyValue(Symbol("UserLanguageInt"), String(step.mpValue));
        // A changed key reaches its listeners when the pending callbacks are processed, so the
        // index is read only after this call.
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(SoundSystem::GetUserLanguageIndex(), step.mExpected) << step.mpValue;
    }
    EXPECT_EQ(before, 1u);
    SoundSystem::Shutdown();
    // The preferences handle is static and points into this fixture's cache, so it is emptied
    // before TearDown destroys that cache.
    GameEngine::SetPreferences(Handle<PropertySet>());
    Localization::Shutdown();
}

} // namespace sound_system_test
