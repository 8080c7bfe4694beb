// The checks the phoneme table fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized "ptable" file, read into a new table through the table's
// serialize operation. Whatever the bytes, the read must end inside the section and what it made
// must be destroyable. A table that was read still holds the twelve default phonemes, no more
// entries than the input's bytes could describe (each takes at least its 8-byte key), answers
// its lookups without inserting, and writes, reads back and writes again with the same bytes.
// Out-of-bounds accesses, leaks and huge allocations are left to the sanitizers.
#pragma once

#include "Animation/PhonemeKey.h"
#include "GameEngine/Chore/ChoreTypeRegistration.h"
#include "GameEngine/Chore/LipSync/PhonemeTable.h"
#include "GameEngine/Scene/Rules/RuleTypeRegistration.h"
#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/SerializedObjectFuzz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PhonemeTableFuzz {

inline int32_t Read(const Ptr<DataStream>& file, PhonemeTable& table, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &table, GetMetaClassDescription<PhonemeTable>(),
                                              &PhonemeTable::MetaSerialize, nullptr, failure);
}

inline std::vector<uint8_t> Write(PhonemeTable& table) {
    return serialized_object_fuzz::WriteObject(&table, GetMetaClassDescription<PhonemeTable>(),
                                               &PhonemeTable::MetaSerialize);
}

// Null when the invariants of a table that was read hold.
inline const char* CheckLoaded(PhonemeTable& table, size_t inputSize) {
    for (const char* phoneme : PhonemeTable::kDefaultPhonemes) {
        if (table.FindEntry(Symbol(phoneme)) == nullptr) {
            return "a default phoneme was lost";
        }
    }
    const size_t count = table.mAnimations.size();
    if (count > static_cast<size_t>(PhonemeTable::kDefaultPhonemeCount) + inputSize / 8u) {
        return "more entries were kept than the input holds";
    }
    // Lookups of a phoneme the table lacks answer nothing and leave the table as it was.
    const Symbol absent(static_cast<uint64_t>(0x1234567890ABCDEFull));
    if (table.FindEntry(absent) == nullptr) {
        if (table.GetPhonemeLength(absent) != 0.0f || !table.GetPhonemeAnimationName(absent).IsEmpty() ||
            table.mAnimations.size() != count) {
            return "a lookup of an absent phoneme answered or inserted";
        }
    }
    return nullptr;
}

} // namespace PhonemeTableFuzz

// Null when the phoneme table reader behaved with this input; otherwise what went wrong.
inline const char* PhonemeTableFuzzCheck(const uint8_t* data, size_t size) {
    RegisterRuleTypes();
    RegisterChoreTypes();
    int32_t result = 0;
    PhonemeTable table;
    if (const char* failure =
            serialized_object_fuzz::ReadInput(data, size, table, &PhonemeTableFuzz::Read, result)) {
        return failure;
    }
    if (result != MetaOpResult_Succeed) {
        return nullptr; // a failed read only has to be destroyable
    }
    if (const char* broken = PhonemeTableFuzz::CheckLoaded(table, size)) {
        return broken;
    }
    return serialized_object_fuzz::CheckRewrite(table, &PhonemeTableFuzz::Read, &PhonemeTableFuzz::Write);
}
