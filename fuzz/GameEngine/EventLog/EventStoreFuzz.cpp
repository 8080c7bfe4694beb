// Fuzz target of the event store and page readers: every input is read as a serialized
// EventStorage and as a serialized EventStoragePage, and one that reads is written and read
// back (EventStoreFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The
// corpus in corpus/EventStore is replayed by the ordinary test build.
#include "EventStoreFuzzCheck.h"
#include "FuzzTargetSupport.h"

#include "Meta/Handles/HandleObjectCache.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    // Page entries name their pages through the handle cache.
    HandleObjectCache::CreateTable();
    static HandleObjectCache* const cache = new HandleObjectCache();
    (void)cache;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Event store reader", EventStoreFuzzCheck(data, size));
}
