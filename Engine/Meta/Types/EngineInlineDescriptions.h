// The small types that start-up registration describes itself rather than through a family of
// their own: a colour with intensity, the chore extents and depth-of-field enumerations, two
// global-illumination enumerations with a "use the level's default" value, the
// global-illumination settings records, the material precompute parameters, the light and
// agent quality flag words, text and string filters, the reverb preset, resource groups, the
// per-agent clip filter and the post-effect quality enumerations.
//
// Each description's member list is a serialized layout, in description order; enumeration
// wrappers follow MetaEnum.h (one 32-bit mVal and a value table). Defaults are those a newly
// made object must have: the global-illumination settings start at the values the lighting
// subsystem gives them; fields of those records that are not reflected belong to the lighting
// subsystem and are left out here.
//
// Names: records and enumerations nested in classes of other subsystems (Chore, Scene,
// EnlightenModule) are declared under flat C++ names and registered under their nested names.
//
// Threads: plain values; descriptions are built once by their getters (any thread).
#pragma once

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/KeyOrdering.h"
#include "Containers/Templates/Set.h"
#include "Core/Math/Vector3.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Types/EnumDescriptions.h"
#include "Meta/Types/PlainDataDescriptions.h"
#include "Meta/Types/PreloadDescriptions.h"

#include <cstdint>
#include <functional>
#include <iterator>

// A colour with a separate intensity. Its text holds r, g and b only ("%f,%f,%f"); reading
// text leaves the intensity as it was. Two values are equal when all four floats are (a NaN
// never makes them differ). Written as four bare floats.
struct ColorHDR {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float intensity = 1.0f;

    static void DescribeMeta(MetaClassBuilder<ColorHDR>& meta);
};

struct ChoreEnumExtentsMode : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"eLangRes", 1}, {"eSpillout", 2}};
};

#define DEPTH_OF_FIELD_TYPE_ROWS(X) X(eDepthOfFieldType_Default, 1) X(eDepthOfFieldType_Brush, 2)
enum DepthOfFieldType : int32_t { DEPTH_OF_FIELD_TYPE_ROWS(META_ENUMERATOR) };
struct EnumDepthOfFieldType : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {DEPTH_OF_FIELD_TYPE_ROWS(META_ENUM_ROW)};
};
static_assert(std::size(EnumDepthOfFieldType::kMetaEnumValues) == 2);

struct EnlightenEnumeProbeResolutionWithDefault : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"Full", 0}, {"1/2", 1}, {"1/4", 2}, {"1/8", 3}, {"Use Level Default", 4}};
};

struct EnlightenEnumeUpdateMethodWithDefault : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"Dynamic", 0}, {"Static", 1}, {"Use Level Default", 2}};
};

// The post-effect quality settings of the render preferences. "eDofQualityLevelDisabled" is
// spelt with a lower-case "of", unlike the other three names of its enumeration.
struct EnumDOFQualityLevel : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"eDofQualityLevelDisabled", 0},
                                                        {"eDOFQualityLevelLow", 1},
                                                        {"eDOFQualityLevelMedium", 2},
                                                        {"eDOFQualityLevelHigh", 3}};
};
struct EnumBokehQualityLevel : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"eBokehQualityLevelDisabled", 0},
                                                        {"eBokehQualityLevelLow", 1},
                                                        {"eBokehQualityLevelMedium", 2},
                                                        {"eBokehQualityLevelHigh", 3}};
};
// Value 1 is the combined mode (depth test and scaling of occluded sprites).
struct EnumBokehOcclusionType : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"eBokehOcclusionDisabled", 0},
                                                        {"eBokehOcclusionZTestAndScaleOccluded", 1},
                                                        {"eBokehOcclusionScaleOccluded", 2},
                                                        {"eBokehOcclusionZTest", 3}};
};
// The scene's tone mapping ("FX Tonemap Type").
struct EnumTonemapType : EnumBase {
    int32_t mVal = 1;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"eTonemapType_Default", 1},
                                                        {"eTonemapType_Filmic", 2}};
};
struct EnumGlowQualityLevel : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"eGlowQualityLevelOld", 0},
                                                        {"eGlowQualityLevelLow", 1},
                                                        {"eGlowQualityLevelMedium", 2},
                                                        {"eGlowQualityLevelHigh", 3}};
};
struct EnumHBAOPreset : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eHBAOPresetFromTool", 0}, {"eHBAOPresetXBone", 1}, {"eHBAOPresetPS4", 2},
        {"eHBAOPresetDisabled", 3}, {"eHBAOPresetLow", 4},   {"eHBAOPresetMedium", 5},
        {"eHBAOPresetHigh", 6},     {"eHBAOPresetUltra", 7},
    };
};
#define HBAO_QUALITY_LEVEL_ROWS(X)                                                                           \
    X(eHBAOQualityLevelLowest, 0)                                                                            \
    X(eHBAOQualityLevelLow, 1)                                                                               \
    X(eHBAOQualityLevelMedium, 2)                                                                            \
    X(eHBAOQualityLevelHigh, 3)                                                                              \
    X(eHBAOQualityLevelHighest, 4)
