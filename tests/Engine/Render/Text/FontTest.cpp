#include "Render/Text/Font.h"

#include "../../Meta/Stream/MetaSerializeTestSupport.h"
#include "Core/Diagnostics/LoadRefusal.h"
#include "GFXDevice_Null.h"
#include "Meta/Types/EnumDescriptions.h"
#include "Meta/Types/PlainDataDescriptions.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/K4TextureGPU.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/FontFuzzCheck.h"
#include "Render/Text/GlyphCache.h"
#include "Support/FuzzCorpus.h"
#include "TinyTrueType.h"

#include <gtest/gtest.h>

#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace font_test {

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<uint8_t> ReadDejaVu() {
    std::ifstream file(kDejaVuSans, std::ios::binary);
    EXPECT_TRUE(file.good()) << kDejaVuSans << " is missing (tools/setup.sh installs it)";
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

struct FontTest : ::testing::Test {
    GFXDevice_Null device;
    std::vector<uint8_t> mDejaVu;
    void SetUp() override {
        GFXPlatformInitialize(&device);
        GlyphCache::Destroy();
        mDejaVu = ReadDejaVu();
        ASSERT_FALSE(mDejaVu.empty());
    }
    void TearDown() override {
        GlyphCache::Destroy();
        GFXPlatformShutdown();
    }

    std::unique_ptr<Font> Runtime(float base, std::vector<uint32_t> sizes) {
        auto font = std::make_unique<Font>();
        font->mIsRuntime = true;
        font->mbUnicode = true;
        font->mBasePointSize = base;
        for (uint32_t size : sizes) {
            font->mPreferredPointSizes.Push(size);
        }
        font->mTtfData.SetData(static_cast<int32_t>(mDejaVu.size()), mDejaVu.data(), 16);
        return font;
    }

    // The reader's own answers for the DejaVu file.
    stbtt_fontinfo Reference() {
        stbtt_fontinfo info;
        EXPECT_NE(0, stbtt_InitFont(&info, mDejaVu.data(), 0));
        return info;
    }
};

TEST_F(FontTest, SizeSetSelection) {
    std::unique_ptr<Font> font = Runtime(16.0f, {16, 24, 32});
    ASSERT_TRUE(font->FinishLoad());
    ASSERT_EQ(3, font->GetSizeSetCount());
    font->Validate();
    struct Case {
        float mScale;
        float mPixels;
    };
    // The smallest size at least the request, else the largest; an exact size selects itself.
    const Case cases[] = {{1.0f, 16}, {1.2f, 24}, {1.5f, 24}, {2.0f, 32}, {3.0f, 32}, {0.5f, 16}, {0.0f, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.mPixels, font->SelectSizeSet(c.mScale).mPixelSize) << c.mScale;
    }
    const Font::SizeSet& large = *font->GetSizeSet(2);
    EXPECT_FLOAT_EQ(large.mLineHeight * 1.5f, font->GetLineHeight(3.0f));
    const Font::SizeSet& middle = *font->GetSizeSet(1);
    EXPECT_FLOAT_EQ(middle.mBaseline * (1.2f * 16.0f / 24.0f), font->GetBaseline(1.2f));

    // The sets' metrics are the reader's: ascent x scale, (ascent - descent + gap) x scale.
    stbtt_fontinfo info = Reference();
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    const float s = stbtt_ScaleForMappingEmToPixels(&info, 32.0f);
    EXPECT_FLOAT_EQ(ascent * s, large.mBaseline);
    EXPECT_FLOAT_EQ((ascent - descent + gap) * s, large.mLineHeight);
}

TEST_F(FontTest, RuntimeFontWithoutPreferredSizes) {
    std::unique_ptr<Font> font = Runtime(20.0f, {});
    ASSERT_TRUE(font->FinishLoad());
    ASSERT_EQ(1, font->GetSizeSetCount());
    EXPECT_EQ(20.0f, font->SelectSizeSet(3.0f).mPixelSize);
    font->Validate();
    for (float base : {0.0f, -4.0f, std::numeric_limits<float>::quiet_NaN()}) {
        LoadRefusalScope refusal;
        std::unique_ptr<Font> refused = Runtime(base, {});
        EXPECT_FALSE(refused->FinishLoad()) << base;
        const std::string reason = refusal.GetReason();
        EXPECT_NE(std::string::npos, reason.find("base size")) << base << ": " << reason;
        EXPECT_NE(std::string::npos, reason.find("no preferred sizes")) << base << ": " << reason;
    }
    // With preferred sizes the base size still scales every size asked for: one that is not a
    // number, infinite or negative is refused too (a base of 0 only makes the glyphs empty).
    for (float base :
         {-4.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        LoadRefusalScope refusal;
        std::unique_ptr<Font> refused = Runtime(base, {16u});
        EXPECT_FALSE(refused->FinishLoad()) << base;
        const std::string reason = refusal.GetReason();
        EXPECT_NE(std::string::npos, reason.find("base size")) << base << ": " << reason;
        EXPECT_EQ(std::string::npos, reason.find("no preferred sizes")) << base << ": " << reason;
    }
}

// Metrics and coverage at 16 and 32 pixels are the reader's own, called directly: the box,
// the advance, every coverage byte of the place, and the zero margin around it.
TEST_F(FontTest, GlyphsMatchTheReaderAt16And32Pixels) {
    stbtt_fontinfo info = Reference();
    for (uint32_t pixels : {16u, 32u}) {
        GlyphCache::Destroy();
        std::unique_ptr<Font> font = Runtime(static_cast<float>(pixels), {pixels});
        ASSERT_TRUE(font->FinishLoad());
        const float s = stbtt_ScaleForMappingEmToPixels(&info, static_cast<float>(pixels));
        const float baseline = font->GetBaseline(1.0f);
        for (uint32_t code : {uint32_t('H'), uint32_t('g'), uint32_t('@'), 0xE9u, 0x416u, 0x10FFFFu}) {
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            stbtt_GetCodepointBitmapBox(&info, static_cast<int>(code), s, s, &x0, &y0, &x1, &y1);
            int advance = 0, bearing = 0;
            stbtt_GetCodepointHMetrics(&info, static_cast<int>(code), &advance, &bearing);
            const Font::GlyphInfo& measured = font->FindGlyph(code, 1.0f);
            EXPECT_EQ(0, measured.mChannel);
            EXPECT_EQ(nullptr, measured.mpSizeSet);
            EXPECT_EQ(static_cast<float>(x1 - x0), measured.mWidth) << code;
            EXPECT_EQ(static_cast<float>(y1 - y0), measured.mHeight) << code;
            EXPECT_EQ(static_cast<float>(x0), measured.mXOffset) << code;
            EXPECT_EQ(static_cast<float>(y0) + baseline, measured.mYOffset) << code;
            EXPECT_FLOAT_EQ(advance * s, measured.mXAdvance) << code;

            const Font::GlyphInfo& placed = font->GetGlyph(nullptr, code, 1.0f);
            // The rasterised glyph is a record of its own: the measured one a caller may still
            // hold is never rewritten, and measuring now answers the rasterised record.
            EXPECT_NE(&measured, &placed);
            EXPECT_EQ(0, measured.mChannel);
            EXPECT_EQ(&placed, &font->FindGlyph(code, 1.0f));
            EXPECT_EQ(1, placed.mChannel);
            EXPECT_EQ(font->GetSizeSet(0), placed.mpSizeSet);
            EXPECT_EQ(static_cast<float>(x1 - x0), placed.mWidth);
            const int w = x1 - x0;
            const int h = y1 - y0;
            std::vector<uint8_t> expected(static_cast<size_t>(w * h));
            stbtt_MakeCodepointBitmap(&info, expected.data(), w, h, w, s, s, static_cast<int>(code));
            const GlyphCache& cache = GlyphCache::Get();
            const uint8_t* page = cache.GetPagePixels(placed.mTexturePage);
            ASSERT_NE(nullptr, page);
            const int left = static_cast<int>(std::lround(placed.mGlyph.left * 1024.0f));
            const int top = static_cast<int>(std::lround(placed.mGlyph.top * 1024.0f));
            EXPECT_EQ(w, static_cast<int>(std::lround(placed.mGlyph.right * 1024.0f)) - left);
            EXPECT_EQ(h, static_cast<int>(std::lround(placed.mGlyph.bottom * 1024.0f)) - top);
            int differing = 0;
            for (int y = -1; y <= h; ++y) {
                for (int x = -1; x <= w; ++x) {
                    const uint8_t got = page[(top + y) * 1024 + left + x];
                    const bool inside = x >= 0 && y >= 0 && x < w && y < h;
                    const uint8_t want = inside ? expected[static_cast<size_t>(y * w + x)] : 0;
                    differing += got != want ? 1 : 0;
                }
            }
            EXPECT_EQ(0, differing) << "code " << code << " at " << pixels << " pixels";
            EXPECT_EQ(cache.GetPageTexture(placed.mTexturePage), font->GetGlyphTexture(placed));
        }
    }
}

// A font with CFF outlines loads; its square glyph, whose edges fall on whole pixels, measures
// and rasterises as the reader itself draws it from the same bytes.
TEST_F(FontTest, ACffFontMatchesTheReader) {
    const tiny_truetype::TinyCffFont tiny = tiny_truetype::BuildCff();
    Font font;
    font.mIsRuntime = true;
    font.mbUnicode = true;
    font.mBasePointSize = 20.0f;
    font.mTtfData.SetData(static_cast<int32_t>(tiny.mBytes.size()), tiny.mBytes.data(), 16);
    ASSERT_TRUE(font.FinishLoad());
    stbtt_fontinfo info;
    ASSERT_NE(0, stbtt_InitFont(&info, tiny.mBytes.data(), 0));
    const float s = stbtt_ScaleForMappingEmToPixels(&info, 20.0f);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBox(&info, 'A', s, s, &x0, &y0, &x1, &y1);
    const int w = x1 - x0;
    const int h = y1 - y0;
    // 500 units at 20 pixels an em: 10 pixels and the reader's rounding of the edges.
    ASSERT_GE(w, 10);
    ASSERT_GE(h, 10);
    std::vector<uint8_t> expected(static_cast<size_t>(w * h));
    stbtt_MakeCodepointBitmap(&info, expected.data(), w, h, w, s, s, 'A');
    const Font::GlyphInfo& placed = font.GetGlyph(nullptr, 'A', 1.0f);
    EXPECT_EQ(static_cast<float>(w), placed.mWidth);
    EXPECT_EQ(static_cast<float>(h), placed.mHeight);
    EXPECT_EQ(static_cast<float>(x0), placed.mXOffset);
    EXPECT_FLOAT_EQ(600 * s, placed.mXAdvance);
    const uint8_t* page = GlyphCache::Get().GetPagePixels(placed.mTexturePage);
    ASSERT_NE(nullptr, page);
    const int left = static_cast<int>(std::lround(placed.mGlyph.left * 1024.0f));
    const int top = static_cast<int>(std::lround(placed.mGlyph.top * 1024.0f));
    int differing = 0;
    int covered = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t got = page[(top + y) * 1024 + left + x];
            differing += got != expected[static_cast<size_t>(y * w + x)] ? 1 : 0;
            covered += got >= 250 ? 1 : 0;
        }
    }
    EXPECT_EQ(0, differing);
    EXPECT_GE(covered, 81); // at least the square's inner 9 x 9 pixels are full
}

