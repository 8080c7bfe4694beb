// Fuzz target of the movie decoder over one movie file of any bytes (MovieOpenFuzzCheck in
// MovieOpenFuzzCheck.h); playlists, whose segments come with them, have a target of their own
// (MoviePlaylistFuzz). The committed seed is made by hand (the start of a Matroska header);
// the build writes the movie writer's files (tools/MovieWriter) as seeds beside it
// (fuzz/seeds/MovieOpen in the build folder), and the replay test makes cut and corrupted
// copies of them at run time.
#include "FuzzTargetSupport.h"
#include "Media/MovieOpenFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Movie open", MovieOpenFuzzCheck(data, size));
}
