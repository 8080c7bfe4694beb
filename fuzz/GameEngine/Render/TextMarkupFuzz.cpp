// Fuzz target of the text markup parser: every input is parsed as markup (TextMarkupFuzzCheck.h);
// a failed check aborts so the fuzzer keeps the input. The corpus in corpus/TextMarkup is
// replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "GameEngine/Render/TextMarkupFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    // The layout font is kept in the handle cache for the whole run.
    StartHandleCache();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Text markup", text_markup_fuzz::TextMarkupFuzzCheck(data, size));
}
