// The animated-value templates for rotations, transforms and locations: every member, the key
// arrays and the descriptions, so that rarely used members still compile and the other test files
// need not compile them (see AnimatedValueInstances.h).
#include "AnimatedValueInstances.h"

template class KeyframedValue<Quaternion>;
template class KeyframedValue<Transform>;
template class KeyframedValue<LocationInfo>;
template class SingleValue<Transform>;
template class SingleValue<LocationInfo>;

template class DCArray<KeyframedValue<Quaternion>::Sample>;
template class DCArray<KeyframedValue<Transform>::Sample>;
template class DCArray<KeyframedValue<LocationInfo>::Sample>;

template MetaClassDescription* GetMetaClassDescription<KeyframedValue<Quaternion>>();
template MetaClassDescription* GetMetaClassDescription<KeyframedValue<Transform>>();
template MetaClassDescription* GetMetaClassDescription<KeyframedValue<LocationInfo>>();
template MetaClassDescription* GetMetaClassDescription<SingleValue<Transform>>();
template MetaClassDescription* GetMetaClassDescription<SingleValue<LocationInfo>>();
