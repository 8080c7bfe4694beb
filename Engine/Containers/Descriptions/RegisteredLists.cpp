// The registered list instantiations.
#include "Containers/Descriptions/RegisteredLists.h"

#include "Containers/Descriptions/ListDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Descriptions/RegisteredElements.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Core/Math/Color.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaFillers.h"

namespace RegisteredLists {

// Makes fourteen requests for fourteen different types and drops the results. A type left out here
// is not found by its Symbol until some other code asks for its getter.
void RegisterListTypes() {
    GetMetaClassDescription<List<bool>>();
    GetMetaClassDescription<List<Color>>();
    GetMetaClassDescription<List<DCArray<String>>>();
    // The inner List<Symbol> is not requested by itself in this function; it is reached as the
    // element type of this list.
    GetMetaClassDescription<List<List<Symbol>>>();
    GetMetaClassDescription<List<float>>();
    GetMetaClassDescription<List<Handle<PropertySet>>>();
    // The outer list can come before List<PropertySet>'s own element request below, because
    // element descriptions wait for first use.
    GetMetaClassDescription<List<List<PropertySet>>>();
    GetMetaClassDescription<List<Map<String, String>>>();
    GetMetaClassDescription<List<int>>();
    GetMetaClassDescription<List<PropertySet>>();
    GetMetaClassDescription<List<String>>();
    GetMetaClassDescription<List<K4ToonGradientRegion>>();
    GetMetaClassDescription<List<unsigned int>>();
    GetMetaClassDescription<List<Vector3>>();
}

} // namespace RegisteredLists
