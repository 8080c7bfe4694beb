// Fuzz target of the skeleton pose track reader: every input is read as a serialized
// SkeletonPoseValue and checked (SkeletonPoseValueFuzzCheck.h); a failed check aborts so the
// fuzzer keeps the input. The corpus in corpus/SkeletonPoseValue is replayed by the ordinary
// test build.
#include "FuzzTargetSupport.h"
#include "SkeletonPoseValueFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Skeleton pose track reader", SkeletonPoseValueFuzzCheck(data, size));
}
