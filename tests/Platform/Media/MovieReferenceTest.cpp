// The decoder against FFmpeg's own reading of the same files (MovieReference: the command-line
// tool's conversion to RGBA and its resampling to 48 kHz stereo float, through its libraries):
// movies of the kinds games ship, written here by the real encoders, must give every frame
// within 2 / 255 of the reference on every channel and every sound sample equal. Beside the
// kinds: frame widths the converter's rows do not align to, the BT.709 matrix and full range,
// odd heights, sound resampled from rates other than 48 kHz running to its end, and 5.1 sound
// folded to stereo by position.
#include "MovieReference.h"
#include "MovieDecoder.h"
#include "MovieTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

using movietest::FolderFiles;
using movietest::MovieScratchFolder;
using MovieWriter::MovieKind;
using MovieWriter::MovieMatrix;

// What the engine's decoder gives for a whole movie, its sound taken after each frame as the
// player takes it.
MovieRead ReadThroughEngine(const std::filesystem::path& folder, const std::string& name) {
    MovieRead read;
    FolderFiles files(folder);
    MovieDecoder decoder;
    if (!decoder.Open(&files, name)) {
        read.mFailure = decoder.GetFailure();
        return read;
    }
    read.mWidth = decoder.GetWidth();
    read.mHeight = decoder.GetHeight();
    std::vector<uint8_t> pixels;
    double time = 0.0;
    while (decoder.ReadFrame(pixels, &time)) {
        read.mPictures.push_back(pixels);
        read.mTimes.push_back(time);
        decoder.TakeAudio(read.mSound);
    }
    decoder.TakeAudio(read.mSound);
    read.mFailure = decoder.GetFailure();
    return read;
}

// The largest difference on any channel (alpha too) between the engine's pictures and the
// reference's, where it is, and the mean over the colour channels.
struct MoviePictureDifference {
    int mWorst = 0;
    size_t mFrame = 0;
    int32_t mX = 0;
    int32_t mY = 0;
    double mMean = 0.0;
};

MoviePictureDifference ComparePictures(const MovieRead& engine, const MovieRead& reference) {
    MoviePictureDifference difference;
    double sum = 0.0;
    size_t count = 0;
    const size_t frames = std::min(engine.mPictures.size(), reference.mPictures.size());
    for (size_t f = 0; f < frames; ++f) {
        const std::vector<uint8_t>& a = engine.mPictures[f];
        const std::vector<uint8_t>& b = reference.mPictures[f];
        if (a.size() != b.size()) {
            difference.mWorst = 256;
            difference.mFrame = f;
            return difference;
        }
        for (size_t i = 0; i < a.size(); ++i) {
            const int d = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
            if (i % 4 != 3) {
                sum += d;
                ++count;
            }
            if (d > difference.mWorst) {
                difference.mWorst = d;
                difference.mFrame = f;
                difference.mX = static_cast<int32_t>(i / 4 % static_cast<size_t>(reference.mWidth));
                difference.mY = static_cast<int32_t>(i / 4 / static_cast<size_t>(reference.mWidth));
            }
        }
    }
    difference.mMean = count != 0 ? sum / static_cast<double>(count) : 0.0;
    return difference;
}

// The mean distance over the colour channels of pictures from the source pictures of kind.
double MeanDistanceFromSource(const MovieKind& kind, const std::vector<std::vector<uint8_t>>& pictures) {
    double sum = 0.0;
    size_t count = 0;
    for (size_t f = 0; f < pictures.size(); ++f) {
        for (int32_t y = 0; y < kind.mHeight; ++y) {
            for (int32_t x = 0; x < kind.mWidth; ++x) {
                uint8_t source[3];
                MovieWriter::KindPixel(kind, static_cast<int32_t>(f), x, y, source);
                const uint8_t* pixel = pictures[f].data() + (static_cast<size_t>(y) * kind.mWidth + x) * 4;
                for (int c = 0; c < 3; ++c) {
                    sum += std::abs(static_cast<int>(pixel[c]) - static_cast<int>(source[c]));
                    ++count;
                }
            }
        }
    }
    return count != 0 ? sum / static_cast<double>(count) : 0.0;
}

