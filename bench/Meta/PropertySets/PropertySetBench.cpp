// Property-set key look-up beside a flat hash map in the same run:
//
//   PropertySetLookup/<subject>/<keys>   reading the value pointer of a key, keys visited in a
//                                        shuffled order, with <keys> keys in every set:
//     Reference   std::unordered_map<uint64_t, void*>::find over the same keys' hashes
//     OwnKey      PropertySet::GetKeyValuePtr with parents, the key held by the set itself
//     Depth4      the same, the key held only by the fourth ancestor of a chain
//                 S -> P1 -> P2 -> P3 -> P4, so each look-up misses in S, P1, P2 and P3 first
//
// Every set of the chain holds <keys> distinct keys, so each miss is a full tree search.
#include "BenchSupport.h"

#include "Core/Symbol.h"
#include "Core/Thread/Thread.h"
#include "Meta/Handles/Handle.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kChainDepth = 4;

Symbol KeyName(int level, int64_t index) {
    char text[48];
    std::snprintf(text, sizeof(text), "level%d_key%lld", level, static_cast<long long>(index));
    return Symbol(text);
}

// The chain of sets, each with count int32 keys of its own, and the cache their handles need.
// The sets are torn down child first, then the cache.
class PropertySetBenchWorld {
public:
    explicit PropertySetBenchWorld(int64_t count) {
        Thread::InitializeRegistry();
        HandleObjectCache::CreateTable();
        mpCache = std::make_unique<HandleObjectCache>();
        for (int level = 0; level <= kChainDepth; ++level) {
            mSets[level] = std::make_unique<PropertySet>();
            for (int64_t i = 0; i < count; ++i) {
                mSets[level]->SetKeyValue(KeyName(level, i), static_cast<int32_t>(i));
            }
        }
        for (int level = 1; level <= kChainDepth; ++level) {
            Handle<PropertySet> parent;
            mSets[level]->GetHandle(parent);
            mSets[level - 1]->AddParent(parent, false, true, false, false);
        }
    }
    ~PropertySetBenchWorld() {
        for (auto& set : mSets) {
            set.reset();
        }
        mpCache.reset();
        HandleObjectCache::DestroyTable();
    }
    PropertySetBenchWorld(const PropertySetBenchWorld&) = delete;
    PropertySetBenchWorld& operator=(const PropertySetBenchWorld&) = delete;

    PropertySet& Child() { return *mSets[0]; }

private:
    std::unique_ptr<HandleObjectCache> mpCache;
    std::array<std::unique_ptr<PropertySet>, kChainDepth + 1> mSets;
};

// The names of level's keys in a fixed shuffled order.
std::vector<Symbol> ShuffledKeys(int level, int64_t count) {
    std::vector<Symbol> keys;
    for (int64_t i = 0; i < count; ++i) {
        keys.push_back(KeyName(level, i));
    }
    std::mt19937_64 random(20261212u);
    std::shuffle(keys.begin(), keys.end(), random);
    return keys;
}

void BM_PropertySetLookupReference(benchmark::State& state) {
    const std::vector<Symbol> keys = ShuffledKeys(kChainDepth, state.range(0));
    std::vector<int32_t> values(keys.size());
    std::unordered_map<uint64_t, void*> map;
    map.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        map.emplace(keys[i].GetCRC(), &values[i]);
    }
    size_t next = 0;
    for (auto _ : state) {
        const auto found = map.find(keys[next].GetCRC());
        benchmark::DoNotOptimize(found->second);
        if (++next == keys.size()) {
            next = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void RunSetLookup(benchmark::State& state, int level) {
    PropertySetBenchWorld world(state.range(0));
    const std::vector<Symbol> keys = ShuffledKeys(level, state.range(0));
    for (const Symbol& key : keys) {
        if (world.Child().GetKeyValuePtr(key, true) == nullptr) {
            state.SkipWithError("a key was not found through the chain");
            return;
        }
    }
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.Child().GetKeyValuePtr(keys[next], true));
        if (++next == keys.size()) {
            next = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LookupOwnKey(benchmark::State& state) {
    RunSetLookup(state, 0);
}

void BM_LookupDepth4(benchmark::State& state) {
    RunSetLookup(state, kChainDepth);
}

} // namespace

BENCHMARK(BM_PropertySetLookupReference)->Name("PropertySetLookup/Reference")->Arg(16)->Arg(256);
BENCHMARK(BM_LookupOwnKey)->Name("PropertySetLookup/OwnKey")->Arg(16)->Arg(256);
BENCHMARK(BM_LookupDepth4)->Name("PropertySetLookup/Depth4")->Arg(16)->Arg(256);
