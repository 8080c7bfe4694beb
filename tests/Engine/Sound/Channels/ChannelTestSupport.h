// What the channel tests share: an audio thread run in the test thread over the offline render
// and the stepped clock. A step handles what was posted (the thread is woken), ticks the
// channels, renders the step's audio and then moves the clock by the same time, so that the
// channels' time tracking sees the time the render played. Reports are read back by type.
#pragma once

#include "../SoundTestLocation.h"

#include "Core/Thread/Thread.h"
#include "PlatformClock.h"
#include "Sound/AudioThread.h"
#include "Sound/Channels/SoundChannel.h"
#include "Sound/SoundMessages.h"
#include "VirtualClock_Headless.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace channel_test {

using SoundSystemInternal::AudioThread;
using namespace sound_test;

// A square wave like MakeWav's, in sections of frames at an amplitude each, with an optional
// loop region (inclusive end, a 'smpl' chunk) and sync points (a 'cue ' chunk), laid out by hand
// from the WAV format.
struct WavSection {
    uint32_t mFrames;
    int16_t mAmplitude;
};
inline std::vector<uint8_t> MakeSectionWav(const std::vector<WavSection>& sections, int64_t loopStart = -1,
                                           int64_t loopEnd = -1,
                                           const std::vector<uint32_t>& syncPoints = {}) {
    uint32_t frames = 0;
    for (const WavSection& s : sections) {
        frames += s.mFrames;
    }
    std::vector<uint8_t> bytes;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    auto put16 = [&](uint16_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto tag = [&](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
    const uint32_t smplBytes = loopStart >= 0 ? 36 + 24 : 0;
    const uint32_t cueBytes = syncPoints.empty() ? 0 : 4 + 24 * static_cast<uint32_t>(syncPoints.size());
    tag("RIFF");
    put32(4 + 24 + 8 + frames * 2 + (smplBytes ? 8 + smplBytes : 0) + (cueBytes ? 8 + cueBytes : 0));
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(48000);
    put32(96000);
    put16(2);
    put16(16);
    tag("data");
    put32(frames * 2);
    uint32_t i = 0;
    for (const WavSection& s : sections) {
        for (uint32_t f = 0; f < s.mFrames; ++f, ++i) {
            put16(static_cast<uint16_t>((i / 24) % 2 ? s.mAmplitude : -s.mAmplitude));
        }
    }
    if (smplBytes != 0) {
        tag("smpl");
        put32(smplBytes);
        put32(0);                   // manufacturer
        put32(0);                   // product
        put32(1000000000u / 48000); // sample period, ns
        put32(60);                  // unity note
        put32(0);                   // pitch fraction
        put32(0);                   // SMPTE format
        put32(0);                   // SMPTE offset
        put32(1);                   // loops
        put32(0);                   // sampler data
        put32(0);                   // cue point id
        put32(0);                   // forward loop
        put32(static_cast<uint32_t>(loopStart));
        put32(static_cast<uint32_t>(loopEnd)); // inclusive
        put32(0);
        put32(0); // play count: for ever
    }
    if (cueBytes != 0) {
        tag("cue ");
        put32(cueBytes);
        put32(static_cast<uint32_t>(syncPoints.size()));
        for (uint32_t n = 0; n < syncPoints.size(); ++n) {
            put32(n + 1);
            put32(syncPoints[n]);
            tag("data");
            put32(0);
            put32(0);
            put32(syncPoints[n]);
        }
    }
    return bytes;
}

// Levels of one render: the peak and the RMS of each side.
struct Levels {
    float mPeak = 0.0f;
    float mLeft = 0.0f;
    float mRight = 0.0f;
};

class ChannelFixture : public testing::Test {
protected:
    static constexpr const char* kLocation = "<ChannelTest>/";
    static void SetUpTestSuite() { Thread::InitializeRegistry(); }
    void SetUp() override { PlatformSetClock(&mClock); }
    void TearDown() override {
        if (mpAudio != nullptr) {
            mpAudio->End();
            mpAudio.reset();
        }
        PlatformSetClock(nullptr);
    }

    // Starts the thread's work in event-system mode (the location holds both master banks) or
    // in low-level mode.
    void Begin(bool eventSystem) {
        mpAudio = std::make_unique<AudioThread>(&mReports);
        const Symbol location = eventSystem ? Symbol(kLocation) : Symbol();
        ASSERT_TRUE(mpAudio->Begin(location, location));
        ASSERT_EQ(mpAudio->IsEventSystemMode(), eventSystem);
        TakeReports();
    }
    AudioThread& Audio() { return *mpAudio; }

    template <class T>
    void Post(uint64_t type, const T& payload) {
        ASSERT_TRUE(mpAudio->GetCommandQueue().Post(type, &payload, sizeof(payload)));
    }
    // Hands what was posted over and lets one round take it (no render, no time).
    void Deliver() {
        ASSERT_TRUE(mpAudio->GetCommandQueue().Flush());
        mpAudio->GetWakeEvent()->Set();
        mpAudio->RunOnce();
    }
    // One round, then ms of audio and of clock time.
    Levels Step(uint32_t ms) {
        mpAudio->GetWakeEvent()->Set();
        mpAudio->RunOnce();
        return Render(ms);
    }
    Levels Render(uint32_t ms) {
        const uint32_t frames = ms * 48;
        std::vector<float> out(frames * 2, 0.0f);
        mpAudio->GetCoreSystem()->render(out.data(), frames);
        mClock.AdvanceMs(ms);
        Levels levels;
        double left = 0.0;
        double right = 0.0;
        for (uint32_t i = 0; i < frames; ++i) {
            levels.mPeak = std::max({levels.mPeak, std::fabs(out[2 * i]), std::fabs(out[2 * i + 1])});
            left += double(out[2 * i]) * out[2 * i];
            right += double(out[2 * i + 1]) * out[2 * i + 1];
        }
        levels.mLeft = frames != 0 ? static_cast<float>(std::sqrt(left / frames)) : 0.0f;
        levels.mRight = frames != 0 ? static_cast<float>(std::sqrt(right / frames)) : 0.0f;
        return levels;
    }
    // Steps of ms until done says so (files open on the layer's thread: real time passes too);
    // false after limit steps.
    bool StepUntil(const std::function<bool()>& done, uint32_t ms = 10, int limit = 500) {
        for (int i = 0; i < limit; ++i) {
            if (done()) {
                return true;
            }
            Step(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    // The reports published so far, as {type, payload}.
    struct Report {
        uint64_t mType;
        SoundMessages::ChannelReport mChannel;
    };
    std::vector<Report> TakeReports() {
        std::vector<Report> reports;
        mReports.Flush(); // the test thread is the audio thread: what it posted goes out
        while (const SoundMessageBuffer* buffer = mReports.Take()) {
            const uint8_t* cursor = nullptr;
            uint64_t type = 0;
            uint64_t size = 0;
            while (buffer->NextMessage(cursor, type, size)) {
                Report report{type, {}};
                if (size == sizeof(SoundMessages::ChannelReport)) {
                    std::memcpy(&report.mChannel, cursor, size);
                }
                reports.push_back(report);
            }
        }
        mReportLog.insert(mReportLog.end(), reports.begin(), reports.end());
        return reports;
    }
    // Reports of type for owner seen so far (reading the queue first).
    std::vector<SoundMessages::ChannelReport> ReportsFor(uint64_t type, int32_t owner) {
        TakeReports();
        std::vector<SoundMessages::ChannelReport> found;
        for (const Report& report : mReportLog) {
            if (report.mType == type && report.mChannel.mOwnerId == owner) {
                found.push_back(report.mChannel);
            }
        }
        return found;
    }

    AudioThread::Channel* Channel(int32_t owner) { return mpAudio->FindChannel(owner); }

    // Default parameters of a test channel: owner id, full volume, no reverb send.
    static ChannelParams Params(int32_t owner) {
        ChannelParams params;
        params.mOwnerId = owner;
        params.mReverbLevel = 0.0f;
        params.mLowPassCutoff = 22000.0f;
        params.mHighPassCutoff = 0.0f;
        return params;
    }

    VirtualClock_Headless mClock{uint64_t{1000} * VirtualClock_Headless::kTicksPerSecond};
    MemoryLocation mLocation{kLocation};
    SoundMessageQueue mReports{81920, false, SoundMessageQueue::Overflow::kGrow};
    std::vector<Report> mReportLog;
    std::unique_ptr<AudioThread> mpAudio;
};

} // namespace channel_test
