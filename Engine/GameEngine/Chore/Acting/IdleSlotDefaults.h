// IdleSlotDefaults: the project's defaults of one idle slot (the background slot or idle slots 1 to
// 10), kept as property values in the game preferences: the transitions into a slot that plays
// nothing, between two idles of a slot, and out of a slot, the priority of the slot's settled idle
// and a display name. IdleTransitionSettings is one such transition: a time and a style.
//
// Each field has an "unset" marker (time -1, style eTransitionStyle_Default, priority -99999):
// an idle instance keeps an unset IdleSlotDefaults of overrides and resolves every setting from
// its override, else the slot's record in the preferences, else the built-in default (0.25 s,
// eased, priority 100).
//
// Invariants: mValueId differs between any two IdleSlotDefaults objects alive in the process (a
// copy gets a new one; assignment keeps the target's). It is not reflected, so it is neither
// stored nor compared; the script functions use it to tell a value from a later one stored
// under the same key.
//
// Stored form: IdleTransitionSettings is mTransitionTime (float) then the style as
// mTransitionStyleDummy (int32); IdleSlotDefaults is its five reflected members in order.
//
// Threads: values are read and changed on the main thread; property files holding them may be
// read on loader threads (the id counter is atomic).
#pragma once

#include "Core/Symbol.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/TypeName.h"

#include <cstdint>

// How an idle slot passes from one idle to another. Default takes the style from the next
// level (instance override, slot defaults, built-in); any value outside 1 to 4 makes a play or
// stop request do nothing.
enum IdleTransitionStyle : int32_t {
    eTransitionStyle_Default = 1,
    eTransitionStyle_Immediate = 2,
    eTransitionStyle_Linear = 3, // the linear fade curve (0)
    eTransitionStyle_Ease = 4,   // the eased fade curve (1)
};

class IdleTransitionSettings {
public:
    static constexpr float kUnsetTime = -1.0f;
    static constexpr float kDefaultTime = 0.25f;

    // 0.25 s, immediate.
    IdleTransitionSettings() = default;

    // Writes the unset markers: time -1, style eTransitionStyle_Default.
    void SetUnset();

    // Copies the style into mTransitionStyleDummy, serializes the members, copies it back.
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    // Folds the style (int32), then the time (float) into the checksum.
    static int32_t MetaObjectState(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<IdleTransitionSettings>& meta);

    float mTransitionTime = kDefaultTime;
    // Not reflected: mTransitionStyleDummy carries it through serialization.
    int32_t mTransitionStyle = eTransitionStyle_Immediate;
    int32_t mTransitionStyleDummy = eTransitionStyle_Immediate;
};

class IdleSlotDefaults {
public:
    static constexpr int32_t kUnsetPriority = -99999;
    static constexpr int32_t kDefaultPriority = 100;
    // Slot numbers: 1 the background slot, 2 to 11 idle slots 1 to 10.
    static constexpr int32_t kFirstSlot = 1;
    static constexpr int32_t kLastSlot = 11;

    // Every transition 0.25 s immediate, priority 100, no name.
    IdleSlotDefaults();
    // A copy of the fields under a new value id.
    IdleSlotDefaults(const IdleSlotDefaults& other);
    // Copies the fields; the target keeps its value id.
    IdleSlotDefaults& operator=(const IdleSlotDefaults& other);
    ~IdleSlotDefaults() = default;

    // Writes the unset markers into the three transitions and the priority; the name stays.
    void SetUnset();

    // The record stored under the slot's preference key, in the game preferences or, when the
    // key is absent there, in their parents depth-first. Null when the preferences are missing
    // or do not load, the slot is outside 1 to 11, or the key found holds another class (a key
    // of another class in the preferences hides the parents'). Nothing is created. The pointer
    // lives until the key is stored again or removed.
    static IdleSlotDefaults* GetPreferenceDefaults(int32_t slot);
    // The same search for any key.
    static IdleSlotDefaults* FindInPreferences(const Symbol& key);

    uint64_t GetValueId() const { return mValueId; }

    static void DescribeMeta(MetaClassBuilder<IdleSlotDefaults>& meta);

    IdleTransitionSettings mTransitionInDefault;
    IdleTransitionSettings mTransitionDefault;
    IdleTransitionSettings mTransitionOutDefault;
    int32_t mBasePriority = kDefaultPriority;
    Symbol mSlotFriendlyName;

private:
    uint64_t mValueId;
};

// The slot's defaults in the preferences (IdleSlotDefaults::GetPreferenceDefaults).
inline IdleSlotDefaults* GetIdleSlotDefaults(int32_t slot) {
    return IdleSlotDefaults::GetPreferenceDefaults(slot);
}

ENGINE_TYPE_NAME(IdleTransitionSettings);
ENGINE_TYPE_NAME(IdleSlotDefaults);
