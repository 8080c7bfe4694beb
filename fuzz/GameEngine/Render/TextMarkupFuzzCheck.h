// The checks the text markup fuzz target runs on every input, shared with the test that replays
// the corpus. The input is parsed as markup in the default style and in a style with a shrunk
// fit scale: whatever the bytes, every span holds at least one element, an image span exactly
// one, no span holds more characters than the input has bytes, and parsing the same bytes again
// gives spans of the same kinds and sizes.
#pragma once

#include "GameEngine/Render/Text/TextMarkup.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace text_markup_fuzz {

inline const char* CheckOnce(const String& text, const TextStyle& style) {
    std::vector<TextMarkupSpan> spans;
    ParseMarkup(text, style, spans);
    uint64_t characters = 0;
    for (const TextMarkupSpan& span : spans) {
        if (span.mElements.empty()) {
            return "a span holds no element";
        }
        if (span.mbImage && span.mElements.size() != 1) {
            return "an image span holds more than one image";
        }
        if (!span.mbImage) {
            characters += span.mElements.size();
        }
        // Widths follow the style (a negative kerning gives negative widths); they must only be
        // had without fault.
        for (size_t i = 0; i < span.mElements.size(); ++i) {
            (void)span.GetWidth(i);
        }
    }
    if (characters > text.size()) {
        return "more characters than the input has bytes";
    }
    std::vector<TextMarkupSpan> again;
    ParseMarkup(text, style, again);
    if (again.size() != spans.size()) {
        return "a second parse gave other spans";
    }
    for (size_t i = 0; i < spans.size(); ++i) {
        // Styles are not compared: a number in the markup may be NaN, which equals nothing.
        if (again[i].mElements.size() != spans[i].mElements.size() || again[i].mbImage != spans[i].mbImage) {
            return "a second parse gave other spans";
        }
    }
    return nullptr;
}

inline const char* TextMarkupFuzzCheck(const uint8_t* data, size_t size) {
    const String text(reinterpret_cast<const char*>(data), size);
    TextStyle shrunk;
    shrunk.mFitScale = 0.5f;
    shrunk.mGlyphScale = 0.5f;
    for (const TextStyle& style : {TextStyle(), shrunk}) {
        if (const char* failure = CheckOnce(text, style)) {
            return failure;
        }
    }
    return nullptr;
}

} // namespace text_markup_fuzz
