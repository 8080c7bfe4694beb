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

void LightProbeData::DescribeMeta(MetaClassBuilder<LightProbeData>& meta) {
    meta.Extension("probe")
        .DefaultObjectFunctions()
        .Member<&LightProbeData::mName>("mName")
        .Member<&LightProbeData::mVersion>("mVersion")
        .Member<&LightProbeData::mTetrahedralMeshData>("mTetrahedralMeshData");
}

void RegisterSceneResourceDescriptions() {
    GetMetaClassDescription<PreloadResourceKey>();
    GetMetaClassDescription<FileNameBase>();
}
