// MovieResourceFiles: the movie player's files, read from the game's resource locations. A
// name is looked up as a resource name (the searched locations, in priority order) and read
// through the location's stream, so movies come from the same folders and archives as every
// other resource, and from nowhere else.
//
// Threads: Open and the files it gives are used on the player's decoding thread; the
// resource locations lock their own lists.
#pragma once

#include "MoviePlayer.h"

class MovieResourceFiles final : public MovieFileSystem {
public:
    std::unique_ptr<MovieFile> Open(const char* name) override;
};
