#include "Core/Time/Clock.h"

#include "PlatformClock.h"

#include <atomic>
#include <chrono>

namespace {

// The frequency record. Relaxed atomics: a clock's frequency is constant, so a refill on
// resume stores the values already there; only a test that swaps the clock changes them,
// while nothing else reads them.
constinit std::atomic<int64_t> gTicksPerSecond{0};
constinit std::atomic<double> gSecondsPerTick{0.0};

// Fills the record before main, so that every engine thread finds it filled. Readers in
// other static initialisers that run earlier see 0.
[[maybe_unused]] const bool gFrequencyFilled = (PerfCounterInitFrequency(), true);

} // namespace

int64_t PerfCounterGetFrequency() {
    return gTicksPerSecond.load(std::memory_order_relaxed);
}

double PerfCounterGetSecondsPerTick() {
    return gSecondsPerTick.load(std::memory_order_relaxed);
}

void PerfCounterInitFrequency() {
    const int64_t ticksPerSecond = static_cast<int64_t>(PlatformQueryPerformanceFrequency());
    gTicksPerSecond.store(ticksPerSecond, std::memory_order_relaxed);
    gSecondsPerTick.store(1.0 / static_cast<double>(ticksPerSecond), std::memory_order_relaxed);
}

uint32_t Clock::GetMilliseconds() {
    return PlatformTimeGetTime();
}

int64_t Clock::GetCalendarSeconds() {
    return static_cast<int64_t>(std::time(nullptr));
}

std::optional<std::tm> Clock::GetCalendarTimeUTC() {
    // The civil date is computed here rather than by gmtime, whose result lives in a buffer
    // shared by all threads.
    using namespace std::chrono;
    const sys_seconds now{seconds{GetCalendarSeconds()}};
    const sys_days day = floor<days>(now);
    const year_month_day date{day};
    if (!date.ok()) {
        return std::nullopt;
    }
    const hh_mm_ss<seconds> timeOfDay{now - day};
    std::tm result{};
    result.tm_year = static_cast<int>(date.year()) - 1900;
    result.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    result.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    result.tm_hour = static_cast<int>(timeOfDay.hours().count());
    result.tm_min = static_cast<int>(timeOfDay.minutes().count());
    result.tm_sec = static_cast<int>(timeOfDay.seconds().count());
    result.tm_wday = static_cast<int>(weekday{day}.c_encoding());
    result.tm_yday = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
    result.tm_isdst = 0;
    return result;
}
