// DCArray beside std::vector doing the same work in the same run: appending ints and texts one
// at a time from empty (growth included), inserting at the front, and summing every element.
#include "Containers/Templates/DCArray.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Times whole container lifetimes in the push and insert groups: every timed pass starts with an
// empty container, fills it, exposes its buffer address and destroys it, so growth and teardown
// both count. The iterate group instead fills one container before the timing loop and sums it
// again on each pass. The functions share no state and meet only in the registrations at the end,
// where the group name and argument tie each subject to its reference.
void PushIntReference(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        std::vector<int32_t> values;
        for (int32_t i = 0; i < count; ++i) {
            values.push_back(i);
        }
        // Exposing the buffer address makes the stored values observable, so the compiler cannot
        // discard the pushes as unused work. It has to happen here, while the vector is still
        // alive.
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void PushIntDCArray(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        DCArray<int32_t> values;
        for (int32_t i = 0; i < count; ++i) {
            values.Push(i);
        }
        benchmark::DoNotOptimize(values.Data());
    }
    // Items are passes times count, so the reported rate is per element: 1,000 passes at 4096 give
    // 4,096,000 items.
    state.SetItemsProcessed(state.iterations() * count);
}

// Through the container interface, as scripts and reflection add elements.
void PushIntDCArrayAddElement(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        DCArray<int32_t> values;
        for (int32_t i = 0; i < count; ++i) {
            // The current size as index means one past the last element, which makes this an
            // append. The value goes in by address, so i has to stay alive for the call.
            values.AddElement(values.GetSize(), nullptr, &i, nullptr);
        }
        benchmark::DoNotOptimize(values.Data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void PushStringReference(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    // Built once outside the loop, so the timed work is copying the text into the container, not
    // constructing it from the literal.
    const String text("a text long enough to live on the string heap");
    for (auto _ : state) {
        std::vector<String> values;
        for (int32_t i = 0; i < count; ++i) {
            values.push_back(text);
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void PushStringDCArray(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    const String text("a text long enough to live on the string heap");
    for (auto _ : state) {
        DCArray<String> values;
        for (int32_t i = 0; i < count; ++i) {
            values.Push(text);
        }
        benchmark::DoNotOptimize(values.Data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void InsertFrontReference(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        std::vector<int32_t> values;
        for (int32_t i = 0; i < count; ++i) {
            // Each insertion shifts everything already stored, so a pass costs quadratic work: 256
            // insertions move 0 + 1 + ... + 255 = 32,640 elements. Three insertions leave 2, 1, 0.
            values.insert(values.begin(), i);
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void InsertFrontDCArray(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        DCArray<int32_t> values;
        for (int32_t i = 0; i < count; ++i) {
            // Index 0 is passed every time, whatever the size, to match the insertion at begin()
            // in the reference.
            values.AddElement(0, nullptr, &i, nullptr);
        }
        benchmark::DoNotOptimize(values.Data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void IterateReference(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    std::vector<int32_t> values;
    for (int32_t i = 0; i < count; ++i) {
        values.push_back(i);
    }
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t value : values) {
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void IterateDCArray(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    DCArray<int32_t> values;
    for (int32_t i = 0; i < count; ++i) {
        values.Push(i);
    }
    for (auto _ : state) {
        // The sum is 64-bit as in the reference, so both loops do the same widening addition. For
        // 4096 elements it ends at 4095 * 4096 / 2 = 8,386,560.
        int64_t sum = 0;
        for (int32_t value : values) {
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The generic walk of reflection code: index iterator and untyped element through the interface.
void IterateDCArrayInterface(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    DCArray<int32_t> values;
    for (int32_t i = 0; i < count; ++i) {
        values.Push(i);
    }
    // Going through the base reference leaves the loop below with only the interface's untyped
    // calls.
    ContainerInterface& container = values;
    for (auto _ : state) {
        int64_t sum = 0;
        ContainerInterface::Iterator iterator;
        container.CreateIterator(iterator);
        // The element is read before IteratorNext is first asked whether another follows, so this
        // loop needs at least one element. The registered argument of 4096 provides that.
        do {
            sum += *static_cast<const int32_t*>(container.GetIteratorElement(iterator));
        } while (container.IteratorNext(iterator));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(PushIntReference)->Name("DCArrayPushInt/Reference")->Arg(16)->Arg(4096);
BENCHMARK(PushIntDCArray)->Name("DCArrayPushInt/DCArray")->Arg(16)->Arg(4096);
BENCHMARK(PushIntDCArrayAddElement)->Name("DCArrayPushInt/AddElement")->Arg(16)->Arg(4096);
BENCHMARK(PushStringReference)->Name("DCArrayPushString/Reference")->Arg(16)->Arg(1024);
BENCHMARK(PushStringDCArray)->Name("DCArrayPushString/DCArray")->Arg(16)->Arg(1024);
// A single small size is enough for quadratic work, and per-item time here depends on the size, so
// only equal arguments compare.
BENCHMARK(InsertFrontReference)->Name("DCArrayInsertFront/Reference")->Arg(256);
BENCHMARK(InsertFrontDCArray)->Name("DCArrayInsertFront/DCArray")->Arg(256);
BENCHMARK(IterateReference)->Name("DCArrayIterate/Reference")->Arg(4096);
BENCHMARK(IterateDCArray)->Name("DCArrayIterate/DCArray")->Arg(4096);
// Shares its group and argument with the typed walk above, so both are divided by the same
// reference time.
BENCHMARK(IterateDCArrayInterface)->Name("DCArrayIterate/Interface")->Arg(4096);