// Text objects rasterise on the main thread while overlay strings rasterise on the render
// thread. Two threads measure and rasterise the same codes of two fonts at once; afterwards
// every code has one rasterised record, which each thread saw unchanged from the moment it
// was handed out, the places never overlap, and every place holds its own glyph's pixels.
TEST_F(FontTest, TwoThreadsRasterisingAtOnceKeepTheRecordsConsistent) {
    stbtt_fontinfo info = Reference();
    std::unique_ptr<Font> fonts[2] = {Runtime(16.0f, {16}), Runtime(24.0f, {24})};
    for (auto& font : fonts) {
        ASSERT_TRUE(font->FinishLoad());
    }
    std::vector<uint32_t> codes;
    for (uint32_t code = 0x21; code < 0x7F; ++code) {
        codes.push_back(code);
    }
    for (uint32_t code = 0x410; code < 0x450; ++code) {
        codes.push_back(code);
    }
    struct Seen {
        const Font::GlyphInfo* mpRecord;
        Font::GlyphInfo mCopy;
    };
    // One thread walks the codes forwards, the other backwards and measures each code before it
    // draws it, so both threads insert into the same maps and open the same pages.
    auto run = [&](bool backwards, std::vector<Seen>& seen) {
        for (size_t n = 0; n < codes.size(); ++n) {
            const uint32_t code = codes[backwards ? codes.size() - 1 - n : n];
            for (auto& font : fonts) {
                if (backwards) {
                    const Font::GlyphInfo& measured = font->FindGlyph(code, 1.0f);
                    seen.push_back({&measured, measured});
                }
                const Font::GlyphInfo& drawn = font->GetGlyph(nullptr, code, 1.0f);
                seen.push_back({&drawn, drawn});
                (void)font->GetGlyphTexture(drawn);
            }
        }
    };
    std::vector<Seen> seenA;
    std::vector<Seen> seenB;
    std::thread other([&] { run(true, seenB); });
    run(false, seenA);
    other.join();
    for (auto& font : fonts) {
        font->Validate();
    }
    GlyphCache::Get().Validate();

    for (const std::vector<Seen>* seen : {&seenA, &seenB}) {
        for (const Seen& s : *seen) {
            EXPECT_EQ(0, std::memcmp(s.mpRecord, &s.mCopy, sizeof(Font::GlyphInfo)))
                << "a record changed after it was handed out";
        }
    }
    const GlyphCache& cache = GlyphCache::Get();
    struct Place {
        int32_t mPage, mX0, mY0, mX1, mY1;
    };
    std::vector<Place> places;
    int differing = 0;
    for (auto& font : fonts) {
        const float s = font->GetSizeSet(0)->mScale;
        for (uint32_t code : codes) {
            const Font::GlyphInfo& drawn = font->GetGlyph(nullptr, code, 1.0f);
            ASSERT_EQ(1, drawn.mChannel) << code;
            ASSERT_EQ(&drawn, &font->FindGlyph(code, 1.0f)) << code;
            const uint8_t* page = cache.GetPagePixels(drawn.mTexturePage);
            ASSERT_NE(nullptr, page) << code;
            const Place p{drawn.mTexturePage, static_cast<int32_t>(std::lround(drawn.mGlyph.left * 1024.0f)),
                          static_cast<int32_t>(std::lround(drawn.mGlyph.top * 1024.0f)),
                          static_cast<int32_t>(std::lround(drawn.mGlyph.right * 1024.0f)),
                          static_cast<int32_t>(std::lround(drawn.mGlyph.bottom * 1024.0f))};
            for (const Place& q : places) {
                const bool overlap =
                    p.mPage == q.mPage && p.mX0 < q.mX1 && q.mX0 < p.mX1 && p.mY0 < q.mY1 && q.mY0 < p.mY1;
                EXPECT_FALSE(overlap) << "code " << code << " shares its place";
            }
            places.push_back(p);
            const int w = p.mX1 - p.mX0;
            const int h = p.mY1 - p.mY0;
            std::vector<uint8_t> expected(static_cast<size_t>(w * h));
            stbtt_MakeCodepointBitmap(&info, expected.data(), w, h, w, s, s, static_cast<int>(code));
            for (int y = 0; y < h; ++y) {
                differing += std::memcmp(page + (p.mY0 + y) * 1024 + p.mX0, expected.data() + y * w,
                                         static_cast<size_t>(w)) != 0
                                 ? 1
                                 : 0;
            }
        }
    }
    EXPECT_EQ(0, differing);
}

