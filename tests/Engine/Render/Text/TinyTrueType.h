// A TrueType font made by hand for the tests of the font checks and the font fuzz corpus: the
// seven tables a runtime font needs, 1,000 units per em, glyph 0 empty, and glyphs given as
// simple outlines or as composites of other glyphs. The character map (format 4) sends 'A',
// 'B', ... to glyphs 1, 2, ... Fields can be broken after building through the table offsets.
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

    Bytes head(54, 0);
    head[1] = 1; // version 1.0
    head[12] = 0x5F;
    head[13] = 0x0F;
    head[14] = 0x3C;
    head[15] = 0xF5;
    head[18] = 1000 >> 8;
    head[19] = 1000 & 0xFF;
    Bytes hhea(36, 0);
    hhea[1] = 1;
    hhea[4] = 800 >> 8;
    hhea[5] = 800 & 0xFF; // ascender
    hhea[6] = 0xFF;
    hhea[7] = 0x38; // descender -200
    hhea[34] = static_cast<uint8_t>(count >> 8);
    hhea[35] = static_cast<uint8_t>(count);
    Bytes maxp;
    U32(maxp, 0x00005000);
    U16(maxp, count);
    Bytes hmtx;
    for (uint32_t i = 0; i < count; ++i) {
        U16(hmtx, 600);
        U16(hmtx, 100);
    }
    Bytes cmap;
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

    struct Entry {
        const char* mTag;
        const Bytes* mpData;
    };
    const Entry tables[] = {{"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
                            {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}};
    TinyFont font;
    Bytes& b = font.mBytes;
    U32(b, 0x00010000);
    U16(b, 7);
    U16(b, 64);
    U16(b, 2);
    U16(b, 48);
    size_t offset = 12 + 16 * 7;
    std::vector<size_t> offsets;
    for (const Entry& t : tables) {
        b.insert(b.end(), t.mTag, t.mTag + 4);
        U32(b, 0);
        U32(b, static_cast<uint32_t>(offset));
        U32(b, static_cast<uint32_t>(t.mpData->size()));
        offsets.push_back(offset);
        offset += (t.mpData->size() + 3) & ~size_t{3};
    }
    for (const Entry& t : tables) {
        b.insert(b.end(), t.mpData->begin(), t.mpData->end());
        while (b.size() % 4 != 0) {
            b.push_back(0);
        }
    }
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

} // namespace tiny_truetype
