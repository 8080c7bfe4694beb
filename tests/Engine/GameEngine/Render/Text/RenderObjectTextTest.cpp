// The paged text object of an agent: its key callbacks (thresholds, clamps and which keys mark
// the layout dirty), where the shown text comes from, and its measuring, line listing and
// paging over a bitmap font made in memory whose every glyph advances 10 pixels on lines of 20.
#include "GameEngine/Render/Text/RenderObject_Text.h"

#include "Core/Diagnostics/Check.h"
#include "Engine/GameEngine/Scene/ModuleObjectTestSupport.h"
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/LegacyDialog/DialogResource.h"
#include "GameEngine/LegacyDialog/LegacyDialogTypes.h"
#include "GameEngine/Render/Text/DialogTextHook.h"
#include "Meta/Types/TextAlignmentDescriptions.h"
#include "Render/RenderTypeRegistration.h"
#include "Render/Text/Font.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace render_object_text_test {

using module_object_test::ModuleObjectFixture;

constexpr float kAdvance = 10.0f;
constexpr float kLineHeight = 20.0f;

class RenderObjectTextTest : public ModuleObjectFixture {
protected:
    void SetUp() override {
        ModuleObjectFixture::SetUp();
        RegisterRenderTypes();
        LegacyDialogTypes::RegisterLegacyDialogTypes();
        auto* font = new Font();
        font->mbUnicode = true;
        font->mHeight = kLineHeight;
        for (uint32_t code : {0u, 9u, 32u, 0x3002u}) {
            AddGlyph(*font, code);
        }
        for (uint32_t code = '!'; code <= '~'; ++code) {
            AddGlyph(*font, code);
        }
        for (uint32_t code = 0x4E00; code < 0x4E10; ++code) {
            AddGlyph(*font, code);
        }
        // "x" lies on the font's second texture page.
        font->mGlyphInfo['x'].mTexturePage = 1;
        HandleObjectCache::SetCachedObject(Symbol("ten.font"), font, GetMetaClassDescription<Font>());

        Scene* scene = MakeSceneWith("stage.scene", {{"label", kNoModule}});
        mpAgent = Find("label", scene);
        ASSERT_NE(mpAgent, nullptr);
        SetKey(mpAgent, Symbol("Text Font"), Handle<Font>("ten.font"));
        mScene = Ptr<Scene>(scene);
        mpText = std::make_unique<RenderObject_Text>(mScene);
        mpText->SetAgent(Ptr<Agent>(mpAgent));
    }
    void TearDown() override {
        mpText.reset();
        mScene = nullptr;
        DialogTextHook::Install(nullptr);
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        ModuleObjectFixture::TearDown();
    }
    static void AddGlyph(Font& font, uint32_t code) {
        Font::GlyphInfo& glyph = font.mGlyphInfo[code];
        glyph.mWidth = 8.0f;
        glyph.mHeight = 16.0f;
        glyph.mXAdvance = kAdvance;
        glyph.mGlyph.left = 0.25f;
        glyph.mGlyph.right = 0.5f;
        glyph.mGlyph.top = 0.125f;
        glyph.mGlyph.bottom = 0.375f;
    }
    template <typename T>
    void Set(const char* key, const T& value) {
        SetKey(mpAgent, Symbol(key), value);
    }
    std::vector<int32_t> PageStarts() const {
        std::vector<int32_t> starts;
        for (int32_t i = 0; i < mpText->mPageStarts.GetSize(); ++i) {
            starts.push_back(mpText->mPageStarts[i]);
        }
        return starts;
    }
    std::vector<std::string> Lines(const char* text, int32_t& count) {
        DCArray<String> lines;
        count = mpText->GetLines(String(text), &lines);
        std::vector<std::string> out;
        for (int32_t i = 0; i < lines.GetSize(); ++i) {
            out.emplace_back(lines[i].c_str());
        }
        return out;
    }

    Agent* mpAgent = nullptr;
    Ptr<Scene> mScene;
    std::unique_ptr<RenderObject_Text> mpText;
};

