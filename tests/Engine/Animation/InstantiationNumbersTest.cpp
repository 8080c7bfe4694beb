// The animated-value templates for numbers and booleans: every member, the key arrays and the
// descriptions, so that rarely used members still compile and the other test files need not
// compile them (see AnimatedValueInstances.h).
#include "AnimatedValueInstances.h"

template class KeyframedValue<float>;
template class KeyframedValue<int32_t>;
template class KeyframedValue<uint64_t>;
template class KeyframedValue<bool>;
template class SingleValue<float>;
template class SingleValue<int32_t>;
template class SingleValue<uint64_t>;
template class SingleValue<bool>;

template class DCArray<KeyframedValue<float>::Sample>;
template class DCArray<KeyframedValue<int32_t>::Sample>;
template class DCArray<KeyframedValue<uint64_t>::Sample>;
template class DCArray<KeyframedValue<bool>::Sample>;

template MetaClassDescription* GetMetaClassDescription<KeyframedValue<float>>();
template MetaClassDescription* GetMetaClassDescription<KeyframedValue<int32_t>>();
template MetaClassDescription* GetMetaClassDescription<KeyframedValue<uint64_t>>();
template MetaClassDescription* GetMetaClassDescription<KeyframedValue<bool>>();
template MetaClassDescription* GetMetaClassDescription<SingleValue<float>>();
template MetaClassDescription* GetMetaClassDescription<SingleValue<int32_t>>();
template MetaClassDescription* GetMetaClassDescription<SingleValue<uint64_t>>();
template MetaClassDescription* GetMetaClassDescription<SingleValue<bool>>();
