// TextGeometry: the vertices of the markup text object's current page. The page's lines are
// cut into batches (TextGeometry), each holding the glyph and image quads of its elements
// grouped by texture, a drop-shadow layer written before the main layer so that shadows lie
// under the glyphs; TextGeometryGroup holds every batch of the page and the optional bevelled
// background plate, and draws them, revealing the page element by element.
//
// Invariants: within a layer the quads of one texture follow each other in element order, so
// drawing the first i quads of a texture shows exactly the revealed elements that use it; a
// batch holds at most kMaxElements elements, so both of its layers fit the shared 16-bit quad
// index list; the element texture tables hold one entry per element of the batch (null where
// the element has no quad).
//
// Lifetime: a group and its batches live from one rebuild of their owner to the next. A batch
// follows the deletion of every texture its draws use: the texture's change ring holds a
// delegate of the batch until the batch goes or the texture does, and the texture's going
// tells the owner (IDeletedCallback) to rebuild. Threads: main thread only; the frame's
// vertices are copied into the frame being built at each draw.
#pragma once

#include "Core/Math/Color.h"
#include "Core/Math/Matrix4.h"
#include "Meta/Handles/Handle.h"
#include "Render/Text/Font.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class K4Texture;
class RenderPass;

// One corner of a glyph or image quad: position (z always 0), texture coordinates and the
// colour as bytes red, green, blue, alpha (the utility vertex layout 11).
struct TextVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    uint32_t mColor = 0;
};
static_assert(sizeof(TextVertex) == 24);

// The quads of a batch while it is being filled: a shadow and a main layer, each a list of
// texture entries (glyph entries and image entries apart, in first-use order) with their
// vertices, and the per-element texture tables of the owning batch.
class TextQuadLayers {
public:
    struct Entry {
        K4Texture* mpTexture = nullptr;
        bool mbImage = false;
        // The font of a glyph entry (null for an image entry).
        Font* mpFont = nullptr;
        std::vector<TextVertex> mVertices;
    };
    struct Layer {
        std::vector<Entry> mEntries;
    };
    // Where a glyph quad goes and how it looks.
    struct GlyphQuad {
        float mLineHeight = 0.0f;
        // The pen: x of the glyph origin, y of the bottom of the glyph's line box.
        float x = 0.0f;
        float y = 0.0f;
        float mSkew = 0.0f;
        // The glyph's size scale.
        float mScale = 1.0f;
    };

    TextQuadLayers(std::vector<K4Texture*>& mainTextures, std::vector<K4Texture*>& shadowTextures)
        : mrMainTextures(mainTextures), mrShadowTextures(shadowTextures) {}

    // A glyph quad for element index (and its shadow, offset right and down by shadowHeight,
    // when that is above 0). Indexes outside the batch add nothing.
    void AddGlyph(int32_t element, K4Texture* texture, const Font::GlyphInfo& glyph, Font* font,
                  const GlyphQuad& quad, const Color& color, float shadowHeight, const Color& shadowColor);
    // An image quad at (x, y) (bottom left) of width × height texture pixels times scale.
    void AddImage(int32_t element, K4Texture* texture, float x, float y, float width, float height,
                  const Color& color, float shadowHeight, const Color& shadowColor, float scale);
    // 4 per quad of both layers.
    int32_t GetVertexCount() const;

    Layer mMain;
    Layer mShadow;

private:
    static Entry& EntryFor(Layer& layer, K4Texture* texture, bool image, Font* font);

    std::vector<K4Texture*>& mrMainTextures;
    std::vector<K4Texture*>& mrShadowTextures;
};

class TextGeometry {
public:
    // The most elements a batch holds: with shadows its quads fill the shared index list.
    static constexpr int32_t kMaxElements = 8192;
    // Consecutive lines go into one batch while their elements add up to at most this.
    static constexpr int32_t kBatchElements = 5451;

    // Told when a texture the geometry draws with goes away.
    class IDeletedCallback {
    public:
        virtual ~IDeletedCallback() = default;
        virtual void TextureDeleted() = 0;
    };

    // One draw: the quads of one texture entry of a layer.
    struct Draw {
        K4Texture* mpTexture = nullptr;
        bool mbImage = false;
        // Glyphs of a font rasterised into one-channel pages.
        bool mbCoverage = false;
        int32_t mFirstVertex = 0;
        int32_t mQuadCount = 0;
    };
    // What the owner draws the group with.
    struct DrawParams {
        const char* mpName = "";
        int32_t mPassId = 0;
        uint64_t mSortKey = 0;
        Matrix4 mProjection;
        Matrix4 mWorld;
        uint32_t mRenderState[3] = {};
        Color mBackgroundColor;
        float mTextAlphaMultiply = 1.0f;
        float mBackgroundAlphaMultiply = 1.0f;
        int32_t mVisibleFirst = 0;
        int32_t mVisibleEnd = 0;
    };

