// The inputs of the render utility's immediate drawing (RenderUtility::Draw*): what a screen-space
// draw (DebugDraw2DParams) and a world-space draw (DebugDraw3DParams) take, the line, triangle
// and curve records, and the pieces of the drawing that need no pass: colour conversion, the
// vertex writers of lines, triangles and curves, the string layout and measure over a font, and
// the Euler rotation. Nothing here is retained: a drawing exists only in the frame
// that asked for it.
//
// Invariants: vertex writers write exactly the vertices they report and never past the capacity
// given; per-vertex colours are bytes R, G, B, A, each channel clamped to [0, 1], times 255,
// truncated.
//
// Threads: plain values and pure functions; the string layout asks the font, on the thread that
// builds the frame (the main thread).
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"

#include <cstdint>
#include <cstring>

class Camera;
class Font;
class GFXFrameContext;
class K4Texture;

// Draw styles of the world-space shapes; a shape that lacks a style draws nothing in it.
enum DebugDrawStyle : int32_t {
    eDebugDraw_Solid = 0,
    eDebugDraw_Wire = 1,
};

// Screen-space drawing: billboards, strings, 2D lines and screen quads.
struct DebugDraw2DParams {
    // Label of the draw.
    const char* mpName = "";
    uint64_t mSortKey = 0;
    // The font of DrawString; null: the default font.
    Font* mpFont = nullptr;
    // Pass index in the view (view variants).
    int32_t mPass = 0;
    uint32_t mFeatures[2] = {};
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    // Texture of textured draws, or null.
    K4Texture* mpTexture = nullptr;
    // u min, v min, u max, v max of the texture used.
    float mUVRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // Packed render-state words.
    uint32_t mRenderState[3] = {};
    // The pixels positions and sizes refer to.
    int32_t mTargetSize[2] = {};
    // The blend mode last applied to the render state (-1 none).
    int32_t mBlendMode = -1;
};

// World-space drawing: shapes, lines, triangles and curves.
struct DebugDraw3DParams {
    const char* mpName = "";
    uint64_t mSortKey = 0;
    uint32_t mPass = 0;
    uint32_t mFeatures[2] = {};
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t mRenderState[3] = {};
    // (a, b, c, d); a d other than 0 turns the clip-plane variant on.
    float mClipPlane[4] = {};
    // Object to world.
    Matrix4 mWorld;
    // An own camera (its camera block is filled from it), or null for the pass's camera.
    Camera* mpCamera = nullptr;
};

struct DebugLine2D {
    Vector2 mStart;
    Vector2 mEnd;
    Color mStartColor;
    Color mEndColor;
};

struct DebugLine3D {
    Vector3 mStart;
    Vector3 mEnd;
    Color mStartColor;
    Color mEndColor;
};

// A triangle and its colour; with per-vertex colours, corners 0, 1 and 2 take mCornerColors
// and mColor is not used.
struct DebugTriangle {
    Vector3 mCorners[3];
    Color mColor;
    Color mCornerColors[3];
};

// The cubic p(t) = a t^3 + b t^2 + c t + d.
struct DebugCurve {
    Vector3 mA;
    Vector3 mB;
    Vector3 mC;
    Vector3 mD;
};

// One glyph of a font, in pixels and texture coordinates, and the font page it lies on.
struct UtilityGlyph {
    float mOffsetX = 0.0f;
    float mOffsetY = 0.0f;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    float mUMin = 0.0f;
    float mUMax = 0.0f;
    float mVMin = 0.0f;
    float mVMax = 0.0f;
    float mAdvance = 0.0f;
    int32_t mPage = 0;
};

