// movie_writer <folder>: writes "movie.mkv" and "list.m3u8" with its segments into folder.
#include "MovieWriter.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: movie_writer <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::string failure = MovieWriter::WriteFfv1Movie(folder + "/movie.mkv");
    // The playlist is written only when the movie succeeded, so failure keeps the first error. The
    // exit status is 2 for a wrong argument count, 1 for a failed write.
    if (failure.empty()) {
        failure = MovieWriter::WriteMpeg2Playlist(folder, "list.m3u8");
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "movie_writer: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
