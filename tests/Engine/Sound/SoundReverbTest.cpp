// Reverb: the presets (the built-in default is "Generic", indexes outside the table give the
// default), the conversion to the layer's properties ("Generic" to known figures, the clamps and
// the edges of the high cut and the mix), the blend and its flag, the fade's timing on a stepped
// clock, the difference test; the "reverb" file made by hand from its stored form, read and
// written back byte for byte, damaged files failing cleanly, and the fuzz corpus replayed; and
// the audio thread fading its layer's reverb to a message's values in low-level mode only.
#include "Sound/SoundReverb.h"

#include "SoundTestLocation.h"

#include "Engine/Meta/Stream/MetaSerializeTestSupport.h"
#include "Meta/Handles/Handle.h"
#include "PlatformClock.h"
#include "Sound/AudioThread.h"
#include "Sound/SoundBankWaveMap.h"
#include "Sound/SoundMessages.h"
#include "Sound/SoundReverbBlender.h"
#include "Sound/SoundReverbFuzzCheck.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <utility>
#include <vector>

namespace sound_reverb_test {

using namespace MetaSerializeTestSupport;

// A clock that moves only when the test moves it (microsecond ticks).
class SteppedClock final : public PlatformClock {
public:
    // The count starts at 1,000,000 microseconds, so the first reading is 1000 ms; AdvanceMs(10)
    // adds 10,000 ticks and moves it to 1010.
    uint32_t GetTimeMs() override { return static_cast<uint32_t>(mTicks.load() / 1000); }
    uint64_t GetCounter() override { return mTicks.load(); }
    uint64_t GetCounterFrequency() override { return 1000000; }
    void AdvanceMs(uint64_t ms) { mTicks += ms * 1000; }

private:
    // Atomic, so other threads may read the clock while the test moves it.
    std::atomic<uint64_t> mTicks{1000000};
};

// Inherits the difference test's treatment of NaN: a NaN in the same field on both sides counts as
// the same value.
bool SameValues(const SoundReverbDefinition& a, const SoundReverbDefinition& b) {
    return !SoundReverbValuesDiffer(a, b);
}

// Equal flags and floats within a few units of rounding (a fade's end lands on its target up to
// the rounding of from + (to - from) x 1).
bool NearValues(const SoundReverbDefinition& a, const SoundReverbDefinition& b) {
    // The comparison sees just the floats listed here, so a float added to the definition has to
    // be added to this list as well.
    const float SoundReverbDefinition::*floats[] = {
        &SoundReverbDefinition::mfRoomEffectLevel,
        &SoundReverbDefinition::mfRoomEffectLevelHighFrequency,
        &SoundReverbDefinition::mfRoomEffectLevelLowFrequency,
        &SoundReverbDefinition::mfDecayTime,
        &SoundReverbDefinition::mfDecayHighFrequencyRatio,
        &SoundReverbDefinition::mfReflections,
        &SoundReverbDefinition::mfReflectionsDelay,
        &SoundReverbDefinition::mfReverb,
        &SoundReverbDefinition::mfReverbDelay,
        &SoundReverbDefinition::mfHighFrequencyReference,
        &SoundReverbDefinition::mfLowFrequencyReference,
        &SoundReverbDefinition::mfDiffusion,
        &SoundReverbDefinition::mfDensity,
    };
    if (a.mbEnabled != b.mbEnabled) {
        return false;
    }
    for (const auto member : floats) {
        // The tolerance grows with the second argument's size and does not fall below 1e-5: 0.05
        // for a reference of 5000, 0.00001 for a delay of 0.011. The expected values therefore go
        // second.
        if (std::fabs(a.*member - b.*member) > 1e-5f * std::max(1.0f, std::fabs(b.*member))) {
            return false;
        }
    }
    return true;
}

TEST(SoundReverbTest, TheDefaultIsGenericAndIndexesOutsideTheTableGiveIt) {
    const SoundReverbDefinition builtIn;
    EXPECT_TRUE(SameValues(SoundReverbPresetValues(kSoundReverbPresetGeneric), builtIn));
    EXPECT_STREQ(SoundReverbPresetName(1), "Generic");
    EXPECT_STREQ(SoundReverbPresetName(23), "Underwater");
    // The table runs from 0 to 23, so -1 and 24 are its nearest neighbours; the name outside it is
    // an empty string and not a null pointer.
    for (int32_t index : {-1, -1000, 24, 25, 1 << 30}) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(SameValues(SoundReverbPresetValues(index), builtIn));
        EXPECT_STREQ(SoundReverbPresetName(index), "");
    }
    SoundReverbDefinition changed;
    changed.mfDecayTime = 9.0f;
    // The flag is changed too, so SetDefault has to restore more than the floats.
    changed.mbEnabled = false;
    changed.SetDefault();
    EXPECT_TRUE(SameValues(changed, builtIn));
}

