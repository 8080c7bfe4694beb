#include "Render/Text/CffCheck.h"

#include <algorithm>
#include <vector>

namespace {

// Top DICT and Private DICT operators read (escaped ones as 0x100 | second byte).
constexpr uint32_t kOpPrivate = 18;
constexpr uint32_t kOpSubrs = 19;
constexpr uint32_t kOpCharStrings = 17;
constexpr uint32_t kOpCharstringType = 0x100 | 6;
constexpr uint32_t kOpFDArray = 0x100 | 36;
constexpr uint32_t kOpFDSelect = 0x100 | 37;

// An INDEX's place: where it starts and where the byte after its data is.
struct Index {
    uint64_t mStart = 0;
    uint64_t mEnd = 0;
    uint32_t mCount = 0;
    uint32_t mOffSize = 0;
    // Where the offset array begins and the byte before the data.
    uint64_t mOffsets = 0;
    uint64_t mDataBase = 0;
};

class CffReader {
public:
    CffReader(const uint8_t* data, uint64_t size) : mpData(data), mSize(size) {}

    bool Has(uint64_t offset, uint64_t bytes) const { return offset <= mSize && bytes <= mSize - offset; }
    uint32_t U8(uint64_t offset) const { return mpData[offset]; }
    uint32_t UN(uint64_t offset, uint32_t bytes) const {
        uint32_t value = 0;
        for (uint32_t i = 0; i < bytes; ++i) {
            value = (value << 8) | mpData[offset + i];
        }
        return value;
    }

    // The INDEX at start: its count, offset size 1 to 4, offsets from 1 in order, its data
    // inside the table.
    bool ReadIndex(uint64_t start, Index& index, const char*& reason) const {
        index = Index();
        index.mStart = start;
        if (!Has(start, 2)) {
            reason = "a CFF INDEX starts past the table";
            return false;
        }
        index.mCount = (U8(start) << 8) | U8(start + 1);
        if (index.mCount == 0) {
            index.mEnd = start + 2;
            return true;
        }
        if (!Has(start + 2, 1)) {
            reason = "a CFF INDEX is cut before its offset size";
            return false;
        }
        index.mOffSize = U8(start + 2);
        if (index.mOffSize < 1 || index.mOffSize > 4) {
            reason = "a CFF INDEX has an offset size other than 1 to 4";
            return false;
        }
        index.mOffsets = start + 3;
        const uint64_t arrayBytes = (uint64_t{index.mCount} + 1) * index.mOffSize;
        if (!Has(index.mOffsets, arrayBytes)) {
            reason = "a CFF INDEX's count runs past the table";
            return false;
        }
        index.mDataBase = index.mOffsets + arrayBytes - 1;
        uint32_t previous = 1;
        for (uint32_t i = 0; i <= index.mCount; ++i) {
            const uint32_t offset = UN(index.mOffsets + uint64_t{i} * index.mOffSize, index.mOffSize);
            if ((i == 0 && offset != 1) || offset < previous) {
                reason = "a CFF INDEX's offsets are out of order";
                return false;
            }
            previous = offset;
        }
        if (!Has(index.mDataBase + 1, uint64_t{previous} - 1)) {
            reason = "a CFF INDEX's data runs past the table";
            return false;
        }
        index.mEnd = index.mDataBase + previous;
        return true;
    }

    // The byte range of entry i of a checked INDEX.
    void Entry(const Index& index, uint32_t i, uint64_t& begin, uint64_t& end) const {
        begin = index.mDataBase + UN(index.mOffsets + uint64_t{i} * index.mOffSize, index.mOffSize);
        end = index.mDataBase + UN(index.mOffsets + (uint64_t{i} + 1) * index.mOffSize, index.mOffSize);
    }

