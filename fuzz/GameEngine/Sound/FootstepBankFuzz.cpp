// Fuzz target of the footstep banks' reader: every input is read as a serialized map of
// sound-file banks, and a map that reads is written and read back (FootstepBankFuzzCheck.h); a
// failed check aborts so the fuzzer keeps the input. The corpus in corpus/FootstepBank is
// replayed by the ordinary test build.
#include "FootstepBankFuzzCheck.h"
#include "FuzzTargetSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Footstep bank reader", FootstepBankFuzzCheck(data, size));
}
