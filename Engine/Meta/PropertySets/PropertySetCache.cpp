#include "Meta/PropertySets/PropertySetCache.h"

#include "Meta/Handles/HandleObjectCache.h"

namespace PropertySetCache {

Handle<PropertySet> GetOrCreateCached(const Symbol& name) {
    ResourceAddress address;
    address.InitFromNameAndScheme(name, eResourceScheme_CVCache);
    HandleBase found = HandleObjectCache::FindHandle(address);
    HandleObjectInfo* info = found.GetHandleObjectInfo();
    if (info == nullptr) {
        return Handle<PropertySet>();
    }
    MetaClassDescription* type = GetMetaClassDescription<PropertySet>();
    const bool none = info == HandleObjectCache::GetNullInfo();
    if (!none && info->GetTypeDescription() != type) {
        return Handle<PropertySet>();
    }
    if (none || info->GetObjectPointer() == nullptr) {
        auto* set = new PropertySet();
        if (set == nullptr) {
            return Handle<PropertySet>();
        }
        if (none) {
            found = HandleObjectCache::AddCachedObject(address, set, type);
            info = found.GetHandleObjectInfo();
            if (info == nullptr || info == HandleObjectCache::GetNullInfo() ||
                info->GetObjectPointer() != set) {
                delete set;
                return Handle<PropertySet>();
            }
        } else {
            info->ClearFlags(HandleObjectInfo::eLoadPending);
            info->SetHandleObjectPointer(set);
        }
        info->SetFlags(HandleObjectInfo::eLoaded);
    }
    return Handle<PropertySet>(found);
}

} // namespace PropertySetCache
