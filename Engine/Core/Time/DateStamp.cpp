/*
 * Turns second counts and file times into compact local-time fields, and those back into seconds
 * or text. SetNow, FromFileTime and FromTime go through LocalTimeInto, which calls FromTm only
 * after a successful conversion, so a failure leaves the old fields in place. The readers rebuild
 * a tm with ToTm and hand it to mktime, strftime or asctime_r.
 */
#include "Core/Time/DateStamp.h"

#include <cstring>

namespace {

// Converts seconds since 1970 to local time into stamp; false when the C library cannot.
bool LocalTimeInto(int64_t seconds, DateStamp& stamp) noexcept {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local;
    // The reentrant form: localtime's shared record would race with other threads.
    if (::localtime_r(&time, &local) == nullptr) {
        return false;
    }
    stamp.FromTm(local);
    return true;
}

bool IsTrimmed(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

void DateStamp::SetNow() noexcept {
    LocalTimeInto(static_cast<int64_t>(std::time(nullptr)), *this);
}

void DateStamp::FromFileTime(uint64_t fileTime) noexcept {
    // The division drops the fraction of a second. The cast to signed comes before the
    // subtraction, so times before 1970 turn negative instead of wrapping: 116444736010000000 /
    // 10000000 = 11644473601, less the offset gives 1.
    LocalTimeInto(static_cast<int64_t>(fileTime / kFileTimeTicksPerSecond) - kFileTimeEpochOffset, *this);
}

void DateStamp::FromTime(int64_t seconds) noexcept {
    if (seconds <= 0) {
        return;
    }
    LocalTimeInto(seconds, *this);
}

void DateStamp::FromTm(const std::tm& time) noexcept {
    mSec = static_cast<uint8_t>(time.tm_sec);
    mMin = static_cast<uint8_t>(time.tm_min);
    mHour = static_cast<uint8_t>(time.tm_hour);
    mMday = static_cast<uint8_t>(time.tm_mday);
    mMon = static_cast<uint8_t>(time.tm_mon);
    mYear = static_cast<uint8_t>(time.tm_year);
    mWday = static_cast<uint8_t>(time.tm_wday);
    mYday = static_cast<uint16_t>(time.tm_yday);
    mIsdst = static_cast<uint8_t>(time.tm_isdst);
}

void DateStamp::ToTm(std::tm& time) const noexcept {
    // Clears members a stamp does not hold, such as a platform's time-zone fields; ToTime and
    // ToText pass an uninitialised record.
    std::memset(&time, 0, sizeof(time));
    time.tm_sec = mSec;
    time.tm_min = mMin;
    time.tm_hour = mHour;
    time.tm_mday = mMday;
    time.tm_mon = mMon;
    time.tm_year = mYear;
    time.tm_wday = mWday;
    time.tm_yday = mYday;
    time.tm_isdst = mIsdst;
}

int64_t DateStamp::ToTime() const noexcept {
    std::tm time;
    ToTm(time);
    // mktime may normalise the record it is given, so it gets a local copy and the stamp stays
    // unchanged.
    return static_cast<int64_t>(std::mktime(&time));
}

int64_t DateStamp::ToTimeIfSet() const noexcept {
    return IsSet() ? ToTime() : 0;
}

double DateStamp::Difference(const DateStamp& other) const noexcept {
    return std::difftime(static_cast<std::time_t>(ToTime()), static_cast<std::time_t>(other.ToTime()));
}

String DateStamp::ToText(const char* format) const {
    if (!IsSet()) {
        return String();
    }
    std::tm time;
    ToTm(time);
    char text[64];
    uint64_t length = 0;
    if (format != nullptr) {
        // strftime gives 0 when the result (with its terminator) does not fit.
        length = std::strftime(text, sizeof(text), format, &time);
    } else if (::asctime_r(&time, text) != nullptr) {
        length = std::strlen(text);
    }
    uint64_t first = 0;
    while (first < length && IsTrimmed(text[first])) {
        ++first;
    }
    // Removes asctime_r's closing line feed too. For a space, "a" and a line feed, first is 1 and
    // length drops from 3 to 2, leaving one character.
    while (length > first && IsTrimmed(text[length - 1])) {
        --length;
    }
    return String(text + first, length - first);
}
