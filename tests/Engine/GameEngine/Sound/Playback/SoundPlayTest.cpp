// Play requests: the new controller's length by kind (a snapshot's 0.5 s, a sound file's 1000 s
// until its length is known, an event's own), its contribution (only below 1), its start (at
// once, faded in, or not), flags, looping and scene; the kinds that play nothing and the answer
// while audio is unavailable; a reused controller keeps its own and carries the new channel; the
// holder links a controller to its playback and its destruction stops the sound; the channel
// setters reach the scheduled playback; requests scheduled as given keep their ranges; a request
// lets go of both its controllers without deleting them; a voice line's lead-in and lead-out
// come from its voice-timing curve. Then a sound file whose length the audio thread finds plays
// through the audio thread stepped over the offline render until its controller ends, and every
// record goes.
#include "GameEngine/Sound/Playback/SoundPlay.h"

#include "Engine/GameEngine/Sound/SoundChannelTestSupport.h"

#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/Sound/SoundTestLocation.h"

#include "Animation/KeyframedValue.h"
#include "Core/Thread/Thread.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Chore.h"
#include "GameEngine/Chore/ChoreAgent.h"
#include "GameEngine/Chore/ChoreAgentInst.h"
#include "GameEngine/Chore/ChoreInst.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Localization/LanguageRes.h"
#include "GameEngine/Localization/LanguageResource.h"
#include "GameEngine/Localization/LocalizationHooks.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Script/ScriptManager.h"
#include "GameEngine/Sound/Playback/ChoreSoundPlay.h"
#include "GameEngine/Sound/Playback/PlaybackScheduler.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaOperations.h"
#include "PlatformClock.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Sound/AudioThread.h"
#include "Sound/SoundMessages.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace sound_play_test {

using namespace sound_channel_test;
using SoundSystemInternal::AudioThread;
using SoundSystemInternal::MainThread;

// The bank in SetUp defines event:/Tone under this GUID, and one test asks for the event by it.
// That source names an event which exists, so its refusal can only come from the kind of source.
constexpr const char* kToneGuid = "{3f1c0a52-0000-4000-8000-0000000000a1}";
// The memory location takes this name and AudioThread::Begin is given the same one for both its
// arguments. If they differed, the audio thread would not look in the location that holds the
// test's bank and wave file.
constexpr const char* kLocation = "<SoundPlayTest>/";

// Answers 2.5 s for whatever event is asked, so event lengths need no loaded bank. The value
// differs from a snapshot's 0.5 s and a sound file's 1000 s, so a length taken from the wrong kind
// shows up.
float EventLength(const Symbol&) {
    return 2.5f;
}

// The source's kind follows from the class of the handle given: an event, a snapshot or a sound
// file. No test sets the kind itself.
SoundSource Source(const HandleBase& handle) {
    SoundSource source;
    source.SetHandle(handle);
    return source;
}

