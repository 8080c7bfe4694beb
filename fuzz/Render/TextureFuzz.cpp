// Fuzz target of the "d3dtx" texture reader: every input is a whole texture file, read,
// streamed into the null device and written back (TextureFuzzCheck.h); a failed check aborts
// so the fuzzer keeps the input. The corpus in corpus/Texture is replayed by the ordinary test
// build.
#include "FuzzTargetSupport.h"
#include "Render/TextureFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Texture read", TextureFuzzCheck(data, size));
}
