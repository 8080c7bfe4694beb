/*
 * Maps integer ids to record pointers that their owners keep, in one process-wide table built on
 * first use. Register, Unregister and Validate take the table's lock themselves. Find does not,
 * because its caller must go on holding GetLock() while it reads the returned record.
 */
#include "Meta/Handles/IdRecordRegistry.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Memory/NeverDestroyed.h"
#include "Core/Memory/StdAllocator.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "CriticalSection.h"

#include <atomic>
#include <functional>
#include <map>
#include <utility>

namespace {

using IdRecordMap =
    std::map<int32_t, IdRecord*, std::less<int32_t>, StdAllocator<std::pair<const int32_t, IdRecord*>>>;

// Made on first use and never destroyed: a scene or cache destroyed during static destruction
// still unregisters into a live registry.
struct IdRecordTable {
    CriticalSection mLock{0};
    IdRecordMap mRecords; // guarded by mLock
    std::atomic<int32_t> mCounter{0};
};

IdRecordTable& TheIdRecordTable() {
    // Initialisation of a local static is thread-safe, so threads racing on the first call share
    // one table.
    static NeverDestroyed<IdRecordTable> sRegistry;
    return sRegistry.Get();
}

} // namespace

IdRecord* IdRecordRegistry::Register(IdRecord* record) {
    IdRecordTable& registry = TheIdRecordTable();
    record->mValue = 0.0f;
    CriticalSectionScope scope(&registry.mLock);
    // fetch_add returns the old count: the first record gets 0 + 1 = 1, which leaves 0 to mean no
    // clock.
    record->mId = registry.mCounter.fetch_add(1) + 1;
    registry.mRecords[record->mId] = record;
    return record;
}

void IdRecordRegistry::Unregister(IdRecord* record) {
    IdRecordTable& registry = TheIdRecordTable();
    CriticalSectionScope scope(&registry.mLock);
    // Does nothing for a record never registered, whose id is still 0.
    registry.mRecords.erase(record->mId);
}

IdRecord* IdRecordRegistry::Find(int32_t id) {
    IdRecordTable& registry = TheIdRecordTable();
    // Uses find because operator[] would insert a null entry for an unknown id, which Validate
    // rejects.
    auto found = registry.mRecords.find(id);
    return found == registry.mRecords.end() ? nullptr : found->second;
}

CriticalSection& IdRecordRegistry::GetLock() {
    return TheIdRecordTable().mLock;
}

void IdRecordRegistry::Validate() {
    if (!kEngineValidate) {
        return;
    }
    IdRecordTable& registry = TheIdRecordTable();
    CriticalSectionScope scope(&registry.mLock);
    for (const auto& [id, record] : registry.mRecords) {
        ENGINE_VALIDATE_CHECK(id != 0 && record != nullptr && record->mId == id,
                              "an id record's id names one registered record, and 0 is never given out");
    }
}
