// The checks the rules fuzz target runs on every input, shared with the test that replays the
// corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file whose object is a Rules resource (a ".rules" file). It
// is read through the resource's serialize operation; whatever the bytes, the read must end
// inside the section and leave a resource whose rules can be executed and destroyed. A
// resource that was read completely is then written, read back and written again: both writes
// must succeed and give the same bytes.
//
// Without a handle-object cache no runtime set is made and no other resource is loaded.
#pragma once

#include "Core/Symbol.h"
#include "GameEngine/Scene/Rules/Rules.h"
#include "Meta/PropertySets/PropertySetDescriptions.h"
#include "Meta/Stream/SerializedObjectFuzz.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace RulesFuzz {

using serialized_object_fuzz::StreamOf;

// Reads one resource from the file; the serialize result, or -1 when the header was refused.
inline int32_t ReadRules(const Ptr<DataStream>& file, Rules& rules, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &rules, GetMetaClassDescription<Rules>(),
                                              &Rules::MetaOp_Serialize, nullptr, failure);
}

// The file of one written resource; empty when the write failed.
inline std::vector<uint8_t> WriteRules(Rules& rules) {
    return serialized_object_fuzz::WriteObject(&rules, GetMetaClassDescription<Rules>(),
                                               &Rules::MetaOp_Serialize);
}

} // namespace RulesFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* RulesFuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    PropertySetDescriptions::RegisterPropertySetTypes();
    Ptr<DataStream> input = RulesFuzz::StreamOf(data, size);
    if (!input) {
        return "the input could not be stored";
    }
    const char* failure = nullptr;
    auto rules = std::make_unique<Rules>();
    const int32_t result = RulesFuzz::ReadRules(input, *rules, failure);
    if (failure != nullptr) {
        return failure;
    }
    for (const auto& [name, rule] : rules->GetRuleMap()) {
        if (rule == nullptr) {
            return "a name was read without its rule";
        }
    }
    // Whatever was read can run: with no logic set every condition fails and no action writes.
    rules->Execute();
    if (result != MetaOpResult_Succeed) {
        return nullptr;
    }
    return serialized_object_fuzz::CheckRewrite(*rules, &RulesFuzz::ReadRules, &RulesFuzz::WriteRules);
}
