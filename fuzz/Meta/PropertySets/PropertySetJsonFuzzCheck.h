// The checks the JSON import fuzz target runs on every input, shared with the test that replays
// the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is JSON text, imported into property sets (PropertySet::ImportJSON):
//   - an import that fails leaves the target as it was: a set holding one key keeps exactly
//     that key and its value;
//   - the same text imported into a fresh set gives the same answer, and a text that imported
//     imports again into the set it filled, which then holds as many keys as before;
//   - the engine heap's high-water mark during an import stays within a fixed allowance plus a
//     share per byte of text (the sets and keys one import may make are bounded, and the rest
//     is the text itself).
// Out-of-bounds accesses, leaks and deep recursion are left to the sanitizers and the stack.
//
// The caller provides the thread registry and a handle-object cache (imported sets are
// embedded property sets).
#pragma once

#include "Core/Memory/EngineHeap.h"
#include "Core/Symbol.h"
#include "FuzzInputStream.h"
#include "Meta/PropertySets/PropertySet.h"

#include <cstddef>
#include <cstdint>

namespace property_set_json_fuzz {

// The heap an import may hold: this much, plus kHeapPerByte for each byte of text.
inline constexpr int64_t kHeapAllowance = int64_t{16} << 20;
inline constexpr int64_t kHeapPerByte = 8;

} // namespace property_set_json_fuzz

// Null when the import behaved; otherwise what went wrong.
inline const char* PropertySetJsonFuzzCheck(const uint8_t* data, size_t size) {
    using namespace property_set_json_fuzz;
    if (size > 0xFFFFFFFFu) {
        return nullptr;
    }
    const Ptr<DataStream> text = fuzz_input::StreamOf(data, size);
    if (!text) {
        return "the input could not be stored";
    }
    const Symbol keptKey("kept by a failed import");
    PropertySet target;
    target.SetKeyValue(keptKey, int32_t{7});
    const bool imported = PropertySet::ImportJSON(&target, text);
    if (!imported) {
        const int32_t* kept = target.GetKeyValue<int32_t>(keptKey, false);
        if (target.GetNumKeys(false) != 1 || kept == nullptr || *kept != 7) {
            return "a failed import changed its target";
        }
    }

    PropertySet fresh;
    EngineHeap::BeginPeakMeasure();
    const bool again = PropertySet::ImportJSON(&fresh, text);
    const int64_t peak = EngineHeap::EndPeakMeasure();
    if (again != imported) {
        return "the same text imported once and failed once";
    }
    if (peak > kHeapAllowance + kHeapPerByte * static_cast<int64_t>(size)) {
        return "an import held more memory than its text allows";
    }
    if (imported) {
        const int32_t keys = fresh.GetNumKeys(false);
        if (!PropertySet::ImportJSON(&fresh, text)) {
            return "a text that imported failed into the set it filled";
        }
        if (fresh.GetNumKeys(false) != keys) {
            return "importing a text again into the set it filled changed its keys";
        }
    }
    return nullptr;
}
