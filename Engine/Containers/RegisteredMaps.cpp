// The registered map and set instantiations.
#include "Containers/RegisteredMaps.h"

#include "Containers/DCArray.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/MetaFillers.h"

namespace RegisteredMaps {

void RegisterMapTypes() {
    // Maps that files and property values name, built before any of them is read.
    GetMetaClassDescription<Map<int, unsigned int>>();
    GetMetaClassDescription<Map<int, DCArray<unsigned int>>>();
    GetMetaClassDescription<Map<int, String>>();
    GetMetaClassDescription<Map<unsigned int, Set<Symbol>>>();
    GetMetaClassDescription<Map<const MetaClassDescription*, int>>();
    GetMetaClassDescription<Map<String, float>>();
    GetMetaClassDescription<Map<String, DCArray<unsigned char>>>();
    GetMetaClassDescription<Map<String, Map<String, DCArray<String>>>>();
    GetMetaClassDescription<Map<String, Set<String>>>();
    GetMetaClassDescription<Map<String, Vector3>>();
    GetMetaClassDescription<Map<String, bool>>();
    GetMetaClassDescription<Map<Symbol, Map<Symbol, int>>>();
    GetMetaClassDescription<Map<Symbol, Map<Symbol, Set<Symbol>>>>();
    // Maps from a text to a set of Symbols, one per text ordering; made through reflection only.
    GetMetaClassDescription<Map<String, Set<Symbol>>>();
    GetMetaClassDescription<Map<String, Set<Symbol>, StringCompareCaseInsensitive>>();
    // The walk-box tables' base type.
    GetMetaClassDescription<Map<int, int>>();
}

} // namespace RegisteredMaps
