// TextLayout: the layout engine of the markup text object. It owns the text and every layout
// setting, resolves the text of a dialog node when one is named, parses the markup, breaks the
// elements into words, wraps the words into lines of inline boxes and groups the lines into
// pages. Layout is lazy: a setter that changes a value marks the layout invalid, and every
// query lays it out again first.
//
// Invariant: while valid, mPageStartElements holds one entry per page plus the total (or none
// without pages), each page's element count is the sum of its lines', and every line's boxes
// are owned by mBoxes, the lines taking them in mBoxes' order (each line's reversed in a
// right-to-left layout).
//
// Threads: main thread only (it loads fonts and textures and reads the current language).
#pragma once

#include "Core/Math/Color.h"
#include "Core/String.h"
#include "GameEngine/Dialog/Model/Dlg.h"
#include "GameEngine/Render/Text/TextMarkup.h"
#include "Meta/Handles/Handle.h"
#include "Render/Device/K4Texture.h"
#include "Render/Text/Font.h"

#include <cstdint>
#include <memory>
#include <vector>

// One box of a line: a run of characters in one style, an inline image or a line break.
class IInlineBox {
public:
    explicit IInlineBox(const TextStyle& style) : mStyle(style) {}
    virtual ~IInlineBox() = default;
    IInlineBox(const IInlineBox&) = delete;
    IInlineBox& operator=(const IInlineBox&) = delete;

    // Removes trailing spaces and tabs; returns the width they took.
    virtual float TrimTrailingWhitespace() { return 0.0f; }
    virtual float GetDescent() const;
    virtual float GetWidth() const { return mWidth; }
    virtual float GetHeight() const { return mHeight; }
    // The box's extent above and below the line's baseline reference c.
    virtual float GetTop(float c) const;
    virtual float GetBottom(float c) const;
    virtual int32_t GetElementCount() const = 0;
    virtual void AppendString(String& out) const = 0;
    virtual bool IsLineBreak() const { return false; }
    virtual void Reverse() {}

    const TextStyle& GetStyle() const { return mStyle; }

protected:
    // The line height and baseline of the style's font at its glyph scale; 0 without a font.
    float LineHeight() const;
    float Baseline() const;

    float mWidth = 0.0f;
    float mHeight = 0.0f;
    TextStyle mStyle;
};

class TextInlineBox final : public IInlineBox {
public:
    TextInlineBox(const TextStyle& style, std::vector<uint32_t> codes);
    float TrimTrailingWhitespace() override;
    int32_t GetElementCount() const override { return static_cast<int32_t>(mCodes.size()); }
    void AppendString(String& out) const override;
    void Reverse() override;
    const std::vector<uint32_t>& GetCodes() const { return mCodes; }
    // The advance of code under style, in layout units.
    static float CodeWidth(const TextStyle& style, Font* font, uint32_t code);

private:
    std::vector<uint32_t> mCodes;
};

class ImageInlineBox final : public IInlineBox {
public:
    ImageInlineBox(const TextStyle& style, const Handle<K4Texture>& texture, float value);
    float GetDescent() const override { return -1.0f; }
    float GetTop(float c) const override { return mHeight + c + mVerticalOffset; }
    float GetBottom(float c) const override { return c + mVerticalOffset; }
    int32_t GetElementCount() const override { return 1; }
    void AppendString(String& out) const override;
    const Handle<K4Texture>& GetTexture() const { return mhTexture; }
    float GetVerticalOffset() const { return mVerticalOffset; }

private:
    Handle<K4Texture> mhTexture;
    float mVerticalOffset = 0.0f;
};

class LineBreakInlineBox final : public IInlineBox {
public:
    explicit LineBreakInlineBox(const TextStyle& style);
    float GetWidth() const override { return 0.0f; }
    float GetHeight() const override { return LineHeight(); }
    int32_t GetElementCount() const override { return 0; }
    void AppendString(String& out) const override;
    bool IsLineBreak() const override { return true; }
};

class TextLayout {
public:
    struct Line {
        float mWidth = 0.0f;
        float mHeight = 0.0f;
        // How far the line's lowest box reaches below its bottom edge (0 or more).
        float mDescent = 0.0f;
        // The smallest text box descent; boxes are placed against it.
        float mBaselineReference = 0.0f;
        std::vector<IInlineBox*> mBoxes;
        int32_t mElementCount = 0;
    };
    struct Page {
        float mHeight = 0.0f;
        std::vector<Line> mLines;
        int32_t mElementCount = 0;
    };
    // No more shrinking below this scale, whatever minimum the data asks for.
    static constexpr float kSmallestFitScale = 0.05f;

