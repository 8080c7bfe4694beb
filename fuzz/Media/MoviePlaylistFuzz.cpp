// Fuzz target of the movie decoder over a playlist and the segment files beside it, all in one
// input (MoviePlaylistFuzzCheck in MovieOpenFuzzCheck.h says how the bytes are cut), so that
// the playlist's nested opens find segments to read. The committed seed is made by hand; the
// build writes the movie writer's playlist with its segments as a seed beside it
// (fuzz/seeds/MoviePlaylist in the build folder).
#include "FuzzTargetSupport.h"
#include "Media/MovieOpenFuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return AbortOnFailedCheck("Movie playlist", MoviePlaylistFuzzCheck(data, size));
}
