#include "Meta/Types/PreloadDescriptions.h"

#include "Meta/Types/AgentResourceContext.h"

void Meta::DependentResource::DescribeMeta(MetaClassBuilder<DependentResource>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&DependentResource::mResourceName>("mResourceName")
        .Member<&DependentResource::mMetaClassDescriptionCrc>("mMetaClassDescriptionCrc")
        .Member<&DependentResource::mRenderQualities>("mRenderQualities", MetaMemberFlag_DialogMember)
        .Member<&DependentResource::mVisible>("mVisible");
}

void Meta::AgentResourceContext::AddResource(const HandleBase& handle) {
    if (handle.IsEmpty()) {
        return;
    }
    const Symbol* name = handle.GetObjectName();
    AddResource(handle, name != nullptr ? *name : Symbol(), handle.GetTypeDescription(), true);
}

void Meta::AgentResourceContext::AddResource(const HandleBase& cacheRecord, const Symbol& name,
                                             const MetaClassDescription* type, bool allQualities) {
    DependentResource resource;
    resource.mhCacheRecord = cacheRecord;
    resource.mResourceName = name;
    resource.mMetaClassDescriptionCrc = type != nullptr ? type->mHash : 0;
    if (!allQualities) {
        resource.mRenderQualities = BitSetBase<1>();
    }
    resource.mVisible = mbVisible;
    mResources.insert(resource);
}

void Meta::AgentResourceContext::DescribeMeta(MetaClassBuilder<AgentResourceContext>& meta) {
    meta.DefaultObjectFunctions();
}

void ClipResourceFilter::DescribeMeta(MetaClassBuilder<ClipResourceFilter>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&ClipResourceFilter::mResources>("mResources")
        .Member<&ClipResourceFilter::mbExclusiveMode>("mbExclusiveMode");
}

void RegisterPreloadTypes() {
    GetMetaClassDescription<Meta::DependentResource>();
    GetMetaClassDescription<Meta::AgentResourceContext>();
    GetMetaClassDescription<ClipResourceFilter>();
}