TEST_F(FontTest, SpaceAndOversizeGlyphs) {
    std::unique_ptr<Font> font = Runtime(16.0f, {16});
    ASSERT_TRUE(font->FinishLoad());
    // A space has an empty box: a 1 x 1 quad and an empty rectangle, but its advance.
    const Font::GlyphInfo& space = font->GetGlyph(nullptr, ' ', 1.0f);
    EXPECT_EQ(1, space.mChannel);
    EXPECT_EQ(1.0f, space.mWidth);
    EXPECT_EQ(1.0f, space.mHeight);
    EXPECT_EQ(space.mGlyph.left, space.mGlyph.right);
    EXPECT_EQ(space.mGlyph.top, space.mGlyph.bottom);
    EXPECT_GT(space.mXAdvance, 0.0f);

    // At 2,000 pixels a W is wider than a cache page: it keeps its metrics and advance, and
    // takes no place.
    GlyphCache::Destroy();
    std::unique_ptr<Font> huge = Runtime(2000.0f, {2000});
    ASSERT_TRUE(huge->FinishLoad());
    const Font::GlyphInfo& measured = huge->FindGlyph('W', 1.0f);
    const float width = measured.mWidth;
    const float advance = measured.mXAdvance;
    ASSERT_GT(width, static_cast<float>(Font::kMaxCachedGlyphSide));
    const Font::GlyphInfo& w = huge->GetGlyph(nullptr, 'W', 1.0f);
    EXPECT_EQ(1, w.mChannel);
    EXPECT_EQ(width, w.mWidth);
    EXPECT_EQ(advance, w.mXAdvance);
    EXPECT_EQ(0.0f, w.mGlyph.right);
    EXPECT_EQ(0.0f, w.mGlyph.bottom);
    EXPECT_EQ(0, GlyphCache::Get().GetPageCount());
}

