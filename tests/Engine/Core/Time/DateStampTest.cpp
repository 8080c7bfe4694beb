// Date stamps: conversion from file times and seconds in local time (under fixed TZ values),
// the 8-bit year, tm round trips, mktime-based times and differences, equality and text forms.
#include "Core/Time/DateStamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// 2026-03-15 12:34:56 UTC, a Sunday, day 73 of its year.
constexpr int64_t kSample = 1773578096;

// Runs each test with TZ set to a fixed zone and puts the process's zone back afterwards.
class DateStampTest : public testing::Test {
protected:
    void SetUp() override {
        const char* previous = std::getenv("TZ");
        mHadTz = previous != nullptr;
        if (mHadTz) {
            mPreviousTz = previous;
        }
        UseZone("UTC0");
    }
    void TearDown() override {
        if (mHadTz) {
            setenv("TZ", mPreviousTz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    static void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    bool mHadTz = false;
    std::string mPreviousTz;
};

void ExpectFields(const DateStamp& stamp, int year, int mon, int mday, int hour, int min, int sec, int wday,
                  int yday) {
    EXPECT_EQ(stamp.mYear, year);
    EXPECT_EQ(stamp.mMon, mon);
    EXPECT_EQ(stamp.mMday, mday);
    EXPECT_EQ(stamp.mHour, hour);
    EXPECT_EQ(stamp.mMin, min);
    EXPECT_EQ(stamp.mSec, sec);
    EXPECT_EQ(stamp.mWday, wday);
    EXPECT_EQ(stamp.mYday, yday);
    EXPECT_EQ(stamp.mIsdst, 0);
}

TEST_F(DateStampTest, DefaultStampIsUnsetZeros) {
    const DateStamp stamp;
    EXPECT_FALSE(stamp.IsSet());
    EXPECT_EQ(stamp, DateStamp());
    ExpectFields(stamp, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(stamp.ToTimeIfSet(), 0);
}

TEST_F(DateStampTest, FileTimeOfTheUnixEpochGivesItsLocalFields) {
    DateStamp stamp;
    stamp.FromFileTime(116444736000000000ull);
    ExpectFields(stamp, 70, 0, 1, 0, 0, 0, 4, 0);
    // Parts of a second are dropped.
    stamp.FromFileTime(116444736000000000ull + 9999999);
    EXPECT_EQ(stamp.mSec, 0);
    stamp.FromFileTime(116444736000000000ull + 10000000);
    EXPECT_EQ(stamp.mSec, 1);

    // In a zone three hours east of UTC the same instant is 03:00 local time.
    UseZone("<+03>-3");
    stamp.FromFileTime(116444736000000000ull);
    ExpectFields(stamp, 70, 0, 1, 3, 0, 0, 4, 0);
    // And west of UTC it is still the last day of 1969.
    UseZone("<-05>5");
    stamp.FromFileTime(116444736000000000ull);
    ExpectFields(stamp, 69, 11, 31, 19, 0, 0, 3, 364);
}

TEST_F(DateStampTest, FromTimeConvertsPositiveSecondsOnly) {
    DateStamp stamp;
    stamp.FromTime(kSample);
    ExpectFields(stamp, 126, 2, 15, 12, 34, 56, 0, 73);
    EXPECT_EQ(stamp.ToTime(), kSample);
    EXPECT_EQ(stamp.ToTimeIfSet(), kSample);

    const DateStamp before = stamp;
    stamp.FromTime(0);
    EXPECT_EQ(stamp, before);
    stamp.FromTime(-86400);
    EXPECT_EQ(stamp, before);

    // FromFileTime is FromTime on the same instant.
    DateStamp viaFileTime;
    viaFileTime.FromFileTime(static_cast<uint64_t>(kSample + DateStamp::kFileTimeEpochOffset) * 10000000);
    EXPECT_EQ(viaFileTime, stamp);
}

TEST_F(DateStampTest, YearIsKeptInEightBitsAndWrapsAfter2155) {
    std::tm time{};
    time.tm_mday = 1;
    time.tm_year = 255; // 2155
    DateStamp stamp;
    stamp.FromTm(time);
    EXPECT_EQ(stamp.mYear, 255);
    EXPECT_TRUE(stamp.IsSet());
    time.tm_year = 256; // 2156 wraps to 1900: the stamp reads as unset
    stamp.FromTm(time);
    EXPECT_EQ(stamp.mYear, 0);
    EXPECT_FALSE(stamp.IsSet());
    time.tm_year = 257;
    stamp.FromTm(time);
    EXPECT_EQ(stamp.mYear, 1);

    // A file time after 2155 converts, its year wrapped.
    stamp.FromTime(int64_t{6000000000}); // 2160-02-18
    EXPECT_EQ(stamp.mYear, 260 - 256);
}

TEST_F(DateStampTest, TmRoundTripCopiesEveryField) {
    std::tm time{};
    time.tm_sec = 60;
    time.tm_min = 59;
    time.tm_hour = 23;
    time.tm_mday = 31;
    time.tm_mon = 11;
    time.tm_year = 126;
    time.tm_wday = 6;
    time.tm_yday = 365;
    time.tm_isdst = 1;
    DateStamp stamp;
    stamp.FromTm(time);
    std::tm back;
    stamp.ToTm(back);
    EXPECT_EQ(back.tm_sec, 60);
    EXPECT_EQ(back.tm_min, 59);
    EXPECT_EQ(back.tm_hour, 23);
    EXPECT_EQ(back.tm_mday, 31);
    EXPECT_EQ(back.tm_mon, 11);
    EXPECT_EQ(back.tm_year, 126);
    EXPECT_EQ(back.tm_wday, 6);
    EXPECT_EQ(back.tm_yday, 365);
    EXPECT_EQ(back.tm_isdst, 1);
}

TEST_F(DateStampTest, DifferenceIsThisMinusOtherInSeconds) {
    DateStamp earlier;
    earlier.FromTime(kSample);
    DateStamp later;
    later.FromTime(kSample + 90061); // a day, an hour, a minute and a second later
    EXPECT_DOUBLE_EQ(later.Difference(earlier), 90061.0);
    EXPECT_DOUBLE_EQ(earlier.Difference(later), -90061.0);
    EXPECT_DOUBLE_EQ(earlier.Difference(earlier), 0.0);
}

TEST_F(DateStampTest, EqualityComparesAllNineFields) {
    DateStamp base;
    base.FromTime(kSample);
    for (int field = 0; field < 9; ++field) {
        DateStamp changed = base;
        switch (field) {
        case 0:
            ++changed.mSec;
            break;
        case 1:
            ++changed.mMin;
            break;
        case 2:
            ++changed.mHour;
            break;
        case 3:
            ++changed.mMday;
            break;
        case 4:
            ++changed.mMon;
            break;
        case 5:
            ++changed.mYear;
            break;
        case 6:
            ++changed.mWday;
            break;
        case 7:
            ++changed.mYday;
            break;
        case 8:
            ++changed.mIsdst;
            break;
        }
        EXPECT_FALSE(changed == base) << field;
    }
    EXPECT_TRUE(DateStamp(base) == base);
}

TEST_F(DateStampTest, SetNowIsTheCurrentTime) {
    const std::time_t before = std::time(nullptr);
    DateStamp stamp;
    stamp.SetNow();
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(stamp.IsSet());
    EXPECT_GE(stamp.ToTime(), before);
    EXPECT_LE(stamp.ToTime(), after);
}

TEST_F(DateStampTest, ToTextFormatsTrimsAndIsEmptyWhenUnset) {
    const DateStamp unset;
    EXPECT_TRUE(unset.ToText(nullptr).empty());
    EXPECT_TRUE(unset.ToText("%Y-%m-%d").empty());
    EXPECT_TRUE(unset.ToText("text").empty());

    DateStamp stamp;
    stamp.FromTime(kSample);
    // asctime's form without its newline.
    EXPECT_EQ(stamp.ToText(nullptr), "Sun Mar 15 12:34:56 2026");
    EXPECT_EQ(stamp.ToText("%Y-%m-%d %H:%M:%S"), "2026-03-15 12:34:56");
    EXPECT_EQ(stamp.ToText(" \t%d/%m\r\n "), "15/03");
    EXPECT_EQ(stamp.ToText(""), "");
    // A result of 63 bytes fits; 64 does not, and gives the empty text.
    EXPECT_EQ(stamp.ToText((std::string(59, 'x') + "%Y").c_str()), (std::string(59, 'x') + "2026").c_str());
    EXPECT_TRUE(stamp.ToText((std::string(60, 'x') + "%Y").c_str()).empty());
}

TEST_F(DateStampTest, ToTextOfOutOfRangeFieldsIsSafe) {
    DateStamp stamp;
    stamp.mYear = 255;
    stamp.mMon = 200;
    stamp.mWday = 200;
    stamp.mMday = 255;
    stamp.mHour = 255;
    // Whatever the C library makes of such fields, the result is bounded text.
    EXPECT_LE(stamp.ToText(nullptr).length(), 63u);
    EXPECT_LE(stamp.ToText("%c %A %B").length(), 63u);
}

} // namespace
