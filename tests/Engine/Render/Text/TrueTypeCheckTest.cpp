/*
 * Builds small fonts in memory, breaks one field at a time, and checks that TrueTypeCheck::Check
 * refuses them with the expected reason. Intact fonts must pass and then be read properly by
 * stb_truetype, so the check and the reader are held to the same bytes. The builders record where
 * fields landed, and the damage is written through those offsets after building, which keeps the
 * rest of the font intact. TrueType outlines come first, then plain CFF, then CID-keyed CFF, and
 * last the limit on how much work glyph programs may cause.
 */
#include "Render/Text/TrueTypeCheck.h"

#include "TinyTrueType.h"

#include <gtest/gtest.h>

#include <stb/stb_truetype.h>

#include <functional>
#include <string>
#include <vector>

namespace truetype_check_test {

using namespace tiny_truetype;

// An empty string stands for a font that passed. A refusal that sets no reason gets a text of its
// own, so it can't be mistaken for a pass and matches no expected reason.
std::string Refusal(const Bytes& bytes) {
    const char* reason = nullptr;
    if (TrueTypeCheck::Check(bytes.data(), bytes.size(), reason)) {
        return "";
    }
    return reason != nullptr ? reason : "(no reason)";
}

// A chain of composites: glyph 2 places glyph 1, glyph 3 places glyph 2, ... depth levels.
std::vector<Glyph> Chain(int depth) {
    // Glyph 1 is the triangle at the bottom, so Chain(2) gives four glyphs: empty, triangle, a
    // composite of 1 and a composite of 2.
    std::vector<Glyph> glyphs = {Glyph(), Triangle()};
    for (int i = 0; i < depth; ++i) {
        // The size before the push, less one, is the index of the glyph added last, so a new glyph
        // always points at its predecessor and no cycle can form.
        glyphs.push_back(Composite({static_cast<uint16_t>(glyphs.size() - 1)}));
    }
    return glyphs;
}

TEST(TrueTypeCheckTest, AHandMadeFontPassesAndTheReaderDrawsIt) {
    // The composite places the triangle twice on the same spot, so 'B' covers the same area as 'A'
    // while exercising the component path.
    const TinyFont font = Build({Glyph(), Triangle(), Composite({1, 1})});
    EXPECT_EQ("", Refusal(font.mBytes));
    stbtt_fontinfo info;
    // stb_truetype keeps a pointer to the font bytes instead of copying them, so font has to
    // outlive info.
    ASSERT_NE(0, stbtt_InitFont(&info, font.mBytes.data(), 0));
    EXPECT_EQ(1, stbtt_FindGlyphIndex(&info, 'A'));
    EXPECT_EQ(2, stbtt_FindGlyphIndex(&info, 'B'));
    int w = 0, h = 0;
    // A horizontal scale of 0 makes stb_truetype reuse the vertical one. The font is 1,000 units
    // from descender to ascender, so 20 pixels give a scale of 0.02, and the triangle of 140,000
    // square units covers about 56 pixels, well above the 10 asked for below.
    unsigned char* bitmap = stbtt_GetCodepointBitmap(&info, 0, stbtt_ScaleForPixelHeight(&info, 20.0f), 'B',
                                                     &w, &h, nullptr, nullptr);
    ASSERT_NE(nullptr, bitmap);
    int covered = 0;
    for (int i = 0; i < w * h; ++i) {
        covered += bitmap[i] != 0 ? 1 : 0;
    }
    stbtt_FreeBitmap(bitmap, nullptr);
    EXPECT_GT(covered, 10);
}

TEST(TrueTypeCheckTest, DamagedFontsAreRefusedWithTheirReason) {
    // The font is built afresh for each case, so damage never carries over from one row to the
    // next.
    const auto edit = [](std::vector<Glyph> glyphs, std::function<void(TinyFont&)> change) {
        TinyFont font = Build(glyphs);
        if (change) {
            change(font);
        }
        return font.mBytes;
    };
    // Font fields are big-endian, so the high byte goes first.
    const auto put16 = [](Bytes& b, size_t at, uint32_t v) {
        b[at] = static_cast<uint8_t>(v >> 8);
        b[at + 1] = static_cast<uint8_t>(v);
    };
    const std::vector<Glyph> plain = {Glyph(), Triangle(), Triangle()};
    // 64 copies of the glyph below, four levels: 64^4 points of triangles.
    std::vector<Glyph> explosive = {Glyph(), Triangle()};
    // The top glyph stands for 64^4 = 16,777,216 triangles, about 50 million points, from roughly
    // 2 KB of outline data. Its nesting stays below the eight levels that pass, so the point count
    // has to be what refuses it.
    for (int level = 0; level < 4; ++level) {
        explosive.push_back(
            Composite(std::vector<uint16_t>(64, static_cast<uint16_t>(explosive.size() - 1))));
    }
    Glyph decreasing;
    // The second contour would end at point 1, before the first one's end at point 2.
    decreasing.mEnds = {2, 1};
    decreasing.mPoints = {{0, 0, true}, {10, 0, true}, {5, 5, true}};
    Glyph loneOffCurve;
    // The second contour runs from point 3 to point 3, so its only point is off the curve and
    // there is nothing on the curve to start from.
    loneOffCurve.mEnds = {2, 3};
    loneOffCurve.mPoints = {{0, 0, true}, {10, 0, true}, {5, 5, true}, {7, 7, false}};
    Glyph matching = Composite({1});
    // With bit 0x0002 clear the two arguments are point numbers instead of offsets. Bit 0x0001
    // stays, so they are still words and the record keeps its length.
    matching.mComponentFlags = 0x0001; // words, but placed by matching points

    struct Case {
        const char* mWhat;
        Bytes mBytes;
        const char* mReason;
    };
    // Offsets follow the table layouts. Glyph 1's first contour end comes after its 10-byte
    // header, and writing 40 there claims 41 points. Locations are stored halved, so entry 2 set
    // to (start of glyph 1 + 8) / 2 leaves that glyph 8 bytes, too few for the header. In the
    // character map, 12 skips to the format 4 subtable, where 8 is the search range and 14 + 2 + 4
    // + 4 + 4 = 28 the first segment's range offset. Claiming 40 glyphs calls for 3 * 4 + 37 * 2 =
    // 86 bytes of metrics where 12 exist, hence that reason.
    const Case cases[] = {
        {"depth 8", Build(Chain(8)).mBytes, ""},
        {"depth 9", Build(Chain(9)).mBytes, "nested too deeply"},
        {"a glyph placing itself", Build({Glyph(), Triangle(), Composite({2})}).mBytes, "refers to itself"},
        {"a cycle of two", Build({Glyph(), Composite({2}), Composite({1})}).mBytes, "refers to itself"},
        {"a missing component", Build({Glyph(), Composite({7})}).mBytes, "does not have"},
        {"point matching", Build({Glyph(), Triangle(), matching}).mBytes, "matching points"},
        {"an exploding composite", Build(explosive).mBytes, "too many points"},
        {"decreasing contour ends", Build({Glyph(), decreasing}).mBytes, "not increasing"},
        {"a lone off-curve point last", Build({Glyph(), loneOffCurve}).mBytes, "one off-curve point"},
        {"points past the outline",
         edit(plain, [&](TinyFont& f) { put16(f.mBytes, f.mGlyphAt[1] + 10, 40); }), "past its outline"},
        {"a short glyph header",
         edit(plain, [&](TinyFont& f) { put16(f.mBytes, f.mLoca + 4, (f.mGlyphAt[1] - f.mGlyf + 8) / 2); }),
         "shorter than its header"},
        {"loca going backwards",
         edit(plain, [&](TinyFont& f) { put16(f.mBytes, f.mLoca + 2, (f.mGlyphAt[2] - f.mGlyf) / 2 + 4); }),
         "outside the glyph table"},
        {"search fields", edit(plain, [&](TinyFont& f) { put16(f.mBytes, f.mCmap + 12 + 8, 8); }),
         "search fields"},
        {"a segment range past the font",
         edit(plain, [&](TinyFont& f) { put16(f.mBytes, f.mCmap + 12 + 14 + 2 + 4 + 4 + 4, 0xFFF0); }),
         "reads past the font"},
        {"character map format 2", edit(plain, [&](TinyFont& f) { put16(f.mBytes, f.mCmap + 12, 2); }),
         "format the engine does not read"},
        {"character map outside", edit(plain, [&](TinyFont& f) { put16(f.mBytes, f.mCmap + 8, 0x7FFF); }),
         "outside the font"},
        {"no Unicode map", edit(plain, [&](TinyFont& f) { put16(f.mBytes, f.mCmap + 4, 1); }), "no Unicode"},
        {"zero units per em", edit(plain, [&](TinyFont& f) { put16(f.mBytes, f.mHead + 18, 0); }),
         "units per em"},
        {"loca format 2", edit(plain, [&](TinyFont& f) { put16(f.mBytes, f.mHead + 50, 2); }),
         "location format"},
        {"no long metrics", edit(plain, [&](TinyFont& f) { put16(f.mBytes, f.mHhea + 34, 0); }),
         "horizontal metrics"},
        {"more glyphs than locations", edit(plain, [&](TinyFont& f) { put16(f.mBytes, f.mMaxp + 4, 40); }),
         "horizontal metrics"},
        {"a directory past the data", edit(plain, [&](TinyFont& f) { put16(f.mBytes, 4, 900); }),
         "directory runs past"},
        {"a collection pointing outside",
         edit(plain,
              [&](TinyFont& f) {
                  // A collection header of one font whose offset is 0x7F000000, far beyond the
                  // bytes.
                  const Bytes header = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0x7F, 0, 0, 0};
                  // Inserting in front shifts the whole font by 16 bytes, so the offsets in f no
                  // longer hold after this; only the bytes are used from here on.
                  f.mBytes.insert(f.mBytes.begin(), header.begin(), header.end());
              }),
         "outside the data"},
        {"empty", Bytes(), "shorter than a font header"},
    };
    for (const Case& c : cases) {
        const std::string reason = Refusal(c.mBytes);
        // Rows expected to pass need an exact comparison, because searching for an empty string
        // succeeds in any text and would hide a refusal.
        if (c.mReason[0] == '\0') {
            EXPECT_EQ("", reason) << c.mWhat;
        } else {
            EXPECT_NE(std::string::npos, reason.find(c.mReason)) << c.mWhat << ": " << reason;
        }
    }
}

