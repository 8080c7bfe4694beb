// RenderConfig: the one global description of how the renderer runs on this machine: the
// current render quality level, the render features each level switches on and those switched
// off by hand, the quality levels each platform may use, per-level visibility thresholds, the
// render-resolution scale, the HDR colour-buffer scale, the global mesh level-of-detail scale,
// the shadow quality, the HDR surface format, and the rules that derive the effective
// anti-aliasing type and the lighting mode. Frame building, effects, meshes and the script
// functions ask it.
//
// Changing a value that shapes the frame's targets or post effects rebuilds the frame tables of
// the current level (the fixed render-target descriptions, RenderTargetTable, and the
// post-effect table); changing one that only affects how objects draw marks every render object
// dirty instead. What lives above this library (scenes, cameras, post effects) is reached
// through the hooks the game library installs; a hook left empty does nothing.
//
// Invariants: every query answers without a configuration (quality level -1, no level allowed,
// every feature off, scales 1); setters then do nothing. A level argument is 0 to 4, or -2 for
// the current level where an operation says so; any other level is ignored by setters and
// answered as without a configuration by queries, so a level never indexes outside the five
// rows.
//
// Lifetime: Create at graphics start-up after the device exists, Destroy at graphics shut-down;
// a restart builds it again with the defaults.
// Threads: created, changed and destroyed on the main thread between frames; frame building,
// the render thread and effect jobs read it without a lock (every field is one aligned word).
#pragma once

#include "Core/Symbol.h"

#include <cstdint>

// The render quality levels, best first, as rows X(enumerator, value, name): the enumeration and
// the names the configuration answers (GetQualityLevelName). No configuration answers -1.
#define RENDER_QUALITY_LEVEL_ROWS(X)                                                                         \
    X(eRenderQuality_High, 0, "High")                                                                        \
    X(eRenderQuality_Mid, 1, "Mid")                                                                          \
    X(eRenderQuality_LowPlus, 2, "Low+")                                                                     \
    X(eRenderQuality_Low, 3, "Low")                                                                          \
    X(eRenderQuality_Lowest, 4, "Lowest")
#define RENDER_QUALITY_LEVEL_ENUMERATOR(name, value, text) name = (value),
enum RenderQualityLevel : int32_t { RENDER_QUALITY_LEVEL_ROWS(RENDER_QUALITY_LEVEL_ENUMERATOR) };
#undef RENDER_QUALITY_LEVEL_ENUMERATOR

// The anti-aliasing types as rows X(enumerator, value): the enumeration here and the value table
// of the preference's reflected wrapper (EnumRenderAntialiasType). Types 3 to 8 multisample,
// types 6 to 9 are temporal.
#define RENDER_ANTIALIAS_TYPE_ROWS(X)                                                                        \
    X(eRenderAntialias_None, 0)                                                                              \
    X(eRenderAntialias_FXAA, 1)                                                                              \
    X(eRenderAntialias_SMAA, 2)                                                                              \
    X(eRenderAntialias_MSAA_2x, 3)                                                                           \
    X(eRenderAntialias_MSAA_4x, 4)                                                                           \
    X(eRenderAntialias_MSAA_8x, 5)                                                                           \
    X(eRenderAntialias_TAA_MSAA_2x, 6)                                                                       \
    X(eRenderAntialias_TAA_MSAA_4x, 7)                                                                       \
    X(eRenderAntialias_TAA_MSAA_8x, 8)                                                                       \
    X(eRenderAntialias_TAA, 9)
#define RENDER_ANTIALIAS_TYPE_ENUMERATOR(name, value) name = (value),
enum RenderAntialiasType : int32_t { RENDER_ANTIALIAS_TYPE_ROWS(RENDER_ANTIALIAS_TYPE_ENUMERATOR) };
#undef RENDER_ANTIALIAS_TYPE_ENUMERATOR

class RenderConfig {
public:
    static constexpr int32_t kQualityLevelCount = 5;
    static constexpr int32_t kFeatureCount = 22;
    static constexpr int32_t kPlatformCount = 16;
    // The platform this build runs on ("PC"), and what it may use: levels 0 and 1.
    static constexpr int32_t kRunningPlatform = 2;
    static constexpr uint32_t kPCAllowedQualityLevels = 0x3;
    // The level argument that names the current level.
    static constexpr int32_t kCurrentQualityLevel = -2;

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

