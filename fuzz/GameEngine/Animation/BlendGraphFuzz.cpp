// Fuzz target of the "bgh" and "bgm" readers: every input is read as a serialized blend graph
// and as a blend-graph manager, and what reads is weighed, written and read back
// (BlendGraphFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The corpus in
// corpus/BlendGraph is replayed by the ordinary test build.
#include "BlendGraphFuzzCheck.h"
#include "FuzzTargetSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Blend graph reader", BlendGraphFuzzCheck(data, size));
}
