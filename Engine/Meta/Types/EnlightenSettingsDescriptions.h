// The settings of precomputed global illumination that the tools' preferences keep in
// "tool_enlighten.prop": how the precompute is built (EnlightenBuildSettings) and what it
// computes (EnlightenSettings, with its quality levels, automatic probe placement, automatic
// lighting modes and automatic quality levels). The engine runs no precompute; it stores and
// loads these values and answers the few rules they carry. The per-object settings of the same
// module (EnlightenPrimitiveSettings and its siblings) are in EngineInlineDescriptions.h.
//
// Each description's member list is a serialized layout, in description order; members of
// class type are written in blocks, integers, floats and bools bare. Defaults are the values a
// new object has. Words the original records hold without reflecting them carry no setting and
// are left out.
//
// Names: the records are nested in the global-illumination module's class and registered under
// their nested names ("EnlightenModule::EnlightenSettings::QualityLevels").
//
// Threads: plain values; descriptions are built once by their getters (any thread).
#pragma once

#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Types/EnumDescriptions.h"

#include <cstdint>

namespace EnlightenSettingsValues {
template <typename E>
constexpr E Enum(int32_t value) {
    E wrapper;
    wrapper.mVal = value;
    return wrapper;
}
} // namespace EnlightenSettingsValues

struct EnlightenBuildSettings {
    bool mIncludeDebugDataSteps = true;
    bool mIncludeConsoleTargets = false;
    EnlightenEnumeAgentUsage mAgentUsage =
        EnlightenSettingsValues::Enum<EnlightenEnumeAgentUsage>(2); // "Conservative"
    bool mDebugTool = false;
    EnlightenEnumeDistributedBuildSystem mDistributedBuildSystem =
        EnlightenSettingsValues::Enum<EnlightenEnumeDistributedBuildSystem>(1); // "SN-DBS"
    bool mIncludeSampleFrameworkSteps = true;
    int32_t mMaxHeapSize = 0;
    bool mBuildPrecomputeLoader = true;
    EnlightenEnumeSceneOptimisationMode mSceneOptimisationMode =
        EnlightenSettingsValues::Enum<EnlightenEnumeSceneOptimisationMode>(0); // "None"
    int32_t mDesiredSystemSize = 20;
    int32_t mSystemGenerationVoxelSize = 20;
    int32_t mSystemDependenciesMaxDistance = 4;

    static void DescribeMeta(MetaClassBuilder<EnlightenBuildSettings>& meta);
};

// The object-state sums of the quality records: every member added in order into a 64-bit sum,
// an integer with its sign, a float as its value times 10000 truncated towards zero.
struct EnlightenQualitySystem {
    float mOutputPixelSize = 0.0f;
    float mClusterSize = 0.0f;
    int32_t mSamplesPerCluster = 0;
    int32_t mRadiosityBudget = 0;

    uint64_t ObjectStateSum() const;
    static void DescribeMeta(MetaClassBuilder<EnlightenQualitySystem>& meta);
};

struct EnlightenQualityProbe {
    int32_t mRadiosityBudget = 0;

    uint64_t ObjectStateSum() const;
    static void DescribeMeta(MetaClassBuilder<EnlightenQualityProbe>& meta);
};

// A standalone quality is all zero; the levels give theirs.
struct EnlightenQuality {
    EnlightenQualitySystem mSystem;
    EnlightenQualityProbe mProbe;

    static EnlightenQuality Make(float outputPixelSize, float clusterSize, int32_t samplesPerCluster,
                                 int32_t systemBudget, int32_t probeBudget);
    uint64_t ObjectStateSum() const;
    static void DescribeMeta(MetaClassBuilder<EnlightenQuality>& meta);
};

struct EnlightenQualityLevels {
    EnlightenQuality mBackground = EnlightenQuality::Make(100.0f, 200.0f, 16, 32, 32);
    EnlightenQuality mLow = EnlightenQuality::Make(20.0f, 40.0f, 16, 48, 48);
    EnlightenQuality mMedium = EnlightenQuality::Make(4.0f, 8.0f, 16, 64, 64);
    EnlightenQuality mHigh = EnlightenQuality::Make(2.0f, 4.0f, 32, 128, 128);

    // 0 the background level, 1 low, 2 medium, any other index high.
    const EnlightenQuality& Get(int32_t quality) const;
    uint64_t ObjectStateSum() const;
    static void DescribeMeta(MetaClassBuilder<EnlightenQualityLevels>& meta);
};

