// The script functions over names and texts: the folder and file-name parts of a path, Symbol
// comparison, and counting and cutting UTF-8 text by code points.
//
// Texts are byte strings; only the two UTF-8 functions count code points, and they never read
// past the end of the text: a lead byte whose sequence would run past the end is one code point
// and ends the text. Names compare as Symbols, so letter case does not matter.
#include "GameEngine/ScriptApi/PathParts.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

#include <cstdint>

namespace {

// The length in bytes of the code point whose first byte is lead: 2, 3 or 4 for the lead bytes
// 110xxxxx, 1110xxxx and 11110xxx, else 1 (ASCII, a stray continuation byte, 0xF8 and above).
// The bytes that follow a lead byte are taken without checking that they continue it.
size_t CodePointBytes(uint8_t lead) {
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    return 1;
}

// Walks at most limit code points of text; returns how many were walked and sets end to the
// byte position reached.
int64_t WalkCodePoints(const String& text, int64_t limit, size_t& end) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const size_t length = text.length();
    size_t position = 0;
    int64_t count = 0;
    while (position < length && count < limit) {
        const size_t step = CodePointBytes(bytes[position]);
        ++count;
        if (step > length - position) {
            // A sequence cut off by the end of the text: one code point, and the end.
            position = length;
            break;
        }
        position += step;
    }
    end = position;
    return count;
}

ENGINE_SCRIPT_API(StringsAndSymbols, StringPath, "s") {
    const String path = args.Text(1);
    args.Clear();
    return args.PushText(PathParts::FolderPart(path));
}

ENGINE_SCRIPT_API(StringsAndSymbols, StringFilename, "s") {
    const String path = args.Text(1);
    args.Clear();
    return args.PushText(PathParts::FileNamePart(path));
}

ENGINE_SCRIPT_API(StringsAndSymbols, SymbolCompare, "kk") {
    const bool equal = args.Key(1) == args.Key(2);
    args.Clear();
    return args.PushBool(equal);
}

ENGINE_SCRIPT_API(StringsAndSymbols, SymbolStringCompare, "ks") {
    const bool equal = args.Key(1) == Symbol(args.Text(2).c_str());
    args.Clear();
    return args.PushBool(equal);
}

ENGINE_SCRIPT_API(StringsAndSymbols, UTF8Length, "s") {
    const String text = args.Text(1);
    args.Clear();
    size_t end = 0;
    return args.PushNumber(static_cast<double>(WalkCodePoints(text, INT64_MAX, end)));
}

ENGINE_SCRIPT_API(StringsAndSymbols, UTF8Truncate, "sn") {
    const String text = args.Text(1);
    const int64_t count = args.Int64(2);
    args.Clear();
    if (count <= 0) {
        return args.PushText(String());
    }
    size_t end = 0;
    WalkCodePoints(text, count, end);
    return args.PushText(end < text.length() ? String(text.data(), end) : text);
}

} // namespace
