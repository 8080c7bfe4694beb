// Fuzz target of the "bankwavemap" reader: every input is read as a serialized SoundBankWaveMap
// and checked (SoundBankWaveMapFuzzCheck.h); a failed check aborts so the fuzzer keeps the input.
// The corpus in corpus/SoundBankWaveMap is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "SoundBankWaveMapFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    RegisterSoundSystemTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("bank wave-map reader", SoundBankWaveMapFuzzCheck(data, size));
}
