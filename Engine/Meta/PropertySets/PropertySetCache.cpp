#include "Meta/PropertySets/PropertySetCache.h"

#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Stream/MetaStream.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceReplacement.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <vector>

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
    std::vector<uint8_t> bytes(memory->GetSize());
    DataStreamOp read;
    read.mpBuffer = bytes.data();
    read.mLength = static_cast<uint32_t>(bytes.size());
    if (bytes.empty() || !memory->Read(read) || read.mDoneCount != bytes.size()) {
        return false;
    }
    DataStreamOp write;
    write.mpBuffer = bytes.data();
    write.mLength = static_cast<uint32_t>(bytes.size());
    if (location->HasResource(Symbol(name))) {
        ResourceReplacement replacement;
        if (!replacement.Begin(location, Symbol(name)) || !replacement.GetStream()->Write(write)) {
            return false;
        }
        return replacement.Commit();
    }
    Ptr<DataStream> target = location->CreateResourceStream(name, ResourceConcreteLocation::kOpenWrite);
    return target && target->Write(write) && write.mDoneCount == bytes.size();
}

} // namespace PropertySetCache
