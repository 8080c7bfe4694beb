// The marked spans of a line text that the dialog elements read: acting commands between "{"
// and "}", remarks between "[" and "]", each with its text (markers excluded) and its span
// (markers included), in order of occurrence.
//
// Threads: re-entrant over caller data.
#pragma once

#include "Core/String.h"
#include "Core/Text/EnclosedRanges.h"

#include <vector>

namespace LegacyDialogText {

struct Enclosed {
    String mText;
    Range mSpan;
};

inline std::vector<Enclosed> FindEnclosed(const String& text, const char* open, const char* close) {
    std::vector<Enclosed> found;
    EnclosedRangeScanner spans(text.c_str(), text.length(), open, close);
    Range range;
    while (spans.Next(range)) {
        Enclosed& entry = found.emplace_back();
        entry.mSpan = range;
        AssignEnclosedText(entry.mText, text, range, open, close);
    }
    return found;
}

} // namespace LegacyDialogText
