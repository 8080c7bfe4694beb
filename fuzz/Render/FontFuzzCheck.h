// The checks the font fuzz target runs on every input, shared with the test that replays the
// corpus. The input is used twice: as a whole "font" file, read through the font's serialize
// operation; and as the TrueType bytes of a runtime font with sizes 12 and 40 pixels. Whatever
// loads is measured and rasterised for every code its character map sends to a glyph (each
// glyph once per size; past 0xFFFF, the codes of a format 12 or 13 map's groups, capped), so a font that
// passes the checks is read from end to end by the reader. The glyph cache is emptied after each input.
#pragma once

#include "GFXDevice_Null.h"
#include "Meta/Stream/SerializedObjectFuzz.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Text/Font.h"
#include "Render/Text/GlyphCache.h"

#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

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

// The most codes past the Basic Multilingual Plane walked for one font, so a character map of
// huge groups cannot make an input slow.
inline constexpr size_t kMaxSupplementaryCodes = 0x4000;

// The codes past 0xFFFF the runtime font's character map (the one the reader chose) names when
// it is of format 12 or 13: every code of each group's range, in map order, at most
// kMaxSupplementaryCodes in all. Empty for other fonts and maps. Only called for a font that
// loaded, whose bytes passed the checks the reader needs.
inline std::vector<uint32_t> SupplementaryCodes(const Font& font) {
    std::vector<uint32_t> codes;
    const auto* bytes = static_cast<const uint8_t*>(font.mTtfData.GetData());
    const uint64_t size = static_cast<uint64_t>(std::max(font.mTtfData.GetDataSize(), 0));
    if (!font.mIsRuntime || bytes == nullptr) {
        return codes;
    }
    stbtt_fontinfo info;
    const int offset = stbtt_GetFontOffsetForIndex(bytes, 0);
    if (offset < 0 || stbtt_InitFont(&info, bytes, offset) == 0 || info.index_map <= 0) {
        return codes;
    }
    const auto read = [&](uint64_t at, int width, uint32_t& value) {
        if (at + static_cast<uint64_t>(width) > size) {
            return false;
        }
        value = 0;
        for (int i = 0; i < width; ++i) {
            value = (value << 8) | bytes[at + static_cast<uint64_t>(i)];
        }
        return true;
    };
    const uint64_t map = static_cast<uint64_t>(info.index_map);
    uint32_t format = 0;
    uint32_t groups = 0;
    if (!read(map, 2, format) || (format != 12 && format != 13) || !read(map + 12, 4, groups)) {
        return codes;
    }
    for (uint64_t group = 0; group < groups && codes.size() < kMaxSupplementaryCodes; ++group) {
        uint32_t first = 0;
        uint32_t last = 0;
        if (!read(map + 16 + 12 * group, 4, first) || !read(map + 20 + 12 * group, 4, last)) {
            break;
        }
        for (uint64_t code = std::max<uint32_t>(first, 0x10000);
             code <= last && codes.size() < kMaxSupplementaryCodes; ++code) {
            codes.push_back(static_cast<uint32_t>(code));
        }
    }
    return codes;
}

// Measures and draws every mapped glyph of a loaded font at every size set (the codes below
// 0x10000 and those SupplementaryCodes names); null when the answers are sound.
inline const char* Exercise(Font& font) {
    const std::vector<uint32_t> supplementary = SupplementaryCodes(font);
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
        const auto visit = [&](uint32_t code) -> const char* {
            const int32_t glyph = font.FindGlyphIndex(code);
            if ((glyph == 0 && code != 0) || !drawn.insert(glyph).second) {
                return nullptr;
            }
            const Font::GlyphInfo& measured = font.FindGlyph(code, scale);
            const Font::GlyphInfo& placed = font.GetGlyph(nullptr, code, scale);
            if (font.mIsRuntime && (placed.mChannel != 1 || measured.mWidth < 1.0f)) {
                return "a runtime glyph was not measured or placed";
            }
            if (placed.mGlyph.left > placed.mGlyph.right || placed.mGlyph.top > placed.mGlyph.bottom) {
                return "a glyph's rectangle is inverted";
            }
            return nullptr;
        };
        for (uint32_t code = 0; code < 0x10000; ++code) {
            if (const char* failure = visit(code)) {
                return failure;
            }
        }
        for (const uint32_t code : supplementary) {
            if (const char* failure = visit(code)) {
                return failure;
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
