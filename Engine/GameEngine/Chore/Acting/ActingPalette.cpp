/*
 * Builds, copies, stores and draws from the two kinds of acting palette. Constructors set
 * defaults, a read takes in the reflected members and then the resource records, and the second
 * pass links the override sets to their parents. The copy constructors keep the source's id, while
 * CopyTo fills an existing palette and gives it a new one; both duplicate the resources instead of
 * sharing pointers. For ActingPalette, random choice rests on state held in two places, the use
 * marks on the resources and mLastResourceIndex on the palette: ChooseResourceIndex reads both and
 * MarkResourceUsed sets both.
 */
#include "GameEngine/Chore/Acting/ActingPalette.h"

#include "Core/Math/RandomXorShift.h"
#include "GameEngine/Animation/Playback/Animation.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Chore/Acting/ActingResource.h"
#include "GameEngine/Chore/Chore.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Reflection/MetaFillers.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/MetaStream.h"

#include <vector>

namespace {

// The float preference keys of the first-action delay (kinds 1 to 3) and of an accent palette's
// start offset (kind 2's pair).
struct ActingPreferencePair {
    // Both fields are hashes of key names in the preference set, not the bounds themselves.
    uint64_t mMin;
    uint64_t mMax;
};
// Indexed by kind - 1, so kind 2 is entry 1. That entry also feeds SetDefaults of both palette
// classes, so changing it moves the defaults of both.
constexpr ActingPreferencePair kFirstActionDelayKeys[3] = {
    {0x37DB3E605513B158ull, 0x7DE1C03C3E2E54EEull},
    {0x987C4BFD3365F7B4ull, 0x6F001ADEABBDD403ull},
    {0x6F44D84461CEEE36ull, 0x9D3C011E171914F7ull},
};

// The range of a preference pair: each bound from its float key (through the preference set's
// parents), 0 when absent or not a float; 0 to 0 when the preferences do not load.
TRange<float> PaletteRangeFromPreferences(const ActingPreferencePair& pair) {
    // Starting from zeros lets the early return and a missing key share the same fallback.
    TRange<float> range{0.0f, 0.0f};
    PropertySet* preferences = PropertySet::LoadSet(GameEngine::GetPreferences());
    if (preferences == nullptr) {
        return range;
    }
    // The bounds are read independently and not compared with each other. A set that holds only
    // the max key, as 5, gives 0 to 5.
    if (const float* min = preferences->GetKeyValue<float>(Symbol(pair.mMin))) {
        range.min = *min;
    }
    if (const float* max = preferences->GetKeyValue<float>(Symbol(pair.mMax))) {
        range.max = *max;
    }
    return range;
}

// Duplicates every resource of source into target (whose own resources are removed first), each
// copy under target's override set. A source animation that loads makes an animation resource,
// anything else a chore resource.
void CopyPaletteResources(ActingResourceOwner& source, ActingResourceOwner& target) {
    // Removal goes by name and takes out all resources sharing it, so the array can shrink by more
    // than one per turn. With names A, B, A the first turn removes both A entries and the second
    // removes B.
    while (target.GetResourcePtrs().GetSize() > 0) {
        ActingResource* first = target.GetResourcePtrs()[0];
        const int32_t before = target.GetResourcePtrs().GetSize();
        target.RemoveResource(first != nullptr ? first->mResource.GetName() : Symbol());
        // An unchanged size means the removal by name took nothing out, for example because the
        // first entry is null. The entry is then still owned here, so it is deleted and dropped by
        // position; without this step the loop would never end.
        if (target.GetResourcePtrs().GetSize() == before) {
            delete first;
            target.GetResourcePtrs().RemoveElement(0);
        }
    }
    // Fetched once for all copies; the call makes target's override set if it has none yet, so the
    // copies have a set to hang under.
    const Handle<PropertySet> parent = target.GetOverridesHandle();
    for (ActingResource* resource : source.GetResourcePtrs()) {
        if (resource == nullptr) {
            continue;
        }
        // The choice depends on whether the animation actually loads, not on a stored type. A
        // resource whose animation fails to load is therefore added by name as a chore.
        MetaClassDescription* type = resource->mResource.mhAnim.EnsureLoaded()
                                         ? GetMetaClassDescription<Animation>()
                                         : GetMetaClassDescription<Chore>();
        // AddResource creates the entry and points it at the name; CopyTo then fills in the rest
        // from the source resource. Null source entries are skipped, so positions after one move
        // down in target.
        ActingResource* copy = target.AddResource(resource->mResource.GetName(), type);
        if (copy != nullptr) {
            resource->CopyTo(*copy, parent);
        }
    }
}

// The copy constructors' duplication: every resource copied (its overrides, resource and range)
// under the new owner's override set.
void DuplicateResources(const DCArray<ActingResource*>& source, ActingResourceOwner& target) {
    // The copy constructors call this from their bodies, where the virtual GetResourcePtrs already
    // resolves to the palette's own override and its array is still empty. ClearElements does not
    // stand in for deleting resources, so a target that already owns some must not be passed.
    DCArray<ActingResource*>& resources = target.GetResourcePtrs();
    resources.ClearElements();
    const Handle<PropertySet> parent = target.GetOverridesHandle();
    for (ActingResource* resource : source) {
        if (resource == nullptr) {
            continue;
        }
        auto* copy = new ActingResource(*resource);
        // The copied resource starts with the parent handle of the original, which refers to the
        // source palette's set. Without this call it would keep inheriting keys from the source
        // palette.
        copy->SetParentProperties(parent);
        // A null result means the array did not take the pointer, so nothing else would own the
        // copy.
        if (resources.Push(copy) == nullptr) {
            delete copy;
        }
    }
}

// Moves the older intensity key out of the palette's and its resources' own override sets into
// their mValidIntensityRange members. The key is looked up through the parents, so a palette that
// inherits it takes its range too; it is removed only from the palette's and its resources' own
// sets, never from an inherited set, so every palette sharing that set converts it alike whatever
// the order in which they are read.
void MoveOlderIntensityKey(ActingPalette& palette, MetaStream& stream) {
    const Symbol key(ActingResourceOwner::kOlderIntensityRangeKey);
    // Guarantees a set to search, since a palette stored without keys of its own may have none;
    // GetOverrides is dereferenced just below.
    palette.CreateOverrides(true);
    bool found = false;
    bool paletteFound = false;
    if (const TRange<float>* range = palette.GetOverrides()->GetKeyValue<TRange<float>>(key, true)) {
        palette.mValidIntensityRange = *range;
        paletteFound = true;
        found = true;
    }
    for (ActingResource* resource : palette.mResourcePtrs) {
        if (resource == nullptr) {
            continue;
        }
        resource->CreateOverrides(true);
        PropertySet* set = resource->GetOverrides();
        // A resource linked to the palette's set also finds the palette's key here, unless it
        // holds its own. With 0.5 to 1 on the palette and 0.2 to 0.4 on resource A, A takes 0.2 to
        // 0.4 and a resource B without the key takes 0.5 to 1. The branch below covers a resource
        // whose lookup finds nothing although the palette's did.
        if (const TRange<float>* range =
                set != nullptr ? set->GetKeyValue<TRange<float>>(key, true) : nullptr) {
            resource->mValidIntensityRange = *range;
            found = true;
        } else if (paletteFound) {
            resource->mValidIntensityRange = palette.mValidIntensityRange;
        }
    }
    // With no key found the members keep the values they were read with, and the stream is not
    // marked as converted.
    if (!found) {
        return;
    }
    // Removal waits until all ranges are copied out, because resources may read the key through
    // the palette's set. Taking it from the palette earlier would hide it from them.
    for (ActingResource* resource : palette.mResourcePtrs) {
        if (resource != nullptr && resource->GetOverrides() != nullptr) {
            resource->GetOverrides()->RemoveKey(key);
        }
    }
    palette.GetOverrides()->RemoveKey(key);
    // Also set when the key was only inherited: the members changed then too, even though no own
    // set lost a key.
    stream.AddStreamFlags(MetaStream::kStreamFlag_ConvertedMember);
}

} // namespace

