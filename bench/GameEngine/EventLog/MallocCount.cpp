// Counts the calls of malloc and realloc made while counting is switched on, by standing in
// for glibc's own entry points (the engine heap takes its blocks from malloc). Linked only
// into the event-log benchmark program, whose claims include "no heap allocation per event";
// the other benchmark programs keep glibc's entry points untouched.
#include "MallocCount.h"

#include <atomic>
#include <cstddef>

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);

namespace {

std::atomic<bool> gCounting{false};
std::atomic<uint64_t> gCount{0};

} // namespace

namespace malloc_count {

void Start() {
    gCount.store(0, std::memory_order_relaxed);
    gCounting.store(true, std::memory_order_relaxed);
}

uint64_t Stop() {
    gCounting.store(false, std::memory_order_relaxed);
    return gCount.load(std::memory_order_relaxed);
}

} // namespace malloc_count

extern "C" void* malloc(size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) {
        gCount.fetch_add(1, std::memory_order_relaxed);
    }
    return __libc_malloc(size);
}

extern "C" void* realloc(void* block, size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) {
        gCount.fetch_add(1, std::memory_order_relaxed);
    }
    return __libc_realloc(block, size);
}
