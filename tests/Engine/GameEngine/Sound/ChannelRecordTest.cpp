// Channel records: every setter sets its bit only on a real change (the float band of
// 0.000001, the raise-only tolerance, the squared position distance, the pan switch that sends
// every pan value again, the stop set once), the time setter that re-synchronises only on drift
// or force on the stepped clock, parameters queued once; then the frame's sending decoded from
// the command buffer: the order of the change messages, a channel started and stopped in one
// frame that posts nothing and goes, and the start messages of events, snapshots and voice
// lines (the wave map's entry, or the voice file "42.wav" found in a location, or nothing).
#include "GameEngine/Sound/ChannelRecord.h"

#include "SoundChannelTestSupport.h"

#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "Engine/Sound/SoundTestLocation.h"

#include "GameEngine/Localization/SoundData.h"
#include "GameEngine/Sound/SoundMainThread.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "PlatformClock.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Sound/Channels/ChannelHandOvers.h"
#include "Sound/SoundBusSnapshot.h"
#include "Sound/SoundWaveMaps.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <memory>

namespace channel_record_test {

using namespace sound_channel_test;
using Bits = ChannelRecord::ChangeBit;

// Other tests lean on these values: the tolerance of 0.5 is the floor that SetTolerance can only
// raise, and -1 is what the distances keep when a sound is not positional.
TEST(ChannelRecordTest, StartsWithTheTableDefaults) {
    ChannelRecord record;
    EXPECT_EQ(record.GetId(), -1);
    EXPECT_EQ(record.GetChangeBits(), 0u);
    EXPECT_EQ(record.mParams.mVolume, 1.0f);
    EXPECT_EQ(record.mParams.mPitch, 1.0f);
    EXPECT_EQ(record.mParams.mTolerance, 0.5f);
    EXPECT_EQ(record.mParams.mReverbLevel, 1.0f);
    EXPECT_EQ(record.mParams.mMinDistance, -1.0f);
    EXPECT_EQ(record.mParams.mHighPassCutoff, -1.0f);
    EXPECT_EQ(record.mSmoothedValue, 1.0f);
    EXPECT_FALSE(record.GetPlayback());
}

// Runs one pattern over every float setter: a step inside the band, which must leave no trace,
// then one outside it, which must store the value and set a single bit. Setters that take a pair
// get the record's current value for the other half, so only the half under test can change.
TEST(ChannelRecordTest, FloatSettersFlagOnlyChangesOutsideTheBand) {
    struct Case {
        const char* mpName;
        void (*mpSet)(ChannelRecord&, float);
        float (*mpGet)(const ChannelRecord&);
        uint32_t mBit;
    };
    const Case cases[] = {
        {"volume", [](ChannelRecord& r, float v) { r.SetVolume(v); },
         [](const ChannelRecord& r) { return r.mParams.mVolume; }, Bits::eChange_Volume},
        {"pitch", [](ChannelRecord& r, float v) { r.SetPitch(v); },
         [](const ChannelRecord& r) { return r.mParams.mPitch; }, Bits::eChange_Pitch},
        {"pan", [](ChannelRecord& r, float v) { r.SetPan(v); },
         [](const ChannelRecord& r) { return r.mParams.mPan; }, Bits::eChange_Pan},
        {"pan LFE", [](ChannelRecord& r, float v) { r.SetPanLFE(v); },
         [](const ChannelRecord& r) { return r.mParams.mPanLFE; }, Bits::eChange_PanLFE},
        {"reverb", [](ChannelRecord& r, float v) { r.SetReverbLevel(v); },
         [](const ChannelRecord& r) { return r.mParams.mReverbLevel; }, Bits::eChange_ReverbLevel},
        {"low-pass cutoff", [](ChannelRecord& r, float v) { r.SetLowPassCutoff(v); },
         [](const ChannelRecord& r) { return r.mParams.mLowPassCutoff; }, Bits::eChange_LowPassCutoff},
        {"high-pass cutoff", [](ChannelRecord& r, float v) { r.SetHighPassCutoff(v); },
         [](const ChannelRecord& r) { return r.mParams.mHighPassCutoff; }, Bits::eChange_HighPassCutoff},
        {"modifier", [](ChannelRecord& r, float v) { r.SetModifierValue(v); },
         [](const ChannelRecord& r) { return r.mParams.mModifierValue; }, Bits::eChange_ModifierValue},
        {"pan direction (pair)",
         [](ChannelRecord& r, float v) { r.SetPanDirectionAndExtent(v, r.mParams.mPanExtent); },
         [](const ChannelRecord& r) { return r.mParams.mPanDirection; }, Bits::eChange_PanDirection},
        {"pan extent (pair)",
         [](ChannelRecord& r, float v) { r.SetPanDirectionAndExtent(r.mParams.mPanDirection, v); },
         [](const ChannelRecord& r) { return r.mParams.mPanExtent; }, Bits::eChange_PanExtent},
        {"min distance (pair)",
         [](ChannelRecord& r, float v) { r.SetMinMaxDistance(v, r.mParams.mMaxDistance); },
         [](const ChannelRecord& r) { return r.mParams.mMinDistance; }, Bits::eChange_MinDistance},
        {"max distance (pair)",
         [](ChannelRecord& r, float v) { r.SetMinMaxDistance(r.mParams.mMinDistance, v); },
         [](const ChannelRecord& r) { return r.mParams.mMaxDistance; }, Bits::eChange_MaxDistance},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        // A new record for each case, so a bit left by one setter cannot hide a wrong one in the
        // next.
        ChannelRecord record;
        // Read from the record because the defaults differ, for example 1 for the volume and -1
        // for the high-pass cutoff.
        const float start = c.mpGet(record);
        // Half the band. From a start of 1 this is still a different float, so the setter really
        // has to compare against the band and not just for equality.
        c.mpSet(record, start + 0.0000005f);
        EXPECT_EQ(record.GetChangeBits(), 0u) << "inside the band";
        // Keeping the old value matters for slow fades: many tiny steps are measured against the
        // last stored value, add up and leave the band in the end. If each were stored, the sound
        // could drift without a message.
        EXPECT_EQ(c.mpGet(record), start) << "nothing is stored inside the band";
        // Ten times the band, so rounding cannot bring it back inside.
        c.mpSet(record, start + 0.00001f);
        EXPECT_EQ(record.GetChangeBits(), c.mBit) << "only its own bit";
        EXPECT_FLOAT_EQ(c.mpGet(record), start + 0.00001f);
    }
}

// 0.25 lies below the default of 0.5 and is ignored, and 1.25 is taken. After that even the
// default 0.5 counts as a lowering and is ignored.
TEST(ChannelRecordTest, ToleranceIsRaisedOnly) {
    ChannelRecord record;
    record.SetTolerance(0.25f);
    EXPECT_EQ(record.mParams.mTolerance, 0.5f);
    EXPECT_EQ(record.GetChangeBits(), 0u);
    record.SetTolerance(1.25f);
    EXPECT_EQ(record.mParams.mTolerance, 1.25f);
    EXPECT_EQ(record.GetChangeBits(), uint32_t{Bits::eChange_Tolerance});
    record.ClearChanges();
    record.SetTolerance(0.5f);
    EXPECT_EQ(record.mParams.mTolerance, 1.25f);
    EXPECT_EQ(record.GetChangeBits(), 0u);
}

TEST(ChannelRecordTest, SwitchesPositionsBusesAndStop) {
    // One record serves all the cases, and ClearChanges drops the bits but not the values. The
    // order of the table therefore matters: "paused again" and "same bus" expect 0 only because
    // the case before them stored the value.
    ChannelRecord record;
    struct Case {
        const char* mpName;
        void (*mpApply)(ChannelRecord&);
        uint32_t mBits;
    };
    // The position is compared by its squared distance: 0.0009 squared is 0.00000081, below the
    // band of 0.000001, while 0.01 squared is 0.0001 and counts. The actual step that goes
    // unnoticed is thus just under 0.001, much wider than for the plain floats.
    const Case cases[] = {
        {"paused", [](ChannelRecord& r) { r.SetPaused(true); }, Bits::eChange_Paused},
        {"paused again", [](ChannelRecord& r) { r.SetPaused(true); }, 0},
        {"looping", [](ChannelRecord& r) { r.SetLooping(true); }, Bits::eChange_Looping},
        {"low-pass", [](ChannelRecord& r) { r.SetLowPass(true); }, Bits::eChange_LowPass},
        {"high-pass off (as it was)", [](ChannelRecord& r) { r.SetHighPass(false); }, 0},
        {"pan effect on sends every pan value", [](ChannelRecord& r) { r.SetPanDSP(true); },
         Bits::kAllPanBits | Bits::eChange_PanReserved},
        {"pan effect on again", [](ChannelRecord& r) { r.SetPanDSP(true); }, 0},
        {"position by 0.0009 (squared below the band)",
         [](ChannelRecord& r) { r.SetPosition(0.0009f, 0.0f, 0.0f); }, 0},
        {"position by 0.01", [](ChannelRecord& r) { r.SetPosition(0.01f, 0.0f, 0.0f); },
         Bits::eChange_Position},
        {"bus", [](ChannelRecord& r) { r.SetBus(Symbol("/SFX")); }, Bits::eChange_Bus},
        {"same bus", [](ChannelRecord& r) { r.SetBus(Symbol("/SFX")); }, 0},
        {"bus snapshot", [](ChannelRecord& r) { r.SetBusSnapshot(Symbol("Cave")); },
         Bits::eChange_BusSnapshot},
        {"stop", [](ChannelRecord& r) { r.Stop(); }, Bits::eChange_Stop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        record.ClearChanges();
        c.mpApply(record);
        // Compares the whole mask, so a setter that flags something beside its own change fails
        // too.
        EXPECT_EQ(record.GetChangeBits(), c.mBits);
    }
    // A stopped record stays stopped: a second stop sets nothing.
    record.ClearChanges();
    record.Stop();
    EXPECT_TRUE(record.IsStopped());
    EXPECT_EQ(record.GetChangeBits(), 0u);
}

TEST(ChannelRecordTest, ParametersAreQueuedOnce) {
    ChannelRecord record;
    const Symbol intensity("Intensity");
    // The name is stored even though nothing is queued, so the value is known when the channel
    // starts.
    record.SetParameter(intensity, 0.0f);
    EXPECT_EQ(record.mParameterValues.at(intensity), 0.0f);
    EXPECT_TRUE(record.mChangedParameters.empty()) << "added at 0: no change";
    // The first change from 0 queues the name. The second finds it queued already and only
    // replaces the value, so the audio thread gets 0.75 once and never 0.5.
    record.SetParameter(intensity, 0.5f);
    record.SetParameter(intensity, 0.75f);
    // A new name with a value other than 0 is a change right away, and it is queued behind the
    // first.
    record.SetParameter(Symbol("Wind"), 1.0f);
    ASSERT_EQ(record.mChangedParameters.size(), 2u);
    EXPECT_EQ(record.mChangedParameters[0], intensity);
    EXPECT_EQ(record.mParameterValues.at(intensity), 0.75f);
    record.ClearChanges();
    EXPECT_TRUE(record.mChangedParameters.empty());
    EXPECT_EQ(record.mParameterValues.size(), 2u) << "values stay";
}

// Puts a stepped clock in place of the real one, because SetTime measures drift against real time
// and the steps need exact gaps.
class ChannelTimeTest : public testing::Test {
protected:
    void SetUp() override { PlatformSetClock(&mClock); }
    void TearDown() override { PlatformSetClock(nullptr); }
    VirtualClock_Headless mClock{uint64_t{1000} * VirtualClock_Headless::kTicksPerSecond};
};

// The steps build on each other, since each is measured from the time that the ones before have
// left in the record.
TEST_F(ChannelTimeTest, TimeIsSentOnlyOnDriftOrForce) {
    ChannelRecord record;
    struct Step {
        const char* mpName;
        uint32_t mAdvanceMs; // real time before the call
        float mTime;
        bool mbForce;
        bool mbBit;
        // The time the record holds after the call. It moves even when no bit is set, so a small
        // drift is taken over without a seek.
        float mStored;
    };
    // One second after 1.0 the time should be 2.0, so 2.3 drifts by 0.3, below the tolerance of
    // 0.5. From 2.3 to 4.0 the sound gains 1.7 seconds in one second of real time, 0.7 too many,
    // so it seeks. The last step goes from 5.0 to 1.0 in a tenth of a second: the size of the
    // drift counts, not its direction. Force passes over the drift check, but neither a negative
    // time nor a time equal to the stored one gets a bit from it.
    const Step steps[] = {
        {"negative times are ignored", 0, -1.0f, true, false, 0.0f},
        {"the controller runs with real time: no seek", 1000, 1.0f, false, false, 1.0f},
        {"a drift below the tolerance is stored silently", 1000, 2.3f, false, false, 2.3f},
        {"a drift of the tolerance re-synchronises", 1000, 4.0f, false, true, 4.0f},
        {"forced, even without drift", 1000, 5.0f, true, true, 5.0f},
        {"forced to the stored time: nothing to send", 0, 5.0f, true, false, 5.0f},
        {"a jump back is a drift", 100, 1.0f, false, true, 1.0f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.mpName);
        record.ClearChanges();
        // The clock moves before the call, so the step's real time has already passed when SetTime
        // compares.
        mClock.AdvanceMs(s.mAdvanceMs);
        record.SetTime(s.mTime, s.mbForce);
        EXPECT_EQ((record.GetChangeBits() & Bits::eChange_Time) != 0, s.mbBit);
        EXPECT_FLOAT_EQ(record.mParams.mTime, s.mStored);
    }
}

// Sends records through a real message queue and reads the messages back, so the tests see what
// the audio thread would get. Queue, wave maps and sound files belong to the fixture, and the
// context only points to them.
class ChannelSendTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterSoundEventTypes();
        mContext.mpQueue = &mQueue;
        // Voice lines are looked up here. The table starts empty and is filled only by the test
        // that plays lines.
        mContext.mpWaveMaps = &mWaveMaps;
        ResourceCreateMasterLocation()->AddChild(Symbol("ChannelSendTest"), 1,
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
    }
    void TearDown() override {
        ResourceGetMasterLocation()->RemoveChild(Symbol("ChannelSendTest"),
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
        // As long as a controller is held here, the call below would not delete it, and it would
        // stay behind for the next test.
        mControllers.clear();
        PlaybackController::DeleteUnreferenced();
        SceneFixture::TearDown();
    }

    // A record of the event path, opened under id and refreshed once; its changes cleared.
    std::unique_ptr<ChannelRecord> Opened(int32_t id, const Ptr<ChannelPlayback>& playback) {
        auto record = std::make_unique<ChannelRecord>();
        // No main thread is passed here, unlike in MainThread::OpenChannel, so the test chooses
        // the id and owns the record itself.
        record->Open(id, playback);
        return record;
    }
    Ptr<ChannelPlayback> Event(const char* path) {
        // The fixture keeps a reference of its own, so the controller lives on after the playback
        // is gone.
        mControllers.push_back(PlayingController());
        return EventPlayback(path, mControllers.back());
    }
    std::vector<Message> Send(std::vector<ChannelRecord*> records,
                              std::vector<ChannelRecord*>* unreached = nullptr) {
        // The result lists the records whose start did not go out. A caller that gives no
        // unreached list does not look at it.
        std::vector<ChannelRecord*> result = SendChannelChanges(records, mContext);
        if (unreached != nullptr) {
            *unreached = result;
        }
        // Draining empties the queue, so a test can call Send again and see only the new messages.
        return Drain(mQueue);
    }

    SoundMessageQueue mQueue{81920, false, SoundMessageQueue::Overflow::kGrow};
    SoundWaveMaps mWaveMaps;
    ChannelSendContext mContext;
    sound_test::MemoryLocation mLocation{"<ChannelSendTest>/"};
    std::vector<Ptr<PlaybackController>> mControllers;
};

TEST_F(ChannelSendTest, ChangesGoOutInTheAudioThreadsOrder) {
    std::unique_ptr<ChannelRecord> record = Opened(7, Event("event:/Tone"));
    // Takes away the mark of a new channel. With it still set, Send would post a start message in
    // place of the separate changes.
    record->ClearChanges();
    // Set in another order than they go out.
    record->SetParameter(Symbol("Intensity"), 0.5f);
    record->SetPosition(1.0f, 2.0f, 3.0f);
    record->SetPitch(1.5f);
    // Has to be above the default of 0.5, or the setter would ignore it and one message would be
    // missing from the list.
    record->SetTolerance(1.0f);
    record->SetVolume(0.25f);
    // Forced, so the seek goes out whatever time has passed on the clock.
    record->SetTime(3.0f, true);
    record->SetLooping(true);
    record->SetPaused(true);
    // With the effect on, the three values of the effect go out (codes 6, 7 and 8), and the plain
    // pan, code 5, does not.
    record->SetPanDSP(true);
    const std::vector<Message> sent = Send({record.get()});
    // The pause comes first and the parameters last. The seven properties in a row look alike by
    // type, so their order is checked separately by their codes.
    const std::vector<uint64_t> expected = {
        SoundMessages::kPauseChannel,       SoundMessages::kSetChannelLooping,
        SoundMessages::kSetChannelProperty, SoundMessages::kSetChannelProperty,
        SoundMessages::kSetChannelProperty, SoundMessages::kSetChannelProperty,
        SoundMessages::kSetChannelProperty, SoundMessages::kSetChannelProperty,
        SoundMessages::kSetChannelProperty, SoundMessages::kEnableChannelFilter,
        SoundMessages::kSetChannelPosition, SoundMessages::kSetChannelParameter,
    };
    EXPECT_EQ(Types(sent), expected);
    // time, volume, tolerance, pitch, then the pan effect's three values.
    EXPECT_EQ(PropertyCodes(sent), (std::vector<int32_t>{1, 2, 4, 3, 6, 7, 8}));
    // Positions in the list: 0 is the pause, 1 the looping switch, 2 to 8 the properties starting
    // with time and volume, 9 the filter, 10 the position and 11 the parameter.
    EXPECT_EQ(sent[0].As<SoundMessages::ChannelSwitch>().mOwnerId, 7);
    EXPECT_EQ(sent[2].As<SoundMessages::SetChannelProperty>().mValue, 3.0f);
    EXPECT_EQ(sent[3].As<SoundMessages::SetChannelProperty>().mValue, 0.25f);
    const auto filter = sent[9].As<SoundMessages::EnableChannelFilter>();
    EXPECT_EQ(filter.mFilter, SoundMessages::EnableChannelFilter::kPan);
    EXPECT_EQ(filter.mbEnable, 1);
    const auto position = sent[10].As<SoundMessages::SetChannelPosition>();
    EXPECT_EQ(position.mPosition[2], 3.0f);
    const auto parameter = sent[11].As<SoundMessages::SetChannelParameter>();
    EXPECT_EQ(parameter.mName, Symbol("Intensity"));
    EXPECT_EQ(parameter.mValue, 0.5f);

    // Without the pan effect a pan change is code 5; a stop is one message whatever else
    // changed.
    record->ClearChanges();
    // Switching the effect off marks every pan value just as switching it on does. The bits are
    // cleared once more so that only the pan set next is left to send.
    record->SetPanDSP(false);
    record->ClearChanges();
    record->SetPan(-1.0f);
    EXPECT_EQ(PropertyCodes(Send({record.get()})), (std::vector<int32_t>{5}));
    // This volume must not show up in the result, because the stop replaces all other changes.
    record->SetVolume(0.5f);
    record->Stop();
    const std::vector<Message> stop = Send({record.get()});
    ASSERT_EQ(Types(stop), (std::vector<uint64_t>{SoundMessages::kStopChannel}));
    EXPECT_EQ(stop[0].As<SoundMessages::ChannelOwner>().mOwnerId, 7);
}

TEST_F(ChannelSendTest, AChannelStartedAndStoppedInOneFramePostsNothingAndGoes) {
    SoundSystemInternal::MainThread main;
    ChannelRecord* record = main.OpenChannel(Event("event:/Tone"));
    ASSERT_NE(record, nullptr);
    // Copied now because the send below removes the record, and the pointer must not be used after
    // that.
    const int32_t id = record->GetId();
    EXPECT_EQ(record->GetChangeBits() & Bits::eChange_New, uint32_t{Bits::eChange_New});
    // The record is now both new and stopped. The audio thread has never heard of it, so there is
    // nothing to stop there and no end report to wait for.
    record->Stop();
    main.SendChannels(mQueue, &mWaveMaps);
    EXPECT_TRUE(Drain(mQueue).empty());
    EXPECT_EQ(main.FindChannel(id), nullptr);

    // A started one stays until the audio thread reports its end.
    record = main.OpenChannel(Event("event:/Tone"));
    EXPECT_GT(record->GetId(), id) << "ids are not reused";
    main.SendChannels(mQueue, &mWaveMaps);
    EXPECT_EQ(Types(Drain(mQueue)), (std::vector<uint64_t>{SoundMessages::kStartEventChannel}));
    // The start was posted, so the record has to stay: messages from the audio thread name the
    // channel by its id.
    ASSERT_EQ(main.FindChannel(record->GetId()), record);
    EXPECT_EQ(record->GetChangeBits(), 0u) << "sent changes are cleared";
    main.SendChannels(mQueue, &mWaveMaps);
    EXPECT_TRUE(Drain(mQueue).empty()) << "an unchanged record sends nothing";
}

// Change bits may be cleared only once the queue has taken the message. If a dropped stop were
// forgotten, the record would count as stopped while the audio thread went on playing.
TEST_F(ChannelSendTest, AStopTheQueueDropsGoesOutWithTheNextSend) {
    SoundSystemInternal::MainThread main;
    ChannelRecord* record = main.OpenChannel(Event("event:/Tone"));
    const int32_t id = record->GetId();
    main.SendChannels(mQueue, &mWaveMaps);
    // The start goes through the roomy queue first, so the channel is known to the audio thread
    // and its stop cannot just be skipped.
    ASSERT_EQ(Types(Drain(mQueue)), (std::vector<uint64_t>{SoundMessages::kStartEventChannel}));

    // A queue that can grow to 128 bytes, filled: the stop does not fit.
    SoundMessageQueue full{8, false, SoundMessageQueue::Overflow::kGrow};
    const uint8_t filler[96] = {};
    // The message type does not matter here. The 96 bytes only take up the room that the stop
    // would need.
    ASSERT_TRUE(full.Post(SoundMessages::kFrameStart, filler, sizeof(filler)));
    record->Stop();
    main.SendChannels(full, &mWaveMaps);
    // Reading the queue empties it again, which makes room for the second attempt below.
    std::vector<Message> out = Drain(full);
    ASSERT_EQ(out.size(), 1u) << "only the filler";
    EXPECT_NE(record->GetChangeBits() & Bits::eChange_Stop, 0u) << "the stop waits for the next send";

    main.SendChannels(full, &mWaveMaps);
    out = Drain(full);
    ASSERT_EQ(Types(out), (std::vector<uint64_t>{SoundMessages::kStopChannel}));
    EXPECT_EQ(out[0].As<SoundMessages::ChannelOwner>().mOwnerId, id);
    // Now that the stop has been accepted its bit is gone, which keeps the third send from
    // repeating it.
    EXPECT_EQ(record->GetChangeBits(), 0u);
    main.SendChannels(full, &mWaveMaps);
    EXPECT_TRUE(Drain(full).empty()) << "sent once";
}

// A dropped start is handled differently from a dropped stop: the record is handed back to the
// caller, and none of its follow-up messages may go out, since they would name a channel that the
// audio thread does not know.
TEST_F(ChannelSendTest, AStartTheQueueDropsNeverReachedTheAudioThread) {
    // A queue that can grow to 128 bytes only: no start message fits.
    SoundMessageQueue full{8, false, SoundMessageQueue::Overflow::kGrow};
    // A context of its own for the small queue. It names no wave maps, as neither case plays a
    // voice line.
    ChannelSendContext context;
    context.mpQueue = &full;
    mLocation.Add("tone.wav", sound_test::MakeWav(4800));
    auto* snapshot = new SoundBusSnapshot::Snapshot();
    ResourceAddress address;
    address.InitFromName(Symbol("Dropped.bussnapshot"));
    // The snapshot has to be loadable, so that the low-level sound really has a modifier which
    // would follow its start.
    HandleBase cached = HandleObjectCache::AddCachedObject(
        address, snapshot, GetMetaClassDescription<SoundBusSnapshot::Snapshot>());
    ASSERT_NE(cached.GetObject(), nullptr);

    Ptr<ChannelPlayback> lowLevel(new ChannelPlayback());
    lowLevel->mRequest.mSource.SetHandle(Handle<SoundData>(Symbol("tone.wav")));
    mControllers.push_back(PlayingController());
    lowLevel->mRequest.mpController = mControllers.back();
    struct Case {
        const char* mpName;
        Ptr<ChannelPlayback> mpPlayback;
    };
    const Case cases[] = {
        {"an event", Event("event:/Tone")},
        {"a low-level sound with a bus snapshot", lowLevel},
    };
    int32_t id = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        std::unique_ptr<ChannelRecord> record = Opened(++id, c.mpPlayback);
        // The snapshot and the parameter would each bring a message after the start, so an empty
        // queue shows that both were held back.
        record->SetBusSnapshot(Symbol("Dropped.bussnapshot"));
        record->SetParameter(Symbol("Intensity"), 0.25f);
        const std::vector<ChannelRecord*> unreached = SendChannelChanges({record.get()}, context);
        EXPECT_EQ(unreached, std::vector<ChannelRecord*>{record.get()})
            << "the audio thread will never report it finished";
        EXPECT_TRUE(Drain(full).empty()) << "nothing follows a dropped start";
    }
}

// Each case changes the same event request, sends the opened record and compares the start message
// field by field. The type is 0 for an event, 1 for a snapshot and 2 for an event that speaks a
// voice line.
TEST_F(ChannelSendTest, StartMessagesOfEventsSnapshotsAndVoiceLines) {
    mLocation.Add("42.wav", sound_test::MakeWav(4800));
    auto table = std::make_shared<SoundBankWaveMap>();
    table->mWaveMap[Symbol("7.wav")].fLengthSeconds = 1.5f;
    mWaveMaps.Insert(Symbol("Speaker"), Symbol("Voices.bank"), table);

    struct Case {
        const char* mpName;
        void (*mpPrepare)(SoundPlayRequest&);
        // False means that no start can be made: nothing is posted and the record comes back as
        // unreached. The fields after it are then not compared.
        bool mbBuilt;
        int32_t mEventType;
        Symbol mEvent;
        Symbol mVoiceFile;
        Symbol mOwnerKey;
        Symbol mWaveKey;
        float mWaveLength;
    };
    const Symbol guid("{3f1c0a52-0000-4000-8000-0000000000a1}");
    // Static, so that the lambdas can use the names without capturing them. A lambda with a
    // capture would not convert to the plain function pointer in Case.
    static SoundEventName<2> dialog{Symbol("{3f1c0a52-0000-4000-8000-0000000000a1}")};
    static SoundEventName<0> plain{Symbol("{3f1c0a52-0000-4000-8000-0000000000a1}")};
    const Case cases[] = {
        {"an event resource", [](SoundPlayRequest&) {}, true, 0, Symbol("event:/Tone"), {}, {}, {}, 0.0f},
        {"a snapshot resource",
         [](SoundPlayRequest& r) {
             r.mSource.SetHandle(SoundEventSnapshotData::GetHandle(Symbol("snapshot:/Cave")));
         },
         true,
         1,
         Symbol("snapshot:/Cave"),
         {},
         {},
         {},
         0.0f},
        {"an event name of kind 0",
         [](SoundPlayRequest& r) { r.mSource.SetEventName(plain); },
         true,
         0,
         guid,
         {},
         {},
         {},
         0.0f},
        {"a dialog name without a line is not built",
         [](SoundPlayRequest& r) { r.mSource.SetEventName(dialog); },
         false,
         0,
         {},
         {},
         {},
         {},
         0.0f},
        {"line 42, unknown to the wave maps: the file 42.wav",
         [](SoundPlayRequest& r) {
             // The line number gives the name "42.wav". The speaker's map does not list it, but
             // the memory location holds a file of that name, so the message carries a file and no
             // wave key.
             r.mSource.SetEventName(dialog);
             r.mVoiceLineId = 42;
             r.mDialogKey = Symbol("Speaker");
         },
         true,
         2,
         guid,
         Symbol("42.wav"),
         {},
         {},
         0.0f},
        {"line 7 of the speaker's wave map",
         [](SoundPlayRequest& r) {
             // The source is still "event:/Tone": a line id alone turns an ordinary event into a
             // voice line of type 2. The map knows "7.wav", so its key and its length of 1.5
             // seconds go out and no file is named.
             r.mVoiceLineId = 7;
             r.mDialogKey = Symbol("Speaker");
         },
         true,
         2,
         Symbol("event:/Tone"),
         {},
         Symbol("Speaker"),
         Symbol("7.wav"),
         1.5f},
        {"a voice file no location holds",
         [](SoundPlayRequest& r) { r.mVoiceResource = Symbol("missing.wav"); },
         false,
         0,
         {},
         {},
         {},
         {},
         0.0f},
    };
    int32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Ptr<ChannelPlayback> playback = Event("event:/Tone");
        // The request is changed before the record is opened, since opening already refreshes from
        // it.
        c.mpPrepare(playback->mRequest);
        std::unique_ptr<ChannelRecord> record = Opened(++id, playback);
        // Gives every start one follow-up message, so the cases also show that parameters are sent
        // along with a new channel.
        record->SetParameter(Symbol("Intensity"), 0.25f);
        std::vector<ChannelRecord*> unreached;
        const std::vector<Message> sent = Send({record.get()}, &unreached);
        if (!c.mbBuilt) {
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(unreached, std::vector<ChannelRecord*>{record.get()});
            continue;
        }
        EXPECT_TRUE(unreached.empty());
        ASSERT_EQ(Types(sent), (std::vector<uint64_t>{SoundMessages::kStartEventChannel,
                                                      SoundMessages::kSetChannelParameter}))
            << "every parameter follows the start";
        const auto start = sent[0].As<SoundMessages::StartEventChannel>();
        EXPECT_EQ(start.mOwnerId, id);
        // The id is sent twice, once in the message itself and once within its parameters, and
        // both must agree.
        EXPECT_EQ(start.mParams.mOwnerId, id);
        EXPECT_EQ(start.mEvent, c.mEvent);
        EXPECT_EQ(start.mEventType, c.mEventType);
        EXPECT_EQ(start.mVoiceFile, c.mVoiceFile);
        // A location is given only together with a voice file. It is the name of the location that
        // holds the file, here the fixture's own.
        EXPECT_EQ(start.mVoiceLocation, c.mVoiceFile.IsEmpty() ? Symbol() : Symbol("<ChannelSendTest>/"));
        EXPECT_EQ(start.mOwnerKey, c.mOwnerKey);
        EXPECT_EQ(start.mWaveKey, c.mWaveKey);
        EXPECT_EQ(start.mWaveLength, c.mWaveLength);
    }
}

