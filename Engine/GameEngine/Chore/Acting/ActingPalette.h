// ActingPalette and ActingAccentPalette: the palettes of an acting palette class. A palette is
// body acting with timing rules; an accent palette is a short accent on one of four tracks. Each
// owns a list of acting resources (the animations or chores it may play) and carries its own
// overridable acting properties, whose parent is the owning class's override set.
//
// Invariants: a palette owns the resources in mResourcePtrs (deleted with it, in array order),
// each resource's override parent being the palette's override set; copying a palette duplicates
// its resources, so no resource ever has two owners. mLastResourceIndex and the resources' use
// marks live only in memory (-1 and clear after creation or a read).
//
// Stored form: the reflected members in table order (the resource array excluded), then an int32
// count and each resource's record. After a read, the second pass links every override set to
// its parent and moves the older intensity key of the palette's and its resources' own sets into
// their mValidIntensityRange members (sets the palette inherits keep it).
//
// Threads: main thread.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Core/String.h"
#include "Core/UID.h"
#include "GameEngine/Chore/Acting/ActingOverridablePropOwner.h"
#include "Meta/Reflection/UIDOwnerDescription.h"

#include <cstdint>

class ActingResource;

class ActingPalette : public ActingResourceOwner, public UID::Owner {
public:
    struct EnumActiveDuring : EnumBase {
        int32_t mVal = 2;
        static constexpr MetaEnumValue kMetaEnumValues[] = {{"always", 1}, {"talking", 2}, {"listening", 3}};
    };
    struct EnumEndRelativeTo : EnumBase {
        int32_t mVal = 1;
        static constexpr MetaEnumValue kMetaEnumValues[] = {{"beginning", 1}, {"end", 2}, {"transition", 3}};
    };
    struct EnumEndOffsetRelativeTo : EnumBase {
        int32_t mVal = 1;
        static constexpr MetaEnumValue kMetaEnumValues[] = {{"langres", 1}, {"mood", 2}, {"both", 3}};
    };
    struct EnumOverrun : EnumBase {
        int32_t mVal = 0;
        static constexpr MetaEnumValue kMetaEnumValues[] = {{"disallowed", 0}, {"allowed", 1}};
    };

    // mFlags bit set by every completed read and write.
    static constexpr uint32_t kFlag_Serialized = 0x1;

    // A palette of no group (-1) or of groupId, with the defaults of SetDefaults.
    ActingPalette() : ActingPalette(-1) {}
    explicit ActingPalette(int32_t groupId);
    // Copies the base parts, the id and every member; the resources are duplicated (each copy
    // under this palette's override set).
    ActingPalette(const ActingPalette& other);
    ActingPalette& operator=(const ActingPalette&) = delete;
    // Deletes the resources in array order.
    ~ActingPalette() override;

    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return dynamic_cast<void*>(this); }
    DCArray<ActingResource*>& GetResourcePtrs() override { return mResourcePtrs; }

    // Name, timing defaults and the first-action delay from the preferences (kind 2).
    void SetDefaults();
    // The first-action delay range from the preference pair of kind (1 to 3); any other kind,
    // or preferences that do not load, give 0 to 0; an absent bound stays 0.
    void SetFirstActionDelayFromPreferences(int32_t kind);
    // Whether some resource's animation or chore loads (loading on demand).
    bool HasPlayableResource();

    // The random choice among the resources (see the .cpp).
    void ClearResourceUseMarks();
    void MarkResourceUsed(int32_t index);
    // An index into mResourcePtrs; -1 for a palette without resources.
    int32_t ChooseResourceIndex();

    // Copies source into target: overrides under parent, a new id from ids, the members (not
    // mFlags, mDisableAct, mJunket) and the resources, in order. merge is passed on unread.
    static void CopyTo(ActingPalette& source, ActingPalette& target, UID::Generator& ids,
                       const Handle<PropertySet>& parent, void* merge);

    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
    static int32_t MetaLoadAndLockResources(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<ActingPalette>& meta);

    String mName;
    EnumActiveDuring mActiveDuring;
    TRange<float> mTimeBetweenActions;
    TRange<float> mFirstActionDelayRange;
    TRange<float> mSpilloutBufPreRange;
    TRange<float> mSpilloutBufPostRange;
    TRange<float> mLatestStartOffsetRange;
    TRange<float> mValidIntensityRange;
    DCArray<ActingResource*> mResourcePtrs;
    int32_t mGroupMembershipUID = -1;
    Flags mFlags;
    EnumEndRelativeTo mFirstActionEndRel;
    EnumEndOffsetRelativeTo mEndOffsetRel;
    EnumEndOffsetRelativeTo mLatestStartOffsetRel;
    EnumOverrun mOverrunAllowed;
    EnumOverrun mMoodOverrunAllowed;
    bool mDisableAct = false;
    int32_t mJunket = 1;
    // The index last marked used; not stored.
    int32_t mLastResourceIndex = -1;
};
ENGINE_TYPE_NAME(ActingPalette);
ENGINE_TYPE_NAME_AS(ActingPalette::EnumActiveDuring, "ActingPalette::EnumActiveDuring");
ENGINE_TYPE_NAME_AS(ActingPalette::EnumEndRelativeTo, "ActingPalette::EnumEndRelativeTo");
ENGINE_TYPE_NAME_AS(ActingPalette::EnumEndOffsetRelativeTo, "ActingPalette::EnumEndOffsetRelativeTo");
ENGINE_TYPE_NAME_AS(ActingPalette::EnumOverrun, "ActingPalette::EnumOverrun");

