// Offline renders of the mixer against signals known in advance: levels, silence, pan, pitch,
// rate conversion, loops, filters, 3D distance, the reverb's decay, sync points and the
// channel limit.
#include "SoundTestSupport.h"

#include <gtest/gtest.h>

namespace sound_mixer_render_test {

using namespace sound_test;
using SoundCore::Channel;
using SoundCore::Result;

// Each test here builds a sound from a computed signal, plays it on an offline system, renders a
// fixed number of frames and compares measurements with values worked out by hand. Channel, group
// and effect settings are made after playSound but before Render, so they must hold from the first
// rendered frame. Tests that loop over cases call TearDown and SetUp by hand to give each case a
// fresh system, while the files and the tone counter live on in the fixture. Callbacks write to
// static variables, which each test clears before use.
class SoundMixerRender : public RenderFixture {
protected:
    // Plays a mono tone (48 kHz unless said) and renders frames of it.
    Channel PlayTone(double frequency, uint32_t rate = 48000, uint32_t seconds = 1,
                     uint32_t mode = SoundCore::kModeLoopOff) {
        // The counter gives each tone its own file name, so a second tone in the same test never
        // replaces the bytes that a sound loaded earlier was opened from.
        SoundCore::Sound* sound = Load("tone" + std::to_string(mSerial++),
                                       MakeWavFloat(rate, 1, Sine(frequency, rate, rate * seconds)), mode);
        Channel channel;
        EXPECT_EQ(mpSystem->playSound(sound, nullptr, false, &channel), Result::Ok);
        return channel;
    }
    int mSerial = 0;
};

TEST_F(SoundMixerRender, HalfVolumeToneHasItsRmsAndFrequencyOnBothSides) {
    Channel channel = PlayTone(1000.0);
    channel.setVolume(0.5f);
    const auto out = Render(24000);
    for (int side = 0; side < 2; ++side) {
        // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2) = 0.35355. The 24000 frames hold 500
        // whole periods, so no partial period disturbs the figure. Expecting it on both sides also
        // fixes that a centred mono sound takes no pan loss.
        EXPECT_NEAR(Rms(out, side, 0, 24000), 0.35355, 0.35355 * 0.005) << side;
        EXPECT_NEAR(ZeroCrossingFrequency(out, side, 0, 24000), 1000.0, 2.0) << side;
    }
}

TEST_F(SoundMixerRender, SixDecibelsDownHalvesTheAmplitude) {
    // Both tones sound in one render, panned hard to opposite sides, so the left side serves as
    // the reference for the right. At 48 frames a period the crest falls on a sample (frame 12),
    // which makes Peak exact enough to compare: 10^(-6/20) = 0.5012.
    Channel full = PlayTone(1000.0);
    full.setPan(-1.0f);
    Channel down = PlayTone(1000.0);
    down.setPan(1.0f);
    down.setVolume(static_cast<float>(std::pow(10.0, -6.0 / 20.0)));
    const auto out = Render(4800);
    EXPECT_NEAR(Peak(out, 1, 0, 4800) / Peak(out, 0, 0, 4800), 0.5012, 0.002);
}

TEST_F(SoundMixerRender, SilentPathsAreExactlyZero) {
    struct Case {
        const char* mName;
        // A plain function pointer, so the setups below must be lambdas without captures and get
        // all they need through the two arguments.
        void (*mSetUp)(SoundCore::System*, Channel&);
    };
    const Case cases[] = {
        {"paused", [](SoundCore::System*, Channel& c) { c.setPaused(true); }},
        {"muted", [](SoundCore::System*, Channel& c) { c.setMute(true); }},
        {"zero volume", [](SoundCore::System*, Channel& c) { c.setVolume(0.0f); }},
        {"group paused",
         [](SoundCore::System* s, Channel& c) {
             SoundCore::ChannelGroup* g = nullptr;
             s->createChannelGroup("g", &g);
             c.setChannelGroup(g);
             g->setPaused(true);
         }},
        {"parent group muted",
         [](SoundCore::System* s, Channel& c) {
             // The channel sits in the child and only the parent is muted, so silence here shows
             // that mute is inherited down the group tree.
             SoundCore::ChannelGroup* parent = nullptr;
             SoundCore::ChannelGroup* child = nullptr;
             s->createChannelGroup("p", &parent);
             s->createChannelGroup("c", &child);
             parent->addGroup(child);
             c.setChannelGroup(child);
             parent->setMute(true);
         }},
        {"master at zero",
         [](SoundCore::System* s, Channel&) {
             SoundCore::ChannelGroup* master = nullptr;
             s->getMasterChannelGroup(&master);
             master->setVolume(0.0f);
         }},
        {"mixer suspended", [](SoundCore::System* s, Channel&) { s->mixerSuspend(); }},
    };
    for (const Case& c : cases) {
        // The test framework has already run SetUp once, and SetUp overwrites mpSystem, so the old
        // system has to be released first. TearDown leaves the pointer as it was, so SetUp must
        // follow at once; the framework's own TearDown then releases the last case's system.
        TearDown();
        SetUp();
        Channel channel = PlayTone(1000.0);
        c.mSetUp(mpSystem, channel);
        // The comparison is exact and starts at frame 0, so even a short fade from full level down
        // to silence would fail.
        EXPECT_TRUE(AllZero(Render(4096))) << c.mName;
    }
}

TEST_F(SoundMixerRender, FullRightPanLeavesTheLeftSilent) {
    Channel channel = PlayTone(1000.0);
    channel.setPan(1.0f);
    const auto out = Render(4800);
    const double left = Rms(out, 0, 0, 4800);
    const double right = Rms(out, 1, 0, 4800);
    // A full-scale sine has an RMS of 0.7071, so the right side must keep practically the whole
    // level when panned. The left may leak at most -80 dB, a ratio of 1 to 10000.
    EXPECT_GT(right, 0.7);
    EXPECT_TRUE(left == 0.0 || Db(left / right) < -80.0);
}

TEST_F(SoundMixerRender, PitchAndRateConversion) {
    struct Case {
        uint32_t mRate;
        float mPitch;
        double mExpected;
    };
    // The expected frequency is 1000 Hz times the pitch, whatever the file's rate: a 22050 Hz file
    // must still sound at 1000 Hz in the 48 kHz output. At pitch 2 the 12000 rendered frames use
    // up 24000 of the tone's 48000, so no case reaches its end.
    const Case cases[] = {
        {48000, 2.0f, 2000.0}, {48000, 0.5f, 500.0}, {22050, 1.0f, 1000.0}, {44100, 1.0f, 1000.0}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Channel channel = PlayTone(1000.0, c.mRate);
        channel.setPitch(c.mPitch);
        const auto out = Render(12000);
        EXPECT_NEAR(ZeroCrossingFrequency(out, 0, 0, 12000), c.mExpected, c.mExpected * 0.003)
            << c.mRate << " " << c.mPitch;
        EXPECT_NEAR(Rms(out, 0, 0, 12000), 0.7071, 0.02) << c.mRate << " " << c.mPitch;
    }
}

TEST_F(SoundMixerRender, LoopHasNoSeamAndKeepsPlaying) {
    // 100 periods of 1 kHz at 48 kHz: the loop's end meets its start in phase.
    WavExtras extras;
    extras.mbLoop = true;
    extras.mLoopStart = 0;
    // The end is inclusive: a loop over all 4800 frames ends at 4799.
    extras.mLoopEnd = 4799;
    SoundCore::Sound* sound =
        Load("loop", MakeWavFloat(48000, 1, Sine(1000.0, 48000, 4800), extras), SoundCore::kModeLoopNormal);
    // Both start out with wrong values, so a call that returns Ok without writing them still fails
    // the checks.
    uint32_t start = 1, end = 0;
    ASSERT_EQ(sound->getLoopPoints(&start, &end, SoundCore::TimeUnit::Pcm), Result::Ok);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 4799u);
    Channel channel;
    ASSERT_EQ(mpSystem->playSound(sound, nullptr, false, &channel), Result::Ok);
    const auto out = Render(48000);
    // The steepest rise of a full-scale 1 kHz sine between two frames is 2 * pi * 1000 / 48000,
    // about 0.1309; the factor 1.001 leaves room for rounding. The render passes through the
    // 4800-frame loop ten times, and a jump at any of the nine joins would exceed this step.
    const double largestStep = 2.0 * kTestPi * 1000.0 / 48000.0 * 1.001;
    for (size_t i = 1; i < 48000; ++i) {
        ASSERT_LE(std::fabs(out[i * 2] - out[(i - 1) * 2]), largestStep) << i;
    }
    EXPECT_NEAR(Rms(out, 0, 40000, 48000), 0.7071, 0.001);
    bool playing = false;
    channel.isPlaying(&playing);
    EXPECT_TRUE(playing);
}