enum HBAOQualityLevel : int32_t { HBAO_QUALITY_LEVEL_ROWS(META_ENUMERATOR) };
struct EnumHBAOQualityLevel : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {HBAO_QUALITY_LEVEL_ROWS(META_ENUM_ROW)};
};
struct EnumHBAOResolution : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eHBAOResolutionFull", 0}, {"eHBAOResolutionHalf", 1}, {"eHBAOResolutionQuarter", 2}};
};
struct EnumHBAODeinterleaving : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eHBAODeinterleaving_Disabled", 0}, {"eHBAODeinterleaving_2x", 1}, {"eHBAODeinterleaving_4x", 2}};
};

// --- Global-illumination settings records. ---

// A wrapper holding value (the wrappers are aggregates with a base, so no designated
// initialiser reaches mVal).
namespace EngineInlineDescriptions {
template <typename E>
constexpr E MakeEnumValue(int32_t value) {
    E wrapper;
    wrapper.mVal = value;
    return wrapper;
}
} // namespace EngineInlineDescriptions

struct EnlightenSystemSettings {
    EnlightenEnumeQuality mDefaultQuality =
        EngineInlineDescriptions::MakeEnumValue<EnlightenEnumeQuality>(4); // "Auto"
    EnlightenEnumeProbeResolution mAdaptiveProbeResolution =
        EngineInlineDescriptions::MakeEnumValue<EnlightenEnumeProbeResolution>(0); // "Full"
    bool mDisableEnlighten = false;

    static void DescribeMeta(MetaClassBuilder<EnlightenSystemSettings>& meta);
};

struct EnlightenPrimitiveSettings {
    String mSystemId{"Default"};
    EnlightenEnumeInstanceType mEnlightenLightingMode =
        EngineInlineDescriptions::MakeEnumValue<EnlightenEnumeInstanceType>(4); // "Auto"
    EnlightenEnumeUpdateMethod mEnlightenUpdateMethod =
        EngineInlineDescriptions::MakeEnumValue<EnlightenEnumeUpdateMethod>(2); // "Auto"
    EnlightenEnumeQualityWithDefault mEnlightenQuality =
        EngineInlineDescriptions::MakeEnumValue<EnlightenEnumeQualityWithDefault>(5); // "Use Default"

    static void DescribeMeta(MetaClassBuilder<EnlightenPrimitiveSettings>& meta);
};

struct EnlightenProbeVolumeSettings {
    EnlightenEnumeQuality mQuality =
        EngineInlineDescriptions::MakeEnumValue<EnlightenEnumeQuality>(3); // "High"
    String mLightmapType{"High"};
    Vector3 mResolution{10.0f, 10.0f, 10.0f};

    static void DescribeMeta(MetaClassBuilder<EnlightenProbeVolumeSettings>& meta);
};

