// The handle cache of the benchmark programs: its table and a manager, made by the first
// benchmark that needs them and kept as a shared object (BenchSupport.h), so that they go at the
// end after every world made after them, while main still runs.
//
// A benchmark that makes a cache of its own (the handle and loader benchmarks) publishes its
// manager over this one and takes the table down with it; the next benchmark that needs a cache
// then gets a new table and a new manager here. The managers go at the end, newest first.
#pragma once

#include "BenchSupport.h"
#include "Meta/Handles/HandleObjectCache.h"

#include <memory>
#include <vector>

namespace bench {

struct HandleCacheManagers {
    std::vector<std::unique_ptr<HandleObjectCache>> mManagers;

    ~HandleCacheManagers() {
        while (!mManagers.empty()) {
            mManagers.pop_back();
        }
    }
};

// Main thread.
inline void EnsureHandleCache() {
    if (HandleObjectCache::Get() != nullptr || !HandleObjectCache::CreateTable()) {
        return;
    }
    Shared<HandleCacheManagers>().mManagers.push_back(std::make_unique<HandleObjectCache>());
}

} // namespace bench
