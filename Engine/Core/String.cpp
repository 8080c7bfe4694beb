#include "Core/String.h"

#include "Core/Memory/StringHeap.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

// Constant-initialised, so it is valid before any static constructor runs; its destructor
// leaves it empty, so it stays valid after exit-time destruction too.
constinit String gEmptyString;

// The capacity that growth to needed bytes gives from capacity (both at most kMaxLength).
// With capacity 15 this is also the fresh-buffer rule: 15 + 7 = 22 is below needed | 15 = 31
// for every needed of 16 or more.
uint64_t GrowCapacity(uint64_t needed, uint64_t capacity) noexcept {
    const uint64_t rounded = needed | String::kInlineCapacity;
    const uint64_t grown = capacity + capacity / 2; // below 2^64: capacity < 2^63
    const uint64_t result = rounded > grown ? rounded : grown;
    return result > String::kMaxLength ? String::kMaxLength : result;
}

// A heap buffer for capacity text bytes and the terminator. The string heap does not fail
// while the engine heap has memory, and the buffer is used without a test.
char* AllocBuffer(uint64_t capacity) {
    return static_cast<char*>(StringHeap::Alloc(capacity + 1));
}

// True when text starts inside [data, data + length): a source that must be read with care
// because the operation moves those bytes.
bool PointsInto(const char* text, const char* data, uint64_t length) noexcept {
    const auto address = reinterpret_cast<uintptr_t>(text);
    const auto begin = reinterpret_cast<uintptr_t>(data);
    return address >= begin && address - begin < length;
}

uint64_t CTextLength(const char* text) noexcept {
    return text ? std::strlen(text) : 0;
}

} // namespace

void String::ThrowLengthError() {
    throw std::length_error("string too long");
}

void String::ThrowOutOfRange() {
    throw std::out_of_range("invalid string position");
}

const String& String::EmptyString() noexcept {
    return gEmptyString;
}

String::String(const char* text) : String() {
    Assign(text, CTextLength(text));
}

String::String(const char* text, uint64_t length) : String() {
    Assign(text, length);
}

String::String(const char* first, const char* last) : String() {
    if (first != last) {
        // A reversed range gives a length above kMaxLength and so the length error.
        Assign(first, static_cast<uint64_t>(last - first));
    }
}

String::String(const String& other) : String() {
    if (other.mCapacity > kInlineCapacity) {
        Assign(other.mStorage.mHeap, other.mLength);
    } else {
        mStorage = other.mStorage;
        mLength = other.mLength;
    }
}

void String::FreeHeapBuffer() noexcept {
    StringHeap::Free(mStorage.mHeap, mCapacity + 1);
}

void String::Validate() const {
    ENGINE_VALIDATE_CHECK(mLength <= mCapacity && mCapacity <= kMaxLength,
                          "length <= capacity <= kMaxLength");
    ENGINE_VALIDATE_CHECK(mCapacity == kInlineCapacity || mCapacity >= 31,
                          "the storage is inline at capacity 15, else a heap buffer of capacity 31 or more");
    ENGINE_VALIDATE_CHECK(mCapacity == kInlineCapacity || mStorage.mHeap != nullptr,
                          "a heap String has a buffer");
    ENGINE_VALIDATE_CHECK(Data()[mLength] == 0, "the byte at index length is zero");
    ENGINE_VALIDATE_CHECK(mCapacity == kInlineCapacity || !StringHeap::OwnsBlock(mStorage.mHeap) ||
                              StringHeap::GetUsableSize(mStorage.mHeap) >= mCapacity + 1,
                          "a heap buffer holds capacity + 1 bytes");
}

void String::AdoptBuffer(char* buffer, uint64_t capacity) noexcept {
    if (mCapacity > kInlineCapacity) {
        FreeHeapBuffer();
    }
    mStorage.mHeap = buffer;
    mCapacity = capacity;
}

String& String::operator=(const String& other) {
    if (this != &other) {
        Assign(other.Data(), other.mLength);
    }
    return *this;
}

String& String::operator=(String&& other) noexcept {
    if (this != &other) {
        if (mCapacity > kInlineCapacity) {
            FreeHeapBuffer();
        }
        mStorage = other.mStorage;
        mLength = other.mLength;
        mCapacity = other.mCapacity;
        other.SetEmpty();
    }
    return *this;
}

