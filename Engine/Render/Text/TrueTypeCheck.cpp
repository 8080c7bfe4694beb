/*
 * Walks a font's bytes ahead of the font reader and refuses, with a reason, offsets and counts
 * that lead outside the data. Check goes from the outside in: the table directory, the minimum
 * table lengths, the fields that size later tests, the character map, and last the outlines,
 * through CffCheck or through GlyphTables::CheckGlyph. The order matters because Reader's
 * accessors test no bounds themselves, so a read has to follow the test that covers its bytes. The
 * first failure ends the check.
 */
#include "Render/Text/TrueTypeCheck.h"

#include "Render/Text/CffCheck.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Glyph outlines a single glyph may expand to (through its components) before the font is
// refused: the reader allocates and rasterises every point.
constexpr uint64_t kMaxExpandedPoints = 1u << 20;

struct Table {
    uint64_t mOffset = 0;
    uint64_t mLength = 0;
    bool mbFound = false;
};

class Reader {
public:
    Reader(const uint8_t* data, uint64_t size) : mpData(data), mSize(size) {}

    // Subtracts instead of adding, so a huge offset or length cannot wrap round and pass: with a
    // size of 100, offset 90 and 20 bytes fail because 20 > 10.
    bool Has(uint64_t offset, uint64_t bytes) const { return offset <= mSize && bytes <= mSize - offset; }
    uint32_t U8(uint64_t offset) const { return mpData[offset]; }
    uint32_t U16(uint64_t offset) const { return (uint32_t{mpData[offset]} << 8) | mpData[offset + 1]; }
    // The cast through 16 bits restores the sign: FF FF reads as -1, and a negative contour count
    // marks a composite glyph.
    int32_t S16(uint64_t offset) const { return static_cast<int16_t>(U16(offset)); }
    uint32_t U32(uint64_t offset) const { return (U16(offset) << 16) | U16(offset + 2); }
    bool Tag(uint64_t offset, const char* tag) const { return std::memcmp(mpData + offset, tag, 4) == 0; }

private:
    const uint8_t* mpData;
    uint64_t mSize;
};

// Keeps a reference to the Reader, which must outlive it. Check fills the offsets and gives the
// three vectors one entry per glyph before the first CheckGlyph. A finished glyph's totals are
// stored there, so a part shared by many composites is walked once.
struct GlyphTables {
    explicit GlyphTables(const Reader& read) : mRead(read) {}
    const Reader& mRead;
    uint64_t mGlyf = 0;
    uint64_t mGlyfLength = 0;
    uint64_t mLoca = 0;
    uint32_t mLocaFormat = 0;
    uint32_t mGlyphCount = 0;
    // Per glyph: 0 unvisited, 1 on the current path, 2 checked; its expanded point count; and
    // the levels of composites it stands on (0 for a simple glyph).
    std::vector<uint8_t> mState;
    std::vector<uint64_t> mPoints;
    std::vector<int32_t> mLevels;

    // The glyph's byte range inside "glyf" (begin == end for an empty glyph).
    void Range(uint32_t glyph, uint64_t& begin, uint64_t& end) const {
        if (mLocaFormat == 0) {
            // Format 0 stores half the offset: entries 50 and 80 mean bytes 100 to 160. The end is
            // the next glyph's entry, so the table needs one entry more than there are glyphs,
            // which Check tests beforehand.
            begin = uint64_t{mRead.U16(mLoca + 2 * uint64_t{glyph})} * 2;
            end = uint64_t{mRead.U16(mLoca + 2 * uint64_t{glyph} + 2)} * 2;
        } else {
            begin = mRead.U32(mLoca + 4 * uint64_t{glyph});
            end = mRead.U32(mLoca + 4 * uint64_t{glyph} + 4);
        }
    }

