/*
 * Holds the constant table of effect types and hands out its rows by number. A row gives the
 * type's name, category, allowed features and a mask of the platforms it is unavailable on; its
 * position is the effect type's number, noted in the comment at its end. EffectTables::Initialize
 * copies the rows into its own table and derives the key masks there, so a change to a row's
 * features also changes those masks. The table is constexpr and needs no start-up call before it
 * is read.
 */
#include "Render/Effects/EffectTypes.h"

#include <initializer_list>
#include <iterator>

namespace {

// Turns a row's list of feature numbers into a bit set. The table below is constexpr, so these
// calls are evaluated at compile time and anything used here must stay usable in a constant
// expression. The order of the list does not matter, since each entry only sets its own bit.
constexpr EffectFeatureSet Features(std::initializer_list<int32_t> features) {
    EffectFeatureSet set;
    for (int32_t feature : features) {
        // Feature numbers are signed in the list but the set takes unsigned ones; a negative
        // number would turn into a very large index, so eEffectFeature values of 0 and up are
        // expected.
        set.Set(static_cast<uint32_t>(feature));
    }
    return set;
}

// Platform masks: 0xFFEF is every platform but Xbox (4); 0xFFFF is platforms 0-15.
constexpr EffectTypeRow kEffectTypeRows[] = {
    {"Mesh", eEffectCategory_Scene,
     Features({eEffectFeature_CORVANE_TOOL,
               eEffectFeature_SKINNING_ON,
               eEffectFeature_SKINNING_SINGLE,
               eEffectFeature_SKINNING_COMPUTE,
               eEffectFeature_LGT_TEXTURE,
               eEffectFeature_STATIC_SHADOW_TEXTURE,
               eEffectFeature_ALLOW_HBAO,
               eEffectFeature_VAR_RIM_LIGHT,
               eEffectFeature_MESH_SPECULAR_ENVIRONMENT,
               eEffectFeature_VAR_SHADOW,
               eEffectFeature_ENV_LIGHTING,
               eEffectFeature_CIN_LIGHTING,
               eEffectFeature_ENV_KEY_LIGHT,
               eEffectFeature_ENV_KEY_LIGHT_SHADOW,
               eEffectFeature_ENV_LIGHT_2X,
               eEffectFeature_ENV_LIGHT_3X,
               eEffectFeature_ENL_TEXTURE,
               eEffectFeature_GLOW_OUTPUT,
               eEffectFeature_GBUFFER_OUTPUT,
               eEffectFeature_DECAL_APPLY,
               eEffectFeature_ALPHA_TEST,
               eEffectFeature_VAR_DISSOLVE,
               eEffectFeature_VAR_LINEAR_DEPTH_FETCH,
               eEffectFeature_VAR_FRAMEBUFFER_FETCH,
               eEffectFeature_VAR_DEPTHBUFFER_FETCH}),
     0}, // 0
    {"Particle", eEffectCategory_Particle,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SOFT_DEPTH_TEST, eEffectFeature_PARTICLE_FACING,
               eEffectFeature_PARTICLE_FACING_3D, eEffectFeature_PARTICLE_SMOOTH_ANIMATION,
               eEffectFeature_PARTICLE_ROTATION_3D, eEffectFeature_PARTICLE_ROTATION_3D_TEXTURE,
               eEffectFeature_PARTICLE_TEXCOORD, eEffectFeature_ENV_LIGHTING, eEffectFeature_ENV_KEY_LIGHT,
               eEffectFeature_ENV_KEY_LIGHT_SHADOW, eEffectFeature_ENV_LIGHT_2X, eEffectFeature_ENV_LIGHT_3X,
               eEffectFeature_VAR_LINEAR_DEPTH_FETCH, eEffectFeature_VAR_FRAMEBUFFER_FETCH,
               eEffectFeature_VAR_DEPTHBUFFER_FETCH}),
     0}, // 1
    {"ParticleGlow", eEffectCategory_Particle,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SOFT_DEPTH_TEST, eEffectFeature_PARTICLE_FACING,
               eEffectFeature_PARTICLE_FACING_3D, eEffectFeature_PARTICLE_SMOOTH_ANIMATION,
               eEffectFeature_PARTICLE_ROTATION_3D, eEffectFeature_PARTICLE_ROTATION_3D_TEXTURE,
               eEffectFeature_PARTICLE_TEXCOORD, eEffectFeature_ENV_LIGHTING, eEffectFeature_ENV_KEY_LIGHT,
               eEffectFeature_ENV_KEY_LIGHT_SHADOW, eEffectFeature_ENV_LIGHT_2X, eEffectFeature_ENV_LIGHT_3X,
               eEffectFeature_VAR_LINEAR_DEPTH_FETCH, eEffectFeature_VAR_FRAMEBUFFER_FETCH,
               eEffectFeature_VAR_DEPTHBUFFER_FETCH}),
     0}, // 2
    {"ParticleForceLinearDepth", eEffectCategory_Particle,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SOFT_DEPTH_TEST, eEffectFeature_PARTICLE_FACING,
               eEffectFeature_PARTICLE_FACING_3D, eEffectFeature_PARTICLE_SMOOTH_ANIMATION,
               eEffectFeature_PARTICLE_ROTATION_3D, eEffectFeature_PARTICLE_ROTATION_3D_TEXTURE,
               eEffectFeature_PARTICLE_TEXCOORD, eEffectFeature_VAR_LINEAR_DEPTH_FETCH,
               eEffectFeature_VAR_FRAMEBUFFER_FETCH, eEffectFeature_VAR_DEPTHBUFFER_FETCH}),
     0}, // 3
    {"Particle_Xbox_Instanced", eEffectCategory_Particle,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SOFT_DEPTH_TEST, eEffectFeature_PARTICLE_FACING,
               eEffectFeature_PARTICLE_FACING_3D, eEffectFeature_PARTICLE_SMOOTH_ANIMATION,
               eEffectFeature_PARTICLE_ROTATION_3D, eEffectFeature_PARTICLE_ROTATION_3D_TEXTURE,
               eEffectFeature_PARTICLE_TEXCOORD, eEffectFeature_ENV_LIGHTING, eEffectFeature_ENV_KEY_LIGHT,
               eEffectFeature_ENV_KEY_LIGHT_SHADOW, eEffectFeature_ENV_LIGHT_2X, eEffectFeature_ENV_LIGHT_3X,
               eEffectFeature_VAR_LINEAR_DEPTH_FETCH, eEffectFeature_VAR_FRAMEBUFFER_FETCH,
               eEffectFeature_VAR_DEPTHBUFFER_FETCH}),
     0xFFEF},                                                                                     // 4
    {"DeferredDecalGBuffer", eEffectCategory_Scene, Features({eEffectFeature_CORVANE_TOOL}), 0},  // 5
    {"DeferredDecalEmissive", eEffectCategory_Scene, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 6
    {"DeferredDecalGlow", eEffectCategory_Scene, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 7
    {"SceneSimple", eEffectCategory_Utility,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SKINNING_ON, eEffectFeature_SKINNING_SINGLE,
               eEffectFeature_SKINNING_COMPUTE, eEffectFeature_VERTEX_COLOR, eEffectFeature_VAR_CLIP_PLANE}),
     0}, // 8
    {"SceneSimple_Texture", eEffectCategory_Utility,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SKINNING_ON, eEffectFeature_SKINNING_SINGLE,
               eEffectFeature_SKINNING_COMPUTE, eEffectFeature_VERTEX_COLOR, eEffectFeature_VAR_CLIP_PLANE}),
     0}, // 9
    {"SceneSimple_Cone", eEffectCategory_Utility,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SKINNING_ON, eEffectFeature_SKINNING_SINGLE,
               eEffectFeature_SKINNING_COMPUTE, eEffectFeature_VERTEX_COLOR, eEffectFeature_VAR_CLIP_PLANE}),
     0}, // 10
    {"SceneNPRLinesCS_Rasterize", eEffectCategory_Scene,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_VAR_RIM_LIGHT,
               eEffectFeature_MESH_SPECULAR_ENVIRONMENT, eEffectFeature_VAR_SHADOW,
               eEffectFeature_VAR_DISSOLVE, eEffectFeature_VAR_LINEAR_DEPTH_FETCH}),
     0},                                                                                                // 11
    {"SceneNPRLinesCS_LinearDepth", eEffectCategory_Scene, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 12
    {"ScenePreZ", eEffectCategory_Scene,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SKINNING_ON, eEffectFeature_SKINNING_SINGLE,
               eEffectFeature_SKINNING_COMPUTE, eEffectFeature_VAR_DISSOLVE}),
     0}, // 13
    {"ScenePreZLines", eEffectCategory_Scene,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_VAR_DISSOLVE}), 0}, // 14
    {"SceneForceLinearDepth", eEffectCategory_Scene,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SKINNING_ON, eEffectFeature_SKINNING_SINGLE,
               eEffectFeature_SKINNING_COMPUTE, eEffectFeature_VAR_DISSOLVE}),
     0}, // 15
    {"SceneShadowMap", eEffectCategory_Scene,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SKINNING_ON, eEffectFeature_SKINNING_SINGLE,
               eEffectFeature_SKINNING_COMPUTE, eEffectFeature_VAR_CAMERA_CLIP_PLANES,
               eEffectFeature_MESH_SHADOW_CASCADE, eEffectFeature_MESH_SHADOW_DEPTH2,
               eEffectFeature_MESH_SHADOW_OUTPUT_COLOR, eEffectFeature_MSAA_ALPHA_TEST,
               eEffectFeature_VAR_DISSOLVE}),
     0}, // 16
    {"SceneGlow", eEffectCategory_Scene,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SKINNING_ON, eEffectFeature_SKINNING_SINGLE,
               eEffectFeature_SKINNING_COMPUTE}),
     0}, // 17
    {"SceneGBuffer", eEffectCategory_Scene,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SKINNING_ON, eEffectFeature_SKINNING_SINGLE,
               eEffectFeature_SKINNING_COMPUTE, eEffectFeature_MSAA_ALPHA_TEST, eEffectFeature_VAR_DISSOLVE}),
     0}, // 18
    {"SceneGBufferLines", eEffectCategory_Scene,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_VAR_DISSOLVE}), 0}, // 19
    {"SceneToonOutline", eEffectCategory_Scene,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SKINNING_ON, eEffectFeature_SKINNING_SINGLE,
               eEffectFeature_SKINNING_COMPUTE, eEffectFeature_VAR_DISSOLVE}),
     0}, // 20
    {"SceneToonOutline2", eEffectCategory_Scene,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SKINNING_ON, eEffectFeature_SKINNING_SINGLE,
               eEffectFeature_SKINNING_COMPUTE, eEffectFeature_VAR_SHADOW, eEffectFeature_VAR_DISSOLVE}),
     0}, // 21
    {"SceneToonOutline2_GBuffer", eEffectCategory_Scene,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SKINNING_ON, eEffectFeature_SKINNING_SINGLE,
               eEffectFeature_SKINNING_COMPUTE}),
     0},                                                                                           // 22
    {"FX_GlowPrepare", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},          // 23
    {"FX_GlowPrepare_MSAA", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 24
    {"FX_GlowPrepare_MSAA", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 25
    {"FX_GlowPrepare_MSAA", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 26
    {"FX_Glow", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                 // 27
    {"FX_DepthOfFieldPrepare", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},  // 28
    {"FX_GaussianBlur", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},         // 29
    {"FX_GaussianBlur_Glow", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},    // 30
    {"FX_GaussianBlur_Outline", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 31
    {"FX_BlurUp", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},               // 32
    {"FX_MotionBlur", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},           // 33
    {"FX_MergeColorDepth", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},      // 34
    {"FX_PostColor", eEffectCategory_Post,
     Features({eEffectFeature_CORVANE_TOOL,
               eEffectFeature_POST_LEVELS,
               eEffectFeature_POST_RADIAL_BLUR,
               eEffectFeature_POST_TONEMAP,
               eEffectFeature_POST_TONEMAP_INTENSITY,
               eEffectFeature_POST_TONEMAP_FILMIC,
               eEffectFeature_POST_TONEMAP_RGB,
               eEffectFeature_POST_TONEMAP_DOF,
               eEffectFeature_POST_VIGNETTE_TINT,
               eEffectFeature_POST_DEPTH_OF_FIELD_1X,
               eEffectFeature_POST_DEPTH_OF_FIELD_2X,
               eEffectFeature_POST_DEPTH_OF_FIELD_3X,
               eEffectFeature_POST_NEW_DEPTH_OF_FIELD,
               eEffectFeature_POST_NEW_DEPTH_OF_FIELD_LOW_QUALITY,
               eEffectFeature_POST_NEW_DEPTH_OF_FIELD_MEDIUM_QUALITY,
               eEffectFeature_POST_NEW_DEPTH_OF_FIELD_HIGH_QUALITY,
               eEffectFeature_POST_NEW_DEPTH_OF_FIELD_NO_MRT,
               eEffectFeature_POST_NEW_DEPTH_OF_FIELD_MC_LEGACY,
               eEffectFeature_POST_BOKEH,
               eEffectFeature_DEBUG_HBAO}),
     0}, // 35
    {"DynamicLightMap", eEffectCategory_Scene,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SKINNING_ON, eEffectFeature_SKINNING_SINGLE,
               eEffectFeature_SKINNING_COMPUTE, eEffectFeature_VERTEX_COLOR, eEffectFeature_VAR_SHADOW}),
     0},                                                                                            // 36
    {"FX_RadialBlur", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},            // 37
    {"FX_FXAA", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                  // 38
    {"FX_SMAA_EdgeDetect", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},       // 39
    {"FX_SMAA_BlendWeight", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},      // 40
    {"FX_SMAA_Final", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},            // 41
    {"FX_GBufferResolve", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},        // 42
    {"FX_GBufferDownSample", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 43
    {"FX_LinearDownSampleDepth", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 44
    {"FX_DownSampleDepth", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},       // 45
    {"FX_StencilMaskRestore", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},    // 46
    {"FX_OcclusionFilter", eEffectCategory_Post,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_VAR_SHARP_SHADOWS}), 0},            // 47
    {"FX_Null", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},             // 48
    {"FX_Copy", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},             // 49
    {"FX_CopyDepth", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},        // 50
    {"FX_CompositeAlpha", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},   // 51
    {"FX_CompositeQuarter", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 52
    {"FX_CreateOutlineSrc", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 53
    {"FX_CreateOutline", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},    // 54
    {"FX_BrushOutline", eEffectCategory_Post,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_DOF_VIGNETTE, eEffectFeature_BRUSH_OUTLINE,
               eEffectFeature_BRUSH_DEPTH_OF_FIELD}),
     0}, // 55
    {"FX_BrushOutline_Simple", eEffectCategory_Post,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_DOF_VIGNETTE, eEffectFeature_BRUSH_OUTLINE,
               eEffectFeature_BRUSH_DEPTH_OF_FIELD}),
     0},                                                                                              // 56
    {"FX_BrushOffsetApply", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},        // 57
    {"FX_BrushOutlineBlurPrepare", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 58
    {"FX_BrushOutlineBlur", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},        // 59
    {"FX_ApplyModulatedShadow", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},    // 60
    {"FX_FinalResolve", eEffectCategory_Post,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_POST_CONVERT_SRGB, eEffectFeature_POST_HDR10,
               eEffectFeature_POST_HDR_MULTI, eEffectFeature_VAR_DEBUG}),
     0}, // 61
    {"FX_FinalDebugOverlay", eEffectCategory_Post,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_VAR_DEBUG}), 0}, // 62
    {"SceneText", eEffectCategory_Utility,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SKINNING_ON, eEffectFeature_SKINNING_SINGLE,
               eEffectFeature_SKINNING_COMPUTE, eEffectFeature_VERTEX_COLOR, eEffectFeature_VAR_CLIP_PLANE}),
     0}, // 63
    {"SceneSimple_Texture_AlphaOnly", eEffectCategory_Utility,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SKINNING_ON, eEffectFeature_SKINNING_SINGLE,
               eEffectFeature_SKINNING_COMPUTE, eEffectFeature_VERTEX_COLOR, eEffectFeature_VAR_CLIP_PLANE,
               eEffectFeature_VAR_DISSOLVE}),
     0},                                                                                       // 64
    {"SceneHLSMovieYUV", eEffectCategory_Utility, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 65
    {"SceneHLSMovieRGB", eEffectCategory_Utility, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 66
    {"DirectionalLightShadow", eEffectCategory_Deferred,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_VAR_SHARP_SHADOWS,
               eEffectFeature_VAR_LINEAR_DEPTH_FETCH, eEffectFeature_VAR_FRAMEBUFFER_FETCH,
               eEffectFeature_VAR_DEPTHBUFFER_FETCH}),
     0}, // 67
    {"DirectionalLightShadow_High", eEffectCategory_Deferred,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_VAR_SHARP_SHADOWS,
               eEffectFeature_VAR_LINEAR_DEPTH_FETCH, eEffectFeature_VAR_FRAMEBUFFER_FETCH,
               eEffectFeature_VAR_DEPTHBUFFER_FETCH}),
     0}, // 68
    {"ProjectedTextureShadow", eEffectCategory_Deferred,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_VAR_SHARP_SHADOWS,
               eEffectFeature_VAR_LINEAR_DEPTH_FETCH, eEffectFeature_VAR_FRAMEBUFFER_FETCH,
               eEffectFeature_VAR_DEPTHBUFFER_FETCH}),
     0}, // 69
    {"ProjectedTextureColor", eEffectCategory_Deferred,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_VAR_LINEAR_DEPTH_FETCH,
               eEffectFeature_VAR_FRAMEBUFFER_FETCH, eEffectFeature_VAR_DEPTHBUFFER_FETCH}),
     0},                                                                                                // 70
    {"EnvLightShadowMark_Point", eEffectCategory_Deferred, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 71
    {"EnvLightShadowMark_Spot", eEffectCategory_Deferred, Features({eEffectFeature_CORVANE_TOOL}), 0},  // 72
    {"EnvLightShadowApply_Point", eEffectCategory_Deferred,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SHADOW_APPLY_TILE,
               eEffectFeature_SHADOW_APPLY_MODULATED, eEffectFeature_VAR_FRAMEBUFFER_FETCH,
               eEffectFeature_VAR_DEBUG}),
     0}, // 73
    {"EnvLightShadowApply_Spot", eEffectCategory_Deferred,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SHADOW_APPLY_TILE,
               eEffectFeature_SHADOW_APPLY_MODULATED, eEffectFeature_SHADOW_APPLY_GOBO,
               eEffectFeature_VAR_FRAMEBUFFER_FETCH, eEffectFeature_VAR_DEBUG}),
     0}, // 74
    {"EnvLightShadowApply_Directional", eEffectCategory_Deferred,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SHADOW_APPLY_TILE,
               eEffectFeature_SHADOW_APPLY_MODULATED, eEffectFeature_VAR_FRAMEBUFFER_FETCH,
               eEffectFeature_VAR_DEBUG}),
     0}, // 75
    {"EnvLightShadowApply_DirectionalFade", eEffectCategory_Deferred,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SHADOW_APPLY_TILE,
               eEffectFeature_SHADOW_APPLY_MODULATED, eEffectFeature_VAR_FRAMEBUFFER_FETCH,
               eEffectFeature_VAR_DEBUG}),
     0}, // 76
    {"EnvLightShadowApply_DirectionalBlend", eEffectCategory_Deferred,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SHADOW_APPLY_TILE,
               eEffectFeature_SHADOW_APPLY_MODULATED, eEffectFeature_VAR_FRAMEBUFFER_FETCH,
               eEffectFeature_VAR_DEBUG}),
     0}, // 77
    {"EnvLightShadowApply_SDSM_Directional", eEffectCategory_Deferred,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SHADOW_APPLY_TILE,
               eEffectFeature_SHADOW_APPLY_MODULATED, eEffectFeature_VAR_FRAMEBUFFER_FETCH,
               eEffectFeature_VAR_DEBUG}),
     0}, // 78
    {"EnvLightShadowApply_SDSM_DirectionalFade", eEffectCategory_Deferred,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SHADOW_APPLY_TILE,
               eEffectFeature_SHADOW_APPLY_MODULATED, eEffectFeature_VAR_FRAMEBUFFER_FETCH,
               eEffectFeature_VAR_DEBUG}),
     0},                                                                                       // 79
    {"ShadowMark_SDSM", eEffectCategory_Deferred, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 80
    {"ShadowVolumeApply", eEffectCategory_Deferred,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_VAR_FRAMEBUFFER_FETCH}), 0},                  // 81
    {"ShadowTrace", eEffectCategory_Deferred, Features({eEffectFeature_CORVANE_TOOL}), 0},               // 82
    {"ShadowTrace_HBAOLow", eEffectCategory_Deferred, Features({eEffectFeature_CORVANE_TOOL}), 0},       // 83
    {"ShadowTrace_HBAOMid", eEffectCategory_Deferred, Features({eEffectFeature_CORVANE_TOOL}), 0},       // 84
    {"ShadowTrace_HBAOHigh", eEffectCategory_Deferred, Features({eEffectFeature_CORVANE_TOOL}), 0},      // 85
    {"ShadowTrace_MSAA", eEffectCategory_Deferred, Features({eEffectFeature_CORVANE_TOOL}), 0},          // 86
    {"ShadowTrace_HBAOLow_MSAA", eEffectCategory_Deferred, Features({eEffectFeature_CORVANE_TOOL}), 0},  // 87
    {"ShadowTrace_HBAOMid_MSAA", eEffectCategory_Deferred, Features({eEffectFeature_CORVANE_TOOL}), 0},  // 88
    {"ShadowTrace_HBAOHigh_MSAA", eEffectCategory_Deferred, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 89
    {"FX_DeferredFilter_Light", eEffectCategory_Post,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_VAR_DEBUG}), 0}, // 90
    {"FX_DeferredFilter_Shadow", eEffectCategory_Post,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_VAR_DEBUG}), 0}, // 91
    {"FX_DeferredFilter_LightShadow", eEffectCategory_Post,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_VAR_DEBUG}), 0},                           // 92
    {"FX_CreateOutlineSrcQuarter", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 93
    {"FX_NewGlowH", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 94
    {"FX_NewGlowH", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 95
    {"FX_NewGlowH", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 96
    {"FX_NewGlowH", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 97
    {"FX_NewGlowH", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 98
    {"FX_NewGlowH", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 99
    {"FX_NewGlowH", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 100
    {"FX_NewGlowH", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 101
    {"FX_NewGlowH", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 102
    {"FX_NewGlowH", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 103
    {"FX_NewGlowH", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 104
    {"FX_NewGlowH", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 105
    {"FX_NewGlowH", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 106
    {"FX_NewGlowH", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 107
    {"FX_NewGlowH", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 108
    {"FX_NewGlowH", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 109
    {"FX_NewGlowV", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 110
    {"FX_NewGlowV", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 111
    {"FX_NewGlowV", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 112
    {"FX_NewGlowV", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 113
    {"FX_NewGlowV", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 114
    {"FX_NewGlowV", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 115
    {"FX_NewGlowV", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 116
    {"FX_NewGlowV", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 117
    {"FX_NewGlowV", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 118
    {"FX_NewGlowV", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 119
    {"FX_NewGlowV", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 120
    {"FX_NewGlowV", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 121
    {"FX_NewGlowV", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 122
    {"FX_NewGlowV", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 123
    {"FX_NewGlowV", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 124
    {"FX_NewGlowV", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 125
    {"FX_NewGlowPresent", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},          // 126
    {"FX_SunShafts", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},               // 127
    {"FX_NewDepthOfFieldPrepareHalf", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}),
     0},                                                                                              // 128
    {"FX_DepthOfFieldBlurH1x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 129
    {"FX_DepthOfFieldBlurV1x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 130
    {"FX_DepthOfFieldBlurH1x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 131
    {"FX_DepthOfFieldBlurV1x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 132
    {"FX_DepthOfFieldBlurHNear1x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 133
    {"FX_DepthOfFieldBlurHFar1x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},  // 134
    {"FX_DepthOfFieldBlurVNear1x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 135
    {"FX_DepthOfFieldBlurVFar1x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},  // 136
    {"FX_ShadowFilter_Pass0", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},      // 137
    {"FX_ShadowFilter_Pass0_TAA", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},  // 138
    {"FX_ShadowFilter_Blur0", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},      // 139
    {"FX_ShadowFilter_Blur1", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},      // 140
    {"FX_HBAOLowestQuality", eEffectCategory_Post,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_HBAO_DEINTERLEAVED}), 0}, // 141
    {"FX_HBAOLowQuality", eEffectCategory_Post,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_HBAO_DEINTERLEAVED}), 0}, // 142
    {"FX_HBAOMediumQuality", eEffectCategory_Post,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_HBAO_DEINTERLEAVED}), 0}, // 143
    {"FX_HBAOHighQuality", eEffectCategory_Post,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_HBAO_DEINTERLEAVED}), 0}, // 144
    {"FX_HBAOHighestQuality", eEffectCategory_Post,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_HBAO_DEINTERLEAVED}), 0}, // 145
    {"FX_HBAO_DeinterleaveDepth", eEffectCategory_Post,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_HBAO_DEINTERLEAVED_2X,
               eEffectFeature_HBAO_DEINTERLEAVED_4X}),
     0}, // 146
    {"FX_HBAO_DeinterleaveNormals", eEffectCategory_Post,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_HBAO_DEINTERLEAVED_2X,
               eEffectFeature_HBAO_DEINTERLEAVED_4X}),
     0}, // 147
    {"FX_HBAO_Reinterleave", eEffectCategory_Post,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_HBAO_DEINTERLEAVED_2X,
               eEffectFeature_HBAO_DEINTERLEAVED_4X}),
     0},                                                                                               // 148
    {"SSLines", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                     // 149
    {"SSLinesResolve_1x_Pass0", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 150
    {"SSLinesResolve_1x_Pass1", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 151
    {"SSLinesResolve_2x_Pass0", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 152
    {"SSLinesResolve_2x_Pass1", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 153
    {"SSLinesResolve_3x_Pass0", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 154
    {"SSLinesResolve_3x_Pass1", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 155
    {"SSLinesResolve_4x_Pass0", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 156
    {"SSLinesResolve_4x_Pass1", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 157
    {"SSLines", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                     // 158
    {"SSLines", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                     // 159
    {"SSLines", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                     // 160
    {"FX_MSAAResolve_2x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},           // 161
    {"FX_MSAAResolve_4x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},           // 162
    {"FX_MSAAResolve_8x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},           // 163
    {"FX_MSAASceneResolve_2x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},      // 164
    {"FX_MSAASceneResolve_4x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},      // 165
    {"FX_MSAASceneResolve_8x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},      // 166
    {"FX_SceneResolve_TAA", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},         // 167
    {"FX_MSAASceneResolve_TAA_2x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},  // 168
    {"FX_MSAASceneResolve_TAA_4x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},  // 169
    {"FX_MSAASceneResolve_TAA_8x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},  // 170
    {"FX_MSAAGBufferResolve_2x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},    // 171
    {"FX_MSAAGBufferResolve_4x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},    // 172
    {"FX_MSAAGBufferResolve_8x", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},    // 173
    {"MakeMipLevel", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},                // 174
    {"MakeMipLevel_BlurH", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},          // 175
    {"MakeMipLevel_BlurV", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},          // 176
    {"MakeMipLevel_Array", eEffectCategory_Post, Features({eEffectFeature_CORVANE_TOOL}), 0},          // 177
    {"CS_ComputeTest", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}), 0},           // 178
    {"CS_ApplySkinning_0Normal", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 179
    {"CS_ApplySkinning_1Normal", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 180
    {"CS_ApplySkinning_2Normal", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 181
    {"CS_ApplySkinning_3Normal", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 182
    {"CS_ApplySkinning_Float3Position_0Normal", eEffectCategory_Compute,
     Features({eEffectFeature_CORVANE_TOOL}), 0}, // 183
    {"CS_ApplySkinning_Float3Position_1Normal", eEffectCategory_Compute,
     Features({eEffectFeature_CORVANE_TOOL}), 0}, // 184
    {"CS_ApplySkinning_Float3Position_2Normal", eEffectCategory_Compute,
     Features({eEffectFeature_CORVANE_TOOL}), 0}, // 185
    {"CS_ApplySkinning_Float3Position_3Normal", eEffectCategory_Compute,
     Features({eEffectFeature_CORVANE_TOOL}), 0}, // 186
    {"CS_LineGeneration", eEffectCategory_Compute,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_SKINNING_COMPUTE, eEffectFeature_VAR_CREASE_LINES,
               eEffectFeature_VAR_BOUNDARY_LINES, eEffectFeature_VAR_JAGGED_LINES,
               eEffectFeature_VAR_SMOOTH_LINES}),
     0xFFFF},                                                                                          // 187
    {"CS_ClearIndirectDraw", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 188
    {"CS_LightClustering2D", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 189
    {"CS_LightClustering3D", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 190
    {"CS_ShadowCascades_Manual", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 191
    {"CS_ShadowCascades_Auto", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}), 0},   // 192
    {"CS_ShadowCascadeBounds_Pass0", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}),
     0}, // 193
    {"CS_ShadowCascadeBounds_PassN", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}),
     0},                                                                                               // 194
    {"CS_ShadowCascades", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}), 0},        // 195
    {"CS_ShadowCascades_Manual", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 196
    {"CS_CullShadowCasters", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}), 0},     // 197
    {"CS_EnvLightMakeEVSM_Linear_Blur0", eEffectCategory_Compute,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_POST_TEXTURE_ARRAY, eEffectFeature_SHADOW_INPUT_2x,
               eEffectFeature_POST_SHADOW_SDSM}),
     0}, // 198
    {"CS_EnvLightMakeEVSM_Linear_Blur3x3", eEffectCategory_Compute,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_POST_TEXTURE_ARRAY, eEffectFeature_SHADOW_INPUT_2x,
               eEffectFeature_POST_SHADOW_SDSM}),
     0}, // 199
    {"CS_EnvLightMakeEVSM_Linear_Blur9x9", eEffectCategory_Compute,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_POST_TEXTURE_ARRAY, eEffectFeature_SHADOW_INPUT_2x,
               eEffectFeature_POST_SHADOW_SDSM}),
     0}, // 200
    {"CS_EnvLightMakeEVSM_NonLinear_Blur0", eEffectCategory_Compute,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_POST_TEXTURE_ARRAY, eEffectFeature_SHADOW_INPUT_2x,
               eEffectFeature_POST_SHADOW_SDSM}),
     0}, // 201
    {"CS_EnvLightMakeEVSM_NonLinear_Blur3x3", eEffectCategory_Compute,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_POST_TEXTURE_ARRAY, eEffectFeature_SHADOW_INPUT_2x,
               eEffectFeature_POST_SHADOW_SDSM}),
     0}, // 202
    {"CS_EnvLightMakeEVSM_NonLinear_Blur9x9", eEffectCategory_Compute,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_POST_TEXTURE_ARRAY, eEffectFeature_SHADOW_INPUT_2x,
               eEffectFeature_POST_SHADOW_SDSM}),
     0}, // 203
    {"CS_DepthReduction_Pass0_8x8", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}),
     0}, // 204
    {"CS_DepthReduction_Pass0_16x16", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}),
     0},                                                                                              // 205
    {"CS_DepthReduction_PassN", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 206
    {"CS_DepthReduction_PassFinal", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}),
     0}, // 207
    {"CS_BokehSprites", eEffectCategory_Compute,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_BOKEH_GS}), 0}, // 208
    {"FX_BokehRaster", eEffectCategory_Post,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_BOKEH_GS, eEffectFeature_BOKEH_ABERRATION,
               eEffectFeature_BOKEH_ZTEST, eEffectFeature_BOKEH_SCALE_OCCLUSION}),
     0}, // 209
    {"CS_EnlightenMakeDusters_Point", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}),
     0}, // 210
    {"CS_EnlightenMakeDusters_Spot", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}),
     0}, // 211
    {"CS_EnlightenMakeDusters_Directional", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}),
     0},                                                                                         // 212
    {"CS_WaveformMonitor", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 213
    {"CS_EnvLightApplyDeferred", eEffectCategory_Compute,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_VAR_DEBUG}), 0}, // 214
    {"CS_EnvLightApplyDeferred_LowRes", eEffectCategory_Compute,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_VAR_DEBUG}), 0},                          // 215
    {"BakeObjectNormals_Tool", eEffectCategory_Utility, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 216
    {"BakeObjectNormals_NormalMap_Tool", eEffectCategory_Utility, Features({eEffectFeature_CORVANE_TOOL}),
     0},                                                                                              // 217
    {"BakeTangentNormals_Tool", eEffectCategory_Utility, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 218
    {"BakeLighting_Tool", eEffectCategory_Utility,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_LIGHT_BAKE_FLAT, eEffectFeature_ENL_TEXTURE}),
     0}, // 219
    {"CS_LightmapBlurH_Tool", eEffectCategory_Compute,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_LIGHT_BAKE_FLAT}), 0}, // 220
    {"CS_LightmapBlurV_Tool", eEffectCategory_Compute,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_LIGHT_BAKE_FLAT}), 0}, // 221
    {"CS_LightmapFilter_Tool", eEffectCategory_Compute,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_LIGHT_BAKE_FLAT}), 0}, // 222
    {"CS_LightmapConvert_Tool", eEffectCategory_Compute,
     Features({eEffectFeature_CORVANE_TOOL, eEffectFeature_LIGHT_BAKE_FLAT}), 0},                      // 223
    {"CS_BakeShadowVolume_Tool", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}), 0}, // 224
    {"CS_ComputeAsyncTest", eEffectCategory_Compute, Features({eEffectFeature_CORVANE_TOOL}), 0},      // 225
};
// Stops the build when rows and kEffectTypeCount disagree; with the last row numbered 225 the
// count is 226. It checks the number of rows but not their order: swapping two rows still compiles
// and gives each type the other's name and features. A row put in the middle moves every later
// type up by one, so the type numbers used elsewhere have to move with it.
static_assert(std::size(kEffectTypeRows) == kEffectTypeCount);

} // namespace

// Rows are found by number because names are not unique: "FX_GlowPrepare_MSAA" is rows 24 to 26,
// "FX_NewGlowH" rows 94 to 109, and "CS_ShadowCascades_Manual" rows 191 and 196. Every row allows
// eEffectFeature_CORVANE_TOOL, which EffectTables::Validate insists on, so a new row must list it
// too. In the platform mask bit p stands for platform p: 0xFFEF on row 4 leaves only bit 4 clear,
// so that type is marked unavailable on the running platform 2.
const EffectTypeRow& EffectTypeGetRow(int32_t effectType) {
    // The index is used as it is and must be from 0 to kEffectTypeCount - 1. The reference is to
    // constant data that lives to process end, so callers may keep it.
    return kEffectTypeRows[effectType];
}
