// JSON import beside the parse alone, in the same run:
//
//   PropertySetJson/<subject>/<elements>   one import of an array of <elements> elements:
//     Reference   yajl parsing the same text with callbacks that do nothing
//     Sets        PropertySet::ImportJSON of [{},{},...]: an embedded set per element
//     Keys        PropertySet::ImportJSON of [0,0,...]: an int32 key per element
//
// The time per element should not grow with the element count beyond the key map's own
// logarithmic search: the ratios to the reference at 1,024 elements and at the import's bounds
// tell whether the import is linear in its input.
#include "BenchSupport.h"

#include "Core/Thread/Thread.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <benchmark/benchmark.h>

#include <yajl/yajl_parse.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

std::string ArrayText(int64_t count, const char* element) {
    std::string text = "[";
    for (int64_t i = 0; i < count; ++i) {
        text += i == 0 ? "" : ",";
        text += element;
    }
    return text + "]";
}

Ptr<DataStream> StreamOver(std::string& text) {
    return CreateBufferStream(Symbol("json bench"), reinterpret_cast<uint8_t*>(text.data()), text.size());
}

void BM_ParseReference(benchmark::State& state) {
    std::string text = ArrayText(state.range(0), "{}");
    const yajl_callbacks callbacks = {};
    for (auto _ : state) {
        yajl_handle parser = yajl_alloc(&callbacks, nullptr, nullptr);
        benchmark::DoNotOptimize(
            yajl_parse(parser, reinterpret_cast<const unsigned char*>(text.data()), text.size()));
        benchmark::DoNotOptimize(yajl_complete_parse(parser));
        yajl_free(parser);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void RunImport(benchmark::State& state, const char* element) {
    Thread::InitializeRegistry();
    HandleObjectCache::CreateTable();
    auto cache = std::make_unique<HandleObjectCache>();
    std::string text = ArrayText(state.range(0), element);
    for (auto _ : state) {
        PropertySet set;
        if (!PropertySet::ImportJSON(&set, StreamOver(text))) {
            state.SkipWithError("the import failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    cache.reset();
    HandleObjectCache::DestroyTable();
}

void BM_ImportSets(benchmark::State& state) {
    RunImport(state, "{}");
}

void BM_ImportKeys(benchmark::State& state) {
    RunImport(state, "0");
}

} // namespace

// Up to the import's bounds: 16,384 sets, 65,536 keys.
BENCHMARK(BM_ParseReference)->Name("PropertySetJson/Reference")->Arg(1024)->Arg(16384)->Arg(65536);
BENCHMARK(BM_ImportSets)->Name("PropertySetJson/Sets")->Arg(1024)->Arg(16384);
BENCHMARK(BM_ImportKeys)->Name("PropertySetJson/Keys")->Arg(1024)->Arg(16384)->Arg(65536);
