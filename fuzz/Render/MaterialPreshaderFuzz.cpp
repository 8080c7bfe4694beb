// Fuzz target of the material preshader evaluator: every input is a set of parameter scalars,
// an input word and a program (MaterialPreshaderFuzzCheck.h); a failed check aborts so the
// fuzzer keeps the input. The corpus in corpus/MaterialPreshader is replayed by the ordinary
// test build.
#include "FuzzTargetSupport.h"
#include "Render/MaterialPreshaderFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Material preshader", MaterialPreshaderFuzzCheck(data, size));
}
