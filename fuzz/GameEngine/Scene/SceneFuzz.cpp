// Fuzz target of the ".scene" reader: every input is read as a serialized Scene, and a scene
// that reads is written and read back (SceneFuzzCheck.h); a failed check aborts so the fuzzer
// keeps the input. The corpus in corpus/Scene is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "SceneFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Scene reader", SceneFuzzCheck(data, size));
}
