// Fuzz target of the "reverb" reader: every input is read as a serialized SoundReverbDefinition
// and checked (SoundReverbFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The
// corpus in corpus/SoundReverb is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "Sound/SoundBankWaveMap.h"
#include "SoundReverbFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    RegisterSoundSystemTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("reverb reader", SoundReverbFuzzCheck(data, size));
}
