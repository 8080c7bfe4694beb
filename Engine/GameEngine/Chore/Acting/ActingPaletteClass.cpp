/*
 * Builds, copies, saves and loads one acting class: an owner of palettes, accent palettes and
 * weighted palette groups held as raw pointers in three arrays. Objects refer to each other by
 * integer id, not by address: a palette stores the id of its group, the class stores the id of its
 * default group, and a single generator hands out ids for all three kinds. Creation goes through
 * the Add methods, which set id, group and parent properties, and the template helpers at the top
 * do the deleting. On a stream the plain members come first, then palettes, accent palettes and
 * groups, after which Repair mends ids and references that lead nowhere. A second pass then
 * connects the palettes to the class's overrides, and a separate operation loads the animations.
 */
#include "GameEngine/Chore/Acting/ActingPaletteClass.h"

#include "Containers/Descriptions/ListDescriptions.h"
#include "Core/Math/RandomXorShift.h"
#include "GameEngine/Chore/Acting/ActingResource.h"
#include "Meta/Handles/HandleDescriptions.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <string>

namespace {

// Every stored palette, accent palette and group record takes more than this many bytes, so a
// count read from a file never exceeds the bytes left over it.
constexpr uint64_t kMinPaletteClassRecordBytes = 8;

// The first object of array with that id, as an index; -1 when none has it.
template <typename T>
int32_t ActingIndexOfId(const DCArray<Ptr<T>>& array, int32_t id) {
    // A linear search that steps over null slots. When two objects share an id, the one stored
    // first is found, so the Find and Remove methods built on this act on that one.
    for (int32_t index = 0; index < array.GetSize(); ++index) {
        if (array[index].Get() != nullptr && array[index]->miUniqueID == id) {
            return index;
        }
    }
    return -1;
}

// Deletes the object at index and closes the gap.
template <typename T>
void ActingDeleteAt(DCArray<Ptr<T>>& array, int32_t index) {
    // The index must be in range, as it is not checked here. The slot is set to null before the
    // gap is closed, so the array does not hold a pointer to a deleted object while its elements
    // move.
    delete array[index].Get();
    array[index] = nullptr;
    array.RemoveElement(index);
}

// Deletes each object and leaves the array empty. Null slots need no test, because deleting null
// does nothing.
template <typename T>
void ActingDeleteAll(DCArray<Ptr<T>>& array) {
    for (Ptr<T>& object : array) {
        delete object.Get();
        object = nullptr;
    }
    array.ClearElements();
}

// Appends object, deleting it when the array cannot grow; the object kept, or null.
template <typename T>
T* ActingAdopt(DCArray<Ptr<T>>& array, T* object) {
    // From this call on the array is the owner. A null from Push means that the object was not
    // stored, and with no other owner it has to be deleted here or it would leak. Callers must use
    // the returned pointer and not the one they passed in.
    if (object == nullptr || array.Push(Ptr<T>(object)) == nullptr) {
        delete object;
        return nullptr;
    }
    return object;
}

} // namespace

// ======================= ActingPaletteGroup =======================

MetaClassDescription* ActingPaletteGroup::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<ActingPaletteGroup>();
}

void ActingPaletteGroup::ActingPaletteTransition::DescribeMeta(
    MetaClassBuilder<ActingPaletteTransition>& meta) {
    // The member names are part of the description, so renaming a C++ field does not by itself
    // call for a change to its string.
    meta.DefaultObjectFunctions()
        .Member<&ActingPaletteTransition::mTransition>("mTransition")
        .Member<&ActingPaletteTransition::mTransitionIn>("mTransitionIn")
        .Member<&ActingPaletteTransition::mCenterOffset>("mCenterOffset")
        .Member<&ActingPaletteTransition::mPreDelay>("mPreDelay")
        .Member<&ActingPaletteTransition::mPostDelay>("mPostDelay")
        .Member<&ActingPaletteTransition::mFadeTime>("mFadeTime");
}

