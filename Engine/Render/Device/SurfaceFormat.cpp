/*
 * Turns an engine surface format number into its block layout and its set of device formats, and
 * turns a device format back into an engine number. One hand-written list of rows is expanded at
 * compile time into two arrays indexed by format number, which the two Get functions read after a
 * range check. The way back is a separate switch kept by hand, so a new row does not reach it by
 * itself.
 */
#include "Render/Device/SurfaceFormat.h"

#include <array>

namespace {

// Rows are filled by position, so the member order here must match the columns of kRows.
struct Row {
    int32_t mValue;
    uint32_t mBlockWidth;
    uint32_t mBlockHeight;
    uint32_t mBits;
    uint32_t mMinBytes; // 0: from the bits
    // An empty list, as in rows 69 to 128, leaves the format with block sizes but only default
    // device formats.
    SurfaceFormatTable mFormats;
};

// value, block size, bits per pixel or block, least bytes per block, then the device formats
// {resource, view, target, sRGB view, sRGB target, alternate view}.
constexpr Row kRows[] = {
    {0, 1, 1, 32, 0, {90, 87, 87, 91, 91, 87}},
    {1, 1, 1, 64, 0, {11, 11, 11, 11, 11, 11}},
    {2, 1, 1, 16, 0, {85, 85, 85, 85, 85, 85}},
    {3, 1, 1, 16, 0, {86, 86, 86, 86, 86, 86}},
    {4, 1, 1, 16, 0, {115, 115, 115, 115, 115, 115}},
    {5, 1, 1, 32, 0, {24, 24, 24, 24, 24, 24}},
    {6, 1, 1, 16, 0, {53, 56, 56, 56, 56, 56}},
    {7, 1, 1, 32, 0, {35, 35, 35, 35, 35, 35}},
    {8, 1, 1, 64, 0, {11, 11, 11, 11, 11, 11}},
    {9, 1, 1, 16, 0, {49, 49, 49, 49, 49, 49}},
    {10, 1, 1, 32, 0, {27, 28, 28, 29, 29, 28}},
    {11, 1, 1, 32, 0, {42, 42, 42, 42, 42, 42}},
    {12, 1, 1, 64, 0, {17, 17, 17, 17, 17, 17}},
    {13, 1, 1, 128, 0, {3, 3, 3, 3, 3, 3}},
    {14, 1, 1, 8, 0, {61, 61, 61, 61, 61, 61}},
    {15, 1, 1, 32, 0, {27, 31, 31, 31, 31, 31}},
    {16, 1, 1, 8, 0, {65, 65, 65, 65, 65, 65}},
    {17, 1, 1, 8, 0, {61, 61, 61, 61, 61, 61}},
    {18, 1, 1, 16, 0, {49, 49, 49, 49, 49, 49}},
    {19, 1, 1, 16, 0, {56, 56, 56, 56, 56, 56}},
    {20, 1, 1, 32, 0, {37, 37, 37, 37, 37, 37}},
    {21, 1, 1, 64, 0, {13, 13, 13, 13, 13, 13}},
    {22, 1, 1, 16, 0, {57, 57, 57, 57, 57, 57}},
    {23, 1, 1, 32, 0, {36, 36, 36, 36, 36, 36}},
    {32, 1, 1, 16, 0, {54, 54, 54, 54, 54, 54}},
    {33, 1, 1, 32, 0, {34, 34, 34, 34, 34, 34}},
    {34, 1, 1, 64, 0, {10, 10, 10, 10, 10, 10}},
    {35, 1, 1, 32, 0, {41, 41, 41, 41, 41, 41}},
    {36, 1, 1, 64, 0, {16, 16, 16, 16, 16, 16}},
    {37, 1, 1, 128, 0, {2, 2, 2, 2, 2, 2}},
    {38, 1, 1, 32, 0, {0, 0, 0, 0, 0, 0}},
    {39, 1, 1, 0, 0, {26, 26, 26, 26, 26, 26}},
    {40, 1, 1, 0, 0, {67, 67, 67, 67, 67, 67}},
    {48, 1, 1, 16, 0, {53, 56, 55, 56, 55, 56}},
    {49, 1, 1, 32, 0, {44, 46, 45, 46, 45, 46}},
    {50, 1, 1, 16, 0, {53, 56, 55, 56, 55, 56}},
    {51, 1, 1, 32, 0, {44, 46, 45, 46, 45, 46}},
    {52, 1, 1, 32, 0, {44, 46, 45, 46, 45, 47}},
    {53, 1, 1, 32, 0, {39, 41, 40, 41, 40, 41}},
    {54, 1, 1, 64, 0, {19, 21, 20, 21, 20, 22}},
    {64, 4, 4, 64, 0, {70, 71, 71, 72, 72, 71}},
    {65, 4, 4, 128, 0, {73, 74, 74, 75, 75, 74}},
    {66, 4, 4, 128, 0, {76, 77, 77, 78, 78, 77}},
    {67, 4, 4, 64, 0, {79, 80, 80, 80, 80, 80}},
    {68, 4, 4, 128, 0, {82, 83, 83, 83, 83, 83}},
    {69, 4, 4, 64, 0, {}},
    {70, 4, 4, 128, 0, {}},
    {71, 4, 4, 128, 0, {}},
    {80, 8, 4, 64, 32, {}},
    {81, 4, 4, 64, 32, {}},
    {82, 8, 4, 64, 32, {}},
    {83, 4, 4, 64, 32, {}},
    {96, 4, 4, 64, 0, {}},
    {97, 4, 4, 128, 0, {}},
    {98, 4, 4, 128, 0, {}},
    {112, 4, 4, 64, 0, {}},
    {113, 4, 4, 64, 0, {}},
    {114, 4, 4, 64, 0, {}},
    {115, 4, 4, 128, 0, {}},
    {116, 4, 4, 64, 0, {}},
    {117, 4, 4, 128, 0, {}},
    {128, 4, 4, 128, 0, {}},
};

// The {} initialisers give numbers without a row, such as 24 to 31, a defined entry.
struct Tables {
    std::array<SurfaceFormatInfo, kSurfaceFormatCount> mInfo{};
    std::array<SurfaceFormatTable, kSurfaceFormatCount> mFormats{};
};

// Runs during compilation, so a row value outside the arrays stops the build. Two rows with the
// same value do not: the later one overwrites the earlier.
constexpr Tables MakeTables() {
    Tables tables;
    for (const Row& row : kRows) {
        SurfaceFormatInfo& info = tables.mInfo[row.mValue];
        info.mBlockWidth = row.mBlockWidth;
        info.mBlockHeight = row.mBlockHeight;
        info.mBitsPerBlock = row.mBits;
        // Row 80 has 64 bits for an 8 by 4 block, so 64 / 32 = 2 bits per pixel. The division
        // drops any remainder.
        info.mBitsPerPixel = row.mBits / (row.mBlockWidth * row.mBlockHeight);
        const uint32_t fromBits = (row.mBits + 7) / 8;
        // An explicit minimum wins: row 80 gets 32 although its 64 bits fill 8 bytes. Otherwise
        // the bits are rounded up to bytes, and row 39 with 0 bits still gets 1.
        info.mMinBytesPerBlock = row.mMinBytes != 0 ? row.mMinBytes : (fromBits > 1 ? fromBits : 1);
        tables.mFormats[row.mValue] = row.mFormats;
    }
    return tables;
}

constexpr Tables kTables = MakeTables();
// Checks one derived value (64 bits / 16 pixels = 4) and the last column of row 52, which catches
// columns that slipped against the members.
static_assert(kTables.mInfo[64].mBitsPerPixel == 4 && kTables.mFormats[52].mAlternateView == 47);

constexpr SurfaceFormatInfo kNoInfo{};
constexpr SurfaceFormatTable kNoFormats{};

} // namespace

