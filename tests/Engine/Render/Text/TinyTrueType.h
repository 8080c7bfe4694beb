// A TrueType font made by hand for the tests of the font checks and the font fuzz corpus: the
// seven tables a runtime font needs, 1,000 units per em, glyph 0 empty, and glyphs given as
// simple outlines or as composites of other glyphs. The character map (format 4) sends 'A',
// 'B', ... to glyphs 1, 2, ... Fields can be broken after building through the table offsets.
// BuildCff makes the same tables around CFF outlines instead of "glyf" and "loca".
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tiny_truetype {

using Bytes = std::vector<uint8_t>;

struct Glyph {
    // Simple outline: contour end indices and points (x, y, on-curve), absolute units.
    std::vector<uint16_t> mEnds;
    struct Point {
        int16_t mX, mY;
        bool mOn;
    };
    std::vector<Point> mPoints;
    // Composite: the glyphs placed (with no offset); the component flags used.
    std::vector<uint16_t> mComponents;
    uint16_t mComponentFlags = 0x0003; // words, x/y values
};

inline Glyph Triangle() {
    Glyph g;
    g.mEnds = {2};
    g.mPoints = {{100, 0, true}, {500, 0, true}, {300, 700, true}};
    return g;
}

inline Glyph Composite(std::vector<uint16_t> parts) {
    Glyph g;
    g.mComponents = std::move(parts);
    return g;
}

inline void U16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void U32(Bytes& b, uint32_t v) {
    U16(b, v >> 16);
    U16(b, v & 0xFFFF);
}

inline Bytes GlyphBytes(const Glyph& g) {
    Bytes b;
    if (g.mComponents.empty() && g.mPoints.empty()) {
        return b;
    }
    if (!g.mComponents.empty()) {
        U16(b, 0xFFFF); // -1 contours
        U16(b, 0);
        U16(b, 0);
        U16(b, 1000);
        U16(b, 1000);
        for (size_t i = 0; i < g.mComponents.size(); ++i) {
            const uint16_t more = i + 1 < g.mComponents.size() ? 0x20 : 0;
            U16(b, g.mComponentFlags | more);
            U16(b, g.mComponents[i]);
            U16(b, 0);
            U16(b, 0);
        }
        return b;
    }
    U16(b, static_cast<uint32_t>(g.mEnds.size()));
    U16(b, 0);
    U16(b, 0);
    U16(b, 1000);
    U16(b, 1000);
    for (uint16_t end : g.mEnds) {
        U16(b, end);
    }
    U16(b, 0); // no instructions
    for (const Glyph::Point& p : g.mPoints) {
        b.push_back(p.mOn ? 1 : 0); // x and y as words
    }
    int16_t last = 0;
    for (const Glyph::Point& p : g.mPoints) {
        U16(b, static_cast<uint16_t>(p.mX - last));
        last = p.mX;
    }
    last = 0;
    for (const Glyph::Point& p : g.mPoints) {
        U16(b, static_cast<uint16_t>(p.mY - last));
        last = p.mY;
    }
    if (b.size() % 2 != 0) {
        b.push_back(0);
    }
    return b;
}

struct TinyFont {
    Bytes mBytes;
    // Offsets of the tables in mBytes.
    size_t mHead = 0, mHhea = 0, mMaxp = 0, mHmtx = 0, mCmap = 0, mLoca = 0, mGlyf = 0;
    // Offset of each glyph's outline in mBytes.
    std::vector<size_t> mGlyphAt;
};

// The tables every font here has, for count glyphs each 600 units wide.
struct CommonTables {
    Bytes mHead, mHhea, mMaxp, mHmtx, mCmap;
};

inline CommonTables MakeCommonTables(uint32_t count) {
    CommonTables t;
    Bytes& head = t.mHead;
    head.assign(54, 0);
    head[1] = 1; // version 1.0
    head[12] = 0x5F;
    head[13] = 0x0F;
    head[14] = 0x3C;
    head[15] = 0xF5;
    head[18] = 1000 >> 8;
    head[19] = 1000 & 0xFF;
    Bytes& hhea = t.mHhea;
    hhea.assign(36, 0);
    hhea[1] = 1;
    hhea[4] = 800 >> 8;
    hhea[5] = 800 & 0xFF; // ascender
    hhea[6] = 0xFF;
    hhea[7] = 0x38; // descender -200
    hhea[34] = static_cast<uint8_t>(count >> 8);
    hhea[35] = static_cast<uint8_t>(count);
    U32(t.mMaxp, 0x00005000);
    U16(t.mMaxp, count);
    for (uint32_t i = 0; i < count; ++i) {
        U16(t.mHmtx, 600);
        U16(t.mHmtx, 100);
    }
    Bytes& cmap = t.mCmap;
    U16(cmap, 0);
    U16(cmap, 1);
    U16(cmap, 3);
    U16(cmap, 1);
    U32(cmap, 12);
    const uint32_t last = 'A' + (count > 1 ? count - 2 : 0);
    U16(cmap, 4);
    U16(cmap, 32);
    U16(cmap, 0);
    U16(cmap, 4); // two segments
    U16(cmap, 4);
    U16(cmap, 1);
    U16(cmap, 0);
    U16(cmap, last);
    U16(cmap, 0xFFFF);
    U16(cmap, 0);
    U16(cmap, 'A');
    U16(cmap, 0xFFFF);
    U16(cmap, (1u - 'A') & 0xFFFF);
    U16(cmap, 1);
    U16(cmap, 0);
    U16(cmap, 0);
    return t;
}

struct TableData {
    const char* mTag;
    const Bytes* mpData;
};

// The font file of version with the tables in the order given (tags in ascending order); the
// offset of each table.
inline std::vector<size_t> Assemble(Bytes& b, uint32_t version, const std::vector<TableData>& tables) {
    const auto n = static_cast<uint32_t>(tables.size());
    U32(b, version);
    U16(b, n);
    U16(b, 64);
    U16(b, 2);
    U16(b, n * 16 - 64);
    size_t offset = 12 + 16 * size_t{n};
    std::vector<size_t> offsets;
    for (const TableData& t : tables) {
        b.insert(b.end(), t.mTag, t.mTag + 4);
        U32(b, 0);
        U32(b, static_cast<uint32_t>(offset));
        U32(b, static_cast<uint32_t>(t.mpData->size()));
        offsets.push_back(offset);
        offset += (t.mpData->size() + 3) & ~size_t{3};
    }
    for (const TableData& t : tables) {
        b.insert(b.end(), t.mpData->begin(), t.mpData->end());
        while (b.size() % 4 != 0) {
            b.push_back(0);
        }
    }
    return offsets;
}

// glyphs[0] is glyph 0.
inline TinyFont Build(const std::vector<Glyph>& glyphs) {
    const auto count = static_cast<uint32_t>(glyphs.size());
    Bytes glyf;
    Bytes loca;
    std::vector<size_t> glyphOffsets;
    for (const Glyph& g : glyphs) {
        U16(loca, static_cast<uint32_t>(glyf.size() / 2));
        glyphOffsets.push_back(glyf.size());
        const Bytes bytes = GlyphBytes(g);
        glyf.insert(glyf.end(), bytes.begin(), bytes.end());
    }
    U16(loca, static_cast<uint32_t>(glyf.size() / 2));
    const CommonTables t = MakeCommonTables(count);
    TinyFont font;
    const std::vector<size_t> offsets = Assemble(font.mBytes, 0x00010000,
                                                 {{"cmap", &t.mCmap},
                                                  {"glyf", &glyf},
                                                  {"head", &t.mHead},
                                                  {"hhea", &t.mHhea},
                                                  {"hmtx", &t.mHmtx},
                                                  {"loca", &loca},
                                                  {"maxp", &t.mMaxp}});
    font.mCmap = offsets[0];
    font.mGlyf = offsets[1];
    font.mHead = offsets[2];
    font.mHhea = offsets[3];
    font.mHmtx = offsets[4];
    font.mLoca = offsets[5];
    font.mMaxp = offsets[6];
    for (size_t at : glyphOffsets) {
        font.mGlyphAt.push_back(font.mGlyf + at);
    }
    return font;
}

// A font with CFF outlines ("OTTO"): glyph 0 an empty charstring, glyph 1 ('A') a 500-unit
// square at (100, 100) whose last side is drawn by local subroutine 0. Offsets in the Top and
// Private DICTs are five-byte integers, so the tests can move them.
struct TinyCffFont {
    Bytes mBytes;
    size_t mCff = 0, mMaxp = 0;
    // Offsets inside the CFF table.
    size_t mNameIndex = 0, mTopDict = 0, mCharStrings = 0, mPrivate = 0, mSubrs = 0;
    // Where the CharStrings offset, the Private size and offset and the Subrs offset are
    // written (the four bytes after the 29).
    size_t mCharStringsOperand = 0, mPrivateSizeOperand = 0, mPrivateOperand = 0, mSubrsOperand = 0;
    size_t mTableLength = 0;
};

inline void CffInt(Bytes& b, uint32_t value) {
    b.push_back(29);
    U32(b, value);
}

// A CFF INDEX of entries: count, offset size (1, or 2 once the data passes 254 bytes), offsets.
inline void CffIndex(Bytes& b, const std::vector<Bytes>& entries) {
    size_t total = 0;
    for (const Bytes& entry : entries) {
        total += entry.size();
    }
    const int offSize = total + 1 > 0xFF ? 2 : 1;
    U16(b, static_cast<uint32_t>(entries.size()));
    b.push_back(static_cast<uint8_t>(offSize));
    size_t offset = 1;
    const auto put = [&](size_t value) {
        if (offSize == 2) {
            b.push_back(static_cast<uint8_t>(value >> 8));
        }
        b.push_back(static_cast<uint8_t>(value));
    };
    put(offset);
    for (const Bytes& entry : entries) {
        offset += entry.size();
        put(offset);
    }
    for (const Bytes& entry : entries) {
        b.insert(b.end(), entry.begin(), entry.end());
    }
}

// The glyphs of the CFF fonts here: 0 an empty charstring; 1 a 500-unit square at (100, 100)
// whose last side local subroutine 0 draws.
inline const Bytes kCffNotdef = {14}; // endchar
// 100 100 rmoveto 500 hlineto 500 vlineto -107 callsubr endchar
inline const Bytes kCffSquare = {239, 239, 21, 248, 136, 6, 248, 136, 7, 32, 10, 14};
inline const Bytes kCffSquareSide = {252, 136, 6, 11}; // -500 hlineto return

inline void CffPut32(Bytes& b, size_t at, size_t value) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

// A CFF table's header, its Name INDEX (one name), and the head of a Top DICT INDEX of one DICT
// of topLength bytes, which the caller writes next.
inline void CffHead(Bytes& cff, size_t topLength) {
    cff = {1, 0, 4, 4};
    const Bytes names = {0, 1, 1, 1, 5, 'T', 'i', 'n', 'y'}; // one name of 4 bytes
    cff.insert(cff.end(), names.begin(), names.end());
    for (size_t byte : {size_t{0}, size_t{1}, size_t{1}, size_t{1}, 1 + topLength}) {
        cff.push_back(static_cast<uint8_t>(byte));
    }
}

// The CharStrings INDEX of glyph 0 and glyph 1 (square); its offset.
inline size_t CffCharStrings(Bytes& cff, const Bytes& square) {
    const size_t at = cff.size();
    for (size_t byte : {size_t{0}, size_t{2}, size_t{1}, size_t{1}, 1 + kCffNotdef.size(),
                        1 + kCffNotdef.size() + square.size()}) {
        cff.push_back(static_cast<uint8_t>(byte));
    }
    cff.insert(cff.end(), kCffNotdef.begin(), kCffNotdef.end());
    cff.insert(cff.end(), square.begin(), square.end());
    return at;
}

// The font file ("OTTO") of a CFF table and the tables every font here has, for two glyphs; the
// offsets of the "CFF " and "maxp" tables.
inline std::vector<size_t> AssembleCff(Bytes& b, const Bytes& cff) {
    const CommonTables t = MakeCommonTables(2);
    const std::vector<size_t> offsets = Assemble(b, 0x4F54544F,
                                                 {{"CFF ", &cff},
                                                  {"cmap", &t.mCmap},
                                                  {"head", &t.mHead},
                                                  {"hhea", &t.mHhea},
                                                  {"hmtx", &t.mHmtx},
                                                  {"maxp", &t.mMaxp}});
    return {offsets[0], offsets[5]};
}

// cid adds a ROS to the Top DICT (a CID-keyed font). glyph and subrs, when given, replace the
// square's program and its one local subroutine.
inline TinyCffFont BuildCff(bool cid = false, const Bytes& glyph = {}, const std::vector<Bytes>& subrs = {}) {
    const Bytes& square = !glyph.empty() ? glyph : kCffSquare;
    const std::vector<Bytes> subroutines = !subrs.empty() ? subrs : std::vector<Bytes>{kCffSquareSide};
    TinyCffFont font;
    Bytes cff;
    CffHead(cff, 17 + (cid ? 5 : 0));
    font.mNameIndex = 4;
    font.mTopDict = cff.size();
    if (cid) {
        const Bytes ros = {139, 139, 139, 12, 30}; // 0 0 0 ROS
        cff.insert(cff.end(), ros.begin(), ros.end());
    }
    font.mCharStringsOperand = cff.size() + 1;
    CffInt(cff, 0);
    cff.push_back(17); // CharStrings
    font.mPrivateSizeOperand = cff.size() + 1;
    CffInt(cff, 6);
    font.mPrivateOperand = cff.size() + 1;
    CffInt(cff, 0);
    cff.push_back(18);           // Private
    cff.insert(cff.end(), 4, 0); // String and Global Subr INDEXes, empty
    font.mCharStrings = CffCharStrings(cff, square);
    font.mPrivate = cff.size();
    font.mSubrsOperand = cff.size() + 1;
    CffInt(cff, 6); // Subrs, just after the Private DICT
    cff.push_back(19);
    font.mSubrs = cff.size();
    CffIndex(cff, subroutines);
    CffPut32(cff, font.mCharStringsOperand, font.mCharStrings);
    CffPut32(cff, font.mPrivateOperand, font.mPrivate);
    font.mTableLength = cff.size();
    const std::vector<size_t> offsets = AssembleCff(font.mBytes, cff);
    font.mCff = offsets[0];
    font.mMaxp = offsets[1];
    return font;
}

// A CID-keyed font with CFF outlines: the glyphs of BuildCff, a Top DICT with a ROS, an FDArray
// and an FDSelect (no Private DICT of its own), and an FDArray of two font DICTs, each with a
// Private DICT and local Subrs just after it. The FDSelect, of format 0 or 3, gives glyph 0 font
// DICT 0 and glyph 1 ('A') font DICT 1, and is the table's last bytes. DICT 1's subroutine 0
// draws the square's last side; DICT 0's would draw past it to x = 800, so a reader that took
// the wrong DICT measures a wider box. glyph and dictSubrs, when given, replace the square's
// program and the DICTs' local subroutines. Offsets in the DICTs are five-byte integers.
struct TinyCidFont {
    Bytes mBytes;
    size_t mCff = 0;
    // Where the "CFF " table's length is written in the table directory.
    size_t mCffLengthField = 0;
    // Offsets inside the CFF table.
    size_t mFdArrayOperand = 0, mFdSelectOperand = 0, mFdArray = 0, mFdSelect = 0;
    size_t mPrivateSizeOperand[2] = {}, mPrivateOperand[2] = {}, mPrivate[2] = {}, mSubrsOperand[2] = {},
           mSubrs[2] = {};
    size_t mTableLength = 0;
};

inline TinyCidFont BuildCidCff(int fdSelectFormat, const Bytes& glyph = {},
                               const std::vector<std::vector<Bytes>>& dictSubrs = {}) {
    const Bytes& square = !glyph.empty() ? glyph : kCffSquare;
    const std::vector<std::vector<Bytes>> subrs =
        !dictSubrs.empty() ? dictSubrs
                           : std::vector<std::vector<Bytes>>{{{247, 92, 6, 11}}, // 200 hlineto return
                                                             {kCffSquareSide}};
    TinyCidFont font;
    Bytes cff;
    CffHead(cff, 5 + 6 + 7 + 7);
    const Bytes ros = {139, 139, 139, 12, 30}; // 0 0 0 ROS
    cff.insert(cff.end(), ros.begin(), ros.end());
    const size_t charStringsOperand = cff.size() + 1;
    CffInt(cff, 0);
    cff.push_back(17);
    font.mFdArrayOperand = cff.size() + 1;
    CffInt(cff, 0);
    cff.insert(cff.end(), {12, 36});
    font.mFdSelectOperand = cff.size() + 1;
    CffInt(cff, 0);
    cff.insert(cff.end(), {12, 37});
    cff.insert(cff.end(), 4, 0); // String and Global Subr INDEXes, empty
    const size_t charStrings = CffCharStrings(cff, square);
    // The FDArray: two DICTs of one Private operator each (11 bytes).
    font.mFdArray = cff.size();
    cff.insert(cff.end(), {0, 2, 1, 1, 12, 23});
    for (size_t i = 0; i < 2; ++i) {
        font.mPrivateSizeOperand[i] = cff.size() + 1;
        CffInt(cff, 6);
        font.mPrivateOperand[i] = cff.size() + 1;
        CffInt(cff, 0);
        cff.push_back(18);
    }
    for (size_t i = 0; i < 2; ++i) {
        font.mPrivate[i] = cff.size();
        font.mSubrsOperand[i] = cff.size() + 1;
        CffInt(cff, 6); // Subrs, just after the Private DICT
        cff.push_back(19);
        font.mSubrs[i] = cff.size();
        CffIndex(cff, subrs[i]);
        CffPut32(cff, font.mPrivateOperand[i], font.mPrivate[i]);
    }
    font.mFdSelect = cff.size();
    if (fdSelectFormat == 0) {
        cff.insert(cff.end(), {0, 0, 1});
    } else {
        // Two ranges: glyph 0 to DICT 0, glyph 1 to DICT 1, sentinel 2.
        cff.insert(cff.end(), {3, 0, 2, 0, 0, 0, 0, 1, 1, 0, 2});
    }
    CffPut32(cff, charStringsOperand, charStrings);
    CffPut32(cff, font.mFdArrayOperand, font.mFdArray);
    CffPut32(cff, font.mFdSelectOperand, font.mFdSelect);
    font.mTableLength = cff.size();
    font.mCff = AssembleCff(font.mBytes, cff)[0];
    font.mCffLengthField = 12 + 12; // the first directory entry's length
    return font;
}

// Ten levels of local subroutines, each level calling the next fanOut times (about
// 3 x fanOut^9 operators walked for a glyph that calls the top one), and the glyph program that
// does: call subroutine 9, endchar.
inline std::vector<Bytes> FanningSubrs(int fanOut) {
    std::vector<Bytes> subrs = {{11}}; // subr 0: return
    for (uint8_t level = 1; level < 10; ++level) {
        Bytes body;
        for (int i = 0; i < fanOut; ++i) {
            body.push_back(static_cast<uint8_t>(32 + level - 1)); // (level - 1) - 107
            body.push_back(10);                                   // callsubr
        }
        body.push_back(11); // return
        subrs.push_back(body);
    }
    return subrs;
}
inline const Bytes kCallFanningSubrs = {32 + 9, 10, 14};

// A CFF font whose glyph 'A' fans out through FanningSubrs(fanOut).
inline TinyCffFont BuildFanningCff(int fanOut) {
    return BuildCff(false, kCallFanningSubrs, FanningSubrs(fanOut));
}

} // namespace tiny_truetype
