/*
 * Turns a requested sound name into an object that stands for the sound, and registers the
 * handlers the reflection system runs on it. Opening finds a location for the name, reports
 * whether the sound is there and builds the object only in load mode. Adding to the cache then
 * ties object and cache record together. The length is fetched from the sound system on demand and
 * reused once a positive value is known.
 */
#include "GameEngine/Localization/SoundData.h"

#include "GameEngine/Localization/LocalizationHooks.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Resources/Locations/ResourceLogicalLocation.h"

#include <new>

namespace {

// The value is a template argument because each operation is registered as a plain function
// address, so every constant needs its own instantiation.
template <int32_t Value>
int32_t WriteValue(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    if (userData != nullptr) {
        *static_cast<int32_t*>(userData) = Value;
    }
    return MetaOpResult_Succeed;
}

} // namespace

float SoundData::GetLength(bool recompute) {
    if (mLength > 0.0f && !recompute) {
        return mLength;
    }
    const float length = LocalizationHooks::SoundLength(mName);
    // Only a positive answer replaces the cache: with 2.5 cached, a recompute that yields 0
    // returns 0 but leaves 2.5 for the next plain call.
    if (length > 0.0f) {
        mLength = length;
    }
    return length;
}

void SoundData::DescribeMeta(MetaClassBuilder<SoundData>& meta) {
    // Sounds are read by the sound system, never by the asynchronous loader: a batch forwards
    // them to the sound system's preload instead.
    meta.Flags(MetaFlag_NotAsyncLoaded)
        .Extension("wav")
        .DefaultObjectFunctions()
        .Operation<MetaOperation_GetLength, &SoundData::MetaGetLength>()
        .Operation<MetaOperation_LoadAndLockResources, &Meta::SucceedWithoutEffect>()
        .Operation<MetaOperation_OpenResource, &SoundData::MetaOpenResource>()
        .Operation<kWriteZeroOperation, &WriteValue<0>>()
        .Operation<kWriteTwoOperation, &WriteValue<2>>()
        .Operation<MetaOperation_AddToCache, &SoundData::MetaAddToCache>();
}

int32_t SoundData::MetaOpenResource(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* request = static_cast<ResourceOpenRequest*>(userData);
    if (request == nullptr) {
        return MetaOpResult_Error;
    }
    if (!request->mpLocation) {
        request->mpLocation = ResourceFindLocation(request->mName);
    }
    const bool exists = request->mpLocation && request->mpLocation->HasResource(request->mName);
    // Set before the mode check, so outside load mode a missing sound still returns Succeed and
    // the caller must read mbFound.
    request->mbFound = exists;
    if (request->mMode != ResourceOpenRequest::kModeLoad) {
        return MetaOpResult_Succeed;
    }
    if (!exists) {
        return MetaOpResult_Failed;
    }
    auto* sound = new (std::nothrow) SoundData();
    if (sound == nullptr) {
        return MetaOpResult_Failed;
    }
    sound->mName = request->mName;
    sound->mpLocation = request->mpLocation;
    // The request receives a bare pointer, so ownership passes out of this function here.
    request->mpObject = sound;
    return MetaOpResult_Succeed;
}

int32_t SoundData::MetaGetLength(void* object, MetaClassDescription*, MetaMemberDescription*,
                                 void* userData) {
    const float length = static_cast<SoundData*>(object)->GetLength(false);
    if (userData != nullptr) {
        *static_cast<float*>(userData) = length;
    }
    return MetaOpResult_Succeed;
}

int32_t SoundData::MetaAddToCache(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultAddToCache(object, description, member, userData);
    // The user data is kept as the cache record only after the default step succeeded; on failure
    // mpCacheInfo keeps its earlier value.
    if (result == MetaOpResult_Succeed) {
        static_cast<SoundData*>(object)->mpCacheInfo = static_cast<HandleObjectInfo*>(userData);
    }
    return result;
}