// A written movie read both ways.
struct MovieReadBothWays {
    MovieScratchFolder mFolder;
    MovieRead mReference;
    MovieRead mEngine;
    std::string mFailure;
};

// Writes kind (a playlist "list.m3u8" when its muxer is "hls", else "movie.<extension>") and
// reads it through the reference and the engine's decoder.
void WriteAndRead(const MovieKind& kind, MovieReadBothWays* both) {
    const bool playlist = kind.mMuxer == "hls";
    const std::string name = playlist                    ? "list.m3u8"
                             : kind.mMuxer == "matroska" ? "movie.mkv"
                             : kind.mMuxer == "mpegts"   ? "movie.ts"
                                                         : "movie." + kind.mMuxer;
    const std::filesystem::path& folder = both->mFolder.Folder();
    both->mFailure = playlist ? MovieWriter::WritePlaylist(kind, folder.string(), name)
                              : MovieWriter::WriteMovie(kind, (folder / name).string());
    if (!both->mFailure.empty()) {
        return;
    }
    both->mReference = MovieReference::Read((folder / name).string());
    both->mFailure = both->mReference.mFailure;
    if (both->mFailure.empty()) {
        both->mEngine = ReadThroughEngine(folder, name);
        both->mFailure = both->mEngine.mFailure;
    }
}

std::string DescribeKind(const MovieKind& kind) {
    return kind.mMuxer + " " + kind.mVideoEncoder +
           (kind.mAudioEncoder.empty() ? "" : " + " + kind.mAudioEncoder) + " " +
           std::to_string(kind.mWidth) + "x" + std::to_string(kind.mHeight) +
           (kind.mMatrix == MovieMatrix::kBt709 ? " BT.709" : " BT.601") +
           (kind.mbFullRange ? " full" : " limited");
}

// Every frame of the engine's within 2 / 255 of the reference's, as many frames, at the same
// times.
void ExpectPicturesMatch(const MovieKind& kind, const MovieReadBothWays& both) {
    const std::string what = DescribeKind(kind);
    EXPECT_EQ(both.mReference.mWidth, kind.mWidth) << what;
    EXPECT_EQ(both.mReference.mHeight, kind.mHeight) << what;
    EXPECT_EQ(both.mEngine.mWidth, kind.mWidth) << what;
    EXPECT_EQ(both.mEngine.mHeight, kind.mHeight) << what;
    EXPECT_EQ(both.mReference.mPictures.size(), static_cast<size_t>(kind.mFrames)) << what;
    ASSERT_EQ(both.mEngine.mPictures.size(), both.mReference.mPictures.size()) << what;
    for (size_t f = 0; f < both.mEngine.mTimes.size(); ++f) {
        EXPECT_NEAR(both.mEngine.mTimes[f], both.mReference.mTimes[f], 1e-6) << what << " frame " << f;
    }
    const MoviePictureDifference difference = ComparePictures(both.mEngine, both.mReference);
    EXPECT_LE(difference.mWorst, 2) << what << ": frame " << difference.mFrame << " at (" << difference.mX
                                    << ", " << difference.mY << "), mean " << difference.mMean;
}

// The engine's sound sample for sample the reference's.
void ExpectSoundMatches(const std::string& what, const MovieReadBothWays& both) {
    const std::vector<float>& engine = both.mEngine.mSound;
    const std::vector<float>& reference = both.mReference.mSound;
    EXPECT_EQ(engine.size(), reference.size()) << what;
    size_t differing = 0;
    size_t first = 0;
    for (size_t i = 0; i < std::min(engine.size(), reference.size()); ++i) {
        if (engine[i] != reference[i] && differing++ == 0) {
            first = i;
        }
    }
    EXPECT_EQ(differing, 0u) << what << ": first at " << first;
}

MovieKind MakeKind(const char* muxer, const char* video, const char* audio, int32_t rate, int32_t width = 320,
                   int32_t height = 180) {
    MovieKind kind;
    kind.mMuxer = muxer;
    kind.mVideoEncoder = video;
    kind.mAudioEncoder = audio;
    kind.mSampleRate = rate;
    kind.mWidth = width;
    kind.mHeight = height;
    return kind;
}

