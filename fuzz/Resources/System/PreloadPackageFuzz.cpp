// Fuzz target of the preload package readers: every input is read as a scene package and as a
// dialog package, and a package that reads is written and read back (PreloadPackageFuzzCheck.h);
// a failed check aborts so the fuzzer keeps the input. The corpus in corpus/PreloadPackage is
// replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "PreloadPackageFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Preload package reader", PreloadPackageFuzzCheck(data, size));
}
