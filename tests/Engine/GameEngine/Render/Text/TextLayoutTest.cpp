// The markup text object's layout: words wrapped into lines at the wrap width (the pending
// space dropped at a wrap, words wider than a line split, a character wider than a line left
// out, keep-words-whole widening the width), explicit line breaks, leading and trailing spaces
// by alignment, the break rule between characters, right-to-left wrapping, lines grouped into
// pages, shrinking to fit, and the page and reveal queries. The font is a bitmap font made in memory: every
// character advances 10 units ('W' 150) on lines 20 high with the baseline at 15.
#include "GameEngine/Render/Text/TextLayout.h"

#include "Core/Diagnostics/Check.h"
#include "Engine/GameEngine/Render/Text/TextTestSupport.h"
#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Localization/LocalizationTypes.h"
#include "GameEngine/Localization/ProjectLanguage.h"
#include "Render/Device/K4Texture.h"
#include "Render/RenderTypeRegistration.h"
#include "Render/Text/Font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// Reaches a layout's page starts and pages, to make states no layout builds.
class TextLayoutTestAccess {
public:
    static std::vector<int32_t>& PageStarts(TextLayout& layout) { return layout.mPageStartElements; }
    static auto& Pages(TextLayout& layout) { return layout.mPages; }
};

namespace text_layout_test {

class TextLayoutTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterRenderTypes();
        Font* font = text_test::CacheTenUnitFont();
        font->mGlyphInfo['W'].mXAdvance = 150.0f;
        for (uint32_t code : {9u, 0x4E00u, 0x4E8Cu, 0x4E09u, 0x300Cu, 0x300Du}) {
            font->mGlyphInfo[code].mWidth = 8.0f;
            font->mGlyphInfo[code].mXAdvance = 10.0f;
        }
        auto* icon = new K4Texture();
        icon->mWidth = 32;
        icon->mHeight = 30;
        HandleObjectCache::SetCachedObject(Symbol("icon.d3dtx"), icon, GetMetaClassDescription<K4Texture>());
        mLayout.SetFont(Handle<Font>("ten.font"));
    }

    std::vector<std::string> Lines(const char* text) {
        mLayout.SetText(String(text));
        std::vector<String> lines;
        mLayout.GetLineStrings(lines);
        std::vector<std::string> out;
        for (const String& line : lines) {
            out.emplace_back(line.c_str());
        }
        return out;
    }

    float FirstLineWidth(const char* text) {
        mLayout.SetText(String(text));
        const TextLayout::Page* page = mLayout.GetPage(0);
        return page != nullptr && !page->mLines.empty() ? page->mLines[0].mWidth : -1.0f;
    }

    TextLayout mLayout;
};

using Strings = std::vector<std::string>;

TEST_F(TextLayoutTest, WrapsWordsAtTheWrapWidth) {
    struct Case {
        const char* mText;
        float mWrapWidth;
        bool mKeepWordsWhole;
        Strings mLines;
    };
    const Case cases[] = {
        // 60 + 10 + 40 reaches 100 with the space pending: the space is dropped at the wrap.
        {"aaaaaa bbbb", 100.0f, false, {"aaaaaa", "bbbb"}},
        {"aaaaa bbb", 100.0f, false, {"aaaaa bbb"}},
        // A word as wide as the width is split, unless keep-words-whole widens the width.
        {"aaaaaaaaaa", 100.0f, false, {"aaaaaaaaa", "a"}},
        {"aaaaaaaaaa", 100.0f, true, {"aaaaaaaaaa"}},
        {"aaaaaaaaaaaaaaaaaaaaaaa", 100.0f, false, {"aaaaaaaaa", "aaaaaaaaa", "aaaaa"}},
        // A character wider than a line, met at the start of a split, is not shown.
        {"W", 100.0f, false, {}},
        {"aWb", 100.0f, false, {"a", "\n", "b"}},
        // No wrapping at width 0.
        {"aaaaaa bbbb cccc dddd", 0.0f, false, {"aaaaaa bbbb cccc dddd"}},
        // Carriage return and line feed both break: the middle line is empty.
        {"a\r\nb", 0.0f, false, {"a", "\n", "b"}},
        {"", 0.0f, false, {}},
    };
    for (const Case& c : cases) {
        mLayout.SetWrapWidth(c.mWrapWidth);
        mLayout.SetKeepWordsWhole(c.mKeepWordsWhole);
        EXPECT_EQ(Lines(c.mText), c.mLines) << c.mText << " at " << c.mWrapWidth;
    }
}