TEST_F(SoundMixerRender, OneShotEndsAndCallsBack) {
    Channel channel = PlayTone(1000.0, 48000, 1);
    // Static because a lambda without captures can still reach it. It is cleared separately, since
    // the initial value applies only once per process and the test may be repeated.
    static int ends;
    ends = 0;
    channel.setCallback(
        [](Channel, Channel::CallbackType type, int32_t, void*) {
            ends += type == Channel::kCallbackEnd;
            return Result::Ok;
        },
        nullptr);
    const auto out = Render(50000);
    // The tone fills 48000 of the 50000 frames, so the last 2000 must be exactly silent. The
    // offset is doubled because the buffer holds two floats per frame.
    EXPECT_TRUE(AllZero(std::vector<float>(out.begin() + 48000 * 2, out.end())));
    // A further short render gives the end callback an update to run in before it is counted.
    Render(16);
    EXPECT_EQ(ends, 1);
    bool playing = true;
    // Once the sound has ended the handle no longer names a playing channel, so the query itself
    // is refused instead of answering false.
    EXPECT_EQ(channel.isPlaying(&playing), Result::InvalidHandle);
}

TEST_F(SoundMixerRender, LowPassAndHighPassFilters) {
    struct Case {
        SoundCore::DspType mType;
        double mTone;
        float mCutoff;
        double mMaxDb;
    };
    // Each tone lies a factor of ten beyond the cutoff, on the side the filter should suppress:
    // 10000 Hz for the low-pass and 100 Hz for the high-pass, both cut at 1000 Hz.
    const Case cases[] = {{SoundCore::DspType::LowPass, 10000.0, 1000.0f, -12.0},
                          {SoundCore::DspType::HighPass, 100.0, 1000.0f, -12.0}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Channel channel = PlayTone(c.mTone);
        SoundCore::Dsp* dsp = nullptr;
        ASSERT_EQ(mpSystem->createDsp(c.mType, &dsp), Result::Ok);
        ASSERT_EQ(dsp->setParameterFloat(SoundCore::kFilterCutoff, c.mCutoff), Result::Ok);
        ASSERT_EQ(channel.addDsp(0, dsp), Result::Ok);
        const auto out = Render(24000);
        // The first 4800 frames (0.1 s) are left out so that the filter's settling does not count.
        // The limit of -12 dB is a ratio of about 0.25 to the unfiltered RMS.
        EXPECT_LT(Db(Rms(out, 0, 4800, 24000) / 0.7071), c.mMaxDb) << static_cast<int>(c.mType);
    }
}

