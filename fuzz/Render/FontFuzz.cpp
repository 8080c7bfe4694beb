// Fuzz target of the font reader: every input is read as a whole "font" file and used as the
// TrueType bytes of a runtime font, and whatever loads is measured and rasterised glyph by
// glyph (FontFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The corpus in
// corpus/Font is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "Render/FontFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Font read", FontFuzzCheck(data, size));
}
