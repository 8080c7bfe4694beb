// Fuzz target of the sound decoders over any bytes (SoundDecodeFuzzCheck.h); the corpus in
// corpus/SoundDecode is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "Sound/SoundDecodeFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Sound decode", SoundDecodeFuzzCheck(data, size));
}
