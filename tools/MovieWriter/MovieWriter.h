// The test movies: a 320 × 180 FFV1 (lossless RGB) Matroska file of 24 frames at
// 24 fps, frame k one flat colour (k × 10, 200 − k × 5, 60), with a 1 kHz FLAC tone; the
// same frames as MPEG-2 video in two MPEG-TS segments of 12 frames under a ".m3u8" playlist;
// and movies of the kinds games ship (MovieKind: any of libavcodec's encoders in any of
// libavformat's containers, at any frame size, colour matrix and range, and sound rate) over a
// picture of gradients and sharp-edged colour bars and a two-tone sound. Written with
// libavcodec's and libavformat's own encoders and muxers.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace MovieWriter {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 180;
constexpr int32_t kFrames = 24;
constexpr int32_t kFramesPerSecond = 24;
constexpr int32_t kToneHz = 1000;
constexpr int32_t kSampleRate = 48000;

// The colour of frame k.
inline void FrameColour(int32_t k, uint8_t rgb[3]) {
    rgb[0] = static_cast<uint8_t>(k * 10);
    rgb[1] = static_cast<uint8_t>(200 - k * 5);
    rgb[2] = 60;
}

// The frames of the FFV1 file a player may show at movie time shown (seconds): the newest frame
// due by then (Matroska keeps times in milliseconds, so frame k is due from round(k / 24 s)), and
// the one before when the time lies on a frame's time (a clock of summed sixtieths of a second
// may be either side of it).
inline std::vector<int32_t> FramesShownAt(double shown) {
    std::vector<int32_t> frames;
    for (int32_t k = kFrames - 1; k >= 0 && frames.empty(); --k) {
        const double due = std::round(k * 1000.0 / kFramesPerSecond) / 1000.0;
        if (due <= shown + 1e-6) {
            frames.push_back(k);
            if (std::fabs(shown - due) < 1e-6 && k > 0) {
                frames.push_back(k - 1);
            }
        }
    }
    return frames;
}

// A movie of one kind: its encoders and container by libavcodec's and libavformat's names, its
// frame size, length and rate, its sound (none when mAudioEncoder is empty), and the colour
// matrix and range its pictures are converted to YUV with and its stream is tagged with.
enum class MovieMatrix { kBt601, kBt709 };
struct MovieKind {
    std::string mMuxer;        // "mp4", "webm", "ogg", "mpegts", "matroska"; "hls" for a playlist
    std::string mVideoEncoder; // "libx264", "libvpx-vp9", "libtheora", "mpeg2video", ...
    std::string mAudioEncoder; // "aac", "libopus", "libvorbis", "mp2", "flac", ...; empty: silent
    int32_t mWidth = 320;
    int32_t mHeight = 180;
    int32_t mFrames = 6;
    int32_t mFramesPerSecond = 24;
    int32_t mSampleRate = 48000;
    int32_t mChannels = 2;
    MovieMatrix mMatrix = MovieMatrix::kBt601;
    bool mbFullRange = false;
};

// The source picture of frame k at (x, y): red across, green down, blue from k, over the lower
// third seven saturated bars with sharp edges that move three pixels a frame (they reach the
// last row and the last column at every size).
void KindPixel(const MovieKind& kind, int32_t k, int32_t x, int32_t y, uint8_t rgb[3]);
// The source sound's length in sample frames (the movie's length at its rate), and sample i of
// channel c: 440 Hz and 1230 Hz at a third of full scale each, the second channel a quarter
// period behind.
int64_t KindSampleCount(const MovieKind& kind);
float KindSample(const MovieKind& kind, int32_t channel, int64_t i);

// Writes a movie of kind at path; empty on success, else what failed.
std::string WriteMovie(const MovieKind& kind, const std::string& path);
// Writes a playlist "<folder>/<playlist>" of MPEG-TS segments "seg<n>.ts" of kind (its mMuxer is
// not read), cut at the key frames of each half second; empty on success, else what failed.
std::string WritePlaylist(const MovieKind& kind, const std::string& folder, const std::string& playlist);

// Writes the FFV1 file at path; empty on success, else what failed.
std::string WriteFfv1Movie(const std::string& path);
// Writes "<folder>/<playlist>" with the segments "seg0.ts" and "seg1.ts" beside it; empty on
// success, else what failed.
std::string WriteMpeg2Playlist(const std::string& folder, const std::string& playlist);

} // namespace MovieWriter
