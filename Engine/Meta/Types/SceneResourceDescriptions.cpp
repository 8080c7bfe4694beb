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

void RegisterSceneResourceDescriptions() {
    GetMetaClassDescription<PreloadResourceKey>();
    GetMetaClassDescription<FileNameBase>();
}
