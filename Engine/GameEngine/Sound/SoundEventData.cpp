/*
 * Gives sound events and snapshots the form of ordinary resources although no file stands behind
 * them: an object is made from its name alone, and that name is also the event key. Objects arise
 * in two ways, through the open operation when a resource is loaded and through GetHandle, which
 * looks in the handle cache first. Lengths of events come from a replaceable source, by default
 * the sound system, while snapshots report a constant. The operations registered in DescribeMeta
 * tie both classes to resource loading, the handle cache and chores.
 */
#include "GameEngine/Sound/SoundEventData.h"

#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Sound/Playback/ChoreSoundPlay.h"
#include "GameEngine/Sound/SoundAmbienceDefinition.h"
#include "GameEngine/Sound/SoundEventBankMap.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaOperations.h"

#include <new>

namespace {

// Without a sound system the answer is 0, which GetLength treats as not yet known.
float AskSoundSystemForLength(const Symbol& eventKey) {
    SoundSystem* sound = SoundSystem::Get();
    return sound != nullptr ? sound->GetEventLength(eventKey) : 0.0f;
}

// Never null, because SetLengthSource replaces null with this default; QueryLength relies on that
// and calls it untested.
SoundEventResource::LengthSource gLengthSource = &AskSoundSystemForLength;

// The open operation of both classes: no file is read and no location kept; a load makes the
// object from the requested name.
template <class T>
int32_t OpenEventResource(void* userData) {
    auto* request = static_cast<ResourceOpenRequest*>(userData);
    if (request == nullptr) {
        return MetaOpResult_Error;
    }
    // Any name is reported as found, since nothing is looked up. Modes other than load stop after
    // this answer and create no object.
    request->mpLocation = nullptr;
    request->mbFound = true;
    if (request->mMode != ResourceOpenRequest::kModeLoad) {
        return MetaOpResult_Succeed;
    }
    T* object = new (std::nothrow) T();
    if (object == nullptr) {
        return MetaOpResult_Failed;
    }
    object->mName = request->mName;
    object->mEventKey = request->mName;
    // The new object is handed over through the request; nothing here keeps or deletes it.
    request->mpObject = object;
    return MetaOpResult_Succeed;
}

// The getter of both classes: the record under the plain name, or a new never-purged record
// holding a new object.
template <class T>
Handle<T> GetEventResourceHandle(const Symbol& name) {
    // An empty name gives an empty handle and adds nothing to the cache.
    if (name.IsEmpty()) {
        return Handle<T>();
    }
    MetaClassDescription* type = GetMetaClassDescription<T>();
    ResourceAddress address;
    address.InitFromName(name);
    HandleBase found = HandleObjectCache::FindHandle(address);
    HandleObjectInfo* info = found.GetHandleObjectInfo();
    // A missing record can show as a null pointer or as the cache's null record, so both are ruled
    // out before the type is read.
    if (info != nullptr && info != HandleObjectCache::GetNullInfo()) {
        // A record of another class under the same name is not an event: its object must
        // never be read as one.
        return info->GetTypeDescription() == type ? Handle<T>(found) : Handle<T>();
    }
    T* object = new (std::nothrow) T();
    if (object == nullptr) {
        return Handle<T>();
    }
    object->mName = name;
    object->mEventKey = name;
    HandleBase added = HandleObjectCache::AddCachedObject(address, object, type);
    info = added.GetHandleObjectInfo();
    // The cache made no record for the object, so it still belongs to this function and would leak
    // if it were not deleted.
    if (info == nullptr || info == HandleObjectCache::GetNullInfo()) {
        delete object;
        return Handle<T>();
    }
    info->SetNonPurgable(true);
    return Handle<T>(added);
}

} // namespace

// Passing null restores the sound system as the source. Lengths already stored in SoundEventData
// objects stay until GetLength is called with force.
void SoundEventResource::SetLengthSource(LengthSource source) {
    gLengthSource = source != nullptr ? source : &AskSoundSystemForLength;
}

