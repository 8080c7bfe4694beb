// RenderPreferences: how the renderer reads the user's render settings, and what it does when
// one of them changes. The values themselves are the render settings among the engine's
// preference-bound values (PreferenceBoundValues): each follows its key of the engine
// preferences, and the reads below only look at the value it holds (its default until the
// preferences supply one).
//
// The handlers: a change of a reacting value calls OnSettingChanged with its key (through the
// render-settings hook that InstallHandlers sets, which graphics start-up does before the
// preferences are attached, so adopting a stored value already reacts). By key:
// - the anti-aliasing type: when a render configuration exists, every render object of every
//   open scene is marked dirty (mask 511), then the configuration's frame tables are rebuilt;
// - the depth-of-field, bokeh, glow and ambient-occlusion settings (and the remaining reacting
//   render setting): when a configuration exists, its frame tables are rebuilt;
// - the light-group selection rule: every render object is marked dirty (mask 72);
// - keeping the default light group and the value of lights of kind 2: every light refreshes;
// - the text layout option: every text refreshes.
// Lights and text have no objects here yet, so their refreshes reach nothing.
//
// Threads: main thread only, the reads included (they read the preference values themselves,
// which a script may change at any time). What the render thread or frame jobs need is pushed
// to RenderPreferenceValues, whose values are atomics.
#pragma once

#include <cstdint>

class RenderPreferences {
public:
    RenderPreferences() = delete;

    // The keys of the settings whose change runs a handler.
    static constexpr uint64_t kKeyAntialiasType = 0xC276CCEFB65C7B80ull;
    static constexpr uint64_t kKeyDOFQuality = 0x6A9F07EB82EDCC95ull;
    static constexpr uint64_t kKeyBokehQuality = 0xB452EA64050F5DADull;
    static constexpr uint64_t kKeyGlowQuality = 0xEAD1338FF5DCE428ull;
    static constexpr uint64_t kKeyHBAOQuality = 0xF8B9E4FD49FEF090ull;
    static constexpr uint64_t kKeyHBAOResolution = 0x1EECEB2E8B2266E4ull;
    static constexpr uint64_t kKeyHBAODeinterleaving = 0x4B47D1E9DB10E5A9ull;
    static constexpr uint64_t kKeyRenderSetting2 = 0x0F93824E0D2FFE45ull;
    static constexpr uint64_t kKeyLightGroupSelectionRule = 0x894D9A672017D604ull;
    static constexpr uint64_t kKeyKeepDefaultLightGroup = 0xA4848D019321037Aull;
    static constexpr uint64_t kKeyLightKind2Value = 0xAD4349F7466B71D8ull;
    static constexpr uint64_t kKeyTextLegacyLeading = 0xF0DD4BAABC82AB7Dull;
    static constexpr uint64_t kKeyLevelIntensity = 0xB7CE66FEAA96008Dull;

    // The dirty masks the handlers give every render object.
    static constexpr uint32_t kAntialiasDirtyMask = 511;
    static constexpr uint32_t kLightGroupSelectionDirtyMask = 72;
    // The kind every light refreshes with.
    static constexpr int32_t kLightRefreshKind = 3;

    // --- Qualities ---
    // 0 off, 1 low, 2 medium, 3 high [2].
    static int32_t GetDOFQuality();
    // 0 off, 1 low, 2 medium, 3 high [3].
    static int32_t GetBokehQuality();
    // 0 lowest to 4 highest [3].
    static int32_t GetHBAOQuality();
    // Always 0 (the old glow): no glow-quality setting is consulted.
    static int32_t GetGlowQuality() { return 0; }
    // 0 full, 1 half, 2 quarter: full whenever deinterleaving is on, else the resolution
    // setting [0: deinterleaving is on by default].
    static int32_t GetEffectiveHBAOResolution();
    // The rule of the one above over given values: 0 (full) when deinterleaving is not 0,
    // else resolution. The preference handlers push what it gives to the render library.
    static int32_t EffectiveHBAOResolution(int32_t resolution, int32_t deinterleaving);
    static float GetHBAOScale();

    // --- Frame values ---
    static float GetTAAMaxFrameTime();
    // The temporal anti-aliasing jitter sequence (RenderTAAJitterType) and its scale.
    static int32_t GetTAAJitterType();
    static float GetTAAJitterScale();
    static float GetLevelWhite();
    static float GetLevelBlack();
    static float GetIntensity();
    // Stores the intensity when it differs, then, changed or not, writes it into the engine
    // preferences under its key (making the key when missing) and saves them. Without loaded
    // preferences only the value is stored.
    static void SetIntensity(float intensity);
    static float GetMidLevelIntensity() { return 1.0f; }

    // --- Depth of field ---
    // Near and far blur-radius fractions per quality.
    static float GetDOFNearRadiusLow();
    static float GetDOFFarRadiusLow();
    static float GetDOFNearRadiusMedium();
    static float GetDOFFarRadiusMedium();
    static float GetDOFNearRadiusHigh();
    static float GetDOFFarRadiusHigh();
    // A blur radius kept within the limit of the current depth-of-field quality. Scaling by
    // quality (the default): quality 0 gives 0; low and medium scale radius / high limit
    // (taken within 0..1) to their own limit; high clamps to 0..its limit; any other quality
    // keeps the radius. Without scaling: qualities 1 to 3 clamp to 0..their limit, every other
    // keeps the radius.
    static float LimitDOFBlurRadius(float radius);
    static bool IsDOFLegacyBlend();

    // --- Switches ---
    // Negative settings read as 0.
    static int32_t GetTemporalPassSetting();
    static bool IsVerticalSyncEnabled();
    static bool IgnoreStaticMeshChanges();
    static bool KeepDefaultLightGroup();
    static bool UseMeshBatchFeature();
    static bool UseShadowAlphaTest();
    static bool UseLightKind2Value();
    static bool UseEnvironmentLightSecondTerm();
    static bool GetLightGroupSelectionRule();
    static bool GetTextLegacyLeading();
    static bool GetCameraInputGate();

    // --- Handlers ---
    // The handler of the reacting setting with this key (other keys: nothing).
    static void OnSettingChanged(uint64_t key);
    // Makes OnSettingChanged the render-settings hook of the preference-bound values.
    static void InstallHandlers();

    // Where the handlers reach the render configuration: whether one exists and the rebuild
    // of its frame tables for the current quality level. The defaults answer from the
    // configuration's queries (a configuration exists when it has a quality level) and
    // rebuild nothing; the configuration's own operations replace them once it has them.
    // Null members restore the defaults.
    struct ConfigurationCalls {
        bool (*mpExists)() = nullptr;
        void (*mpRebuildFrameTables)() = nullptr;
    };
    static void SetConfigurationCalls(const ConfigurationCalls& calls);
};
