/*
 * Describes the mesh records to the reflection system and turns a batch into effect-feature bits
 * and a draw range. Each DescribeMeta appends members to the builder it is given, and the order of
 * those calls is the stored order, so moving or inserting one changes the file layout. Batches
 * nest in levels of detail and bring their texture slots along, which are the one record here with
 * a hand-written stream format. When drawing, GetEffectFeatures adds to a mask the caller has
 * started and FillDrawRange fills the caller's draw; both only read the batch.
 */
#include "Render/Mesh/K4MeshRecords.h"

#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderDraw.h"
#include "Render/Frame/RenderPreferenceValues.h"
#include "Render/Mesh/D3DMesh.h"

namespace {

// One description record per batch set. They sit at namespace scope because
// K4MeshLOD::DescribeMeta hands them to the builder by reference, and static storage keeps them
// alive after it returns.
MetaMemberDescription gBatchSetRecords[K4MeshLOD::kBatchSetCount];
// Indexed together with gBatchSetRecords. If kBatchSetCount grows, add a name here too, since an
// array entry without an initializer is a null pointer.
constexpr const char* kBatchSetNames[K4MeshLOD::kBatchSetCount] = {"mBatches[0]", "mBatches[1]"};

} // namespace

// No members are listed: the slots reach a stream only through MetaSerialize, so a change to
// mIndex has to be made there.
void K4MeshTextureIndices::DescribeMeta(MetaClassBuilder<K4MeshTextureIndices>& meta) {
    meta.DefaultObjectFunctions().Operation<MetaOperation_Serialize, &K4MeshTextureIndices::MetaSerialize>();
}

// Both pointers arrive untyped: object must be a K4MeshTextureIndices and userData the MetaStream
// to use. One function serves both directions, so the write and read branches must keep the same
// pair order.
int32_t K4MeshTextureIndices::MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                            void* userData) {
    auto* self = static_cast<K4MeshTextureIndices*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    if (stream.GetMode() == MetaStream::eMetaStream_Write) {
        // Empty slots are skipped. For example, {7, -1} is written as 0, 7, -1 (twelve bytes) and
        // {-1, -1} as the lone end marker (four bytes).
        for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
            if (self->mIndex[slot] >= 0) {
                stream.SerializeUInt(&slot);
                stream.SerializeInt(&self->mIndex[slot]);
            }
        }
        int32_t end = -1;
        stream.SerializeInt(&end);
        return MetaOpResult_Succeed;
    }
    // Modes other than read and write fail before the object is touched.
    if (stream.GetMode() != MetaStream::eMetaStream_Read) {
        return MetaOpResult_Error;
    }
    // Every pair takes eight bytes, so a file cannot keep the loop going past its end.
    int32_t key = -1;
    // The stream call returns the bytes it handled, so anything but 4 is a short read. Even an
    // empty list needs its end marker.
    if (stream.SerializeInt(&key) != 4) {
        return MetaOpResult_Error;
    }
    // Any negative key ends the list, not just -1. A repeated slot takes its last value, and a
    // slot without a pair keeps what the object held before, which is -1 in a new one.
    while (key >= 0) {
        int32_t value = -1;
        if (stream.SerializeInt(&value) != 4) {
            return MetaOpResult_Error;
        }
        // The value was already read, so a pair for an unknown slot, say (5, 9), is dropped while
        // the stream stays lined up on the next key.
        if (key < kSlotCount) {
            self->mIndex[key] = value;
        }
        if (stream.SerializeInt(&key) != 4) {
            return MetaOpResult_Error;
        }
    }
    return MetaOpResult_Succeed;
}

// mTextureIndices goes through its own MetaSerialize, so the stored size of a batch varies with
// the number of texture slots in use.
void K4MeshBatch::DescribeMeta(MetaClassBuilder<K4MeshBatch>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MeshBatch::mBoundingBox>("mBoundingBox")
        .Member<&K4MeshBatch::mBoundingSphere>("mBoundingSphere")
        .Member<&K4MeshBatch::mBatchUsage>("mBatchUsage")
        .Member<&K4MeshBatch::mMinVertIndex>("mMinVertIndex")
        .Member<&K4MeshBatch::mMaxVertIndex>("mMaxVertIndex")
        .Member<&K4MeshBatch::mBaseIndex>("mBaseIndex")
        .Member<&K4MeshBatch::mStartIndex>("mStartIndex")
        .Member<&K4MeshBatch::mNumPrimitives>("mNumPrimitives")
        .Member<&K4MeshBatch::mNumIndices>("mNumIndices")
        .Member<&K4MeshBatch::mTextureIndices>("mTextureIndices")
        .Member<&K4MeshBatch::mMaterialIndex>("mMaterialIndex")
        .Member<&K4MeshBatch::mAdjacencyStartIndex>("mAdjacencyStartIndex");
}

