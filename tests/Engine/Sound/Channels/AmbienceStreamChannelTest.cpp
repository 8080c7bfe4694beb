// Ambience and stream channels through the queues over the offline render: an ambience with a
// play chance of 100 starts a child per context at its volume with random game parameters,
// one with 0 never plays; stopping an ambience stops its children and it plays until the last
// has ended; pausing freezes its decisions and pauses its children. The contexts a start message
// hands over are released when the message is never delivered. A stream plays what its callback
// writes and counts seconds across the passes of its buffer.
#include "ChannelTestSupport.h"

#include "Core/Memory/EngineHeap.h"
#include "Sound/Channels/AmbienceChannel.h"
#include "Sound/Channels/ChannelHandOvers.h"
#include "Sound/Channels/EventChannel.h"
#include "Sound/Channels/StreamChannel.h"
#include "Sound/SoundGuidMaps.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace channel_test {

namespace {

// Posts start, stop and pause messages to an audio thread that the test runs itself, then checks
// the channel objects, the rendered levels and the reports that come back. A posted message takes
// effect once Deliver has flushed the queue and run a round; Step then runs further rounds and
// moves the clock after each. Channel pointers read from the audio thread hold only while the
// channel lives, so ids stand in for them where a test waits for the end. The shutdown tests
// instead destroy an audio thread that never ran and count what was given back.
constexpr const char* kWindId = "{3f1c0a52-0000-4000-8000-000000000201}";
constexpr const char* kHumId = "{3f1c0a52-0000-4000-8000-000000000202}";

// The text must be a well-formed GUID; it is the same text the bank's JSON carries, so the key
// made here names the bank's event.
Symbol KeyOf(const char* text) {
    SoundEvents::Guid guid;
    SoundEvents::ParseGuid(text, &guid);
    return SoundGuidMaps::KeyOf(guid);
}

// The play time and the volume get ranges with equal ends, which makes them exact: a play decision
// sets 0.5 s and the given dB. The silent time starts at 1 s, so a countdown of 0.5 cannot come
// from it.
SoundAmbienceEventContext Context(const char* id, float chance, float volumedB) {
    SoundAmbienceEventContext context;
    context.mEventname.mEventGuid = KeyOf(id);
    context.mPlayChance = chance;
    context.mSilentTimeRange = {1.0f, 2.0f};
    context.mPlayTimeRange = {0.5f, 0.5f};
    context.mVolumeRangedB = {volumedB, volumedB};
    context.mVolumeFadeTimeRange = {0.1f, 0.2f};
    return context;
}

} // namespace

class AmbienceChannelTest : public ChannelFixture {
protected:
    void SetUp() override {
        ChannelFixture::SetUp();
        // 48000 frames are 1 s at the render's 48 kHz.
        mLocation.Add("long.wav", MakeWav(48000));
        // The region from 0.1 s to 0.3 s loops until the event is stopped, so a child does not end
        // by itself during a test; the stop lets it run on from the region to the end of the file.
        const std::string sustained =
            "\"instruments\": [{\"file\": \"long.wav\"}], \"sustain\": {\"start\": 0.1, \"end\": 0.3}";
        // Wind has a "Stop Trigger" parameter and Hum has none, so stopping both covers the two
        // ways an event is let out of its sustain region. Gust's range of 2 to 4 bounds the random
        // value checked later.
        const std::string events =
            std::string("{\"id\": \"") + kWindId +
            "\", \"path\": \"event:/Wind\", \"parameters\": [{\"name\": \"Gust\", \"min\": 2, \"max\": 4}, "
            "{\"name\": \"Stop Trigger\"}], " +
            sustained + "}, {\"id\": \"" + kHumId + "\", \"path\": \"event:/Hum\", " + sustained + "}";
        // Both master banks have to be in the location before Begin, which expects event-system
        // mode from them.
        mLocation.Add(AudioThread::kMasterBankName, Bank(FiveBuses(), events));
        mLocation.Add(AudioThread::kMasterStringsBankName, Bank("", ""));
        Begin(true);
    }

