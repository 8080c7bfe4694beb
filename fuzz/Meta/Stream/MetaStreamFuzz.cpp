// Fuzz target of the MetaStream reader: every input is attached as a serialized file and walked
// by a read script (MetaStreamFuzzCheck.h); a failed check aborts so the fuzzer keeps the
// input. The corpus in corpus/MetaStream is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "MetaStreamFuzzCheck.h"

// Container sections decode their chunks as jobs: the scheduler lives for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("MetaStream reader", MetaStreamFuzzCheck(data, size));
}
