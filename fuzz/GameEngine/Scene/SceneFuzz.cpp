// Fuzz target of the ".scene" reader: every input is read as a serialized Scene, and a scene
// that reads is written and read back (SceneFuzzCheck.h); a failed check aborts so the fuzzer
// keeps the input. The corpus in corpus/Scene is replayed by the ordinary test build.
#include "SceneFuzzCheck.h"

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
    if (const char* failure = SceneFuzzCheck(data, size)) {
        std::fprintf(stderr, "Scene reader check failed: %s\n", failure);
        std::abort();
    }
    return 0;
}
