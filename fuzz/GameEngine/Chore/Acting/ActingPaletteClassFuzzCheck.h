// The checks the acting palette class fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file whose object is an ActingPaletteClass (the record a style
// guide holds for each class, with its palettes, accent palettes, groups and acting resources).
// It is read through the class's serialize operation and second pass; whatever the bytes, the
// read must end inside the section and what it made must be destroyable. A class that was read
// must hold the repaired invariants (a group, a default group that exists, ids of at least 1,
// every membership naming a group), no more objects than the input's bytes could describe, and
// every override set below its container's. It is then written, read back and written again:
// both writes must give the same bytes. Out-of-bounds accesses, leaks and huge allocations are
// left to the sanitizers.
#pragma once

#include "GameEngine/Chore/Acting/ActingPaletteClass.h"
#include "GameEngine/Chore/Acting/ActingResource.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Stream/SerializedObjectFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ActingPaletteClassFuzz {

inline int32_t Read(const Ptr<DataStream>& file, ActingPaletteClass& paletteClass, const char*& failure) {
    return serialized_object_fuzz::ReadObject(
        file, &paletteClass, GetMetaClassDescription<ActingPaletteClass>(),
        &ActingPaletteClass::MetaSerialize, &ActingPaletteClass::MetaSerializeSecondPass, failure);
}

inline std::vector<uint8_t> Write(ActingPaletteClass& paletteClass) {
    return serialized_object_fuzz::WriteObject(&paletteClass, GetMetaClassDescription<ActingPaletteClass>(),
                                               &ActingPaletteClass::MetaSerialize);
}

// Whether owner's override set exists and has parent among its parents.
inline bool IsBelow(ActingOverridablePropOwner& owner, const Handle<PropertySet>& parent) {
    return owner.GetOverrides() != nullptr && owner.GetOverrides()->IsMyParent(parent, false);
}

// Null when the invariants of a class that was read hold.
inline const char* CheckLoaded(ActingPaletteClass& paletteClass, size_t inputSize) {
    if (paletteClass.mPaletteGroupPtrs.GetSize() == 0) {
        return "a class was left without groups";
    }
    if (paletteClass.FindPaletteGroup(paletteClass.mDefaultPaletteGroupID) == nullptr) {
        return "the default group names no group";
    }
    uint64_t objects = 0;
    uint64_t resources = 0;
    const Handle<PropertySet> classSet = paletteClass.GetOverridesHandle();
    for (Ptr<ActingPalette>& palette : paletteClass.mPalettePtrs) {
        if (palette.Get() == nullptr || palette->miUniqueID < 1 ||
            paletteClass.FindPaletteGroup(palette->mGroupMembershipUID) == nullptr) {
            return "a palette was left unrepaired";
        }
        if (!IsBelow(*palette, classSet)) {
            return "a palette's overrides are not below the class's";
        }
        const Handle<PropertySet> paletteSet = palette->GetOverridesHandle();
        for (ActingResource* resource : palette->mResourcePtrs) {
            if (resource == nullptr || !IsBelow(*resource, paletteSet)) {
                return "a resource's overrides are not below its palette's";
            }
        }
        resources += static_cast<uint64_t>(palette->mResourcePtrs.GetSize());
        ++objects;
    }
    for (Ptr<ActingAccentPalette>& palette : paletteClass.mAccentPalettePtrs) {
        if (palette.Get() == nullptr || palette->miUniqueID < 1 ||
            paletteClass.FindPaletteGroup(palette->mGroupMembershipUID) == nullptr) {
            return "an accent palette was left unrepaired";
        }
        resources += static_cast<uint64_t>(palette->mResourcePtrs.GetSize());
        ++objects;
    }
    for (Ptr<ActingPaletteGroup>& group : paletteClass.mPaletteGroupPtrs) {
        if (group.Get() == nullptr || group->miUniqueID < 1) {
            return "a group was left unrepaired";
        }
        ++objects;
    }
    // Every stored palette, accent palette, group and resource takes more than 8 bytes; one
    // group may be added by the repairs.
    if ((objects - 1 + resources) * 8u > inputSize) {
        return "more objects were kept than the input holds";
    }
    paletteClass.ChooseRandomPaletteGroup(false);
    for (Ptr<ActingPalette>& palette : paletteClass.mPalettePtrs) {
        palette->ChooseResourceIndex();
    }
    return nullptr;
}

} // namespace ActingPaletteClassFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* ActingPaletteClassFuzzCheck(const uint8_t* data, size_t size) {
    RegisterRuleTypes();
    RegisterChoreTypes();
    int32_t result = 0;
    ActingPaletteClass paletteClass;
    if (const char* failure = serialized_object_fuzz::ReadInput(data, size, paletteClass,
                                                                &ActingPaletteClassFuzz::Read, result)) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr; // a failed read only has to be destroyable
    }
    if (const char* broken = ActingPaletteClassFuzz::CheckLoaded(paletteClass, size)) {
        return broken;
    }
    return serialized_object_fuzz::CheckRewrite(paletteClass, &ActingPaletteClassFuzz::Read,
                                                &ActingPaletteClassFuzz::Write);
}
