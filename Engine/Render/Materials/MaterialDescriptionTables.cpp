/*
 * Holds the constant tables that describe materials and gives them out by number: light models,
 * blend classes, domains, passes, transform values, parameter types, channels, properties, inputs
 * and texture layouts. Most getters index straight into a table, so a row's position is its
 * identity and rows cannot be reordered without changing what a number means. Parameter types are
 * stored as getter functions, which MaterialDescriptionTablesInitialize calls once each. A few
 * functions compute instead, turning a blend mode or quality level into a class or arranging
 * transform values into a record.
 */
#include "Render/Materials/MaterialDescriptionTables.h"

#include "Core/Math/Color.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Render/Device/K4Texture.h"

#include <iterator>

namespace {

// The EffectDynamicFeatureKey bit of a dynamic feature.
constexpr uint32_t Bit(EffectFeature feature) {
    // The feature must not lie before kEffectFirstDynamicFeature, and at most 31 past it, or the
    // shift leaves the 32-bit word. The first dynamic feature gets bit 0.
    return 1u << (feature - kEffectFirstDynamicFeature);
}

// The two masks shared by the light-model rows differ only in the specular-environment bit, which
// kRim leaves out.
constexpr uint32_t kRimAndSpecularEnvironment =
    Bit(eEffectFeature_VAR_RIM_LIGHT) | Bit(eEffectFeature_MESH_SPECULAR_ENVIRONMENT);
constexpr uint32_t kRim = Bit(eEffectFeature_VAR_RIM_LIGHT);

// Indexed by light-model number. Positions 6 and 7 are equal on purpose, so a search by name stops
// at 6 and the number cannot be recovered from the text. PhongGloss is the one row with an empty
// mask.
constexpr MaterialLightModelDesc kLightModels[] = {
    {"Unlit", "MATERIAL_LIGHTMODEL_UNLIT", kRimAndSpecularEnvironment},
    {"VertexLit", "MATERIAL_LIGHTMODEL_VERTEXDIFFUSE", kRimAndSpecularEnvironment},
    {"Diffuse", "MATERIAL_LIGHTMODEL_DIFFUSE", kRimAndSpecularEnvironment},
    {"Phong", "MATERIAL_LIGHTMODEL_PHONG", kRimAndSpecularEnvironment},
    {"PhongGloss", "MATERIAL_LIGHTMODEL_PHONGGLOSS", 0},
    {"Toon", "MATERIAL_LIGHTMODEL_TOON", kRimAndSpecularEnvironment},
    // The retired model repeats the physically based one.
    {"Physically Based Shading", "MATERIAL_LIGHTMODEL_PBS", kRim},
    {"Physically Based Shading", "MATERIAL_LIGHTMODEL_PBS", kRim},
    {"Cloth", "MATERIAL_LIGHTMODEL_CLOTH", kRim},
    {"Hair", "MATERIAL_LIGHTMODEL_HAIR", kRim},
    {"Skin", "MATERIAL_LIGHTMODEL_SKIN", kRim},
    {"Hybrid Cloth", "MATERIAL_LIGHTMODEL_HYBRID_CLOTH", kRim},
    {"DiffuseNoDirection", "MATERIAL_LIGHTMODEL_DIFFUSENODIRECTION", kRimAndSpecularEnvironment},
    {"Hybrid Hair", "MATERIAL_LIGHTMODEL_HYBRID_HAIR", kRim},
};
// The array takes its size from its rows, so this check stops the build when a row is added or
// removed without changing the count.
static_assert(std::size(kLightModels) == kMaterialLightModelCount);

// Indexed by the class that MaterialBlendClassFromBlendMode returns. The masks build on each
// other: Opaque has the two alpha-test bits, AlphaTestBlend has decal and dissolve, and AlphaBlend
// has all four.
constexpr MaterialBlendClassDesc kBlendClasses[] = {
    {"Opaque", Bit(eEffectFeature_ALPHA_TEST) | Bit(eEffectFeature_MSAA_ALPHA_TEST)},
    {"AlphaTest", 0},
    {"AlphaBlend", Bit(eEffectFeature_DECAL_APPLY) | Bit(eEffectFeature_ALPHA_TEST) |
                       Bit(eEffectFeature_MSAA_ALPHA_TEST) | Bit(eEffectFeature_VAR_DISSOLVE)},
    {"AlphaTestBlend", Bit(eEffectFeature_DECAL_APPLY) | Bit(eEffectFeature_VAR_DISSOLVE)},
};
static_assert(std::size(kBlendClasses) == kMaterialBlendClassCount);

constexpr MaterialDomainDesc kDomains[] = {{"Mesh"}, {"Particle"}, {"Decal"}, {"Post"}, {"ExportMeshShader"}};
static_assert(std::size(kDomains) == kMaterialDomainCount);

// An effect type does not identify a pass: Main and MayaShader both use eEffectType_Mesh and
// differ only in domain. The passes of a domain are not one contiguous run either, since LightBake
// is a mesh pass at the very end, so a search by domain has to look at the whole table.
constexpr MaterialPassDesc kPasses[] = {
    {"Main", eEffectType_Mesh, eMaterialDomain_Mesh},
    {"PreZ", eEffectType_ScenePreZ, eMaterialDomain_Mesh},
    {"GBuffer", eEffectType_SceneGBuffer, eMaterialDomain_Mesh},
    {"GBufferLines", eEffectType_SceneGBufferLines, eMaterialDomain_Mesh},
    {"GBufferOutline", eEffectType_SceneToonOutline2_GBuffer, eMaterialDomain_Mesh},
    {"Glow", eEffectType_SceneGlow, eMaterialDomain_Mesh},
    {"ShadowMap", eEffectType_SceneShadowMap, eMaterialDomain_Mesh},
    {"Outline", eEffectType_SceneToonOutline2, eMaterialDomain_Mesh},
    {"LinearDepth", eEffectType_SceneForceLinearDepth, eMaterialDomain_Mesh},
    {"ProceduralLinesCS_Generate", eEffectType_CS_LineGeneration, eMaterialDomain_Mesh},
    {"ProceduralLinesCS_Rasterize", eEffectType_SceneNPRLinesCS_Rasterize, eMaterialDomain_Mesh},
    {"ProceduralLinesCS_LinearDepth", eEffectType_SceneNPRLinesCS_LinearDepth, eMaterialDomain_Mesh},
    {"ParticleMain", eEffectType_Particle, eMaterialDomain_Particle},
    {"ParticleGlow", eEffectType_ParticleGlow, eMaterialDomain_Particle},
    {"ParticleLinearDepth", eEffectType_ParticleForceLinearDepth, eMaterialDomain_Particle},
    {"DecalGBuffer", eEffectType_DeferredDecalGBuffer, eMaterialDomain_Decal},
    {"DecalEmissive", eEffectType_DeferredDecalEmissive, eMaterialDomain_Decal},
    {"DecalGlow", eEffectType_DeferredDecalGlow, eMaterialDomain_Decal},
    {"Post", eEffectType_FX_PostColor, eMaterialDomain_Post},
    {"MayaShader", eEffectType_Mesh, eMaterialDomain_ExportMeshShader},
    {"LightBake", eEffectType_BakeLighting_Tool, eMaterialDomain_Mesh},
};
static_assert(std::size(kPasses) == kMaterialPassCount);

// The last two kinds both give 4, so a kind cannot be worked out from its word count.
constexpr int32_t kValueKindWords[] = {1, 2, 3, 4, 4};
static_assert(std::size(kValueKindWords) == kMaterialValueKindCount);

// Row order is the order of the values array that MaterialTransformToMatrix takes. The number in
// each row is 1 for the two scales and 0 for the rest, values at which moving, scaling, shearing
// and rotating have no effect.
constexpr MaterialTransformOpDesc kTransformOps[] = {
    {"MoveU", "Move U", 0.0f},
    {"MoveV", "Move V", 0.0f},
    {"ScaleU", "Scale U", 1.0f},
    {"ScaleV", "Scale V", 1.0f},
    {"ScaleOriginU", "Scale Origin U", 0.0f},
    {"ScaleOriginV", "Scale Origin V", 0.0f},
    {"ShearU", "Shear U", 0.0f},
    {"ShearV", "Shear V", 0.0f},
    {"ShearOriginU", "Shear Origin U", 0.0f},
    {"ShearOriginV", "Shear Origin V", 0.0f},
    {"RotateOriginU", "Rotate Origin U", 0.0f},
    {"RotateOriginV", "Rotate Origin V", 0.0f},
    {"Rotate", "Rotate", 0.0f}, // degrees
};
static_assert(std::size(kTransformOps) == kMaterialTransformOpCount);

// The transform-record position of each of the 13 transform values: the record keeps rotate in
// front of its origin.
constexpr int kTransformRecordSlot[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 10};
static_assert(std::size(kTransformRecordSlot) == kMaterialTransformOpCount);

using DescriptionGetter = MetaClassDescription* (*)();
// Holds functions and not descriptions, because addresses of functions are compile-time constants
// while a description is obtained by calling its getter. The order gives the parameter-type
// numbers used by MaterialParameterTypeGet and MaterialParameterTypeFind.
constexpr DescriptionGetter kParameterTypes[] = {
    &GetMetaClassDescription<bool>,
    &GetMetaClassDescription<float>,
    &GetMetaClassDescription<Vector2>,
    &GetMetaClassDescription<Vector3>,
    &GetMetaClassDescription<Vector4>,
    &GetMetaClassDescription<Color>,
    &GetMetaClassDescription<Handle<K4Texture>>,
};
static_assert(std::size(kParameterTypes) == kMaterialParameterTypeCount);

// The null rows at slots 6, 18 to 23 and 29 to 32 hold places so that later channels keep their
// numbers; filling one is possible, deleting one shifts all that follow. The size is given
// explicitly, so too many rows fail to compile, but missing rows at the end would silently become
// null entries.
constexpr MaterialNamedEntry kChannels[kMaterialChannelSlotCount] = {
    {"SurfaceNormal", "MATERIAL_CHANNEL_SURFACENORMAL"},
    {"DiffuseColor", "MATERIAL_CHANNEL_DIFFUSECOLOR"},
    {"SpecularColor", "MATERIAL_CHANNEL_SPECULARCOLOR"},
    {"EmissiveColor", "MATERIAL_CHANNEL_EMISSIVECOLOR"},
    {"VertexNormal", "MATERIAL_CHANNEL_VERTEXNORMAL"},
    {"InvertShadow", "MATERIAL_CHANNEL_INVERTSHADOW"},
    {nullptr, nullptr},
    {"Gloss", "MATERIAL_CHANNEL_GLOSS"},
    {"AmbientOcclusion", "MATERIAL_CHANNEL_AO"},
    {"Glow", "MATERIAL_CHANNEL_GLOW"},
    {"OutlineSize", "MATERIAL_CHANNEL_OUTLINESIZE"},
    {"VertexOffset", "MATERIAL_CHANNEL_VERTEXOFFSET"},
    {"VertexColor0", "MATERIAL_CHANNEL_VERTEXCOLOR0"},
    {"VertexColor1", "MATERIAL_CHANNEL_VERTEXCOLOR1"},
    {"TexCoord0", "MATERIAL_CHANNEL_TEXCOORD0"},
    {"TexCoord1", "MATERIAL_CHANNEL_TEXCOORD1"},
    {"TexCoord2", "MATERIAL_CHANNEL_TEXCOORD2"},
    {"TexCoord3", "MATERIAL_CHANNEL_TEXCOORD3"},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {"NprHatching", "MATERIAL_CHANNEL_NPRHATCHING"},
    {"LineColor", "MATERIAL_CHANNEL_LINECOLOR"},
    {"LineVisibility", "MATERIAL_CHANNEL_LINE_VISIBILITY"},
    {"LineGenerationStyle", "MATERIAL_CHANNEL_LINE_GENERATION_STYLE"},
    {"LineWidth", "MATERIAL_CHANNEL_LINEWIDTH"},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {"DetailColor", "MATERIAL_CHANNEL_DETAILCOLOR"},
    {"DetailAlpha", "MATERIAL_CHANNEL_DETAILALPHA"},
    {"DiffuseAlbedoColor", "MATERIAL_CHANNEL_DIFFUSEALBEDOCOLOR"},
    {"FinalColor", "MATERIAL_CHANNEL_FINALCOLOR"},
    {"LineAlpha", "MATERIAL_CHANNEL_LINEALPHA"},
    {"Opacity", "MATERIAL_CHANNEL_OPACITY"},
    {"OpacityMask", "MATERIAL_CHANNEL_OPACITYMASK"},
    {"SpecularAlbedoColor", "MATERIAL_CHANNEL_SPECULAR_ALBEDO_COLOR"},
    {"Anisotropy", "MATERIAL_CHANNEL_ANISOTROPY"},
    {"SmoothSurfaceNormal", "MATERIAL_CHANNEL_SMOOTHSURFACENORMAL"},
    {"AnisotropyMask", "MATERIAL_CHANNEL_ANISOTROPY_MASK"},
    {"AnisotropyTangent", "MATERIAL_CHANNEL_ANISOTROPY_TANGENT"},
    {"SecondarySpecularAlbedoColor", "MATERIAL_CHANNEL_SECONDARY_SPECULAR_ALBEDO_COLOR"},
    {"ColorCorrectOverride", "MATERIAL_CHANNEL_COLOR_CORRECT_OVERRIDE"},
};
// Each row carries four floats whatever its type, and the type says how many of them count. Float
// rows use the first and leave the others 0, OutlineZRange uses two, and HairTerms uses all four.
// Settings that look like switches or numbers, such as LineGenerateSmooth or LineLightingId, are
// floats as well.
constexpr MaterialPropertyDesc kProperties[kMaterialPropertyCount] = {
    {"GlossExponent", "MATERIAL_PROP_GLOSSEXPONENT", eMaterialParameterType_Float, {1.0f, 0.0f, 0.0f, 0.0f}},
    {"GlowIntensity", "MATERIAL_PROP_GLOWINTENSITY", eMaterialParameterType_Float, {0.0f, 0.0f, 0.0f, 0.0f}},
    {"SpecularPower", "MATERIAL_PROP_SPECULARPOWER", eMaterialParameterType_Float, {20.0f, 0.0f, 0.0f, 0.0f}},
    {"OutlineColor", "MATERIAL_PROP_OUTLINECOLOR", eMaterialParameterType_Color, {0.0f, 0.0f, 0.0f, 0.0f}},
    {"OutlineInvertColor",
     "MATERIAL_PROP_OUTLINEINVERTCOLOR",
     eMaterialParameterType_Color,
     {0.0f, 0.0f, 0.0f, 0.0f}},
    {"OutlineZRange",
     "MATERIAL_PROP_OUTLINEZRANGE",
     eMaterialParameterType_Vector2,
     {0.0f, 1000.0f, 0.0f, 0.0f}},
    {"ToonGradientCutoff",
     "MATERIAL_PROP_TOONGRADIENTCUTOFF",
     eMaterialParameterType_Float,
     {0.0f, 0.0f, 0.0f, 0.0f}},
    {"LineGenerateCreases",
     "MATERIAL_PROP_LINE_GENERATE_CREASES",
     eMaterialParameterType_Float,
     {0.0f, 0.0f, 0.0f, 0.0f}},
    {"LineGenerateBoundaries",
     "MATERIAL_PROP_LINE_GENERATE_BOUNDARIES",
     eMaterialParameterType_Float,
     {0.0f, 0.0f, 0.0f, 0.0f}},
    {"LineCreaseAngle",
     "MATERIAL_PROP_LINE_CREASE_ANGLE",
     eMaterialParameterType_Float,
     {50.0f, 0.0f, 0.0f, 0.0f}},
    {"LineSmoothJaggedCreaseAngle",
     "MATERIAL_PROP_LINE_SMOOTH_JAGGED_CREASE_ANGLE",
     eMaterialParameterType_Float,
     {45.0f, 0.0f, 0.0f, 0.0f}},
    {"LineGenerateSmooth",
     "MATERIAL_PROP_LINE_GENERATE_SMOOTH",
     eMaterialParameterType_Float,
     {1.0f, 0.0f, 0.0f, 0.0f}},
    {"LineGenerateJagged",
     "MATERIAL_PROP_LINE_GENERATE_JAGGED",
     eMaterialParameterType_Float,
     {1.0f, 0.0f, 0.0f, 0.0f}},
    {"LineMinWidth", "MATERIAL_PROP_LINE_MIN_WIDTH", eMaterialParameterType_Float, {1.0f, 0.0f, 0.0f, 0.0f}},
    {"LineMaxWidth", "MATERIAL_PROP_LINE_MAX_WIDTH", eMaterialParameterType_Float, {1.0f, 0.0f, 0.0f, 0.0f}},
    {"LineWidthFromLighting",
     "MATERIAL_PROP_LINE_WIDTH_FROM_LIGHTING",
     eMaterialParameterType_Float,
     {0.0f, 0.0f, 0.0f, 0.0f}},
    {"LineLightingType",
     "MATERIAL_PROP_LINE_LIGHTING_TYPE",
     eMaterialParameterType_Float,
     {0.0f, 0.0f, 0.0f, 0.0f}},
    {"LineLightingId",
     "MATERIAL_PROP_LINE_LIGHTING_ID",
     eMaterialParameterType_Float,
     {3.0f, 0.0f, 0.0f, 0.0f}},
    {"LinePatternRepeat",
     "MATERIAL_PROP_LINE_PATTERN_REPEAT",
     eMaterialParameterType_Float,
     {1.0f, 0.0f, 0.0f, 0.0f}},
    {"LitLineBias", "MATERIAL_PROP_LIT_LINE_BIAS", eMaterialParameterType_Float, {0.2f, 0.0f, 0.0f, 0.0f}},
    {"LitLineScale", "MATERIAL_PROP_LIT_LINE_SCALE", eMaterialParameterType_Float, {1.0f, 0.0f, 0.0f, 0.0f}},
    {"ConformNormal", "MATERIAL_PROP_CONFORMNORMAL", eMaterialParameterType_Float, {0.0f, 0.0f, 0.0f, 0.0f}},
    {"NPRLineFalloff",
     "MATERIAL_PROP_NPR_LINE_FALLOFF",
     eMaterialParameterType_Vector3,
     {25.0f, 12.5f, 0.0f, 0.0f}},
    {"NPRLineAlphaFalloff",
     "MATERIAL_PROP_NPR_LINE_ALPHA_FALLOFF",
     eMaterialParameterType_Vector3,
     {25.0f, 12.5f, 0.0f, 0.0f}},
    {"DrawHiddenLines",
     "MATERIAL_PROP_DRAW_HIDDEN_LINES",
     eMaterialParameterType_Float,
     {0.0f, 0.0f, 0.0f, 0.0f}},
    {"AlphaMeshCullsLines",
     "MATERIAL_PROP_ALPHA_CULLS_LINES",
     eMaterialParameterType_Float,
     {1.0f, 0.0f, 0.0f, 0.0f}},
    {"UseArtistNormal",
     "MATERIAL_PROP_USE_ARTIST_NORMAL",
     eMaterialParameterType_Float,
     {1.0f, 0.0f, 0.0f, 0.0f}},
    {"HorizonFade", "MATERIAL_PROP_HORIZON_FADE", eMaterialParameterType_Float, {1.0f, 0.0f, 0.0f, 0.0f}},
    {"HairTerms", "MATERIAL_PROP_HAIR_TERMS", eMaterialParameterType_Vector4, {256.0f, 128.0f, -0.3f, -1.0f}},
    {"ClothOffsetScale",
     "MATERIAL_PROP_CLOTH_OFFSET_SCALE",
     eMaterialParameterType_Float,
     {1.0f, 0.0f, 0.0f, 0.0f}},
    {"LightWrap", "MATERIAL_PROP_LIGHTWRAP", eMaterialParameterType_Float, {-1.0f, 0.0f, 0.0f, 0.0f}},
};
// Slots 57 and 58 are empty placeholders. The two strings of a row have to be kept in step by
// hand, since neither can be derived from the other: SharpFilter pairs with
// MATERIAL_INPUT_SHARPDETAIL, and WindIdleSpacialFrequency is shortened to end in FREQ.
constexpr MaterialNamedEntry kInputs[kMaterialInputSlotCount] = {
    {"VertexColor0", "MATERIAL_INPUT_VERTEXCOLOR0"},
    {"VertexColor1", "MATERIAL_INPUT_VERTEXCOLOR1"},
    {"TexCoord0", "MATERIAL_INPUT_TEXCOORD0"},
    {"TexCoord1", "MATERIAL_INPUT_TEXCOORD1"},
    {"TexCoord2", "MATERIAL_INPUT_TEXCOORD2"},
    {"TexCoord3", "MATERIAL_INPUT_TEXCOORD3"},
    {"Position", "MATERIAL_INPUT_POSITION"},
    {"LinearDepth", "MATERIAL_INPUT_LINEARDEPTH"},
    {"SmoothNormal", "MATERIAL_INPUT_SMOOTHNORMAL"},
    {"VertexNormal", "MATERIAL_INPUT_VERTEXNORMAL"},
    {"VertexTangent", "MATERIAL_INPUT_VERTEXTANGENT"},
    {"VertexBinormal", "MATERIAL_INPUT_VERTEXBINORMAL"},
    {"Camera", "MATERIAL_INPUT_CAMERA"},
    {"SurfaceNormal", "MATERIAL_INPUT_SURFACENORMAL"},
    {"Reflection", "MATERIAL_INPUT_REFLECTION"},
    {"SharpFilter", "MATERIAL_INPUT_SHARPDETAIL"},
    {"DstLinearDepth", "MATERIAL_INPUT_DSTLINEARDEPTH"},
    {"Time", "MATERIAL_INPUT_TIME"},
    {"CameraFar", "MATERIAL_INPUT_CAMERAFAR"},
    {"ObjectToWorld0", "MATERIAL_INPUT_OBJECTTOWORLD0"},
    {"ObjectToWorld1", "MATERIAL_INPUT_OBJECTTOWORLD1"},
    {"ObjectToWorld2", "MATERIAL_INPUT_OBJECTTOWORLD2"},
    {"ObjectPosition", "MATERIAL_INPUT_OBJECTPOSITION"},
    {"FrontFace", "MATERIAL_INPUT_FRONTFACE"},
    {"LineTexCoord", "MATERIAL_INPUT_LINETEXCOORD"},
    {"LightIntensitySmooth", "MATERIAL_INPUT_LIGHTINTENSITYSMOOTH"},
    {"LightIntensityQuantized", "MATERIAL_INPUT_LIGHTINTENSITYQUANTIZED"},
    {"Shadow", "MATERIAL_INPUT_SHADOW"},
    {"LightColorDiffuse", "MATERIAL_INPUT_LIGHTCOLORDIFFUSE"},
    {"LightColorSpecular", "MATERIAL_INPUT_LIGHTCOLORSPECULAR"},
    {"LightCinKeyIntensity", "MATERIAL_INPUT_LIGHTCINKEYINTENSITY"},
    {"LightCinRimIntensity", "MATERIAL_INPUT_LIGHTCINRIMINTENSITY"},
    {"LightCinFillIntensity", "MATERIAL_INPUT_LIGHTCINFILLINTENSITY"},
    {"CameraPosition", "MATERIAL_INPUT_CAMERAPOSITION"},
    {"ScreenTexCoord", "MATERIAL_INPUT_SCREENTEXCOORD"},
    {"SceneTime", "MATERIAL_INPUT_SCENE_TIME"},
    {"ObjectScale", "MATERIAL_INPUT_OBJECTSCALE"},
    {"HeightFog", "MATERIAL_INPUT_HEIGHTFOG"},
    {"HeightFogColor", "MATERIAL_INPUT_HEIGHTFOGCOLOR"},
    {"LightColor", "MATERIAL_INPUT_LIGHTCOLOR"},
    {"LightColorEmissive", "MATERIAL_INPUT_LIGHTCOLOREMISSIVE"},
    {"ColorOverlay", "MATERIAL_INPUT_COLOROVERLAY"},
    {"ColorOverlayAmount", "MATERIAL_INPUT_COLOROVERLAYAMOUNT"},
    {"DepthFog", "MATERIAL_INPUT_DEPTHFOG"},
    {"DepthFogColor", "MATERIAL_INPUT_DEPTHFOGCOLOR"},
    {"GraphicBlackThreshold", "MATERIAL_INPUT_GRAPHICBLACKTHRESHOLD"},
    {"GraphicBlackAlpha", "MATERIAL_INPUT_GRAPHICBLACKALPHA"},
    {"GraphicBlackSoftness", "MATERIAL_INPUT_GRAPHICBLACKSOFTNESS"},
    {"GraphicBlackNear", "MATERIAL_INPUT_GRAPHICBLACKNEAR"},
    {"GraphicBlackFar", "MATERIAL_INPUT_GRAPHICBLACKFAR"},
    {"ParticleFrameTime", "MATERIAL_INPUT_PARTICLEFRAMETIME"},
    {"ParticleFrameRate", "MATERIAL_INPUT_PARTICLEFRAMERATE"},
    {"ParticleFrameIndex", "MATERIAL_INPUT_PARTICLEFRAMEINDEX"},
    {"ParticleLife", "MATERIAL_INPUT_PARTICLELIFE"},
    {"DecalSurfaceNormal", "MATERIAL_INPUT_DECALSURFACENORMAL"},
    {"DecalSurfaceTranslucency", "MATERIAL_INPUT_DECALSURFACETRANSLUCENCY"},
    {"DecalTranslucency", "MATERIAL_INPUT_DECALTRANSLUCENCY"},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {"ObjectVertexNormal", "MATERIAL_INPUT_OBJECTVERTEXNORMAL"},
    {"ViewVertexNormal", "MATERIAL_INPUT_VIEWVERTEXNORMAL"},
    {"WindDirection", "MATERIAL_INPUT_WINDDIRECTION"},
    {"WindSpeed", "MATERIAL_INPUT_WINDSPEED"},
    {"WindIdleStrength", "MATERIAL_INPUT_WINDIDLESTRENGTH"},
    {"WindIdleSpacialFrequency", "MATERIAL_INPUT_WINDIDLESPACIALFREQ"},
    {"WindGustSpeed", "MATERIAL_INPUT_WINDGUSTSPEED"},
    {"WindGustStrength", "MATERIAL_INPUT_WINDGUSTSTRENGTH"},
    {"WindGustSpacialFrequency", "MATERIAL_INPUT_WINDGUSTSPACIALFREQ"},
    {"WindGustIdleStrengthMultiplier", "MATERIAL_INPUT_WINDGUSTIDLESTRENGTHMULT"},
    {"DetailColor", "MATERIAL_INPUT_DETAILCOLOR"},
    {"DetailAlpha", "MATERIAL_INPUT_DETAILALPHA"},
    {"WindGustSeparationExponent", "MATERIAL_INPUT_WINDGUSTSEPARATIONEXPONENT"},
};
constexpr MaterialNamedEntry kTextureProperties[] = {
    {"Toon", "MATERIAL_TEXTUREPROP_TOON"},
    {"ToonEnvmap", "MATERIAL_TEXTUREPROP_TOON_ENVMAP"},
};
static_assert(std::size(kTextureProperties) == kMaterialTexturePropertyCount);

// All layouts are two-dimensional except CubeMap at 14 and VolumeMap at 15. ObjectNormal follows
// them, so the dimension must be read from the row and not judged by comparing numbers.
constexpr MaterialTextureLayoutDesc kTextureLayouts[] = {
    {"PrimaryColor", eMaterialTextureDimension_2D},
    {"Color", eMaterialTextureDimension_2D},
    {"DetailColor", eMaterialTextureDimension_2D},
    {"SharpDetail", eMaterialTextureDimension_2D},
    {"Normal", eMaterialTextureDimension_2D},
    {"Misc", eMaterialTextureDimension_2D},
    {"Vector2D", eMaterialTextureDimension_2D},
    {"NormalDxDy", eMaterialTextureDimension_2D},
    {"LinePatternMap", eMaterialTextureDimension_2D},
    {"LineVisibilityMap", eMaterialTextureDimension_2D},
    {"LineGenerationStyleMap", eMaterialTextureDimension_2D},
    {"PackedDetailMap", eMaterialTextureDimension_2D},
    {"SingleChannelDetailMap", eMaterialTextureDimension_2D},
    {"NormalXY", eMaterialTextureDimension_2D},
    {"CubeMap", eMaterialTextureDimension_Cube},
    {"VolumeMap", eMaterialTextureDimension_Volume},
    {"ObjectNormal", eMaterialTextureDimension_2D},
};
static_assert(std::size(kTextureLayouts) == kMaterialTextureLayoutCount);

constexpr const char* kShaderStages[] = {"Vertex", "Pixel", "Geometry", "Compute"};
static_assert(std::size(kShaderStages) == kMaterialShaderStageCount);

constexpr const char* kChannelValueKinds[] = {"Color", "Normal", "Scalar", "Vector"};
static_assert(std::size(kChannelValueKinds) == kMaterialChannelValueKindCount);

// Rows are component counts 1 to 4 and columns are precisions from lowest to highest, each cell
// being the shader-language type name.
constexpr const char* kChannelValueTypes[4][3] = {
    {"fixed", "half", "float"},
    {"fixed2", "half2", "float2"},
    {"fixed3", "half3", "float3"},
    {"fixed4", "half4", "float4"},
};

} // namespace

