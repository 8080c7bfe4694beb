// Low-level channels through the queues, in low-level mode over the offline render: a WAV plays
// on the sfx bus by default; low-pass, high-pass, pan and the reverb send are heard; a looping
// sound's coda leaves the loop at the next sync point (without sync points the stop is
// immediate); the reverb send goes through the routed bus in both modes; looping by message;
// the low-level-only messages reach low-level channels only, never a stream channel that shares
// their kind; a bus-volume modifier handed over is kept by its channel and released without one.
#include "ChannelTestSupport.h"

#include "Core/Memory/EngineHeap.h"
#include "Sound/Buses.h"
#include "Sound/Channels/ChannelHandOvers.h"
#include "Sound/Channels/LowLevelChannel.h"
#include "Sound/Channels/StreamChannel.h"
#include "Sound/SoundGuidMaps.h"
#include "Sound/SoundRequest.h"

#include <atomic>

namespace channel_test {

class LowLevelChannelTest : public ChannelFixture {
protected:
    void SetUp() override {
        ChannelFixture::SetUp();
        mLocation.Add("tone.wav", MakeWav(48000)); // 1 s
        mLocation.Add("short.wav", MakeWav(9600)); // 0.2 s
        mLocation.Add("coda.wav", MakeSectionWav({{24000, 4000}, {24000, 16000}}, 0, 23999, {12000}));
        mLocation.Add("nosync.wav", MakeSectionWav({{24000, 4000}, {24000, 16000}}, 0, 23999));
        Begin(false);
    }

    SoundMessages::StartLowLevelChannel Message(int32_t owner, const char* file) {
        SoundMessages::StartLowLevelChannel message;
        message.mOwnerId = owner;
        message.mResource = Symbol(file);
        message.mLocation = Symbol(kLocation);
        message.mParams = Params(owner);
        message.mParams.mTolerance = 0.1f;
        return message;
    }
    // Starts the channel and steps until it plays.
    AudioThread::LowLevelChannel* StartPlaying(const SoundMessages::StartLowLevelChannel& message) {
        Post(SoundMessages::kStartLowLevelChannel, message);
        Deliver();
        AudioThread::Channel* channel = Channel(message.mOwnerId);
        EXPECT_NE(channel, nullptr);
        if (channel == nullptr ||
            !StepUntil([&] { return channel->GetState() == AudioThread::Channel::kPlaying; }, 1)) {
            return nullptr;
        }
        return channel->AsLowLevelChannel();
    }
    template <class T>
    void Send(uint64_t type, const T& payload) {
        Post(type, payload);
        Deliver();
    }
    void Property(int32_t owner, int32_t code, float value) {
        SoundMessages::SetChannelProperty message;
        message.mOwnerId = owner;
        message.mCode = code;
        message.mValue = value;
        Send(SoundMessages::kSetChannelProperty, message);
    }
    bool StepUntilFinished(int32_t owner, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (!ReportsFor(SoundMessages::kChannelFinished, owner).empty()) {
                return true;
            }
            Step(10);
        }
        return false;
    }
};

TEST_F(LowLevelChannelTest, AWavPlaysOnTheSfxBusByDefaultAndEndsWithItsReport) {
    AudioThread::LowLevelChannel* channel = StartPlaying(Message(1, "tone.wav"));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetRoutedBus(), AudioThread::LowLevelChannel::DefaultBusKey());
    EXPECT_EQ(channel->GetRoutedBus(), Symbol("sfx"));
    EXPECT_FLOAT_EQ(channel->GetLength(), 1.0f);
    Render(20);
    const Levels levels = Render(200);
    EXPECT_GT(levels.mLeft, 0.05f);
    EXPECT_NEAR(levels.mLeft, levels.mRight, 1e-4f) << "a centred 2D sound";
    EXPECT_GT(channel->GetPosition(), 0.1f);
    EXPECT_EQ(Audio().GetLoader().GetReferenceCount(channel->GetKey()), 2)
        << "the channel's and the retention's";
    ASSERT_TRUE(StepUntilFinished(1, 150));
    EXPECT_EQ(ReportsFor(SoundMessages::kChannelFinished, 1)[0].mbFlag, 0);
    EXPECT_EQ(Audio().GetChannelCount(), 0u);
}

