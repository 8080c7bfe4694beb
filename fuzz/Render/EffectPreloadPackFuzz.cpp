// Fuzz target of the effect preload pack reader: every input is a whole pack file
// (EffectPreloadPackFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The corpus
// in corpus/EffectPreloadPack is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "Render/EffectPreloadPackFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Effect preload pack", EffectPreloadPackFuzzCheck(data, size));
}