// Calls each getter for its side effect and drops the result, so that the descriptions of the
// parameter types exist before anything looks one up.
void MaterialDescriptionTablesInitialize() {
    for (DescriptionGetter getter : kParameterTypes) {
        getter();
    }
}

// The number is not checked, so the caller must keep it from 0 to kMaterialLightModelCount - 1.
// The reference points into constant static storage and stays valid for the whole run, as with the
// other table getters.
const MaterialLightModelDesc& MaterialLightModelGet(int32_t lightModel) {
    return kLightModels[lightModel];
}

// Takes a blend class and not a blend mode; a mode has to pass through
// MaterialBlendClassFromBlendMode first.
const MaterialBlendClassDesc& MaterialBlendClassGet(int32_t blendClass) {
    return kBlendClasses[blendClass];
}

const MaterialDomainDesc& MaterialDomainGet(int32_t domain) {
    return kDomains[domain];
}

// The pass number must be below kMaterialPassCount and not negative; nothing here tests it.
const MaterialPassDesc& MaterialPassGet(int32_t pass) {
    return kPasses[pass];
}

const MaterialTransformOpDesc& MaterialTransformOpGet(int32_t operation) {
    return kTransformOps[operation];
}

int32_t MaterialValueKindGet(int32_t kind) {
    return kValueKindWords[kind];
}

