// Reflection look-ups beside their references in the same run:
//   MetaLookup: FindByTypeCrc over a registry of N descriptions, against a std::unordered_map
//     from hash to description (the reference) holding the same N.
//   MetaCall: performing an operation through a description's table (look-up by id, then the
//     call), against a direct virtual call.
#include "Meta/Reflection/MetaClassBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// N run-time descriptions with distinct names, registered once per benchmark.
struct Population {
    std::vector<std::unique_ptr<MetaClassDescription>> mDescriptions;
    std::vector<String> mNames;
    // Parallel to mDescriptions and mNames: index i is the same class in all three. The benchmarks
    // look up by these values, so computing a hash is never part of the timed loop.
    std::vector<uint64_t> mHashes;

    explicit Population(int64_t count) {
        // Empties the registry first, so that descriptions registered earlier do not add to the
        // count being measured.
        MetaClassDescription::ShutdownRegistry();
        // With the space reserved, the strings never move as the vector grows, so each c_str()
        // given to Initialize stays valid while the population lives.
        mNames.reserve(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i) {
            mNames.push_back(String::Format("BenchClass%lld", static_cast<long long>(i)));
            auto description = std::make_unique<MetaClassDescription>();
            MetaClassDescription::Initialize(description.get(), mNames.back().c_str());
            MetaClassDescription::Register(description.get());
            // Read before the move below, which leaves description null.
            mHashes.push_back(description->mHash);
            mDescriptions.push_back(std::move(description));
        }
    }
    ~Population() {
        // The descriptions are owned here; only unlink them.
        MetaClassDescription::ShutdownRegistry();
    }
};

void MetaLookupReference(benchmark::State& state) {
    Population population(state.range(0));
    std::unordered_map<uint64_t, MetaClassDescription*> map;
    for (size_t i = 0; i < population.mHashes.size(); ++i) {
        map.emplace(population.mHashes[i], population.mDescriptions[i].get());
    }
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(population.mHashes[next])->second);
        // Steps by 7 and divides only on wrapping: with 64 hashes, next runs 0, 7, ... 63, then 70
        // % 64 = 6. As 7 shares no factor with the count, every hash is visited before one
        // repeats.
        next = next + 7 < population.mHashes.size() ? next + 7 : (next + 7) % population.mHashes.size();
    }
}

// Same population and same stride as the reference, so the two loops differ only in the look-up.
void MetaLookupFindByTypeCrc(benchmark::State& state) {
    Population population(state.range(0));
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MetaClassDescription::FindByTypeCrc(population.mHashes[next]));
        next = next + 7 < population.mHashes.size() ? next + 7 : (next + 7) % population.mHashes.size();
    }
}

struct Shape {
    virtual ~Shape() = default;
    virtual int32_t ToText(void* userData) = 0;
};
struct Square final : Shape {
    int32_t mSide = 3;
    int32_t ToText(void* userData) override {
        *static_cast<int32_t*>(userData) += mSide;
        return MetaOpResult_Succeed;
    }
    // Same work as ToText, so that only the way of reaching it differs. The object arrives untyped
    // and must be a Square; userData must point to an int32_t.
    static int32_t MetaToText(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
        *static_cast<int32_t*>(userData) += static_cast<Square*>(object)->mSide;
        return MetaOpResult_Succeed;
    }
    static void DescribeMeta(MetaClassBuilder<Square>& meta) {
        meta.Member<&Square::mSide>("mSide").Operation<MetaOperation_ToString, &Square::MetaToText>();
    }
};

void MetaCallReference(benchmark::State& state) {
    std::unique_ptr<Shape> shape = std::make_unique<Square>();
    int32_t sum = 0;
    for (auto _ : state) {
        Shape* target = shape.get();
        // The compiler must assume target changed, so it cannot resolve the virtual call to
        // Square::ToText at compile time.
        benchmark::DoNotOptimize(target);
        benchmark::DoNotOptimize(target->ToText(&sum));
    }
    benchmark::DoNotOptimize(sum);
}

void MetaCallOperationTable(benchmark::State& state) {
    MetaClassDescription::ShutdownRegistry();
    Square square;
    MetaClassDescription* description = GetMetaClassDescription<Square>();
    int32_t sum = 0;
    for (auto _ : state) {
        MetaClassDescription* target = description;
        benchmark::DoNotOptimize(target);
        // Looked up inside the loop, so each iteration pays for the search by id as well as the
        // indirect call.
        MetaOperation function =
            MetaClassDescription::GetOperationSpecialization(target, MetaOperation_ToString);
        benchmark::DoNotOptimize(function(&square, target, nullptr, &sum));
    }
    benchmark::DoNotOptimize(sum);
    // Leaves no description registered for whichever benchmark runs next.
    MetaClassDescription::ShutdownRegistry();
}

} // namespace

ENGINE_TYPE_NAME_AS(Square, "BenchSquare");

// The stride of 7 needs counts that are not multiples of 7: with 70, only 10 of the hashes would
// be visited.
BENCHMARK(MetaLookupReference)->Name("MetaLookup/Reference")->Arg(64)->Arg(1024);
BENCHMARK(MetaLookupFindByTypeCrc)->Name("MetaLookup/FindByTypeCrc")->Arg(64)->Arg(1024);
BENCHMARK(MetaCallReference)->Name("MetaCall/Reference");
BENCHMARK(MetaCallOperationTable)->Name("MetaCall/OperationTable");