TEST_F(LowLevelChannelTest, FiltersPanAndTheReverbSendAreHeard) {
    Render(20);
    AudioThread::LowLevelChannel* plain = StartPlaying(Message(1, "tone.wav"));
    ASSERT_NE(plain, nullptr);
    Render(20);
    const Levels reference = Render(100);
    ASSERT_GT(reference.mLeft, 0.05f);
    SoundMessages::ChannelOwner stop;
    stop.mOwnerId = 1;
    Send(SoundMessages::kStopChannel, stop);
    ASSERT_TRUE(StepUntilFinished(1, 20));

    struct Case {
        const char* mpWhat;
        bool mbLowPassAtStart;
        int32_t mFilterByMessage; // -1 none
        float mCutoff;
        float mPan;
        float mMaxLeft;  // relative to the reference
        float mMaxRight; // relative to the reference
    };
    const Case cases[] = {
        {"low-pass at 100 Hz from the start", true, -1, 100.0f, 0.0f, 0.2f, 0.2f},
        {"low-pass enabled by message", false, SoundMessages::EnableChannelFilter::kLowPass, 100.0f, 0.0f,
         0.2f, 0.2f},
        {"high-pass at 15 kHz by message", false, SoundMessages::EnableChannelFilter::kHighPass, 15000.0f,
         0.0f, 0.3f, 0.3f},
        {"panned left", false, -1, 0.0f, -1.0f, 2.0f, 0.05f},
    };
    int32_t owner = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        ++owner;
        SoundMessages::StartLowLevelChannel message = Message(owner, "tone.wav");
        message.mParams.mbLowPass = c.mbLowPassAtStart ? 1 : 0;
        message.mParams.mLowPassCutoff = c.mCutoff;
        message.mParams.mHighPassCutoff = c.mCutoff;
        AudioThread::LowLevelChannel* channel = StartPlaying(message);
        ASSERT_NE(channel, nullptr);
        if (c.mFilterByMessage >= 0) {
            SoundMessages::EnableChannelFilter enable;
            enable.mOwnerId = owner;
            enable.mFilter = c.mFilterByMessage;
            enable.mbEnable = 1;
            Send(SoundMessages::kEnableChannelFilter, enable);
            EXPECT_TRUE(channel->HasDsp(c.mFilterByMessage));
        }
        if (c.mPan != 0.0f) {
            Property(owner, SoundMessages::SetChannelProperty::kPan, c.mPan);
        }
        Render(30);
        const Levels levels = Render(100);
        EXPECT_LT(levels.mLeft, reference.mLeft * c.mMaxLeft);
        EXPECT_LT(levels.mRight, reference.mLeft * c.mMaxRight);
        EXPECT_GT(levels.mLeft, 1e-4f) << "still heard";
        if (c.mFilterByMessage >= 0) {
            // Switched off again, the sound is back to its level.
            SoundMessages::EnableChannelFilter disable;
            disable.mOwnerId = owner;
            disable.mFilter = c.mFilterByMessage;
            Send(SoundMessages::kEnableChannelFilter, disable);
            EXPECT_FALSE(channel->HasDsp(c.mFilterByMessage));
            Render(30);
            EXPECT_NEAR(Render(100).mLeft / reference.mLeft, 1.0f, 0.05f);
        }
        stop.mOwnerId = owner;
        Send(SoundMessages::kStopChannel, stop);
        ASSERT_TRUE(StepUntilFinished(owner, 20));
    }

    // The reverb send: the tail after a short sound is there only with a send.
    SoundCore::ReverbProperties reverb;
    reverb.mWetLevel = 0.0f;
    reverb.mDecayTime = 2000.0f;
    ASSERT_EQ(Audio().GetCoreSystem()->setReverbProperties(0, &reverb), SoundCore::Result::Ok);
    for (const float send : {1.0f, 0.0f}) {
        SCOPED_TRACE(send);
        ++owner;
        SoundMessages::StartLowLevelChannel message = Message(owner, "short.wav");
        message.mParams.mReverbLevel = send;
        ASSERT_NE(StartPlaying(message), nullptr);
        ASSERT_TRUE(StepUntilFinished(owner, 40));
        Render(50);
        const float tail = Render(100).mLeft;
        if (send > 0.0f) {
            EXPECT_GT(tail, 1e-3f) << "the reverb rings on";
        } else {
            EXPECT_LT(tail, 1e-5f);
        }
        Render(3000); // let the tail die
    }
}

