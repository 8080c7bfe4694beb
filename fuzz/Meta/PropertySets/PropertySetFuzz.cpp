// Fuzz target of the ".prop" reader: every input is read as a serialized PropertySet, and a set
// that reads is written and read back (PropertySetFuzzCheck.h); a failed check aborts so the
// fuzzer keeps the input. The corpus in corpus/PropertySet is replayed by the ordinary test
// build.
#include "FuzzTargetSupport.h"
#include "PropertySetFuzzCheck.h"

// Container sections decode their chunks as jobs: the scheduler lives for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("PropertySet reader", PropertySetFuzzCheck(data, size));
}
