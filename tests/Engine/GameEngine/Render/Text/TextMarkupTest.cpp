// The markup of the second text object: escapes, style tags (one attribute, its reset, the whole
// style's reset), colour values, inline images, malformed tags that end the parse, and UTF-8
// read without validation. Without a render configuration the renderer works in linear colour,
// so colours read from markup are raised to the power 2.2.
#include "GameEngine/Render/Text/TextMarkup.h"

#include "Engine/GameEngine/Scene/SceneTestSupport.h"
#include "GameEngine/Render/TextMarkupFuzzCheck.h"
#include "Render/Device/K4Texture.h"
#include "Render/RenderTypeRegistration.h"
#include "Render/Text/Font.h"
#include "Support/FuzzCorpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace text_markup_test {

class TextMarkupTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RegisterRenderTypes();
    }

    // Each span as its text (an image as "<value>") and a colour code: "w" white, "r" red,
    // "o" anything else.
    static std::string Describe(const char* markup, const TextStyle& style = TextStyle()) {
        std::vector<TextMarkupSpan> spans;
        ParseMarkup(String(markup), style, spans);
        std::string out;
        for (const TextMarkupSpan& span : spans) {
            if (!out.empty()) {
                out += ' ';
            }
            for (const TextMarkupElement& element : span.mElements) {
                if (span.mbImage) {
                    out += "<" + std::to_string(static_cast<int>(element.mValue * 10.0f)) + ">";
                } else if (element.mCode < 0x80) {
                    out += static_cast<char>(element.mCode);
                } else {
                    out += "U+" + std::to_string(element.mCode);
                }
            }
            const Color& c = span.mStyle.mTextColor;
            out += c.r == 1.0f && c.g == 1.0f && c.b == 1.0f   ? ":w"
                   : c.r == 1.0f && c.g == 0.0f && c.b == 0.0f ? ":r"
                                                               : ":o";
        }
        return out;
    }
};

TEST_F(TextMarkupTest, EscapesTagsAndMalformedTags) {
    struct Case {
        const char* mMarkup;
        const char* mSpans;
    };
    const Case cases[] = {
        {"a\\^b", "a^b:w"},
        {"a\\\\b", "a\\b:w"},
        {"a\\<b", "a<b:w"},
        {"x^color:red^y^^z", "x:w y:r z:w"},
        {"x^color:red^y^color:^z", "x:w y:r z:w"},
        {"^color:red^a^:^b", "a:r b:w"},
        {"^color:red^a^ : ^b", "a:r b:w"},
        // An empty name with a value, and names of no attribute, do nothing.
        {"^color:red^a^:blue^b", "a:r b:r"},
        {"^Color:red^a", "a:w"},
        {"^color:Red^a", "a:w"},
        {"^ color : red ^a", "a:r"},
        // Unclosed tags, and a style tag without ':', end the parse.
        {"abc<icon", "abc:w"},
        {"abc^bold^def", "abc:w"},
        {"abc^color:red", "abc:w"},
        {"\\", ""},
        {"", ""},
        // An image that does not load is dropped.
        {"a<missing>b", "a:w b:w"},
        // UTF-8 without validation: a cut sequence ends the text.
        {"\xC3\xA9", "U+233:w"},
        {"a\xE2\x82", "a:w"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(c.mMarkup), c.mSpans) << c.mMarkup;
    }
}