// A bus's reverb scale reaches the sends of the channels already playing on it: with the
// scale at 0 the stopped channel leaves no tail; set back to 1 the tail is there again.
TEST_F(LowLevelChannelTest, ABusReverbScaleReachesTheSendsOfRunningChannels) {
    SoundCore::ReverbProperties reverb;
    reverb.mWetLevel = 0.0f;
    reverb.mDecayTime = 2000.0f;
    ASSERT_EQ(Audio().GetCoreSystem()->setReverbProperties(0, &reverb), SoundCore::Result::Ok);
    int32_t owner = 0;
    for (const float scales : {0.0f, 1.0f}) {
        SCOPED_TRACE(scales);
        ++owner;
        SoundMessages::StartLowLevelChannel message = Message(owner, "tone.wav");
        message.mParams.mReverbLevel = 1.0f;
        message.mParams.mbLooping = 1;
        ASSERT_NE(StartPlaying(message), nullptr);
        Render(100);
        SoundMessages::SetBusProperty scale;
        scale.mBus = Symbol("sfx");
        scale.mProperty = SoundMessages::SetBusProperty::kReverbWetScale;
        scale.mValue = 0.0f;
        Send(SoundMessages::kSetBusProperty, scale);
        if (scales > 0.0f) {
            scale.mValue = 1.0f;
            Send(SoundMessages::kSetBusProperty, scale);
        }
        Render(3000); // the tail from before the change dies away
        SoundMessages::ChannelOwner stop;
        stop.mOwnerId = owner;
        Send(SoundMessages::kStopChannel, stop);
        ASSERT_TRUE(StepUntilFinished(owner, 40));
        Render(50);
        const float tail = Render(100).mLeft;
        if (scales > 0.0f) {
            EXPECT_GT(tail, 1e-3f) << "the send came back with the scale";
        } else {
            EXPECT_LT(tail, 1e-5f) << "the running channel's send followed the scale to 0";
        }
        Render(3000);
    }
}

// The reverb send goes through the bus the channel is routed to, as its map key: in low-level
// mode a bus whose wet scale is 0 silences the send of its channels and no other; in
// event-system mode a channel routed by a bank bus's path keeps its send (the routed key is not
// read as a path a second time).
TEST_F(LowLevelChannelTest, TheReverbSendGoesThroughTheRoutedBus) {
    SoundCore::ReverbProperties reverb;
    reverb.mWetLevel = 0.0f;
    reverb.mDecayTime = 2000.0f;
    // The tail of a short sound, heard after it ended.
    auto tailOf = [&](int32_t owner, const Symbol& bus, const Symbol& routed) {
        SoundMessages::StartLowLevelChannel message = Message(owner, "short.wav");
        message.mParams.mReverbLevel = 1.0f;
        message.mParams.mBus = bus;
        AudioThread::LowLevelChannel* channel = StartPlaying(message);
        EXPECT_NE(channel, nullptr);
        if (channel == nullptr) {
            return -1.0f;
        }
        EXPECT_EQ(channel->GetRoutedBus(), routed);
        EXPECT_TRUE(StepUntilFinished(owner, 40));
        Render(50);
        const float tail = Render(100).mLeft;
        Render(3000); // let the tail die
        return tail;
    };

    ASSERT_EQ(Audio().GetCoreSystem()->setReverbProperties(0, &reverb), SoundCore::Result::Ok);
    SoundMessages::SetBusProperty scale;
    scale.mBus = Symbol("music");
    scale.mProperty = SoundMessages::SetBusProperty::kReverbWetScale;
    scale.mValue = 0.0f;
    Send(SoundMessages::kSetBusProperty, scale);
    EXPECT_LT(tailOf(1, Symbol("music"), Symbol("music")), 1e-5f) << "music's send is scaled to 0";
    EXPECT_GT(tailOf(2, Symbol("sfx"), Symbol("sfx")), 1e-3f) << "sfx keeps its send";

    Audio().End();
    const char* doorsId = "{3f1c0a52-0000-4000-8000-000000000007}";
    mLocation.Add(AudioThread::kMasterBankName,
                  Bank(BusJson("{3f1c0a52-0000-4000-8000-000000000001}", "bus:/", nullptr) + ", " +
                           BusJson(doorsId, "bus:/Doors", "bus:/"),
                       ""));
    mLocation.Add(AudioThread::kMasterStringsBankName, Bank("", ""));
    Begin(true);
    ASSERT_EQ(Audio().GetCoreSystem()->setReverbProperties(0, &reverb), SoundCore::Result::Ok);
    SoundEvents::Guid doors;
    ASSERT_TRUE(SoundEvents::ParseGuid(doorsId, &doors));
    EXPECT_GT(tailOf(3, Symbol("/Doors"), SoundGuidMaps::KeyOf(doors)), 1e-3f)
        << "the send of a channel on a bank's bus";
}