TEST(SoundReverbTest, PresetsConvertHundredthsOfADecibelAndOnlyOffIsDisabled) {
    struct Case {
        int32_t mIndex;
        bool mbEnabled;
        float mRoomHighFrequency;
        float mReflections;
        float mReverb;
        float mDiffusion;
        float mDensity;
    };
    // The columns follow the struct: index, flag, room high frequency, reflections, reverb,
    // diffusion, density. Preset 3's -4.54 dB stands for -454 hundredths. The floats are compared
    // exactly, so the conversion has to round to the same float as the literal; multiplying by
    // 0.01f instead of dividing by 100 can land a unit beside it.
    const Case cases[] = {
        {0, false, -100.0f, -26.02f, 2.0f, 0.0f, 0.0f},    {3, true, -4.54f, -16.46f, 0.53f, 100.0f, 100.0f},
        {4, true, -12.0f, -3.7f, 10.3f, 100.0f, 60.0f},    {8, true, -5.0f, -12.3f, -0.02f, 100.0f, 100.0f},
        {16, true, -33.0f, -25.6f, -2.29f, 79.0f, 100.0f}, {19, true, -10.0f, -100.0f, 5.0f, 100.0f, 100.0f},
        {22, true, -10.0f, 4.29f, 10.23f, 80.0f, 60.0f},   {23, true, -40.0f, -4.49f, 17.0f, 100.0f, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SoundReverbPresetName(c.mIndex));
        const SoundReverbDefinition v = SoundReverbPresetValues(c.mIndex);
        EXPECT_EQ(v.mbEnabled, c.mbEnabled);
        // Off differs from the other presets listed here by its room level of -100 dB, which is
        // what makes it silent.
        EXPECT_EQ(v.mfRoomEffectLevel, c.mIndex == 0 ? -100.0f : -10.0f);
        EXPECT_EQ(v.mfRoomEffectLevelHighFrequency, c.mRoomHighFrequency);
        EXPECT_EQ(v.mfRoomEffectLevelLowFrequency, 0.0f);
        EXPECT_EQ(v.mfReflections, c.mReflections);
        EXPECT_EQ(v.mfReverb, c.mReverb);
        EXPECT_EQ(v.mfDiffusion, c.mDiffusion);
        EXPECT_EQ(v.mfDensity, c.mDensity);
        EXPECT_EQ(v.mfHighFrequencyReference, 5000.0f);
        EXPECT_EQ(v.mfLowFrequencyReference, 250.0f);
    }
    // Starts at 1 because index 0 is Off, the one disabled preset.
    for (int32_t index = 1; index < kSoundReverbPresetCount; ++index) {
        EXPECT_TRUE(SoundReverbPresetValues(index).mbEnabled) << index;
    }
}

TEST(SoundReverbTest, GenericConvertsToTheKnownProperties) {
    // Seconds become milliseconds (1.49 s gives 1490, the delays 0.007 and 0.011 give 7 and 11)
    // and the decay ratio 0.83 becomes 83 percent.
    const SoundCore::ReverbProperties p =
        SoundReverbToFMOD(SoundReverbPresetValues(kSoundReverbPresetGeneric));
    EXPECT_NEAR(p.mDecayTime, 1490.0f, 0.01f);
    EXPECT_NEAR(p.mEarlyDelay, 7.0f, 0.001f);
    EXPECT_NEAR(p.mLateDelay, 11.0f, 0.001f);
    EXPECT_EQ(p.mHfReference, 5000.0f);
    EXPECT_NEAR(p.mHfDecayRatio, 83.0f, 0.001f);
    EXPECT_EQ(p.mDiffusion, 100.0f);
    EXPECT_EQ(p.mDensity, 100.0f);
    EXPECT_EQ(p.mLowShelfFrequency, 250.0f);
    EXPECT_EQ(p.mLowShelfGain, 0.0f);
    // Agrees with 5000 / sqrt((1 - g) / g), where g is the room's high-frequency level of -1 dB as
    // an amplitude: g = 10^(-1/20) = 0.8913, the root is 0.3493, and the result about 14314 Hz.
    EXPECT_NEAR(p.mHighCut, 14314.0f, 1.0f);
    // The reverb's share of the two amplitudes: 2 dB is 1.2589 and -26.02 dB is 0.0500, so 100 x
    // 1.2589 / 1.3089 = 96.18.
    EXPECT_NEAR(p.mEarlyLateMix, 96.18f, 0.01f);
    // The room level plus the two levels added as powers: 10^0.2 + 10^-2.602 = 1.5874, which is
    // 2.01 dB, and -10 + 2.01 = -7.99.
    EXPECT_NEAR(p.mWetLevel, -7.99f, 0.01f);
}

