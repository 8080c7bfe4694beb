// Fuzz target of the "dlg" dialog-resource reader over container sections: every input's
// section is read from a deflated and a stored container that claim far more than they hold,
// and no read may hold more memory than its bytes allow (LegacyDialogFuzz::CheckSectionReads in
// LegacyDialogFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. Its corpus is
// the reader's (corpus/LegacyDialogSection names corpus/LegacyDialog).
#include "FuzzTargetSupport.h"
#include "LegacyDialogFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    StartHandleCache();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Dialog resource section reader",
                              LegacyDialogFuzz::CheckSectionReads(data, size));
}
