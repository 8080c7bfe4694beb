// Fuzz target of the language-file readers ("landb", "locreg", "lanreg", "llm", "langdb", "aam"
// and voice data): LanguageFileFuzzCheck.h; a failed check aborts so the fuzzer keeps the
// input. The corpus in corpus/LanguageFile is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "LanguageFileFuzzCheck.h"

// Container sections decode their chunks as jobs: the scheduler lives for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("language file reader", LanguageFileFuzzCheck(data, size));
}