    // Walks the DICT in [begin, end): every operand well formed and inside it. Records the
    // integer operands of the first use of each operator in wanted (up to two each), and
    // whether it was seen.
    struct Wanted {
        uint32_t mOperator;
        bool mbSeen = false;
        bool mbInteger = true;
        int32_t mCount = 0;
        int64_t mValues[2] = {0, 0};
    };
    bool WalkDict(uint64_t begin, uint64_t end, std::vector<Wanted>& wanted, const char*& reason) const {
        int64_t operands[48];
        bool integers[48];
        int32_t count = 0;
        uint64_t at = begin;
        while (at < end) {
            const uint32_t b0 = U8(at);
            if (b0 < 22) {
                uint32_t op = b0;
                ++at;
                if (b0 == 12) {
                    if (at >= end) {
                        reason = "a CFF DICT ends inside an operator";
                        return false;
                    }
                    op = 0x100 | U8(at);
                    ++at;
                }
                for (Wanted& w : wanted) {
                    if (w.mOperator == op && !w.mbSeen) {
                        w.mbSeen = true;
                        w.mCount = count < 2 ? count : 2;
                        for (int32_t i = 0; i < w.mCount; ++i) {
                            w.mValues[i] = operands[i];
                            w.mbInteger = w.mbInteger && integers[i];
                        }
                    }
                }
                count = 0;
                continue;
            }
            if (count == 48) {
                reason = "a CFF DICT has too many operands for one operator";
                return false;
            }
            int64_t value = 0;
            bool integer = true;
            uint64_t size = 1;
            if (b0 >= 32 && b0 <= 246) {
                value = int64_t{b0} - 139;
            } else if (b0 >= 247 && b0 <= 254) {
                size = 2;
                if (at + 1 < end) {
                    const int64_t b1 = U8(at + 1);
                    value = b0 <= 250 ? (int64_t{b0} - 247) * 256 + b1 + 108
                                      : -(int64_t{b0} - 251) * 256 - b1 - 108;
                }
            } else if (b0 == 28) {
                size = 3;
                if (at + 2 < end) {
                    value = static_cast<int16_t>(UN(at + 1, 2));
                }
            } else if (b0 == 29) {
                size = 5;
                if (at + 4 < end) {
                    value = static_cast<int32_t>(UN(at + 1, 4));
                }
            } else if (b0 == 30) {
                // A real: nibbles up to the one that ends it.
                integer = false;
                uint64_t p = at + 1;
                bool ended = false;
                while (p < end && !ended) {
                    const uint32_t nibbles = U8(p++);
                    ended = (nibbles & 0xF) == 0xF || (nibbles >> 4) == 0xF;
                }
                if (!ended) {
                    reason = "a CFF DICT ends inside a number";
                    return false;
                }
                size = p - at;
            } else {
                reason = "a CFF DICT holds a byte that is neither operand nor operator";
                return false;
            }
            if (size > end - at) {
                reason = "a CFF DICT ends inside a number";
                return false;
            }
            operands[count] = value;
            integers[count] = integer;
            ++count;
            at += size;
        }
        return true;
    }

private:
    const uint8_t* mpData;
    uint64_t mSize;
};

// Operators the glyph programs are walked for.
constexpr uint32_t kCsHStem = 0x01, kCsVStem = 0x03, kCsHStemHm = 0x12, kCsVStemHm = 0x17;
constexpr uint32_t kCsHintMask = 0x13, kCsCntrMask = 0x14;
constexpr uint32_t kCsRMoveTo = 0x15, kCsVMoveTo = 0x04, kCsHMoveTo = 0x16;
constexpr uint32_t kCsCallSubr = 0x0A, kCsCallGSubr = 0x1D, kCsReturn = 0x0B, kCsEndChar = 0x0E;
constexpr uint32_t kCsEscape = 0x0C, kCsShortInt = 28, kCsFixed = 255;
// The reader's own limits: operand stack and nested subroutine calls.
constexpr int32_t kCsMaxStack = 48;
constexpr int32_t kCsMaxCalls = 10;
// Operators all glyph programs together may run while checked: kCsBudget, or kCsBudgetPerByte
// for each byte of a larger table. Real fonts walk about one operator a byte of their table
// (the large CJK faces up to 1.3, through subroutines shared by thousands of glyphs). A font
// past it is refused, as the reader would spend as long on the glyphs it draws.
constexpr uint64_t kCsBudget = uint64_t{1} << 24;
constexpr uint64_t kCsBudgetPerByte = 8;

// The glyph programs and subroutines of a checked table.
struct Programs {
    const CffReader* mpRead = nullptr;
    Index mGlyphs;
    Index mGlobal;
    Index mLocal; // count 0 when the font has none
    uint64_t mBudget = 0;

