// The compressed keys of every value type of animation data, with their descriptions, compiled
// once for the engine (the header declares these instantiations).
#include "Animation/Compressed/CompressedKeys.h"

#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"

#define ENGINE_COMPRESSED_KEYS_DEFINE(T)                                                                     \
    template class CompressedKeys<T>;                                                                        \
    template MetaClassDescription* GetMetaClassDescription<CompressedKeys<T>>();
ENGINE_COMPRESSED_KEY_VALUE_TYPES(ENGINE_COMPRESSED_KEYS_DEFINE)
#undef ENGINE_COMPRESSED_KEYS_DEFINE
