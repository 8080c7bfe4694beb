// TransitionMap ("tmap"): per resource group, a curve that reshapes the blend fraction of a
// transition (from the linear progress 0..1 to the fraction used). Skeleton-pose blending asks a
// group's curve for each joint; mixer entries hold the map and fill the groups' priorities from
// the resource-group properties ("anim_group_properties.prop", ResourceGroupInfo records).
//
// A new remapper is the identity curve from (0, 0) to (1, 1): a knot key easing into a smooth
// end key. Remap always answers within 0..1.
//
// Threads: resources are loaded by the loader's thread and used on the main thread.
#pragma once

#include "Animation/KeyframedValue.h"
#include "Containers/Templates/Map.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/ResourceClassDescriptions.h"

#include <cstdint>

class PropertySet;

// A remapping curve over 0..1.
class TransitionRemapper {
public:
    // The identity curve (see the file comment).
    TransitionRemapper();

    static void DescribeMeta(MetaClassBuilder<TransitionRemapper>& meta);

    KeyframedValue<float> mRemapKeys;
};
ENGINE_TYPE_NAME(TransitionRemapper);

class TransitionMap {
public:
    struct TransitionMapInfo {
        // The curve's value at progress t plus its additive part, clamped to 0..1.
        float Remap(float t);

        static void DescribeMeta(MetaClassBuilder<TransitionMapInfo>& meta);

        // The group's priority in the resource-group properties; filled when a mixer entry takes
        // the map, not stored.
        int32_t miGroupPriority = 0;
        TransitionRemapper mRemapper;
    };

    static void DescribeMeta(MetaClassBuilder<TransitionMap>& meta);

    // Fills each group's miGroupPriority from the resource-group properties
    // ("anim_group_properties.prop", loaded through the cache; parents searched depth-first in
    // their order): the group key's ResourceGroupInfo priority, 0 when no such key holds one.
    // Nothing changes when the properties do not load.
    void FillGroupPriorities();

    // The transition-map module's defaults: its one key holding an empty Handle<TransitionMap>.
    static void BuildModuleDefaults(PropertySet& out);
    // The engine's 35 default resource groups, in their order.
    static void BuildResourceGroupDefaults(PropertySet& out);
    // Start-up: puts both default sets in the memory cache as "module_transition_map.prop" and
    // "anim_group_properties.prop", each unless the game's own file of that name loads (the
    // game's file wins). Main thread, after the resource locations exist.
    static void RegisterModuleDefaults();
    static constexpr const char* kModuleFileName = "module_transition_map.prop";
    static constexpr const char* kResourceGroupFileName = "anim_group_properties.prop";
    // The module key and the number of default groups.
    static constexpr uint64_t kModuleKey = 0x1D699F33F83B11E1ull;
    static constexpr int32_t kDefaultGroupCount = 35;

    Map<Symbol, TransitionMapInfo> mTransitionRemappers;
};
ENGINE_TYPE_NAME(TransitionMap);
ENGINE_TYPE_NAME_AS(TransitionMap::TransitionMapInfo, "TransitionMap::TransitionMapInfo");
