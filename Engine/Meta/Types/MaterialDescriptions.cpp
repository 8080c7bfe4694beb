/*
 * Describes the material and occlusion-mesh types to the reflection system and implements their
 * copying, teardown and layout checks. K4MaterialData owns a list of compiled variants, and each
 * variant owns its parameter tables and a pre-shader buffer. Copying a material transfers its data
 * but not its ties to instances, owner set and dependent callbacks; its destructor undoes those
 * ties before the data goes. Occlusion meshes keep positions and indices in one binary block, and
 * a single layout check guards the accessors as well as reading from a stream.
 */
#include "Meta/Types/MaterialDescriptions.h"

#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <cstddef>
#include <cstring>
#include <iterator>

namespace {

// The brackets are part of the member names, one name per element of mSwizzle.
constexpr const char* kSwizzleNames[] = {"mSwizzle[0]", "mSwizzle[1]", "mSwizzle[2]", "mSwizzle[3]"};
static_assert(std::size(kSwizzleNames) == K4MaterialSwizzleParams::kChannelCount);

// Static storage, because the description is built once and its member records have to outlast the
// DescribeMeta call that fills them.
constinit MetaMemberDescription gSwizzleRecords[K4MaterialSwizzleParams::kChannelCount]{};

constexpr const char* kScalarSizeNames[] = {"mParameterBufferScalarSize[0]", "mParameterBufferScalarSize[1]"};
// DescribeMeta walks names and records with one index up to kBufferCount, so the table must have
// exactly that many names.
static_assert(std::size(kScalarSizeNames) == K4MaterialCompiledData::kBufferCount);

constinit MetaMemberDescription gScalarSizeRecords[K4MaterialCompiledData::kBufferCount]{};

} // namespace

// The member pointer and the name are separate arguments, so renaming a field does not change the
// string; the two have to be kept in step by hand.
void K4MaterialParameter::DescribeMeta(MetaClassBuilder<K4MaterialParameter>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MaterialParameter::mName>("mName")
        .Member<&K4MaterialParameter::mPropertyType>("mPropertyType", MetaMemberFlag_EnumValues)
        .Member<&K4MaterialParameter::mValueType>("mValueType", MetaMemberFlag_EnumValues)
        .Member<&K4MaterialParameter::mFlags>("mFlags")
        .Member<&K4MaterialParameter::mScalarOffset>("mScalarOffset")
        .Member<&K4MaterialParameter::mPreShaderScalarOffset>("mPreShaderScalarOffset")
        .Member<&K4MaterialParameter::mNestedMaterialIndex>("mNestedMaterialIndex");
}

void K4MaterialTextureParam::DescribeMeta(MetaClassBuilder<K4MaterialTextureParam>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MaterialTextureParam::mParamType>("mParamType", MetaMemberFlag_EnumValues)
        .Member<&K4MaterialTextureParam::mValueType>("mValueType", MetaMemberFlag_EnumValues)
        .Member<&K4MaterialTextureParam::mFlags>("mFlags")
        .Member<&K4MaterialTextureParam::mScalarOffset>("mScalarOffset");
}

// Offsets come in pairs, 0 and 1, once for the scalar parameters and once for the pre-shader; each
// is a member of its own, so no element records are needed.
void K4MaterialTransform2D::DescribeMeta(MetaClassBuilder<K4MaterialTransform2D>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MaterialTransform2D::mParameterPrefix>("mParameterPrefix")
        .Member<&K4MaterialTransform2D::mFlags>("mFlags")
        .Member<&K4MaterialTransform2D::mScalarOffset0>("mScalarOffset0")
        .Member<&K4MaterialTransform2D::mScalarOffset1>("mScalarOffset1")
        .Member<&K4MaterialTransform2D::mPreShaderScalarOffset0>("mPreShaderScalarOffset0")
        .Member<&K4MaterialTransform2D::mPreShaderScalarOffset1>("mPreShaderScalarOffset1")
        .Member<&K4MaterialTransform2D::mNestedMaterialIndex>("mNestedMaterialIndex");
}

