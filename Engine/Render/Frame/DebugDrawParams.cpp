/*
 * Packs lines, triangles, curves and glyph quads into caller-owned vertex memory, and looks up the
 * glyphs that text layout and measuring need. The line, triangle and curve writers check the whole
 * request first and return 0 if it does not fit, whereas the string writer keeps the quads that
 * fit and drops the rest. Colours pass through ColorBytes on their way into a vertex. Both string
 * paths get their glyphs from GetStringGlyph, one to draw and one only to measure, so they skip
 * the same characters. No state is kept between calls.
 */
#include "Render/Frame/DebugDrawParams.h"

#include "Render/Frame/RenderConfig.h"
#include "Render/Text/Font.h"

#include <algorithm>
#include <cstring>

namespace {

// Truncates and does not round: 0.5 becomes 127.5 and then 127. NaN fails both comparisons and so
// ends as 0.
uint8_t DebugColorByte(float value) {
    // Clamped first, so that NaN and out-of-range channels give 0 or 255.
    const float clamped = value >= 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f);
    // Converting a float outside 0 to 255 to uint8_t is undefined in C++, so the clamp has to come
    // first.
    return static_cast<uint8_t>(clamped * 255.0f);
}

// Copies bytes because the vertex memory arrives as void* and nothing here guarantees that it is
// aligned for float.
void StoreDebugFloats(uint8_t* vertex, const float* values, uint32_t count) {
    std::memcpy(vertex, values, count * sizeof(float));
}

} // namespace

Color UtilityDraw::ShaderColor(const Color& color) {
    Color result = color;
    if (RenderConfig::HasLightingVersion()) {
        color.ToLinear(result);
    }
    return result;
}

// Red takes the lowest byte and alpha the highest: (1, 0.5, 0, 1) gives 0xFF007FFF. The widening
// to uint32_t comes before the shifts, as a promoted int could not hold 255 << 24.
uint32_t UtilityDraw::ColorBytes(const Color& color) {
    return uint32_t{DebugColorByte(color.r)} | uint32_t{DebugColorByte(color.g)} << 8 |
           uint32_t{DebugColorByte(color.b)} << 16 | uint32_t{DebugColorByte(color.a)} << 24;
}

uint32_t UtilityDraw::WriteLines3D(const DebugLine3D* lines, uint32_t count, void* vertices,
                                   uint32_t capacity) {
    // The product is formed in 64 bits. In 32 bits a count of 0x80000000 would double to 0 and
    // pass the check.
    if (lines == nullptr || vertices == nullptr || uint64_t{count} * 2 > capacity) {
        return 0;
    }
    auto* out = static_cast<uint8_t*>(vertices);
    for (uint32_t i = 0; i < count; ++i) {
        const DebugLine3D& line = lines[i];
        const float start[3] = {line.mStart.x, line.mStart.y, line.mStart.z};
        const float end[3] = {line.mEnd.x, line.mEnd.y, line.mEnd.z};
        const uint32_t colors[2] = {ColorBytes(line.mStartColor), ColorBytes(line.mEndColor)};
        StoreDebugFloats(out, start, 3);
        // Each line fills 32 bytes: start position at 0, its colour at 12, end position at 16, its
        // colour at 28.
        std::memcpy(out + 12, &colors[0], 4);
        StoreDebugFloats(out + 16, end, 3);
        std::memcpy(out + 28, &colors[1], 4);
        out += 32;
    }
    return 2 * count;
}

uint32_t UtilityDraw::WriteLines2D(const DebugLine2D* lines, uint32_t count, void* vertices,
                                   uint32_t capacity) {
    if (lines == nullptr || vertices == nullptr || uint64_t{count} * 2 > capacity) {
        return 0;
    }
    auto* out = static_cast<uint8_t*>(vertices);
    for (uint32_t i = 0; i < count; ++i) {
        const DebugLine2D& line = lines[i];
        const float start[2] = {line.mStart.x, line.mStart.y};
        const float end[2] = {line.mEnd.x, line.mEnd.y};
        const uint32_t colors[2] = {ColorBytes(line.mStartColor), ColorBytes(line.mEndColor)};
        StoreDebugFloats(out, start, 2);
        // With two-float positions a vertex is 12 bytes, so the colours sit at 8 and 20 and the
        // next line starts at 24.
        std::memcpy(out + 8, &colors[0], 4);
        StoreDebugFloats(out + 12, end, 2);
        std::memcpy(out + 20, &colors[1], 4);
        out += 24;
    }
    return 2 * count;
}

uint32_t UtilityDraw::WriteTriangles(const DebugTriangle* triangles, uint32_t count, bool perVertexColors,
                                     void* vertices, uint32_t capacity) {
    // Three vertices per triangle, again in 64 bits: 0x55555556 times 3 would wrap to 2.
    if (triangles == nullptr || vertices == nullptr || uint64_t{count} * 3 > capacity) {
        return 0;
    }
    auto* out = static_cast<uint8_t*>(vertices);
    for (uint32_t i = 0; i < count; ++i) {
        const DebugTriangle& triangle = triangles[i];
        for (uint32_t corner = 0; corner < 3; ++corner) {
            const Vector3& p = triangle.mCorners[corner];
            const float position[3] = {p.x, p.y, p.z};
            const uint32_t color =
                ColorBytes(perVertexColors ? triangle.mCornerColors[corner] : triangle.mColor);
            StoreDebugFloats(out, position, 3);
            std::memcpy(out + 12, &color, 4);
            out += 16;
        }
    }
    return 3 * count;
}

