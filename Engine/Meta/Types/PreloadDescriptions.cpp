#include "Meta/Types/PreloadDescriptions.h"

void Meta::DependentResource::DescribeMeta(MetaClassBuilder<DependentResource>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&DependentResource::mResourceName>("mResourceName")
        .Member<&DependentResource::mMetaClassDescriptionCrc>("mMetaClassDescriptionCrc")
        .Member<&DependentResource::mRenderQualities>("mRenderQualities", MetaMemberFlag_DialogMember)
        .Member<&DependentResource::mVisible>("mVisible");
}

void ClipResourceFilter::DescribeMeta(MetaClassBuilder<ClipResourceFilter>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&ClipResourceFilter::mResources>("mResources")
        .Member<&ClipResourceFilter::mbExclusiveMode>("mbExclusiveMode");
}

void RegisterPreloadTypes() {
    GetMetaClassDescription<Meta::DependentResource>();
    GetMetaClassDescription<ClipResourceFilter>();
}
