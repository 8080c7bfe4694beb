#include "Meta/Types/SceneResourceDescriptions.h"

#include "Meta/Reflection/MetaMemberDescription.h"

void PreloadResourceKey::DescribeMeta(MetaClassBuilder<PreloadResourceKey>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&PreloadResourceKey::mResourceName>("mResourceName")
        .Member<&PreloadResourceKey::mMetaClassDescriptionCrc>("mMetaClassDescriptionCrc")
        .Member<&PreloadResourceKey::mRenderQualities>("mRenderQualities", MetaMemberFlag_DialogMember)
        .Member<&PreloadResourceKey::mVisible>("mVisible")
        .Member<&PreloadResourceKey::mPrefix>("mPrefix");
}

void FileNameBase::DescribeMeta(MetaClassBuilder<FileNameBase>& meta) {
    meta.DefaultObjectFunctions().Member<&FileNameBase::mFileName>("mFileName");
}

void TetrahedralMeshData::DescribeMeta(MetaClassBuilder<TetrahedralMeshData>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&TetrahedralMeshData::mVersion>("mVersion")
        .Member<&TetrahedralMeshData::mTetrahedraCount>("mTetrahedraCount")
        .Member<&TetrahedralMeshData::mVertexCount>("mVertexCount");
}

int32_t LightProbeData::MetaSetName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                    void* userData) {
    auto* probe = static_cast<LightProbeData*>(object);
    const auto* name = static_cast<const String*>(userData);
    if (probe == nullptr || name == nullptr) {
        return MetaOpResult_Error;
    }
    if (name != &probe->mName) {
        probe->mName = *name;
    }
    return MetaOpResult_Succeed;
}

void LightProbeData::DescribeMeta(MetaClassBuilder<LightProbeData>& meta) {
    meta.Extension("probe")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_SetObjectName, &LightProbeData::MetaSetName>()
        .Member<&LightProbeData::mName>("mName")
        .Member<&LightProbeData::mVersion>("mVersion")
        .Member<&LightProbeData::mTetrahedralMeshData>("mTetrahedralMeshData");
}

void RegisterSceneResourceDescriptions() {
    GetMetaClassDescription<PreloadResourceKey>();
    GetMetaClassDescription<FileNameBase>();
    GetMetaClassDescription<TetrahedralMeshData>();
}