    // Posts the start and runs one round. Returns null when the owner has no channel or one of
    // another kind, so callers assert the result before using it.
    AudioThread::AmbienceChannel* StartAmbience(int32_t owner,
                                                const std::vector<SoundAmbienceEventContext>& contexts) {
        // The list goes with the message and is not deleted here: whoever holds the message
        // releases it.
        SoundAmbienceContextList* list = new SoundAmbienceContextList();
        for (const SoundAmbienceEventContext& context : contexts) {
            list->mContexts.Push(context);
        }
        SoundMessages::StartAmbienceChannel message;
        message.mOwnerId = owner;
        message.mParams = Params(owner);
        message.mpContexts = list;
        message.mDefinition = Symbol("forest.ambience");
        Post(SoundMessages::kStartAmbienceChannel, message);
        Deliver();
        AudioThread::Channel* channel = Channel(owner);
        return channel != nullptr && channel->GetKind() == AudioThread::Channel::kKindAmbience
                   ? static_cast<AudioThread::AmbienceChannel*>(channel)
                   : nullptr;
    }
};

TEST_F(AmbienceChannelTest, APlayChanceOf100StartsChildrenAtTheirVolumeWithRandomParameters) {
    // The elements keep the order of the contexts: 0 is Wind, 1 is Hum.
    AudioThread::AmbienceChannel* ambience =
        StartAmbience(1, {Context(kWindId, 100.0f, -6.0f), Context(kHumId, 0.0f, 0.0f)});
    ASSERT_NE(ambience, nullptr);
    EXPECT_TRUE(ambience->IsLooping());
    EXPECT_FALSE(ambience->CanSeek());
    ASSERT_EQ(ambience->GetElements().size(), 2u);
    Step(10); // the ambience decides: its children are made in this walk...
    // The clock moves after the round, so the countdown just set still reads the full 0.5 s.
    EXPECT_FLOAT_EQ(ambience->GetElements()[0].mCountdown, 0.5f);
    Step(10); // ...and start in the next
    const auto& wind = ambience->GetElements()[0];
    const auto& hum = ambience->GetElements()[1];
    // A child id of -1 means that the element has no child.
    EXPECT_EQ(hum.mChildId, -1) << "a chance of 0 never plays";
    AudioThread::Channel* child = ambience->FindChild(wind);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetKind(), AudioThread::Channel::kKindEvent);
    EXPECT_EQ(child->GetOwnerId(), -1) << "children have no owner";
    EXPECT_EQ(child->GetState(), AudioThread::Channel::kPlaying);
    EXPECT_FLOAT_EQ(wind.mVolumedB, -6.0f);
    const auto& parameters = static_cast<AudioThread::EventChannel*>(child)->GetParameters();
    ASSERT_EQ(parameters.count(Symbol("Gust")), 1u);
    EXPECT_GE(parameters.at(Symbol("Gust")), 2.0f);
    EXPECT_LE(parameters.at(Symbol("Gust")), 4.0f);
    EXPECT_EQ(parameters.count(Symbol("Stop Trigger")), 0u) << "the engine's own parameter is not randomised";
    // The child fades to the element's volume; the ambience is heard.
    Step(20);
    // -6 dB is a gain of 10^(-6/20), about 0.501.
    EXPECT_NEAR(child->FadeGain(), std::pow(10.0f, -6.0f / 20.0f), 1e-4f);
    EXPECT_GT(Render(100).mLeft, 0.02f);
    // Every play decision of a chance of 100 plays: the same child, re-faded.
    for (int i = 0; i < 6; ++i) {
        // Six steps add 0.6 s, more than the 0.5 s countdown, so at least one more play decision
        // falls in this loop.
        Step(100);
    }
    // The same pointer shows that the new decision kept the running child instead of starting a
    // second one.
    EXPECT_EQ(ambience->FindChild(ambience->GetElements()[0]), child);
    EXPECT_EQ(ambience->GetElements()[1].mChildId, -1);
}

