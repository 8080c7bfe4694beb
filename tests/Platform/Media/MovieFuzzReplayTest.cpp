// Replays the movie fuzz check over the writer's files and cut and corrupted copies of them,
// made here at run time (nothing binary is kept in the repository).
#include "Media/MovieOpenFuzzCheck.h"
#include "MovieTestFiles.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(MovieOpenFuzz, WrittenFilesAndTheirDamagedCopiesPassTheCheck) {
    movietest::WrittenMovies movies;
    ASSERT_EQ(movies.Failure(), "");
    // The leading byte names the kind: even a Matroska file, odd a playlist.
    const std::vector<std::string> seeds = {std::string(1, '\0') + movies.Bytes("movie.mkv"),
                                            std::string(1, '\1') + movies.Bytes("media/list.m3u8"),
                                            std::string(1, '\0') + movies.Bytes("media/seg0.ts")};
    for (const std::string& seed : seeds) {
        ASSERT_EQ(MovieOpenFuzzCheck(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()), nullptr);
    }
    std::mt19937 random(9211);
    for (int round = 0; round < 120; ++round) {
        std::string input = seeds[random() % seeds.size()];
        const size_t at = 1 + random() % (input.size() - 1);
        switch (round % 3) {
        case 0:
            input.resize(at);
            break;
        case 1:
            for (int e = 0; e < 8; ++e) {
                input[1 + random() % (input.size() - 1)] = static_cast<char>(random());
            }
            break;
        default:
            input.replace(at, std::min<size_t>(64, input.size() - at), 64, '\xff');
            break;
        }
        const char* failure =
            MovieOpenFuzzCheck(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        ASSERT_EQ(failure, nullptr) << "round " << round << ": " << failure;
    }
}

} // namespace