    bool CheckSimple(uint64_t g, uint64_t end, int32_t contours, uint64_t& points,
                     const char*& reason) const {
        const uint64_t endPts = g + 10;
        const uint64_t instructionLength = endPts + 2 * uint64_t(contours);
        if (instructionLength + 2 > end) {
            reason = "a glyph's contour list runs past its outline";
            return false;
        }
        uint32_t previous = 0;
        for (int32_t i = 0; i < contours; ++i) {
            const uint32_t last = mRead.U16(endPts + 2 * uint64_t(i));
            // Strictly rising ends give each contour at least one point. The last end plus one is
            // then the point count, at most 65536, which bounds the flags vector.
            if (i > 0 && last <= previous) {
                reason = "a glyph's contour ends are not increasing";
                return false;
            }
            previous = last;
        }
        const uint64_t n = uint64_t{previous} + 1;
        // Skips the instructions unread. p may land past end here; there is at least one point, so
        // the first flag's test catches it.
        uint64_t p = instructionLength + 2 + mRead.U16(instructionLength);
        // Flags, as the reader expands repeats.
        std::vector<uint8_t> flags(n);
        uint32_t repeat = 0;
        uint8_t flag = 0;
        for (uint64_t i = 0; i < n; ++i) {
            if (repeat == 0) {
                if (p + 1 > end) {
                    reason = "a glyph's point flags run past its outline";
                    return false;
                }
                flag = static_cast<uint8_t>(mRead.U8(p++));
                // Bit 8 says the next byte counts further points with the same flag: 09 03 covers
                // four points. Repeats left over after the last point are ignored.
                if ((flag & 8) != 0) {
                    if (p + 1 > end) {
                        reason = "a glyph's point flags run past its outline";
                        return false;
                    }
                    repeat = mRead.U8(p++);
                }
            } else {
                --repeat;
            }
            flags[i] = flag;
        }
        for (const uint8_t sameBit : {uint8_t{16}, uint8_t{32}}) {
            const uint8_t shortBit = sameBit == 16 ? 2 : 4;
            for (uint64_t i = 0; i < n; ++i) {
                // All x coordinates come first, then all y. A short coordinate takes one byte
                // whatever the same bit says, since that bit then holds the sign; otherwise the
                // same bit means no bytes and its absence two. For x, flags 0x12, 0x10 and 0x00
                // take 1, 0 and 2 bytes.
                const uint64_t bytes = (flags[i] & shortBit) != 0 ? 1 : ((flags[i] & sameBit) != 0 ? 0 : 2);
                if (p + bytes > end) {
                    reason = "a glyph's coordinates run past its outline";
                    return false;
                }
                p += bytes;
            }
        }
        // The reader looks one point past a contour that starts off the curve; for the last
        // contour with a single point that would be past its points.
        const uint64_t lastStart =
            contours > 1 ? uint64_t{mRead.U16(endPts + 2 * uint64_t(contours - 2))} + 1 : 0;
        if (lastStart == n - 1 && (flags[n - 1] & 1) == 0) {
            reason = "a glyph ends with a contour of one off-curve point";
            return false;
        }
        // Each contour counts as two points more. A simple glyph reaches at most 65536 + 2 * 32767
        // = 131070, below kMaxExpandedPoints, so only composites need to test that limit.
        points = n + 2 * uint64_t(contours);
        return true;
    }

