// Fuzz target of the style guide reader ("style" files: the guide, its older by-value classes and
// its class records with their palettes, accent palettes, groups and acting resources): every
// input is read as a serialized StyleGuide, and a guide that reads is checked, written and read
// back (StyleGuideFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The corpus
// in corpus/StyleGuide is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "StyleGuideFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("StyleGuide reader", StyleGuideFuzzCheck(data, size));
}
