/*
 * Turns text with inline markup into spans, each holding a run of characters or one image with a
 * copy of the style in force at that point. ParseMarkup calls MarkupParser::Next until it returns
 * false, and each call consumes one text run, one image tag between < and >, or one style tag
 * between two ^ signs. Style tags produce no span: they change the parser's current style through
 * StyleAttributeRegistry, which looks the attribute up in a table of functions. A backslash makes
 * the next character plain text, so counting in Next and emitting in AddText must walk the bytes
 * in the same way. TextMarkupSpan then measures its elements with the style it stored.
 */
#include "GameEngine/Render/Text/TextMarkup.h"

#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderThread.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Text/Font.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Compares exactly, with no tolerance, alpha included.
bool SameMarkupColor(const Color& a, const Color& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// One code point without validation: a lead byte 110xxxxx takes one more byte, 1110xxxx two,
// 11110xxx three (their low six bits, whatever they are); any other byte is its own code. A
// sequence cut off by the end yields nothing and ends the reading.
bool MarkupNextCodePoint(const uint8_t*& p, const uint8_t* end, uint32_t& code) {
    // The caller must ensure p < end, since the lead byte is read before any check.
    const uint8_t lead = *p;
    int32_t more = 0;
    uint32_t value = lead;
    if ((lead & 0xE0) == 0xC0) {
        more = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3;
        value = lead & 0x07;
    }
    // The sequence needs more + 1 bytes, lead included. E2 82 at the end has more = 2 and two
    // bytes left, so it is dropped; E2 82 AC passes and gives 0x20AC. Moving p to end makes the
    // callers' loops stop.
    if (end - p <= more) {
        p = end;
        return false;
    }
    ++p;
    for (int32_t i = 0; i < more; ++i) {
        value = (value << 6) | (*p++ & 0x3Fu);
    }
    code = value;
    return true;
}

bool IsMarkupSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Text that is all white space gives an empty string, which ApplyStyleTag relies on to recognise
// an empty name or value.
std::string Trimmed(const char* begin, const char* end) {
    while (begin < end && IsMarkupSpace(*begin)) {
        ++begin;
    }
    while (end > begin && IsMarkupSpace(end[-1])) {
        --end;
    }
    return std::string(begin, end);
}

// Text that does not start with a number gives 0, and anything after the number is ignored, so
// "2x" reads as 2.
float ReadNumber(const std::string& text) {
    return static_cast<float>(std::atof(text.c_str()));
}

// Appends the suffix unless the name already ends in it, matching case. The length test comes
// first because name.size() - length would wrap around for a shorter name.
void WithSuffix(std::string& name, const char* suffix) {
    const size_t length = std::strlen(suffix);
    if (name.size() < length || name.compare(name.size() - length, length, suffix) != 0) {
        name += suffix;
    }
}

struct ColourName {
    const char* mName;
    Color mColor;
};

// Names match exactly, case included. The values are stored before the gamma conversion, which
// ParseMarkupColor applies to them as it does to # colours.
constexpr ColourName kMarkupColours[] = {
    {"black", {0.0f, 0.0f, 0.0f, 1.0f}},        {"white", {1.0f, 1.0f, 1.0f, 1.0f}},
    {"red", {1.0f, 0.0f, 0.0f, 1.0f}},          {"green", {0.0f, 1.0f, 0.0f, 1.0f}},
    {"blue", {0.0f, 0.0f, 1.0f, 1.0f}},         {"cyan", {0.0f, 1.0f, 1.0f, 1.0f}},
    {"magenta", {1.0f, 0.0f, 1.0f, 1.0f}},      {"yellow", {1.0f, 1.0f, 0.0f, 1.0f}},
    {"dark-red", {0.5f, 0.0f, 0.0f, 1.0f}},     {"dark-green", {0.0f, 0.5f, 0.0f, 1.0f}},
    {"dark-blue", {0.0f, 0.0f, 0.5f, 1.0f}},    {"dark-cyan", {0.0f, 0.5f, 0.5f, 1.0f}},
    {"dark-magenta", {0.5f, 0.0f, 0.5f, 1.0f}}, {"dark-yellow", {0.5f, 0.5f, 0.0f, 1.0f}},
    {"gray", {0.5f, 0.5f, 0.5f, 1.0f}},
};

// --- Style attributes: each reads its value into one field, or copies the default's ---

struct StyleAttribute {
    const char* mName;
    void (*mpApply)(const TextStyle& defaults, const std::string& value, TextStyle& style);
    void (*mpReset)(const TextStyle& defaults, TextStyle& style);
};

// A font that cannot be loaded leaves the style's font as it was, so the text stays in the font in
// force before the tag.
void ApplyFont(const TextStyle&, const std::string& value, TextStyle& style) {
    std::string name = value;
    WithSuffix(name, ".font");
    Handle<Font> font(name.c_str());
    if (!font.IsEmpty() && font.EnsureLoaded() && font.GetObject() != nullptr) {
        style.mhFont = font;
    }
}

// The attributes a tag can name. Leading, the image baseline offset and the fit scale have no
// entry, so they keep the default's values through a whole parse.
const StyleAttribute kStyleAttributes[] = {
    {"font", &ApplyFont, [](const TextStyle& d, TextStyle& s) { s.mhFont = d.mhFont; }},
    {"kerning", [](const TextStyle&, const std::string& v, TextStyle& s) { s.mKerning = ReadNumber(v); },
     [](const TextStyle& d, TextStyle& s) { s.mKerning = d.mKerning; }},
    {"skew", [](const TextStyle&, const std::string& v, TextStyle& s) { s.mSkew = ReadNumber(v); },
     [](const TextStyle& d, TextStyle& s) { s.mSkew = d.mSkew; }},
    {"color",
     [](const TextStyle&, const std::string& v, TextStyle& s) {
         s.mTextColor = ParseMarkupColor(String(v.c_str()));
     },
     [](const TextStyle& d, TextStyle& s) { s.mTextColor = d.mTextColor; }},
    {"imageColor",
     [](const TextStyle&, const std::string& v, TextStyle& s) {
         s.mImageColor = ParseMarkupColor(String(v.c_str()));
     },
     [](const TextStyle& d, TextStyle& s) { s.mImageColor = d.mImageColor; }},
    {"shadowColor",
     [](const TextStyle&, const std::string& v, TextStyle& s) {
         s.mShadowColor = ParseMarkupColor(String(v.c_str()));
     },
     [](const TextStyle& d, TextStyle& s) { s.mShadowColor = d.mShadowColor; }},
    {"shadowHeight",
     [](const TextStyle&, const std::string& v, TextStyle& s) { s.mShadowHeight = ReadNumber(v); },
     [](const TextStyle& d, TextStyle& s) { s.mShadowHeight = d.mShadowHeight; }},
    {"glyphScale",
     [](const TextStyle& d, const std::string& v, TextStyle& s) {
         // The number in the tag is multiplied by the fit scale, so explicitly sized text shrinks
         // with the rest: 2 at a fit scale of 0.5 gives 1.
         s.mGlyphScale = ReadNumber(v) * d.mFitScale;
     },
     [](const TextStyle& d, TextStyle& s) { s.mGlyphScale = d.mGlyphScale * d.mFitScale; }},
    {"imageScale",
     [](const TextStyle& d, const std::string& v, TextStyle& s) {
         s.mImageScale = ReadNumber(v) * d.mFitScale;
     },
     [](const TextStyle& d, TextStyle& s) { s.mImageScale = d.mImageScale * d.mFitScale; }},
};

const StyleAttribute* FindAttribute(const std::string& name) {
    for (const StyleAttribute& attribute : kStyleAttributes) {
        if (name == attribute.mName) {
            return &attribute;
        }
    }
    return nullptr;
}

// The whole style back to the default (the font, the colours and every number).
void ResetStyle(const TextStyle& defaults, TextStyle& style) {
    style = defaults;
}

// --- Parsing ---

struct MarkupParser {
    // The next unread byte. Each call of Next that returns true has moved it forward, which is
    // what ends the loop in ParseMarkup.
    const uint8_t* mpPosition;
    const uint8_t* mpEnd;
    // A reference to the caller's style, which must stay in place during the parse; it must not
    // belong to a span in mOut, as adding spans can move them.
    const TextStyle& mDefault;
    TextStyle mCurrent;
    std::vector<TextMarkupSpan>& mOut;

    void AddText(const uint8_t* begin, const uint8_t* end) {
        TextMarkupSpan span;
        span.mStyle = mCurrent;
        const uint8_t* p = begin;
        while (p < end) {
            if (*p == '\\') {
                ++p;
                if (p >= end) {
                    break;
                }
            }
            uint32_t code = 0;
            // A sequence cut off at the end loses only itself; the elements gathered before it
            // still form a span.
            if (!MarkupNextCodePoint(p, end, code)) {
                break;
            }
            TextMarkupElement element;
            element.mCode = code;
            span.mElements.push_back(element);
        }
        if (!span.mElements.empty()) {
            mOut.push_back(std::move(span));
        }
    }

    // Reads "name" or "name:value". For example, "icon:4" loads icon.d3dtx with the value 4, and
    // "icon" alone has the value 0.
    void AddImage(const char* begin, const char* end) {
        const char* colon =
            static_cast<const char*>(std::memchr(begin, ':', static_cast<size_t>(end - begin)));
        std::string name = Trimmed(begin, colon != nullptr ? colon : end);
        const float value =
            colon != nullptr && colon + 1 < end ? ReadNumber(std::string(colon + 1, end)) : 0.0f;
        WithSuffix(name, ".d3dtx");
        Handle<K4Texture> texture(name.c_str());
        // The texture is loaded here because GetWidth later reads its width without loading it. If
        // loading fails, the tag gives no span and parsing goes on after it.
        K4Texture* object = texture.EnsureLoaded() ? texture.GetObject() : nullptr;
        if (object == nullptr) {
            return;
        }
        object->TouchForFrame(RenderThread::GetCurrentFrameContext());
        TextMarkupSpan span;
        span.mStyle = mCurrent;
        span.mbImage = true;
        TextMarkupElement element;
        element.mhImage = texture;
        element.mValue = value;
        span.mElements.push_back(element);
        mOut.push_back(std::move(span));
    }

    // False for a malformed tag: the parse ends.
    bool ApplyStyleTag(const char* begin, const char* end) {
        const char* colon =
            static_cast<const char*>(std::memchr(begin, ':', static_cast<size_t>(end - begin)));
        if (colon == nullptr) {
            if (!Trimmed(begin, end).empty()) {
                return false;
            }
            ResetStyle(mDefault, mCurrent);
            return true;
        }
        const std::string name = Trimmed(begin, colon);
        const std::string value = Trimmed(colon + 1, end);
        if (!value.empty()) {
            // The result is ignored, so an unknown attribute name changes nothing and does not end
            // the parse.
            StyleAttributeRegistry::Apply(String(name.c_str()), mDefault, String(value.c_str()), mCurrent);
        } else if (!name.empty()) {
            StyleAttributeRegistry::Reset(String(name.c_str()), mDefault, mCurrent);
        } else {
            ResetStyle(mDefault, mCurrent);
        }
        return true;
    }

    // Reads and applies the next chunk; false at the end of the text or at a malformed tag.
    bool Next() {
        const uint8_t* start = mpPosition;
        // Counts the characters AddText would emit, so a run that yields none never becomes a
        // span.
        int32_t counted = 0;
        while (mpPosition < mpEnd) {
            const uint8_t b = *mpPosition;
            if (b == '\\') {
                ++mpPosition;
                uint32_t code = 0;
                if (mpPosition < mpEnd && MarkupNextCodePoint(mpPosition, mpEnd, code)) {
                    ++counted;
                }
                continue;
            }
            if (b == '<' || b == '^') {
                // Text before a tag is emitted first, in the style before the tag, and the
                // position stays on the tag for the next call. "Hi ^color:red^you" takes three
                // calls: the span "Hi ", the style change, then "you" in red.
                if (counted > 0) {
                    AddText(start, mpPosition);
                    return true;
                }
                const uint8_t closing = b == '<' ? '>' : '^';
                const uint8_t* open = mpPosition + 1;
                // The search starts after the opening sign because ^ also closes its tag; "^^"
                // therefore has empty contents and resets the style. Backslashes have no effect
                // inside a tag.
                const auto* close = static_cast<const uint8_t*>(
                    std::memchr(open, closing, static_cast<size_t>(mpEnd - open)));
                if (close == nullptr) {
                    // An unclosed tag drops itself and the text after it, while the spans already
                    // added remain.
                    return false;
                }
                // Moves past the tag before it is applied, so a tag with no effect is still
                // consumed and never shows up as text.
                mpPosition = close + 1;
                const auto* begin = reinterpret_cast<const char*>(open);
                const auto* end = reinterpret_cast<const char*>(close);
                if (b == '<') {
                    AddImage(begin, end);
                    return true;
                }
                return ApplyStyleTag(begin, end);
            }
            uint32_t code = 0;
            if (MarkupNextCodePoint(mpPosition, mpEnd, code)) {
                ++counted;
            }
        }
        if (counted > 0) {
            AddText(start, mpEnd);
            return true;
        }
        return false;
    }
};

} // namespace

