// Font: the resource behind every text the engine draws ("font" files). A bitmap font carries
// its glyph table and page textures; a runtime font carries TrueType bytes and a list of pixel
// sizes, and its glyphs are measured from the outlines and rasterised on first draw into the
// shared glyph cache (GlyphCache). Both answer the same questions at a text scale, where 1.0
// stands for mBasePointSize: line height, baseline, a glyph to measure (FindGlyph) or to draw
// (GetGlyph), and the texture a glyph lies on.
//
// Reading trusts nothing: the TrueType bytes of a runtime font are checked (TrueTypeCheck)
// before the reader sees them, a runtime font without a usable size is refused, and glyph
// page indices are checked where a page is looked up. A font that fails does not load.
//
// Invariants: a loaded runtime font has at least one size set, in the order of
// mPreferredPointSizes (or one at mBasePointSize when that list is empty); glyph records live
// in map nodes and keep their address for the font's lifetime, so callers may hold references
// to them across a frame. The reader's record points into mTtfData, which is never changed
// after loading.
//
// Lifetime: deleted through K4RenderResource::QueueDelete (the handle cache's destroy
// operation); the page textures go the same way. Threads: text objects measure and draw on
// the main thread, overlay strings on the render thread while it builds the overlays' frame;
// glyph lookups, rasterising and size-set selection hold GlyphCache::GetLock, and a record
// handed out is never rewritten (a rasterised glyph is a new record beside the measured one).
#pragma once

#include "Containers/Templates/DCArray.h"
#include "Containers/Templates/Map.h"
#include "Core/Memory/BinaryBuffer.h"
#include "Core/String.h"
#include "Meta/Reflection/MetaClassBuilder.h"
#include "Render/Device/K4RenderResource.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class GFXFrameContext;
class K4Texture;
struct stbtt_fontinfo;

// A rectangle of texture coordinates, 0 to 1.
struct FontGlyphRect {
    float left = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    float bottom = 0.0f;
    static void DescribeMeta(MetaClassBuilder<FontGlyphRect>& meta);
};
ENGINE_TYPE_NAME_AS(FontGlyphRect, "TRect<float>");

// The page textures of a bitmap font, stored whole inside the font file: an int32 count, then
// each texture in its own serialized form. The textures are owned here and deleted through
// K4RenderResource::QueueDelete, so they are held by address, never moved.
class FontTexturePages {
public:
    FontTexturePages() = default;
    FontTexturePages(const FontTexturePages&) = delete;
    FontTexturePages& operator=(const FontTexturePages&) = delete;
    ~FontTexturePages();

    int32_t GetSize() const { return static_cast<int32_t>(mPages.size()); }
    // The page at index; null outside 0 .. size - 1.
    K4Texture* Get(int32_t index) const;
    // Takes ownership of texture as the last page (tests and tools building fonts).
    void Add(K4Texture* texture);
    void Clear();

    static void DescribeMeta(MetaClassBuilder<FontTexturePages>& meta);

private:
    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    std::vector<K4Texture*> mPages;
};
ENGINE_TYPE_NAME_AS(FontTexturePages, "DCArray<K4Texture>");

class Font : public K4RenderResource {
public:
    // The largest glyph the cache places: a page of 1024 less the margin on each side. A larger
    // glyph keeps its metrics and advance but no pixels.
    static constexpr int32_t kMaxCachedGlyphSide = 1022;
    // Graphics-memory category of fonts and their page textures.
    static constexpr int32_t kMemoryCategory = 8;

    struct SizeSet;

    struct GlyphInfo {
        int32_t mTexturePage = 0;
        // Bitmap fonts: the file's channel code. Runtime fonts: 0 measured only, 1 rasterised.
        int32_t mChannel = 0;
        FontGlyphRect mGlyph;
        float mWidth = -1.0f;
        float mHeight = -1.0f;
        float mXOffset = 0.0f;
        float mYOffset = 0.0f;
        float mXAdvance = -1.0f;
        // The size set a runtime glyph was rasterised for; null otherwise. Never serialized.
        SizeSet* mpSizeSet = nullptr;

        // The factor that turns this glyph's pixel metrics into metrics at scale.
        float GetSizeScale(float scale) const;
        static void DescribeMeta(MetaClassBuilder<GlyphInfo>& meta);
    };