void K4MeshLOD::DescribeMeta(MetaClassBuilder<K4MeshLOD>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &Meta::DefaultSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &Meta::DefaultSerializeSecondPass>();
    // A member pointer cannot name one element of an array, so each set is registered by byte
    // offset: set 0 at mBatches itself, set 1 one DCArray further on. The loop runs before the
    // chain below, which puts both sets ahead of mVertexStreams.
    for (int i = 0; i < kBatchSetCount; ++i) {
        const auto offset = MetaDetail::MemberOffset<K4MeshLOD, &K4MeshLOD::mBatches>() +
                            static_cast<int64_t>(sizeof(DCArray<K4MeshBatch>)) * i;
        meta.MemberAt<DCArray<K4MeshBatch>>(gBatchSetRecords[i], kBatchSetNames[i], offset);
    }
    meta.Member<&K4MeshLOD::mVertexStreams>("mVertexStreams")
        .Member<&K4MeshLOD::mBoundingBox>("mBoundingBox")
        .Member<&K4MeshLOD::mBoundingSphere>("mBoundingSphere")
        .Member<&K4MeshLOD::mFlags>("mFlags")
        .Member<&K4MeshLOD::mVertexStateIndex>("mVertexStateIndex")
        .Member<&K4MeshLOD::mNumPrimitives>("mNumPrimitives")
        .Member<&K4MeshLOD::mNumBatches>("mNumBatches")
        .Member<&K4MeshLOD::mVertexStart>("mVertexStart")
        .Member<&K4MeshLOD::mVertexCount>("mVertexCount")
        .Member<&K4MeshLOD::mTextureAtlasWidth>("mTextureAtlasWidth")
        .Member<&K4MeshLOD::mTextureAtlasHeight>("mTextureAtlasHeight")
        .Member<&K4MeshLOD::mPixelSize>("mPixelSize")
        .Member<&K4MeshLOD::mDistance>("mDistance")
        .Member<&K4MeshLOD::mBones>("mBones");
}

// mTextureType is a plain int32_t; the flag is what marks its values as an enumeration.
void K4MeshTexture::DescribeMeta(MetaClassBuilder<K4MeshTexture>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MeshTexture::mTextureType>("mTextureType", MetaMemberFlag_EnumValues)
        .Member<&K4MeshTexture::mhTexture>("mhTexture")
        .Member<&K4MeshTexture::mNameSymbol>("mNameSymbol")
        .Member<&K4MeshTexture::mBoundingBox>("mBoundingBox")
        .Member<&K4MeshTexture::mBoundingSphere>("mBoundingSphere")
        .Member<&K4MeshTexture::mMaxObjAreaPerUVArea>("mMaxObjAreaPerUVArea")
        .Member<&K4MeshTexture::mAverageObjAreaPerUVArea>("mAverageObjAreaPerUVArea");
}

void K4MeshMaterial::DescribeMeta(MetaClassBuilder<K4MeshMaterial>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &Meta::DefaultSerialize>()
        .Member<&K4MeshMaterial::mhMaterial>("mhMaterial")
        .Member<&K4MeshMaterial::mBaseMaterialName>("mBaseMaterialName")
        .Member<&K4MeshMaterial::mLegacyRenderTextureProperty>("mLegacyRenderTextureProperty")
        .Member<&K4MeshMaterial::mBoundingBox>("mBoundingBox")
        .Member<&K4MeshMaterial::mBoundingSphere>("mBoundingSphere")
        .Member<&K4MeshMaterial::mFlags>("mFlags");
}

// mMaterialIndex is unsigned and has no value for none: a default record refers to material 0,
// unlike a batch, whose default is -1.
void K4MeshMaterialOverride::DescribeMeta(MetaClassBuilder<K4MeshMaterialOverride>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MeshMaterialOverride::mhOverrideMaterial>("mhOverrideMaterial")
        .Member<&K4MeshMaterialOverride::mMaterialIndex>("mMaterialIndex");
}

void K4MeshBoneEntry::DescribeMeta(MetaClassBuilder<K4MeshBoneEntry>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MeshBoneEntry::mBoneName>("mBoneName")
        .Member<&K4MeshBoneEntry::mBoundingBox>("mBoundingBox")
        .Member<&K4MeshBoneEntry::mBoundingSphere>("mBoundingSphere")
        .Member<&K4MeshBoneEntry::mNumVerts>("mNumVerts");
}

void K4MeshLocalTransformEntry::DescribeMeta(MetaClassBuilder<K4MeshLocalTransformEntry>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MeshLocalTransformEntry::mTransform>("mTransform")
        .Member<&K4MeshLocalTransformEntry::mCameraFacingType>("mCameraFacingType",
                                                               MetaMemberFlag_EnumValues);
}

void K4MaterialRequirements::DescribeMeta(MetaClassBuilder<K4MaterialRequirements>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MaterialRequirements::mPasses>("mPasses")
        .Member<&K4MaterialRequirements::mChannels>("mChannels")
        .Member<&K4MaterialRequirements::mInputs>("mInputs");
}

