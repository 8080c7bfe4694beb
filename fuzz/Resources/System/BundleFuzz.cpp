// Fuzz target of the resource bundle reader: every input is read as a serialized bundle, its
// members' bytes read, and a bundle that reads is written and read back (BundleFuzzCheck.h); a
// failed check aborts so the fuzzer keeps the input. The corpus in corpus/Bundle is replayed by
// the ordinary test build.
#include "BundleFuzzCheck.h"
#include "FuzzTargetSupport.h"

// Container sections decode their chunks as jobs: the scheduler lives for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Bundle reader", BundleFuzzCheck(data, size));
}
