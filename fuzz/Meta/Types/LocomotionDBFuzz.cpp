// Fuzz target of the "ldb" reader: every input is read as a serialized LocomotionDB and checked
// (LocomotionDBFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The corpus in
// corpus/LocomotionDB is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "Meta/Types/LocomotionDBFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Locomotion database reader", LocomotionDBFuzzCheck(data, size));
}
