// Event, snapshot and voice-line channels through the queues, in event-system mode over the
// offline render: an event plays on its bus at its level; a stop lets an event with a
// "Stop Trigger" (or a cue) play its tail before the end report brings the owner id, while a
// plain or paused event stops at once; a snapshot's "Intensity" follows the volume; parameters
// set before the instance exist reach it; "IgnorePlayerOrigin" by its type; voice lines from
// the audio table and from a voice file, and one that names neither; channels waiting for an
// event whose bank went end failed.
#include "ChannelTestSupport.h"

#include "Sound/Channels/EventChannel.h"
#include "Sound/Channels/EventDialogChannel.h"
#include "Sound/SoundGuidMaps.h"
#include "Sound/SoundRequest.h"
#include "Sound/SoundWaveMaps.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace channel_test {

namespace {

std::string Guid(int n) {
    char text[64];
    std::snprintf(text, sizeof(text), "{3f1c0a52-0000-4000-8000-%012x}", 0x100 + n);
    return text;
}

Symbol Key(int n) {
    SoundEvents::Guid guid;
    SoundEvents::ParseGuid(Guid(n).c_str(), &guid);
    return SoundGuidMaps::KeyOf(guid);
}

std::string Event(int n, const std::string& path, const std::string& body) {
    return "{\"id\": \"" + Guid(n) + "\", \"path\": \"" + path + "\"" + (body.empty() ? "" : ", " + body) +
           "}";
}

enum EventNumber {
    kTone = 1,
    kToneSfx,
    kSustained,
    kCued,
    kPlain,
    kLine,
    kParams,
    kQuiet,
    kExtraEvent, // in a bank of its own, loaded for an owner
    kExtraLine,
    kExtraSnapshot,
    kPropertyFirst = 20,
};

struct PropertyCase {
    const char* mpValue; // JSON
    bool mbIgnores;
};
const PropertyCase kPropertyCases[] = {
    {"\"TRUE\"", true}, {"\"true\"", true}, {"\"yes\"", false}, {"1", true},
    {"0", false},       {"0.5", true},      {"0.0", false},     {"true", true},
};

} // namespace

class EventChannelTest : public ChannelFixture {
protected:
    void TearDown() override {
        mGate.store(true);
        ChannelFixture::TearDown();
    }
    void SetUp() override {
        ChannelFixture::SetUp();
        mLocation.Add("tone.wav", MakeWav(24000)); // 0.5 s
        mLocation.Add("long.wav", MakeWav(48000)); // 1 s
        mLocation.Add("line.wav", MakeWav(24000));
        mLocation.Add("table.wav", MakeWav(36000)); // 0.75 s
        std::string buses = BusJson("{3f1c0a52-0000-4000-8000-000000000001}", "bus:/", nullptr) + ", " +
                            "{\"id\": \"{3f1c0a52-0000-4000-8000-000000000005}\", \"path\": \"bus:/SFX\", "
                            "\"parent\": \"bus:/\", \"volume_db\": -6.0206}";
        const std::string tone = "\"instruments\": [{\"file\": \"tone.wav\"}]";
        const std::string sustained =
            "\"instruments\": [{\"file\": \"long.wav\"}], \"sustain\": {\"start\": 0.1, "
            "\"end\": 0.3}";
        std::string events =
            Event(kTone, "event:/Tone", tone) + ", " +
            Event(kToneSfx, "event:/ToneSfx", "\"bus\": \"bus:/SFX\", " + tone) + ", " +
            Event(kSustained, "event:/Sustained",
                  "\"parameters\": [{\"name\": \"Stop Trigger\"}], " + sustained) +
            ", " + Event(kCued, "event:/Cued", sustained) + ", " +
            Event(kPlain, "event:/Plain", "\"instruments\": [{\"file\": \"long.wav\"}]") + ", " +
            Event(kLine, "event:/Line", "\"programmer\": {\"name\": \"line\"}") + ", " +
            Event(kParams, "event:/Params", "\"parameters\": [{\"name\": \"Wind\", \"max\": 10}], " + tone);
        for (size_t i = 0; i < std::size(kPropertyCases); ++i) {
            events +=
                ", " + Event(kPropertyFirst + static_cast<int>(i), "event:/Property" + std::to_string(i),
                             std::string("\"3d\": true, \"user_properties\": {\"IgnorePlayerOrigin\": ") +
                                 kPropertyCases[i].mpValue + "}");
        }
        const std::string snapshots =
            Event(kQuiet, "snapshot:/Quiet",
                  "\"buses\": [{\"bus\": \"bus:/SFX\", \"volume_db\": -10}]"); // "Intensity" runs 0 to 100
        std::string bank = Bank(buses, events, snapshots);
        bank.insert(bank.size() - 1, ", \"audio_table\": {\"42.wav\": \"table.wav\"}");
        mLocation.Add(AudioThread::kMasterBankName, bank);
        mLocation.Add(AudioThread::kMasterStringsBankName, Bank("", ""));
        Begin(true);
    }

