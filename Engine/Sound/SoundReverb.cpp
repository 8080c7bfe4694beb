/*
 * Turns a preset index into a full set of reverb values, mixes two such sets, and converts a set
 * into the properties the sound layer takes. Values travel as SoundReverbDefinition in decibels,
 * seconds and hertz; the table's hundredths of a decibel are converted on lookup, and milliseconds
 * and percentages appear only in SoundReverbToFMOD. No function keeps state, so they can be called
 * in any order.
 */
#include "SoundReverb.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// One preset as the table stores it: levels in hundredths of a decibel, the rest as used. The
// low-frequency room level is 0 dB and the reference frequencies 5000 Hz and 250 Hz in every
// entry, so they are not stored.
struct ReverbPreset {
    const char* mpName;
    int32_t mEnvironment; // -1 only for "Off", the one disabled preset
    int32_t mRoom;
    int32_t mRoomHighFrequency;
    // In seconds, like the two delays below; the conversion to layer properties multiplies all
    // three by 1000.
    float mDecayTime;
    float mDecayHighFrequencyRatio;
    int32_t mReflections;
    float mReflectionsDelay;
    int32_t mReverb;
    float mReverbDelay;
    // Diffusion and density are percentages from 0 to 100 and reach the layer unscaled.
    float mDiffusion;
    float mDensity;
};

// A row's position is its preset index, and mEnvironment is one less: "Cave" is index 9 with
// environment 8. Moving a row changes what an index means and breaks the named constants for "Off"
// (0) and "Generic" (1).
constexpr ReverbPreset kPresets[] = {
    {"Off", -1, -10000, -10000, 1.0f, 1.0f, -2602, 0.007f, 200, 0.011f, 0.0f, 0.0f},
    {"Generic", 0, -1000, -100, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f},
    {"Padded Cell", 1, -1000, -6000, 0.17f, 0.1f, -1204, 0.001f, 207, 0.002f, 100.0f, 100.0f},
    {"Room", 2, -1000, -454, 0.4f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f},
    {"Bathroom", 3, -1000, -1200, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100.0f, 60.0f},
    {"Living Room", 4, -1000, -6000, 0.5f, 0.1f, -1376, 0.003f, -1104, 0.004f, 100.0f, 100.0f},
    {"Stone Room", 5, -1000, -300, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100.0f, 100.0f},
    {"Auditorium", 6, -1000, -476, 4.32f, 0.59f, -789, 0.02f, -289, 0.03f, 100.0f, 100.0f},
    {"Concert Hall", 7, -1000, -500, 3.92f, 0.7f, -1230, 0.02f, -2, 0.029f, 100.0f, 100.0f},
    {"Cave", 8, -1000, 0, 2.91f, 1.3f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f},
    {"Arena", 9, -1000, -698, 7.24f, 0.33f, -1166, 0.02f, 16, 0.03f, 100.0f, 100.0f},
    {"Hangar", 10, -1000, -1000, 10.05f, 0.23f, -602, 0.02f, 198, 0.03f, 100.0f, 100.0f},
    {"Carpeted Hallway", 11, -1000, -4000, 0.3f, 0.1f, -1831, 0.002f, -1630, 0.03f, 100.0f, 100.0f},
    {"Hallway", 12, -1000, -300, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100.0f, 100.0f},
    {"Stone Corridor", 13, -1000, -237, 2.7f, 0.79f, -1214, 0.013f, 395, 0.02f, 100.0f, 100.0f},
    {"Alley", 14, -1000, -270, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100.0f, 100.0f},
    {"Forest", 15, -1000, -3300, 1.49f, 0.54f, -2560, 0.162f, -229, 0.088f, 79.0f, 100.0f},
    {"City", 16, -1000, -800, 1.49f, 0.67f, -2273, 0.007f, -1691, 0.011f, 50.0f, 100.0f},
    {"Mountains", 17, -1000, -2500, 1.49f, 0.21f, -2780, 0.3f, -1434, 0.1f, 27.0f, 100.0f},
    {"Quarry", 18, -1000, -1000, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f},
    {"Plain", 19, -1000, -2000, 1.49f, 0.5f, -2466, 0.179f, -1926, 0.1f, 21.0f, 100.0f},
    {"Parking Lot", 20, -1000, 0, 1.65f, 1.5f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f},
    {"Sewer Pipe", 21, -1000, -1000, 2.81f, 0.14f, 429, 0.014f, 1023, 0.021f, 80.0f, 60.0f},
    {"Underwater", 22, -1000, -4000, 1.49f, 0.1f, -449, 0.007f, 1700, 0.011f, 100.0f, 100.0f},
};
// The lookups below test an index against the constant rather than the array, so a table shorter
// than the constant would be read past its end.
static_assert(std::size(kPresets) == kSoundReverbPresetCount, "one entry per preset index");

