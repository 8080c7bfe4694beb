// Fuzz target of the "dlg" dialog-resource reader: every input is read as a serialized
// DialogResource, read again through the classes' descriptions alone, and a resource that reads
// is checked, written and read back (LegacyDialogFuzz::CheckRead in LegacyDialogFuzzCheck.h); a
// failed check aborts so the fuzzer keeps the input. The reads from container sections and the
// play have targets of their own (LegacyDialogSectionFuzz, LegacyDialogPlayFuzz) over the same
// seeds. The corpus in corpus/LegacyDialog is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "LegacyDialogFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    StartHandleCache();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Dialog resource reader", LegacyDialogFuzz::CheckRead(data, size));
}