TEST(SoundReverbTest, ConversionEdgesAndClamps) {
    struct Case {
        const char* mpName;
        // The cases' lambdas capture nothing and so convert to a plain function pointer. Each
        // starts from the default values and changes what its name says; mpField picks the one
        // property to look at.
        void (*mpChange)(SoundReverbDefinition& v);
        float SoundCore::ReverbProperties::*mpField;
        float mExpected;
    };
    using P = SoundCore::ReverbProperties;
    // In the high cut's formula 0 dB would divide by zero and 3 dB take the root of a negative
    // number, so both need the fixed upper end. At -100 dB it gives about 16 Hz, raised to 20.
    // Reflections at -100 dB would come to 99.9992, outside EXPECT_FLOAT_EQ's reach of 100, so
    // that level counts as no reflections. The wet level comes to about 42 dB for a room at 40,
    // cut to 20, and about -98 dB for Off, raised to -80.
    const Case cases[] = {
        {"room HF 0 dB", [](SoundReverbDefinition& v) { v.mfRoomEffectLevelHighFrequency = 0.0f; },
         &P::mHighCut, 20000.0f},
        {"room HF above 0 dB", [](SoundReverbDefinition& v) { v.mfRoomEffectLevelHighFrequency = 3.0f; },
         &P::mHighCut, 20000.0f},
        {"room HF -100 dB", [](SoundReverbDefinition& v) { v.mfRoomEffectLevelHighFrequency = -100.0f; },
         &P::mHighCut, 20.0f},
        {"reflections exactly -100 dB", [](SoundReverbDefinition& v) { v.mfReflections = -100.0f; },
         &P::mEarlyLateMix, 100.0f},
        {"decay ratio above 1", [](SoundReverbDefinition& v) { v.mfDecayHighFrequencyRatio = 1.3f; },
         &P::mHfDecayRatio, 100.0f},
        {"decay ratio below 0", [](SoundReverbDefinition& v) { v.mfDecayHighFrequencyRatio = -0.5f; },
         &P::mHfDecayRatio, 0.0f},
        {"low gain above 12 dB", [](SoundReverbDefinition& v) { v.mfRoomEffectLevelLowFrequency = 40.0f; },
         &P::mLowShelfGain, 12.0f},
        {"low gain below -36 dB", [](SoundReverbDefinition& v) { v.mfRoomEffectLevelLowFrequency = -50.0f; },
         &P::mLowShelfGain, -36.0f},
        {"wet above 20 dB", [](SoundReverbDefinition& v) { v.mfRoomEffectLevel = 40.0f; }, &P::mWetLevel,
         20.0f},
        {"Off is silent",
         [](SoundReverbDefinition& v) { v = SoundReverbPresetValues(kSoundReverbPresetOff); }, &P::mWetLevel,
         -80.0f},
    };
    for (const Case& c : cases) {
        SoundReverbDefinition values;
        c.mpChange(values);
        EXPECT_FLOAT_EQ(SoundReverbToFMOD(values).*c.mpField, c.mExpected) << c.mpName;
    }
}