    // Walks a glyph's parts depth first; glyph must be below mGlyphCount, and depth counts the
    // levels from the glyph Check started with. On true the glyph's mPoints and mLevels are final.
    // On false the whole font is refused, so a state left at 1 does not matter.
    bool CheckGlyph(uint32_t glyph, int32_t depth, const char*& reason) {
        if (mState[glyph] == 2) {
            return true;
        }
        if (mState[glyph] == 1) {
            reason = "a composite glyph refers to itself";
            return false;
        }
        if (depth > TrueTypeCheck::kMaxCompositeDepth) {
            reason = "composite glyphs are nested too deeply";
            return false;
        }
        uint64_t begin = 0;
        uint64_t end = 0;
        Range(glyph, begin, end);
        // Refuses descending locations as well, so end - begin below cannot wrap.
        if (begin > end || end > mGlyfLength) {
            reason = "a glyph's outline lies outside the glyph table";
            return false;
        }
        uint64_t points = 0;
        int32_t levels = 0;
        if (begin != end) {
            const uint64_t g = mGlyf + begin;
            const uint64_t limit = mGlyf + end;
            if (end - begin < 10) {
                reason = "a glyph's outline is shorter than its header";
                return false;
            }
            const int32_t contours = mRead.S16(g);
            if (contours > 0) {
                if (!CheckSimple(g, limit, contours, points, reason)) {
                    return false;
                }
            } else if (contours < 0) {
                // Marked before its parts are visited, so glyph 5 placing 7, which places 5 again,
                // meets state 1 and is refused. Simple and empty glyphs have no parts and skip
                // this state.
                mState[glyph] = 1;
                uint64_t p = g + 10;
                bool more = true;
                while (more) {
                    if (p + 4 > limit) {
                        reason = "a composite glyph runs past its outline";
                        return false;
                    }
                    const uint32_t flags = mRead.U16(p);
                    const uint32_t component = mRead.U16(p + 2);
                    p += 4;
                    if ((flags & 2) == 0) {
                        reason = "a composite glyph places a part by matching points";
                        return false;
                    }
                    // The bytes after the flags and glyph number: two offsets as words or as
                    // bytes, then one scale, two scales or a 2 x 2 matrix at two bytes a value.
                    // Flags 0x2B give 4 + 2 = 6 bytes, and their bit 0x20 says another part
                    // follows.
                    uint64_t bytes = (flags & 1) != 0 ? 4 : 2;
                    if ((flags & 8) != 0) {
                        bytes += 2;
                    } else if ((flags & 0x40) != 0) {
                        bytes += 4;
                    } else if ((flags & 0x80) != 0) {
                        bytes += 8;
                    }
                    if (p + bytes > limit) {
                        reason = "a composite glyph runs past its outline";
                        return false;
                    }
                    p += bytes;
                    // Has to precede the recursion, which indexes the per-glyph vectors with
                    // component.
                    if (component >= mGlyphCount) {
                        reason = "a composite glyph names a glyph the font does not have";
                        return false;
                    }
                    if (!CheckGlyph(component, depth + 1, reason)) {
                        return false;
                    }
                    // Counted once per use: a part of 100 points placed three times adds 300.
                    // Without a limit, glyphs that each place the one below twice would double the
                    // count at every level.
                    points += mPoints[component];
                    // depth alone misses the nesting below a part checked earlier, as that call
                    // returns at once; the stored levels bring it back. A part with 2 levels makes
                    // this glyph at least 3.
                    levels = std::max(levels, mLevels[component] + 1);
                    if (levels > TrueTypeCheck::kMaxCompositeDepth) {
                        reason = "composite glyphs are nested too deeply";
                        return false;
                    }
                    if (points > kMaxExpandedPoints) {
                        reason = "a composite glyph expands to too many points";
                        return false;
                    }
                    more = (flags & 0x20) != 0;
                }
            }
        }
        mPoints[glyph] = points;
        mLevels[glyph] = levels;
        mState[glyph] = 2;
        return true;
    }
};

// Takes the first entry with the tag and leaves table unchanged when there is none. An entry is 16
// bytes: tag, checksum, offset and length. The directory must have passed its bounds test.
bool FindTable(const Reader& read, uint64_t start, uint32_t count, const char* tag, Table& table) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = start + 12 + 16 * uint64_t{i};
        if (read.Tag(entry, tag)) {
            table.mOffset = read.U32(entry + 8);
            table.mLength = read.U32(entry + 12);
            table.mbFound = true;
            return true;
        }
    }
    return false;
}

