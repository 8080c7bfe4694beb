// Fuzz target of the legacy dialog runtime over read "dlg" files: every input that reads as a
// DialogResource is played from its first dialog for 50 updates (LegacyDialogFuzz::CheckPlay in
// LegacyDialogFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. Its corpus is
// the reader's (corpus/LegacyDialogPlay names corpus/LegacyDialog).
#include "FuzzTargetSupport.h"
#include "LegacyDialogFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    // The played dialog keeps its elements' state in a set of the handle cache.
    StartHandleCache();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Dialog runtime", LegacyDialogFuzz::CheckPlay(data, size));
}
