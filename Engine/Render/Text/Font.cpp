/*
 * Turns font data into size sets of glyph records and answers text measuring and drawing from
 * them. Reading goes through MetaSerialize, which fills the described members and then lets
 * FinishLoad check the TrueType bytes, set up the reader and build a runtime font's size sets; a
 * bitmap font gets its single set at the first SelectSizeSet. A query picks a set by scale, then
 * looks its glyph up there: FindGlyph measures, while GetGlyph also rasterises into the shared
 * glyph cache. The records stay in the chosen set's pixels, so line height, baseline and glyph
 * metrics need a residual scale. The size sets' maps are shared between threads and are touched
 * under GlyphCache::GetLock.
 */
#include "Render/Text/Font.h"

#include "Core/Diagnostics/Check.h"
#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/LoadContextScope.h"
#include "Meta/Handles/HandleObjectInfo.h"
#include "Meta/Handles/ResourceOperations.h"
#include "Meta/Reflection/MetaDefaultOperations.h"
#include "Meta/Stream/MetaStream.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderThread.h"
#include "Render/Text/GlyphCache.h"
#include "Render/Text/TrueTypeCheck.h"

#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// Pixel coordinates beyond this are no glyph anyone draws; they are clamped before they
// become integers.
constexpr double kPixelLimit = 1.0e7;

// The test is written as a negation so that a value that is not a number fails it too and becomes
// -10000000; converting such a value to an integer directly would be undefined. With both ends
// clamped, the difference of two results is at most 20000000, which still fits an int32_t.
int32_t ToPixel(double value) {
    if (!(value > -kPixelLimit)) {
        return static_cast<int32_t>(-kPixelLimit);
    }
    return static_cast<int32_t>(std::min(value, kPixelLimit));
}

// The least bytes one serialized texture takes: its version, the blocks of its members and its
// stream header. A count of pages past the bytes left at this rate is refused outright.
constexpr uint64_t kMinTextureBytes = 64;

} // namespace

// --- FontGlyphRect ---

void FontGlyphRect::DescribeMeta(MetaClassBuilder<FontGlyphRect>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&FontGlyphRect::left>("left")
        .Member<&FontGlyphRect::right>("right")
        .Member<&FontGlyphRect::top>("top")
        .Member<&FontGlyphRect::bottom>("bottom");
}

// --- FontTexturePages ---

FontTexturePages::~FontTexturePages() {
    Clear();
}

K4Texture* FontTexturePages::Get(int32_t index) const {
    return index >= 0 && index < GetSize() ? mPages[static_cast<size_t>(index)] : nullptr;
}

// A null texture is dropped, which lets the other methods use every page up to GetSize() without
// testing it.
void FontTexturePages::Add(K4Texture* texture) {
    if (texture != nullptr) {
        mPages.push_back(texture);
    }
}

// The list is emptied by the swap before any page is queued, so this object no longer names a page
// once that page is on its way to deletion. Calling it again on an empty list does nothing.
void FontTexturePages::Clear() {
    std::vector<K4Texture*> pages;
    pages.swap(mPages);
    for (K4Texture* page : pages) {
        K4RenderResource::QueueDelete(page);
    }
}

// Serialization is a function of its own because mPages holds addresses, which mean nothing in a
// file; the textures behind them are written instead.
void FontTexturePages::DescribeMeta(MetaClassBuilder<FontTexturePages>& meta) {
    meta.DefaultObjectFunctions().Operation<MetaOperation_Serialize, &FontTexturePages::MetaSerialize>();
}

