/*
 * Turns markup text, or the text of a dialog node, into pages of lines of boxes and answers
 * questions about them. Setters store a value and clear mValid; the page and line queries call
 * EnsureValid, which rebuilds on demand. Build parses the text into spans, flattens these into
 * elements, gathers elements into words and wraps the words into boxes; BreakIntoLines and
 * Paginate then group the boxes. mBoxes owns the boxes while lines hold plain pointers to them, so
 * a page or box obtained from a query is good only until the next rebuild.
 */
#include "GameEngine/Render/Text/TextLayout.h"

#include "Core/Diagnostics/Check.h"
#include "GameEngine/Localization/ProjectLanguage.h"
#include "GameEngine/Render/Text/DialogTextHook.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Text/TextCharacters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Null stands both for an empty handle and for a font that does not load, so callers need a single
// test: boxes then measure 0 and Build makes no pages.
Font* LayoutFont(const Handle<Font>& font) {
    return font.IsEmpty() || !font.EnsureLoaded() ? nullptr : font.GetObject();
}

// Letters of scripts that separate their words with spaces: no break between two of them.
bool IsSpaceSeparatedLetter(uint32_t c) {
    // Digits and punctuation below 0x250 count as letters too, so "3.5" or "and/or" stays in one
    // piece. The typographic apostrophe 0x2019 lies outside the ranges and is listed by itself;
    // without it a word could break at its apostrophe.
    return c < 0x250 || (c >= 0x370 && c <= 0x52F) || (c >= 0x600 && c <= 0x6FF) ||
           (c >= 0x750 && c <= 0x77F) || (c >= 0x8A0 && c <= 0x8FF) || (c >= 0x1E00 && c <= 0x1FFF) ||
           c == 0x2019 || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
           (c >= 0x10E60 && c <= 0x10E7F) || (c >= 0x1EE00 && c <= 0x1EEFF);
}

// The no-break space 0xA0 is not in this set. It falls into the first range of
// IsSpaceSeparatedLetter instead, so it ties the Latin words on both sides of it together.
bool IsBreakSpace(uint32_t c) {
    return c == 9 || c == 10 || c == 13 || c == 32;
}

// One element of the text with the span (and so the style) it came from.
struct LayoutElement {
    // Points into Build's local vector of spans, which must not grow or move while elements exist.
    // Build finishes parsing before it makes the first element.
    const TextMarkupSpan* mpSpan = nullptr;
    size_t mIndex = 0;
    float mWidth = 0.0f;

    const TextMarkupElement& Element() const { return mpSpan->mElements[mIndex]; }
    bool IsImage() const { return mpSpan->mbImage; }
    bool IsWhitespace() const { return Element().IsWhitespace(IsImage()); }
    bool IsNewline() const { return Element().IsNewline(IsImage()); }
};

// A piece of text that wrapping treats as one unit, or a newline. The pointers refer to Build's
// flat element vector, which is complete, and already reversed for right-to-left text, before the
// first word is read.
struct LayoutWord {
    std::vector<const LayoutElement*> mElements;
    float mWidth = 0.0f;
    // The newline that ended the word is not put into mElements and adds no width; mpLast is the
    // way to its style.
    bool mbNewline = false;
    bool mbWhitespaceOnly = false;
    // The last element read for this word, even if it was leading whitespace that the reader
    // passed over and left out of mElements.
    const LayoutElement* mpLast = nullptr;
};

} // namespace

// --- Boxes ---

float IInlineBox::LineHeight() const {
    Font* font = LayoutFont(mStyle.mhFont);
    return font != nullptr ? font->GetLineHeight(mStyle.mGlyphScale) : 0.0f;
}

float IInlineBox::Baseline() const {
    Font* font = LayoutFont(mStyle.mhFont);
    return font != nullptr ? font->GetBaseline(mStyle.mGlyphScale) : 0.0f;
}

float IInlineBox::GetDescent() const {
    return LineHeight() - Baseline();
}

// c is the reference descent that BreakIntoLines picks for the line. What this box's descent has
// beyond c hangs below that reference and is taken off the height: height 32, descent 8 and c 5
// give 32 - 3 = 29. A box with a descent of c or less keeps its full height.
float IInlineBox::GetTop(float c) const {
    return GetHeight() - std::max(0.0f, GetDescent() - c);
}

// Complements GetTop with zero or a negative value. For the box of height 32 with descent 8 and c
// 5 it is 5 - 8 = -3, so top minus bottom gives the full 32 again.
float IInlineBox::GetBottom(float c) const {
    const float d = GetDescent();
    return d > c ? c - d : 0.0f;
}

// Kerning is a factor on the advance, not a distance added to it, so 1 leaves the font's own
// spacing. An advance of 20 at a size scale of 0.5 with kerning 1.1 gives 11.
float TextInlineBox::CodeWidth(const TextStyle& style, Font* font, uint32_t code) {
    if (font == nullptr) {
        return 0.0f;
    }
    const Font::GlyphInfo& glyph = font->FindGlyph(code, 1.0f);
    return glyph.GetSizeScale(style.mGlyphScale) * glyph.mXAdvance * style.mKerning;
}

