// Fuzz target of the archive reader: every input is opened as an archive and its members
// looked up, opened, named and read (CVArchiveFuzzCheck.h); a failed check aborts so the
// fuzzer keeps the input. The corpus in corpus/CVArchive is replayed by the ordinary test
// build.
#include "CVArchiveFuzzCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ContainerFuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* failure = CVArchiveFuzzCheck(data, size)) {
        std::fprintf(stderr, "Archive check failed: %s\n", failure);
        std::abort();
    }
    return 0;
}
