"""Prints what fontTools reads of one face of a font file, for the font tests to hold the engine's
reading against: a line "font <units per em> <ascender> <descender> <line gap> <glyphs>" from
"head", "hhea" and "maxp", then for each code a line
"glyph <code> <glyph index> <index in the other face> <advance> <x0> <y0> <x1> <y1>", the glyph
chosen through the face's best Unicode character map (glyph 0 for a code it lacks), its advance
from "hmtx", and the box of its outline's points, control points included (zero for a glyph
with none). Codes are given and printed in hexadecimal.

    FontToolsReference.py FILE FACE OTHER_FACE CODE...
"""
import sys

from fontTools.pens.boundsPen import ControlBoundsPen
from fontTools.ttLib import TTFont


def main():
    path, face, other_face = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    font = TTFont(path, fontNumber=face, lazy=True)
    other = TTFont(path, fontNumber=other_face, lazy=True)
    cmap = font.getBestCmap()
    other_cmap = other.getBestCmap()
    missing = font.getGlyphOrder()[0]
    glyphs = font.getGlyphSet()
    hhea = font["hhea"]
    print("font %d %d %d %d %d" % (font["head"].unitsPerEm, hhea.ascent, hhea.descent, hhea.lineGap,
                                   font["maxp"].numGlyphs))
    for text in sys.argv[4:]:
        code = int(text, 16)
        name = cmap.get(code, missing)
        other_index = other.getGlyphID(other_cmap.get(code, other.getGlyphOrder()[0]))
        pen = ControlBoundsPen(glyphs)
        glyphs[name].draw(pen)
        box = pen.bounds or (0, 0, 0, 0)
        print("glyph %x %d %d %d %r %r %r %r" % (code, font.getGlyphID(name), other_index,
                                                 font["hmtx"][name][0], *box))


if __name__ == "__main__":
    main()