void K4MaterialPreShader::DescribeMeta(MetaClassBuilder<K4MaterialPreShader>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MaterialPreShader::mValueType>("mValueType", MetaMemberFlag_EnumValues)
        .Member<&K4MaterialPreShader::mFlags>("mFlags")
        .Member<&K4MaterialPreShader::mPreShaderOffset>("mPreShaderOffset")
        .Member<&K4MaterialPreShader::mScalarParameterOffset>("mScalarParameterOffset");
}

void K4MaterialPassData::DescribeMeta(MetaClassBuilder<K4MaterialPassData>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MaterialPassData::mPassType>("mPassType", MetaMemberFlag_EnumValues)
        .Member<&K4MaterialPassData::mBlendMode>("mBlendMode", MetaMemberFlag_EnumValues)
        .Member<&K4MaterialPassData::mMaterialCrc>("mMaterialCrc");
}

void K4MaterialStaticParameter::DescribeMeta(MetaClassBuilder<K4MaterialStaticParameter>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MaterialStaticParameter::mName>("mName")
        .Member<&K4MaterialStaticParameter::mNestedMaterialIndex>("mNestedMaterialIndex");
}

void K4MaterialRuntimeProperty::DescribeMeta(MetaClassBuilder<K4MaterialRuntimeProperty>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MaterialRuntimeProperty::mName>("mName")
        .Member<&K4MaterialRuntimeProperty::mRuntimeName>("mRuntimeName");
}

void K4MaterialNestedMaterial::DescribeMeta(MetaClassBuilder<K4MaterialNestedMaterial>& meta) {
    meta.DefaultObjectFunctions().Member<&K4MaterialNestedMaterial::mhMaterial>("mhMaterial");
}

// Adds each array element as a member of its own. The offset of element i is the start of mSwizzle
// plus i times the size of one swizzle value, so the elements are addressed without any padding
// between them.
void K4MaterialSwizzleParams::DescribeMeta(MetaClassBuilder<K4MaterialSwizzleParams>& meta) {
    meta.DefaultObjectFunctions();
    for (int i = 0; i < kChannelCount; ++i) {
        const int64_t offset = static_cast<int64_t>(offsetof(K4MaterialSwizzleParams, mSwizzle) +
                                                    sizeof(EnumK4MaterialSwizzleType) * i);
        meta.MemberAt<EnumK4MaterialSwizzleType>(gSwizzleRecords[i], kSwizzleNames[i], offset);
    }
}

// Both lookup tables start at -1 throughout, because 0 would be a usable index and could not be
// told apart from an unset slot.
K4MaterialCompiledData::K4MaterialCompiledData() {
    for (int32_t& index : mParameterIndexByType) {
        index = -1;
    }
    for (int32_t& index : mTextureIndexByType) {
        index = -1;
    }
}

// Runs the default constructor first, so that the assignment works on a fully built object with
// both index tables set.
K4MaterialCompiledData::K4MaterialCompiledData(const K4MaterialCompiledData& other)
    : K4MaterialCompiledData() {
    *this = other;
}

