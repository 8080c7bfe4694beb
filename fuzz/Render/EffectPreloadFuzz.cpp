// Fuzz target of the effect preload pack reader (EffectPreloadFuzzCheck.h): every input is a
// whole pack, read, written back and read again; a failed check aborts so the fuzzer keeps
// the input. The corpus in corpus/EffectPreload is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "Render/EffectPreloadFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Effect preload pack read", EffectPreloadFuzzCheck(data, size));
}
