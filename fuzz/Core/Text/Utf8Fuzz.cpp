// Fuzz target of the UTF-8 readers: every input goes through the conversions, the character
// stepping and the splitting of display text and is checked (Utf8FuzzCheck.h); a failed
// check aborts so the fuzzer keeps the input. The corpus in corpus/Utf8 is replayed by the
// ordinary test build.
#include "Utf8FuzzCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* failure = Utf8FuzzCheck(data, size)) {
        std::fprintf(stderr, "UTF-8 check failed: %s\n", failure);
        std::abort();
    }
    return 0;
}