// A font with CFF outlines passes, and the reader, given the same bytes, finds its square glyph
// through its local subroutine.
TEST(TrueTypeCheckTest, AHandMadeCffFontPassesAndTheReaderDrawsIt) {
    const TinyCffFont font = BuildCff();
    EXPECT_EQ("", Refusal(font.mBytes));
    stbtt_fontinfo info;
    ASSERT_NE(0, stbtt_InitFont(&info, font.mBytes.data(), 0));
    EXPECT_EQ(1, stbtt_FindGlyphIndex(&info, 'A'));
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // For CFF outlines the box comes from running the glyph's program. It starts at (100, 100) and
    // goes 500 right and 500 up, to (600, 600); the subroutine then draws back to x = 100, which
    // leaves the box as it is.
    ASSERT_NE(0, stbtt_GetGlyphBox(&info, 1, &x0, &y0, &x1, &y1));
    EXPECT_EQ(100, x0);
    EXPECT_EQ(100, y0);
    EXPECT_EQ(600, x1);
    EXPECT_EQ(600, y1);
}

// Each way a CFF table can disagree with itself or with the font is refused by name.
TEST(TrueTypeCheckTest, DamagedCffTablesAreRefusedWithTheirReason) {
    // The damage functions get the start of the CFF table as well, since most offsets in the font
    // record count from there and not from the start of the file.
    const auto edit = [](std::function<void(TinyCffFont&, Bytes&, size_t)> change, bool cid = false) {
        TinyCffFont font = BuildCff(cid);
        if (change) {
            change(font, font.mBytes, font.mCff);
        }
        return font.mBytes;
    };
    // Overwrites the four value bytes of a five-byte DICT integer in place. The leading 29 and the
    // length stay the same, so nothing behind it moves.
    const auto put32 = [](Bytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
        }
    };
    struct Case {
        const char* mWhat;
        Bytes mBytes;
        const char* mReason;
    };
    // The Name INDEX is a two-byte count, the offset size at 2, the first offset at 3 and the end
    // offset at 4, followed by the name. The CFF table is 73 bytes long, so an end offset of 0xF0
    // points beyond it. CharStrings on byte 72 start inside the table, but their two-byte count
    // does not fit. A Private DICT moved to 71 still claims 6 bytes and would end at 77. Subrs at
    // 0xFFFFFFF0 read as -16, so a check of the upper bound alone is not enough.
    const Case cases[] = {
        {"an INDEX count past the bytes",
         edit([](TinyCffFont& f, Bytes& b, size_t cff) { b[cff + f.mNameIndex] = 0x7F; }), "count runs past"},
        {"offsets out of order",
         edit([](TinyCffFont& f, Bytes& b, size_t cff) { b[cff + f.mNameIndex + 4] = 0; }), "out of order"},
        {"a first offset other than 1",
         edit([](TinyCffFont& f, Bytes& b, size_t cff) { b[cff + f.mNameIndex + 3] = 2; }), "out of order"},
        {"INDEX data past the table",
         edit([](TinyCffFont& f, Bytes& b, size_t cff) { b[cff + f.mNameIndex + 4] = 0xF0; }),
         "data runs past"},
        {"an offset size of 5",
         edit([](TinyCffFont& f, Bytes& b, size_t cff) { b[cff + f.mNameIndex + 2] = 5; }), "offset size"},
        {"CharStrings past the table", edit([&](TinyCffFont& f, Bytes& b, size_t cff) {
             put32(b, cff + f.mCharStringsOperand, static_cast<uint32_t>(f.mTableLength + 4));
         }),
         "CharStrings lie outside"},
        {"CharStrings on the table's last byte", edit([&](TinyCffFont& f, Bytes& b, size_t cff) {
             put32(b, cff + f.mCharStringsOperand, static_cast<uint32_t>(f.mTableLength - 1));
         }),
         "past the table"},
        {"fewer CharStrings than glyphs",
         edit([](TinyCffFont& f, Bytes& b, size_t cff) { b[cff + f.mCharStrings + 1] = 1; }),
         "not the font's glyph count"},
        {"a Private DICT outside", edit([&](TinyCffFont& f, Bytes& b, size_t cff) {
             put32(b, cff + f.mPrivateOperand, static_cast<uint32_t>(f.mTableLength - 2));
         }),
         "Private DICT lies outside"},
        {"a Private DICT size past the table",
         edit([&](TinyCffFont& f, Bytes& b, size_t cff) { put32(b, cff + f.mPrivateSizeOperand, 0x10000); }),
         "Private DICT lies outside"},
        {"local Subrs outside",
         edit([&](TinyCffFont& f, Bytes& b, size_t cff) { put32(b, cff + f.mSubrsOperand, 0x10000); }),
         "local Subrs lie outside"},
        {"a negative local Subrs offset",
         edit([&](TinyCffFont& f, Bytes& b, size_t cff) { put32(b, cff + f.mSubrsOperand, 0xFFFFFFF0u); }),
         "local Subrs lie outside"},
        {"a reserved byte in the Top DICT",
         edit([](TinyCffFont& f, Bytes& b, size_t cff) { b[cff + f.mCharStringsOperand - 1] = 255; }),
         "neither operand nor operator"},
        {"no CharStrings operator",
         edit([](TinyCffFont& f, Bytes& b, size_t cff) { b[cff + f.mCharStringsOperand + 4] = 16; }),
         "no CharStrings"},
        {"a hint mask past its glyph program", edit([](TinyCffFont& f, Bytes& b, size_t cff) {
             // The INDEX head is 6 bytes and glyph 0's program 1, so 7 reaches glyph 1's program
             // of 12 bytes. Its last byte becomes the hint mask operator, and the mask byte that
             // one stem requires would have to come from behind the program.
             const size_t square = cff + f.mCharStrings + 7; // after the INDEX head and glyph 0
             b[square + 2] = 0x01;                           // 100 100 hstem: one stem
             b[square + 11] = 0x13;                          // hintmask (1 byte) as the last byte
         }),
         "hint mask runs past"},
        {"a header of another major version", edit([](TinyCffFont&, Bytes& b, size_t cff) { b[cff] = 2; }),
         "header is damaged"},
        {"a header size past the table", edit([](TinyCffFont&, Bytes& b, size_t cff) { b[cff + 2] = 0xFF; }),
         "header is damaged"},
        {"neither outline table", edit([](TinyCffFont&, Bytes& b, size_t) { b[12 + 3] = 'X'; }),
         "neither TrueType nor CFF"},
    };
    for (const Case& c : cases) {
        const std::string reason = Refusal(c.mBytes);
        // A font that passes by mistake gives an empty string, in which no reason can be found, so
        // that fails here too.
        EXPECT_NE(std::string::npos, reason.find(c.mReason)) << c.mWhat << ": " << reason;
    }
}