TEST(SoundReverbTest, BlendMovesEveryFloatAndKeepsAFadeBetweenOnAndOffEnabled) {
    const SoundReverbDefinition off = SoundReverbPresetValues(kSoundReverbPresetOff);
    const SoundReverbDefinition cave = SoundReverbPresetValues(9);
    // Halfway between Off and preset 9: the room level goes from -100 to -10 dB and so stands at
    // -55, and the diffusion goes from 0 to 100 and stands at 50.
    const SoundReverbDefinition half = SoundReverbBlend(off, cave, 0.5f);
    EXPECT_FLOAT_EQ(half.mfRoomEffectLevel, -55.0f);
    EXPECT_FLOAT_EQ(half.mfDecayTime, (1.0f + 2.91f) * 0.5f);
    EXPECT_FLOAT_EQ(half.mfDiffusion, 50.0f);
    // A position below 0 counts as 0, which gives Off's floats; the flag is the one difference
    // from Off.
    EXPECT_TRUE(SameValues(SoundReverbBlend(off, cave, -3.0f), [&] {
        SoundReverbDefinition start = off;
        start.mbEnabled = true; // on from the first step of a fade in
        return start;
    }()));
    // 7 counts as 1. The end is computed and not copied from the target, so it is compared with a
    // tolerance.
    EXPECT_TRUE(NearValues(SoundReverbBlend(off, cave, 7.0f), cave));
    // Before the end the flag is on if either side has it on; otherwise a fade out would cut off
    // at its first step. At 1 the target's flag holds.
    for (float t : {0.0f, 0.1f, 0.5f, 0.99f}) {
        EXPECT_TRUE(SoundReverbBlend(off, cave, t).mbEnabled) << "fading in at " << t;
        EXPECT_TRUE(SoundReverbBlend(cave, off, t).mbEnabled) << "fading out at " << t;
    }
    EXPECT_FALSE(SoundReverbBlend(cave, off, 1.0f).mbEnabled) << "off once the fade ends";
    EXPECT_FALSE(SoundReverbBlend(off, off, 0.5f).mbEnabled) << "both ends off";
}

TEST(SoundReverbTest, ValuesDifferByFlagOrAnyFloatButNotByNaNAgainstNaN) {
    const SoundReverbDefinition base;
    SoundReverbDefinition other = base;
    EXPECT_FALSE(SoundReverbValuesDiffer(base, other));
    other.mbEnabled = false;
    EXPECT_TRUE(SoundReverbValuesDiffer(base, other));
    // Takes the flag's change back, so the density is the one thing that differs.
    other = base;
    other.mfDensity = 99.0f;
    EXPECT_TRUE(SoundReverbValuesDiffer(base, other));
    SoundReverbDefinition nanA = base;
    SoundReverbDefinition nanB = base;
    // NaN compares unequal to itself, so a plain != would report a difference between these two
    // each time they are compared.
    nanA.mfReverb = nanB.mfReverb = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(SoundReverbValuesDiffer(nanA, nanB));
}

TEST(SoundReverbTest, TheFadeTakesHalfASecondAndLongStepsCountFiftyMilliseconds) {
    // One tick is a millisecond, so the times below read as milliseconds.
    constexpr uint64_t kFrequency = 1000;
    const SoundReverbDefinition cave = SoundReverbPresetValues(9);
    {
        SoundReverbBlender blender;
        // A new blender stands at the end of a fade to Off, so a step without a target has nothing
        // to move and returns false.
        EXPECT_EQ(blender.GetBlend(), 1.0f) << "idle until the first target";
        EXPECT_FALSE(blender.Step(10, kFrequency));
        EXPECT_TRUE(SameValues(blender.GetCurrent(), SoundReverbPresetValues(kSoundReverbPresetOff)));
        blender.SetTarget(cave);
        uint64_t now = 1000;
        // 50 ms of the 500 ms fade make 0.1. The count is fixed for this step because there is no
        // earlier step of the fade to measure from.
        ASSERT_TRUE(blender.Step(now, kFrequency)); // the first step after a target counts 50 ms
        EXPECT_NEAR(blender.GetBlend(), 0.1f, 1e-6f);
        EXPECT_TRUE(blender.GetCurrent().mbEnabled);
        EXPECT_FALSE(blender.Step(now, kFrequency)) << "no time, no step";
        int32_t steps = 0;
        // 450 ms are left, 45 steps of 10 ms; adding up rounded fractions may cost or save one.
        // The bound of 1000 ends the loop should the fade not finish.
        while (blender.GetBlend() < 1.0f && steps < 1000) {
            now += 10;
            blender.Step(now, kFrequency);
            ++steps;
        }
        EXPECT_NEAR(steps, 45, 1) << "the remaining 0.45 s in 10 ms ticks";
        EXPECT_TRUE(NearValues(blender.GetCurrent(), cave));
    }
    {
        SoundReverbBlender blender;
        blender.SetTarget(cave);
        uint64_t now = 5000;
        for (int32_t step = 1; step <= 10; ++step) {
            // Without the limit of 50 ms a step the second call would already end the fade; with
            // it, ten calls are needed however far apart they come.
            now += 400; // far apart: each counts 50 ms
            ASSERT_TRUE(blender.Step(now, kFrequency));
            EXPECT_NEAR(blender.GetBlend(), 0.1f * static_cast<float>(step), 1e-5f);
        }
        EXPECT_TRUE(NearValues(blender.GetCurrent(), cave));
        EXPECT_FALSE(blender.Step(now + 400, kFrequency)) << "finished";
        blender.SetTarget(SoundReverbPresetValues(kSoundReverbPresetOff));
        // SetTarget puts the blend back to 0 by itself, before a step is made.
        EXPECT_EQ(blender.GetBlend(), 0.0f) << "a new target fades in from Off again";
    }
}

