// The reference the text screenshots are checked against: glyphs as stb_truetype itself
// measures and rasterises them (called directly, not through the engine), placed by a pen in
// screen pixels, and every pixel of a screenshot compared with their coverage times their colour,
// blended over the background in linear light and encoded as the sRGB back buffer stores it.
#pragma once

#include "Engine/GameEngine/Application/Lifecycle/EngineProgramTestSupport.h"
#include "SampleSceneData.h"
#include "Support/SrgbTransfer.h"

#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace glyph_reference {

// The TrueType file the default font holds, read by stb_truetype itself. The record points
// into mTtf: the object is not copied or moved once loaded.
struct DefaultFontReference {
    std::string mTtf;
    stbtt_fontinfo mInfo{};

    bool Load() {
        mTtf = engine_program_test::ReadText(SampleSceneData::kDefaultFontSource);
        const auto* bytes = reinterpret_cast<const unsigned char*>(mTtf.data());
        return !mTtf.empty() && stbtt_InitFont(&mInfo, bytes, stbtt_GetFontOffsetForIndex(bytes, 0)) != 0;
    }

    // The font at a pixel size: font units to pixels, and the ascent and line height in pixels.
    struct Metrics {
        float mScale = 0.0f;
        float mAscent = 0.0f;
        float mLineHeight = 0.0f;
    };
    Metrics AtSize(float pixelSize) const {
        Metrics metrics;
        metrics.mScale = stbtt_ScaleForMappingEmToPixels(&mInfo, pixelSize);
        int ascent = 0;
        int descent = 0;
        int gap = 0;
        stbtt_GetFontVMetrics(&mInfo, &ascent, &descent, &gap);
        metrics.mAscent = static_cast<float>(ascent) * metrics.mScale;
        metrics.mLineHeight = static_cast<float>(ascent - descent + gap) * metrics.mScale;
        return metrics;
    }

    // The pixel box of code's glyph at scale (y down from the baseline) and its advance in pixels.
    struct Box {
        int mX0 = 0;
        int mY0 = 0;
        int mX1 = 0;
        int mY1 = 0;
        float mAdvance = 0.0f;
    };
    Box GlyphBox(int code, float scale) const {
        Box box;
        const int index = stbtt_FindGlyphIndex(&mInfo, code);
        stbtt_GetGlyphBitmapBox(&mInfo, index, scale, scale, &box.mX0, &box.mY0, &box.mX1, &box.mY1);
        int advance = 0;
        int bearing = 0;
        stbtt_GetGlyphHMetrics(&mInfo, index, &advance, &bearing);
        box.mAdvance = static_cast<float>(advance) * scale;
        return box;
    }
};

// One glyph's quad on the screen and its coverage as rasterised at the size drawn.
struct GlyphCoverage {
    float mLeft = 0.0f; // the quad's top left corner on the screen, in pixels
    float mTop = 0.0f;
    int mWidth = 0;
    int mHeight = 0;
    float mColor[3] = {1.0f, 1.0f, 1.0f}; // linear
    std::vector<uint8_t> mCoverage;

    // The bilinear sample at (u, v) in texels, texel centres at i + 0.5, zero outside (the
    // cache place's one-pixel margin).
    float Sample(float u, float v) const {
        const auto texel = [&](int x, int y) {
            return x < 0 || y < 0 || x >= mWidth || y >= mHeight
                       ? 0.0f
                       : static_cast<float>(mCoverage[static_cast<size_t>(y) * mWidth + x]) / 255.0f;
        };
        const float x = u - 0.5f;
        const float y = v - 0.5f;
        const int x0 = static_cast<int>(std::floor(x));
        const int y0 = static_cast<int>(std::floor(y));
        const float fx = x - static_cast<float>(x0);
        const float fy = y - static_cast<float>(y0);
        return (texel(x0, y0) * (1 - fx) + texel(x0 + 1, y0) * fx) * (1 - fy) +
               (texel(x0, y0 + 1) * (1 - fx) + texel(x0 + 1, y0 + 1) * fx) * fy;
    }
};

// The glyph of code at scale (font units to pixels) with the pen at (penX, baseline), screen
// pixels with y down; penX moves on by the glyph's advance.
inline GlyphCoverage PlaceGlyph(const stbtt_fontinfo& info, float scale, int code, float& penX,
                                float baseline) {
    const int index = stbtt_FindGlyphIndex(&info, code);
    GlyphCoverage glyph;
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    stbtt_GetGlyphBitmapBox(&info, index, scale, scale, &x0, &y0, &x1, &y1);
    glyph.mWidth = x1 - x0;
    glyph.mHeight = y1 - y0;
    glyph.mLeft = penX + static_cast<float>(x0);
    glyph.mTop = baseline + static_cast<float>(y0);
    glyph.mCoverage.assign(static_cast<size_t>(glyph.mWidth) * glyph.mHeight, 0);
    stbtt_MakeGlyphBitmap(&info, glyph.mCoverage.data(), glyph.mWidth, glyph.mHeight, glyph.mWidth, scale,
                          scale, index);
    int advance = 0;
    int bearing = 0;
    stbtt_GetGlyphHMetrics(&info, index, &advance, &bearing);
    penX += static_cast<float>(advance) * scale;
    return glyph;
}

struct ScreenComparison {
    int mWrong = 0;     // channels further than 3/255 from the reference
    int mInked = 0;     // pixels more than half covered
    std::string mFirst; // the first wrong channel, for the message
};

// Every pixel of image against glyphs drawn in order (each blended over what is below it) over
// the background (linear); a pixel is a quad's when its centre lies inside it.
inline ScreenComparison CompareWithGlyphs(const engine_program_test::ScreenshotRgb& image,
                                          const std::vector<GlyphCoverage>& glyphs,
                                          const float background[3]) {
    ScreenComparison result;
    for (int py = 0; py < image.mHeight; ++py) {
        for (int px = 0; px < image.mWidth; ++px) {
            float linear[3] = {background[0], background[1], background[2]};
            float covered = 0.0f;
            for (const GlyphCoverage& glyph : glyphs) {
                const float u = static_cast<float>(px) + 0.5f - glyph.mLeft;
                const float v = static_cast<float>(py) + 0.5f - glyph.mTop;
                if (u >= 0.0f && v >= 0.0f && u < static_cast<float>(glyph.mWidth) &&
                    v < static_cast<float>(glyph.mHeight)) {
                    const float coverage = glyph.Sample(u, v);
                    covered = std::max(covered, coverage);
                    for (int c = 0; c < 3; ++c) {
                        linear[c] = coverage * glyph.mColor[c] + (1.0f - coverage) * linear[c];
                    }
                }
            }
            result.mInked += covered > 0.5f ? 1 : 0;
            const uint8_t* p = &image.mPixels[(static_cast<size_t>(py) * image.mWidth + px) * 3];
            for (int c = 0; c < 3; ++c) {
                const float expected = test::SrgbEncode(linear[c]) * 255.0f;
                if (std::fabs(expected - static_cast<float>(p[c])) > 3.0f && result.mWrong++ == 0) {
                    result.mFirst = "(" + std::to_string(px) + ", " + std::to_string(py) + ") channel " +
                                    std::to_string(c) + " is " + std::to_string(p[c]) + ", expected " +
                                    std::to_string(expected);
                }
            }
        }
    }
    return result;
}

} // namespace glyph_reference