TEST_F(FontTest, SizeScaleOfGlyphs) {
    std::unique_ptr<Font> runtime = Runtime(16.0f, {16, 32});
    ASSERT_TRUE(runtime->FinishLoad());
    // Rasterised at 32 pixels for a 16-pixel base and asked at scale 2: no further scaling.
    EXPECT_FLOAT_EQ(1.0f, runtime->GetGlyph(nullptr, 'A', 2.0f).GetSizeScale(2.0f));
    // At scale 1.5 (24 pixels) from the 32-pixel set.
    EXPECT_FLOAT_EQ(0.75f, runtime->GetGlyph(nullptr, 'B', 1.5f).GetSizeScale(1.5f));
    // Measured-only runtime glyphs and bitmap glyphs scale by the scale itself.
    EXPECT_FLOAT_EQ(2.0f, runtime->FindGlyph('C', 2.0f).GetSizeScale(2.0f));
    Font bitmap;
    bitmap.mGlyphInfo['A'].mWidth = 4.0f;
    ASSERT_TRUE(bitmap.FinishLoad());
    EXPECT_FLOAT_EQ(2.0f, bitmap.FindGlyph('A', 2.0f).GetSizeScale(2.0f));
}

TEST_F(FontTest, BitmapFontAnswersMissingCodes) {
    struct Case {
        bool mHasZero;
        uint32_t mCode;
        float mWidth; // of the record answered
    };
    // A code without a glyph, or with a glyph of width 0 (a space), is answered by glyph 0, or
    // by the default record (width -1) when the font has no glyph 0.
    const Case cases[] = {{true, 'B', 6.0f},  {true, 'A', 5.0f},   {true, ' ', 5.0f},
                          {false, 'B', 6.0f}, {false, 'A', -1.0f}, {false, ' ', -1.0f}};
    for (const Case& c : cases) {
        Font font;
        font.mHeight = 12.0f;
        font.mBase = 9.0f;
        if (c.mHasZero) {
            font.mGlyphInfo[0].mWidth = 5.0f;
        }
        font.mGlyphInfo['B'].mWidth = 6.0f;
        font.mGlyphInfo[' '].mWidth = 0.0f;
        ASSERT_TRUE(font.FinishLoad());
        EXPECT_EQ(c.mWidth, font.FindGlyph(c.mCode, 1.0f).mWidth) << c.mHasZero << " " << c.mCode;
        EXPECT_EQ(c.mWidth, font.GetGlyph(nullptr, c.mCode, 1.0f).mWidth) << c.mHasZero << " " << c.mCode;
        EXPECT_FLOAT_EQ(24.0f, font.GetLineHeight(2.0f));
        EXPECT_FLOAT_EQ(9.0f, font.GetBaseline(1.0f));
    }
    EXPECT_EQ(-1.0f, Font::GetDefaultGlyph().mXAdvance);
    EXPECT_EQ(-1.0f, Font::GetDefaultGlyph().mHeight);
}

