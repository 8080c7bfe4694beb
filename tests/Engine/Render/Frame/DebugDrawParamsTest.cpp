// The pass-free pieces of the render utility's drawing, against values worked out by hand:
// per-vertex colour bytes, the vertices of 3D and 2D lines, triangles and curves, the string
// layout and measure over a hand-made glyph table, the gamma conversion of draw colours and the
// Euler rotation.
#include "Render/Frame/DebugDrawParams.h"

#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderUtility.h"
#include "Render/Text/Font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace debug_draw_params_test {

uint32_t Bytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | uint32_t{a} << 24;
}

TEST(DebugDrawParamsTest, ColourBytesAreClampedTimes255Truncated) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Color mColor;
        uint32_t mBytes;
    };
    const Case cases[] = {
        {Color(1.5f, -1.0f, 0.5f, 1.0f), Bytes(255, 0, 127, 255)},
        {Color(0.0f, 0.0f, 0.0f, 0.0f), Bytes(0, 0, 0, 0)},
        {Color(0.999f, 0.2f, 1.0f, 0.004f), Bytes(254, 51, 255, 1)},
        {Color(nan, 2.0f, -0.0f, 0.25f), Bytes(0, 255, 0, 63)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mBytes, UtilityDraw::ColorBytes(c.mColor));
    }
}

TEST(DebugDrawParamsTest, LineAndTriangleVerticesInterleavePositionAndColour) {
    const DebugLine3D line3{Vector3(1, 2, 3), Vector3(4, 5, 6), Color(1.5f, -1.0f, 0.5f, 1.0f),
                            Color(0, 1, 0, 1)};
    uint8_t bytes[64] = {};
    ASSERT_EQ(2u, UtilityDraw::WriteLines3D(&line3, 1, bytes, 2));
    float f[8];
    uint32_t colour[2];
    std::memcpy(f, bytes, 12);
    std::memcpy(&colour[0], bytes + 12, 4);
    std::memcpy(f + 3, bytes + 16, 12);
    std::memcpy(&colour[1], bytes + 28, 4);
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 5, 6}), std::vector<float>(f, f + 6));
    EXPECT_EQ(Bytes(255, 0, 127, 255), colour[0]);
    EXPECT_EQ(Bytes(0, 255, 0, 255), colour[1]);
    // Too little room: nothing written.
    EXPECT_EQ(0u, UtilityDraw::WriteLines3D(&line3, 1, bytes, 1));

    const DebugLine2D line2{Vector2(7, 8), Vector2(9, 10), Color(0, 0, 1, 1), Color(1, 1, 1, 0)};
    ASSERT_EQ(2u, UtilityDraw::WriteLines2D(&line2, 1, bytes, 2));
    std::memcpy(f, bytes, 8);
    std::memcpy(&colour[0], bytes + 8, 4);
    std::memcpy(f + 2, bytes + 12, 8);
    std::memcpy(&colour[1], bytes + 20, 4);
    EXPECT_EQ((std::vector<float>{7, 8, 9, 10}), std::vector<float>(f, f + 4));
    EXPECT_EQ(Bytes(0, 0, 255, 255), colour[0]);
    EXPECT_EQ(Bytes(255, 255, 255, 0), colour[1]);

    DebugTriangle triangle;
    triangle.mCorners[0] = Vector3(0, 0, 0);
    triangle.mCorners[1] = Vector3(1, 0, 0);
    triangle.mCorners[2] = Vector3(0, 1, 0);
    triangle.mColor = Color(1, 0, 0, 1);
    triangle.mCornerColors[0] = Color(0, 1, 0, 1);
    triangle.mCornerColors[1] = Color(0, 0, 1, 1);
    triangle.mCornerColors[2] = Color(1, 1, 1, 1);
    const uint32_t expected[2][3] = {
        {Bytes(255, 0, 0, 255), Bytes(255, 0, 0, 255), Bytes(255, 0, 0, 255)},
        {Bytes(0, 255, 0, 255), Bytes(0, 0, 255, 255), Bytes(255, 255, 255, 255)}};
    for (int perVertex = 0; perVertex < 2; ++perVertex) {
        ASSERT_EQ(3u, UtilityDraw::WriteTriangles(&triangle, 1, perVertex != 0, bytes, 3));
        for (int corner = 0; corner < 3; ++corner) {
            std::memcpy(f, bytes + 16 * corner, 12);
            std::memcpy(&colour[0], bytes + 16 * corner + 12, 4);
            EXPECT_EQ(triangle.mCorners[corner].x, f[0]);
            EXPECT_EQ(triangle.mCorners[corner].y, f[1]);
            EXPECT_EQ(expected[perVertex][corner], colour[0]) << perVertex << " " << corner;
        }
    }
}

