// The path and file-name parts of the string and file script functions.
#include "GameEngine/ScriptApi/PathParts.h"

#include <cstddef>

namespace PathParts {

namespace {

// The position of the last byte of text that is one of separators; npos when none is.
std::size_t FindLastOf(const String& text, const char* separators) {
    // position stays one past the byte being tested, so the unsigned counter ends at 0 without
    // wrapping, and empty text goes straight to npos.
    for (std::size_t position = text.length(); position > 0; --position) {
        for (const char* separator = separators; *separator != '\0'; ++separator) {
            if (text.data()[position - 1] == *separator) {
                return position - 1;
            }
        }
    }
    return String::npos;
}

} // namespace

String FileNamePart(const String& path) {
    const std::size_t separator = FindLastOf(path, "!/\\");
    // A trailing separator leaves a length of zero: "a/" gives 2 - 1 - 1 = 0.
    return separator == String::npos ? path
                                     : String(path.data() + separator + 1, path.length() - separator - 1);
}

String FolderPart(const String& path) {
    std::size_t separator = FindLastOf(path, "\\");
    // Any '\' wins even when a '/' comes later: "a\b/c" gives "a\", while FileNamePart gives "c",
    // so the two need not join back into the path.
    if (separator == String::npos) {
        separator = FindLastOf(path, "/");
    }
    return separator == String::npos ? String() : String(path.data(), separator + 1);
}

String ExtensionPart(const String& name) {
    // A dot in a folder name counts too: "a.b/c" gives "b/c".
    const std::size_t dot = FindLastOf(name, ".");
    return dot == String::npos ? String() : String(name.data() + dot + 1, name.length() - dot - 1);
}

String WithoutExtension(const String& name) {
    const std::size_t dot = FindLastOf(name, ".");
    return dot == String::npos ? name : String(name.data(), dot);
}

String WithExtension(const String& name, const String& extension) {
    // The length test comes first so that an empty extension's bytes are not read.
    const bool leadingDot = extension.length() != 0 && extension.data()[0] == '.';
    const String bare = leadingDot ? String(extension.data() + 1, extension.length() - 1) : extension;
    const std::size_t dot = FindLastOf(name, ".");
    // The kept dot joins the parts: "a.b" with ".c" becomes "a." and then "a.c"; an empty
    // extension leaves "a.".
    String result = dot == String::npos ? name + String(".") : String(name.data(), dot + 1);
    return result + bare;
}

} // namespace PathParts