    SoundMessages::StartEventChannel Message(int32_t owner, int event, int32_t type = 0) {
        SoundMessages::StartEventChannel message;
        message.mOwnerId = owner;
        message.mEvent = Key(event);
        message.mParams = Params(owner);
        message.mParams.mTolerance = 0.1f;
        message.mEventType = type;
        return message;
    }
    void Stop(int32_t owner) {
        SoundMessages::ChannelOwner stop;
        stop.mOwnerId = owner;
        Post(SoundMessages::kStopChannel, stop);
        ASSERT_TRUE(Audio().GetCommandQueue().Flush());
    }
    // The owner's end report; steps of 10 ms until it came (at most limit steps); the steps
    // taken go into steps.
    bool StepUntilFinished(int32_t owner, int limit, int* steps) {
        for (*steps = 0; *steps < limit; ++*steps) {
            if (!ReportsFor(SoundMessages::kChannelFinished, owner).empty()) {
                return true;
            }
            Step(10);
        }
        return false;
    }

    // A location whose opens wait while mGate reads false (files of mLocation open freely).
    std::atomic<bool> mGate{true};
    MemoryLocation mGated{"<EventChannelTestGated>/"};
};

TEST_F(EventChannelTest, AnEventPlaysOnItsBusAtItsLevel) {
    struct Case {
        const char* mpWhat;
        int mEvent;
        float mVolume;
        float mExpected; // relative to the event on the master bus at full volume
    };
    const Case cases[] = {
        {"master bus, full volume", kTone, 1.0f, 1.0f},
        {"sfx bus at -6 dB", kToneSfx, 1.0f, 0.5f},
        {"channel volume 0.5", kTone, 0.5f, 0.5f},
        {"both", kToneSfx, 0.5f, 0.25f},
    };
    float reference = 0.0f;
    int32_t owner = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        ++owner;
        SoundMessages::StartEventChannel message = Message(owner, c.mEvent);
        message.mParams.mVolume = c.mVolume;
        Post(SoundMessages::kStartEventChannel, message);
        Deliver();
        ASSERT_EQ(Channel(owner)->GetState(), AudioThread::Channel::kPlaying);
        Render(50); // the first block ramps
        const float level = Render(200).mLeft;
        if (owner == 1) {
            reference = level;
            ASSERT_GT(reference, 0.05f);
        }
        EXPECT_NEAR(level / reference, c.mExpected, 0.02f);
        int steps = 0;
        ASSERT_TRUE(StepUntilFinished(owner, 100, &steps)) << "the one-shot ends by itself";
    }
}

