// The decoder over the writer's files: frames, colours and times of the lossless file, seeking,
// the playlist read segment by segment through our files only, and what it refuses.
#include "MovieDecoder.h"
#include "Media/MovieMemoryFiles.h"
#include "MovieTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using movietest::FolderFiles;
using movietest::MovieColourDistance;
using movietest::WrittenMovies;

// Decodes every frame; the worst colour distance from the frame's own colour (checked at the
// corners and the centre), and the times.
struct DecodedMovie {
    int32_t mFrames = 0;
    int mWorstDistance = 0;
    int mWorstCentreDistance = 0;
    std::vector<double> mTimes;
};

DecodedMovie DecodeWholeMovie(MovieDecoder& decoder) {
    DecodedMovie result;
    std::vector<uint8_t> pixels;
    double time = 0.0;
    while (decoder.ReadFrame(pixels, &time)) {
        const int32_t k = static_cast<int32_t>(std::lround(time * MovieWriter::kFramesPerSecond));
        uint8_t colour[3];
        MovieWriter::FrameColour(k, colour);
        const int32_t w = decoder.GetWidth();
        const int32_t h = decoder.GetHeight();
        for (const auto& [x, y] :
             {std::pair{0, 0}, std::pair{w - 1, 0}, std::pair{w / 2, h / 2}, std::pair{w - 1, h - 1}}) {
            const uint8_t* pixel = pixels.data() + (static_cast<size_t>(y) * w + x) * 4;
            result.mWorstDistance = std::max(result.mWorstDistance, MovieColourDistance(pixel, colour));
            EXPECT_EQ(pixel[3], 255);
        }
        const uint8_t* centre = pixels.data() + (static_cast<size_t>(h / 2) * w + w / 2) * 4;
        result.mWorstCentreDistance =
            std::max(result.mWorstCentreDistance, MovieColourDistance(centre, colour));
        result.mTimes.push_back(time);
        ++result.mFrames;
    }
    return result;
}

TEST(MovieDecoder, LosslessFileGivesEveryFrameInItsColourAtItsTime) {
    WrittenMovies movies;
    ASSERT_EQ(movies.Failure(), "");
    FolderFiles files(movies.Folder());
    MovieDecoder decoder;
    ASSERT_TRUE(decoder.Open(&files, "movie.mkv")) << decoder.GetFailure();
    EXPECT_EQ(decoder.GetWidth(), 320);
    EXPECT_EQ(decoder.GetHeight(), 180);
    EXPECT_NEAR(decoder.GetDuration(), 1.0, 0.05);
    const DecodedMovie movie = DecodeWholeMovie(decoder);
    EXPECT_EQ(movie.mFrames, 24);
    EXPECT_EQ(movie.mWorstDistance, 0);
    for (size_t k = 0; k < movie.mTimes.size(); ++k) {
        EXPECT_NEAR(movie.mTimes[k], static_cast<double>(k) / 24.0, 1e-3) << k;
    }
    EXPECT_EQ(decoder.GetFailure(), "");
}

TEST(MovieDecoder, SeekingStartsAgainAtTheKeyFrameBeforeTheTime) {
    WrittenMovies movies;
    ASSERT_EQ(movies.Failure(), "");
    FolderFiles files(movies.Folder());
    MovieDecoder decoder;
    ASSERT_TRUE(decoder.Open(&files, "movie.mkv"));
    std::vector<uint8_t> pixels;
    double time = 0.0;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(decoder.ReadFrame(pixels, &time));
    }
    ASSERT_TRUE(decoder.Seek(0.5));
    ASSERT_TRUE(decoder.ReadFrame(pixels, &time));
    EXPECT_LE(time, 0.5 + 1e-6);
    ASSERT_TRUE(decoder.Seek(0.0));
    ASSERT_TRUE(decoder.ReadFrame(pixels, &time));
    EXPECT_NEAR(time, 0.0, 1e-6);
    uint8_t colour[3];
    MovieWriter::FrameColour(0, colour);
    EXPECT_EQ(MovieColourDistance(pixels.data(), colour), 0);
}