// Most tests drive mMain alone, with no audio thread behind it: they look at what gets scheduled
// and render nothing. Only ConnectAudioThread creates mpAudio, and Frame dereferences it, so Frame
// may run only after that call.
class SoundPlayTest : public scene_test::SceneFixture {
public:
    // Public because the case lambdas reach the fixture through a SoundPlayTest reference. C++
    // does not let code in the derived test class use protected members through a reference to the
    // base.
    Scene* NewScene(const std::string& name) { return MakeScene(name); }
    // The id must belong to a playback that is still scheduled, as the result of the lookup is
    // dereferenced directly. The reference lasts no longer than that playback, so checks have to
    // run before StopChannelWithCoda.
    const SoundPlayRequest& RequestOf(int32_t id) { return mMain.FindScheduledPlayback(id)->mRequest; }

protected:
    // The order matters: the base fixture comes first, the sound classes are registered before a
    // test makes handles of them, and the location is filled and mounted before anything looks for
    // a bank or a wave file.
    void SetUp() override {
        SceneFixture::SetUp();
        Thread::InitializeRegistry();
        RegisterSoundEventTypes();
        RegisterSoundPlayTypes();
        // From here time stands still unless Frame moves it, so a slow machine cannot change how
        // long a sound appears to play.
        PlatformSetClock(&mClock);
        GameEngine::SetTimeScale(1.0f);
        SoundEventResource::SetLengthSource(&EventLength);
        mLocation.Add("tone.wav", sound_test::MakeWav(4800)); // 0.1 s
        // The master bank holds five buses and one event whose only sound is tone.wav. The audio
        // thread asks for it by this name, so the key has to be the thread's own constant.
        mLocation.Add(
            AudioThread::kMasterBankName,
            sound_test::Bank(sound_test::FiveBuses(),
                             sound_test::EventJson(kToneGuid, "event:/Tone", "{\"file\": \"tone.wav\"}")));
        mLocation.Add(AudioThread::kMasterStringsBankName, sound_test::Bank("", ""));
        // The master location now refers to a member of this fixture. TearDown must take the child
        // out again, with the same symbol and pointer, before the fixture is destroyed.
        ResourceCreateMasterLocation()->AddChild(Symbol("SoundPlayTest"), 1,
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
        StartUp(mMain);
    }
    // Undoes SetUp from the sound side outwards. The audio thread goes first because it holds a
    // pointer to mMain's report queue, and the controllers are killed before the base fixture
    // takes the scene side down.
    void TearDown() override {
        if (mpAudio) {
            mpAudio->End();
            mpAudio.reset();
        }
        // Runs after every test, also those that never called SoundSystem::Initialize.
        SoundSystem::Shutdown();
        ResourceGetMasterLocation()->RemoveChild(Symbol("SoundPlayTest"),
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
        SoundEventResource::SetLengthSource(nullptr);
        PlaybackController::KillAll();
        // The platform clock points at mClock, a member of this fixture, so it is reset before
        // that member is destroyed.
        PlatformSetClock(nullptr);
        SceneFixture::TearDown();
    }
    // Hands the start-up report straight to the handler, as raw bytes with their size, in place of
    // a message from an audio thread. After it mMain accepts play requests although nothing will
    // render them.
    static void StartUp(MainThread& main) {
        SoundMessages::StartupReport startup;
        startup.mbEventSystemMode = 1;
        MainThread::OnStartupReport(&main, reinterpret_cast<const uint8_t*>(&startup), sizeof(startup));
    }
    // The main thread's half against the audio thread, both run in the test thread.
    void ConnectAudioThread() {
        // Each side needs the other: the audio thread is built on mMain's report queue, then mMain
        // is connected to it. Begin comes after both, so the reports it writes already have a
        // reader, and Reports delivers them before the first frame.
        mpAudio = std::make_unique<AudioThread>(&mMain.GetReportQueue());
        mMain.Connect(mpAudio.get());
        ASSERT_TRUE(mpAudio->Begin(Symbol(kLocation), Symbol(kLocation)));
        Reports();
        // These pointers lead into the audio thread object and hold only while mpAudio lives.
        // RunFrame uses them to send its commands and requests and to wake the thread.
        mContext.mpCommands = &mpAudio->GetCommandQueue();
        mContext.mpRequests = &mpAudio->GetRequestQueue();
        mContext.mpWakeEvent = mpAudio->GetWakeEvent();
    }
    // Flushes the queue and then dispatches it in the calling thread, so the main thread's
    // handlers have run by the time this returns. Frame relies on that to see a sound's length or
    // end within the same frame.
    void Reports() {
        mMain.GetReportQueue().Flush();
        mMain.DispatchReports();
    }
    // One game frame: the controllers advance, the sound frame goes out, the audio thread ticks
    // and renders ms of audio, the clock moves as far. The render's peak.
    float Frame(uint32_t ms = 20) {
        // Controllers move before the sound frame is built, so what goes out to the audio thread
        // carries this frame's times. With the default of 20 ms both steps are 0.02 s.
        PlaybackController::UpdateAll(ms * 0.001f, ms * 0.001f);
        mMain.RunFrame(mContext);
        mpAudio->RunOnce();
        // Audio is stereo at 48 frames per millisecond: 20 ms is 960 frames, or 1920 floats.
        // render takes the count in frames, so the buffer has to hold twice that number.
        std::vector<float> out(ms * 48 * 2, 0.0f);
        mpAudio->GetCoreSystem()->render(out.data(), ms * 48);
        mClock.AdvanceMs(ms);
        Reports();
        float peak = 0.0f;
        // The peak is the largest absolute sample, so it stays exactly 0 only when the whole block
        // is silent. The playing test needs no more than that to tell that something was heard.
        for (float sample : out) {
            peak = std::max(peak, std::fabs(sample));
        }
        return peak;
    }

    // Starts at 1000 s instead of 0. The uint64_t factor makes the multiplication 64 bits wide,
    // whatever the type of kTicksPerSecond.
    VirtualClock_Headless mClock{uint64_t{1000} * VirtualClock_Headless::kTicksPerSecond};
    sound_test::MemoryLocation mLocation{kLocation};
    MainThread mMain;
    // Declared after mMain so that, members being destroyed in reverse order, the audio thread
    // goes before the report queue it points at even if TearDown did not reset it.
    std::unique_ptr<AudioThread> mpAudio;
    // Filled by ConnectAudioThread and passed to RunFrame by Frame; the tests that only schedule
    // leave it alone.
    MainThread::FrameContext mContext;
};

TEST_F(SoundPlayTest, TheNewControllerTakesItsLengthAndSettingsFromTheRequest) {
    using Check = std::function<void(SoundPlayTest&, const SoundPlayResult&)>;
    // One row of the table. mPrepare changes a default target before Play, mLength is compared in
    // every row, and mCheck looks at what is special to the row while its playback is still
    // scheduled.
    struct Case {
        const char* mpName;
        HandleBase mHandle;
        std::function<void(SoundPlayTest&, PlaybackControllerPlayTarget&)> mPrepare;
        float mLength;
        Check mCheck;
    };
    const auto none = [](SoundPlayTest&, PlaybackControllerPlayTarget&) {};
    const auto nothing = [](SoundPlayTest&, const SoundPlayResult&) {};
    const HandleBase event = SoundEventData::GetHandle(Symbol("event:/Tone"));
    const HandleBase snapshot = SoundEventSnapshotData::GetHandle(Symbol("snapshot:/Cave"));
    const HandleBase file = Handle<SoundData>(Symbol("tone.wav"));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"a snapshot plays 0.5 s", snapshot, none, 0.5f, nothing},
        {"an event plays its length", event, none, 2.5f, nothing},
        {"a sound file of unknown length plays 1000 s", file, none, 1000.0f,
         [](SoundPlayTest& t, const SoundPlayResult& r) {
             // The flag marks 1000 s as provisional: the real length replaces it once the audio
             // thread has found it, as the test with tone.wav shows when 1000 s becomes 0.1 s.
             EXPECT_TRUE(t.RequestOf(r.mChannelId).mbWaitsForLength);
         }},
        {"a sound file that cannot be loaded ends at once", Handle<SoundData>(Symbol("gone.wav")), none, 0.0f,
         [](SoundPlayTest& t, const SoundPlayResult& r) {
             EXPECT_FALSE(t.RequestOf(r.mChannelId).mbWaitsForLength) << "no length will come";
             // The row did not ask for a start, so the controller is played by hand. At length 0
             // it still counts as playing in the frame it starts in, which is why two updates are
             // needed before it has ended.
             r.mpController->Play();
             PlaybackController::UpdateAll(0.02f, 0.02f); // the frame it started in
             PlaybackController::UpdateAll(0.02f, 0.02f);
             EXPECT_FALSE(r.mpController->IsPlaying()) << "a script waiting on it resumes";
         }},
        {"the name is the resource's", event, none, 2.5f,
         [](SoundPlayTest&, const SoundPlayResult& r) {
             EXPECT_EQ(r.mpController->mName, Symbol("event:/Tone"));
         }},
        {"contribution 1.0 leaves the controller's", event,
         [](SoundPlayTest&, PlaybackControllerPlayTarget& p) { p.mContribution = 1.0f; }, 2.5f,
         [](SoundPlayTest&, const SoundPlayResult& r) { EXPECT_EQ(r.mpController->mContribution, 1.0f); }},
        {"contribution 2.0 leaves it too", event,
         [](SoundPlayTest&, PlaybackControllerPlayTarget& p) { p.mContribution = 2.0f; }, 2.5f,
         [](SoundPlayTest&, const SoundPlayResult& r) { EXPECT_EQ(r.mpController->mContribution, 1.0f); }},
        {"contribution 0.5 is taken", event,
         [](SoundPlayTest&, PlaybackControllerPlayTarget& p) { p.mContribution = 0.5f; }, 2.5f,
         [](SoundPlayTest&, const SoundPlayResult& r) { EXPECT_EQ(r.mpController->mContribution, 0.5f); }},
        {"a contribution that is not a number is taken", event,
         [nan](SoundPlayTest&, PlaybackControllerPlayTarget& p) { p.mContribution = nan; }, 2.5f,
         [](SoundPlayTest&, const SoundPlayResult& r) {
             // Every ordered comparison with NaN is false, so a plain test for below 1 would leave
             // the controller at 1.0 here. The row holds the rule to its other form: a
             // contribution is skipped only when it is 1 or more. EXPECT_EQ could not check this,
             // as NaN does not equal itself.
             EXPECT_TRUE(std::isnan(r.mpController->mContribution));
         }},
        {"not started unless asked", event, none, 2.5f,
         [](SoundPlayTest&, const SoundPlayResult& r) {
             EXPECT_EQ(r.mpController->mFlags & PlaybackController::eFlag_StartedThisFrame, 0u);
         }},
        {"no fade with startNow plays at once", event,
         [](SoundPlayTest&, PlaybackControllerPlayTarget& p) { p.mbStartNow = true; }, 2.5f,
         [](SoundPlayTest&, const SoundPlayResult& r) {
             // Without a fade the controller is active in the mixer straight after Play, before
             // any update has run.
             EXPECT_NE(r.mpController->mFlags & PlaybackController::eFlag_MixerActive, 0u);
             EXPECT_EQ(r.mpController->mFlags & PlaybackController::eFlag_FadingIn, 0u);
         }},
        {"a fade of 2 s fades in over two seconds", event,
         [](SoundPlayTest&, PlaybackControllerPlayTarget& p) {
             // The fade time says only how to start; mbStartNow is what asks for the start, so
             // both are set.
             p.mbStartNow = true;
             p.mFadeInSeconds = 2.0f;
         },
         2.5f,
         [](SoundPlayTest&, const SoundPlayResult& r) {
             EXPECT_NE(r.mpController->mFlags & PlaybackController::eFlag_FadingIn, 0u);
             EXPECT_EQ(r.mpController->mFade.mDuration, 2.0f);
             // No UpdateAll has run since Play, so the contribution is still at the fade's first
             // value and not at the 1.0 it has in the rows without a fade.
             EXPECT_EQ(r.mpController->mContribution, 0.0f) << "rising from 0";
         }},
        {"flags, looping and scene", event,
         [](SoundPlayTest& t, PlaybackControllerPlayTarget& p) {
             p.mControllerFlags = PlaybackController::eFlag_Voice;
             p.mbLooping = true;
             p.mpScene = Ptr<Scene>(t.NewScene("play.scene"));
         },
         2.5f,
         [](SoundPlayTest&, const SoundPlayResult& r) {
             EXPECT_NE(r.mpController->mFlags & PlaybackController::eFlag_Voice, 0u);
             // Looping travels as a bool in the target but ends up as a controller flag. It must
             // be added to the flags given, not replace them, which is why eFlag_Voice is checked
             // beside it.
             EXPECT_NE(r.mpController->mFlags & PlaybackController::eFlag_Looping, 0u);
             ASSERT_NE(r.mpController->GetScene(), nullptr);
         }},
        {"bus, position and positional flag reach the request", event,
         [](SoundPlayTest&, PlaybackControllerPlayTarget& p) {
             p.mBus = Symbol("bus:/SFX");
             p.mPosition[1] = 2.0f;
             p.mbPositionGiven = true;
             p.mbPositional = true;
         },
         2.5f,
         [](SoundPlayTest& t, const SoundPlayResult& r) {
             const SoundPlayRequest& q = t.RequestOf(r.mChannelId);
             EXPECT_EQ(q.mBus, Symbol("bus:/SFX"));
             EXPECT_EQ(q.mPosition[1], 2.0f);
             // mbPositionGiven in the target becomes mbPositionSet in the request. mbDirect stays
             // off because Play links a holder to the controller, and direct requests get none.
             EXPECT_TRUE(q.mbPositionSet && q.mbPositional && !q.mbDirect);
             EXPECT_EQ(q.mVolume, 1.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // A fresh target for each row, so that a fade or a flag set by one row cannot reach the
        // next.
        PlaybackControllerPlayTarget target;
        c.mPrepare(*this, target);
        const SoundPlayResult result = mMain.Play(Source(c.mHandle), target);
        ASSERT_TRUE(result.mpController);
        EXPECT_GE(result.mChannelId, 0);
        // Asks the link in the other direction: the holder on the controller has to give back the
        // id that Play returned. Ids start at 0, and -1 stands for no channel.
        EXPECT_EQ(SoundSystem::GetChannelForController(result.mpController.Get()), result.mChannelId);
        EXPECT_FLOAT_EQ(result.mpController->mLength, c.mLength);
        c.mCheck(*this, result);
        // Ends the row's playback so that the rows do not pile up in the one scheduler they share.
        mMain.StopChannelWithCoda(result.mChannelId);
    }
}

// Both refused sources must leave no trace: an empty controller, id -1 and, checked last, no entry
// in the scheduler.
TEST_F(SoundPlayTest, NothingPlaysForOtherKindsOrWithoutAudio) {
    SoundEventName<0> name;
    name.mEventGuid = Symbol(kToneGuid);
    SoundSource byName;
    byName.SetEventName(name);
    const PlaybackControllerPlayTarget target;
    for (const SoundSource& source : {SoundSource(), byName}) {
        const SoundPlayResult result = mMain.Play(source, target);
        EXPECT_FALSE(result.mpController);
        EXPECT_EQ(result.mChannelId, -1);
    }
    // A second main thread that is told start-up failed where mMain got the start-up report. It is
    // given an event source that plays elsewhere in these tests, so only the missing audio can
    // explain the refusal.
    MainThread unavailable;
    unavailable.SetStartupFailed();
    const SoundPlayResult result =
        unavailable.Play(Source(SoundEventData::GetHandle(Symbol("event:/Tone"))), target);
    EXPECT_FALSE(result.mpController);
    EXPECT_EQ(result.mChannelId, -1);
    // The lower entry point refuses too, so code that builds its own request gets the same -1 as
    // code that goes through Play.
    EXPECT_EQ(unavailable.SchedulePlayRequest(SoundPlayRequest()), -1);
    EXPECT_TRUE(mMain.GetScheduler().GetEntries().empty());
}

TEST_F(SoundPlayTest, AGivenControllerKeepsItsOwnAndCarriesTheLatestChannel) {
    Ptr<PlaybackController> controller(new PlaybackController());
    // 7 s is neither the event's 2.5 s nor the snapshot's 0.5 s, so if either Play call wrote a
    // length to the controller, the check below would catch it.
    controller->SetLength(7.0f);
    controller->mName = Symbol("mine");
    EXPECT_EQ(SoundSystem::GetChannelForController(controller.Get()), -1) << "no holder, no channel";
    PlaybackControllerPlayTarget target;
    target.mpController = controller;
    const SoundPlayResult first =
        mMain.Play(Source(SoundEventData::GetHandle(Symbol("event:/Tone"))), target);
    // Both playbacks now run under the one controller, each with its own id. The controller can
    // name only one of them, and the later Play call wins.
    const SoundPlayResult second =
        mMain.Play(Source(SoundEventSnapshotData::GetHandle(Symbol("snapshot:/Cave"))), target);
    EXPECT_EQ(first.mpController, controller);
    EXPECT_EQ(second.mpController, controller);
    EXPECT_EQ(controller->mLength, 7.0f);
    EXPECT_EQ(controller->mName, Symbol("mine"));
    EXPECT_NE(first.mChannelId, second.mChannelId);
    EXPECT_EQ(SoundSystem::GetChannelForController(controller.Get()), second.mChannelId);
}

TEST_F(SoundPlayTest, RequestsScheduledAsGivenKeepTheirRangesAndDirectOnesGetNoHolder) {
    Ptr<PlaybackController> controller(new PlaybackController());
    SoundPlayRequest request;
    request.mSource = Source(SoundEventData::GetHandle(Symbol("event:/Tone")));
    request.mpController = controller;
    // One range from 0.5 to 1.0 s. SchedulePlayRequest has to pass it on as it stands, with the
    // cut flag, and must not turn the request into one channel for the controller's whole life.
    request.mTimeRanges = {{0.5f, 1.0f}};
    request.mbCutAtRangeEnd = true;
    const int32_t id = mMain.SchedulePlayRequest(request);
    const MainThread::PlaybackScheduler::Entry* entry = mMain.GetScheduler().Find(id);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->mbSingleChannel);
    EXPECT_TRUE(entry->mbCutAtRangeEnd);
    ASSERT_EQ(entry->mRanges.size(), 1u);
    EXPECT_EQ(entry->mRanges[0].mEnd, 1.0f);
    EXPECT_EQ(SoundSystem::GetChannelForController(controller.Get()), id);

    Ptr<PlaybackController> direct(new PlaybackController());
    request.mpController = direct;
    // The same request is used again with a new controller and the direct flag. It is scheduled
    // like the first and gets a valid id, but the controller learns nothing of it, so asking the
    // controller for its channel gives -1.
    request.mbDirect = true;
    EXPECT_GE(mMain.SchedulePlayRequest(request), 0);
    EXPECT_EQ(SoundSystem::GetChannelForController(direct.Get()), -1);

    // The plain entry point plays one channel for the controller's life.
    const int32_t plain = mMain.GetScheduler().Schedule(request);
    EXPECT_TRUE(mMain.GetScheduler().Find(plain)->mbSingleChannel);
    // The request still carries the range from 0.5 to 1.0 s, yet the entry has none: Schedule
    // ignores the request's ranges and SchedulePlayRequest applies them.
    EXPECT_TRUE(mMain.GetScheduler().Find(plain)->mRanges.empty());
}

TEST_F(SoundPlayTest, DestroyingTheHolderStopsTheSound) {
    // This test goes through the global sound system instead of mMain, because a holder stores
    // only an id and the system is where that id is looked up. TearDown's Shutdown is the
    // counterpart.
    SoundSystem::Initialize();
    ASSERT_TRUE(SoundSystem::Get()->IsAudioAvailable());
    MainThread& main = SoundSystem::Get()->GetMainThread();
    PlaybackControllerPlayTarget target;
    target.mbStartNow = true;
    const SoundPlayResult result =
        SoundSystem::Get()->Play(Source(SoundEventData::GetHandle(Symbol("event:/Tone"))), target);
    ASSERT_TRUE(result.mpController);
    const int32_t id = result.mChannelId;
    // The first refresh happens at the next frame: open the channel now, without a frame.
    main.GetScheduler().RefreshAll();
    // Two kinds of id meet here: id names the scheduled playback, while channel names the record
    // opened for it. A playback with a single channel keeps it under key 0, and at() throws if the
    // refresh opened nothing.
    const int32_t channel = main.GetScheduler().Find(id)->mOpenChannels.at(0).mChannelId;
    ASSERT_NE(main.FindChannel(channel), nullptr);

    // The setters reach the scheduled playback; an unknown id changes nothing.
    SoundSystem& system = *SoundSystem::Get();
    system.SetChannelPitch(id, 2.0f);
    system.SetChannelRawTime(id, 1.5f);
    system.SetChannelParameter(id, Symbol("Intensity"), 0.75f);
    system.SetChannelMinMaxDistance(id, 1.0f, 9.0f);
    // No playback has this id. If the call fell through to the existing one, its pitch would read
    // 3.0 and not 2.0 below.
    system.SetChannelPitch(id + 100, 3.0f);
    const ChannelPlayback* playback = main.FindScheduledPlayback(id);
    EXPECT_EQ(playback->mRequest.mPitch, 2.0f);
    EXPECT_EQ(playback->mRequest.mForcedTime, 1.5f);
    EXPECT_EQ(playback->mParameterValues.at(Symbol("Intensity")), 0.75f);
    EXPECT_EQ(playback->mRequest.mMinDistance, 1.0f);
    EXPECT_EQ(playback->mRequest.mMaxDistance, 9.0f);
    EXPECT_TRUE(system.ChannelExists(id));
    EXPECT_FALSE(system.ChannelExists(id + 100));

    // A copy of the holder (a script's value copy goes through the description) links nothing:
    // dropping it leaves the sound playing.
    using ChannelHolder = SoundSystem::Implementation::ChannelHolder;
    MetaClassDescription* holderType = GetMetaClassDescription<ChannelHolder>();
    const ChannelHolder original(id);
    // Raw, aligned storage, because CopyConstruct builds the object in place and Destroy ends it.
    // A normal variable would have its destructor run a second time at the end of the scope.
    alignas(ChannelHolder) unsigned char copy[sizeof(ChannelHolder)] = {};
    MetaClassDescription::CopyConstruct(holderType, copy, &original);
    // The copy starts unlinked with -1 and does not share the original's id. Otherwise dropping a
    // temporary copy would stop a sound that the controller still holds.
    EXPECT_EQ(reinterpret_cast<const ChannelHolder*>(copy)->mChannelId, -1);
    MetaClassDescription::Destroy(holderType, copy);
    EXPECT_NE(main.FindScheduledPlayback(id), nullptr);
    EXPECT_FALSE(main.FindChannel(channel)->IsStopped());

    // Destroys the data attached to the controller, the holder among it, while result keeps the
    // controller itself alive. So it is the holder's end, not the controller's, that stops the
    // sound.
    result.mpController->DeleteAllObjData();
    EXPECT_EQ(main.FindScheduledPlayback(id), nullptr) << "the playback finished";
    // Playback and record end at different times: the scheduled playback is gone at once, while
    // the channel's record is still found and only marked stopped.
    EXPECT_TRUE(main.FindChannel(channel)->IsStopped());
    EXPECT_EQ(SoundSystem::GetChannelForController(result.mpController.Get()), -1);
}

TEST_F(SoundPlayTest, ARequestLetsGoOfItsControllersWithoutDeletingThem) {
    Ptr<PlaybackController> controller(new PlaybackController());
    {
        SoundPlayRequest request;
        request.mSource = Source(SoundEventData::GetHandle(Symbol("event:/Tone")));
        request.mpController = controller;
        request.mpSecondController = controller;
        // One reference from the local pointer and one from each of the request's two slots make
        // 3. Using the same controller in both slots makes the one count show whether each slot
        // lets go.
        EXPECT_EQ(controller->mRefCount.Get(), 3);
    }
    EXPECT_EQ(controller->mRefCount.Get(), 1) << "two references fewer, nothing deleted";
}

TEST_F(SoundPlayTest, AVoiceLinesLeadInAndOutComeFromItsTimingCurve) {
    // A record of the class is enough: only the class of the line's object is asked.
    const HandleBase language = HandleObjectCache::FindOrCreateInfo(
        AddressOf("line.langres"), GetMetaClassDescription<LanguageResource>());
    struct Case {
        const char* mpName;
        bool mbLanguage;
        std::vector<float> mKeys;
        bool mbBlock;
        float mLeadIn;
        float mLeadOut;
    };
    // Block 0.1 to 1.5 s with keys at 0.3, 0.5, 0.8 and 1.2 s gives a lead-in of 0.2 s, equal to
    // 0.3 - 0.1, and a lead-out of 0.3 s, equal to 1.5 - 1.2. Each later row changes one thing in
    // the first, and that alone brings both leads to 0.
    const Case cases[] = {
        {"four keys inside the block", true, {0.3f, 0.5f, 0.8f, 1.2f}, true, 0.2f, 0.3f},
        {"three keys are not enough", true, {0.3f, 0.5f, 1.2f}, true, 0.0f, 0.0f},
        {"no block", true, {0.3f, 0.5f, 0.8f, 1.2f}, false, 0.0f, 0.0f},
        {"not a language line", false, {0.3f, 0.5f, 0.8f, 1.2f}, true, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        ChoreResource line;
        if (c.mbLanguage) {
            line.mhObject = language;
        } else {
            line.mhObject = SoundEventData::GetHandle(Symbol("event:/Tone"));
        }
        auto* timing = new KeyframedValue<float>();
        // The curve is recognised by this name, so the test takes the scheduler's own constant and
        // not a literal.
        timing->mName = MainThread::PlaybackScheduler::kVoiceTimingName;
        for (float key : c.mKeys) {
            // The value is 1.0 at every key; the rows differ only in when the keys lie and how
            // many there are.
            timing->AddKey(key, 1.0f, eTangentKnot);
        }
        line.mControlAnimation.AddValue(static_cast<AnimatedValueInterface<float>*>(timing));
        if (c.mbBlock) {
            ChoreResource::Block block;
            block.mStartTime = 0.1f;
            block.mEndTime = 1.5f;
            line.mBlocks.Push(block);
        }
        // Compared with a tolerance because times such as 0.3f and 0.1f have no exact binary form,
        // so their difference is not exactly 0.2f.
        EXPECT_NEAR(SoundSystem::GetVoiceLeadIn(&line), c.mLeadIn, 1e-5);
        EXPECT_NEAR(SoundSystem::GetVoiceLeadOut(&line), c.mLeadOut, 1e-5);
    }
    EXPECT_EQ(SoundSystem::GetVoiceLeadIn(nullptr), 0.0f);
}

TEST_F(SoundPlayTest, ASoundFilePlaysThroughTheAudioThreadForTheLengthItFinds) {
    ConnectAudioThread();
    PlaybackControllerPlayTarget target;
    target.mbStartNow = true;
    SoundPlayResult result = mMain.Play(Source(Handle<SoundData>(Symbol("tone.wav"))), target);
    ASSERT_TRUE(result.mpController);
    EXPECT_EQ(result.mpController->mLength, 1000.0f);
    Ptr<PlaybackController> controller = result.mpController;
    // Drops the result's reference, so the test itself holds the controller only through the local
    // pointer while the sound plays.
    result = SoundPlayResult();

    float peak = 0.0f;
    // Files open on the layer's thread: real time passes too.
    for (int i = 0; i < 300 && mMain.ChannelExists(0); ++i) {
        peak = std::max(peak, Frame());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GT(peak, 0.0f) << "the sound is heard";
    // The provisional 1000 s has been replaced by the wave's own length: 4800 samples at 48 kHz
    // are 0.1 s, or about five frames of 20 ms.
    EXPECT_NEAR(controller->mLength, 0.1f, 1e-4) << "the length the audio thread found";
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Done, 0u) << "the controller ran to its end";
    // The playback can end before its channel records do, as these stay until the audio thread has
    // reported their end. The extra frames give those reports time to arrive.
    for (int i = 0; i < 100 && !mMain.GetChannels().empty(); ++i) {
        Frame();
    }
    EXPECT_TRUE(mMain.GetChannels().empty()) << "every record erased";
    EXPECT_TRUE(mMain.GetScheduler().GetEntries().empty());
}

// --- Sounds inside chores ---

bool gVoiceSync = false;
// The localization hook takes a plain function pointer, which cannot capture anything, so the
// answer comes from a global that each case sets.
bool VoiceSyncSwitch() {
    return gVoiceSync;
}

// A chore line (an event, a snapshot or a sound file, or a language record whose voice it is)
// with one block {0.1, 1.5} and a voice-timing curve, set up under the controllers a chore gives
// it: the chore's, the voice controller voice sync puts beneath it, and the line's own.
class ChoreLineTest : public SoundPlayTest {
protected:
    void SetUp() override {
        SoundPlayTest::SetUp();
        gVoiceSync = false;
        LocalizationHooks::Get().mpLipSyncVoiceSyncEnabled = &VoiceSyncSwitch;
        // Runs after the base SetUp, which registers the classes and mounts the location with the
        // bank. These tests use the system's own main thread, not the mMain that the base fixture
        // also started.
        SoundSystem::Initialize();
        ASSERT_TRUE(SoundSystem::Get()->IsAudioAvailable());
        mChore = PlayingController(0.0f);
        mVoice = PlayingController(0.0f);
        // mVoice hangs under mChore for good; mLine gets its parent in SetUpLine, either of the
        // two, depending on whether voice sync is in play.
        mVoice->SetParent(mChore);
        mLine = PlayingController(0.0f);
        // Language records belong to their databases, never to the cache: the test keeps it.
        mpRecord = std::make_unique<LanguageRes>();
        mpRecord->mID = 42;
        mLanguage = CacheLoaded("line.lang", mpRecord.get());
    }
    void TearDown() override {
        // The hooks are global and would outlive the test, so both are cleared. The controllers
        // are released from the line's up to the chore's, before the base fixture shuts the sound
        // system down.
        LocalizationHooks::Get().mpLipSyncVoiceSyncEnabled = nullptr;
        LocalizationHooks::Get().mpPlayVoice = nullptr;
        mLine = nullptr;
        mVoice = nullptr;
        mChore = nullptr;
        SoundPlayTest::TearDown();
    }
    MainThread& Main() { return SoundSystem::Get()->GetMainThread(); }

    // A new line; its object is the language record when language, else the sound itself.
    std::unique_ptr<ChoreResource> Line(const HandleBase& sound, bool language, std::vector<float> keys) {
        auto line = std::make_unique<ChoreResource>();
        line->mhObject = language ? mLanguage : sound;
        auto* timing = new KeyframedValue<float>();
        timing->mName = MainThread::PlaybackScheduler::kVoiceTimingName;
        // With an empty key list the curve is still added but has no keys, so such a line gets no
        // lead-in or lead-out.
        for (float key : keys) {
            timing->AddKey(key, 1.0f, eTangentKnot);
        }
        line->mControlAnimation.AddValue(static_cast<AnimatedValueInterface<float>*>(timing));
        ChoreResource::Block block;
        block.mStartTime = 0.1f;
        block.mEndTime = 1.5f;
        line->mBlocks.Push(block);
        return line;
    }
    // Operation 3 of the sound's class on the line, under the line's controller; the playback
    // scheduled for it.
    const MainThread::PlaybackScheduler::Entry* SetUpLine(const HandleBase& sound, ChoreResource& line,
                                                          const Ptr<PlaybackController>& parent) {
        mLine->SetParent(parent);
        ChoreAgentInst agent;
        ChoreResourceSetupContext context;
        context.mpAgentInst = &agent;
        context.mpResource = &line;
        context.mpController = mLine.Get();
        // The operation goes to the sound's class and not to that of the line's object. For a
        // language line the two differ: the object is the language record, while the sound is the
        // voice to be played.
        EXPECT_EQ(Meta::PerformOperation(sound.GetObject(), sound.GetTypeDescription(), nullptr,
                                         MetaOperation_AddToChoreInst, &context),
                  MetaOpResult_Succeed);
        // The id is read back from the holder on the line's controller. If the operation scheduled
        // nothing it is -1, and the caller gets null.
        const int32_t id = SoundSystem::GetChannelForController(mLine.Get());
        return id >= 0 ? Main().GetScheduler().Find(id) : nullptr;
    }

    Ptr<PlaybackController> mChore;
    Ptr<PlaybackController> mVoice;
    Ptr<PlaybackController> mLine;
    HandleBase mLanguage;
    // Outlives the cache, which the scene fixture's tear-down destroys.
    std::unique_ptr<LanguageRes> mpRecord;
};

TEST_F(ChoreLineTest, AnEventLineStartsAChannelInItsBlocksNarrowedByTheVoiceLeadInAndOut) {
    const HandleBase event = SoundEventData::GetHandle(Symbol("event:/Tone"));
    struct Case {
        const char* mpName;
        bool mbLanguage;
        bool mbVoiceSync;
        std::vector<float> mKeys;
        float mStart;
        float mEnd;
        bool mbUnderVoice; // the ranges follow the chore's controller above the voice controller
    };
    const std::vector<float> four = {0.3f, 0.5f, 0.8f, 1.2f};
    const std::vector<float> three = {0.3f, 0.5f, 1.2f};
    // Voice sync and a language record are both needed before the range shrinks. With them the
    // block 0.1 to 1.5 s becomes 0.1 + 0.2 = 0.3 s to 1.5 - 0.3 = 1.2 s; in the other rows it
    // stays as stored.
    const Case cases[] = {
        {"an event line: blocks as stored", false, true, four, 0.1f, 1.5f, false},
        {"a language line without voice sync: blocks as stored", true, false, four, 0.1f, 1.5f, false},
        {"a language line with voice sync: lead-in 0.2 s, lead-out 0.3 s", true, true, four, 0.3f, 1.2f,
         true},
        {"a voice-timing curve of 3 keys gives no lead", true, true, three, 0.1f, 1.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Set before SetUpLine, since the ranges are worked out when the line is set up.
        gVoiceSync = c.mbVoiceSync;
        // The request keeps a plain pointer to this line, so the line has to live until the
        // playback is stopped at the end of the pass.
        std::unique_ptr<ChoreResource> line = Line(event, c.mbLanguage, c.mKeys);
        // Voice sync puts the voice controller between the chore's and the line's.
        const MainThread::PlaybackScheduler::Entry* entry =
            SetUpLine(event, *line, c.mbVoiceSync && c.mbLanguage ? mVoice : mChore);
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->mpPlayback, nullptr);
        const SoundPlayRequest& request = entry->mpPlayback->mRequest;
        EXPECT_FALSE(entry->mbSingleChannel);
        EXPECT_FALSE(entry->mbCutAtRangeEnd);
        ASSERT_EQ(entry->mRanges.size(), 1u);
        EXPECT_NEAR(entry->mRanges[0].mStart, c.mStart, 1e-5);
        EXPECT_NEAR(entry->mRanges[0].mEnd, c.mEnd, 1e-5);
        EXPECT_EQ(request.mSource.GetKind(), SoundSource::eSoundSource_EventData);
        EXPECT_EQ(request.mpController.Get(), mLine.Get());
        // Holds for both parents: without voice sync the chore's controller is directly above the
        // line's, with it one level higher, past mVoice. The ranges must follow the chore's time
        // in either case.
        EXPECT_EQ(request.mpSecondController.Get(), mChore.Get()) << "the chore's clock";
        EXPECT_EQ(request.mpChoreResource, line.get());
        EXPECT_EQ(request.mVoiceResource, c.mbLanguage ? Symbol("42.wav") : Symbol());
        EXPECT_EQ(request.mVoiceLineId, c.mbLanguage ? 42 : 0);
        EXPECT_EQ(request.mbLanguage, c.mbLanguage);

        // The chore's time enters the range 1 ms past its start: a channel opens for the line.
        mChore->mCurrentTime = c.mStart;
        Main().GetScheduler().RefreshAll();
        EXPECT_TRUE(entry->mOpenChannels.empty()) << "not at the start itself";
        // 10 ms past the start, well beyond the 1 ms threshold, so rounding in the start time
        // cannot keep the channel closed.
        mChore->mCurrentTime = c.mStart + 0.01f;
        Main().GetScheduler().RefreshAll();
        ASSERT_EQ(entry->mOpenChannels.size(), 1u);
        const ChannelRecord* record = Main().FindChannel(entry->mOpenChannels.begin()->second.mChannelId);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetPlayback().Get(), entry->mpPlayback.Get());

        Main().StopChannelWithCoda(entry->mId);
        // The controllers are shared by all rows. Removing the holder from the line's controller
        // lets the next row see only its own id, and the chore's time goes back to 0 so that its
        // range is not already entered.
        mLine->DeleteAllObjData();
        mChore->mCurrentTime = 0.0f;
    }
}

TEST_F(ChoreLineTest, APlayingChoreOpensItsEventLinesChannelInTheLinesBlock) {
    auto* chore = new Chore();
    chore->mName = String("line.chore");
    const int32_t role = chore->AddAgent(String("Narrator"));
    const int32_t index =
        chore->AddResource(Symbol("event:/Tone"), GetMetaClassDescription<SoundEventData>(), 0, HandleBase());
    ChoreResource* line = chore->GetResource(index);
    ASSERT_EQ(line->mhObject.GetTypeDescription(), GetMetaClassDescription<SoundEventData>());
    // Clears whatever blocks AddResource set up, so that the block from 0.5 to 1.5 s is the only
    // one that can open a channel.
    line->mBlocks.ClearElements();
    ChoreResource::Block block;
    block.mStartTime = 0.5f;
    block.mEndTime = 1.5f;
    line->mBlocks.Push(block);
    chore->GetAgent(role)->AddResource(index);
    CacheLoaded("line.chore", chore);

    Ptr<PlaybackController> controller(new PlaybackController());
    // Builds the instance under the controller given, which then serves as the chore's clock. The
    // line's playback is scheduled during this call, before the chore starts to play.
    ASSERT_NE(ChoreInst::Create(chore, nullptr, 0, nullptr, controller, true, false, HandleBase(), -1),
              nullptr);
    // The line's controller carries the playback's id.
    auto* inst =
        static_cast<ChoreInst*>(controller->FindObjData(GetMetaClassDescription<ChoreInst>(), Symbol()));
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(inst->GetAgentInsts().size(), 1u);
    ASSERT_EQ(inst->GetAgentInsts()[0]->GetResourceControllers().size(), 1u);
    PlaybackController* own = inst->GetAgentInsts()[0]->GetResourceControllers()[0].Get();
    const int32_t id = SoundSystem::GetChannelForController(own);
    const MainThread::PlaybackScheduler::Entry* entry = Main().GetScheduler().Find(id);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mpPlayback->mRequest.mpSecondController.Get(), controller.Get());
    EXPECT_EQ(entry->mpPlayback->mRequest.mpChoreResource, line);

    // Played, the chore's time reaches the block and the line's channel opens; the chore's end
    // stops it.
    controller->Play();
    controller->SetMixerActive(true, true); // no agent mixes the chore here
    int32_t opened = -1;
    // At most 40 steps of 0.05 s, or 2 s of chore time, which is well past the block's start at
    // 0.5 s. The loop ends with the first open channel, and the time check inside fails if it
    // opened too early.
    for (int frame = 0; frame < 40 && opened < 0; ++frame) {
        PlaybackController::UpdateAll(0.05f, 0.05f);
        Main().GetScheduler().RefreshAll();
        if (!entry->mOpenChannels.empty()) {
            opened = entry->mOpenChannels.begin()->second.mChannelId;
            EXPECT_GE(controller->mCurrentTime, 0.5f);
        }
    }
    ASSERT_GE(opened, 0);
    const ChannelRecord* record = Main().FindChannel(opened);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetPlayback()->mRequest.mSource.GetKind(), SoundSource::eSoundSource_EventData);
    // The entry goes as soon as its playback finished (its stopped channel is no longer its own).
    auto playing = [&] {
        // Looked up by id each time, because RefreshAll may erase the entry and leave the earlier
        // pointer dangling.
        const MainThread::PlaybackScheduler::Entry* found = Main().GetScheduler().Find(id);
        return found != nullptr && found->mpPlayback;
    };
    for (int frame = 0; frame < 200 && playing(); ++frame) {
        PlaybackController::UpdateAll(0.05f, 0.05f);
        // Also updates the chore instances, which the first loop had no need of: the chore's end
        // has to reach the line's controller, and only then does the line's playback finish.
        ChoreInst::UpdateAll();
        Main().GetScheduler().RefreshAll();
    }
    EXPECT_FALSE(playing())
        << "the chore ran to its end, which finishes the line's controller, and the line's playback finished";
    ASSERT_NE(Main().FindChannel(opened), nullptr) << "until the audio thread reports its end";
    EXPECT_TRUE(Main().FindChannel(opened)->IsStopped());
}

