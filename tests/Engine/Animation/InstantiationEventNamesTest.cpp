// The animated-value templates for sound-event names and phoneme keys: every member, the key
// arrays and the descriptions, so that rarely used members still compile and the other test files
// need not compile them (see AnimatedValueInstances.h).
#include "AnimatedValueInstances.h"

template class KeyframedValue<SoundEventName<0>>;
template class KeyframedValue<SoundEventName<1>>;
template class KeyframedValue<SoundEventName<2>>;
template class KeyframedValue<PhonemeKey>;
template class SingleValue<SoundEventName<1>>;
template class SingleValue<PhonemeKey>;

template class DCArray<KeyframedValue<SoundEventName<0>>::Sample>;
template class DCArray<KeyframedValue<SoundEventName<1>>::Sample>;
template class DCArray<KeyframedValue<SoundEventName<2>>::Sample>;
template class DCArray<KeyframedValue<PhonemeKey>::Sample>;

template MetaClassDescription* GetMetaClassDescription<KeyframedValue<SoundEventName<0>>>();
template MetaClassDescription* GetMetaClassDescription<KeyframedValue<SoundEventName<1>>>();
template MetaClassDescription* GetMetaClassDescription<KeyframedValue<SoundEventName<2>>>();
template MetaClassDescription* GetMetaClassDescription<KeyframedValue<PhonemeKey>>();
template MetaClassDescription* GetMetaClassDescription<SingleValue<SoundEventName<1>>>();
template MetaClassDescription* GetMetaClassDescription<SingleValue<PhonemeKey>>();