    // What the configuration reaches above the render library. Installed by the game library's
    // graphics start-up (main thread, before Create); an empty entry does nothing.
    struct Hooks {
        // Marks every render object of every open scene dirty with the mask.
        void (*mpMarkAllRenderObjectsDirty)(uint32_t mask) = nullptr;
        // Every camera computes its projection again (the depth direction changed).
        void (*mpInvalidateAllProjections)() = nullptr;
        // Gives back the post effects' history textures before the tables are rebuilt and when
        // the configuration is destroyed.
        void (*mpReleasePostEffectTextures)() = nullptr;
        // Rebuilds the post-effect table for the level and the effective anti-aliasing type.
        void (*mpRebuildPostEffectTable)(int32_t level, int32_t antiAliasingType) = nullptr;
    };
    static void SetHooks(const Hooks& hooks);
    static const Hooks& GetHooks();

    // --- Life cycle ---
    // Builds the configuration with its defaults and chooses the lowest level the running
    // platform allows, rebuilding the frame tables for it; does nothing when one exists.
    static void Create();
    // Deletes the configuration; every query answers its default again.
    static void Destroy();
    static bool Exists();
    // Rebuilds the frame tables for the current level (a preference that shapes them changed);
    // nothing without a configuration or a level.
    static void RebuildFrameTables();

    // --- Quality level ---
    // The current level [-1].
    static int32_t GetQualityLevel();
    // Switches to an allowed level other than the current one and rebuilds the frame tables;
    // any other level is ignored. Render objects are not marked dirty.
    static void SetQualityLevel(int32_t level);
    // The running platform's allowed levels, disallowed levels removed (bit k = level k) [0].
    static uint32_t GetAllowedQualityLevels();
    // The same mask under the name the effect packages know it by.
    static uint32_t GetPlatformQualityMask() { return GetAllowedQualityLevels(); }
    // The stored mask of a platform id 0-15, disallowed levels kept [0; 0 for other ids].
    static uint32_t GetPlatformQualityLevels(int32_t platform);
    // The levels (bit k = level k, levels 0 to 4) this machine lets the running platform use
    // instead of its own, for trying the other levels' render paths; 0 puts the platform's
    // own back. Taken by every configuration made afterwards and at once by the current one,
    // whose level does not change. Main thread, before or between frames.
    static void SetRunningPlatformQualityLevels(uint32_t mask);
    // "High", "Mid", "Low+", "Low", "Lowest"; "None" for any other level.
    static const char* GetQualityLevelName(int32_t level);
    // The level whose name has this symbol (case does not matter), -2 when none does.
    static int32_t FindQualityLevelByName(const Symbol& name);

    // --- Features ---
    // The bit is in the current level's feature row and not disabled [false; false for -1].
    static bool IsFeatureEnabled(int32_t bit);
    // The bit is in the current level's feature row, whatever is disabled [false].
    static bool IsFeatureInQualityLevel(int32_t bit);
    // Clears (enable) or sets (disable) the feature's disabled bit; a change rebuilds the frame
    // tables and marks all render objects dirty, and for "invertz" invalidates every camera's
    // projection. A bit that names no feature (-1, or outside 0-21) does nothing.
    static void SetFeatureEnabled(int32_t bit, bool enable);
    // The bit of the feature with this name's symbol, -1 when none [-1].
    static int32_t FindFeature(const Symbol& name);
    // The feature's name ("dof", "glow", ... "invertz" ...); "" above bit 21 or below 0.
    static const char* GetFeatureName(int32_t bit);
    // The feature "glow" is enabled [false].
    static bool IsGlowEnabled() { return IsFeatureEnabled(eFeature_Glow); }

    // --- Anti-aliasing and lighting ---
    // The anti-aliasing preference with multisampling kept to the best level: at any level but
    // 0 (no configuration counts as -1) the multisampled types 6-8 become 9 (temporal) and 3-5
    // become 1 (post-process); every other type is answered as asked.
    static int32_t GetAntiAliasingType();
    // Types 3 to 8 multisample.
    static bool IsMultisampledAntiAliasingType(int32_t type) {
        return type >= eRenderAntialias_MSAA_2x && type <= eRenderAntialias_TAA_MSAA_8x;
    }
    // Types 6 to 9 are temporal: their passes take the views' jitter.
    static bool IsTemporalAntiAliasingType(int32_t type) {
        return type >= eRenderAntialias_TAA_MSAA_2x && type <= eRenderAntialias_TAA;
    }
    // 1: the platform's lighting level is 3, and every level of at least 1 gives version 1.
    static int32_t GetLightingVersion();
    static bool HasLightingVersion();
    // The render preference that limits older-model lights per drawable to three point lights
    // and one directional light [true]; read each time a light group gathers.
    static bool IsLightCountLimited();
    static void SetLightCountLimited(bool limited);
    // The lighting mode of a level: 0 for level 4, 1 for every other (the device sets none of
    // the flags that select modes 2 and 3).
    static int32_t GetLightingModeForQuality(int32_t level);
    // Modes 1 and 2 light deferred, mode 3 too unless "forwardkeyshadow" is enabled.
    static bool IsDeferredLightingMode(int32_t mode);
    // Mode below 2 and "enlighten" enabled [false].
    static bool IsEnlightenActiveForMode(int32_t mode);
    // The key light's shadow is cut at a level: levels 1 and 2, and level 3 unless
    // "forwardkeyshadow" is enabled.
    static bool IsKeyShadowCut(int32_t level);

