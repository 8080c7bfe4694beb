// The text object's measuring, line breaking and paging (see RenderObject_Text.h). Every walk
// decodes the text once into its characters; memory grows with the text's bytes.
#include "GameEngine/Animation/Playback/PlaybackController.h"
#include "GameEngine/Render/Text/RenderObject_Text.h"
#include "Render/Device/RenderThread.h"
#include "Render/Text/Font.h"
#include "Render/Text/TextCharacters.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Shared by all text objects, and atomic so that one thread can set them while another lays out
// text.
std::atomic<bool> gTextRenderEmptyCharacters{false};
// A build frame of -1 or later is not older than this start value, so no rebuild is forced until
// RefreshAll stores a frame number.
std::atomic<int32_t> gTextRefreshFrame{-1};

bool TextIsLineEnd(uint32_t code) {
    return code == 10 || code == 13;
}

} // namespace

// Marks no layout dirty: geometry that is already built keeps the old setting until its next
// rebuild.
void RenderObject_Text::SetRenderEmptyCharacters(bool on) {
    gTextRenderEmptyCharacters = on;
}

bool RenderObject_Text::GetRenderEmptyCharacters() {
    return gTextRenderEmptyCharacters.load();
}

// Touches no text object itself. DrawView compares this frame with each object's build frame and
// rebuilds geometry from an earlier one.
void RenderObject_Text::RefreshAll() {
    gTextRefreshFrame = RenderThread::GetCurrentFrameNumber();
}

int32_t RenderObject_Text::GetRefreshFrame() {
    return gTextRefreshFrame.load();
}

// Returns null when no font is set or it fails to load. The measuring code then takes all widths
// and heights as 0.
Font* RenderObject_Text::GetFont() const {
    return mhFont.IsEmpty() || !mhFont.EnsureLoaded() ? nullptr : mhFont.GetObject();
}

// Positions elsewhere, such as page starts, index this decoded array and not the string's bytes.
// The font decides how bytes are read, so the same string can give a different character count
// after a font change.
void RenderObject_Text::Decode(const String& text, std::vector<uint32_t>& out) const {
    const Font* font = GetFont();
    const bool unicode = font != nullptr && font->mbUnicode;
    const auto* position = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = position + text.size();
    out.clear();
    while (position < end) {
        out.push_back(TextNextCharacter(position, end, unicode));
    }
}

// Uses the same advance times kerning as the pen in BuildGeometry, so a change to one must be made
// in the other or lines will break at different places.
float RenderObject_Text::Advance(Font* font, uint32_t code) const {
    return font != nullptr ? font->FindGlyph(code, 1.0f).mXAdvance * mKerning : 0.0f;
}

int32_t RenderObject_Text::CountCharacters(const String& text) const {
    std::vector<uint32_t> chars;
    Decode(text, chars);
    return static_cast<int32_t>(chars.size());
}

// Leading white space belongs to the word; it ends before the next place a line may break once
// something other than white space was seen. The character 0 counts as no previous character.
float RenderObject_Text::MeasureWordAt(Font* font, const std::vector<uint32_t>& chars,
                                       size_t position) const {
    float sum = 0.0f;
    uint32_t previous = 0;
    bool seen = false;
    for (size_t i = position; i < chars.size(); ++i) {
        const uint32_t d = chars[i];
        if (!TextIsLineSpace(d)) {
            seen = true;
        }
        // Requiring a visible character first keeps a break allowed within the leading white space
        // from ending the word there and measuring only the gap.
        if (seen && previous != 0 && TextIsBreakAllowed(previous, d)) {
            break;
        }
        sum += Advance(font, d);
        previous = d;
    }
    return sum;
}

// Measures from the position to where the line would end, by a line end character, by wrapping or
// by the end of the text. The sum is the width from the line's own start, so it is compared with
// the wrap width directly whatever the alignment.
float RenderObject_Text::MeasureLineAt(Font* font, const std::vector<uint32_t>& chars,
                                       size_t position) const {
    const bool wrap = (mFlags & eFlag_WordWrap) != 0;
    float sum = 0.0f;
    for (size_t i = position; i < chars.size(); ++i) {
        const uint32_t c = chars[i];
        if (TextIsLineEnd(c)) {
            break;
        }
        sum += Advance(font, c);
        if (!wrap) {
            continue;
        }
        // Looks ahead at a possible break: the line ends here if the next word, with its leading
        // white space, would not fit.
        if (i + 1 < chars.size() && TextIsBreakAllowed(c, chars[i + 1])) {
            if (sum + MeasureWordAt(font, chars, i + 1) > mWrapWidth) {
                break;
            }
        } else if (sum > mWrapWidth) {
            break;
        }
    }
    return sum;
}

