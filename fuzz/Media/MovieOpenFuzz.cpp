// Fuzz target of the movie decoder over any bytes (MovieOpenFuzzCheck.h); a leading byte names
// the input's kind (odd: a playlist, even: a Matroska file). The committed seeds are made by hand
// (a playlist and the start of a Matroska header); the replay test makes cut and corrupted copies
// of the files movie_writer writes (tools/MovieWriter) at run time.
#include "FuzzTargetSupport.h"
#include "Media/MovieOpenFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Movie open", MovieOpenFuzzCheck(data, size));
}
