// Fuzz target of reads through older layouts: every input is a set of layout files and the file
// of one object, read through them (LayoutObjectFuzzCheck.h); a failed check aborts so the
// fuzzer keeps the input. The corpus in corpus/LayoutObject is replayed by the ordinary test
// build.
#include "FuzzTargetSupport.h"
#include "LayoutObjectFuzzCheck.h"

// Compressed files decode their chunks as jobs: the scheduler lives for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Older layout read", LayoutObjectFuzzCheck(data, size));
}
