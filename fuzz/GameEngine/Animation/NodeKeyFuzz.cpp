// Fuzz target of the node-key reader: the first byte of an input chooses a key class, the rest
// is read as a serialized key of that class and checked (NodeKeyFuzzCheck.h); a failed check
// aborts so the fuzzer keeps the input. The corpus in corpus/NodeKey is replayed by the tests.
#include "FuzzTargetSupport.h"
#include "NodeKeyFuzzCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartStreamReaderServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Node-key reader", NodeKeyFuzzCheck(data, size));
}
