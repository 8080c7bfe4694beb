// The engine's general enumerations (light cells, navigation camera modes, particle property
// drivers, target platforms, legacy dialog playback, material detail shading, light-environment
// groups, the global-illumination module's settings) and four enumeration-like value classes
// that keep their value in a member of their own (LightType, AutoActStatus, CameraFacingTypes,
// ZTestFunction).
//
// Each wrapper is an EnumBase holding one 32-bit mVal and its value table in declaration order
// (MetaEnum.h builds the description from the table: flags 0x8008, operations 6, 10, 23, 9,
// members mVal then Baseclass_EnumBase, serialized as the one integer). Value names are the
// vocabulary of data files and scripts and are matched exactly.
//
// Names: wrappers nested in classes of other subsystems (NavCam, DialogItem, EnlightenModule)
// are declared here under flat C++ names and registered under their nested names; the owning
// class, when it exists, aliases them (using EnumMode = NavCamEnumMode;).
//
// Threads: plain values; descriptions are built once by their getters (any thread).
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"

#include <cstdint>
#include <iterator>

struct EnumLightCellBlendMode : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"Normal", 0}, {"Dodge", 1}, {"Multiply", 2}, {"Screen", 3}, {"Overlay", 4}};
};

// The navigation camera's modes; NavCam makes its enumeration (NavCam::eLookAt, ...) from the
// same rows.
#define NAV_CAM_MODE_ROWS(X)                                                                                 \
    X(eNone, 1)                                                                                              \
    X(eLookAt, 2)                                                                                            \
    X(eOrbit, 3)                                                                                             \
    X(eAnimation_Track, 4)                                                                                   \
    X(eAnimation_Time, 5)                                                                                    \
    X(eAnimation_Pos_ProceduralLookAt, 6)                                                                    \
    X(eScenePosition, 7)                                                                                     \
    X(eDynamicConversationCamera, 8)
struct NavCamEnumMode : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {NAV_CAM_MODE_ROWS(META_ENUM_ROW)};
};
static_assert(std::size(NavCamEnumMode::kMetaEnumValues) == 8);

#define PARTICLE_PROP_DRIVER_ROWS(X)                                                                         \
    X(ePartPropDriver_EmitterSpeed, 1)                                                                       \
    X(ePartPropDriver_DistanceToTarget, 2)                                                                   \
    X(ePartPropDriver_BurstTime, 3)                                                                          \
    X(ePartPropDriver_CameraDot, 4)                                                                          \
    X(ePartPropDriver_KeyControl01, 5)                                                                       \
    X(ePartPropDriver_KeyControl02, 6)                                                                       \
    X(ePartPropDriver_KeyControl03, 7)                                                                       \
    X(ePartPropDriver_KeyControl04, 8)                                                                       \
    X(ePartPropDriver_DistanceToCamera, 9)
enum ParticlePropDriver : int32_t { PARTICLE_PROP_DRIVER_ROWS(META_ENUMERATOR) };
struct EnumParticlePropDriver : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {PARTICLE_PROP_DRIVER_ROWS(META_ENUM_ROW)};
};
static_assert(std::size(EnumParticlePropDriver::kMetaEnumValues) == 9);

// The platform a texture or resource was made for; the texture descriptions use the same one.
struct EnumPlatformType : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"ePlatform_None", 0},    {"ePlatform_All", 1},   {"ePlatform_PC", 2},     {"ePlatform_Wii", 3},
        {"ePlatform_Xbox", 4},    {"ePlatform_PS3", 5},   {"ePlatform_Mac", 6},    {"ePlatform_iPhone", 7},
        {"ePlatform_Android", 8}, {"ePlatform_Vita", 9},  {"ePlatform_Linux", 10}, {"ePlatform_PS4", 11},
        {"ePlatform_XBOne", 12},  {"ePlatform_WiiU", 13}, {"ePlatform_Win10", 14}, {"ePlatform_NX", 15},
        {"ePlatform_Count", 16},
    };
};

struct DialogItemEnumPlaybackMode : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"sequential_looping", 0},
        {"sequential_repeat_final", 1},
        {"sequential_die_off", 2},
        {"shuffle_repeat_all", 3},
        {"shuffle_repeat_final", 4},
        {"shuffle_die_off", 5},
        {"first_then_shuffle_repeat_remaining", 6},
    };
};

