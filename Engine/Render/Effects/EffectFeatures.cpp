/*
 * Holds the rules that decide which effect features may stand together in a feature key, and at
 * which quality, platform and lighting version. The rows are constants written with small
 * key-building helpers; InitializeTables copies them into gFeatures, and Get hands them to the
 * feature resolution, which cuts a requested key down or adds implied features.
 * InitializeBitLayout separately fills the sets and key masks that tell static features from
 * dynamic ones. The two initialisers do not read each other's results, so their order is free, but
 * both have to finish before the getters give anything useful.
 */
#include "Render/Effects/EffectFeatures.h"

#include "Render/Effects/EffectQuality.h"

#include <initializer_list>
#include <iterator>

namespace {

// Turns a list of static features into the key form used for requires and excludes. A static
// feature's bit is its id itself, so SKINNING_ON, row 1, becomes bit 1. FilterStaticKey applies
// such keys lowest feature first: with SKINNING_ON (1), SKINNING_SINGLE (2) and SKINNING_COMPUTE
// (3) requested and allowed, 1 and 2 pass, 3 fails because its excludes hold 1 and 2, and the key
// ends as 1 and 2.
constexpr EffectStaticFeatureKey StaticKey(std::initializer_list<int32_t> features) {
    EffectStaticFeatureKey key;
    for (int32_t feature : features) {
        // An id has to be below kEffectStaticFeatureCount; the cast does not check it. Naming a
        // feature twice sets the same bit again and changes nothing.
        key.Set(static_cast<uint32_t>(feature));
    }
    return key;
}

// Builds the implies keys of the rows. ResolveDynamicKey applies implications once and does not
// follow those of an implied feature, so a row has to list the whole chain itself. ENV_LIGHT_3X
// (62) shows this: it names ENV_LIGHTING (57) as well as ENV_LIGHT_2X (61), because the 57 that 61
// implies would not be added when only 62 was requested.
constexpr EffectDynamicFeatureKey DynamicKey(std::initializer_list<int32_t> features) {
    EffectDynamicFeatureKey key;
    for (int32_t feature : features) {
        // Dynamic keys count from 0 at kEffectFirstDynamicFeature, so the id is shifted down
        // first. Key bit i then stands for feature kEffectFirstDynamicFeature + i, which is how
        // the resolution code finds its row again. A static feature passed here would give a
        // negative difference, and the cast would make it a very large bit number.
        key.Set(static_cast<uint32_t>(feature - kEffectFirstDynamicFeature));
    }
    return key;
}

// Makes the mask bit for one quality; the rows join several with | to list the qualities at which
// a feature is dropped. Quality 2 gives 4, and a mask of 0 drops the feature nowhere. The quality
// has to be 0-31: inside the constant table a shift outside that range does not compile, and the
// resolution code treats other numbers as not in the mask.
constexpr uint32_t Q(int32_t quality) {
    return 1u << quality;
}

// Platform masks cover platforms 0-15: 0xFC7F is every platform but iPhone, Android and Vita
// (7-9), 0xFEFF every one but Android (8), 0xE7FB every one but PC, PS4 and XBOne (2, 11, 12).
// Lighting versions: -1, 0 keeps a feature at version 0 only; 1, -1 from version 1 on.
// Fields: define, display name, suffix, requires, excludes, implies, needs one of, dropped at
// quality, unavailable on platform, minimum and maximum lighting version.
constexpr EffectFeatureInfo kFeatureRows[] = {
    {"CORVANE_TOOL", "", "_TOOL", {}, {}, {}, {}, 0, 0, -1, -1},                                         // 0
    {"SKINNING_ON", "", "_SKN", {}, {}, {}, {}, 0, 0, -1, -1},                                           // 1
    {"SKINNING_SINGLE", "", "_1SKN", StaticKey({eEffectFeature_SKINNING_ON}), {}, {}, {}, 0, 0, -1, -1}, // 2
    {"SKINNING_COMPUTE",
     "",
     "_SKNCS",
     {},
     StaticKey({eEffectFeature_SKINNING_ON, eEffectFeature_SKINNING_SINGLE}),
     {},
     {},
     Q(eEffectQuality_LowPlus) | Q(eEffectQuality_Low) | Q(eEffectQuality_Lowest),
     0,
     -1,
     -1},                                                               // 3
    {"LGT_TEXTURE", "", "_LM", {}, {}, {}, {}, 0, 0, -1, -1},           // 4
    {"STATIC_SHADOW_TEXTURE", "", "_SSM", {}, {}, {}, {}, 0, 0, -1, 0}, // 5
    {"VERTEX_COLOR", "", "_VC", {}, {}, {}, {}, 0, 0, -1, -1},          // 6
    {"SOFT_DEPTH_TEST", "", "_SOFTZ", {}, {}, {}, {}, 0, 0, -1, -1},    // 7
    {"ALLOW_HBAO",
     "",
     "_ALLOWHBO",
     {},
     {},
     {},
     {},
     Q(eEffectQuality_LowPlus) | Q(eEffectQuality_Low) | Q(eEffectQuality_Lowest),
     0,
     -1,
     -1},                                                                       // 8
    {"PARTICLE_FACING", "", "_FACE", {}, {}, {}, {}, 0, 0, -1, -1},             // 9
    {"PARTICLE_FACING_3D", "", "_FACE3D", {}, {}, {}, {}, 0, 0, -1, -1},        // 10
    {"PARTICLE_SMOOTH_ANIMATION", "", "_SMOOTH", {}, {}, {}, {}, 0, 0, -1, -1}, // 11
    {"PARTICLE_ROTATION_3D", "", "_R3D", {}, {}, {}, {}, 0, 0, -1, -1},         // 12
    {"PARTICLE_ROTATION_3D_TEXTURE",
     "",
     "_R3DTX",
     StaticKey({eEffectFeature_PARTICLE_ROTATION_3D}),
     {},
     {},
     {},
     0,
     0,
     -1,
     -1},                                                                  // 13
    {"PARTICLE_TEXCOORD", "", "_TC", {}, {}, {}, {}, 0, 0, -1, -1},        // 14
    {"POST_LEVELS", "", "_LEVELS", {}, {}, {}, {}, 0, 0, -1, -1},          // 15
    {"POST_RADIAL_BLUR", "", "_RADIAL", {}, {}, {}, {}, 0, 0, -1, -1},     // 16
    {"POST_TONEMAP", "", "_TONE", {}, {}, {}, {}, 0, 0, -1, -1},           // 17
    {"POST_TONEMAP_INTENSITY", "", "_TINT", {}, {}, {}, {}, 0, 0, -1, -1}, // 18
    {"POST_TONEMAP_FILMIC",
     "",
     "_FILM",
     StaticKey({eEffectFeature_POST_TONEMAP}),
     {},
     {},
     {},
     0,
     0,
     -1,
     -1},                                                               // 19
    {"POST_TONEMAP_RGB", "", "_FILMRGB", {}, {}, {}, {}, 0, 0, -1, -1}, // 20
    {"POST_TONEMAP_DOF",
     "",
     "_TONEDOF",
     StaticKey({eEffectFeature_POST_TONEMAP}),
     {},
     {},
     {},
     0,
     0,
     -1,
     0},                                                                // 21
    {"POST_VIGNETTE_TINT", "", "_VTINT", {}, {}, {}, {}, 0, 0, -1, -1}, // 22
    {"POST_DEPTH_OF_FIELD_1X",
     "",
     "_DOF1",
     {},
     StaticKey({eEffectFeature_POST_DEPTH_OF_FIELD_2X, eEffectFeature_POST_DEPTH_OF_FIELD_3X,
                eEffectFeature_POST_NEW_DEPTH_OF_FIELD, eEffectFeature_POST_NEW_DEPTH_OF_FIELD_LOW_QUALITY,
                eEffectFeature_POST_NEW_DEPTH_OF_FIELD_MEDIUM_QUALITY,
                eEffectFeature_POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY}),
     {},
     {},
     0,
     0,
     -1,
     0}, // 23
    {"POST_DEPTH_OF_FIELD_2X",
     "",
     "_DOF2",
     {},
     StaticKey({eEffectFeature_POST_DEPTH_OF_FIELD_1X, eEffectFeature_POST_DEPTH_OF_FIELD_3X,
                eEffectFeature_POST_NEW_DEPTH_OF_FIELD, eEffectFeature_POST_NEW_DEPTH_OF_FIELD_LOW_QUALITY,
                eEffectFeature_POST_NEW_DEPTH_OF_FIELD_MEDIUM_QUALITY,
                eEffectFeature_POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY}),
     {},
     {},
     0,
     0,
     -1,
     0}, // 24
    {"POST_DEPTH_OF_FIELD_3X",
     "",
     "_DOF3",
     {},
     StaticKey({eEffectFeature_POST_DEPTH_OF_FIELD_1X, eEffectFeature_POST_DEPTH_OF_FIELD_2X,
                eEffectFeature_POST_NEW_DEPTH_OF_FIELD, eEffectFeature_POST_NEW_DEPTH_OF_FIELD_LOW_QUALITY,
                eEffectFeature_POST_NEW_DEPTH_OF_FIELD_MEDIUM_QUALITY,
                eEffectFeature_POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY}),
     {},
     {},
     0,
     0,
     -1,
     0},                                                                      // 25
    {"POST_NEW_DEPTH_OF_FIELD", "", "_NEWDOF", {}, {}, {}, {}, 0, 0, -1, -1}, // 26
    {"POST_NEW_DEPTH_OF_FIELD_LOW_QUALITY",
     "",
     "_NEWDOFLOW",
     StaticKey({eEffectFeature_POST_NEW_DEPTH_OF_FIELD}),
     StaticKey({eEffectFeature_POST_DEPTH_OF_FIELD_1X, eEffectFeature_POST_DEPTH_OF_FIELD_2X,
                eEffectFeature_POST_DEPTH_OF_FIELD_3X, eEffectFeature_POST_NEW_DEPTH_OF_FIELD_MEDIUM_QUALITY,
                eEffectFeature_POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY}),
     {},
     {},
     0,
     0,
     -1,
     -1}, // 27
    {"POST_NEW_DEPTH_OF_FIELD_MEDIUM_QUALITY",
     "",
     "_NEWDOFMEDIUM",
     StaticKey({eEffectFeature_POST_NEW_DEPTH_OF_FIELD}),
     StaticKey({eEffectFeature_POST_DEPTH_OF_FIELD_1X, eEffectFeature_POST_DEPTH_OF_FIELD_2X,
                eEffectFeature_POST_DEPTH_OF_FIELD_3X, eEffectFeature_POST_NEW_DEPTH_OF_FIELD_LOW_QUALITY,
                eEffectFeature_POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY}),
     {},
     {},
     Q(eEffectQuality_LowPlus) | Q(eEffectQuality_Low) | Q(eEffectQuality_Lowest),
     0,
     -1,
     -1}, // 28
    {"POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY",
     "",
     "_NEWDOFHIGH",
     StaticKey({eEffectFeature_POST_NEW_DEPTH_OF_FIELD}),
     StaticKey({eEffectFeature_POST_DEPTH_OF_FIELD_1X, eEffectFeature_POST_DEPTH_OF_FIELD_2X,
                eEffectFeature_POST_DEPTH_OF_FIELD_3X, eEffectFeature_POST_NEW_DEPTH_OF_FIELD_LOW_QUALITY,
                eEffectFeature_POST_NEW_DEPTH_OF_FIELD_MEDIUM_QUALITY}),
     {},
     {},
     Q(eEffectQuality_Medium) | Q(eEffectQuality_LowPlus) | Q(eEffectQuality_Low) | Q(eEffectQuality_Lowest),
     0,
     -1,
     -1}, // 29
    {"POST_NEW_DEPTH_OF_FIELD_NO_MRT",
     "",
     "_NEWDOFNOMRT",
     StaticKey({eEffectFeature_POST_NEW_DEPTH_OF_FIELD}),
     {},
     {},
     {},
     0,
     0,
     -1,
     -1}, // 30
    {"POST_NEW_DEPTH_OF_FIELD_MC_LEGACY",
     "",
     "_NEWDOFMCLEG",
     StaticKey({eEffectFeature_POST_NEW_DEPTH_OF_FIELD}),
     {},
     {},
     {},
     Q(eEffectQuality_LowPlus) | Q(eEffectQuality_Low) | Q(eEffectQuality_Lowest),
     0,
     -1,
     -1},                                                                       // 31
    {"BOKEH_GS", "", "_BOKEHGS", {}, {}, {}, {}, 0, 0, -1, -1},                 // 32
    {"BOKEH_ABERRATION", "", "_BOKEHAB", {}, {}, {}, {}, 0, 0, -1, -1},         // 33
    {"BOKEH_ZTEST", "", "_BOKEHZTEST", {}, {}, {}, {}, 0, 0, -1, -1},           // 34
    {"BOKEH_SCALE_OCCLUSION", "", "_BOKEHSOCCL", {}, {}, {}, {}, 0, 0, -1, -1}, // 35
    {"POST_BOKEH",
     "",
     "_BOKEH",
     StaticKey({eEffectFeature_POST_NEW_DEPTH_OF_FIELD}),
     {},
     {},
     {},
     0,
     0,
     -1,
     -1},                                                              // 36
    {"DEBUG_HBAO", "", "_HBAODBG", {}, {}, {}, {}, 0, 0, -1, -1},      // 37
    {"POST_CONVERT_SRGB", "", "_CSRGB", {}, {}, {}, {}, 0, 0, -1, -1}, // 38
    {"POST_HDR10", "", "_HDR10", {}, {}, {}, {}, 0, 0, -1, -1},        // 39
    {"POST_HDR_MULTI",
     "",
     "_HDRMULT",
     StaticKey({eEffectFeature_POST_HDR10}),
     StaticKey({eEffectFeature_POST_CONVERT_SRGB}),
     {},
     {},
     Q(eEffectQuality_Medium) | Q(eEffectQuality_LowPlus) | Q(eEffectQuality_Low) | Q(eEffectQuality_Lowest),
     0,
     -1,
     -1},                                                                             // 40
    {"DOF_VIGNETTE", "", "_VDOF", {}, {}, {}, {}, 0, 0, -1, -1},                      // 41
    {"BRUSH_OUTLINE", "", "_BOUT", {}, {}, {}, {}, 0, 0, -1, -1},                     // 42
    {"BRUSH_DEPTH_OF_FIELD", "", "_BDOF", {}, {}, {}, {}, 0, 0, -1, -1},              // 43
    {"POST_TEXTURE_ARRAY", "", "_ARR", {}, {}, {}, {}, 0, 0, -1, -1},                 // 44
    {"SHADOW_INPUT_2x", "", "_S2x", {}, {}, {}, {}, 0, 0, -1, -1},                    // 45
    {"POST_SHADOW_SDSM", "", "_SDSM", {}, {}, {}, {}, 0, 0, -1, -1},                  // 46
    {"SHADOW_APPLY_TILE", "", "_TILE", {}, {}, {}, {}, 0, 0, -1, -1},                 // 47
    {"SHADOW_APPLY_MODULATED", "", "_MOD", {}, {}, {}, {}, 0, 0, -1, -1},             // 48
    {"SHADOW_APPLY_GOBO", "", "_GOBO", {}, {}, {}, {}, 0, 0, -1, -1},                 // 49
    {"HBAO_DEINTERLEAVED", "", "_HBAOD", {}, {}, {}, {}, 0, 0, -1, -1},               // 50
    {"HBAO_DEINTERLEAVED_2X", "", "_HBAOD2X", {}, {}, {}, {}, 0, 0, -1, -1},          // 51
    {"HBAO_DEINTERLEAVED_4X", "", "_HBAOD4X", {}, {}, {}, {}, 0, 0, -1, -1},          // 52
    {"LIGHT_BAKE_FLAT", "", "_FLAT", {}, {}, {}, {}, 0, 0, -1, -1},                   // 53
    {"VAR_RIM_LIGHT", "rim light", "_RIM", {}, {}, {}, {}, 0, 0, -1, 0},              // 54
    {"MESH_SPECULAR_ENVIRONMENT", "spec env", "_SENV", {}, {}, {}, {}, 0, 0, -1, -1}, // 55
    {"VAR_SHADOW",
     "shadow",
     "_SHADOW",
     {},
     {},
     {},
     {},
     Q(eEffectQuality_Medium) | Q(eEffectQuality_LowPlus) | Q(eEffectQuality_Low) | Q(eEffectQuality_Lowest),
     0,
     -1,
     0},                                                                        // 56
    {"ENV_LIGHTING", "env lighting", "_ENVLIT", {}, {}, {}, {}, 0, 0, 1, -1},   // 57
    {"CIN_LIGHTING", "cin lighting", "_CINLIT", {}, {}, {}, {}, 0, 0, 1, -1},   // 58
    {"ENV_KEY_LIGHT", "env key light", "_KEYLIT", {}, {}, {}, {}, 0, 0, 1, -1}, // 59
    {"ENV_KEY_LIGHT_SHADOW",
     "env key shadow",
     "_KEYSHDW",
     {},
     {},
     DynamicKey({eEffectFeature_ENV_KEY_LIGHT}),
     {},
     Q(eEffectQuality_High) | Q(eEffectQuality_Medium) | Q(eEffectQuality_LowPlus) | Q(eEffectQuality_Lowest),
     0,
     1,
     -1}, // 60
    {"ENV_LIGHT_2X",
     "env light 2x",
     "_ENV2X",
     {},
     {},
     DynamicKey({eEffectFeature_ENV_LIGHTING}),
     {},
     Q(eEffectQuality_High) | Q(eEffectQuality_Medium),
     0,
     1,
     -1}, // 61
    {"ENV_LIGHT_3X",
     "env light 3x",
     "_ENV3X",
     {},
     {},
     DynamicKey({eEffectFeature_ENV_LIGHTING, eEffectFeature_ENV_LIGHT_2X}),
     {},
     Q(eEffectQuality_High) | Q(eEffectQuality_Medium),
     0,
     1,
     -1}, // 62
    {"ENL_TEXTURE",
     "enlighten",
     "_ENL",
     {},
     {},
     {},
     {},
     Q(eEffectQuality_LowPlus) | Q(eEffectQuality_Low) | Q(eEffectQuality_Lowest),
     0,
     1,
     -1}, // 63
    {"GLOW_OUTPUT",
     "glow output",
     "_GLOW",
     {},
     {},
     {},
     {},
     Q(eEffectQuality_High) | Q(eEffectQuality_Medium) | Q(eEffectQuality_Low) | Q(eEffectQuality_Lowest),
     0,
     1,
     -1}, // 64
    {"GBUFFER_OUTPUT",
     "gbuffer output",
     "_GBFFR",
     {},
     {},
     {},
     {},
     Q(eEffectQuality_High) | Q(eEffectQuality_Medium) | Q(eEffectQuality_Lowest),
     0,
     1,
     -1},                                                                                          // 65
    {"DECAL_APPLY", "decal apply", "_DECAL", {}, {}, {}, {}, 0, 0, 1, -1},                         // 66
    {"VAR_CLIP_PLANE", "clip plane", "_CLIP", {}, {}, {}, {}, 0, 0, -1, -1},                       // 67
    {"VAR_CAMERA_CLIP_PLANES", "camera clip planes", "_CLIP4", {}, {}, {}, {}, 0, 0x0010, -1, -1}, // 68
    {"MESH_SHADOW_CASCADE",
     "shadow cascades",
     "_CSM",
     {},
     {},
     {},
     {},
     Q(eEffectQuality_LowPlus) | Q(eEffectQuality_Low) | Q(eEffectQuality_Lowest),
     0,
     1,
     -1},                                                                                    // 69
    {"MESH_SHADOW_DEPTH2", "shadow depth 2", "_SD2", {}, {}, {}, {}, 0, 0, 1, -1},           // 70
    {"MESH_SHADOW_OUTPUT_COLOR", "shadow output color", "_SC", {}, {}, {}, {}, 0, 0, 1, -1}, // 71
    {"ALPHA_TEST", "alpha test", "_ATST", {}, {}, {}, {}, 0, 0, -1, -1},                     // 72
    {"MSAA_ALPHA_TEST", "msaa alpha test", "_SSAT", {}, {}, {}, {}, 0, 0, -1, -1},           // 73
    {"VAR_DISSOLVE",
     "dissolve",
     "_DISOLVE",
     {},
     {},
     DynamicKey({eEffectFeature_ENV_LIGHTING, eEffectFeature_ENV_LIGHT_2X, eEffectFeature_ENV_LIGHT_3X}),
     {},
     0,
     0,
     -1,
     -1},                                                                          // 74
    {"VAR_SHARP_SHADOWS", "sharp shadows", "_SHARP", {}, {}, {}, {}, 0, 0, -1, 0}, // 75
    {"VAR_LINEAR_DEPTH_FETCH",
     "linear depth fetch",
     "_LDFETCH",
     {},
     {},
     {},
     {},
     Q(eEffectQuality_High) | Q(eEffectQuality_LowPlus) | Q(eEffectQuality_Lowest),
     0,
     -1,
     -1}, // 76
    {"VAR_FRAMEBUFFER_FETCH",
     "framebuffer fetch",
     "_FBFETCH",
     {},
     {},
     DynamicKey({eEffectFeature_VAR_LINEAR_DEPTH_FETCH, eEffectFeature_VAR_DEPTHBUFFER_FETCH}),
     {},
     Q(eEffectQuality_High) | Q(eEffectQuality_LowPlus) | Q(eEffectQuality_Lowest),
     0xFC7F,
     -1,
     -1}, // 77
    {"VAR_DEPTHBUFFER_FETCH",
     "depth buffer fetch",
     "_DBFETCH",
     {},
     {},
     DynamicKey({eEffectFeature_VAR_LINEAR_DEPTH_FETCH}),
     {},
     Q(eEffectQuality_High) | Q(eEffectQuality_LowPlus) | Q(eEffectQuality_Lowest),
     0xFEFF,
     -1,
     -1}, // 78
    {"VAR_CREASE_LINES",
     "crease lines",
     "_CREL",
     {},
     {},
     {},
     {},
     Q(eEffectQuality_Medium) | Q(eEffectQuality_LowPlus) | Q(eEffectQuality_Low) | Q(eEffectQuality_Lowest),
     0,
     -1,
     -1}, // 79
    {"VAR_BOUNDARY_LINES",
     "boundary lines",
     "_BOUL",
     {},
     {},
     {},
     {},
     Q(eEffectQuality_Medium) | Q(eEffectQuality_LowPlus) | Q(eEffectQuality_Low) | Q(eEffectQuality_Lowest),
     0,
     -1,
     -1}, // 80
    {"VAR_JAGGED_LINES",
     "jagged lines",
     "_JAGL",
     {},
     {},
     {},
     {},
     Q(eEffectQuality_Medium) | Q(eEffectQuality_LowPlus) | Q(eEffectQuality_Low) | Q(eEffectQuality_Lowest),
     0,
     -1,
     -1}, // 81
    {"VAR_SMOOTH_LINES",
     "smooth lines",
     "_SMOL",
     {},
     {},
     {},
     {},
     Q(eEffectQuality_Medium) | Q(eEffectQuality_LowPlus) | Q(eEffectQuality_Low) | Q(eEffectQuality_Lowest),
     0,
     -1,
     -1},                                                              // 82
    {"VAR_DEBUG", "debug", "_DBG", {}, {}, {}, {}, 0, 0xE7FB, -1, -1}, // 83
};
// A row is found by its position alone, so the count has to match the feature ids. The array takes
// its length from its rows, which lets this catch a row added or left out. It cannot see two rows
// in the wrong order: swapped rows would still compile and give each feature the other's rules. A
// new feature therefore needs its row at the place of its id.
static_assert(std::size(kFeatureRows) == kEffectFeatureCount);

// Until InitializeTables has run, these records hold default values and not the rules of the rows.
// Code outside this file sees them only through the const reference that Get returns.
EffectFeatureInfo gFeatures[kEffectFeatureCount];
// This set and the next number features by their id, static and dynamic alike, while the key masks
// after them use the numbering of the keys. The last feature, 83, is bit 83 in gDynamicFeatures
// but bit 83 - kEffectFirstDynamicFeature in gDynamicKeyMask.
EffectFeatureSet gStaticFeatures;
EffectFeatureSet gDynamicFeatures;
// For static features the two numberings agree, so this mask has the same positions set as
// gStaticFeatures, but in the form of a static key.
EffectStaticFeatureKey gStaticKeyMask;
EffectDynamicFeatureKey gDynamicKeyMask;

} // namespace