int32_t FontTexturePages::MetaSerialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                        void* userData) {
    auto* pages = static_cast<FontTexturePages*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    MetaClassDescription* type = GetMetaClassDescription<K4Texture>();
    if (stream.GetMode() == MetaStream::eMetaStream_Write) {
        int32_t count = pages->GetSize();
        stream.SerializeInt(&count);
        for (K4Texture* page : pages->mPages) {
            const int32_t result = Meta::SerializeThroughClass(page, type, stream);
            if (result != MetaOpResult_Succeed) {
                return result;
            }
        }
        return MetaOpResult_Succeed;
    }
    // A short read shows as a byte count other than four, and the count is then not used.
    int32_t count = 0;
    if (stream.SerializeInt(&count) != sizeof(count)) {
        RecordLoadRefusal("a font's page count runs past the end of the file");
        return MetaOpResult_Error;
    }
    // The sign is tested first, so CountFits is asked only about counts of zero or more. At 64
    // bytes a texture, 640 remaining bytes leave room for 10 pages, and a claim of 11 is refused
    // before any texture is allocated.
    if (count < 0 || !stream.CountFits(count, kMinTextureBytes)) {
        RecordLoadRefusal("a font claims %d page textures, more than the file holds", count);
        return MetaOpResult_Error;
    }
    for (int32_t i = 0; i < count; ++i) {
        auto* page = new K4Texture();
        const int32_t result = Meta::SerializeThroughClass(page, type, stream);
        if (result != MetaOpResult_Succeed) {
            // The failed page is not in the list yet, so it has to be queued here or nothing would
            // own it. Pages read before it stay in the list and go when the list is cleared or
            // destroyed.
            K4RenderResource::QueueDelete(page);
            return result;
        }
        pages->mPages.push_back(page);
    }
    return MetaOpResult_Succeed;
}

// --- Font::GlyphInfo ---

float Font::GlyphInfo::GetSizeScale(float scale) const {
    // A rasterised glyph has the pixel size of its set, not the size asked for. With a base size
    // of 24, a set of 48 and a scale of 1.5, the factor is 1.5 * 24 / 48 = 0.75, which brings
    // 48-pixel metrics down to the 36 pixels wanted. The test for a size above zero also keeps the
    // division defined.
    if (mpSizeSet != nullptr && mpSizeSet->mpFont != nullptr && mpSizeSet->mpFont->mIsRuntime &&
        mpSizeSet->mPixelSize > 0.0f) {
        return scale * mpSizeSet->mpFont->mBasePointSize / mpSizeSet->mPixelSize;
    }
    return scale;
}

void Font::GlyphInfo::DescribeMeta(MetaClassBuilder<GlyphInfo>& meta) {
    meta.DefaultObjectFunctions()
        .Member<&GlyphInfo::mTexturePage>("mTexturePage")
        .Member<&GlyphInfo::mChannel>("mChannel")
        .Member<&GlyphInfo::mGlyph>("mGlyph")
        .Member<&GlyphInfo::mWidth>("mWidth")
        .Member<&GlyphInfo::mHeight>("mHeight")
        .Member<&GlyphInfo::mXOffset>("mXOffset")
        .Member<&GlyphInfo::mYOffset>("mYOffset")
        .Member<&GlyphInfo::mXAdvance>("mXAdvance");
}

// --- Font::SizeSet ---

Font::GlyphInfo Font::GlyphFromBox(const PixelBox& box, float baseline) {
    // Box coordinates grow downwards from the baseline, so a top edge above it is negative. A box
    // from (1, -20) to (9, 0) with a baseline of 25 gives width 8, height 20, x offset 1 and y
    // offset 5. An empty box, such as a space has, becomes 1 by 1; a width of 0 would make
    // SizeSet::FindGlyph take the record for a missing glyph.
    GlyphInfo glyph;
    glyph.mWidth = static_cast<float>(std::max(1, box.mX1 - box.mX0));
    glyph.mHeight = static_cast<float>(std::max(1, box.mY1 - box.mY0));
    glyph.mXOffset = static_cast<float>(box.mX0);
    glyph.mYOffset = static_cast<float>(box.mY0) + baseline;
    glyph.mXAdvance = box.mAdvance;
    return glyph;
}

