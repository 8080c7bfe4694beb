// The playback scheduler inside the main thread's frame, on queues the test stands in for the
// audio thread with: ranges opened 1 ms past their start, left to play past their end unless the
// cut flag is set, stopped when the time goes back before them; pausing stops range channels and
// resuming opens them again; no channel with contribution 0, with a controller out of the mix or
// in a stalled scene; a start that cannot be built is tried again while its range is live, a
// channel that ended on the audio thread is not; the controller's end stops a single channel and
// the playback goes once its channel is reported finished; a playback stopped from outside holds its
// controller and kills it when it goes; ids count from 0, shared by playbacks and channels; a chore line's
// curves become the contribution value, the value tracks and the event-parameter drivers; and a steady frame
// of 100 low-level sounds allocates nothing.
#include "GameEngine/Sound/Playback/PlaybackScheduler.h"

#include "Engine/GameEngine/Sound/SoundChannelTestSupport.h"

#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/Sound/SoundTestLocation.h"

#include "Animation/KeyframedValue.h"
#include "Core/Delegate/MethodImpl.h"
#include "Core/Memory/EngineHeap.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/ChoreResource.h"
#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/Playback/SoundPlay.h"
#include "GameEngine/Sound/SoundEventData.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "PlatformClock.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Sound/SoundMessageQueue.h"
#include "Sound/SoundMessages.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <vector>