// Copies member by member, because the pre-shader buffer needs separate treatment. A member added
// to the type must be added here too, or copies will silently keep the value they had before.
K4MaterialCompiledData& K4MaterialCompiledData::operator=(const K4MaterialCompiledData& other) {
    // Without this test a self-assignment would hand mPreShaderBuffer its own block as the source
    // of its new contents.
    if (this == &other) {
        return *this;
    }
    mParameters = other.mParameters;
    mTextures = other.mTextures;
    mTransforms = other.mTransforms;
    mNestedMaterials = other.mNestedMaterials;
    mPreShaders = other.mPreShaders;
    mStaticParameters = other.mStaticParameters;
    mTextureParams = other.mTextureParams;
    mPasses = other.mPasses;
    mMaterialQuality = other.mMaterialQuality;
    mMaterialBlendModes = other.mMaterialBlendModes;
    mMaterialPasses = other.mMaterialPasses;
    mMaterialChannels = other.mMaterialChannels;
    mShaderInputs = other.mShaderInputs;
    mSceneTextures = other.mSceneTextures;
    mOptionalPropertyTypes = other.mOptionalPropertyTypes;
    // A block of the copy's own, so that changing one buffer leaves the other as it was.
    mPreShaderBuffer.SetData(other.mPreShaderBuffer.GetDataSize(), other.mPreShaderBuffer.GetData(), 16);
    mFlags = other.mFlags;
    // Source and target are arrays of the same type, so the size of the target covers the whole
    // source. The -1 entries are copied along with the rest.
    std::memcpy(mParameterIndexByType, other.mParameterIndexByType, sizeof(mParameterIndexByType));
    std::memcpy(mTextureIndexByType, other.mTextureIndexByType, sizeof(mTextureIndexByType));
    std::memcpy(mParameterBufferScalarSize, other.mParameterBufferScalarSize,
                sizeof(mParameterBufferScalarSize));
    mPreShaderParameterBufferScalarSize = other.mPreShaderParameterBufferScalarSize;
    return *this;
}

// mParameterIndexByType and mTextureIndexByType are copied by operator= but not described, so code
// that works through the description does not see them.
void K4MaterialCompiledData::DescribeMeta(MetaClassBuilder<K4MaterialCompiledData>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4MaterialCompiledData::mParameters>("mParameters")
        .Member<&K4MaterialCompiledData::mTextures>("mTextures")
        .Member<&K4MaterialCompiledData::mTransforms>("mTransforms")
        .Member<&K4MaterialCompiledData::mNestedMaterials>("mNestedMaterials")
        .Member<&K4MaterialCompiledData::mPreShaders>("mPreShaders")
        .Member<&K4MaterialCompiledData::mStaticParameters>("mStaticParameters")
        .Member<&K4MaterialCompiledData::mTextureParams>("mTextureParams")
        .Member<&K4MaterialCompiledData::mPasses>("mPasses")
        .Member<&K4MaterialCompiledData::mMaterialQuality>("mMaterialQuality", MetaMemberFlag_EnumValues)
        .Member<&K4MaterialCompiledData::mMaterialBlendModes>("mMaterialBlendModes")
        .Member<&K4MaterialCompiledData::mMaterialPasses>("mMaterialPasses")
        .Member<&K4MaterialCompiledData::mMaterialChannels>("mMaterialChannels")
        .Member<&K4MaterialCompiledData::mShaderInputs>("mShaderInputs")
        .Member<&K4MaterialCompiledData::mSceneTextures>("mSceneTextures")
        .Member<&K4MaterialCompiledData::mOptionalPropertyTypes>("mOptionalPropertyTypes")
        .Member<&K4MaterialCompiledData::mPreShaderBuffer>("mPreShaderBuffer")
        .Member<&K4MaterialCompiledData::mFlags>("mFlags");
    // Takes the offset from the member pointer. offsetof is guaranteed only for standard-layout
    // types, which a class with this many container members need not be.
    const int64_t sizes = MetaDetail::MemberOffset<K4MaterialCompiledData,
                                                   &K4MaterialCompiledData::mParameterBufferScalarSize>();
    for (int i = 0; i < kBufferCount; ++i) {
        // With 4-byte elements, mParameterBufferScalarSize[1] lies 4 bytes after the start of the
        // array.
        const int64_t offset = sizes + static_cast<int64_t>(sizeof(uint32_t)) * i;
        meta.MemberAt<uint32_t>(gScalarSizeRecords[i], kScalarSizeNames[i], offset);
    }
    // Added after the loop, so that the two array elements come between mFlags and this member.
    meta.Member<&K4MaterialCompiledData::mPreShaderParameterBufferScalarSize>(
        "mPreShaderParameterBufferScalarSize");
}