void ActingPaletteGroup::DescribeMeta(MetaClassBuilder<ActingPaletteGroup>& meta) {
    // The UID::Owner base is described along with the members so that a group's id travels with
    // its record. Palettes and the class's default group refer to that id, and would lose their
    // group if it were not kept.
    meta.DefaultObjectFunctions()
        .Base<UID::Owner>()
        .Member<&ActingPaletteGroup::mName>("mName", MetaMemberFlag_DialogMember)
        .Member<&ActingPaletteGroup::mIdle>("mIdle")
        .Member<&ActingPaletteGroup::mTalkingIdle>("mTalkingIdle")
        .Member<&ActingPaletteGroup::mMumbleMouth>("mMumbleMouth", MetaMemberFlag_DialogMember)
        .Member<&ActingPaletteGroup::mWeight>("mWeight", MetaMemberFlag_DialogMember)
        .Member<&ActingPaletteGroup::mTransitionIn>("mTransitionIn", MetaMemberFlag_DialogMember)
        .Member<&ActingPaletteGroup::mTransitionOut>("mTransitionOut", MetaMemberFlag_DialogMember)
        .Member<&ActingPaletteGroup::mTransitions>("mTransitions", MetaMemberFlag_DialogMember)
        .Member<&ActingPaletteGroup::mIdleTransitionTimeOverride>("mIdleTransitionTimeOverride")
        .Member<&ActingPaletteGroup::mhIdleTransitionMap>("mhIdleTransitionMap")
        .Member<&ActingPaletteGroup::mIdleTransitionKind>("mIdleTransitionKind")
        .Member<&ActingPaletteGroup::mRandomAutoMin>("mRandomAutoMin")
        .Member<&ActingPaletteGroup::mRandomAutoMax>("mRandomAutoMax")
        .Operation<MetaOperation_Serialize, &Meta::DefaultSerialize>();
}

// ======================= ActingPaletteClass =======================

ActingPaletteClass::ActingPaletteClass() {
    // A new class already has one group, so palettes added to it have a default group to join.
    // Reading from a stream throws this group away again before the stored ones are made.
    mName = "please enter class name";
    CreateDefaultGroup();
}

// The three pointer arrays are left out of the initializer list on purpose: copying them would
// give two classes the same objects, and both destructors would delete them. The body makes new
// objects instead. The ids in mDefaultPaletteGroupID and mPendingRandomGroupID can be copied as
// they stand, since the duplication hands out no new ids.
ActingPaletteClass::ActingPaletteClass(const ActingPaletteClass& other)
    : UID::Generator(other), UID::Owner(other), ActingOverridablePropOwner(other), mName(other.mName),
      mAlternateNames(other.mAlternateNames), mDefaultPaletteGroupID(other.mDefaultPaletteGroupID),
      mPendingRandomGroupID(other.mPendingRandomGroupID), mFlags(other.mFlags),
      mInstantChange(other.mInstantChange) {
    DuplicateOwnedObjects(other);
}

ActingPaletteClass& ActingPaletteClass::operator=(const ActingPaletteClass& other) {
    // Without this test, assigning a class to itself would delete the very objects that are to be
    // copied.
    if (this == &other) {
        return *this;
    }
    // The old objects must go first, because DuplicateOwnedObjects appends to the arrays and does
    // not clear them.
    DeleteOwnedObjects();
    UID::Generator::operator=(other);
    UID::Owner::operator=(other);
    // The bases and overrides are dealt with before the palettes are duplicated, since each
    // duplicate is given this object's overrides handle as its parent.
    const_cast<ActingPaletteClass&>(other).CopyOverridesTo(*this, other.GetParentProperties());
    mName = other.mName;
    mAlternateNames = other.mAlternateNames;
    mDefaultPaletteGroupID = other.mDefaultPaletteGroupID;
    mPendingRandomGroupID = other.mPendingRandomGroupID;
    mFlags = other.mFlags;
    mInstantChange = other.mInstantChange;
    DuplicateOwnedObjects(other);
    return *this;
}

ActingPaletteClass::~ActingPaletteClass() {
    // The agents acting this class out stop: their statuses would point at a dead class.
    ClearStatusesOfClass(this);
    DeleteOwnedObjects();
}

MetaClassDescription* ActingPaletteClass::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<ActingPaletteClass>();
}

// Empties the arrays only. The default and pending group ids keep their values, so a caller that
// goes on using the object must set them again, as the assignment operator does.
void ActingPaletteClass::DeleteOwnedObjects() {
    ActingDeleteAll(mPalettePtrs);
    ActingDeleteAll(mPaletteGroupPtrs);
    ActingDeleteAll(mAccentPalettePtrs);
}

// Appends copies of other's objects in their stored order, leaving out null slots. Palettes and
// accent palettes get this object's overrides handle as parent, not that of other, so they follow
// the class that owns them. Groups have no parent to set.
void ActingPaletteClass::DuplicateOwnedObjects(const ActingPaletteClass& other) {
    const Handle<PropertySet> parent = GetOverridesHandle();
    for (const Ptr<ActingPalette>& palette : other.mPalettePtrs) {
        if (palette.Get() != nullptr) {
            if (ActingPalette* copy = ActingAdopt(mPalettePtrs, new ActingPalette(*palette))) {
                copy->SetParentProperties(parent);
            }
        }
    }
    for (const Ptr<ActingAccentPalette>& palette : other.mAccentPalettePtrs) {
        if (palette.Get() != nullptr) {
            if (ActingAccentPalette* copy =
                    ActingAdopt(mAccentPalettePtrs, new ActingAccentPalette(*palette))) {
                copy->SetParentProperties(parent);
            }
        }
    }
    for (const Ptr<ActingPaletteGroup>& group : other.mPaletteGroupPtrs) {
        if (group.Get() != nullptr) {
            ActingAdopt(mPaletteGroupPtrs, new ActingPaletteGroup(*group));
        }
    }
}

