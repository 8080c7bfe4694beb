// Records of resource dependencies: the dependent-resource entry a resource lists for each
// resource it needs, the key by which a preload package names one resource, the records of a
// dialog's preload package (a resource with its first and last use, a node's resources in order
// of first use), and the named resource filter of clips.
//
// Meta::DependentResource has the first four members of a preload package's resource key,
// with the same names, types and flags in the same order, so both write those four the same
// way; mMetaClassDescriptionCrc is the name hash of the resource's registered class. Their
// stored members, in order:
//   PreloadPackage::ResourceKey   mResourceName (Symbol), mMetaClassDescriptionCrc (uint64),
//                                 mRenderQualities (BitSetBase<1>, member flag 0x20), mVisible
//                                 (bool), mPrefix (String).
//   PreloadPackage::RuntimeDataDialog::DialogResourceInfo
//                                 mResourceKey (PreloadPackage::ResourceKey),
//                                 mResourceSeenTimes (PreloadPackage::ResourceSeenTimes).
//   PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector
//                                 mID (DlgObjID), mVector (DCArray of DialogResourceInfo,
//                                 ordered by mfEarliest, smallest first).
// None has class flags, an extension or operations of its own. The C++ names of the dialog
// records are flat (the package class that encloses them lives in the resource system); their
// registered names are the nested ones.
//
// Threads: plain values; descriptions are built once by their getters (any thread).
#pragma once

#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Set.h"
#include "Core/BitSet.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/BitSetDescriptions.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Types/PlainDataDescriptions.h"
#include "Meta/Types/ValueTypeDescriptions.h"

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

namespace PreloadPackage {

// One resource a preload package names: its plain name, its class (the name hash of the
// class's registered type name), the render quality levels it is needed at and whether it
// belongs to something visible. A new key names no resource and is needed at every level; its
// class and visibility start at zero (the package files fill them).
struct ResourceKey {
    // The render quality levels, one bit each (0 to 4).
    static constexpr uint32_t kAllQualities = 0x1F;

    Symbol mResourceName;
    // Not used at run time.
    String mPrefix;
    uint64_t mMetaClassDescriptionCrc = 0;
    // Bit q: needed at render quality level q; no bit set: needed at every level.
    BitSetBase<1> mRenderQualities = [] {
        BitSetBase<1> all;
        all.mWords[0] = kAllQualities;
        return all;
    }();
    bool mVisible = false;

    // Whether the key counts at quality level (no bit set counts at every level; a level with
    // no bit of its own, such as -1 without a render configuration, counts only then).
    bool IsNeededAtQuality(int32_t level) const {
        return mRenderQualities.mWords[0] == 0 ||
               (level >= 0 && mRenderQualities.IsSet(static_cast<uint32_t>(level)));
    }

    static void DescribeMeta(MetaClassBuilder<ResourceKey>& meta);
};

} // namespace PreloadPackage

// A resource of a dialog's preload package with the times, from its node's start, at which it
// is first and last used.
struct PreloadDialogResourceInfo {
    PreloadPackage::ResourceKey mResourceKey;
    PreloadResourceSeenTimes mResourceSeenTimes;

    static void DescribeMeta(MetaClassBuilder<PreloadDialogResourceInfo>& meta);
};

// A dialog node and the resources its playback uses, in order of first use.
struct PreloadDlgObjIdAndResourceVector {
    DlgObjID mID;
    DCArray<PreloadDialogResourceInfo> mVector;

    static void DescribeMeta(MetaClassBuilder<PreloadDlgObjIdAndResourceVector>& meta);
};

// Keys are ordered by their resource name alone, the name hashes compared as unsigned 64-bit
// numbers: two keys of one resource are one key whatever their other members.
template <>
struct std::less<PreloadPackage::ResourceKey> {
    bool operator()(const PreloadPackage::ResourceKey& left,
                    const PreloadPackage::ResourceKey& right) const noexcept {
        return left.mResourceName.GetCRC() < right.mResourceName.GetCRC();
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
ENGINE_TYPE_NAME(PreloadPackage::ResourceKey);
ENGINE_TYPE_NAME_AS(PreloadDialogResourceInfo, "PreloadPackage::RuntimeDataDialog::DialogResourceInfo");
ENGINE_TYPE_NAME_AS(PreloadDlgObjIdAndResourceVector,
                    "PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector");
ENGINE_TYPE_NAME(ClipResourceFilter);

// Builds the descriptions of this family, with that of the agent resource walk's record
// (Meta::AgentResourceContext) and the three preload arrays (start-up registration).
void RegisterPreloadTypes();