// Only what CopyFrom lists is taken over; the new object does not join the source's instance list,
// owner or callbacks.
K4MaterialData::K4MaterialData(const K4MaterialData& other) {
    CopyFrom(other);
}

K4MaterialData& K4MaterialData::operator=(const K4MaterialData& other) {
    if (this != &other) {
        // Instances are detached while the old compiled data is still in place, since CopyFrom is
        // about to replace it. The hook is a static function pointer and is skipped when none is
        // installed.
        if (mpFirstInstance != nullptr && spDetachInstances != nullptr) {
            spDetachInstances(*this);
        }
        CopyFrom(other);
    }
    return *this;
}

// Shared by the copy constructor and the assignment. It leaves out mpFirstInstance,
// mpOwnerProperties and mDependentCallbacks, which tie one particular object to others and must
// not be duplicated. mRuntimeFlags is copied although it is not serialized.
void K4MaterialData::CopyFrom(const K4MaterialData& other) {
    mhRuntimeProperties = other.mhRuntimeProperties;
    mMaterialName = other.mMaterialName;
    mRuntimePropertiesName = other.mRuntimePropertiesName;
    mLegacyRenderTextureProperty = other.mLegacyRenderTextureProperty;
    mLegacyBlendModeRuntimeProperty = other.mLegacyBlendModeRuntimeProperty;
    mDomain = other.mDomain;
    mLightModel = other.mLightModel;
    mNormalSpace = other.mNormalSpace;
    mLODFullyRough = other.mLODFullyRough;
    mBlendMode = other.mBlendMode;
    mRuntimeProperties = other.mRuntimeProperties;
    mFlags = other.mFlags;
    mRuntimeFlags = other.mRuntimeFlags;
    mVersion = other.mVersion;
    mCompiledData2 = other.mCompiledData2;
}

// The order matters: instances are detached while the compiled data still exists, and callbacks on
// nested materials are removed while the variants still hold the handles that lead to them.
K4MaterialData::~K4MaterialData() {
    if (mpFirstInstance != nullptr && spDetachInstances != nullptr) {
        spDetachInstances(*this);
    }
    // The owner may already be gone or never have been set, in which case there is nothing to
    // unregister from.
    if (PropertySet* owner = mpOwnerProperties.Get()) {
        owner->RemoveAllCallbacks(this);
    }
    // Built once, on the first destruction, and reused by later ones.
    static const Symbol kDataKey("__K4MaterialData__");
    for (const K4MaterialCompiledData& variant : mCompiledData2) {
        for (const K4MaterialNestedMaterial& nested : variant.mNestedMaterials) {
            // Only sets that are loaded: the destruction loads nothing.
            HandleObjectInfo* info = nested.mhMaterial.GetHandleObjectInfo();
            // The object pointer is cast without a check below, so the type has to be established
            // first. Comparing addresses is enough, because a type has one description.
            if (info == nullptr || info->GetTypeDescription() != GetMetaClassDescription<PropertySet>()) {
                continue;
            }
            auto* set = static_cast<PropertySet*>(info->GetObjectPointer());
            if (set == nullptr) {
                continue;
            }
            // This material can be registered in two places per nested material: on the property
            // set itself and on the material data stored in it. Both have to let go, or a later
            // change there would call into a destroyed object.
            set->RemoveAllCallbacks(this);
            if (K4MaterialData* data = set->GetKeyValue<K4MaterialData>(kDataKey, false)) {
                data->mDependentCallbacks.RemoveCallbacksForObject(this);
            }
        }
    }
    // The handles are no longer needed once the loop above has used them to find the nested sets.
    mCompiledData2.Truncate(0);

    // The runtime-property set becomes purgeable again; the cache drops its record once nothing
    // refers to it. It is not removed from here: a material may die inside a walk of the cache
    // (its own set unloaded by the cache), which must not see its records change.
    if (HandleObjectInfo* info = mhRuntimeProperties.GetHandleObjectInfo()) {
        // Keeps the record referenced across the release, so that info can still be used on the
        // line after it.
        HandleBase held(info);
        mhRuntimeProperties.Release();
        info->SetNonPurgable(false);
    }
    // Drops the callbacks that others registered on this material.
    mDependentCallbacks.Clear();
    mpOwnerProperties = nullptr;
}

