// Fuzz target of the phoneme chore builder: every input is read as the serialized "Phoneme" value
// of a voice line, and the line's generated chore is built over a small table and checked
// (PhonemeChoreFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The corpus in
// corpus/PhonemeChore is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "PhonemeChoreFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("PhonemeChore builder", PhonemeChoreFuzzCheck(data, size));
}
