// The lighting enumerations (light-environment type, mobility, shadow type and quality, baking
// and level-of-detail behaviour, lightmap UV generation, three global-illumination module
// settings), the light-environment group set with its bit names, and the baked-data records of
// light environments, light probes and mesh lightmaps, and the precomputed-lighting binding of
// a mesh placed in a scene.
//
// The group set names bit n for group n and bit 16 + n for ambient group n, the numbers of
// EnumK4LightEnvGroup; bits 8 to 15 and 20 to 31 have no name. Members named
// "mEntryForQuality[0]" ... "mEntryForQuality[3]" are the four elements of one array, one per
// render quality; the brackets are part of the stored member names.
//
// Threads: plain values; descriptions are built once by their getters (any thread).
#pragma once

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaFlags.h"

#include <cstdint>
#include <iterator>

// Each enumeration below is written once, as rows X(name, value): the rows make both the C++
// enumeration the engine compares with and the value table of its reflected wrapper, whose
// count of values is pinned.
#define K4_LIGHT_ENV_ENUMERATION(Enumeration, Wrapper, ROWS, count)                                          \
    enum Enumeration : int32_t { ROWS(META_ENUMERATOR) };                                                    \
    struct Wrapper : EnumBase {                                                                              \
        int32_t mVal = 0;                                                                                    \
        static constexpr MetaEnumValue kMetaEnumValues[] = {ROWS(META_ENUM_ROW)};                            \
    };                                                                                                       \
    static_assert(std::size(Wrapper::kMetaEnumValues) == (count));

#define K4_LIGHT_ENV_TYPE_ROWS(X)                                                                            \
    X(eLightEnvType_Point, 0)                                                                                \
    X(eLightEnvType_Spot, 1)                                                                                 \
    X(eLightEnvType_DirectionalKey, 2)                                                                       \
    X(eLightEnvType_Ambient, 3)                                                                              \
    X(eLightEnvType_DirectionalAmbient, 4)
K4_LIGHT_ENV_ENUMERATION(LightEnvType, EnumK4LightEnvType, K4_LIGHT_ENV_TYPE_ROWS, 5)

#define K4_LIGHT_ENV_MOBILITY_ROWS(X)                                                                        \
    X(eLightEnvMobility_Static, 0)                                                                           \
    X(eLightEnvMobility_Stationary, 1)                                                                       \
    X(eLightEnvMobility_Moveable, 2)
K4_LIGHT_ENV_ENUMERATION(LightEnvMobility, EnumK4LightEnvMobility, K4_LIGHT_ENV_MOBILITY_ROWS, 3)

// There is no value 1.
#define K4_LIGHT_ENV_SHADOW_TYPE_ROWS(X)                                                                     \
    X(eLightEnvShadowType_None, 0)                                                                           \
    X(eLightEnvShadowType_PerLight, 2)                                                                       \
    X(eLightEnvShadowType_Modulated, 3)
K4_LIGHT_ENV_ENUMERATION(LightEnvShadowType, EnumK4LightEnvShadowType, K4_LIGHT_ENV_SHADOW_TYPE_ROWS, 3)

#define K4_LIGHT_ENV_SHADOW_QUALITY_ROWS(X)                                                                  \
    X(eLightEnvShadowQuality_Low, 0)                                                                         \
    X(eLightEnvShadowQuality_Medium, 1)                                                                      \
    X(eLightEnvShadowQuality_High, 2)
K4_LIGHT_ENV_ENUMERATION(LightEnvShadowQuality, EnumK4LightEnvShadowQuality, K4_LIGHT_ENV_SHADOW_QUALITY_ROWS,
                         3)

// Also converted from a bool by the default conversion.
#define K4_LIGHT_ENV_BAKE_ON_STATIC_ROWS(X)                                                                  \
    X(eLightEnvBakeOnStatic_Default, 0)                                                                      \
    X(eLightEnvBakeOnStatic_AlwaysAllow, 1)                                                                  \
    X(eLightEnvBakeOnStatic_NeverAllow, 2)
K4_LIGHT_ENV_ENUMERATION(LightEnvBakeOnStatic, EnumK4LightEnvBakeOnStatic, K4_LIGHT_ENV_BAKE_ON_STATIC_ROWS,
                         3)

#define K4_LIGHT_ENV_ENLIGHTEN_BAKE_ROWS(X)                                                                  \
    X(eLightEnvEnlightenBake_Auto, 0)                                                                        \
    X(eLightEnvEnlightenBake_Enable, 1)                                                                      \
    X(eLightEnvEnlightenBake_Disable, 2)
K4_LIGHT_ENV_ENUMERATION(LightEnvEnlightenBakeBehavior, EnumK4LightEnvEnlightenBakeBehavior,
                         K4_LIGHT_ENV_ENLIGHTEN_BAKE_ROWS, 3)

#define K4_LIGHT_ENV_LOD_BEHAVIOR_ROWS(X) X(eLightEnvLOD_Disable, 0) X(eLightEnvLOD_BakeOnly, 1)
K4_LIGHT_ENV_ENUMERATION(LightEnvLODBehavior, EnumK4LightEnvLODBehavior, K4_LIGHT_ENV_LOD_BEHAVIOR_ROWS, 2)

struct EnumRenderLightmapUVGenerationType : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eRenderLightmapUVGeneration_Default", 0}, {"eRenderLightmapUVGeneration_Auto", 1},
        {"eRenderLightmapUVGeneration_UV0", 2},     {"eRenderLightmapUVGeneration_UV1", 3},
        {"eRenderLightmapUVGeneration_UV2", 4},     {"eRenderLightmapUVGeneration_UV3", 5},
    };
};