TextInlineBox::TextInlineBox(const TextStyle& style, std::vector<uint32_t> codes)
    : IInlineBox(style), mCodes(std::move(codes)) {
    Font* font = LayoutFont(mStyle.mhFont);
    // Reads the member, because the parameter codes has already been moved from when the body
    // runs.
    for (uint32_t code : mCodes) {
        mWidth += CodeWidth(mStyle, font, code);
    }
    // The height is the font's line height rather than that of the tallest glyph, so boxes of one
    // style are equally tall whatever letters they hold.
    mHeight = LineHeight();
}

// Returns the removed width because a line keeps its own sum of box widths, from which
// BreakIntoLines subtracts it. It must run before the line's elements are counted, and before
// Reverse, after which the back of mCodes is the other end of the run.
float TextInlineBox::TrimTrailingWhitespace() {
    Font* font = LayoutFont(mStyle.mhFont);
    float removed = 0.0f;
    while (!mCodes.empty() && (mCodes.back() == 32 || mCodes.back() == 9)) {
        removed += CodeWidth(mStyle, font, mCodes.back());
        mCodes.pop_back();
    }
    mWidth -= removed;
    return removed;
}

void TextInlineBox::AppendString(String& out) const {
    for (uint32_t code : mCodes) {
        TextAppendUtf8(out, code);
    }
}

void TextInlineBox::Reverse() {
    std::reverse(mCodes.begin(), mCodes.end());
}

ImageInlineBox::ImageInlineBox(const TextStyle& style, const Handle<K4Texture>& texture, float value)
    : IInlineBox(style), mhTexture(texture) {
    // An empty handle, or one that yields no object, leaves the size as the base class set it. The
    // offset below is still worked out.
    const K4Texture* image = texture.IsEmpty() ? nullptr : texture.GetObject();
    if (image != nullptr) {
        mWidth = static_cast<float>(image->mWidth) * style.mImageScale;
        mHeight = static_cast<float>(image->mHeight) * style.mImageScale;
    }
    // The element's value scales with the image while the baseline offset is added as it is: value
    // 4 at scale 0.5 with offset 3 gives 5.
    mVerticalOffset = value * style.mImageScale + style.mImageBaselineOffset;
}

void ImageInlineBox::AppendString(String& out) const {
    // A single escape character holds the image's place in the text, so the strings from
    // GetLineStrings show where an image stood.
    out += '\x1B';
}

LineBreakInlineBox::LineBreakInlineBox(const TextStyle& style) : IInlineBox(style) {}

void LineBreakInlineBox::AppendString(String& out) const {
    out += '\n';
}

// --- Building ---

// The run being gathered into a text box and the boxes made so far.
struct TextLayout::Builder {
    std::vector<std::unique_ptr<IInlineBox>>& mBoxes;
    std::vector<uint32_t> mRun;
    // Points at a style inside Build's spans and is null until an element sets it. An equal style
    // from a later span does not replace it, so a run can go on across the border between two
    // spans.
    const TextStyle* mpStyle = nullptr;

    // The box takes whatever style mpStyle names at the moment of the call. A run that is not
    // empty implies a style, because AddCharacter sets it before it adds the code. The clear
    // brings the moved-from vector back to a known empty state.
    void FlushRun() {
        if (!mRun.empty()) {
            mBoxes.push_back(std::make_unique<TextInlineBox>(*mpStyle, std::move(mRun)));
            mRun.clear();
        }
    }
    void SetStyle(const TextStyle& style) {
        if (mpStyle == nullptr || mpStyle->DiffersFrom(style)) {
            mpStyle = &style;
        }
    }
    // Neighbouring characters of equal style share one box. A different style first closes the run
    // under the old style, then becomes current for the new character.
    void AddCharacter(uint32_t code, const TextStyle& style) {
        if (mpStyle == nullptr || mpStyle->DiffersFrom(style)) {
            FlushRun();
            mpStyle = &style;
        }
        mRun.push_back(code);
    }
    void AddLineBreak() {
        FlushRun();
        // There may be no style yet: where leading whitespace is kept, text that starts with
        // spaces can wrap at its first word before anything has been emitted.
        static const TextStyle kNoStyle;
        mBoxes.push_back(std::make_unique<LineBreakInlineBox>(mpStyle != nullptr ? *mpStyle : kNoStyle));
    }
    void AddImage(const Handle<K4Texture>& texture, float value, const TextStyle& style) {
        FlushRun();
        SetStyle(style);
        mBoxes.push_back(std::make_unique<ImageInlineBox>(style, texture, value));
    }
    void Emit(const LayoutElement& element) {
        const TextMarkupElement& e = element.Element();
        if (element.IsImage()) {
            AddImage(e.mhImage, e.mValue, element.mpSpan->mStyle);
        } else {
            AddCharacter(e.mCode, element.mpSpan->mStyle);
        }
    }
};

