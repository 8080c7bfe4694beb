// Fuzz target of the acting palette class reader (the class records of style guides, with their
// palettes, accent palettes, groups and acting resources): every input is read as a serialized
// ActingPaletteClass, and a class that reads is checked, written and read back
// (ActingPaletteClassFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The
// corpus in corpus/ActingPaletteClass is replayed by the ordinary test build.
#include "ActingPaletteClassFuzzCheck.h"
#include "FuzzTargetSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("ActingPaletteClass reader", ActingPaletteClassFuzzCheck(data, size));
}
