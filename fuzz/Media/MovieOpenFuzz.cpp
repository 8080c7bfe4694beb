// Fuzz target of the movie decoder over any bytes (MovieOpenFuzzCheck.h). Seeds: the files
// movie_writer writes (tools/MovieWriter), each with a leading byte naming its kind; its
// replay test makes cut and corrupted copies of them at run time.
#include "FuzzTargetSupport.h"
#include "Media/MovieOpenFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Movie open", MovieOpenFuzzCheck(data, size));
}