float SoundEventResource::QueryLength(const Symbol& eventKey) {
    return gLengthSource(eventKey);
}

// Here userData is the cache record itself. The object remembers it only after the default
// operation succeeded, so a failed add leaves mpCacheInfo as it was.
int32_t SoundEventResource::MetaAddToCache(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData) {
    const int32_t result = Meta::DefaultAddToCache(object, description, member, userData);
    if (result == MetaOpResult_Succeed && object != nullptr) {
        static_cast<SoundEventResource*>(object)->mpCacheInfo = static_cast<HandleObjectInfo*>(userData);
    }
    return result;
}

// Answers 0 through userData, which must point to an int32_t if it is given; the object is not
// looked at.
int32_t SoundEventResource::MetaWriteZero(void*, MetaClassDescription*, MetaMemberDescription*,
                                          void* userData) {
    if (userData != nullptr) {
        *static_cast<int32_t*>(userData) = 0;
    }
    return MetaOpResult_Succeed;
}

// --- SoundEventData ---

const Symbol SoundEventData::kSpeakerDialogEventKey(uint64_t{0x411CE4475A2E6970});
const Symbol SoundEventData::kSpeakerAlternativeDialogEventKey(uint64_t{0xD52DDACB4E5A16F5});
// Read from the line's properties, whereas the two keys above are read from the speaking agent's.
const Symbol SoundEventData::kLineUsesAlternativeDialogEventKey(uint64_t{0x0BA58AFA494A4B82});

// Picks the dialog event for a voice line. An agent that is null, has no properties or does not
// have the voice speaker file among its parents gets an empty symbol, and so does a speaker whose
// event is unset.
Symbol SoundEventData::GetVoiceLineDialogEvent(PropertySet* lineProperties, Agent* agent) {
    PropertySet* properties = agent != nullptr ? agent->GetAgentPropsHandle().GetObject() : nullptr;
    if (properties == nullptr ||
        !properties->IsMyParent(Handle<PropertySet>(kVoiceSpeakerPropertyFile), true)) {
        return Symbol();
    }
    Symbol event;
    if (const auto* name = properties->GetKeyValue<SoundEventName<2>>(kSpeakerDialogEventKey, true)) {
        event = name->mEventGuid;
    }
    const bool* alternative =
        lineProperties != nullptr
            ? lineProperties->GetKeyValue<bool>(kLineUsesAlternativeDialogEventKey, true)
            : nullptr;
    // The line can ask for the alternative, but the speaker must have one. With events "D" and "E"
    // set, a flagged line gets "E"; if the alternative is missing or empty, the same line falls
    // back to "D".
    if (alternative != nullptr && *alternative) {
        const auto* name =
            properties->GetKeyValue<SoundEventName<2>>(kSpeakerAlternativeDialogEventKey, true);
        if (name != nullptr && !name->mEventGuid.IsEmpty()) {
            event = name->mEventGuid;
        }
    }
    return event;
}

Handle<SoundEventData> SoundEventData::GetHandle(const Symbol& name) {
    return GetEventResourceHandle<SoundEventData>(name);
}

float SoundEventData::GetLength(bool force) {
    if (mLength > 0.0f && !force) {
        return mLength;
    }
    const float length = QueryLength(mEventKey);
    // A zero answer (audio unavailable, event unknown) is not kept, so the next call asks again.
    mLength = length > 0.0f ? length : 0.0f;
    return length;
}