TEST_F(EventChannelTest, AStopLetsTheEventPlayItsTailThenTheEndReportBringsTheOwnerId) {
    struct Case {
        const char* mpWhat;
        int mEvent;
        bool mbPaused;
        bool mbTail;
    };
    const Case cases[] = {
        {"\"Stop Trigger\" plays the tail", kSustained, false, true},
        {"a cue plays the tail", kCued, false, true},
        {"neither: stopped at once", kPlain, false, false},
        {"paused: stopped at once", kSustained, true, false},
    };
    int32_t owner = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        ++owner;
        Post(SoundMessages::kStartEventChannel, Message(owner, c.mEvent));
        Deliver();
        for (int i = 0; i < 40; ++i) {
            Step(10); // 0.4 s: a sustained event loops in its region
        }
        EXPECT_GT(Render(10).mLeft, 0.05f);
        auto* channel = static_cast<AudioThread::EventChannel*>(Channel(owner));
        ASSERT_NE(channel, nullptr);
        if (c.mbPaused) {
            SoundMessages::ChannelSwitch pause;
            pause.mOwnerId = owner;
            pause.mbOn = 1;
            Post(SoundMessages::kPauseChannel, pause);
        }
        Stop(owner);
        Step(10);
        float trigger = -1.0f;
        channel->GetInstance()->getParameterValue("Stop Trigger", &trigger);
        EXPECT_EQ(trigger == 1.0f, c.mEvent == kSustained && !c.mbPaused);
        const float after = Render(40).mLeft;
        if (c.mbTail) {
            EXPECT_GT(after, 0.05f) << "the tail plays on";
        } else {
            EXPECT_LT(after, 1e-3f) << "silent at once";
        }
        int steps = 0;
        ASSERT_TRUE(StepUntilFinished(owner, 200, &steps));
        if (c.mbTail) {
            EXPECT_GE(steps, 20) << "the tail (0.3 s to 1 s of the file) lasted";
        } else {
            EXPECT_LE(steps, 3);
        }
        const auto finished = ReportsFor(SoundMessages::kChannelFinished, owner);
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].mbFlag, 0) << "event channels never set the end flag";
        EXPECT_EQ(Channel(owner), nullptr);
    }
}

TEST_F(EventChannelTest, ASnapshotFollowsTheVolumeThroughItsIntensity) {
    SoundMessages::StartEventChannel message =
        Message(1, kQuiet, SoundMessages::StartEventChannel::kSnapshot);
    message.mParams.mVolume = 0.25f;
    Post(SoundMessages::kStartEventChannel, message);
    Deliver();
    auto* snapshot = static_cast<AudioThread::EventChannel*>(Channel(1));
    ASSERT_EQ(snapshot->GetKind(), AudioThread::Channel::kKindSnapshot);
    ASSERT_EQ(snapshot->GetState(), AudioThread::Channel::kPlaying);
    float intensity = -1.0f;
    ASSERT_EQ(snapshot->GetInstance()->getParameterValue("Intensity", &intensity), SoundCore::Result::Ok);
    EXPECT_FLOAT_EQ(intensity, 25.0f);
    SoundMessages::SetChannelProperty volume;
    volume.mOwnerId = 1;
    volume.mCode = SoundMessages::SetChannelProperty::kVolume;
    volume.mValue = 0.5f;
    Post(SoundMessages::kSetChannelProperty, volume);
    Deliver();
    snapshot->GetInstance()->getParameterValue("Intensity", &intensity);
    EXPECT_FLOAT_EQ(intensity, 50.0f);
    // Pause does not reach a snapshot.
    snapshot->SetPaused(true);
    bool paused = true;
    snapshot->GetInstance()->getPaused(&paused);
    EXPECT_FALSE(paused);
    EXPECT_TRUE(snapshot->IsLooping());
    EXPECT_FALSE(snapshot->CanSeek());
}