const Font::GlyphInfo& Font::SizeSet::FindGlyph(uint32_t code) {
    // The mutex is recursive because GetGlyph calls this method while it already holds the lock.
    const std::lock_guard<std::recursive_mutex> lock(GlyphCache::GetLock());
    // A rasterised record wins over a measured one. Both come from the same box and baseline, so
    // the metrics agree whichever is returned.
    auto drawn = mDrawnGlyphs.find(code);
    if (drawn != mDrawnGlyphs.end()) {
        return drawn->second;
    }
    auto found = mGlyphs.find(code);
    // A record of zero width in a bitmap font's table counts as missing and falls through to glyph
    // 0.
    if (found != mGlyphs.end() && found->second.mWidth != 0.0f) {
        return found->second;
    }
    // A runtime glyph is measured once and kept. Codes the font does not map get a record of their
    // own here, measured from glyph index 0, so the fallback below is in practice for bitmap
    // fonts.
    if (found == mGlyphs.end() && mpFont->mIsRuntime) {
        const PixelBox box = mpFont->GetPixelBox(*this, mpFont->FindGlyphIndex(code));
        return mGlyphs.emplace(code, GlyphFromBox(box, mBaseline)).first->second;
    }
    auto zero = mGlyphs.find(0);
    return zero != mGlyphs.end() ? zero->second : GetDefaultGlyph();
}

const Font::GlyphInfo& Font::SizeSet::GetGlyph(GFXFrameContext* context, uint32_t code) {
    const std::lock_guard<std::recursive_mutex> lock(GlyphCache::GetLock());
    auto drawn = mDrawnGlyphs.find(code);
    if (drawn != mDrawnGlyphs.end()) {
        return drawn->second;
    }
    // Bitmap glyphs already lie on the font's own pages, so the measuring lookup is also the
    // drawing one.
    if (!mpFont->mIsRuntime) {
        return FindGlyph(code);
    }
    const int32_t index = mpFont->FindGlyphIndex(code);
    const PixelBox box = mpFont->GetPixelBox(*this, index);
    // The sides come from the box, not from the record, whose sides are at least 1. An empty
    // outline thus keeps a side of 0 and is not rasterised below.
    const int32_t width = box.mX1 - box.mX0;
    const int32_t height = box.mY1 - box.mY0;
    GlyphInfo glyph = GlyphFromBox(box, mBaseline);
    glyph.mChannel = 1;
    glyph.mpSizeSet = this;
    // A glyph larger than a cache page keeps its metrics but no pixels: page 0 with an empty
    // rectangle, which samples the zero margin.
    if (width <= kMaxCachedGlyphSide && height <= kMaxCachedGlyphSide) {
        GlyphCache& cache = GlyphCache::Get();
        const GlyphCache::Allocation place = cache.Allocate(width, height);
        if (place.mPage >= 0) {
            // This also covers a runtime font without a reader: its box is all zeros, so the null
            // reader is never passed on.
            if (width > 0 && height > 0) {
                // The scale must be the one GetPixelBox used, or the bitmap would not match the
                // rectangle reserved for it. The pitch is the cache's, since the glyph is written
                // straight into the cache's pixels.
                stbtt_MakeGlyphBitmap(mpFont->mpReader.get(), place.mpPixels, width, height, place.mPitch,
                                      mScale, mScale, index);
            }
            // Queued only after the pixels are written.
            cache.QueueUpload(place, context);
            const auto pageWidth = static_cast<float>(place.mPageWidth);
            const auto pageHeight = static_cast<float>(place.mPageHeight);
            glyph.mTexturePage = place.mPage;
            // Pixel edges become fractions of the page: edges 256 and 272 on a page 1024 wide give
            // 0.25 and 0.265625.
            glyph.mGlyph.left = static_cast<float>(place.mX0) / pageWidth;
            glyph.mGlyph.right = static_cast<float>(place.mX1) / pageWidth;
            glyph.mGlyph.top = static_cast<float>(place.mY0) / pageHeight;
            glyph.mGlyph.bottom = static_cast<float>(place.mY1) / pageHeight;
        }
    }
    // The record goes in complete, beside any measured one in mGlyphs, so references handed out
    // earlier stay valid and unchanged. It is kept even when no pixels were placed, and later
    // calls return it as it is.
    return mDrawnGlyphs.emplace(code, glyph).first->second;
}

// --- Font ---

Font::Font() = default;

Font::~Font() {
    // The page textures are render resources of their own, deleted through their lists; the
    // reader's record points into mTtfData and goes first.
    mSizeSets.clear();
    mpReader.reset();
}

const Font::GlyphInfo& Font::GetDefaultGlyph() {
    // Nothing fills this record in, so its width, height and advance are the initial -1. Being
    // static, it outlives any font whose caller holds a reference to it.
    static const GlyphInfo glyph;
    return glyph;
}

