// List beside std::list doing the same work in the same run: appending ints one at a time from
// empty, inserting texts at the front, and summing every element (typed iteration and the
// container interface's node iterator, as reflection walks a list).
#include "Containers/Templates/List.h"

#include "Core/String.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <list>

namespace {

// Each push or insert pass creates an empty list, adds count elements and destroys the list, so
// building and teardown are both measured. The iterate functions build their list once, untimed,
// and walk it unchanged on every pass. The build functions finish by exposing the address of an
// end element, which requires a list that is not empty; the smallest registered argument is 16.
// Nothing is shared between functions, and the registrations pair them by group name and argument.
void ListPushIntReference(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        std::list<int32_t> values;
        for (int32_t i = 0; i < count; ++i) {
            values.push_back(i);
        }
        benchmark::DoNotOptimize(&values.back());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void PushIntList(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        List<int32_t> values;
        for (int32_t i = 0; i < count; ++i) {
            values.PushBack(i);
        }
        // A list has no single buffer to expose, so the address of the last element stands for the
        // contents and keeps the pushes from being optimised away.
        benchmark::DoNotOptimize(&values.Back());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Through the container interface, as scripts and reflection add elements.
void PushIntListAddElement(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        List<int32_t> values;
        for (int32_t i = 0; i < count; ++i) {
            // The list starts empty and grows by one per turn, so i equals its current size and
            // each call appends: i = 0 goes into the empty list, i = 1 after one element.
            values.AddElement(i, nullptr, &i, nullptr);
        }
        benchmark::DoNotOptimize(&values.Back());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void InsertFrontStringReference(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    const String text("a text long enough to live on the string heap");
    for (auto _ : state) {
        std::list<String> values;
        for (int32_t i = 0; i < count; ++i) {
            // Unlike a front insertion into an array, this moves no stored element, so the work
            // per item does not grow with the list and a size of 1024 stays affordable.
            values.push_front(text);
        }
        benchmark::DoNotOptimize(&values.front());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void InsertFrontStringList(benchmark::State& state) {
    const int32_t count = static_cast<int32_t>(state.range(0));
    const String text("a text long enough to live on the string heap");
    for (auto _ : state) {
        List<String> values;
        for (int32_t i = 0; i < count; ++i) {
            values.PushFront(text);
        }
        benchmark::DoNotOptimize(&values.Front());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void ListIterateReference(benchmark::State& state) {
    std::list<int32_t> values;
    // Filling happens before the timing loop, so only the walk is measured.
    for (int32_t i = 0; i < state.range(0); ++i) {
        values.push_back(i);
    }
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t value : values) {
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void IterateList(benchmark::State& state) {
    List<int32_t> values;
    for (int32_t i = 0; i < state.range(0); ++i) {
        values.PushBack(i);
    }
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t value : values) {
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void IterateListInterface(benchmark::State& state) {
    List<int32_t> values;
    for (int32_t i = 0; i < state.range(0); ++i) {
        values.PushBack(i);
    }
    // Calls below go through the interface type, and each element comes back as an untyped pointer
    // that the loop must cast to the stored type, int32_t.
    ContainerInterface& container = values;
    for (auto _ : state) {
        int64_t sum = 0;
        ContainerInterface::Iterator iterator;
        container.CreateIterator(iterator);
        // The end test comes before the first read, so an empty list would simply sum to 0. The
        // result of IteratorNext is not needed, because this test alone ends the walk.
        while (!container.IteratorIsAtEnd(iterator)) {
            sum += *static_cast<int32_t*>(container.GetIteratorElement(iterator));
            container.IteratorNext(iterator);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(ListPushIntReference)->Name("ListPushInt/Reference")->Arg(16)->Arg(4096);
BENCHMARK(PushIntList)->Name("ListPushInt/List")->Arg(16)->Arg(4096);
// Both List subjects of this group run with the reference's arguments, 16 and 4096, because a
// ratio needs a reference time for the same argument.
BENCHMARK(PushIntListAddElement)->Name("ListPushInt/AddElement")->Arg(16)->Arg(4096);
BENCHMARK(InsertFrontStringReference)->Name("ListInsertFrontString/Reference")->Arg(16)->Arg(1024);
BENCHMARK(InsertFrontStringList)->Name("ListInsertFrontString/List")->Arg(16)->Arg(1024);
BENCHMARK(ListIterateReference)->Name("ListIterate/Reference")->Arg(4096);
BENCHMARK(IterateList)->Name("ListIterate/List")->Arg(4096);
BENCHMARK(IterateListInterface)->Name("ListIterate/Interface")->Arg(4096);