// A silent movie of kind, three frames long: within 2 / 255 of the reference, and no farther
// from its source pictures than the reference's.
void ExpectShortMovieMatches(MovieKind kind) {
    kind.mFrames = 3;
    MovieReadBothWays both;
    WriteAndRead(kind, &both);
    ASSERT_EQ(both.mFailure, "") << DescribeKind(kind);
    ExpectPicturesMatch(kind, both);
    EXPECT_LE(MeanDistanceFromSource(kind, both.mEngine.mPictures),
              MeanDistanceFromSource(kind, both.mReference.mPictures) + 0.05)
        << DescribeKind(kind);
}

TEST(MovieReferenceKinds, EveryFrameAndSampleMatchesFfmpegsOwnReading) {
    MovieKind playlist = MakeKind("hls", "libx264", "aac", 44100);
    // Two segments of half a second.
    playlist.mFrames = 18;
    const MovieKind kinds[] = {
        MakeKind("mp4", "libx264", "aac", 44100),
        MakeKind("webm", "libvpx-vp9", "libopus", 48000),
        MakeKind("ogg", "libtheora", "libvorbis", 44100),
        MakeKind("mpegts", "mpeg2video", "mp2", 48000),
        playlist,
    };
    for (const MovieKind& kind : kinds) {
        MovieReadBothWays both;
        WriteAndRead(kind, &both);
        ASSERT_EQ(both.mFailure, "") << DescribeKind(kind);
        ExpectPicturesMatch(kind, both);
        // Lossy sound keeps about its length (give or take a coder's block at each end).
        const double expected =
            static_cast<double>(MovieWriter::KindSampleCount(kind)) * 48000.0 / kind.mSampleRate;
        EXPECT_NEAR(static_cast<double>(both.mReference.mSound.size()) / 2.0, expected, 2500.0)
            << DescribeKind(kind);
        ExpectSoundMatches(DescribeKind(kind), both);
        if (kind.mMuxer == "hls") {
            EXPECT_TRUE(std::filesystem::exists(both.mFolder.Folder() / "seg1.ts"));
        }
    }
}

// A row of 853 pixels is no whole number of the converter's 8-pixel blocks: its last 5 columns
// must still be converted.
TEST(MovieReferenceEdges, WidthOffTheConvertersAlignmentKeepsItsRightEdge) {
    for (const int32_t width : {853, 322}) {
        MovieKind kind = MakeKind("webm", "libvpx-vp9", "", 48000, width, 480);
        kind.mFrames = 2;
        MovieReadBothWays both;
        WriteAndRead(kind, &both);
        ASSERT_EQ(both.mFailure, "") << DescribeKind(kind);
        ExpectPicturesMatch(kind, both);
        ASSERT_FALSE(both.mEngine.mPictures.empty());
        for (int32_t y = 0; y < kind.mHeight; y += 60) {
            const uint8_t* last =
                both.mEngine.mPictures[0].data() + (static_cast<size_t>(y) * width + width - 1) * 4;
            EXPECT_EQ(last[3], 255) << width << " row " << y;
            EXPECT_GT(last[0], 100) << width << " row " << y;
        }
    }
}

// Each movie converts with its own colour matrix and range, as FFmpeg does, and so lies no
// farther from its source picture than FFmpeg's reading.
TEST(MovieReferenceEdges, ColourMatrixAndRangeAreTheMoviesOwn) {
    const struct {
        const char* mMuxer;
        const char* mVideo;
        MovieMatrix mMatrix;
        bool mbFullRange;
    } cases[] = {
        {"mp4", "libx264", MovieMatrix::kBt709, false},
        {"webm", "libvpx-vp9", MovieMatrix::kBt709, false},
        {"webm", "libvpx-vp9", MovieMatrix::kBt601, true},
        {"mp4", "libx264", MovieMatrix::kBt601, true},
    };
    for (const auto& c : cases) {
        MovieKind kind = MakeKind(c.mMuxer, c.mVideo, "", 48000);
        kind.mMatrix = c.mMatrix;
        kind.mbFullRange = c.mbFullRange;
        ExpectShortMovieMatches(kind);
    }
}

