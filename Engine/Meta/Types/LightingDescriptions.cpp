/*
 * Describes the lighting records to the reflection system, so that generic code can reach their
 * members by name, type and offset. Every DescribeMeta gets a builder for its own type, installs
 * the default object functions and then adds the members. The two records that hold one entry per
 * render quality share a template that turns the elements of their array into separately named
 * members. RegisterLightingTypes starts the work by asking for the descriptions, the enumerations
 * first and the records after them.
 */
#include "Meta/Types/LightingDescriptions.h"

#include <cstddef>
#include <iterator>

namespace {

// "mEntryForQuality[0]" ... "[3]": four members over the elements of one array, each with its
// own static record per owner.
constexpr const char* kEntryForQualityNames[] = {"mEntryForQuality[0]", "mEntryForQuality[1]",
                                                 "mEntryForQuality[2]", "mEntryForQuality[3]"};

// constinit keeps the records free of run-time initialisation, so a description built while other
// statics are still being constructed cannot have its records reset afterwards.
template <typename Owner>
constinit MetaMemberDescription gEntryForQualityRecords[Owner::kQualityCount]{};

// Owner has to provide kQualityCount, a nested QualityEntry and an array mEntryForQuality of that
// type; both internal-data records below do.
template <typename Owner>
void DescribeEntriesForQuality(MetaClassBuilder<Owner>& meta) {
    // The loop indexes names and records with the same i, so a changed quality count must fail
    // here and not read past the name table.
    static_assert(std::size(kEntryForQualityNames) == Owner::kQualityCount);
    using Entry = typename Owner::QualityEntry;
    for (int i = 0; i < Owner::kQualityCount; ++i) {
        // Start of the array plus i whole entries: if an Entry took 24 bytes, element 2 would lie
        // 48 bytes after the start of mEntryForQuality.
        const int64_t offset = static_cast<int64_t>(offsetof(Owner, mEntryForQuality) + sizeof(Entry) * i);
        meta.template MemberAt<Entry>(gEntryForQualityRecords<Owner>[i], kEntryForQualityNames[i], offset);
    }
}

} // namespace

// kBitNames goes along with the member, so single bits have names: 0x10001 is Group0 together with
// Ambient Group0.
void FlagsK4LightEnvGroupSet::DescribeMeta(MetaClassBuilder<FlagsK4LightEnvGroupSet>& meta) {
    meta.DefaultObjectFunctions();
    FlagsMember<&FlagsK4LightEnvGroupSet::mFlags>(meta, "mFlags", kBitNames);
}

// mFlags is added as a plain member here, without a table of bit names.
void K4LightEnvInternalData::QualityEntry::DescribeMeta(MetaClassBuilder<QualityEntry>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&QualityEntry::mShadowLayer>("mShadowLayer")
        .Member<&QualityEntry::mFlags>("mFlags");
}

void K4LightEnvInternalData::DescribeMeta(MetaClassBuilder<K4LightEnvInternalData>& meta) {
    meta.Flags(MetaFlag_Hidden).DefaultObjectFunctions();
    DescribeEntriesForQuality(meta);
    meta.Member<&K4LightEnvInternalData::mStationaryLightIndex>("mStationaryLightIndex");
}

void K4LightProbeInternalData::QualityEntry::DescribeMeta(MetaClassBuilder<QualityEntry>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&QualityEntry::mShadowTextureScale>("mShadowTextureScale")
        .Member<&QualityEntry::mShadowTextureBias>("mShadowTextureBias");
}

void K4LightProbeInternalData::DescribeMeta(MetaClassBuilder<K4LightProbeInternalData>& meta) {
    meta.Flags(MetaFlag_Hidden).DefaultObjectFunctions();
    DescribeEntriesForQuality(meta);
}

// mLightQuality is a bare int32_t, so the enumeration flag has to be given by hand; its type does
// not carry it.
void MeshSceneLightmapData::Entry::DescribeMeta(MetaClassBuilder<Entry>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&Entry::mMeshName>("mMeshName")
        .Member<&Entry::mLODIndex>("mLODIndex")
        .Member<&Entry::mLightQuality>("mLightQuality", MetaMemberFlag_EnumValues)
        .Member<&Entry::mTextureScale>("mTextureScale")
        .Member<&Entry::mTextureOffset>("mTextureOffset")
        .Member<&Entry::mTexturePage>("mTexturePage");
}

void MeshSceneLightmapData::DescribeMeta(MetaClassBuilder<MeshSceneLightmapData>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&MeshSceneLightmapData::mEntries>("mEntries")
        .Member<&MeshSceneLightmapData::mStationaryLightIndices>("mStationaryLightIndices")
        .Member<&MeshSceneLightmapData::mFlags>("mFlags");
}

// Only bit 0x1 has a name in kBitNames.
void MeshSceneEnlightenData::DescribeMeta(MetaClassBuilder<MeshSceneEnlightenData>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&MeshSceneEnlightenData::mSystemName>("mSystemName")
        .Member<&MeshSceneEnlightenData::mUVTransform>("mUVTransform");
    FlagsMember<&MeshSceneEnlightenData::mFlags>(meta, "mFlags", kBitNames);
}

// The results are dropped: the calls are made because asking for a description builds it. A new
// lighting type that must be known after start-up needs its own line here, unless the getter of a
// type that contains it builds it.
void RegisterLightingTypes() {
    GetMetaClassDescription<EnumK4LightEnvType>();
    GetMetaClassDescription<EnumK4LightEnvMobility>();
    GetMetaClassDescription<EnumK4LightEnvShadowType>();
    GetMetaClassDescription<EnumK4LightEnvShadowQuality>();
    GetMetaClassDescription<EnumK4LightEnvBakeOnStatic>();
    GetMetaClassDescription<EnumK4LightEnvEnlightenBakeBehavior>();
    GetMetaClassDescription<EnumK4LightEnvLODBehavior>();
    GetMetaClassDescription<EnumRenderLightmapUVGenerationType>();
    GetMetaClassDescription<EnlightenEnumeAutoUVSimplificationMode>();
    GetMetaClassDescription<EnlightenEnumeBackfaceType>();
    GetMetaClassDescription<EnlightenEnumeProbeSampleMethod>();
    GetMetaClassDescription<FlagsK4LightEnvGroupSet>();
    GetMetaClassDescription<K4LightEnvInternalData::QualityEntry>();
    GetMetaClassDescription<K4LightEnvInternalData>();
    GetMetaClassDescription<K4LightProbeInternalData>();
    GetMetaClassDescription<MeshSceneEnlightenData>();
    GetMetaClassDescription<MeshSceneLightmapData>();
}