// --- Files made by hand from the layout ---

using namespace MetaSerializeTestSupport;

void PutI32(ByteVector& bytes, int32_t value) {
    PutU32(bytes, static_cast<uint32_t>(value));
}

void PutBool(ByteVector& bytes, bool value) {
    bytes.push_back(value ? '1' : '0');
}

// A 4 x 4 R8 texture with one mip, its 16 bytes in the file's third section: the reflected
// members (plain values bare, records in blocks), then its stream header and region header.
ByteVector PageTexture() {
    ByteVector bytes;
    PutI32(bytes, 9); // mVersion
    ByteVector sampler;
    PutU32(sampler, K4SamplerStateBlock::kDefault);
    PutBlock(bytes, sampler);
    ByteVector platform;
    PutI32(platform, 2);
    PutBlock(bytes, platform);
    for (const char* text : {"page", "page.tga"}) { // mName, mImportName
        ByteVector string;
        PutString(string, text);
        PutBlock(bytes, string);
    }
    PutFloat(bytes, 1.0f);
    PutBool(bytes, false);                        // mToolProps
    for (uint32_t value : {1u, 4u, 4u, 1u, 1u}) { // mips, width, height, depth, array size
        PutU32(bytes, value);
    }
    PutI32(bytes, eSurface_R8);
    PutI32(bytes, 0);              // layout
    PutI32(bytes, 1);              // gamma
    PutI32(bytes, 0);              // multisample
    PutI32(bytes, 0);              // usage
    PutI32(bytes, 15);             // type
    PutBlock(bytes, {0, 1, 2, 3}); // mSwizzle
    PutFloat(bytes, 8.0f);
    PutFloat(bytes, 6.0f);
    PutFloat(bytes, -1.0f);
    PutI32(bytes, 1);  // alpha
    PutI32(bytes, -1); // colour
    for (float value : {0.0f, 0.0f, 1.0f, 1.0f}) {
        PutFloat(bytes, value);
    }
    ByteVector empty;
    PutI32(empty, 0);
    PutBlock(bytes, empty);                                // mArrayFrameNames
    PutBlock(bytes, empty);                                // mToonRegions
    for (int32_t value : {1, 0, 16, 0, 0, 1, 16, 4, 16}) { // stream header, region header
        PutI32(bytes, value);
    }
    return bytes;
}

ByteVector PageData() {
    ByteVector data;
    for (uint8_t i = 0; i < 16; ++i) {
        data.push_back(static_cast<uint8_t>(0x40 + i));
    }
    return data;
}

// A count field that states the number of items the fixture holds.
constexpr int32_t kCounted = INT32_MIN;

struct GlyphRecord {
    uint32_t mCode;
    int32_t mPage, mChannel;
    float mLeft, mRight, mTop, mBottom, mWidth, mHeight, mXOffset, mYOffset, mXAdvance;
};

struct FontFields {
    const char* mName = "hand";
    bool mUnicode = false;
    float mHeight = 4.0f;
    float mBase = 3.0f;
    std::vector<GlyphRecord> mGlyphs;
    int32_t mGlyphCount = kCounted;
    int32_t mPages = 0;
    bool mRuntime = false;
    ByteVector mTtf;
    int32_t mTtfSize = kCounted;
    float mBasePointSize = 0.0f;
    std::vector<uint32_t> mSizes;
};

ByteVector FontSection1(const FontFields& f) {
    ByteVector bytes;
    ByteVector name;
    PutString(name, f.mName);
    PutBlock(bytes, name);
    PutBool(bytes, f.mUnicode);
    PutFloat(bytes, f.mHeight);
    PutFloat(bytes, f.mBase);
    ByteVector glyphs;
    PutI32(glyphs, f.mGlyphCount == kCounted ? static_cast<int32_t>(f.mGlyphs.size()) : f.mGlyphCount);
    for (const GlyphRecord& g : f.mGlyphs) {
        PutU32(glyphs, g.mCode);
        PutI32(glyphs, g.mPage);
        PutI32(glyphs, g.mChannel);
        ByteVector rect;
        for (float v : {g.mLeft, g.mRight, g.mTop, g.mBottom}) {
            PutFloat(rect, v);
        }
        PutBlock(glyphs, rect);
        for (float v : {g.mWidth, g.mHeight, g.mXOffset, g.mYOffset, g.mXAdvance}) {
            PutFloat(glyphs, v);
        }
    }
    PutBlock(bytes, glyphs);
    ByteVector pages;
    PutI32(pages, f.mPages);
    if (f.mPages == 1) {
        const ByteVector texture = PageTexture();
        pages.insert(pages.end(), texture.begin(), texture.end());
    }
    PutBlock(bytes, pages);
    PutBool(bytes, false); // mIsDistanceField
    PutBool(bytes, f.mRuntime);
    PutBool(bytes, false); // mIsFiltered
    ByteVector ttf;
    PutI32(ttf, f.mTtfSize == kCounted ? static_cast<int32_t>(f.mTtf.size()) : f.mTtfSize);
    ttf.insert(ttf.end(), f.mTtf.begin(), f.mTtf.end());
    PutBlock(bytes, ttf);
    PutFloat(bytes, f.mBasePointSize);
    ByteVector sizes;
    PutI32(sizes, static_cast<int32_t>(f.mSizes.size()));
    for (uint32_t size : f.mSizes) {
        PutU32(sizes, size);
    }
    PutBlock(bytes, sizes);
    return bytes;
}

