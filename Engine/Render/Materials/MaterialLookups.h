// The small questions other subsystems ask a material's PropertySet: its light model, blend
// mode, gloss exponent, sidedness and shadow flags, its domain (from the module sets among its
// parents), its compiled data, what its compiled variants require, and the keys and textures it
// names. A material set inherits keys from its parents, searched depth first.
//
// Every lookup answers its default (0, false, null, an empty handle) when the set, the key, the
// value's class or a parent is missing; nothing is reported. A value of another class than the
// one asked for counts as missing (two script enumerations count as one class). The handle
// forms stamp the set's last-used frame and load it when it is not loaded and has a name.
//
// Threads: main thread (property sets are main-thread objects).
#pragma once

#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"

#include <cstdint>

class PropertySet;
struct K4MaterialData;

// What MaterialCollectKeys gathers: resource names of textures, and material keys with their
// kind (1 texture key, 3 parameter key, 4 static parameter key). A name or key already present
// is not added again (a key keeps its first kind).
struct MaterialKeyCollector {
    Set<Symbol> mResourceNames;
    Map<Symbol, int32_t> mKeys;
};

enum MaterialCollectFlags : uint32_t {
    eMaterialCollect_TextureResources = 0x1,
    eMaterialCollect_TextureKeys = 0x2,
    eMaterialCollect_ParameterKeys = 0x4,
    eMaterialCollect_StaticParameterKeys = 0x8,
};

enum MaterialKeyKind : int32_t {
    eMaterialKeyKind_Texture = 1,
    eMaterialKeyKind_Parameter = 3,
    eMaterialKeyKind_StaticParameter = 4,
};

// "Material - Light Model" (EnumK4MaterialLightModelType); 0 by default.
int32_t MaterialGetLightModel(PropertySet* set);
// "Material - Blend Mode" (BlendMode); 0 by default.
int32_t MaterialGetBlendMode(PropertySet* set);
int32_t MaterialGetBlendMode(const Handle<PropertySet>& material);
// "Material - Gloss Exponent" (float); 0 by default.
float MaterialGetGlossExponent(PropertySet* set);
// "Material - Double Sided", "Material - Double Sided Normals", "Material - Shadow Cast Enable"
// (bool); false by default.
bool MaterialIsDoubleSided(PropertySet* set);
bool MaterialIsDoubleSided(const Handle<PropertySet>& material);
bool MaterialIsDoubleSidedNormals(PropertySet* set);
bool MaterialIsDoubleSidedNormals(const Handle<PropertySet>& material);
bool MaterialIsShadowCastEnabled(PropertySet* set);
bool MaterialIsShadowCastEnabled(const Handle<PropertySet>& material);
// The material domain named by the module sets among the set's parents: 1 particle, else 2
// decal, else 3 post, else 0 (tested in that order).
int32_t MaterialGetDomainFromModule(PropertySet* set);

// The K4MaterialData under "__K4MaterialData__", here or inherited (the first holder in a
// depth-first walk wins; a holder of another class ends the search with null).
K4MaterialData* MaterialGetData(PropertySet* set);
K4MaterialData* MaterialGetData(const Handle<PropertySet>& material);
// The K4MaterialData the set holds itself; null when the set holds the key with a value of
// another class.
K4MaterialData* MaterialGetDataLocal(PropertySet* set);
K4MaterialData* MaterialGetDataLocal(const Handle<PropertySet>& material);

// ORs into words[0..5] the passes (one word), channels (two) and shader inputs (three) of every
// compiled variant whose quality class has its bit set in qualityClassMask.
void MaterialGetRequirements(const Handle<PropertySet>& material, uint32_t qualityClassMask,
                             uint32_t words[6]);

// Walks the set's compiled data, then depth first every parent set's (loading them, each set
// once), and records what flags (MaterialCollectFlags) ask for into collector.
void MaterialCollectKeys(MaterialKeyCollector& collector, PropertySet* set, uint32_t flags);

// The parent of set whose resource name is name; an empty handle when none is.
Handle<PropertySet> PropertySetFindParentByName(PropertySet* set, const Symbol& name);