// The character map the reader picks: the last encoding record of Unicode or of Windows
// Unicode (BMP or full); its subtable must be of a readable format and every lookup in range.
bool CheckCharacterMap(const Reader& read, const Table& cmap, uint64_t size, const char*& reason) {
    const uint32_t count = read.U16(cmap.mOffset + 2);
    if (4 + 8 * uint64_t{count} > cmap.mLength) {
        reason = "the character map's encoding records run past its table";
        return false;
    }
    uint64_t map = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t record = cmap.mOffset + 4 + 8 * uint64_t{i};
        const uint32_t platform = read.U16(record);
        const uint32_t encoding = read.U16(record + 2);
        if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) {
            map = cmap.mOffset + read.U32(record + 4);
        }
    }
    if (map == 0) {
        reason = "the font has no Unicode character map";
        return false;
    }
    // The reader adds in 32 bits.
    if (map > 0xFFFFFFFFu || !read.Has(map, 2)) {
        reason = "the character map lies outside the font";
        return false;
    }
    const uint32_t format = read.U16(map);
    switch (format) {
    case 0:
        if (!read.Has(map, 6) || !read.Has(map, read.U16(map + 2))) {
            reason = "the character map runs past the font";
            return false;
        }
        return true;
    case 6:
        if (!read.Has(map, 10) || !read.Has(map, 10 + 2 * uint64_t{read.U16(map + 8)})) {
            reason = "the character map runs past the font";
            return false;
        }
        return true;
    case 12:
    case 13:
        if (!read.Has(map, 16) || !read.Has(map, 16 + 12 * uint64_t{read.U32(map + 12)})) {
            reason = "the character map runs past the font";
            return false;
        }
        return true;
    case 4: {
        if (!read.Has(map, 14)) {
            reason = "the character map runs past the font";
            return false;
        }
        // The field holds twice the segment count, so an odd value is refused. 16 bytes plus 8 per
        // segment cover the 14-byte header, four arrays of 16-bit values and the two padding bytes
        // after the first array.
        const uint32_t segments = read.U16(map + 6) / 2;
        if (segments == 0 || (read.U16(map + 6) & 1) != 0 || !read.Has(map, 16 + 8 * uint64_t{segments})) {
            reason = "the character map's segments run past the font";
            return false;
        }
        // The reader's binary search trusts the search fields: they must be the ones the
        // segment count gives.
        uint32_t power = 1;
        uint32_t selector = 0;
        while (power * 2 <= segments) {
            power *= 2;
            ++selector;
        }
        // For 39 segments power is 32 and selector 5, so the fields must be 64, 5 and 14.
        if (read.U16(map + 8) != 2 * power || read.U16(map + 10) != selector ||
            read.U16(map + 12) != 2 * (segments - power)) {
            reason = "the character map's search fields do not match its segments";
            return false;
        }
        for (uint32_t item = 0; item < segments; ++item) {
            const uint32_t last = read.U16(map + 14 + 2 * uint64_t{item});
            const uint32_t first = read.U16(map + 16 + 2 * uint64_t{segments} + 2 * uint64_t{item});
            const uint64_t rangeAt = map + 16 + 6 * uint64_t{segments} + 2 * uint64_t{item};
            const uint32_t offset = read.U16(rangeAt);
            // With offset 0 the glyph comes from the segment's delta, without a read from the
            // glyph array; a segment whose last is below its first holds no character.
            if (offset == 0 || last < first) {
                continue;
            }
            // The offset counts from its own position, and the segment's last character reads
            // furthest. With rangeAt 1000, offset 20 and characters 65 to 90, that read ends at
            // 1000 + 20 + 50 + 2 = 1072.
            if (rangeAt + offset + 2 * uint64_t{last - first} + 2 > size) {
                reason = "a character map segment reads past the font";
                return false;
            }
        }
        return true;
    }
    default:
        reason = "the character map is of a format the engine does not read";
        return false;
    }
}

} // namespace

