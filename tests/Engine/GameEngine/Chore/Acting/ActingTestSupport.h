// What the acting tests share: a fixture with the handle cache and the chore and acting types
// registered, reading an object with its second pass, and the builders of hand-made acting
// records, written byte by byte from the stored forms of the owner part, the resource, the
// palettes, the group and the class (each member in a block unless its type is written bare:
// integers, floats, bools, Flags and float ranges are bare; Strings, handles, AnimOrChore values,
// enumerations, UID parts, containers and the owner part are blocked).
//
// The version table lists the classes in the order a write first meets them; the layout CRCs of
// the acting classes are worked out here from their stored member lists written by hand.
#pragma once

#include "Engine/GameEngine/Chore/ChoreTestSupport.h"
#include "GameEngine/Chore/Acting/ActingPaletteClass.h"
#include "GameEngine/Chore/Acting/ActingResource.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Reflection/UIDOwnerDescription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace acting_test {

using namespace MetaSerializeTestSupport;
using chore_test::ChoreBytes;
using chore_test::Type;

class ActingFixture : public chore_test::ChoreFixture {};

// The keys used by the fixtures.
inline constexpr uint64_t kPriorityKey = 0x19E1083970E1804Dull;
inline constexpr uint64_t kFloatKey2 = 0x5252B0398028EEE7ull;
inline constexpr uint64_t kIntensityKey = 0x6C92A5EB51A06379ull;

// One key of a hand-made override set: its hash and the bytes of its value of class type.
struct KeyBytes {
    uint64_t mKey;
    MetaClassDescription* mpType;
    std::function<void(ChoreBytes&)> mValue;
};

inline KeyBytes IntKey(uint64_t key, int32_t value) {
    return {key, Type<int32_t>(), [value](ChoreBytes& b) { b.U32(static_cast<uint32_t>(value)); }};
}
inline KeyBytes FloatKey(uint64_t key, float value) {
    return {key, Type<float>(), [value](ChoreBytes& b) { b.Float(value); }};
}
inline KeyBytes RangeKey(uint64_t key, float min, float max) {
    return {key, Type<TRange<float>>(), [min, max](ChoreBytes& b) {
                b.Float(min);
                b.Float(max);
            }};
}

// A property set's own form (no parents): mPropVersion 2, mPropertyFlags 0, then a block with
// the parent count 0 and the keys grouped by class: the groups in ascending order of their
// class's hash, each with its class hash, key count and keys in ascending key-hash order.
inline void PropertySetBytes(ChoreBytes& b, const std::vector<KeyBytes>& keys) {
    std::vector<const KeyBytes*> sorted;
    for (const KeyBytes& key : keys) {
        sorted.push_back(&key);
    }
    std::sort(sorted.begin(), sorted.end(), [](const KeyBytes* left, const KeyBytes* right) {
        if (left->mpType->mHash != right->mpType->mHash) {
            return left->mpType->mHash < right->mpType->mHash;
        }
        return left->mKey < right->mKey;
    });
    b.U32(2);
    b.U32(0);
    const size_t block = b.Begin();
    b.U32(0);
    uint32_t groups = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i == 0 || sorted[i]->mpType != sorted[i - 1]->mpType) {
            ++groups;
        }
    }
    b.U32(groups);
    for (size_t i = 0; i < sorted.size();) {
        size_t end = i;
        while (end < sorted.size() && sorted[end]->mpType == sorted[i]->mpType) {
            ++end;
        }
        b.U64(sorted[i]->mpType->mHash);
        b.U32(static_cast<uint32_t>(end - i));
        for (; i < end; ++i) {
            b.Sym(sorted[i]->mKey);
            sorted[i]->mValue(b);
        }
    }
    b.End(block);
}

// The owner part as a member: a block around the marker, the flags (0x1 without keys) and the
// set. older: the bare set without marker and flags.
inline void OwnerPart(ChoreBytes& b, const std::vector<KeyBytes>& keys, bool older = false) {
    const size_t block = b.Begin();
    if (!older) {
        b.U32(0xBEEFF00D);
        b.U32(keys.empty() ? 1 : 0);
    }
    if (!keys.empty() || older) {
        PropertySetBytes(b, keys);
    }
    b.End(block);
}

inline void Range(ChoreBytes& b, float min, float max) {
    b.Float(min);
    b.Float(max);
}

inline void EnumBlock(ChoreBytes& b, int32_t value) {
    const size_t block = b.Begin();
    b.U32(static_cast<uint32_t>(value));
    b.End(block);
}

inline void IntBlock(ChoreBytes& b, int32_t value) {
    EnumBlock(b, value);
}

