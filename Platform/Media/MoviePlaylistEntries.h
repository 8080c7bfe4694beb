// MoviePlaylistEntries: the names a ".m3u8" playlist gives, checked before the demuxer sees
// the playlist, so that a refused entry is named as the playlist writes it (the demuxer turns
// some names into others, and passes over some without a word). An entry is a line that is
// not a tag or comment (a segment, or a playlist of a variant) or the URI attribute of a tag
// (a key, an initialisation section, a rendition). It is accepted when it is a plain file name
// beside the playlist (MovieDecoder::IsPlainNameBeside with no folder) other than the
// playlist's own.
//
// Entries and names come from files: a name put in a reason keeps only printable ASCII (each
// other byte is '?') and at most kMaxNameChars of it. Time is linear in the text's length.
#pragma once

#include <cstddef>
#include <string>

struct MoviePlaylistEntries {
    static constexpr size_t kMaxNameChars = 80;

    // Why the first refused entry of playlist text is refused, naming it; empty when every
    // entry is accepted. ownName is the playlist's plain name. namesItself is set when an entry
    // names the playlist.
    static std::string FindRefused(const std::string& text, const std::string& ownName, bool* namesItself);
    // name, fit for a reason: printable ASCII only, cut to kMaxNameChars (with "..." after).
    static std::string Printable(const std::string& name);
};