bool TrueTypeCheck::Check(const uint8_t* data, uint64_t size, const char*& reason) {
    reason = nullptr;
    const Reader read(data, size);
    if (data == nullptr || !read.Has(0, 12)) {
        reason = "the font data is shorter than a font header";
        return false;
    }
    uint64_t start = 0;
    if (read.Tag(0, "ttcf")) {
        const uint32_t version = read.U32(4);
        // The first 12 bytes are known to be there, but the first font's offset at 12 needs a test
        // of its own. The collection's other fonts are not looked at.
        if ((version != 0x00010000 && version != 0x00020000) || read.U32(8) == 0 || !read.Has(12, 4)) {
            reason = "the font collection's header is damaged";
            return false;
        }
        start = read.U32(12);
        if (!read.Has(start, 12)) {
            reason = "the font collection's first font lies outside the data";
            return false;
        }
    }
    if (read.U32(start) != 0x00010000 && !read.Tag(start, "true") && !read.Tag(start, "OTTO")) {
        reason = "the data is not a TrueType font";
        return false;
    }
    const uint32_t tableCount = read.U16(start + 4);
    if (!read.Has(start + 12, 16 * uint64_t{tableCount})) {
        reason = "the font's table directory runs past the data";
        return false;
    }
    // Covers the entries not looked up below as well, so a table found later is known to lie
    // inside the data and only its length is left to compare.
    for (uint32_t i = 0; i < tableCount; ++i) {
        const uint64_t entry = start + 12 + 16 * uint64_t{i};
        if (!read.Has(read.U32(entry + 8), read.U32(entry + 12))) {
            reason = "a font table lies outside the data";
            return false;
        }
    }
    Table head, hhea, hmtx, maxp, cmap, loca, glyf, cff;
    // The reader takes the outlines from "glyf" (with "loca") when the font has it (a table at
    // offset 0 counts as missing, as the reader takes it), else from "CFF ".
    const bool trueTypeOutlines = FindTable(read, start, tableCount, "glyf", glyf) && glyf.mOffset != 0;
    if (!trueTypeOutlines && !FindTable(read, start, tableCount, "CFF ", cff)) {
        reason = "the font has neither TrueType nor CFF outlines";
        return false;
    }
    // The minimum lengths cover the fixed fields read below: the metric count at 34 in "hhea"
    // needs 36 bytes, the glyph count at 4 in "maxp" needs 6.
    const struct {
        const char* mpTag;
        Table* mpTable;
        uint64_t mMinimum;
    } required[] = {
        {"cmap", &cmap, 4}, {"head", &head, 54}, {"hhea", &hhea, 36}, {"hmtx", &hmtx, 4}, {"maxp", &maxp, 6}};
    if (trueTypeOutlines && !FindTable(read, start, tableCount, "loca", loca)) {
        reason = "the font has no TrueType outlines";
        return false;
    }
    for (const auto& r : required) {
        if (!FindTable(read, start, tableCount, r.mpTag, *r.mpTable)) {
            reason = "the font lacks a table it needs";
            return false;
        }
        if (r.mpTable->mLength < r.mMinimum) {
            reason = "a font table is shorter than its fixed part";
            return false;
        }
    }
    if (read.U16(head.mOffset + 18) == 0) {
        reason = "the font has no units per em";
        return false;
    }
    GlyphTables font(read);
    font.mLocaFormat = read.U16(head.mOffset + 50);
    if (trueTypeOutlines && font.mLocaFormat > 1) {
        reason = "the font's glyph location format is unknown";
        return false;
    }
    font.mGlyphCount = read.U16(maxp.mOffset + 4);
    if (font.mGlyphCount == 0) {
        reason = "the font has no glyphs";
        return false;
    }
    // The first longMetrics glyphs have an advance and a bearing, 4 bytes, and the rest a bearing
    // of 2: 3 long metrics for 10 glyphs need 12 + 14 = 26 bytes.
    const uint32_t longMetrics = read.U16(hhea.mOffset + 34);
    if (longMetrics == 0 || longMetrics > font.mGlyphCount ||
        4 * uint64_t{longMetrics} + 2 * uint64_t{font.mGlyphCount - longMetrics} > hmtx.mLength) {
        reason = "the font's horizontal metrics do not cover its glyphs";
        return false;
    }
    if (!CheckCharacterMap(read, cmap, size, reason)) {
        return false;
    }
    if (!trueTypeOutlines) {
        return CffCheck::Check(data + cff.mOffset, cff.mLength, font.mGlyphCount, reason);
    }
    // 10 glyphs need 11 locations: 22 bytes in format 0, 44 in format 1.
    if ((uint64_t{font.mGlyphCount} + 1) * (font.mLocaFormat == 0 ? 2 : 4) > loca.mLength) {
        reason = "the font's glyph locations do not cover its glyphs";
        return false;
    }
    font.mGlyf = glyf.mOffset;
    font.mGlyfLength = glyf.mLength;
    font.mLoca = loca.mOffset;
    font.mState.assign(font.mGlyphCount, 0);
    font.mPoints.assign(font.mGlyphCount, 0);
    font.mLevels.assign(font.mGlyphCount, 0);
    // Starts at each glyph in turn, since one that no composite places must be checked too; glyphs
    // already reached as parts return at once.
    for (uint32_t glyph = 0; glyph < font.mGlyphCount; ++glyph) {
        if (!font.CheckGlyph(glyph, 0, reason)) {
            return false;
        }
    }
    return true;
}
