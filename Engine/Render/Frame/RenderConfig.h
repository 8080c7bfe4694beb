// RenderConfig: the one global description of how the renderer runs on this machine: the
// current render quality level, the quality levels the platform may use, the render features
// switched on per level, and the lighting version. Effects, packages and cameras ask it.
//
// So far only the queries those callers need exist, and there is no configuration object yet:
// every query gives its "no configuration" answer (quality level -1, no level allowed, every
// feature off, lighting version 1), unless a test has installed answers through the seam
// below. The full configuration (creation at graphics start-up, setters, thresholds, scales)
// grows here.
//
// Threads: the answers are read by the main thread, the render thread and effect jobs; the
// seam is set only while none of them is reading (test set-up and tear-down).
#pragma once

#include <cstdint>

class RenderConfig {
public:
    static constexpr int32_t kQualityLevelCount = 5;
    static constexpr int32_t kFeatureCount = 22;
    // The running platform (PC) may use levels 0 and 1.
    static constexpr uint32_t kPCAllowedQualityLevels = 0x3;

    // Render feature bits.
    enum Feature : int32_t {
        eFeature_DepthOfField = 0,
        eFeature_Glow = 1,
        eFeature_MotionBlur = 2,
        eFeature_Brush = 3,
        eFeature_LowResAlpha = 4,
        eFeature_FinalResolve = 5,
        eFeature_BakeLit = 6,
        eFeature_NPRLines = 7,
        eFeature_ComputeCullShadows = 8,
        eFeature_DepthCullShadows = 9,
        eFeature_OptimizeSDSM = 10,
        eFeature_Bokeh = 11,
        eFeature_Enlighten = 12,
        eFeature_InvertZ = 13,
        eFeature_ForwardKeyShadow = 14,
        eFeature_Occlusion = 15,
        eFeature_ComputeLightCluster = 16,
        eFeature_LowResLight = 17,
        eFeature_HiStencilShadow = 18,
        eFeature_Lod = 19,
        eFeature_ComputeSkinning = 20,
        eFeature_ForceDepth = 21,
    };

    // The current level [-1].
    static int32_t GetQualityLevel();
    // Compute passes run: the current level is 0 or 1 and the device has the compute
    // capability [false: no level].
    static bool UseComputePasses();
    // The anti-aliasing preference with multisampling kept to the best level: at any level but
    // 0 (no configuration counts as -1) the multisampled types 6-8 become 9 (temporal) and 3-5
    // become 1 (post-process); every other type is answered as asked.
    static int32_t GetAntiAliasingType();
    // Types 3 to 8 multisample.
    static bool IsMultisampledAntiAliasingType(int32_t type) { return type >= 3 && type <= 8; }
    static constexpr int32_t kComputeCap = 7;
    // The running platform's allowed levels, disallowed levels removed (bit k = level k) [0].
    static uint32_t GetAllowedQualityLevels();
    // The same mask under the name the effect packages know it by.
    static uint32_t GetPlatformQualityMask() { return GetAllowedQualityLevels(); }
    // "High", "Mid", "Low+", "Low", "Lowest"; "None" for any other level.
    static const char* GetQualityLevelName(int32_t level);
    // The bit is in the current level's feature row and not disabled [false; false for -1].
    static bool IsFeatureEnabled(int32_t bit);
    // The bit is in the current level's feature row, whatever is disabled [false].
    static bool IsFeatureInQualityLevel(int32_t bit);
    // The feature's name ("dof", "glow", ... "invertz" ...); "" above bit 21 or below 0.
    static const char* GetFeatureName(int32_t bit);
    // 1: the platform's lighting level is 3, and every level of at least 1 gives version 1.
    static int32_t GetLightingVersion();
    static bool HasLightingVersion();
    // The lighting mode of a level: 0 for level 4, 1 for every other (the device sets none of
    // the flags that select modes 2 and 3).
    static int32_t GetLightingModeForQuality(int32_t level);
    // The shadow quality setting (0 to 4); 0 at level 4 and without a configuration [0].
    static int32_t GetShadowQuality();
    // The feature "glow" is enabled [false].
    static bool IsGlowEnabled() { return IsFeatureEnabled(eFeature_Glow); }
    // The key light's shadow is cut at a level: levels 1 and 2, and level 3 unless
    // "forwardkeyshadow" is enabled.
    static bool IsKeyShadowCut(int32_t level);

    // The global mesh level-of-detail scale. Without a configuration nothing is stored and the
    // scale reads 1; with one it is kept and read back clamped to 0..100.
    static void SetMeshLODScale(float scale);
    static float GetMeshLODScale();

    // The feature row of a level 0-4 as the configuration fills it (0 outside), and the
    // features that start disabled.
    static uint32_t GetDefaultFeatureRow(int32_t level);
    static constexpr uint32_t kInitiallyDisabledFeatures =
        (1u << eFeature_BakeLit) | (1u << eFeature_DepthCullShadows) | (1u << eFeature_OptimizeSDSM) |
        (1u << eFeature_ForwardKeyShadow) | (1u << eFeature_HiStencilShadow);

    // Test seam: answers as if a configuration existed. Installed answers stay until cleared.
    struct TestAnswers {
        int32_t mQualityLevel = -1;
        uint32_t mAllowedQualityLevels = 0;
        // The current level's feature row and the disabled mask.
        uint32_t mFeatureRow = 0;
        uint32_t mDisabledFeatures = kInitiallyDisabledFeatures;
        // Lets tests see the rules of lighting version 0 (the real configuration answers 1).
        int32_t mLightingVersion = 1;
        int32_t mShadowQuality = 0;
    };
    // The answers of a fresh configuration on PC at the given level (0 or 1).
    static TestAnswers MakePCAnswers(int32_t level);
    static void SetTestAnswers(const TestAnswers& answers);
    static void ClearTestAnswers();
};
