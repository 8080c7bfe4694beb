// The small vocabularies every material is described with: light models (name, shader define,
// the dynamic effect features the model rules out), blend classes, domains, the passes a
// material is drawn in with the effect type that draws each, the reflected types of material
// parameters, the word counts of parameter value kinds, the texture-coordinate transform
// operations, and quality classes; plus the named lists of the authoring vocabulary (channels,
// material properties and inputs, texture layouts, shader stages), whose numbering compiled
// material data refers to.
//
// Feature masks: bit i stands for dynamic effect feature 54 + i (the EffectDynamicFeatureKey
// form). The dynamic features a material rules out are the mask of its blend class ORed with
// that of its light model (light model -1 rules out nothing).
//
// Invariant: the tables are constant data with fixed numbering (compiled materials store the
// indices); slots of the descriptive lists without an entry have null names and are never
// used. Accessors that take an index do not check it unless they say so.
//
// Threads: read-only, any thread. MaterialDescriptionTablesInitialize only makes sure the
// reflected parameter types exist (their getters may run on any thread anyway).
#pragma once

#include "Render/Effects/EffectTypes.h"

#include <cstdint>

class MetaClassDescription;

constexpr int32_t kMaterialLightModelCount = 14;
constexpr int32_t kMaterialBlendClassCount = 4;
constexpr int32_t kMaterialDomainCount = 5;
constexpr int32_t kMaterialPassCount = 21;
constexpr int32_t kMaterialParameterTypeCount = 7;
constexpr int32_t kMaterialValueKindCount = 5;
constexpr int32_t kMaterialTransformOpCount = 13;
constexpr int32_t kMaterialQualityClassCount = 3;
constexpr int32_t kMaterialChannelSlotCount = 47;
constexpr int32_t kMaterialPropertyCount = 31;
constexpr int32_t kMaterialTexturePropertyCount = 2;
constexpr int32_t kMaterialInputSlotCount = 72;
constexpr int32_t kMaterialTextureLayoutCount = 17;
constexpr int32_t kMaterialShaderStageCount = 4;
constexpr int32_t kMaterialChannelValueKindCount = 4;

enum MaterialBlendClass : int32_t {
    eMaterialBlendClass_Opaque = 0,
    eMaterialBlendClass_AlphaTest = 1,
    eMaterialBlendClass_AlphaBlend = 2,
    eMaterialBlendClass_AlphaTestBlend = 3,
};

enum MaterialDomain : int32_t {
    eMaterialDomain_Mesh = 0,
    eMaterialDomain_Particle = 1,
    eMaterialDomain_Decal = 2,
    eMaterialDomain_Post = 3,
    eMaterialDomain_ExportMeshShader = 4,
};

enum MaterialParameterType : int32_t {
    eMaterialParameterType_None = -1,
    eMaterialParameterType_Bool = 0,
    eMaterialParameterType_Float = 1,
    eMaterialParameterType_Vector2 = 2,
    eMaterialParameterType_Vector3 = 3,
    eMaterialParameterType_Vector4 = 4,
    eMaterialParameterType_Color = 5,
    eMaterialParameterType_Texture = 6,
};

enum MaterialTextureDimension : int32_t {
    eMaterialTextureDimension_2D = 0,
    eMaterialTextureDimension_Volume = 1,
    eMaterialTextureDimension_Cube = 2,
};

struct MaterialLightModelDesc {
    const char* mpName;
    const char* mpDefine;
    uint32_t mExcludedFeatures;
};

struct MaterialBlendClassDesc {
    const char* mpName;
    uint32_t mExcludedFeatures;
};

struct MaterialDomainDesc {
    const char* mpName;
};

struct MaterialPassDesc {
    const char* mpName;
    EffectType mEffectType;
    MaterialDomain mDomain;
};

struct MaterialTransformOpDesc {
    const char* mpName;
    // Appended with a blank to a texture property's name, names the property holding the value.
    const char* mpDisplayName;
    float mDefault;
};

// An entry of a descriptive list: its name and the define a shader uses for it (null names for
// an empty slot).
struct MaterialNamedEntry {
    const char* mpName;
    const char* mpDefine;
};

struct MaterialPropertyDesc {
    const char* mpName;
    const char* mpDefine;
    MaterialParameterType mType;
    float mDefault[4];
};

struct MaterialTextureLayoutDesc {
    const char* mpName;
    MaterialTextureDimension mDimension;
};

// The input of the texture-matrix builder: the 13 transform values reordered (move, scale,
// scale origin, shear, shear origin, rotate, rotate origin), then 0, 0, 1, 1.
struct MaterialTextureTransformRecord {
    static constexpr int kValueCount = 17;
    float mValues[kValueCount];
};

// Makes sure the reflected parameter types exist; called once at the end of graphics start-up.
void MaterialDescriptionTablesInitialize();

// By light-model value 0-13.
const MaterialLightModelDesc& MaterialLightModelGet(int32_t lightModel);
const MaterialBlendClassDesc& MaterialBlendClassGet(int32_t blendClass);
const MaterialDomainDesc& MaterialDomainGet(int32_t domain);
const MaterialPassDesc& MaterialPassGet(int32_t pass);
const MaterialTransformOpDesc& MaterialTransformOpGet(int32_t operation);
// The number of 32-bit words a parameter value of this kind takes (cleared as that many zeroes).
int32_t MaterialValueKindGet(int32_t kind);
// The reflected type of a parameter type; null for an index outside 0-6.
MetaClassDescription* MaterialParameterTypeGet(int32_t type);
// The parameter-type index of a reflected type; -1 when it is none of the seven.
int32_t MaterialParameterTypeFind(const MetaClassDescription* description);

// Blend-mode number of a render state (0-14; 0 no blending) -> blend class: 1, 8, 9 AlphaBlend;
// 2, 10 AlphaTestBlend; 3, 4, 11-14 AlphaTest; every other number Opaque.
int32_t MaterialBlendClassFromBlendMode(int32_t blendMode);
// Render quality level (0 highest to 4 lowest) -> material quality class: 0 -> 0, 4 -> 2, else 1.
int32_t MaterialQualityClass(int32_t qualityLevel);
// Reorders a texture's 13 transform values into the texture-matrix builder's record.
void MaterialTransformToMatrix(MaterialTextureTransformRecord& out,
                               const float values[kMaterialTransformOpCount]);

// --- The descriptive lists. ---
const MaterialNamedEntry& MaterialChannelGet(int32_t slot);
const MaterialPropertyDesc& MaterialPropertyGet(int32_t property);
// Texture properties 0-1 ("Toon", "ToonEnvmap"), numbered 31 and 32 when counted after the
// material properties.
const MaterialNamedEntry& MaterialTexturePropertyGet(int32_t property);
// The integer property "ToonShades".
const char* MaterialToonShadesPropertyName();
const MaterialNamedEntry& MaterialInputGet(int32_t slot);
const MaterialTextureLayoutDesc& MaterialTextureLayoutGet(int32_t layout);
const char* MaterialShaderStageName(int32_t stage);
const char* MaterialChannelValueKindName(int32_t kind);
// By component count 1-4 and precision 0 fixed, 1 half, 2 float ("half3" ...); null outside.
const char* MaterialChannelValueTypeName(int32_t componentCount, int32_t precision);
// The name of the channel structure in shaders.
const char* MaterialChannelStructName();
