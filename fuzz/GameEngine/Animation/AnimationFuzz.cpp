// Fuzz target of the ".anm" reader: every input is read as a serialized Animation, and one that
// reads is written and read back (AnimationFuzzCheck.h); a failed check aborts so the fuzzer
// keeps the input. The corpus in corpus/Animation is replayed by the ordinary test build.
#include "AnimationFuzzCheck.h"
#include "FuzzTargetSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Animation reader", AnimationFuzzCheck(data, size));
}