TEST_F(RenderObjectTextTest, KeysSetFieldsFlagsAndTheDirtyMark) {
    RenderObject_Text& text = *mpText;
    // Defaults of a set without the keys.
    EXPECT_EQ(text.mWrapWidth, 0.0f);
    EXPECT_EQ(text.miMaxLines, 2);
    EXPECT_EQ(text.mExtrudeX, 20.0f);

    struct Case {
        const char* mKey;
        float mValue;
        uint32_t mBit;
        bool mBitOn;
    };
    const Case thresholds[] = {
        {"Text Width", 0.1f, RenderObject_Text::eFlag_WordWrap, false},
        {"Text Width", 0.11f, RenderObject_Text::eFlag_WordWrap, true},
        {"Text Shadow Height", 0.0999f, RenderObject_Text::eFlag_Shadow, false},
        {"Text Shadow Height", 0.1f, RenderObject_Text::eFlag_Shadow, true},
    };
    for (const Case& c : thresholds) {
        Set(c.mKey, c.mValue);
        EXPECT_EQ((text.mFlags & c.mBit) != 0, c.mBitOn) << c.mKey << " " << c.mValue;
    }
    EXPECT_FLOAT_EQ(text.mWrapWidth, 11.0f);

    Set("Text Extrude X", -5.0f);
    EXPECT_EQ(text.mExtrudeX, 0.0f);

    // Horizontal alignment: one bit of three, none for "None".
    const std::pair<int32_t, uint32_t> alignments[] = {{1, RenderObject_Text::eFlag_Left},
                                                       {3, RenderObject_Text::eFlag_Right},
                                                       {2, RenderObject_Text::eFlag_Centered},
                                                       {0, 0u}};
    for (const auto& [value, bits] : alignments) {
        EnumHTextAlignmentType alignment;
        alignment.mVal = value;
        text.mbLayoutDirty = false;
        Set("Text Alignment Horizontal", alignment);
        EXPECT_EQ(text.mFlags & 0x7u, bits) << value;
        EXPECT_TRUE(text.mbLayoutDirty) << value;
    }

    // The same string keeps the page; another one starts at page 0. Colours never dirty.
    Set("Text String", String("one"));
    text.miCurPage = 1;
    Set("Text String", String("one"));
    EXPECT_EQ(text.miCurPage, 1);
    Set("Text String", String("two"));
    EXPECT_EQ(text.miCurPage, 0);
    text.mbLayoutDirty = false;
    Set("Text Color", Color(1.0f, 0.0f, 0.0f, 1.0f));
    Set("Text Scale", 2.0f);
    EXPECT_FALSE(text.mbLayoutDirty);
    EXPECT_EQ(text.mColor.g, 0.0f);
    EXPECT_EQ(text.mScale, 2.0f);
}

// Dialog text wins over "Text String" (its bracketed and braced notes left out); clearing the
// text name shows the string again.
TEST_F(RenderObjectTextTest, DialogTextIsShownInsteadOfTheString) {
    HandleObjectCache::SetCachedObject(Symbol("lines.dlog"), new DialogResource(),
                                       GetMetaClassDescription<DialogResource>());
    DialogTextHook::Install([](const HandleBase&, const DialogNodeName& name, String& text) {
        if (name.GetText() == nullptr || *name.GetText() != String("greeting")) {
            return false;
        }
        text = String("[calm] Hello {wave} there");
        return true;
    });
    Set("Text String", String("plain"));
    EXPECT_EQ(std::string(mpText->GetDisplayText().c_str()), "plain");
    Set("Text Dialog File", Handle<DialogResource>("lines.dlog"));
    Set("Text Dialog Text Resource", String("greeting"));
    EXPECT_EQ(std::string(mpText->GetDisplayText().c_str()), "Hello there");
    Set("Text Dialog Text Resource", String("missing"));
    EXPECT_EQ(std::string(mpText->GetDisplayText().c_str()), "plain");
}