TEST_F(EventChannelTest, AParameterSetBeforeTheInstanceExistsIsAppliedAtItsStart) {
    Post(SoundMessages::kStartEventChannel, Message(1, kParams));
    SoundMessages::SetChannelParameter parameter;
    parameter.mOwnerId = 1;
    parameter.mName = Symbol("wind"); // names match by Symbol, whatever their case
    parameter.mValue = 7.0f;
    Post(SoundMessages::kSetChannelParameter, parameter);
    Deliver();
    auto* channel = static_cast<AudioThread::EventChannel*>(Channel(1));
    ASSERT_NE(channel->GetInstance(), nullptr);
    float value = 0.0f;
    ASSERT_EQ(channel->GetInstance()->getParameterValue("Wind", &value), SoundCore::Result::Ok);
    EXPECT_FLOAT_EQ(value, 7.0f);
}

TEST_F(EventChannelTest, IgnorePlayerOriginCountsByItsType) {
    for (size_t i = 0; i < std::size(kPropertyCases); ++i) {
        SCOPED_TRACE(kPropertyCases[i].mpValue);
        Ptr<AudioThread::Channel> channel(new AudioThread::EventChannel(
            &Audio(), Audio().AllocateChannelId(), Params(-1), Key(kPropertyFirst + static_cast<int>(i))));
        ASSERT_FALSE(channel->HasFailed());
        EXPECT_EQ(channel->IgnoresPlayerOrigin(), kPropertyCases[i].mbIgnores);
    }
    Ptr<AudioThread::Channel> none(new AudioThread::EventChannel(&Audio(), 0, Params(-1), Key(kTone)));
    EXPECT_FALSE(none->IgnoresPlayerOrigin());
    Ptr<AudioThread::Channel> unknown(
        new AudioThread::EventChannel(&Audio(), 0, Params(-1), Symbol("nothing")));
    EXPECT_TRUE(unknown->HasFailed());
}

TEST_F(EventChannelTest, AVoiceLinePlaysFromTheAudioTableOrFromAVoiceFile) {
    SoundWaveMaps waveMaps;
    auto waveMap = std::make_shared<SoundBankWaveMap>();
    SoundBankWaveMapEntry entry;
    entry.fLengthSeconds = 0.75f;
    entry.strFileName = "42.wav";
    waveMap->mWaveMap[Symbol("42.wav")] = entry;
    waveMaps.Insert(Symbol("Speaker"), Symbol("VO.bank"), waveMap);
    Audio().SetWaveMaps(&waveMaps);
    struct Case {
        const char* mpWhat;
        bool mbTable;
        float mLength;
    };
    const Case cases[] = {{"audio table", true, 0.75f}, {"voice file", false, 0.5f}};
    int32_t owner = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        ++owner;
        SoundMessages::StartEventChannel message =
            Message(owner, kLine, SoundMessages::StartEventChannel::kDialog);
        message.mParams.mbNotifyStart = 1;
        if (c.mbTable) {
            message.mOwnerKey = Symbol("Speaker");
            message.mWaveKey = Symbol("42.wav");
            message.mWaveLength = 0.75f;
        } else {
            message.mVoiceFile = Symbol("line.wav");
            message.mVoiceLocation = Symbol(kLocation);
        }
        Post(SoundMessages::kStartEventChannel, message);
        Deliver();
        auto* line = static_cast<AudioThread::EventDialogChannel*>(Channel(owner));
        ASSERT_EQ(line->GetKind(), AudioThread::Channel::kKindDialog);
        EXPECT_EQ(line->IsFileKeyed(), !c.mbTable);
        ASSERT_TRUE(StepUntil([&] { return line->GetState() == AudioThread::Channel::kPlaying; }));
        Step(20);
        // The line's sound is read by the layer's own file thread: on a busy machine its first
        // samples may come a few slices late. Each slice goes round the loop before it renders:
        // the event asks for its programmer sound in a render and gets it in the next update.
        float heard = 0.0f;
        uint32_t rendered = 0;
        for (int slice = 0; slice < 20 && heard <= 0.05f; ++slice) {
            heard = Step(10).mLeft;
            rendered += 10;
            if (heard <= 0.05f) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        EXPECT_GT(heard, 0.05f) << "the line is heard";
        if (rendered < 100) {
            Render(100 - rendered);
        }
        EXPECT_FLOAT_EQ(line->GetLength(), c.mLength);
        // The time question answers the programmer sound's position.
        float time = -1.0f;
        std::atomic<bool> answered{false};
        std::thread asker([&] {
            SoundMessages::ChannelOwner question;
            question.mOwnerId = owner;
            SoundRequest::Ask(Audio().GetRequestQueue(), Audio().GetWakeEvent(),
                              SoundMessages::kGetChannelTime, &question, sizeof(question), &time);
            answered.store(true);
        });
        while (!answered.load()) {
            Audio().Tick();
        }
        asker.join();
        EXPECT_GT(time, 0.05f);
        EXPECT_LT(time, c.mLength);
        int steps = 0;
        ASSERT_TRUE(StepUntilFinished(owner, 200, &steps)) << "the line ends with its sound";
        ASSERT_EQ(ReportsFor(SoundMessages::kChannelStarted, owner).size(), 1u);
        EXPECT_EQ(ReportsFor(SoundMessages::kChannelStarted, owner)[0].mbFlag, 1);
    }
    Audio().SetWaveMaps(nullptr);
}

