// Fuzz target of the "look" reader: every input is read as a serialized Procedural_LookAt and
// checked (LookAtFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The corpus in
// corpus/LookAt is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "LookAtFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Look-at reader", LookAtFuzzCheck(data, size));
}
