/*
 * Checks the names in a playlist's text line by line and reports the first one refused.
 * FindRefused trims each line, takes the entry from it or from a tag's URI attributes, and has
 * MoviePlaylistEntryFault judge it. Names pass through Printable before they enter a reason.
 */
#include "MoviePlaylistEntries.h"

#include "MovieDecoder.h"

namespace {

// The entry's verdict: empty when accepted, else why not.
std::string MoviePlaylistEntryFault(const std::string& entry, const std::string& ownName, bool* namesItself) {
    std::string plain;
    if (!MovieDecoder::IsPlainNameBeside(std::string(), entry.c_str(), &plain)) {
        return "names \"" + MoviePlaylistEntries::Printable(entry) + "\", which is not a file beside it";
    }
    if (plain == ownName) {
        *namesItself = true;
        return "names itself";
    }
    return std::string();
}

// A carriage return is dropped only at the end, where CRLF line ends leave it: "  a.ts \r" becomes
// "a.ts". A blank line becomes empty.
std::string TrimPlaylistLine(const std::string& text, size_t start, size_t end) {
    while (start < end && (text[start] == ' ' || text[start] == '\t')) {
        ++start;
    }
    while (end > start && (text[end - 1] == '\r' || text[end - 1] == ' ' || text[end - 1] == '\t')) {
        --end;
    }
    return text.substr(start, end - start);
}

} // namespace

std::string MoviePlaylistEntries::Printable(const std::string& name) {
    std::string shown;
    for (size_t i = 0; i < name.size() && i < kMaxNameChars; ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        shown += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '?';
    }
    if (name.size() > kMaxNameChars) {
        shown += "...";
    }
    return shown;
}

std::string MoviePlaylistEntries::FindRefused(const std::string& text, const std::string& ownName,
                                              bool* namesItself) {
    bool self = false;
    std::string first;
    size_t start = 0;
    // Goes on after the first fault, so that an entry naming the playlist on a later line still
    // sets namesItself.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = TrimPlaylistLine(text, start, end);
        start = end + 1;
        std::string fault;
        if (line.empty()) {
            continue;
        }
        if (line[0] != '#') {
            fault = MoviePlaylistEntryFault(line, ownName, &self);
        } else if (line.compare(0, 4, "#EXT") == 0) {
            // Each URI="..." of the tag; every search starts past the last, so the line is read once.
            static const std::string kUri = "URI=\"";
            // In #EXT-X-MAP:URI="init.mp4" the search lands on URI, at moves past the opening
            // quote, and init.mp4 is judged. Without a closing quote, the rest of the line is the
            // name.
            for (size_t at = line.find(kUri); at != std::string::npos && fault.empty();
                 at = line.find(kUri, at)) {
                at += kUri.size();
                const size_t close = line.find('"', at);
                const size_t stop = close == std::string::npos ? line.size() : close;
                fault = MoviePlaylistEntryFault(line.substr(at, stop - at), ownName, &self);
                at = stop;
            }
        }
        if (first.empty()) {
            first = fault;
        }
    }
    if (namesItself != nullptr) {
        *namesItself = self;
    }
    return first;
}