// ======================= ActingPalette =======================

ActingPalette::ActingPalette(int32_t groupId) : mGroupMembershipUID(groupId) {
    SetDefaults();
}

// mResourcePtrs is left out of the initialisers on purpose of ownership: copying the pointers
// would have two palettes delete the same resources. The body fills the array with duplicates
// instead. Unlike CopyTo, this also carries over mFlags, mDisableAct and mJunket.
ActingPalette::ActingPalette(const ActingPalette& other)
    : ActingResourceOwner(other), UID::Owner(other), mName(other.mName), mActiveDuring(other.mActiveDuring),
      mTimeBetweenActions(other.mTimeBetweenActions), mFirstActionDelayRange(other.mFirstActionDelayRange),
      mSpilloutBufPreRange(other.mSpilloutBufPreRange), mSpilloutBufPostRange(other.mSpilloutBufPostRange),
      mLatestStartOffsetRange(other.mLatestStartOffsetRange),
      mValidIntensityRange(other.mValidIntensityRange), mGroupMembershipUID(other.mGroupMembershipUID),
      mFlags(other.mFlags), mFirstActionEndRel(other.mFirstActionEndRel), mEndOffsetRel(other.mEndOffsetRel),
      mLatestStartOffsetRel(other.mLatestStartOffsetRel), mOverrunAllowed(other.mOverrunAllowed),
      mMoodOverrunAllowed(other.mMoodOverrunAllowed), mDisableAct(other.mDisableAct), mJunket(other.mJunket),
      mLastResourceIndex(other.mLastResourceIndex) {
    DuplicateResources(other.mResourcePtrs, *this);
}