// For a runtime font mpReader must already be set, because the vertical metrics are read through
// it. Sets are allocated one by one, so the address a glyph keeps in mpSizeSet survives growth of
// the vector.
void Font::AddSizeSet(float pixelSize) {
    auto set = std::make_unique<SizeSet>();
    set->mpFont = this;
    set->mPixelSize = pixelSize;
    if (mIsRuntime) {
        int ascent = 0;
        int descent = 0;
        int lineGap = 0;
        stbtt_GetFontVMetrics(mpReader.get(), &ascent, &descent, &lineGap);
        // The scale is the pixel size divided by the font's units per em. At 32 pixels and 2048
        // units it is 1/64, so an ascent of 1900 puts the baseline at 29.6875. Descent is normally
        // negative, so subtracting it adds height: 1900, -500 and a gap of 0 give a line of 37.5
        // pixels.
        set->mScale = stbtt_ScaleForMappingEmToPixels(mpReader.get(), pixelSize);
        set->mBaseline = static_cast<float>(ascent) * set->mScale;
        set->mLineHeight = static_cast<float>(ascent - descent + lineGap) * set->mScale;
    } else {
        set->mScale = 1.0f;
        set->mBaseline = mBase;
        set->mLineHeight = mHeight;
        for (const auto& entry : mGlyphInfo) {
            set->mGlyphs.emplace(entry.first, entry.second);
        }
    }
    mSizeSets.push_back(std::move(set));
}

bool Font::FinishLoad() {
    for (int32_t i = 0; i < mTexturePages.GetSize(); ++i) {
        mTexturePages.Get(i)->SetMemoryCategory(Font::kMemoryCategory);
    }
    // Whatever an earlier load left is dropped before the checks. After a failure the reader is
    // therefore null, which the other methods take as a font that never loaded.
    mSizeSets.clear();
    mpReader.reset();
    mGlyphCount = 0;
    if (!mIsRuntime) {
        return true;
    }
    const auto* bytes = static_cast<const uint8_t*>(mTtfData.GetData());
    const char* reason = nullptr;
    // A negative size is raised to 0 before the cast; as an unsigned 64-bit number, -1 would
    // become an enormous length.
    if (!TrueTypeCheck::Check(bytes, static_cast<uint64_t>(std::max(0, mTtfData.GetDataSize())), reason)) {
        RecordLoadRefusal("the runtime font's TrueType data is unusable: %s", reason);
        return false;
    }
    // Every size asked of the font is scaled through its base size, also when it has preferred
    // sizes: a base that is not a number (or infinite, or negative) would give every measure as
    // one. Without preferred sizes the base is the only size, so it must be above 0 too.
    const bool noSizes = mPreferredPointSizes.GetSize() == 0;
    // The negated comparison also catches a base that is not a number. Preferred sizes 12 and 24
    // with a base of 0 pass, while the same base with an empty list is refused.
    if (!(mBasePointSize >= 0.0f && std::isfinite(mBasePointSize)) || (noSizes && mBasePointSize == 0.0f)) {
        RecordLoadRefusal("the runtime font's base size is %g%s", mBasePointSize,
                          noSizes ? " and it has no preferred sizes" : "");
        return false;
    }
    // The reader stays local until it has accepted the data, so mpReader never holds a
    // half-initialised record.
    auto reader = std::make_unique<stbtt_fontinfo>();
    const int offset = stbtt_GetFontOffsetForIndex(bytes, 0);
    if (offset < 0 || stbtt_InitFont(reader.get(), bytes, offset) == 0) {
        RecordLoadRefusal("the runtime font's TrueType data is unusable: the reader refused it");
        return false;
    }
    mGlyphCount = reader->numGlyphs;
    // This has to come before the AddSizeSet calls, which read through mpReader.
    mpReader = std::move(reader);
    if (noSizes) {
        AddSizeSet(mBasePointSize);
    }
    for (int32_t i = 0; i < mPreferredPointSizes.GetSize(); ++i) {
        AddSizeSet(static_cast<float>(mPreferredPointSizes[i]));
    }
    return true;
}

