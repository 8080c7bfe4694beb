/*
 * Gives the global-illumination settings records their reflected member lists and computes what
 * the records derive: object-state sums, a quality level by index and sample counts by rate. The
 * DescribeMeta methods supply the descriptions that RegisterEnlightenSettingsTypes asks for. Sums
 * build upwards: the levels add their four qualities, a quality adds its system and probe parts,
 * and those turn fields into 64-bit terms through FloatTerm and IntTerm.
 */
#include "Meta/Types/EnlightenSettingsDescriptions.h"

#include <cmath>

namespace {

// A float's part of an object-state sum: value x 10000 truncated towards zero, so a negative
// value takes its magnitude off.
uint64_t FloatTerm(float value) {
    // The product is formed in double, where a float times 10000 is exact, so only the truncation
    // drops digits: 0.25 gives 2500 and -0.00019 gives -1.
    const double scaled = std::trunc(static_cast<double>(value) * 10000.0);
    // Negated because a comparison with NaN is false, so NaN takes this branch too, as do the
    // infinities. The bound lies just below 2^63, past which the conversion to int64_t is
    // undefined.
    if (!(std::fabs(scaled) < 9.2e18)) {
        return 0; // NaN or beyond 64 bits: no defined term
    }
    // Goes through int64_t because converting a double of -1 or below straight to unsigned is
    // undefined. The second cast wraps modulo 2^64: -1.5 becomes 2^64 - 15000, and adding that
    // takes 15000 off the sum.
    return static_cast<uint64_t>(static_cast<int64_t>(scaled));
}

// The sign is extended before the value becomes unsigned: -1 turns into 2^64 - 1, which lowers the
// wrapping sum by one.
uint64_t IntTerm(int32_t value) {
    return static_cast<uint64_t>(static_cast<int64_t>(value));
}

} // namespace

// The order of the Member calls, not of the struct's fields, sets the serialized layout, so moving
// a call changes how stored data is read. The quoted names do not follow when a field is renamed.
void EnlightenBuildSettings::DescribeMeta(MetaClassBuilder<EnlightenBuildSettings>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&EnlightenBuildSettings::mIncludeDebugDataSteps>("mIncludeDebugDataSteps")
        .Member<&EnlightenBuildSettings::mIncludeConsoleTargets>("mIncludeConsoleTargets")
        .Member<&EnlightenBuildSettings::mAgentUsage>("mAgentUsage")
        .Member<&EnlightenBuildSettings::mDebugTool>("mDebugTool")
        .Member<&EnlightenBuildSettings::mDistributedBuildSystem>("mDistributedBuildSystem")
        .Member<&EnlightenBuildSettings::mIncludeSampleFrameworkSteps>("mIncludeSampleFrameworkSteps")
        .Member<&EnlightenBuildSettings::mMaxHeapSize>("mMaxHeapSize")
        .Member<&EnlightenBuildSettings::mBuildPrecomputeLoader>("mBuildPrecomputeLoader")
        .Member<&EnlightenBuildSettings::mSceneOptimisationMode>("mSceneOptimisationMode")
        .Member<&EnlightenBuildSettings::mDesiredSystemSize>("mDesiredSystemSize")
        .Member<&EnlightenBuildSettings::mSystemGenerationVoxelSize>("mSystemGenerationVoxelSize")
        .Member<&EnlightenBuildSettings::mSystemDependenciesMaxDistance>("mSystemDependenciesMaxDistance");
}

// The additions wrap modulo 2^64. The default high level gives 20000 + 40000 + 32 + 128 = 60160,
// and its probe part then adds 128 for a quality sum of 60288.
uint64_t EnlightenQualitySystem::ObjectStateSum() const {
    return FloatTerm(mOutputPixelSize) + FloatTerm(mClusterSize) + IntTerm(mSamplesPerCluster) +
           IntTerm(mRadiosityBudget);
}

void EnlightenQualitySystem::DescribeMeta(MetaClassBuilder<EnlightenQualitySystem>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&EnlightenQualitySystem::mOutputPixelSize>("mOutputPixelSize")
        .Member<&EnlightenQualitySystem::mClusterSize>("mClusterSize")
        .Member<&EnlightenQualitySystem::mSamplesPerCluster>("mSamplesPerCluster")
        .Member<&EnlightenQualitySystem::mRadiosityBudget>("mRadiosityBudget");
}

uint64_t EnlightenQualityProbe::ObjectStateSum() const {
    return IntTerm(mRadiosityBudget);
}

void EnlightenQualityProbe::DescribeMeta(MetaClassBuilder<EnlightenQualityProbe>& meta) {
    meta.DefaultObjectFunctions().Member<&EnlightenQualityProbe::mRadiosityBudget>("mRadiosityBudget");
}

// Fills both parts of an all-zero quality. The last three arguments share one type, so samples and
// budgets passed in the wrong order still compile.
EnlightenQuality EnlightenQuality::Make(float outputPixelSize, float clusterSize, int32_t samplesPerCluster,
                                        int32_t systemBudget, int32_t probeBudget) {
    EnlightenQuality quality;
    quality.mSystem.mOutputPixelSize = outputPixelSize;
    quality.mSystem.mClusterSize = clusterSize;
    quality.mSystem.mSamplesPerCluster = samplesPerCluster;
    quality.mSystem.mRadiosityBudget = systemBudget;
    quality.mProbe.mRadiosityBudget = probeBudget;
    return quality;
}

uint64_t EnlightenQuality::ObjectStateSum() const {
    return mSystem.ObjectStateSum() + mProbe.ObjectStateSum();
}

