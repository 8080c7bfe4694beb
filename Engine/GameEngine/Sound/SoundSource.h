// SoundSource: what one play request plays, classified once: a low-level sound file, an event
// or a snapshot resource, an event named only by its GUID, or an ambience definition. Scheduler
// entries and channel records compare sources to find the playback they already hold.
//
// Invariant: mKind agrees with the class of mhResource (kinds 1, 2, 3, 5), or the handle is
// empty (kinds 0 and 4); kind 4 plays mEventName alone, with mNameKind as its event type.
//
// Threads: main thread only (the queries may load the resource).
#pragma once

#include "Meta/Handles/Handle.h"
#include "Meta/Reflection/SoundEventName.h"

#include <cstdint>

class SoundSource {
public:
    enum Kind : uint32_t {
        eSoundSource_None = 0,
        eSoundSource_Data = 1,         // SoundData: a low-level sound file
        eSoundSource_EventData = 2,    // SoundEventData
        eSoundSource_SnapshotData = 3, // SoundEventSnapshotData
        eSoundSource_EventName = 4,    // mEventName alone
        eSoundSource_Ambience = 5,     // an ambience definition
    };

    // Stores the handle and takes the kind from its class; a class that plays nothing gives
    // kind 0 and an empty handle.
    void SetHandle(const HandleBase& handle);
    // Plays an event by GUID (kind 4), with the name's kind as the event type.
    void SetEventName(const SoundEventNameBase& name);

    // Same kind and, for kind 4, the same GUID; otherwise the same resource record.
    bool operator==(const SoundSource& other) const;
    bool operator!=(const SoundSource& other) const { return !(*this == other); }

    // The kind matches and the resource is in memory (loaded now when it can be).
    bool IsData() const { return IsLoadedOfKind(eSoundSource_Data); }
    bool IsEventData() const { return IsLoadedOfKind(eSoundSource_EventData); }
    bool IsSnapshotData() const { return IsLoadedOfKind(eSoundSource_SnapshotData); }
    bool IsAmbience() const { return IsLoadedOfKind(eSoundSource_Ambience); }
    bool IsEventName() const { return mKind == eSoundSource_EventName && !mEventName.mEventGuid.IsEmpty(); }
    // The kind's resource is in memory, or an event name is set: the source can start.
    bool IsPlayable() const;

    uint32_t GetKind() const { return mKind; }
    const HandleBase& GetHandle() const { return mhResource; }
    const SoundEventNameBase& GetEventName() const { return mEventName; }
    // The event type a kind-4 source plays as: 0 event, 1 snapshot, 2 dialog.
    int32_t GetEventNameKind() const { return mNameKind; }

private:
    bool IsLoadedOfKind(uint32_t kind) const;

    HandleBase mhResource;
    // Assignment of event names keeps the kind of the target, so the kind is kept beside it.
    SoundEventNameBase mEventName;
    int32_t mNameKind = 0;
    uint32_t mKind = eSoundSource_None;
};
