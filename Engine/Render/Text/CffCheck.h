// CffCheck: decides whether a font's "CFF " table may be handed to the TrueType reader. The
// reader takes every offset of the table at its word and reads from the table's start without
// its length, so the table is walked here first, with every read bounded by the table:
//   - the header, then the Name, Top DICT, String and Global Subr INDEXes one after another,
//     each with a known offset size, its offsets starting at 1, in order and inside the table;
//   - the first Top DICT made only of well-formed operands and operators, with Type 2
//     charstrings and a CharStrings INDEX inside the table whose count is the font's glyph
//     count;
//   - the Private DICT's range inside the table and well formed, and its local Subrs INDEX
//     inside the table;
//   - for a CID-keyed font (a non-zero FDArray offset in the Top DICT, as the reader tells
//     them): the FDArray INDEX inside the table with at least one font DICT, each DICT well
//     formed with its Private DICT and local Subrs checked as above, and an FDSelect of format
//     0 or 3 inside the table that gives every glyph a DICT the FDArray has.
// Every glyph's program is then walked with the local Subrs the reader would give it (its font
// DICT's in a CID-keyed font). The charstrings themselves are programs the reader runs with its
// own stack and call-depth limits, over the ranges checked here.
//
// Threads: a pure function of its arguments.
#pragma once

#include <cstdint>

namespace CffCheck {

// True when table (length bytes, the whole "CFF " table) is consistent and holds glyphCount
// charstrings; otherwise false with reason set to a static text saying what is wrong.
bool Check(const uint8_t* table, uint64_t length, uint32_t glyphCount, const char*& reason);

} // namespace CffCheck
