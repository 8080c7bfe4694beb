/*
 * Turns the glyphs and images of a text page into textured quads and draws as many of them as the
 * page currently reveals. A batch is used in a fixed order: GetQuadLayers, then AddGlyph or
 * AddImage per element, then Finish, then DrawInto. Finish flattens the layers into one vertex
 * array with a draw per texture entry, and the per-element texture tables later tell DrawInto how
 * many quads of each draw to show. The group shares one visible budget among its batches in order
 * and puts the background plate under them. A deleted texture is dropped from the batch before its
 * owner is told.
 */
#include "GameEngine/Render/Text/TextGeometry.h"

#include "Core/Delegate/MethodImpl.h"
#include "Core/Diagnostics/Check.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Frame/DebugDrawParams.h"
#include "Render/Frame/RenderUtility.h"

#include <algorithm>

namespace {

// The utility vertex layouts of glyph quads and background points.
constexpr int32_t kTextQuadLayout = 11;
constexpr int32_t kTextBackgroundLayout = 1;
constexpr uint32_t kEffectShadowAlpha = 64;

void WriteQuad(std::vector<TextVertex>& out, const TextVertex (&quad)[4]) {
    out.insert(out.end(), std::begin(quad), std::end(quad));
}

std::unique_ptr<FunctionBase> TextureWatch(TextGeometry* geometry) {
    return MakeMethodDelegate(geometry, &TextGeometry::OnTextureGone);
}

// What a batch of count elements shows of the visible budget left, taken from it.
int32_t TakeVisible(int64_t& budget, int32_t count) {
    // A spent or negative budget yields 0 and stays as it is. With 30 left, a batch of 20 shows 20
    // and the next one of 25 shows 10. The clamp needs count to be at least 0, which the
    // TextGeometry constructor ensures.
    const int64_t shown = std::clamp<int64_t>(budget, 0, count);
    budget -= shown;
    return static_cast<int32_t>(shown);
}

} // namespace

// The indices refer to the points in the order SetBounds writes them. The first ten triangles form
// the centre and the four side strips, the last four the cut corners, so neither order can change
// alone.
const uint16_t TextGeometryGroup::kBackgroundIndices[42] = {0,  1,  3, 3, 1, 4, 2, 3, 6, 6, 3,  7,  7,  3,
                                                            4,  7,  4, 8, 8, 4, 5, 8, 5, 9, 7,  8,  10, 8,
                                                            11, 10, 2, 0, 3, 4, 1, 5, 6, 7, 10, 11, 8,  9};

// --- Layers ---

TextQuadLayers::Entry& TextQuadLayers::EntryFor(Layer& layer, K4Texture* texture, bool image, Font* font) {
    // The font is not part of the key, so an entry keeps the one it was created with. The returned
    // reference holds only until the next entry is added, as the list may then move.
    for (Entry& entry : layer.mEntries) {
        if (entry.mpTexture == texture && entry.mbImage == image) {
            return entry;
        }
    }
    Entry& entry = layer.mEntries.emplace_back();
    entry.mpTexture = texture;
    entry.mbImage = image;
    entry.mpFont = font;
    return entry;
}

