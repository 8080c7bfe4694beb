// The checks the text markup fuzz target runs on every input, shared with the test that replays
// the corpus. The input is parsed as markup in the default style and in a style with a shrunk
// fit scale: whatever the bytes, every span holds at least one element, an image span exactly
// one, no span holds more characters than the input has bytes, and parsing the same bytes again
// gives spans of the same kinds and sizes. The input is then laid out as the markup text
// object's text in a small bitmap font (wrapped, paged, centred, shrunk to fit): the pages'
// element counts add up to the total and to their lines', the page starts rise to the total,
// and every page and reveal query stays inside the pages. Each page is then built into
// geometry: its batches hold its elements, none more than a batch may, with a glyph quad (and
// its shadow) per element at most, and the visible elements shared out among the batches add up
// to the range asked for.
#pragma once

#include "GameEngine/Render/Text/RenderObject_Text2.h"
#include "GameEngine/Render/Text/TextGeometry.h"
#include "GameEngine/Render/Text/TextLayout.h"
#include "GameEngine/Render/Text/TextMarkup.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Render/Text/Font.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace text_markup_fuzz {

inline const char* CheckOnce(const String& text, const TextStyle& style) {
    std::vector<TextMarkupSpan> spans;
    ParseMarkup(text, style, spans);
    uint64_t characters = 0;
    for (const TextMarkupSpan& span : spans) {
        if (span.mElements.empty()) {
            return "a span holds no element";
        }
        if (span.mbImage && span.mElements.size() != 1) {
            return "an image span holds more than one image";
        }
        if (!span.mbImage) {
            characters += span.mElements.size();
        }
        // Widths follow the style (a negative kerning gives negative widths); they must only be
        // had without fault.
        for (size_t i = 0; i < span.mElements.size(); ++i) {
            (void)span.GetWidth(i);
        }
    }
    if (characters > text.size()) {
        return "more characters than the input has bytes";
    }
    std::vector<TextMarkupSpan> again;
    ParseMarkup(text, style, again);
    if (again.size() != spans.size()) {
        return "a second parse gave other spans";
    }
    for (size_t i = 0; i < spans.size(); ++i) {
        // Styles are not compared: a number in the markup may be NaN, which equals nothing.
        if (again[i].mElements.size() != spans[i].mElements.size() || again[i].mbImage != spans[i].mbImage) {
            return "a second parse gave other spans";
        }
    }
    return nullptr;
}

// A bitmap font whose characters advance 7 units ('W' 150, wider than a line) on lines of 12,
// made once per handle cache and kept by it (locked) from then on. Without a handle cache
// nothing can keep it: the font made is deleted again and the handle is empty, so that a
// caller without the cache fails at once instead of making a font for every input.
inline Handle<Font> LayoutFont() {
    const Symbol name("markup_fuzz_layout.font");
    Handle<Font> font(name);
    if (font.GetObject() == nullptr) {
        auto* made = new Font();
        made->mbUnicode = true;
        made->mHeight = 12.0f;
        made->mBase = 9.0f;
        for (uint32_t code = 0; code < 0x80; ++code) {
            Font::GlyphInfo& glyph = made->mGlyphInfo[code];
            glyph.mWidth = 6.0f;
            glyph.mHeight = 10.0f;
            glyph.mXAdvance = code == 'W' ? 150.0f : 7.0f;
        }
        font = Handle<Font>(HandleObjectCache::SetCachedObject(name, made, GetMetaClassDescription<Font>()));
        if (font.GetObject() != made) {
            K4RenderResource::QueueDelete(made);
            return Handle<Font>();
        }
    }
    return font;
}

