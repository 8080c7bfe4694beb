// Fuzz target of the "skl" reader: every input is read as a serialized Skeleton and checked
// (SkeletonFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The corpus in
// corpus/Skeleton is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "SkeletonFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Skeleton reader", SkeletonFuzzCheck(data, size));
}
