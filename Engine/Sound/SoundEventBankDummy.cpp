#include "SoundEventBankDummy.h"

#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Resources/Locations/ResourceLogicalLocation.h"

#include <new>

void SoundEventBankDummy::DescribeMeta(MetaClassBuilder<SoundEventBankDummy>& meta) {
    meta.Flags(MetaFlag_NotAsyncLoaded | MetaFlag_Marker4000000)
        .Extension("bank")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_OpenResource, &SoundEventBankDummy::MetaOpenResource>();
}

int32_t SoundEventBankDummy::MetaOpenResource(void*, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData) {
    auto* request = static_cast<ResourceOpenRequest*>(userData);
    if (request == nullptr) {
        return MetaOpResult_Error;
    }
    request->mpObject = nullptr;
    if (!request->mpLocation) {
        request->mpLocation = ResourceFindLocation(request->mName);
    }
    switch (request->mMode) {
    case ResourceOpenRequest::kModeLocate:
        return request->mpLocation ? MetaOpResult_Succeed : MetaOpResult_Error;
    case ResourceOpenRequest::kModeExists:
        request->mbFound = request->mpLocation && request->mpLocation->HasResource(request->mName);
        return MetaOpResult_Succeed;
    case ResourceOpenRequest::kModeLoad: {
        request->mbFound = request->mpLocation && request->mpLocation->HasResource(request->mName);
        if (!request->mbFound) {
            return MetaOpResult_Error;
        }
        auto* bank = new (std::nothrow) SoundEventBankDummy();
        if (bank == nullptr) {
            return MetaOpResult_Failed;
        }
        bank->mpLocation = request->mpLocation;
        ResourceInfoRecord info;
        if (request->mpLocation->GetResourceInfo(request->mName, info)) {
            bank->mSize = info.mSize;
        }
        request->mpObject = bank;
        return MetaOpResult_Succeed;
    }
    default:
        return MetaOpResult_Error;
    }
}