// A voice file that opens while the loop goes round without rendering: the event starts in such
// a round, and the line's sound must still be handed to its programmer instrument and heard.
TEST_F(EventChannelTest, AVoiceFileThatOpensInRoundsWithoutARenderIsStillHeard) {
    const int32_t owner = 1;
    SoundMessages::StartEventChannel message =
        Message(owner, kLine, SoundMessages::StartEventChannel::kDialog);
    message.mVoiceFile = Symbol("line.wav");
    message.mVoiceLocation = Symbol(kLocation);
    Post(SoundMessages::kStartEventChannel, message);
    Deliver();
    auto* line = static_cast<AudioThread::EventDialogChannel*>(Channel(owner));
    ASSERT_NE(line, nullptr);
    // Rounds only, no render and no clock time, until the line plays.
    for (int round = 0; round < 2000 && line->GetState() != AudioThread::Channel::kPlaying; ++round) {
        Audio().GetWakeEvent()->Set();
        Audio().RunOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(line->GetState(), AudioThread::Channel::kPlaying);
    // A few more rounds without a render before the audio goes.
    for (int round = 0; round < 5; ++round) {
        Audio().GetWakeEvent()->Set();
        Audio().RunOnce();
    }
    float heard = 0.0f;
    for (int slice = 0; slice < 10 && heard <= 0.05f; ++slice) {
        heard = Step(10).mLeft;
    }
    EXPECT_GT(heard, 0.05f) << "the line is heard";
    EXPECT_FLOAT_EQ(line->GetLength(), 0.5f);
}

TEST_F(EventChannelTest, AVoiceLineNamingNeitherAWaveNorAFileFailsAtOnce) {
    struct Case {
        const char* mpWhat;
        Symbol mVoiceFile;
        Symbol mWaveKey;
    };
    const Case cases[] = {
        {"nothing named", Symbol(), Symbol()},
        {"a file without location", Symbol("line.wav"), Symbol()},
        {"a wave no map knows", Symbol(), Symbol("7.wav")},
    };
    int32_t owner = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        ++owner;
        SoundMessages::StartEventChannel message =
            Message(owner, kLine, SoundMessages::StartEventChannel::kDialog);
        message.mParams.mbNotifyStart = 1;
        message.mVoiceFile = c.mVoiceFile;
        message.mWaveKey = c.mWaveKey;
        Post(SoundMessages::kStartEventChannel, message);
        Deliver();
        Step(10);
        const auto started = ReportsFor(SoundMessages::kChannelStarted, owner);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].mbFlag, 0) << "a failed start";
        EXPECT_EQ(ReportsFor(SoundMessages::kChannelFinished, owner).size(), 1u);
    }
}

