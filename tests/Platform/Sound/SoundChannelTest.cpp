// Channel calls the sound code relies on: positions (and the invalid-position answer), loop
// regions left by a switch to loop-off (a coda plays on past the loop end) or by a loop
// count running out, and handles that go stale when their channel ends.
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

} // namespace sound_channel_test
