// The 84 effect features: compile-time switches a program variant is built with
// (SKINNING_ON, ENV_LIGHTING ...), each with its define, name suffix, display name and the
// rules feature resolution applies (requirements, exclusions, implications, the quality
// levels that drop it, the platforms without it, the lighting versions it needs); and the
// three bit-set forms features travel in.
//
// Bit-set forms (32-bit words, bit i in word i / 32 at i % 32):
//   EffectFeatureSet        (3 words) bit i = feature i, 0-83
//   EffectStaticFeatureKey  (2 words) bit i = static feature i, 0-53
//   EffectDynamicFeatureKey (1 word)  bit i = dynamic feature 54 + i, i 0-29
//
// Invariant: features 0-53 are static, 54-83 dynamic; the numbering is fixed (keys stored in
// packages and recordings use it). A feature's requirements and exclusions name static
// features; its implications name dynamic ones.
//
// Threads: the tables are written on the main thread during graphics start-up (and rebuilt
// with the same contents at later starts, before any effect is requested); every thread reads
// them without locks afterwards.
#pragma once

#include "Core/BitSet.h"

#include <cstdint>

constexpr int32_t kEffectFeatureCount = 84;
constexpr int32_t kEffectStaticFeatureCount = 54;
constexpr int32_t kEffectDynamicFeatureCount = 30;
constexpr int32_t kEffectFirstDynamicFeature = 54;

using EffectFeatureSet = BitSetBase<3>;
using EffectStaticFeatureKey = BitSetBase<2>;
using EffectDynamicFeatureKey = BitSetBase<1>;

enum EffectFeature : int32_t {
    eEffectFeature_CORVANE_TOOL = 0,
    eEffectFeature_SKINNING_ON = 1,
    eEffectFeature_SKINNING_SINGLE = 2,
    eEffectFeature_SKINNING_COMPUTE = 3,
    eEffectFeature_LGT_TEXTURE = 4,
    eEffectFeature_STATIC_SHADOW_TEXTURE = 5,
    eEffectFeature_VERTEX_COLOR = 6,
    eEffectFeature_SOFT_DEPTH_TEST = 7,
    eEffectFeature_ALLOW_HBAO = 8,
    eEffectFeature_PARTICLE_FACING = 9,
    eEffectFeature_PARTICLE_FACING_3D = 10,
    eEffectFeature_PARTICLE_SMOOTH_ANIMATION = 11,
    eEffectFeature_PARTICLE_ROTATION_3D = 12,
    eEffectFeature_PARTICLE_ROTATION_3D_TEXTURE = 13,
    eEffectFeature_PARTICLE_TEXCOORD = 14,
    eEffectFeature_POST_LEVELS = 15,
    eEffectFeature_POST_RADIAL_BLUR = 16,
    eEffectFeature_POST_TONEMAP = 17,
    eEffectFeature_POST_TONEMAP_INTENSITY = 18,
    eEffectFeature_POST_TONEMAP_FILMIC = 19,
    eEffectFeature_POST_TONEMAP_RGB = 20,
    eEffectFeature_POST_TONEMAP_DOF = 21,
    eEffectFeature_POST_VIGNETTE_TINT = 22,
    eEffectFeature_POST_DEPTH_OF_FIELD_1X = 23,
    eEffectFeature_POST_DEPTH_OF_FIELD_2X = 24,
    eEffectFeature_POST_DEPTH_OF_FIELD_3X = 25,
    eEffectFeature_POST_NEW_DEPTH_OF_FIELD = 26,
    eEffectFeature_POST_NEW_DEPTH_OF_FIELD_LOW_QUALITY = 27,
    eEffectFeature_POST_NEW_DEPTH_OF_FIELD_MEDIUM_QUALITY = 28,
    eEffectFeature_POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY = 29,
    eEffectFeature_POST_NEW_DEPTH_OF_FIELD_NO_MRT = 30,
    eEffectFeature_POST_NEW_DEPTH_OF_FIELD_MC_LEGACY = 31,
    eEffectFeature_BOKEH_GS = 32,
    eEffectFeature_BOKEH_ABERRATION = 33,
    eEffectFeature_BOKEH_ZTEST = 34,
    eEffectFeature_BOKEH_SCALE_OCCLUSION = 35,
    eEffectFeature_POST_BOKEH = 36,
    eEffectFeature_DEBUG_HBAO = 37,
    eEffectFeature_POST_CONVERT_SRGB = 38,
    eEffectFeature_POST_HDR10 = 39,
    eEffectFeature_POST_HDR_MULTI = 40,
    eEffectFeature_DOF_VIGNETTE = 41,
    eEffectFeature_BRUSH_OUTLINE = 42,
    eEffectFeature_BRUSH_DEPTH_OF_FIELD = 43,
    eEffectFeature_POST_TEXTURE_ARRAY = 44,
    eEffectFeature_SHADOW_INPUT_2x = 45,
    eEffectFeature_POST_SHADOW_SDSM = 46,
    eEffectFeature_SHADOW_APPLY_TILE = 47,
    eEffectFeature_SHADOW_APPLY_MODULATED = 48,
    eEffectFeature_SHADOW_APPLY_GOBO = 49,
    eEffectFeature_HBAO_DEINTERLEAVED = 50,
    eEffectFeature_HBAO_DEINTERLEAVED_2X = 51,
    eEffectFeature_HBAO_DEINTERLEAVED_4X = 52,
    eEffectFeature_LIGHT_BAKE_FLAT = 53,
    eEffectFeature_VAR_RIM_LIGHT = 54,
    eEffectFeature_MESH_SPECULAR_ENVIRONMENT = 55,
    eEffectFeature_VAR_SHADOW = 56,
    eEffectFeature_ENV_LIGHTING = 57,
    eEffectFeature_CIN_LIGHTING = 58,
    eEffectFeature_ENV_KEY_LIGHT = 59,
    eEffectFeature_ENV_KEY_LIGHT_SHADOW = 60,
    eEffectFeature_ENV_LIGHT_2X = 61,
    eEffectFeature_ENV_LIGHT_3X = 62,
    eEffectFeature_ENL_TEXTURE = 63,
    eEffectFeature_GLOW_OUTPUT = 64,
    eEffectFeature_GBUFFER_OUTPUT = 65,
    eEffectFeature_DECAL_APPLY = 66,
    eEffectFeature_VAR_CLIP_PLANE = 67,
    eEffectFeature_VAR_CAMERA_CLIP_PLANES = 68,
    eEffectFeature_MESH_SHADOW_CASCADE = 69,
    eEffectFeature_MESH_SHADOW_DEPTH2 = 70,
    eEffectFeature_MESH_SHADOW_OUTPUT_COLOR = 71,
    eEffectFeature_ALPHA_TEST = 72,
    eEffectFeature_MSAA_ALPHA_TEST = 73,
    eEffectFeature_VAR_DISSOLVE = 74,
    eEffectFeature_VAR_SHARP_SHADOWS = 75,
    eEffectFeature_VAR_LINEAR_DEPTH_FETCH = 76,
    eEffectFeature_VAR_FRAMEBUFFER_FETCH = 77,
    eEffectFeature_VAR_DEPTHBUFFER_FETCH = 78,
    eEffectFeature_VAR_CREASE_LINES = 79,
    eEffectFeature_VAR_BOUNDARY_LINES = 80,
    eEffectFeature_VAR_JAGGED_LINES = 81,
    eEffectFeature_VAR_SMOOTH_LINES = 82,
    eEffectFeature_VAR_DEBUG = 83,
};

