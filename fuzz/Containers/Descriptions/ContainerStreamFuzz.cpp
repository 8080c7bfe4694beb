// Fuzz target of the container stream readers: every input is taken as the content of a
// section and read through the serialize operation of each container type's description
// (ContainerStreamFuzzCheck.h), and of the particle arrays the game library describes
// (ParticleArraysStreamFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The
// corpus in corpus/ContainerStream is replayed by the ordinary test build.
#include "ContainerStreamFuzzCheck.h"
#include "FuzzTargetSupport.h"
#include "GameEngine/Particles/ParticleArraysStreamFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AbortOnFailedCheck("Container stream",
                       ContainerStreamFuzzCheck(data, size, RoundTrips::eOneTypePerInput));
    return AbortOnFailedCheck("Particle array stream",
                              ParticleArraysStreamFuzzCheck(data, size, RoundTrips::eOneTypePerInput));
}