void TextQuadLayers::AddGlyph(int32_t element, K4Texture* texture, const Font::GlyphInfo& glyph, Font* font,
                              const GlyphQuad& quad, const Color& color, float shadowHeight,
                              const Color& shadowColor) {
    if (element < 0 || static_cast<size_t>(element) >= mrMainTextures.size()) {
        return;
    }
    const float s = quad.mScale;
    // Half of the slant: the top edge moves right by k and the bottom edge left by k, so the glyph
    // leans about its middle and its width stays the same.
    const float k = s * quad.mSkew;
    const float ox = s * glyph.mXOffset;
    const float oy = s * glyph.mYOffset;
    const float w = s * glyph.mWidth;
    const float h = s * glyph.mHeight;
    const FontGlyphRect& uv = glyph.mGlyph;
    const auto emit = [&](Layer& layer, float x, float y, const Color& c) {
        // The glyph hangs from the top of its line box. With y 0, line height 20, scale 1, offset
        // 4 and height 10, the quad runs from 16 down to 6. The line height is used as given,
        // without the scale.
        const float top = y + quad.mLineHeight - oy;
        const float bottom = top - h;
        const uint32_t bytes = UtilityDraw::ColorBytes(c);
        const TextVertex corners[4] = {{x + ox + k, top, 0.0f, uv.left, uv.top, bytes},
                                       {x + ox - k, bottom, 0.0f, uv.left, uv.bottom, bytes},
                                       {x + ox + w - k, bottom, 0.0f, uv.right, uv.bottom, bytes},
                                       {x + ox + w + k, top, 0.0f, uv.right, uv.top, bytes}};
        WriteQuad(EntryFor(layer, texture, false, font).mVertices, corners);
    };
    if (shadowHeight > 0.0f) {
        emit(mShadow, quad.x + shadowHeight, quad.y - shadowHeight, shadowColor);
        // Written only when a shadow quad exists. The table entry stands for exactly one quad of
        // this element, and DrawInto relies on that when it counts.
        mrShadowTextures[static_cast<size_t>(element)] = texture;
    }
    emit(mMain, quad.x, quad.y, color);
    mrMainTextures[static_cast<size_t>(element)] = texture;
}

void TextQuadLayers::AddImage(int32_t element, K4Texture* texture, float x, float y, float width,
                              float height, const Color& color, float shadowHeight, const Color& shadowColor,
                              float scale) {
    if (element < 0 || static_cast<size_t>(element) >= mrMainTextures.size()) {
        return;
    }
    const float w = scale * width;
    const float h = scale * height;
    const auto emit = [&](Layer& layer, float left, float bottom, const Color& c) {
        const uint32_t bytes = UtilityDraw::ColorBytes(c);
        // The corners go top left, bottom left, bottom right, top right, as for glyphs, because
        // both kinds are drawn with the same index pattern. The whole texture is mapped, with v 0
        // at the top.
        const TextVertex corners[4] = {{left, bottom + h, 0.0f, 0.0f, 0.0f, bytes},
                                       {left, bottom, 0.0f, 0.0f, 1.0f, bytes},
                                       {left + w, bottom, 0.0f, 1.0f, 1.0f, bytes},
                                       {left + w, bottom + h, 0.0f, 1.0f, 0.0f, bytes}};
        // The null font keeps image entries out of the fonts that Finish collects.
        WriteQuad(EntryFor(layer, texture, true, nullptr).mVertices, corners);
    };
    if (shadowHeight > 0.0f) {
        emit(mShadow, x + shadowHeight, y - shadowHeight, shadowColor);
        mrShadowTextures[static_cast<size_t>(element)] = texture;
    }
    emit(mMain, x, y, color);
    mrMainTextures[static_cast<size_t>(element)] = texture;
}

int32_t TextQuadLayers::GetVertexCount() const {
    size_t count = 0;
    for (const Layer* layer : {&mShadow, &mMain}) {
        for (const Entry& entry : layer->mEntries) {
            count += entry.mVertices.size();
        }
    }
    return static_cast<int32_t>(count);
}

// --- One batch ---

TextGeometry::TextGeometry(int32_t elementCount, IDeletedCallback* deleted)
    : mElementCount(std::max(elementCount, 0)), mpDeletedCallback(deleted) {}

TextGeometry::~TextGeometry() {
    // The textures' delegates point at this batch, so they must be removed before it is gone.
    Unwatch();
}

TextQuadLayers& TextGeometry::GetQuadLayers() {
    if (!mpQuadLayers) {
        // Both tables get their full size here because the layers write to them by element index
        // and take their length as the bounds check. Elements that never receive a quad stay null.
        mMainElementTextures.assign(static_cast<size_t>(mElementCount), nullptr);
        mShadowElementTextures.assign(static_cast<size_t>(mElementCount), nullptr);
        mpQuadLayers = std::make_unique<TextQuadLayers>(mMainElementTextures, mShadowElementTextures);
    }
    return *mpQuadLayers;
}

