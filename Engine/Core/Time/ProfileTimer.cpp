/*
 * Measures spans on a millisecond clock and gathers finished ones in two maps, one keyed by label
 * and group, one by group alone. Stop is where the data passes over: it fixes the elapsed time
 * and, for an accumulating timer, hands it to Record, which feeds both maps. Report joins the maps
 * again by matching the ends of the entry keys.
 */
#include "Core/Time/ProfileTimer.h"

#include "PlatformClock.h"

#include <cstdio>
#include <cstring>
#include <ostream>

namespace {

double SecondsSince(uint32_t start) {
    // Unsigned 32-bit subtraction: correct across a wrap of the millisecond clock.
    return static_cast<double>(PlatformTimeGetTime() - start) * 0.001;
}

std::ostream& operator<<(std::ostream& out, const String& text) {
    return out.write(text.data(), static_cast<std::streamsize>(text.length()));
}

String EntryKey(const String& label, const String& group) {
    return label + ':' + group;
}

} // namespace

ProfileTimer::ProfileTimer(const String& label, const String& group, bool accumulate)
    : mAccumulate(accumulate), mLabel(label), mGroup(group), mStart(PlatformTimeGetTime()) {}

ProfileTimer::~ProfileTimer() {
    Stop();
}

void ProfileTimer::Start() {
    mRunning = true;
    mElapsed = 0.0;
    mStart = PlatformTimeGetTime();
}

void ProfileTimer::Stop() {
    // The destructor after an explicit Stop ends here, so one run is recorded at most once.
    if (!mRunning) {
        return;
    }
    mRunning = false;
    mElapsed = SecondsSince(mStart);
    if (mAccumulate) {
        ProfileRegistry::Get().Record(mLabel, mGroup, mElapsed);
    }
}

double ProfileTimer::GetElapsed() const {
    return mRunning ? SecondsSince(mStart) : mElapsed;
}

double ProfileTimer::GetElapsedSinceStart() const {
    return SecondsSince(mStart);
}

void ProfileTimer::Print(std::ostream& out) const {
    out << mLabel << " -  Elapsed: " << GetElapsed() << "\n";
}

ProfileRegistry& ProfileRegistry::Get() {
    // Never destroyed: timers may still stop during static destruction.
    union Holder {
        Holder() : mRegistry() {}
        // A union does not destroy its members by itself, so this empty body leaves the maps
        // intact at exit.
        ~Holder() {}
        ProfileRegistry mRegistry;
    };
    static Holder sHolder;
    return sHolder.mRegistry;
}

double ProfileRegistry::GetEntry(const String& label, const String& group) const {
    const auto entry = mEntries.find(EntryKey(label, group));
    return entry != mEntries.end() ? entry->second : -1.0;
}

double ProfileRegistry::GetTotal(const String& group) const {
    const auto total = mTotals.find(group);
    return total != mTotals.end() ? total->second : -1.0;
}

void ProfileRegistry::Record(const String& label, const String& group, double seconds) {
    if (!label.empty()) {
        String key = EntryKey(label, group);
        if (!mEntries.emplace(key, seconds).second) {
            std::fprintf(stderr, "Warning: Duplicate profile found! %s \n", key.c_str());
        }
    }
    if (!group.empty()) {
        // A new group starts at 0.0 through operator[]. A duplicate whose entry was refused above
        // is still added.
        mTotals[group] += seconds;
    }
}

void ProfileRegistry::Report(std::ostream& out) const {
    for (const auto& [group, total] : mTotals) {
        out << group << " : " << total << "\n";
        // An entry belongs to the group its key ends with, after the joining colon.
        const String suffix = ':' + group;
        for (const auto& [key, seconds] : mEntries) {
            const uint64_t length = key.length();
            // The strict comparison keeps the subtraction from wrapping and leaves at least one
            // character of label. For group "Render" the suffix ":Render" has 7 characters; the
            // key "Draw:Render" has 11, so its first 4, "Draw", are printed as the label.
            if (length > suffix.length() &&
                std::memcmp(key.data() + length - suffix.length(), suffix.data(), suffix.length()) == 0) {
                out << "\t" << String(key.data(), length - suffix.length()) << " : " << seconds << "\n";
            }
        }
    }
}