    TextLayout();
    ~TextLayout();
    // Checks the invariant above while the layout is valid (validating builds only, Check.h).
    void Validate() const;
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    void SetLeading(float value);
    void SetWrapWidth(float value);
    void SetMaxLinesPerPage(int32_t value);
    // How the lines align, which decides the white space trimmed at their ends (the numbers are
    // what SetAlignMode takes).
    enum AlignMode : int32_t {
        eAlignMode_Left = 0,
        eAlignMode_Centered = 1,
        eAlignMode_Right = 2,
        eAlignMode_None = 3,
    };
    // An AlignMode.
    void SetAlignMode(int32_t value);
    void SetUniformLineHeight(bool value);
    void SetImageBaselineOffset(float value);
    void SetKeepWordsWhole(bool value);
    void SetFont(const Handle<Font>& font);
    void SetKerning(float value);
    void SetSkew(float value);
    void SetTextColor(const Color& value);
    void SetImageColor(const Color& value);
    void SetShadowColor(const Color& value);
    void SetShadowHeight(float value);
    void SetGlyphScale(float value);
    void SetImageScale(float value);
    void SetRightToLeft(bool value);
    void SetShrinkToFit(bool value);
    void SetShrinkToFitMinScale(float value);
    // Legacy leading: a line's height leaves the leading out, which only spaces the lines.
    void SetLegacyLeading(bool value);
    // True when the text changed.
    bool SetText(const String& text);
    bool SetDialog(const Handle<Dlg>& dialog);
    void SetDialogNodeName(const String& name);
    // Puts newText in place of the text and no dialog; the caller gives both back with
    // SetDialog and SetText.
    struct Swapped {
        Handle<Dlg> mhDialog;
        String mText;
    };
    Swapped SwapText(const String& newText);

    void Invalidate() { mValid = false; }
    bool IsValid() const { return mValid; }
    void EnsureValid();
    int32_t GetNumPages();
    int32_t GetNumLines();
    // Null for a page outside the pages.
    const Page* GetPage(int32_t index);
    // 0 without pages.
    int32_t GetPageForProgress(float progress);
    float GetPageStartFraction(int32_t page);
    void GetVisibleRange(int32_t page, float progress, float speed, int32_t& first, int32_t& end);
    void GetLineStrings(std::vector<String>& out);
    int32_t GetTotalElements();
    const std::vector<int32_t>& GetPageStartElements();

    const Handle<Font>& GetFont() const { return mhFont; }
    float GetWrapWidth() const { return mWrapWidth; }
    float GetGlyphScale() const { return mGlyphScale; }
    float GetLeading() const { return mLeading; }
    bool GetLegacyLeading() const { return mLegacyLeading; }
    bool IsRightToLeft() const { return mRightToLeft; }
    const String& GetText() const { return mText; }
    const Handle<Dlg>& GetDialog() const { return mhDialog; }

    // Whether a line may break between current and next (null: an image or the end).
    static bool IsLineBreakAllowed(const TextMarkupElement* current, const TextMarkupElement* next);

private:
    friend class TextLayoutTestAccess;
    struct Builder;
    void Build(float fitScale);
    // Build's last phases: the boxes into lines (each measured, and reversed in a right-to-left
    // layout), then the lines into pages with the page starts.
    std::vector<Line> BreakIntoLines(Font& font, bool stripTrailing);
    void Paginate(std::vector<Line>& lines);
    const String& GetDisplayText();

    float mLeading = 1.0f;
    float mWrapWidth = 0.0f;
    int32_t mMaxLinesPerPage = 0;
    int32_t mAlignMode = eAlignMode_None;
    bool mUniformLineHeight = false;
    float mImageBaselineOffset = 0.0f;
    bool mKeepWordsWhole = false;
    Handle<Font> mhFont;
    float mKerning = 1.0f;
    float mSkew = 0.0f;
    Color mTextColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mImageColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mShadowHeight = 0.0f;
    float mGlyphScale = 1.0f;
    float mImageScale = 1.0f;
    String mText;
    bool mValid = false;
    std::vector<Page> mPages;
    std::vector<int32_t> mPageStartElements;
    int32_t mTotalElements = 0;
    Handle<Dlg> mhDialog;
    String mDialogNodeName;
    String mDialogText;
    bool mDialogTextDirty = false;
    bool mRightToLeft = false;
    bool mShrinkToFit = false;
    float mShrinkToFitMinScale = 1.0f;
    bool mLegacyLeading = false;
    // Every box of the last build; lines point into it.
    std::vector<std::unique_ptr<IInlineBox>> mBoxes;
};