ByteVector FontFile(const FontFields& f) {
    const ByteVector section1 = FontSection1(f);
    const ByteVector section3 = f.mPages == 1 ? PageData() : ByteVector();
    ByteVector file;
    PutText(file, "6VSM");
    PutU32(file, static_cast<uint32_t>(section1.size()));
    PutU32(file, 0);
    PutU32(file, static_cast<uint32_t>(section3.size()));
    // Each class the members meet, once, in the order first met: the font; a glyph record and
    // its rectangle when there are glyphs; the page texture and the records inside it when
    // there is a page.
    std::vector<MetaClassDescription*> classes = {GetMetaClassDescription<Font>()};
    if (!f.mGlyphs.empty()) {
        classes.insert(classes.end(), {GetMetaClassDescription<Font::GlyphInfo>(),
                                       GetMetaClassDescription<FontGlyphRect>()});
    }
    if (f.mPages == 1) {
        classes.insert(classes.end(),
                       {GetMetaClassDescription<K4Texture>(), GetMetaClassDescription<K4SamplerStateBlock>(),
                        GetMetaClassDescription<EnumPlatformType>(),
                        GetMetaClassDescription<RenderSwizzleParams>(), GetMetaClassDescription<Vector2>(),
                        GetMetaClassDescription<K4Texture::StreamHeader>(),
                        GetMetaClassDescription<K4Texture::RegionStreamHeader>()});
    }
    PutU32(file, static_cast<uint32_t>(classes.size()));
    for (MetaClassDescription* type : classes) {
        const ClassEntry entry = Current(type);
        PutU64(file, entry.mKey);
        PutU32(file, entry.mVersionCrc);
    }
    file.insert(file.end(), section1.begin(), section1.end());
    file.insert(file.end(), section3.begin(), section3.end());
    return file;
}

// Two glyphs on one 4 x 4 page: glyph 0 (a box) and 'B'.
FontFields BitmapFields() {
    FontFields f;
    f.mGlyphs = {{0, 0, 15, 0.0f, 0.5f, 0.0f, 0.5f, 2, 2, 0, 1, 3},
                 {'B', 0, 15, 0.5f, 1.0f, 0.0f, 1.0f, 2, 4, 0, 0, 2.5f}};
    f.mPages = 1;
    f.mBasePointSize = 4.0f;
    return f;
}

struct FontFileTest : FontTest {
    std::vector<std::unique_ptr<ByteVector>> mFiles;
    std::string mReason;
    int32_t Read(const ByteVector& file, Font& font) {
        LoadRefusalScope refusal;
        // A texture streams from the file's bytes later: they stay alive with the test.
        mFiles.push_back(std::make_unique<ByteVector>(file));
        Ptr<DataStream> buffer =
            CreateBufferStream(Symbol("FontTest"), mFiles.back()->data(), mFiles.back()->size());
        MetaStream stream;
        if (!stream.Attach(buffer, MetaStream::eMetaStream_Read, nullptr)) {
            ADD_FAILURE() << "the fixture's header was refused";
            return -1;
        }
        const int32_t result = Serialize(&font, GetMetaClassDescription<Font>(), stream);
        mReason = refusal.GetReason();
        stream.Close();
        return result;
    }
};

TEST_F(FontFileTest, BitmapFontReadsAndWritesBackIdentically) {
    const ByteVector file = FontFile(BitmapFields());
    Font font;
    ASSERT_EQ(MetaOpResult_Succeed, Read(file, font)) << mReason;
    EXPECT_EQ(std::string("hand"), font.mName.c_str());
    EXPECT_FALSE(font.mIsRuntime);
    ASSERT_EQ(2u, font.mGlyphInfo.size());
    ASSERT_EQ(1, font.mTexturePages.GetSize());
    K4Texture* page = font.mTexturePages.Get(0);
    EXPECT_EQ(4u, page->mWidth);
    EXPECT_EQ(Font::kMemoryCategory, page->mMemory.mCategory);
    const Font::GlyphInfo& b = font.GetGlyph(nullptr, 'B', 1.0f);
    EXPECT_EQ(2.5f, b.mXAdvance);
    EXPECT_EQ(1.0f, b.mGlyph.bottom);
    EXPECT_EQ(page, font.GetGlyphTexture(b));
    EXPECT_EQ(3.0f, font.FindGlyph('A', 1.0f).mXAdvance); // glyph 0
    EXPECT_FLOAT_EQ(8.0f, font.GetLineHeight(2.0f));
    // A glyph naming a page the font does not have has no texture.
    Font::GlyphInfo stray;
    stray.mTexturePage = 3;
    EXPECT_EQ(nullptr, font.GetGlyphTexture(stray));

    page->EnsureFullyLoaded();
    const WriteResult written = Write(&font, GetMetaClassDescription<Font>());
    ASSERT_EQ(MetaOpResult_Succeed, written.mResult);
    EXPECT_EQ(Hex(file), Hex(written.mFile));
}

