// The text object's geometry: the current page's glyph quads, laid out with the same line rules
// as measuring and paging, and the bevelled background box (see RenderObject_Text.h). Layout
// units are font pixels at scale 1, y upwards; line tops step down by the line height times
// the leading.
#include "GameEngine/Render/Text/RenderObject_Text.h"
#include "Render/Text/Font.h"
#include "Render/Text/TextCharacters.h"

#include <algorithm>
#include <cmath>

namespace {

// A line end takes a slot in the page like any other character but never gets a quad.
bool TextGeometryLineEnd(uint32_t code) {
    return code == 10 || code == 13;
}

} // namespace

// Rebuilds the current page as one slot per character, four vertices each, so a slot's index is
// the character's index minus the page's first. Characters that draw nothing keep their slot with
// texture page -1. CountVisibleGlyphs and DrawView walk the slots in this order to reveal text
// from its start.
void RenderObject_Text::BuildGeometry(GFXFrameContext* context, const String& text, int32_t frameNumber) {
    // Both marks are set before the early returns, so a build that stops there still counts as
    // done and is not repeated on each draw.
    mbLayoutDirty = false;
    miBuildFrame = frameNumber;
    Font* font = GetFont();
    if (font == nullptr) {
        return;
    }
    // Must come before GetPageForPlayback, which picks the page from the starts written here.
    BuildPages(text);
    const bool background = (mFlags & eFlag_Background) != 0;
    if (text.empty() && !background) {
        return;
    }
    miCurPage = GetPageForPlayback();
    mGlyphTexturePages.clear();
    mGlyphPageRanges.clear();
    // The bounds start at 0 and only widen, so they include the anchor point even when the text
    // lies wholly to one side of it.
    float left = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float top = 0.0f;

    std::vector<uint32_t> chars;
    Decode(text, chars);
    const int32_t entries = mPageStarts.GetSize();
    // A page needs its own start and the entry after it, which is its end. The last page uses the
    // total count that BuildPages pushes last.
    if (!chars.empty() && miCurPage >= 0 && miCurPage + 1 < entries) {
        // Clamping to the decoded characters, and the end to no less than the start, keeps the
        // count from wrapping below zero and the reads inside the array.
        const size_t first =
            static_cast<size_t>(std::clamp(mPageStarts[miCurPage], 0, static_cast<int32_t>(chars.size())));
        const size_t end = static_cast<size_t>(std::clamp(
            mPageStarts[miCurPage + 1], static_cast<int32_t>(first), static_cast<int32_t>(chars.size())));
        const size_t count = end - first;
        miVertexCount = static_cast<int32_t>(4 * count);
        mGlyphVertices.assign(4 * count, GlyphVertex());
        mGlyphTexturePages.assign(count, -1);

        // The texture pages the page's glyphs lie on, in ascending order: every page of the
        // font whose glyphs the page uses, however many pages the font has.
        std::vector<int32_t> pages;
        // Spaces are looked up too, so a texture page that holds nothing else can be listed. Its
        // range then has no quads, and DrawView skips it because CountVisibleGlyphs returns 0.
        for (size_t i = first; i < end; ++i) {
            if (!TextGeometryLineEnd(chars[i])) {
                pages.push_back(font->GetGlyph(context, chars[i], 1.0f).mTexturePage);
            }
        }
        std::sort(pages.begin(), pages.end());
        pages.erase(std::unique(pages.begin(), pages.end()), pages.end());

        const bool wrap = (mFlags & eFlag_WordWrap) != 0;
        const bool centered = (mFlags & eFlag_Centered) != 0;
        const bool renderEmpty = GetRenderEmptyCharacters();
        const float step = font->GetLineHeight(1.0f) * mLeading;
        const float lineHeight = font->GetLineHeight(1.0f);
        const float firstLineY = GetFirstLineY(text);
        int32_t indices = 0;
        // The whole page is laid out again for each texture page. Every walk moves the pen over
        // all glyphs but writes only the quads on its own texture page, so quads from different
        // walks line up. The index count is not reset between walks: 3 quads on the first page and
        // 2 on the second give ranges of 18 and 30.
        for (int32_t page : pages) {
            size_t slot = 0;
            int32_t line = 0;
            float x = LineStartXAt(font, chars, first);
            float w = firstLineY;
            for (size_t i = first; i < end; ++i, ++slot) {
                const uint32_t ch = chars[i];
                if (TextGeometryLineEnd(ch)) {
                    x = LineStartXAt(font, chars, i + 1);
                    w -= step;
                    continue;
                }
                const Font::GlyphInfo& glyph = font->GetGlyph(context, ch, 1.0f);
                // A glyph without width is neither drawn nor advanced over unless empty characters
                // are rendered. A space does advance the pen but gets no quad.
                if (glyph.mWidth > 0.0f || renderEmpty) {
                    if (ch != 32 && glyph.mTexturePage == page) {
                        // The pen's w is the bottom of the line, so adding the line height without
                        // the leading gives its top, from which the glyph hangs down.
                        const float m = w + lineHeight;
                        const float skew = mSkew;
                        const FontGlyphRect& uv = glyph.mGlyph;
                        GlyphVertex* quad = &mGlyphVertices[4 * slot];
                        // Corners run top left, bottom left, bottom right, top right. The skew
                        // moves the top right and the bottom left: x 10, width 8 and skew 1 give a
                        // top edge from 11 to 19 and a bottom edge from 9 to 17.
                        quad[0] = {x + skew + glyph.mXOffset, m - glyph.mYOffset, 0.0f, uv.left, uv.top};
                        quad[1] = {x - skew + glyph.mXOffset, m - glyph.mHeight - glyph.mYOffset, 0.0f,
                                   uv.left, uv.bottom};
                        quad[2] = {x + glyph.mWidth - skew + glyph.mXOffset,
                                   m - glyph.mHeight - glyph.mYOffset, 0.0f, uv.right, uv.bottom};
                        quad[3] = {x + glyph.mWidth + skew + glyph.mXOffset, m - glyph.mYOffset, 0.0f,
                                   uv.right, uv.top};
                        mGlyphTexturePages[slot] = page;
                        indices += 6;
                    }
                    // The bounds follow the pen for glyphs of all texture pages, so each walk
                    // finds the same ones.
                    left = std::min(left, x);
                    x += glyph.mXAdvance * mKerning;
                    right = std::max(right, x);
                    bottom = std::min(bottom, w);
                    top = std::max(top, w + glyph.mHeight);
                }
                if (!wrap) {
                    continue;
                }
                // The limit depends on where the line starts. Left-aligned text runs from 0 to the
                // wrap width, and right-aligned text from minus its width to 0. A centered line is
                // symmetric about 0, so distances are doubled: with the pen at 80, a word of 40
                // and a wrap width of 220, 160 + 80 = 240 is over the limit and the line breaks.
                float limit = mWrapWidth;
                float pen = x;
                if (centered) {
                    pen = 2.0f * x;
                } else if ((mFlags & eFlag_Right) != 0) {
                    limit = 0.0f;
                }
                // A page holds miMaxLines lines (none or less: no limit).
                const bool lastLine = miMaxLines > 0 && line >= miMaxLines - 1;
                if (i + 1 < chars.size() && TextIsBreakAllowed(ch, chars[i + 1])) {
                    float word = MeasureWordAt(font, chars, i + 1);
                    if (centered) {
                        word *= 2.0f;
                    }
                    if (word + pen > limit) {
                        // The skipped white space still uses up its slots. Without the second
                        // increment, later quads would land in the wrong slots and be revealed too
                        // early.
                        while (i + 1 < end && TextIsLineSpace(chars[i + 1])) {
                            ++i;
                            ++slot;
                        }
                        // Slots after this point keep -1 and are not drawn.
                        if (lastLine) {
                            break;
                        }
                        ++line;
                        x = LineStartXAt(font, chars, i + 1);
                        w -= step;
                    }
                } else if (pen > limit) {
                    // A word longer than the line ends it after this character.
                    if (lastLine) {
                        break;
                    }
                    ++line;
                    while (i + 1 < end && TextIsLineSpace(chars[i + 1])) {
                        ++i;
                        ++slot;
                    }
                    x = LineStartXAt(font, chars, i + 1);
                    w -= step;
                }
            }
            mGlyphPageRanges.push_back({page, indices});
        }
    } else {
        // The slot tables were cleared above, so no glyph is drawn, but the background can still
        // be sized from the minimum width and height.
        miVertexCount = 0;
        mGlyphVertices.clear();
    }

    float extrudeX = 0.0f;
    float extrudeY = 0.0f;
    if (background) {
        // A box wider than its text grows away from the aligned edge: to the right for
        // left-aligned text, to both sides for centered, otherwise to the left.
        if (mMinWidth > right - left) {
            if ((mFlags & eFlag_Left) != 0) {
                right = mMinWidth;
            } else if ((mFlags & eFlag_Centered) != 0) {
                right = mMinWidth / 2.0f;
                left = -mMinWidth / 2.0f;
            } else {
                left = right - mMinWidth;
            }
        }
        if (mMinHeight > top - bottom) {
            if ((mFlags & eFlag_Top) != 0) {
                bottom = top - mMinHeight;
            } else if ((mFlags & eFlag_Bottom) != 0) {
                top = mMinHeight;
            } else {
                // Half of the shortfall goes to each side: a minimum of 50 over a text height of
                // 30 adds 10 below and 10 above.
                const float half = (mMinHeight - (top - bottom)) / 2.0f;
                bottom -= half;
                top += half;
            }
        }
        extrudeX = mExtrudeX;
        extrudeY = mExtrudeY;
        // The x, y pairs must stay in this order, because the background's index table in the
        // drawing code names the points by number.
        const float points[24] = {left - extrudeX,
                                  top,
                                  left - extrudeX,
                                  bottom,
                                  left,
                                  top + extrudeY,
                                  left,
                                  top,
                                  left,
                                  bottom,
                                  left,
                                  bottom - extrudeY,
                                  right,
                                  top + extrudeY,
                                  right,
                                  top,
                                  right,
                                  bottom,
                                  right,
                                  bottom - extrudeY,
                                  right + extrudeX,
                                  top,
                                  right + extrudeX,
                                  bottom};
        std::copy(std::begin(points), std::end(points), mBackgroundPoints);
    }
    // Left, bottom, right, top in unscaled layout units. DrawView scales and moves them to skip
    // text that lies outside the screen. Without a background the extrusion is 0.
    mExtents[0] = left - extrudeX;
    mExtents[1] = bottom - extrudeY;
    mExtents[2] = right + extrudeX;
    mExtents[3] = top + extrudeY;
}