    TextGeometry(int32_t elementCount, IDeletedCallback* deleted);
    ~TextGeometry();
    TextGeometry(const TextGeometry&) = delete;
    TextGeometry& operator=(const TextGeometry&) = delete;

    // The layers to fill, made on first use.
    TextQuadLayers& GetQuadLayers();
    // Writes the layers' vertices (shadow layer first), fills the draws, keeps the fonts used,
    // watches the textures drawn with and deletes the layers.
    void Finish();
    // Draws the first visible elements of the batch into pass: the shadow draws, then the main
    // draws, each showing as many quads as the first visible elements have of its texture.
    void DrawInto(RenderPass& pass, const DrawParams& params, int32_t visible) const;

    int32_t GetElementCount() const { return mElementCount; }
    int32_t GetVertexCount() const { return mVertexCount; }
    const std::vector<TextVertex>& GetVertices() const { return mVertices; }
    const std::vector<Draw>& GetMainDraws() const { return mMainDraws; }
    const std::vector<Draw>& GetShadowDraws() const { return mShadowDraws; }
    const std::vector<K4Texture*>& GetMainElementTextures() const { return mMainElementTextures; }
    const std::vector<K4Texture*>& GetShadowElementTextures() const { return mShadowElementTextures; }

    // The texture's change ring calls this when it goes.
    void OnTextureGone(K4Texture& texture);
    // Checks a finished batch against the invariants above (validating builds only, Check.h):
    // at most kMaxElements elements, one texture entry per element in each table (none before
    // the layers were made), every draw within the vertices.
    void Validate() const;

private:
    void Unwatch();

    int32_t mElementCount = 0;
    int32_t mVertexCount = 0;
    std::unique_ptr<TextQuadLayers> mpQuadLayers;
    std::vector<TextVertex> mVertices;
    std::vector<Handle<Font>> mFonts;
    std::vector<Font*> mFontObjects;
    std::vector<Draw> mMainDraws;
    std::vector<Draw> mShadowDraws;
    std::vector<K4Texture*> mMainElementTextures;
    std::vector<K4Texture*> mShadowElementTextures;
    IDeletedCallback* mpDeletedCallback = nullptr;
    std::vector<K4Texture*> mWatchedTextures;
};

class TextGeometryGroup {
public:
    // Bits of the owner's flags the group reads.
    enum : uint32_t {
        eFlag_Left = 0x1,
        eFlag_Centered = 0x2,
        eFlag_Top = 0x8,
        eFlag_Bottom = 0x20,
        eFlag_Background = 0x80,
    };
    // The background's 14 triangles over its 12 points: a rectangle with cut corners.
    static const uint16_t kBackgroundIndices[42];

    TextGeometryGroup(float minWidth, float minHeight, float extrudeX, float extrudeY, uint32_t flags)
        : mMinWidth(minWidth), mMinHeight(minHeight), mExtrudeX(extrudeX), mExtrudeY(extrudeY),
          mFlags(flags) {}

    void Add(std::unique_ptr<TextGeometry> geometry) { mGeometries.push_back(std::move(geometry)); }
    // The bounds of the laid-out page; with the background on, grown to the minimum size and
    // the extrusion, and the background's 12 points written.
    void SetBounds(float minX, float maxX, float minY, float maxY);
    // The background (when on) and then every batch, sharing the visible budget in order.
    void Draw(RenderPass& pass, const TextGeometry::DrawParams& params) const;
    // How many of the visible elements, visibleEnd - visibleFirst counted from the page's
    // start, each batch shows (out[i] for batch i): what the batches before it do not take,
    // at most its own. One pass, as Draw shares them.
    void GetVisibleElementCounts(int32_t visibleFirst, int32_t visibleEnd, std::vector<int32_t>& out) const;

    const std::vector<std::unique_ptr<TextGeometry>>& GetGeometries() const { return mGeometries; }
    // minX, minY, maxX, maxY.
    const float* GetBounds() const { return mBounds; }
    const float* GetBackgroundPoints() const { return mBackgroundPoints; }
    // TextGeometry::Validate on every batch.
    void Validate() const;

private:
    float mMinWidth = 0.0f;
    float mMinHeight = 0.0f;
    float mExtrudeX = 0.0f;
    float mExtrudeY = 0.0f;
    uint32_t mFlags = 0;
    std::vector<std::unique_ptr<TextGeometry>> mGeometries;
    float mBounds[4] = {};
    float mBackgroundPoints[24] = {};
};