TEST_F(AmbienceChannelTest, AStoppedAmbiencePlaysUntilItsLastChildHasEnded) {
    AudioThread::AmbienceChannel* ambience =
        StartAmbience(1, {Context(kWindId, 100.0f, 0.0f), Context(kHumId, 100.0f, 0.0f)});
    ASSERT_NE(ambience, nullptr);
    // 0.3 s is enough for both children to be made and started, and short of the next decision at
    // 0.5 s.
    for (int i = 0; i < 30; ++i) {
        Step(10);
    }
    // Ids are kept because the children are destroyed before the last checks; looking up an id
    // then gives null, where a kept pointer would dangle.
    std::vector<int32_t> children;
    for (const auto& element : ambience->GetElements()) {
        ASSERT_NE(ambience->FindChild(element), nullptr);
        children.push_back(element.mChildId);
    }
    SoundMessages::ChannelOwner stop;
    stop.mOwnerId = 1;
    Post(SoundMessages::kStopChannel, stop);
    Deliver();
    for (int32_t id : children) {
        // The stop reaches the children in the same round that takes the message, and they are
        // still there to be looked up because their tails have yet to play.
        EXPECT_TRUE(Audio().FindChannelById(id)->IsStopRequested());
    }
    Step(10);
    EXPECT_EQ(ambience->GetState(), AudioThread::Channel::kStopping);
    EXPECT_TRUE(ambience->IsPlaying()) << "its children play their tails";
    EXPECT_GT(Render(50).mLeft, 0.05f);
    int steps = 0;
    // The tail runs from about 0.3 s to 1 s of the file, some 70 steps of 10 ms, so the limit of
    // 200 only ends a run in which no report comes. The ambience pointer is not used after this
    // loop, since the channel is gone with its report.
    for (; steps < 200 && ReportsFor(SoundMessages::kChannelFinished, 1).empty(); ++steps) {
        Step(10);
    }
    ASSERT_EQ(ReportsFor(SoundMessages::kChannelFinished, 1).size(), 1u);
    EXPECT_GT(steps, 10) << "the tails lasted";
    for (int32_t id : children) {
        EXPECT_EQ(Audio().FindChannelById(id), nullptr) << "every child ended first";
    }
    EXPECT_EQ(Audio().GetChannelCount(), 0u);
}

TEST_F(AmbienceChannelTest, APausedAmbienceFreezesItsDecisionsAndPausesItsChildren) {
    AudioThread::AmbienceChannel* ambience = StartAmbience(1, {Context(kWindId, 100.0f, 0.0f)});
    ASSERT_NE(ambience, nullptr);
    // Two rounds are needed: one makes the child, the next starts it.
    Step(10);
    Step(10);
    AudioThread::Channel* child = ambience->FindChild(ambience->GetElements()[0]);
    ASSERT_NE(child, nullptr);
    SoundMessages::ChannelSwitch pause;
    pause.mOwnerId = 1;
    pause.mbOn = 1;
    Post(SoundMessages::kPauseChannel, pause);
    Deliver();
    // Read after the pause was delivered, so that time counted up to that round is already taken
    // off.
    const float countdown = ambience->GetElements()[0].mCountdown;
    EXPECT_TRUE(child->IsPaused());
    // 1 s is twice the whole countdown: if it still ran, it would change or be set anew.
    for (int i = 0; i < 10; ++i) {
        Step(100);
    }
    EXPECT_FLOAT_EQ(ambience->GetElements()[0].mCountdown, countdown);
    EXPECT_LT(Render(50).mLeft, 1e-3f) << "silent while paused";
    pause.mbOn = 0;
    Post(SoundMessages::kPauseChannel, pause);
    Deliver();
    // The clock moves after each round, so the second step's round is the one that sees the first
    // step's 100 ms. That leaves the countdown above zero, and no new decision sets it back to
    // 0.5.
    Step(100);
    Step(100);
    EXPECT_LT(ambience->GetElements()[0].mCountdown, countdown);
    EXPECT_FALSE(child->IsPaused());
}

