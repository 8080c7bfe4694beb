/*
 * Describes the ambience definition to the meta system: its file extension and event array.
 */
#include "GameEngine/Sound/SoundAmbienceDefinition.h"

void SoundAmbienceDefinition::DescribeMeta(MetaClassBuilder<SoundAmbienceDefinition>& meta) {
    meta.Extension(kExtension).DefaultObjectFunctions().Member<&SoundAmbienceDefinition::mEvents>("mEvents");
}
