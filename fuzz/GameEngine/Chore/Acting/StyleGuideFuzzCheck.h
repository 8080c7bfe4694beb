// The checks the style guide fuzz target runs on every input, shared with the test that replays
// the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file, read in turn as each of the three acting files whose
// readers take outside data: a StyleGuide ("style" files: the guide's members, older classes by
// value, then the class records with their palettes, accent palettes, groups and acting
// resources), a StyleGuideMapper ("sgm") and an AgentMap ("amap"). It is read through the guide's serialize
// operation and second pass; whatever the bytes, the read must end inside the section and what it made must
// be destroyable. A guide that was read must hold the repaired invariants (the current form's flag, no
// classes left by value, no older default index, class ids of at least 1, a default that names a class when
// there are classes), every class those of a class that was read, every class's override set below the
// guide's, and no more classes than the input's bytes could describe. It is then written, read back and
// written again: both writes must give the same bytes. A mapper or agent map that was read must hold no more
// entries than the input's bytes could describe, answer its lookups, and write, read back and write again
// alike. Out-of-bounds accesses, leaks and huge allocations are left to the sanitizers.
#pragma once

#include "GameEngine/Chore/Acting/ActingPaletteClassFuzzCheck.h"
#include "GameEngine/Chore/Acting/AgentMap.h"
#include "GameEngine/Chore/Acting/StyleGuide.h"
#include "GameEngine/Chore/Acting/StyleGuideMapper.h"
#include "Meta/Reflection/MetaOperations.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace StyleGuideFuzz {

inline int32_t Read(const Ptr<DataStream>& file, StyleGuide& guide, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &guide, GetMetaClassDescription<StyleGuide>(),
                                              &StyleGuide::MetaSerialize,
                                              &StyleGuide::MetaSerializeSecondPass, failure);
}

inline std::vector<uint8_t> Write(StyleGuide& guide) {
    return serialized_object_fuzz::WriteObject(&guide, GetMetaClassDescription<StyleGuide>(),
                                               &StyleGuide::MetaSerialize);
}

// Null when the invariants of a guide that was read hold.
inline const char* CheckLoaded(StyleGuide& guide, size_t inputSize) {
    if ((guide.mFlags.mFlags & StyleGuide::kFlag_ClassRecords) == 0) {
        return "a guide read was left in the older form";
    }
    if (guide.mPaletteClasses.GetSize() != 0 || guide.mDefPaletteClassIndex != -1) {
        return "older classes or an older default index were left";
    }
    const int32_t count = guide.mPaletteClassPtrs.GetSize();
    if (count > 0 && guide.GetDefaultPaletteClass() == nullptr) {
        return "the default class names no class";
    }
    if (static_cast<uint64_t>(count) * 8u > inputSize) {
        return "more classes were kept than the input holds";
    }
    const Handle<PropertySet> guideSet = guide.GetOverridesHandle();
    for (Ptr<ActingPaletteClass>& paletteClass : guide.mPaletteClassPtrs) {
        if (paletteClass.Get() == nullptr || paletteClass->miUniqueID < 1) {
            return "a class was left unrepaired";
        }
        if (!ActingPaletteClassFuzz::IsBelow(*paletteClass, guideSet)) {
            return "a class's overrides are not below the guide's";
        }
        if (const char* broken = ActingPaletteClassFuzz::CheckLoaded(*paletteClass, inputSize)) {
            return broken;
        }
    }
    guide.FindPaletteClassByName(String("bob"));
    guide.ResetPaletteClassChoices();
    return nullptr;
}

// A reflected object read and written through its class's serialize operation alone.
template <class T>
int32_t ReadPlain(const Ptr<DataStream>& file, T& object, const char*& failure) {
    return serialized_object_fuzz::ReadObject(
        file, &object, GetMetaClassDescription<T>(),
        Meta::GetOperation(GetMetaClassDescription<T>(), MetaOperation_Serialize), nullptr, failure);
}

template <class T>
std::vector<uint8_t> WritePlain(T& object) {
    return serialized_object_fuzz::WriteObject(
        &object, GetMetaClassDescription<T>(),
        Meta::GetOperation(GetMetaClassDescription<T>(), MetaOperation_Serialize));
}