namespace playback_scheduler_test {

using namespace sound_channel_test;
using SoundSystemInternal::MainThread;
using Scheduler = MainThread::PlaybackScheduler;

// The messages the frame published, as the audio thread would take them.
std::vector<Message> TakePublished(SoundMessageQueue& queue) {
    // The payload bytes are copied out of the queue's buffer, so a test can run further frames and
    // still read these messages. When the queue has nothing to take, the result is empty.
    std::vector<Message> messages;
    if (const SoundMessageBuffer* buffer = queue.Take()) {
        const uint8_t* cursor = nullptr;
        uint64_t type = 0;
        uint64_t size = 0;
        while (buffer->NextMessage(cursor, type, size)) {
            messages.push_back({type, std::vector<uint8_t>(cursor, cursor + size)});
        }
    }
    return messages;
}

size_t CountOf(const std::vector<Message>& messages, uint64_t type) {
    size_t count = 0;
    for (const Message& m : messages) {
        count += m.mType == type ? 1 : 0;
    }
    return count;
}

// Runs a whole MainThread frame by frame with no audio thread behind it. A test schedules a
// request, sets the controller's mCurrentTime by hand, runs Frame() and counts the messages that
// came out. A channel ends on the audio side only when the test calls Finished() with its id, so
// the tests decide how long stopped channels stay on record.
class PlaybackSchedulerTest : public scene_test::SceneFixture {
public:
    // Public because the case lambdas further down call it through a PlaybackSchedulerTest
    // reference. A test body belongs to a derived class, and C++ refuses it a protected base
    // member through a reference of the base type.
    Scene* NewScene(const std::string& name) { return MakeScene(name); }

protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterSoundEventTypes();
        RegisterSoundPlayTypes();
        PlatformSetClock(&mClock);
        GameEngine::SetTimeScale(1.0f);
        // The report goes in as raw bytes with its size, the same form OnChannelFinished takes
        // below. It switches the main thread to event system mode before any test schedules its
        // tone event.
        SoundMessages::StartupReport startup;
        startup.mbEventSystemMode = 1;
        MainThread::OnStartupReport(&mMain, reinterpret_cast<const uint8_t*>(&startup), sizeof(startup));
        mContext.mpCommands = &mCommands;
        mContext.mpRequests = &mRequests;
        mLocation.Add("tone.wav", sound_test::MakeWav(4800));
        // The master location is given a Ptr to a member of this fixture, so TearDown has to
        // remove it under the same symbol before the fixture is destroyed.
        ResourceCreateMasterLocation()->AddChild(Symbol("PlaybackSchedulerTest"), 1,
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
    }
    void TearDown() override {
        ResourceGetMasterLocation()->RemoveChild(Symbol("PlaybackSchedulerTest"),
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
        // The fixture's own references go first. DeleteUnreferenced passes over controllers that
        // are still referenced, so in the other order these would stay behind.
        mControllers.clear();
        PlaybackController::DeleteUnreferenced();
        // The installed clock is a member of this fixture, so it is taken out before the member is
        // destroyed.
        PlatformSetClock(nullptr);
        SceneFixture::TearDown();
    }

    // The fixture keeps a reference until TearDown, so a controller outlives the local Ptr of its
    // test, and a test may pass the result on without storing it.
    Ptr<PlaybackController> Controller(float time = 0.0f) {
        mControllers.push_back(PlayingController(time));
        return mControllers.back();
    }
    // A request of the tone event under controller.
    static SoundPlayRequest ToneRequest(const Ptr<PlaybackController>& controller) {
        // The request leaves mTimeRanges empty, which gives one channel for the controller's whole
        // life. Tests of range behaviour fill the ranges in afterwards.
        SoundPlayRequest request;
        request.mSource.SetHandle(SoundEventData::GetHandle(Symbol("event:/Tone")));
        request.mpController = controller;
        return request;
    }
    // One frame and what it published.
    std::vector<Message> Frame() {
        // The platform clock moves 16 ms per frame, while the tests place controller time
        // themselves. That is how a test can jump from 2.0011 s back to 1.0 s between two frames.
        mClock.AdvanceMs(16);
        mMain.RunFrame(mContext);
        return TakePublished(mCommands);
    }
    // The audio thread's end report for a channel.
    void Finished(int32_t channelId) {
        // mOwnerId carries the channel's id, not the playback's. Both come from one counter, so
        // passing a playback id here would name the wrong thing without any type error.
        SoundMessages::ChannelReport report;
        report.mOwnerId = channelId;
        MainThread::OnChannelFinished(&mMain, reinterpret_cast<const uint8_t*>(&report), sizeof(report));
    }

    // The clock starts at 1000 seconds, so no frame runs at time zero.
    VirtualClock_Headless mClock{uint64_t{1000} * VirtualClock_Headless::kTicksPerSecond};
    MainThread mMain;
    SoundMessageQueue mCommands{81920, false, SoundMessageQueue::Overflow::kGrow};
    SoundMessageQueue mRequests{4096, false, SoundMessageQueue::Overflow::kGrow};
    MainThread::FrameContext mContext;
    sound_test::MemoryLocation mLocation{"<PlaybackSchedulerTest>/"};
    std::vector<Ptr<PlaybackController>> mControllers;
};

TEST_F(PlaybackSchedulerTest, RangesOpenPastTheirStartAndPlayOnOrAreCut) {
    struct Step {
        float mTime;
        // {starts, stops} without and with the cut flag.
        size_t mStarts[2];
        size_t mStops[2];
    };
    // Ranges are 0 to 1.5 and 2 to 3. Uncut, the first channel is never stopped, so the jump from
    // 2.0011 back to 1.0 stops the second and starts nothing: 2 starts and 1 stop in all. Cut, the
    // first is stopped at 1.6, so the same jump stops the second and opens the first anew: 3
    // starts and 2 stops. The steps build on each other and must run in this order.
    const Step steps[] = {
        {0.0f, {0, 0}, {0, 0}},    {0.0009f, {0, 0}, {0, 0}}, // not at its start, nor within 1 ms
        {0.0011f, {1, 1}, {0, 0}}, {1.0f, {0, 0}, {0, 0}},
        {1.6f, {0, 0}, {0, 1}}, // past the first end: plays on, or is cut
        {2.0005f, {0, 0}, {0, 0}}, {2.0011f, {1, 1}, {0, 0}},
        {1.0f, {0, 1}, {1, 1}}, // back before the second: it stops; the cut first opens again
    };
    for (int cut = 0; cut < 2; ++cut) {
        SCOPED_TRACE(cut ? "cut at range end" : "played to its end");
        Ptr<PlaybackController> controller = Controller();
        SoundPlayRequest request = ToneRequest(controller);
        request.mTimeRanges = {{0.0f, 1.5f}, {2.0f, 3.0f}};
        request.mbCutAtRangeEnd = cut != 0;
        const int32_t id = mMain.SchedulePlayRequest(request);
        // The controller maps to the playback's id as soon as the request is scheduled, before any
        // frame has opened a channel.
        EXPECT_EQ(SoundSystem::GetChannelForController(controller.Get()), id);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.mTime);
            controller->mCurrentTime = step.mTime;
            const std::vector<Message> sent = Frame();
            EXPECT_EQ(CountOf(sent, SoundMessages::kStartEventChannel), step.mStarts[cut]);
            EXPECT_EQ(CountOf(sent, SoundMessages::kStopChannel), step.mStops[cut]);
        }
        // Whatever this pass left open is stopped, and the extra frame publishes those stops here.
        // Otherwise they would turn up in the counts of the next pass.
        mMain.StopChannelWithCoda(id);
        Frame();
    }
}