// An AnimOrChore member: a block around its two handles, each a block around a Symbol (0 for an
// empty handle).
inline void AnimOrChoreBlock(ChoreBytes& b, const char* anim, const char* chore = nullptr) {
    const size_t block = b.Begin();
    for (const char* name : {anim, chore}) {
        const size_t handle = b.Begin();
        b.Sym(name != nullptr ? Symbol(name).GetCRC() : 0);
        b.End(handle);
    }
    b.End(block);
}

// A resource record: the owner part without keys, mResource, mValidIntensityRange.
inline void ResourceRecord(ChoreBytes& b, const char* anim, float min = 0.0f, float max = 2.0f) {
    OwnerPart(b, {});
    AnimOrChoreBlock(b, anim);
    Range(b, min, max);
}

struct PaletteForm {
    int32_t mId = 1;
    const char* mName = "talk";
    int32_t mGroup = 1;
    int32_t mOverrun = 0;
    uint32_t mFlags = 1;
    std::vector<KeyBytes> mKeys;
    bool mbOlderOwner = false;
    std::vector<const char*> mResources;
    int32_t mStoredResourceCount = -1; // replaces the count when not -1
};

// A palette record: its members in table order, then the resource count and records.
inline void PaletteRecord(ChoreBytes& b, const PaletteForm& form) {
    OwnerPart(b, form.mKeys, form.mbOlderOwner);
    IntBlock(b, form.mId);                     // Baseclass_UID::Owner
    b.TextBlock(form.mName);                   // mName
    EnumBlock(b, 1);                           // mActiveDuring "always"
    Range(b, 1.0f, 4.0f);                      // mTimeBetweenActions
    Range(b, 0.5f, 1.5f);                      // mFirstActionDelayRange
    Range(b, 0.0f, 0.25f);                     // mSpilloutBufPreRange
    Range(b, 0.0f, 0.5f);                      // mSpilloutBufPostRange
    Range(b, 0.0f, 0.0f);                      // mLatestStartOffsetRange
    Range(b, 0.0f, 2.0f);                      // mValidIntensityRange
    b.U32(static_cast<uint32_t>(form.mGroup)); // mGroupMembershipUID
    b.U32(form.mFlags);                        // mFlags
    EnumBlock(b, 2);                           // mFirstActionEndRel "end"
    EnumBlock(b, 3);                           // mEndOffsetRel "both"
    EnumBlock(b, 1);                           // mLatestStartOffsetRel "langres"
    EnumBlock(b, form.mOverrun);               // mOverrunAllowed
    EnumBlock(b, 1);                           // mMoodOverrunAllowed "allowed"
    b.Bool(true);                              // mDisableAct
    b.U32(1);                                  // mJunket
    b.U32(static_cast<uint32_t>(form.mStoredResourceCount != -1
                                    ? form.mStoredResourceCount
                                    : static_cast<int32_t>(form.mResources.size())));
    for (const char* resource : form.mResources) {
        ResourceRecord(b, resource);
    }
}

// An accent palette record (no keys of its own).
inline void AccentPaletteRecord(ChoreBytes& b, int32_t id, int32_t group,
                                const std::vector<const char*>& resources) {
    OwnerPart(b, {});
    IntBlock(b, id);                     // Baseclass_UID::Owner
    b.TextBlock("nod");                  // mName
    Range(b, 0.0f, 0.5f);                // mStartOffsetRange
    EnumBlock(b, 0);                     // mMoodOverrunAllowed
    b.Bool(false);                       // mDisableAct
    Range(b, 0.0f, 2.0f);                // mValidIntensityRange
    Range(b, 0.0f, 0.0f);                // mSpilloutBufPostRange
    b.Float(0.75f);                      // mRandomChance
    b.U32(2);                            // mTrackID "Face"
    b.U32(static_cast<uint32_t>(group)); // mGroupMembershipUID
    b.U32(0);                            // mFlags
    b.U32(1);                            // mVersion
    b.U32(static_cast<uint32_t>(resources.size()));
    for (const char* resource : resources) {
        ResourceRecord(b, resource);
    }
}

