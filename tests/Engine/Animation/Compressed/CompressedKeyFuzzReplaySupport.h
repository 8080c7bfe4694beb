// The CompressedKey fuzz target's checks as plain functions for the test that replays its corpus:
// the checks instantiate the reading and evaluation of every compressed key class, so they are
// compiled once, in CompressedKeyFuzzReplaySupport.cpp, rather than in the test file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace compressed_fuzz_replay {

// CompressedKeyFuzzCheck: null when the reader behaved on the input, otherwise what went wrong.
const char* CheckCompressedKeyInput(const uint8_t* data, size_t size);

// CompressedKeyFuzzRun: the same check, telling in loaded whether the value read.
const char* RunCompressedKeyInput(const uint8_t* data, size_t size, bool& loaded);

} // namespace compressed_fuzz_replay
