// Map<Symbol,int> and Map<String,int> beside std::map with the same ordering in the same run:
// building a map by unique insertion, finding every key, and walking the elements in order.
// Keys are made before timing; the String keys are longer than the inline capacity, so their
// copies take heap text in both containers alike.
#include "Containers/Templates/Map.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

namespace {

// Runs the same three templates over either map type, so a reference and its counterpart differ
// only in the container. MakeKeys, specialised per key type, produces a repeatable key sequence
// from a fixed seed; Insert hides the difference between the two insertion interfaces. InsertBench
// builds and destroys a map in each timed pass, while FindBench and IterateBench fill one map
// first and time only the reads.
template <typename K>
std::vector<K> MakeKeys(int64_t count);

template <>
std::vector<Symbol> MakeKeys<Symbol>(int64_t count) {
    std::vector<Symbol> keys;
    // The constant seed gives both containers identical keys in identical order, so tree shape and
    // comparisons do not vary by chance between them.
    std::mt19937_64 random(17);
    for (int64_t i = 0; i < count; ++i) {
        keys.push_back(Symbol(random()));
    }
    return keys;
}

template <>
std::vector<String> MakeKeys<String>(int64_t count) {
    std::vector<String> keys;
    std::mt19937 random(17);
    for (int64_t i = 0; i < count; ++i) {
        keys.push_back(
            String::Format("Scene_%08x/agent_%d.prop", static_cast<unsigned>(random()), static_cast<int>(i)));
    }
    return keys;
}

template <typename MapType>
void Insert(MapType& map, const typename MapType::key_type& key, int value) {
    // Chosen at compile time: a map whose insert accepts a key and a value separately takes this
    // branch. std::map has no such overload and gets a braced pair instead.
    if constexpr (requires { map.insert(key, value); }) {
        map.insert(key, value);
    } else {
        map.insert({key, value});
    }
}

template <typename MapType>
void InsertBench(benchmark::State& state) {
    using K = typename MapType::key_type;
    const std::vector<K> keys = MakeKeys<K>(state.range(0));
    for (auto _ : state) {
        MapType map;
        int value = 0;
        for (const K& key : keys) {
            // Values number the keys in insertion order, from 0 to count - 1.
            Insert(map, key, value++);
        }
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename MapType>
void FindBench(benchmark::State& state) {
    using K = typename MapType::key_type;
    const std::vector<K> keys = MakeKeys<K>(state.range(0));
    MapType map;
    int value = 0;
    for (const K& key : keys) {
        Insert(map, key, value++);
    }
    for (auto _ : state) {
        // The compiler must assume the map was read or changed here, so it cannot reuse the
        // lookups of an earlier pass.
        benchmark::DoNotOptimize(map);
        int64_t sum = 0;
        for (const K& key : keys) {
            // The result is dereferenced without an end check, which holds because the map was
            // filled from this same key vector. With 64 distinct keys the sum is 0 + ... + 63 =
            // 2016.
            sum += map.find(key)->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename MapType>
void IterateBench(benchmark::State& state) {
    using K = typename MapType::key_type;
    const std::vector<K> keys = MakeKeys<K>(state.range(0));
    MapType map;
    int value = 0;
    for (const K& key : keys) {
        Insert(map, key, value++);
    }
    for (auto _ : state) {
        // The map's address escapes, so the walk cannot be hoisted out of the timing loop.
        benchmark::DoNotOptimize(map);
        int64_t sum = 0;
        // Elements arrive in key order, not insertion order, so the values come out shuffled; the
        // sum does not depend on that.
        for (const auto& element : map) {
            sum += element.second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

using SymbolReference = std::map<Symbol, int>;
using SymbolMap = Map<Symbol, int>;
using StringReference = std::map<String, int, String::Less>;
using StringMap = Map<String, int>;

} // namespace

BENCHMARK(InsertBench<SymbolReference>)->Name("MapInsertSymbol/Reference")->Arg(64)->Arg(4096);
BENCHMARK(InsertBench<SymbolMap>)->Name("MapInsertSymbol/Map")->Arg(64)->Arg(4096);
BENCHMARK(FindBench<SymbolReference>)->Name("MapFindSymbol/Reference")->Arg(64)->Arg(4096);
BENCHMARK(FindBench<SymbolMap>)->Name("MapFindSymbol/Map")->Arg(64)->Arg(4096);
BENCHMARK(IterateBench<SymbolReference>)->Name("MapIterateSymbol/Reference")->Arg(4096);
BENCHMARK(IterateBench<SymbolMap>)->Name("MapIterateSymbol/Map")->Arg(4096);
BENCHMARK(InsertBench<StringReference>)->Name("MapInsertString/Reference")->Arg(64)->Arg(4096);
BENCHMARK(InsertBench<StringMap>)->Name("MapInsertString/Map")->Arg(64)->Arg(4096);
BENCHMARK(FindBench<StringReference>)->Name("MapFindString/Reference")->Arg(64)->Arg(4096);
BENCHMARK(FindBench<StringMap>)->Name("MapFindString/Map")->Arg(64)->Arg(4096);
BENCHMARK(IterateBench<StringReference>)->Name("MapIterateString/Reference")->Arg(4096);
BENCHMARK(IterateBench<StringMap>)->Name("MapIterateString/Map")->Arg(4096);
