// The animated-value templates for colours and polar coordinates: every member, the key arrays
// and the descriptions, so that rarely used members still compile and the other test files need
// not compile them (see AnimatedValueInstances.h).
#include "AnimatedValueInstances.h"

template class KeyframedValue<Color>;
template class KeyframedValue<Polar>;
template class SingleValue<Color>;

template class DCArray<KeyframedValue<Color>::Sample>;
template class DCArray<KeyframedValue<Polar>::Sample>;

template MetaClassDescription* GetMetaClassDescription<KeyframedValue<Color>>();
template MetaClassDescription* GetMetaClassDescription<KeyframedValue<Polar>>();
template MetaClassDescription* GetMetaClassDescription<SingleValue<Color>>();