// A group record; with a transition and a transition map when given.
inline void GroupRecord(ChoreBytes& b, int32_t id, const char* name, const char* idle, float weight,
                        const char* transition = nullptr, const char* map = nullptr) {
    IntBlock(b, id);               // Baseclass_UID::Owner
    b.TextBlock(name);             // mName
    AnimOrChoreBlock(b, idle);     // mIdle
    AnimOrChoreBlock(b, nullptr);  // mTalkingIdle
    AnimOrChoreBlock(b, nullptr);  // mMumbleMouth
    b.Float(weight);               // mWeight
    AnimOrChoreBlock(b, nullptr);  // mTransitionIn
    AnimOrChoreBlock(b, nullptr);  // mTransitionOut
    const size_t list = b.Begin(); // mTransitions
    b.U32(transition != nullptr ? 1 : 0);
    if (transition != nullptr) {
        b.TextBlock(transition);          // mTransition
        AnimOrChoreBlock(b, "shrug.anm"); // mTransitionIn
        b.Float(0.0f);                    // mCenterOffset
        b.Float(0.25f);                   // mPreDelay
        b.Float(0.25f);                   // mPostDelay
        b.Float(0.5f);                    // mFadeTime
    }
    b.End(list);
    b.Float(-1.0f);                  // mIdleTransitionTimeOverride
    const size_t handle = b.Begin(); // mhIdleTransitionMap
    b.Sym(map != nullptr ? Symbol(map).GetCRC() : 0);
    b.End(handle);
    EnumBlock(b, 2); // mIdleTransitionKind "transitionEaseInOut"
    b.Float(0.0f);   // mRandomAutoMin
    b.Float(0.0f);   // mRandomAutoMax
}

// One class record as a style guide stores it: the class "Bob" of the given id (next id 9,
// alternate name "Robert", no keys of its own, default group 1) with
//   palette 2 "talk" in group 1, paletteKeys, resources "wave.anm", "bow.anm";
//   palette 3 "talk" in group 5, no keys, resources "fist.anm", "stomp.anm";
//   accent palette 6 "nod" in group 1, resource "nod.anm";
//   group 1 "Default", idle "idle.anm"; group 5 "Angry", idle "angry_idle.anm", weight 2, the
//   transition "calm" and the transition map "angry.tmap".
inline void StyleClassRecord(ChoreBytes& b, int32_t id, const char* name,
                             const std::vector<KeyBytes>& paletteKeys) {
    IntBlock(b, 9);                 // Baseclass_UID::Generator
    IntBlock(b, id);                // Baseclass_UID::Owner
    OwnerPart(b, {});               // Baseclass_ActingOverridablePropOwner
    b.TextBlock(name);              // mName
    const size_t names = b.Begin(); // mAlternateNames
    b.U32(1);
    b.Text("Robert");
    b.End(names);
    b.U32(1);      // mDefaultPaletteGroupID
    b.U32(3);      // mFlags
    b.Bool(false); // mInstantChange
    b.U32(2);
    PaletteForm first;
    first.mId = 2;
    first.mGroup = 1;
    first.mKeys = paletteKeys;
    first.mResources = {"wave.anm", "bow.anm"};
    PaletteRecord(b, first);
    PaletteForm second;
    second.mId = 3;
    second.mGroup = 5;
    second.mResources = {"fist.anm", "stomp.anm"};
    PaletteRecord(b, second);
    b.U32(1);
    AccentPaletteRecord(b, 6, 1, {"nod.anm"});
    b.U32(2);
    GroupRecord(b, 1, "Default", "idle.anm", 1.0f);
    GroupRecord(b, 5, "Angry", "angry_idle.anm", 2.0f, "calm", "angry.tmap");
}