TEST(DebugDrawParamsTest, CurveHasTwentyStepsThenTheEnd) {
    // p(t) = (t^3 + 1, t^2 + 1, t + 1).
    const DebugCurve curve{Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(1, 1, 1)};
    float v[3 * 22] = {};
    ASSERT_EQ(21u, UtilityDraw::WriteCurve(curve, v, 22));
    struct Point {
        int mIndex;
        float mX;
        float mY;
        float mZ;
    };
    const Point points[] = {{0, 1.0f, 1.0f, 1.0f},
                            {10, 1.125f, 1.25f, 1.5f},
                            {19, 1.0f + 0.857375f, 1.0f + 0.9025f, 1.95f},
                            {20, 2.0f, 2.0f, 2.0f}};
    for (const Point& p : points) {
        EXPECT_NEAR(p.mX, v[3 * p.mIndex], 1e-5f) << p.mIndex;
        EXPECT_NEAR(p.mY, v[3 * p.mIndex + 1], 1e-5f) << p.mIndex;
        EXPECT_NEAR(p.mZ, v[3 * p.mIndex + 2], 1e-5f) << p.mIndex;
    }
    EXPECT_EQ(0u, UtilityDraw::WriteCurve(curve, v, 20));
}

// A bitmap font of two letters and a space: 'A' and 'B' 5 x 7 pixels at offset (1, 2),
// advancing 6, on the left and right halves of their page; the space advances 4 (its width of 1
// is never drawn); line height 10.
Font& TestFont() {
    static Font* font = [] {
        auto* made = new Font();
        made->mHeight = 10.0f;
        for (uint32_t character : {uint32_t('A'), uint32_t('B')}) {
            Font::GlyphInfo& glyph = made->mGlyphInfo[character];
            glyph.mXOffset = 1.0f;
            glyph.mYOffset = 2.0f;
            glyph.mWidth = 5.0f;
            glyph.mHeight = 7.0f;
            glyph.mGlyph.left = character == 'A' ? 0.0f : 0.5f;
            glyph.mGlyph.right = glyph.mGlyph.left + 0.25f;
            glyph.mGlyph.top = 0.125f;
            glyph.mGlyph.bottom = 0.375f;
            glyph.mXAdvance = 6.0f;
        }
        Font::GlyphInfo& space = made->mGlyphInfo[' '];
        space.mWidth = 1.0f;
        space.mXAdvance = 4.0f;
        return made;
    }();
    return *font;
}

TEST(DebugDrawParamsTest, StringQuadsFollowThePen) {
    float v[16 * 4] = {};
    // "A\nB": B one line height below A, back at x = 0.
    ASSERT_EQ(2u, UtilityDraw::WriteStringQuads(TestFont(), nullptr, "A\nB", 3, -1, v, 16));
    const float expected[2][16] = {
        {1, 2, 0, 0.125f, 1, 9, 0, 0.375f, 6, 9, 0.25f, 0.375f, 6, 2, 0.25f, 0.125f},
        {1, 12, 0.5f, 0.125f, 1, 19, 0.5f, 0.375f, 6, 19, 0.75f, 0.375f, 6, 12, 0.75f, 0.125f},
    };
    for (int q = 0; q < 2; ++q) {
        EXPECT_EQ(std::vector<float>(expected[q], expected[q] + 16),
                  std::vector<float>(v + 16 * q, v + 16 * q + 16));
    }
    // A space advances the pen without a quad; unknown characters are skipped.
    ASSERT_EQ(2u, UtilityDraw::WriteStringQuads(TestFont(), nullptr, "A B?", 4, -1, v, 16));
    EXPECT_EQ(11.0f, v[16]);
    // Spaces only, an empty text and no room make nothing.
    EXPECT_EQ(0u, UtilityDraw::WriteStringQuads(TestFont(), nullptr, "   ", 3, -1, v, 16));
    EXPECT_EQ(0u, UtilityDraw::WriteStringQuads(TestFont(), nullptr, "A", 0, -1, v, 16));
    EXPECT_EQ(1u, UtilityDraw::WriteStringQuads(TestFont(), nullptr, "AB", 2, -1, v, 7));
    // A page filter keeps the quads of that page only: these glyphs lie on page 0.
    EXPECT_EQ(2u, UtilityDraw::WriteStringQuads(TestFont(), nullptr, "AB", 2, 0, v, 16));
    EXPECT_EQ(0u, UtilityDraw::WriteStringQuads(TestFont(), nullptr, "AB", 2, 1, v, 16));
}