// The device release and reacquire, asked through the request queue from another thread while
// this one runs the audio loop: a looping channel waits suspended while the layer is gone and
// is heard again afterwards; the buses go and come back; a request out of turn answers 0.
TEST_F(LowLevelChannelTest, TheDeviceReleaseSuspendsChannelsAndTheReacquireBringsThemBack) {
    SoundMessages::StartLowLevelChannel message = Message(1, "tone.wav");
    message.mParams.mbLooping = 1;
    AudioThread::LowLevelChannel* channel = StartPlaying(message);
    ASSERT_NE(channel, nullptr);
    Render(20);
    ASSERT_GT(Render(100).mLeft, 0.05f);
    Ptr<SoundBusModifierDefinition> definition(new SoundBusModifierDefinition());
    definition->mVolumesdB[Symbol("music")] = -6.0f;
    const int32_t cut = Audio().AddBusModifier(definition, 1.0f);
    const auto ask = [&](uint64_t type) {
        uint8_t done = 0xFF;
        std::atomic<bool> answered{false};
        std::thread asker([&] {
            EXPECT_TRUE(SoundRequest::Ask(Audio().GetRequestQueue(), Audio().GetWakeEvent(), type, nullptr, 0,
                                          &done));
            answered.store(true);
        });
        while (!answered.load()) {
            Audio().RunOnce();
        }
        asker.join();
        return done;
    };
    const struct {
        const char* mpName;
        uint64_t mType;
        uint8_t mAnswer;
        bool mbReleased;
    } steps[] = {
        {"reacquire before any release", SoundMessages::kReacquireAudioDevice, 0, false},
        {"release", SoundMessages::kReleaseAudioDevice, 1, true},
        {"release twice", SoundMessages::kReleaseAudioDevice, 0, true},
        {"reacquire", SoundMessages::kReacquireAudioDevice, 1, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.mpName);
        EXPECT_EQ(ask(step.mType), step.mAnswer);
        EXPECT_EQ(Audio().IsDeviceReleased(), step.mbReleased);
        EXPECT_EQ(Audio().GetCoreSystem() == nullptr, step.mbReleased);
        EXPECT_EQ(Audio().GetBuses().size(), step.mbReleased ? 0u : 5u);
        ASSERT_EQ(Audio().FindChannel(1), channel) << "the channel lives through the release";
        if (step.mbReleased) {
            EXPECT_EQ(channel->GetState(), AudioThread::Channel::kSuspended);
            EXPECT_EQ(Audio().GetLoader().GetEntryCount(), 0u) << "every sound was released";
            for (int i = 0; i < 5; ++i) {
                Audio().GetWakeEvent()->Set();
                Audio().RunOnce(); // the loop runs on without a layer
            }
            EXPECT_EQ(channel->GetState(), AudioThread::Channel::kSuspended);
        }
    }
    ASSERT_TRUE(StepUntil([&] { return channel->GetState() == AudioThread::Channel::kPlaying; }));
    EXPECT_EQ(channel->GetRoutedBus(), Symbol("sfx"));
    const auto* music = static_cast<const AudioThread::LowLevelBus*>(Audio().FindBus(Symbol("music")));
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->mModifierId, cut) << "the rebuilt bus takes the modifier's cut again";
    EXPECT_FLOAT_EQ(music->mFadeTo, -6.0f);
    Render(20);
    EXPECT_GT(Render(100).mLeft, 0.05f) << "heard again on the new layer";
}

