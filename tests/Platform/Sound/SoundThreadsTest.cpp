// Two threads call the sound layer at once (the audio thread's calls and the main thread's
// fire-and-forget event and format query) while an output pulls the mix on its own thread;
// meant for the thread sanitizer as much as for the results.
#include "AudioOutput_Null.h"
#include "SoundEvents.h"
#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace sound_threads_test {

using namespace sound_test;
using SoundCore::Result;

std::unique_ptr<AudioOutput> MakeRealPaceNullOutput() {
    return std::make_unique<AudioOutput_Null>(&PlatformGetClock());
}

TEST(SoundThreads, AudioAndMainThreadCallWhileTheOutputPulls) {
    AudioOutput::SetFactory(&MakeRealPaceNullOutput);
    MemoryFiles files;
    files.Add("tone.wav", MakeWavFloat(48000, 1, Sine(1000.0, 48000, 4800)));
    const std::string bank = R"({"format": "engine-sound-bank", "version": 1,
        "buses": [{"id": "{00000001-0000-0000-0000-000000000000}", "path": "bus:/"}],
        "events": [{"id": "{0000000a-0000-0000-0000-00000000000a}", "path": "event:/Blip",
                    "instruments": [{"file": "tone.wav"}]}]})";
    files.Add("bank", std::vector<uint8_t>(bank.begin(), bank.end()));
    SoundEvents::System* system = nullptr;
    ASSERT_EQ(SoundEvents::System::create(&system), Result::Ok);
    SoundCore::System* core = nullptr;
    system->getCoreSystem(&core);
    const SoundCore::FileHooks hooks = files.Hooks();
    core->setFileSystem(&hooks);
    ASSERT_EQ(system->initialize(64, 0, 0, 256), Result::Ok);
    SoundEvents::Bank* loaded = nullptr;
    ASSERT_EQ(system->loadBankFile("bank", 0, &loaded), Result::Ok);
    SoundCore::Sound* sound = nullptr;
    ASSERT_EQ(core->createSound("tone.wav", SoundCore::kModeLoopOff | SoundCore::kModeNonBlocking, &sound),
              Result::Ok);

    // A stream, read ahead by the file thread while the output pulls.
    SoundCore::Sound* stream = nullptr;
    ASSERT_EQ(core->createStream("tone.wav", SoundCore::kModeLoopNormal, &stream), Result::Ok);
    SoundCore::Channel streaming;
    ASSERT_EQ(core->playSound(stream, nullptr, false, &streaming), Result::Ok);

    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    // The main thread's share: fire-and-forget events and the format query.
    std::thread main([&] {
        while (!stop.load()) {
            SoundEvents::EventDescription* blip = nullptr;
            SoundEvents::EventInstance* instance = nullptr;
            if (system->getEvent("event:/Blip", &blip) == Result::Ok &&
                blip->createInstance(&instance) == Result::Ok) {
                started += instance->start() == Result::Ok;
                instance->release();
            }
            int32_t rate = 0;
            core->getSoftwareFormat(&rate, nullptr);
            EXPECT_EQ(rate, 48000);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The audio thread's share: updates, low-level channels, buses.
    for (int i = 0; i < 300; ++i) {
        system->update();
        SoundCore::Channel channel;
        if (core->playSound(sound, nullptr, false, &channel) == Result::Ok) {
            channel.setVolume(0.25f);
            channel.setPitch(1.5f);
            if (i % 3 == 0) {
                channel.stop();
            }
        }
        SoundEvents::Bus* master = nullptr;
        if (system->getBus("bus:/", &master) == Result::Ok) {
            master->setVolume(i % 2 == 0 ? 1.0f : 0.5f);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    stop.store(true);
    main.join();
    bool playing = false;
    streaming.isPlaying(&playing);
    EXPECT_TRUE(playing);
    streaming.setPosition(100, SoundCore::TimeUnit::Pcm);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    streaming.stop();
    EXPECT_GT(started.load(), 0);
    system->release();
    AudioOutput::SetFactory(nullptr);
}

// With no output device a system renders like one made without output: render reads its
// streams ahead in the caller's thread before each block, so what it renders does not hang on
// the file thread keeping up. Every frame rendered is the callback's, from the first block on,
// the position counts exactly the frames rendered (wrapping at the buffer's length), and the
// callback never runs on another thread.
TEST(SoundThreads, WithoutADeviceRenderReadsTheStreamsInItsOwnThread) {
    AudioOutput::SetFactory(nullptr);
    SoundCore::System* core = nullptr;
    ASSERT_EQ(SoundCore::System::create(&core), Result::Ok);
    ASSERT_EQ(core->init(8, 0, 256), Result::Ok);
    struct Counter {
        std::thread::id mRenderThread = std::this_thread::get_id();
        uint32_t mFrames = 0; // frames written so far
        std::atomic<int> mCallsElsewhere{0};
    } counter;
    // Frame n of the stream holds (n % 1000 + 1) / 1024 on both sides: never silence.
    const auto value = [](uint32_t frame) { return static_cast<float>(frame % 1000 + 1) / 1024.0f; };
    SoundCore::UserStreamInfo info;
    info.mChannels = 2;
    info.mFrequency = 48000;
    info.mFormat = SoundCore::SampleFormat::Float;
    info.mLength = 4800 * 8; // a tenth of a second
    info.mpUser = &counter;
    info.mRead = [](void* user, void* data, uint32_t bytes) {
        Counter* c = static_cast<Counter*>(user);
        if (std::this_thread::get_id() != c->mRenderThread) {
            ++c->mCallsElsewhere;
        }
        float* samples = static_cast<float*>(data);
        for (uint32_t i = 0; i < bytes / 8; ++i, ++c->mFrames) {
            samples[2 * i] = samples[2 * i + 1] = static_cast<float>(c->mFrames % 1000 + 1) / 1024.0f;
        }
        return Result::Ok;
    };
    SoundCore::Sound* sound = nullptr;
    ASSERT_EQ(core->createUserStream(&info, SoundCore::kModeLoopNormal, &sound), Result::Ok);
    SoundCore::Channel channel;
    ASSERT_EQ(core->playSound(sound, nullptr, false, &channel), Result::Ok);
    // Long enough for the file thread to have run many times, had it been reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(counter.mCallsElsewhere.load(), 0) << "the file thread read a stream that render pulls";
    std::vector<float> out(1000 * 2);
    uint32_t rendered = 0;
    for (int block = 0; block < 12; ++block) {
        ASSERT_EQ(core->render(out.data(), 1000), Result::Ok);
        for (uint32_t i = 0; i < 1000; ++i, ++rendered) {
            ASSERT_EQ(out[2 * i], value(rendered)) << "frame " << rendered;
            ASSERT_EQ(out[2 * i + 1], value(rendered)) << "frame " << rendered;
        }
        uint32_t position = 0;
        ASSERT_EQ(channel.getPosition(&position, SoundCore::TimeUnit::Pcm), Result::Ok);
        EXPECT_EQ(position, rendered % 4800) << "after " << rendered << " frames";
    }
    EXPECT_EQ(counter.mCallsElsewhere.load(), 0);
    EXPECT_EQ(sound->release(), Result::Ok);
    core->release();
}

// The file thread fills a user stream's feed with no lock held. A sound released while the
// thread is inside its read callback must stay usable until the thread is done with it, and
// release must not return before that callback does: the caller frees the callback's data
// next. The callback is held inside until the test lets it go.
TEST(SoundThreads, ReleasingAUserStreamWaitsForTheCallbackInProgress) {
    AudioOutput::SetFactory(&MakeRealPaceNullOutput);
    SoundCore::System* core = nullptr;
    ASSERT_EQ(SoundCore::System::create(&core), Result::Ok);
    ASSERT_EQ(core->init(8, 0, 256), Result::Ok);
    struct Gate {
        std::mutex mLock;
        std::condition_variable mChanged;
        bool mbHold = true;    // the next call waits inside until this is lowered
        bool mbInside = false; // a call is waiting inside
        std::atomic<bool> mbReleased{false};
        std::atomic<int> mCallsAfterRelease{0};
    } gate;
    SoundCore::UserStreamInfo info;
    info.mChannels = 2;
    info.mFrequency = 48000;
    info.mFormat = SoundCore::SampleFormat::Pcm16;
    info.mpUser = &gate;
    info.mRead = [](void* user, void* data, uint32_t count) {
        Gate* g = static_cast<Gate*>(user);
        if (g->mbReleased.load()) {
            ++g->mCallsAfterRelease;
        }
        std::memset(data, 0, count);
        std::unique_lock<std::mutex> lock(g->mLock);
        if (g->mbHold) {
            g->mbInside = true;
            g->mChanged.notify_all();
            // Bounded, so that a fault shows as a failure rather than a hang.
            g->mChanged.wait_for(lock, std::chrono::seconds(10), [&] { return !g->mbHold; });
            g->mbInside = false;
        }
        return Result::Ok;
    };
    SoundCore::Sound* sound = nullptr;
    ASSERT_EQ(core->createUserStream(&info, SoundCore::kModeLoopNormal, &sound), Result::Ok);
    SoundCore::Channel channel;
    ASSERT_EQ(core->playSound(sound, nullptr, false, &channel), Result::Ok);
    {
        std::unique_lock<std::mutex> lock(gate.mLock);
        ASSERT_TRUE(gate.mChanged.wait_for(lock, std::chrono::seconds(10), [&] { return gate.mbInside; }))
            << "the file thread never asked the stream for frames";
    }
    std::atomic<bool> returned{false};
    std::thread releaser([&] {
        EXPECT_EQ(sound->release(), Result::Ok);
        gate.mbReleased.store(true);
        returned.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned.load()) << "release returned while the read callback was still running";
    {
        std::lock_guard<std::mutex> lock(gate.mLock);
        gate.mbHold = false;
    }
    gate.mChanged.notify_all();
    releaser.join();
    EXPECT_TRUE(returned.load());
    // The file thread goes on servicing its other feeds; the released stream is never asked again.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(gate.mCallsAfterRelease.load(), 0);
    core->release();
    AudioOutput::SetFactory(nullptr);
}

} // namespace sound_threads_test