void TextGeometry::Finish() {
    // Without layers there is nothing to write. This also makes a second call do nothing, since
    // the layers are released below.
    if (!mpQuadLayers) {
        return;
    }
    TextQuadLayers& layers = *mpQuadLayers;
    mVertexCount = layers.GetVertexCount();
    mVertices.clear();
    mVertices.reserve(static_cast<size_t>(mVertexCount));
    const auto write = [&](TextQuadLayers::Layer& layer, std::vector<Draw>& draws) {
        // Glyph entries first, then image entries.
        for (const bool images : {false, true}) {
            // Two passes over the entries put the draws of glyphs ahead of those of images, so
            // within a layer images are drawn later.
            for (TextQuadLayers::Entry& entry : layer.mEntries) {
                if (entry.mbImage != images || entry.mVertices.empty()) {
                    continue;
                }
                Draw draw;
                draw.mpTexture = entry.mpTexture;
                draw.mbImage = entry.mbImage;
                // One-channel pages hold only coverage, so DrawInto has to pick the text effect
                // for them instead of a plain texture effect.
                draw.mbCoverage =
                    entry.mpTexture != nullptr && entry.mpTexture->mSurfaceFormat == eSurface_R8;
                // Taken before the insert, so it is the index at which this entry's vertices
                // begin. After a first entry of 3 quads, the next one starts at vertex 12.
                draw.mFirstVertex = static_cast<int32_t>(mVertices.size());
                draw.mQuadCount = static_cast<int32_t>(entry.mVertices.size() / 4);
                mVertices.insert(mVertices.end(), entry.mVertices.begin(), entry.mVertices.end());
                draws.push_back(draw);
                if (entry.mpFont != nullptr &&
                    std::find(mFontObjects.begin(), mFontObjects.end(), entry.mpFont) == mFontObjects.end()) {
                    mFontObjects.push_back(entry.mpFont);
                }
            }
        }
    };
    // Shadow vertices come first in the array, matching the order in which DrawInto issues the two
    // layers.
    write(layers.mShadow, mShadowDraws);
    write(layers.mMain, mMainDraws);
    mpQuadLayers.reset();

    for (const std::vector<Draw>* draws : {&mShadowDraws, &mMainDraws}) {
        for (const Draw& draw : *draws) {
            K4Texture* texture = draw.mpTexture;
            // A texture often occurs in both layers, or as glyph and image entry. It is registered
            // once, so its going is reported to this batch once.
            if (texture == nullptr || std::find(mWatchedTextures.begin(), mWatchedTextures.end(), texture) !=
                                          mWatchedTextures.end()) {
                continue;
            }
            mWatchedTextures.push_back(texture);
            texture->mChangeCallbacks.AddCallback(TextureWatch(this));
        }
    }
}

void TextGeometry::Unwatch() {
    for (K4Texture* texture : mWatchedTextures) {
        // Removal gets a fresh delegate for the same object and method, so it has to be built
        // exactly as the one Finish added.
        if (const std::unique_ptr<FunctionBase> probe = TextureWatch(this)) {
            texture->mChangeCallbacks.RemoveCallback(*probe);
        }
    }
    mWatchedTextures.clear();
}

void TextGeometry::OnTextureGone(K4Texture& texture) {
    if (const std::unique_ptr<FunctionBase> probe = TextureWatch(this)) {
        texture.mChangeCallbacks.RemoveCallback(*probe);
    }
    // Forgetting the texture here keeps Unwatch from reaching into it after it is gone.
    mWatchedTextures.erase(std::remove(mWatchedTextures.begin(), mWatchedTextures.end(), &texture),
                           mWatchedTextures.end());
    // The draws keep no address of a texture that is gone; the owner rebuilds.
    for (std::vector<Draw>* draws : {&mShadowDraws, &mMainDraws}) {
        draws->erase(std::remove_if(draws->begin(), draws->end(),
                                    [&](const Draw& draw) { return draw.mpTexture == &texture; }),
                     draws->end());
    }
    for (std::vector<K4Texture*>* table : {&mMainElementTextures, &mShadowElementTextures}) {
        // The element keeps its place in the table as null, so the indexes of the elements after
        // it do not shift.
        std::replace(table->begin(), table->end(), &texture, static_cast<K4Texture*>(nullptr));
    }
    // Told last, when no draw or table entry refers to the texture any more. Nothing of the batch
    // is touched after the call, so the owner may discard it in response.
    if (mpDeletedCallback != nullptr) {
        mpDeletedCallback->TextureDeleted();
    }
}