float RenderObject_Text::LineStartXAt(Font* font, const std::vector<uint32_t>& chars, size_t position) const {
    if ((mFlags & eFlag_Left) != 0) {
        return 0.0f;
    }
    const float width = -MeasureLineAt(font, chars, position);
    return (mFlags & eFlag_Centered) != 0 ? width * 0.5f : width;
}

// Returns the line height times the number of line breaks minus one, not the full height of the
// block. With a line height of 20, one line gives -20, two give 0 and three give 20. GetFirstLineY
// relies on this offset.
float RenderObject_Text::MeasureHeightOf(Font* font, const std::vector<uint32_t>& chars) const {
    const bool wrap = (mFlags & eFlag_WordWrap) != 0;
    const float lineHeight = font != nullptr ? font->GetLineHeight(1.0f) : 0.0f;
    int32_t ends = 0;
    float sum = 0.0f;
    for (size_t i = 0; i < chars.size(); ++i) {
        const uint32_t c = chars[i];
        bool lineEnd = false;
        if (wrap) {
            sum += Advance(font, c);
            lineEnd = i + 1 < chars.size() && TextIsBreakAllowed(c, chars[i + 1]) &&
                      MeasureWordAt(font, chars, i + 1) + sum > mWrapWidth;
        }
        lineEnd = lineEnd || TextIsLineEnd(c);
        if (lineEnd) {
            // Stops before counting the break that would start a line beyond the limit: with three
            // lines at most, no more than two breaks are counted.
            if (miMaxLines > 0 && ends == miMaxLines - 1) {
                break;
            }
            ++ends;
            sum = 0.0f;
        }
    }
    return lineHeight * static_cast<float>(ends - 1);
}

// The position is a character index, as in MeasureLine and GetLineStartX. All three decode the
// whole string on every call, so loops over many positions should decode once and use the At
// versions, as BuildGeometry does. A negative position gives 0.
float RenderObject_Text::MeasureWord(const String& text, int32_t position) {
    std::vector<uint32_t> chars;
    Decode(text, chars);
    return position < 0 ? 0.0f : MeasureWordAt(GetFont(), chars, static_cast<size_t>(position));
}

float RenderObject_Text::MeasureLine(const String& text, int32_t position) {
    std::vector<uint32_t> chars;
    Decode(text, chars);
    return position < 0 ? 0.0f : MeasureLineAt(GetFont(), chars, static_cast<size_t>(position));
}

float RenderObject_Text::MeasureHeight(const String& text) {
    std::vector<uint32_t> chars;
    Decode(text, chars);
    return MeasureHeightOf(GetFont(), chars);
}

float RenderObject_Text::GetHeight(const String& text) {
    return std::fabs(MeasureHeight(text));
}

float RenderObject_Text::GetLineStartX(const String& text, int32_t position) {
    std::vector<uint32_t> chars;
    Decode(text, chars);
    return position < 0 ? 0.0f : LineStartXAt(GetFont(), chars, static_cast<size_t>(position));
}

// Returns the bottom of the first line, y upwards from the anchor. For three lines of height 20 at
// leading 1, top alignment gives -20, so the line's top is at 0. Bottom alignment gives 20 + 20 =
// 40, which puts the third line's bottom at 0. Middle alignment gives 10, so the block spans 30
// down to -30.
float RenderObject_Text::GetFirstLineY(const String& text) {
    Font* font = GetFont();
    const float lineHeight = font != nullptr ? font->GetLineHeight(1.0f) : 0.0f;
    if ((mFlags & eFlag_Top) != 0) {
        return -lineHeight;
    }
    const float height = MeasureHeight(text);
    return (mFlags & eFlag_Bottom) != 0 ? height + lineHeight : height * 0.5f;
}

// The distance from one line to the next, leading included, while the font's own line height
// leaves the leading out.
float RenderObject_Text::GetLineHeight() {
    Font* font = GetFont();
    return font != nullptr ? font->GetLineHeight(1.0f) * mLeading : 0.0f;
}