namespace UtilityDraw {

// Bit 6 of feature word 0: per-vertex colours.
constexpr uint32_t kFeatureVertexColor = 1u << 6;
// Variant bit: the clip plane.
constexpr uint32_t kVariantClipPlane = 1u << 13;

// The colour a draw's simple block gets: r, g and b to the power 2.2 when the render
// configuration lights in linear space, else as given.
Color ShaderColor(const Color& color);
// The four bytes of a per-vertex colour.
uint32_t ColorBytes(const Color& color);

// Vertices of utility layout 6 (three floats, colour bytes; 16 bytes): two per line. Returns
// the vertices written (2 x count, none when that exceeds capacity).
uint32_t WriteLines3D(const DebugLine3D* lines, uint32_t count, void* vertices, uint32_t capacity);
// Layout 7 (two floats, colour bytes; 12 bytes): two per line.
uint32_t WriteLines2D(const DebugLine2D* lines, uint32_t count, void* vertices, uint32_t capacity);
// Layout 6: three per triangle, each corner in the triangle's colour (or its own colour).
uint32_t WriteTriangles(const DebugTriangle* triangles, uint32_t count, bool perVertexColors, void* vertices,
                        uint32_t capacity);
// The glyph of character in font at text scale 1: ready to draw (rasterised and its page upload
// queued on context when the font is a runtime font) or, without draw, only measured. False
// when the font has no glyph for it and no glyph 0 (the character is skipped).
bool GetStringGlyph(Font& font, GFXFrameContext* context, uint32_t character, bool draw, UtilityGlyph& out);
// The font's line height at text scale 1.
float GetStringLineHeight(Font& font);

// Layout 0: p(t) for t = 0, 0.05, ..., 0.95, then p(1) = a + b + c + d: 21 points.
constexpr uint32_t kCurvePoints = 21;
uint32_t WriteCurve(const DebugCurve& curve, float* vertices, uint32_t capacity);

// The text layout: calls emit(x0, y0, x1, y1, glyph) for every character with a glyph of
// width above 0 that is not a space (x0, y0 its top left, x1, y1 its bottom right in pixels
// from the string's origin); a line feed or carriage return starts a new line a line height
// down. One byte is one character. Returns the quads emitted.
template <class Emit>
uint32_t LayoutString(Font& font, GFXFrameContext* context, const char* text, int32_t length, Emit&& emit);
// The four layout 8 vertices of one glyph quad (top left, bottom left, bottom right, top right).
inline void WriteGlyphQuad(float* vertices, float x0, float y0, float x1, float y1,
                           const UtilityGlyph& glyph) {
    const float quad[16] = {x0, y0, glyph.mUMin, glyph.mVMin, x0, y1, glyph.mUMin, glyph.mVMax,
                            x1, y1, glyph.mUMax, glyph.mVMax, x1, y0, glyph.mUMax, glyph.mVMin};
    std::memcpy(vertices, quad, sizeof(quad));
}
// Writes the quads of text whose glyphs lie on page (every page: -1) as utility layout 8
// vertices (two floats position, two floats texture coordinate; 16 bytes), four per quad, at
// most capacity vertices. Returns the quads.
uint32_t WriteStringQuads(Font& font, GFXFrameContext* context, const char* text, int32_t length,
                          int32_t page, float* vertices, uint32_t capacity);
// The widest line's sum of advances and the line breaks times the line height, in pixels; the
// glyphs are only measured.
Vector2 MeasureStringPixels(Font& font, const char* text, int32_t length);

} // namespace UtilityDraw

template <class Emit>
uint32_t UtilityDraw::LayoutString(Font& font, GFXFrameContext* context, const char* text, int32_t length,
                                   Emit&& emit) {
    if (text == nullptr || length <= 0) {
        return 0;
    }
    const float lineHeight = GetStringLineHeight(font);
    float x = 0.0f;
    float y = 0.0f;
    uint32_t quads = 0;
    for (int32_t i = 0; i < length; ++i) {
        const auto character = static_cast<uint8_t>(text[i]);
        if (character == '\n' || character == '\r') {
            x = 0.0f;
            y += lineHeight;
            continue;
        }
        UtilityGlyph glyph;
        if (!GetStringGlyph(font, context, character, true, glyph)) {
            continue;
        }
        if (glyph.mWidth > 0.0f && character != ' ') {
            const float left = x + glyph.mOffsetX;
            const float top = y + glyph.mOffsetY;
            emit(left, top, left + glyph.mWidth, top + glyph.mHeight, glyph);
            ++quads;
        }
        x += glyph.mAdvance;
    }
    return quads;
}
