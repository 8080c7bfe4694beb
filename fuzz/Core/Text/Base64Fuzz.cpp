// Fuzz target of the Base64 decoder: every input is decoded and checked (Base64FuzzCheck.h);
// a failed check aborts so the fuzzer keeps the input. The corpus in corpus/Base64 is replayed
// by the ordinary test build.
#include "Base64FuzzCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* failure = Base64FuzzCheck(data, size)) {
        std::fprintf(stderr, "Base64 decoder check failed: %s\n", failure);
        std::abort();
    }
    return 0;
}