    // The subroutine the reader calls for the operand value; false when it finds none.
    bool Subroutine(const Index& index, float value, uint64_t& begin, uint64_t& end) const {
        const int32_t count = static_cast<int32_t>(index.mCount);
        const int32_t bias = count >= 33900 ? 32768 : count >= 1240 ? 1131 : 107;
        const int64_t at = static_cast<int64_t>(static_cast<int32_t>(value)) + bias;
        if (at < 0 || at >= count) {
            return false;
        }
        mpRead->Entry(index, static_cast<uint32_t>(at), begin, end);
        return end > begin;
    }

    // Runs the glyph's program as the reader runs it, keeping only the operand stack, the stem
    // count and the calls: every hint mask must lie inside its program. A run ends where the
    // reader's ends (end of program, endchar, a call it cannot make, a full stack, an operator
    // it does not know); runs past a drawing operator's missing operands go on, which can only
    // walk more than the reader does.
    bool Walk(uint32_t glyph, const char*& reason) {
        const CffReader& read = *mpRead;
        struct Place {
            uint64_t mAt, mEnd;
        };
        Place calls[kCsMaxCalls];
        int32_t depth = 0;
        Place p{};
        read.Entry(mGlyphs, glyph, p.mAt, p.mEnd);
        float stack[kCsMaxStack];
        int32_t sp = 0;
        int64_t stems = 0;
        bool header = true;
        const auto next = [&read, &p]() -> uint32_t { return p.mAt < p.mEnd ? read.U8(p.mAt++) : 0; };
        while (p.mAt < p.mEnd) {
            if (mBudget-- == 0) {
                reason = "the CFF font's glyph programs run too long";
                return false;
            }
            const uint32_t op = read.U8(p.mAt++);
            bool clear = true;
            if (op == kCsHintMask || op == kCsCntrMask) {
                if (header) {
                    stems += sp / 2;
                }
                header = false;
                const uint64_t bytes = static_cast<uint64_t>((stems + 7) / 8);
                if (bytes > p.mEnd - p.mAt) {
                    reason = "a CFF glyph's hint mask runs past its program";
                    return false;
                }
                p.mAt += bytes;
            } else if (op == kCsHStem || op == kCsVStem || op == kCsHStemHm || op == kCsVStemHm) {
                stems += sp / 2;
            } else if (op == kCsRMoveTo || op == kCsVMoveTo || op == kCsHMoveTo) {
                header = false;
            } else if (op == kCsCallSubr || op == kCsCallGSubr) {
                if (sp < 1 || depth >= kCsMaxCalls) {
                    return true;
                }
                const float value = stack[--sp];
                Place callee{};
                if (!Subroutine(op == kCsCallSubr ? mLocal : mGlobal, value, callee.mAt, callee.mEnd)) {
                    return true;
                }
                calls[depth++] = p;
                p = callee;
                clear = false;
            } else if (op == kCsReturn) {
                if (depth <= 0) {
                    return true;
                }
                p = calls[--depth];
                clear = false;
            } else if (op == kCsEndChar) {
                return true;
            } else if (op == kCsEscape) {
                const uint32_t second = next();
                if (second < 0x22 || second > 0x25) {
                    return true; // flex operators only
                }
            } else if (op < 32 && op != kCsShortInt && op != kCsFixed) {
                // Drawing operators (their operands are the reader's business); the rest of
                // the reserved ones end the run.
                const bool drawing = op == 0x05 || op == 0x06 || op == 0x07 || op == 0x08 ||
                                     (op >= 0x18 && op <= 0x1B) || op == 0x1E || op == 0x1F;
                if (!drawing) {
                    return true;
                }
            } else {
                float value = 0.0f;
                if (op == kCsFixed) {
                    uint32_t word = 0;
                    for (int i = 0; i < 4; ++i) {
                        word = (word << 8) | next();
                    }
                    value = static_cast<float>(static_cast<int32_t>(word)) / 0x10000;
                } else if (op == kCsShortInt) {
                    const uint32_t high = next();
                    value = static_cast<float>(static_cast<int16_t>((high << 8) | next()));
                } else if (op <= 246) {
                    value = static_cast<float>(static_cast<int32_t>(op) - 139);
                } else if (op <= 250) {
                    value = static_cast<float>(static_cast<int16_t>((static_cast<int32_t>(op) - 247) * 256 +
                                                                    static_cast<int32_t>(next()) + 108));
                } else {
                    value = static_cast<float>(static_cast<int16_t>(-(static_cast<int32_t>(op) - 251) * 256 -
                                                                    static_cast<int32_t>(next()) - 108));
                }
                if (sp >= kCsMaxStack) {
                    return true;
                }
                stack[sp++] = value;
                clear = false;
            }
            if (clear) {
                sp = 0;
            }
        }
        return true;
    }
};

// The Private DICT a Top DICT or font DICT names, and its local Subrs INDEX (left empty without
// one).
bool CheckPrivate(const CffReader& read, uint64_t length, const CffReader::Wanted& privateDict, Index& local,
                  const char*& reason);

// The font DICTs of a CID-keyed font: each one's local Subrs, and the one each glyph selects.
struct FontDicts {
    bool mbCid = false;
    std::vector<Index> mLocals;
    std::vector<uint8_t> mSelected; // per glyph, an index into mLocals
};

// The reader takes a font as CID-keyed when its Top DICT gives a non-zero FDArray offset; it then
// needs the FDSelect too, and looks up the DICT of a glyph that calls a local subroutine through
// the FDSelect (formats 0 and 3, one byte per DICT index) without checking the index it finds.
// So every DICT of the FDArray is checked as the Top DICT is, and every glyph must select one.
bool CheckFontDicts(const CffReader& read, uint64_t length, const CffReader::Wanted& fdArray,
                    const CffReader::Wanted& fdSelect, uint32_t glyphCount, FontDicts& dicts,
                    const char*& reason);

} // namespace

