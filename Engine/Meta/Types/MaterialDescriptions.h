// The rendering enumerations (ambient-occlusion blur, participation and normals; render mask
// test and write; render-texture resolution; material light model, roughness level of detail,
// normal space and channel swizzle), the records a compiled material is made of, the compiled
// material itself and the material data that holds its variants, the packed render-state
// block, and the occlusion mesh with its batches. Their member lists are the stored layouts of
// these records inside material and mesh resources.
//
// Material records mark enumerated codes with member flag 0x40 but carry no value names (their
// text is the number). An occlusion mesh's data is one buffer holding three arrays of
// mVertexCount floats (x, y, z) and then its triangle indices; reading one checks that the
// buffer holds that layout.
//
// Threads: plain values; descriptions are built once by their getters (any thread).
#pragma once

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/SArray.h"
#include "Core/BitSet.h"
#include "Core/Delegate/Callbacks.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Sphere.h"
#include "Core/Memory/BinaryBuffer.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/BitSetDescriptions.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Meta/Types/PlainDataDescriptions.h"

#include <cstdint>

struct EnumHBAOBlurQuality : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eHBAOBlurQualityNone", 0}, {"eHBAOBlurQualityNarrow", 1},    {"eHBAOBlurQualityMedium", 2},
        {"eHBAOBlurQualityWide", 3}, {"eHBAOBlurQualityExtraWide", 4},
    };
};

#define HBAO_PARTICIPATION_TYPE_ROWS(X)                                                                      \
    X(eHBAOParticipationTypeAuto, 0) X(eHBAOParticipationTypeForceOn, 1) X(eHBAOParticipationTypeForceOff, 2)
enum HBAOParticipationType : int32_t { HBAO_PARTICIPATION_TYPE_ROWS(META_ENUMERATOR) };
struct EnumHBAOParticipationType : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {HBAO_PARTICIPATION_TYPE_ROWS(META_ENUM_ROW)};
};

struct EnumHBAOPerPixelNormals : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"eHBAOPerPixelNormalsGBuffer", 0},
                                                        {"eHBAOPerPixelNormalsReconstructed", 1}};
};

#define RENDER_MASK_TEST_ROWS(X)                                                                             \
    X(eRenderMaskTest_None, 1) X(eRenderMaskTest_Set, 2) X(eRenderMaskTest_Clear, 3)
enum RenderMaskTest : int32_t { RENDER_MASK_TEST_ROWS(META_ENUMERATOR) };
struct EnumRenderMaskTest : EnumBase {
    int32_t mVal = eRenderMaskTest_None;
    static constexpr MetaEnumValue kMetaEnumValues[] = {RENDER_MASK_TEST_ROWS(META_ENUM_ROW)};
};

struct EnumRenderMaskWrite : EnumBase {
    int32_t mVal = 1;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eRenderMaskWrite_None", 1}, {"eRenderMaskWrite_Set", 2}, {"eRenderMaskWrite_Clear", 3}};
};

struct EnumRenderTextureResolution : EnumBase {
    int32_t mVal = 1;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eRenderTextureResolution_Small", 1},
        {"eRenderTextureResolution_Medium", 2},
        {"eRenderTextureResolution_Default", 3},
        {"eRenderTextureResolution_Ultra", 4},
    };
};

