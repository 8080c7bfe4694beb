// Reading a class description back in tests: its member names in order and its operation ids
// in the order they were installed (the description keeps its operation list newest first).
#pragma once

#include "Meta/Reflection/MetaClassDescription.h"
#include "Meta/Reflection/MetaMemberDescription.h"
#include "Meta/Reflection/MetaOperation.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace test {

inline std::vector<std::string> MemberNames(const MetaClassDescription* description) {
    std::vector<std::string> names;
    for (const MetaMemberDescription* member = description->mpFirstMember; member != nullptr;
         member = member->mpNext) {
        names.emplace_back(member->mpName);
    }
    return names;
}

inline std::vector<int32_t> InstallationOrder(const MetaClassDescription* description) {
    std::vector<int32_t> ids;
    for (const MetaOperationDescription* record = description->mpOperations.load(); record != nullptr;
         record = record->mpNext) {
        ids.push_back(record->mId);
    }
    std::reverse(ids.begin(), ids.end());
    return ids;
}

} // namespace test
