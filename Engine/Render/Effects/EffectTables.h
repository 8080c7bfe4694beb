// EffectTables: the process-wide tables of effect types, features and quality levels, and the
// pure operations over them: lookups, the mapping from render quality to effect quality, the
// resolution of requested feature keys into canonical keys (so equal requests share one
// effect entry and one program however they were spelled), the conversions between the
// feature-set forms, the program name that labels every program, and the parsing of such
// names back into their parts.
//
// Invariant: the tables are built by Initialize before any effect is requested and hold the
// same contents from then to process end (a later start rebuilds them identically).
// Resolution, naming and parsing read two globals on every call and never cache them: the
// lighting version (RenderConfig::GetLightingVersion) and, where an operation takes no
// platform argument, the running platform kEffectRunningPlatform.
//
// Threads: Initialize and Shutdown run on the main thread. Every other operation is a pure
// function of its arguments, the read-only tables and the globals above, and may run on the
// main thread, the render thread and effect jobs at once without locks.
#pragma once

#include "Render/Effects/EffectFeatures.h"
#include "Render/Effects/EffectQuality.h"
#include "Render/Effects/EffectTypes.h"

#include <cstdint>

class String;

// Platform numbers are those of EnumPlatformType; the running program is a PC.
constexpr int32_t kEffectPlatformXbox = 4;
constexpr int32_t kEffectRunningPlatform = 2;

class EffectTables {
public:
    // Builds the constant masks, the quality, feature and effect tables (with each effect
    // type's per-quality key masks), then the parameter table and constant layouts, and asks
    // for the effect cache. Runs at every engine start inside the load context "Utility"; the
    // tables are built at the first call and hold the same contents at later ones.
    static void Initialize();
    // The counterpart at the final shut-down; the tables themselves stay valid to process end.
    static void Shutdown();
    static bool IsInitialized();
    // Validating builds, once initialized: every effect type allows CORVANE_TOOL, its name
    // length is its name's, its per-quality key masks are the halves of its features and the
    // level's extras, and the parameter table keeps its invariant (EffectParameterTableValidate).
    // Nothing before Initialize.
    static void Validate();

    // The effect cache lives in its own module: Initialize calls mpCreateIfNone (which makes
    // the cache object when none exists; a restart keeps it) and Shutdown calls mpDestroy.
    // Start-up installs EffectSystem::InstallTableHooks' pair unless hooks are installed
    // already (a test may install its own first); either may be null.
    struct CacheHooks {
        void (*mpCreateIfNone)() = nullptr;
        void (*mpDestroy)() = nullptr;
    };
    static void SetCacheHooks(const CacheHooks& hooks);
    static const CacheHooks& GetCacheHooks();

    // Lookups by plain index, without a range check unless said.
    static const EffectTypeInfo& GetEffectTypeInfo(int32_t effectType);
    static const char* GetEffectTypeName(int32_t effectType);
    static const EffectFeatureInfo& GetFeatureInfo(int32_t feature);
    // -1 gives entry 0 (K4_TECH_HIGH).
    static const EffectQualityInfo& GetQualityInfo(int32_t quality);
    static const char* GetQualityName(int32_t quality);
    // "scene", "particle", "deferred", "post", "utility", "compute"; "" outside 0-5.
    static const char* GetCategoryName(int32_t category);
    static const EffectFeatureSet& GetStaticFeatures();
    static const EffectFeatureSet& GetDynamicFeatures();
    static const EffectStaticFeatureKey& GetStaticKeyMask();
    static const EffectDynamicFeatureKey& GetDynamicKeyMask();
    static uint32_t GetAllQualitiesMask();

    // Quality mapping: render level 0, 1, 2 and 4 map to themselves; everything else (3, -1
    // for no render configuration, out of range) to 3 (K4_TECH_LOW).
    static int32_t GetCurrentQuality();
    static int32_t QualityFromRenderQuality(int32_t renderQuality);
    // Bit map(i) for each bit i of 0-4 set in the input; higher input bits are ignored.
    static uint32_t QualityMaskFromRenderQualities(uint32_t renderQualities);