TEST_F(TextMarkupTest, ColourValues) {
    const auto linear = [](float gamma) { return std::pow(gamma, 2.2f); };
    struct Case {
        const char* mValue;
        float mR, mG, mB;
    };
    const Case cases[] = {
        {"#ff8000", 1.0f, linear(128.0f * 0.003921569f), 0.0f},
        {"#ff", 1.0f, 0.0f, 0.0f},
        {"#zz00ff", 0.0f, 0.0f, 0.0f},
        {"dark-red", linear(0.5f), 0.0f, 0.0f},
        {"Red", 1.0f, 1.0f, 1.0f},
        {"", 1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        const Color colour = ParseMarkupColor(String(c.mValue));
        EXPECT_NEAR(colour.r, c.mR, 1e-5f) << c.mValue;
        EXPECT_NEAR(colour.g, c.mG, 1e-5f) << c.mValue;
        EXPECT_NEAR(colour.b, c.mB, 1e-5f) << c.mValue;
        EXPECT_EQ(colour.a, 1.0f) << c.mValue;
    }
}

TEST_F(TextMarkupTest, NumericAttributesFontsAndImages) {
    TextStyle initial;
    initial.mFitScale = 0.9f;
    initial.mGlyphScale = 0.9f;
    std::vector<TextMarkupSpan> spans;
    ParseMarkup(String("^glyphScale:2^^kerning:1.5^^skew:0.25^a^glyphScale:^b"), initial, spans);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_FLOAT_EQ(spans[0].mStyle.mGlyphScale, 1.8f);
    EXPECT_FLOAT_EQ(spans[0].mStyle.mKerning, 1.5f);
    EXPECT_FLOAT_EQ(spans[0].mStyle.mSkew, 0.25f);
    // The reset is the default's scale times its fit scale.
    EXPECT_FLOAT_EQ(spans[1].mStyle.mGlyphScale, 0.81f);
    EXPECT_TRUE(spans[0].mStyle.DiffersFrom(spans[1].mStyle));
    TextStyle refit = spans[1].mStyle;
    refit.mFitScale = 0.5f;
    EXPECT_FALSE(spans[1].mStyle.DiffersFrom(refit));

    // A font that loads becomes the style's; one that does not leaves it.
    auto* font = new Font();
    font->mGlyphInfo['a'].mWidth = 8.0f;
    font->mGlyphInfo['a'].mXAdvance = 10.0f;
    CacheLoaded("bold.font", font);
    auto* texture = new K4Texture();
    texture->mWidth = 32;
    CacheLoaded("icon.d3dtx", texture);
    spans.clear();
    ParseMarkup(String("^font:bold^a^font:missing^a<icon.d3dtx:2><icon><icon:>"), TextStyle(), spans);
    ASSERT_EQ(spans.size(), 5u);
    EXPECT_EQ(spans[0].mStyle.mhFont.GetObject(), font);
    EXPECT_FLOAT_EQ(spans[0].GetWidth(0), 10.0f);
    EXPECT_EQ(spans[1].mStyle.mhFont.GetObject(), font);
    const float values[3] = {2.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        const TextMarkupSpan& image = spans[2 + i];
        ASSERT_TRUE(image.mbImage) << i;
        EXPECT_EQ(image.mElements[0].mhImage.GetObject(), texture) << i;
        EXPECT_FLOAT_EQ(image.mElements[0].mValue, values[i]) << i;
        EXPECT_FLOAT_EQ(image.GetWidth(0), 32.0f) << i;
    }
}

TEST_F(TextMarkupTest, FuzzCorpusAndMutations) {
    test::ReplayFuzzCorpus("TextMarkup", text_markup_fuzz::TextMarkupFuzzCheck);
    test::ReplayMutatedFuzzCorpus("TextMarkup", 94, 3000, text_markup_fuzz::TextMarkupFuzzCheck);
}

// The fuzz check's layout font is made once and kept by the handle cache: inputs after the
// first make no render resource. Without a cache the check fails at once rather than making
// a font for every input that nothing frees (a fuzzing run's memory grew by a font an input).
TEST_F(TextMarkupTest, FuzzCheckKeepsOneLayoutFont) {
    const char* const kInput = "a ^color:ff0000^word^reset^ and WWW more words to wrap";
    const auto* bytes = reinterpret_cast<const uint8_t*>(kInput);
    const size_t size = std::char_traits<char>::length(kInput);
    ASSERT_EQ(text_markup_fuzz::TextMarkupFuzzCheck(bytes, size), nullptr);
    const int32_t resources = K4RenderResource::GetListCount(0);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(text_markup_fuzz::TextMarkupFuzzCheck(bytes, size), nullptr);
    }
    EXPECT_EQ(K4RenderResource::GetListCount(0), resources);
}

TEST(TextMarkupFuzzCheckTest, FailsWithoutAHandleCacheAndKeepsNoFont) {
    ASSERT_EQ(HandleObjectCache::Get(), nullptr);
    const char* const kInput = "words to lay out";
    const int32_t resources = K4RenderResource::GetListCount(0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(text_markup_fuzz::TextMarkupFuzzCheck(reinterpret_cast<const uint8_t*>(kInput),
                                                        std::char_traits<char>::length(kInput)),
                  nullptr);
    }
    EXPECT_EQ(K4RenderResource::GetListCount(0), resources);
}

} // namespace text_markup_test