// Unlike the plain table getters this one accepts any number and answers null outside the range,
// so callers with an unknown type must test the result.
MetaClassDescription* MaterialParameterTypeGet(int32_t type) {
    if (type < 0 || type >= kMaterialParameterTypeCount) {
        return nullptr;
    }
    return kParameterTypes[type]();
}

// The inverse of MaterialParameterTypeGet. Descriptions are compared by address, so a type matches
// only through its own description, and a Color is not taken for a Vector4 although both hold four
// components.
int32_t MaterialParameterTypeFind(const MetaClassDescription* description) {
    // Null is answered before the loop, so it cannot match a getter's result.
    if (description == nullptr) {
        return -1;
    }
    for (int32_t i = 0; i < kMaterialParameterTypeCount; ++i) {
        if (kParameterTypes[i]() == description) {
            return i;
        }
    }
    return -1;
}

// The cases are BlendMode values. Those that give AlphaTest or AlphaTestBlend are exactly the
// modes for which BlendModeUsesAlphaTest is true: 2, 3, 4 and 10 to 14. A new alpha-tested mode
// has to be added in both places.
int32_t MaterialBlendClassFromBlendMode(int32_t blendMode) {
    switch (blendMode) {
    case 1:
    case 8:
    case 9:
        return eMaterialBlendClass_AlphaBlend;
    case 2:
    case 10:
        return eMaterialBlendClass_AlphaTestBlend;
    case 3:
    case 4:
    case 11:
    case 12:
    case 13:
    case 14:
        return eMaterialBlendClass_AlphaTest;
    // Takes in Normal and Default, and also Add, Multiply and Inverse Multiply (5 to 7), which
    // blend but have no blend class of their own here. Unknown numbers end here too.
    default:
        return eMaterialBlendClass_Opaque;
    }
}