struct EnumK4DetailShadingType : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"K4DetailShadingType_No_Detail_Map", 0},
        {"K4DetailShadingType_Old_Toon", 1},
        {"K4DetailShadingType_Sharp_Detail", 2},
        {"K4DetailShadingType_Packed_Detail_And_Tiled_Packed_Detail", 3},
        {"K4DetailShadingType_Packed_Detail", 4},
        {"K4DetailShadingType_Single_Channel_Detail", 5},
        {"K4DetailShadingType_Animated_Detail", 6},
    };
};

// Group n is bit n of FlagsK4LightEnvGroupSet and ambient group n is bit 16 + n; 8 to 15 are
// not groups.
#define K4_LIGHT_ENV_GROUP_ROWS(X)                                                                           \
    X(eLightEnvGroup_None, -2)                                                                               \
    X(eLightEnvGroup_Default, -1)                                                                            \
    X(eLightEnvGroup_Group0, 0)                                                                              \
    X(eLightEnvGroup_Group1, 1)                                                                              \
    X(eLightEnvGroup_Group2, 2)                                                                              \
    X(eLightEnvGroup_Group3, 3)                                                                              \
    X(eLightEnvGroup_Group4, 4)                                                                              \
    X(eLightEnvGroup_Group5, 5)                                                                              \
    X(eLightEnvGroup_Group6, 6)                                                                              \
    X(eLightEnvGroup_Group7, 7)                                                                              \
    X(eLightEnvGroup_AmbientGroup0, 16)                                                                      \
    X(eLightEnvGroup_AmbientGroup1, 17)                                                                      \
    X(eLightEnvGroup_AmbientGroup2, 18)                                                                      \
    X(eLightEnvGroup_AmbientGroup3, 19)
enum LightEnvGroup : int32_t { K4_LIGHT_ENV_GROUP_ROWS(META_ENUMERATOR) };
struct EnumK4LightEnvGroup : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {K4_LIGHT_ENV_GROUP_ROWS(META_ENUM_ROW)};
};
static_assert(std::size(EnumK4LightEnvGroup::kMetaEnumValues) == 14);

struct EnumK4NPRSpecularType : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"K4NPRSpecularType_None", 0},
                                                        {"K4NPRSpecularType_Isotropic", 1},
                                                        {"K4NPRSpecularType_Anisotropic", 2}};
};

// Settings of the precomputed global-illumination module.
struct EnlightenEnumeAgentUsage : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"Default", 0}, {"Aggressive", 1}, {"Conservative", 2}};
};
struct EnlightenEnumeDisplayQuality : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"Low", 0}, {"Medium", 1}, {"High", 2}};
};
struct EnlightenEnumeDistributedBuildSystem : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"None", 0}, {"SN-DBS", 1}, {"Incredibuild", 2}};
};
// There is no value 1.
struct EnlightenEnumeInstanceType : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"Radiosity", 0}, {"Fully Dynamic", 2}, {"Probe Radiosity", 3}, {"Auto", 4}, {"Disabled", 5}};
};
struct EnlightenEnumeProbeResolution : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"Full", 0}, {"1/2", 1}, {"1/4", 2}, {"1/8", 3}};
};
struct EnlightenEnumeQuality : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"Background", 0}, {"Low", 1}, {"Medium", 2}, {"High", 3}, {"Auto", 4}};
};
struct EnlightenEnumeQualityWithDefault : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"Background", 0}, {"Low", 1},  {"Medium", 2},
                                                        {"High", 3},       {"Auto", 4}, {"Use Default", 5}};
};
struct EnlightenEnumeRadiositySampleRate : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"Low", 0}, {"Medium", 1}, {"High", 2}, {"VeryHigh", 3}};
};
struct EnlightenEnumeSceneOptimisationMode : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"None", 0}, {"Equal Pixel Area", 1}, {"Voxelisation", 2}};
};
// "none" here is lower case, unlike the other enumerations' "None".
struct EnlightenEnumeSimplifyMode : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"none", 0}, {"simplifyNoUvs", 1}, {"simplifyUsingUvs", 2}};
};
struct EnlightenEnumeUpdateMethod : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"Dynamic", 0}, {"Static", 1}, {"Auto", 2}};
};

