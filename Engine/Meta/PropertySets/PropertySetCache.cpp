#include "Meta/PropertySets/PropertySetCache.h"

#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceReplacement.h"
#include "Resources/Streams/DataStreamFactory.h"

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

bool SaveToResourceLocation(const Ptr<ResourceConcreteLocation>& location, const String& name,
                            PropertySet& set) {
    if (!location) {
        return false;
    }
    // The whole file in memory first: nothing touches the location unless it was made.
    Ptr<DataStream> memory = CreateMemoryStream(Symbol(name), nullptr);
    MetaStream meta;
    const bool compress = false;
    if (!memory || !meta.Attach(memory, MetaStream::eMetaStream_Write, &compress)) {
        return false;
    }
    const int32_t result =
        PropertySet::MetaOp_Serialize(&set, GetMetaClassDescription<PropertySet>(), nullptr, &meta);
    meta.Close();
    if (result != MetaOpResult_Succeed) {
        return false;
    }
    const uint64_t size = memory->GetSize();
    if (size == 0) {
        return false;
    }
    if (location->HasResource(Symbol(name))) {
        ResourceReplacement replacement;
        return replacement.Begin(location, Symbol(name)) &&
               memory->CopyTo(replacement.GetStream(), 0, 0, size) == size && replacement.Commit();
    }
    Ptr<DataStream> target = location->CreateResourceStream(name, ResourceConcreteLocation::kOpenWrite);
    return target && memory->CopyTo(target, 0, 0, size) == size;
}

} // namespace PropertySetCache
