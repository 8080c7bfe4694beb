// Fuzz target of the "dlg" dialog-resource reader: every input is read as a serialized
// DialogResource, and a resource that reads is checked, written and read back
// (LegacyDialogFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The corpus in
// corpus/LegacyDialog is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "LegacyDialogFuzzCheck.h"
#include "Meta/Handles/HandleObjectCache.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    // The played dialog keeps its elements' state in a set of the handle cache.
    if (HandleObjectCache::CreateTable()) {
        new HandleObjectCache();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Dialog resource reader", LegacyDialogFuzzCheck(data, size));
}