// Hundredths of a decibel to decibels, rounded once (so -2602 gives the float nearest -26.02).
float Decibels(int32_t hundredths) {
    return static_cast<float>(static_cast<double>(hundredths) * 0.01);
}

// Exact, with no tolerance. If either side is NaN both comparisons are false, so a NaN counts as
// no difference even against a number, unlike with !=.
bool FloatsDiffer(float a, float b) {
    return a < b || a > b;
}

} // namespace

const char* SoundReverbPresetName(int32_t index) {
    return index >= 0 && index < kSoundReverbPresetCount ? kPresets[index].mpName : "";
}

SoundReverbDefinition SoundReverbPresetValues(int32_t index) {
    SoundReverbDefinition values;
    if (index < 0 || index >= kSoundReverbPresetCount) {
        return values;
    }
    const ReverbPreset& preset = kPresets[index];
    values.mbEnabled = preset.mEnvironment != -1;
    values.mfRoomEffectLevel = Decibels(preset.mRoom);
    values.mfRoomEffectLevelHighFrequency = Decibels(preset.mRoomHighFrequency);
    values.mfRoomEffectLevelLowFrequency = 0.0f;
    values.mfDecayTime = preset.mDecayTime;
    values.mfDecayHighFrequencyRatio = preset.mDecayHighFrequencyRatio;
    values.mfReflections = Decibels(preset.mReflections);
    values.mfReflectionsDelay = preset.mReflectionsDelay;
    values.mfReverb = Decibels(preset.mReverb);
    values.mfReverbDelay = preset.mReverbDelay;
    values.mfHighFrequencyReference = 5000.0f;
    values.mfLowFrequencyReference = 250.0f;
    values.mfDiffusion = preset.mDiffusion;
    values.mfDensity = preset.mDensity;
    return values;
}

SoundReverbDefinition SoundReverbBlend(const SoundReverbDefinition& from, const SoundReverbDefinition& to,
                                       float t) {
    // The blender's progress can pass 1, for example 0.95 plus a step of 0.1; without the clamp
    // the mix would overshoot the target.
    const float a = std::clamp(t, 0.0f, 1.0f);
    // Linear in the stored unit, so levels move evenly in decibels: a room level going from -100
    // dB to -10 dB stands at -77.5 dB when a is 0.25.
    const auto mix = [a](float x, float y) { return x + (y - x) * a; };
    SoundReverbDefinition values;
    // When the flags differ the result is on from t = 0, so a fade to a disabled set stays enabled
    // until its very end.
    values.mbEnabled = (a >= 1.0f || from.mbEnabled == to.mbEnabled) ? to.mbEnabled : true;
    values.mfRoomEffectLevel = mix(from.mfRoomEffectLevel, to.mfRoomEffectLevel);
    values.mfRoomEffectLevelHighFrequency =
        mix(from.mfRoomEffectLevelHighFrequency, to.mfRoomEffectLevelHighFrequency);
    values.mfRoomEffectLevelLowFrequency =
        mix(from.mfRoomEffectLevelLowFrequency, to.mfRoomEffectLevelLowFrequency);
    values.mfDecayTime = mix(from.mfDecayTime, to.mfDecayTime);
    values.mfDecayHighFrequencyRatio = mix(from.mfDecayHighFrequencyRatio, to.mfDecayHighFrequencyRatio);
    values.mfReflections = mix(from.mfReflections, to.mfReflections);
    values.mfReflectionsDelay = mix(from.mfReflectionsDelay, to.mfReflectionsDelay);
    values.mfReverb = mix(from.mfReverb, to.mfReverb);
    values.mfReverbDelay = mix(from.mfReverbDelay, to.mfReverbDelay);
    values.mfHighFrequencyReference = mix(from.mfHighFrequencyReference, to.mfHighFrequencyReference);
    values.mfLowFrequencyReference = mix(from.mfLowFrequencyReference, to.mfLowFrequencyReference);
    values.mfDiffusion = mix(from.mfDiffusion, to.mfDiffusion);
    values.mfDensity = mix(from.mfDensity, to.mfDensity);
    return values;
}