// The light model of a material. The names are registered in this order (-1, 0, 2, 1, 3 ...);
// model 6 is retired and drawn as model 7.
struct EnumK4MaterialLightModelType : EnumBase {
    enum : int32_t {
        eMaterialLightModel_Default = -1,
        eMaterialLightModel_Unlit = 0,
        eMaterialLightModel_VertexDiffuse = 1,
        eMaterialLightModel_Diffuse = 2,
        eMaterialLightModel_Phong = 3,
        eMaterialLightModel_PhongGloss = 4,
        eMaterialLightModel_Toon = 5,
        eMaterialLightModel_NPR_Depreceated = 6,
        eMaterialLightModel_PBS = 7,
        eMaterialLightModel_Cloth = 8,
        eMaterialLightModel_Hair = 9,
        eMaterialLightModel_Skin = 10,
        eMaterialLightModel_HybridCloth = 11,
        eMaterialLightModel_DiffuseNoDirection = 12,
        eMaterialLightModel_HybridHair = 13,
        eMaterialLightModel_Count = 14,
    };
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eMaterialLightModel_Default", -1},     {"eMaterialLightModel_Unlit", 0},
        {"eMaterialLightModel_Diffuse", 2},      {"eMaterialLightModel_VertexDiffuse", 1},
        {"eMaterialLightModel_Phong", 3},        {"eMaterialLightModel_PhongGloss", 4},
        {"eMaterialLightModel_Toon", 5},         {"eMaterialLightModel_NPR_Depreceated", 6},
        {"eMaterialLightModel_PBS", 7},          {"eMaterialLightModel_Cloth", 8},
        {"eMaterialLightModel_Hair", 9},         {"eMaterialLightModel_Skin", 10},
        {"eMaterialLightModel_HybridCloth", 11}, {"eMaterialLightModel_DiffuseNoDirection", 12},
        {"eMaterialLightModel_HybridHair", 13},
    };
};

struct EnumK4MaterialLODFullyRough : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eMaterialFullyRough_Never", 0},
        {"eMaterialFullyRough_OnLowestQuality", 1},
        {"eMaterialFullyRough_OnLowQuality", 2},
        {"eMaterialFullyRough_Always", 3},
    };
};

struct EnumK4MaterialNormalSpaceType : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {{"eMaterialNormalSpace_Tangent", 0},
                                                        {"eMaterialNormalSpace_World", 1}};
};

struct EnumK4MaterialSwizzleType : EnumBase {
    int32_t mVal = 0;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"eMaterialSwizzle_None", 0}, {"eMaterialSwizzle_X", 1}, {"eMaterialSwizzle_Y", 2},
        {"eMaterialSwizzle_Z", 3},    {"eMaterialSwizzle_W", 4}, {"eMaterialSwizzle_Zero", 5},
        {"eMaterialSwizzle_One", 6},
    };
};

// --- Records of a compiled material. ---
// Offsets, indexes and types start at -1 (none) in a new record.

struct K4MaterialParameter {
    Symbol mName;
    int32_t mPropertyType = -1;
    int32_t mValueType = -1;
    uint32_t mFlags = 0;
    int32_t mScalarOffset = -1;
    int32_t mPreShaderScalarOffset = -1;
    int32_t mNestedMaterialIndex = -1;

    static void DescribeMeta(MetaClassBuilder<K4MaterialParameter>& meta);
};

struct K4MaterialTextureParam {
    int32_t mParamType = -1;
    int32_t mValueType = -1;
    uint32_t mFlags = 0;
    int32_t mScalarOffset = -1;

    static void DescribeMeta(MetaClassBuilder<K4MaterialTextureParam>& meta);
};

struct K4MaterialTransform2D {
    Symbol mParameterPrefix;
    uint32_t mFlags = 0;
    int32_t mScalarOffset0 = -1;
    int32_t mScalarOffset1 = -1;
    int32_t mPreShaderScalarOffset0 = -1;
    int32_t mPreShaderScalarOffset1 = -1;
    int32_t mNestedMaterialIndex = -1;

    static void DescribeMeta(MetaClassBuilder<K4MaterialTransform2D>& meta);
};

struct K4MaterialPreShader {
    int32_t mValueType = -1;
    uint32_t mFlags = 0;
    int32_t mPreShaderOffset = -1;
    int32_t mScalarParameterOffset = -1;

    static void DescribeMeta(MetaClassBuilder<K4MaterialPreShader>& meta);
};

struct K4MaterialPassData {
    int32_t mPassType = 0;
    int32_t mBlendMode = 0;
    uint64_t mMaterialCrc = 0;