// The kind of a light, written once as rows X(enumerator, value, value name, text): the C++
// enumeration, the value names its description lists and the different vocabulary its own text
// conversion reads, ignoring case (EnumDescriptions::FindLightTypeText). Values outside 0..10
// are kept but light nothing.
#define LIGHT_TYPE_ROWS(X)                                                                                   \
    X(eLightType_Directional, 0, "Directional", "Directional")                                               \
    X(eLightType_Point, 1, "Point Light", "Point Light")                                                     \
    X(eLightType_LocalAmbient, 2, "Local Ambient Light", "Local Ambient Light")                              \
    X(eLightType_DirectionalShadows, 3, "Directional shadows", "Directional casting shadows")                \
    X(eLightType_PointShadows, 4, "Point shadows", "Point casting shadows")                                  \
    X(eLightType_GoboShadows, 5, "Gobo Shadows", "Gobo shadows")                                             \
    X(eLightType_GoboColor, 6, "Gobo Color", "Gobo color")                                                   \
    X(eLightType_PointSimple, 7, "Point Light Simple", "Point Light Simple")                                 \
    X(eLightType_LocalAmbientFalloff, 8, "Local Ambient Falloff", "Local Ambient Falloff")                   \
    X(eLightType_DirectionalSceneShadows, 9, "Directional scene shadows", "Directional scene shadows")       \
    X(eLightType_LightmapSpecular, 10, "Lightmap Specular", "Lightmap Specular")
#define LIGHT_TYPE_ENUMERATOR(name, value, valueName, text) name = (value),
#define LIGHT_TYPE_VALUE_NAME(name, value, valueName, text) {valueName, (value)},
#define LIGHT_TYPE_TEXT(name, value, valueName, text) text,
enum LightTypeValue : int32_t { LIGHT_TYPE_ROWS(LIGHT_TYPE_ENUMERATOR) };
struct LightType {
    int32_t mLightType = 0;
    static constexpr MetaEnumValue kValueNames[] = {LIGHT_TYPE_ROWS(LIGHT_TYPE_VALUE_NAME)};
    // The texts the conversion reads, by value.
    static constexpr const char* kTexts[] = {LIGHT_TYPE_ROWS(LIGHT_TYPE_TEXT)};
    static void DescribeMeta(MetaClassBuilder<LightType>& meta);
};
#undef LIGHT_TYPE_ENUMERATOR
#undef LIGHT_TYPE_VALUE_NAME
#undef LIGHT_TYPE_TEXT
static_assert(std::size(LightType::kValueNames) == 11 && std::size(LightType::kTexts) == 11);

// The automatic-acting state of an agent; an enumerated integer without value names. Its
// conversion is that of the wrappers (from an int32 the integer, else the default).
struct AutoActStatus {
    int32_t m_Status = 0;
    static void DescribeMeta(MetaClassBuilder<AutoActStatus>& meta);
};

struct CameraFacingTypes {
    int32_t mCameraFacingType = 0;
    static void DescribeMeta(MetaClassBuilder<CameraFacingTypes>& meta);
};

// The depth-test function of a render object; 4 unless set.
struct ZTestFunction {
    int32_t mZTestType = 4;
    static void DescribeMeta(MetaClassBuilder<ZTestFunction>& meta);
};

