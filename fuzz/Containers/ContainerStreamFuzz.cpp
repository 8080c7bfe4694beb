// Fuzz target of the container stream readers: every input is taken as the content of a
// section and read through the serialize operation of each container type's description
// (ContainerStreamFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The
// corpus in corpus/ContainerStream is replayed by the ordinary test build.
#include "ContainerStreamFuzzCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* failure = ContainerStreamFuzzCheck(data, size)) {
        std::fprintf(stderr, "Container stream check failed: %s\n", failure);
        std::abort();
    }
    return 0;
}
