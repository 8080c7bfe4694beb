// Records of resource dependencies: the dependent-resource entry a resource lists for each
// resource it needs, and the named resource filter of clips.
//
// Meta::DependentResource has the first four members of a preload package's resource key,
// with the same names, types and flags in the same order, so both write those four the same
// way; mMetaClassDescriptionCrc is the name hash of the resource's registered class.
//
// Threads: plain values; descriptions are built once by their getters (any thread).
#pragma once

#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/Set.h"
#include "Core/BitSet.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/BitSetDescriptions.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFillers.h"

#include <cstdint>
#include <functional>

namespace Meta {

// One resource another resource depends on.
struct DependentResource {
    Symbol mResourceName;
    uint64_t mMetaClassDescriptionCrc = 0;
    // The render qualities the resource is needed at, one bit per quality.
    BitSetBase<1> mRenderQualities;
    bool mVisible = false;

    static void DescribeMeta(MetaClassBuilder<DependentResource>& meta);
};

} // namespace Meta

// Dependent resources are ordered by their resource name alone, the name hashes compared as
// unsigned 64-bit numbers: two entries of one resource that differ in qualities or visibility
// are one element of a Set<Meta::DependentResource>.
template <>
struct std::less<Meta::DependentResource> {
    bool operator()(const Meta::DependentResource& left,
                    const Meta::DependentResource& right) const noexcept {
        return left.mResourceName.GetCRC() < right.mResourceName.GetCRC();
    }
};

// A set of resource names with an exclusive mode.
struct ClipResourceFilter {
    Set<Symbol, std::less<Symbol>> mResources;
    bool mbExclusiveMode = false;

    static void DescribeMeta(MetaClassBuilder<ClipResourceFilter>& meta);
};

ENGINE_TYPE_NAME(Meta::DependentResource);
ENGINE_TYPE_NAME(ClipResourceFilter);

// Builds the descriptions of this family that exist (start-up registration).
void RegisterPreloadTypes();