struct EnlightenAutoProbeVolumeSettings {
    EnlightenEnumeQuality mQuality =
        EngineInlineDescriptions::MakeEnumValue<EnlightenEnumeQuality>(3); // "High"
    int32_t mMinProbeSetSize = 4;
    float mMergingThreshold = 0.4f;
    int32_t mMinProbeSpacing = 4;
    int32_t mMaxProbeSpacing = 50;

    static void DescribeMeta(MetaClassBuilder<EnlightenAutoProbeVolumeSettings>& meta);
};

struct EnlightenAdaptiveProbeVolumeSettings {
    EnlightenEnumeQuality mQuality =
        EngineInlineDescriptions::MakeEnumValue<EnlightenEnumeQuality>(4); // "Auto"

    static void DescribeMeta(MetaClassBuilder<EnlightenAdaptiveProbeVolumeSettings>& meta);
};

struct EnlightenCubemapSettings {
    int32_t mFaceWidth = 16;
    Vector3 mBoxOrigin{0.0f, 0.0f, 0.0f};

    static void DescribeMeta(MetaClassBuilder<EnlightenCubemapSettings>& meta);
};

struct EnlightenMeshSettings {
    EnlightenEnumeInstanceType mEnlightenLightingMode =
        EngineInlineDescriptions::MakeEnumValue<EnlightenEnumeInstanceType>(0); // "Radiosity"
    EnlightenAutoUVSettings mAutoUVSettings;
    EnlightenEnumeQuality mEnlightenQuality =
        EngineInlineDescriptions::MakeEnumValue<EnlightenEnumeQuality>(4); // "Auto"

    static void DescribeMeta(MetaClassBuilder<EnlightenMeshSettings>& meta);
};

struct EnlightenLightSettings {
    float mEnlightenSaturation = 1.0f;
    bool mEnlightenOnly = false;
    bool mCastDynamicEnlightenShadows = false;

    static void DescribeMeta(MetaClassBuilder<EnlightenLightSettings>& meta);
};

// How much light a material reflects and lets through in the global-illumination precompute.
struct K4MaterialEnlightenPrecomputeParams {
    float mIndirectReflectivity = 1.0f;
    float mIndirectTransparency = 0.0f;

    static void DescribeMeta(MetaClassBuilder<K4MaterialEnlightenPrecomputeParams>& meta);
};

// --- Quality flag words: a set bit reduces the object at that render quality. ---

struct K4LightEnvLOD {
    Flags mFlags;

    static constexpr MetaFlagValue kBitNames[] = {
        {"LOD on High Quality", 0x10000},
        {"LOD on Medium Quality", 0x20000},
        {"LOD on Low Quality", 0x40000},
    };
    static void DescribeMeta(MetaClassBuilder<K4LightEnvLOD>& meta);
};

struct K4LightCinematicRigLOD {
    Flags mFlags;

    static constexpr MetaFlagValue kBitNames[] = {
        {"LOD Intensity on High Quality", 0x10000},
        {"LOD Intensity on Medium Quality", 0x20000},
        {"LOD Intensity on Low Quality", 0x40000},
    };
    static void DescribeMeta(MetaClassBuilder<K4LightCinematicRigLOD>& meta);
};

struct SceneAgentQualitySettings {
    Flags mFlags;

    static constexpr MetaFlagValue kBitNames[] = {{"Exclude from Low Quality Builds", 0x1}};
    static void DescribeMeta(MetaClassBuilder<SceneAgentQualitySettings>& meta);
};

// --- Filters, presets and groups. ---

struct FilterArea {
    String mText;

    static void DescribeMeta(MetaClassBuilder<FilterArea>& meta);
};

struct StringFilter {
    Set<String, std::less<String>> mFilterStrings;

    static void DescribeMeta(MetaClassBuilder<StringFilter>& meta);
};

// An index into the sound system's reverb preset table; a negative index means no preset.
struct SoundReverbPreset {
    int32_t mPreset = 0;

    static void DescribeMeta(MetaClassBuilder<SoundReverbPreset>& meta);
};

// Per resource group, its weight.
struct ResourceGroups {
    Map<Symbol, float, std::less<Symbol>> mGroups;