struct EffectFeatureInfo {
    // The preprocessor define; also accepted as a name token when names are parsed.
    const char* mDefine = "";
    // A short human name; empty for static features.
    const char* mDisplayName = "";
    // The suffix program names carry for the feature (always begins with "_").
    const char* mSuffix = "";
    // Static features that must all be present.
    EffectStaticFeatureKey mRequires;
    // Static features none of which may be present.
    EffectStaticFeatureKey mExcludes;
    // Dynamic features added when this dynamic feature is requested.
    EffectDynamicFeatureKey mImplies;
    // When not empty, at least one of these dynamic features must remain.
    EffectDynamicFeatureKey mNeedsOneOf;
    // Quality levels (bit q) at which the feature is removed.
    uint32_t mDroppedQualities = 0;
    // Platforms (bit p) on which the dynamic feature is removed.
    uint32_t mUnavailablePlatforms = 0;
    // The feature remains only while min <= lighting version <= max; negative: no bound.
    int32_t mMinLightingVersion = -1;
    int32_t mMaxLightingVersion = -1;
};

// The start-up steps that build the feature side of the effect tables. Both may run again at
// a later engine start; they then store the same contents.
class EffectFeatures {
public:
    // The constant masks: all static features, all dynamic features, and the two key masks.
    static void InitializeBitLayout();
    // The 84 feature records.
    static void InitializeTables();

    // Record of a feature 0-83, without a range check.
    static const EffectFeatureInfo& Get(int32_t feature);
    // Bits 0-53 and bits 54-83 of an effect feature set.
    static const EffectFeatureSet& GetStaticFeatures();
    static const EffectFeatureSet& GetDynamicFeatures();
    // Key masks: bits 0-53 of a static key, bits 0-29 of a dynamic key.
    static const EffectStaticFeatureKey& GetStaticKeyMask();
    static const EffectDynamicFeatureKey& GetDynamicKeyMask();
};

// Word-wise operations on the bit sets above.
template <int N>
constexpr BitSetBase<N> EffectBitsAnd(const BitSetBase<N>& a, const BitSetBase<N>& b) {
    BitSetBase<N> out;
    for (int i = 0; i < N; ++i) {
        out.mWords[i] = a.mWords[i] & b.mWords[i];
    }
    return out;
}
template <int N>
constexpr BitSetBase<N> EffectBitsOr(const BitSetBase<N>& a, const BitSetBase<N>& b) {
    BitSetBase<N> out;
    for (int i = 0; i < N; ++i) {
        out.mWords[i] = a.mWords[i] | b.mWords[i];
    }
    return out;
}
template <int N>
constexpr bool EffectBitsEmpty(const BitSetBase<N>& a) {
    for (int i = 0; i < N; ++i) {
        if (a.mWords[i] != 0) {
            return false;
        }
    }
    return true;
}
template <int N>
constexpr bool EffectBitsIntersect(const BitSetBase<N>& a, const BitSetBase<N>& b) {
    return !EffectBitsEmpty(EffectBitsAnd(a, b));
}
// Every bit of part is also in whole.
template <int N>
constexpr bool EffectBitsContainAll(const BitSetBase<N>& whole, const BitSetBase<N>& part) {
    return EffectBitsAnd(whole, part) == part;
}
