// Fuzz target of the "d3dmesh" reader: every input is a whole mesh file, read with its buffers
// made on the null device, and written back when it reads (MeshFuzzCheck.h); a failed check
// aborts so the fuzzer keeps the input. The corpus in corpus/Mesh is replayed by the ordinary
// test build.
#include "FuzzTargetSupport.h"
#include "Render/MeshFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Mesh read", MeshFuzzCheck(data, size));
}
