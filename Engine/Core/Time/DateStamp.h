// DateStamp: a compact local calendar time, the broken-down fields of the C library's tm
// record each truncated to a byte (the day of the year to 16 bits). It stamps resource files
// (creation and last-write times) and note entries, and is stored with its owners through
// its members, in the order declared here.
//
// Invariant: a stamp whose mYear is 0 is unset; a default-constructed stamp is all zeros.
// Years are kept as years since 1900 in 8 bits, so 1900 to 2155 round-trip and later years
// wrap (2156 reads as unset).
//
// Conversions use the process's local time zone (TZ). A plain value: copy freely; use each
// stamp on one thread at a time.
#pragma once

#include "Core/String.h"

#include <cstdint>
#include <ctime>

class DateStamp {
public:
    // The difference in seconds between the Windows file-time epoch (1601-01-01) and 1970.
    static constexpr int64_t kFileTimeEpochOffset = 11644473600;
    // File times count 100-nanosecond intervals.
    static constexpr uint64_t kFileTimeTicksPerSecond = 10000000;

    DateStamp() = default;

    bool IsSet() const noexcept { return mYear != 0; }

    // The current time in local time.
    void SetNow() noexcept;
    // A Windows file time (100-nanosecond intervals since 1601-01-01 UTC) in local time. A
    // time the C library cannot convert leaves the stamp unchanged.
    void FromFileTime(uint64_t fileTime) noexcept;
    // Seconds since 1970 in local time; a value of 0 or less leaves the stamp unchanged.
    void FromTime(int64_t seconds) noexcept;
    // Field-wise copies, each field truncated to its width.
    void FromTm(const std::tm& time) noexcept;
    // Fills every field of time that a stamp has; the others are zero.
    void ToTm(std::tm& time) const noexcept;

    // The stamp as seconds since 1970, read as local time (mktime); -1 when not representable.
    int64_t ToTime() const noexcept;
    // ToTime, but 0 for an unset stamp.
    int64_t ToTimeIfSet() const noexcept;
    // This stamp's time minus other's, in seconds.
    double Difference(const DateStamp& other) const noexcept;

    // The stamp formatted with strftime (format, at most 63 bytes of result) or, for a null
    // format, in asctime's form; trimmed of spaces, tabs, carriage returns and line feeds at
    // both ends. An unset stamp, or a result that does not fit, gives the empty String.
    String ToText(const char* format) const;

    friend bool operator==(const DateStamp& left, const DateStamp& right) noexcept = default;

    uint8_t mSec = 0;   // seconds, 0-60
    uint8_t mMin = 0;   // minutes, 0-59
    uint8_t mHour = 0;  // hours, 0-23
    uint8_t mMday = 0;  // day of the month, 1-31
    uint8_t mMon = 0;   // month, 0-11
    uint8_t mYear = 0;  // years since 1900
    uint8_t mWday = 0;  // day of the week, 0-6, Sunday = 0
    uint16_t mYday = 0; // day of the year, 0-365
    uint8_t mIsdst = 0; // daylight-saving flag of the conversion
};

static_assert(sizeof(DateStamp) == 12, "nine fields: seven bytes, a 16-bit day of the year and a byte");