TEST_F(RenderObjectTextTest, PagesLinesAndHeightsOfWrappedText) {
    struct Case {
        const char* mText;
        float mWidthKey; // "Text Width"; 0 leaves wrapping off
        int32_t mMaxLines;
        std::vector<int32_t> mPageStarts;
        std::vector<std::string> mLines;
        float mHeight; // MeasureHeight, signed
    };
    const Case cases[] = {
        // The space after a wrapped line belongs to no line.
        {"ab cd", 0.3f, 2, {0, 5}, {"ab", "cd"}, 0.0f},
        // Five wrapped lines, two to a page: pages start at lines 1, 3 and 5.
        {"aa bb cc dd ee", 0.3f, 2, {0, 6, 12, 14}, {"aa", "bb"}, 0.0f},
        {"aa bb cc dd ee", 0.3f, 0, {0, 14}, {"aa", "bb", "cc", "dd", "ee"}, 4 * kLineHeight - kLineHeight},
        // Without wrapping line feeds still end lines, but the text is one page.
        {"a\nb\nc", 0.0f, 2, {0, 5}, {"a", "b", "c"}, 0.0f},
        {"single", 0.0f, 2, {0, 6}, {"single"}, -kLineHeight},
        {"", 0.3f, 2, {0, 0}, {""}, -kLineHeight},
        // CJK text breaks between any two characters, but not before the full stop.
        {"\xE4\xB8\x80\xE4\xB8\x81\xE3\x80\x82\xE4\xB8\x82",
         0.25f,
         0,
         {0, 4},
         {"\xE4\xB8\x80", "\xE4\xB8\x81\xE3\x80\x82", "\xE4\xB8\x82"},
         kLineHeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mText);
        Set("Text Width", c.mWidthKey);
        Set("Text Max Lines To Display", c.mMaxLines);
        EnumHTextAlignmentType left;
        left.mVal = 1;
        Set("Text Alignment Horizontal", left);
        Set("Text String", String(c.mText));
        EXPECT_EQ(mpText->GetNumPages(), static_cast<int32_t>(c.mPageStarts.size()) - 1);
        EXPECT_EQ(PageStarts(), c.mPageStarts);
        int32_t count = 0;
        const std::vector<std::string> lines = Lines(c.mText, count);
        EXPECT_EQ(lines, c.mLines);
        EXPECT_EQ(count, static_cast<int32_t>(c.mLines.size()));
        EXPECT_FLOAT_EQ(mpText->MeasureHeight(String(c.mText)), c.mHeight);
        EXPECT_FLOAT_EQ(mpText->GetHeight(String(c.mText)), std::abs(c.mHeight));
        mpText->Validate();
    }
}

TEST_F(RenderObjectTextTest, MeasuresWordsLinesAndLineStarts) {
    Set("Text Width", 0.35f);
    const String text("ab cde fg");
    EXPECT_FLOAT_EQ(mpText->MeasureWord(text, 0), 2 * kAdvance);
    // Leading white space belongs to the word.
    EXPECT_FLOAT_EQ(mpText->MeasureWord(text, 2), 4 * kAdvance);
    // "ab" and then " cde" would pass 35.
    EXPECT_FLOAT_EQ(mpText->MeasureLine(text, 0), 2 * kAdvance);
    Set("Text Kerning", 1.5f);
    EXPECT_FLOAT_EQ(mpText->GetWidth(String("abc")), 45.0f);
    Set("Text Kerning", 1.0f);
    Set("Text Width", 0.0f);
    EXPECT_FLOAT_EQ(mpText->MeasureLine(text, 0), 9 * kAdvance);

    struct Case {
        int32_t mHorizontal;
        int32_t mVertical;
        float mStartX;
        float mFirstY;
    };
    // One line of 90: MeasureHeight is -20.
    const Case cases[] = {
        {1, 1, 0.0f, -kLineHeight},
        {2, 3, -45.0f, 0.0f},
        {3, 2, -90.0f, -10.0f},
        {0, 0, -90.0f, -10.0f},
    };
    for (const Case& c : cases) {
        EnumHTextAlignmentType horizontal;
        horizontal.mVal = c.mHorizontal;
        EnumVTextAlignmentType vertical;
        vertical.mVal = c.mVertical;
        Set("Text Alignment Horizontal", horizontal);
        Set("Text Alignment Vertical", vertical);
        EXPECT_FLOAT_EQ(mpText->GetLineStartX(text, 0), c.mStartX) << c.mHorizontal;
        EXPECT_FLOAT_EQ(mpText->GetFirstLineY(text), c.mFirstY) << c.mVertical;
    }
    Set("Text Leading", 1.5f);
    EXPECT_FLOAT_EQ(mpText->GetLineHeight(), 30.0f);
}