// Fills the page table with the start of each page and, last, the total character count, so N
// pages have N + 1 entries. A text of 100 characters split at 40 and 80 gives 0, 40, 80, 100.
// Empty text gives 0, 0, which is one empty page. Lines are counted only with word wrap on, so
// unwrapped text is a single page.
void RenderObject_Text::BuildPages(const String& text) {
    Font* font = GetFont();
    std::vector<uint32_t> chars;
    Decode(text, chars);
    const bool wrap = (mFlags & eFlag_WordWrap) != 0;
    const bool centered = (mFlags & eFlag_Centered) != 0;
    mPageStarts.ClearElements();
    mPageStarts.Push(0);
    int32_t count = 0;
    int32_t lines = 0;
    float sum = 0.0f;
    for (size_t n = 0; n < chars.size(); ++n) {
        const uint32_t c = chars[n];
        ++count;
        sum += Advance(font, c);
        if (!wrap || n + 1 >= chars.size() || !TextIsBreakAllowed(c, chars[n + 1])) {
            continue;
        }
        const uint32_t next = chars[n + 1];
        float word = MeasureWordAt(font, chars, n + 1);
        if (centered) {
            word *= 2.0f;
        }
        if (word + sum > mWrapWidth || TextIsLineEnd(next)) {
            // The white space after the line's end belongs to no line.
            while (n + 1 < chars.size() && TextIsLineSpace(chars[n + 1])) {
                ++n;
                ++count;
            }
            // With a maximum of 0 or less this never matches, since the count is at least 1 here,
            // and the text stays on one page.
            if (++lines == miMaxLines) {
                mPageStarts.Push(static_cast<int32_t>(n + 1));
                lines = 0;
            }
            sum = 0.0f;
        }
    }
    mPageStarts.Push(count);
}

// Rebuilds the page table when it is stale but leaves the dirty flag set, so DrawView still
// rebuilds the geometry.
int32_t RenderObject_Text::GetNumPages() {
    if (mPageStarts.GetSize() == 0 || mbLayoutDirty) {
        BuildPages(GetDisplayText());
    }
    return mPageStarts.GetSize() - 1;
}

// Returns false for a page outside the table and leaves the output unchanged.
bool RenderObject_Text::GetPageStart(int32_t page, int32_t& start) const {
    if (page < 0 || page >= mPageStarts.GetSize() - 1) {
        return false;
    }
    start = mPageStarts[page];
    return true;
}

bool RenderObject_Text::GetPageEnd(int32_t page, int32_t& end) const {
    if (page < 0 || page >= mPageStarts.GetSize() - 1) {
        return false;
    }
    // The end is inclusive: a page from 40 up to the next start at 80 ends at 79. An empty page
    // therefore ends one before its start.
    end = mPageStarts[page + 1] - 1;
    return true;
}

void RenderObject_Text::SetCurPage(int32_t page) {
    // The table holds one entry more than there are pages, so the last page is the size minus 2.
    // Before the pages are built that bound is -2 and every page is refused.
    if (page != miCurPage && page >= 0 && page <= mPageStarts.GetSize() - 2) {
        miCurPage = page;
        mbLayoutDirty = true;
    }
}

float RenderObject_Text::GetRevealFraction() const {
    return RevealFraction(mPercentToDisplay, mpPlaybackController.Get());
}

// A percent below 1 takes priority over the controller. Otherwise the controller's time drives the
// reveal: at time 1 of a length of 2.75 the fraction is 1 / 2 = 0.5. With no controller, or one of
// 0.75 s or less, everything is shown at once.
float RenderObject_Text::RevealFraction(float percent, const PlaybackController* controller) {
    float fraction = 1.0f;
    if (percent < 1.0f) {
        fraction = percent + 0.000001f;
    } else if (controller != nullptr && controller->mLength > 0.75f) {
        // Fully shown 0.75 s before the controller ends.
        fraction = controller->mTime / (controller->mLength - 0.75f);
    }
    // A fraction that is not a number shows nothing.
    return fraction >= 0.0f ? std::min(fraction, 1.0f) : 0.0f;
}

