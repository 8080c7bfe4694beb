// The benchmark program's entry: runs the benchmarks with the console reporter, then prints
// each subject's time as a ratio of its group's reference time in the same run, each the
// median of its repetitions (--benchmark_repetitions=5 gives medians of five). A subject's
// reference is the group's "<P>Reference" of the longest start P of the subject's name that has
// one ("MeshFrame" against "MeshReference", "Frame" against "Reference"). For subjects of one
// numeric argument, the growth from the smallest argument to each larger one is printed against
// the reference's growth. Benchmarks run in rounds (a last part "round:N", references and
// subjects alternating) also get the ratio of their best times over the rounds.
//
// The C library's allocator moves its limits as a process frees large blocks (the size from
// which blocks are mapped one by one, and the free space kept at the top of the heap): a
// benchmark that frees a large block would change how every later one gets its memory. The
// limits are pinned before the first benchmark, so that each runs the same whatever ran
// before it.
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <malloc.h>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace bench {

void EnsureSecondThread() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Sleeps until the process ends; nothing waits for it at exit.
        std::thread([] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::hours(1));
            }
        }).detach();
    });
}

namespace {

struct Kept {
    void* mpObject;
    void (*mDestroy)(void*);
};

// Never destroyed itself: DestroyKept empties it while main still runs.
std::vector<Kept>& KeptObjects() {
    static auto* const kept = new std::vector<Kept>();
    return *kept;
}

} // namespace

void KeepUntilEnd(void* object, void (*destroy)(void*)) {
    KeptObjects().push_back({object, destroy});
}

void DestroyKept() {
    std::vector<Kept>& kept = KeptObjects();
    // What a destructor keeps anew is destroyed too, before what was kept earlier.
    while (!kept.empty()) {
        const Kept last = kept.back();
        kept.pop_back();
        last.mDestroy(last.mpObject);
    }
}

} // namespace bench

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            mRepetitions[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (auto& [name, times] : mRepetitions) {
            std::sort(times.begin(), times.end());
            const size_t middle = times.size() / 2;
            mTimes[name] = times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
        }
        std::printf("\nRatios to the reference in this run (lower is faster):\n");
        // Per subject of one argument, its times and its reference's by argument, for the growth.
        std::map<std::string, std::map<long long, std::pair<double, double>>> series;
        for (const auto& [name, time] : mTimes) {
            const size_t first = name.find('/');
            if (first == std::string::npos) {
                continue;
            }
            const size_t second = name.find('/', first + 1);
            const std::string subject =
                name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
            if (EndsWith(subject, "Reference")) {
                continue;
            }
            const std::string group = name.substr(0, first);
            const std::string rest = second == std::string::npos ? std::string() : name.substr(second);
            // A subject timed by hand ("/manual_time") beside a reference timed by the library.
            const std::string manual = "/manual_time";
            const std::string unmanual = EndsWith(rest, manual) && rest.size() > manual.size()
                                             ? rest.substr(0, rest.size() - manual.size())
                                             : std::string();
            const std::string referenceName = FindReference(group, subject, rest, unmanual);
            if (referenceName.empty()) {
                continue;
            }
            const double referenceTime = mTimes[referenceName];
            std::printf("  %-60s %6.2fx  (against %s)\n", name.c_str(), time / referenceTime,
                        referenceName.c_str());
            long long argument = 0;
            if (ParseArgument(rest, argument)) {
                series[group + "/" + subject + " against " +
                       referenceName.substr(0, referenceName.rfind('/'))][argument] = {time, referenceTime};
            }
        }
        // Per item, how a subject's time grows from its smallest argument to each larger one
        // against its reference's growth: (subject at N / subject at the smallest) / (reference
        // at N / reference at the smallest); 1 grows as the reference does.
        bool growthTitle = false;
        for (const auto& [subject, byArgument] : series) {
            if (byArgument.size() < 2) {
                continue;
            }
            if (!growthTitle) {
                std::printf(
                    "\nGrowth against the reference's from the smallest argument (1 grows as it does):\n");
                growthTitle = true;
            }
            const auto& [smallest, base] = *byArgument.begin();
            for (auto it = std::next(byArgument.begin()); it != byArgument.end(); ++it) {
                const double subjectGrowth = it->second.first / base.first;
                const double referenceGrowth = it->second.second / base.second;
                std::printf("  %s, %lld over %lld: %6.2f (subject %.2fx, reference %.2fx)\n", subject.c_str(),
                            it->first, smallest, subjectGrowth / referenceGrowth, subjectGrowth,
                            referenceGrowth);
            }
        }
        // Best of the rounds: the least time of each name without its round.
        std::map<std::string, double> best;
        for (const auto& [name, time] : mTimes) {
            const size_t round = name.rfind("/round:");
            if (round != std::string::npos) {
                auto [it, added] = best.emplace(name.substr(0, round), time);
                if (!added && time < it->second) {
                    it->second = time;
                }
            }
        }
        for (const auto& [name, time] : best) {
            const size_t first = name.find('/');
            const size_t second = name.find('/', first == std::string::npos ? 0 : first + 1);
            if (first == std::string::npos || name.compare(first, second - first, "/Reference") == 0) {
                continue;
            }
            const std::string rest = second == std::string::npos ? std::string() : name.substr(second);
            const auto reference = best.find(name.substr(0, first) + "/Reference" + rest);
            if (reference != best.end() && reference->second > 0) {
                std::printf("  %-60s %6.2fx (best of the rounds)\n", name.c_str(), time / reference->second);
            }
        }
    }

private:
    static bool EndsWith(const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
    // The reference of group's subject for the arguments rest (or unmanual, rest without a
    // "/manual_time" it ends with): the group's "<P>Reference" of the longest start P of the
    // subject that has one (so "MeshFrame" is read against "MeshReference" where the group has
    // one, and against "Reference" otherwise); "" when none has a positive time.
    std::string FindReference(const std::string& group, const std::string& subject, const std::string& rest,
                              const std::string& unmanual) const {
        for (size_t length = subject.size() + 1; length-- > 0;) {
            for (const std::string* arguments : {&rest, &unmanual}) {
                if (arguments == &unmanual && unmanual.empty()) {
                    continue;
                }
                const std::string name = group + "/" + subject.substr(0, length) + "Reference" + *arguments;
                const auto found = mTimes.find(name);
                if (found != mTimes.end() && found->second > 0) {
                    return name;
                }
            }
        }
        return std::string();
    }
    // The one numeric argument of rest ("/N"), if that is all rest holds.
    static bool ParseArgument(const std::string& rest, long long& argument) {
        if (rest.size() < 2 || rest[0] != '/' ||
            rest.find_first_not_of("0123456789", 1) != std::string::npos || rest.size() > 19) {
            return false;
        }
        argument = std::stoll(rest.substr(1));
        return true;
    }

    std::map<std::string, std::vector<double>> mRepetitions;
    std::map<std::string, double> mTimes; // the median of each name's repetitions
};

} // namespace

int main(int argc, char** argv) {
    // Set at the highest the allocator would move them to (blocks up to 32 MB come from the
    // heap and freed memory stays for reuse); fixed limits also stop it from moving them.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The benchmarks' shared worlds go while main runs, before the engine's static objects.
    bench::DestroyKept();
    return 0;
}
