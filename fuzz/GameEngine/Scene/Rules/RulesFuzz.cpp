// Fuzz target of the ".rules" reader: every input is read as a serialized Rules resource, and
// one that reads is executed, written and read back (RulesFuzzCheck.h); a failed check aborts
// so the fuzzer keeps the input. The corpus in corpus/Rules is replayed by the ordinary test
// build.
#include "RulesFuzzCheck.h"

#include "Core/Job/JobScheduler.h"
#include "Core/Memory/AsyncLoadingHeap.h"
#include "Core/Thread/SyncEventPool.h"
#include "Core/Thread/Thread.h"
#include "Meta/Reflection/MetaNumeric.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Thread::InitializeRegistry();
    SyncEventPool::Create();
    JobScheduler::Create(2);
    AsyncLoadingHeap::Create();
    Meta::InstallNumericOperations();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const char* failure = RulesFuzzCheck(data, size)) {
        std::fprintf(stderr, "Rules reader check failed: %s\n", failure);
        std::abort();
    }
    return 0;
}