// In a language written right to left the text is wrapped from its end, so its last words fill
// the first line; lines the text breaks itself keep their source order.
TEST_F(TextLayoutTest, RightToLeftWrapsFromTheEnd) {
    LocalizationTypes::RegisterLocalizationTypes();
    auto* preferences = new PropertySet();
    ResourceAddress address;
    address.InitFromNameAndScheme(Symbol("prefs.prop"), eResourceScheme_CVCache);
    GameEngine::SetPreferences(Handle<PropertySet>(
        HandleObjectCache::AddCachedObject(address, preferences, GetMetaClassDescription<PropertySet>())));
    Map<Symbol, Localization::Language> list;
    Localization::Language arabic;
    arabic.mName = "arabic";
    arabic.mDisplayText = "arabic";
    arabic.mIndex = 17;
    arabic.mFlags.mFlags = Localization::Language::eRightToLeft;
    list[Symbol("arabic")] = arabic;
    preferences->SetKeyValue(Localization::kLanguageListKey, list);
    Localization::Initialize();

    struct Case {
        const char* mText;
        float mWrapWidth;
        const char* mLanguage;
        Strings mLines;
    };
    const Case cases[] = {
        {"ab cd ef", 60.0f, "english", {"ab cd", "ef"}},
        {"ab cd ef", 60.0f, "arabic", {"cd ef", "ab"}},
        {"ab cd ef", 0.0f, "arabic", {"ab cd ef"}},
        {"ab\ncd", 0.0f, "arabic", {"ab", "cd"}},
        {"ab cd ef\ngh", 60.0f, "arabic", {"cd ef", "ab", "gh"}},
    };
    mLayout.SetAlignMode(0);
    for (const Case& c : cases) {
        preferences->SetKeyValue(Localization::kCurrentLanguageKey, String(c.mLanguage));
        mLayout.SetWrapWidth(c.mWrapWidth);
        mLayout.Invalidate();
        EXPECT_EQ(Lines(c.mText), c.mLines) << c.mText << " in " << c.mLanguage;
        // Each line's boxes reversed, the lines still take the layout's boxes in order.
        mLayout.Validate();
    }
    Localization::Shutdown();
    GameEngine::SetPreferences(Handle<PropertySet>());
}

TEST_F(TextLayoutTest, AlignmentDecidesLeadingAndTrailingSpaces) {
    // Alignment none keeps a line's leading space; the aligned modes drop it.
    mLayout.SetAlignMode(3);
    EXPECT_EQ(Lines("a\n b"), (Strings{"a", " b"}));
    mLayout.SetAlignMode(0);
    EXPECT_EQ(Lines("a\n b"), (Strings{"a", "b"}));
    // Centred and right-aligned lines leave their trailing spaces out of their width.
    const float widths[4] = {50.0f, 30.0f, 30.0f, 50.0f};
    for (int32_t mode = 0; mode < 4; ++mode) {
        mLayout.SetAlignMode(mode);
        EXPECT_FLOAT_EQ(FirstLineWidth("abc  \ndef"), widths[mode]) << "mode " << mode;
        // A space at the very end of the text is never laid out.
        EXPECT_FLOAT_EQ(FirstLineWidth("abc "), 30.0f) << "mode " << mode;
    }
}

