// The registered array instantiations.
#include "Containers/Descriptions/RegisteredArrays.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Descriptions/RegisteredElements.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Core/Math/Color.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Types/ResourceClassDescriptions.h"

namespace RegisteredArrays {

// Each call is made for its side effect in the getter; the returned description is dropped. The
// calls can stand in this order because an array asks for its element's description only on first
// use, so no entry relies on an earlier one.
void RegisterArrayTypes() {
    GetMetaClassDescription<DCArray<bool>>();
    GetMetaClassDescription<DCArray<Color>>();
    // The inner DCArray<PropertySet> is a registered type of its own, requested further down.
    GetMetaClassDescription<DCArray<DCArray<PropertySet>>>();
    GetMetaClassDescription<DCArray<DCArray<String>>>();
    GetMetaClassDescription<DCArray<float>>();
    // The untyped handle and the two typed handles below are different template arguments, so they
    // give three separate array types.
    GetMetaClassDescription<DCArray<HandleBase>>();
    GetMetaClassDescription<DCArray<Handle<AudioData>>>();
    GetMetaClassDescription<DCArray<Handle<PropertySet>>>();
    GetMetaClassDescription<DCArray<Map<String, String>>>();
    GetMetaClassDescription<DCArray<int>>();
    GetMetaClassDescription<DCArray<PropertySet>>();
    GetMetaClassDescription<DCArray<String>>();
    GetMetaClassDescription<DCArray<Symbol>>();
    GetMetaClassDescription<DCArray<K4MeshPropertyEntry>>();
    GetMetaClassDescription<DCArray<K4ToonGradientRegion>>();
    GetMetaClassDescription<DCArray<unsigned char>>();
    GetMetaClassDescription<DCArray<Vector2>>();
    GetMetaClassDescription<DCArray<Vector3>>();
    // Names a type already requested above, so the nineteen calls yield eighteen types.
    GetMetaClassDescription<DCArray<K4MeshPropertyEntry>>();
}

} // namespace RegisteredArrays