TEST_F(ChoreLineTest, ASnapshotLineIsCutAtItsRangesEndAndASoundFileLineKeysItsSpeaker) {
    const HandleBase snapshot = SoundEventSnapshotData::GetHandle(Symbol("snapshot:/Hall"));
    std::unique_ptr<ChoreResource> line = Line(snapshot, false, {});
    const MainThread::PlaybackScheduler::Entry* entry = SetUpLine(snapshot, *line, mChore);
    ASSERT_NE(entry, nullptr);
    // A snapshot is cut when its range ends, whereas the event lines in the earlier test have this
    // flag off.
    EXPECT_TRUE(entry->mbCutAtRangeEnd);
    EXPECT_EQ(entry->mpPlayback->mRequest.mSource.GetKind(), SoundSource::eSoundSource_SnapshotData);
    Main().StopChannelWithCoda(entry->mId);
    // Takes the first holder away so that the sound file line below can use mLine again and find
    // its own id there.
    mLine->DeleteAllObjData();

    // A sound file: longer than 10 s the line streams it; a language record's voice is a
    // language line keyed by its speaker.
    const Handle<SoundData> tone(Symbol("tone.wav"));
    ASSERT_NE(tone.GetObject(), nullptr);
    Scene* scene = NewScene("voice.scene");
    AddEntry(scene, "speaker");
    Scene::RequestAdd(AddressOf("voice.scene"), String(), 1000, false, false, false);
    // The scene is only requested so far. Scripting is started first, then the pending scene is
    // processed and the pending agents updated; after that the speaker can be found by name.
    ScriptManager::Initialize(false, false);
    Scene::ProcessPendingRequests(0.0f);
    Agent::UpdatePending();
    Agent* speaker = Agent::Find(Symbol("speaker"), nullptr, true);
    ASSERT_NE(speaker, nullptr);
    std::unique_ptr<ChoreResource> voice = Line(tone, true, {});
    // Set before the operation, which reads it: 12 s is over the limit of 10 s, so the sound is
    // marked long even though tone.wav itself lasts 0.1 s.
    mLine->mLength = 12.0f;
    mLine->SetParent(mChore);
    ChoreAgentInst agent;
    // The set-up is written out here because SetUpLine uses an agent instance with no agent, and
    // this line needs a speaker to be keyed by.
    agent.SetAgent(nullptr, speaker);
    ChoreResourceSetupContext context;
    context.mpAgentInst = &agent;
    context.mpResource = voice.get();
    context.mpController = mLine.Get();
    ASSERT_EQ(Meta::PerformOperation(tone.GetObject(), GetMetaClassDescription<SoundData>(), nullptr,
                                     MetaOperation_AddToChoreInst, &context),
              MetaOpResult_Succeed);
    EXPECT_TRUE(tone.GetObject()->IsLong());
    const int32_t id = SoundSystem::GetChannelForController(mLine.Get());
    const ChannelPlayback* playback = Main().FindScheduledPlayback(id);
    ASSERT_NE(playback, nullptr);
    EXPECT_EQ(playback->mRequest.mSource.GetKind(), SoundSource::eSoundSource_Data);
    EXPECT_TRUE(playback->mRequest.mbLanguage);
    EXPECT_EQ(playback->mRequest.mDialogKey, Symbol("speaker"));
    EXPECT_EQ(playback->mRequest.mpAgent.Get(), speaker);
    Main().StopChannelWithCoda(id);

    // Missing parts are errors; no sound system leaves the line silent.
    context.mpController = nullptr;
    EXPECT_EQ(Meta::PerformOperation(tone.GetObject(), GetMetaClassDescription<SoundData>(), nullptr,
                                     MetaOperation_AddToChoreInst, &context),
              MetaOpResult_Error);
}

