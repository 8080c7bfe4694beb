// Reading and writing a value of type T through an untyped pointer. Operation records carry
// void pointers that may name enumeration members or other same-sized types rather than
// objects of T, so values are copied in and out instead of dereferenced.
#pragma once

#include <cstring>

namespace Meta {

template <typename T>
T LoadValue(const void* source) {
    T value;
    std::memcpy(&value, source, sizeof(T));
    return value;
}

template <typename T>
void StoreValue(void* destination, T value) {
    std::memcpy(destination, &value, sizeof(T));
}

} // namespace Meta
