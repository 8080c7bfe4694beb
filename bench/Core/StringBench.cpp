// String beside std::string doing the same work in the same run: building a text from many
// small appends, and copying short (inline) and long (heap) texts.
#include "Core/String.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Times two workloads, each as a pair of functions whose loops differ only in the string type, so
// a pair's figures read as a ratio. The append pair grows a new text every iteration, while the
// copy pair builds its source once, before timing starts.
constexpr char kWord[] = "word ";
// Leaves out the terminator: sizeof gives 6, so 5 bytes are appended.
constexpr uint64_t kWordLength = sizeof(kWord) - 1;

void StringAppendReference(benchmark::State& state) {
    const int64_t appends = state.range(0);
    for (auto _ : state) {
        // Starts empty with no reserve, so regrowth and release are timed too: 1024 rounds of 6
        // bytes reach 6144.
        std::string text;
        for (int64_t i = 0; i < appends; ++i) {
            text.append(kWord, kWordLength);
            text.push_back(',');
        }
        benchmark::DoNotOptimize(text.data());
    }
    // One item is a word plus its comma, so two append calls.
    state.SetItemsProcessed(state.iterations() * appends);
}

void StringAppendString(benchmark::State& state) {
    const int64_t appends = state.range(0);
    for (auto _ : state) {
        String text;
        for (int64_t i = 0; i < appends; ++i) {
            text.Append(kWord, kWordLength);
            text.Append(',');
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * appends);
}

void StringCopyReference(benchmark::State& state) {
    const std::string source(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        std::string copy(source);
        benchmark::DoNotOptimize(copy.data());
    }
}

void StringCopyString(benchmark::State& state) {
    const std::string text(static_cast<size_t>(state.range(0)), 'x');
    const String source(text.data(), text.size());
    for (auto _ : state) {
        // Construction and destruction are both inside the timing.
        String copy(source);
        benchmark::DoNotOptimize(copy.data());
    }
}

} // namespace

BENCHMARK(StringAppendReference)->Name("StringAppend/Reference")->Arg(8)->Arg(1024);
BENCHMARK(StringAppendString)->Name("StringAppend/String")->Arg(8)->Arg(1024);
BENCHMARK(StringCopyReference)->Name("StringCopy/Reference")->Arg(12)->Arg(100)->Arg(4000);
BENCHMARK(StringCopyString)->Name("StringCopy/String")->Arg(12)->Arg(100)->Arg(4000);
