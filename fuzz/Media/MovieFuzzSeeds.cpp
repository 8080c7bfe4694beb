// movie_fuzz_seeds <folder>: writes the movie fuzz targets' seeds made with the movie writer
// (nothing binary is kept in the repository): <folder>/MovieOpen holds the Matroska file and a
// transport-stream segment as they are, <folder>/MoviePlaylist the playlist with its segments
// as one playlist input (MoviePlaylistInput.h). The build runs it; the fuzz runs read the
// folders after the committed corpus.
#include "Media/MoviePlaylistInput.h"
#include "MovieWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace {

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool WriteWhole(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: movie_fuzz_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::filesystem::path written = folder / "written";
    std::error_code error;
    std::filesystem::create_directories(written, error);
    std::filesystem::create_directories(folder / "MovieOpen", error);
    std::filesystem::create_directories(folder / "MoviePlaylist", error);
    std::string failure = MovieWriter::WriteFfv1Movie((written / "movie.mkv").string());
    if (failure.empty()) {
        failure = MovieWriter::WriteMpeg2Playlist(written.string(), "list.m3u8");
    }
    if (failure.empty()) {
        const std::string segments[2] = {ReadWhole(written / movie_fuzz::SegmentName(0)),
                                         ReadWhole(written / movie_fuzz::SegmentName(1))};
        const bool stored =
            WriteWhole(folder / "MovieOpen" / "movie.mkv", ReadWhole(written / "movie.mkv")) &&
            WriteWhole(folder / "MovieOpen" / "seg0.ts", segments[0]) &&
            WriteWhole(
                folder / "MoviePlaylist" / "list",
                movie_fuzz::PlaylistInput(ReadWhole(written / "list.m3u8"), {segments[0], segments[1]}));
        if (!stored) {
            failure = "a seed could not be written into " + folder.string();
        }
    }
    std::filesystem::remove_all(written, error);
    if (!failure.empty()) {
        std::fprintf(stderr, "movie_fuzz_seeds: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
