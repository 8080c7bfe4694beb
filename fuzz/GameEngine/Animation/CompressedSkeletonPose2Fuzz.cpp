// Fuzz target of the second compressed skeleton pose form: every input is taken as one block
// and, when kept, decoded (CompressedSkeletonPose2FuzzCheck.h); a failed check aborts so the
// fuzzer keeps the input. The corpus in corpus/CompressedSkeletonPose2 is replayed by the
// ordinary test build.
#include "CompressedSkeletonPose2FuzzCheck.h"
#include "FuzzTargetSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Compressed skeleton pose decoder",
                              CompressedSkeletonPose2FuzzCheck(data, size));
}
