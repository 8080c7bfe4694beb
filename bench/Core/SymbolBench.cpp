// Symbol hashing and the CRC routines beside their plain forms in the same run: the
// byte-at-a-time table loop (with folding for Symbol, raw for CRC-64) and zlib's crc32.
#include "Core/Hash/Crc32.h"
#include "Core/Hash/Crc64.h"
#include "Core/Symbol.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <string>

// Each iteration passes the text object (not a pointer into it) through DoNotOptimize: GCC
// may mishandle the two-alternative constraint on a pointer held in a register.
namespace {

// A name-like text of the given length: mixed-case words, digits and separators.
std::string MakeText(int64_t length) {
    static const char kPattern[] = "Character_Walk_Cycle.anm/Scene01:Door-Open(Left)?";
    std::string text;
    text.reserve(static_cast<size_t>(length));
    for (int64_t i = 0; i < length; ++i) {
        text += kPattern[i % (sizeof(kPattern) - 1)];
    }
    return text;
}

// The definition: one table look-up per byte, folded, up to the terminator.
void SymbolHashReference(benchmark::State& state) {
    const std::string text = MakeText(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        const char* p = text.c_str();
        uint64_t v = 0;
        for (; *p != 0; ++p) {
            v = (v << 8) ^ CRC64Table[(v >> 56) ^ SymbolFoldTable[static_cast<uint8_t>(*p)]];
        }
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void SymbolSymbol(benchmark::State& state) {
    const std::string text = MakeText(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        const char* p = text.c_str();
        Symbol symbol(p);
        benchmark::DoNotOptimize(symbol);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Crc64Reference(benchmark::State& state) {
    const std::string text = MakeText(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
        uint64_t v = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            v = (v << 8) ^ CRC64Table[(v >> 56) ^ p[i]];
        }
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Crc64Update(benchmark::State& state) {
    const std::string text = MakeText(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        const char* p = text.data();
        benchmark::DoNotOptimize(CRC64Update(0, p, text.size()));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The portable method alone, for machines without the folding instructions.
void Crc64Sliced(benchmark::State& state) {
    const std::string text = MakeText(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        const char* p = text.data();
        benchmark::DoNotOptimize(CRC64UpdateWithMethod(Crc64Method::eSliced, 0, p, text.size(), false));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Crc32Reference(benchmark::State& state) {
    const std::string text = MakeText(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        const Bytef* p = reinterpret_cast<const Bytef*>(text.data());
        benchmark::DoNotOptimize(crc32(0, p, static_cast<uInt>(text.size())));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Crc32Update(benchmark::State& state) {
    const std::string text = MakeText(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        const char* p = text.data();
        benchmark::DoNotOptimize(CRC32Update(0, p, text.size()));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

constexpr int64_t kMiB = 1 << 20;

} // namespace

BENCHMARK(SymbolHashReference)->Name("Symbol/Reference")->Arg(8)->Arg(20)->Arg(40)->Arg(kMiB);
BENCHMARK(SymbolSymbol)->Name("Symbol/Symbol")->Arg(8)->Arg(20)->Arg(40)->Arg(kMiB);
BENCHMARK(Crc64Reference)->Name("Crc64/Reference")->Arg(20)->Arg(kMiB);
BENCHMARK(Crc64Update)->Name("Crc64/CRC64Update")->Arg(20)->Arg(kMiB);
BENCHMARK(Crc64Sliced)->Name("Crc64/Sliced")->Arg(20)->Arg(kMiB);
BENCHMARK(Crc32Reference)->Name("Crc32/Reference")->Arg(20)->Arg(kMiB);
BENCHMARK(Crc32Update)->Name("Crc32/CRC32Update")->Arg(20)->Arg(kMiB);
