// The registered map and set instantiations.
#include "Containers/Descriptions/RegisteredMaps.h"

#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/KeyOrdering.h"
#include "Core/Math/Color.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Types/PlainDataDescriptions.h"
#include "Meta/Types/PreloadDescriptions.h"
#include "Meta/Types/SoundDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"

namespace RegisteredMaps {

void RegisterMapTypes() {
    GetMetaClassDescription<Map<String, DCArray<unsigned char>>>();
    GetMetaClassDescription<Map<int, DCArray<unsigned int>>>();
    GetMetaClassDescription<Map<int, int>>();
    GetMetaClassDescription<Map<int, String>>();
    GetMetaClassDescription<Map<int, Symbol>>();
    GetMetaClassDescription<Map<int, String>>();
    GetMetaClassDescription<Map<int, unsigned int>>();
    GetMetaClassDescription<Map<int, PropertySet>>();
    GetMetaClassDescription<Map<const MetaClassDescription*, int>>();
    GetMetaClassDescription<Map<String, bool>>();
    GetMetaClassDescription<Map<String, float>>();
    GetMetaClassDescription<Map<String, int>>();
    GetMetaClassDescription<Map<String, Map<String, DCArray<String>>>>();
    GetMetaClassDescription<Map<String, PropertySet>>();
    GetMetaClassDescription<Map<String, Set<String>>>();
    GetMetaClassDescription<Map<String, Set<Symbol>>>();
    GetMetaClassDescription<Map<String, String>>();
    GetMetaClassDescription<Map<Symbol, bool>>();
    GetMetaClassDescription<Map<Symbol, int>>();
    GetMetaClassDescription<Map<Symbol, Localization::Language>>();
    GetMetaClassDescription<Map<Symbol, PropertySet>>();
    GetMetaClassDescription<Map<Symbol, Symbol>>();
    GetMetaClassDescription<Map<Symbol, String>>();
    GetMetaClassDescription<Map<String, DCArray<String>>>();
    GetMetaClassDescription<Map<String, Vector3>>();
    GetMetaClassDescription<Map<String, PropertySet>>();
    GetMetaClassDescription<Map<String, Handle<PropertySet>>>();
    GetMetaClassDescription<Map<Symbol, Footsteps2FootstepBank>>();
    GetMetaClassDescription<Map<unsigned int, Set<Symbol>>>();
    GetMetaClassDescription<Map<Symbol, PreloadResourceSeenTimes>>();
    // Keys of one resource are one key (ordered by the resource name alone): setting through a
    // key that differs only in its other members updates the entry and keeps its stored key.
    GetMetaClassDescription<Map<PreloadPackage::ResourceKey, PreloadResourceSeenTimes>>();
    GetMetaClassDescription<Map<Symbol, Map<Symbol, int>>>();
    GetMetaClassDescription<Map<Symbol, Map<Symbol, Set<Symbol>>>>();
    // One text-keyed map of Symbol sets per text ordering: two types, two descriptions.
    GetMetaClassDescription<Map<String, Set<Symbol>>>();
    GetMetaClassDescription<Map<String, Set<Symbol>, StringCompareCaseInsensitive>>();
    // Event storage and the dialog lookup tables: a new value is 0.
    GetMetaClassDescription<Map<unsigned int, unsigned int>>();
    // Seconds by name, as the profile timers total them.
    GetMetaClassDescription<Map<String, double>>();
}

MetaClassDescription* RegisterSetTypes() {
    GetMetaClassDescription<Set<Symbol>>();
    GetMetaClassDescription<Set<int>>();
    GetMetaClassDescription<Set<String>>();
    GetMetaClassDescription<Set<Symbol>>();
    // The shadow-map caches' texture keys.
    GetMetaClassDescription<Set<uint64_t>>();
    // The asynchronous loader's pending loads.
    GetMetaClassDescription<AsyncLoadInfo*>();
    GetMetaClassDescription<Set<AsyncLoadInfo*>>();
    return GetMetaClassDescription<Set<Color>>();
}

} // namespace RegisteredMaps
