// Fuzz target of the shader blob reader (ShaderBlobFuzzCheck.h); a failed check aborts so the
// fuzzer keeps the input. The corpus in corpus/ShaderBlob is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "Render/ShaderBlobFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("ShaderBlob read", ShaderBlobFuzzCheck(data, size));
}
