// The records a mesh resource is made of: levels of detail and their batches, the textures,
// materials, material overrides, bones and local transforms a mesh names, its material
// requirements, texture-coordinate transforms, CPU-skinning data and effect-preload lists.
// Their member lists are the stored layouts of these records inside "d3dmesh" files, written
// and read in that order by the default serialization (each framed by a block).
//
// Invariant: plain values; indices they hold (material, texture, vertex-state) are checked by
// the mesh reader against the arrays they index before a mesh is kept.
// Threads: plain values; descriptions are built once by their getters (any thread).
#pragma once

#include "Containers/Descriptions/ArrayDescriptions.h"
#include "Containers/Templates/DCArray.h"
#include "Core/BitSet.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Sphere.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"
#include "Core/Memory/BinaryBuffer.h"
#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Reflection/BitSetDescriptions.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaFlags.h"
#include "Render/Device/K4Texture.h"

#include <cstdint>

struct K4MeshData;
struct RenderDraw;

// Two texture slots of a batch, each an index into the mesh's textures or -1 for none. Stored
// as (slot, index) pairs of the slots in use, ended by -1.
struct K4MeshTextureIndices {
    static constexpr int kSlotCount = 2;
    int32_t mIndex[kSlotCount] = {-1, -1};

    static void DescribeMeta(MetaClassBuilder<K4MeshTextureIndices>& meta);
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
};

// One draw of a level of detail: an index range over a vertex range, with its textures and
// material.
struct K4MeshBatch {
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    // Bits 0 and 1 select effect features; bit 3 the second primitive kind.
    Flags mBatchUsage;
    uint32_t mMinVertIndex = 0;
    uint32_t mMaxVertIndex = 0;
    uint32_t mBaseIndex = 0;
    uint32_t mStartIndex = 0;
    uint32_t mNumPrimitives = 0;
    uint32_t mNumIndices = 0;
    K4MeshTextureIndices mTextureIndices;
    int32_t mMaterialIndex = -1;
    uint32_t mAdjacencyStartIndex = 0;

    // ORs the batch's effect features into features: 0x10 for a first texture, 0x30 for two;
    // 0x100 while the mesh-batch preference is on; 0x2 (and 0x4) for usage bit 0 (and 1), which
    // give way to 0x8 on a mesh skinned on the processor or by compute when compute passes run.
    // Nothing is cleared but those two bits.
    void GetEffectFeatures(uint32_t& features, const K4MeshData& data) const;
    // Sets draw's index range from the batch (kind 5 with usage bit 3, else 4, one instance);
    // a batch without indices leaves draw as it is.
    void FillDrawRange(RenderDraw& draw) const;

    static void DescribeMeta(MetaClassBuilder<K4MeshBatch>& meta);
};

// One level of detail: batches of every pass but the shadow-map pass, then the shadow batches.
struct K4MeshLOD {
    static constexpr int kBatchSetCount = 2;
    DCArray<K4MeshBatch> mBatches[kBatchSetCount];
    BitSetBase<1> mVertexStreams;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    Flags mFlags;
    uint32_t mVertexStateIndex = 0;
    uint32_t mNumPrimitives = 0;
    uint32_t mNumBatches = 0;
    uint32_t mVertexStart = 0;
    uint32_t mVertexCount = 0;
    uint32_t mTextureAtlasWidth = 0;
    uint32_t mTextureAtlasHeight = 0;
    // Screen size below which this level replaces the finer one.
    float mPixelSize = 0.0f;
    float mDistance = 0.0f;
    DCArray<Symbol> mBones;

    static void DescribeMeta(MetaClassBuilder<K4MeshLOD>& meta);
};

struct K4MeshTexture {
    int32_t mTextureType = -1;
    Handle<K4Texture> mhTexture;
    Symbol mNameSymbol;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    float mMaxObjAreaPerUVArea = 0.0f;
    float mAverageObjAreaPerUVArea = 0.0f;

    static void DescribeMeta(MetaClassBuilder<K4MeshTexture>& meta);
};

struct K4MeshMaterial {
    // Bit 0 of mFlags: the material is one of the mesh's embedded resources.
    static constexpr uint32_t kFlagEmbedded = 0x1;

    Handle<PropertySet> mhMaterial;
    Symbol mBaseMaterialName;
    Symbol mLegacyRenderTextureProperty;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    Flags mFlags;