// mRuntimeFlags is described but marked as not serialized, so it is visible to reflection and
// stays out of stored data. mLightModel, mNormalSpace, mLODFullyRough, mBlendMode and
// mhRuntimeProperties are not described, although CopyFrom transfers them.
void K4MaterialData::DescribeMeta(MetaClassBuilder<K4MaterialData>& meta) {
    meta.Flags(MetaFlag_Hidden)
        .DefaultObjectFunctions()
        .Member<&K4MaterialData::mMaterialName>("mMaterialName")
        .Member<&K4MaterialData::mRuntimePropertiesName>("mRuntimePropertiesName")
        .Member<&K4MaterialData::mLegacyRenderTextureProperty>("mLegacyRenderTextureProperty")
        .Member<&K4MaterialData::mLegacyBlendModeRuntimeProperty>("mLegacyBlendModeRuntimeProperty")
        .Member<&K4MaterialData::mDomain>("mDomain", MetaMemberFlag_EnumValues)
        .Member<&K4MaterialData::mRuntimeProperties>("mRuntimeProperties")
        .Member<&K4MaterialData::mFlags>("mFlags")
        .Member<&K4MaterialData::mRuntimeFlags>("mRuntimeFlags", MetaMemberFlag_NotSerialized)
        .Member<&K4MaterialData::mVersion>("mVersion")
        .Member<&K4MaterialData::mCompiledData2>("mCompiledData2");
}

// Used as a template argument in DescribeMeta below, which requires an object with static storage
// duration.
K4RenderStateBlock K4RenderStateBlock::sDescribedDefault;

void K4RenderStateBlock::DescribeMeta(MetaClassBuilder<K4RenderStateBlock>& meta) {
    meta.ObjectFunctions(&MetaObjectFunctionsStartingAt<K4RenderStateBlock, sDescribedDefault>::kTable)
        .Member<&K4RenderStateBlock::mData>("mData");
}

void K4OcclusionMeshBatch::DescribeMeta(MetaClassBuilder<K4OcclusionMeshBatch>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&K4OcclusionMeshBatch::mFlags>("mFlags")
        .Member<&K4OcclusionMeshBatch::mStartIndex>("mStartIndex")
        .Member<&K4OcclusionMeshBatch::mNumTriangles>("mNumTriangles");
}

// The block holds all x positions, then all y, then all z as 4-byte floats, followed by 4-byte
// indices, three to a triangle. With 4 vertices the positions take 48 bytes; a block of 72 bytes
// leaves 24, which is two triangles. A block of 70 leaves 22, not a multiple of 12, and is
// rejected. An empty block is valid only with a vertex count of 0.
bool K4OcclusionMeshData::IsLayoutValid() const {
    // 64-bit arithmetic: 12 * a 32-bit count cannot overflow, and a negative size holds nothing.
    if (mData.GetDataSize() < 0) {
        return false;
    }
    // The cast is sound only after the test above; a negative size would turn into a huge unsigned
    // one.
    const uint64_t size = static_cast<uint64_t>(mData.GetDataSize());
    const uint64_t positions = uint64_t{mVertexCount} * 4 * kAxisCount;
    // The size comparison has to come first: with fewer bytes than the positions need, the
    // unsigned subtraction would wrap around.
    return size >= positions && (size - positions) % 12 == 0 && (size == 0 || mData.GetData() != nullptr);
}

// Returns the start of one axis, with mVertexCount floats behind it, or null for an axis out of
// range, an invalid layout or a missing block. The pointer leads into mData, so it is good only as
// long as that block stays unchanged.
const float* K4OcclusionMeshData::GetPositions(int axis) const {
    if (axis < 0 || axis >= kAxisCount || !IsLayoutValid() || mData.GetData() == nullptr) {
        return nullptr;
    }
    // With 4 vertices, axis 1 starts at byte 16 and axis 2 at byte 32.
    const std::size_t start = static_cast<std::size_t>(mVertexCount) * 4 * static_cast<std::size_t>(axis);
    return reinterpret_cast<const float*>(static_cast<const uint8_t*>(mData.GetData()) + start);
}