// The new palette starts in the default group. The id is taken only once the array has accepted
// the palette, so a failed add uses none up. The class keeps ownership of the result, which stays
// at the same address when the array grows, because the array holds pointers.
ActingPalette* ActingPaletteClass::AddPalette() {
    ActingPalette* palette = ActingAdopt(mPalettePtrs, new ActingPalette(mDefaultPaletteGroupID));
    if (palette != nullptr) {
        palette->miUniqueID = GetNextUniqueID(true);
        palette->SetParentProperties(GetOverridesHandle());
    }
    return palette;
}

// An id that no palette has is ignored. Pointers to the removed palette, such as those returned by
// FindPalette or collected by GetPalettesInGroup, are invalid afterwards.
void ActingPaletteClass::RemovePalette(int32_t id) {
    const int32_t index = ActingIndexOfId(mPalettePtrs, id);
    if (index >= 0) {
        ActingDeleteAt(mPalettePtrs, index);
    }
}

void ActingPaletteClass::RemoveAllPalettes() {
    ActingDeleteAll(mPalettePtrs);
}

ActingPalette* ActingPaletteClass::FindPalette(int32_t id) {
    const int32_t index = ActingIndexOfId(mPalettePtrs, id);
    return index >= 0 ? mPalettePtrs[index].Get() : nullptr;
}

// Whatever out held is dropped first, so an unknown group gives an empty list. The entries point
// to the class's own palettes and must not be deleted by the caller.
void ActingPaletteClass::GetPalettesInGroup(DCArray<Ptr<ActingPalette>>& out, int32_t groupId) {
    out.ClearElements();
    for (const Ptr<ActingPalette>& palette : mPalettePtrs) {
        if (palette.Get() != nullptr && palette->mGroupMembershipUID == groupId) {
            out.Push(palette);
        }
    }
}

// Takes its id from the same generator as palettes and groups, so the three kinds share one
// sequence: a palette, an accent palette and a group added in turn get three different ids.
ActingAccentPalette* ActingPaletteClass::AddAccentPalette() {
    ActingAccentPalette* palette =
        ActingAdopt(mAccentPalettePtrs, new ActingAccentPalette(mDefaultPaletteGroupID));
    if (palette != nullptr) {
        palette->miUniqueID = GetNextUniqueID(true);
        palette->SetParentProperties(GetOverridesHandle());
    }
    return palette;
}

void ActingPaletteClass::RemoveAccentPalette(int32_t id) {
    const int32_t index = ActingIndexOfId(mAccentPalettePtrs, id);
    if (index >= 0) {
        ActingDeleteAt(mAccentPalettePtrs, index);
    }
}

void ActingPaletteClass::RemoveAllAccentPalettes() {
    ActingDeleteAll(mAccentPalettePtrs);
}

ActingAccentPalette* ActingPaletteClass::FindAccentPalette(int32_t id) {
    const int32_t index = ActingIndexOfId(mAccentPalettePtrs, id);
    return index >= 0 ? mAccentPalettePtrs[index].Get() : nullptr;
}

void ActingPaletteClass::GetAccentPalettesInGroup(DCArray<Ptr<ActingAccentPalette>>& out, int32_t groupId) {
    out.ClearElements();
    for (const Ptr<ActingAccentPalette>& palette : mAccentPalettePtrs) {
        if (palette.Get() != nullptr && palette->mGroupMembershipUID == groupId) {
            out.Push(palette);
        }
    }
}

// A name given by the caller is used as it is, even if another group has it. Only an empty name
// leads to the search for a free one.
ActingPaletteGroup* ActingPaletteClass::AddPaletteGroup(const String& name) {
    return AddPaletteGroupNamed(!name.empty() ? name : MakeNewGroupName());
}

// Tries 1, 2, 3 and so on until no group has the name. The comparison ignores case, so with groups
// "new group 1" and "New Group 3" the result is "New Group 2". The loop ends because n groups can
// block at most n candidates.
String ActingPaletteClass::MakeNewGroupName() {
    for (int32_t number = 1;; ++number) {
        String candidate(("New Group " + std::to_string(number)).c_str());
        if (FindPaletteGroupByName(candidate) == nullptr) {
            return candidate;
        }
    }
}

