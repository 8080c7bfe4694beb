// SoundReverbDefinition ("reverb"): one set of room-reverb values, as a resource a scene or a
// camera names, and as the 56-byte payload of the reverb message the audio thread fades to. The
// members are in their stored order (a "reverb" file is the plain serialization of one bool and
// thirteen floats) and the layout is pinned, since the struct travels through the command queue
// byte for byte.
//
// A new definition holds the built-in default, which equals the "Generic" preset (see
// SoundReverb.h). Levels are decibels, times seconds, frequencies hertz, diffusion and density
// percent.
//
// Threads: a plain value; copies cross threads through the queue only.
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstddef>

struct SoundReverbDefinition {
    bool mbEnabled = true;
    float mfRoomEffectLevel = -10.0f;
    float mfRoomEffectLevelHighFrequency = -1.0f;
    float mfRoomEffectLevelLowFrequency = 0.0f;
    float mfDecayTime = 1.49f;
    float mfDecayHighFrequencyRatio = 0.83f;
    float mfReflections = -26.02f;
    float mfReflectionsDelay = 0.007f;
    float mfReverb = 2.0f;
    float mfReverbDelay = 0.011f;
    float mfHighFrequencyReference = 5000.0f;
    float mfLowFrequencyReference = 250.0f;
    float mfDiffusion = 100.0f;
    float mfDensity = 100.0f;

    // Fills the built-in default.
    void SetDefault() { *this = SoundReverbDefinition(); }

    static void DescribeMeta(MetaClassBuilder<SoundReverbDefinition>& meta);
};
static_assert(sizeof(SoundReverbDefinition) == 56 &&
                  offsetof(SoundReverbDefinition, mfRoomEffectLevel) == 4 &&
                  offsetof(SoundReverbDefinition, mfDensity) == 52,
              "the reverb values are one byte, three bytes of padding and thirteen floats");
ENGINE_TYPE_NAME(SoundReverbDefinition);