// Follows one sound file through three sends: the start with a bus snapshot, later changes while
// the snapshot stays the same, and the snapshot taken away.
TEST_F(ChannelSendTest, LowLevelSoundsStartWithTheirFileAndTheirBusSnapshot) {
    mLocation.Add("tone.wav", sound_test::MakeWav(4800));
    auto* snapshot = new SoundBusSnapshot::Snapshot();
    // Values that can be recognised again in the definition built from this snapshot and handed to
    // the audio thread.
    snapshot->mfFadeTime = 0.5f;
    snapshot->mBusVolumes[Symbol("Music")] = -6.0f;
    ResourceAddress address;
    address.InitFromName(Symbol("Cave.bussnapshot"));
    HandleBase cached = HandleObjectCache::AddCachedObject(
        address, snapshot, GetMetaClassDescription<SoundBusSnapshot::Snapshot>());
    ASSERT_NE(cached.GetObject(), nullptr);

    Ptr<PlaybackController> controller = PlayingController();
    controller->mFlags |= PlaybackController::eFlag_Voice; // the unload-immediately bit
    mControllers.push_back(controller);
    Ptr<ChannelPlayback> playback(new ChannelPlayback());
    playback->mRequest.mSource.SetHandle(Handle<SoundData>(Symbol("tone.wav")));
    // The kind of the source decides which start message is built, so the test makes sure of it
    // before it relies on it.
    ASSERT_EQ(playback->mRequest.mSource.GetKind(), uint32_t{SoundSource::eSoundSource_Data});
    playback->mRequest.mpController = controller;
    std::unique_ptr<ChannelRecord> record = Opened(9, playback);
    record->SetBusSnapshot(Symbol("Cave.bussnapshot"));
    // Goes out as the weight in the modifier message, next to the definition, not as a property of
    // its own.
    record->SetModifierValue(0.5f);

    std::vector<Message> sent = Send({record.get()});
    ASSERT_EQ(Types(sent), (std::vector<uint64_t>{SoundMessages::kStartLowLevelChannel,
                                                  SoundMessages::kSetChannelModifier}));
    const auto start = sent[0].As<SoundMessages::StartLowLevelChannel>();
    EXPECT_EQ(start.mOwnerId, 9);
    EXPECT_EQ(start.mResource, Symbol("tone.wav"));
    EXPECT_EQ(start.mLocation, Symbol("<ChannelSendTest>/"));
    EXPECT_EQ(start.mbUnloadImmediately, 1);
    EXPECT_EQ(start.mbStream, 0);
    // The start carries just the snapshot's name. Its contents follow in the modifier message.
    EXPECT_EQ(start.mParams.mBusSnapshot, Symbol("Cave.bussnapshot"));
    const auto modifier = sent[1].As<SoundMessages::SetChannelModifier>();
    EXPECT_EQ(modifier.mWeight, 0.5f);
    // The message holds a plain pointer, and nothing frees it on its own. It has to be taken over
    // by a Ptr, as below, or the definition leaks.
    ASSERT_NE(modifier.mpDefinition, nullptr);
    {
        // The receiver adopts the handed-over definition.
        Ptr<SoundBusModifierDefinition> adopted(modifier.mpDefinition);
        EXPECT_EQ(adopted->mFadeTime, 0.5f);
        EXPECT_EQ(adopted->mVolumesdB.at(Symbol("Music")), -6.0f);
    }

    // Later: the filters' switches and the modifier strength while a snapshot is named.
    record->ClearChanges();
    record->SetLowPass(true);
    record->SetHighPass(true);
    // The snapshot is the same as before, so the new strength goes out as a simple property and
    // the definition is not sent again.
    record->SetModifierValue(0.25f);
    record->SetReverbLevel(0.5f);
    sent = Send({record.get()});
    // Reverb and strength come first as the two properties, and the two filter switches after
    // them, although the switches were set first.
    ASSERT_EQ(Types(sent), (std::vector<uint64_t>{
                               SoundMessages::kSetChannelProperty, SoundMessages::kSetChannelProperty,
                               SoundMessages::kEnableChannelFilter, SoundMessages::kEnableChannelFilter}));
    EXPECT_EQ(PropertyCodes(sent), (std::vector<int32_t>{9, 14}));
    EXPECT_EQ(sent[2].As<SoundMessages::EnableChannelFilter>().mFilter,
              SoundMessages::EnableChannelFilter::kLowPass);
    EXPECT_EQ(sent[3].As<SoundMessages::EnableChannelFilter>().mFilter,
              SoundMessages::EnableChannelFilter::kHighPass);

    // A snapshot that does not load hands nothing over; without a snapshot the strength stays.
    record->ClearChanges();
    // Naming no snapshot is a change too, but it has neither a definition to send nor anything for
    // the strength to act on, so the queue stays empty.
    record->SetBusSnapshot(Symbol());
    record->SetModifierValue(0.75f);
    EXPECT_TRUE(Send({record.get()}).empty());
}

} // namespace channel_record_test