TEST(MovieDecoder, PlaylistReadsItsSegmentsThroughOurFilesOnly) {
    WrittenMovies movies;
    ASSERT_EQ(movies.Failure(), "");
    FolderFiles files(movies.Folder());
    MovieDecoder decoder;
    ASSERT_TRUE(decoder.Open(&files, "media/list.m3u8")) << decoder.GetFailure();
    const DecodedMovie movie = DecodeWholeMovie(decoder);
    EXPECT_EQ(movie.mFrames, 24);
    // MPEG-2 is lossy: the flat colours come back within a few levels away from the borders.
    EXPECT_LE(movie.mWorstCentreDistance, 3);
    ASSERT_EQ(movie.mTimes.size(), 24u);
    for (size_t k = 0; k < movie.mTimes.size(); ++k) {
        EXPECT_NEAR(movie.mTimes[k], static_cast<double>(k) / 24.0, 1e-3) << k;
    }
    EXPECT_GT(decoder.GetNestedOpenCount(), 0);
    EXPECT_EQ(decoder.GetNestedRefusedCount(), 0);
    for (const std::string& name : files.Opened()) {
        EXPECT_TRUE(name == "media/list.m3u8" || name == "media/seg0.ts" || name == "media/seg1.ts") << name;
    }
}

// The first frames of an MPEG-2 transport-stream segment whose second picture's coding
// extension is turned into a sequence display extension carrying the matrix code matrix, as a
// damaged stream may do: false when the segment has no such extension.
bool FramesWithMatrix(std::string segment, uint8_t matrix, std::vector<std::vector<uint8_t>>& frames) {
    // An extension: start code 00 00 01 B5, then its identifier in the high nibble (8: picture
    // coding; 2: sequence display, whose low bit says the three colour codes follow: the
    // primaries, the transfer, the matrix).
    const std::string kExtension("\0\0\x01\xB5", 4);
    int pictures = 0;
    size_t at = segment.find(kExtension);
    for (; at != std::string::npos && at + 7 < segment.size(); at = segment.find(kExtension, at + 1)) {
        if ((static_cast<uint8_t>(segment[at + 4]) >> 4) == 8 && ++pictures == 2) {
            break;
        }
    }
    if (at == std::string::npos || at + 7 >= segment.size()) {
        return false;
    }
    segment[at + 4] = '\x21';
    segment[at + 7] = static_cast<char>(matrix);
    MovieMemoryFiles files;
    files.Add("movies/tagged.ts", segment);
    MovieDecoder decoder;
    if (!decoder.Open(&files, "movies/tagged.ts")) {
        ADD_FAILURE() << decoder.GetFailure();
        return false;
    }
    frames.clear();
    std::vector<uint8_t> pixels;
    double time = 0.0;
    while (frames.size() < 8 && decoder.ReadFrame(pixels, &time)) {
        frames.push_back(pixels);
    }
    return true;
}

// A stream's matrix code reaches the frame as the byte it was: codes no matrix has are
// converted with BT.601's coefficients, as code 5 names them, and are never read as an
// enumeration that cannot hold them (the sanitizers' build stops on that).
TEST(MovieDecoder, MatrixCodesNoMatrixHasConvertAsBt601) {
    WrittenMovies movies;
    ASSERT_EQ(movies.Failure(), "");
    const std::string segment = movies.Bytes("media/seg0.ts");
    std::vector<std::vector<uint8_t>> bt601;
    ASSERT_TRUE(FramesWithMatrix(segment, 5, bt601));
    ASSERT_GE(bt601.size(), 4u);
    for (const uint8_t code : {uint8_t{0}, uint8_t{65}, uint8_t{255}}) {
        std::vector<std::vector<uint8_t>> frames;
        ASSERT_TRUE(FramesWithMatrix(segment, code, frames));
        EXPECT_TRUE(frames == bt601) << int{code};
    }
}

