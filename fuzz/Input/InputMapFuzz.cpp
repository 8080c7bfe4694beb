// Fuzz target of the input-map reader with older layouts: every input is a set of layout files
// and an input map's file, read through them (InputMapFuzzCheck.h); a failed check aborts so
// the fuzzer keeps the input. The corpus in corpus/InputMap is replayed by the ordinary test
// build.
#include "FuzzTargetSupport.h"
#include "InputMapFuzzCheck.h"

// Compressed files decode their chunks as jobs: the scheduler lives for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Input map read", InputMapFuzzCheck(data, size));
}
