/*
 * Makes loading a bank a look-up instead of a read: DescribeMeta installs MetaOpenResource, which
 * answers load requests with a small record and leaves other requests to the default operation.
 */
#include "SoundEventBankDummy.h"

#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Resources/Locations/ResourceLogicalLocation.h"

#include <new>

void SoundEventBankDummy::DescribeMeta(MetaClassBuilder<SoundEventBankDummy>& meta) {
    meta.Flags(MetaFlag_NotAsyncLoaded | MetaFlag_Marker4000000)
        .Extension("bank")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_OpenResource, &SoundEventBankDummy::MetaOpenResource>();
}

int32_t SoundEventBankDummy::MetaOpenResource(void* object, MetaClassDescription* description,
                                              MetaMemberDescription* member, void* userData) {
    auto* request = static_cast<ResourceOpenRequest*>(userData);
    if (request == nullptr || request->mMode != ResourceOpenRequest::kModeLoad) {
        // Locating a bank and asking whether it exists are those of any resource.
        return Meta::DefaultOpenResource(object, description, member, userData);
    }
    // Cleared first, so that each failing return below leaves no object in the request.
    request->mpObject = nullptr;
    // A location the requester already chose is kept; the search runs only when there is none.
    if (!request->mpLocation) {
        request->mpLocation = ResourceFindLocation(request->mName);
    }
    request->mbFound = request->mpLocation && request->mpLocation->HasResource(request->mName);
    if (!request->mbFound) {
        return MetaOpResult_Error;
    }
    // Running out of memory becomes a result code, with mbFound still true, which tells it apart
    // from a missing bank.
    auto* bank = new (std::nothrow) SoundEventBankDummy();
    if (bank == nullptr) {
        return MetaOpResult_Failed;
    }
    bank->mpLocation = request->mpLocation;
    ResourceInfoRecord info;
    // Without this information the size stays 0 and the load still succeeds.
    if (request->mpLocation->GetResourceInfo(request->mName, info)) {
        bank->mSize = info.mSize;
    }
    request->mpObject = bank;
    return MetaOpResult_Succeed;
}
