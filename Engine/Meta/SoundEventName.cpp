// The description of the sound-event name base.
#include "Meta/SoundEventName.h"

void SoundEventNameBase::DescribeMeta(MetaClassBuilder<SoundEventNameBase>& meta) {
    // The two Symbol members are listed once Symbol has a description of its own.
    meta.DefaultObjectFunctions();
}
