// The audio thread's work, run in the test thread over the offline render: how it comes up
// (event-system mode with both master banks, low-level mode without the strings bank and with
// nothing left loaded, a failed start that reports {1, 0, 0} and leaves no layer behind), the
// tick's wake-up (both queues taken when woken, nothing otherwise), the master mute and the mixer
// suspension heard in the render on the master bus, and questions asked from another thread; then the thread
// itself, started, asked, stopped and cycled.
#include "Sound/AudioThread.h"

#include "SoundTestLocation.h"

#include "AudioOutput.h"
#include "Core/Memory/EngineHeap.h"
#include "Core/Thread/Thread.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Sound/Buses.h"
#include "Sound/SoundHooks.h"
#include "Sound/SoundMessages.h"
#include "Sound/SoundRequest.h"

#include "Core/Diagnostics/LoadRefusal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

namespace audio_thread_test {

using SoundSystemInternal::AudioThread;
using namespace sound_test;

constexpr const char* kLocation = "<AudioThreadTest>/";
constexpr const char* kToneEventId = "{3f1c0a52-0000-4000-8000-0000000000a1}";

// The start-up report in a report buffer, if one was published.
std::optional<SoundMessages::StartupReport> TakeStartupReport(SoundMessageQueue& reports) {
    const SoundMessageBuffer* buffer = reports.Take();
    if (buffer == nullptr) {
        return std::nullopt;
    }
    const uint8_t* cursor = nullptr;
    uint64_t type = 0;
    uint64_t size = 0;
    while (buffer->NextMessage(cursor, type, size)) {
        if (type == SoundMessages::kStartupReport && size == sizeof(SoundMessages::StartupReport)) {
            SoundMessages::StartupReport report;
            std::memcpy(&report, cursor, sizeof(report));
            return report;
        }
    }
    return std::nullopt;
}

int32_t BankCount(AudioThread& audio) {
    int32_t count = -1;
    if (audio.GetStudioSystem() != nullptr) {
        audio.GetStudioSystem()->getBankCount(&count);
    }
    return count;
}

// An output whose device never opens: the layer's initialisation fails.
class RefusingOutput final : public AudioOutput {
public:
    bool Open(int32_t, uint32_t, uint32_t, uint32_t, PullFunction, void*) override { return false; }
    void Start() override {}
    void Close() override {}
    bool IsLost() const override { return false; }
    int32_t GetDriverCount() const override { return 1; }
    static std::unique_ptr<AudioOutput> Make() { return std::make_unique<RefusingOutput>(); }
};

class AudioThreadTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Thread::InitializeRegistry(); }
    void SetUp() override {
        mLocation.Add("tone.wav", MakeWav(24000)); // 0.5 s
        mLocation.Add(AudioThread::kMasterBankName,
                      Bank(FiveBuses(), EventJson(kToneEventId, "event:/Tone",
                                                  "{\"file\": \"tone.wav\", \"start\": 0.25}")));
        mLocation.Add(AudioThread::kMasterStringsBankName, Bank("", ""));
    }
    void TearDown() override { AudioOutput::SetFactory(nullptr); }

    // Posts a switch request and lets one tick take it.
    void Request(AudioThread& audio, uint64_t type, bool on) {
        SoundMessages::Switch value;
        value.mbOn = on ? 1 : 0;
        audio.GetRequestQueue().Post(type, &value, sizeof(value));
        ASSERT_TRUE(audio.GetRequestQueue().Flush());
        audio.GetWakeEvent()->Set();
        audio.Tick();
    }

    MemoryLocation mLocation{kLocation};
    SoundMessageQueue mReports{81920, false, SoundMessageQueue::Overflow::kGrow};
};