// --- Layout CRCs worked out from the stored member lists ---
inline uint32_t OwnerLayout() {
    return LayoutCrc(true, {{"mSerializationFlags", Type<Flags>(), false}});
}
inline uint32_t EnumLayout() {
    return LayoutCrc(true, {{"mVal", Type<int32_t>(), false}});
}
inline uint32_t RangeLayout() {
    return LayoutCrc(false, {{"min", Type<float>(), false}, {"max", Type<float>(), false}});
}
inline uint32_t ResourceLayout() {
    return LayoutCrc(true,
                     {{"Baseclass_ActingOverridablePropOwner", Type<ActingOverridablePropOwner>(), true},
                      {"mResource", Type<AnimOrChore>(), true},
                      {"mValidIntensityRange", Type<TRange<float>>(), false}});
}
inline uint32_t PaletteLayout() {
    using P = ActingPalette;
    return LayoutCrc(true,
                     {{"Baseclass_ActingOverridablePropOwner", Type<ActingOverridablePropOwner>(), true},
                      {"Baseclass_UID::Owner", Type<UID::Owner>(), true},
                      {"mName", Type<String>(), true},
                      {"mActiveDuring", Type<P::EnumActiveDuring>(), true},
                      {"mTimeBetweenActions", Type<TRange<float>>(), false},
                      {"mFirstActionDelayRange", Type<TRange<float>>(), false},
                      {"mSpilloutBufPreRange", Type<TRange<float>>(), false},
                      {"mSpilloutBufPostRange", Type<TRange<float>>(), false},
                      {"mLatestStartOffsetRange", Type<TRange<float>>(), false},
                      {"mValidIntensityRange", Type<TRange<float>>(), false},
                      {"mGroupMembershipUID", Type<int32_t>(), false},
                      {"mFlags", Type<Flags>(), false},
                      {"mFirstActionEndRel", Type<P::EnumEndRelativeTo>(), true},
                      {"mEndOffsetRel", Type<P::EnumEndOffsetRelativeTo>(), true},
                      {"mLatestStartOffsetRel", Type<P::EnumEndOffsetRelativeTo>(), true},
                      {"mOverrunAllowed", Type<P::EnumOverrun>(), true},
                      {"mMoodOverrunAllowed", Type<P::EnumOverrun>(), true},
                      {"mDisableAct", Type<bool>(), false},
                      {"mJunket", Type<int32_t>(), false}});
}
inline uint32_t AccentPaletteLayout() {
    using P = ActingAccentPalette;
    return LayoutCrc(true,
                     {{"Baseclass_ActingOverridablePropOwner", Type<ActingOverridablePropOwner>(), true},
                      {"Baseclass_UID::Owner", Type<UID::Owner>(), true},
                      {"mName", Type<String>(), true},
                      {"mStartOffsetRange", Type<TRange<float>>(), false},
                      {"mMoodOverrunAllowed", Type<P::EnumOverrun>(), true},
                      {"mDisableAct", Type<bool>(), false},
                      {"mValidIntensityRange", Type<TRange<float>>(), false},
                      {"mSpilloutBufPostRange", Type<TRange<float>>(), false},
                      {"mRandomChance", Type<float>(), false},
                      {"mTrackID", Type<int32_t>(), false},
                      {"mGroupMembershipUID", Type<int32_t>(), false},
                      {"mFlags", Type<Flags>(), false},
                      {"mVersion", Type<int32_t>(), false}});
}
inline uint32_t GroupLayout() {
    using G = ActingPaletteGroup;
    return LayoutCrc(true, {{"Baseclass_UID::Owner", Type<UID::Owner>(), true},
                            {"mName", Type<String>(), true},
                            {"mIdle", Type<AnimOrChore>(), true},
                            {"mTalkingIdle", Type<AnimOrChore>(), true},
                            {"mMumbleMouth", Type<AnimOrChore>(), true},
                            {"mWeight", Type<float>(), false},
                            {"mTransitionIn", Type<AnimOrChore>(), true},
                            {"mTransitionOut", Type<AnimOrChore>(), true},
                            {"mTransitions", Type<List<G::ActingPaletteTransition>>(), true},
                            {"mIdleTransitionTimeOverride", Type<float>(), false},
                            {"mhIdleTransitionMap", Type<Handle<TransitionMap>>(), true},
                            {"mIdleTransitionKind", Type<G::EnumIdleTransition>(), true},
                            {"mRandomAutoMin", Type<float>(), false},
                            {"mRandomAutoMax", Type<float>(), false}});
}
inline uint32_t TransitionLayout() {
    return LayoutCrc(true, {{"mTransition", Type<String>(), true},
                            {"mTransitionIn", Type<AnimOrChore>(), true},
                            {"mCenterOffset", Type<float>(), false},
                            {"mPreDelay", Type<float>(), false},
                            {"mPostDelay", Type<float>(), false},
                            {"mFadeTime", Type<float>(), false}});
}
inline uint32_t ClassLayout() {
    return LayoutCrc(true,
                     {{"Baseclass_UID::Generator", Type<UID::Generator>(), true},
                      {"Baseclass_UID::Owner", Type<UID::Owner>(), true},
                      {"Baseclass_ActingOverridablePropOwner", Type<ActingOverridablePropOwner>(), true},
                      {"mName", Type<String>(), true},
                      {"mAlternateNames", Type<DCArray<String>>(), true},
                      {"mDefaultPaletteGroupID", Type<int32_t>(), false},
                      {"mFlags", Type<Flags>(), false},
                      {"mInstantChange", Type<bool>(), false}});
}

// Reads object from file with its serialize operation and then its second pass; the read's
// result and the stream flags after both passes.
inline ReadResult ReadWithSecondPass(ByteVector file, void* object, MetaClassDescription* type) {
    ReadResult read;
    Ptr<DataStream> buffer = CreateBufferStream(Symbol("ActingTestFixture"), file.data(), file.size());
    MetaStream stream;
    if (!stream.Attach(buffer, MetaStream::eMetaStream_Read, nullptr)) {
        return read;
    }
    read.mResult = Serialize(object, type, stream);
    if (read.mResult == MetaOpResult_Succeed) {
        MetaOperation second = Meta::GetOperation(type, MetaOperation_SerializeSecondPass);
        if (second != nullptr) {
            read.mResult = second(object, type, nullptr, &stream);
        }
    }
    read.mStreamFlags = stream.GetStreamFlags();
    read.mbConsumedSection = stream.GetPos() == stream.GetSize();
    stream.Close();
    return read;
}

} // namespace acting_test
