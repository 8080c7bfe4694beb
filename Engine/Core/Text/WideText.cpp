#include "Core/Text/WideText.h"

#include "Core/Memory/EngineHeap.h"
#include "Core/Memory/ScratchBuffer.h"
#include "Core/String.h"
#include "Core/Text/Utf8.h"

#include <cstring>

namespace {

// Results are counted in signed 32-bit values, as the platform interfaces take them.
constexpr uint64_t kMaxConvertedSize = 0x7FFFFFFF;

bool IsKnownCodePage(uint32_t codePage) {
    // The system code page is UTF-8 on this platform, so both convert the same way.
    return codePage == kCodePageUtf8 || codePage == kCodePageSystem;
}

uint64_t WideLength(const char16_t* text) {
    uint64_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

} // namespace

void WideText::Free() {
    if (mpText != nullptr && mpText != mBuiltIn) {
        EngineHeap::Free(mpText);
    }
    mpText = nullptr;
    mCount = 0;
}

void WideText::Validate() const {
    ENGINE_VALIDATE_CHECK(mCount >= 0 && (mpText == nullptr) == (mCount == 0),
                          "the text is null exactly when the count is 0");
    ENGINE_VALIDATE_CHECK(
        mCount == 0 || (mCount <= kBuiltInUnits) == (mpText == mBuiltIn),
        "a text of up to kBuiltInUnits units is in the built-in buffer, a longer one on the heap");
    ENGINE_VALIDATE_CHECK(mCount <= kBuiltInUnits ||
                              EngineHeap::GetBlockSize(mpText) >= mCount * sizeof(char16_t),
                          "a heap text's block holds its units");
    ENGINE_VALIDATE_CHECK(mCount == 0 || mpText[mCount - 1] == 0, "the count includes the terminator");
}

void WideTextFromString(WideText& output, const String& text, uint32_t codePage) {
    output.Free();
    if (!IsKnownCodePage(codePage)) {
        return;
    }
    const char* bytes = text.c_str();
    const uint64_t length = std::strlen(bytes);
    // At most one unit per byte, so the count below cannot overflow.
    const uint64_t units = Utf8ToUtf16(bytes, length, nullptr, 0) + 1;
    if (units > kMaxConvertedSize) {
        return;
    }
    char16_t* buffer = output.mBuiltIn;
    if (units > static_cast<uint64_t>(WideText::kBuiltInUnits)) {
        buffer = static_cast<char16_t*>(EngineHeap::Alloc(units * sizeof(char16_t), alignof(char16_t)));
        if (buffer == nullptr) {
            return;
        }
    }
    Utf8ToUtf16(bytes, length, buffer, units - 1);
    buffer[units - 1] = 0;
    output.mpText = buffer;
    output.mCount = static_cast<int32_t>(units);
}

void StringFromWide(String& output, const char16_t* text, bool useSystemCodePage) {
    // The system code page is UTF-8 here: the flag selects the same conversion.
    (void)useSystemCodePage;
    if (text == nullptr) {
        output = String::EmptyString();
        return;
    }
    const uint64_t length = WideLength(text);
    // At most three bytes per unit: no overflow below 2^62 units.
    const uint64_t size = Utf16ToUtf8(text, length, nullptr, 0);
    if (size == 0 || size >= kMaxConvertedSize) {
        output = String::EmptyString();
        return;
    }
    // The converted text goes through a temporary buffer of its own size: the thread's
    // scratch area when it fits, the heap otherwise.
    ScratchBuffer buffer;
    char* bytes = static_cast<char*>(buffer.Alloc(static_cast<int32_t>(size), 1));
    if (bytes == nullptr) {
        output = String::EmptyString();
        return;
    }
    Utf16ToUtf8(text, length, bytes, size);
    output.Assign(bytes, size);
}

void StringFromSystemText(String& output, const char* text) {
    if (text == nullptr) {
        output = String::EmptyString();
        return;
    }
    WideText wide;
    WideTextFromString(wide, String(text), kCodePageSystem);
    StringFromWide(output, wide.GetText(), false);
}