void Font::Validate() const {
    const std::lock_guard<std::recursive_mutex> lock(GlyphCache::GetLock());
    for (const std::unique_ptr<SizeSet>& set : mSizeSets) {
        ENGINE_VALIDATE_CHECK(set != nullptr && set->mpFont == this, "a font's size sets are its own");
    }
    // Without a reader, as in a bitmap font or one that was refused, only the ownership of the
    // sets can be checked.
    if (mpReader == nullptr) {
        return;
    }
    ENGINE_VALIDATE_CHECK(mIsRuntime, "only a runtime font has a reader");
    const int32_t preferred = mPreferredPointSizes.GetSize();
    ENGINE_VALIDATE_CHECK(GetSizeSetCount() == std::max(preferred, 1),
                          "a loaded runtime font has its size sets");
    for (int32_t i = 0; i < GetSizeSetCount(); ++i) {
        // Exact comparison of floats is sound here: AddSizeSet stored the result of this same
        // conversion.
        const float expected = preferred == 0 ? mBasePointSize : static_cast<float>(mPreferredPointSizes[i]);
        ENGINE_VALIDATE_CHECK(mSizeSets[static_cast<size_t>(i)]->mPixelSize == expected,
                              "a runtime font's size sets follow its preferred sizes");
    }
}

const Font::SizeSet* Font::GetSizeSet(int32_t index) const {
    return index >= 0 && index < GetSizeSetCount() ? mSizeSets[static_cast<size_t>(index)].get() : nullptr;
}

Font::SizeSet& Font::SelectSizeSet(float scale) {
    // A bitmap font that never loaded makes its one set here, on whichever thread asks first.
    const std::lock_guard<std::recursive_mutex> lock(GlyphCache::GetLock());
    // These fonts have one set for every scale; the difference in size is left to the caller's
    // scaling.
    if (!mIsRuntime || mpReader == nullptr) {
        if (mSizeSets.empty()) {
            // AddSizeSet chooses its branch by mIsRuntime, and the runtime branch would use the
            // null reader. The flag is restored straight after.
            const bool runtime = mIsRuntime;
            // A runtime font that never loaded answers as an empty bitmap font.
            mIsRuntime = false;
            AddSizeSet(mBasePointSize);
            mIsRuntime = runtime;
        }
        return *mSizeSets.front();
    }
    const float requested = scale * mBasePointSize;
    const int32_t last = GetSizeSetCount() - 1;
    // Walks down to the last set smaller than the request and takes the one after it, so glyphs
    // are shrunk rather than enlarged where possible. This relies on the preferred sizes
    // ascending. With sets 12, 24 and 48 and a base of 24, scale 1.5 asks for 36 and gets 48,
    // scale 1 gets exactly 24, scale 3 asks for 72 and gets the largest, 48, and scale 0.25 asks
    // for 6 and falls through to 12.
    for (int32_t n = last; n >= 0; --n) {
        if (mSizeSets[static_cast<size_t>(n)]->mPixelSize < requested) {
            return *mSizeSets[static_cast<size_t>(n == last ? last : n + 1)];
        }
    }
    return *mSizeSets.front();
}

namespace {
// The scale that turns a set's metrics into those of the size asked for.
float ResidualScale(const Font& font, const Font::SizeSet& set, float scale) {
    if (font.mIsRuntime && set.mPixelSize > 0.0f) {
        return scale * font.mBasePointSize / set.mPixelSize;
    }
    return scale;
}
} // namespace

float Font::GetLineHeight(float scale) {
    // The residual scale must come from the same set as the height. If the 48-pixel set answers a
    // request for 36 and its line is 56 pixels high, the result is 56 * 0.75 = 42.
    SizeSet& set = SelectSizeSet(scale);
    return set.mLineHeight * ResidualScale(*this, set, scale);
}

float Font::GetBaseline(float scale) {
    SizeSet& set = SelectSizeSet(scale);
    return set.mBaseline * ResidualScale(*this, set, scale);
}

// The record's metrics are in pixels of the selected set and are returned unscaled.
const Font::GlyphInfo& Font::FindGlyph(uint32_t code, float scale) {
    return SelectSizeSet(scale).FindGlyph(code);
}

