// TrueTypeCheck: decides whether the bytes of a runtime font may be handed to the TrueType
// reader. The reader (stb_truetype) trusts every offset and count it finds, so a font from a
// file is walked here first, with every read bounded by the buffer:
//   - the table directory (of the first font of a collection) and every table inside the buffer;
//   - "head", "hhea", "hmtx", "maxp" and "cmap" present and long enough for what is read of them;
//   - outlines in "loca"/"glyf": every glyph's range inside "glyf", simple glyphs parsed to their
//     last coordinate, composite glyphs naming existing glyphs, without cycles and at most
//     kMaxCompositeDepth deep;
//   - or, for a font without "glyf", outlines in "CFF ", consistent as CffCheck says;
//   - the character map the reader will choose, of a format it reads, with every glyph-id
//     lookup inside the buffer.
//
// Threads: a pure function of its arguments.
#pragma once

#include <cstdint>

namespace TrueTypeCheck {

inline constexpr int32_t kMaxCompositeDepth = 8;

// True when data (size bytes) is a font the reader may open at font index 0; otherwise false
// with reason set to a static text saying what is wrong.
bool Check(const uint8_t* data, uint64_t size, const char*& reason);

} // namespace TrueTypeCheck
