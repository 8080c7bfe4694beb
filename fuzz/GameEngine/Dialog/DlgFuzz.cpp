// Fuzz target of the dialog-tree ("dlog") reader: every input is read as a serialized Dlg, and a
// dialog that reads is checked, written and read back (DlgFuzzCheck.h); a failed check aborts so
// the fuzzer keeps the input. The corpus in corpus/Dlg is replayed by the ordinary test build.
#include "DlgFuzzCheck.h"
#include "FuzzTargetSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Dialog reader", DlgFuzzCheck(data, size));
}
