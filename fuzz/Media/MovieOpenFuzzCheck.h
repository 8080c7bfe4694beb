// The check shared by the movie fuzz target and its replay test: the bytes after the first are
// a movie, named as a Matroska file or as a playlist by the first byte's low bit, opened and
// decoded (a bounded number of frames) through the player's decoder, seeked back and decoded
// again. A failed open must say why, naming the file; decoded frames must have the size the
// open reported and times that are numbers; nothing but the movie's own name may be opened
// outside the decoder's nested-name check.
#pragma once

#include "Media/MovieMemoryFiles.h"
#include "MovieDecoder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline const char* MovieOpenFuzzCheck(const uint8_t* data, size_t size) {
    if (size == 0) {
        return nullptr;
    }
    const std::string name = (data[0] & 1) != 0 ? "movies/fuzz.m3u8" : "movies/fuzz.mkv";
    MovieMemoryFiles files;
    files.Add(name, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    MovieDecoder decoder;
    if (!decoder.Open(&files, name)) {
        return decoder.GetFailure().rfind(name + ": ", 0) == 0 ? nullptr
                                                               : "a failed open does not name the file";
    }
    if (decoder.GetWidth() <= 0 || decoder.GetHeight() <= 0 || decoder.GetWidth() > MoviePlayer::kMaxSide ||
        decoder.GetHeight() > MoviePlayer::kMaxSide) {
        return "an open movie has a frame size outside the limits";
    }
    const size_t frameBytes =
        static_cast<size_t>(decoder.GetWidth()) * static_cast<size_t>(decoder.GetHeight()) * 4;
    std::vector<uint8_t> pixels;
    for (int pass = 0; pass < 2; ++pass) {
        for (int frame = 0; frame < 32; ++frame) {
            double time = 0.0;
            if (!decoder.ReadFrame(pixels, &time)) {
                break;
            }
            if (pixels.size() != frameBytes) {
                return "a frame of another size than the movie's";
            }
            if (!std::isfinite(time)) {
                return "a frame time that is not a number";
            }
        }
        decoder.Seek(0.0);
    }
    for (const std::string& opened : files.mOpened) {
        std::string plain;
        if (opened != name && !MovieDecoder::IsPlainNameBeside(name, opened.c_str(), &plain)) {
            return "a nested name outside the movie's folder reached the files";
        }
    }
    return nullptr;
}
