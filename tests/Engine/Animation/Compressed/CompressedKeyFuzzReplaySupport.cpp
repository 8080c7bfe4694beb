// The CompressedKey fuzz target's checks, compiled once for the replay test.
#include "CompressedKeyFuzzReplaySupport.h"

#include "Animation/Compressed/CompressedKeyFuzzCheck.h"

namespace compressed_fuzz_replay {

const char* CheckCompressedKeyInput(const uint8_t* data, size_t size) {
    return CompressedKeyFuzzCheck(data, size);
}

const char* RunCompressedKeyInput(const uint8_t* data, size_t size, bool& loaded) {
    return CompressedKeyFuzzRun(data, size, loaded);
}

} // namespace compressed_fuzz_replay
