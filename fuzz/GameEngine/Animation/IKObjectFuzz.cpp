// Fuzz target of the IK-object reader: the first byte of an input chooses an "ik" class or the
// constraint parameters, the rest is read as a serialized object of that class and checked
// (IKObjectFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The corpus in
// corpus/IKObject is replayed by the tests.
#include "FuzzTargetSupport.h"
#include "IKObjectFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("IK-object reader", IKObjectFuzzCheck(data, size));
}
