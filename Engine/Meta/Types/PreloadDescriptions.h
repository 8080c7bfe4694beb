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
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/BitSetDescriptions.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFillers.h"

#include <cstdint>
#include <functional>

namespace Meta {

// One resource another resource depends on. A new entry names no resource and is needed at
// every render quality.
struct DependentResource {
    // The render quality levels, one bit each.
    static constexpr uint32_t kRenderQualityCount = 5;

    // The resource's cache record (a counted reference), or empty when the recorder had none.
    // Not reflected: only the running walk reads it.
    HandleBase mhCacheRecord;
    Symbol mResourceName;
    uint64_t mMetaClassDescriptionCrc = 0;
    // The render qualities the resource is needed at, one bit per quality.
    BitSetBase<1> mRenderQualities = [] {
        BitSetBase<1> all;
        for (uint32_t quality = 0; quality < kRenderQualityCount; ++quality) {
            all.Set(quality);
        }
        return all;
    }();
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

// The set of dependent resources has the Set description without an object state of its own
// (operations 74, 75 and 9).
template <>
struct MetaClassFiller<Set<Meta::DependentResource>> {
    static void Fill(MetaClassBuilder<Set<Meta::DependentResource>>& meta) {
        DescribeSetClassWithoutObjectState(meta.GetDescription(),
                                           MapObjectFunctions<Set<Meta::DependentResource>>::kTable);
    }
};

// A set of resource names with an exclusive mode. A new filter is exclusive with nothing
// listed, so it lets every resource pass.
struct ClipResourceFilter {
    Set<Symbol, std::less<Symbol>> mResources;
    bool mbExclusiveMode = true;

    // Without exclusive mode only the listed resources pass; with it all but the listed ones.
    bool IncludesResource(const Symbol& name) const { return mResources.contains(name) != mbExclusiveMode; }

    static void DescribeMeta(MetaClassBuilder<ClipResourceFilter>& meta);
};

ENGINE_TYPE_NAME(Meta::DependentResource);
ENGINE_TYPE_NAME(ClipResourceFilter);

// Builds the descriptions of this family that exist, with that of the agent resource walk's
// record (Meta::AgentResourceContext) (start-up registration).
void RegisterPreloadTypes();
