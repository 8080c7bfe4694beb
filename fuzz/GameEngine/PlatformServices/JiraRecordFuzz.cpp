// Fuzz target of the issue-tracker record reader: every input is read as a serialized record
// table with its second section, and one that reads is written and read back
// (JiraRecordFuzzCheck.h); a failed check aborts so the fuzzer keeps the input. The corpus in
// corpus/JiraRecord is replayed by the ordinary test build.
#include "FuzzTargetSupport.h"
#include "JiraRecordFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Issue-tracker record reader", JiraRecordFuzzCheck(data, size));
}