TEST_F(RenderObjectTextTest, PageQueriesAndTurningPages) {
    Set("Text Width", 0.3f);
    Set("Text String", String("aa bb cc dd ee"));
    ASSERT_EQ(mpText->GetNumPages(), 3);
    int32_t value = 0;
    EXPECT_TRUE(mpText->GetPageStart(1, value));
    EXPECT_EQ(value, 6);
    EXPECT_TRUE(mpText->GetPageEnd(1, value));
    EXPECT_EQ(value, 11);
    for (int32_t page : {-1, 3, 1000}) {
        EXPECT_FALSE(mpText->GetPageStart(page, value)) << page;
        EXPECT_FALSE(mpText->GetPageEnd(page, value)) << page;
    }
    mpText->SetCurPage(2);
    EXPECT_EQ(mpText->GetCurPage(), 2);
    // One past the last page, and negative pages, change nothing.
    for (int32_t page : {3, -1}) {
        mpText->SetCurPage(page);
        EXPECT_EQ(mpText->GetCurPage(), 2) << page;
    }
    mpText->Validate();
}

// Page starts that fall, a negative page and two alignments at once are states no key or page
// turn leaves; validating builds catch each.
TEST_F(RenderObjectTextTest, ValidateCatchesPagesAndAlignmentsNoKeyLeaves) {
    if (!kEngineValidate) {
        GTEST_SKIP() << "Validate checks only in validating builds";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Set("Text Width", 0.3f);
    Set("Text String", String("aa bb cc dd ee"));
    ASSERT_EQ(mpText->GetNumPages(), 3);
    mpText->Validate();
    mpText->mPageStarts[1] = 13;
    EXPECT_DEATH(mpText->Validate(), "page starts are in order");
    mpText->mPageStarts[1] = 6;
    mpText->miCurPage = -1;
    EXPECT_DEATH(mpText->Validate(), "current page is not negative");
    mpText->miCurPage = 0;
    mpText->mFlags |= RenderObject_Text::eFlag_Left | RenderObject_Text::eFlag_Right;
    EXPECT_DEATH(mpText->Validate(), "at most one alignment");
}

TEST_F(RenderObjectTextTest, RevealFollowsThePercentOrTheController) {
    EXPECT_FLOAT_EQ(mpText->GetRevealFraction(), 1.0f);
    EXPECT_EQ(mpText->GetPageForPlayback(), 0);
    EXPECT_FALSE(mpText->AdvancePlaybackToPageEnd());

    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(2.75f);
    controller->mTime = 1.0f;
    mpText->SetPlaybackController(controller.Get());
    // Fully shown 0.75 s before the end.
    EXPECT_FLOAT_EQ(mpText->GetRevealFraction(), 0.5f);
    Set("Text Percent To Display", 0.25f);
    EXPECT_NEAR(mpText->GetRevealFraction(), 0.25f, 1e-5f);
    Set("Text Percent To Display", 1.0f);

    // Pages start at 0, 6 and 12 of 14 characters: half revealed is on page 1.
    Set("Text Width", 0.3f);
    Set("Text String", String("aa bb cc dd ee"));
    EXPECT_EQ(mpText->GetPageForPlayback(), 1);
    mpText->SetCurPage(1);
    EXPECT_TRUE(mpText->AdvancePlaybackToPageEnd());
    EXPECT_FLOAT_EQ(controller->mTime, 12.0f / 14.0f * 2.75f);
    EXPECT_NE(controller->mFlags & PlaybackController::eFlag_TimeSetExplicitly, 0u);
    mpText->SetPlaybackController(nullptr);
}

TEST_F(RenderObjectTextTest, RemovesItsCallbacksWhenDestroyed) {
    mpText.reset();
    // A key change after the object went reaches nothing.
    Set("Text String", String("after"));
    Set("Text Width", 1.0f);
    mpText = std::make_unique<RenderObject_Text>(mScene);
    mpText->SetAgent(Ptr<Agent>(mpAgent));
    EXPECT_EQ(std::string(mpText->GetDisplayText().c_str()), "after");
    EXPECT_FLOAT_EQ(mpText->mWrapWidth, 100.0f);
}

// The quads of the current page, written texture page by texture page: a left-justified,
// top-aligned line has its first line's top at 0, glyphs 16 high hanging below it.
TEST_F(RenderObjectTextTest, GeometryWritesQuadsPageByPageAndMeasuresTheExtents) {
    EnumHTextAlignmentType left;
    left.mVal = 1;
    EnumVTextAlignmentType top;
    top.mVal = 1;
    Set("Text Alignment Horizontal", left);
    Set("Text Alignment Vertical", top);
    Set("Text Skew", 1.0f);
    mpText->BuildGeometry(nullptr, String("ax b"), 7);
    EXPECT_EQ(mpText->miBuildFrame, 7);
    EXPECT_FALSE(mpText->mbLayoutDirty);
    // The space has no quad; "x" is on page 1, after the quads of page 0.
    EXPECT_EQ(mpText->mGlyphTexturePages, (std::vector<int32_t>{0, 1, -1, 0}));
    ASSERT_EQ(mpText->mGlyphPageRanges.size(), 2u);
    EXPECT_EQ(mpText->mGlyphPageRanges[0].mPage, 0);
    EXPECT_EQ(mpText->mGlyphPageRanges[0].mIndexEnd, 12);
    EXPECT_EQ(mpText->mGlyphPageRanges[1].mPage, 1);
    EXPECT_EQ(mpText->mGlyphPageRanges[1].mIndexEnd, 18);
    ASSERT_EQ(mpText->mGlyphVertices.size(), 16u);
    using V = RenderObject_Text::GlyphVertex;
    // "b" at pen 30, skewed by 1 at the top and -1 at the bottom.
    const V expected[4] = {{31.0f, 0.0f, 0.0f, 0.25f, 0.125f},
                           {29.0f, -16.0f, 0.0f, 0.25f, 0.375f},
                           {37.0f, -16.0f, 0.0f, 0.5f, 0.375f},
                           {39.0f, 0.0f, 0.0f, 0.5f, 0.125f}};
    for (int i = 0; i < 4; ++i) {
        const V& v = mpText->mGlyphVertices[12 + i];
        EXPECT_FLOAT_EQ(v.x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(v.y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(v.u, expected[i].u) << i;
        EXPECT_FLOAT_EQ(v.v, expected[i].v) << i;
    }
    // Left, bottom, right, top: the line's base at -20, the glyphs' tops at -4 below 0.
    EXPECT_EQ(std::vector<float>(mpText->mExtents, mpText->mExtents + 4),
              (std::vector<float>{0.0f, -20.0f, 40.0f, 0.0f}));

    // Wrapped: the space after "ab" belongs to no line and "cd" starts the next line, 20 lower.
    Set("Text Width", 0.3f);
    Set("Text Max Lines To Display", 0);
    mpText->BuildGeometry(nullptr, String("ab cd"), 8);
    EXPECT_EQ(mpText->mGlyphTexturePages, (std::vector<int32_t>{0, 0, -1, 0, 0}));
    EXPECT_FLOAT_EQ(mpText->mGlyphVertices[12].x, 1.0f);
    EXPECT_FLOAT_EQ(mpText->mGlyphVertices[12].y, -20.0f);
    EXPECT_EQ(std::vector<float>(mpText->mExtents, mpText->mExtents + 4),
              (std::vector<float>{0.0f, -40.0f, 20.0f, 0.0f}));
}

// A font of six texture pages, one glyph on each, laid out in the reverse of page order: every
// page used gets its own index end, in ascending page order, past the four a fixed table holds.
TEST_F(RenderObjectTextTest, GeometryKeepsAnIndexEndForEveryPageOfAManyPagedFont) {
    auto* font = new Font();
    font->mbUnicode = true;
    font->mHeight = kLineHeight;
    constexpr int32_t kPages = 6;
    AddGlyph(*font, 0);
    for (int32_t page = 0; page < kPages; ++page) {
        AddGlyph(*font, 'a' + page);
        font->mGlyphInfo['a' + page].mTexturePage = page;
    }
    HandleObjectCache::SetCachedObject(Symbol("six.font"), font, GetMetaClassDescription<Font>());
    Set("Text Font", Handle<Font>("six.font"));
    mpText->BuildGeometry(nullptr, String("fedcba"), 3);
    EXPECT_EQ(mpText->mGlyphTexturePages, (std::vector<int32_t>{5, 4, 3, 2, 1, 0}));
    ASSERT_EQ(mpText->mGlyphPageRanges.size(), static_cast<size_t>(kPages));
    for (int32_t page = 0; page < kPages; ++page) {
        EXPECT_EQ(mpText->mGlyphPageRanges[page].mPage, page);
        EXPECT_EQ(mpText->mGlyphPageRanges[page].mIndexEnd, 6 * (page + 1)) << "page " << page;
    }
    ASSERT_EQ(mpText->mGlyphVertices.size(), 4u * kPages);
}

// A glyph of no width (here the default record, which a code the font lacks gets) neither draws
// nor moves the pen, unless empty characters are laid out: then it takes a quad and its advance
// like any other.
TEST_F(RenderObjectTextTest, AZeroWidthGlyphIsLaidOutOnlyWithEmptyCharactersOn) {
    auto* font = new Font();
    font->mbUnicode = true;
    font->mHeight = kLineHeight;
    for (uint32_t code : {0u, uint32_t{'a'}, uint32_t{'b'}}) {
        AddGlyph(*font, code);
    }
    font->mGlyphInfo[0].mWidth = 0.0f;
    HandleObjectCache::SetCachedObject(Symbol("empty.font"), font, GetMetaClassDescription<Font>());
    Set("Text Font", Handle<Font>("empty.font"));
    EnumHTextAlignmentType left;
    left.mVal = 1;
    Set("Text Alignment Horizontal", left);
    struct Case {
        bool mRenderEmpty;
        std::vector<int32_t> mPages;
        float mSecondX;
        float mRight;
    };
    for (const Case& c : {Case{false, {0, -1, 0}, 10.0f, 20.0f}, Case{true, {0, 0, 0}, 20.0f, 30.0f}}) {
        RenderObject_Text::SetRenderEmptyCharacters(c.mRenderEmpty);
        mpText->BuildGeometry(nullptr,
                              String("a\xE2\x80\x8B"
                                     "b"),
                              1);
        EXPECT_EQ(mpText->mGlyphTexturePages, c.mPages) << c.mRenderEmpty;
        ASSERT_EQ(mpText->mGlyphVertices.size(), 12u);
        // Corner 1 of "b": the pen x, the glyph having no x offset or skew.
        EXPECT_FLOAT_EQ(mpText->mGlyphVertices[8 + 1].x, c.mSecondX) << c.mRenderEmpty;
        EXPECT_FLOAT_EQ(mpText->mExtents[2], c.mRight) << c.mRenderEmpty;
    }
    RenderObject_Text::SetRenderEmptyCharacters(false);
}

TEST_F(RenderObjectTextTest, TheBackgroundBoxGrowsToTheMinimumSizeAndTheExtrusion) {
    EnumHTextAlignmentType centered;
    centered.mVal = 2;
    Set("Text Alignment Horizontal", centered);
    Set("Text Background", true);
    Set("Text Min Width", 0.5f);
    Set("Text Extrude X", 3.0f);
    Set("Text Extrude Y", 4.0f);
    mpText->BuildGeometry(nullptr, String(), 1);
    EXPECT_EQ(std::vector<float>(mpText->mExtents, mpText->mExtents + 4),
              (std::vector<float>{-28.0f, -4.0f, 28.0f, 4.0f}));
    // The corner points of the cut box: (l - X, t), then (l, t + Y), ..., (r + X, b).
    EXPECT_FLOAT_EQ(mpText->mBackgroundPoints[0], -28.0f);
    EXPECT_FLOAT_EQ(mpText->mBackgroundPoints[5], 4.0f);
    EXPECT_FLOAT_EQ(mpText->mBackgroundPoints[22], 28.0f);
}

// The reveal shows the first share of the page's character slots; slots without quads count.
TEST_F(RenderObjectTextTest, TheRevealCountsTheFirstSlotsOfThePage) {
    struct Case {
        const char* mText;
        float mPercent;
        float mSpeed;
        int32_t mPage0;
        int32_t mPage1;
    };
    const Case cases[] = {
        {"abcd", 1.0f, 1.0f, 4, 0}, {"abcd", 0.5f, 1.0f, 2, 0}, {"a bc", 0.5f, 1.0f, 1, 0},
        {"axax", 0.5f, 1.0f, 1, 1}, {"abcd", 0.1f, 5.0f, 2, 0}, {"", 0.5f, 1.0f, 0, 0},
    };
    for (const Case& c : cases) {
        Set("Text Percent To Display", c.mPercent);
        Set("Text Playback Speed", c.mSpeed);
        mpText->BuildGeometry(nullptr, String(c.mText), 1);
        EXPECT_EQ(mpText->CountVisibleGlyphs(0), c.mPage0) << c.mText << " " << c.mPercent;
        EXPECT_EQ(mpText->CountVisibleGlyphs(1), c.mPage1) << c.mText << " " << c.mPercent;
    }
}

} // namespace render_object_text_test