ActingPalette::~ActingPalette() {
    // This has to happen here and not in the base destructor: the base reaches the array only
    // through GetResourcePtrs, which is pure virtual there, and mResourcePtrs is already destroyed
    // by the time the base destructor runs.
    DeleteAllResources();
}

MetaClassDescription* ActingPalette::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<ActingPalette>();
}

// Resets names, timing and switches only; the resources, the group id, mFlags and
// mLastResourceIndex keep their values, so a call on a palette in use does not empty it.
void ActingPalette::SetDefaults() {
    mName = "please enter palette name";
    mActiveDuring.mVal = 2;
    mTimeBetweenActions = {2.0f, 10.0f};
    mSpilloutBufPreRange = {0.0f, 0.0f};
    mSpilloutBufPostRange = {0.0f, 0.0f};
    mLatestStartOffsetRange = {0.0f, 0.0f};
    mValidIntensityRange = {0.0f, 2.0f};
    mFirstActionEndRel.mVal = 1;
    mEndOffsetRel.mVal = 1;
    mLatestStartOffsetRel.mVal = 1;
    mOverrunAllowed.mVal = 0;
    mMoodOverrunAllowed.mVal = 0;
    mDisableAct = false;
    mJunket = 1;
    // Unlike SetFirstActionDelayFromPreferences, this replaces the range even when the preferences
    // do not load, giving 0 to 0.
    mFirstActionDelayRange = PaletteRangeFromPreferences(kFirstActionDelayKeys[1]);
}

void ActingPalette::SetFirstActionDelayFromPreferences(int32_t kind) {
    // Leaves the present range untouched when the preferences do not load.
    // PaletteRangeFromPreferences alone could not do that, as it answers 0 to 0 in that case.
    if (PropertySet::LoadSet(GameEngine::GetPreferences()) == nullptr) {
        return;
    }
    // The bounds test comes before the table access, so kind 3 reads entry 2, while kinds 0 and 4
    // give 0 to 0 without touching the table.
    mFirstActionDelayRange = kind >= 1 && kind <= 3
                                 ? PaletteRangeFromPreferences(kFirstActionDelayKeys[kind - 1])
                                 : TRange<float>{0.0f, 0.0f};
}