    // Key resolution.
    // The canonical static key of a request for an effect type at quality q.
    static void ResolveStaticKey(EffectStaticFeatureKey& out, int32_t effectType,
                                 const EffectStaticFeatureKey& requested, int32_t quality);
    // The same rules applied to a given key instead of an effect type's mask.
    static void ResolveStaticKeyFromMask(EffectStaticFeatureKey& out, const EffectStaticFeatureKey& allowed,
                                         int32_t quality);
    static bool IsStaticKeyResolved(int32_t effectType, const EffectStaticFeatureKey& key, int32_t quality);
    // The canonical dynamic key of a program request.
    static void ResolveDynamicKey(EffectDynamicFeatureKey& out, int32_t effectType,
                                  const EffectStaticFeatureKey& staticKey,
                                  const EffectDynamicFeatureKey& requested, int32_t quality,
                                  int32_t platform);
    static bool IsDynamicKeyResolved(int32_t effectType, const EffectStaticFeatureKey& staticKey,
                                     const EffectDynamicFeatureKey& key, int32_t quality, int32_t platform);
    // How many dynamic features can appear in programs of an effect (sizes its program table).
    // Counted on the running platform.
    static int32_t CountDynamicFeatures(int32_t effectType, const EffectStaticFeatureKey& staticKey,
                                        int32_t quality);
    // Dynamic features 54-82 neither dropped at q nor unavailable on p (83 never included).
    static void GetAvailableDynamicFeatures(EffectDynamicFeatureKey& out, int32_t quality, int32_t platform);
    // The lighting-version half of a feature's limits.
    static bool IsFeatureInLightingRange(int32_t feature);

    // Conversions; each clears its output first.
    static void ToStaticKey(EffectStaticFeatureKey& out, const EffectFeatureSet& features);
    static void ToDynamicKey(EffectDynamicFeatureKey& out, const EffectFeatureSet& features);
    static void ToStaticKeyMasked(EffectStaticFeatureKey& out, const EffectFeatureSet& features);
    static void ToDynamicKeyMasked(EffectDynamicFeatureKey& out, const EffectFeatureSet& features);
    // The effect feature set holding a static and a dynamic key (the inverse of the two above).
    static void ToFeatures(EffectFeatureSet& out, const EffectStaticFeatureKey& staticKey,
                           const EffectDynamicFeatureKey& dynamicKey);

    // Program names. Each writes at buffer[0..capacity-1], never past capacity - 1, always
    // zero-terminates (when capacity > 0) and returns the characters written.
    // Name = effect name, feature suffixes in index order, "_M<hex key>" for a non-zero
    // material key, the quality part, "_DEBUG", "_V<lighting version>" when above 0, extra.
    static int32_t BuildProgramName(char* buffer, int32_t capacity, int32_t effectType,
                                    const EffectFeatureSet& features, uint32_t qualityMask,
                                    uint64_t materialKey, bool debug, const char* extra);
    static int32_t AppendFeatureSuffixes(char* buffer, int32_t capacity, const EffectFeatureSet& features);
    // Nothing for no level; the one level's suffix; else "[" suffixes ascending "]".
    static int32_t AppendQualitySuffixes(char* buffer, int32_t capacity, uint32_t qualityMask);

    // Reading names made by BuildProgramName.
    static int32_t FindEffectTypeByName(const String& text);
    static int32_t FindFeatureByToken(const String& text);
    static int32_t FindDynamicFeatureByDisplayName(const String& text);
    static int32_t FindQualityInName(const String& text);
    static bool ParseFeaturesFromName(const String& text, EffectFeatureSet& out);
    static uint64_t ParseMaterialKeyFromName(const String& text);
};