// --- The "reverb" file ---

MetaClassDescription* ReverbType() {
    return GetMetaClassDescription<SoundReverbDefinition>();
}

// The file: one class in the version table (the definition, a blocked class whose members are
// unblocked intrinsics), section 1 the flag as the character '1' or '0' and the thirteen floats in order,
// section 2 empty.
ByteVector ReverbFile(uint8_t flag, const std::vector<float>& floats) {
    MetaClassDescription* f = GetMetaClassDescription<float>();
    // The layout is written out by hand and not taken from the described class, so a member
    // renamed, retyped or moved there no longer matches this file. Such a change has to be made
    // here too, and it means that files already saved carry another checksum.
    const uint32_t crc = LayoutCrc(true, {{"mbEnabled", GetMetaClassDescription<bool>(), false},
                                          {"mfRoomEffectLevel", f, false},
                                          {"mfRoomEffectLevelHighFrequency", f, false},
                                          {"mfRoomEffectLevelLowFrequency", f, false},
                                          {"mfDecayTime", f, false},
                                          {"mfDecayHighFrequencyRatio", f, false},
                                          {"mfReflections", f, false},
                                          {"mfReflectionsDelay", f, false},
                                          {"mfReverb", f, false},
                                          {"mfReverbDelay", f, false},
                                          {"mfHighFrequencyReference", f, false},
                                          {"mfLowFrequencyReference", f, false},
                                          {"mfDiffusion", f, false},
                                          {"mfDensity", f, false}});
    // A full section has 1 + 13 x 4 = 53 bytes. The number of floats is not checked, which lets
    // the seed writer below make a short file by passing fewer.
    ByteVector section1;
    section1.push_back(flag);
    for (float value : floats) {
        PutFloat(section1, value);
    }
    return MakeFile({{Symbol("SoundReverbDefinition").GetCRC(), crc}}, section1);
}

// A stone room with the low shelf raised, as a designer might save it.
const std::vector<float> kStoneRoom = {-10.0f, -3.0f,  1.5f,    2.31f,  0.64f,  -7.11f, 0.012f,
                                       0.83f,  0.017f, 5000.0f, 250.0f, 100.0f, 100.0f};

class SoundReverbFileTest : public ::testing::Test {
protected:
    // The type has to be registered before its description or its file extension can be looked up.
    void SetUp() override { RegisterSoundSystemTypes(); }
};

TEST_F(SoundReverbFileTest, AHandMadeFileReadsAndWritesBackByteForByte) {
    // The character '0' is the byte 0x30 and not zero, so a reader that took any nonzero byte as
    // true would fail on the second file.
    for (uint8_t flag : {uint8_t('1'), uint8_t('0')}) {
        const ByteVector file = ReverbFile(flag, kStoneRoom);
        SoundReverbDefinition reverb;
        const ReadResult read = Read(file, &reverb, ReverbType());
        ASSERT_EQ(read.mResult, MetaOpResult_Succeed);
        // The reader used up the whole section, with no bytes left behind the last float.
        EXPECT_TRUE(read.mbConsumedSection);
        EXPECT_EQ(reverb.mbEnabled, flag == '1');
        EXPECT_EQ(reverb.mfRoomEffectLevelLowFrequency, 1.5f);
        EXPECT_EQ(reverb.mfDecayTime, 2.31f);
        EXPECT_EQ(reverb.mfDensity, 100.0f);
        const WriteResult written = Write(&reverb, ReverbType());
        ASSERT_EQ(written.mResult, MetaOpResult_Succeed);
        // Covers the floats not compared one by one above: one read into the wrong member or lost
        // would change the bytes written back, unless the values happen to be equal.
        EXPECT_EQ(written.mFile, file) << "written: " << Hex(written.mFile) << "\nhand-made: " << Hex(file);
    }
    EXPECT_EQ(MetaClassDescription::FindByExtension("reverb"), ReverbType());
}