// Compares exactly, so the smallest change counts as a different style. The fit scale is not
// compared.
bool TextStyle::DiffersFrom(const TextStyle& other) const {
    return !mhFont.Equals(other.mhFont) || !SameMarkupColor(mTextColor, other.mTextColor) ||
           !SameMarkupColor(mImageColor, other.mImageColor) ||
           !SameMarkupColor(mShadowColor, other.mShadowColor) || mKerning != other.mKerning ||
           mLeading != other.mLeading || mSkew != other.mSkew || mShadowHeight != other.mShadowHeight ||
           mGlyphScale != other.mGlyphScale || mImageScale != other.mImageScale ||
           mImageBaselineOffset != other.mImageBaselineOffset;
}

// The width of one element, 0 for an index out of range or a missing font or texture. Kerning is a
// factor on the advance, not an added distance: an advance of 20 at glyph scale 0.5 and kerning
// 1.1 gives 11. Images use only the image scale.
float TextMarkupSpan::GetWidth(size_t index) const {
    if (index >= mElements.size()) {
        return 0.0f;
    }
    const TextMarkupElement& element = mElements[index];
    if (mbImage) {
        const K4Texture* texture = element.mhImage.IsEmpty() ? nullptr : element.mhImage.GetObject();
        return texture != nullptr ? static_cast<float>(texture->mWidth) * mStyle.mImageScale : 0.0f;
    }
    Font* font =
        mStyle.mhFont.IsEmpty() || !mStyle.mhFont.EnsureLoaded() ? nullptr : mStyle.mhFont.GetObject();
    return font != nullptr
               ? mStyle.mGlyphScale * font->FindGlyph(element.mCode, 1.0f).mXAdvance * mStyle.mKerning
               : 0.0f;
}