    static void DescribeMeta(MetaClassBuilder<K4MaterialPassData>& meta);
};

struct K4MaterialStaticParameter {
    Symbol mName;
    int32_t mNestedMaterialIndex = -1;

    static void DescribeMeta(MetaClassBuilder<K4MaterialStaticParameter>& meta);
};

struct K4MaterialRuntimeProperty {
    Symbol mName;
    Symbol mRuntimeName;

    static void DescribeMeta(MetaClassBuilder<K4MaterialRuntimeProperty>& meta);
};

// A nested material's property set; copies take a reference on the handle.
struct K4MaterialNestedMaterial {
    Handle<PropertySet> mhMaterial;

    static void DescribeMeta(MetaClassBuilder<K4MaterialNestedMaterial>& meta);
};

// The source channel of each output channel, stored as four members "mSwizzle[0]" ... "[3]".
struct K4MaterialSwizzleParams {
    static constexpr int kChannelCount = 4;
    EnumK4MaterialSwizzleType mSwizzle[kChannelCount];

    static void DescribeMeta(MetaClassBuilder<K4MaterialSwizzleParams>& meta);
};

// One compiled form of a material, for one quality class and variant: its parameter, texture,
// transform, nested-material, preshader, static-parameter, texture-parameter and pass tables,
// the bit sets of what it uses, the preshader programs, and the sizes of its constant buffers.
//
// Besides the reflected members it keeps two lookup tables (not reflected, not stored): the
// parameter index for each material property type 0-30 and the texture index for each texture
// property type 0-1, -1 where none; the material data's serialization rebuilds them.
//
// Copies are deep: each copy owns its arrays, its nested-material handles (references taken)
// and its own preshader buffer (a new 16-byte aligned block). Destruction frees the preshader
// buffer first, then the arrays from mPasses back to mParameters.
struct K4MaterialCompiledData {
    static constexpr int kParameterPropertyTypes = 31;
    static constexpr int kTexturePropertyTypes = 2;
    static constexpr int kBufferCount = 2;

    K4MaterialCompiledData();
    K4MaterialCompiledData(const K4MaterialCompiledData& other);
    K4MaterialCompiledData(K4MaterialCompiledData&& other) noexcept = default;
    K4MaterialCompiledData& operator=(const K4MaterialCompiledData& other);
    K4MaterialCompiledData& operator=(K4MaterialCompiledData&& other) noexcept = default;
    ~K4MaterialCompiledData() = default;

    DCArray<K4MaterialParameter> mParameters;
    DCArray<K4MaterialTexture> mTextures;
    DCArray<K4MaterialTransform2D> mTransforms;
    DCArray<K4MaterialNestedMaterial> mNestedMaterials;
    DCArray<K4MaterialPreShader> mPreShaders;
    DCArray<K4MaterialStaticParameter> mStaticParameters;
    DCArray<K4MaterialTextureParam> mTextureParams;
    DCArray<K4MaterialPassData> mPasses;
    // The material quality class (0-2) this variant draws at; an enumerated code without names.
    int32_t mMaterialQuality = 3;
    BitSetBase<1> mMaterialBlendModes;
    BitSetBase<1> mMaterialPasses;
    BitSetBase<2> mMaterialChannels;
    BitSetBase<3> mShaderInputs;
    BitSetBase<1> mSceneTextures;
    BitSetBase<1> mOptionalPropertyTypes;
    BinaryBuffer mPreShaderBuffer;
    // Bit 0x4: the variant bit.
    Flags mFlags;
    int32_t mParameterIndexByType[kParameterPropertyTypes];
    int32_t mTextureIndexByType[kTexturePropertyTypes];
    uint32_t mParameterBufferScalarSize[kBufferCount] = {};
    uint32_t mPreShaderParameterBufferScalarSize = 0;

    static void DescribeMeta(MetaClassBuilder<K4MaterialCompiledData>& meta);
};