    // --- Shadows ---
    // The shadow quality setting; 0 at level 4 [0].
    static int32_t GetShadowQuality();
    // A different quality is stored and marks all render objects dirty.
    static void SetShadowQuality(int32_t quality);
    // The level is not 4 and the shadow quality is not 0 [false].
    static bool AreShadowsEnabled();

    // --- Per-level thresholds (level 0-4, or -2 for the current level) ---
    // Setters store the raw value; getters clamp the visibility thresholds to 0..1 and the
    // decal distance to at least 0 (a NaN reads as the lower bound) [0].
    static float GetVisibilityThreshold(int32_t level);
    static void SetVisibilityThreshold(float value, int32_t level);
    static float GetShadowVisibilityThreshold(int32_t level);
    static void SetShadowVisibilityThreshold(float value, int32_t level);
    static float GetLightVisibilityThreshold(int32_t level);
    static void SetLightVisibilityThreshold(float value, int32_t level);
    static float GetDecalVisibleDistance(int32_t level);
    static void SetDecalVisibleDistance(float value, int32_t level);

    // --- Scales and formats ---
    // Without a target vertical resolution the stored scale (not clamped); with one,
    // min(1, target lines / viewport height) [1].
    static float GetRenderScale();
    // The scale is below 1 or a target resolution is set [false].
    static bool IsRenderScaled();
    // Stores the scale and clears the target resolution.
    static void SetRenderScale(float scale);
    // Sets the scale to 1 and stores the target vertical resolution (0 or less: none).
    static void SetRenderScaleForResolution(int32_t lines);
    // Clamped to 0.1..10 [1]; the setter stores the raw value.
    static float GetHDRColorBufferScale();
    static void SetHDRColorBufferScale(float scale);
    // The global mesh level-of-detail scale, clamped to 0..100 [1]; the setter stores the raw
    // value.
    static float GetMeshLODScale();
    static void SetMeshLODScale(float scale);
    // The HDR surface format (0 the default format) [0]; a different value is stored and
    // rebuilds the frame tables.
    static int32_t GetHDRSurfaceFormat();
    static void SetHDRSurfaceFormat(int32_t format);
    // Scripts' switches of passes by pass id (bit i: pass i is disabled) [0]; kept for scripts
    // to set, not read by frame building. Ids outside 0..31 are ignored.
    static uint32_t GetDisabledPassMask();
    static void SetPassDisabled(int32_t passId, bool disabled);

    // --- Device-dependent queries (capability bits of the graphics platform) ---
    // Compute passes run: the current level is 0 or 1 and the device has the compute
    // capability [false: no level].
    static bool UseComputePasses();
    // The current level is 0 and the device has the bokeh capability [false].
    static bool HasBokehCapability();
    static constexpr int32_t kComputeCap = 7;
    static constexpr int32_t kBokehCap = 9;

    // --- Fixed settings ---
    static int32_t GetActiveDebugView() { return 0; }
    // The scene's second colour output (the second G-buffer target) is bound at every level.
    static bool WritesSceneGBuffer1(int32_t) { return true; }
    static bool GetDepthOfFieldAlternateMode() { return false; }
    static bool GetDepthOfFieldOption() { return true; }
    static int32_t GetBokehSetting() { return 3; }
    static int32_t GetShadowMapSampleCount() { return 2; }
    static bool UsesAlternateShadowMapFormat(int32_t) { return false; }

    // The feature row of a level 0-4 as the configuration fills it (0 outside), and the
    // features that start disabled.
    static uint32_t GetDefaultFeatureRow(int32_t level);
    static constexpr uint32_t kInitiallyDisabledFeatures =
        (1u << eFeature_BakeLit) | (1u << eFeature_DepthCullShadows) | (1u << eFeature_OptimizeSDSM) |
        (1u << eFeature_ForwardKeyShadow) | (1u << eFeature_HiStencilShadow);

    // Test seam: puts a configuration in place (creating one with its defaults when none
    // exists, without choosing a level or rebuilding anything) and overwrites what it answers:
    // the level (any level, allowed or not), the running platform's allowed mask, the current
    // level's feature row, the disabled mask, the shadow quality and the lighting version.
    // ClearTestAnswers destroys the configuration.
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
