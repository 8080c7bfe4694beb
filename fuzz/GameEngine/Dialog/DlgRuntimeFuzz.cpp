// Fuzz target of the dialog-tree runtime: every input is read as a dialog and run from each of
// its Start nodes for 50 manager updates (DlgRuntimeFuzzCheck.h); a failed check aborts so the
// fuzzer keeps the input. The corpus in corpus/DlgRuntime is replayed by the ordinary test build.
#include "DlgRuntimeFuzzCheck.h"
#include "FuzzTargetSupport.h"

namespace {

DlgRuntimeFuzz::World* gWorld = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    if (HandleObjectCache::CreateTable()) {
        new HandleObjectCache();
    }
    gWorld = new DlgRuntimeFuzz::World();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Dialog runtime", DlgRuntimeFuzz::CheckInWorld(*gWorld, data, size));
}
