// Rasterising runtime-font glyphs through the font and its glyph cache beside stb_truetype
// called directly, in one run:
//
//   GlyphCacheRasterise/Cache      2,000 distinct glyphs of DejaVu Sans at 24 pixels drawn for
//                                  the first time: Font::GetGlyph, which measures, places the
//                                  glyph in a cache page and rasterises it there
//   GlyphCacheRasterise/Reference  the same glyphs through stbtt_MakeCodepointBitmap into one
//                                  flat 1024-wide buffer, placed by a plain shelf packer
//
// Each iteration starts from an empty cache and a freshly loaded font (outside the timing).
// Read the results as a ratio: the cache should cost at most 1.3 times the reference.
#include "GFXDevice_Null.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Text/Font.h"
#include "Render/Text/GlyphCache.h"

#include <benchmark/benchmark.h>

#include <stb/stb_truetype.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

constexpr int kGlyphs = 2000;
constexpr float kPixels = 24.0f;

const std::vector<uint8_t>& DejaVu() {
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// The first kGlyphs codes from '!' up that map to distinct glyphs.
const std::vector<int>& Codes(const stbtt_fontinfo& info) {
    static const std::vector<int> codes = [&] {
        std::vector<int> found;
        std::vector<bool> seen(static_cast<size_t>(info.numGlyphs), false);
        for (int code = 0x21; code < 0x10000 && static_cast<int>(found.size()) < kGlyphs; ++code) {
            const int glyph = stbtt_FindGlyphIndex(&info, code);
            if (glyph > 0 && glyph < info.numGlyphs && !seen[static_cast<size_t>(glyph)]) {
                seen[static_cast<size_t>(glyph)] = true;
                found.push_back(code);
            }
        }
        return found;
    }();
    return codes;
}

std::unique_ptr<Font> LoadFont() {
    auto font = std::make_unique<Font>();
    font->mIsRuntime = true;
    font->mBasePointSize = kPixels;
    font->mPreferredPointSizes.Push(static_cast<uint32_t>(kPixels));
    font->mTtfData.SetData(static_cast<int32_t>(DejaVu().size()), DejaVu().data(), 16);
    return font->FinishLoad() ? std::move(font) : nullptr;
}

void GlyphCacheRasterise_Cache(benchmark::State& state) {
    GFXDevice_Null device;
    GFXPlatformInitialize(&device);
    stbtt_fontinfo info;
    stbtt_InitFont(&info, DejaVu().data(), 0);
    const std::vector<int>& codes = Codes(info);
    for (auto _ : state) {
        state.PauseTiming();
        GlyphCache::Destroy();
        std::unique_ptr<Font> font = LoadFont();
        if (font == nullptr) {
            state.SkipWithError("DejaVu Sans did not load");
            break;
        }
        state.ResumeTiming();
        for (int code : codes) {
            benchmark::DoNotOptimize(&font->GetGlyph(nullptr, static_cast<uint32_t>(code), 1.0f));
        }
        state.PauseTiming();
        font.reset();
        state.ResumeTiming();
    }
    GlyphCache::Destroy();
    GFXPlatformShutdown();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(codes.size()));
}

void GlyphCacheRasterise_Reference(benchmark::State& state) {
    stbtt_fontinfo info;
    stbtt_InitFont(&info, DejaVu().data(), 0);
    const std::vector<int>& codes = Codes(info);
    const float scale = stbtt_ScaleForMappingEmToPixels(&info, kPixels);
    constexpr int kWidth = 1024;
    std::vector<uint8_t> buffer;
    for (auto _ : state) {
        state.PauseTiming();
        buffer.assign(size_t{kWidth} * 4096, 0);
        state.ResumeTiming();
        int x = 1;
        int y = 1;
        int shelf = 0;
        for (int code : codes) {
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            stbtt_GetCodepointBitmapBox(&info, code, scale, scale, &x0, &y0, &x1, &y1);
            const int w = x1 - x0;
            const int h = y1 - y0;
            if (x + w + 1 > kWidth) {
                x = 1;
                y += shelf + 1;
                shelf = 0;
            }
            if (w > 0 && h > 0 && (y + h) * kWidth <= static_cast<int>(buffer.size())) {
                stbtt_MakeCodepointBitmap(&info, buffer.data() + y * kWidth + x, w, h, kWidth, scale, scale,
                                          code);
            }
            x += w + 1;
            shelf = std::max(shelf, h);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(codes.size()));
}

} // namespace

BENCHMARK(GlyphCacheRasterise_Cache)->Name("GlyphCacheRasterise/Cache")->Unit(benchmark::kMillisecond);
BENCHMARK(GlyphCacheRasterise_Reference)
    ->Name("GlyphCacheRasterise/Reference")
    ->Unit(benchmark::kMillisecond);