// A CID-keyed font passes with either FDSelect format, and the reader, given the same bytes,
// draws glyph 'A' with the subroutine of the font DICT the FDSelect gives it (the other DICT's
// would widen the box to 800). A ROS without an FDArray is a plain font to the reader, and passes
// as one.
TEST(TrueTypeCheckTest, HandMadeCidKeyedCffFontsPassAndTheReaderTakesEachGlyphsDict) {
    // Both formats describe the same choice, glyph 0 to DICT 0 and glyph 1 to DICT 1, so the
    // expected box does not depend on the format.
    for (int format : {0, 3}) {
        const TinyCidFont font = BuildCidCff(format);
        EXPECT_EQ("", Refusal(font.mBytes)) << format;
        stbtt_fontinfo info;
        ASSERT_NE(0, stbtt_InitFont(&info, font.mBytes.data(), 0)) << format;
        ASSERT_EQ(1, stbtt_FindGlyphIndex(&info, 'A'));
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        ASSERT_NE(0, stbtt_GetGlyphBox(&info, 1, &x0, &y0, &x1, &y1)) << format;
        EXPECT_EQ(100, x0) << format;
        EXPECT_EQ(100, y0) << format;
        EXPECT_EQ(600, x1) << format;
        EXPECT_EQ(600, y1) << format;
    }
    // The plain builder with a ROS added has no FDArray or FDSelect and keeps its Private DICT in
    // the Top DICT.
    EXPECT_EQ("", Refusal(BuildCff(true).mBytes));
}