void TextGeometry::DrawInto(RenderPass& pass, const DrawParams& params, int32_t visible) const {
    if (mVertices.empty() || visible <= 0) {
        return;
    }
    const size_t shown = static_cast<size_t>(std::min(visible, mElementCount));
    for (Font* font : mFontObjects) {
        font->TouchForFrame(nullptr);
    }
    DebugDraw2DParams draw;
    draw.mpName = "TextGeometry";
    draw.mSortKey = params.mSortKey;
    draw.mFeatures[0] = UtilityDraw::kFeatureVertexColor;
    // The glyph colours sit in the vertices. White leaves them unchanged, and its alpha fades the
    // whole text without rewriting any vertex.
    draw.mColor = Color(1.0f, 1.0f, 1.0f, params.mTextAlphaMultiply);
    std::copy(std::begin(params.mRenderState), std::end(params.mRenderState), draw.mRenderState);
    const auto drawPass = [&](const std::vector<Draw>& draws, const std::vector<K4Texture*>& textures,
                              bool shadow) {
        for (const Draw& entry : draws) {
            // The tables are empty when the batch never had layers, so their size limits the loop
            // too.
            const size_t limit = std::min(shown, textures.size());
            int32_t quads = 0;
            for (size_t i = 0; i < limit; ++i) {
                // Quads of one texture lie in element order, so this count is the length of the
                // prefix to draw. If the first 5 elements use textures A, B, A, none, A, the draw
                // of A shows 3 quads and that of B shows 1.
                quads += textures[i] == entry.mpTexture ? 1 : 0;
            }
            // The table does not tell glyphs from images. A texture used for both counts both
            // here, and the limit keeps the draw within its own entry's vertices.
            quads = std::min(quads, entry.mQuadCount);
            if (quads <= 0) {
                continue;
            }
            draw.mpTexture = entry.mpTexture;
            // Coverage glyphs use the text effect in both layers; only other textures get a
            // separate effect for their shadow.
            const uint32_t effect = entry.mbCoverage ? RenderUtility::kEffectText
                                    : shadow         ? kEffectShadowAlpha
                                                     : RenderUtility::kEffectSimpleTexture;
            RenderUtility::DrawScreenTriangles(
                pass, draw, effect, params.mProjection, params.mWorld, kTextQuadLayout,
                &mVertices[static_cast<size_t>(entry.mFirstVertex)], static_cast<uint32_t>(4 * quads),
                nullptr, static_cast<uint32_t>(2 * quads));
        }
    };
    drawPass(mShadowDraws, mShadowElementTextures, true);
    drawPass(mMainDraws, mMainElementTextures, false);
}

// --- The page ---

void TextGeometryGroup::SetBounds(float a, float b, float e, float f) {
    // The arguments come as minX, maxX, minY, maxY but are stored as minX, minY, maxX, maxY.
    // Without a background these plain bounds are final.
    mBounds[0] = a;
    mBounds[1] = e;
    mBounds[2] = b;
    mBounds[3] = f;
    if ((mFlags & eFlag_Background) == 0) {
        return;
    }
    // The anchored side stays and the plate grows away from it. Left alignment measures from x 0
    // and centring spreads around it: a minimum of 100 gives -50 to 50. Otherwise the right edge
    // stays and the left one moves.
    if (b - a < mMinWidth) {
        if ((mFlags & eFlag_Left) != 0) {
            b = mMinWidth;
        } else if ((mFlags & eFlag_Centered) != 0) {
            a = -mMinWidth / 2.0f;
            b = mMinWidth / 2.0f;
        } else {
            a = b - mMinWidth;
        }
    }
    if (f - e < mMinHeight) {
        if ((mFlags & eFlag_Top) != 0) {
            e = f - mMinHeight;
        } else if ((mFlags & eFlag_Bottom) != 0) {
            f = mMinHeight;
        } else {
            // With neither flag the missing height is split evenly. A page from 0 to 20 with a
            // minimum of 50 lacks 30, so it becomes -15 to 35.
            const float half = (mMinHeight - (f - e)) / 2.0f;
            e -= half;
            f += half;
        }
    }
    const float ex = mExtrudeX;
    const float ey = mExtrudeY;
    // Four columns from left to right: a - ex, a, b and b + ex. The outer columns have only the
    // two inner heights, which is what cuts the corners. kBackgroundIndices depends on this order.
    const float points[24] = {a - ex, f,      a - ex, e, a, f + ey, a, f,      a,      e, a,      e - ey,
                              b,      f + ey, b,      f, b, e,      b, e - ey, b + ex, f, b + ex, e};
    std::copy(std::begin(points), std::end(points), mBackgroundPoints);
    // The stored bounds now cover the minimum size and the extrusion, so they enclose the whole
    // plate.
    mBounds[0] = a - ex;
    mBounds[1] = e - ey;
    mBounds[2] = b + ex;
    mBounds[3] = f + ey;
}

