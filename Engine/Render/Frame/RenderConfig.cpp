#include "Render/Frame/RenderConfig.h"

#include "Render/Device/GFXPlatform.h"
#include "Render/Frame/RenderPreferenceValues.h"

namespace {

constexpr const char* kQualityLevelNames[RenderConfig::kQualityLevelCount] = {"High", "Mid", "Low+", "Low",
                                                                              "Lowest"};

constexpr const char* kFeatureNames[RenderConfig::kFeatureCount] = {
    "dof",
    "glow",
    "motionblur",
    "brush",
    "lowresalpha",
    "finalresolve",
    "bakelit",
    "nprlines",
    "computecullshadows",
    "depthcullshadows",
    "optimizesdsm",
    "bokeh",
    "enlighten",
    "invertz",
    "forwardkeyshadow",
    "occlusion",
    "computelightcluster",
    "lowreslight",
    "histencilshadow",
    "lod",
    "computeskinning",
    "forcedepth",
};

// The levels each feature is in, as a mask over levels 0-4 (bit k = level k).
constexpr uint32_t kFeatureLevels[RenderConfig::kFeatureCount] = {
    0x03, // dof: 0, 1
    0x0F, // glow: 0-3
    0x01, // motionblur: 0
    0x0F, // brush: 0-3
    0x0F, // lowresalpha: 0-3
    0x1F, // finalresolve: 0-4
    0x1F, // bakelit: 0-4
    0x05, // nprlines: 0, 2
    0x0F, // computecullshadows: 0-3
    0x05, // depthcullshadows: 0, 2
    0x05, // optimizesdsm: 0, 2
    0x05, // bokeh: 0, 2
    0x0F, // enlighten: 0-3
    0x1F, // invertz: 0-4
    0x08, // forwardkeyshadow: 3
    0x0F, // occlusion: 0-3
    0x0F, // computelightcluster: 0-3
    0x0F, // lowreslight: 0-3
    0x04, // histencilshadow: 2
    0x1F, // lod: 0-4
    0x1F, // computeskinning: 0-4
    0x1F, // forcedepth: 0-4
};

struct Answers {
    bool mbInstalled = false;
    RenderConfig::TestAnswers mAnswers;
};

Answers gAnswers;

} // namespace

int32_t RenderConfig::GetQualityLevel() {
    return gAnswers.mbInstalled ? gAnswers.mAnswers.mQualityLevel : -1;
}

int32_t RenderConfig::GetAntiAliasingType() {
    const int32_t type = RenderPreferenceValues::GetAntiAliasingType();
    if (GetQualityLevel() == 0 || !IsMultisampledAntiAliasingType(type)) {
        return type;
    }
    return type >= 6 ? 9 : 1;
}

bool RenderConfig::UseComputePasses() {
    const int32_t level = GetQualityLevel();
    return level >= 0 && level < 2 && GFXPlatformHasCap(kComputeCap);
}

uint32_t RenderConfig::GetAllowedQualityLevels() {
    return gAnswers.mbInstalled ? gAnswers.mAnswers.mAllowedQualityLevels : 0;
}

int32_t RenderConfig::GetLightingModeForQuality(int32_t level) {
    return level == 4 ? 0 : 1;
}

int32_t RenderConfig::GetShadowQuality() {
    if (!gAnswers.mbInstalled || gAnswers.mAnswers.mQualityLevel == 4) {
        return 0;
    }
    return gAnswers.mAnswers.mShadowQuality;
}

bool RenderConfig::IsKeyShadowCut(int32_t level) {
    return level == 1 || level == 2 || (level == 3 && !IsFeatureEnabled(eFeature_ForwardKeyShadow));
}

const char* RenderConfig::GetQualityLevelName(int32_t level) {
    return level >= 0 && level < kQualityLevelCount ? kQualityLevelNames[level] : "None";
}

bool RenderConfig::IsFeatureEnabled(int32_t bit) {
    return IsFeatureInQualityLevel(bit) && (gAnswers.mAnswers.mDisabledFeatures & (1u << bit)) == 0;
}

bool RenderConfig::IsFeatureInQualityLevel(int32_t bit) {
    if (!gAnswers.mbInstalled || bit < 0 || bit >= 32) {
        return false;
    }
    return (gAnswers.mAnswers.mFeatureRow & (1u << bit)) != 0;
}

const char* RenderConfig::GetFeatureName(int32_t bit) {
    return bit >= 0 && bit < kFeatureCount ? kFeatureNames[bit] : "";
}

int32_t RenderConfig::GetLightingVersion() {
    return gAnswers.mbInstalled ? gAnswers.mAnswers.mLightingVersion : 1;
}

void RenderConfig::SetMeshLODScale(float) {
    // No configuration exists to hold the scale yet.
}

float RenderConfig::GetMeshLODScale() {
    return 1.0f;
}

bool RenderConfig::HasLightingVersion() {
    return GetLightingVersion() > 0;
}

uint32_t RenderConfig::GetDefaultFeatureRow(int32_t level) {
    if (level < 0 || level >= kQualityLevelCount) {
        return 0;
    }
    uint32_t row = 0;
    for (int32_t bit = 0; bit < kFeatureCount; ++bit) {
        if ((kFeatureLevels[bit] & (1u << level)) != 0) {
            row |= 1u << bit;
        }
    }
    return row;
}

RenderConfig::TestAnswers RenderConfig::MakePCAnswers(int32_t level) {
    TestAnswers answers;
    answers.mQualityLevel = level;
    answers.mAllowedQualityLevels = kPCAllowedQualityLevels;
    answers.mFeatureRow = GetDefaultFeatureRow(level);
    answers.mDisabledFeatures = kInitiallyDisabledFeatures;
    return answers;
}

void RenderConfig::SetTestAnswers(const TestAnswers& answers) {
    gAnswers.mbInstalled = true;
    gAnswers.mAnswers = answers;
}

void RenderConfig::ClearTestAnswers() {
    gAnswers = Answers();
}
