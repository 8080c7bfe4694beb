// Fuzz target of the ".cameraselectresource" reader: every input is read as a serialized
// CameraSelect, and one that reads is written and read back (CameraSelectFuzzCheck.h); a failed
// check aborts so the fuzzer keeps the input. The corpus in corpus/CameraSelect is replayed by
// the ordinary test build.
#include "CameraSelectFuzzCheck.h"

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
    if (const char* failure = CameraSelectFuzzCheck(data, size)) {
        std::fprintf(stderr, "Camera-select reader check failed: %s\n", failure);
        std::abort();
    }
    return 0;
}