// An odd height leaves the last row of pixels a chroma row of its own; the converter's general
// path, which such frames take, must filter it as FFmpeg does.
TEST(MovieReferenceEdges, OddHeightsConvertAsFfmpegDoes) {
    for (const auto& [width, height] : {std::pair{320, 179}, std::pair{317, 179}}) {
        ExpectShortMovieMatches(MakeKind("webm", "libvpx-vp9", "", 48000, width, height));
    }
}

// Sound at another rate than 48 kHz runs to its end: what the resampler holds back when the
// stream ends comes out too. Lossless sound, so the length is known: the source's at 48 kHz.
TEST(MovieReferenceSound, ResampledSoundRunsToTheEndOfTheStream) {
    for (const int32_t rate : {44100, 22050, 48000}) {
        MovieKind kind = MakeKind("matroska", "ffv1", "flac", rate, 64, 36);
        kind.mFrames = 12;
        MovieReadBothWays both;
        WriteAndRead(kind, &both);
        ASSERT_EQ(both.mFailure, "") << rate;
        const double expected = static_cast<double>(MovieWriter::KindSampleCount(kind)) * 48000.0 / rate;
        EXPECT_NEAR(static_cast<double>(both.mEngine.mSound.size()) / 2.0, expected, 1.0) << rate;
        EXPECT_NEAR(static_cast<double>(both.mReference.mSound.size()) / 2.0, expected, 1.0) << rate;
        ExpectSoundMatches(std::to_string(rate) + " Hz", both);
    }
}

// A 5.1 movie's sound folds to stereo by position, as the mixer folds a 5.1 sound file: each
// side gets its front channel whole and the centre and its side channel at -3 dB, the LFE
// nothing; sample for sample FFmpeg's own fold, resampled or not. The movie writer's six
// channels are FFmpeg's default 5.1 (front left, right, centre, LFE, side left, right), each
// its two tones at its own phase, so a fold that mixes another channel in, or drops one, is off
// by far more than FLAC's 16-bit steps.
TEST(MovieReferenceSound, FiveOneSoundFoldsToStereoByPosition) {
    const struct {
        const char* mMuxer;
        const char* mVideo;
        const char* mAudio;
        int32_t mRate;
        bool mbAgainstSource; // lossless at the output rate: the fold is checked on the source too
    } cases[] = {
        {"matroska", "ffv1", "flac", 48000, true},
        {"matroska", "ffv1", "flac", 44100, false},
        {"mp4", "libx264", "aac", 44100, false},
    };
    for (const auto& c : cases) {
        MovieKind kind = MakeKind(c.mMuxer, c.mVideo, c.mAudio, c.mRate, 64, 36);
        kind.mChannels = 6;
        kind.mFrames = 12;
        const std::string what = std::string(c.mAudio) + " 5.1 at " + std::to_string(c.mRate) + " Hz";
        MovieReadBothWays both;
        WriteAndRead(kind, &both);
        ASSERT_EQ(both.mFailure, "") << what;
        ExpectSoundMatches(what, both);
        if (!c.mbAgainstSource) {
            continue;
        }
        const int64_t frames = MovieWriter::KindSampleCount(kind);
        const std::vector<float>& sound = both.mEngine.mSound;
        ASSERT_EQ(sound.size(), static_cast<size_t>(frames) * 2) << what;
        const double h = std::sqrt(0.5);
        double worst = 0.0;
        for (int64_t i = 0; i < frames; ++i) {
            const auto at = [&kind, i](int32_t channel) { return MovieWriter::KindSample(kind, channel, i); };
            const double left = at(0) + h * at(2) + h * at(4);
            const double right = at(1) + h * at(2) + h * at(5);
            worst = std::max({worst, std::fabs(sound[static_cast<size_t>(i) * 2] - left),
                              std::fabs(sound[static_cast<size_t>(i) * 2 + 1] - right)});
        }
        EXPECT_LT(worst, 1e-4) << what;
    }
}

} // namespace
