// K4LightSceneInternalData: a scene's baked light data, one entry per lighting mode (0 to 3):
// the lightmap pages and the static shadow volume texture, with the number of stationary lights
// that have baked data and the bake's version stamp. A scene agent stores it under the key
// "LightEnv - Internal Data"; the scene's light manager copies it.
//
// Members are stored as "mEntryForQuality[0]" to "mEntryForQuality[3]" (the brackets are part of
// the names), "mStationaryLightCount" and "mBakeVersion".
// Threads: plain values; descriptions are built once by their getters (any thread).
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Render/Device/K4Texture.h"

#include <cstdint>

struct K4LightSceneInternalData {
    static constexpr int kQualityCount = 4;
    // Bit of LightmapPage::mFlags that binds the page to the second lightmap sampler.
    static constexpr uint32_t kPageFlagSecondSampler = 0x1;

    struct LightmapPage {
        Handle<K4Texture> mhTextureAtlas;
        Flags mFlags;

        static void DescribeMeta(MetaClassBuilder<LightmapPage>& meta);
    };

    struct QualityEntry {
        DCArray<LightmapPage> mLightmapPages;
        Handle<K4Texture> mhStaticShadowVolumeTexture;

        static void DescribeMeta(MetaClassBuilder<QualityEntry>& meta);
    };

    QualityEntry mEntryForQuality[kQualityCount];
    uint32_t mStationaryLightCount = 0;
    uint32_t mBakeVersion = 0;

    static void DescribeMeta(MetaClassBuilder<K4LightSceneInternalData>& meta);
};
ENGINE_TYPE_NAME(K4LightSceneInternalData);
ENGINE_TYPE_NAME_AS(K4LightSceneInternalData::LightmapPage, "K4LightSceneInternalData::LightmapPage");
ENGINE_TYPE_NAME_AS(K4LightSceneInternalData::QualityEntry, "K4LightSceneInternalData::QualityEntry");