inline const char* CheckGeometry(const TextLayout::Page& page, uint32_t flags) {
    RenderObject_Text2::PageBuild build;
    build.mFlags = flags;
    TextGeometryGroup group(0.0f, 0.0f, 1.0f, 1.0f, flags);
    float extents[4] = {};
    RenderObject_Text2::BuildPageGeometry(nullptr, page, build, group, extents);
    int64_t elements = 0;
    for (const std::unique_ptr<TextGeometry>& geometry : group.GetGeometries()) {
        const int32_t count = geometry->GetElementCount();
        if (count < 0 || count > TextGeometry::kMaxElements) {
            return "a batch holds more elements than its quads can index";
        }
        elements += count;
        // A main and a shadow quad per element at most, four corners each.
        const int32_t vertices = geometry->GetVertexCount();
        if (vertices % 4 != 0 || vertices > 8 * count ||
            static_cast<size_t>(vertices) != geometry->GetVertices().size()) {
            return "a batch holds other vertices than its quads";
        }
        int32_t quads = 0;
        for (const auto* draws : {&geometry->GetMainDraws(), &geometry->GetShadowDraws()}) {
            for (const TextGeometry::Draw& draw : *draws) {
                if (draw.mFirstVertex < 0 || draw.mQuadCount < 0 ||
                    draw.mFirstVertex + 4 * draw.mQuadCount > vertices) {
                    return "a draw outside its batch's vertices";
                }
                quads += draw.mQuadCount;
            }
        }
        if (4 * quads != vertices) {
            return "the draws do not cover the batch's quads";
        }
        const size_t textures = geometry->GetMainElementTextures().size();
        if (vertices > 0 && textures != static_cast<size_t>(count)) {
            return "a batch's element textures are not one per element";
        }
    }
    if (elements != page.mElementCount) {
        return "the batches do not hold the page's elements";
    }
    std::vector<int32_t> counts;
    for (const int32_t visible : {0, 1, page.mElementCount / 2, page.mElementCount, page.mElementCount + 3}) {
        group.GetVisibleElementCounts(7, 7 + visible, counts);
        int64_t shown = 0;
        for (const int32_t count : counts) {
            shown += count;
        }
        if (counts.size() != group.GetGeometries().size() || shown != std::min(visible, page.mElementCount)) {
            return "the batches show another number of elements than are visible";
        }
    }
    return nullptr;
}

inline const char* CheckLayout(const String& text, int32_t alignMode, bool shrink) {
    const Handle<Font> font = LayoutFont();
    if (font.GetObject() == nullptr) {
        return "the layout font could not be kept (no handle cache)";
    }
    TextLayout layout;
    layout.SetFont(font);
    layout.SetWrapWidth(100.0f);
    layout.SetMaxLinesPerPage(2);
    layout.SetAlignMode(alignMode);
    layout.SetKeepWordsWhole(!shrink);
    layout.SetShrinkToFit(shrink);
    layout.SetShrinkToFitMinScale(0.5f);
    layout.SetText(text);
    const int32_t pages = layout.GetNumPages();
    const std::vector<int32_t>& starts = layout.GetPageStartElements();
    if (pages == 0) {
        return starts.empty() ? nullptr : "page starts without pages";
    }
    if (starts.size() != static_cast<size_t>(pages) + 1 || starts.front() != 0 ||
        starts.back() != layout.GetTotalElements()) {
        return "the page starts do not run from 0 to the total";
    }
    for (int32_t p = 0; p < pages; ++p) {
        const TextLayout::Page* page = layout.GetPage(p);
        int32_t lineElements = 0;
        for (const TextLayout::Line& line : page->mLines) {
            int32_t boxElements = 0;
            for (const IInlineBox* box : line.mBoxes) {
                boxElements += box->GetElementCount();
            }
            if (boxElements != line.mElementCount) {
                return "a line's element count is not its boxes'";
            }
            lineElements += line.mElementCount;
        }
        if (lineElements != page->mElementCount ||
            starts[static_cast<size_t>(p) + 1] - starts[static_cast<size_t>(p)] != page->mElementCount) {
            return "a page's element count is not its lines'";
        }
        const uint32_t flags =
            alignMode == 3 ? TextGeometryGroup::eFlag_Centered | TextGeometryGroup::eFlag_Background : 0u;
        if (const char* failure = CheckGeometry(*page, flags)) {
            return failure;
        }
        for (const float progress : {0.0f, 0.3f, 0.999f, 1.0f}) {
            int32_t first = -1;
            int32_t end = -1;
            layout.GetVisibleRange(p, progress, 1.5f, first, end);
            if (first != starts[static_cast<size_t>(p)] || end < first || end > first + page->mElementCount) {
                return "a visible range outside its page";
            }
            const int32_t at = layout.GetPageForProgress(progress);
            if (at < 0 || at >= pages) {
                return "a page for a progress outside the pages";
            }
        }
    }
    std::vector<String> lines;
    layout.GetLineStrings(lines);
    if (static_cast<int32_t>(lines.size()) != layout.GetNumLines()) {
        return "a line string per line";
    }
    return nullptr;
}

inline const char* TextMarkupFuzzCheck(const uint8_t* data, size_t size) {
    const String text(reinterpret_cast<const char*>(data), size);
    TextStyle shrunk;
    shrunk.mFitScale = 0.5f;
    shrunk.mGlyphScale = 0.5f;
    for (const TextStyle& style : {TextStyle(), shrunk}) {
        if (const char* failure = CheckOnce(text, style)) {
            return failure;
        }
    }
    for (const auto& [alignMode, shrink] : {std::pair{3, false}, std::pair{1, true}}) {
        if (const char* failure = CheckLayout(text, alignMode, shrink)) {
            return failure;
        }
    }
    return nullptr;
}

} // namespace text_markup_fuzz
