// Fuzz target of the keyframed and single value readers: every input is read as the value class
// its first byte chooses, evaluated, and a value that reads is written and read back
// (AnimatedValueFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The corpus in
// corpus/AnimatedValue is replayed by the ordinary test build.
#include "AnimatedValueFuzzCheck.h"
#include "FuzzTargetSupport.h"

// Container sections decode their chunks as jobs: the scheduler lives for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("AnimatedValue reader", AnimatedValueFuzzCheck(data, size));
}