// Folds quality levels into three classes: 0 stays 0, 4 becomes 2, and everything else, including
// negative or larger numbers, becomes 1.
int32_t MaterialQualityClass(int32_t qualityLevel) {
    if (qualityLevel == 0) {
        return 0;
    }
    return qualityLevel == 4 ? 2 : 1;
}

// Rearranges the 13 values and multiplies nothing, so the result is a parameter record. The values
// must be in the order of kTransformOps: a rotation of 90 in values[12] arrives in mValues[10],
// still in degrees.
void MaterialTransformToMatrix(MaterialTextureTransformRecord& out,
                               const float values[kMaterialTransformOpCount]) {
    for (int i = 0; i < kMaterialTransformOpCount; ++i) {
        out.mValues[kTransformRecordSlot[i]] = values[i];
    }
    // The four positions after the transform values are fixed. Together with the loop this sets
    // positions 0 to 16, so nothing an earlier use left there survives.
    out.mValues[13] = 0.0f;
    out.mValues[14] = 0.0f;
    out.mValues[15] = 1.0f;
    out.mValues[16] = 1.0f;
}

// Both strings are null for a placeholder slot, so code that runs over all slots must test the
// name before using it.
const MaterialNamedEntry& MaterialChannelGet(int32_t slot) {
    return kChannels[slot];
}