bool CffCheck::Check(const uint8_t* table, uint64_t length, uint32_t glyphCount, const char*& reason) {
    reason = nullptr;
    const CffReader read(table, length);
    if (table == nullptr || !read.Has(0, 4)) {
        reason = "the CFF table is shorter than its header";
        return false;
    }
    const uint32_t headerSize = read.U8(2);
    if (read.U8(0) != 1 || headerSize < 4 || !read.Has(0, headerSize)) {
        reason = "the CFF table's header is damaged";
        return false;
    }
    Index names, topDicts, strings, globalSubrs;
    if (!read.ReadIndex(headerSize, names, reason) || !read.ReadIndex(names.mEnd, topDicts, reason) ||
        !read.ReadIndex(topDicts.mEnd, strings, reason) ||
        !read.ReadIndex(strings.mEnd, globalSubrs, reason)) {
        return false;
    }
    if (topDicts.mCount == 0) {
        reason = "the CFF table has no Top DICT";
        return false;
    }
    uint64_t begin = 0;
    uint64_t end = 0;
    read.Entry(topDicts, 0, begin, end);
    std::vector<CffReader::Wanted> top = {
        {kOpCharStrings}, {kOpCharstringType}, {kOpPrivate}, {kOpFDArray}, {kOpFDSelect}};
    if (!read.WalkDict(begin, end, top, reason)) {
        return false;
    }
    const CffReader::Wanted& charStrings = top[0];
    const CffReader::Wanted& charstringType = top[1];
    const CffReader::Wanted& privateDict = top[2];
    if (charstringType.mbSeen &&
        (charstringType.mCount < 1 || !charstringType.mbInteger || charstringType.mValues[0] != 2)) {
        reason = "the CFF font's charstrings are not of Type 2";
        return false;
    }
    if (!charStrings.mbSeen || charStrings.mCount < 1 || !charStrings.mbInteger ||
        charStrings.mValues[0] <= 0) {
        reason = "the CFF font has no CharStrings";
        return false;
    }
    Index glyphs;
    if (static_cast<uint64_t>(charStrings.mValues[0]) >= length) {
        reason = "the CFF font's CharStrings lie outside the table";
        return false;
    }
    if (!read.ReadIndex(static_cast<uint64_t>(charStrings.mValues[0]), glyphs, reason)) {
        return false;
    }
    if (glyphs.mCount != glyphCount) {
        reason = "the CFF font's CharStrings count is not the font's glyph count";
        return false;
    }
    Programs programs;
    programs.mpRead = &read;
    programs.mGlyphs = glyphs;
    programs.mGlobal = globalSubrs;
    programs.mBudget = std::max(kCsBudget, kCsBudgetPerByte * length);
    if (!CheckPrivate(read, length, privateDict, programs.mLocal, reason)) {
        return false;
    }
    FontDicts dicts;
    if (!CheckFontDicts(read, length, top[3], top[4], glyphs.mCount, dicts, reason)) {
        return false;
    }
    for (uint32_t glyph = 0; glyph < glyphs.mCount; ++glyph) {
        if (dicts.mbCid) {
            programs.mLocal = dicts.mLocals[dicts.mSelected[glyph]];
        }
        if (!programs.Walk(glyph, reason)) {
            return false;
        }
    }
    return true;
}

