// A CID-keyed CJK face as a game localized into Chinese, Japanese or Korean ships it: Debian's
// Noto Sans CJK collection (fonts-noto-cjk), read by the engine as a runtime font and held
// against fontTools' reading of the same file (python3-fonttools), both installed by
// tools/setup.sh. The reference is made at run time by FontToolsReference.py beside this file.
#include "Render/Text/Font.h"

#include "GlyphCacheFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace font_cjk_test {

constexpr const char* kNotoSansCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
// Debian's interpreter, where python3-fonttools installs; not whichever python3 comes first.
constexpr const char* kPython = "/usr/bin/python3";

struct Reference {
    int32_t mUnitsPerEm = 0, mAscender = 0, mDescender = 0, mLineGap = 0, mGlyphCount = 0;
    struct Glyph {
        int32_t mIndex = 0;
        int32_t mOtherFaceIndex = 0;
        int32_t mAdvance = 0;
        double mBox[4] = {};
    };
    std::map<uint32_t, Glyph> mGlyphs;
};

// fontTools' reading of face of the file for codes, with each code's glyph in otherFace too.
Reference ReadReference(const char* path, int face, int otherFace, const std::vector<uint32_t>& codes) {
    std::ostringstream command;
    command << kPython << " '" << ENGINE_FONT_REFERENCE_SCRIPT << "' '" << path << "' " << face << ' '
            << otherFace << std::hex;
    for (uint32_t code : codes) {
        command << ' ' << code;
    }
    command << " 2>&1";
    Reference reference;
    FILE* pipe = popen(command.str().c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << kPython;
        return reference;
    }
    std::string output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) {
        output.append(buffer, n);
    }
    const int status = pclose(pipe);
    EXPECT_EQ(0, status) << "fontTools failed (tools/setup.sh installs python3-fonttools):\n" << output;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "font") {
            fields >> reference.mUnitsPerEm >> reference.mAscender >> reference.mDescender >>
                reference.mLineGap >> reference.mGlyphCount;
        } else if (kind == "glyph") {
            uint32_t code = 0;
            Reference::Glyph glyph;
            fields >> std::hex >> code >> std::dec >> glyph.mIndex >> glyph.mOtherFaceIndex >>
                glyph.mAdvance >> glyph.mBox[0] >> glyph.mBox[1] >> glyph.mBox[2] >> glyph.mBox[3];
            if (fields) {
                reference.mGlyphs[code] = glyph;
            }
        }
    }
    return reference;
}

// Some four hundred codes across the scripts the face covers: ASCII, kana, CJK punctuation, an
// even spread of the unified ideographs (among them ones drawn differently by region), Hangul
// syllables, full-width forms, an ideograph past the Basic Multilingual Plane, and codes the
// face lacks.
std::vector<uint32_t> Codes() {
    std::vector<uint32_t> codes;
    const auto span = [&codes](uint32_t first, uint32_t last, uint32_t step) {
        for (uint32_t code = first; code <= last; code += step) {
            codes.push_back(code);
        }
    };
    span(0x20, 0x7E, 1);
    span(0x3000, 0x303F, 4);
    span(0x3041, 0x3096, 3);
    span(0x30A1, 0x30FA, 3);
    span(0x4E00, 0x9FFF, 97);
    span(0xAC00, 0xD7A3, 499);
    span(0xFF01, 0xFF5E, 5);
    for (uint32_t code : {0x9AA8u, 0x76F4u, 0x5203u, 0x8FD4u, 0x20B9Fu, 0xE000u, 0x10FFFDu}) {
        codes.push_back(code);
    }
    return codes;
}

std::vector<uint8_t> ReadFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.good()) << path << " is missing (tools/setup.sh installs fonts-noto-cjk)";
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

struct FontCjkTest : text_test::GlyphCacheFixture {};

// The collection's face 0 (Noto Sans CJK JP), the face a runtime font reads, loads and measures
// as fontTools reads it: line metrics, and for every code its glyph, advance and box. At 1,000
// pixels, its units per em, the pixel box is the box in font units (left = x0, top = ascender -
// y1, width x1 - x0, height y1 - y0, at least 1). The SC face of the same file maps some of the
// codes to other glyphs, so a reader of another face would not pass.
TEST_F(FontCjkTest, ACollectionsFirstFaceMeasuresAsFontToolsReadsIt) {
    const std::vector<uint8_t> bytes = ReadFile(kNotoSansCjk);
    ASSERT_FALSE(bytes.empty());
    const std::vector<uint32_t> codes = Codes();
    const Reference reference = ReadReference(kNotoSansCjk, 0, 2, codes);
    ASSERT_EQ(codes.size(), reference.mGlyphs.size());
    ASSERT_EQ(1000, reference.mUnitsPerEm);

    Font font;
    font.mIsRuntime = true;
    font.mbUnicode = true;
    font.mBasePointSize = 1000.0f;
    font.mPreferredPointSizes.Push(1000);
    font.mTtfData.SetData(static_cast<int32_t>(bytes.size()), bytes.data(), 16);
    ASSERT_TRUE(font.FinishLoad());
    const Font::SizeSet& set = *font.GetSizeSet(0);
    ASSERT_EQ(1.0f, set.mScale);
    EXPECT_EQ(static_cast<float>(reference.mAscender), font.GetBaseline(1.0f));
    EXPECT_EQ(static_cast<float>(reference.mAscender - reference.mDescender + reference.mLineGap),
              font.GetLineHeight(1.0f));

    int32_t otherFaceDiffers = 0;
    int32_t drawn = 0;
    for (uint32_t code : codes) {
        const Reference::Glyph& expected = reference.mGlyphs.at(code);
        otherFaceDiffers += expected.mOtherFaceIndex != expected.mIndex ? 1 : 0;
        EXPECT_EQ(expected.mIndex, font.FindGlyphIndex(code)) << std::hex << code;
        const Font::GlyphInfo& glyph = font.FindGlyph(code, 1.0f);
        // The reader keeps whole units, as the charstrings give them here.
        const int32_t x0 = static_cast<int32_t>(expected.mBox[0]);
        const int32_t y0 = static_cast<int32_t>(expected.mBox[1]);
        const int32_t x1 = static_cast<int32_t>(expected.mBox[2]);
        const int32_t y1 = static_cast<int32_t>(expected.mBox[3]);
        drawn += x1 > x0 ? 1 : 0;
        EXPECT_EQ(static_cast<float>(expected.mAdvance), glyph.mXAdvance) << std::hex << code;
        EXPECT_EQ(static_cast<float>(x0), glyph.mXOffset) << std::hex << code;
        EXPECT_EQ(static_cast<float>(reference.mAscender - y1), glyph.mYOffset) << std::hex << code;
        EXPECT_EQ(static_cast<float>(std::max(1, x1 - x0)), glyph.mWidth) << std::hex << code;
        EXPECT_EQ(static_cast<float>(std::max(1, y1 - y0)), glyph.mHeight) << std::hex << code;
    }
    EXPECT_GT(otherFaceDiffers, 0);
    EXPECT_GT(drawn, 350);
}

} // namespace font_cjk_test
