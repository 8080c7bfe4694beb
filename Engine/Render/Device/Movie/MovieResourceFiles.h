// MovieResourceFiles: the movie player's files, read from the game's resource locations. A
// name is looked up as a resource name (the searched locations, in priority order) and read
// through the location's stream, so movies come from the same folders and archives as every
// other resource, and from nowhere else. A movie file the player refuses, wholly or in part, is
// named once a run on the error stream with the reason, as every refused resource is
// (ReportLoadRefusal).
//
// Threads: Open, Refuse and the files Open gives are used on the player's decoding thread; the
// resource locations lock their own lists, and the refusal lines are under their own lock.
#pragma once

#include "MoviePlayer.h"

class MovieResourceFiles final : public MovieFileSystem {
public:
    std::unique_ptr<MovieFile> Open(const char* name) override;
    void Refuse(const char* file, const char* reason) override;
};
