// Fuzz target of the ".rules" reader: every input is read as a serialized Rules resource, and
// one that reads is executed, written and read back (RulesFuzzCheck.h); a failed check aborts
// so the fuzzer keeps the input. The corpus in corpus/Rules is replayed by the ordinary test
// build.
#include "FuzzTargetSupport.h"
#include "RulesFuzzCheck.h"

#include "Meta/Reflection/MetaNumeric.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    Meta::InstallNumericOperations();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Rules reader", RulesFuzzCheck(data, size));
}
