// Fuzz target of the overlay and sprite readers: every input is read as a whole "overlay" file
// and as a whole "sprite" file, and what reads is written back (OverlayFuzzCheck.h); a failed
// check aborts so the fuzzer keeps the input. The corpus in corpus/Overlay is replayed by the
// ordinary test build.
#include "FuzzTargetSupport.h"
#include "GameEngine/Render/OverlayFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Overlay read", OverlayFuzzCheck(data, size));
}
