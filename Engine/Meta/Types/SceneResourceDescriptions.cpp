/*
 * Describes the hashed file name as a record with one reflected member and builds that description
 * on request.
 */
#include "Meta/Types/SceneResourceDescriptions.h"

#include "Meta/Reflection/MetaMemberDescription.h"

void FileNameBase::DescribeMeta(MetaClassBuilder<FileNameBase>& meta) {
    meta.DefaultObjectFunctions().Member<&FileNameBase::mFileName>("mFileName");
}

void RegisterSceneResourceDescriptions() {
    GetMetaClassDescription<FileNameBase>();
}