// The property must be a valid row number; the row's type tells how to read its four floats.
const MaterialPropertyDesc& MaterialPropertyGet(int32_t property) {
    return kProperties[property];
}

const MaterialNamedEntry& MaterialTexturePropertyGet(int32_t property) {
    return kTextureProperties[property];
}

// ToonShades has no row in kProperties, so its name is available only through this function and a
// loop over the properties does not meet it.
const char* MaterialToonShadesPropertyName() {
    return "ToonShades";
}

// Returns null strings for slots 57 and 58, which callers that list the inputs have to skip.
const MaterialNamedEntry& MaterialInputGet(int32_t slot) {
    return kInputs[slot];
}

const MaterialTextureLayoutDesc& MaterialTextureLayoutGet(int32_t layout) {
    return kTextureLayouts[layout];
}

// Unchecked like the tables above: the stage must be from 0 to 3, in the order vertex, pixel,
// geometry, compute.
const char* MaterialShaderStageName(int32_t stage) {
    return kShaderStages[stage];
}

const char* MaterialChannelValueKindName(int32_t kind) {
    return kChannelValueKinds[kind];
}

// Checks both arguments and returns null when either is out of range, so a caller that pastes the
// name into shader text must test it first.
const char* MaterialChannelValueTypeName(int32_t componentCount, int32_t precision) {
    if (componentCount < 1 || componentCount > 4 || precision < 0 || precision > 2) {
        return nullptr;
    }
    // Component counts start at 1 and rows at 0, hence the subtraction: 3 components at precision
    // 1 read row 2, column 1, which is half3.
    return kChannelValueTypes[componentCount - 1][precision];
}

const char* MaterialChannelStructName() {
    return "K4MaterialChannels";
}