TEST_F(TextLayoutTest, LineBreakRule) {
    struct Case {
        uint32_t mCurrent;
        uint32_t mNext;
        bool mAllowed;
    };
    const Case cases[] = {
        {'a', 'b', false},      {'a', ' ', true},        {' ', 'b', true},        {'a', '\t', true},
        {0x4E00, 0x4E8C, true}, {0x300C, 0x4E00, false}, {0x4E00, 0x300D, false}, {0x4E00, '.', false},
        {'(', 0x4E00, false},   {0x4E00, 0x3002, false}, {0x3002, 0x4E00, true},  {0x0410, 0x0411, false},
        {'a', 0x4E00, true},    {0x2019, 's', false},
    };
    for (const Case& c : cases) {
        TextMarkupElement current;
        current.mCode = c.mCurrent;
        TextMarkupElement next;
        next.mCode = c.mNext;
        EXPECT_EQ(TextLayout::IsLineBreakAllowed(&current, &next), c.mAllowed)
            << c.mCurrent << " " << c.mNext;
    }
    TextMarkupElement letter;
    letter.mCode = 'a';
    EXPECT_TRUE(TextLayout::IsLineBreakAllowed(&letter, nullptr));
    EXPECT_TRUE(TextLayout::IsLineBreakAllowed(nullptr, &letter));
    // Three ideographs wrap between any two; the brackets keep to their neighbours.
    mLayout.SetWrapWidth(25.0f);
    EXPECT_EQ(Lines("\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89"),
              (Strings{"\xE4\xB8\x80\xE4\xBA\x8C", "\xE4\xB8\x89"}));
}

TEST_F(TextLayoutTest, LinesArePagedAndRevealed) {
    mLayout.SetMaxLinesPerPage(2);
    mLayout.SetText(String("ab\ncd\nef\ngh\nij"));
    ASSERT_EQ(mLayout.GetNumPages(), 3);
    EXPECT_EQ(mLayout.GetNumLines(), 5);
    EXPECT_EQ(mLayout.GetPageStartElements(), (std::vector<int32_t>{0, 4, 8, 10}));
    mLayout.Validate();
    if (kEngineValidate) {
        // A page start that does not follow from the pages is caught.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        TextLayoutTestAccess::PageStarts(mLayout)[1] = 3;
        EXPECT_DEATH(mLayout.Validate(), "where the pages before it end");
        TextLayoutTestAccess::PageStarts(mLayout)[1] = 4;
        // Lines that take the layout's boxes out of their order are caught.
        auto& pages = TextLayoutTestAccess::Pages(mLayout);
        std::swap(pages[0].mLines[0].mBoxes[0], pages[1].mLines[0].mBoxes[0]);
        EXPECT_DEATH(mLayout.Validate(), "the layout's own, in their order");
        std::swap(pages[0].mLines[0].mBoxes[0], pages[1].mLines[0].mBoxes[0]);
        mLayout.Validate();
    }
    EXPECT_FLOAT_EQ(mLayout.GetPageStartFraction(1), 0.4f);
    EXPECT_FLOAT_EQ(mLayout.GetPageStartFraction(3), 1.0f);
    EXPECT_FLOAT_EQ(mLayout.GetPageStartFraction(-1), 0.0f);

    const std::pair<float, int32_t> progressPages[] = {{0.0f, 0},  {0.39f, 0}, {0.4f, 1}, {0.79f, 1},
                                                       {0.95f, 2}, {1.0f, 2},  {5.0f, 2}, {-1.0f, 0}};
    for (const auto& [progress, page] : progressPages) {
        EXPECT_EQ(mLayout.GetPageForProgress(progress), page) << progress;
    }
    struct Range {
        int32_t mPage;
        float mProgress;
        float mSpeed;
        int32_t mFirst;
        int32_t mEnd;
    };
    const Range ranges[] = {
        {1, 0.6f, 1.0f, 4, 6},
        {1, 0.6f, 2.0f, 4, 8},
        {1, 0.3f, 1.0f, 4, 4},
        {1, 1.0f, 1.0f, 4, 8},
        {2, 0.95f, 1.0f, 8, 9},
        {3, 1.0f, 1.0f, 0, 0},
        {-1, 1.0f, 1.0f, 0, 0},
        {1, std::numeric_limits<float>::quiet_NaN(), 1.0f, 4, 4},
        {1, 0.6f, std::numeric_limits<float>::infinity(), 4, 8},
    };
    for (const Range& r : ranges) {
        int32_t first = -1;
        int32_t end = -1;
        mLayout.GetVisibleRange(r.mPage, r.mProgress, r.mSpeed, first, end);
        EXPECT_EQ(first, r.mFirst) << r.mPage << " " << r.mProgress << " " << r.mSpeed;
        EXPECT_EQ(end, r.mEnd) << r.mPage << " " << r.mProgress << " " << r.mSpeed;
    }

    // A page of no elements (equal start and end fractions) shows what it has: nothing.
    mLayout.SetMaxLinesPerPage(1);
    mLayout.SetText(String("a\n\nb"));
    ASSERT_EQ(mLayout.GetNumPages(), 3);
    int32_t first = -1;
    int32_t end = -1;
    mLayout.GetVisibleRange(1, 0.3f, 1.0f, first, end);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(end, 1);

    // Without pages: page 0, nothing visible.
    mLayout.SetText(String());
    EXPECT_EQ(mLayout.GetNumPages(), 0);
    EXPECT_EQ(mLayout.GetPageForProgress(0.5f), 0);
    mLayout.GetVisibleRange(0, 0.5f, 1.0f, first, end);
    EXPECT_EQ(end - first, 0);
    // Nor without a font.
    mLayout.SetText(String("ab"));
    mLayout.SetFont(Handle<Font>());
    EXPECT_EQ(mLayout.GetNumPages(), 0);
}