TEST_F(AudioThreadTest, StartupReportsTheModeTheMasterBanksAllow) {
    struct Case {
        const char* mpName;
        bool mbLocations;   // both bank locations are handed over
        bool mbStrings;     // "Master Bank.strings.bank" exists
        bool mbMasterValid; // "Master Bank.bank" is a readable description
        uint8_t mExpectedMode;
        int32_t mExpectedBanks;
        const char* mpMessage; // what the error output says, once; null: nothing
    };
    const std::string damaged = "{\"format\": \"engine-sound-bank\"";
    // A damaged bank is named with the reason; a missing one is only missing.
    const std::string damagedMessage =
        "Master Bank.bank: the description is not JSON (at byte " + std::to_string(damaged.size()) + ")\n";
    const Case cases[] = {
        {"both banks", true, true, true, 1, 2, nullptr},
        {"strings bank missing", true, false, true, 0, 0, nullptr},
        {"master bank damaged", true, true, false, 0, 0, damagedMessage.c_str()},
        {"no locations", false, true, true, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        SetUp();
        if (!c.mbStrings) {
            mLocation.Remove(AudioThread::kMasterStringsBankName);
        }
        if (!c.mbMasterValid) {
            mLocation.Add(AudioThread::kMasterBankName, damaged);
        }
        const Symbol location = c.mbLocations ? Symbol(kLocation) : Symbol();
        AudioThread audio(&mReports);
        ForgetReportedLoadRefusals();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(audio.Begin(location, location));
        if (!c.mbStrings || !c.mbMasterValid) {
            EXPECT_FALSE(audio.LoadMasterBanks(location, location))
                << "a second try, which says nothing more";
        }
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors, c.mpMessage != nullptr ? c.mpMessage : "");
        const std::optional<SoundMessages::StartupReport> report = TakeStartupReport(mReports);
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->mbFailed, 0);
        EXPECT_EQ(report->mbBusesFromResource, 0);
        EXPECT_EQ(report->mbEventSystemMode, c.mExpectedMode);
        EXPECT_EQ(audio.IsEventSystemMode(), c.mExpectedMode != 0);
        EXPECT_EQ(BankCount(audio), c.mExpectedBanks) << "no master bank is left loaded alone";
        EXPECT_EQ(audio.GetGuidMaps().GetBuses().size(), c.mExpectedMode ? 5u : 0u);
        audio.End();
        EXPECT_EQ(audio.GetStudioSystem(), nullptr);
    }
}

TEST_F(AudioThreadTest, AFailedStartReportsOneZeroZeroAndLeavesNoLayerBehind) {
    AudioOutput::SetFactory(&RefusingOutput::Make);
    AudioThread audio(&mReports);
    EXPECT_FALSE(audio.Begin(Symbol(kLocation), Symbol(kLocation)));
    const std::optional<SoundMessages::StartupReport> report = TakeStartupReport(mReports);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->mbFailed, 1);
    EXPECT_EQ(report->mbBusesFromResource, 0);
    EXPECT_EQ(report->mbEventSystemMode, 0) << "the banks were never loaded";
    EXPECT_EQ(audio.GetStudioSystem(), nullptr);
    EXPECT_EQ(audio.GetCoreSystem(), nullptr);
    // The pool went back: it can be installed again.
    EXPECT_TRUE(InstallMemoryPool());
    RemoveMemoryPool();
}

TEST_F(AudioThreadTest, ATickTakesBothQueuesOnlyWhenWoken) {
    AudioThread audio(&mReports);
    ASSERT_TRUE(audio.Begin(Symbol(kLocation), Symbol(kLocation)));
    ASSERT_TRUE(TakeStartupReport(mReports).has_value());
    const uint64_t before = audio.GetMainThreadHeartbeat();
    audio.GetCommandQueue().PostEmpty(SoundMessages::kFrameStart);
    ASSERT_TRUE(audio.GetCommandQueue().Flush());
    Request(audio, SoundMessages::kSetMasterMute, true);
    EXPECT_TRUE(audio.IsMasterMuted());
    EXPECT_GE(audio.GetMainThreadHeartbeat(), before);
    EXPECT_TRUE(audio.GetCommandQueue().IsDrained());
    EXPECT_TRUE(audio.GetRequestQueue().IsDrained());
    // Without a wake-up the tick waits its 20 ms and handles nothing.
    audio.GetCommandQueue().PostEmpty(SoundMessages::kFrameStart);
    ASSERT_TRUE(audio.GetCommandQueue().Flush());
    audio.Tick();
    EXPECT_FALSE(audio.GetCommandQueue().IsDrained());
    audio.GetWakeEvent()->Set();
    audio.Tick();
    EXPECT_TRUE(audio.GetCommandQueue().IsDrained());
    audio.End();
}

