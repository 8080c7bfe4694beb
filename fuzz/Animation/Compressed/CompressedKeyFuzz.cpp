// Fuzz target of the compressed key readers: every input is read as the compressed key class
// its first byte chooses, with a value-data block its second byte sizes, then evaluated forward
// and back (CompressedKeyFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The
// corpus in corpus/CompressedKey is replayed by the ordinary test build.
#include "CompressedKeyFuzzCheck.h"
#include "FuzzTargetSupport.h"

// Container sections decode their chunks as jobs: the scheduler lives for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("CompressedKey reader", CompressedKeyFuzzCheck(data, size));
}
