// The test movies: a 320 × 180 FFV1 (lossless RGB) Matroska file of 24 frames at
// 24 fps, frame k one flat colour (k × 10, 200 − k × 5, 60), with a 1 kHz FLAC tone; and the
// same frames as MPEG-2 video in two MPEG-TS segments of 12 frames under a ".m3u8" playlist.
// Written with libavcodec's and libavformat's own encoders and muxers.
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

// Writes the FFV1 file at path; empty on success, else what failed.
std::string WriteFfv1Movie(const std::string& path);
// Writes "<folder>/<playlist>" with the segments "seg0.ts" and "seg1.ts" beside it; empty on
// success, else what failed.
std::string WriteMpeg2Playlist(const std::string& folder, const std::string& playlist);

} // namespace MovieWriter