const Font::GlyphInfo& Font::GetGlyph(GFXFrameContext* context, uint32_t code, float scale) {
    return SelectSizeSet(scale).GetGlyph(context, code);
}

K4Texture* Font::GetGlyphTexture(const GlyphInfo& glyph) const {
    if (mIsRuntime) {
        // GetIfMade is used so that asking for a texture does not create the cache; until it
        // exists there is no page to return.
        GlyphCache* cache = GlyphCache::GetIfMade();
        return cache != nullptr ? cache->GetPageTexture(glyph.mTexturePage) : nullptr;
    }
    return mTexturePages.Get(glyph.mTexturePage);
}

void Font::TouchForFrame(GFXFrameContext* context) {
    // Without a context the frame being built is used. Before the render thread has started, or
    // between frames, there is none, and the call does nothing.
    if (context == nullptr) {
        if (!RenderThread::IsStarted()) {
            return;
        }
        context = RenderThread::GetCurrentFrameContext();
        if (context == nullptr) {
            return;
        }
    }
    // The pages are resources of their own, so marking the font alone would not mark them.
    K4RenderResource::MarkUsed(this, context);
    for (int32_t i = 0; i < mTexturePages.GetSize(); ++i) {
        mTexturePages.Get(i)->TouchForFrame(context);
    }
}

int32_t Font::FindGlyphIndex(uint32_t code) const {
    if (mpReader == nullptr) {
        return 0;
    }
    // The character map may name glyphs the font does not have; those are the missing glyph.
    const int index =
        stbtt_FindGlyphIndex(mpReader.get(), static_cast<int>(std::min<uint32_t>(code, 0x7FFFFFFF)));
    // With 100 glyphs the valid indices are 0 to 99, and a map entry of 100 becomes 0. The boxes,
    // metrics and bitmaps read later rely on this bound. The code itself was capped at 0x7FFFFFFF
    // because the reader takes a signed integer, and a larger code would turn negative.
    return index >= 0 && index < mGlyphCount ? index : 0;
}

Font::PixelBox Font::GetPixelBox(const SizeSet& set, int32_t glyph) const {
    PixelBox box;
    if (mpReader == nullptr) {
        return box;
    }
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    // A glyph without an outline leaves a zero box, but its advance is still read below, so a
    // space moves the pen without drawing.
    if (stbtt_GetGlyphBox(mpReader.get(), glyph, &x0, &y0, &x1, &y1) == 0) {
        x0 = y0 = x1 = y1 = 0;
    }
    // In single precision, as the reader places the bitmap it draws: an edge on a whole pixel
    // in the font's units then rounds as the reader's does.
    const float s = set.mScale;
    // Edges are rounded outwards so that partly covered pixels are kept, and y is flipped because
    // font units grow upwards while pixel rows grow downwards. At a scale of 1/64, y from -200 to
    // 1400 becomes a top of floor(-21.875) = -22 and a bottom of ceil(3.125) = 4, 26 rows in all.
    box.mX0 = ToPixel(std::floor(static_cast<float>(x0) * s));
    box.mY0 = ToPixel(std::floor(static_cast<float>(-y1) * s));
    box.mX1 = ToPixel(std::ceil(static_cast<float>(x1) * s));
    box.mY1 = ToPixel(std::ceil(static_cast<float>(-y0) * s));
    int advance = 0;
    int bearing = 0;
    stbtt_GetGlyphHMetrics(mpReader.get(), glyph, &advance, &bearing);
    // The advance keeps its fraction, unlike the box, so rounding does not build up along a line
    // of text.
    box.mAdvance = static_cast<float>(advance) * set.mScale;
    return box;
}

uint64_t Font::GetVideoMemorySize() const {
    uint64_t bytes = 0;
    for (int32_t i = 0; i < mTexturePages.GetSize(); ++i) {
        // A negative size counts as 0 instead of wrapping to a huge unsigned value. Only the
        // font's own pages are summed; glyph cache pages are shared and do not appear here.
        bytes += static_cast<uint64_t>(std::max(0, mTexturePages.Get(i)->mMemory.mSize));
    }
    return bytes;
}

