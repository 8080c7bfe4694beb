// The checks the font fuzz target runs on every input, shared with the test that replays the
// corpus. The input is used twice: as a whole "font" file, read through the font's serialize
// operation; and as the TrueType bytes of a runtime font with sizes 12 and 40 pixels. Whatever
// loads is measured and rasterised for every code its character map sends to a glyph (each
// glyph once per size), so a font that passes the checks is read from end to end by the
// reader. The glyph cache is emptied after each input.
#pragma once

#include "GFXDevice_Null.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Text/Font.h"
#include "Render/Text/GlyphCache.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>

namespace font_fuzz {

inline void EnsureDevice() {
    if (GFXPlatformContext::Get() != nullptr) {
        return;
    }
    static GFXDevice_Null* device = [] {
        auto* made = new GFXDevice_Null();
        made->SetMemoryCap(64ull << 20);
        return made;
    }();
    GFXPlatformInitialize(device);
}

// Measures and draws every mapped glyph of a loaded font at every size set; null when the
// answers are sound.
inline const char* Exercise(Font& font) {
    for (int32_t set = 0; set < font.GetSizeSetCount(); ++set) {
        const float scale = font.mIsRuntime && font.mBasePointSize > 0.0f
                                ? font.GetSizeSet(set)->mPixelSize / font.mBasePointSize
                                : 1.0f;
        if (!std::isfinite(scale)) {
            continue; // a base size too small for the set's size: no caller asks that
        }
        if (!std::isfinite(font.GetLineHeight(scale)) && font.mIsRuntime) {
            return "a runtime font's line height is not a number";
        }
        std::set<int32_t> drawn;
        for (uint32_t code = 0; code < 0x10000; ++code) {
            const int32_t glyph = font.FindGlyphIndex(code);
            if (glyph != 0 || code == 0) {
                if (!drawn.insert(glyph).second) {
                    continue;
                }
                const Font::GlyphInfo& measured = font.FindGlyph(code, scale);
                const Font::GlyphInfo& placed = font.GetGlyph(nullptr, code, scale);
                if (font.mIsRuntime && (placed.mChannel != 1 || measured.mWidth < 1.0f)) {
                    return "a runtime glyph was not measured or placed";
                }
                if (placed.mGlyph.left > placed.mGlyph.right || placed.mGlyph.top > placed.mGlyph.bottom) {
                    return "a glyph's rectangle is inverted";
                }
            }
        }
    }
    return nullptr;
}

} // namespace font_fuzz

// Null when the reader behaved; otherwise what went wrong.
inline const char* FontFuzzCheck(const uint8_t* data, size_t size) {
    if (size > 0x7FFFFFFFu) {
        return nullptr;
    }
    font_fuzz::EnsureDevice();
    const char* failure = nullptr;
    {
        MetaClassDescription* type = GetMetaClassDescription<Font>();
        Font font;
        const int32_t result = serialized_object_fuzz::ReadObject(
            serialized_object_fuzz::StreamOf(data, size), &font, type,
            MetaClassDescription::GetOperationSpecialization(type, MetaOperation_Serialize), nullptr,
            failure);
        if (failure == nullptr && result == MetaOpResult_Succeed) {
            failure = font_fuzz::Exercise(font);
        }
    }
    if (failure == nullptr) {
        Font font;
        font.mIsRuntime = true;
        font.mBasePointSize = 12.0f;
        font.mPreferredPointSizes.Push(12u);
        font.mPreferredPointSizes.Push(40u);
        font.mTtfData.SetData(static_cast<int32_t>(size), data, 16);
        if (font.FinishLoad()) {
            failure = font_fuzz::Exercise(font);
        }
    }
    GlyphCache::Destroy();
    return failure;
}
