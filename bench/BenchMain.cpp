// The benchmark program's entry: runs the benchmarks with the console reporter, then prints
// each subject's time as a ratio of its group's "Reference" time in the same run, each the
// median of its repetitions (--benchmark_repetitions=5 gives medians of five). Benchmarks
// run in rounds (a last part "round:N", references and subjects alternating) also get the
// ratio of their best times over the rounds.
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
#include <malloc.h>
#include <map>
#include <mutex>
#include <string>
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
        for (const auto& [name, time] : mTimes) {
            const size_t first = name.find('/');
            if (first == std::string::npos) {
                continue;
            }
            const size_t second = name.find('/', first + 1);
            const std::string subject =
                name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
            if (subject == "Reference") {
                continue;
            }
            const std::string rest = second == std::string::npos ? std::string() : name.substr(second);
            auto reference = mTimes.find(name.substr(0, first) + "/Reference" + rest);
            // A subject timed by hand ("/manual_time") beside a reference timed by the library.
            const std::string manual = "/manual_time";
            if (reference == mTimes.end() && rest.size() > manual.size() &&
                rest.compare(rest.size() - manual.size(), manual.size(), manual) == 0) {
                reference = mTimes.find(name.substr(0, first) + "/Reference" +
                                        rest.substr(0, rest.size() - manual.size()));
            }
            if (reference == mTimes.end() || reference->second <= 0) {
                continue;
            }
            std::printf("  %-60s %6.2fx\n", name.c_str(), time / reference->second);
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
    return 0;
}
