// StyleGuide: the resource ("style" files) that describes how one character acts: its acting
// palette classes (each a named way of acting with palettes and groups), which of them is the
// default, whether the guide generates look-ats, and the guide's own override set of acting
// properties, which every class, palette and resource of the guide inherits.
//
// MergeInGuideInfo and MergeInMoodInfo are the records that say what StyleGuide::MergeIn copies
// from another guide: everything, or only the classes of the named moods.
//
// Invariants: the guide owns the classes of mPaletteClassPtrs (deleting the guide deletes them and,
// through them, their palettes and groups); each class's override parent is the guide's override
// set. After a read (and, for the parents, its second pass) mPaletteClasses is empty,
// mDefPaletteClassIndex is -1, every class id is at least 1, and when classes exist
// mDefPaletteClassID names one of them. A new guide takes its acting keys from the acting
// preference switches as they stand when it is constructed; later changes do not reach it.
//
// Stored form: the reflected members in table order (mPaletteClassPtrs excluded; mPaletteClasses
// holds the classes by value only in the older form, whose mFlags lacks bit 0x1), then, unless
// the older by-value classes were converted, an int32 count and each class's record. The
// generator's counter is written wrapped (0x7FFFFFFF, exhausted, as the 1 it restarts at), as a
// read leaves it.
//
// Threads: main thread, like every acting object.
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Containers/Templates/Set.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/UID.h"
#include "GameEngine/Chore/Acting/ActingPaletteClass.h"
#include "Meta/Handles/Handle.h"

#include <cstdint>

class PropertySet;
class ResourceConcreteLocation;
class StyleGuide;

// What StyleGuide::MergeIn copies from the guide mhSrcGuide. The rename fields are carried for
// tools; merging copies resources under their own names whatever they hold.
class MergeInGuideInfo {
public:
    MergeInGuideInfo() = default;
    MergeInGuideInfo(const MergeInGuideInfo&) = default;
    MergeInGuideInfo& operator=(const MergeInGuideInfo&) = default;
    virtual ~MergeInGuideInfo() = default;

    virtual MetaClassDescription* GetObjectMetaClassDescription();
    static void DescribeMeta(MetaClassBuilder<MergeInGuideInfo>& meta);

    Handle<StyleGuide> mhSrcGuide;
    bool mbRenameChoresAndAgents = false;
    bool mbRenameJoints = false;
    String mCurrentAgentName;
    String mNewAgentName;
    Map<String, String> mRemapInChoreName;
    Map<String, String> mRemapInJointName;
};
ENGINE_TYPE_NAME(MergeInGuideInfo);

// A merge that copies only the source classes whose mName is in mMoodNames (exact comparison).
class MergeInMoodInfo : public MergeInGuideInfo {
public:
    MergeInMoodInfo() = default;
    MergeInMoodInfo(const MergeInMoodInfo&) = default;
    MergeInMoodInfo& operator=(const MergeInMoodInfo&) = default;

    MetaClassDescription* GetObjectMetaClassDescription() override;
    static void DescribeMeta(MetaClassBuilder<MergeInMoodInfo>& meta);

    Set<String> mMoodNames;
};
ENGINE_TYPE_NAME(MergeInMoodInfo);

class StyleGuide : public UID::Generator, public ActingOverridablePropOwner {
public:
    // mFlags bit: the classes are stored as records after the members.
    static constexpr uint32_t kFlag_ClassRecords = 0x1;

    // No classes, default id -1, look-ats on; the acting keys created and filled from the
    // acting preference switches.
    StyleGuide();
    StyleGuide(const StyleGuide&) = delete;
    StyleGuide& operator=(const StyleGuide&) = delete;
    // Deletes the classes, then the older by-value classes and the override set go with the
    // members.
    ~StyleGuide() override;

    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override { return dynamic_cast<void*>(static_cast<UID::Generator*>(this)); }

    // --- Classes (names compare without regard to case) ---
    // Appends a class with the next id under the guide's override set; with makeDefault and no
    // other class it becomes the default. Null when the array cannot grow.
    ActingPaletteClass* AddPaletteClass(bool makeDefault);
    // The first class of that mName; else the first with it among its alternate names; else null.
    ActingPaletteClass* FindPaletteClassByName(const String& name);
    DCArray<Ptr<ActingPaletteClass>>& GetPaletteClasses() { return mPaletteClassPtrs; }
    ActingPaletteClass* FindPaletteClassByID(int32_t id);
    ActingPaletteClass* GetDefaultPaletteClass() { return FindPaletteClassByID(mDefPaletteClassID); }
    // False, nothing changed, when no class has the id.
    bool SetDefaultPaletteClass(int32_t id);
    // Deletes every class with the id; a removed default passes to the first remaining class
    // (-1 when none remains).
    void RemovePaletteClass(int32_t id);
    // The class "__uSeR_pAl_cLaSS___", added (not as default) when the guide has none.
    ActingPaletteClass* GetUserPaletteClass();
    // Clears every class's pending random group choice.
    void ResetPaletteClassChoices();
    // Removes every palette of every class; returns 1.
    int32_t RemoveAllPalettes();
    // "name name ... Default: name " (empty when the guide has no default class).
    String WriteText();

    // Makes target a copy of source: overrides, classes with their ids, next id, default and
    // the look-at flag.
    static void CopyFrom(StyleGuide& source, StyleGuide& target);
    // Copies the classes of info.mhSrcGuide (for a MergeInMoodInfo only those it names) into
    // target; a plain MergeInGuideInfo also takes the source's overrides, default and look-at
    // flag. The target is then repaired as its next read would: ids below 1 replaced and a
    // default naming no class passed to the first class. Nothing happens when the source does
    // not load.
    static void MergeIn(StyleGuide& target, MergeInGuideInfo& info);

    // The default project acting settings, "project_auto_acting.prop": forty-four keys in a fixed
    // order. No engine path writes them; tools ask for them.
    static void FillDefaultAutoActingSettings(PropertySet& out);
    // Stores the defaults as "project_auto_acting.prop" in location; false when that fails.
    static bool WriteDefaultAutoActingSettings(const Ptr<ResourceConcreteLocation>& location);

    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
    static int32_t MetaLoadAndLockResources(void* object, MetaClassDescription* description,
                                            MetaMemberDescription* member, void* userData);
    static void DescribeMeta(MetaClassBuilder<StyleGuide>& meta);

    int32_t mDefPaletteClassID = -1;
    bool mbGeneratesLookAts = true;
    DCArray<Ptr<ActingPaletteClass>> mPaletteClassPtrs;
    Flags mFlags;
    // The older stored form: classes by value. Empty once a read has converted them.
    DCArray<ActingPaletteClass> mPaletteClasses;
    // The older stored form of the default: an index into the classes; -1 when not in use.
    int32_t mDefPaletteClassIndex = -1;

private:
    void DeleteAllClasses();
    // Ids below 1 replaced, a default naming no class passed to the first class; true when
    // something changed.
    bool RepairIds();
};
ENGINE_TYPE_NAME(StyleGuide);