struct EnlightenAutoProbePlacement {
    bool mLightProbes = true;
    bool mStaticMeshes = false;
    bool mWalkBoxes = true;

    static void DescribeMeta(MetaClassBuilder<EnlightenAutoProbePlacement>& meta);
};

// The lighting modes "Auto" resolves to, by what the object is.
struct EnlightenAutoLightMode {
    EnlightenEnumeInstanceType mStatic =
        EnlightenSettingsValues::Enum<EnlightenEnumeInstanceType>(0); // "Radiosity"
    EnlightenEnumeInstanceType mDeformable =
        EnlightenSettingsValues::Enum<EnlightenEnumeInstanceType>(2); // "Fully Dynamic"
    EnlightenEnumeInstanceType mDynamic =
        EnlightenSettingsValues::Enum<EnlightenEnumeInstanceType>(2); // "Fully Dynamic"

    static void DescribeMeta(MetaClassBuilder<EnlightenAutoLightMode>& meta);
};

// The qualities "Auto" resolves to: for matte meshes, for the others, and the output pixel size
// by which a mesh's size picks a level when they are "Auto" too.
struct EnlightenAutoQualityLevels {
    EnlightenEnumeQuality mMatte = EnlightenSettingsValues::Enum<EnlightenEnumeQuality>(4);
    EnlightenEnumeQuality mOther = EnlightenSettingsValues::Enum<EnlightenEnumeQuality>(4);
    float mAutoOutputPixels = 10.0f;

    static void DescribeMeta(MetaClassBuilder<EnlightenAutoQualityLevels>& meta);
};

struct EnlightenSettings {
    EnlightenQualityLevels mQualityLevels;
    int32_t mCubemapBudget = 8;
    int32_t mCubemapEnvironmentResolution = 2;
    EnlightenEnumeDisplayQuality mEnlightenLightmapDisplayQuality =
        EnlightenSettingsValues::Enum<EnlightenEnumeDisplayQuality>(2); // "High"
    int32_t mAdaptiveProbeGridSpacing = 2;
    float mAdaptiveProbeErrorThreshold = 0.25f;
    bool mDisableAutoUVSimplification = false;
    EnlightenAutoProbePlacement mAutomaticProbePlacement;
    EnlightenAutoLightMode mAutoLightMode;
    EnlightenAutoQualityLevels mAutoQualityLevels;
    EnlightenEnumeRadiositySampleRate mRadiositySampleRate =
        EnlightenSettingsValues::Enum<EnlightenEnumeRadiositySampleRate>(2); // "High"
    bool mExcludeEnvironmentInPrimaryBounce = false;

    // By the radiosity sample rate: 2048 for "Low", 32768 for "High", 131072 for "VeryHigh",
    // 8192 for any other rate.
    int32_t GetRadiositySampleCount() const;
    // By the same rate: 16 for "High", 64 for "VeryHigh", 4 for any other.
    int32_t GetProbeSampleCount() const;
    static void DescribeMeta(MetaClassBuilder<EnlightenSettings>& meta);
};

// Builds the descriptions of the records above (start-up registration, and readers of
// property sets that may hold them).
void RegisterEnlightenSettingsTypes();

ENGINE_TYPE_NAME_AS(EnlightenBuildSettings, "EnlightenModule::EnlightenBuildSettings");
ENGINE_TYPE_NAME_AS(EnlightenQualitySystem, "EnlightenModule::EnlightenSettings::Quality::System");
ENGINE_TYPE_NAME_AS(EnlightenQualityProbe, "EnlightenModule::EnlightenSettings::Quality::Probe");
ENGINE_TYPE_NAME_AS(EnlightenQuality, "EnlightenModule::EnlightenSettings::Quality");
ENGINE_TYPE_NAME_AS(EnlightenQualityLevels, "EnlightenModule::EnlightenSettings::QualityLevels");
ENGINE_TYPE_NAME_AS(EnlightenAutoProbePlacement, "EnlightenModule::EnlightenSettings::AutoProbePlacement");
ENGINE_TYPE_NAME_AS(EnlightenAutoLightMode, "EnlightenModule::EnlightenSettings::AutoLightMode");
ENGINE_TYPE_NAME_AS(EnlightenAutoQualityLevels, "EnlightenModule::EnlightenSettings::AutoQualityLevels");
ENGINE_TYPE_NAME_AS(EnlightenSettings, "EnlightenModule::EnlightenSettings");
