// Fuzz target of the bank-description reader (SoundBankFuzzCheck.h); the corpus in
// corpus/SoundBank is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "Sound/SoundBankFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Sound bank read", SoundBankFuzzCheck(data, size));
}
