// Fuzz target of the shader package description reader (ShaderPackageFuzzCheck.h); a failed check aborts so
// the fuzzer keeps the input. The corpus in corpus/ShaderPackage is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "Render/ShaderPackageFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("ShaderPackage read", ShaderPackageFuzzCheck(data, size));
}
