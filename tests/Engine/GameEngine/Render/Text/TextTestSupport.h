// The text tests' fonts, made in memory and put in the handle cache: a bitmap font whose
// advances, line heights and glyph boxes are round numbers a test can work out by hand, and a
// runtime font over the machine's DejaVu Sans whose glyphs go through the glyph cache.
#pragma once

#include "Meta/Handles/HandleObjectCache.h"
#include "Render/Text/Font.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace text_test {

// A Unicode bitmap font cached under name (the cache owns it): lines 20 units high with the
// baseline at 15, and every printable ASCII glyph 8 x 16 units advancing 10, its place the
// top-left quarter of page 0. Tests change single glyphs through the pointer afterwards.
inline Font* CacheTenUnitFont(const char* name = "ten.font") {
    auto* font = new Font();
    font->mbUnicode = true;
    font->mHeight = 20.0f;
    font->mBase = 15.0f;
    for (uint32_t code = ' '; code <= '~'; ++code) {
        Font::GlyphInfo& glyph = font->mGlyphInfo[code];
        glyph.mWidth = 8.0f;
        glyph.mHeight = 16.0f;
        glyph.mXAdvance = 10.0f;
        glyph.mGlyph.right = 0.5f;
        glyph.mGlyph.bottom = 0.5f;
    }
    HandleObjectCache::SetCachedObject(Symbol(name), font, GetMetaClassDescription<Font>());
    return font;
}

// The DejaVu Sans file (fonts-dejavu-core, which tools/setup.sh installs).
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A runtime font over DejaVu Sans at pixels pixels, loaded and cached under name (the cache owns
// it); null when the file cannot be read or the font does not load.
inline Font* CacheDejaVuFont(const char* name, uint32_t pixels = 16) {
    std::ifstream file(kDejaVuSans, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        return nullptr;
    }
    auto* font = new Font();
    font->mIsRuntime = true;
    font->mbUnicode = true;
    font->mBasePointSize = static_cast<float>(pixels);
    font->mPreferredPointSizes.Push(pixels);
    font->mTtfData.SetData(static_cast<int32_t>(bytes.size()), bytes.data(), 16);
    if (!font->FinishLoad()) {
        delete font;
        return nullptr;
    }
    HandleObjectCache::SetCachedObject(Symbol(name), font, GetMetaClassDescription<Font>());
    return font;
}

} // namespace text_test
