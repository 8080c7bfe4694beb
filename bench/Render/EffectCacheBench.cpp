// Effect and program lookups of the effect cache beside std::unordered_map, in one run:
//
//   EffectCacheLookup/Cache        one effect lookup (type, static key, material, quality) and
//                                  one program lookup (dynamic key) that both hit, over 4096
//                                  programs of 1024 effects
//   EffectCacheLookup/UnorderedMap two finds in std::unordered_map<uint64_t, void*> tables of
//                                  as many keys (1024 effects, 4096 programs)
//
// Read the results as a ratio: a cache lookup pair should cost at most about twice the two
// finds.
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Resources/Streams/DataStreamMemory.h"
#include "ShaderPackageWriter.h"

#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

namespace {

// Both benchmarks take the same shuffled list from MakeKeys, one key per program, and step through
// it in a circle, so they look keys up in the same order. The cache side first installs the small
// resolver functions below, writes a package holding one program per key and loads it. The map
// side packs the same keys into 64-bit integers. Set-up and teardown stay outside the timed loops.
constexpr uint32_t kEffects = 1024;
constexpr uint32_t kProgramsPerEffect = 4;

// Passes the key through unchanged, so a lookup asks for exactly the key that was written to the
// package.
void ResolveStatic(uint32_t out[2], uint32_t, const uint32_t requested[2], int32_t) {
    out[0] = requested[0];
    out[1] = requested[1];
}
uint32_t ResolveDynamic(uint32_t, const uint32_t[2], uint32_t requested, int32_t) {
    return requested;
}
// Two bits hold the dynamic keys 0 to 3 that MakeKeys produces.
int32_t CountDynamic(uint32_t, const uint32_t[2], int32_t) {
    return 2;
}
bool IsCompute(uint32_t) {
    return false;
}
int32_t Quality() {
    return 0;
}
uint32_t Qualities() {
    return 1;
}

// The type and both static words select an effect; mDynamic then selects one of its programs.
struct Key {
    uint32_t mType;
    uint32_t mStatic[2];
    uint32_t mDynamic;
};

std::vector<Key> MakeKeys() {
    std::vector<Key> keys;
    for (uint32_t effect = 0; effect < kEffects; ++effect) {
        for (uint32_t program = 0; program < kProgramsPerEffect; ++program) {
            // The multiplier is odd, so the first static word differs for every effect. Effect
            // 1023 gets type 23 and second static word 5.
            keys.push_back(Key{effect % 200, {effect * 2654435761u, effect / 200}, program});
        }
    }
    // A fixed shuffle, so neither side walks its table in insertion order.
    for (size_t i = keys.size() - 1; i > 0; --i) {
        // The index is at most i, so the swap stays in range; i = 4095 swaps with 273.
        std::swap(keys[i], keys[(i * 7919) % (i + 1)]);
    }
    return keys;
}

void EffectCacheLookup(benchmark::State& state) {
    K4EffectCacheTables::Seam seam;
    seam.mpResolveStaticKey = &ResolveStatic;
    seam.mpResolveDynamicKey = &ResolveDynamic;
    seam.mpCountDynamicFeatures = &CountDynamic;
    seam.mpIsComputeEffect = &IsCompute;
    seam.mpGetCurrentQuality = &Quality;
    seam.mpGetSelectedQualityMask = &Qualities;
    K4EffectCacheTables::SetSeam(&seam);
    K4EffectCache::Create();
    const std::vector<Key> keys = MakeKeys();
    ShaderPackageWriter::Package package;
    for (const Key& key : keys) {
        ShaderPackageWriter::Program program;
        program.mEffectType = key.mType;
        program.mFeatures[0] = key.mStatic[0];
        // The second static word is at most 5, so it stays clear of the dynamic key at bit 22: 5
        // with dynamic key 3 gives 0xC00005.
        program.mFeatures[1] = key.mStatic[1] | key.mDynamic << 22;
        package.mPrograms.push_back(program);
    }
    const std::vector<uint8_t> bytes =
        ShaderPackageWriter::WrapInContainer(ShaderPackageWriter::BuildContents(package));
    Ptr<DataStream> stream(new DataStreamMemory(ResourceAddress(), 0x10000, nullptr));
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mLength = static_cast<uint32_t>(bytes.size());
    stream->Write(op);
    K4EffectCache& cache = *K4EffectCache::Get();
    if (!cache.LoadPackage(stream)) {
        // No return is needed: after SkipWithError the loop body does not run, and control still
        // reaches the teardown below.
        state.SkipWithError("the package did not load");
    }
    size_t next = 0;
    for (auto _ : state) {
        const Key& key = keys[next];
        next = next + 1 == keys.size() ? 0 : next + 1;
        K4EffectCacheEffect* effect = cache.GetEffect(key.mType, key.mStatic, 0, 0);
        benchmark::DoNotOptimize(cache.FindProgram(effect, key.mDynamic, false));
    }
    K4EffectCache::Destroy();
    // The seam is a local of this function, so its pointer is withdrawn before it goes out of
    // scope.
    K4EffectCacheTables::SetSeam(nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(EffectCacheLookup)->Name("EffectCacheLookup/Cache");

void UnorderedMapLookup(benchmark::State& state) {
    const std::vector<Key> keys = MakeKeys();
    std::unordered_map<uint64_t, void*> effects;
    std::unordered_map<uint64_t, void*> programs;
    // Sized once, so the addresses stored in the maps stay valid; they serve as distinct non-null
    // values and are not read through.
    std::vector<int> storage(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        // The fields do not overlap, so the XOR loses nothing: type 1 with second static word 1
        // gives the upper half 0x00010001.
        const uint64_t effect =
            (uint64_t{keys[i].mType} << 48) ^ (uint64_t{keys[i].mStatic[1]} << 32) ^ keys[i].mStatic[0];
        // Four keys share each effect; emplace keeps the first, leaving 1024 entries.
        effects.emplace(effect, &storage[i]);
        // The dynamic key is below 31 and the product fits in 64 bits, so all 4096 program keys
        // are distinct.
        programs.emplace(effect * 31 + keys[i].mDynamic, &storage[i]);
    }
    size_t next = 0;
    for (auto _ : state) {
        const Key& key = keys[next];
        next = next + 1 == keys.size() ? 0 : next + 1;
        // Must match the packing used to fill the maps, or the finds would miss.
        const uint64_t effect =
            (uint64_t{key.mType} << 48) ^ (uint64_t{key.mStatic[1]} << 32) ^ key.mStatic[0];
        benchmark::DoNotOptimize(effects.find(effect));
        benchmark::DoNotOptimize(programs.find(effect * 31 + key.mDynamic));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(UnorderedMapLookup)->Name("EffectCacheLookup/UnorderedMap");

} // namespace
