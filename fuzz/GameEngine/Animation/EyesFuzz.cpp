// Fuzz target of the "eyes" reader: every input is read as a serialized ProceduralEyes and
// checked (EyesFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The corpus in
// corpus/Eyes is replayed by the ordinary test build.
#include "EyesFuzzCheck.h"
#include "FuzzTargetSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Eyes reader", EyesFuzzCheck(data, size));
}
