// Fuzz target of the light-probe reader: every input is a whole serialized "probe" file
// (LightProbeFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The corpus in
// corpus/LightProbe is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "Render/LightProbeFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Light probe read", LightProbeFuzzCheck(data, size));
}