    // The glyphs of one pixel size.
    struct SizeSet {
        Font* mpFont = nullptr;
        float mPixelSize = 0.0f;
        // Font units to pixels (1 for a bitmap font).
        float mScale = 1.0f;
        float mBaseline = 0.0f;
        float mLineHeight = 0.0f;
        // Measured glyphs (runtime fonts) or the file's glyphs (bitmap fonts), and the
        // rasterised glyphs of a runtime font. A record is never changed once inserted, so a
        // reference one thread holds stays true while another thread rasterises; both maps
        // change only under GlyphCache::GetLock.
        std::map<uint32_t, GlyphInfo> mGlyphs;
        std::map<uint32_t, GlyphInfo> mDrawnGlyphs;

        const GlyphInfo& FindGlyph(uint32_t code);
        const GlyphInfo& GetGlyph(GFXFrameContext* context, uint32_t code);
    };

    Font();
    ~Font() override;

    // --- Serialized members, in stream order ---
    String mName;
    bool mbUnicode = false;
    float mHeight = 0.0f;
    float mBase = 0.0f;
    Map<uint32_t, GlyphInfo> mGlyphInfo;
    FontTexturePages mTexturePages;
    bool mIsDistanceField = false;
    bool mIsRuntime = false;
    bool mIsFiltered = false;
    BinaryBuffer mTtfData;
    float mBasePointSize = 0.0f;
    DCArray<uint32_t> mPreferredPointSizes;

    // Prepares a font whose members were just read: the page textures' memory category, and for
    // a runtime font the check of its TrueType bytes, the reader and the size sets. False, with
    // the reason recorded for the load, when the font cannot be used.
    bool FinishLoad();

    SizeSet& SelectSizeSet(float scale);
    float GetLineHeight(float scale);
    float GetBaseline(float scale);
    // A glyph for measuring: never rasterises.
    const GlyphInfo& FindGlyph(uint32_t code, float scale);
    // A glyph ready to draw: a runtime glyph is rasterised into the glyph cache now when it is
    // not yet, and its page's upload queued on context (null: on the next frame that asks).
    const GlyphInfo& GetGlyph(GFXFrameContext* context, uint32_t code, float scale);
    // The texture glyph lies on: a glyph cache page for a runtime font, else a page of the
    // font; null when there is none.
    K4Texture* GetGlyphTexture(const GlyphInfo& glyph) const;
    // Marks the font and its pages used in the frame context records (null: the frame the main
    // thread is building; nothing when there is none).
    void TouchForFrame(GFXFrameContext* context);

    // The record answered for a code the font has no glyph for and no glyph 0.
    static const GlyphInfo& GetDefaultGlyph();

    int32_t GetSizeSetCount() const { return static_cast<int32_t>(mSizeSets.size()); }
    const SizeSet* GetSizeSet(int32_t index) const;
    // The reader's glyph index for code (0 for an unmapped code), inside the font's glyphs.
    int32_t FindGlyphIndex(uint32_t code) const;
    // The sum of the video-memory sizes of the page textures.
    uint64_t GetVideoMemorySize() const;
    // Checks the invariants above (validating builds only, Check.h): a loaded runtime font has
    // its size sets, one per preferred size in order (or the base size alone), each of them
    // this font's.
    void Validate() const;

    static void DescribeMeta(MetaClassBuilder<Font>& meta);

private:
    friend struct SizeSet;
    struct PixelBox {
        int32_t mX0 = 0, mY0 = 0, mX1 = 0, mY1 = 0;
        float mAdvance = 0.0f;
    };
    PixelBox GetPixelBox(const SizeSet& set, int32_t glyph) const;
    // A runtime glyph's metrics from its pixel box: at least a pixel each way, placed from the
    // size's baseline; no texture place.
    static GlyphInfo GlyphFromBox(const PixelBox& box, float baseline);
    void AddSizeSet(float pixelSize);

    static int32_t MetaSerialize(void* object, MetaClassDescription* description,
                                 MetaMemberDescription* member, void* userData);
    static int32_t MetaSerializeSecondPass(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
    static int32_t MetaAddToCache(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);
    static int32_t MetaDestroy(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                               void* userData);
    static int32_t MetaMemorySize(void* object, MetaClassDescription* description,
                                  MetaMemberDescription* member, void* userData);

    std::unique_ptr<stbtt_fontinfo> mpReader;
    int32_t mGlyphCount = 0;
    std::vector<std::unique_ptr<SizeSet>> mSizeSets;
};

ENGINE_TYPE_NAME(Font);
ENGINE_TYPE_NAME_AS(Font::GlyphInfo, "Font::GlyphInfo");
