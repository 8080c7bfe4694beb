// The checks the locomotion-database fuzz target runs on every input, shared with the test that
// replays the corpus, so that the fuzzer and the ordinary test build judge inputs the same way.
//
// The input is a whole serialized file whose object is a LocomotionDB (an "ldb" file), read
// through the class's serialize operation (the default member walk over its map of animation
// records). Whatever the bytes, the read must end inside the section; a database that was read
// is written, read back and written again, and both writes must give the same bytes.
// Out-of-bounds accesses, leaks and huge allocations are left to the sanitizers.
#pragma once

#include "Meta/Reflection/MetaOperations.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Meta/Types/ResourceClassDescriptions.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace LocomotionDBFuzz {

inline int32_t SerializeDatabase(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData) {
    return Meta::PerformOperation(object, description, member, MetaOperation_Serialize, userData);
}

inline int32_t Read(const Ptr<DataStream>& file, LocomotionDB& database, const char*& failure) {
    return serialized_object_fuzz::ReadObject(file, &database, GetMetaClassDescription<LocomotionDB>(),
                                              &SerializeDatabase, nullptr, failure);
}

inline std::vector<uint8_t> Write(LocomotionDB& database) {
    return serialized_object_fuzz::WriteObject(&database, GetMetaClassDescription<LocomotionDB>(),
                                               &SerializeDatabase);
}

} // namespace LocomotionDBFuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* LocomotionDBFuzzCheck(const uint8_t* data, size_t size) {
    LocomotionDB database;
    int32_t result = 0;
    const char* failure =
        serialized_object_fuzz::ReadInput(data, size, database, &LocomotionDBFuzz::Read, result);
    if (failure != nullptr || result != MetaOpResult_Succeed) {
        return failure;
    }
    return serialized_object_fuzz::CheckRewrite(database, &LocomotionDBFuzz::Read, &LocomotionDBFuzz::Write);
}