// Each bound of the font DICTs and the FDSelect, broken once, is refused by name.
TEST(TrueTypeCheckTest, DamagedCidKeyedCffTablesAreRefusedWithTheirReason) {
    const auto edit = [](int format, std::function<void(TinyCidFont&, Bytes&, size_t)> change) {
        TinyCidFont font = BuildCidCff(format);
        change(font, font.mBytes, font.mCff);
        return font.mBytes;
    };
    const auto put32 = [](Bytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
        }
    };
    // One byte off the table's end: the FDSelect's last byte.
    const auto cut = [&](TinyCidFont& f, Bytes& b, size_t) {
        // Only the length in the table directory shrinks; the byte itself stays in the font. The
        // check therefore has to go by the declared length. Format 0 loses glyph 1's DICT number
        // this way, format 3 the low byte of its sentinel.
        put32(b, f.mCffLengthField, static_cast<uint32_t>(f.mTableLength - 1));
    };
    struct Case {
        const char* mWhat;
        Bytes mBytes;
        const char* mReason;
    };
    // In FDSelect format 3 the range count is at 1, the ranges at 3 and 6 (two bytes of first
    // glyph, one of DICT) and the sentinel at 9. So byte 8 is the second range's DICT, byte 4 set
    // to 1 leaves glyph 0 uncovered, byte 10 set to 1 ends before glyph 1, and byte 7 set to 3
    // starts a range beyond the sentinel of 2. Format 0 has one DICT number per glyph after the
    // format byte, so byte 2 belongs to glyph 1. The FDSelect operator is the pair 12, 37 behind
    // its operand, and changing the 37 at operand + 5 makes the entry disappear.
    const Case cases[] = {
        {"no FDSelect",
         edit(3, [](TinyCidFont& f, Bytes& b, size_t cff) { b[cff + f.mFdSelectOperand + 5] = 38; }),
         "has no FDSelect"},
        {"an FDSelect offset of 0",
         edit(3, [&](TinyCidFont& f, Bytes& b, size_t cff) { put32(b, cff + f.mFdSelectOperand, 0); }),
         "has no FDSelect"},
        {"an FDArray offset that is a real",
         edit(3,
              [](TinyCidFont& f, Bytes& b, size_t cff) {
                  // These five bytes exactly replace the five-byte integer, starting at its
                  // leading 29, so the operator behind it stays where it was. The operator now
                  // finds two operands, the first of them a real.
                  const Bytes real = {30, 0x1F, 28, 0, 0}; // 1.0 0
                  std::copy(real.begin(), real.end(), b.begin() + cff + f.mFdArrayOperand - 1);
              }),
         "FDArray offset is not an integer"},
        {"an FDArray past the table",
         edit(3,
              [&](TinyCidFont& f, Bytes& b, size_t cff) {
                  put32(b, cff + f.mFdArrayOperand, static_cast<uint32_t>(f.mTableLength + 4));
              }),
         "FDArray lies outside"},
        {"an FDArray count past the table",
         edit(3, [](TinyCidFont& f, Bytes& b, size_t cff) { b[cff + f.mFdArray] = 0x7F; }),
         "count runs past"},
        {"an empty FDArray",
         edit(3, [](TinyCidFont& f, Bytes& b, size_t cff) { b[cff + f.mFdArray + 1] = 0; }),
         "FDArray is empty"},
        {"a reserved byte in a font DICT",
         edit(3, [](TinyCidFont& f, Bytes& b, size_t cff) { b[cff + f.mPrivateSizeOperand[1] - 1] = 255; }),
         "neither operand nor operator"},
        {"a font DICT's Private DICT outside",
         edit(3,
              [&](TinyCidFont& f, Bytes& b, size_t cff) {
                  // The DICT's 6 bytes would start 2 before the table's end, so the start is
                  // inside and only the end gives it away.
                  put32(b, cff + f.mPrivateOperand[1], static_cast<uint32_t>(f.mTableLength - 2));
              }),
         "Private DICT lies outside"},
        {"a font DICT's Private DICT size past the table",
         edit(3, [&](TinyCidFont& f, Bytes& b,
                     size_t cff) { put32(b, cff + f.mPrivateSizeOperand[0], 0x10000); }),
         "Private DICT lies outside"},
        {"a font DICT's local Subrs outside",
         edit(3, [&](TinyCidFont& f, Bytes& b, size_t cff) { put32(b, cff + f.mSubrsOperand[1], 0x10000); }),
         "local Subrs lie outside"},
        {"a font DICT's local Subrs of offset size 5",
         edit(3, [](TinyCidFont& f, Bytes& b, size_t cff) { b[cff + f.mSubrs[0] + 2] = 5; }), "offset size"},
        {"an FDSelect past the table",
         edit(3,
              [&](TinyCidFont& f, Bytes& b, size_t cff) {
                  // An offset equal to the length leaves not even the format byte inside the
                  // table.
                  put32(b, cff + f.mFdSelectOperand, static_cast<uint32_t>(f.mTableLength));
              }),
         "FDSelect lies outside"},
        {"an FDSelect of format 1",
         edit(3, [](TinyCidFont& f, Bytes& b, size_t cff) { b[cff + f.mFdSelect] = 1; }),
         "format the reader"},
        {"format 0 cut short", edit(0, cut), "FDSelect runs past"},
        {"format 0 naming DICT 2",
         edit(0, [](TinyCidFont& f, Bytes& b, size_t cff) { b[cff + f.mFdSelect + 2] = 2; }),
         "the FDArray does not have"},
        {"format 3 cut short", edit(3, cut), "FDSelect runs past"},
        {"format 3 with a range count past the table",
         edit(3, [](TinyCidFont& f, Bytes& b, size_t cff) { b[cff + f.mFdSelect + 1] = 0x7F; }),
         "FDSelect runs past"},
        {"format 3 naming DICT 2",
         edit(3, [](TinyCidFont& f, Bytes& b, size_t cff) { b[cff + f.mFdSelect + 8] = 2; }),
         "the FDArray does not have"},
        {"format 3 starting at glyph 1",
         edit(3, [](TinyCidFont& f, Bytes& b, size_t cff) { b[cff + f.mFdSelect + 4] = 1; }),
         "leaves glyphs without"},
        {"format 3 with no ranges",
         edit(3, [](TinyCidFont& f, Bytes& b, size_t cff) { b[cff + f.mFdSelect + 2] = 0; }),
         "leaves glyphs without"},
        {"format 3 ending before the last glyph",
         edit(3, [](TinyCidFont& f, Bytes& b, size_t cff) { b[cff + f.mFdSelect + 10] = 1; }),
         "leaves glyphs without"},
        {"format 3 ranges out of order",
         edit(3, [](TinyCidFont& f, Bytes& b, size_t cff) { b[cff + f.mFdSelect + 7] = 3; }), "out of order"},
    };
    for (const Case& c : cases) {
        const std::string reason = Refusal(c.mBytes);
        EXPECT_NE(std::string::npos, reason.find(c.mReason)) << c.mWhat << ": " << reason;
    }
}