// The order of the members is the order in the stream. The reader, the glyph count and the size
// sets are not described, since they are rebuilt from these members after reading.
void Font::DescribeMeta(MetaClassBuilder<Font>& meta) {
    meta.Extension("font")
        .Flags(MetaFlag_PreloadAtOnce)
        .DefaultObjectFunctions()
        .Operation<MetaOperation_Serialize, &Font::MetaSerialize>()
        .Operation<MetaOperation_SerializeSecondPass, &Font::MetaSerializeSecondPass>()
        .Operation<MetaOperation_AddToCache, &Font::MetaAddToCache>()
        .Operation<MetaOperation_Destroy, &Font::MetaDestroy>()
        .Operation<MetaOperation_GetResourceMemorySize, &Font::MetaMemorySize>()
        .Member<&Font::mName>("mName")
        .Member<&Font::mbUnicode>("mbUnicode")
        .Member<&Font::mHeight>("mHeight")
        .Member<&Font::mBase>("mBase")
        .Member<&Font::mGlyphInfo>("mGlyphInfo")
        .Member<&Font::mTexturePages>("mTexturePages")
        .Member<&Font::mIsDistanceField>("mIsDistanceField")
        .Member<&Font::mIsRuntime>("mIsRuntime")
        .Member<&Font::mIsFiltered>("mIsFiltered")
        .Member<&Font::mTtfData>("mTtfData")
        .Member<&Font::mBasePointSize>("mBasePointSize")
        .Member<&Font::mPreferredPointSizes>("mPreferredPointSizes");
}

int32_t Font::MetaSerialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                            void* userData) {
    auto* font = static_cast<Font*>(object);
    const bool reading = static_cast<MetaStream*>(userData)->GetMode() == MetaStream::eMetaStream_Read;
    const int32_t result = Meta::DefaultSerialize(object, description, member, userData);
    if (result != MetaOpResult_Succeed && reading) {
        // A more precise reason recorded by the member that failed is kept.
        RecordLoadRefusal("the font's glyph table, pages or font data run past the file or are damaged");
    }
    // FinishLoad runs only after a successful read. Running it after a write would throw away the
    // size sets, and with them glyph records that callers may still refer to.
    if (result != MetaOpResult_Succeed || !reading) {
        return result;
    }
    return font->FinishLoad() ? MetaOpResult_Succeed : MetaOpResult_Error;
}

int32_t Font::MetaSerializeSecondPass(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    auto* font = static_cast<Font*>(object);
    const Symbol context = LoadContextScope::GetCurrent();
    // With no load context the pages keep the owner they have.
    if (!context.IsEmpty()) {
        for (int32_t i = 0; i < font->mTexturePages.GetSize(); ++i) {
            font->mTexturePages.Get(i)->mMemory.mOwner = context;
        }
    }
    font->TouchForFrame(nullptr);
    return MetaOpResult_Succeed;
}

int32_t Font::MetaAddToCache(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* userData) {
    const int32_t result = Meta::DefaultAddToCache(object, description, member, userData);
    // The size is recorded only when the default operation succeeded and the caller passed an
    // object to receive it. It counts the font, its glyph records and the texture objects; the
    // pages' video memory is reported by MetaMemorySize.
    if (result == MetaOpResult_Succeed && userData != nullptr) {
        const auto* font = static_cast<const Font*>(object);
        static_cast<HandleObjectInfo*>(userData)->SetSizeBytes(
            sizeof(Font) + font->mGlyphInfo.size() * sizeof(GlyphInfo) +
            static_cast<uint64_t>(font->mTexturePages.GetSize()) * sizeof(K4Texture));
    }
    return result;
}

int32_t Font::MetaDestroy(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    // The font is only queued here, so success means the deletion was accepted, not that it has
    // happened.
    K4RenderResource::QueueDelete(static_cast<Font*>(object));
    return MetaOpResult_Succeed;
}

int32_t Font::MetaMemorySize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // The result is 32 bits wide, so the total is capped: 5 GiB is reported as 4294967295 instead
    // of wrapping round to 1 GiB.
    if (userData != nullptr) {
        *static_cast<uint32_t*>(userData) = static_cast<uint32_t>(
            std::min<uint64_t>(static_cast<const Font*>(object)->GetVideoMemorySize(), UINT32_MAX));
    }
    return MetaOpResult_Succeed;
}
