// The animated-value templates for vectors: every member, the key arrays and the descriptions, so
// that rarely used members still compile and the other test files need not compile them (see
// AnimatedValueInstances.h). Colours and polar coordinates are in InstantiationColoursTest.cpp.
#include "AnimatedValueInstances.h"

template class KeyframedValue<Vector2>;
template class KeyframedValue<Vector3>;
template class KeyframedValue<Vector4>;
template class SingleValue<Vector4>;

template class DCArray<KeyframedValue<Vector2>::Sample>;
template class DCArray<KeyframedValue<Vector3>::Sample>;
template class DCArray<KeyframedValue<Vector4>::Sample>;

template MetaClassDescription* GetMetaClassDescription<KeyframedValue<Vector2>>();
template MetaClassDescription* GetMetaClassDescription<KeyframedValue<Vector3>>();
template MetaClassDescription* GetMetaClassDescription<KeyframedValue<Vector4>>();
template MetaClassDescription* GetMetaClassDescription<SingleValue<Vector4>>();
