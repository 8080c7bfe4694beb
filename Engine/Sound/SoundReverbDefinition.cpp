/*
 * Describes the reverb values to the meta system, pairing each listed field with a name and the
 * type with the extension "reverb".
 */
#include "SoundReverbDefinition.h"

// The compiler checks the member pointers but not the strings, so renaming a field leaves its
// registered name as it was unless the string is edited too. The fields listed are the same
// fourteen that SoundReverbBlend mixes and SoundReverbValuesDiffer compares.
void SoundReverbDefinition::DescribeMeta(MetaClassBuilder<SoundReverbDefinition>& meta) {
    meta.Extension("reverb")
        .DefaultObjectFunctions()
        .Member<&SoundReverbDefinition::mbEnabled>("mbEnabled")
        .Member<&SoundReverbDefinition::mfRoomEffectLevel>("mfRoomEffectLevel")
        .Member<&SoundReverbDefinition::mfRoomEffectLevelHighFrequency>("mfRoomEffectLevelHighFrequency")
        .Member<&SoundReverbDefinition::mfRoomEffectLevelLowFrequency>("mfRoomEffectLevelLowFrequency")
        .Member<&SoundReverbDefinition::mfDecayTime>("mfDecayTime")
        .Member<&SoundReverbDefinition::mfDecayHighFrequencyRatio>("mfDecayHighFrequencyRatio")
        .Member<&SoundReverbDefinition::mfReflections>("mfReflections")
        .Member<&SoundReverbDefinition::mfReflectionsDelay>("mfReflectionsDelay")
        .Member<&SoundReverbDefinition::mfReverb>("mfReverb")
        .Member<&SoundReverbDefinition::mfReverbDelay>("mfReverbDelay")
        .Member<&SoundReverbDefinition::mfHighFrequencyReference>("mfHighFrequencyReference")
        .Member<&SoundReverbDefinition::mfLowFrequencyReference>("mfLowFrequencyReference")
        .Member<&SoundReverbDefinition::mfDiffusion>("mfDiffusion")
        .Member<&SoundReverbDefinition::mfDensity>("mfDensity");
}