    static void DescribeMeta(MetaClassBuilder<ResourceGroups>& meta);
};

// Which agents of a chore play, and which of their resources: an agent listed in
// mIncludedAgents passes with that entry's resource filter; in exclusive mode every other
// agent passes too unless it is in mExcludedAgents. Agent names compare without regard to
// ASCII letter case. Starts in exclusive mode with both lists empty (every agent passes).
struct PerAgentClipResourceFilter {
    Map<String, ClipResourceFilter, StringCompareCaseInsensitive> mIncludedAgents;
    Set<String, StringCompareCaseInsensitive> mExcludedAgents;
    bool mbExclusiveMode = true;

    // Whether agent plays: an agent of mIncludedAgents passes with its entry's resource filter
    // in filter; any other passes (filter null) only in exclusive mode and when not excluded.
    bool FindAgentFilter(const String& agent, const ClipResourceFilter*& filter) const {
        filter = nullptr;
        const auto included = mIncludedAgents.find(agent);
        if (included != mIncludedAgents.end()) {
            filter = &included->second;
            return true;
        }
        return mbExclusiveMode && !mExcludedAgents.contains(agent);
    }

    static void DescribeMeta(MetaClassBuilder<PerAgentClipResourceFilter>& meta);
};

ENGINE_TYPE_NAME(ColorHDR);
ENGINE_TYPE_NAME_AS(ChoreEnumExtentsMode, "Chore::EnumExtentsMode");
ENGINE_TYPE_NAME(EnumDepthOfFieldType);
ENGINE_TYPE_NAME_AS(EnlightenEnumeProbeResolutionWithDefault,
                    "EnlightenModule::EnumeProbeResolutionWithDefault");
ENGINE_TYPE_NAME_AS(EnlightenEnumeUpdateMethodWithDefault, "EnlightenModule::EnumeUpdateMethodWithDefault");
ENGINE_TYPE_NAME(EnumDOFQualityLevel);
ENGINE_TYPE_NAME(EnumBokehQualityLevel);
ENGINE_TYPE_NAME(EnumBokehOcclusionType);
ENGINE_TYPE_NAME(EnumTonemapType);
ENGINE_TYPE_NAME(EnumGlowQualityLevel);
ENGINE_TYPE_NAME(EnumHBAOPreset);
ENGINE_TYPE_NAME(EnumHBAOQualityLevel);
ENGINE_TYPE_NAME(EnumHBAOResolution);
ENGINE_TYPE_NAME(EnumHBAODeinterleaving);
ENGINE_TYPE_NAME_AS(EnlightenSystemSettings, "EnlightenModule::EnlightenSystemSettings");
ENGINE_TYPE_NAME_AS(EnlightenPrimitiveSettings, "EnlightenModule::EnlightenPrimitiveSettings");
ENGINE_TYPE_NAME_AS(EnlightenProbeVolumeSettings, "EnlightenModule::EnlightenProbeVolumeSettings");
ENGINE_TYPE_NAME_AS(EnlightenAutoProbeVolumeSettings, "EnlightenModule::EnlightenAutoProbeVolumeSettings");
ENGINE_TYPE_NAME_AS(EnlightenAdaptiveProbeVolumeSettings,
                    "EnlightenModule::EnlightenAdaptiveProbeVolumeSettings");
ENGINE_TYPE_NAME_AS(EnlightenCubemapSettings, "EnlightenModule::EnlightenCubemapSettings");
ENGINE_TYPE_NAME_AS(EnlightenMeshSettings, "EnlightenModule::EnlightenMeshSettings");
ENGINE_TYPE_NAME_AS(EnlightenLightSettings, "EnlightenModule::EnlightenLightSettings");
ENGINE_TYPE_NAME(K4MaterialEnlightenPrecomputeParams);
ENGINE_TYPE_NAME(K4LightEnvLOD);
ENGINE_TYPE_NAME(K4LightCinematicRigLOD);
ENGINE_TYPE_NAME_AS(SceneAgentQualitySettings, "Scene::AgentQualitySettings");
ENGINE_TYPE_NAME(FilterArea);
ENGINE_TYPE_NAME(StringFilter);
ENGINE_TYPE_NAME(SoundReverbPreset);
ENGINE_TYPE_NAME(ResourceGroups);
ENGINE_TYPE_NAME(PerAgentClipResourceFilter);