// Indices start right after the last axis, at byte 48 for 4 vertices. A mesh without triangles can
// still give a non-null pointer, one that points to the end of the block, so take the number to
// read from GetIndexCount.
const uint32_t* K4OcclusionMeshData::GetIndices() const {
    if (!IsLayoutValid() || mData.GetData() == nullptr) {
        return nullptr;
    }
    const std::size_t start = static_cast<std::size_t>(mVertexCount) * 4 * kAxisCount;
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(mData.GetData()) + start);
}

// Counts single indices, not triangles, and gives 0 for an invalid layout. The 72-byte block with
// 4 vertices gives (72 - 48) / 4 = 6. The result is a multiple of 3, because the layout check
// demands whole triangles.
uint64_t K4OcclusionMeshData::GetIndexCount() const {
    if (!IsLayoutValid()) {
        return 0;
    }
    return (static_cast<uint64_t>(mData.GetDataSize()) - uint64_t{mVertexCount} * 4 * kAxisCount) / 4;
}

// Serialization goes through OcclusionMeshSerialize, because the block and the vertex count are
// separate members and can be checked against each other only when both have been read.
void K4OcclusionMeshData::DescribeMeta(MetaClassBuilder<K4OcclusionMeshData>& meta) {
    meta.DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &MaterialDescriptions::OcclusionMeshSerialize>()
        .Member<&K4OcclusionMeshData::mData>("mData")
        .Member<&K4OcclusionMeshData::mBoundingBox>("mBoundingBox")
        .Member<&K4OcclusionMeshData::mBoundingSphere>("mBoundingSphere")
        .Member<&K4OcclusionMeshData::mBatches>("mBatches")
        .Member<&K4OcclusionMeshData::mVertexCount>("mVertexCount");
}

namespace MaterialDescriptions {

// Lets the default serializer handle the members first and passes on any result other than success
// unchanged. After a read it then turns an inconsistent mesh into an error, so that the caller
// learns of it while loading and not later through null pointers from the accessors.
int32_t OcclusionMeshSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData) {
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    const MetaStream& stream = *static_cast<const MetaStream*>(userData);
    // Only reading brings in values from outside; in other modes the default result stands without
    // a layout check.
    if (stream.GetMode() == MetaStream::eMetaStream_Read &&
        !static_cast<const K4OcclusionMeshData*>(object)->IsLayoutValid()) {
        return MetaOpResult_Error;
    }
    return result;
}

} // namespace MaterialDescriptions

// Requests the descriptions for their effect and ignores the results. K4MaterialCompiledData is
// not named here; it belongs to K4MaterialData through mCompiledData2. A type that no listed type
// contains needs a line of its own.
void RegisterMaterialTypes() {
    GetMetaClassDescription<EnumHBAOBlurQuality>();
    GetMetaClassDescription<EnumHBAOParticipationType>();
    GetMetaClassDescription<EnumHBAOPerPixelNormals>();
    GetMetaClassDescription<EnumRenderMaskTest>();
    GetMetaClassDescription<EnumRenderMaskWrite>();
    GetMetaClassDescription<EnumRenderTextureResolution>();
    GetMetaClassDescription<EnumK4MaterialLightModelType>();
    GetMetaClassDescription<EnumK4MaterialLODFullyRough>();
    GetMetaClassDescription<EnumK4MaterialNormalSpaceType>();
    GetMetaClassDescription<K4MaterialData>();
    GetMetaClassDescription<K4MaterialSwizzleParams>();
    GetMetaClassDescription<K4OcclusionMeshData>();
    GetMetaClassDescription<K4RenderStateBlock>();
}