ENGINE_TYPE_NAME(EnumLightCellBlendMode);
ENGINE_TYPE_NAME_AS(NavCamEnumMode, "NavCam::EnumMode");
ENGINE_TYPE_NAME(EnumParticlePropDriver);
ENGINE_TYPE_NAME(EnumPlatformType);
ENGINE_TYPE_NAME_AS(DialogItemEnumPlaybackMode, "DialogItem::EnumPlaybackMode");
ENGINE_TYPE_NAME(EnumK4DetailShadingType);
ENGINE_TYPE_NAME(EnumK4LightEnvGroup);
ENGINE_TYPE_NAME(EnumK4NPRSpecularType);
ENGINE_TYPE_NAME_AS(EnlightenEnumeAgentUsage, "EnlightenModule::EnumeAgentUsage");
ENGINE_TYPE_NAME_AS(EnlightenEnumeDisplayQuality, "EnlightenModule::EnumeDisplayQuality");
ENGINE_TYPE_NAME_AS(EnlightenEnumeDistributedBuildSystem, "EnlightenModule::EnumeDistributedBuildSystem");
ENGINE_TYPE_NAME_AS(EnlightenEnumeInstanceType, "EnlightenModule::EnumeInstanceType");
ENGINE_TYPE_NAME_AS(EnlightenEnumeProbeResolution, "EnlightenModule::EnumeProbeResolution");
ENGINE_TYPE_NAME_AS(EnlightenEnumeQuality, "EnlightenModule::EnumeQuality");
ENGINE_TYPE_NAME_AS(EnlightenEnumeQualityWithDefault, "EnlightenModule::EnumeQualityWithDefault");
ENGINE_TYPE_NAME_AS(EnlightenEnumeRadiositySampleRate, "EnlightenModule::EnumeRadiositySampleRate");
ENGINE_TYPE_NAME_AS(EnlightenEnumeSceneOptimisationMode, "EnlightenModule::EnumeSceneOptimisationMode");
ENGINE_TYPE_NAME_AS(EnlightenEnumeSimplifyMode, "EnlightenModule::EnumeSimplifyMode");
ENGINE_TYPE_NAME_AS(EnlightenEnumeUpdateMethod, "EnlightenModule::EnumeUpdateMethod");
ENGINE_TYPE_NAME(LightType);
ENGINE_TYPE_NAME(AutoActStatus);
ENGINE_TYPE_NAME(CameraFacingTypes);
ENGINE_TYPE_NAME(ZTestFunction);

namespace EnumDescriptions {

// MetaOperation_FromString of LightType (String): compares the text, ignoring letter case, with
// "Directional", "Point Light", "Local Ambient Light", "Directional casting shadows", "Point
// casting shadows", "Gobo shadows", "Gobo color", "Point Light Simple", "Local Ambient
// Falloff", "Directional scene shadows", "Lightmap Specular" and stores the position (0 to 10)
// of the first equal one; returns MetaOpResult_Succeed. A text equal to none leaves the value
// and returns MetaOpResult_Error.
int32_t LightTypeFromString(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData);

// The light kind whose conversion text (LightType::kTexts) equals the length bytes of text once
// ASCII letters are lowered, the first in value order; -1 when none does.
int32_t FindLightTypeText(const char* text, uint64_t length);

} // namespace EnumDescriptions

// Builds every description of this family (start-up registration; the getters build them on
// first use anyway).
void RegisterEnumTypes();

// The descriptions of these types (one list, X(type) each) are instantiated once, in
// EnumDescriptions.cpp; other files link to them instead of building the descriptions again.
#define ENGINE_ENUM_DESCRIPTION_TYPES(X)                                                                     \
    X(EnumLightCellBlendMode)                                                                                \
    X(NavCamEnumMode)                                                                                        \
    X(EnumParticlePropDriver)                                                                                \
    X(EnumPlatformType)                                                                                      \
    X(DialogItemEnumPlaybackMode)                                                                            \
    X(EnumK4DetailShadingType)                                                                               \
    X(EnumK4LightEnvGroup)                                                                                   \
    X(EnumK4NPRSpecularType)                                                                                 \
    X(EnlightenEnumeAgentUsage)                                                                              \
    X(EnlightenEnumeDisplayQuality)                                                                          \
    X(EnlightenEnumeDistributedBuildSystem)                                                                  \
    X(EnlightenEnumeInstanceType)                                                                            \
    X(EnlightenEnumeProbeResolution)                                                                         \
    X(EnlightenEnumeQuality)                                                                                 \
    X(EnlightenEnumeQualityWithDefault)                                                                      \
    X(EnlightenEnumeRadiositySampleRate)                                                                     \
    X(EnlightenEnumeSceneOptimisationMode)                                                                   \
    X(EnlightenEnumeSimplifyMode)                                                                            \
    X(EnlightenEnumeUpdateMethod)                                                                            \
    X(LightType)                                                                                             \
    X(AutoActStatus)                                                                                         \
    X(CameraFacingTypes)                                                                                     \
    X(ZTestFunction)

#define ENGINE_DESCRIPTION_EXTERN(T) extern template MetaClassDescription* GetMetaClassDescription<T>();
ENGINE_ENUM_DESCRIPTION_TYPES(ENGINE_DESCRIPTION_EXTERN)
#undef ENGINE_DESCRIPTION_EXTERN