// Stores the name unchecked, even an empty one; SerializeGroups depends on that. The weight of 1
// gives a new group an equal share in the random draw beside other groups of weight 1.
ActingPaletteGroup* ActingPaletteClass::AddPaletteGroupNamed(const String& name) {
    ActingPaletteGroup* group = ActingAdopt(mPaletteGroupPtrs, new ActingPaletteGroup());
    if (group != nullptr) {
        group->miUniqueID = GetNextUniqueID(true);
        group->mWeight = 1.0f;
        group->mName = name;
    }
    return group;
}

void ActingPaletteClass::CreateDefaultGroup() {
    if (ActingPaletteGroup* group = AddPaletteGroupNamed("Default")) {
        mDefaultPaletteGroupID = group->miUniqueID;
    }
}

// Falls back to the first group when the default id matches none, so the id of the result may
// differ from mDefaultPaletteGroupID. The result can be null, for instance when there are no
// groups.
ActingPaletteGroup* ActingPaletteClass::GetDefaultPaletteGroup() {
    if (ActingPaletteGroup* group = FindPaletteGroup(mDefaultPaletteGroupID)) {
        return group;
    }
    return mPaletteGroupPtrs.GetSize() > 0 ? mPaletteGroupPtrs[0].Get() : nullptr;
}

// An id without a group is refused and the old default stays, which keeps a caller from pointing
// the default at nothing.
bool ActingPaletteClass::SetDefaultPaletteGroup(int32_t id) {
    if (FindPaletteGroup(id) == nullptr) {
        return false;
    }
    mDefaultPaletteGroupID = id;
    return true;
}

ActingPaletteGroup* ActingPaletteClass::FindPaletteGroup(int32_t id) {
    const int32_t index = ActingIndexOfId(mPaletteGroupPtrs, id);
    return index >= 0 ? mPaletteGroupPtrs[index].Get() : nullptr;
}

ActingPaletteGroup* ActingPaletteClass::FindPaletteGroupByName(const String& name) {
    for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs) {
        if (group.Get() != nullptr && group->mName.IsEqualNoCase(name)) {
            return group.Get();
        }
    }
    return nullptr;
}

void ActingPaletteClass::RemovePaletteGroup(int32_t id, bool deletePalettes) {
    // The default group cannot be removed, as new palettes join it and the members of other
    // removed groups move to it. To remove it, make another group the default first.
    if (id == mDefaultPaletteGroupID) {
        return;
    }
    // The ids are gathered before anything is changed, because RemovePalette closes gaps in
    // mPalettePtrs and would upset a loop running over that array.
    std::vector<int32_t> members;
    for (const Ptr<ActingPalette>& palette : mPalettePtrs) {
        if (palette.Get() != nullptr && palette->mGroupMembershipUID == id) {
            members.push_back(palette->miUniqueID);
        }
    }
    ActingPaletteGroup* fallback = GetDefaultPaletteGroup();
    for (int32_t paletteId : members) {
        if (deletePalettes) {
            RemovePalette(paletteId);
        } else if (ActingPalette* palette = FindPalette(paletteId)) {
            // Members that are kept move to the default group. With groups 1 (default) and 5,
            // removing 5 turns a membership of 5 into 1. The -1 stands for no group.
            palette->mGroupMembershipUID = fallback != nullptr ? fallback->miUniqueID : -1;
        }
    }
    const int32_t index = ActingIndexOfId(mPaletteGroupPtrs, id);
    if (index >= 0) {
        ActingDeleteAt(mPaletteGroupPtrs, index);
    }
}

