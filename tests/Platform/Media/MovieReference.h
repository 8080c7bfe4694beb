// MovieReference: a movie file read the way FFmpeg's command-line tool reads one to raw RGBA
// pictures and 48 kHz stereo float sound, through its own libraries only: libavformat and
// libavcodec decode, and a libavfilter graph converts as the tool's auto-inserted filters do
// (the scale filter with the tool's "flags=bicubic", which takes each frame's colour matrix and
// range; the aformat filter, whose resampler has libswresample's defaults and is flushed at the
// end of the stream). The engine's decoder is judged against it, never the other way round.
//
// Invariant: what Read gives either has an empty mFailure, every picture mWidth × mHeight
// tightly packed RGBA pixels and a time per picture (in seconds from the movie's start), or
// says in mFailure what failed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A whole movie read to pictures and sound, by the reference or by the engine's decoder.
struct MovieRead {
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::vector<std::vector<uint8_t>> mPictures;
    std::vector<double> mTimes;
    // Interleaved left and right.
    std::vector<float> mSound;
    std::string mFailure;
};

struct MovieReference {
    // Reads the whole movie at path (a playlist reads its segments beside it).
    static MovieRead Read(const std::string& path);
};