namespace {

bool CheckPrivate(const CffReader& read, uint64_t length, const CffReader::Wanted& privateDict, Index& local,
                  const char*& reason) {
    // The reader takes a Private DICT only when both its size and offset are set.
    if (!privateDict.mbSeen || privateDict.mCount < 2 || privateDict.mValues[0] == 0 ||
        privateDict.mValues[1] == 0) {
        return true;
    }
    const int64_t privateSize = privateDict.mValues[0];
    const int64_t privateAt = privateDict.mValues[1];
    if (!privateDict.mbInteger || privateSize < 0 || privateAt < 0 ||
        !read.Has(static_cast<uint64_t>(privateAt), static_cast<uint64_t>(privateSize))) {
        reason = "the CFF font's Private DICT lies outside the table";
        return false;
    }
    std::vector<CffReader::Wanted> priv = {{kOpSubrs}};
    if (!read.WalkDict(static_cast<uint64_t>(privateAt), static_cast<uint64_t>(privateAt + privateSize), priv,
                       reason)) {
        return false;
    }
    const CffReader::Wanted& subrs = priv[0];
    if (!subrs.mbSeen || subrs.mCount < 1 || (subrs.mbInteger && subrs.mValues[0] == 0)) {
        return true;
    }
    const int64_t subrsAt = privateAt + subrs.mValues[0];
    if (!subrs.mbInteger || subrs.mValues[0] < 0 || static_cast<uint64_t>(subrsAt) >= length) {
        reason = "the CFF font's local Subrs lie outside the table";
        return false;
    }
    return read.ReadIndex(static_cast<uint64_t>(subrsAt), local, reason);
}

bool CheckFontDicts(const CffReader& read, uint64_t length, const CffReader::Wanted& fdArray,
                    const CffReader::Wanted& fdSelect, uint32_t glyphCount, FontDicts& dicts,
                    const char*& reason) {
    // The reader reads the operands as integers (a real stops it), and an FDArray of offset 0
    // as none.
    if (fdArray.mbSeen && fdArray.mCount >= 1 && !fdArray.mbInteger) {
        reason = "the CFF font's FDArray offset is not an integer";
        return false;
    }
    if (!fdArray.mbSeen || fdArray.mCount < 1 || fdArray.mValues[0] == 0) {
        return true;
    }
    dicts.mbCid = true;
    if (!fdSelect.mbSeen || fdSelect.mCount < 1 || !fdSelect.mbInteger || fdSelect.mValues[0] == 0) {
        reason = "the CID-keyed CFF font has no FDSelect";
        return false;
    }
    const int64_t arrayAt = fdArray.mValues[0];
    const int64_t selectAt = fdSelect.mValues[0];
    if (arrayAt < 0 || static_cast<uint64_t>(arrayAt) >= length) {
        reason = "the CFF font's FDArray lies outside the table";
        return false;
    }
    Index array;
    if (!read.ReadIndex(static_cast<uint64_t>(arrayAt), array, reason)) {
        return false;
    }
    if (array.mCount == 0) {
        reason = "the CFF font's FDArray is empty";
        return false;
    }
    // Each DICT's entry takes at least an offset's bytes of the INDEX, so this is bounded by the
    // table.
    dicts.mLocals.resize(array.mCount);
    for (uint32_t i = 0; i < array.mCount; ++i) {
        uint64_t begin = 0;
        uint64_t end = 0;
        read.Entry(array, i, begin, end);
        std::vector<CffReader::Wanted> dict = {{kOpPrivate}};
        if (!read.WalkDict(begin, end, dict, reason) ||
            !CheckPrivate(read, length, dict[0], dicts.mLocals[i], reason)) {
            return false;
        }
    }
    if (selectAt < 0 || !read.Has(static_cast<uint64_t>(selectAt), 1)) {
        reason = "the CFF font's FDSelect lies outside the table";
        return false;
    }
    const uint64_t at = static_cast<uint64_t>(selectAt) + 1;
    dicts.mSelected.resize(glyphCount);
    switch (read.U8(static_cast<uint64_t>(selectAt))) {
    case 0:
        if (!read.Has(at, glyphCount)) {
            reason = "the CFF font's FDSelect runs past the table";
            return false;
        }
        for (uint32_t glyph = 0; glyph < glyphCount; ++glyph) {
            dicts.mSelected[glyph] = static_cast<uint8_t>(read.U8(at + glyph));
        }
        break;
    case 3: {
        if (!read.Has(at, 2)) {
            reason = "the CFF font's FDSelect runs past the table";
            return false;
        }
        // The range count, then each range's first glyph and DICT (three bytes), then the
        // sentinel: the glyph after the last range.
        const uint32_t ranges = read.UN(at, 2);
        if (!read.Has(at + 2, 3 * uint64_t{ranges} + 2)) {
            reason = "the CFF font's FDSelect runs past the table";
            return false;
        }
        uint32_t first = read.UN(at + 2, 2);
        if (ranges == 0 || first != 0) {
            reason = "the CFF font's FDSelect leaves glyphs without a font DICT";
            return false;
        }
        for (uint32_t r = 0; r < ranges; ++r) {
            const uint64_t range = at + 4 + 3 * uint64_t{r};
            const uint32_t selected = read.U8(range);
            const uint32_t next = read.UN(range + 1, 2);
            if (next < first) {
                reason = "the CFF font's FDSelect ranges are out of order";
                return false;
            }
            if (selected >= array.mCount && next > first && first < glyphCount) {
                reason = "the CFF font's FDSelect names a font DICT the FDArray does not have";
                return false;
            }
            for (uint32_t glyph = first; glyph < next && glyph < glyphCount; ++glyph) {
                dicts.mSelected[glyph] = static_cast<uint8_t>(selected);
            }
            first = next;
        }
        if (first < glyphCount) {
            reason = "the CFF font's FDSelect leaves glyphs without a font DICT";
            return false;
        }
        return true;
    }
    default:
        reason = "the CFF font's FDSelect is of a format the reader does not read";
        return false;
    }
    for (uint32_t glyph = 0; glyph < glyphCount; ++glyph) {
        if (dicts.mSelected[glyph] >= array.mCount) {
            reason = "the CFF font's FDSelect names a font DICT the FDArray does not have";
            return false;
        }
    }
    return true;
}

} // namespace