// Turns the reveal fraction of the whole text into a number of slots of the current page, then
// counts those on the given texture page. With 100 characters, a page from 40 to 80, a reveal of
// 0.6 and speed 1, the share is 0.2 / 0.4 * 40 = 20 slots. Spaces and line ends are among them, so
// they take reveal time as well.
int32_t RenderObject_Text::CountVisibleGlyphs(int32_t page) const {
    const int32_t entries = mPageStarts.GetSize();
    if (miCurPage < 0 || miCurPage + 1 >= entries) {
        return 0;
    }
    const int32_t first = mPageStarts[miCurPage];
    const int32_t end = mPageStarts[miCurPage + 1];
    int32_t count = end - first;
    const float reveal = GetRevealFraction();
    const int32_t characters = mPageStarts[entries - 1];
    if (reveal < 1.0f && characters > 0 && end > first) {
        const float n = static_cast<float>(characters);
        const float share = (reveal - static_cast<float>(first) / n) /
                            (static_cast<float>(end) / n - static_cast<float>(first) / n) * mPlaybackSpeed *
                            static_cast<float>(count);
        // A share that is not a number shows nothing.
        count = std::min(count, share >= 0.0f ? static_cast<int32_t>(std::min(share, 2147483520.0f)) : 0);
    }
    // The slot table is empty when the last build found no page to lay out, so the count must not
    // run past it.
    count = std::min(count, static_cast<int32_t>(mGlyphTexturePages.size()));
    int32_t visible = 0;
    for (int32_t i = 0; i < count; ++i) {
        visible += mGlyphTexturePages[static_cast<size_t>(i)] == page ? 1 : 0;
    }
    return visible;
}
