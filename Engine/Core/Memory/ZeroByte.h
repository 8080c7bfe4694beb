// The construction and clearing of one-byte value types (flags, small enumerations stored in
// a byte): both store a zero byte. Used as the reflected constructor and clear operation of
// such types; the value pointer is never null.
#pragma once

// Stores 0 into the byte at value and returns value.
inline void* ZeroByteConstruct(void* value) {
    *static_cast<unsigned char*>(value) = 0;
    return value;
}

// Stores 0 into the byte at value.
inline void ZeroByteClear(void* value) {
    *static_cast<unsigned char*>(value) = 0;
}
