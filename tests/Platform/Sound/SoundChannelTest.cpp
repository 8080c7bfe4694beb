// Channel calls the sound code relies on: positions (and the invalid-position answer), loop
// regions left by a switch to loop-off (a coda plays on past the loop end) or by a loop
// count running out, handles that go stale when their channel ends, and a mono source mixing
// exactly as the same samples in both channels of a stereo file.
#include "SoundTestSupport.h"

#include <gtest/gtest.h>

namespace sound_channel_test {

using namespace sound_test;
using SoundCore::Channel;
using SoundCore::Result;
using SoundCore::TimeUnit;

// A ramp: frame i holds (i + 1) / 4800, so every output sample names its source frame.
std::vector<float> Ramp() {
    std::vector<float> s(4800);
    for (size_t i = 0; i < s.size(); ++i) {
        s[i] = float(i + 1) / 4800.0f;
    }
    return s;
}
int64_t SourceFrame(float sample) {
    return std::lround(sample * 4800.0f) - 1;
}

class SoundChannel : public RenderFixture {
protected:
    Channel PlayRamp(uint32_t mode) {
        WavExtras extras;
        extras.mbLoop = true;
        extras.mLoopStart = 1000;
        extras.mLoopEnd = 1999;
        SoundCore::Sound* sound =
            Load("ramp" + std::to_string(mSerial++), MakeWavFloat(48000, 1, Ramp(), extras), mode);
        Channel channel;
        EXPECT_EQ(mpSystem->playSound(sound, nullptr, false, &channel), Result::Ok);
        return channel;
    }
    int mSerial = 0;
};

TEST_F(SoundChannel, PositionsAndInvalidPosition) {
    Channel channel = PlayRamp(SoundCore::kModeLoopOff);
    EXPECT_EQ(channel.setPosition(100, TimeUnit::Ms), Result::InvalidPosition); // the ramp is 100 ms
    ASSERT_EQ(channel.setPosition(50, TimeUnit::Ms), Result::Ok);
    const auto out = Render(16);
    EXPECT_EQ(SourceFrame(out[0]), 2400);
    EXPECT_EQ(SourceFrame(out[15 * 2]), 2415);
    uint32_t position = 0;
    ASSERT_EQ(channel.getPosition(&position, TimeUnit::Pcm), Result::Ok);
    EXPECT_EQ(position, 2416u);
}

TEST_F(SoundChannel, LoopRegionRepeatsAndLoopOffLetsTheCodaPlay) {
    Channel channel = PlayRamp(SoundCore::kModeLoopNormal);
    auto out = Render(4000);
    // 0..1999, then 1000..1999 again, then 1000...
    EXPECT_EQ(SourceFrame(out[1999 * 2]), 1999);
    EXPECT_EQ(SourceFrame(out[2000 * 2]), 1000);
    EXPECT_EQ(SourceFrame(out[3000 * 2]), 1000);
    ASSERT_EQ(channel.setMode(SoundCore::kModeLoopOff), Result::Ok);
    out = Render(4800);
    // The current pass of the region ends, then the rest of the sound plays and the channel ends.
    int64_t highest = 0;
    size_t lastSound = 0;
    for (size_t i = 0; i < 4800; ++i) {
        if (out[i * 2] != 0.0f) {
            highest = std::max(highest, SourceFrame(out[i * 2]));
            lastSound = i;
        }
    }
    EXPECT_EQ(highest, 4799);
    EXPECT_LT(lastSound, 4800u - 100);
    bool playing = true;
    EXPECT_EQ(channel.isPlaying(&playing), Result::InvalidHandle);
}

TEST_F(SoundChannel, LoopCountRunsOut) {
    Channel channel = PlayRamp(SoundCore::kModeLoopNormal);
    ASSERT_EQ(channel.setLoopCount(1), Result::Ok);
    const auto out = Render(6000);
    // 0..1999, one more 1000..1999, then 2000..4799: 5800 frames in all.
    EXPECT_EQ(SourceFrame(out[2999 * 2]), 1999);
    EXPECT_EQ(SourceFrame(out[3000 * 2]), 2000);
    EXPECT_EQ(SourceFrame(out[5799 * 2]), 4799);
    EXPECT_EQ(out[5800 * 2], 0.0f);
}

TEST_F(SoundChannel, StaleHandlesAnswerInvalidHandle) {
    Channel channel = PlayRamp(SoundCore::kModeLoopOff);
    ASSERT_EQ(channel.stop(), Result::Ok);
    EXPECT_EQ(channel.setVolume(1.0f), Result::InvalidHandle);
    EXPECT_EQ(channel.stop(), Result::InvalidHandle);
    // The slot's next channel does not answer to the old handle.
    Channel next = PlayRamp(SoundCore::kModeLoopOff);
    EXPECT_EQ(channel.setPaused(true), Result::InvalidHandle);
    EXPECT_EQ(next.setPaused(true), Result::Ok);
    Channel none;
    EXPECT_EQ(none.setVolume(1.0f), Result::InvalidHandle);
}

TEST_F(SoundChannel, FileStreamsPlayAsInMemorySoundsDo) {
    // The same looping ramp, once kept in memory and once streamed: the renders are equal,
    // also across a new position. Leaving the loop applies where the stream has read ahead to,
    // so after that both play the rest of the sound and end, the stream a little later.
    std::vector<float> renders[2];
    for (int streamed = 0; streamed < 2; ++streamed) {
        TearDown();
        SetUp();
        Channel channel = PlayRamp(SoundCore::kModeLoopNormal | (streamed ? SoundCore::kModeStream : 0u));
        renders[streamed] = Render(5000);
        ASSERT_EQ(channel.setPosition(1500, TimeUnit::Pcm), Result::Ok);
        const auto after = Render(5000);
        renders[streamed].insert(renders[streamed].end(), after.begin(), after.end());
        ASSERT_EQ(channel.setMode(SoundCore::kModeLoopOff), Result::Ok);
        const auto tail = Render(24000);
        int64_t highest = 0;
        for (size_t i = 0; i < 24000; ++i) {
            highest = std::max(highest, tail[i * 2] != 0.0f ? SourceFrame(tail[i * 2]) : 0);
        }
        EXPECT_EQ(highest, 4799) << streamed;
        EXPECT_EQ(tail.back(), 0.0f) << streamed;
        bool playing = true;
        EXPECT_EQ(channel.isPlaying(&playing), Result::InvalidHandle) << streamed;
    }
    EXPECT_EQ(SourceFrame(renders[0][5000 * 2]), 1500);
    EXPECT_EQ(renders[0], renders[1]);
}

TEST_F(SoundChannel, UserStreamPlaysWhatItsCallbackWrites) {
    struct Tone {
        double mPhase = 0.0;
        int mCalls = 0;
    } tone;
    SoundCore::UserStreamInfo info;
    info.mChannels = 2;
    info.mFrequency = 48000;
    info.mFormat = SoundCore::SampleFormat::Pcm16;
    info.mpUser = &tone;
    info.mRead = [](void* user, void* data, uint32_t count) {
        Tone* t = static_cast<Tone*>(user);
        ++t->mCalls;
        int16_t* samples = static_cast<int16_t*>(data);
        for (uint32_t i = 0; i < count / 4; ++i) {
            const int16_t v = static_cast<int16_t>(std::lround(16384.0 * std::sin(t->mPhase)));
            samples[i * 2] = v;
            samples[i * 2 + 1] = static_cast<int16_t>(-v);
            t->mPhase += 2.0 * kTestPi * 1000.0 / 48000.0;
        }
        return Result::Ok;
    };
    SoundCore::Sound* sound = nullptr;
    ASSERT_EQ(mpSystem->createUserStream(&info, SoundCore::kModeLoopNormal, &sound), Result::Ok);
    uint32_t length = 0;
    sound->getLength(&length, TimeUnit::Ms);
    EXPECT_EQ(length, 1000u); // one second by default
    Channel channel;
    ASSERT_EQ(mpSystem->playSound(sound, nullptr, false, &channel), Result::Ok);
    const auto out = Render(48000 * 3); // past the buffer's length: it loops on
    EXPECT_NEAR(ZeroCrossingFrequency(out, 0, 48000 * 2, 48000 * 3), 1000.0, 2.0);
    EXPECT_NEAR(Rms(out, 0, 48000 * 2, 48000 * 3), 0.5 * 0.7071, 0.005);
    EXPECT_NEAR(Rms(out, 1, 48000 * 2, 48000 * 3), 0.5 * 0.7071, 0.005);
    EXPECT_EQ(out[48000 * 2 * 2 + 100], -out[48000 * 2 * 2 + 101]);
    EXPECT_GT(tone.mCalls, 100);
    bool playing = false;
    channel.isPlaying(&playing);
    EXPECT_TRUE(playing);
    channel.stop();
    Render(16);
    EXPECT_EQ(sound->release(), Result::Ok);
}

// A mono source with steady gains is mixed as it is resampled, straight into the output and
// the reverb send; a stereo source goes through the scratch block first. The same samples in
// both channels of a stereo file must give the same output to the last bit, at rates and
// pitches that resample, with and without the send.
TEST_F(SoundChannel, MonoSourceMixesExactlyAsTheSameSamplesInStereo) {
    const std::vector<float> mono = Sine(441.0, 44100, 44100, 0.8f);
    std::vector<float> stereo;
    for (float sample : mono) {
        stereo.push_back(sample);
        stereo.push_back(sample);
    }
    struct Case {
        float mPitch;
        float mSend;
    };
    for (const Case& c : {Case{1.0f, 0.0f}, Case{0.8f, 0.5f}, Case{1.37f, 0.5f}, Case{2.0f, 0.25f}}) {
        SCOPED_TRACE(c.mPitch);
        std::vector<float> rendered[2];
        for (int kind = 0; kind < 2; ++kind) {
            TearDown();
            SetUp();
            SoundCore::ReverbProperties reverb;
            reverb.mWetLevel = -6.0f;
            ASSERT_EQ(mpSystem->setReverbProperties(0, &reverb), Result::Ok);
            SoundCore::Sound* sound = Load(kind == 0 ? "mono" : "stereo",
                                           MakeWavFloat(44100, kind == 0 ? 1 : 2, kind == 0 ? mono : stereo),
                                           SoundCore::kModeLoopNormal);
            Channel channel;
            ASSERT_EQ(mpSystem->playSound(sound, nullptr, false, &channel), Result::Ok);
            channel.setVolume(0.3f);
            channel.setPan(0.4f);
            channel.setPitch(c.mPitch);
            channel.setReverbProperties(0, c.mSend);
            // Enough blocks to wrap the loop and refill the decode buffer several times.
            for (int block = 0; block < 60; ++block) {
                const std::vector<float> out = Render(1024);
                rendered[kind].insert(rendered[kind].end(), out.begin(), out.end());
            }
        }
        ASSERT_EQ(rendered[0].size(), rendered[1].size());
        EXPECT_GT(Peak(rendered[0], 0, 0, rendered[0].size() / 2), 0.05);
        EXPECT_EQ(std::memcmp(rendered[0].data(), rendered[1].data(), rendered[0].size() * sizeof(float)), 0);
    }
}

} // namespace sound_channel_test