// The flags fit OpenEventResource, which keeps no location. Chore set-up has nothing to prepare
// and simply succeeds; the work is done when the line is added to a chore instance.
void SoundEventData::DescribeMeta(MetaClassBuilder<SoundEventData>& meta) {
    meta.Flags(MetaFlag_NoResourceLocation | MetaFlag_NotAsyncLoaded)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_OpenResource, &SoundEventData::MetaOpenResource>()
        .Operation<MetaOperation_GetLength, &SoundEventData::MetaGetLength>()
        .Operation<MetaOperation_AddToCache, &SoundEventResource::MetaAddToCache>()
        .Operation<MetaOperation_SetupChoreResource, &Meta::SucceedWithoutEffect>()
        .Operation<MetaOperation_AddToChoreInst, &ChoreSoundPlay::MetaPlayEventLine>()
        .Operation<kWriteZeroOperation, &SoundEventResource::MetaWriteZero>();
}

int32_t SoundEventData::MetaOpenResource(void*, MetaClassDescription*, MetaMemberDescription*,
                                         void* userData) {
    return OpenEventResource<SoundEventData>(userData);
}

int32_t SoundEventData::MetaGetLength(void* object, MetaClassDescription*, MetaMemberDescription*,
                                      void* userData) {
    // Uses the stored length if there is one. A null object yields 0, and the operation still
    // reports success.
    const float length = object != nullptr ? static_cast<SoundEventData*>(object)->GetLength(false) : 0.0f;
    if (userData != nullptr) {
        *static_cast<float*>(userData) = length;
    }
    return MetaOpResult_Succeed;
}

// --- SoundEventSnapshotData ---

Handle<SoundEventSnapshotData> SoundEventSnapshotData::GetHandle(const Symbol& name) {
    return GetEventResourceHandle<SoundEventSnapshotData>(name);
}

void SoundEventSnapshotData::DescribeMeta(MetaClassBuilder<SoundEventSnapshotData>& meta) {
    meta.Flags(MetaFlag_NoResourceLocation | MetaFlag_NotAsyncLoaded)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_OpenResource, &SoundEventSnapshotData::MetaOpenResource>()
        .Operation<MetaOperation_GetLength, &SoundEventSnapshotData::MetaGetLength>()
        .Operation<MetaOperation_AddToCache, &SoundEventResource::MetaAddToCache>()
        .Operation<MetaOperation_SetupChoreResource, &Meta::SucceedWithoutEffect>()
        .Operation<MetaOperation_AddToChoreInst, &ChoreSoundPlay::MetaPlaySnapshotLine>()
        .Operation<SoundEventData::kWriteZeroOperation, &SoundEventResource::MetaWriteZero>();
}

int32_t SoundEventSnapshotData::MetaOpenResource(void*, MetaClassDescription*, MetaMemberDescription*,
                                                 void* userData) {
    return OpenEventResource<SoundEventSnapshotData>(userData);
}

// Sets the constant on the object as well as in the answer, so mLength agrees with what callers
// are told. No length source is asked.
int32_t SoundEventSnapshotData::MetaGetLength(void* object, MetaClassDescription*, MetaMemberDescription*,
                                              void* userData) {
    if (object != nullptr) {
        static_cast<SoundEventSnapshotData*>(object)->mLength = kSnapshotLength;
    }
    if (userData != nullptr) {
        *static_cast<float*>(userData) = kSnapshotLength;
    }
    return MetaOpResult_Succeed;
}

// Covers the handle types and the bank map's container type along with the classes, so that each
// has its description once this has run.
void RegisterSoundEventTypes() {
    GetMetaClassDescription<SoundEventData>();
    GetMetaClassDescription<Handle<SoundEventData>>();
    GetMetaClassDescription<SoundEventSnapshotData>();
    GetMetaClassDescription<Handle<SoundEventSnapshotData>>();
    GetMetaClassDescription<SoundEventBankMap>();
    GetMetaClassDescription<Map<String, DCArray<String>, std::less<String>>>();
    GetMetaClassDescription<Handle<SoundEventBankMap>>();
    GetMetaClassDescription<SoundAmbienceDefinition>();
    GetMetaClassDescription<Handle<SoundAmbienceDefinition>>();
}