// Global-illumination module settings; registered under the module's nested names.
struct EnlightenEnumeAutoUVSimplificationMode : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"EAUM Automatic", 0}, {"EAUM Override", 1}, {"EAUM Disable", 2}};
};
struct EnlightenEnumeBackfaceType : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"auto", 0}, {"invalid", 1}, {"black", 2}, {"transparent", 3}, {"doubleSided", 4}};
};
struct EnlightenEnumeProbeSampleMethod : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"Use Bounds", 0}, {"Force Single", 1}, {"Force Multiple", 2}};
};

// The light-environment groups an object belongs to; no group by default.
struct FlagsK4LightEnvGroupSet {
    Flags mFlags;

    static constexpr MetaFlagValue kBitNames[] = {
        {"Group0", 0x1},
        {"Group1", 0x2},
        {"Group2", 0x4},
        {"Group3", 0x8},
        {"Group4", 0x10},
        {"Group5", 0x20},
        {"Group6", 0x40},
        {"Group7", 0x80},
        {"Ambient Group0", 0x10000},
        {"Ambient Group1", 0x20000},
        {"Ambient Group2", 0x40000},
        {"Ambient Group3", 0x80000},
    };
    static void DescribeMeta(MetaClassBuilder<FlagsK4LightEnvGroupSet>& meta);
};

// The baked state of a light environment: one entry per render quality, and which stationary
// light it is.
struct K4LightEnvInternalData {
    static constexpr int kQualityCount = 4;

    // Per render quality, the baked shadow state.
    struct QualityEntry {
        uint32_t mShadowLayer = 0xFFFFFFFF; // no layer
        Flags mFlags;

        static void DescribeMeta(MetaClassBuilder<QualityEntry>& meta);
    };

    QualityEntry mEntryForQuality[kQualityCount];
    int32_t mStationaryLightIndex = -1;

    static void DescribeMeta(MetaClassBuilder<K4LightEnvInternalData>& meta);
};

// The baked shadow-texture mapping of a light probe, one entry per render quality.
struct K4LightProbeInternalData {
    static constexpr int kQualityCount = 4;

    struct QualityEntry {
        Vector3 mShadowTextureScale;
        Vector3 mShadowTextureBias;

        static void DescribeMeta(MetaClassBuilder<QualityEntry>& meta);
    };

    QualityEntry mEntryForQuality[kQualityCount];

    static void DescribeMeta(MetaClassBuilder<K4LightProbeInternalData>& meta);
};

// Where each mesh level of detail of a scene finds its lightmap.
struct MeshSceneLightmapData {
    struct Entry {
        Symbol mMeshName;
        uint32_t mLODIndex = 0;
        // An enumerated render quality without value names: its text is the number.
        int32_t mLightQuality = 2;
        Vector2 mTextureScale;
        Vector2 mTextureOffset;
        uint32_t mTexturePage = 0;

        static void DescribeMeta(MetaClassBuilder<Entry>& meta);
    };

    DCArray<Entry> mEntries;
    DCArray<uint16_t> mStationaryLightIndices;
    Flags mFlags;

    static void DescribeMeta(MetaClassBuilder<MeshSceneLightmapData>& meta);
};

// The precomputed-lighting system a mesh in a scene belongs to, the transform of its lightmap
// coordinates (scale x y, offset z w), and whether it is lit by probes only.
struct MeshSceneEnlightenData {
    static constexpr uint32_t kFlagProbeLit = 0x1;

    Symbol mSystemName;
    Vector4 mUVTransform{1.0f, 1.0f, 0.0f, 0.0f};
    Flags mFlags;

    static constexpr MetaFlagValue kBitNames[] = {{"eMeshSceneEnlightenFlag_ProbeLit", kFlagProbeLit}};
    static void DescribeMeta(MetaClassBuilder<MeshSceneEnlightenData>& meta);
};

ENGINE_TYPE_NAME(EnumK4LightEnvType);
ENGINE_TYPE_NAME(EnumK4LightEnvMobility);
ENGINE_TYPE_NAME(EnumK4LightEnvShadowType);
ENGINE_TYPE_NAME(EnumK4LightEnvShadowQuality);
ENGINE_TYPE_NAME(EnumK4LightEnvBakeOnStatic);
ENGINE_TYPE_NAME(EnumK4LightEnvEnlightenBakeBehavior);
ENGINE_TYPE_NAME(EnumK4LightEnvLODBehavior);
ENGINE_TYPE_NAME(EnumRenderLightmapUVGenerationType);
ENGINE_TYPE_NAME_AS(EnlightenEnumeAutoUVSimplificationMode, "EnlightenModule::EnumeAutoUVSimplificationMode");
ENGINE_TYPE_NAME_AS(EnlightenEnumeBackfaceType, "EnlightenModule::EnumeBackfaceType");
ENGINE_TYPE_NAME_AS(EnlightenEnumeProbeSampleMethod, "EnlightenModule::EnumeProbeSampleMethod");
ENGINE_TYPE_NAME(FlagsK4LightEnvGroupSet);
ENGINE_TYPE_NAME(K4LightEnvInternalData);
ENGINE_TYPE_NAME(K4LightEnvInternalData::QualityEntry);
ENGINE_TYPE_NAME(K4LightProbeInternalData);
ENGINE_TYPE_NAME(K4LightProbeInternalData::QualityEntry);
ENGINE_TYPE_NAME(MeshSceneEnlightenData);
ENGINE_TYPE_NAME(MeshSceneLightmapData);
ENGINE_TYPE_NAME(MeshSceneLightmapData::Entry);

// Builds the descriptions of this family that start-up registration needs (the two light
// quality entries and the lightmap entry are built by their owners' getters).
void RegisterLightingTypes();