// The compiled form of a material, held by its property set under "__K4MaterialData__": its
// names, its domain, the renaming of its runtime properties, and one compiled variant per
// quality class and variant bit; and, never stored, what the render code fills at run time: the
// set that holds the value (told by operation 79), the runtime-property set, the light model,
// normal space, LOD roughness, blend mode and double-sidedness read from that set, and the
// callbacks of materials that nest this one. The operations over these live with the mesh code.
//
// Copies take the stored members, the runtime values and a further lock on the runtime-property
// set; they start without an owner set (told again when stored) and without dependent callbacks
// (the delegates have one owner).
//
// Lifetime: destruction removes this material's key callbacks from its owner set and from the
// loaded sets of its nested materials (and its callbacks from their dependent callbacks), and
// gives back its lock on the runtime-property set, which becomes purgeable: the cache reclaims
// its record once nothing else holds it. Main thread.
class K4MaterialInstance;

struct K4MaterialData {
    static constexpr uint32_t kFlagDoubleSidedNormals = 0x2;
    static constexpr uint32_t kFlagNoRuntimeProperties = 0x4;
    static constexpr uint32_t kRuntimeFlagPrepared = 0x1;

    K4MaterialData() = default;
    K4MaterialData(const K4MaterialData& other);
    K4MaterialData& operator=(const K4MaterialData& other);
    ~K4MaterialData();

    // The set holding this value, or null. Not counted: the value lives in that set's key.
    Ptr<PropertySet> mpOwnerProperties;
    HandleLock<PropertySet> mhRuntimeProperties;
    Symbol mMaterialName;
    Symbol mRuntimePropertiesName;
    Symbol mLegacyRenderTextureProperty;
    // When not empty, a key of the runtime-property set that receives blend mode -1.
    Symbol mLegacyBlendModeRuntimeProperty;
    // The material domain (0 mesh, 1 particle, 2 decal, 3 post, 4 export); -1 none.
    int32_t mDomain = -1;
    // Read from the owner set: "Material - Light Model" (-1 absent), "Material - Normal Space",
    // "Material - LOD Fully Rough" and "Material - Blend Mode" (-1 until read, -1 read as 0).
    int32_t mLightModel = -1;
    int32_t mNormalSpace = 0;
    int32_t mLODFullyRough = 0;
    int32_t mBlendMode = -1;
    // Sorted by the hash of mName, ascending.
    DCArray<K4MaterialRuntimeProperty> mRuntimeProperties;
    // Bit 0x2: double-sided normals; bit 0x4: no runtime-property lookups.
    Flags mFlags;
    // Never stored: bit 0x1, runtime properties prepared.
    Flags mRuntimeFlags;
    int32_t mVersion = 0;
    DCArray<K4MaterialCompiledData> mCompiledData2;
    // Callbacks materials nesting this one registered.
    Callbacks mDependentCallbacks;
    // The material instances bound to this data (a doubly linked list through the instances;
    // never copied). Destruction and assignment detach them through spDetachInstances, which
    // the instances install when the first one binds.
    K4MaterialInstance* mpFirstInstance = nullptr;
    K4MaterialInstance* mpLastInstance = nullptr;
    int32_t mInstanceCount = 0;
    static inline void (*spDetachInstances)(K4MaterialData& data) = nullptr;

    static void DescribeMeta(MetaClassBuilder<K4MaterialData>& meta);

private:
    void CopyFrom(const K4MaterialData& other);
};

// --- Render state. ---

// A packed render state of three words; their bits belong to the graphics device layer.
// A block made in code starts all zero (masks and merges rely on that); one made through its
// description (New, Construct: a record read from data, a reflected container's new element)
// starts as the device layer's default state, which the render type registration installs at
// start-up before any resource is read. Until then the described default is all zero too.
struct K4RenderStateBlock {
    SArray<uint32_t, 3> mData{};

    // The block New and Construct of the description copy. Written at each engine start on the
    // main thread, before the job threads exist; read-only afterwards.
    static K4RenderStateBlock sDescribedDefault;
    static void SetDescribedDefault(const K4RenderStateBlock& block) { sDescribedDefault = block; }