void TextGeometryGroup::Draw(RenderPass& pass, const TextGeometry::DrawParams& params) const {
    if ((mFlags & eFlag_Background) != 0) {
        DebugDraw2DParams draw;
        draw.mpName = "TextGeometryGroup";
        draw.mSortKey = params.mSortKey;
        std::copy(std::begin(params.mRenderState), std::end(params.mRenderState), draw.mRenderState);
        draw.mColor = params.mBackgroundColor;
        // The plate fades by its own factor, apart from the text's alpha.
        draw.mColor.a = params.mBackgroundColor.a * params.mBackgroundAlphaMultiply;
        RenderUtility::DrawScreenTriangles(pass, draw, RenderUtility::kEffectSimple, params.mProjection,
                                           params.mWorld, kTextBackgroundLayout, mBackgroundPoints, 12,
                                           kBackgroundIndices, 14);
    }
    // Widened before subtracting so that extreme ends cannot overflow. Only the difference counts:
    // first 10 and end 40 reveal the page's first 30 elements, not elements 10 to 39.
    int64_t budget = static_cast<int64_t>(params.mVisibleEnd) - params.mVisibleFirst;
    for (const std::unique_ptr<TextGeometry>& geometry : mGeometries) {
        geometry->DrawInto(pass, params, TakeVisible(budget, geometry->GetElementCount()));
    }
}

void TextGeometryGroup::GetVisibleElementCounts(int32_t visibleFirst, int32_t visibleEnd,
                                                std::vector<int32_t>& out) const {
    out.clear();
    // The same sharing as in Draw, so each reported count is the number Draw passes to that batch.
    int64_t budget = static_cast<int64_t>(visibleEnd) - visibleFirst;
    for (const std::unique_ptr<TextGeometry>& geometry : mGeometries) {
        out.push_back(TakeVisible(budget, geometry->GetElementCount()));
    }
}

void TextGeometry::Validate() const {
    if (mpQuadLayers) {
        return; // still being filled
    }
    // The limit of 8192 elements with one quad in each of two layers gives 65536 vertices, exactly
    // what 16-bit indices can address.
    ENGINE_VALIDATE_CHECK(mElementCount >= 0 && mElementCount <= kMaxElements,
                          "a text batch fits its index list");
    ENGINE_VALIDATE_CHECK(mVertexCount == static_cast<int32_t>(mVertices.size()),
                          "a text batch counts its vertices");
    const auto elements = static_cast<size_t>(mElementCount);
    // The tables are made with the layers: a batch that never had any has none.
    ENGINE_VALIDATE_CHECK(mMainElementTextures.size() == mShadowElementTextures.size() &&
                              (mMainElementTextures.empty() || mMainElementTextures.size() == elements),
                          "a text batch has one texture entry per element");
    for (const std::vector<Draw>* draws : {&mMainDraws, &mShadowDraws}) {
        for (const Draw& draw : *draws) {
            ENGINE_VALIDATE_CHECK(draw.mFirstVertex >= 0 && draw.mQuadCount >= 0 &&
                                      draw.mFirstVertex + 4 * draw.mQuadCount <= mVertexCount,
                                  "a text draw lies within its batch's vertices");
        }
    }
}

void TextGeometryGroup::Validate() const {
    for (const std::unique_ptr<TextGeometry>& geometry : mGeometries) {
        geometry->Validate();
    }
}
