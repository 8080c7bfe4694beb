#include "Resources/Locations/ResourceAddressTable.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Memory/StdAllocator.h"
#include "Core/Thread/CriticalSectionScope.h"
#include "CriticalSection.h"

#include <atomic>
#include <functional>
#include <set>

namespace {

// The table and its lock, made together and freed together. The set is a node-based tree:
// insertions never move existing entries, which is what keeps interned pointers stable.
struct TableState {
    using EntrySet = std::set<ResourceAddress, std::less<ResourceAddress>, StdAllocator<ResourceAddress>>;

    // No spin count: interning is short and rare next to the work that parses addresses.
    CriticalSection mLock{0};
    // Guarded by mLock for look-up and insertion; entries are read without it.
    EntrySet mEntries;
};

// Null while the table is down. Published with release so that a thread that sees the
// pointer sees a constructed lock and set.
std::atomic<TableState*> gpTable{nullptr};

TableState* GetOrCreateTable() {
    TableState* table = gpTable.load(std::memory_order_acquire);
    if (table != nullptr) {
        return table;
    }
    // Two threads may race here when the table is made lazily: the loser frees its copy.
    TableState* fresh = new TableState;
    if (gpTable.compare_exchange_strong(table, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
        return fresh;
    }
    delete fresh;
    return table;
}

} // namespace

void ResourceAddressTable::Initialize() {
    GetOrCreateTable();
}

void ResourceAddressTable::Shutdown() {
    TableState* table = gpTable.exchange(nullptr, std::memory_order_acq_rel);
    if (table == nullptr) {
        return;
    }
    {
        // Every earlier Intern has left the lock before its caller could let Shutdown run;
        // taking it once makes that ordering explicit for the race detectors.
        CriticalSectionScope scope(&table->mLock);
        table->mEntries.clear();
    }
    delete table;
}

const ResourceAddress* ResourceAddressTable::Intern(const ResourceAddress& address) {
    TableState* table = GetOrCreateTable();
    CriticalSectionScope scope(&table->mLock);
    return &*table->mEntries.insert(address).first;
}

bool ResourceAddressTable::Contains(const ResourceAddress* address) {
    TableState* table = gpTable.load(std::memory_order_acquire);
    if (table == nullptr || address == nullptr) {
        return false;
    }
    CriticalSectionScope scope(&table->mLock);
    const auto found = table->mEntries.find(*address);
    return found != table->mEntries.end() && &*found == address;
}

void ResourceAddressTable::Validate() {
    TableState* table = gpTable.load(std::memory_order_acquire);
    if (!kEngineValidate || table == nullptr) {
        return;
    }
    CriticalSectionScope scope(&table->mLock);
    for (const ResourceAddress& entry : table->mEntries) {
        if (entry.mpParent != nullptr) {
            const auto parent = table->mEntries.find(*entry.mpParent);
            ENGINE_VALIDATE_CHECK(parent != table->mEntries.end() && &*parent == entry.mpParent,
                                  "an entry's parent is interned");
        }
    }
}
