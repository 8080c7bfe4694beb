/*
 * Builds the reflection descriptions through which baked light data is stored, with the four
 * quality entries registered one by one as separately named members.
 */
#include "Render/Lighting/K4LightSceneInternalData.h"

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Meta/Reflection/MetaMemberDescription.h"

namespace {

// Written out by hand for four entries; a larger kQualityCount would leave null names at the end.
constexpr const char* kEntryNames[K4LightSceneInternalData::kQualityCount] = {
    "mEntryForQuality[0]", "mEntryForQuality[1]", "mEntryForQuality[2]", "mEntryForQuality[3]"};
// One record per array element, in static storage, so each MemberAt call fills a record of its own
// that outlives DescribeMeta.
constinit MetaMemberDescription gEntryRecords[K4LightSceneInternalData::kQualityCount]{};

} // namespace

void K4LightSceneInternalData::LightmapPage::DescribeMeta(MetaClassBuilder<LightmapPage>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&LightmapPage::mhTextureAtlas>("mhTextureAtlas")
        .Member<&LightmapPage::mFlags>("mFlags");
}

void K4LightSceneInternalData::QualityEntry::DescribeMeta(MetaClassBuilder<QualityEntry>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&QualityEntry::mLightmapPages>("mLightmapPages")
        .Member<&QualityEntry::mhStaticShadowVolumeTexture>("mhStaticShadowVolumeTexture");
}

void K4LightSceneInternalData::DescribeMeta(MetaClassBuilder<K4LightSceneInternalData>& meta) {
    meta.Flags(MetaFlag_Hidden).DefaultObjectFunctions();
    for (int i = 0; i < kQualityCount; ++i) {
        // Element i starts i whole entries past the array's own offset, so entry 2 lies at the
        // array offset plus 2 x sizeof(QualityEntry).
        const auto offset = MetaDetail::MemberOffset<K4LightSceneInternalData,
                                                     &K4LightSceneInternalData::mEntryForQuality>() +
                            static_cast<int64_t>(sizeof(QualityEntry)) * i;
        meta.MemberAt<QualityEntry>(gEntryRecords[i], kEntryNames[i], offset);
    }
    meta.Member<&K4LightSceneInternalData::mStationaryLightCount>("mStationaryLightCount")
        .Member<&K4LightSceneInternalData::mBakeVersion>("mBakeVersion");
}