// A default record has scale (1, 1) and offset (0, 0), which IsIdentity matches by exact
// comparison.
void K4MeshTexCoordTransform::DescribeMeta(MetaClassBuilder<K4MeshTexCoordTransform>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MeshTexCoordTransform::mScale>("mScale")
        .Member<&K4MeshTexCoordTransform::mOffset>("mOffset");
}

// The sizes and offset locate data inside mData: vertex n starts at n * mVertexSize and its
// weights at mWeightOffset + n * mWeightSize. With a vertex size of 12, vertex 10 starts at byte
// 120. mRefCount is left out because it counts owners in memory.
void K4MeshCPUSkinningData::DescribeMeta(MetaClassBuilder<K4MeshCPUSkinningData>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MeshCPUSkinningData::mPositionFormat>("mPositionFormat", MetaMemberFlag_EnumValues)
        .Member<&K4MeshCPUSkinningData::mWeightFormat>("mWeightFormat", MetaMemberFlag_EnumValues)
        .Member<&K4MeshCPUSkinningData::mNormalFormat>("mNormalFormat", MetaMemberFlag_EnumValues)
        .Member<&K4MeshCPUSkinningData::mVertexStreams>("mVertexStreams")
        .Member<&K4MeshCPUSkinningData::mNormalCount>("mNormalCount")
        .Member<&K4MeshCPUSkinningData::mWeightOffset>("mWeightOffset")
        .Member<&K4MeshCPUSkinningData::mVertexSize>("mVertexSize")
        .Member<&K4MeshCPUSkinningData::mWeightSize>("mWeightSize")
        .Member<&K4MeshCPUSkinningData::mData>("mData");
}

void K4MeshEffectPreloadDynamicFeatures::DescribeMeta(
    MetaClassBuilder<K4MeshEffectPreloadDynamicFeatures>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MeshEffectPreloadDynamicFeatures::mDynamicFeatures>("mDynamicFeatures")
        .Member<&K4MeshEffectPreloadDynamicFeatures::mPriority>("mPriority");
}

void K4MeshEffectPreloadEntry::DescribeMeta(MetaClassBuilder<K4MeshEffectPreloadEntry>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MeshEffectPreloadEntry::mEffectType>("mEffectType")
        .Member<&K4MeshEffectPreloadEntry::mStaticEffectFeatures>("mStaticEffectFeatures")
        .Member<&K4MeshEffectPreloadEntry::mMaterialCRC>("mMaterialCRC")
        .Member<&K4MeshEffectPreloadEntry::mDynamicEffectFeatures>("mDynamicEffectFeatures");
}

// mTotalEffectCount is stored as its own value; nothing here derives it from mEntries, so code
// that edits the entries must keep it in step.
void K4MeshEffectPreload::DescribeMeta(MetaClassBuilder<K4MeshEffectPreload>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MeshEffectPreload::mEffectQuality>("mEffectQuality")
        .Member<&K4MeshEffectPreload::mEntries>("mEntries")
        .Member<&K4MeshEffectPreload::mTotalEffectCount>("mTotalEffectCount");
}

void K4MeshBatch::GetEffectFeatures(uint32_t& features, const K4MeshData& data) const {
    // The second slot counts only when the first is filled: {-1, 4} adds no texture bit.
    if (mTextureIndices.mIndex[0] >= 0) {
        features |= 0x10;
        if (mTextureIndices.mIndex[1] >= 0) {
            features |= 0x20;
        }
    }
    if (RenderPreferenceValues::UseMeshBatchFeature()) {
        features |= 0x100;
    }
    // Usage bit 1 has no effect without bit 0, and neither has the skinning test below.
    if ((mBatchUsage.mFlags & 0x1) != 0) {
        features |= 0x2;
        if ((mBatchUsage.mFlags & 0x2) != 0) {
            features |= 0x4;
        }
        if ((data.mFlags.mFlags & (K4MeshData::kFlagCPUSkinning | K4MeshData::kFlagComputeSkinning)) != 0 &&
            RenderConfig::UseComputePasses()) {
            // Clears 0x2 and 0x4 even if the caller had set them. With one texture and usage 0x3
            // the mask goes from 0x10 to 0x16 and ends as 0x18.
            features = (features | 0x8) & ~uint32_t{0x6};
        }
    }
}

void K4MeshBatch::FillDrawRange(RenderDraw& draw) const {
    // The draw keeps its earlier contents here, so a caller reusing one must not take it for this
    // batch's range.
    if (mNumIndices == 0) {
        return;
    }
    draw.mPrimitiveType = (mBatchUsage.mFlags & 0x8) != 0 ? 5 : 4;
    draw.mLowestIndex = mMinVertIndex;
    draw.mHighestIndex = mMaxVertIndex;
    // mBaseIndex supplies the base vertex, while the position in the index buffer comes from
    // mStartIndex. The count is in indices, not primitives.
    draw.mBaseVertex = static_cast<int32_t>(mBaseIndex);
    draw.mFirst = mStartIndex;
    draw.mCount = mNumIndices;
    draw.mInstanceCount = 1;
}