TEST_F(FontFileTest, RuntimeFontReadsAndWritesBackIdentically) {
    FontFields f;
    f.mName = "DejaVu Sans";
    f.mUnicode = true;
    f.mHeight = 0.0f;
    f.mBase = 0.0f;
    f.mRuntime = true;
    f.mTtf = mDejaVu;
    f.mBasePointSize = 16.0f;
    f.mSizes = {16, 24, 32};
    const ByteVector file = FontFile(f);
    Font font;
    ASSERT_EQ(MetaOpResult_Succeed, Read(file, font)) << mReason;
    ASSERT_EQ(3, font.GetSizeSetCount());
    EXPECT_EQ(static_cast<int32_t>(mDejaVu.size()), font.mTtfData.GetDataSize());
    EXPECT_EQ(1, font.GetGlyph(nullptr, 'H', 1.0f).mChannel);
    EXPECT_EQ(0, font.mTexturePages.GetSize());
    const WriteResult written = Write(&font, GetMetaClassDescription<Font>());
    ASSERT_EQ(MetaOpResult_Succeed, written.mResult);
    // Compared whole; the message names the first byte that differs (the hex of the TrueType
    // data would be megabytes of text).
    const auto differ = std::mismatch(file.begin(), file.end(), written.mFile.begin(), written.mFile.end());
    EXPECT_TRUE(file == written.mFile) << "sizes " << file.size() << " and " << written.mFile.size()
                                       << ", first difference at byte " << (differ.first - file.begin());
}

// The offset of the table directory entry with tag in a TrueType file.
size_t TableEntry(const ByteVector& ttf, const char* tag) {
    const size_t count = (size_t{ttf[4]} << 8) | ttf[5];
    for (size_t i = 0; i < count; ++i) {
        if (std::memcmp(ttf.data() + 12 + 16 * i, tag, 4) == 0) {
            return 12 + 16 * i;
        }
    }
    ADD_FAILURE() << "no table " << tag;
    return 0;
}

void PutBigU32(ByteVector& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

void PutBigU16(ByteVector& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}

uint32_t BigU32(const ByteVector& bytes, size_t at) {
    return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) |
           bytes[at + 3];
}

TEST_F(FontFileTest, DamagedFilesFailCleanly) {
    auto runtime = [&](ByteVector ttf) {
        FontFields f;
        f.mRuntime = true;
        f.mTtf = std::move(ttf);
        f.mBasePointSize = 16.0f;
        f.mSizes = {16};
        return f;
    };
    ByteVector outside = mDejaVu;
    PutBigU32(outside, TableEntry(outside, "glyf") + 8, static_cast<uint32_t>(outside.size()) - 8);
    ByteVector shortHmtx = mDejaVu;
    PutBigU32(shortHmtx, TableEntry(shortHmtx, "hmtx") + 12, 8);
    ByteVector noCmap = mDejaVu;
    std::memcpy(noCmap.data() + TableEntry(noCmap, "cmap"), "xmap", 4);
    ByteVector badLoca = mDejaVu;
    // Glyph 1 starts past the end of the glyph table.
    const size_t head = BigU32(badLoca, TableEntry(badLoca, "head") + 8);
    const size_t loca = BigU32(badLoca, TableEntry(badLoca, "loca") + 8);
    const bool longLoca = badLoca[head + 51] == 1;
    if (longLoca) {
        PutBigU32(badLoca, loca + 4, 0x7FFFFFF0u);
    } else {
        PutBigU16(badLoca, loca + 2, 0xFFF0u);
    }
    // No "glyf" (its tag renamed) and no "CFF ": nothing to draw from.
    ByteVector noOutlines = mDejaVu;
    const size_t glyfEntry = TableEntry(noOutlines, "glyf");
    noOutlines[glyfEntry + 3] = 'X';
    const ByteVector cut(mDejaVu.begin(), mDejaVu.begin() + 40);

    FontFields glyphCount = BitmapFields();
    glyphCount.mGlyphCount = 0x10000000;
    FontFields pageCount = BitmapFields();
    pageCount.mPages = 5000;
    FontFields cutTtf = runtime(mDejaVu);
    cutTtf.mTtfSize = static_cast<int32_t>(mDejaVu.size()) + 100;
    FontFields negativeTtf = runtime(mDejaVu);
    negativeTtf.mTtfSize = -5;
    FontFields noSizes = runtime(mDejaVu);
    noSizes.mSizes.clear();
    noSizes.mBasePointSize = 0.0f;
    tiny_truetype::TinyCidFont lacking = tiny_truetype::BuildCidCff(0);
    lacking.mBytes[lacking.mCff + lacking.mFdSelect + 2] = 2; // glyph 1 selects DICT 2 of two
    const ByteVector cidLacking = lacking.mBytes;

    struct Case {
        const char* mWhat;
        FontFields mFields;
        const char* mReason; // a piece of the reason the refusal records, or null for any
    };
    const Case cases[] = {
        {"glyph count past the bytes", glyphCount, nullptr},
        {"page count past the data", pageCount, "page textures"},
        {"cut TrueType bytes", cutTtf, nullptr},
        {"negative TrueType size", negativeTtf, nullptr},
        {"a table outside the buffer", runtime(outside), "a font table lies outside the data"},
        {"short horizontal metrics", runtime(shortHmtx), "horizontal metrics"},
        {"no character map", runtime(noCmap), "lacks a table"},
        {"a glyph outside its table", runtime(badLoca), "outside the glyph table"},
        {"no outlines", runtime(noOutlines), "neither TrueType nor CFF"},
        {"a header only", runtime(cut), nullptr},
        {"no sizes and no base size", noSizes, "no preferred sizes"},
        {"CFF glyph programs past the work cap", runtime(tiny_truetype::BuildFanningCff(6).mBytes),
         "glyph programs run too long"},
        {"a CID-keyed CFF font whose FDSelect names a DICT it lacks", runtime(cidLacking),
         "the FDArray does not have"},
    };
    for (const Case& c : cases) {
        Font font;
        EXPECT_NE(MetaOpResult_Succeed, Read(FontFile(c.mFields), font)) << c.mWhat;
        EXPECT_FALSE(mReason.empty()) << c.mWhat;
        if (c.mReason != nullptr) {
            EXPECT_NE(std::string::npos, mReason.find(c.mReason)) << c.mWhat << ": " << mReason;
        }
        EXPECT_EQ(0, font.GetSizeSetCount()) << c.mWhat;
    }
}