namespace EngineInlineDescriptions {

// The agent-name key and resource name that stand for "every agent" / "every resource" in the
// maps a PerAgentClipResourceFilter is converted from.
inline constexpr const char* kClipFilterAll = "Chore Clip Filter All";

// MetaOperation_ConvertFrom of PerAgentClipResourceFilter (MetaConvertFromInfo). From a
// Map<String,Set<Symbol>> (ordinary or case-insensitive key order), agent name to resource
// names, in the map's key order:
//   - the key kClipFilterAll (letter case ignored) is the all-marker; any other key gets (or
//     keeps) its entry in mIncludedAgents, whose filter becomes exclusive when the set holds
//     the Symbol of kClipFilterAll, else non-exclusive with every name of the set added;
//   - each entry sets mbExclusiveMode: the all-marker key to true, any other key to false, so
//     the entry that sorts last decides; an empty map leaves it.
// Entries already in the filter stay and mExcludedAgents is not touched. Returns
// MetaOpResult_Succeed. Any other source goes to Meta::DefaultConvertFrom.
int32_t ConvertPerAgentClipResourceFilter(void* object, MetaClassDescription* description,
                                          MetaMemberDescription* member, void* userData);

} // namespace EngineInlineDescriptions

// Builds every description of this family, in start-up order (the getters build them on first
// use anyway), with SArray<unsigned char,32>.
void RegisterEngineInlineTypes();

// The descriptions of these types (one list, X(type) each) are instantiated once, in
// EngineInlineDescriptions.cpp; other files link to them instead of building the descriptions again.
#define ENGINE_INLINE_DESCRIPTION_TYPES(X)                                                                   \
    X(ChoreEnumExtentsMode)                                                                                  \
    X(ColorHDR)                                                                                              \
    X(EnlightenSystemSettings)                                                                               \
    X(EnlightenPrimitiveSettings)                                                                            \
    X(EnlightenProbeVolumeSettings)                                                                          \
    X(EnlightenAutoProbeVolumeSettings)                                                                      \
    X(EnlightenAdaptiveProbeVolumeSettings)                                                                  \
    X(EnlightenCubemapSettings)                                                                              \
    X(EnlightenMeshSettings)                                                                                 \
    X(EnlightenLightSettings)                                                                                \
    X(EnlightenEnumeProbeResolutionWithDefault)                                                              \
    X(EnlightenEnumeUpdateMethodWithDefault)                                                                 \
    X(K4MaterialEnlightenPrecomputeParams)                                                                   \
    X(EnumDepthOfFieldType)                                                                                  \
    X(K4LightEnvLOD)                                                                                         \
    X(K4LightCinematicRigLOD)                                                                                \
    X(FilterArea)                                                                                            \
    X(PerAgentClipResourceFilter)                                                                            \
    X(ResourceGroups)                                                                                        \
    X(SoundReverbPreset)                                                                                     \
    X(StringFilter)                                                                                          \
    X(SceneAgentQualitySettings)                                                                             \
    X(EnumDOFQualityLevel)                                                                                   \
    X(EnumBokehQualityLevel)                                                                                 \
    X(EnumBokehOcclusionType)                                                                                \
    X(EnumTonemapType)                                                                                       \
    X(EnumGlowQualityLevel)                                                                                  \
    X(EnumHBAOPreset)                                                                                        \
    X(EnumHBAOQualityLevel)                                                                                  \
    X(EnumHBAOResolution)                                                                                    \
    X(EnumHBAODeinterleaving)

#define ENGINE_DESCRIPTION_EXTERN(T) extern template MetaClassDescription* GetMetaClassDescription<T>();
ENGINE_INLINE_DESCRIPTION_TYPES(ENGINE_DESCRIPTION_EXTERN)
#undef ENGINE_DESCRIPTION_EXTERN