namespace {

// Reads words from the flat elements.
struct LayoutWordReader {
    const std::vector<LayoutElement>& mElements;
    size_t mNext = 0;

    // Reads from mNext and moves past what it has read. lineWidth serves only to tell whether the
    // line is still empty, as leading whitespace is passed over just then. A true result does not
    // promise elements: if trimming reaches the end of the text, the word is empty and marked
    // mbWhitespaceOnly, and the next call returns false.
    bool NextWord(float lineWidth, bool trimLeading, LayoutWord& word) {
        word = LayoutWord();
        if (mNext >= mElements.size()) {
            return false;
        }
        bool examined = false;
        bool nonWhitespace = false;
        while (mNext < mElements.size()) {
            const LayoutElement& element = mElements[mNext++];
            examined = true;
            word.mpLast = &element;
            const bool whitespace = element.IsWhitespace();
            if (whitespace && trimLeading && !(lineWidth > 0.0f)) {
                continue;
            }
            // The newline closes the word without joining it. Counting it as nonwhitespace keeps
            // mbWhitespaceOnly false, so a newline is not mistaken for a gap between words.
            if (element.IsNewline()) {
                word.mbNewline = true;
                nonWhitespace = true;
                break;
            }
            nonWhitespace = nonWhitespace || !whitespace;
            word.mElements.push_back(&element);
            word.mWidth += element.mWidth;
            const LayoutElement* next = mNext < mElements.size() ? &mElements[mNext] : nullptr;
            // Images are passed on as null, which IsLineBreakAllowed answers with true. An image
            // is therefore a word of its own and can wrap apart from the text on either side.
            const TextMarkupElement* current = element.IsImage() ? nullptr : &element.Element();
            const TextMarkupElement* following =
                next == nullptr || next->IsImage() ? nullptr : &next->Element();
            if (TextLayout::IsLineBreakAllowed(current, following)) {
                break;
            }
        }
        word.mbWhitespaceOnly = examined && !nonWhitespace;
        return true;
    }
};

// The leading whitespace elements of word: how many and how wide.
size_t LeadingWhitespace(const LayoutWord& word, float& width) {
    size_t count = 0;
    width = 0.0f;
    while (count < word.mElements.size() && word.mElements[count]->IsWhitespace()) {
        width += word.mElements[count]->mWidth;
        ++count;
    }
    return count;
}

} // namespace

// Null stands for an image or the end of the text. The order of the tests matters: whitespace
// comes first, so a break beside a space is allowed even if the next character may not begin a
// line. Between "a" and "b" there is no break; between two ideographs there is one, unless the
// second may not begin a line or the first may not end one.
bool TextLayout::IsLineBreakAllowed(const TextMarkupElement* current, const TextMarkupElement* next) {
    if (current == nullptr || next == nullptr) {
        return true;
    }
    const uint32_t a = current->mCode;
    const uint32_t b = next->mCode;
    if (IsBreakSpace(a) || IsBreakSpace(b)) {
        return true;
    }
    if (IsSpaceSeparatedLetter(a) && IsSpaceSeparatedLetter(b)) {
        return false;
    }
    if (TextMayNotBeginLine(b)) {
        return false;
    }
    return !TextMayNotEndLine(a);
}

TextLayout::TextLayout() = default;
TextLayout::~TextLayout() = default;

