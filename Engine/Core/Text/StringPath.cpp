/*
 * Splits paths by scanning backwards for the last separator or dot and copying or erasing on one
 * side of it. FileName takes the last of "/", "\\" and "!", while Directory and FolderName use
 * FindLastSeparator, which ignores "!" and prefers a backslash. No file system is consulted, so
 * the results depend on the text alone.
 */
#include "Core/Text/StringPath.h"

#include <cstring>

namespace {

// The position of the last byte of text that occurs in set, or npos.
uint64_t FindLastOf(const String& text, const char* set) {
    for (uint64_t i = text.length(); i > 0; --i) {
        const char c = text[i - 1];
        // strchr would match the set's terminator for a zero byte, hence the first test.
        if (c != 0 && std::strchr(set, c) != nullptr) {
            return i - 1;
        }
    }
    return String::npos;
}

// The last "\\", or when there is none the last "/": a backslash wins over a later slash.
uint64_t FindLastSeparator(const String& text) {
    const uint64_t backslash = FindLastOf(text, "\\");
    return backslash != String::npos ? backslash : FindLastOf(text, "/");
}

} // namespace

String String::FileName() const {
    const uint64_t separator = FindLastOf(*this, "/\\!");
    if (separator == npos) {
        return *this;
    }
    return String(c_str() + separator + 1, length() - separator - 1);
}

String String::FileNameNoExtension() const {
    // Taking the file name first keeps dots in directories out of the search: "dir.d/file" gives
    // "file", where RemoveExtension on the whole path would leave "dir".
    String name = FileName();
    return name.RemoveExtension();
}

String String::Extension() const {
    const uint64_t dot = FindLastOf(*this, ".");
    if (dot == npos) {
        return String();
    }
    return String(c_str() + dot + 1, length() - dot - 1);
}

String& String::RemoveExtension() {
    const uint64_t dot = FindLastOf(*this, ".");
    return dot == npos ? *this : Erase(dot);
}

String& String::SetExtension(const char* extension) {
    if (extension == nullptr) {
        extension = "";
    }
    // "png" and ".png" act alike, since the text's own dot is kept or one is added: "a.txt" is cut
    // to "a." and becomes "a.png". An empty or null extension leaves the dot at the end.
    if (extension[0] == '.') {
        ++extension;
    }
    const uint64_t dot = FindLastOf(*this, ".");
    if (dot == npos) {
        Append('.');
    } else {
        Erase(dot + 1);
    }
    return Append(extension);
}

String& String::TruncateAtSecondDot() {
    const char* text = c_str();
    const void* first = std::memchr(text, '.', length());
    if (first == nullptr) {
        return *this;
    }
    // Counted from the front: in "a.b.c" the first dot is at 1, the search resumes at 2 and finds
    // 3, leaving "a.b".
    const uint64_t afterFirst = static_cast<uint64_t>(static_cast<const char*>(first) - text) + 1;
    const void* second = std::memchr(text + afterFirst, '.', length() - afterFirst);
    if (second == nullptr) {
        return *this;
    }
    return Erase(static_cast<uint64_t>(static_cast<const char*>(second) - text));
}

String String::Directory() const {
    const uint64_t separator = FindLastSeparator(*this);
    // The separator stays in the result, so "a/b/c" gives "a/b/".
    return separator == npos ? String() : String(c_str(), separator + 1);
}

String String::FolderName() const {
    const uint64_t separator = FindLastSeparator(*this);
    if (separator == npos) {
        return *this;
    }
    // Cutting before the separator makes the folder the last element: "a/b/c.txt" becomes "a/b",
    // whose FileName is "b".
    return String(c_str(), separator).FileName();
}

bool String::HasPathSeparator() const {
    return FindLastOf(*this, "/\\") != npos;
}

String StringParentDirectory(const String& path) {
    const uint64_t length = path.length();
    // Without this cut, "a/b/" would give itself back; with it, "a/b" gives "a/".
    if (length != 0 && (path[length - 1] == '\\' || path[length - 1] == '/')) {
        return String(path.c_str(), length - 1).Directory();
    }
    return path.Directory();
}
