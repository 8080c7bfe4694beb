// The property keys a material's PropertySet is read through: its authored settings ("Material -
// Blend Mode", "Material - Light Model" ...), the key of its compiled form ("__K4MaterialData__"),
// and the names of the module property sets whose presence among a material's parents names its
// domain. Keys that nothing in the engine reads are not defined.
//
// Invariant: each key's Symbol is the hash of its text, made once (on first use) and never
// changed; the numbering of MaterialPropertyKey is only this table's.
//
// Threads: any thread; the first use builds the table under the function-local static guard.
#pragma once

#include "Core/Symbol.h"

#include <cstdint>

enum MaterialPropertyKey : int32_t {
    eMaterialKey_ForceLinearCullsLines = 0,
    eMaterialKey_BlendMode = 1,
    eMaterialKey_ShadowCastEnable = 2,
    eMaterialKey_ClothOffsetFix = 3,
    eMaterialKey_ConformNormal = 4,
    eMaterialKey_DecalNormalOpacity = 5,
    eMaterialKey_DoubleSided = 6,
    eMaterialKey_DoubleSidedNormals = 7,
    eMaterialKey_DrawHiddenLines = 8,
    eMaterialKey_GlossExponent = 9,
    eMaterialKey_GlowIntensity = 10,
    eMaterialKey_HairTerms = 11,
    eMaterialKey_HorizonFade = 12,
    eMaterialKey_LODFullyRough = 13,
    eMaterialKey_LightGroupKey = 14,
    eMaterialKey_LightModel = 15,
    eMaterialKey_LightWrap = 16,
    eMaterialKey_CreaseAngle = 17,
    eMaterialKey_GenerateBoundaries = 18,
    eMaterialKey_GenerateCreases = 19,
    eMaterialKey_GenerateJagged = 20,
    eMaterialKey_GenerateSmooth = 21,
    eMaterialKey_LineWidthLightId = 22,
    eMaterialKey_LineWidthLightingType = 23,
    eMaterialKey_MaximumLineWidth = 24,
    eMaterialKey_MinimumLineWidth = 25,
    eMaterialKey_LinePatternRepeat = 26,
    eMaterialKey_SmoothJaggedCreaseAngle = 27,
    eMaterialKey_LineWidthFromLighting = 28,
    eMaterialKey_LitLineBias = 29,
    eMaterialKey_LitLineScale = 30,
    eMaterialKey_MaterialData = 31,
    eMaterialKey_LineAlphaFalloffOverrides = 32,
    eMaterialKey_LineFalloffOverrides = 33,
    eMaterialKey_NormalSpace = 34,
    eMaterialKey_OutlineColor = 35,
    eMaterialKey_OutlineInvertColor = 36,
    eMaterialKey_OutlineZRange = 37,
    eMaterialKey_ParticleAgent3DRotation = 38,
    eMaterialKey_ParticleFaceDirection = 39,
    eMaterialKey_ParticleGeometryOrientByRotation = 40,
    eMaterialKey_ParticleGeometryType = 41,
    eMaterialKey_LightRimEnable = 42,
    eMaterialKey_ShadowReceiveEnable = 43,
    eMaterialKey_SpecularPower = 44,
    eMaterialKey_ToonEnvmapTexture = 45,
    eMaterialKey_ToonGradientCutoff = 46,
    eMaterialKey_ToonShades = 47,
    eMaterialKey_ToonTexture = 48,
    eMaterialKey_SmoothLinesFromArtistNormal = 49,
    eMaterialKey_Visible = 50,
    eMaterialKey_Count = 51,
};

// The keys' texts, indexed by MaterialPropertyKey: the one place each is written; a table
// elsewhere that needs a key at compile time takes its text from here.
inline constexpr const char* kMaterialPropertyKeyTexts[] = {
    "Material - Force Linear Culls Lines",
    "Material - Blend Mode",
    "Material - Shadow Cast Enable",
    "Material - Cloth Offset Fix",
    "Material - Conform Normal",
    "Material - Decal Normal Opacity",
    "Material - Double Sided",
    "Material - Double Sided Normals",
    "Material - Draw Hidden Lines",
    "Material - Gloss Exponent",
    "Material - Glow Intensity",
    "Material - Hair Terms",
    "Material - Horizon Fade",
    "Material - LOD Fully Rough",
    "Material - Light Group Key",
    "Material - Light Model",
    "Material - Light Wrap",
    "Material - Crease Angle",
    "Material - Generate Boundaries",
    "Material - Generate Creases",
    "Material - Generate Jagged",
    "Material - Generate Smooth",
    "Material - Line Width Light Id",
    "Material - Line Width Lighting Type",
    "Material - Maximum Line Width",
    "Material - Minimum Line Width",
    "Material - Line Pattern Repeat",
    "Material - Smooth/Jagged Crease Angle",
    "Material - Line Width From Lighting",
    "Material - Lit Line Bias",
    "Material - Lit Line Scale",
    "__K4MaterialData__",
    "Material - Line Alpha Falloff Overrides",
    "Material - Line Falloff Overrides",
    "Material - Normal Space",
    "Material - Outline Color",
    "Material - Outline Invert Color",
    "Material - Outline Z Range",
    "Material - Particle Agent 3D Rotation",
    "Material - Particle Face Direction",
    "Material - Particle Geometry Orient By Rotation",
    "Material - Particle Geometry Type",
    "Material - Light Rim Enable",
    "Material - Shadow Receive Enable",
    "Material - Specular Power",
    "Material - Toon Envmap Texture",
    "Material - Toon Gradient Cutoff",
    "Material - Toon Shades",
    "Material - Toon Texture",
    "Material - Smooth Lines From Artist Normal",
    "Material - Visible",
};
static_assert(sizeof(kMaterialPropertyKeyTexts) / sizeof(kMaterialPropertyKeyTexts[0]) == eMaterialKey_Count);

// The text of a key ("Material - Blend Mode").
const char* MaterialPropertyKeyText(MaterialPropertyKey key);
// The Symbol of a key.
const Symbol& MaterialPropertyKeyGet(MaterialPropertyKey key);

// The module property sets a material set may have as a parent.
enum MaterialModule : int32_t {
    eMaterialModule_Mesh = 0,     // "module_material.prop"
    eMaterialModule_Legacy = 1,   // "module_legacy_material.prop"
    eMaterialModule_Particle = 2, // "module_particle_material.prop"
    eMaterialModule_Decal = 3,    // "module_decal_material.prop"
    eMaterialModule_Post = 4,     // "module_post_material.prop"
    eMaterialModule_Count = 5,
};

const char* MaterialModuleName(MaterialModule module);
// The resource-name Symbol of a module set.
const Symbol& MaterialModuleSymbol(MaterialModule module);