TEST_F(PlaybackSchedulerTest, PausingStopsRangeChannelsAndResumingReopensThem) {
    Ptr<PlaybackController> controller = Controller(1.0f);
    SoundPlayRequest request = ToneRequest(controller);
    request.mTimeRanges = {{0.0f, 10.0f}};
    mMain.SchedulePlayRequest(request);
    std::vector<Message> sent = Frame();
    ASSERT_EQ(CountOf(sent, SoundMessages::kStartEventChannel), 1u);
    // Index 1 because each frame's messages begin with kFrameStart; the start of the only channel
    // follows it.
    const int32_t first = sent[1].As<SoundMessages::StartEventChannel>().mOwnerId;

    controller->mFlags |= PlaybackController::eFlag_Paused;
    sent = Frame();
    EXPECT_EQ(CountOf(sent, SoundMessages::kStopChannel), 1u);
    EXPECT_EQ(CountOf(sent, SoundMessages::kStartEventChannel), 0u);
    // The one message is the frame start, which an idle frame publishes too.
    EXPECT_TRUE(Frame().size() == 1) << "paused: nothing more";

    controller->mFlags &= ~uint32_t{PlaybackController::eFlag_Paused};
    sent = Frame();
    ASSERT_EQ(CountOf(sent, SoundMessages::kStartEventChannel), 1u);
    // The start is looked up by type here, so the check does not depend on what else the resuming
    // frame sends before it. The id must differ because pausing stopped the old channel for good.
    for (const Message& m : sent) {
        if (m.mType == SoundMessages::kStartEventChannel) {
            EXPECT_NE(m.As<SoundMessages::StartEventChannel>().mOwnerId, first) << "a new channel";
        }
    }
}