    static void DescribeMeta(MetaClassBuilder<K4RenderStateBlock>& meta);
};

// --- Occlusion meshes (used to cull hidden objects). ---

struct K4OcclusionMeshBatch {
    Flags mFlags;
    uint32_t mStartIndex = 0;
    uint32_t mNumTriangles = 0;

    static void DescribeMeta(MetaClassBuilder<K4OcclusionMeshBatch>& meta);
};

struct K4OcclusionMeshData {
    static constexpr int kAxisCount = 3;

    BinaryBuffer mData;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    DCArray<K4OcclusionMeshBatch> mBatches;
    uint32_t mVertexCount = 0;

    // Whether mData holds the layout: mVertexCount floats of x, then of y, then of z, then the
    // triangle indices as 32-bit values, three per triangle (whole triangles only).
    bool IsLayoutValid() const;
    // The positions along axis 0 (x), 1 (y) or 2 (z): mVertexCount floats. Null when axis is
    // out of range or the layout is not valid. Computed from mData on each call, so a copy's
    // views are its own.
    const float* GetPositions(int axis) const;
    // The triangle indices after the positions (GetIndexCount of them), or null when the
    // layout is not valid.
    const uint32_t* GetIndices() const;
    // The number of triangle indices (a multiple of three); 0 when the layout is not valid.
    uint64_t GetIndexCount() const;

    static void DescribeMeta(MetaClassBuilder<K4OcclusionMeshData>& meta);
};

ENGINE_TYPE_NAME(EnumHBAOBlurQuality);
ENGINE_TYPE_NAME(EnumHBAOParticipationType);
ENGINE_TYPE_NAME(EnumHBAOPerPixelNormals);
ENGINE_TYPE_NAME(EnumRenderMaskTest);
ENGINE_TYPE_NAME(EnumRenderMaskWrite);
ENGINE_TYPE_NAME(EnumRenderTextureResolution);
ENGINE_TYPE_NAME(EnumK4MaterialLightModelType);
ENGINE_TYPE_NAME(EnumK4MaterialLODFullyRough);
ENGINE_TYPE_NAME(EnumK4MaterialNormalSpaceType);
ENGINE_TYPE_NAME(EnumK4MaterialSwizzleType);
ENGINE_TYPE_NAME(K4MaterialParameter);
ENGINE_TYPE_NAME(K4MaterialTextureParam);
ENGINE_TYPE_NAME(K4MaterialTransform2D);
ENGINE_TYPE_NAME(K4MaterialPreShader);
ENGINE_TYPE_NAME(K4MaterialPassData);
ENGINE_TYPE_NAME(K4MaterialStaticParameter);
ENGINE_TYPE_NAME(K4MaterialRuntimeProperty);
ENGINE_TYPE_NAME(K4MaterialNestedMaterial);
ENGINE_TYPE_NAME(K4MaterialSwizzleParams);
ENGINE_TYPE_NAME(K4MaterialCompiledData);
ENGINE_TYPE_NAME(K4MaterialData);
ENGINE_TYPE_NAME(K4RenderStateBlock);
ENGINE_TYPE_NAME(K4OcclusionMeshBatch);
ENGINE_TYPE_NAME(K4OcclusionMeshData);

namespace MaterialDescriptions {

// MetaOperation_Serialize of K4OcclusionMeshData (MetaStream): the default member walk; its
// result when that did not succeed. After a read that succeeded, MetaOpResult_Error when mData
// does not hold the position arrays and whole triangles (the mesh is not usable); otherwise the
// walk's result.
int32_t OcclusionMeshSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);

} // namespace MaterialDescriptions

// Builds the descriptions of this family that start-up registration needs (the compiled
// material records and the occlusion batch are built on first use, as member types, and the
// light-model enumeration also by the material code).
void RegisterMaterialTypes();