TEST_F(SoundReverbFileTest, DamagedFilesFailCleanly) {
    const ByteVector whole = ReverbFile('1', kStoneRoom);
    const ByteVector section = Section1(whole);
    // The flag 2 is a plain number and neither of the two characters. Cutting 3 bytes leaves 50 of
    // 53, so the last float has a single byte. The third file has a valid header and an empty
    // section, and fails at the flag.
    const std::pair<const char*, ByteVector> cases[] = {
        {"flag neither '1' nor '0'", ReverbFile(2, kStoneRoom)},
        {"cut short", WithSection1(whole, ByteVector(section.begin(), section.end() - 3))},
        {"no values", WithSection1(whole, ByteVector{})},
    };
    for (const auto& [what, file] : cases) {
        SoundReverbDefinition reverb;
        // Asks for a failure of whatever kind, since the results for the three cases need not be
        // the same; what is left in the definition is not looked at.
        EXPECT_NE(Read(file, &reverb, ReverbType()).mResult, MetaOpResult_Succeed) << what;
    }
}

TEST_F(SoundReverbFileTest, TheFuzzCorpusReplaysCleanly) {
    // The files go through the check as they are first and in mutated form afterwards, so a
    // failure in this line points at a file that can be opened and read directly.
    test::ReplayFuzzCorpus("SoundReverb", SoundReverbFuzzCheck);
    test::ReplayMutatedFuzzCorpus("SoundReverb", 125u, 400, SoundReverbFuzzCheck);
}

