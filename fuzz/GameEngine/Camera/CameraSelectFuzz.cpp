// Fuzz target of the ".cameraselectresource" reader: every input is read as a serialized
// CameraSelect, and one that reads is written and read back (CameraSelectFuzzCheck.h); a failed
// check aborts so the fuzzer keeps the input. The corpus in corpus/CameraSelect is replayed by
// the ordinary test build.
#include "CameraSelectFuzzCheck.h"
#include "FuzzTargetSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Camera-select reader", CameraSelectFuzzCheck(data, size));
}