// Reverses whole elements, so a character of several bytes stays intact. The order of the spans
// themselves is not touched.
void TextMarkupSpan::Reverse() {
    std::reverse(mElements.begin(), mElements.end());
}

void ParseMarkup(const String& text, const TextStyle& initial, std::vector<TextMarkupSpan>& out) {
    const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
    // The initial style is passed twice: by reference as the default that resets return to, and as
    // the copy that tags modify. Spans are appended to out, which is not cleared first.
    MarkupParser parser{begin, begin + text.size(), initial, initial, out};
    while (parser.Next()) {
    }
}

Color ParseMarkupColor(const String& value) {
    if (value.empty()) {
        return Color(1.0f, 1.0f, 1.0f, 1.0f);
    }
    Color colour(1.0f, 1.0f, 1.0f, 1.0f);
    if (value.c_str()[0] == '#') {
        // Components left out stay 0, so "#ff" is pure red. "#ff8000" gives about 1, 0.502 and 0,
        // the scale being 1/255.
        unsigned int components[3] = {0, 0, 0};
        std::sscanf(value.c_str() + 1, "%2x%2x%2x", &components[0], &components[1], &components[2]);
        constexpr float kScale = 0.003921569f;
        colour = Color(static_cast<float>(components[0]) * kScale, static_cast<float>(components[1]) * kScale,
                       static_cast<float>(components[2]) * kScale, 1.0f);
    } else {
        // A name not in the table leaves the colour white.
        for (const ColourName& entry : kMarkupColours) {
            // strcmp stops at the first zero byte, so the length test rejects a value that has
            // more bytes after one.
            if (std::strcmp(value.c_str(), entry.mName) == 0 && std::strlen(entry.mName) == value.size()) {
                colour = entry.mColor;
                break;
            }
        }
    }
    if (RenderConfig::HasLightingVersion()) {
        colour.GammaToLinear();
    }
    return colour;
}

// Returns false, with the style untouched, only for an unknown name. True does not mean the value
// was usable: a font that fails to load also returns true.
bool StyleAttributeRegistry::Apply(const String& name, const TextStyle& defaultStyle, const String& value,
                                   TextStyle& style) {
    const StyleAttribute* attribute = FindAttribute(std::string(name.c_str(), name.size()));
    if (attribute == nullptr) {
        return false;
    }
    attribute->mpApply(defaultStyle, std::string(value.c_str(), value.size()), style);
    return true;
}

bool StyleAttributeRegistry::Reset(const String& name, const TextStyle& defaultStyle, TextStyle& style) {
    const StyleAttribute* attribute = FindAttribute(std::string(name.c_str(), name.size()));
    if (attribute == nullptr) {
        return false;
    }
    // Copies this attribute from the default and leaves the others as earlier tags set them.
    attribute->mpReset(defaultStyle, style);
    return true;
}
