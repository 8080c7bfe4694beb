// Fuzz target of the "audiobus" reader: every input is read as a serialized
// SoundBusSystem::BusHolder and checked (BusHolderFuzzCheck.h); a failed check aborts so the
// fuzzer keeps the input. The corpus in corpus/BusHolder is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "Sound/BusHolderFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    RegisterBusSystemTypes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("bus resource reader", BusHolderFuzzCheck(data, size));
}