// Peak of the render of frames after playing the tone on the master group.
float RenderPeak(AudioThread& audio, uint32_t frames) {
    std::vector<float> out(frames * 2, 0.0f);
    audio.GetCoreSystem()->render(out.data(), frames);
    float peak = 0.0f;
    for (float v : out) {
        peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

TEST_F(AudioThreadTest, MasterMuteAndMixerSuspensionAreHeard) {
    AudioThread audio(&mReports);
    ASSERT_TRUE(audio.Begin(Symbol(kLocation), Symbol(kLocation)));
    SoundCore::System* core = audio.GetCoreSystem();
    SoundCore::Sound* sound = nullptr;
    ASSERT_EQ(core->createSound(SoundName(kLocation, "tone.wav").c_str(), SoundCore::kModeLoopNormal, &sound),
              SoundCore::Result::Ok);
    // The tone plays on the master bus, which the switches act on.
    AudioThread::Bus* master = audio.GetWellKnownBus(SoundMessages::kBusMaster);
    ASSERT_NE(master, nullptr);
    ASSERT_NE(master->GetChannelGroup(), nullptr);
    SoundCore::Channel channel;
    ASSERT_EQ(core->playSound(sound, master->GetChannelGroup(), false, &channel), SoundCore::Result::Ok);
    EXPECT_GT(RenderPeak(audio, 2048), 0.1f);
    struct Step {
        uint64_t mType;
        bool mbOn;
        bool mbHeard;
    };
    const Step steps[] = {
        {SoundMessages::kSetMasterMute, true, false},
        {SoundMessages::kSetMasterMute, false, true},
        {SoundMessages::kSetMixerSuspended, true, false},
        {SoundMessages::kSetMixerSuspended, false, true},
    };
    for (const Step& step : steps) {
        Request(audio, step.mType, step.mbOn);
        // One block for the change to ramp, then the level.
        RenderPeak(audio, 1024);
        EXPECT_EQ(RenderPeak(audio, 2048) > 0.1f, step.mbHeard) << step.mType << " " << step.mbOn;
    }
    EXPECT_FALSE(audio.IsMixerSuspended());
    sound->release();
    audio.End();
}

TEST_F(AudioThreadTest, TheListenerMessageSetsThePlayerOriginSoundsAreReprojectedAround) {
    AudioThread audio(&mReports);
    ASSERT_TRUE(audio.Begin(Symbol(), Symbol()));
    struct Case {
        const char* mpWhat;
        bool mbEnabled;
        bool mbIgnore;
        Vector3 mSource;
        Vector3 mHeard;
    };
    // The listener at (1, 0, 0), the player origin at (1, 0, 12).
    const Case cases[] = {
        {"origin disabled", false, false, Vector3(1, 0, 2), Vector3(1, 0, 2)},
        {"ignored", true, true, Vector3(1, 0, 2), Vector3(1, 0, 2)},
        {"10 from the origin, 2 from the listener", true, false, Vector3(1, 0, 2), Vector3(1, 0, 10)},
        {"sideways", true, false, Vector3(1, 3, 12),
         Vector3(1, 3 * 3 / std::sqrt(153.0f), 12 * 3 / std::sqrt(153.0f))},
        {"at the listener", true, false, Vector3(1, 0, 0), Vector3(1, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        SoundMessages::SetListener listener;
        listener.mPosition[0] = 1.0f;
        listener.mbPlayerOriginEnabled = c.mbEnabled ? 1 : 0;
        listener.mPlayerOrigin[0] = 1.0f;
        listener.mPlayerOrigin[2] = 12.0f;
        audio.GetCommandQueue().Post(SoundMessages::kSetListener, &listener, sizeof(listener));
        ASSERT_TRUE(audio.GetCommandQueue().Flush());
        audio.GetWakeEvent()->Set();
        audio.Tick();
        EXPECT_EQ(audio.GetListenerPosition(), Vector3(1, 0, 0));
        const Vector3 heard = audio.ReprojectToPlayerOrigin(c.mSource, c.mbIgnore);
        EXPECT_NEAR(heard.x, c.mHeard.x, 1e-5f);
        EXPECT_NEAR(heard.y, c.mHeard.y, 1e-5f);
        EXPECT_NEAR(heard.z, c.mHeard.z, 1e-5f);
    }
    audio.End();
}

// An idle round (woken, nothing queued, no sounds) takes nothing from the engine heap and leaves
// the layer's pool as it was, in both modes.
TEST_F(AudioThreadTest, AnIdleTickAllocatesNothing) {
    for (const bool banks : {false, true}) {
        SCOPED_TRACE(banks ? "event-system mode" : "low-level mode");
        AudioThread audio(&mReports);
        const Symbol location = banks ? Symbol(kLocation) : Symbol();
        ASSERT_TRUE(audio.Begin(location, location));
        ASSERT_EQ(audio.IsEventSystemMode(), banks);
        for (int i = 0; i < 3; ++i) { // the first rounds settle the layer
            audio.GetWakeEvent()->Set();
            audio.RunOnce();
        }
        uint64_t poolBefore = 0;
        uint64_t highest = 0;
        SoundCore::MemoryGetStats(&poolBefore, &highest);
        // The heap's measurement counts every block handed out, also one given back at once.
        EngineHeap::BeginPeakMeasure();
        for (int i = 0; i < 50; ++i) {
            audio.GetWakeEvent()->Set();
            audio.RunOnce();
        }
        EXPECT_EQ(EngineHeap::EndPeakMeasure(), 0);
        uint64_t poolAfter = 0;
        SoundCore::MemoryGetStats(&poolAfter, &highest);
        EXPECT_EQ(poolAfter, poolBefore);
        audio.End();
        TakeStartupReport(mReports);
    }
}

// Questions come from another thread and wait for the audio thread, which here is the test
// thread ticking until they are answered.
TEST_F(AudioThreadTest, EventQuestionsAreAnsweredFromTheNameMaps) {
    AudioThread audio(&mReports);
    ASSERT_TRUE(audio.Begin(Symbol(kLocation), Symbol(kLocation)));
    const Symbol key = SoundGuidMaps::KeyOf([] {
        SoundEvents::Guid guid;
        SoundEvents::ParseGuid(kToneEventId, &guid);
        return guid;
    }());
    struct Answers {
        Symbol mFound;
        Symbol mMissing;
        float mLength = -1.0f;
        float mUnknownLength = -1.0f;
    } answers;
    std::atomic<bool> done{false};
    std::thread asker([&] {
        SoundMessages::EventQuestion question;
        question.mKey = Symbol("/Tone");
        SoundRequest::Ask(audio.GetRequestQueue(), audio.GetWakeEvent(), SoundMessages::kFindEventGuid,
                          &question, sizeof(question), &answers.mFound);
        question.mKey = Symbol("/Nothing");
        SoundRequest::Ask(audio.GetRequestQueue(), audio.GetWakeEvent(), SoundMessages::kFindEventGuid,
                          &question, sizeof(question), &answers.mMissing);
        question.mKey = key;
        SoundRequest::Ask(audio.GetRequestQueue(), audio.GetWakeEvent(), SoundMessages::kGetEventLength,
                          &question, sizeof(question), &answers.mLength);
        question.mKey = Symbol("unknown");
        SoundRequest::Ask(audio.GetRequestQueue(), audio.GetWakeEvent(), SoundMessages::kGetEventLength,
                          &question, sizeof(question), &answers.mUnknownLength);
        done.store(true);
    });
    while (!done.load()) {
        audio.Tick();
    }
    asker.join();
    EXPECT_EQ(answers.mFound, key);
    EXPECT_TRUE(answers.mMissing.IsEmpty());
    EXPECT_FLOAT_EQ(answers.mLength, 0.75f) << "the tone starts at 0.25 s and lasts 0.5 s";
    EXPECT_EQ(answers.mUnknownLength, 0.0f);
    audio.End();
}

} // namespace audio_thread_test

namespace audio_thread_test {

// The thread itself: started with the master banks found through the master location, asked
// from this thread, stopped; a thread that cannot be made; many cycles leave nothing behind.
class AudioThreadRunning : public AudioThreadTest {
protected:
    void SetUp() override {
        AudioThreadTest::SetUp();
        ResourceCreateMasterLocation()->AddChild(Symbol("AudioThreadRunning"), 1,
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
    }
    void TearDown() override {
        ResourceGetMasterLocation()->RemoveChild(Symbol("AudioThreadRunning"),
                                                 Ptr<ResourceLogicalLocation>(&mLocation));
        AudioThread::SetThreadCreatorForTests(nullptr);
        AudioThreadTest::TearDown();
    }
    // Waits (at most 5 s) for the start-up report.
    std::optional<SoundMessages::StartupReport> WaitForReport() {
        for (int i = 0; i < 2500; ++i) {
            if (std::optional<SoundMessages::StartupReport> report = TakeStartupReport(mReports)) {
                return report;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::nullopt;
    }
};

size_t LiveThreadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

TEST_F(AudioThreadRunning, StartsFindsTheMasterBanksAnswersAndStopsPromptly) {
    AudioThread audio(&mReports);
    ASSERT_TRUE(audio.StartThread());
    const std::optional<SoundMessages::StartupReport> report = WaitForReport();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->mbFailed, 0);
    EXPECT_EQ(report->mbEventSystemMode, 1);
    Symbol key;
    SoundMessages::EventQuestion question;
    question.mKey = Symbol("/Tone");
    ASSERT_TRUE(SoundRequest::Ask(audio.GetRequestQueue(), audio.GetWakeEvent(),
                                  SoundMessages::kFindEventGuid, &question, sizeof(question), &key));
    EXPECT_EQ(key, SoundGuidMaps::KeyOf([] {
                  SoundEvents::Guid guid;
                  SoundEvents::ParseGuid(kToneEventId, &guid);
                  return guid;
              }()));
    // Idle ticks wait 20 ms each; a stop ends the loop after the tick in progress. The bound
    // here is loose (a loaded machine may not run the thread for a while): it shows the stop
    // does not hang, not how fast it is.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto before = std::chrono::steady_clock::now();
    audio.StopThread();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_TRUE(audio.HasThreadEnded());
    EXPECT_FALSE(audio.IsThreadStarted());
    EXPECT_EQ(audio.GetStudioSystem(), nullptr);
}

// The parameters the thread was made with, copied by the creator below.
std::optional<ThreadCreateParams> gAudioThreadParams;

Thread* RecordingCreator(const ThreadCreateParams& params) {
    gAudioThreadParams = params;
    return Thread::Create(params);
}

// The thread is made as the engine's thread table says: its name, the audio role (so that
// the thread's queries tell it from other engine threads), its stack and scratch sizes and the
// hints kept with it (level 1, processor 2).
TEST_F(AudioThreadRunning, TheThreadIsMadeWithTheAudioThreadsParameters) {
    gAudioThreadParams.reset();
    AudioThread::SetThreadCreatorForTests(&RecordingCreator);
    AudioThread audio(&mReports);
    ASSERT_TRUE(audio.StartThread());
    ASSERT_TRUE(WaitForReport().has_value());
    audio.StopThread();
    ASSERT_TRUE(gAudioThreadParams.has_value());
    const ThreadCreateParams& params = *gAudioThreadParams;
    EXPECT_STREQ("Audio Thread", params.mName.c_str());
    EXPECT_EQ(eThreadRole_Audio, params.mRole);
    EXPECT_EQ(0, params.mFlags);
    EXPECT_EQ(0x20000, params.mStackSize);
    EXPECT_EQ(0x2000, params.mScratchSize);
    EXPECT_EQ(1, params.mLevelHint);
    EXPECT_EQ(2, params.mProcessorHint);
    gAudioThreadParams.reset();
}

TEST_F(AudioThreadRunning, AThreadThatCannotBeMadeStartsNothing) {
    AudioThread::SetThreadCreatorForTests([](const ThreadCreateParams&) -> Thread* { return nullptr; });
    AudioThread audio(&mReports);
    EXPECT_FALSE(audio.StartThread());
    EXPECT_FALSE(audio.IsThreadStarted());
    EXPECT_FALSE(TakeStartupReport(mReports).has_value());
    audio.StopThread(); // nothing to stop
}

TEST_F(AudioThreadRunning, AHundredCyclesLeaveNoThreadNorPool) {
    const size_t threads = LiveThreadCount();
    for (int i = 0; i < 100; ++i) {
        AudioThread audio(&mReports);
        ASSERT_TRUE(audio.StartThread());
        ASSERT_TRUE(WaitForReport().has_value()) << "cycle " << i;
        audio.StopThread();
    }
    EXPECT_EQ(LiveThreadCount(), threads);
    EXPECT_TRUE(InstallMemoryPool()) << "every cycle gave the pool back";
    RemoveMemoryPool();
}

} // namespace audio_thread_test
