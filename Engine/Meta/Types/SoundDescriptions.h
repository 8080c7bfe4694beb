// The footstep material of a surface, the footstep bank that maps materials to sound events,
// and the event context of an ambience (one sound event and how it recurs).
//
// The footstep material is also the material of walk-box triangles; every subsystem that needs
// its description asks the one getter, so all share one description of 18 values. It has no
// value 0: a material of 0 has no name. Value names keep their blanks and parentheses
// ("Concrete (Wet)") and are matched exactly.
//
// Names: the material, the bank and the event context are nested in classes of the sound subsystem; they are
// declared here under flat C++ names and registered under their nested names.
//
// Threads: plain values; descriptions are built once by their getters (any thread).
#pragma once

#include "Containers/Descriptions/MapDescriptions.h"
#include "Containers/Templates/Map.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Meta/Reflection/MetaEnum.h"
#include "Meta/Reflection/SoundEventName.h"
#include "Meta/Types/ValueTypeDescriptions.h"

#include <cstdint>
#include <functional>

struct SoundFootstepsEnumMaterial : EnumBase {
    int32_t mVal = 1;
    static constexpr MetaEnumValue kMetaEnumValues[] = {
        {"Default", 1},        {"Carpet", 2},        {"Concrete", 3}, {"Concrete (Wet)", 4}, {"Dirt", 5},
        {"Grass", 6},          {"Grass (Tall)", 7},  {"Gravel", 8},   {"Leaves", 9},         {"Linoleum", 10},
        {"Metal (Thick)", 11}, {"Metal (Thin)", 12}, {"Mud", 13},     {"Puddle", 14},        {"Sand", 15},
        {"Snow", 16},          {"Tile (Hard)", 17},  {"Wood", 18},
    };

    // Materials key maps in the order of their numbers.
    friend bool operator<(const SoundFootstepsEnumMaterial& left, const SoundFootstepsEnumMaterial& right) {
        return left.mVal < right.mVal;
    }
    friend bool operator==(const SoundFootstepsEnumMaterial& left, const SoundFootstepsEnumMaterial& right) {
        return left.mVal == right.mVal;
    }
};

ENGINE_TYPE_NAME_AS(SoundFootstepsEnumMaterial, "SoundFootsteps::EnumMaterial");

// Footstep sounds by material, as sound events: mEventName for any material, mMaterialMap for
// particular ones.
struct Footsteps2FootstepBank {
    SoundEventName<0> mEventName;
    Map<SoundFootstepsEnumMaterial, SoundEventName<0>, std::less<SoundFootstepsEnumMaterial>> mMaterialMap;

    static void DescribeMeta(MetaClassBuilder<Footsteps2FootstepBank>& meta);
};

ENGINE_TYPE_NAME_AS(Footsteps2FootstepBank, "Footsteps2::FootstepBank");

// One sound event of an ambience: the chance it plays, and the ranges its silences, plays,
// volume (in decibels) and volume fades are drawn from. The stored member name of the event is
// "mEventname", with a lower-case n. A new context always plays, for 10 to 15 seconds after a
// silence of 10 to 15 seconds, at full volume without fades.
struct SoundAmbienceEventContext {
    SoundEventName<0> mEventname;
    float mPlayChance = 100.0f;
    TRange<float> mSilentTimeRange{10.0f, 15.0f};
    TRange<float> mPlayTimeRange{10.0f, 15.0f};
    TRange<float> mVolumeRangedB;
    TRange<float> mVolumeFadeTimeRange;

    static void DescribeMeta(MetaClassBuilder<SoundAmbienceEventContext>& meta);
};

ENGINE_TYPE_NAME_AS(SoundAmbienceEventContext, "SoundAmbience::EventContext");

// Builds every description of this family (start-up registration).
void RegisterSoundTypes();