// Rebuilds the sets and masks from empty, so a second call gives the same result as the first.
// While it runs they are partly filled and nothing here locks them: no other thread may read them
// until it returns.
void EffectFeatures::InitializeBitLayout() {
    gStaticFeatures = EffectFeatureSet();
    gDynamicFeatures = EffectFeatureSet();
    gStaticKeyMask = EffectStaticFeatureKey();
    gDynamicKeyMask = EffectDynamicFeatureKey();
    // Static features start at 0, so one index serves both the set and the key mask.
    for (int32_t i = 0; i < kEffectStaticFeatureCount; ++i) {
        gStaticFeatures.Set(static_cast<uint32_t>(i));
        gStaticKeyMask.Set(static_cast<uint32_t>(i));
    }
    // The index counts within the dynamic features: it goes into the mask as it is and into the
    // set with kEffectFirstDynamicFeature added. Without the addition the set would mark low ids,
    // which belong to static features.
    for (int32_t i = 0; i < kEffectDynamicFeatureCount; ++i) {
        gDynamicFeatures.Set(static_cast<uint32_t>(kEffectFirstDynamicFeature + i));
        gDynamicKeyMask.Set(static_cast<uint32_t>(i));
    }
}

// Has to run before any key is resolved, since ResolveStaticKey and ResolveDynamicKey read each
// rule through Get. Rows and records share the same index, the feature id, and running it again
// writes the same values.
void EffectFeatures::InitializeTables() {
    for (int32_t i = 0; i < kEffectFeatureCount; ++i) {
        gFeatures[i] = kFeatureRows[i];
    }
}

