// The animated-value templates for path-info keys, vertex samples and property-set handles: every
// member, the key arrays and the descriptions, so that rarely used members still compile and the
// other test files need not compile them (see AnimatedValueInstances.h).
#include "AnimatedValueInstances.h"

template class KeyframedValue<CompressedPathInfoKey>;
template class KeyframedValue<K4PositionSample>;
template class KeyframedValue<K4NormalSample>;
template class KeyframedValue<Handle<PropertySet>>;
template class SingleValue<CompressedPathInfoKey>;
template class SingleValue<K4PositionSample>;
template class SingleValue<Handle<PropertySet>>;

template class DCArray<KeyframedValue<CompressedPathInfoKey>::Sample>;
template class DCArray<KeyframedValue<K4PositionSample>::Sample>;
template class DCArray<KeyframedValue<K4NormalSample>::Sample>;
template class DCArray<KeyframedValue<Handle<PropertySet>>::Sample>;

template MetaClassDescription* GetMetaClassDescription<KeyframedValue<CompressedPathInfoKey>>();
template MetaClassDescription* GetMetaClassDescription<KeyframedValue<K4PositionSample>>();
template MetaClassDescription* GetMetaClassDescription<KeyframedValue<K4NormalSample>>();
template MetaClassDescription* GetMetaClassDescription<KeyframedValue<Handle<PropertySet>>>();
template MetaClassDescription* GetMetaClassDescription<SingleValue<CompressedPathInfoKey>>();
template MetaClassDescription* GetMetaClassDescription<SingleValue<K4PositionSample>>();
template MetaClassDescription* GetMetaClassDescription<SingleValue<Handle<PropertySet>>>();
