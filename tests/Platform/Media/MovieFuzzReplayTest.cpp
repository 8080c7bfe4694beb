// Replays the movie fuzz checks over the writer's files and cut and corrupted copies of them,
// made here at run time (nothing binary is kept in the repository): the Matroska file and a
// transport-stream segment as single movies, and the playlist with its segments as a playlist
// input, whose segments must then be opened beside it.
#include "Media/MovieOpenFuzzCheck.h"
#include "MovieTestFiles.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Check = std::function<const char*(const uint8_t*, size_t)>;

const char* RunCheck(const Check& check, const std::string& input) {
    return check(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

TEST(MovieOpenFuzz, WrittenFilesAndTheirDamagedCopiesPassTheCheck) {
    movietest::WrittenMovies movies;
    ASSERT_EQ(movies.Failure(), "");
    const std::string playlist = movie_fuzz::PlaylistInput(
        movies.Bytes("media/list.m3u8"), {movies.Bytes("media/seg0.ts"), movies.Bytes("media/seg1.ts")});
    const std::vector<std::pair<Check, std::string>> seeds = {
        {&MovieOpenFuzzCheck, movies.Bytes("movie.mkv")},
        {&MovieOpenFuzzCheck, movies.Bytes("media/seg0.ts")},
        {&MoviePlaylistFuzzCheck, playlist}};
    for (const auto& [check, seed] : seeds) {
        ASSERT_EQ(RunCheck(check, seed), nullptr);
    }
    std::mt19937 random(9211);
    for (int round = 0; round < 120; ++round) {
        const auto& [check, seed] = seeds[random() % seeds.size()];
        std::string input = seed;
        const size_t at = random() % input.size();
        switch (round % 3) {
        case 0:
            input.resize(at);
            break;
        case 1:
            for (int e = 0; e < 8; ++e) {
                input[random() % input.size()] = static_cast<char>(random());
            }
            break;
        default:
            input.replace(at, std::min<size_t>(64, input.size() - at), 64, '\xff');
            break;
        }
        const char* failure = RunCheck(check, input);
        ASSERT_EQ(failure, nullptr) << "round " << round << ": " << failure;
    }
}

// The playlist input opens its segments beside the playlist: the decoder's nested opens find
// them, and frames come from them.
TEST(MovieOpenFuzz, APlaylistInputOpensItsSegments) {
    movietest::WrittenMovies movies;
    ASSERT_EQ(movies.Failure(), "");
    MovieMemoryFiles files;
    movie_fuzz::AddPlaylistParts(
        files, movie_fuzz::PlaylistInput(movies.Bytes("media/list.m3u8"),
                                         {movies.Bytes("media/seg0.ts"), movies.Bytes("media/seg1.ts")}));
    MovieDecoder decoder;
    ASSERT_TRUE(decoder.Open(&files, "movies/fuzz.m3u8")) << decoder.GetFailure();
    std::vector<uint8_t> pixels;
    double time = 0.0;
    EXPECT_TRUE(decoder.ReadFrame(pixels, &time)) << decoder.GetFailure();
    EXPECT_EQ(pixels.size(), static_cast<size_t>(MovieWriter::kWidth) * MovieWriter::kHeight * 4);
    const std::vector<std::string>& opened = files.mOpened;
    EXPECT_NE(std::find(opened.begin(), opened.end(), "movies/seg0.ts"), opened.end());
    EXPECT_EQ(decoder.GetNestedRefusedCount(), 0);
}

TEST(MovieOpenFuzz, TheCommittedSeedsPassTheirChecks) {
    test::ReplayFuzzCorpus("MovieOpen", MovieOpenFuzzCheck);
    test::ReplayFuzzCorpus("MoviePlaylist", MoviePlaylistFuzzCheck);
}

} // namespace