TEST_F(LowLevelChannelTest, ACodaLeavesTheLoopAtTheNextSyncPoint) {
    struct Case {
        const char* mpFile;
        bool mbCoda;
    };
    for (const Case& c : {Case{"coda.wav", true}, Case{"nosync.wav", false}}) {
        SCOPED_TRACE(c.mpFile);
        const int32_t owner = c.mbCoda ? 1 : 2;
        SoundMessages::StartLowLevelChannel message = Message(owner, c.mpFile);
        message.mParams.mbLooping = 1;
        AudioThread::LowLevelChannel* channel = StartPlaying(message);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->HasCoda(), c.mbCoda);
        EXPECT_TRUE(channel->IsLooping());
        // A second and a half: the loop region (the quiet half) plays again and again.
        float loudest = 0.0f;
        for (int i = 0; i < 15; ++i) {
            loudest = std::max(loudest, Step(100).mPeak);
        }
        ASSERT_GT(loudest, 0.01f);
        EXPECT_LT(loudest, 0.2f) << "the coda never played while looping";
        const float loop = loudest;
        SoundMessages::ChannelOwner stop;
        stop.mOwnerId = owner;
        Post(SoundMessages::kStopChannel, stop);
        ASSERT_TRUE(Audio().GetCommandQueue().Flush());
        float after = 0.0f;
        int steps = 0;
        for (; steps < 150 && ReportsFor(SoundMessages::kChannelFinished, owner).empty(); ++steps) {
            after = std::max(after, Step(10).mPeak);
        }
        ASSERT_FALSE(ReportsFor(SoundMessages::kChannelFinished, owner).empty());
        if (c.mbCoda) {
            EXPECT_GT(after, loop * 3.0f) << "the loud coda played out";
            EXPECT_GE(steps, 50) << "the coda lasts half a second";
        } else {
            EXPECT_LE(steps, 3) << "stopped at once";
        }
    }
}

TEST_F(LowLevelChannelTest, LoopingByMessageKeepsAOneShotPlaying) {
    AudioThread::LowLevelChannel* channel = StartPlaying(Message(1, "short.wav"));
    ASSERT_NE(channel, nullptr);
    SoundMessages::ChannelSwitch looping;
    looping.mOwnerId = 1;
    looping.mbOn = 1;
    Send(SoundMessages::kSetChannelLooping, looping);
    EXPECT_TRUE(channel->IsLooping());
    for (int i = 0; i < 6; ++i) {
        EXPECT_GT(Step(100).mLeft, 0.05f) << "past its 0.2 s";
    }
    looping.mbOn = 0;
    Send(SoundMessages::kSetChannelLooping, looping);
    ASSERT_TRUE(StepUntilFinished(1, 40)) << "ends after its pass";
}

