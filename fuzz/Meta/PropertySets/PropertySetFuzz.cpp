// Fuzz target of the ".prop" reader: every input is read as a serialized PropertySet, and a set
// that reads is written and read back (PropertySetFuzzCheck.h); a failed check aborts so the
// fuzzer keeps the input. The corpus in corpus/PropertySet is replayed by the ordinary test
// build.
#include "PropertySetFuzzCheck.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"

#include <cstdio>
#include <cstdlib>

// Container sections decode their chunks as jobs: the scheduler lives for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Thread::InitializeRegistry();
    SyncEventPool::Create();
    JobScheduler::Create(2);
    AsyncLoadingHeap::Create();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* failure = PropertySetFuzzCheck(data, size)) {
        std::fprintf(stderr, "PropertySet reader check failed: %s\n", failure);
        std::abort();
    }
    return 0;
}