void EnlightenQuality::DescribeMeta(MetaClassBuilder<EnlightenQuality>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&EnlightenQuality::mSystem>("mSystem")
        .Member<&EnlightenQuality::mProbe>("mProbe");
}

// Returns a reference into this object, not a copy, so it is valid only while the levels object
// lives.
const EnlightenQuality& EnlightenQualityLevels::Get(int32_t quality) const {
    switch (quality) {
    case 0:
        return mBackground;
    case 1:
        return mLow;
    case 2:
        return mMedium;
    // Takes 3 and all indices outside 0 to 2, negative ones included. Index 4, "Auto" in
    // EnlightenEnumeQuality, also ends here: EnlightenAutoQualityLevels is not consulted.
    default:
        return mHigh;
    }
}

uint64_t EnlightenQualityLevels::ObjectStateSum() const {
    return mBackground.ObjectStateSum() + mLow.ObjectStateSum() + mMedium.ObjectStateSum() +
           mHigh.ObjectStateSum();
}

void EnlightenQualityLevels::DescribeMeta(MetaClassBuilder<EnlightenQualityLevels>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&EnlightenQualityLevels::mBackground>("mBackground")
        .Member<&EnlightenQualityLevels::mLow>("mLow")
        .Member<&EnlightenQualityLevels::mMedium>("mMedium")
        .Member<&EnlightenQualityLevels::mHigh>("mHigh");
}

void EnlightenAutoProbePlacement::DescribeMeta(MetaClassBuilder<EnlightenAutoProbePlacement>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&EnlightenAutoProbePlacement::mLightProbes>("mLightProbes")
        .Member<&EnlightenAutoProbePlacement::mStaticMeshes>("mStaticMeshes")
        .Member<&EnlightenAutoProbePlacement::mWalkBoxes>("mWalkBoxes");
}

void EnlightenAutoLightMode::DescribeMeta(MetaClassBuilder<EnlightenAutoLightMode>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&EnlightenAutoLightMode::mStatic>("mStatic")
        .Member<&EnlightenAutoLightMode::mDeformable>("mDeformable")
        .Member<&EnlightenAutoLightMode::mDynamic>("mDynamic");
}

void EnlightenAutoQualityLevels::DescribeMeta(MetaClassBuilder<EnlightenAutoQualityLevels>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&EnlightenAutoQualityLevels::mMatte>("mMatte")
        .Member<&EnlightenAutoQualityLevels::mOther>("mOther")
        .Member<&EnlightenAutoQualityLevels::mAutoOutputPixels>("mAutoOutputPixels");
}

int32_t EnlightenSettings::GetRadiositySampleCount() const {
    switch (mRadiositySampleRate.mVal) {
    case 0:
        return 2048;
    case 2:
        return 32768;
    case 3:
        return 131072;
    // Rate 1, "Medium", has no case of its own and shares this result with values outside the
    // table. The named rates thus rise fourfold each step: 2048, 8192, 32768, 131072.
    default:
        return 8192;
    }
}

int32_t EnlightenSettings::GetProbeSampleCount() const {
    switch (mRadiositySampleRate.mVal) {
    case 2:
        return 16;
    case 3:
        return 64;
    // "Low" and "Medium" both land here, so this count does not tell them apart.
    default:
        return 4;
    }
}

void EnlightenSettings::DescribeMeta(MetaClassBuilder<EnlightenSettings>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&EnlightenSettings::mQualityLevels>("mQualityLevels")
        .Member<&EnlightenSettings::mCubemapBudget>("mCubemapBudget")
        .Member<&EnlightenSettings::mCubemapEnvironmentResolution>("mCubemapEnvironmentResolution")
        .Member<&EnlightenSettings::mEnlightenLightmapDisplayQuality>("mEnlightenLightmapDisplayQuality")
        .Member<&EnlightenSettings::mAdaptiveProbeGridSpacing>("mAdaptiveProbeGridSpacing")
        .Member<&EnlightenSettings::mAdaptiveProbeErrorThreshold>("mAdaptiveProbeErrorThreshold")
        .Member<&EnlightenSettings::mDisableAutoUVSimplification>("mDisableAutoUVSimplification")
        .Member<&EnlightenSettings::mAutomaticProbePlacement>("mAutomaticProbePlacement")
        .Member<&EnlightenSettings::mAutoLightMode>("mAutoLightMode")
        .Member<&EnlightenSettings::mAutoQualityLevels>("mAutoQualityLevels")
        .Member<&EnlightenSettings::mRadiositySampleRate>("mRadiositySampleRate")
        .Member<&EnlightenSettings::mExcludeEnvironmentInPrimaryBounce>("mExcludeEnvironmentInPrimaryBounce");
}

// The returned pointers are dropped; the calls matter for building the descriptions.
// EnlightenBuildSettings is a member of no other record here, while the others are reachable from
// EnlightenSettings through its members.
void RegisterEnlightenSettingsTypes() {
    GetMetaClassDescription<EnlightenBuildSettings>();
    GetMetaClassDescription<EnlightenQualitySystem>();
    GetMetaClassDescription<EnlightenQualityProbe>();
    GetMetaClassDescription<EnlightenQuality>();
    GetMetaClassDescription<EnlightenQualityLevels>();
    GetMetaClassDescription<EnlightenAutoProbePlacement>();
    GetMetaClassDescription<EnlightenAutoLightMode>();
    GetMetaClassDescription<EnlightenAutoQualityLevels>();
    GetMetaClassDescription<EnlightenSettings>();
}
