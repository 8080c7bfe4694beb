// Fuzz target of the walk-box and walk-path readers: every input is read as a serialized
// WalkBoxes and as a serialized WalkPath, and one that reads is checked, written and read back
// (WalkBoxesFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The corpus in
// corpus/WalkBoxes is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "WalkBoxesFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Walk-box reader", WalkBoxesFuzzCheck(data, size));
}
