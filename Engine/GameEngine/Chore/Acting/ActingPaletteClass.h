// ActingPaletteClass: one named way for a character to act. A class owns its acting palettes,
// accent palettes and palette groups; each palette and accent palette belongs to one group of
// its class, named by the group's id. A group (ActingPaletteGroup) names the idle that plays while
// the class is active, the talking idle and mumble-mouth animation published to the agent, the
// transitions into and out of it, a weight for the random group choice and its idle transition
// timing. Style guides own the classes, find them by name and copy them between guides.
//
// Invariants: every palette, accent palette and group has exactly one owning class (deleting the
// class deletes them, and copying a class duplicates them); their ids come from the class's
// UID::Generator and are at least 1 once a read or a write has repaired them; after a read or a
// write the class has at least one group, mDefaultPaletteGroupID names one of them and every
// palette's and accent palette's membership names one of them. Each palette's override parent is
// the class's override set.
//
// Stored form: the reflected members (the three bases, mName, mAlternateNames,
// mDefaultPaletteGroupID, mFlags, mInstantChange), then an int32 count and the palette records,
// then (only when mFlags has bit 0x2) a count and the accent palette records, then a count and
// the group records. The generator's counter is written wrapped (0x7FFFFFFF, exhausted, as the 1
// it restarts at), as a read leaves it.
//
// Threads: main thread.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/List.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/UID.h"
#include "GameEngine/Animation/Playback/AnimOrChore.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Animation/Playback/TransitionMap.h"
#include "GameEngine/Chore/Acting/ActingOverridablePropOwner.h"
#include "GameEngine/Chore/Acting/ActingPalette.h"

#include <cstdint>

class Agent;
class PropertySet;

class ActingPaletteGroup : public UID::Owner {
public:
    struct EnumIdleTransition : EnumBase {
        int32_t mVal = 1;
        static constexpr MetaEnumValue kMetaEnumValues[] = {
            {"transitionLinear", 1}, {"transitionEaseInOut", 2}, {"transitionUnused", 3}};
    };

    // One named transition of a group.
    struct ActingPaletteTransition {
        String mTransition;
        AnimOrChore mTransitionIn;
        float mCenterOffset = 0.0f;
        float mPreDelay = 0.2f;
        float mPostDelay = 0.2f;
        float mFadeTime = 0.4f;

        static void DescribeMeta(MetaClassBuilder<ActingPaletteTransition>& meta);
    };

    ActingPaletteGroup() { mName = "New Palette Group"; }
    ActingPaletteGroup(const ActingPaletteGroup& other) = default;
    ActingPaletteGroup& operator=(const ActingPaletteGroup& other) = default;
    ~ActingPaletteGroup() override = default;

    MetaClassDescription* GetObjectMetaClassDescription() override;

    static void DescribeMeta(MetaClassBuilder<ActingPaletteGroup>& meta);

    String mName;
    AnimOrChore mIdle;
    AnimOrChore mTalkingIdle;
    AnimOrChore mMumbleMouth;
    float mWeight = 1.0f;
    AnimOrChore mTransitionIn;
    AnimOrChore mTransitionOut;
    List<ActingPaletteTransition> mTransitions;
    // Blend time for changes into or out of the group; within 0.000001 of -1 means unset.
    float mIdleTransitionTimeOverride = -1.0f;
    Handle<TransitionMap> mhIdleTransitionMap;
    EnumIdleTransition mIdleTransitionKind;
    float mRandomAutoMin = 0.0f;
    float mRandomAutoMax = 0.0f;
};
ENGINE_TYPE_NAME(ActingPaletteGroup);
ENGINE_TYPE_NAME_AS(ActingPaletteGroup::EnumIdleTransition, "ActingPaletteGroup::EnumIdleTransition");
ENGINE_TYPE_NAME_AS(ActingPaletteGroup::ActingPaletteTransition,
                    "ActingPaletteGroup::ActingPaletteTransition");