// Seeds of the font fuzz corpus: a small TrueType font as it stands, small CFF fonts (a plain
// one and CID-keyed ones with each FDSelect format), a bitmap font file and a runtime font file
// over the small font.
std::vector<std::pair<const char*, ByteVector>> FontSeeds() {
    using namespace tiny_truetype;
    const ByteVector tiny = Build({Glyph(), Triangle(), Composite({1, 1}), Composite({2})}).mBytes;
    FontFields runtime;
    runtime.mRuntime = true;
    runtime.mTtf = tiny;
    runtime.mBasePointSize = 12.0f;
    runtime.mSizes = {12, 30};
    return {{"hand-truetype", tiny},
            {"hand-cff", BuildCff().mBytes},
            {"hand-cid-cff-fdselect0", BuildCidCff(0).mBytes},
            {"hand-cid-cff-fdselect3", BuildCidCff(3).mBytes},
            {"hand-bitmap-font", FontFile(BitmapFields())},
            {"hand-runtime-font", FontFile(runtime)}};
}

// The fuzz checks reach past the Basic Multilingual Plane: DejaVu Sans's format 12 map names 548
// codes above 0xFFFF, every one of them sent to a glyph; a font whose map is of format 4 names none.
TEST_F(FontTest, FuzzChecksWalkTheSupplementaryCodesOfAFormat12Map) {
    std::unique_ptr<Font> font = Runtime(16.0f, {16});
    ASSERT_TRUE(font->FinishLoad());
    const std::vector<uint32_t> codes = font_fuzz::SupplementaryCodes(*font);
    EXPECT_EQ(codes.size(), 548u);
    for (const uint32_t code : codes) {
        ASSERT_GE(code, 0x10000u);
        EXPECT_NE(font->FindGlyphIndex(code), 0) << std::hex << code;
    }

    const tiny_truetype::Bytes tiny =
        tiny_truetype::Build({tiny_truetype::Glyph(), tiny_truetype::Triangle()}).mBytes;
    Font small;
    small.mIsRuntime = true;
    small.mBasePointSize = 12.0f;
    small.mTtfData.SetData(static_cast<int32_t>(tiny.size()), tiny.data(), 16);
    ASSERT_TRUE(small.FinishLoad());
    EXPECT_TRUE(font_fuzz::SupplementaryCodes(small).empty());
}

// The fuzz target's checks over its corpus and mutations of it.
TEST_F(FontTest, FuzzCorpusAndMutations) {
    EXPECT_EQ(nullptr, FontFuzzCheck(mDejaVu.data(), mDejaVu.size()));
    for (const auto& [name, input] : FontSeeds()) {
        EXPECT_EQ(nullptr, FontFuzzCheck(input.data(), input.size())) << name;
    }
    test::ReplayFuzzCorpus("Font", FontFuzzCheck);
    test::ReplayMutatedFuzzCorpus("Font", 94, 1500, FontFuzzCheck);
}

// Writes the seed files of the corpus when ENGINE_WRITE_FUZZ_CORPUS is set (run with
// --gtest_also_run_disabled_tests).
TEST(FontFuzzSeeds, DISABLED_WriteSeedCorpus) {
    if (std::getenv("ENGINE_WRITE_FUZZ_CORPUS") == nullptr) {
        GTEST_SKIP();
    }
    for (const auto& [name, input] : FontSeeds()) {
        std::ofstream out(std::string(ENGINE_FUZZ_CORPUS_DIR) + "/Font/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
}

} // namespace font_test