TEST(DebugDrawParamsTest, MeasureCountsAdvancesAndLineBreaks) {
    struct Case {
        const char* mText;
        float mWidth;
        float mHeight;
    };
    const Case cases[] = {
        {"AB", 12.0f, 0.0f},      // one line: height 0
        {"A\nB", 6.0f, 10.0f},    // one break: one line height
        {"A B\nA", 16.0f, 10.0f}, // the widest line, spaces counted
        {"\r\r", 0.0f, 20.0f},    {"", 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const Vector2 size =
            UtilityDraw::MeasureStringPixels(TestFont(), c.mText, static_cast<int32_t>(std::strlen(c.mText)));
        EXPECT_EQ(c.mWidth, size.x) << c.mText;
        EXPECT_EQ(c.mHeight, size.y) << c.mText;
    }
}

TEST(DebugDrawParamsTest, DrawColoursAreLinearOnlyWithTheLightingVersion) {
    for (int32_t version : {0, 1}) {
        RenderConfig::TestAnswers answers = RenderConfig::MakePCAnswers(1);
        answers.mLightingVersion = version;
        RenderConfig::SetTestAnswers(answers);
        const Color color = UtilityDraw::ShaderColor(Color(0.5f, 0.25f, 1.0f, 0.5f));
        const float r = version == 1 ? std::pow(0.5f, 2.2f) : 0.5f;
        const float g = version == 1 ? std::pow(0.25f, 2.2f) : 0.25f;
        EXPECT_FLOAT_EQ(r, color.r) << version;
        EXPECT_FLOAT_EQ(g, color.g) << version;
        EXPECT_FLOAT_EQ(1.0f, color.b) << version;
        EXPECT_FLOAT_EQ(0.5f, color.a) << version;
        RenderConfig::ClearTestAnswers();
    }
}

TEST(DebugDrawParamsTest, EulerRowsFromTheThreeAngles) {
    const float t = 0.6f;
    const float s = std::sin(t);
    const float c = std::cos(t);
    struct Case {
        float mA;
        float mB;
        float mC;
        float mRows[3][3];
    };
    const Case cases[] = {
        {0, 0, 0, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        // c alone: row 0 (cc, sc, 0), row 1 (-sc, cc, 0).
        {0, 0, t, {{c, s, 0}, {-s, c, 0}, {0, 0, 1}}},
        // b alone: row 0 (cb, 0, sb), row 2 (-sb, 0, cb).
        {0, t, 0, {{c, 0, s}, {0, 1, 0}, {-s, 0, c}}},
        // a alone: row 1 (0, ca, -sa), row 2 (0, sa, ca).
        {t, 0, 0, {{1, 0, 0}, {0, c, -s}, {0, s, c}}},
    };
    for (const Case& k : cases) {
        Matrix4 m;
        m(3, 0) = 5.0f;
        RenderUtility::MatrixFromEuler(m, k.mA, k.mB, k.mC);
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) {
                EXPECT_NEAR(k.mRows[r][col], m(r, col), 1e-6f) << r << col;
            }
            EXPECT_EQ(0.0f, m(r, 3));
            EXPECT_EQ(0.0f, m(3, r));
        }
        EXPECT_EQ(1.0f, m(3, 3));
    }
}

} // namespace debug_draw_params_test
