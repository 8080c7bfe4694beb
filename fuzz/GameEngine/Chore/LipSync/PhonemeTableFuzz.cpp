// Fuzz target of the phoneme table reader ("ptable" files): every input is read as a serialized
// PhonemeTable, and a table that reads is checked, written and read back
// (PhonemeTableFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The corpus in
// corpus/PhonemeTable is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "PhonemeTableFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("PhonemeTable reader", PhonemeTableFuzzCheck(data, size));
}
