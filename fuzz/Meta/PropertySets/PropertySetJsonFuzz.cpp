// Fuzz target of the JSON import: every input is imported as JSON text into property sets
// (PropertySetJsonFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The corpus
// in corpus/PropertySetJson is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "PropertySetJsonFuzzCheck.h"

#include "Core/Thread/Thread.h"
#include "Meta/Handles/HandleObjectCache.h"

// The handle-object cache that embedded sets need lives for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Thread::InitializeRegistry();
    HandleObjectCache::CreateTable();
    static HandleObjectCache* const cache = new HandleObjectCache();
    (void)cache;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("JSON import", PropertySetJsonFuzzCheck(data, size));
}
