// Feeds byte chunks to the voting client's receive path and the owner's message handling; see
// CorvNetLineFuzzCheck.h for the input's layout and what is checked.
#include "GameEngine/PlatformServices/CorvNetLineFuzzCheck.h"

#include "FuzzTargetSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("CorvNetLine", CorvNetLineFuzzCheck(data, size));
}
