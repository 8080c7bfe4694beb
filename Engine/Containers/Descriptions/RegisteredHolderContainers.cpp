/*
 * Describes two plain types and then requests the description of each container that the engine's
 * run-time holders use, so that reflection can find them by name. The fillers supply what the
 * getters need to build ResourceAddress and the archive entry, while the registration function
 * only triggers those getters and ignores their results. Nothing here keeps state of its own; the
 * built descriptions belong to the reflection side.
 */
#include "Containers/Descriptions/RegisteredHolderContainers.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/ListDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Deque.h"
#include "Containers/Templates/List.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/Math/Vector2.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/AsyncLoadManager.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Stream/SerializedVersionInfo.h"
#include "Meta/Types/ElementDescriptions.h"
#include "Meta/Types/ResourceClassDescriptions.h"
#include "Meta/Types/SoundDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"
#include "Resources/Locations/ResourceAddress.h"

#include <cstdint>

// Binds the qualified text to the nested type at global scope, ahead of the registration below
// that needs a name for List<AsyncLoadManager::Batch*>.
ENGINE_TYPE_NAME_AS(AsyncLoadManager::Batch, "AsyncLoadManager::Batch");

// With no member listed, a default operation that walks members finds nothing to visit in an
// address.
void MetaClassFiller<ResourceAddress>::Fill(MetaClassBuilder<ResourceAddress>& meta) {
    meta.DefaultObjectFunctions();
}

// The order of the calls fixes the order in which reflection sees the directory fields.
void MetaClassFiller<CVArchive2::ResourceEntry>::Fill(MetaClassBuilder<CVArchive2::ResourceEntry>& meta) {
    using Entry = CVArchive2::ResourceEntry;
    meta.DefaultObjectFunctions()
        .Member<&Entry::mNameCRC>("mNameCRC")
        .Member<&Entry::mOffset>("mOffset")
        .Member<&Entry::mSize>("mSize")
        .Member<&Entry::mNamePageIndex>("mNamePageIndex")
        .Member<&Entry::mNamePageOffset>("mNamePageOffset");
}

// Repeating a call would be harmless, since a getter builds its description once.
void RegisteredHolderContainers::RegisterHolderContainerTypes() {
    GetMetaClassDescription<ResourceAddress>();
    // The ordering is part of the map's type, so this map and the next, which uses the default
    // ordering, get separate descriptions although key and value are the same.
    GetMetaClassDescription<Map<Symbol, ResourceAddress, Symbol::CompareCRC>>();
    GetMetaClassDescription<Map<Symbol, ResourceAddress>>();
    GetMetaClassDescription<Set<ResourceAddress>>();
    GetMetaClassDescription<Map<Symbol, HandleBase>>();
    GetMetaClassDescription<Set<Handle<PropertySet>>>();
    GetMetaClassDescription<Set<void*>>();
    GetMetaClassDescription<Map<Symbol, unsigned int>>();
    GetMetaClassDescription<Map<int, Vector2>>();
    GetMetaClassDescription<Map<unsigned int, String>>();
    GetMetaClassDescription<Map<int, float>>();
    GetMetaClassDescription<Map<int, Map<int, int>>>();
    GetMetaClassDescription<Map<int, Map<int, float>>>();
    // This is the inner table of the next line's map: versions by unsigned int, then those tables
    // by 64-bit key. Both are the same types as the version database aliases, so they share one
    // description with any use through those aliases.
    GetMetaClassDescription<Map<unsigned int, SerializedVersionInfo>>();
    GetMetaClassDescription<Map<uint64_t, Map<unsigned int, SerializedVersionInfo>>>();
    GetMetaClassDescription<Map<Symbol, Set<Symbol>>>();
    GetMetaClassDescription<DCArray<uint64_t>>();
    GetMetaClassDescription<Map<SoundFootstepsEnumMaterial, int>>();
    GetMetaClassDescription<Map<int, const char*>>();
    GetMetaClassDescription<DCArray<const char*>>();
    GetMetaClassDescription<Deque<DlgObjID>>();
    GetMetaClassDescription<List<LuaCallback*>>();
    GetMetaClassDescription<List<AsyncLoadManager::Batch*>>();
    GetMetaClassDescription<Map<void*, ScriptObject*>>();
    GetMetaClassDescription<List<Ptr<PropertySet>>>();
    GetMetaClassDescription<DCArray<LocomotionDB::AnimationInfo*>>();
    GetMetaClassDescription<DCArray<CVArchive2::ResourceEntry>>();
    // The elements are pointers, so a forward declaration of the entry is enough here.
    GetMetaClassDescription<DCArray<ContainerCacheEntry*>>();
}