String& String::operator=(const char* text) {
    return Assign(text, CTextLength(text));
}

String& String::Assign(const char* text, uint64_t length) {
    if (length > kMaxLength) {
        ThrowLengthError();
    }
    if (length <= mCapacity) {
        char* data = Data();
        if (length != 0) {
            std::memmove(data, text, length);
        }
        data[length] = 0;
        mLength = length;
        return *this;
    }
    const uint64_t capacity = GrowCapacity(length, mCapacity);
    char* buffer = AllocBuffer(capacity);
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
    AdoptBuffer(buffer, capacity);
    mLength = length;
    return *this;
}

String& String::Append(const String& other) {
    return Append(other.Data(), other.mLength);
}

String& String::AppendGrow(const char* text, uint64_t length) {
    if (length > kMaxLength - mLength) {
        ThrowLengthError();
    }
    const uint64_t newLength = mLength + length;
    const uint64_t capacity = GrowCapacity(newLength, mCapacity);
    char* buffer = AllocBuffer(capacity);
    // The old buffer is still alive here, so a source inside it is read intact.
    std::memcpy(buffer, Data(), mLength);
    std::memcpy(buffer + mLength, text, length);
    buffer[newLength] = 0;
    AdoptBuffer(buffer, capacity);
    mLength = newLength;
    return *this;
}

String& String::Insert(uint64_t position, const char* text, uint64_t count) {
    return Replace(position, 0, text, count);
}

String& String::Insert(uint64_t position, const String& text) {
    return Replace(position, 0, text.Data(), text.mLength);
}

String& String::Erase(uint64_t position, uint64_t count) {
    return Replace(position, count, nullptr, 0);
}

String& String::Replace(uint64_t position, uint64_t count, const char* text, uint64_t length) {
    if (position > mLength) {
        ThrowOutOfRange();
    }
    const uint64_t removed = count < mLength - position ? count : mLength - position;
    const uint64_t kept = mLength - removed;
    if (length > kMaxLength - kept) {
        ThrowLengthError();
    }
    const uint64_t newLength = kept + length;
    const uint64_t tailLength = mLength - position - removed;
    char* data = Data();

    if (newLength > mCapacity) {
        // Text before the span, the new bytes, the text after the span, the terminator; the
        // old buffer is given back only afterwards, so a source inside it is read intact.
        const uint64_t capacity = GrowCapacity(newLength, mCapacity);
        char* buffer = AllocBuffer(capacity);
        std::memcpy(buffer, data, position);
        std::memcpy(buffer + position, text, length); // length > removed: never empty
        std::memcpy(buffer + position + length, data + position + removed, tailLength + 1);
        AdoptBuffer(buffer, capacity);
        mLength = newLength;
        return *this;
    }

    char* hole = data + position;
    char* tail = hole + removed;
    if (length <= removed) {
        // The span does not grow: write the new bytes first (the tail has not moved, and the
        // writes stay inside the span), then close the gap.
        if (length != 0) {
            std::memmove(hole, text, length);
        }
        if (length != removed) {
            std::memmove(hole + length, tail, tailLength + 1);
        }
    } else if (!PointsInto(text, data, mLength)) {
        std::memmove(hole + length, tail, tailLength + 1);
        std::memcpy(hole, text, length);
    } else {
        // Opening the gap moves the tail up by shift. Source bytes before the old tail start
        // stayed where they were; those at or after it are read from their moved place.
        const uint64_t shift = length - removed;
        std::memmove(tail + shift, tail, tailLength + 1);
        const uint64_t before = text < tail ? static_cast<uint64_t>(tail - text) : 0;
        const uint64_t unmoved = before < length ? before : length;
        std::memmove(hole, text, unmoved);
        std::memcpy(hole + unmoved, text + unmoved + shift, length - unmoved);
    }
    mLength = newLength;
    return *this;
}

