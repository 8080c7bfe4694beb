// SoundData: a sound resource as the language records see it (every sound extension loads as
// SoundData): its name, the concrete location that holds it, a cached length and the "long"
// flag. Opening one reads no bytes: the object only records where the sound is; the sound
// system measures, preloads and plays it through hooks (LocalizationHooks), and installs the
// class's chore-line operation (3) at start-up.
//
// Lifetime: objects are made by the open operation and owned by their cache record, whose
// HandleObjectInfo the object keeps (not counted) while it is attached.
//
// Threads: main thread.
#pragma once

#include "Core/Ptr.h"
#include "Core/Symbol.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Resources/Locations/ResourceConcreteLocation.h"

#include <cstdint>

class SoundData {
public:
    // Operation ids this class installs besides the named ones: 30 writes 0, 69 writes 2 (the
    // int32 user data).
    static constexpr int32_t kWriteZeroOperation = 30;
    static constexpr int32_t kWriteTwoOperation = 69;
    // Sounds longer than this many seconds are played as "long" (streamed).
    static constexpr float kLongSoundSeconds = 10.0f;

    // The length in seconds: the cached length when above 0 (unless recompute), else the sound
    // system's (cached when above 0).
    float GetLength(bool recompute);
    float GetCachedLength() const { return mLength; }
    void SetCachedLength(float length) { mLength = length; }
    bool IsLong() const { return mbLong; }
    void SetLong(bool on) { mbLong = on; }
    const Symbol& GetName() const { return mName; }
    const Ptr<ResourceConcreteLocation>& GetLocation() const { return mpLocation; }
    HandleObjectInfo* GetCacheInfo() const { return mpCacheInfo; }

    static void DescribeMeta(MetaClassBuilder<SoundData>& meta);
    static int32_t MetaOpenResource(void* object, MetaClassDescription*, MetaMemberDescription*,
                                    void* userData);
    static int32_t MetaGetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData);
    static int32_t MetaAddToCache(void* object, MetaClassDescription*, MetaMemberDescription*,
                                  void* userData);

    Symbol mName;
    Ptr<ResourceConcreteLocation> mpLocation;
    float mLength = -1.0f;
    bool mbLong = false;
    HandleObjectInfo* mpCacheInfo = nullptr;
};
ENGINE_TYPE_NAME(SoundData);
