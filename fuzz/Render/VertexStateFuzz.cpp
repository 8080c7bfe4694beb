// Fuzz target of the vertex-state reader: every input is a whole serialized vertex state, read
// with its buffers made on the null device (VertexStateFuzzCheck.h); a failed check aborts so
// the fuzzer keeps the input. The corpus in corpus/VertexState is replayed by the ordinary
// test build.
#include "FuzzTargetSupport.h"
#include "Render/VertexStateFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Vertex state read", VertexStateFuzzCheck(data, size));
}