    static void DescribeMeta(MetaClassBuilder<K4MeshMaterial>& meta);
};

struct K4MeshMaterialOverride {
    Handle<PropertySet> mhOverrideMaterial;
    uint32_t mMaterialIndex = 0;

    static void DescribeMeta(MetaClassBuilder<K4MeshMaterialOverride>& meta);
};

struct K4MeshBoneEntry {
    Symbol mBoneName;
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    int32_t mNumVerts = 0;

    static void DescribeMeta(MetaClassBuilder<K4MeshBoneEntry>& meta);
};

struct K4MeshLocalTransformEntry {
    Transform mTransform;
    int32_t mCameraFacingType = 0;

    static void DescribeMeta(MetaClassBuilder<K4MeshLocalTransformEntry>& meta);
};

struct K4MaterialRequirements {
    BitSetBase<1> mPasses;
    BitSetBase<2> mChannels;
    BitSetBase<3> mInputs;

    static void DescribeMeta(MetaClassBuilder<K4MaterialRequirements>& meta);
};

struct K4MeshTexCoordTransform {
    Vector2 mScale{1.0f, 1.0f};
    Vector2 mOffset{0.0f, 0.0f};

    bool IsIdentity() const { return mScale == Vector2(1.0f, 1.0f) && mOffset == Vector2(0.0f, 0.0f); }

    static void DescribeMeta(MetaClassBuilder<K4MeshTexCoordTransform>& meta);
};

// What skinning on the processor needs: the formats of positions, weights and normals, and the
// packed vertex data. Shared by reference count between copies of a mesh.
struct K4MeshCPUSkinningData {
    int32_t mPositionFormat = 0;
    int32_t mWeightFormat = 0;
    int32_t mNormalFormat = 0;
    BitSetBase<1> mVertexStreams;
    uint32_t mNormalCount = 0;
    uint32_t mWeightOffset = 0;
    uint32_t mVertexSize = 0;
    uint32_t mWeightSize = 0;
    BinaryBuffer mData;
    AtomicRefCount mRefCount;

    static void DescribeMeta(MetaClassBuilder<K4MeshCPUSkinningData>& meta);
};

template <>
struct PtrTraits<K4MeshCPUSkinningData>
    : PtrHookCountedDeleting<K4MeshCPUSkinningData, &K4MeshCPUSkinningData::mRefCount> {};

struct K4MeshEffectPreloadDynamicFeatures {
    BitSetBase<1> mDynamicFeatures;
    int32_t mPriority = 0;

    static void DescribeMeta(MetaClassBuilder<K4MeshEffectPreloadDynamicFeatures>& meta);
};

struct K4MeshEffectPreloadEntry {
    uint32_t mEffectType = 226;
    BitSetBase<3> mStaticEffectFeatures;
    uint64_t mMaterialCRC = 0;
    DCArray<K4MeshEffectPreloadDynamicFeatures> mDynamicEffectFeatures;

    static void DescribeMeta(MetaClassBuilder<K4MeshEffectPreloadEntry>& meta);
};

struct K4MeshEffectPreload {
    int32_t mEffectQuality = -1;
    DCArray<K4MeshEffectPreloadEntry> mEntries;
    uint32_t mTotalEffectCount = 0;

    static void DescribeMeta(MetaClassBuilder<K4MeshEffectPreload>& meta);
};

ENGINE_TYPE_NAME(K4MeshTextureIndices);
ENGINE_TYPE_NAME(K4MeshBatch);
ENGINE_TYPE_NAME(K4MeshLOD);
ENGINE_TYPE_NAME(K4MeshTexture);
ENGINE_TYPE_NAME(K4MeshMaterial);
ENGINE_TYPE_NAME(K4MeshMaterialOverride);
ENGINE_TYPE_NAME(K4MeshBoneEntry);
ENGINE_TYPE_NAME(K4MeshLocalTransformEntry);
ENGINE_TYPE_NAME(K4MaterialRequirements);
ENGINE_TYPE_NAME(K4MeshTexCoordTransform);
ENGINE_TYPE_NAME(K4MeshCPUSkinningData);
ENGINE_TYPE_NAME(K4MeshEffectPreloadDynamicFeatures);
ENGINE_TYPE_NAME(K4MeshEffectPreloadEntry);
ENGINE_TYPE_NAME(K4MeshEffectPreload);