SoundCore::ReverbProperties SoundReverbToFMOD(const SoundReverbDefinition& v) {
    SoundCore::ReverbProperties properties;
    // Seconds to milliseconds: the 1.49 s of "Generic" becomes 1490.
    properties.mDecayTime = v.mfDecayTime * 1000.0f;
    properties.mEarlyDelay = v.mfReflectionsDelay * 1000.0f;
    properties.mLateDelay = v.mfReverbDelay * 1000.0f;
    properties.mHfReference = v.mfHighFrequencyReference;
    // A ratio above 1 is cut to 100 percent: "Cave" with 1.3 would give 130.
    properties.mHfDecayRatio = std::clamp(v.mfDecayHighFrequencyRatio * 100.0f, 0.0f, 100.0f);
    properties.mDiffusion = v.mfDiffusion;
    properties.mDensity = v.mfDensity;
    properties.mLowShelfFrequency = v.mfLowFrequencyReference;
    properties.mLowShelfGain = std::clamp(v.mfRoomEffectLevelLowFrequency, -36.0f, 12.0f);
    // At 0 dB the gain g below would be 1 and the formula would divide by zero; above 0 dB it
    // would take the root of a negative number. Both cases get the highest cut-off instead.
    if (v.mfRoomEffectLevelHighFrequency >= 0.0f) {
        properties.mHighCut = 20000.0f;
    } else {
        // The cut-off where a one-pole low-pass is down by the room's high-frequency level at
        // the reference frequency.
        const float g = std::pow(10.0f, v.mfRoomEffectLevelHighFrequency * 0.05f);
        // For "Padded Cell" the level is -60 dB, so g is 0.001, the root is about 31.6 and the
        // cut-off about 158 Hz.
        const float cut = v.mfHighFrequencyReference / std::sqrt((1.0f - g) / g);
        // The lower limit matters for "Off": -100 dB gives about 15.8 Hz, which is raised to 20.
        properties.mHighCut = std::min(std::max(cut, 20.0f), 20000.0f);
    }
    // Reflections at -100 dB or below count as absent and the mix goes wholly to the late reverb,
    // as for "Quarry".
    if (v.mfReflections > -100.0f) {
        // The amplitude ratio of late reverb to early reflections. Equal levels give l = 1 and a
        // mix of 50; "Generic" is 28.02 dB apart, so l is about 25.2 and the mix about 96.2.
        const float l = std::pow(10.0f, (v.mfReverb - v.mfReflections) * 0.05f);
        properties.mEarlyLateMix = 100.0f * l / (l + 1.0f);
    } else {
        properties.mEarlyLateMix = 100.0f;
    }
    // Adds the two levels as powers, hence the factor 0.1 and not 0.05, then applies the room
    // level. "Generic" sums -26.02 dB and 2 dB to about 2.01 dB, and its room level of -10 dB
    // brings that to about -7.99 dB.
    const float wet =
        10.0f * std::log10(std::pow(10.0f, v.mfReflections * 0.1f) + std::pow(10.0f, v.mfReverb * 0.1f)) +
        v.mfRoomEffectLevel;
    // "Off" comes to about -98 dB and is held at the floor of -80.
    properties.mWetLevel = std::clamp(wet, -80.0f, 20.0f);
    return properties;
}

// Compares field by field, so a field added to the definition goes unnoticed until it is listed
// here; SoundReverbBlend needs the same addition.
bool SoundReverbValuesDiffer(const SoundReverbDefinition& a, const SoundReverbDefinition& b) {
    return a.mbEnabled != b.mbEnabled || FloatsDiffer(a.mfRoomEffectLevel, b.mfRoomEffectLevel) ||
           FloatsDiffer(a.mfRoomEffectLevelHighFrequency, b.mfRoomEffectLevelHighFrequency) ||
           FloatsDiffer(a.mfRoomEffectLevelLowFrequency, b.mfRoomEffectLevelLowFrequency) ||
           FloatsDiffer(a.mfDecayTime, b.mfDecayTime) ||
           FloatsDiffer(a.mfDecayHighFrequencyRatio, b.mfDecayHighFrequencyRatio) ||
           FloatsDiffer(a.mfReflections, b.mfReflections) ||
           FloatsDiffer(a.mfReflectionsDelay, b.mfReflectionsDelay) || FloatsDiffer(a.mfReverb, b.mfReverb) ||
           FloatsDiffer(a.mfReverbDelay, b.mfReverbDelay) ||
           FloatsDiffer(a.mfHighFrequencyReference, b.mfHighFrequencyReference) ||
           FloatsDiffer(a.mfLowFrequencyReference, b.mfLowFrequencyReference) ||
           FloatsDiffer(a.mfDiffusion, b.mfDiffusion) || FloatsDiffer(a.mfDensity, b.mfDensity);
}