// A playlist whose segment is anything but a plain name beside it opens nothing else: our
// opener refuses the segment, the movie fails to open, and the only name that reaches the
// files is the playlist's.
TEST(MovieDecoder, PlaylistNamingAnythingButAPlainNameBesideItFails) {
    WrittenMovies movies;
    ASSERT_EQ(movies.Failure(), "");
    const std::string segment = movies.Bytes("media/seg0.ts");
    const std::string absolute = (movies.Folder() / "media" / "seg0.ts").string();
    const struct {
        const char* mWhat;
        std::string mSegment;
    } cases[] = {
        {"absolute path", absolute},          {"parent folder", "../seg0.ts"},
        {"sub-folder", "sub/seg0.ts"},        {"http address", "http://127.0.0.1:9/seg0.ts"},
        {"file address", "file:" + absolute},
    };
    for (const auto& c : cases) {
        MovieMemoryFiles files;
        files.Add("media/list.m3u8",
                  "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:0.5,\n" + c.mSegment +
                      "\n#EXT-X-ENDLIST\n");
        // Whatever a resolved name might be, the bytes are there under it, so only the name
        // check keeps them out.
        files.Add("seg0.ts", segment);
        files.Add("sub/seg0.ts", segment);
        files.Add(absolute, segment);
        files.Add("media/seg0.ts", segment);
        MovieDecoder decoder;
        const bool opened = decoder.Open(&files, "media/list.m3u8");
        std::vector<uint8_t> pixels;
        double time = 0.0;
        EXPECT_FALSE(opened && decoder.ReadFrame(pixels, &time)) << c.mWhat;
        EXPECT_FALSE(opened) << c.mWhat;
        // Our opener turned the segment down, not a check inside the libraries.
        EXPECT_GT(decoder.GetNestedRefusedCount(), 0) << c.mWhat;
        if (!opened) {
            EXPECT_EQ(decoder.GetFailure().rfind("media/list.m3u8: ", 0), 0u)
                << c.mWhat << ": " << decoder.GetFailure();
        }
        for (const std::string& name : files.mOpened) {
            EXPECT_EQ(name, "media/list.m3u8") << c.mWhat;
        }
    }
}