// Start messages that never reach the audio thread give back the contexts they carry when the
// thread goes: published, still in the write buffer, or posted from another thread.
TEST_F(AmbienceChannelTest, UndeliveredContextsAreReleasedAtShutDown) {
    // 0 flushes the message, 1 leaves it in the write buffer, 2 sends it by the route for other
    // threads, here called from the test thread.
    for (int where = 0; where < 3; ++where) {
        SCOPED_TRACE(where);
        // Taken before the audio thread exists, so the comparison after the block covers the
        // thread's own memory as well as the list and its contexts.
        const int64_t before = EngineHeap::GetBytesInUse();
        {
            // A second audio thread beside the fixture's. It is neither begun nor run, so no round
            // can take the message and its destructor has to deal with it.
            AudioThread audio(&mReports);
            SoundMessages::StartAmbienceChannel message;
            message.mOwnerId = 1;
            message.mpContexts = new SoundAmbienceContextList();
            message.mpContexts->mContexts.Push(Context(kWindId, 100.0f, 0.0f));
            if (where == 2) {
                audio.GetCommandQueue().PostFromOtherThread(SoundMessages::kStartAmbienceChannel, &message,
                                                            sizeof(message));
            } else {
                audio.GetCommandQueue().Post(SoundMessages::kStartAmbienceChannel, &message, sizeof(message));
                if (where == 0) {
                    ASSERT_TRUE(audio.GetCommandQueue().Flush());
                }
            }
        }
        EXPECT_EQ(EngineHeap::GetBytesInUse(), before);
    }
}

// --- Streams ---

// Without an output device the layer reads the stream ahead in render's thread, before each
// block it mixes: the fill callback runs in the test's thread, and every step hears what the
// callback wrote up to its end, however busy the machine.
struct StreamData {
    // Set when the object is constructed, so it has to be made in the test's thread.
    std::thread::id mTestThread = std::this_thread::get_id();
    // The counters the callback writes are atomic because it could run in another thread, which is
    // the very case mFillsElsewhere is there to detect.
    std::atomic<int32_t> mFills{0};
    std::atomic<int32_t> mFillsElsewhere{0};
    int32_t mReleases = 0;
};

// The buffer holds interleaved stereo floats. The sign changes every 48 samples, which is 24
// frames, giving a 1 kHz square at 48 kHz. Every sample has a magnitude of 0.25, so the peak does
// not depend on where a step begins.
void FillSquare(void* user, void* buffer, uint32_t bytes) {
    StreamData* data = static_cast<StreamData*>(user);
    ++data->mFills;
    if (std::this_thread::get_id() != data->mTestThread) {
        ++data->mFillsElsewhere;
    }
    float* samples = static_cast<float*>(buffer);
    for (uint32_t i = 0; i < bytes / 4; ++i) {
        samples[i] = (i / 48) % 2 ? 0.25f : -0.25f;
    }
}

// Counts and frees nothing: the data lives on the test's stack and has to outlive the channel or
// message that points to it.
void ReleaseStream(void* user) {
    ++static_cast<StreamData*>(user)->mReleases;
}

// Streams need no banks, so there is no SetUp here and each test decides whether to call Begin.
class StreamChannelTest : public ChannelFixture {};