// The draw: f = r x 2^-32 x (sum of weights); the first group whose running total t passes f
// (f < t - 0.000001, or t == f exactly) is chosen, else the first group. With every weight 0
// the first group is chosen.
ActingPaletteGroup* ActingPaletteClass::ChooseRandomPaletteGroup(bool keepChoice) {
    // A pending id of -1 means that no choice is waiting. Any other value skips the draw, so
    // repeated calls with keepChoice true return the same group and take no further random
    // numbers.
    if (mPendingRandomGroupID == -1 && mPaletteGroupPtrs.GetSize() > 0) {
        float sum = 0.0f;
        for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs) {
            sum += group.Get() != nullptr ? group->mWeight : 0.0f;
        }
        const uint32_t r = GetGlobalRandom().Next();
        // With weights 1 and 3 the sum is 4. An r of 0x20000000 gives f = 0.5, below the first
        // total of 1, so the first group is chosen; 0x80000000 gives f = 2, which only the second
        // total of 4 passes. The largest values of r round up to 2^32 as floats, making f equal to
        // the sum, and the equality test below catches that case.
        const float f = static_cast<float>(r) * (1.0f / 4294967296.0f) * sum;
        ActingPaletteGroup* chosen = nullptr;
        float total = 0.0f;
        for (const Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs) {
            if (group.Get() == nullptr) {
                continue;
            }
            total += group->mWeight;
            if (f < total - 0.000001f || total == f) {
                chosen = group.Get();
                break;
            }
        }
        // Reached when f lies within 0.000001 below the last total without being equal to it. With
        // two weights of 0.5, an f of 0.9999995 is neither below 0.999999 nor equal to 1, so the
        // first group is taken.
        if (chosen == nullptr) {
            chosen = mPaletteGroupPtrs[0].Get();
        }
        mPendingRandomGroupID = chosen != nullptr ? chosen->miUniqueID : -1;
    }
    // The choice is kept as an id and looked up on each call, so no group pointer is stored
    // between calls. The result is null when there was no group to draw from.
    ActingPaletteGroup* result = FindPaletteGroup(mPendingRandomGroupID);
    // A call with keepChoice false uses the choice up, and the next call draws afresh.
    if (!keepChoice) {
        mPendingRandomGroupID = -1;
    }
    return result;
}

// Stops at the first palette that can play something. Accent palettes are not asked, so a class
// with nothing but accent palettes gives false.
bool ActingPaletteClass::HasPlayableResources() {
    for (const Ptr<ActingPalette>& palette : mPalettePtrs) {
        if (palette.Get() != nullptr && palette->HasPlayableResource()) {
            return true;
        }
    }
    return false;
}

// Replaces the contents of target with copies that keep the ids they have in source, while target
// itself gets a new id from ids. Unlike plain assignment, it takes the parent for the overrides
// from the caller and copies palettes through their CopyTo, passing context along.
void ActingPaletteClass::CopyInto(ActingPaletteClass& source, ActingPaletteClass& target, UID::Generator& ids,
                                  const Handle<PropertySet>& owner, void* context) {
    if (&source == &target) {
        return;
    }
    source.CopyOverridesTo(target, owner);
    while (target.mPaletteGroupPtrs.GetSize() > 0) {
        ActingDeleteAt(target.mPaletteGroupPtrs, 0);
    }
    for (const Ptr<ActingPaletteGroup>& group : source.mPaletteGroupPtrs) {
        if (group.Get() == nullptr) {
            continue;
        }
        // The assignment overwrites the fresh id along with the rest of the group, so the copy
        // answers to the same id as the original. That is what lets memberships and the default
        // group id be carried over without translation.
        if (ActingPaletteGroup* copy = target.AddPaletteGroupNamed(group->mName)) {
            *copy = *group;
        }
    }
    // Set after the groups are made, so the temporary ids they took are forgotten and target
    // continues from source's counter. The palettes added below move the counter on again from
    // there.
    target.miNextUniqueID = source.miNextUniqueID;
    target.mDefaultPaletteGroupID = source.mDefaultPaletteGroupID;
    target.mAlternateNames = source.mAlternateNames;
    target.mName = source.mName;

    while (target.mPalettePtrs.GetSize() > 0) {
        ActingDeleteAt(target.mPalettePtrs, 0);
    }
    for (const Ptr<ActingPalette>& palette : source.mPalettePtrs) {
        if (palette.Get() == nullptr) {
            continue;
        }
        if (ActingPalette* copy = target.AddPalette()) {
            ActingPalette::CopyTo(*palette, *copy, target, target.GetOverridesHandle(), context);
            // Put back last, over the temporary id from AddPalette, so that a search by id finds
            // the copy just as it finds the original in source.
            copy->miUniqueID = palette->miUniqueID;
        }
    }
    while (target.mAccentPalettePtrs.GetSize() > 0) {
        ActingDeleteAt(target.mAccentPalettePtrs, 0);
    }
    for (const Ptr<ActingAccentPalette>& palette : source.mAccentPalettePtrs) {
        if (palette.Get() == nullptr) {
            continue;
        }
        if (ActingAccentPalette* copy = target.AddAccentPalette()) {
            ActingAccentPalette::CopyTo(*palette, *copy, target, target.GetOverridesHandle(), context);
            copy->miUniqueID = palette->miUniqueID;
        }
    }
    // The id comes from the generator passed in, not from target's own, which numbers only the
    // objects inside the class.
    target.miUniqueID = ids.GetNextUniqueID(true);
}

