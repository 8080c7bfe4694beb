// The cipher and the hash beside OpenSSL doing the same work in the same run (when OpenSSL
// is found at configure time): Blowfish buffer ciphering against OpenSSL's block-at-a-time
// loop (BF_encrypt or BF_decrypt per 8-byte block), and SHA-256 against OpenSSL's SHA256.
// The engine's cipher differs from textbook Blowfish only in its tables' contents and the
// order it reads them in, so the work per block is the same.
#include "Core/Crypto/Blowfish.h"
#include "Core/Crypto/Sha2.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#if ENGINE_BENCH_OPENSSL
#include <openssl/blowfish.h>
#include <openssl/sha.h>
#endif

namespace {

constexpr char kKey[] = "benchmark key, not a real one";

std::vector<uint8_t> MakeData(int64_t length) {
    std::vector<uint8_t> data(static_cast<size_t>(length));
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    return data;
}

void BlowfishEncryptBlowfish(benchmark::State& state) {
    const Blowfish context(kKey);
    std::vector<uint8_t> data = MakeData(state.range(0));
    for (auto _ : state) {
        context.EncryptBuffer(data.data(), static_cast<uint32_t>(data.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BlowfishDecryptBlowfish(benchmark::State& state) {
    const Blowfish context(kKey);
    std::vector<uint8_t> data = MakeData(state.range(0));
    for (auto _ : state) {
        context.DecryptBuffer(data.data(), static_cast<uint32_t>(data.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Sha256Sha256(benchmark::State& state) {
    const std::vector<uint8_t> data = MakeData(state.range(0));
    uint8_t digest[Sha256::kDigestSize];
    for (auto _ : state) {
        Sha256::Hash(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

#if ENGINE_BENCH_OPENSSL
// OpenSSL's block function takes the halves as two native words; the loop moves them in and
// out with plain copies, the cheapest form a caller can have.
template <bool Encrypt>
void BlowfishReference(benchmark::State& state) {
    BF_KEY key;
    BF_set_key(&key, static_cast<int>(sizeof(kKey) - 1), reinterpret_cast<const unsigned char*>(kKey));
    std::vector<uint8_t> data = MakeData(state.range(0));
    for (auto _ : state) {
        uint8_t* block = data.data();
        for (size_t offset = 0; offset < data.size(); offset += 8, block += 8) {
            BF_LONG halves[2];
            std::memcpy(halves, block, 8);
            if constexpr (Encrypt) {
                BF_encrypt(halves, &key);
            } else {
                BF_decrypt(halves, &key);
            }
            std::memcpy(block, halves, 8);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Sha256Reference(benchmark::State& state) {
    const std::vector<uint8_t> data = MakeData(state.range(0));
    unsigned char digest[SHA256_DIGEST_LENGTH];
    for (auto _ : state) {
        SHA256(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
#endif

} // namespace

#if ENGINE_BENCH_OPENSSL
BENCHMARK(BlowfishReference<true>)->Name("BlowfishEncrypt/Reference")->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(BlowfishReference<false>)->Name("BlowfishDecrypt/Reference")->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(Sha256Reference)->Name("Sha256/Reference")->Arg(64)->Arg(4096)->Arg(65536);
#endif
BENCHMARK(BlowfishEncryptBlowfish)->Name("BlowfishEncrypt/Blowfish")->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(BlowfishDecryptBlowfish)->Name("BlowfishDecrypt/Blowfish")->Arg(64)->Arg(4096)->Arg(65536);
BENCHMARK(Sha256Sha256)->Name("Sha256/Sha256")->Arg(64)->Arg(4096)->Arg(65536);
