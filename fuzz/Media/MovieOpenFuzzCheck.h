// The checks shared by the movie fuzz targets and their replay test: bytes opened as a movie
// through the player's decoder, a bounded number of frames decoded, seeked back and decoded
// again, the sound waiting after each pass taken. MovieOpenFuzzCheck takes the bytes as one
// movie file; MoviePlaylistFuzzCheck as a playlist and the segment files beside it, so that the
// playlist's nested opens find files to read (MoviePlaylistInput.h says how the bytes are cut).
// A failed open must say why, naming the file; decoded frames must have the size the open
// reported and times that are numbers; the sound taken must be whole stereo frames within the
// decoder's bound; nothing but the movie's own name may be opened outside the decoder's
// nested-name check.
//
// Each pass decodes kFramesPerPass frames at most: the decoder's paths (the first frame, the
// frames after it, the sound beside them, the end of a short movie, the seek back) are all met
// within a few frames, and the rest of a long movie would only repeat them.
#pragma once

#include "Media/MovieMemoryFiles.h"
#include "Media/MoviePlaylistInput.h"
#include "MovieDecoder.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace movie_fuzz {

inline constexpr int kFramesPerPass = 2;

// The files of a playlist input (MoviePlaylistInput.h): the playlist "movies/fuzz.m3u8", then
// after each separator the next segment beside it.
inline void AddPlaylistParts(MovieMemoryFiles& files, std::string_view bytes) {
    std::string name = "movies/fuzz.m3u8";
    for (int part = 0;; ++part) {
        const size_t end = bytes.find(kPartSeparator);
        files.Add(name, std::string(bytes.substr(0, end)));
        if (end == std::string_view::npos) {
            return;
        }
        bytes.remove_prefix(end + kPartSeparator.size());
        name = "movies/" + SegmentName(part);
    }
}

// Opens name from files and decodes it as the top says.
inline const char* CheckDecoding(MovieMemoryFiles& files, const std::string& name) {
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
    std::vector<float> sound;
    for (int pass = 0; pass < 2; ++pass) {
        for (int frame = 0; frame < kFramesPerPass; ++frame) {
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
        // The sound waiting: whole stereo frames, no more than the decoder keeps.
        decoder.TakeAudio(sound);
        if (sound.size() % 2 != 0 || sound.size() > 2 * MovieDecoder::kMaxPendingAudioFrames) {
            return "the sound waiting is not whole stereo frames within the decoder's bound";
        }
        sound.clear();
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

} // namespace movie_fuzz

// The bytes as one movie file.
inline const char* MovieOpenFuzzCheck(const uint8_t* data, size_t size) {
    const std::string name = "movies/fuzz.mkv";
    MovieMemoryFiles files;
    files.Add(name, std::string(reinterpret_cast<const char*>(data), size));
    return movie_fuzz::CheckDecoding(files, name);
}

// The bytes as a playlist and its segments.
inline const char* MoviePlaylistFuzzCheck(const uint8_t* data, size_t size) {
    MovieMemoryFiles files;
    movie_fuzz::AddPlaylistParts(files, std::string_view(reinterpret_cast<const char*>(data), size));
    return movie_fuzz::CheckDecoding(files, "movies/fuzz.m3u8");
}
