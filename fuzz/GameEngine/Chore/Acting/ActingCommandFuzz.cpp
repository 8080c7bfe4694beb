// Fuzz target of the acting command parser (the directions between braces in dialog lines):
// the first byte picks the default actor, the rest is parsed in a small world of actors and
// style guides (ActingCommandFuzzCheck.h), made once for the run; a failed check aborts so the
// fuzzer keeps the input.
// The corpus in corpus/ActingCommand is replayed by the ordinary test build.
#include "ActingCommandFuzzCheck.h"
#include "FuzzTargetSupport.h"

#include "Meta/Handles/HandleObjectCache.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    // The style guides of the check's world live in a memory cache kept for the whole run.
    if (HandleObjectCache::CreateTable()) {
        new HandleObjectCache();
    }
    // The world is made once and kept for the whole run: each input is only parsed.
    new ActingCommandFuzz::World();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("ActingCommand parser", ActingCommandFuzz::CheckInWorld(data, size));
}
