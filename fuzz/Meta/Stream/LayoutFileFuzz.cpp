// Fuzz target of the layout-file reader: every input is attached as a ".vers" file and its
// layout record read, then written back and read again (LayoutFileFuzzCheck.h); a failed check
// aborts so the fuzzer keeps the input. The corpus in corpus/LayoutFile is replayed by the
// ordinary test build.
#include "FuzzTargetSupport.h"
#include "LayoutFileFuzzCheck.h"

// Container sections decode their chunks as jobs: the scheduler lives for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Layout file reader", LayoutFileFuzzCheck(data, size));
}