bool ActingPalette::HasPlayableResource() {
    for (ActingResource* resource : mResourcePtrs) {
        // The search stops at the first resource that loads, so this call does not load the ones
        // after it.
        if (resource != nullptr && resource->mResource.EnsureLoaded()) {
            return true;
        }
    }
    return false;
}

// mLastResourceIndex is kept on purpose of the next choice: ChooseResourceIndex needs it after the
// marks are gone to leave out the resource used last.
void ActingPalette::ClearResourceUseMarks() {
    for (ActingResource* resource : mResourcePtrs) {
        if (resource != nullptr) {
            resource->mUseFlags &= ~ActingResource::kUseFlag_Used;
        }
    }
}

// Callers pass the index they got from ChooseResourceIndex once the resource is really used;
// without this call the choice keeps drawing from the same candidates. An index out of range or of
// a null entry, -1 included, changes neither the mark nor mLastResourceIndex.
void ActingPalette::MarkResourceUsed(int32_t index) {
    if (index < 0 || index >= mResourcePtrs.GetSize() || mResourcePtrs[index] == nullptr) {
        return;
    }
    mResourcePtrs[index]->mUseFlags |= ActingResource::kUseFlag_Used;
    mLastResourceIndex = index;
}

// The unmarked resources are the candidates; once all are unmarked again (every one was used),
// the one used last is left out, so no resource plays twice in a row. Choosing marks nothing.
int32_t ActingPalette::ChooseResourceIndex() {
    const int32_t count = mResourcePtrs.GetSize();
    if (count == 0) {
        return -1;
    }
    std::vector<int32_t> candidates;
    candidates.reserve(static_cast<size_t>(count));
    // The first pass respects the present marks; the second runs only if that left no candidate,
    // after the marks were cleared. With three resources all marked and index 1 used last, pass
    // one finds none, and pass two finds 0, 1 and 2 and drops 1, leaving 0 and 2.
    for (int pass = 0; pass < 2; ++pass) {
        candidates.clear();
        for (int32_t index = 0; index < count; ++index) {
            const ActingResource* resource = mResourcePtrs[index];
            // A null entry carries no mark, so it stays a candidate.
            if (resource == nullptr || (resource->mUseFlags & ActingResource::kUseFlag_Used) == 0) {
                candidates.push_back(index);
            }
        }
        // A single resource is exempt, otherwise it could never be chosen again. While
        // mLastResourceIndex is -1 nothing matches and all entries stay in.
        if (static_cast<int32_t>(candidates.size()) == count && count > 1) {
            std::erase(candidates, mLastResourceIndex);
        }
        if (!candidates.empty()) {
            break;
        }
        ClearResourceUseMarks();
    }
    if (candidates.empty()) {
        return -1;
    }
    const uint32_t r = GetGlobalRandom().Next();
    // The remainder selects a position in candidates, not a resource index: with candidates 0 and
    // 2 and r = 7, position 1 gives resource 2. The list must not be empty here, as the remainder
    // would divide by zero.
    return candidates[r % static_cast<uint32_t>(candidates.size())];
}

void ActingPalette::CopyTo(ActingPalette& source, ActingPalette& target, UID::Generator& ids,
                           const Handle<PropertySet>& parent, void*) {
    // The overrides go first because the resource copies made at the end take target's override
    // set as their parent.
    source.CopyOverridesTo(target, parent);
    target.miUniqueID = ids.GetNextUniqueID(true);
    target.mName = source.mName;
    target.mTimeBetweenActions = source.mTimeBetweenActions;
    target.mFirstActionDelayRange = source.mFirstActionDelayRange;
    target.mLastResourceIndex = source.mLastResourceIndex;
    target.mActiveDuring = source.mActiveDuring;
    target.mGroupMembershipUID = source.mGroupMembershipUID;
    target.mSpilloutBufPreRange = source.mSpilloutBufPreRange;
    target.mSpilloutBufPostRange = source.mSpilloutBufPostRange;
    target.mLatestStartOffsetRange = source.mLatestStartOffsetRange;
    target.mFirstActionEndRel = source.mFirstActionEndRel;
    target.mEndOffsetRel = source.mEndOffsetRel;
    target.mLatestStartOffsetRel = source.mLatestStartOffsetRel;
    target.mMoodOverrunAllowed = source.mMoodOverrunAllowed;
    target.mOverrunAllowed = source.mOverrunAllowed;
    target.mValidIntensityRange = source.mValidIntensityRange;
    // CopyPaletteResources empties target before reading source, so copying a palette onto itself
    // would delete the very resources to be copied. The id is still renewed in that case.
    if (&source != &target) {
        CopyPaletteResources(source, target);
    }
}

