// Fuzz target of the particle property ("particle") reader: every input is read as a serialized
// ParticleProperties, and a resource that reads is checked, written and read back
// (ParticlePropertiesFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The
// corpus in corpus/ParticleProperties is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "ParticlePropertiesFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Particle property reader", ParticlePropertiesFuzzCheck(data, size));
}