// The feature is an id, 0-83, and is not checked; any other number leads outside the array. A
// caller holding a dynamic key bit has to add kEffectFirstDynamicFeature first, as
// ResolveDynamicKey does, or it gets the row of another feature. The reference stays valid for the
// whole run, because the array is never resized or replaced.
const EffectFeatureInfo& EffectFeatures::Get(int32_t feature) {
    return gFeatures[feature];
}

// Looked up by feature id. Empty until InitializeBitLayout has run, as are the results of the
// three getters below.
const EffectFeatureSet& EffectFeatures::GetStaticFeatures() {
    return gStaticFeatures;
}

// Also looked up by feature id, so a bit taken from a dynamic key must have
// kEffectFirstDynamicFeature added before it is tested here.
const EffectFeatureSet& EffectFeatures::GetDynamicFeatures() {
    return gDynamicFeatures;
}

// Has the bit of every static feature set, so masking a static key with it keeps all the features
// the key can name.
const EffectStaticFeatureKey& EffectFeatures::GetStaticKeyMask() {
    return gStaticKeyMask;
}

// Covers all dynamic features whatever the effect type, quality or platform; the narrower mask
// that ResolveDynamicKey applies comes from the effect type's quality record. Bit 0 stands for
// feature kEffectFirstDynamicFeature.
const EffectDynamicFeatureKey& EffectFeatures::GetDynamicKeyMask() {
    return gDynamicKeyMask;
}
