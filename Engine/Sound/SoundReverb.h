// The reverb's working parts: the 24 built-in presets, the blend between two sets of values and
// the conversion of a set of values into the sound layer's twelve reverb properties.
//
// Presets are indexed 0 ("Off") to 23 ("Underwater"); any other index gives the built-in
// default, so that no index reads past the table. Only "Off" is disabled; a disabled set of
// values is silent through its levels, not through its flag (the conversion ignores the flag).
//
// Threads: pure functions over values; the table is constant.
#pragma once

#include "SoundCore.h"
#include "SoundReverbDefinition.h"

#include <cstdint>

static constexpr int32_t kSoundReverbPresetCount = 24;
static constexpr int32_t kSoundReverbPresetOff = 0;
static constexpr int32_t kSoundReverbPresetGeneric = 1;

// The preset's name ("Off", "Generic", ...); empty for an index outside the table.
const char* SoundReverbPresetName(int32_t index);
// The values of preset index; the built-in default for an index outside 0-23.
SoundReverbDefinition SoundReverbPresetValues(int32_t index);
// Every float moves from from towards to by t clamped to [0, 1]; the flag is to's once t reaches
// 1 or when both ends agree, and on while a fade between on and off is under way.
SoundReverbDefinition SoundReverbBlend(const SoundReverbDefinition& from, const SoundReverbDefinition& to,
                                       float t);
// The layer's reverb properties for a set of values.
SoundCore::ReverbProperties SoundReverbToFMOD(const SoundReverbDefinition& values);
// True when the flags differ or any float differs (NaN against NaN does not count).
bool SoundReverbValuesDiffer(const SoundReverbDefinition& a, const SoundReverbDefinition& b);