TEST_F(SoundMixerRender, GroupEffectsShapeEverythingMixedBelowTheGroup) {
    // The tone plays in "child", a group under "parent"; "sibling" hangs beside parent.
    enum Where { kChild, kParent, kSibling, kMaster };
    struct Case {
        const char* mName;
        SoundCore::DspType mType;
        double mTone;
        Where mWhere;
        int mUndo; // 0 none, 1 removeDsp, 2 the dsp released, 3 the group released
        bool mbHeardFiltered;
    };
    const Case cases[] = {
        {"low-pass on the channel's group", SoundCore::DspType::LowPass, 10000.0, kChild, 0, true},
        {"high-pass on the group above", SoundCore::DspType::HighPass, 100.0, kParent, 0, true},
        {"low-pass on the master group", SoundCore::DspType::LowPass, 10000.0, kMaster, 0, true},
        {"low-pass on a sibling group", SoundCore::DspType::LowPass, 10000.0, kSibling, 0, false},
        {"low-pass removed again", SoundCore::DspType::LowPass, 10000.0, kChild, 1, false},
        {"low-pass released while attached", SoundCore::DspType::LowPass, 10000.0, kParent, 2, false},
        {"group released with its low-pass", SoundCore::DspType::LowPass, 10000.0, kParent, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        TearDown();
        SetUp();
        SoundCore::ChannelGroup* parent = nullptr;
        SoundCore::ChannelGroup* child = nullptr;
        SoundCore::ChannelGroup* sibling = nullptr;
        SoundCore::ChannelGroup* master = nullptr;
        ASSERT_EQ(mpSystem->createChannelGroup("parent", &parent), Result::Ok);
        ASSERT_EQ(mpSystem->createChannelGroup("child", &child), Result::Ok);
        ASSERT_EQ(mpSystem->createChannelGroup("sibling", &sibling), Result::Ok);
        ASSERT_EQ(mpSystem->getMasterChannelGroup(&master), Result::Ok);
        ASSERT_EQ(parent->addGroup(child), Result::Ok);
        // The order must match the Where enumerators, which index this array.
        SoundCore::ChannelGroup* groups[] = {child, parent, sibling, master};
        SoundCore::ChannelGroup* group = groups[c.mWhere];
        SoundCore::Dsp* dsp = nullptr;
        ASSERT_EQ(mpSystem->createDsp(c.mType, &dsp), Result::Ok);
        ASSERT_EQ(dsp->setParameterFloat(SoundCore::kFilterCutoff, 1000.0f), Result::Ok);
        ASSERT_EQ(group->addDsp(0, dsp), Result::Ok);
        int32_t count = 0;
        EXPECT_EQ(group->getNumDsps(&count), Result::Ok);
        EXPECT_EQ(count, 1);
        Channel channel = PlayTone(c.mTone);
        ASSERT_EQ(channel.setChannelGroup(child), Result::Ok);
        // The dsp is already in the group's chain, so the channel must refuse it. The refusal
        // matters for the later measurement too, as the tone would otherwise be filtered on its
        // channel as well.
        EXPECT_EQ(channel.addDsp(0, dsp), Result::InvalidParam) << "a dsp sits in one chain at a time";
        if (c.mUndo == 1) {
            EXPECT_EQ(group->removeDsp(dsp), Result::Ok);
            EXPECT_EQ(group->removeDsp(dsp), Result::InvalidParam);
            // Adding it to the channel proves that removal freed it; it is taken off again so that
            // the render below hears the bare tone.
            EXPECT_EQ(channel.addDsp(0, dsp), Result::Ok) << "free again once removed";
            EXPECT_EQ(channel.removeDsp(dsp), Result::Ok);
        } else if (c.mUndo == 2) {
            // Releasing an attached dsp must also take it out of the group's chain, which the
            // count of 0 shows.
            EXPECT_EQ(dsp->release(), Result::Ok);
            EXPECT_EQ(group->getNumDsps(&count), Result::Ok);
            EXPECT_EQ(count, 0);
        } else if (c.mUndo == 3) {
            // This releases the parent while the channel plays in its child. The child must stay
            // usable and the tone audible at full level, now without the parent's filter.
            EXPECT_EQ(group->release(), Result::Ok);
        }
        const auto out = Render(24000);
        const double db = Db(Rms(out, 0, 4800, 24000) / 0.7071);
        if (c.mbHeardFiltered) {
            EXPECT_LT(db, -12.0);
        } else {
            EXPECT_NEAR(db, 0.0, 0.1);
        }
        if (c.mUndo == 3) {
            // The dsp the released group carried can go into another chain.
            EXPECT_EQ(child->addDsp(0, dsp), Result::Ok);
            // The first render used 24000 of the tone's 48000 frames, so this one takes exactly
            // the second half. Its first 4800 frames are skipped again while the newly added
            // filter settles.
            EXPECT_LT(Db(Rms(Render(24000), 0, 4800, 24000) / 0.7071), -12.0);
        }
    }
}

TEST_F(SoundMixerRender, PanEffectMovesTheImage) {
    Channel channel = PlayTone(1000.0);
    SoundCore::Dsp* pan = nullptr;
    ASSERT_EQ(mpSystem->createDsp(SoundCore::DspType::Pan, &pan), Result::Ok);
    pan->setParameterInt(SoundCore::kPanMode, 0);
    pan->setParameterFloat(SoundCore::kPanDirection, 90.0f);
    pan->setParameterFloat(SoundCore::kPanExtent, 0.0f);
    channel.addDsp(0, pan);
    const auto out = Render(4800);
    // With a direction of 90 degrees and no extent the whole image sits on the right: the left
    // must be exactly zero and the right must keep the full 0.7071.
    EXPECT_EQ(Rms(out, 0, 0, 4800), 0.0);
    EXPECT_NEAR(Rms(out, 1, 0, 4800), 0.7071, 0.01);
}

TEST_F(SoundMixerRender, DistanceGainOfThreeDChannels) {
    struct Case {
        float mDistance;
        double mGain;
    };
    // Minimum 2, maximum 10: linear-square between.
    const Case cases[] = {{1.0f, 1.0}, {2.0f, 1.0}, {6.0f, 0.25}, {10.0f, 0.0}, {50.0f, 0.0}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Channel channel = PlayTone(1000.0, 48000, 1, SoundCore::kModeLoopOff | SoundCore::kMode3D);
        channel.set3DMinMaxDistance(2.0f, 10.0f);
        // Straight ahead of the listener both sides get the same level, so distance alone sets the
        // gain.
        const SoundCore::Vector3 ahead{0.0f, 0.0f, -c.mDistance};
        channel.set3DAttributes(&ahead, nullptr);
        const auto out = Render(4800);
        EXPECT_NEAR(Rms(out, 0, 0, 4800) / 0.7071, c.mGain, 0.005) << c.mDistance;
        EXPECT_NEAR(Rms(out, 1, 0, 4800) / 0.7071, c.mGain, 0.005) << c.mDistance;
    }
    // A sound to the listener's right (right-handed, facing -z) is heard on the right.
    TearDown();
    SetUp();
    Channel channel = PlayTone(1000.0, 48000, 1, SoundCore::kModeLoopOff | SoundCore::kMode3D);
    const SoundCore::Vector3 right{1.0f, 0.0f, 0.0f};
    channel.set3DAttributes(&right, nullptr);
    const auto out = Render(4800);
    EXPECT_EQ(Rms(out, 0, 0, 4800), 0.0);
    EXPECT_GT(Rms(out, 1, 0, 4800), 0.7);
}

TEST_F(SoundMixerRender, ReverbImpulseDecaysInItsDecayTimeAndOffIsSilent) {
    std::vector<float> impulse(4800, 0.0f);
    impulse[0] = 1.0f;
    for (float decay : {500.0f, 1500.0f}) {
        TearDown();
        SetUp();
        SoundCore::ReverbProperties p;
        p.mDecayTime = decay;
        p.mHfDecayRatio = 100.0f;
        p.mWetLevel = 0.0f;
        p.mEarlyLateMix = 100.0f;
        ASSERT_EQ(mpSystem->setReverbProperties(0, &p), Result::Ok);
        // The name can be used again for each decay because the previous system, with whatever it
        // had open, was released above.
        SoundCore::Sound* sound = Load("impulse", MakeWavFloat(48000, 1, impulse));
        Channel channel;
        mpSystem->playSound(sound, nullptr, false, &channel);
        // Twice the decay time in frames: 500 ms gives 500 * 48 * 2 = 48000. The tail therefore
        // has room to fall by 60 dB before the buffer ends.
        const uint32_t frames = static_cast<uint32_t>(decay * 48.0f * 2.0f);
        const auto out = Render(frames);
        // Energy envelope in 10 ms windows, from the first window after the dry impulse.
        const size_t window = 480;
        std::vector<double> level;
        for (size_t at = window; at + window <= frames; at += window) {
            level.push_back(Rms(out, 0, at, at + window));
        }
        const double peak = *std::max_element(level.begin(), level.end());
        const size_t peakAt = std::max_element(level.begin(), level.end()) - level.begin();
        // The size of the list stands for "not found", and the assertion after the loop rejects
        // it.
        size_t below = level.size();
        for (size_t i = peakAt; i < level.size(); ++i) {
            if (Db(level[i] / peak) <= -60.0) {
                below = i;
                break;
            }
        }
        ASSERT_LT(below, level.size()) << decay;
        // The decay runs from the loudest window to the first one 60 dB below it, in steps of 10
        // ms: 50 windows are 50 * 480 / 48000 = 0.5 s. The 20 percent tolerance accepts 0.4 to 0.6
        // s for the 500 ms case.
        const double seconds = double(below - peakAt) * window / 48000.0;
        EXPECT_NEAR(seconds, decay / 1000.0, decay / 1000.0 * 0.2) << decay;
    }
    TearDown();
    SetUp();
    SoundCore::ReverbProperties off;
    off.mWetLevel = -80.0f;
    mpSystem->setReverbProperties(0, &off);
    SoundCore::Sound* sound = Load("impulse", MakeWavFloat(48000, 1, impulse));
    mpSystem->playSound(sound, nullptr, false, nullptr);
    const auto out = Render(9600);
    // With the wet level at -80 the impulse must come through unchanged in the first frame, and
    // everything after that frame must be exactly zero, not just quiet.
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_TRUE(AllZero(std::vector<float>(out.begin() + 2, out.end())));
}

TEST_F(SoundMixerRender, SyncPointFiresInTheBlockOfItsSample) {
    WavExtras extras;
    extras.mCues = {1000, 3000};
    SoundCore::Sound* sound = Load("cues", MakeWavFloat(48000, 1, Sine(1000.0, 48000, 4800), extras));
    int32_t count = 0;
    ASSERT_EQ(sound->getNumSyncPoints(&count), Result::Ok);
    ASSERT_EQ(count, 2);
    uint32_t offset = 0;
    sound->getSyncPoint(1, &offset, nullptr);
    EXPECT_EQ(offset, 3000u);
    Channel channel;
    mpSystem->playSound(sound, nullptr, false, &channel);
    static std::vector<std::pair<int32_t, uint32_t>> fired;
    // This is the counter of the render loop below. The callback reads it to record how many
    // frames had been rendered before the call in which it ran.
    static uint32_t renderedBefore;
    fired.clear();
    channel.setCallback(
        [](Channel, Channel::CallbackType type, int32_t data, void*) {
            if (type == Channel::kCallbackSyncPoint) {
                fired.emplace_back(data, renderedBefore);
            }
            return Result::Ok;
        },
        nullptr);
    // Blocks of 100 frames: each callback runs in the update of the next render.
    for (renderedBefore = 0; renderedBefore < 4800; renderedBefore += 100) {
        Render(100);
    }
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0], std::make_pair(0, 1100u)); // sample 1000 is in frames 1000-1099
    EXPECT_EQ(fired[1], std::make_pair(1, 3100u));
}

TEST_F(SoundMixerRender, TwoHundredFiftySeventhChannelIsRefused) {
    // Each sound lasts only 480 frames, but nothing is rendered between the calls, so none can end
    // and free its channel. All 256 channels given to init stay taken.
    SoundCore::Sound* sound = Load("short", MakeWavFloat(48000, 1, Sine(1000.0, 48000, 480)));
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(mpSystem->playSound(sound, nullptr, false, nullptr), Result::Ok) << i;
    }
    Channel refused;
    EXPECT_EQ(mpSystem->playSound(sound, nullptr, false, &refused), Result::NoChannels);
    EXPECT_FALSE(refused.isValid());
    int32_t playing = 0;
    mpSystem->getChannelsPlaying(&playing);
    EXPECT_EQ(playing, 256);
    int32_t rate = 0, channels = 0;
    // The measuring helpers rely on this format: they step two floats per frame and count 48000
    // frames to the second.
    mpSystem->getSoftwareFormat(&rate, &channels);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 2);
}

} // namespace sound_mixer_render_test