// The input read as T: null when the reader behaved; check is run on an object that was read.
template <class T, class Check>
const char* CheckPlainReader(const uint8_t* data, size_t size, Check check) {
    int32_t result = 0;
    T object;
    if (const char* failure = serialized_object_fuzz::ReadInput(data, size, object, &ReadPlain<T>, result)) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr;
    }
    if (const char* broken = check(object)) {
        return broken;
    }
    return serialized_object_fuzz::CheckRewrite(object, &ReadPlain<T>, &WritePlain<T>);
}

inline const char* CheckMapper(StyleGuideMapper& mapper, size_t inputSize) {
    // Every pair takes two 8-byte names.
    if (static_cast<uint64_t>(mapper.mStyleGuideMap.size()) * 16u > inputSize) {
        return "more overrides were kept than the input holds";
    }
    for (const auto& [guide, stand] : mapper.mStyleGuideMap) {
        if (mapper.FindInMap(guide).GetNameValue() != stand.GetNameValue()) {
            return "an override is not found under its own guide";
        }
    }
    return nullptr;
}

inline const char* CheckAgentMap(AgentMap& map, size_t inputSize) {
    // Every entry takes more than 8 bytes (its key's length and five members).
    if (static_cast<uint64_t>(map.maAgents.size() + map.mAltActorToAgentMap.size()) * 8u > inputSize) {
        return "more agents were kept than the input holds";
    }
    for (const auto& [key, entry] : map.maAgents) {
        const AgentMap::AgentMapEntry* named = map.FindEntry(entry.mzName);
        if (named == nullptr) {
            return "an entry is not found by its own name";
        }
        // The indexed actor look-up answers as a walk in key order would.
        const AgentMap::AgentMapEntry* first = nullptr;
        for (const auto& [otherKey, other] : map.maAgents) {
            if (other.mzActor.IsEqualNoCase(entry.mzActor)) {
                first = &other;
                break;
            }
        }
        if (first != nullptr && !first->mzName.empty() && map.ActorToAgent(entry.mzActor) != first->mzName) {
            return "an actor finds another agent than its first entry";
        }
        // Every enumeration ends.
        String model;
        for (size_t i = 0; i <= named->mazModels.size(); ++i) {
            model = map.AgentToModel(entry.mzName, model);
        }
        if (!model.empty()) {
            return "a model enumeration did not end";
        }
        map.GetStyleGuide(entry.mzName);
        map.GetBodyStyleIdles(entry.mzName);
    }
    map.GetChecksum();
    return nullptr;
}

} // namespace StyleGuideFuzz

// Null when the style guide reader behaved; otherwise what went wrong.
inline const char* StyleGuideReaderCheck(const uint8_t* data, size_t size) {
    RegisterRuleTypes();
    RegisterChoreTypes();
    int32_t result = 0;
    StyleGuide guide;
    if (const char* failure =
            serialized_object_fuzz::ReadInput(data, size, guide, &StyleGuideFuzz::Read, result)) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr; // a failed read only has to be destroyable
    }
    if (const char* broken = StyleGuideFuzz::CheckLoaded(guide, size)) {
        return broken;
    }
    return serialized_object_fuzz::CheckRewrite(guide, &StyleGuideFuzz::Read, &StyleGuideFuzz::Write);
}

// Null when the style guide, override map and agent map readers behaved with this input.
inline const char* StyleGuideFuzzCheck(const uint8_t* data, size_t size) {
    if (const char* failure = StyleGuideReaderCheck(data, size)) {
        return failure;
    }
    if (const char* failure =
            StyleGuideFuzz::CheckPlainReader<StyleGuideMapper>(data, size, [size](StyleGuideMapper& mapper) {
                return StyleGuideFuzz::CheckMapper(mapper, size);
            })) {
        return failure;
    }
    return StyleGuideFuzz::CheckPlainReader<AgentMap>(
        data, size, [size](AgentMap& map) { return StyleGuideFuzz::CheckAgentMap(map, size); });
}
