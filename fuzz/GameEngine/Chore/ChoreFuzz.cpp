// Fuzz target of the chore ("chore") reader: every input is read as a serialized Chore, and a
// chore that reads is checked, written and read back (ChoreFuzzCheck.h); a failed check aborts
// so the fuzzer keeps the input. The corpus in corpus/Chore is replayed by the ordinary test
// build.
#include "ChoreFuzzCheck.h"
#include "FuzzTargetSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Chore reader", ChoreFuzzCheck(data, size));
}
