// SoundEventData and SoundEventSnapshotData: an event (or a snapshot) of the loaded sound banks
// in the shape of a resource, so that handles, chores and modules can name it. Neither reads a
// file: the object only carries the name it was made under (an event path or a GUID text) as
// the event key the audio thread resolves, and the event's length once asked for.
//
// Invariant: mName and mEventKey are the Symbol of the text the handle was made from; a cache
// record made by GetHandle is never purged, so one name keeps one record for the whole run.
//
// Lifetime: the cache record owns the object; the object keeps a pointer to that record (not
// counted: the record outlives its object, and a counted pointer would keep both alive).
//
// Threads: main thread only. The length query blocks until the audio thread answers.
#pragma once

#include "Core/Symbol.h"
#include "Meta/Handles/Handle.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/Reflection/MetaClassBuilder.h"

#include <cstdint>

class Agent;
class HandleObjectInfo;
class PropertySet;

// The fields and operations the two classes share.
class SoundEventResource {
public:
    // The opening of a resource of either class never touches a location: the object is made
    // from the requested name.
    const Symbol& GetName() const { return mName; }
    const Symbol& GetEventKey() const { return mEventKey; }
    float GetCachedLength() const { return mLength; }
    HandleObjectInfo* GetCacheInfo() const { return mpCacheInfo; }

    // Answers the event's length for the length query; the sound system's by default. Tests
    // install a counting source; null puts the default back.
    using LengthSource = float (*)(const Symbol& eventKey);
    static void SetLengthSource(LengthSource source);

    Symbol mName;
    Symbol mEventKey;
    float mLength = 0.0f;
    HandleObjectInfo* mpCacheInfo = nullptr;

protected:
    static float QueryLength(const Symbol& eventKey);
    static int32_t MetaAddToCache(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);
    static int32_t MetaWriteZero(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
};

class SoundEventData : public SoundEventResource {
public:
    // Operation ids installed besides the named ones: 30 writes 0 into the int32 user data.
    static constexpr int32_t kWriteZeroOperation = 30;

    // The handle of the event named name (path or GUID text): the record the cache has under
    // that name, or a new in-memory object in a new record that is never purged.
    static Handle<SoundEventData> GetHandle(const Symbol& name);
    // The event's length in seconds: the cached length while positive (unless force), else the
    // audio thread's answer, kept when positive. 0 while audio is unavailable.
    float GetLength(bool force);

    // The keys a voice line's dialog event is chosen by, known by their hashes only: the voice
    // speaker's dialog event and its alternative (SoundEventName<2> keys of the agent's
    // properties) and the line's bool that asks for the alternative.
    static const Symbol kSpeakerDialogEventKey;
    static const Symbol kSpeakerAlternativeDialogEventKey;
    static const Symbol kLineUsesAlternativeDialogEventKey;
    // The voice speaker's property file agents speak through.
    static constexpr const char* kVoiceSpeakerPropertyFile =
        ModulePropertyNames::GetText(ModulePropertyName::ModuleVoiceSpeaker);

    // The GUID of the dialog event agent speaks a line with (lineProperties may be null): empty
    // unless the agent's properties inherit the voice speaker's; its alternative event when the
    // line asks for it and the agent names one.
    static Symbol GetVoiceLineDialogEvent(PropertySet* lineProperties, Agent* agent);

    static void DescribeMeta(MetaClassBuilder<SoundEventData>& meta);
    static int32_t MetaOpenResource(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    static int32_t MetaGetLength(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
};
static_assert(sizeof(SoundEventData) == 32, "an event resource is two Symbols, a length and its record");

class SoundEventSnapshotData : public SoundEventResource {
public:
    // Every snapshot answers this length; the audio thread is not asked.
    static constexpr float kSnapshotLength = 0.5f;

    static Handle<SoundEventSnapshotData> GetHandle(const Symbol& name);

    static void DescribeMeta(MetaClassBuilder<SoundEventSnapshotData>& meta);
    static int32_t MetaOpenResource(void* object, MetaClassDescription* description,
                                    MetaMemberDescription* member, void* userData);
    static int32_t MetaGetLength(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
};
static_assert(sizeof(SoundEventSnapshotData) == 32, "a snapshot resource has the event resource's layout");

ENGINE_TYPE_NAME(SoundEventData);
ENGINE_TYPE_NAME(SoundEventSnapshotData);

// Builds the descriptions of the two classes and their handles (start-up registration).
void RegisterSoundEventTypes();
