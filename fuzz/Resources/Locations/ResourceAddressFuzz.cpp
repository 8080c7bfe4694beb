// Fuzz target of the resource-address parser: every input is parsed and checked, then the
// interning table is emptied (ResourceAddressFuzzCheck.h); a failed check aborts so the fuzzer
// keeps the input. The
// corpus in corpus/ResourceAddress is replayed by the ordinary test build.
#include "ResourceAddressFuzzCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* failure = ResourceAddressFuzzOneInput(data, size)) {
        std::fprintf(stderr, "Resource address parser check failed: %s\n", failure);
        std::abort();
    }
    return 0;
}
