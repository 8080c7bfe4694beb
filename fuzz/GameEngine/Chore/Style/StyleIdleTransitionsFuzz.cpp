// Fuzz target of the style idle transition reader ("trans" files) and of the splitting of
// Transition values: every input is read as a serialized StyleIdleTransitionsRes, and one that
// reads is written and read back (StyleIdleTransitionsFuzzCheck.h); a failed check aborts so the
// fuzzer keeps the input. The corpus in corpus/StyleIdleTransitions is replayed by the ordinary
// test build.
#include "FuzzTargetSupport.h"
#include "StyleIdleTransitionsFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("StyleIdleTransitions reader", StyleIdleTransitionsFuzzCheck(data, size));
}