// A bank unloaded while channels of its events wait to start: once the name maps no longer know
// the events, the channels are marked failed and end (with a failed start where they were still
// preparing) instead of trying the unloaded event again every tick or, for a voice line, once
// its file opened. A channel of an event still known plays on.
TEST_F(EventChannelTest, ChannelsWaitingForAnEventWhoseBankWentEndFailed) {
    mLocation.Add("Extra.bank",
                  Bank("",
                       Event(kExtraEvent, "event:/Extra", "\"instruments\": [{\"file\": \"tone.wav\"}]") +
                           ", " +
                           Event(kExtraLine, "event:/ExtraLine", "\"programmer\": {\"name\": \"line\"}"),
                       Event(kExtraSnapshot, "snapshot:/Extra", "")));
    SoundMessages::BankForOwner bank;
    bank.mBank = Symbol("Extra.bank");
    bank.mLocation = Symbol(kLocation);
    bank.mOwner = Symbol("scene");
    Post(SoundMessages::kLoadBank, bank);
    for (int round = 0; round < 3; ++round) { // the message, the bank, the name maps
        Deliver();
    }
    ASSERT_NE(Audio().GetGuidMaps().FindEventGuid(Key(kExtraEvent)), nullptr);

    // The unload is handed over; the bank goes in the next round, before the channels' walk.
    Post(SoundMessages::kUnloadBank, bank);
    Deliver();
    mGated.Add("held.wav", MakeWav(24000));
    mGated.SetGate(&mGate);
    mGate.store(false); // the voice file stays opening
    struct Case {
        const char* mpWhat;
        int mEvent;
        int32_t mType;
        bool mbFails;
    };
    const Case cases[] = {
        {"event of the master bank", kTone, SoundMessages::StartEventChannel::kEvent, false},
        {"event of the unloaded bank", kExtraEvent, SoundMessages::StartEventChannel::kEvent, true},
        {"snapshot of the unloaded bank", kExtraSnapshot, SoundMessages::StartEventChannel::kSnapshot, true},
        {"voice line of the unloaded bank", kExtraLine, SoundMessages::StartEventChannel::kDialog, true},
    };
    int32_t owner = 0;
    for (const Case& c : cases) {
        SoundMessages::StartEventChannel message = Message(++owner, c.mEvent, c.mType);
        message.mParams.mbNotifyStart = 1;
        if (c.mType == SoundMessages::StartEventChannel::kDialog) {
            message.mVoiceFile = Symbol("held.wav");
            message.mVoiceLocation = Symbol("<EventChannelTestGated>/");
        }
        ASSERT_GE(Audio().CreateEventChannel(message), 0) << c.mpWhat;
        ASSERT_FALSE(Channel(owner)->HasFailed()) << c.mpWhat;
    }
    Deliver(); // the bank goes; the unloaded event cannot start, the line's file still opens
    ASSERT_NE(Channel(2), nullptr);
    EXPECT_EQ(Channel(2)->GetState(), AudioThread::Channel::kPreparing) << "its start failed; it tries again";
    Deliver(); // the maps are rebuilt and the channels marked
    ASSERT_EQ(Audio().GetGuidMaps().FindEventGuid(Key(kExtraEvent)), nullptr);
    mGate.store(true);
    owner = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        ++owner;
        if (!c.mbFails) {
            ASSERT_NE(Channel(owner), nullptr);
            EXPECT_FALSE(Channel(owner)->HasFailed());
            EXPECT_EQ(Channel(owner)->GetState(), AudioThread::Channel::kPlaying);
            continue;
        }
        int steps = 0;
        EXPECT_TRUE(StepUntilFinished(owner, 50, &steps)) << "ends instead of retrying its start";
        for (const SoundMessages::ChannelReport& started :
             ReportsFor(SoundMessages::kChannelStarted, owner)) {
            EXPECT_EQ(started.mbFlag, 0) << "never reported started";
        }
    }
}

} // namespace channel_test