TEST_F(LowLevelChannelTest, LowLevelMessagesReachLowLevelChannelsOnly) {
    AudioThread::LowLevelChannel* lowLevel = StartPlaying(Message(1, "tone.wav"));
    ASSERT_NE(lowLevel, nullptr);
    SoundMessages::StartStreamChannel stream;
    stream.mOwnerId = 2;
    stream.mParams = Params(2);
    Post(SoundMessages::kStartStreamChannel, stream);
    SoundMessages::StartEventChannel event;
    event.mOwnerId = 3;
    event.mParams = Params(3);
    event.mEvent = Symbol("no such event");
    Post(SoundMessages::kStartEventChannel, event);
    Deliver();
    AudioThread::Channel* streamChannel = Channel(2);
    ASSERT_NE(streamChannel, nullptr);
    EXPECT_EQ(streamChannel->GetKind(), AudioThread::Channel::kKindLowLevel) << "streams share the kind";
    EXPECT_EQ(streamChannel->AsLowLevelChannel(), nullptr);
    AudioThread::Channel* eventChannel = Channel(3);
    ASSERT_NE(eventChannel, nullptr);
    // The event names nothing and ends at once: held here, it still takes the messages.
    const Ptr<AudioThread::Channel> holdEvent(eventChannel);
    for (int32_t owner = 1; owner <= 3; ++owner) {
        Property(owner, SoundMessages::SetChannelProperty::kPitch, 2.0f);
        Property(owner, SoundMessages::SetChannelProperty::kReverbLevel, 0.75f);
        Property(owner, SoundMessages::SetChannelProperty::kPanDirection, 90.0f);
        SoundMessages::ChannelSwitch looping;
        looping.mOwnerId = owner;
        looping.mbOn = 1;
        Send(SoundMessages::kSetChannelLooping, looping);
        SoundMessages::EnableChannelFilter filter;
        filter.mOwnerId = owner;
        filter.mFilter = SoundMessages::EnableChannelFilter::kHighPass;
        filter.mbEnable = 1;
        Send(SoundMessages::kEnableChannelFilter, filter);
        SoundMessages::SetChannelBus bus;
        bus.mOwnerId = owner;
        bus.mBus = Symbol("music");
        Send(SoundMessages::kSetChannelBus, bus);
    }
    const ChannelParams& changed = lowLevel->GetParams();
    EXPECT_FLOAT_EQ(changed.mPitch, 2.0f);
    EXPECT_FLOAT_EQ(changed.mReverbLevel, 0.75f);
    EXPECT_FLOAT_EQ(changed.mPanDirection, 90.0f);
    EXPECT_EQ(changed.mbLooping, 1);
    EXPECT_EQ(changed.mbHighPass, 1);
    EXPECT_EQ(lowLevel->GetRoutedBus(), Symbol("music"));
    for (AudioThread::Channel* other : {streamChannel, eventChannel}) {
        const ChannelParams& kept = other->GetParams();
        EXPECT_FLOAT_EQ(kept.mPitch, 1.0f);
        EXPECT_FLOAT_EQ(kept.mReverbLevel, 0.0f);
        EXPECT_FLOAT_EQ(kept.mPanDirection, 0.0f);
        EXPECT_EQ(kept.mbLooping, 0);
        EXPECT_EQ(kept.mbHighPass, 0);
        EXPECT_TRUE(kept.mBus.IsEmpty());
    }
}

TEST_F(LowLevelChannelTest, AModifierDefinitionHandedOverIsKeptByItsChannelOrReleased) {
    AudioThread::LowLevelChannel* channel = StartPlaying(Message(1, "tone.wav"));
    ASSERT_NE(channel, nullptr);
    // Kept by the test as well, to read its count.
    Ptr<SoundBusModifierDefinition> definition(new SoundBusModifierDefinition());
    definition->mVolumesdB[Symbol("music")] = -6.0f;
    SoundMessages::SetChannelModifier modifier;
    modifier.mOwnerId = 1;
    modifier.mpDefinition = definition.Get();
    modifier.mWeight = 0.5f;
    Send(SoundMessages::kSetChannelModifier, modifier);
    EXPECT_EQ(definition->mReferences.Get(), 2) << "the channel's modifier entry holds it";
    ASSERT_GE(channel->GetModifierId(), 0);
    EXPECT_FLOAT_EQ(Audio().GetBusModifierWeight(channel->GetModifierId()), 0.5f);
    Property(1, SoundMessages::SetChannelProperty::kModifierValue, 0.8f);
    EXPECT_FLOAT_EQ(Audio().GetBusModifierWeight(channel->GetModifierId()), 0.8f);

    // Without a channel of its kind the definition is released, not lost.
    Ptr<SoundBusModifierDefinition> orphan(new SoundBusModifierDefinition());
    modifier.mOwnerId = 99;
    modifier.mpDefinition = orphan.Get();
    Send(SoundMessages::kSetChannelModifier, modifier);
    EXPECT_EQ(orphan->mReferences.Get(), 1) << "adopted and dropped";
    const int64_t before = EngineHeap::GetBytesInUse();
    modifier.mpDefinition = new SoundBusModifierDefinition();
    Post(SoundMessages::kSetChannelModifier, modifier);
    Deliver();
    EXPECT_EQ(EngineHeap::GetBytesInUse(), before) << "a definition nobody holds is freed";

    // The channel's end removes its entry.
    SoundMessages::ChannelOwner stop;
    stop.mOwnerId = 1;
    Send(SoundMessages::kStopChannel, stop);
    ASSERT_TRUE(StepUntilFinished(1, 20));
    Step(10);
    EXPECT_EQ(Audio().GetBusModifierCount(), 0u);
    EXPECT_EQ(definition->mReferences.Get(), 1);
}