class ActingAccentPalette : public ActingResourceOwner, public UID::Owner {
public:
    struct EnumOverrun : EnumBase {
        int32_t mVal = 0;
        static constexpr MetaEnumValue kMetaEnumValues[] = {{"disallowed", 0}, {"allowed", 1}};
    };
    // The values of mTrackID.
    static constexpr MetaEnumValue kTrackNames[] = {{"Body", 1}, {"Face", 2}, {"Head 1", 3}, {"Head 2", 4}};

    // A new or copied accent palette starts with mMoodOverrunAllowed 0 and mDisableAct false.
    ActingAccentPalette() : ActingAccentPalette(-1) {}
    explicit ActingAccentPalette(int32_t groupId);
    ActingAccentPalette(const ActingAccentPalette& other);
    ActingAccentPalette& operator=(const ActingAccentPalette&) = delete;
    ~ActingAccentPalette() override;

    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return dynamic_cast<void*>(this); }
    DCArray<ActingResource*>& GetResourcePtrs() override { return mResourcePtrs; }

    // Name, defaults and the start-offset range from the preferences.
    void SetDefaults();

    // As ActingPalette::CopyTo with the accent palette's members (not mFlags,
    // mMoodOverrunAllowed, mDisableAct).
    static void CopyTo(ActingAccentPalette& source, ActingAccentPalette& target, UID::Generator& ids,
                       const Handle<PropertySet>& parent, void* merge);

    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
    static int32_t MetaLoadAndLockResources(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<ActingAccentPalette>& meta);

    String mName;
    TRange<float> mStartOffsetRange;
    EnumOverrun mMoodOverrunAllowed;
    bool mDisableAct = false;
    TRange<float> mValidIntensityRange;
    TRange<float> mSpilloutBufPostRange;
    float mRandomChance = 1.0f;
    int32_t mTrackID = 1;
    DCArray<ActingResource*> mResourcePtrs;
    int32_t mGroupMembershipUID = -1;
    Flags mFlags;
    int32_t mVersion = 1;
};
ENGINE_TYPE_NAME(ActingAccentPalette);
ENGINE_TYPE_NAME_AS(ActingAccentPalette::EnumOverrun, "ActingAccentPalette::EnumOverrun");

// Counted pointers to palettes do not own them (the class does).
template <>
struct PtrTraits<ActingPalette> : PtrHookNone<ActingPalette> {};
template <>
struct PtrTraits<ActingAccentPalette> : PtrHookNone<ActingAccentPalette> {};