// Picks the last page whose start the reveal has reached. With starts 0, 40, 80, 100 and a reveal
// of 0.5, the walk passes 0 and 0.4, stops at 0.8 and returns page 1. Without a controller the
// page is 0.
int32_t RenderObject_Text::GetPageForPlayback() {
    if (!mpPlaybackController) {
        return 0;
    }
    if (mPageStarts.GetSize() == 0) {
        BuildPages(GetDisplayText());
    }
    const int32_t entries = mPageStarts.GetSize();
    const int32_t characters = mPageStarts[entries - 1];
    // Keeps empty text from dividing by zero below.
    if (characters <= 0) {
        return 0;
    }
    const float reveal = GetRevealFraction();
    int32_t i = 0;
    while (i < entries && !(static_cast<float>(mPageStarts[i]) / static_cast<float>(characters) > reveal)) {
        ++i;
    }
    // At full reveal the walk passes the closing total as well, so the result is held to the last
    // real page.
    return std::min(std::max(i - 1, 0), entries - 2);
}

// Moves the controller to the current page's end as a share of its full length: a page ending at
// character 40 of 100 moves a controller of length 10 to time 4. If the current page is not in the
// table or the text is empty, it goes to the controller's end. Returns false when there is no
// controller to move.
bool RenderObject_Text::AdvancePlaybackToPageEnd() {
    PlaybackController* controller = mpPlaybackController.Get();
    if (controller == nullptr) {
        return false;
    }
    if (mPageStarts.GetSize() == 0 || mbLayoutDirty) {
        BuildPages(GetDisplayText());
    }
    const int32_t entries = mPageStarts.GetSize();
    const int32_t characters = mPageStarts[entries - 1];
    float fraction = 1.0f;
    if (miCurPage >= 0 && miCurPage < entries - 1 && characters > 0) {
        fraction = static_cast<float>(mPageStarts[miCurPage + 1]) / static_cast<float>(characters);
    }
    const float step = fraction * controller->mLength - controller->mTime;
    controller->SetTime(std::min(controller->mTime + step, controller->mLength));
    controller->mFlags |= PlaybackController::eFlag_TimeSetExplicitly;
    return true;
}

// Splits the text into lines and returns their number. Lines are appended to the array, which is
// not cleared first; a null array only counts.
int32_t RenderObject_Text::GetLines(const String& text, DCArray<String>* lines) {
    Font* font = GetFont();
    std::vector<uint32_t> chars;
    Decode(text, chars);
    const bool wrap = (mFlags & eFlag_WordWrap) != 0;
    const bool renderEmpty = GetRenderEmptyCharacters();
    const float tab = font != nullptr ? 2.0f * font->FindGlyph(32, 1.0f).mWidth : 0.0f;
    // Starts at 1 for the line that is still open when the walk ends, so empty text gives one
    // empty line.
    int32_t count = 1;
    String current;
    float pen = 0.0f;
    const auto endLine = [&](size_t next) {
        ++count;
        if (lines != nullptr) {
            lines->Push(current);
        }
        current = String();
        pen = LineStartXAt(font, chars, next);
    };
    // A page holds miMaxLines lines (none or less: no limit); the walk stops once it is full.
    const auto full = [&] { return miMaxLines > 0 && count >= miMaxLines; };
    for (size_t k = 0; k < chars.size(); ++k) {
        const uint32_t ch = chars[k];
        if (TextIsLineEnd(ch)) {
            endLine(k + 1);
            continue;
        }
        // The line is built as UTF-8 even when the font's text is not decoded as Unicode.
        TextAppendUtf8(current, ch);
        if (ch == 9) {
            pen += tab;
        } else if (font != nullptr && (font->FindGlyph(ch, 1.0f).mWidth > 0.0f || renderEmpty)) {
            pen += Advance(font, ch);
        }
        if (!wrap) {
            continue;
        }
        if (k + 1 < chars.size() && TextIsBreakAllowed(ch, chars[k + 1])) {
            float limit = mWrapWidth;
            float penTerm = pen;
            if ((mFlags & eFlag_Centered) != 0) {
                penTerm = 2.0f * pen;
            } else if ((mFlags & eFlag_Right) != 0) {
                limit = 0.0f;
            }
            if (MeasureWordAt(font, chars, k + 1) + penTerm > limit) {
                // Spaces at a wrap are dropped from both lines.
                while (k + 1 < chars.size() && chars[k + 1] == 32) {
                    ++k;
                }
                // If only spaces were left, stopping here avoids adding an empty line at the end.
                if (k + 1 >= chars.size() || full()) {
                    break;
                }
                endLine(k + 1);
            }
        } else if (pen > mWrapWidth) {
            if (full()) {
                break;
            }
            endLine(k + 1);
        }
    }
    // Adds the line still open, so the number of strings appended equals the returned count.
    if (lines != nullptr) {
        lines->Push(current);
    }
    return count;
}
