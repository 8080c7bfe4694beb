// The form of a playlist fuzz input: the playlist's bytes, then each segment file beside it
// after a separator line, so that one input carries a playlist and the files it names. Part k
// after the playlist is the segment "seg<k>.ts" beside it (k from 0), the names the movie
// writer's playlist uses. Shared by the playlist check, its replay test and the seed writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace movie_fuzz {

// The line that ends one file of a playlist input and starts the next.
inline constexpr std::string_view kPartSeparator = "\n#next-file#\n";

// The segment name of part k after the playlist.
inline std::string SegmentName(int k) {
    return "seg" + std::to_string(k) + ".ts";
}

// The input made of a playlist and its segments, in order.
inline std::string PlaylistInput(const std::string& playlist, const std::vector<std::string>& segments) {
    std::string input = playlist;
    for (const std::string& segment : segments) {
        input += kPartSeparator;
        input += segment;
    }
    return input;
}

} // namespace movie_fuzz
