// The checks the style idle transition fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file read as a StyleIdleTransitionsRes ("trans" files: the
// guide name alone). Whatever the bytes, the read must end inside the section and what it made
// must be destroyable. A resource that was read must hold no longer a guide name than the input
// could hold and no owning agent (never stored); it is then written, read back and written
// again, and both writes must give the same bytes. Every input's bytes are also split as a
// Transition value, whose pieces must number one to four and rebuild the text. Out-of-bounds
// accesses, leaks and huge allocations are left to the sanitizers.
#pragma once

#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Chore/Style/StyleIdleTransitionsRes.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/SerializedObjectFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace StyleIdleTransitionsFuzz {

inline int32_t Read(const Ptr<DataStream>& file, StyleIdleTransitionsRes& resource, const char*& failure) {
    MetaClassDescription* type = GetMetaClassDescription<StyleIdleTransitionsRes>();
    return serialized_object_fuzz::ReadObject(
        file, &resource, type, Meta::GetOperation(type, MetaOperation_Serialize), nullptr, failure);
}

inline std::vector<uint8_t> Write(StyleIdleTransitionsRes& resource) {
    MetaClassDescription* type = GetMetaClassDescription<StyleIdleTransitionsRes>();
    return serialized_object_fuzz::WriteObject(&resource, type,
                                               Meta::GetOperation(type, MetaOperation_Serialize));
}

// Null when the pieces of text as a Transition value are one to four and join back to it.
inline const char* CheckSplit(const String& text) {
    DCArray<String> pieces;
    SplitTransitionValue(text, pieces);
    if (pieces.GetSize() < 1 || pieces.GetSize() > 4) {
        return "a Transition value split into a wrong number of pieces";
    }
    // Inner pieces lost the colon before them; the last of two or more begins with its own.
    const int32_t count = pieces.GetSize();
    String joined = pieces[0];
    for (int32_t i = 1; i + 1 < count; ++i) {
        joined += ":";
        joined += pieces[i];
    }
    if (count >= 2) {
        joined += pieces[count - 1];
    }
    if (joined != text) {
        return "the pieces of a Transition value do not rebuild it";
    }
    return nullptr;
}

} // namespace StyleIdleTransitionsFuzz

// Null when the transition resource reader behaved with this input.
inline const char* StyleIdleTransitionsFuzzCheck(const uint8_t* data, size_t size) {
    RegisterRuleTypes();
    RegisterChoreTypes();
    if (const char* failure =
            StyleIdleTransitionsFuzz::CheckSplit(String(reinterpret_cast<const char*>(data), size))) {
        return failure;
    }
    int32_t result = 0;
    StyleIdleTransitionsRes resource;
    if (const char* failure = serialized_object_fuzz::ReadInput(data, size, resource,
                                                                &StyleIdleTransitionsFuzz::Read, result)) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr; // a failed read only has to be destroyable
    }
    if (resource.mGuideName.size() > size || !resource.mOwningAgent.empty()) {
        return "a resource read holds what the input could not";
    }
    return serialized_object_fuzz::CheckRewrite(resource, &StyleIdleTransitionsFuzz::Read,
                                                &StyleIdleTransitionsFuzz::Write);
}