// A 3D channel is heard where the position message puts it, and again where the listener
// message's player origin puts it: the listener message re-applies every channel's position.
TEST_F(LowLevelChannelTest, A3DChannelFollowsItsPositionAndThePlayerOrigin) {
    SoundMessages::StartLowLevelChannel message = Message(1, "tone.wav");
    message.mParams.mb3D = 1;
    message.mParams.mbLooping = 1;
    message.mParams.mMinDistance = 1.0f;
    message.mParams.mMaxDistance = 10.0f;
    ASSERT_NE(StartPlaying(message), nullptr);
    Render(20);
    const float near = Render(100).mLeft;
    ASSERT_GT(near, 0.05f);
    struct Step3D {
        const char* mpWhat;
        float mZ;           // the source
        bool mbOrigin;      // the player origin at (0, 0, 19)
        float mMaxRelative; // at most this part of the level at the listener
        float mMinRelative; // at least
    };
    const Step3D steps[] = {
        {"beyond the maximum distance", 20.0f, false, 0.05f, 0.0f},
        {"one unit from the player origin", 20.0f, true, 1.01f, 0.8f},
        {"the origin switched off again", 20.0f, false, 0.05f, 0.0f},
    };
    for (const Step3D& step : steps) {
        SCOPED_TRACE(step.mpWhat);
        SoundMessages::SetChannelPosition position;
        position.mOwnerId = 1;
        position.mPosition[2] = step.mZ;
        Post(SoundMessages::kSetChannelPosition, position);
        SoundMessages::SetListener listener;
        listener.mbPlayerOriginEnabled = step.mbOrigin ? 1 : 0;
        listener.mPlayerOrigin[2] = 19.0f;
        Post(SoundMessages::kSetListener, listener);
        Deliver();
        Render(30);
        const float level = Render(100).mLeft;
        EXPECT_LE(level, near * step.mMaxRelative);
        EXPECT_GE(level, near * step.mMinRelative);
    }
}

// While the audio device is away a channel is suspended: it lets go of its sound and layer
// channel, and when it is resumed it opens the sound again and starts from its beginning.
TEST_F(LowLevelChannelTest, AfterSuspendAndResumeTheSoundStartsAgainFromItsBeginning) {
    SoundMessages::StartLowLevelChannel message = Message(1, "tone.wav");
    message.mParams.mbLooping = 1;
    AudioThread::LowLevelChannel* channel = StartPlaying(message);
    ASSERT_NE(channel, nullptr);
    for (int i = 0; i < 5; ++i) {
        Step(100);
    }
    EXPECT_GT(channel->GetPosition(), 0.3f);
    channel->Suspend();
    EXPECT_EQ(channel->GetState(), AudioThread::Channel::kSuspended);
    EXPECT_FALSE(channel->GetLayerChannel().isValid());
    EXPECT_FLOAT_EQ(channel->GetParams().mTime, 0.0f) << "the position is recorded after the channel went";
    Step(10);
    EXPECT_EQ(channel->GetState(), AudioThread::Channel::kSuspended) << "waits while suspended";
    EXPECT_LT(Render(50).mLeft, 1e-3f);
    channel->Resume();
    ASSERT_TRUE(StepUntil([&] { return channel->GetState() == AudioThread::Channel::kPlaying; }, 1));
    EXPECT_LT(channel->GetPosition(), 0.1f) << "from the beginning";
    Render(20);
    EXPECT_GT(Render(100).mLeft, 0.05f);
}

} // namespace channel_test