namespace {
// Invalidates only on a real change, so applying the same settings again and again costs no
// rebuild. SetShrinkToFitMinScale does not use it, as a value that is not a number is unequal even
// to itself.
template <class T>
void StoreSetting(T& field, const T& value, bool& valid) {
    if (!(field == value)) {
        field = value;
        valid = false;
    }
}
bool SameLayoutColor(const Color& a, const Color& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
} // namespace

void TextLayout::SetLeading(float value) {
    StoreSetting(mLeading, value, mValid);
}
void TextLayout::SetWrapWidth(float value) {
    StoreSetting(mWrapWidth, value, mValid);
}
void TextLayout::SetMaxLinesPerPage(int32_t value) {
    StoreSetting(mMaxLinesPerPage, value, mValid);
}
void TextLayout::Validate() const {
    // Setters leave the old pages in place and only clear mValid, so a stale layout is passed over
    // here instead of being checked against newer settings.
    if (!mValid) {
        return;
    }
    // Two pages of 5 and 3 elements have the starts 0, 5 and 8. A layout without pages has no
    // starts at all, not even the total.
    ENGINE_VALIDATE_CHECK(mPages.empty() ? mPageStartElements.empty()
                                         : mPageStartElements.size() == mPages.size() + 1,
                          "a layout has a start per page and the total");
    // Lines take the boxes in order, each a run of them (reversed in a right-to-left layout), so
    // one cursor over the layout's boxes finds every line's: linear in the boxes, and taking
    // nothing from the heap, as the after-frame walk that validates layouts must.
    size_t cursor = 0;
    // The cursor moves forward only. On its way it passes break boxes, which BreakIntoLines leaves
    // out of lines that have other content. A box that is foreign or out of order runs the cursor
    // to the end and fails the check.
    const auto owned = [this, &cursor](const IInlineBox* box) {
        while (cursor < mBoxes.size() && mBoxes[cursor].get() != box) {
            ++cursor;
        }
        return cursor < mBoxes.size();
    };
    int32_t total = 0;
    for (size_t p = 0; p < mPages.size(); ++p) {
        const Page& page = mPages[p];
        ENGINE_VALIDATE_CHECK(mPageStartElements[p] == total, "a page starts where the pages before it end");
        int32_t elements = 0;
        for (const Line& line : page.mLines) {
            elements += line.mElementCount;
            for (size_t b = 0; b < line.mBoxes.size(); ++b) {
                // BreakIntoLines turns the boxes of a right-to-left line around, so they are read
                // from the back here to meet the order of mBoxes.
                const IInlineBox* box = line.mBoxes[mRightToLeft ? line.mBoxes.size() - 1 - b : b];
                ENGINE_VALIDATE_CHECK(owned(box), "a line's boxes are the layout's own, in their order");
            }
        }
        ENGINE_VALIDATE_CHECK(elements == page.mElementCount, "a page counts the elements of its lines");
        total += page.mElementCount;
    }
    ENGINE_VALIDATE_CHECK(mPages.empty() || mPageStartElements.back() == total,
                          "a layout's last start is its element total");
    ENGINE_VALIDATE_CHECK(total == mTotalElements, "a layout's total is the sum of its pages'");
}

// The mode matters to more than placement: Build decides by it whether whitespace at the start and
// end of lines is dropped, so a change calls for new boxes.
void TextLayout::SetAlignMode(int32_t value) {
    StoreSetting(mAlignMode, value, mValid);
}
void TextLayout::SetUniformLineHeight(bool value) {
    StoreSetting(mUniformLineHeight, value, mValid);
}
void TextLayout::SetImageBaselineOffset(float value) {
    StoreSetting(mImageBaselineOffset, value, mValid);
}
void TextLayout::SetKeepWordsWhole(bool value) {
    StoreSetting(mKeepWordsWhole, value, mValid);
}
void TextLayout::SetKerning(float value) {
    StoreSetting(mKerning, value, mValid);
}
void TextLayout::SetSkew(float value) {
    StoreSetting(mSkew, value, mValid);
}
void TextLayout::SetShadowHeight(float value) {
    StoreSetting(mShadowHeight, value, mValid);
}
void TextLayout::SetGlyphScale(float value) {
    StoreSetting(mGlyphScale, value, mValid);
}
void TextLayout::SetImageScale(float value) {
    StoreSetting(mImageScale, value, mValid);
}
void TextLayout::SetRightToLeft(bool value) {
    StoreSetting(mRightToLeft, value, mValid);
}
void TextLayout::SetShrinkToFit(bool value) {
    StoreSetting(mShrinkToFit, value, mValid);
}
void TextLayout::SetShrinkToFitMinScale(float value) {
    // Bitwise, so that a minimum that is not a number is stored once.
    if (std::memcmp(&mShrinkToFitMinScale, &value, sizeof value) != 0) {
        mShrinkToFitMinScale = value;
        mValid = false;
    }
}
void TextLayout::SetLegacyLeading(bool value) {
    StoreSetting(mLegacyLeading, value, mValid);
}

void TextLayout::SetFont(const Handle<Font>& font) {
    if (!(static_cast<const HandleBase&>(mhFont) == static_cast<const HandleBase&>(font))) {
        mhFont = font;
        mValid = false;
    }
}

// Colours travel in the styles of the boxes, so a new colour needs a rebuild although it moves
// nothing.
void TextLayout::SetTextColor(const Color& value) {
    if (!SameLayoutColor(mTextColor, value)) {
        mTextColor = value;
        mValid = false;
    }
}

void TextLayout::SetImageColor(const Color& value) {
    if (!SameLayoutColor(mImageColor, value)) {
        mImageColor = value;
        mValid = false;
    }
}

void TextLayout::SetShadowColor(const Color& value) {
    if (!SameLayoutColor(mShadowColor, value)) {
        mShadowColor = value;
        mValid = false;
    }
}

// The result tells whether the stored text changed, not whether the display did: GetDisplayText
// prefers the dialog's text when there is any.
bool TextLayout::SetText(const String& text) {
    if (mText == text) {
        return false;
    }
    mText = text;
    mValid = false;
    return true;
}

// Only marks the dialog text as stale. The lookup waits for GetDisplayText, so the dialog and the
// node name can be set in either order and cost one lookup.
bool TextLayout::SetDialog(const Handle<Dlg>& dialog) {
    if (static_cast<const HandleBase&>(mhDialog) == static_cast<const HandleBase&>(dialog)) {
        return false;
    }
    mhDialog = dialog;
    mDialogTextDirty = true;
    mValid = false;
    return true;
}

void TextLayout::SetDialogNodeName(const String& name) {
    if (mDialogNodeName != name) {
        mDialogNodeName = name;
        mDialogTextDirty = true;
        mValid = false;
    }
}

// Both old values are saved before the setters overwrite them. The dialog is emptied because its
// text would hide newText. mDialogNodeName stays as it is, so setting the returned dialog and text
// again brings back the earlier source.
TextLayout::Swapped TextLayout::SwapText(const String& newText) {
    Swapped previous{mhDialog, mText};
    SetDialog(Handle<Dlg>());
    SetText(newText);
    return previous;
}

const String& TextLayout::GetDisplayText() {
    if (mDialogTextDirty) {
        // Cleared before the search, so a lookup that finds nothing is not repeated until the
        // dialog or the node name changes. An empty result makes the plain text show instead.
        mDialogTextDirty = false;
        mDialogText = String();
        if (!mhDialog.IsEmpty() && !mDialogNodeName.empty()) {
            String text;
            if (DialogTextHook::FindNodeText(mhDialog, DialogNodeName(mDialogNodeName), text)) {
                mDialogText = text;
            }
        }
    }
    // Build reaches this through its ParseMarkup call before it first reads mRightToLeft, so a
    // layout takes its direction from the language that is current when it is built.
    mRightToLeft = Localization::IsCurrentLanguageRightToLeft();
    return mDialogText.empty() ? mText : mDialogText;
}

void TextLayout::Build(float fitScale) {
    // Everything is reset before the early returns, so a missing font or empty text leaves a
    // consistent empty layout: no pages, no starts, total 0.
    mPages.clear();
    mPageStartElements.clear();
    mTotalElements = 0;
    mBoxes.clear();
    Font* font = LayoutFont(mhFont);
    if (font == nullptr) {
        return;
    }
    TextStyle initial;
    initial.mhFont = mhFont;
    initial.mTextColor = mTextColor;
    if (RenderConfig::HasLightingVersion()) {
        // The conversion writes into the style and leaves mTextColor as it was set, so building
        // again does not convert the colour twice.
        mTextColor.ToLinear(initial.mTextColor);
    }
    initial.mImageColor = mImageColor;
    initial.mShadowColor = mShadowColor;
    initial.mKerning = mKerning;
    initial.mLeading = mLeading;
    initial.mSkew = mSkew;
    initial.mShadowHeight = mShadowHeight;
    // Fitting scales glyphs and images but not the wrap width, which is how it gains room: glyphs
    // 10 wide shrink to 8 at a fit scale of 0.8 while the line stays as wide. Kerning needs no
    // scaling because it is itself a factor.
    initial.mGlyphScale = mGlyphScale * fitScale;
    initial.mImageScale = mImageScale * fitScale;
    initial.mImageBaselineOffset = mImageBaselineOffset;
    initial.mFitScale = fitScale;

    std::vector<TextMarkupSpan> spans;
    ParseMarkup(GetDisplayText(), initial, spans);
    if (spans.empty()) {
        return;
    }
    std::vector<LayoutElement> elements;
    for (const TextMarkupSpan& span : spans) {
        for (size_t i = 0; i < span.mElements.size(); ++i) {
            elements.push_back(LayoutElement{&span, i, span.GetWidth(i)});
        }
    }
    // Right to left: each explicit line is laid out from its end, the lines themselves stay in
    // the order they were written.
    if (mRightToLeft) {
        // "AB", newline, "CD" becomes "BA", newline, "DC": the newlines keep their places.
        // Wrapping then gives the end of an explicit line to its first laid-out line, and
        // BreakIntoLines turns the characters of each finished line back.
        auto begin = elements.begin();
        while (begin != elements.end()) {
            auto end =
                std::find_if(begin, elements.end(), [](const LayoutElement& e) { return e.IsNewline(); });
            std::reverse(begin, end);
            begin = end == elements.end() ? end : end + 1;
        }
    }

    const bool trimLeading =
        mAlignMode == eAlignMode_Left || mAlignMode == eAlignMode_Centered || mAlignMode == eAlignMode_Right;
    // Trailing whitespace counts in a line's width, so in these two modes it would push the
    // visible text away from where it belongs.
    const bool stripTrailing = mAlignMode == eAlignMode_Centered || mAlignMode == eAlignMode_Right;
    float wrap = mWrapWidth;
    // Raises the wrap width to the widest word, so that no word needs splitting. Words are
    // measured with a line width of 0, as if each stood at the start of a line.
    if (mKeepWordsWhole && wrap > 0.0f) {
        LayoutWordReader reader{elements, 0};
        LayoutWord word;
        while (reader.NextWord(0.0f, trimLeading, word)) {
            if (word.mWidth >= wrap) {
                // The factor just above 1 is needed because a word fits only if it is narrower
                // than the wrap width. With a wrap width of 100 and a word of 120, wrap becomes
                // slightly more than 120 and the word passes; at exactly 120 it would still be
                // split.
                wrap = std::max(wrap, word.mWidth * 1.0000009537f);
            }
        }
    }

    // Words into boxes.
    const bool wrapOn = mWrapWidth > 0.0f;
    Builder builder{mBoxes, {}, nullptr};
    {
        LayoutWordReader reader{elements, 0};
        LayoutWord word;
        // Whitespace whose fate is still open. It is emitted once something follows it on the same
        // line or a newline comes, and dropped when the line wraps. Its width is already part of
        // lineWidth.
        std::vector<const LayoutElement*> pending;
        float lineWidth = 0.0f;
        const auto emitPending = [&] {
            for (const LayoutElement* element : pending) {
                builder.Emit(*element);
            }
            pending.clear();
        };
        while (reader.NextWord(lineWidth, trimLeading, word)) {
            if (word.mbNewline) {
                emitPending();
                // The run is closed before the style moves on, since FlushRun gives a box the
                // style that is current when it is called.
                builder.FlushRun();
                builder.SetStyle(word.mpLast->mpSpan->mStyle);
                builder.AddLineBreak();
                lineWidth = 0.0f;
                continue;
            }
            const float w = word.mWidth;
            // A word that would fill the line exactly also wraps: 60 + 40 at a wrap width of 100
            // starts a new line.
            if (wrapOn && lineWidth + w >= wrap) {
                pending.clear();
                // A word that fits on a line by itself moves there whole: at a wrap width of 100,
                // a line of 70 and a word of 40 give a break and a new line of 40. The whitespace
                // word held back before it is gone by now, so it does not trail on the old line.
                if (w < wrap) {
                    builder.AddLineBreak();
                    float skipped = 0.0f;
                    const size_t from = trimLeading ? LeadingWhitespace(word, skipped) : 0;
                    for (size_t i = from; i < word.mElements.size(); ++i) {
                        builder.Emit(*word.mElements[i]);
                    }
                    lineWidth = w - skipped;
                    continue;
                }
                // Wider than a line: split it over lines.
                size_t at = 0;
                // Every pass either moves at forward or starts a new line, on which any element
                // narrower than wrap fits, so the loop ends. With a wrap width of 100, a line
                // already at 70 and elements 20 wide, one more fits (90), and the next line takes
                // four (80), since a fifth would reach 100.
                while (at < word.mElements.size()) {
                    float runWidth = 0.0f;
                    size_t end = at;
                    while (end < word.mElements.size() &&
                           lineWidth + runWidth + word.mElements[end]->mWidth < wrap) {
                        runWidth += word.mElements[end]->mWidth;
                        ++end;
                    }
                    // Nothing fits in the rest of this line. An element that is narrower than the
                    // wrap width stays at the same index and is tried again on the next line.
                    if (end == at) {
                        if (word.mElements[at]->mWidth >= wrap) {
                            ++at; // by itself too wide for any line: not shown
                        }
                    } else {
                        // A piece that begins a line loses its leading whitespace, whose width is
                        // then kept out of lineWidth as well.
                        size_t from = at;
                        float skipped = 0.0f;
                        if (trimLeading && !(lineWidth > 0.0f)) {
                            while (from < end && word.mElements[from]->IsWhitespace()) {
                                skipped += word.mElements[from]->mWidth;
                                ++from;
                            }
                        }
                        for (size_t i = from; i < end; ++i) {
                            builder.Emit(*word.mElements[i]);
                        }
                        lineWidth += runWidth - skipped;
                        at = end;
                    }
                    // No break after the last piece: the line stays open and the next word may
                    // continue on it.
                    if (at < word.mElements.size()) {
                        builder.SetStyle(word.mElements[at]->mpSpan->mStyle);
                        builder.AddLineBreak();
                        lineWidth = 0.0f;
                    }
                }
                continue;
            }
            // This word stays on the current line, so the whitespace before it is known to lie
            // inside the line and can be emitted.
            emitPending();
            // Whitespace is not emitted yet, only counted and held back until the next word shows
            // whether the line goes on. At the start of a trimmed line it is discarded at once.
            if (word.mbWhitespaceOnly) {
                if (!(trimLeading && !(lineWidth > 0.0f))) {
                    pending = word.mElements;
                    lineWidth += w;
                }
                continue;
            }
            float skipped = 0.0f;
            const size_t from = trimLeading && !(lineWidth > 0.0f) ? LeadingWhitespace(word, skipped) : 0;
            for (size_t i = from; i < word.mElements.size(); ++i) {
                builder.Emit(*word.mElements[i]);
            }
            lineWidth += w - skipped;
        }
        // Closes the last run. Whitespace still pending when the words run out is not emitted, so
        // it has no box and no share in the element count.
        builder.FlushRun();
    }

    std::vector<Line> lines = BreakIntoLines(*font, stripTrailing);
    Paginate(lines);
}

std::vector<TextLayout::Line> TextLayout::BreakIntoLines(Font& font, bool stripTrailing) {
    std::vector<Line> lines;
    // Taken from the layout's own font and glyph scale, so fonts or sizes chosen in the markup do
    // not affect the height of uniform lines.
    const float layoutLineHeight = font.GetLineHeight(mGlyphScale);
    for (size_t next = 0; next < mBoxes.size();) {
        Line line;
        while (next < mBoxes.size()) {
            IInlineBox* box = mBoxes[next++].get();
            if (box->IsLineBreak()) {
                // A break enters a line only when the line has nothing else, so a blank line still
                // has a box to measure. Otherwise it just ends the line and is not counted among
                // its elements. A break at the very end of the text therefore adds no empty line
                // after it.
                if (line.mBoxes.empty()) {
                    line.mBoxes.push_back(box);
                }
                break;
            }
            line.mBoxes.push_back(box);
            line.mWidth += box->GetWidth();
        }
        // Comes before the counting and the reversal below, so that trimmed characters are left
        // out of mElementCount and the back of the last box is still the end of the line.
        if (stripTrailing && !line.mBoxes.empty()) {
            line.mWidth -= line.mBoxes.back()->TrimTrailingWhitespace();
        }
        const IInlineBox* reference = nullptr;
        // Picks the box with the smallest descent, compared in whole units, and the first one wins
        // a tie: descents of 5.9 and 5.2 both count as 5, so the box with 5.9 is kept if it comes
        // first. Negative descents are passed over, and the cap at 1.0e18 keeps the cast within
        // range.
        int64_t smallest = std::numeric_limits<int64_t>::max();
        for (const IInlineBox* box : line.mBoxes) {
            const float d = box->GetDescent();
            if (d >= 0.0f) {
                const auto truncated = static_cast<int64_t>(std::min(d, 1.0e18f));
                if (truncated < smallest) {
                    smallest = truncated;
                    reference = box;
                }
            }
        }
        const float c = reference != nullptr ? reference->GetDescent() : 0.0f;
        float top = 0.0f;
        float bottom = 0.0f;
        if (mUniformLineHeight) {
            top = layoutLineHeight;
        } else {
            // Finds how far the boxes reach above and below the shared reference. A box of height
            // 20 and descent 5 next to one of height 32 and descent 8 gives c 5, top max(20, 29) =
            // 29 and bottom -3, so the line is 32 high before leading and its mDescent is 3.
            for (const IInlineBox* box : line.mBoxes) {
                top = std::max(top, box->GetTop(c));
                bottom = std::min(bottom, box->GetBottom(c));
            }
        }
        line.mHeight = (top - bottom) * (mLegacyLeading ? 1.0f : mLeading);
        line.mDescent = -bottom;
        line.mBaselineReference = c;
        for (IInlineBox* box : line.mBoxes) {
            line.mElementCount += box->GetElementCount();
        }
        // Undoes, within the line, the reversal made in Build. "ABC DEF" was wrapped as "FED CBA";
        // if each word gets a line, the first now reads "DEF" and the second "ABC". Both the order
        // of the boxes and the codes inside them have to turn.
        if (mRightToLeft) {
            std::reverse(line.mBoxes.begin(), line.mBoxes.end());
            for (IInlineBox* box : line.mBoxes) {
                box->Reverse();
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

void TextLayout::Paginate(std::vector<Line>& lines) {
    for (size_t next = 0; next < lines.size();) {
        Page page;
        float offset = 0.0f;
        int32_t taken = 0;
        // A limit of 0 or less puts all lines on one page. A positive limit still lets each page
        // take at least one line, so the outer loop moves on: 7 lines with a limit of 3 make pages
        // of 3, 3 and 1.
        while (next < lines.size() && !(mMaxLinesPerPage > 0 && taken >= mMaxLinesPerPage)) {
            // The line is moved out of the caller's vector further down, so its height and element
            // count are read before that.
            Line& line = lines[next++];
            const float h = line.mHeight;
            page.mHeight = mLegacyLeading ? std::max(page.mHeight, offset + h) : page.mHeight + h * mLeading;
            offset += h * mLeading;
            page.mElementCount += line.mElementCount;
            page.mLines.push_back(std::move(line));
            ++taken;
        }
        mTotalElements += page.mElementCount;
        mPages.push_back(std::move(page));
    }
    if (!mPages.empty()) {
        // One entry more than there are pages: the last is the total, so the end of page p can be
        // read at p + 1 without a special case for the last page.
        mPageStartElements.push_back(0);
        int32_t sum = 0;
        for (const Page& page : mPages) {
            sum += page.mElementCount;
            mPageStartElements.push_back(sum);
        }
    }
}

void TextLayout::EnsureValid() {
    if (mValid) {
        return;
    }
    Build(1.0f);
    // A minimum that is not a number counts as 1 (no shrinking); none below the smallest scale.
    const float minimum =
        std::isnan(mShrinkToFitMinScale) ? 1.0f : std::max(mShrinkToFitMinScale, kSmallestFitScale);
    float scale = 1.0f;
    // Each step lays out the whole text again, 0.05 smaller, until it fits on one page. The scale
    // is tested before the step, so the last one may end up to a step below the minimum: with 0.93
    // the builds run at 1, 0.95 and 0.9. Without a line limit there is at most one page, and
    // nothing shrinks.
    while (mShrinkToFit && mPages.size() > 1 && scale > minimum) {
        scale += -0.05f;
        Build(scale);
    }
    // Set only after the last build. A layout that came out empty counts as valid too, so it is
    // not built again until a setter changes something.
    mValid = true;
}

int32_t TextLayout::GetNumPages() {
    EnsureValid();
    return static_cast<int32_t>(mPages.size());
}

int32_t TextLayout::GetNumLines() {
    EnsureValid();
    size_t lines = 0;
    for (const Page& page : mPages) {
        lines += page.mLines.size();
    }
    return static_cast<int32_t>(lines);
}

const TextLayout::Page* TextLayout::GetPage(int32_t index) {
    EnsureValid();
    // The pointer leads into mPages and must not be kept across a setter that changes a value, as
    // the next query then rebuilds the pages. An index out of range gives null.
    return index >= 0 && static_cast<size_t>(index) < mPages.size() ? &mPages[static_cast<size_t>(index)]
                                                                    : nullptr;
}

int32_t TextLayout::GetTotalElements() {
    EnsureValid();
    return mTotalElements;
}

const std::vector<int32_t>& TextLayout::GetPageStartElements() {
    EnsureValid();
    return mPageStartElements;
}

int32_t TextLayout::GetPageForProgress(float progress) {
    EnsureValid();
    if (mPages.empty() || mTotalElements <= 0) {
        return 0;
    }
    const float r = 1.0f / static_cast<float>(mTotalElements);
    const auto count = static_cast<int32_t>(mPageStartElements.size());
    int32_t i = 0;
    // Finds the first start that lies beyond progress; the page is the one before it. With the
    // starts 0, 5 and 8, progress 0.7 passes 0 and 0.625 and stops at 1, so i is 2 and the page is
    // 1. Progress 0.5 stops at i = 1, which is page 0.
    while (i < count && !(progress < static_cast<float>(mPageStartElements[static_cast<size_t>(i)]) * r)) {
        ++i;
    }
    const int32_t page = i >= 2 ? i - 1 : 0;
    // The starts include the total, so count - 2 is the last page. Progress of 1 or more, or one
    // that is not a number, passes every start and is held to that page.
    return std::min(page, count - 2);
}

float TextLayout::GetPageStartFraction(int32_t page) {
    EnsureValid();
    if (page < 0) {
        return 0.0f;
    }
    // Pages past the end, and those of a layout without elements, start at 1, the end of the
    // progress range. With the starts 0, 5 and 8, page 1 starts at 0.625.
    if (static_cast<size_t>(page) >= mPages.size() || mTotalElements <= 0) {
        return 1.0f;
    }
    return static_cast<float>(mPageStartElements[static_cast<size_t>(page)]) /
           static_cast<float>(mTotalElements);
}

// Gives the elements of a page to show as a half-open range from first to end, counted over the
// whole layout and not from the page's start. A page that does not exist gives the empty range 0
// to 0.
void TextLayout::GetVisibleRange(int32_t page, float progress, float speed, int32_t& first, int32_t& end) {
    EnsureValid();
    first = 0;
    end = 0;
    if (page < 0 || static_cast<size_t>(page) >= mPages.size()) {
        return;
    }
    const int32_t count = mPages[static_cast<size_t>(page)].mElementCount;
    first = mPageStartElements[static_cast<size_t>(page)];
    const float r = mTotalElements > 0 ? 1.0f / static_cast<float>(mTotalElements) : 0.0f;
    const float a = static_cast<float>(first) * r;
    const float b = static_cast<float>(mPageStartElements[static_cast<size_t>(page) + 1]) * r;
    if (progress >= 1.0f || mRightToLeft || !(b != a)) {
        // All of it; also for a page of no elements, whose fractions are equal.
        end = first + count;
        return;
    }
    // Progress within the page's own share, times speed, times its elements. For a first page of 5
    // out of 8 elements, progress 0.25 is 0.4 of the share and shows 2 at speed 1; at speed 5 it
    // reaches 10 and is clamped to 5. An element reached only in part is not shown, since the cast
    // truncates.
    const double shown = static_cast<double>((progress - a) / (b - a)) * speed * count;
    // Not a number shows nothing; the clamp keeps the cast in range.
    const double clamped = shown == shown ? std::clamp(shown, 0.0, static_cast<double>(count)) : 0.0;
    end = first + static_cast<int32_t>(clamped);
}

// Appends to out without clearing it, one string per line through all pages. A blank line yields
// the newline of its break box, whereas a line with content carries none.
void TextLayout::GetLineStrings(std::vector<String>& out) {
    EnsureValid();
    for (const Page& page : mPages) {
        for (const Line& line : page.mLines) {
            String text;
            for (const IInlineBox* box : line.mBoxes) {
                box->AppendString(text);
            }
            out.push_back(std::move(text));
        }
    }
}