TEST_F(ChoreLineTest, APlaybackHoldsItsChoreLocked) {
    auto* chore = new Chore();
    const HandleBase handle = CacheLoaded("locked.chore", chore);
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    const HandleBase event = SoundEventData::GetHandle(Symbol("event:/Tone"));
    std::unique_ptr<ChoreResource> line = Line(event, false, {});
    line->SetChore(chore);
    // The line leads to its chore and the chore to its cache record. Both links are needed for the
    // playback to find the record it has to lock.
    chore->SetOwnCacheRecord(record);
    // Read just before the line is set up, so the test depends only on the change: one lock more
    // while the playback lives and the same count after it.
    const int32_t before = record->GetLockCount();
    const MainThread::PlaybackScheduler::Entry* entry = SetUpLine(event, *line, mChore);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(record->GetLockCount(), before + 1);
    Main().StopChannelWithCoda(entry->mId);
    // The lock is gone as soon as the playback stops, although the line's controller still exists
    // and still has its data.
    EXPECT_EQ(record->GetLockCount(), before) << "the lock goes with the controllers";
    mLine->DeleteAllObjData();
    chore->SetOwnCacheRecord(nullptr);
}

TEST_F(ChoreLineTest, ALanguageResourcesVoicePlaysAtOnceUnderANewController) {
    LanguageResource line;
    line.SetId(7);
    // Without the sound system's hook, or without a voice that loads, nothing plays.
    line.SetVoiceData(Handle<SoundData>(Symbol("tone.wav")));
    // Initializing the sound system may already have set the hook, so it is cleared first. A line
    // whose voice does load then still gets an empty controller.
    LocalizationHooks::Get().mpPlayVoice = nullptr;
    EXPECT_FALSE(line.PlayVoice(0.5f));
    ChoreSoundPlay::Install(); // as start-up does
    Ptr<PlaybackController> controller = line.PlayVoice(0.5f);
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->mContribution, 0.5f);
    // PlayVoice sets this flag itself; the caller gave only the contribution, which is taken
    // because 0.5 is below 1.
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Voice, 0u);
    const int32_t id = SoundSystem::GetChannelForController(controller.Get());
    const ChannelPlayback* playback = Main().FindScheduledPlayback(id);
    ASSERT_NE(playback, nullptr);
    // Compares the cache records behind the two handles, which shows that the playback uses the
    // very sound given to SetVoiceData.
    EXPECT_EQ(playback->mRequest.mSource.GetHandle().GetHandleObjectInfo(),
              Handle<SoundData>(Symbol("tone.wav")).GetHandleObjectInfo());
    controller->Kill();

    LanguageResource silent;
    silent.SetId(8); // 8.wav is in no location
    EXPECT_FALSE(silent.PlayVoice(1.0f));
}

} // namespace sound_play_test
