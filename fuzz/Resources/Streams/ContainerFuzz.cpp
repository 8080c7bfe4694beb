// Fuzz target of the chunked container's header reader and chunk reads: every input is opened
// as a container and read (ContainerFuzzCheck.h); a failed check aborts so the fuzzer keeps
// the input. The corpus in corpus/Container is replayed by the ordinary test build.
#include "ContainerFuzzCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ContainerFuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* failure = ContainerFuzzCheck(data, size)) {
        std::fprintf(stderr, "Container check failed: %s\n", failure);
        std::abort();
    }
    return 0;
}
