/*
 * Hands the members of the preload and dependency records to the reflection builder, and fills an
 * agent walk's set of dependent resources. The AddResource that takes only a handle works out the
 * name and class and passes them to the four-argument one, which builds and inserts the entry.
 * RegisterPreloadTypes requests the descriptions through their getters.
 */
#include "Meta/Types/PreloadDescriptions.h"

#include "Meta/Types/AgentResourceContext.h"

void Meta::DependentResource::DescribeMeta(MetaClassBuilder<DependentResource>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&DependentResource::mResourceName>("mResourceName")
        .Member<&DependentResource::mMetaClassDescriptionCrc>("mMetaClassDescriptionCrc")
        .Member<&DependentResource::mRenderQualities>("mRenderQualities", MetaMemberFlag_DialogMember)
        .Member<&DependentResource::mVisible>("mVisible");
}

// An empty handle adds nothing. A handle without an object name is still recorded, under a default
// Symbol, and counts as needed at every quality.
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
    // A new entry starts with bits 0 to 4 set (0x1F), so true needs no work; false leaves an empty
    // mask, not a chosen subset.
    if (!allQualities) {
        resource.mRenderQualities = BitSetBase<1>();
    }
    // Visibility is copied from the context as it stands now; changing mbVisible later leaves
    // stored entries as they were.
    resource.mVisible = mbVisible;
    // Entries compare by name hash alone, so a second entry with the same name counts as the same
    // element even if its class differs.
    mResources.insert(resource);
}

// No member is named, so reflection knows the type but not the resources it has gathered.
void Meta::AgentResourceContext::DescribeMeta(MetaClassBuilder<AgentResourceContext>& meta) {
    meta.DefaultObjectFunctions();
}

// mPrefix is described last although the struct declares it second, which keeps the leading four
// members in step with DependentResource.
void PreloadPackage::ResourceKey::DescribeMeta(MetaClassBuilder<ResourceKey>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&ResourceKey::mResourceName>("mResourceName")
        .Member<&ResourceKey::mMetaClassDescriptionCrc>("mMetaClassDescriptionCrc")
        .Member<&ResourceKey::mRenderQualities>("mRenderQualities", MetaMemberFlag_DialogMember)
        .Member<&ResourceKey::mVisible>("mVisible")
        .Member<&ResourceKey::mPrefix>("mPrefix");
}

void PreloadDialogResourceInfo::DescribeMeta(MetaClassBuilder<PreloadDialogResourceInfo>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&PreloadDialogResourceInfo::mResourceKey>("mResourceKey")
        .Member<&PreloadDialogResourceInfo::mResourceSeenTimes>("mResourceSeenTimes");
}

void PreloadDlgObjIdAndResourceVector::DescribeMeta(
    MetaClassBuilder<PreloadDlgObjIdAndResourceVector>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&PreloadDlgObjIdAndResourceVector::mID>("mID")
        .Member<&PreloadDlgObjIdAndResourceVector::mVector>("mVector");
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
    GetMetaClassDescription<PreloadPackage::ResourceKey>();
    GetMetaClassDescription<PreloadDialogResourceInfo>();
    GetMetaClassDescription<PreloadDlgObjIdAndResourceVector>();
    GetMetaClassDescription<DCArray<PreloadPackage::ResourceKey>>();
    GetMetaClassDescription<DCArray<PreloadDialogResourceInfo>>();
    GetMetaClassDescription<DCArray<PreloadDlgObjIdAndResourceVector>>();
    GetMetaClassDescription<DCArray<PreloadDlgObjIdAndStartNodeOffset>>();
}