TEST_F(TextLayoutTest, ShrinkToFitStepsDownToTheMinimum) {
    const auto fitScale = [&] {
        const TextLayout::Page* page = mLayout.GetPage(0);
        return page != nullptr ? page->mLines[0].mBoxes[0]->GetStyle().mFitScale : -1.0f;
    };
    mLayout.SetShrinkToFit(true);
    mLayout.SetMaxLinesPerPage(1);
    // Explicit lines never fit one page: ten steps of -0.05 from 1 end at 0.49999988.
    mLayout.SetShrinkToFitMinScale(0.5f);
    mLayout.SetText(String("a\nb\nc"));
    EXPECT_EQ(mLayout.GetNumPages(), 3);
    EXPECT_EQ(fitScale(), 0.49999988f);
    // A minimum that is not a number does not shrink; one of 0 or less stops at 0.05.
    mLayout.SetShrinkToFitMinScale(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(fitScale(), 1.0f);
    mLayout.SetShrinkToFitMinScale(-3.0f);
    EXPECT_GT(fitScale(), 0.0f);
    EXPECT_LE(fitScale(), 0.05f);
    // 40 + 10 + 40 units wrap at 80; at 0.85 of the size they fit on one page.
    mLayout.SetShrinkToFitMinScale(0.5f);
    mLayout.SetWrapWidth(80.0f);
    mLayout.SetText(String("aaaa bbbb"));
    EXPECT_EQ(mLayout.GetNumPages(), 1);
    EXPECT_NEAR(fitScale(), 0.85f, 0.0001f);
}

TEST_F(TextLayoutTest, LineHeightsFromTheBoxes) {
    // Text boxes reach 5 below the baseline; a 30-high image stands on it (c = 5): 35 high.
    mLayout.SetText(String("a<icon.d3dtx>"));
    const TextLayout::Page* page = mLayout.GetPage(0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->mLines.size(), 1u);
    EXPECT_FLOAT_EQ(page->mLines[0].mHeight, 35.0f);
    EXPECT_FLOAT_EQ(page->mLines[0].mWidth, 42.0f);
    EXPECT_FLOAT_EQ(page->mLines[0].mBaselineReference, 5.0f);
    EXPECT_EQ(page->mLines[0].mElementCount, 2);
    mLayout.SetLeading(1.5f);
    EXPECT_FLOAT_EQ(mLayout.GetPage(0)->mLines[0].mHeight, 52.5f);
    mLayout.SetLegacyLeading(true);
    EXPECT_FLOAT_EQ(mLayout.GetPage(0)->mLines[0].mHeight, 35.0f);
    // Uniform lines are one line of the font high, images or not.
    mLayout.SetUniformLineHeight(true);
    EXPECT_FLOAT_EQ(mLayout.GetPage(0)->mLines[0].mHeight, 20.0f);
    std::vector<String> lines;
    mLayout.GetLineStrings(lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(std::string(lines[0].c_str()), "a\x1B");
}

} // namespace text_layout_test