// The reference points at constant data, so it stays valid for the whole run. Negative or too
// large numbers, including the -1 of SurfaceFormatFromDevice, get the shared default entry.
const SurfaceFormatInfo& SurfaceFormatInfo::Get(int32_t format) {
    return format >= 0 && format < kSurfaceFormatCount ? kTables.mInfo[format] : kNoInfo;
}

const SurfaceFormatTable& SurfaceFormatTable::Get(int32_t format) {
    return format >= 0 && format < kSurfaceFormatCount ? kTables.mFormats[format] : kNoFormats;
}

// Several rows can share a device format, and one is picked here: 11 stands in rows 1 and 8 and
// gives 1, so a round trip from 8 ends at 1.
int32_t SurfaceFormatFromDevice(uint32_t deviceFormat) {
    switch (deviceFormat) {
    case 2:
        return 37;
    case 3:
        return 13;
    case 10:
        return 34;
    case 11:
        return 1;
    case 16:
        return 36;
    case 17:
        return 12;
    case 20:
        return 54;
    case 24:
        return 5;
    case 26:
        return 39;
    case 28:
    // The plain and the sRGB view of row 10 both give 10, so the result no longer tells which it
    // was.
    case 29:
        return 10;
    case 31:
        return 15;
    case 34:
        return 33;
    case 35:
        return 7;
    case 40:
        return 53;
    case 41:
        return 35;
    case 42:
        return 11;
    case 45:
        return 51;
    case 49:
        return 9;
    case 54:
        return 32;
    case 55:
        return 50;
    case 56:
        return 19;
    case 61:
        return 17;
    case 65:
        return 16;
    case 71:
    case 72:
        return 64;
    case 74:
    case 75:
        return 65;
    case 77:
    case 78:
        return 66;
    case 80:
        return 67;
    case 83:
        return 68;
    case 85:
        return 2;
    case 86:
        return 3;
    case 87:
    case 88:
    case 91:
    case 93:
        return 0;
    case 115:
        return 4;
    // Also reached by resource formats that differ from their row's view format, such as 90 or 27;
    // pass the view format instead.
    default:
        return -1;
    }
}