// Each glyph's program is walked with its own font DICT's local subroutines: subroutines that
// run too long are refused in the DICT glyph 'A' calls through, and pass in a DICT that only the
// missing glyph (which calls nothing) selects.
TEST(TrueTypeCheckTest, CidKeyedGlyphProgramsAreWalkedWithTheirOwnDictsSubroutines) {
    const std::vector<Bytes> plain = {{11}};
    // Glyph 'A' goes through DICT 1, which holds the costly subroutines. DICT 0 has just one that
    // returns, so a walk using the wrong DICT would not arrive at this reason.
    EXPECT_EQ("the CFF font's glyph programs run too long",
              Refusal(BuildCidCff(3, kCallFanningSubrs, {plain, FanningSubrs(6)}).mBytes));
    // With the DICTs swapped, the costly subroutines belong to glyph 0, whose program is a lone
    // endchar and never calls them, while 'A' runs a chain of single calls.
    EXPECT_EQ("", Refusal(BuildCidCff(3, kCallFanningSubrs, {FanningSubrs(6), FanningSubrs(1)}).mBytes));
}

// Glyph programs that fan out through ten levels of local subroutines, each level calling the
// next fanOut times: four calls a level walk about a million operators and pass; six walk some
// thirty million, past the check's work cap, and the font is refused by name instead of tying
// up every glyph drawn from it. The reader's own call depth (ten) bounds only the nesting, not
// the work.
TEST(TrueTypeCheckTest, GlyphProgramsThatRunTooLongThroughSubroutinesAreRefused) {
    // With f calls a level, a subroutine costs f * (1 + cost of the one below) + 1 operators,
    // counting calls and returns. Four calls give 9, 41, 169 and so on up to 699,049 at subroutine
    // 9.
    EXPECT_EQ("", Refusal(BuildFanningCff(4).mBytes));
    // Six calls give 13, 85, 517 and so on up to 24,186,469, although a subroutine is at most 13
    // bytes long. The size of the font says nothing about the work, so the operators have to be
    // counted as they are walked.
    EXPECT_EQ("the CFF font's glyph programs run too long", Refusal(BuildFanningCff(6).mBytes));
}

} // namespace truetype_check_test
