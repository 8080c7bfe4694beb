// TextMarkup: turns a string of the second text object into element spans: runs of characters
// or inline images, each with the full text style in force where it was made. The markup has
// three special characters: '\' escapes the next character, '<name>' or '<name:value>' is an
// inline image (a "d3dtx" texture), '^name:value^' changes one style attribute, '^name:^'
// resets it and '^^' resets the whole style to the default. A tag without its closing
// character, or a style tag without ':', ends the parse; what came before it stays.
//
// Style attributes (case-sensitive names): font, kerning, skew, color, imageColor, shadowColor,
// shadowHeight, glyphScale and imageScale. Colour values are "#rrggbb" or a name of the colour
// table; anything else is white.
//
// Threads: parsing runs on the main thread (it loads fonts and textures); the attribute and
// colour tables are read-only constants.
#pragma once

#include "Core/Math/Color.h"
#include "Core/String.h"
#include "Meta/Handles/Handle.h"

#include <cstdint>
#include <vector>

class Font;
class K4Texture;

// The complete style of one element.
struct TextStyle {
    Handle<Font> mhFont;
    Color mTextColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mImageColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mKerning = 1.0f;
    float mLeading = 1.0f;
    float mSkew = 0.0f;
    // No shadow unless above 0.
    float mShadowHeight = 0.0f;
    // Both already multiplied by mFitScale.
    float mGlyphScale = 1.0f;
    float mImageScale = 1.0f;
    float mImageBaselineOffset = 0.0f;
    // The shrink-to-fit factor of the layout pass; not compared.
    float mFitScale = 1.0f;

    // Whether an element of this style needs a run of its own after one of other.
    bool DiffersFrom(const TextStyle& other) const;
};

// One character, or one inline image with the value of its tag.
struct TextMarkupElement {
    uint32_t mCode = 0;
    Handle<K4Texture> mhImage;
    float mValue = 0.0f;

    bool IsNewline(bool image) const { return !image && (mCode == 10 || mCode == 13); }
    bool IsWhitespace(bool image) const { return !image && (mCode == 32 || mCode == 9); }
};

// A run of elements of one kind in one style.
struct TextMarkupSpan {
    TextStyle mStyle;
    bool mbImage = false;
    std::vector<TextMarkupElement> mElements;

    // The width of element index: a character's advance at size 1 times the glyph scale and
    // the kerning (0 without a loaded font), an image's width in pixels times the image scale.
    float GetWidth(size_t index) const;
    // Reverses the elements in place (right-to-left text).
    void Reverse();
};

// Parses text and appends its spans to out; the current and default styles start as initial.
void ParseMarkup(const String& text, const TextStyle& initial, std::vector<TextMarkupSpan>& out);

// "#rrggbb" (components that cannot be read are 0) or a colour name; white otherwise. Colours
// read from the value are made linear when the renderer works in linear colour; the empty value
// gives white as it is.
Color ParseMarkupColor(const String& value);

namespace StyleAttributeRegistry {
// Applies (or resets to the default) the attribute called name; false, changing nothing, for a
// name that is not an attribute.
bool Apply(const String& name, const TextStyle& defaultStyle, const String& value, TextStyle& style);
bool Reset(const String& name, const TextStyle& defaultStyle, TextStyle& style);
} // namespace StyleAttributeRegistry