int32_t ActingPalette::MetaSerialize(void* object, MetaClassDescription* description,
                                     MetaMemberDescription* member, void* userData) {
    auto* palette = static_cast<ActingPalette*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (palette == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    const bool reading = stream->GetMode() == MetaStream::eMetaStream_Read;
    // When writing, the bit must be in mFlags before the members go out, so that the stored flag
    // word contains it.
    if (!reading) {
        palette->mFlags.mFlags |= kFlag_Serialized;
    }
    const int32_t members =
        Meta::DefaultSerialize(palette, GetMetaClassDescription<ActingPalette>(), member, userData);
    (void)description;
    if (members != MetaOpResult_Succeed) {
        return members;
    }
    // A read has just overwritten mFlags with the stored word, so the bit is set again here. A
    // failure in the members returns earlier and does not reach this.
    palette->mFlags.mFlags |= kFlag_Serialized;
    // mResourcePtrs is excluded from the reflected members, so the records are handled separately
    // and must follow them in both directions.
    const int32_t resources = palette->SerializeResources(*stream);
    if (resources != MetaOpResult_Succeed) {
        return resources;
    }
    // Folds any nonzero stored value into 1, the only nonzero value the enum names; a stored 3
    // becomes 1. Written values are left as they are.
    if (reading && palette->mOverrunAllowed.mVal != 0) {
        palette->mOverrunAllowed.mVal = 1;
    }
    return MetaOpResult_Succeed;
}

int32_t ActingPalette::MetaSerializeSecondPass(void* object, MetaClassDescription*, MetaMemberDescription*,
                                               void* userData) {
    auto* palette = static_cast<ActingPalette*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (palette == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    const int32_t result = palette->SecondPassWithResources(*stream);
    // Runs after the second pass because the key lookup follows the parent links made there. It
    // applies to reads only, and does so whatever result the second pass gave; that result is
    // still what is returned.
    if (stream->GetMode() == MetaStream::eMetaStream_Read) {
        MoveOlderIntensityKey(*palette, *stream);
    }
    return result;
}

int32_t ActingPalette::MetaLoadAndLockResources(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void*) {
    auto* palette = static_cast<ActingPalette*>(object);
    return palette != nullptr ? palette->LoadAndLockAllResources(palette->mName.c_str()) : MetaOpResult_Error;
}

void ActingPalette::DescribeMeta(MetaClassBuilder<ActingPalette>& meta) {
    // The order of the members here is their order in the stored form, so moving one changes the
    // format. The base named is ActingOverridablePropOwner, as ActingResourceOwner between them
    // adds no data members. mLastResourceIndex is not described and so is not written.
    meta.DefaultObjectFunctions()
        .Base<ActingOverridablePropOwner>()
        .Base<UID::Owner>()
        .Member<&ActingPalette::mName>("mName", MetaMemberFlag_DialogMember)
        .Member<&ActingPalette::mActiveDuring>("mActiveDuring")
        .Member<&ActingPalette::mTimeBetweenActions>("mTimeBetweenActions")
        .Member<&ActingPalette::mFirstActionDelayRange>("mFirstActionDelayRange")
        .Member<&ActingPalette::mSpilloutBufPreRange>("mSpilloutBufPreRange", MetaMemberFlag_DialogMember)
        .Member<&ActingPalette::mSpilloutBufPostRange>("mSpilloutBufPostRange")
        .Member<&ActingPalette::mLatestStartOffsetRange>("mLatestStartOffsetRange")
        .Member<&ActingPalette::mValidIntensityRange>("mValidIntensityRange")
        .Member<&ActingPalette::mResourcePtrs>("mResourcePtrs",
                                               MetaMemberFlag_DialogMember | MetaMemberFlag_NotSerialized)
        .Member<&ActingPalette::mGroupMembershipUID>("mGroupMembershipUID", MetaMemberFlag_DialogMember)
        .Member<&ActingPalette::mFlags>("mFlags", MetaMemberFlag_DialogMember)
        .Member<&ActingPalette::mFirstActionEndRel>("mFirstActionEndRel")
        .Member<&ActingPalette::mEndOffsetRel>("mEndOffsetRel")
        .Member<&ActingPalette::mLatestStartOffsetRel>("mLatestStartOffsetRel")
        .Member<&ActingPalette::mOverrunAllowed>("mOverrunAllowed", MetaMemberFlag_DialogMember)
        .Member<&ActingPalette::mMoodOverrunAllowed>("mMoodOverrunAllowed")
        .Member<&ActingPalette::mDisableAct>("mDisableAct")
        .Member<&ActingPalette::mJunket>("mJunket", MetaMemberFlag_DialogMember)
        .Operation<MetaOperation_Serialize, &ActingPalette::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &ActingPalette::MetaSerializeSecondPass>()
        .Operation<MetaOperation_LoadAndLockResources, &ActingPalette::MetaLoadAndLockResources>();
}

// ======================= ActingAccentPalette =======================

ActingAccentPalette::ActingAccentPalette(int32_t groupId) : mGroupMembershipUID(groupId) {
    SetDefaults();
}

// Takes mMoodOverrunAllowed, mDisableAct and mFlags from other as well, three members that CopyTo
// leaves alone in its target. The resources are again duplicated in the body, not copied as
// pointers.
ActingAccentPalette::ActingAccentPalette(const ActingAccentPalette& other)
    : ActingResourceOwner(other), UID::Owner(other), mName(other.mName),
      mStartOffsetRange(other.mStartOffsetRange), mMoodOverrunAllowed(other.mMoodOverrunAllowed),
      mDisableAct(other.mDisableAct), mValidIntensityRange(other.mValidIntensityRange),
      mSpilloutBufPostRange(other.mSpilloutBufPostRange), mRandomChance(other.mRandomChance),
      mTrackID(other.mTrackID), mGroupMembershipUID(other.mGroupMembershipUID), mFlags(other.mFlags),
      mVersion(other.mVersion) {
    DuplicateResources(other.mResourcePtrs, *this);
}

ActingAccentPalette::~ActingAccentPalette() {
    // Needed in this destructor for the same reason as in ActingPalette: the array no longer
    // exists when the base destructor runs.
    DeleteAllResources();
}

MetaClassDescription* ActingAccentPalette::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<ActingAccentPalette>();
}

// Leaves mMoodOverrunAllowed, mDisableAct, the group id, mFlags and the resources as they are; in
// a new palette they hold their member initialisers or the constructor's argument.
void ActingAccentPalette::SetDefaults() {
    mName = "please enter accent palette name";
    mValidIntensityRange = {0.0f, 2.0f};
    mSpilloutBufPostRange = {0.0f, 0.0f};
    mRandomChance = 1.0f;
    mTrackID = 1;
    mVersion = 1;
    mStartOffsetRange = PaletteRangeFromPreferences(kFirstActionDelayKeys[1]);
}

void ActingAccentPalette::CopyTo(ActingAccentPalette& source, ActingAccentPalette& target,
                                 UID::Generator& ids, const Handle<PropertySet>& parent, void*) {
    // Must precede the copying of resources, which are attached to target's override set.
    source.CopyOverridesTo(target, parent);
    target.miUniqueID = ids.GetNextUniqueID(true);
    target.mName = source.mName;
    target.mStartOffsetRange = source.mStartOffsetRange;
    target.mGroupMembershipUID = source.mGroupMembershipUID;
    target.mValidIntensityRange = source.mValidIntensityRange;
    target.mRandomChance = source.mRandomChance;
    target.mSpilloutBufPostRange = source.mSpilloutBufPostRange;
    target.mTrackID = source.mTrackID;
    target.mVersion = source.mVersion;
    // A self-copy would otherwise delete its own resources before reading them.
    if (&source != &target) {
        CopyPaletteResources(source, target);
    }
}

int32_t ActingAccentPalette::MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription* member,
                                           void* userData) {
    auto* palette = static_cast<ActingAccentPalette*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (palette == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    // Simpler than ActingPalette's version: no flag bit is set and no value is adjusted after a
    // read. A failure in the members returns at once, so the resource records are not attempted.
    const int32_t members =
        Meta::DefaultSerialize(palette, GetMetaClassDescription<ActingAccentPalette>(), member, userData);
    if (members != MetaOpResult_Succeed) {
        return members;
    }
    return palette->SerializeResources(*stream);
}

int32_t ActingAccentPalette::MetaSerializeSecondPass(void* object, MetaClassDescription*,
                                                     MetaMemberDescription*, void* userData) {
    auto* palette = static_cast<ActingAccentPalette*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (palette == nullptr || stream == nullptr) {
        return MetaOpResult_Error;
    }
    // No conversion of the older intensity key follows here, so a key of that kind in an accent
    // palette's sets stays where it is.
    return palette->SecondPassWithResources(*stream);
}

int32_t ActingAccentPalette::MetaLoadAndLockResources(void* object, MetaClassDescription*,
                                                      MetaMemberDescription*, void*) {
    auto* palette = static_cast<ActingAccentPalette*>(object);
    return palette != nullptr ? palette->LoadAndLockAllResources(palette->mName.c_str()) : MetaOpResult_Error;
}

void ActingAccentPalette::DescribeMeta(MetaClassBuilder<ActingAccentPalette>& meta) {
    meta.DefaultObjectFunctions()
        .Base<ActingOverridablePropOwner>()
        .Base<UID::Owner>()
        .Member<&ActingAccentPalette::mName>("mName", MetaMemberFlag_DialogMember)
        .Member<&ActingAccentPalette::mStartOffsetRange>("mStartOffsetRange")
        .Member<&ActingAccentPalette::mMoodOverrunAllowed>("mMoodOverrunAllowed")
        .Member<&ActingAccentPalette::mDisableAct>("mDisableAct")
        .Member<&ActingAccentPalette::mValidIntensityRange>("mValidIntensityRange")
        .Member<&ActingAccentPalette::mSpilloutBufPostRange>("mSpilloutBufPostRange")
        .Member<&ActingAccentPalette::mRandomChance>("mRandomChance");
    // EnumMember is a free function taking the builder, so the chain breaks here and resumes on
    // meta below. It describes the plain int32 mTrackID with the names in kTrackNames, and its
    // place between mRandomChance and the group id is part of the stored order.
    EnumMember<&ActingAccentPalette::mTrackID>(meta, "mTrackID", kTrackNames);
    meta.Member<&ActingAccentPalette::mResourcePtrs>("mResourcePtrs", MetaMemberFlag_DialogMember |
                                                                          MetaMemberFlag_NotSerialized)
        .Member<&ActingAccentPalette::mGroupMembershipUID>("mGroupMembershipUID", MetaMemberFlag_DialogMember)
        .Member<&ActingAccentPalette::mFlags>("mFlags", MetaMemberFlag_DialogMember)
        .Member<&ActingAccentPalette::mVersion>("mVersion", MetaMemberFlag_DialogMember)
        .Operation<MetaOperation_Serialize, &ActingAccentPalette::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &ActingAccentPalette::MetaSerializeSecondPass>()
        .Operation<MetaOperation_LoadAndLockResources, &ActingAccentPalette::MetaLoadAndLockResources>();
}
