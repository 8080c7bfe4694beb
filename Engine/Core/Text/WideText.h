// WideText: a 16-bit text for handing a String to an interface that takes UTF-16, with a
// built-in buffer large enough for a path so that the usual conversion needs no heap. The
// conversions between String (UTF-8) and 16-bit text live here too.
//
// Invariant: count is the number of units including the terminator; text is null exactly
// when count is 0 (fresh, freed or failed), the built-in buffer when count is 1 to
// kBuiltInUnits, and a block of count units from the engine heap when count is larger.
//
// Code pages: every conversion of the engine uses UTF-8 (code page 65001). The system code
// page (0) is the text encoding of the machine, which on this platform is UTF-8 as well; no
// other code page is known and converting with one fails. Ill-formed input is replaced,
// not rejected (U+FFFD, see Utf8.h), so conversions fail only for an unknown code page, a
// null text, a result of more than 2^31 - 1 units or bytes, or a refused allocation.
//
// Threads: a WideText is used by one thread at a time; the functions are re-entrant.
#pragma once

#include "Core/Diagnostics/Check.h"

#include <cstdint>

class String;

constexpr uint32_t kCodePageSystem = 0;
constexpr uint32_t kCodePageUtf8 = 65001;

class WideText {
public:
    // The Windows path limit: texts of up to this many units, terminator included, stay in
    // the built-in buffer.
    static constexpr int32_t kBuiltInUnits = 260;

    WideText() = default;
    ~WideText() { Free(); }
    // Not copyable or movable: text may point into the object itself.
    WideText(const WideText&) = delete;
    WideText& operator=(const WideText&) = delete;

    // Releases a heap buffer (the built-in buffer needs nothing) and leaves the text empty:
    // text null, count 0.
    void Free();

    int32_t GetCount() const { return mCount; }
    const char16_t* GetText() const { return mpText; }
    bool UsesBuiltInBuffer() const { return mpText == mBuiltIn; }

    // Validating builds: checks the invariant above, and that a text ends with its terminator.
    void Validate() const;

private:
    friend struct InvariantTestAccess<WideText>;
    friend void WideTextFromString(WideText& output, const String& text, uint32_t codePage);

    int32_t mCount = 0;
    char16_t* mpText = nullptr;
    char16_t mBuiltIn[kBuiltInUnits];
};

// Converts text up to its first zero byte from codePage (kCodePageUtf8 or kCodePageSystem)
// to 16-bit units, terminator included; output's previous text is freed first. On failure
// output is empty (count 0, text null).
void WideTextFromString(WideText& output, const String& text, uint32_t codePage);

// output becomes the zero-terminated 16-bit text converted to UTF-8, or to the system code
// page when useSystemCodePage is set. On failure (a null text among them) output is the
// empty String.
void StringFromWide(String& output, const char16_t* text, bool useSystemCodePage);

// Converts a zero-terminated text in the system code page to a UTF-8 String, through a
// WideText; output is the empty String on failure.
void StringFromSystemText(String& output, const char* text);
