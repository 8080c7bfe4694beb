#include "Containers/Templates/KeyOrdering.h"

#include <cstdint>

namespace {

// ASCII capitals only; every other byte, 0x80 and above included, is its own lower case.
inline unsigned char FoldByte(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

} // namespace

bool StringCompareCaseInsensitive::operator()(const String& left, const String& right) const noexcept {
    const uint64_t leftLength = left.length();
    const uint64_t rightLength = right.length();
    const uint64_t common = leftLength < rightLength ? leftLength : rightLength;
    const char* a = left.c_str();
    const char* b = right.c_str();
    for (uint64_t i = 0; i < common; ++i) {
        const unsigned char x = FoldByte(a[i]);
        const unsigned char y = FoldByte(b[i]);
        if (x != y) {
            return x < y;
        }
    }
    return leftLength < rightLength;
}