// Capacity counts points, not floats: the 21 points fill 63 floats. Positions only are written,
// without colour.
uint32_t UtilityDraw::WriteCurve(const DebugCurve& curve, float* vertices, uint32_t capacity) {
    if (vertices == nullptr || capacity < kCurvePoints) {
        return 0;
    }
    // t = 0.05 i, not a running sum, so exactly twenty points come before t = 1.
    for (uint32_t i = 0; i + 1 < kCurvePoints; ++i) {
        const float t = 0.05f * static_cast<float>(i);
        // At i = 10, t is 0.5 and the point is a/8 + b/4 + c/2 + d.
        const Vector3 p = curve.mA * (t * t * t) + curve.mB * (t * t) + curve.mC * t + curve.mD;
        vertices[3 * i] = p.x;
        vertices[3 * i + 1] = p.y;
        vertices[3 * i + 2] = p.z;
    }
    // The end point is the plain sum of the coefficients, so it does not depend on how 0.05f times
    // 20 rounds.
    const Vector3 end = curve.mA + curve.mB + curve.mC + curve.mD;
    float* last = vertices + 3 * (kCurvePoints - 1);
    last[0] = end.x;
    last[1] = end.y;
    last[2] = end.z;
    return kCurvePoints;
}

bool UtilityDraw::GetStringGlyph(Font& font, GFXFrameContext* context, uint32_t character, bool draw,
                                 UtilityGlyph& out) {
    // Only the drawing lookup is given the context, which is why measuring can pass null for it.
    const Font::GlyphInfo& glyph =
        draw ? font.GetGlyph(context, character, 1.0f) : font.FindGlyph(character, 1.0f);
    // A missing glyph is recognised by address: the font hands back the one shared default glyph,
    // whose contents are not examined. In that case out is left as it was.
    if (&glyph == &Font::GetDefaultGlyph()) {
        return false;
    }
    out.mOffsetX = glyph.mXOffset;
    out.mOffsetY = glyph.mYOffset;
    out.mWidth = glyph.mWidth;
    out.mHeight = glyph.mHeight;
    out.mUMin = glyph.mGlyph.left;
    out.mUMax = glyph.mGlyph.right;
    out.mVMin = glyph.mGlyph.top;
    out.mVMax = glyph.mGlyph.bottom;
    out.mAdvance = glyph.mXAdvance;
    out.mPage = glyph.mTexturePage;
    return true;
}

float UtilityDraw::GetStringLineHeight(Font& font) {
    return font.GetLineHeight(1.0f);
}

uint32_t UtilityDraw::WriteStringQuads(Font& font, GFXFrameContext* context, const char* text, int32_t length,
                                       int32_t page, float* vertices, uint32_t capacity) {
    // Rounds down to whole quads: a capacity of 10 vertices allows 2 quads.
    const uint32_t maxQuads = capacity / 4;
    uint32_t written = 0;
    LayoutString(font, context, text, length,
                 [&](float x0, float y0, float x1, float y1, const UtilityGlyph& glyph) {
                     // Returning here skips only this quad. The layout still walks the rest of the
                     // text, so the written count, not LayoutString's total, is what the caller
                     // gets.
                     if (written >= maxQuads || (page >= 0 && glyph.mPage != page)) {
                         return;
                     }
                     WriteGlyphQuad(vertices + 16 * written, x0, y0, x1, y1, glyph);
                     ++written;
                 });
    return written;
}

Vector2 UtilityDraw::MeasureStringPixels(Font& font, const char* text, int32_t length) {
    if (text == nullptr || length <= 0) {
        return Vector2(0.0f, 0.0f);
    }
    const float lineHeight = GetStringLineHeight(font);
    float widest = 0.0f;
    float line = 0.0f;
    uint32_t breaks = 0;
    for (int32_t i = 0; i < length; ++i) {
        // Goes through uint8_t because char may be signed. A byte such as 0xE9 would otherwise
        // turn into a huge character code.
        const auto character = static_cast<uint8_t>(text[i]);
        if (character == '\n' || character == '\r') {
            widest = std::max(widest, line);
            line = 0.0f;
            // Height comes from breaks alone, so one line without a break measures 0 high, and
            // "\r\n" counts as two breaks, just as in LayoutString.
            ++breaks;
            continue;
        }
        UtilityGlyph glyph;
        if (GetStringGlyph(font, nullptr, character, false, glyph)) {
            line += glyph.mAdvance;
        }
    }
    // The last line has no break after it to record its width, so it is compared here.
    widest = std::max(widest, line);
    return Vector2(widest, static_cast<float>(breaks) * lineHeight);
}