TEST_F(StreamChannelTest, AStreamPlaysItsCallbacksDataAndCountsSecondsAcrossPasses) {
    Begin(false);
    struct Case {
        const char* mpWhat;
        int32_t mLength; // bytes; 0 the default of one second
        uint32_t mPlayedMs;
        // The position counts each finished pass as one second, whatever its real length. With the
        // half-second buffer, 1250 ms are two finished passes and 0.25 s of the third, so 2.25 and
        // not 1.25. With the one-second buffer both ways of counting give 2.5.
        float mExpected;
    };
    const Case cases[] = {
        {"default buffer, 2.5 passes", 0, 2500, 2.5f},
        {"half-second buffer: 2.5 passes of it", 48000 * 2 * 4 / 2, 1250, 2.25f},
    };
    int32_t owner = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        ++owner;
        StreamData data;
        SoundMessages::StartStreamChannel message;
        message.mOwnerId = owner;
        message.mParams = Params(owner);
        message.mpFill = &FillSquare;
        message.mpRelease = &ReleaseStream;
        message.mpFillData = &data;
        message.mpReleaseData = &data;
        message.mLength = c.mLength;
        Post(SoundMessages::kStartStreamChannel, message);
        Deliver();
        auto* stream = static_cast<AudioThread::StreamChannel*>(Channel(owner));
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->GetResource(), Symbol("test"));
        EXPECT_EQ(stream->GetDecodeBufferSize(), 48000) << "0 is the sample rate";
        // The default is 48000 frames of 2 channels at 4 bytes, 384000 bytes or one second; the
        // second case asks for half of that.
        EXPECT_EQ(stream->GetBufferLength(), c.mLength != 0 ? c.mLength : 48000 * 2 * 4);
        ASSERT_EQ(stream->GetState(), AudioThread::Channel::kPlaying);
        float loudest = 0.0f;
        for (uint32_t ms = 0; ms < c.mPlayedMs; ms += 50) {
            // The maximum over all steps is kept, so a quiet start does not matter.
            loudest = std::max(loudest, Step(50).mPeak);
        }
        EXPECT_NEAR(loudest, 0.25f, 0.05f) << "the callback's data is heard";
        EXPECT_GT(data.mFills.load(), 0);
        EXPECT_EQ(data.mFillsElsewhere.load(), 0) << "the render reads the stream in its own thread";
        // The tolerance is a little more than one 50 ms step.
        EXPECT_NEAR(stream->GetPosition(), c.mExpected, 0.06f);
        EXPECT_FALSE(stream->Clone()) << "streams are not cloned";
        SoundMessages::ChannelOwner stop;
        stop.mOwnerId = owner;
        Post(SoundMessages::kStopChannel, stop);
        Deliver();
        // Allows a few rounds for the stopped channel to be removed. It has to be gone before the
        // release count is read and before data leaves its scope.
        for (int i = 0; i < 5 && Channel(owner) != nullptr; ++i) {
            Step(10);
        }
        EXPECT_EQ(Channel(owner), nullptr);
        EXPECT_EQ(data.mReleases, 1) << "the release callback runs once, at destruction";
    }
}

TEST_F(StreamChannelTest, AnUndeliveredStreamReleasesItsDataOnceAtShutDown) {
    for (int where = 0; where < 3; ++where) {
        SCOPED_TRACE(where);
        // Declared outside the inner block because the release callback writes to it while the
        // audio thread is being destroyed.
        StreamData data;
        {
            AudioThread audio(&mReports);
            SoundMessages::StartStreamChannel message;
            message.mOwnerId = 1;
            message.mpFill = &FillSquare;
            message.mpRelease = &ReleaseStream;
            message.mpFillData = &data;
            message.mpReleaseData = &data;
            if (where == 2) {
                audio.GetCommandQueue().PostFromOtherThread(SoundMessages::kStartStreamChannel, &message,
                                                            sizeof(message));
            } else {
                audio.GetCommandQueue().Post(SoundMessages::kStartStreamChannel, &message, sizeof(message));
                if (where == 0) {
                    // Flushing publishes the message, but RunOnce is never called, so no channel
                    // is made from it.
                    ASSERT_TRUE(audio.GetCommandQueue().Flush());
                }
            }
        }
        // Exactly 1 rules out both a missed release and a second one, on each of the three routes.
        EXPECT_EQ(data.mReleases, 1);
        // No channel ever existed, so nothing may have asked the callback for samples.
        EXPECT_EQ(data.mFills.load(), 0);
    }
}

} // namespace channel_test