// Returns true if anything had to be mended. The order matters: a group must exist and have a
// valid id before it can become the default, and the default must be valid before stray palettes
// are sent to it.
bool ActingPaletteClass::Repair() {
    bool changed = false;
    if (mPaletteGroupPtrs.GetSize() == 0) {
        CreateDefaultGroup();
        changed = true;
    }
    for (Ptr<ActingPalette>& palette : mPalettePtrs) {
        // Ids below 1 count as missing. The replacement comes from the class's generator, so the
        // counter must already hold its stored value when this runs after a read.
        if (palette.Get() != nullptr && palette->miUniqueID < 1) {
            palette->miUniqueID = GetNextUniqueID(true);
            changed = true;
        }
    }
    for (Ptr<ActingAccentPalette>& palette : mAccentPalettePtrs) {
        if (palette.Get() != nullptr && palette->miUniqueID < 1) {
            palette->miUniqueID = GetNextUniqueID(true);
            changed = true;
        }
    }
    for (Ptr<ActingPaletteGroup>& group : mPaletteGroupPtrs) {
        if (group.Get() != nullptr && group->miUniqueID < 1) {
            group->miUniqueID = GetNextUniqueID(true);
            changed = true;
        }
    }
    // With groups 4 and 7 and a default of 9, the default becomes 4. A palette in group 9 then
    // moves to 4 in the loops below, while one in group 7 stays where it is.
    if (FindPaletteGroup(mDefaultPaletteGroupID) == nullptr && mPaletteGroupPtrs.GetSize() > 0 &&
        mPaletteGroupPtrs[0].Get() != nullptr) {
        mDefaultPaletteGroupID = mPaletteGroupPtrs[0]->miUniqueID;
        changed = true;
    }
    for (Ptr<ActingPalette>& palette : mPalettePtrs) {
        if (palette.Get() != nullptr && FindPaletteGroup(palette->mGroupMembershipUID) == nullptr) {
            palette->mGroupMembershipUID = mDefaultPaletteGroupID;
            changed = true;
        }
    }
    for (Ptr<ActingAccentPalette>& palette : mAccentPalettePtrs) {
        if (palette.Get() != nullptr && FindPaletteGroup(palette->mGroupMembershipUID) == nullptr) {
            palette->mGroupMembershipUID = mDefaultPaletteGroupID;
            changed = true;
        }
    }
    return changed;
}

namespace {

// Reads or writes an int32 count and the records of array through T's serialize operation;
// reading makes each object with add (so the generator hands out ids, then is set back to the
// value read from the file).
template <typename T, typename Add>
int32_t SerializeActingOwned(MetaStream& stream, UID::Generator& generator, DCArray<Ptr<T>>& array, Add add) {
    MetaClassDescription* type = GetMetaClassDescription<T>();
    // Holds the number to write; when reading, the value from the stream replaces it.
    int32_t count = array.GetSize();
    if (stream.SerializeInt32(&count) != 4) {
        return MetaOpResult_Error;
    }
    if (stream.GetMode() != MetaStream::eMetaStream_Read) {
        for (Ptr<T>& object : array) {
            const int32_t result = Meta::SerializeThroughClass(object.Get(), type, stream);
            if (result != MetaOpResult_Succeed) {
                return result;
            }
        }
        return MetaOpResult_Succeed;
    }
    // Checked before the first object is made, so a damaged count is turned down instead of
    // driving a long run of allocations.
    if (!stream.CountFits(count, kMinPaletteClassRecordBytes)) {
        return MetaOpResult_Error;
    }
    // Remembers the counter before add moves it. If the file's counter is 12, the objects made
    // below take 12's successors for a moment, their records bring the stored ids, and the counter
    // returns to 12 at the end.
    const int32_t taken = generator.GetNextUniqueID(true);
    int32_t result = MetaOpResult_Succeed;
    // Stops at the first failure. Objects made up to then, including the one whose record failed,
    // stay in the array and belong to the class. The counter is set back in that case too.
    for (int32_t index = 0; index < count && result == MetaOpResult_Succeed; ++index) {
        T* object = add();
        result = object != nullptr ? Meta::SerializeThroughClass(object, type, stream) : MetaOpResult_Failed;
    }
    generator.miNextUniqueID = taken;
    return result;
}

} // namespace

int32_t ActingPaletteClass::SerializePalettes(MetaStream& stream) {
    return SerializeActingOwned(stream, *this, mPalettePtrs, [this] { return AddPalette(); });
}

int32_t ActingPaletteClass::SerializeAccentPalettes(MetaStream& stream) {
    return SerializeActingOwned(stream, *this, mAccentPalettePtrs, [this] { return AddAccentPalette(); });
}

