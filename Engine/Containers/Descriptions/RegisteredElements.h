// The plain records that only the registered containers bring in: the mesh property entry held
// by DCArray<K4MeshPropertyEntry> and the toon gradient region held by DCArray and List of
// K4ToonGradientRegion. Each is described by its members in stored order and has no operations
// of its own, so the default operations serialize, copy and compare it member by member.
//
// Their descriptions are built by their getters on first use (normally when a container asks
// for its element description), never by container registration itself.
//
// Value rules: copies never share anything but the handle's resource record, on which each copy
// holds its own reference; assignment to itself changes nothing.
//
// Threads: plain values; descriptions are built once by their getters (any thread).
#pragma once

#include "Core/Math/Color.h"
#include "Core/String.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFillers.h"

#include <cstdint>

// Which meshes a property set applies to: the filters select mesh names, and among matching
// entries a higher priority wins.
struct K4MeshPropertyEntry {
    String mIncludeFilter;
    String mExcludeFilter;
    Handle<PropertySet> mhProperties;
    int32_t mPriority = 0;

    static void DescribeMeta(MetaClassBuilder<K4MeshPropertyEntry>& meta);
};

// One band of a toon shading gradient. The default colour is opaque black.
struct K4ToonGradientRegion {
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mSize = 0.0f;
    float mGradientSize = 0.0f;

    static void DescribeMeta(MetaClassBuilder<K4ToonGradientRegion>& meta);
};

ENGINE_TYPE_NAME(K4MeshPropertyEntry);
ENGINE_TYPE_NAME(K4ToonGradientRegion);
