// GUID text: "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", Data4 in storage order.
#include "SoundEvents.h"

#include <cstdio>
#include <cstring>

namespace SoundEvents {

namespace {
int GuidHexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}
} // namespace

// Writes the GUID only once the whole text has passed, so a false return leaves the caller's value
// as it was.
bool ParseGuid(const char* text, Guid* guid) {
    if (text == nullptr || std::strlen(text) != 38 || text[0] != '{' || text[37] != '}') {
        return false;
    }
    uint8_t bytes[16];
    int n = 0;
    for (int i = 1; i < 37;) {
        // Dashes follow 8, 12, 16 and 20 digits. Every group has an even count, so a pair never
        // straddles a dash and i + 1 stays at 36 or below.
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (text[i] != '-') {
                return false;
            }
            ++i;
            continue;
        }
        const int hi = GuidHexDigit(text[i]);
        const int lo = GuidHexDigit(text[i + 1]);
        if (hi < 0 || lo < 0 || n >= 16) {
            return false;
        }
        bytes[n++] = static_cast<uint8_t>(hi * 16 + lo);
        i += 2;
    }
    if (n != 16) {
        return false;
    }
    // The first digit pair is the top byte whatever the machine's byte order: "00112233" gives
    // 0x00112233.
    guid->mData1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    guid->mData2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    guid->mData3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    std::memcpy(guid->mData4, bytes + 8, 8);
    return true;
}

void FormatGuid(const Guid& g, char* text) {
    // 38 characters and the terminator: the caller's buffer must hold 39.
    std::snprintf(text, 39, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.mData1, g.mData2,
                  g.mData3, g.mData4[0], g.mData4[1], g.mData4[2], g.mData4[3], g.mData4[4], g.mData4[5],
                  g.mData4[6], g.mData4[7]);
}

} // namespace SoundEvents
