// K4MaterialDataOps: what mesh and decal rendering ask of a material's compiled form
// (K4MaterialData): its compiled variant for a quality, a texture by name, a nested material,
// the runtime name of a key, the property sets it draws on, and its runtime-property set; and
// the two meta-operations the render library installs on K4MaterialData (74: the lookup tables
// of every variant after the default serialization; 79: the owner set and the runtime values
// read from it).
//
// Parent materials are the parents of the owner set, asked in list order; walks over parents
// and nested materials visit each material once, so a material that names itself, or a cycle,
// ends.
//
// Threads: main thread (property sets and the handle cache are main-thread objects), except
// FindCompiledData, which only reads the value.
#pragma once

#include "Containers/Templates/Set.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Types/MaterialDescriptions.h"
#include "Meta/Types/PlainDataDescriptions.h"

#include <cstdint>

class PropertySet;

class K4MaterialDataOps {
public:
    // The runtime name of key: empty for a material with kFlagNoRuntimeProperties; else the
    // entry of its sorted runtime properties, else (searchParents) the first non-empty answer
    // of the parent materials.
    static const Symbol& FindRuntimeName(const K4MaterialData& data, const Symbol& key, bool searchParents);
    // The first variant of quality whose variant bit (mFlags 0x4) is variantBit; null for none.
    static const K4MaterialCompiledData* FindCompiledData(const K4MaterialData& data, int32_t quality,
                                                          int32_t variantBit);
    // The first texture of that variant named name, else the parents' answer; null for none.
    static const K4MaterialTexture* FindTextureByName(const K4MaterialData& data, const Symbol& name,
                                                      int32_t quality, int32_t variantBit);
    // Nested material index of compiled: true and nothing set for an index below 0; false for
    // an index past the list, an empty handle, a set that does not load or holds no
    // K4MaterialData; else both outputs set.
    static bool ResolveNestedMaterial(const K4MaterialCompiledData& compiled, int32_t index,
                                      K4MaterialData*& outData, PropertySet*& outSet);
    // Adds to out the runtime-property set of data (prepared first when needed) and, through
    // the nested materials of compiled, those of the matching variants of the nested
    // materials, recursively.
    static void CollectParentProperties(K4MaterialData& data, Set<Handle<PropertySet>>& out,
                                        const K4MaterialCompiledData& compiled);
    // Builds (or empties and refills) the runtime-property set "cvcache:<mRuntimePropertiesName>":
    // under each runtime name the value its material key has in the owner set (the nearest
    // material's entry wins), plus the legacy blend-mode key with blend mode -1. Sets
    // kRuntimeFlagPrepared.
    static void PrepareRuntimeProperties(K4MaterialData& data);

    // Operation 74 and operation 79 (user data: the PropertyValueVisit of the holding set).
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaVisitPropertyValue(void* object, MetaClassDescription* description,
                                          MetaMemberDescription* member, void* userData);
    // Takes the owner set and reads the runtime values from it (operation 79's work).
    static void SetOwner(K4MaterialData& data, PropertySet* owner);
    // Recomputes the lookup tables of every variant: for each parameter of property type 0-30
    // and each texture of type 0-1, the index of the last one; -1 where none.
    static void BuildLookupTables(K4MaterialData& data);
    // Installs both operations on the K4MaterialData description (render start-up).
    static void InstallOperations();
};
