// The compressed keys of every value type of animation data, with their descriptions, compiled
// once for the engine (the header declares these instantiations).
#include "Animation/Compressed/CompressedKeys.h"

#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

template class CompressedKeys<LocationInfo>;
template class CompressedKeys<bool>;
template class CompressedKeys<Color>;
template class CompressedKeys<float>;
template class CompressedKeys<Handle<PropertySet>>;
template class CompressedKeys<int32_t>;
template class CompressedKeys<PhonemeKey>;
template class CompressedKeys<Quaternion>;
template class CompressedKeys<ScriptEnum>;
template class CompressedKeys<SoundEventName<0>>;
template class CompressedKeys<SoundEventName<2>>;
template class CompressedKeys<SoundEventName<1>>;
template class CompressedKeys<String>;
template class CompressedKeys<Symbol>;
template class CompressedKeys<K4PositionSample>;
template class CompressedKeys<K4NormalSample>;
template class CompressedKeys<Transform>;
template class CompressedKeys<uint64_t>;
template class CompressedKeys<Vector2>;
template class CompressedKeys<Vector3>;
template class CompressedKeys<Vector4>;
template class CompressedKeys<Polar>;
template class CompressedKeys<CompressedPathInfoKey>;
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<LocationInfo>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<bool>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<Color>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<float>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<Handle<PropertySet>>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<int32_t>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<PhonemeKey>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<Quaternion>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<ScriptEnum>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<SoundEventName<0>>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<SoundEventName<2>>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<SoundEventName<1>>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<String>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<Symbol>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<K4PositionSample>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<K4NormalSample>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<Transform>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<uint64_t>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<Vector2>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<Vector3>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<Vector4>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<Polar>>();
template MetaClassDescription* GetMetaClassDescription<CompressedKeys<CompressedPathInfoKey>>();