// Each case puts the controller at 1.0 s, well inside the range of 0 to 10, so the prepared
// condition is the only thing that can keep the channel from opening.
TEST_F(PlaybackSchedulerTest, NoRangeChannelWithoutContributionActivityOrSceneTime) {
    struct Case {
        const char* mpName;
        void (*mpPrepare)(PlaybackSchedulerTest&, PlaybackController&);
    };
    const Case cases[] = {
        {"contribution 0",
         [](PlaybackSchedulerTest&, PlaybackController& c) { c.mEffectiveContribution = 0.0f; }},
        {"a controller out of the mix",
         [](PlaybackSchedulerTest&, PlaybackController& c) {
             c.mFlags &= ~uint32_t{PlaybackController::eFlag_MixerActive};
         }},
        {"a scene that is not active",
         [](PlaybackSchedulerTest& t, PlaybackController& c) { c.SetScene(t.NewScene("stalled.scene")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Ptr<PlaybackController> controller = Controller(1.0f);
        c.mpPrepare(*this, *controller);
        SoundPlayRequest request = ToneRequest(controller);
        request.mTimeRanges = {{0.0f, 10.0f}};
        const int32_t id = mMain.SchedulePlayRequest(request);
        // Comparing the whole list is stricter than counting starts: no stop or update for a
        // channel may slip out either.
        EXPECT_EQ(Types(Frame()), std::vector<uint64_t>{SoundMessages::kFrameStart});
        EXPECT_TRUE(mMain.GetChannels().empty());
        // No channel was opened, so there is no end report to wait for and a single frame drops
        // the entry.
        mMain.StopChannelWithCoda(id);
        Frame();
        EXPECT_TRUE(mMain.GetScheduler().GetEntries().empty());
    }
}

TEST_F(PlaybackSchedulerTest, ARangeWhoseStartCannotBeBuiltIsTriedAgainWhileLive) {
    Ptr<PlaybackController> controller = Controller(1.0f);
    SoundPlayRequest request;
    // A dialog event without a voice line cannot start.
    SoundEventName<2> dialog;
    dialog.mEventGuid = Symbol("{dialog}");
    request.mSource.SetEventName(dialog);
    request.mpController = controller;
    request.mTimeRanges = {{0.0f, 10.0f}};
    const int32_t id = mMain.SchedulePlayRequest(request);
    std::vector<int32_t> opened;
    // In each frame the scheduler opens a channel, its start fails, and the record is gone by the
    // end of the frame. The entry still remembers the id, and the next frame replaces it with a
    // new attempt.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(Types(Frame()), std::vector<uint64_t>{SoundMessages::kFrameStart});
        EXPECT_TRUE(mMain.GetChannels().empty()) << "gone at the end of its frame";
        const Scheduler::Entry* entry = mMain.GetScheduler().Find(id);
        ASSERT_NE(entry, nullptr);
        // Still one after several attempts: a retry takes the place of the failed channel under
        // its range and does not add a second one.
        ASSERT_EQ(entry->mOpenChannels.size(), 1u);
        opened.push_back(entry->mOpenChannels.begin()->second.mChannelId);
    }
    // Ids only count upwards, so rising values prove separate attempts. A failed start treated
    // like a finished channel would show the same id three times.
    EXPECT_TRUE(opened[0] < opened[1] && opened[1] < opened[2]) << "a new channel each frame";
}

TEST_F(PlaybackSchedulerTest, ARangeChannelThatEndsOnTheAudioThreadIsNotStartedAgainInItsRange) {
    // A sound shorter than a frame: its end report comes before the scheduler's next look.
    Ptr<PlaybackController> controller = Controller(1.0f);
    SoundPlayRequest request = ToneRequest(controller);
    request.mTimeRanges = {{0.0f, 10.0f}};
    mMain.SchedulePlayRequest(request);
    std::vector<Message> sent = Frame();
    ASSERT_EQ(CountOf(sent, SoundMessages::kStartEventChannel), 1u);
    // The report arrives between two frames, so at its next look the scheduler finds the record
    // ended. Unlike a failed start, this must leave the range marked as played.
    Finished(sent[1].As<SoundMessages::StartEventChannel>().mOwnerId);
    for (int frame = 0; frame < 3; ++frame) {
        // Time runs on to 1.016, 1.032 and 1.048, all inside the range, so only the memory of the
        // ended channel prevents a new start.
        controller->mCurrentTime += 0.016f;
        EXPECT_EQ(CountOf(Frame(), SoundMessages::kStartEventChannel), 0u) << "frame " << frame;
    }
    // Out of the range and back in: it plays again.
    controller->mCurrentTime = 11.0f;
    // This frame is needed for the scheduler to see the time outside the range and forget the
    // ended channel. Going straight from 1.048 to 2.0 would look like one unbroken stay in the
    // range.
    Frame();
    controller->mCurrentTime = 2.0f;
    EXPECT_EQ(CountOf(Frame(), SoundMessages::kStartEventChannel), 1u);
}

TEST_F(PlaybackSchedulerTest, TheControllersEndStopsItsChannelAndThePlaybackGoesWithTheChannel) {
    // Ids count from 0 for playbacks and channels alike.
    Ptr<PlaybackController> controller = Controller();
    const int32_t id = mMain.GetScheduler().Schedule(ToneRequest(controller));
    EXPECT_EQ(id, 0);
    // Without ranges the channel opens with the controller still at time 0; the 1 ms margin
    // applies to range starts.
    std::vector<Message> sent = Frame();
    ASSERT_EQ(CountOf(sent, SoundMessages::kStartEventChannel), 1u);
    const int32_t channel = sent[1].As<SoundMessages::StartEventChannel>().mOwnerId;
    // The playback took id 0, so its first channel takes 1 from the same counter.
    EXPECT_EQ(channel, 1);
    controller->mCurrentTime = 5.0f;
    EXPECT_EQ(CountOf(Frame(), SoundMessages::kStartEventChannel), 0u) << "one channel for the whole life";

    controller->Kill(); // the end callbacks run
    // Between the kill and the next frame the playback is in a half state: its request can no
    // longer be found, but its id still counts as existing.
    EXPECT_EQ(mMain.FindScheduledPlayback(id), nullptr) << "the playback let go of its request";
    EXPECT_TRUE(mMain.ChannelExists(id)) << "until the next frame drops it";
    sent = Frame();
    ASSERT_EQ(CountOf(sent, SoundMessages::kStopChannel), 1u);
    EXPECT_FALSE(mMain.ChannelExists(id)) << "nothing held: its channels are not waited for";
    EXPECT_TRUE(mMain.ChannelExists(channel)) << "the record waits for the audio thread's report";
    Finished(channel);
    Frame();
    EXPECT_TRUE(mMain.GetChannels().empty());
}

TEST_F(PlaybackSchedulerTest, APlaybackStoppedFromOutsideHoldsItsControllerAndKillsItWhenItGoes) {
    Ptr<PlaybackController> controller = Controller();
    int ends = 0;
    // The callback is bound to this local object, so the controller's end has to run before the
    // test returns. It does, in the frame after Finished().
    struct Counter {
        int* mpCount;
        void OnEnd(PlaybackController*) { ++*mpCount; }
    } counter{&ends};
    controller->mEndCallbacks.AddCallback(MakeMethodDelegate(&counter, &Counter::OnEnd));
    const int32_t id = mMain.GetScheduler().Schedule(ToneRequest(controller));
    Frame();
    // The playback's id is handed out first and its channel, opened in the next frame, takes the
    // one after it.
    const int32_t channel = id + 1;
    ASSERT_NE(mMain.FindChannel(channel), nullptr);

    mMain.StopChannelWithCoda(id);
    // The stop is published at once, but the playback stays until its channel is reported
    // finished. This is the reverse of the test before, where the controller ended first and the
    // playback went without waiting.
    EXPECT_EQ(CountOf(Frame(), SoundMessages::kStopChannel), 1u);
    EXPECT_EQ(ends, 0) << "held, not yet killed";
    Finished(channel);
    // With the report in, this frame finds no channel left, drops the playback and kills the
    // controller, which runs the end callback once.
    Frame();
    EXPECT_FALSE(mMain.ChannelExists(id));
    EXPECT_EQ(ends, 1) << "killed with its playback";
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_Done, 0u);

    // A channel id stops its record alone.
    Ptr<PlaybackController> other = Controller();
    const int32_t next = mMain.GetScheduler().Schedule(ToneRequest(other));
    Frame();
    // StopChannelWithCoda accepts either kind of id. Given a channel's, it marks that record
    // stopped and leaves the playback with its request.
    mMain.StopChannelWithCoda(next + 1);
    EXPECT_TRUE(mMain.FindChannel(next + 1)->IsStopped());
    EXPECT_NE(mMain.FindScheduledPlayback(next), nullptr);
}

TEST_F(PlaybackSchedulerTest, AChoreLinesCurvesDriveContributionTracksAndEventParameters) {
    ChoreResource line;
    std::vector<KeyframedValue<float>*> curves;
    for (const char* name : {"time", "contribution", "Stop Trigger", "Stop Trigger Time", "Voice Timing",
                             "Volume Scale", "Sound Volume", "Intensity", "pitch"}) {
        auto* curve = new KeyframedValue<float>();
        curve->mName = Symbol(name);
        curve->AddKey(0.0f, 0.5f, eTangentKnot);
        curves.push_back(curve);
        ASSERT_TRUE(line.mControlAnimation.AddValue(static_cast<AnimatedValueInterface<float>*>(curve)));
    }
    // Looks a curve up by name and value type. The checks below compare pointers, so they prove
    // that a track uses this very curve and not one with equal values.
    auto find = [&](const char* name) -> AnimationValueInterfaceBase* {
        return line.mControlAnimation.FindValue(Symbol(name), GetMetaClassDescription<float>(), 0, 0);
    };
    struct Case {
        const char* mpName;
        bool mbEvent;
        std::vector<Symbol> mParameters;
    };
    // Of the nine curves, seven are special: time, contribution, both stop triggers, voice timing
    // and both volumes. That leaves Intensity and pitch as parameters. Pitch counts twice, since
    // it also feeds the pitch track, and that track is set for a sound file as well.
    const Case cases[] = {
        {"an event: every curve but the special ones drives a parameter",
         true,
         {Symbol("Intensity"), Symbol("pitch")}},
        {"a sound file: no parameters", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Ptr<PlaybackController> controller = Controller();
        SoundPlayRequest request = ToneRequest(controller);
        if (!c.mbEvent) {
            request.mSource.SetHandle(Handle<SoundData>(Symbol("tone.wav")));
        }
        request.mpChoreResource = &line;
        const int32_t id = mMain.GetScheduler().Schedule(request);
        // The curves are bound while scheduling, so the playback can be inspected without running
        // a frame.
        const ChannelPlayback* playback = mMain.FindScheduledPlayback(id);
        ASSERT_NE(playback, nullptr);
        EXPECT_EQ(playback->mpContributionSource, find("Sound Volume"))
            << "the dedicated volume before contribution";
        EXPECT_EQ(playback->mTracks[ChannelPlayback::eTrack_VolumeScale].mpMainSource, find("Volume Scale"));
        EXPECT_EQ(playback->mTracks[ChannelPlayback::eTrack_Pitch].mpMainSource, find("pitch"));
        std::vector<Symbol> parameters;
        for (const ChannelPlayback::Track& track : playback->mExtraTracks) {
            parameters.push_back(track.mName);
            EXPECT_EQ(track.mpMainSource, find(track.mName == Symbol("pitch") ? "pitch" : "Intensity"));
        }
        // Vectors compare in order, so Intensity has to come before pitch, as the curves were
        // added.
        EXPECT_EQ(parameters, c.mParameters);
        // The playback points at curves reached through the local line, so it is stopped and
        // dropped while line is still alive.
        mMain.StopChannelWithCoda(id);
        Frame();
    }
    // Without the dedicated volume the contribution curve serves.
    line.mControlAnimation.RemoveValue(find("Sound Volume"));
    // The request is built in place, and its controller survives the lambda because the fixture
    // holds a reference to it.
    const int32_t id = mMain.GetScheduler().Schedule([&] {
        SoundPlayRequest request = ToneRequest(Controller());
        request.mpChoreResource = &line;
        return request;
    }());
    EXPECT_EQ(mMain.FindScheduledPlayback(id)->mpContributionSource, find("contribution"));
    mMain.StopChannelWithCoda(id);
    Frame();
}

TEST_F(PlaybackSchedulerTest, ASteadyFrameOfAHundredLowLevelSoundsAllocatesNothing) {
    for (int i = 0; i < 100; ++i) {
        SoundPlayRequest request;
        request.mSource.SetHandle(Handle<SoundData>(Symbol("tone.wav")));
        request.mpController = Controller(1.0f);
        mMain.GetScheduler().Schedule(request);
    }
    EXPECT_EQ(CountOf(Frame(), SoundMessages::kStartLowLevelChannel), 100u);
    // These frames run before measuring, so that storage which grows on first use has settled and
    // only the steady state is counted.
    for (int frame = 0; frame < 3; ++frame) {
        Frame();
    }
    EngineHeap::BeginPeakMeasure();
    // Frame() is not used here because it copies the messages into vectors, and those allocations
    // would be counted. The queue is still emptied each time, as the audio thread would do.
    for (int frame = 0; frame < 20; ++frame) {
        mClock.AdvanceMs(16);
        mMain.RunFrame(mContext);
        mCommands.Take();
    }
    EXPECT_EQ(EngineHeap::EndPeakMeasure(), 0);
    // All channels are still on record, since none was reported finished, so the zero above was
    // measured under the full load.
    EXPECT_EQ(mMain.GetChannels().size(), 100u);
}

} // namespace playback_scheduler_test
