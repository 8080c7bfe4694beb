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
//
//   PropertySetJsonString/<subject>/<bytes>   one object holding one string of <bytes> bytes:
//     Reference   yajl parsing the whole text in one call, with callbacks that do nothing
//     Import      PropertySet::ImportJSON of the same text, which reads it in pieces
//
// 10 MB and 100 MB run in the same run: a linear import takes about ten times as long for the
// larger string (its ratio to the reference stays the same at both sizes). The C library serves
// blocks above a threshold that it raises up to 32 MB from fresh mappings, whose first touch
// costs a page fault per page: every 100 MB block would be fresh while 10 MB blocks come back
// from the heap, and the pair would compare page faults rather than the import. While the pair
// runs, blocks of both sizes come from the heap, which keeps what is freed, and each run
// imports twice before it is timed (the heap settles on the blocks the import takes).
#include "BenchSupport.h"

#include "Core/Thread/Thread.h"
#include "Meta/Handles/HandleObjectCache.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Resources/Streams/DataStreamFactory.h"

#include <benchmark/benchmark.h>

#include <yajl/yajl_parse.h>

#include <malloc.h>

#include <climits>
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

// While it lives, the C library serves every block from its heap and keeps the heap's freed top
// (see the top); then the library's defaults again.
class BlocksFromTheHeap {
public:
    BlocksFromTheHeap() {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, INT_MAX);
    }
    ~BlocksFromTheHeap() {
        mallopt(M_MMAP_MAX, 65536);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    }
    BlocksFromTheHeap(const BlocksFromTheHeap&) = delete;
    BlocksFromTheHeap& operator=(const BlocksFromTheHeap&) = delete;
};

// {"text":"aaa...a"} with a string of the given length.
std::string LongStringText(int64_t length) {
    std::string text = "{\"text\":\"";
    text.append(static_cast<size_t>(length), 'a');
    return text + "\"}";
}

void BM_StringParseReference(benchmark::State& state) {
    const BlocksFromTheHeap heap;
    std::string text = LongStringText(state.range(0));
    const yajl_callbacks callbacks = {};
    for (auto _ : state) {
        yajl_handle parser = yajl_alloc(&callbacks, nullptr, nullptr);
        yajl_config(parser, yajl_dont_validate_strings, 1);
        benchmark::DoNotOptimize(
            yajl_parse(parser, reinterpret_cast<const unsigned char*>(text.data()), text.size()));
        benchmark::DoNotOptimize(yajl_complete_parse(parser));
        yajl_free(parser);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_StringImport(benchmark::State& state) {
    Thread::InitializeRegistry();
    HandleObjectCache::CreateTable();
    auto cache = std::make_unique<HandleObjectCache>();
    {
        const BlocksFromTheHeap heap;
        std::string text = LongStringText(state.range(0));
        for (int warm = 0; warm < 2; ++warm) {
            PropertySet set;
            if (!PropertySet::ImportJSON(&set, StreamOver(text))) {
                state.SkipWithError("the import failed");
            }
        }
        for (auto _ : state) {
            PropertySet set;
            if (!PropertySet::ImportJSON(&set, StreamOver(text))) {
                state.SkipWithError("the import failed");
                break;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    cache.reset();
    HandleObjectCache::DestroyTable();
}

} // namespace

// Up to the import's bounds: 16,384 sets, 65,536 keys.
BENCHMARK(BM_ParseReference)->Name("PropertySetJson/Reference")->Arg(1024)->Arg(16384)->Arg(65536);
BENCHMARK(BM_ImportSets)->Name("PropertySetJson/Sets")->Arg(1024)->Arg(16384);
BENCHMARK(BM_ImportKeys)->Name("PropertySetJson/Keys")->Arg(1024)->Arg(16384)->Arg(65536);

// 10 MB and 100 MB strings.
BENCHMARK(BM_StringParseReference)
    ->Name("PropertySetJsonString/Reference")
    ->Arg(10 << 20)
    ->Arg(100 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringImport)
    ->Name("PropertySetJsonString/Import")
    ->Arg(10 << 20)
    ->Arg(100 << 20)
    ->Unit(benchmark::kMillisecond);