template <>
struct PtrTraits<ActingPaletteGroup> : PtrHookNone<ActingPaletteGroup> {};

class ActingPaletteClass : public UID::Generator, public UID::Owner, public ActingOverridablePropOwner {
public:
    // mFlags bits.
    static constexpr uint32_t kFlag_Serialized = 0x1;
    static constexpr uint32_t kFlag_HasAccentPalettes = 0x2;

    // "please enter class name", no palettes, one group "Default" as the default group.
    ActingPaletteClass();
    // Copies every part and duplicates the palettes, accent palettes and groups (the copies keep
    // their ids; the palettes' override parent becomes this class's override set).
    ActingPaletteClass(const ActingPaletteClass& other);
    // The same on an existing class: its own objects are deleted first.
    ActingPaletteClass& operator=(const ActingPaletteClass& other);
    // Deletes the palettes, groups and accent palettes.
    ~ActingPaletteClass() override;

    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return dynamic_cast<void*>(static_cast<UID::Generator*>(this)); }

    // --- Palettes ---
    // A palette in the default group, with the next id, under this class's override set.
    ActingPalette* AddPalette();
    void RemovePalette(int32_t id);
    void RemoveAllPalettes();
    ActingPalette* FindPalette(int32_t id);
    DCArray<Ptr<ActingPalette>>& GetPalettes() { return mPalettePtrs; }
    void GetPalettesInGroup(DCArray<Ptr<ActingPalette>>& out, int32_t groupId);

    // --- Accent palettes ---
    ActingAccentPalette* AddAccentPalette();
    void RemoveAccentPalette(int32_t id);
    void RemoveAllAccentPalettes();
    ActingAccentPalette* FindAccentPalette(int32_t id);
    DCArray<Ptr<ActingAccentPalette>>& GetAccentPalettes() { return mAccentPalettePtrs; }
    void GetAccentPalettesInGroup(DCArray<Ptr<ActingAccentPalette>>& out, int32_t groupId);

    DCArray<String>& GetAlternateNames() { return mAlternateNames; }

    // --- Groups ---
    // A group of that name; an empty name becomes "New Group n" for the first n from 1 that no
    // group's name equals, ignoring case.
    ActingPaletteGroup* AddPaletteGroup(const String& name);
    ActingPaletteGroup* AddPaletteGroupNamed(const String& name);
    void CreateDefaultGroup();
    // The group of the default id, else the first group, else null.
    ActingPaletteGroup* GetDefaultPaletteGroup();
    // False, nothing changed, when no group has the id.
    bool SetDefaultPaletteGroup(int32_t id);
    ActingPaletteGroup* FindPaletteGroup(int32_t id);
    ActingPaletteGroup* FindPaletteGroupByName(const String& name);
    // Refused for the default group. The group's palettes are deleted (deletePalettes) or moved
    // into the default group; accent palettes keep their membership.
    void RemovePaletteGroup(int32_t id, bool deletePalettes);
    // A group drawn by weight from the shared random generator; with keepChoice the same group
    // answers every later call until a call without it.
    ActingPaletteGroup* ChooseRandomPaletteGroup(bool keepChoice);

    // Whether some palette has a resource that loads.
    bool HasPlayableResources();

    // Copies source into target (an existing class): overrides under owner, groups with their
    // ids, generator, default group, names, palettes and accent palettes with their ids, and
    // finally a new own id from ids. context is passed to the palette copies unread.
    static void CopyInto(ActingPaletteClass& source, ActingPaletteClass& target, UID::Generator& ids,
                         const Handle<PropertySet>& owner, void* context);

    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
    static int32_t MetaLoadAndLockResources(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<ActingPaletteClass>& meta);

    // --- Playing classes on agents (Chore/Style/PaletteClassStatus.cpp) ---
    // An agent acting out a class (or an idle) in one style layer, and the per-frame sweep that
    // deletes the finished ones. Layers are 1 to 4; any other layer is refused.
    class PaletteClassStatus;
    class PaletteClassMonitor;
    static constexpr int32_t kStyleLayerCount = 4;

    // Applies paletteClass's group groupId (-1: the default group) to agent in layer, or with a
    // null class stops the agent's statuses of the layer. False, nothing done, when the agent
    // already plays that class and group (or the layer, agent or group is refused). paletteClass
    // is null on return.
    static bool PlayPaletteClass(int32_t layer, Agent* agent, const HandleBase& styleGuide,
                                 ActingPaletteClass*& paletteClass, bool callerFlag, int32_t groupId,
                                 int32_t requesterId);
    // Plays idle directly in layer; an idle without a name stops the layer's current status.
    // False, nothing done, when the current status plays another named idle.
    static bool PlayIdle(int32_t layer, Agent* agent, const AnimOrChore& idle, bool callerFlag,
                         int32_t requesterId);
    // Stops every status that carries requesterId (the dialog instance that ended), resets the
    // style keys of their agents, then deletes finished statuses.
    static void StopStatusesForRequester(int32_t requesterId);
    // The agent's newest status of layer, or null.
    static PaletteClassStatus* FindCurrentStatus(int32_t layer, Agent* agent);
    // "<agent name>:<scene name>".
    static String MakeStatusKey(Agent* agent);
    static void RemoveFinishedStatuses();
    // Deletes every status of every layer (shut-down, closing all scenes, a scene switch).
    static void ClearAllStatuses();
    // Deletes the statuses that play paletteClass (the class goes).
    static void ClearStatusesOfClass(const ActingPaletteClass* paletteClass);
    // Advances every status's controller by step and runs the status's update.
    static void AdvanceAllStatuses(float step);
    // The number of statuses in every layer (tests and leak checks).
    static int32_t CountStatuses();
    // group's own blend time when it overrides one (isDefault false), else the preference's.
    static float GetGroupTransitionTime(const ActingPaletteGroup* group, bool* isDefault);
    static float GetTransitionTime(const ActingPaletteGroup* from, const ActingPaletteGroup* to);
    // A looping controller playing idle on agent at priority, fading in over blendTime (eased or
    // linear); null when idle loads as neither an animation nor a chore.
    static Ptr<PlaybackController> StartIdleController(const AnimOrChore& idle, int32_t priority,
                                                       Agent* agent, const HandleBase& resource,
                                                       float blendTime, bool eased);
    // Sets the ten style keys of set to the empty String.
    static void ClearStyleKeys(PropertySet* set);

    String mName;
    DCArray<Ptr<ActingPalette>> mPalettePtrs;
    DCArray<Ptr<ActingAccentPalette>> mAccentPalettePtrs;
    DCArray<Ptr<ActingPaletteGroup>> mPaletteGroupPtrs;
    DCArray<String> mAlternateNames;
    int32_t mDefaultPaletteGroupID = -1;
    // The group id of a kept random choice; -1 when none is pending. Not stored.
    int32_t mPendingRandomGroupID = -1;
    Flags mFlags;
    bool mInstantChange = false;

private:
    void DeleteOwnedObjects();
    // Copies the owned objects of other into this class (which holds none).
    void DuplicateOwnedObjects(const ActingPaletteClass& other);
    // The repairs after a read or write; true when something changed.
    bool Repair();
    // "New Group n" for the first n from 1 that no group's name equals, ignoring case.
    String MakeNewGroupName();
    int32_t SerializePalettes(MetaStream& stream);
    int32_t SerializeAccentPalettes(MetaStream& stream);
    int32_t SerializeGroups(MetaStream& stream);
};
ENGINE_TYPE_NAME(ActingPaletteClass);

template <>
struct PtrTraits<ActingPaletteClass> : PtrHookNone<ActingPaletteClass> {};
