// Fuzz target of the program-name parsing and building (EffectNameFuzzCheck.h); a failed
// check aborts so the fuzzer keeps the input. The corpus in corpus/EffectName is replayed by
// the ordinary test build.
#include "FuzzTargetSupport.h"
#include "Render/EffectNameFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Effect name", EffectNameFuzzCheck(data, size));
}