TEST(MovieDecoder, BadFilesFailNamingTheFile) {
    WrittenMovies movies;
    ASSERT_EQ(movies.Failure(), "");
    const std::string whole = movies.Bytes("movie.mkv");
    const struct {
        const char* mWhat;
        std::string mBytes;
    } cases[] = {
        {"empty", ""},
        {"text", "this is not a movie\n"},
        {"header only", whole.substr(0, 64)},
        {"magic cleared", std::string(4, '\0') + whole.substr(4)},
        {"live playlist", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.5,\nseg0.ts\n"},
    };
    for (const auto& c : cases) {
        MovieMemoryFiles files;
        files.Add("bad.mkv", c.mBytes);
        MovieDecoder decoder;
        EXPECT_FALSE(decoder.Open(&files, "bad.mkv")) << c.mWhat;
        EXPECT_EQ(decoder.GetFailure().rfind("bad.mkv: ", 0), 0u) << c.mWhat << ": " << decoder.GetFailure();
        EXPECT_FALSE(decoder.IsOpen());
    }
    // A playlist without its end marked would have the demuxer wait for segments forever.
    MovieMemoryFiles live;
    live.Add("live.m3u8", cases[4].mBytes);
    MovieDecoder liveDecoder;
    EXPECT_FALSE(liveDecoder.Open(&live, "live.m3u8"));
    EXPECT_EQ(liveDecoder.GetFailure(), "live.m3u8: a live playlist (no end marked)");
    MovieMemoryFiles none;
    MovieDecoder decoder;
    EXPECT_FALSE(decoder.Open(&none, "missing.mkv"));
    EXPECT_EQ(decoder.GetFailure(), "missing.mkv: no such file");
}

TEST(MovieDecoder, NestedNamesMustBePlainNamesBesideTheMovie) {
    const struct {
        const char* mMovie;
        const char* mNested;
        bool mAccepted;
    } cases[] = {
        {"media/list.m3u8", "media/seg0.ts", true},
        {"list.m3u8", "seg0.ts", true},
        {"media/list.m3u8", "seg0.ts", false},
        {"media/list.m3u8", "media/../seg0.ts", false},
        {"media/list.m3u8", "media/..", false},
        {"media/list.m3u8", "media/", false},
        {"media/list.m3u8", "media/sub/seg0.ts", false},
        {"media/list.m3u8", "/media/seg0.ts", false},
        {"list.m3u8", "http://host/seg0.ts", false},
        {"list.m3u8", "file:seg0.ts", false},
        {"list.m3u8", "seg0.ts?x", false},
        {"media\\list.m3u8", "media\\seg0.ts", true},
    };
    for (const auto& c : cases) {
        std::string plain;
        EXPECT_EQ(MovieDecoder::IsPlainNameBeside(c.mMovie, c.mNested, &plain), c.mAccepted)
            << c.mMovie << " " << c.mNested;
    }
}

// What the decoder tells its files' Refuse, as the engine names refused movies: each found file
// refused wholly or in part, with the reason; the movie plays what is left of a playlist, and
// plays silent when its sound stream cannot be opened. A missing movie is not refused.
TEST(MovieDecoder, RefusedFilesAreToldWithTheirReasons) {
    WrittenMovies movies;
    ASSERT_EQ(movies.Failure(), "");
    const std::string segment0 = movies.Bytes("media/seg0.ts");
    const std::string segment1 = movies.Bytes("media/seg1.ts");
    std::string silent = movies.Bytes("movie.mkv");
    const size_t codec = silent.find("A_FLAC");
    ASSERT_NE(codec, std::string::npos);
    silent.replace(codec, 6, "A_ZZZZ");
    const auto playlist = [](const std::vector<std::string>& entries) {
        std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n";
        for (const std::string& entry : entries) {
            text += entry[0] == '#' ? entry + "\n" : "#EXTINF:0.5,\n" + entry + "\n";
        }
        return text + "#EXT-X-ENDLIST\n";
    };
    const struct {
        const char* mWhat;
        std::string mBytes;
        // Whether it opens, the frames it then plays, and what is told (empty: nothing).
        bool mbOpens;
        int32_t mFrames;
        std::string mRefused;
    } cases[] = {
        {"garbage", std::string(2000, 'Z'), false, 0, "media/list.m3u8: not a movie"},
        {"gap", playlist({"seg0.ts", "gone.ts", "seg1.ts"}), true, 24,
         "media/list.m3u8: names \"gone.ts\", which is missing"},
        {"remote between", playlist({"seg0.ts", "http://127.0.0.1:9/x.ts", "seg1.ts"}), true, 24,
         "media/list.m3u8: names \"http://127.0.0.1:9/x.ts\", which is not a file beside it"},
        {"key address", playlist({"#EXT-X-KEY:METHOD=AES-128,URI=\"/etc/key\"", "seg0.ts"}), false, 0,
         "media/list.m3u8: names \"/etc/key\", which is not a file beside it"},
        {"itself", playlist({"list.m3u8"}), false, 0, "media/list.m3u8: names itself"},
        {"control bytes", playlist({std::string("a\x1b[2Jb/") + std::string(100, 'x')}), false, 0,
         "media/list.m3u8: names \"a?[2Jb/" + std::string(73, 'x') + "...\", which is not a file beside it"},
        {"whole", playlist({"seg0.ts", "seg1.ts"}), true, 24, ""},
    };
    for (const auto& c : cases) {
        MovieMemoryFiles files;
        files.Add("media/list.m3u8", c.mBytes);
        files.Add("media/seg0.ts", segment0);
        files.Add("media/seg1.ts", segment1);
        MovieDecoder decoder;
        ASSERT_EQ(decoder.Open(&files, "media/list.m3u8"), c.mbOpens)
            << c.mWhat << ": " << decoder.GetFailure();
        int32_t frames = 0;
        std::vector<uint8_t> pixels;
        double time = 0.0;
        while (c.mbOpens && decoder.ReadFrame(pixels, &time)) {
            ++frames;
        }
        EXPECT_EQ(frames, c.mFrames) << c.mWhat;
        if (c.mRefused.empty()) {
            EXPECT_TRUE(files.mRefused.empty()) << c.mWhat << ": " << files.mRefused.front();
        } else {
            ASSERT_FALSE(files.mRefused.empty()) << c.mWhat;
            EXPECT_EQ(files.mRefused.front().rfind(c.mRefused, 0), 0u)
                << c.mWhat << ": " << files.mRefused.front();
        }
        for (const std::string& name : files.mOpened) {
            EXPECT_TRUE(name == "media/list.m3u8" || name == "media/seg0.ts" || name == "media/seg1.ts" ||
                        name == "media/gone.ts")
                << c.mWhat << ": " << name;
        }
    }

    MovieMemoryFiles files;
    files.Add("silent.mkv", silent);
    MovieDecoder decoder;
    ASSERT_TRUE(decoder.Open(&files, "silent.mkv")) << decoder.GetFailure();
    EXPECT_FALSE(decoder.HasAudio());
    ASSERT_EQ(files.mRefused.size(), 1u);
    EXPECT_EQ(files.mRefused[0],
              "silent.mkv: the movie's sound is not played: no decoder for its sound stream");

    MovieMemoryFiles none;
    MovieDecoder missing;
    EXPECT_FALSE(missing.Open(&none, "missing.mkv"));
    EXPECT_TRUE(none.mRefused.empty());
}

} // namespace