// A group read from a record takes its name from the record, so the "New Group n" name that an
// unnamed group gets is only worked out for a record that failed before giving one. Working it
// out for every record would cost a search of all the groups per candidate number, which a file
// of groups named "New Group 1" to "New Group n" turns into n^3 name comparisons.
int32_t ActingPaletteClass::SerializeGroups(MetaStream& stream) {
    ActingPaletteGroup* last = nullptr;
    const int32_t result = SerializeActingOwned(stream, *this, mPaletteGroupPtrs, [this, &last] {
        last = AddPaletteGroupNamed(String());
        return last;
    });
    // Only the last group can be the one that failed, since the loop ends there. A name that was
    // read before the failure is kept.
    if (result != MetaOpResult_Succeed && last != nullptr && last->mName.empty()) {
        last->mName = MakeNewGroupName();
    }
    return result;
}

int32_t ActingPaletteClass::MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription* member,
                                          void* userData) {
    auto* paletteClass = static_cast<ActingPaletteClass*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (paletteClass == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    const bool reading = stream->GetMode() == MetaStream::eMetaStream_Read;
    if (reading) {
        // Drops the "Default" group made by the constructor, which would otherwise remain beside
        // the groups from the stream. With the default id at -1, a stream that supplies none
        // leaves the choice to Repair, which takes the first group.
        ActingDeleteAll(paletteClass->mPaletteGroupPtrs);
        paletteClass->mDefaultPaletteGroupID = -1;
    } else {
        // Set before the members are written, because mFlags is one of them: the reader needs the
        // accent palette bit to know that such a block follows.
        paletteClass->mFlags.mFlags |= kFlag_Serialized | kFlag_HasAccentPalettes;
        // The counter is written wrapped, as handing out the next id would wrap it: a generator
        // that gave out its last id holds 0x7FFFFFFF, which a read turns into 1 (the reader sets
        // the generator back to the id it took before making the records), so writing the
        // counter as it stands gives a file that reads back as another one.
        paletteClass->GetNextUniqueID(false);
    }
    // Covers the plain members only; the three pointer arrays are marked as not serialized and
    // follow as counted blocks. Reading needs the members first, since the flags and the id
    // counter steer what comes next.
    const int32_t members =
        Meta::DefaultSerialize(paletteClass, GetMetaClassDescription<ActingPaletteClass>(), member, userData);
    if (members != MetaOpResult_Succeed) {
        return members;
    }
    paletteClass->mFlags.mFlags |= kFlag_Serialized;
    int32_t result = paletteClass->SerializePalettes(*stream);
    // Without the bit the stream goes straight from palettes to groups. Reading accent palettes
    // anyway would take the group count for theirs and put everything after it out of step.
    if (result == MetaOpResult_Succeed && (paletteClass->mFlags.mFlags & kFlag_HasAccentPalettes) != 0) {
        result = paletteClass->SerializeAccentPalettes(*stream);
    }
    if (result == MetaOpResult_Succeed) {
        result = paletteClass->SerializeGroups(*stream);
    }
    if (result != MetaOpResult_Succeed) {
        return result;
    }
    // Has to wait until the groups are in, because they come after the palettes that refer to
    // them. For a file with no groups, it makes a "Default" group and moves palettes without a
    // valid group there. The stream flag records that the object no longer matches what was
    // stored.
    if (paletteClass->Repair()) {
        stream->AddStreamFlags(MetaStream::kStreamFlag_ConvertedMember);
    }
    return MetaOpResult_Succeed;
}

int32_t ActingPaletteClass::MetaSerializeSecondPass(void* object, MetaClassDescription*,
                                                    MetaMemberDescription*, void* userData) {
    auto* paletteClass = static_cast<ActingPaletteClass*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (paletteClass == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    // The cast matters: with several bases, the ActingOverridablePropOwner part need not start at
    // the address of the whole object, and a void pointer carries no type from which to correct
    // it.
    const int32_t result = ActingOverridablePropOwner::MetaSerializeSecondPass(
        static_cast<ActingOverridablePropOwner*>(paletteClass),
        GetMetaClassDescription<ActingOverridablePropOwner>(), nullptr, userData);
    // Fetched after the base has had its pass, then given to each palette after that palette's own
    // pass, so this parent is the one that remains. The palettes are handled even if the base's
    // pass did not succeed.
    const Handle<PropertySet> parent = paletteClass->GetOverridesHandle();
    for (Ptr<ActingPalette>& palette : paletteClass->mPalettePtrs) {
        if (palette.Get() != nullptr) {
            ActingPalette::MetaSerializeSecondPass(palette.Get(), GetMetaClassDescription<ActingPalette>(),
                                                   nullptr, userData);
            palette->SetParentProperties(parent);
        }
    }
    for (Ptr<ActingAccentPalette>& palette : paletteClass->mAccentPalettePtrs) {
        if (palette.Get() != nullptr) {
            ActingAccentPalette::MetaSerializeSecondPass(
                palette.Get(), GetMetaClassDescription<ActingAccentPalette>(), nullptr, userData);
            palette->SetParentProperties(parent);
        }
    }
    return result;
}

int32_t ActingPaletteClass::MetaLoadAndLockResources(void* object, MetaClassDescription*,
                                                     MetaMemberDescription*, void*) {
    auto* paletteClass = static_cast<ActingPaletteClass*>(object);
    if (paletteClass == nullptr) {
        return MetaOpResult_Error;
    }
    MetaClassDescription* animType = GetMetaClassDescription<AnimOrChore>();
    // Looked up once for all the animations; if the type has no such operation, the group
    // animations are passed over.
    MetaOperation load = Meta::GetOperation(animType, MetaOperation_LoadAndLockResources);
    auto loadAnim = [&](AnimOrChore& value) {
        if (load != nullptr) {
            load(&value, animType, nullptr, nullptr);
        }
    };
    for (Ptr<ActingPaletteGroup>& group : paletteClass->mPaletteGroupPtrs) {
        if (group.Get() == nullptr) {
            continue;
        }
        loadAnim(group->mIdle);
        loadAnim(group->mTransitionIn);
        loadAnim(group->mTransitionOut);
        for (ActingPaletteGroup::ActingPaletteTransition& transition : group->mTransitions) {
            loadAnim(transition.mTransitionIn);
        }
    }
    // A failure is noted but does not end the loops, so the remaining palettes still get their
    // resources. Only palettes and accent palettes count towards the result.
    bool all = true;
    for (Ptr<ActingPalette>& palette : paletteClass->mPalettePtrs) {
        if (palette.Get() != nullptr &&
            ActingPalette::MetaLoadAndLockResources(palette.Get(), nullptr, nullptr, nullptr) !=
                MetaOpResult_Succeed) {
            all = false;
        }
    }
    for (Ptr<ActingAccentPalette>& palette : paletteClass->mAccentPalettePtrs) {
        if (palette.Get() != nullptr &&
            ActingAccentPalette::MetaLoadAndLockResources(palette.Get(), nullptr, nullptr, nullptr) !=
                MetaOpResult_Succeed) {
            all = false;
        }
    }
    return all ? MetaOpResult_Succeed : MetaOpResult_Error;
}

void ActingPaletteClass::DescribeMeta(MetaClassBuilder<ActingPaletteClass>& meta) {
    // The pointer arrays are described but marked as not serialized, because MetaSerialize writes
    // them itself; without the flag the default pass would handle them as well. A new plain member
    // is saved once it is listed here, while another owned array would need its own block in
    // MetaSerialize. The pending random group is not listed, so a waiting choice is not saved.
    meta.DefaultObjectFunctions()
        .Base<UID::Generator>()
        .Base<UID::Owner>()
        .Base<ActingOverridablePropOwner>()
        .Member<&ActingPaletteClass::mName>("mName", MetaMemberFlag_DialogMember)
        .Member<&ActingPaletteClass::mPalettePtrs>("mPalettePtrs",
                                                   MetaMemberFlag_DialogMember | MetaMemberFlag_NotSerialized)
        .Member<&ActingPaletteClass::mAccentPalettePtrs>(
            "mAccentPalettePtrs", MetaMemberFlag_DialogMember | MetaMemberFlag_NotSerialized)
        .Member<&ActingPaletteClass::mPaletteGroupPtrs>("mPaletteGroupPtrs", MetaMemberFlag_DialogMember |
                                                                                 MetaMemberFlag_NotSerialized)
        .Member<&ActingPaletteClass::mAlternateNames>("mAlternateNames")
        .Member<&ActingPaletteClass::mDefaultPaletteGroupID>("mDefaultPaletteGroupID",
                                                             MetaMemberFlag_DialogMember)
        .Member<&ActingPaletteClass::mFlags>("mFlags", MetaMemberFlag_DialogMember)
        .Member<&ActingPaletteClass::mInstantChange>("mInstantChange", MetaMemberFlag_DialogMember)
        .Operation<MetaOperation_Serialize, &ActingPaletteClass::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &ActingPaletteClass::MetaSerializeSecondPass>()
        .Operation<MetaOperation_LoadAndLockResources, &ActingPaletteClass::MetaLoadAndLockResources>();
}
