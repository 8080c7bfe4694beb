// Fuzz target of the container stream readers: every input is taken as the content of a
// section and read through the serialize operation of each container type's description
// (ContainerStreamFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The
// corpus in corpus/ContainerStream is replayed by the ordinary test build.
#include "ContainerStreamFuzzCheck.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Thread::InitializeRegistry();
    SyncEventPool::Create();
    JobScheduler::Create(2);
    AsyncLoadingHeap::Create();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* failure = ContainerStreamFuzzCheck(data, size, RoundTrips::eOneTypePerInput)) {
        std::fprintf(stderr, "Container stream check failed: %s\n", failure);
        std::abort();
    }
    return 0;
}