uint64_t String::Find(const char* text, uint64_t start) const noexcept {
    if (start > mLength) {
        return npos;
    }
    const uint64_t needleLength = CTextLength(text);
    if (needleLength == 0) {
        return start;
    }
    if (needleLength > mLength - start) {
        return npos;
    }
    const char* data = Data();
    const char* candidate = data + start;
    const char* last = data + (mLength - needleLength);
    while (candidate <= last) {
        candidate = static_cast<const char*>(
            std::memchr(candidate, text[0], static_cast<size_t>(last - candidate) + 1));
        if (candidate == nullptr) {
            return npos;
        }
        if (std::memcmp(candidate + 1, text + 1, needleLength - 1) == 0) {
            return static_cast<uint64_t>(candidate - data);
        }
        ++candidate;
    }
    return npos;
}

bool operator!=(const String& left, const String& right) noexcept {
    return left.mLength != right.mLength || std::memcmp(left.Data(), right.Data(), left.mLength) != 0;
}

bool operator!=(const String& left, const char* right) noexcept {
    const uint64_t length = CTextLength(right);
    return left.mLength != length || (length != 0 && std::memcmp(left.Data(), right, length) != 0);
}

bool String::Less::operator()(const String& left, const String& right) const noexcept {
    const uint64_t common = left.length() < right.length() ? left.length() : right.length();
    // memcmp compares as unsigned bytes.
    const int order = std::memcmp(left.c_str(), right.c_str(), common);
    return order < 0 || (order == 0 && left.length() < right.length());
}

void String::InitConcat(const char* left, uint64_t leftLength, const char* right, uint64_t rightLength) {
    if (rightLength > kMaxLength - leftLength) {
        ThrowLengthError();
    }
    const uint64_t length = leftLength + rightLength;
    char* data = mStorage.mInline;
    if (length > kInlineCapacity) {
        const uint64_t capacity = GrowCapacity(length, kInlineCapacity);
        data = AllocBuffer(capacity);
        mStorage.mHeap = data;
        mCapacity = capacity;
    }
    if (leftLength != 0) {
        std::memcpy(data, left, leftLength);
    }
    if (rightLength != 0) {
        std::memcpy(data + leftLength, right, rightLength);
    }
    data[length] = 0;
    mLength = length;
}

String StringConcat(String&& left, String&& right) {
    const uint64_t a = left.mLength;
    const uint64_t b = right.mLength;
    // The bytes are placed before any storage changes hands, so left and right may be the
    // same object.
    if (b <= left.mCapacity - a && left.mCapacity >= right.mCapacity) {
        char* data = left.Data();
        std::memcpy(data + a, right.Data(), b);
        data[a + b] = 0;
        left.mLength = a + b;
        String result(std::move(left));
        return result;
    }
    if (a <= right.mCapacity - b) {
        char* data = right.Data();
        std::memmove(data + a, data, b + 1);
        std::memcpy(data, left.Data(), a);
        right.mLength = a + b;
        String result(std::move(right));
        return result;
    }
    String result;
    result.InitConcat(left.Data(), a, right.Data(), b);
    return result;
}

String operator+(String&& left, String&& right) {
    return StringConcat(std::move(left), std::move(right));
}

String operator+(String&& left, const String& right) {
    String result(std::move(left.Append(right)));
    return result;
}

String operator+(const String& left, String&& right) {
    String result(std::move(right.Insert(0, left)));
    return result;
}

String operator+(const String& left, const String& right) {
    String result;
    result.InitConcat(left.Data(), left.mLength, right.Data(), right.mLength);
    return result;
}

String operator+(String&& left, const char* right) {
    String result(std::move(left.Append(right)));
    return result;
}

String operator+(const String& left, const char* right) {
    String result;
    result.InitConcat(left.Data(), left.mLength, right, CTextLength(right));
    return result;
}

String operator+(const char* left, String&& right) {
    String result(std::move(right.Insert(0, left, CTextLength(left))));
    return result;
}

String operator+(const char* left, const String& right) {
    String result;
    result.InitConcat(left, CTextLength(left), right.Data(), right.mLength);
    return result;
}

String operator+(String&& left, char right) {
    String result(std::move(left.Append(right)));
    return result;
}

String operator+(const String& left, char right) {
    String result;
    result.InitConcat(left.Data(), left.mLength, &right, 1);
    return result;
}

String operator+(char left, String&& right) {
    String result(std::move(right.Insert(0, &left, 1)));
    return result;
}

String operator+(char left, const String& right) {
    String result;
    result.InitConcat(&left, 1, right.Data(), right.mLength);
    return result;
}
