// The text tests' bitmap font: made in memory and put in the handle cache, so that advances,
// line heights and glyph boxes are round numbers a test can work out by hand.
#pragma once

#include "Meta/Handles/HandleObjectCache.h"
#include "Render/Text/Font.h"

#include <cstdint>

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

} // namespace text_test