// Writes the hand-made seeds of the fuzz corpus (run by hand with --gtest_also_run_disabled_tests).
TEST_F(SoundReverbFileTest, DISABLED_WriteCorpusSeeds) {
    // The directory has to exist already, because std::ofstream does not create one.
    const std::string directory = std::string(ENGINE_FUZZ_CORPUS_DIR) + "/SoundReverb/";
    const std::vector<float> generic = {-10.0f, -1.0f,  0.0f,    1.49f,  0.83f,  -26.02f, 0.007f,
                                        2.0f,   0.011f, 5000.0f, 250.0f, 100.0f, 100.0f};
    // The short seed has the flag and five floats, 21 of 53 bytes, and so ends between two values,
    // unlike the damaged file above, which ends inside one.
    const std::pair<const char*, ByteVector> files[] = {
        {"hand-stone-room", ReverbFile('1', kStoneRoom)},
        {"hand-generic-disabled", ReverbFile('0', generic)},
        {"hand-cut-short", ReverbFile('1', std::vector<float>(kStoneRoom.begin(), kStoneRoom.begin() + 5))},
    };
    for (const auto& [name, bytes] : files) {
        // Binary mode keeps the bytes as they are; in text mode Windows would turn each 0x0A into
        // two bytes.
        std::ofstream out(directory + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

// --- The audio thread's fade ---

class SoundReverbAudioThreadTest : public ::testing::Test {
protected:
    static constexpr const char* kLocation = "<SoundReverbTest>/";
    // Installed before a test creates its AudioThread and taken out after that local object is
    // gone, so nothing it runs can read the clock once the fixture is destroyed.
    void SetUp() override { PlatformSetClock(&mClock); }
    void TearDown() override { PlatformSetClock(nullptr); }

    void PostReverb(SoundSystemInternal::AudioThread& audio, const SoundReverbDefinition& values) {
        SoundMessages::SetReverb message;
        message.mValues = values;
        // Post copies the message into the queue's buffer, so the local may go out of scope. The
        // flush has to follow for the audio thread to see it, and the event comes last, so that
        // the next tick does not sit out its wait.
        audio.GetCommandQueue().Post(SoundMessages::kSetReverb, &message, sizeof(message));
        ASSERT_TRUE(audio.GetCommandQueue().Flush());
        audio.GetWakeEvent()->Set();
    }
    SoundCore::ReverbProperties LayerReverb(SoundSystemInternal::AudioThread& audio) {
        // Asks the layer itself and not the audio thread's own record, so the tests see what was
        // really set.
        SoundCore::ReverbProperties properties;
        EXPECT_EQ(audio.GetCoreSystem()->getReverbProperties(0, &properties), SoundCore::Result::Ok);
        return properties;
    }

    SteppedClock mClock;
    sound_test::MemoryLocation mLocation{kLocation};
    SoundMessageQueue mReports{81920, false, SoundMessageQueue::Overflow::kGrow};
};

TEST_F(SoundReverbAudioThreadTest, LowLevelModeFadesTheLayersReverbToTheMessagesValues) {
    SoundSystemInternal::AudioThread audio(&mReports);
    ASSERT_TRUE(audio.Begin(Symbol(), Symbol()));
    ASSERT_FALSE(audio.IsEventSystemMode());
    // Read before the first tick, as the reference for a layer that nobody has set a reverb on.
    const SoundCore::ReverbProperties untouched = LayerReverb(audio);
    audio.Tick();
    EXPECT_EQ(LayerReverb(audio).mWetLevel, untouched.mWetLevel)
        << "the layer keeps its reverb until a target";

    const SoundReverbDefinition cave = SoundReverbPresetValues(9);
    PostReverb(audio, cave);
    // The test calls Tick itself, so the state can be read between ticks without a hold. This tick
    // takes the message and makes the fade's first step, which counts 50 ms although the clock has
    // not moved: 50 / 500 = 0.1.
    audio.Tick();
    EXPECT_NEAR(audio.GetReverbBlender().GetBlend(), 0.1f, 1e-5f);
    const float firstWet = LayerReverb(audio).mWetLevel;
    // The properties the audio thread reports as in effect have to be the ones it gave to the
    // layer.
    EXPECT_FLOAT_EQ(firstWet, audio.GetReverbPropertiesInEffect().mWetLevel);
    // 50 ticks of 10 ms make 500 ms, and 450 ms of the fade are left, so it ends with about five
    // ticks to spare.
    for (int32_t tick = 0; tick < 50; ++tick) {
        mClock.AdvanceMs(10);
        audio.GetWakeEvent()->Set(); // no waiting for the wake-up
        audio.Tick();
    }
    EXPECT_TRUE(NearValues(audio.GetReverbInEffect(), cave));
    const SoundCore::ReverbProperties expected = SoundReverbToFMOD(cave);
    const SoundCore::ReverbProperties now = LayerReverb(audio);
    // The fade's end lands on the target up to rounding, and the conversion enlarges that, so each
    // property has a tolerance in its own unit: dB, milliseconds and Hz.
    EXPECT_NEAR(now.mWetLevel, expected.mWetLevel, 0.01f);
    EXPECT_NEAR(now.mDecayTime, expected.mDecayTime, 0.5f);
    EXPECT_NEAR(now.mHighCut, expected.mHighCut, 1.0f);
    // At the first step the room level is a tenth of the way from -100 to -10 dB, at -91, so the
    // finished reverb has to be clearly louder.
    EXPECT_GT(now.mWetLevel, firstWet);
    audio.End();
}

TEST_F(SoundReverbAudioThreadTest, EventSystemModeLeavesTheLayersReverbAlone) {
    // With both master banks in the location Begin can start in event-system mode; the ASSERT
    // below makes sure that the test does not run in the other mode unnoticed.
    mLocation.Add(SoundSystemInternal::AudioThread::kMasterBankName,
                  sound_test::Bank(sound_test::FiveBuses(), ""));
    mLocation.Add(SoundSystemInternal::AudioThread::kMasterStringsBankName, sound_test::Bank("", ""));
    SoundSystemInternal::AudioThread audio(&mReports);
    ASSERT_TRUE(audio.Begin(Symbol(kLocation), Symbol(kLocation)));
    ASSERT_TRUE(audio.IsEventSystemMode());
    const SoundCore::ReverbProperties before = LayerReverb(audio);
    PostReverb(audio, SoundReverbPresetValues(9));
    audio.Tick();
    // Longer than a whole fade. In low-level mode the two ticks would have made two steps of 50 ms
    // and brought the blend to 0.2.
    mClock.AdvanceMs(600);
    audio.Tick();
    EXPECT_EQ(LayerReverb(audio).mWetLevel, before.mWetLevel);
    // A blender without a target stands at 1, so 0 also proves that the message arrived and set
    // one; it was not stepped since.
    EXPECT_EQ(audio.GetReverbBlender().GetBlend(), 0.0f) << "the target waits; no fade runs";
    audio.End();
}

} // namespace sound_reverb_test
