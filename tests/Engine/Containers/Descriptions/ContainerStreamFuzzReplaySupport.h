// Helpers of the container stream fuzz replays: how many generated inputs a run makes, the
// fuzz target's check over a byte vector, and the fixture the replays run in.
#pragma once

#include "Containers/Descriptions/ContainerStreamFuzzCheck.h"
#include "Core/Memory/AsanPoison.h"
#include "Engine/Resources/Streams/DataStreamTestDouble.h"

namespace container_stream_fuzz_replay_test {

using namespace container_stream_fuzz;

// Container sections decode their chunks as jobs.
class ContainerStreamFuzzReplay : public StreamJobFixture {};

// Every written section makes fresh 256 KB memory-stream pages, which the address sanitizer
// maps and unmaps one by one (most of such a run is the kernel's page-table work). Sanitizer
// builds run a fortieth of the generated inputs and the corpus whole: the ContainerStream fuzz
// target runs the same check, starting from the same engine-written sections, under the same
// sanitizers for far more inputs than these.
// (clang names its sanitizers only through __has_feature; ENGINE_ASAN covers both compilers.)
#if !defined(ENGINE_REPLAY_SANITIZED) && (defined(ENGINE_ASAN) || defined(__SANITIZE_THREAD__))
#define ENGINE_REPLAY_SANITIZED 1
#endif
#if !defined(ENGINE_REPLAY_SANITIZED) && defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ENGINE_REPLAY_SANITIZED 1
#endif
#endif
#if defined(ENGINE_REPLAY_SANITIZED)
constexpr int kMutationsPerSeed = 5;
constexpr int kRandomSections = 50;
#else
constexpr int kMutationsPerSeed = 200;
constexpr int kRandomSections = 2000;
#endif

inline const char* Check(const Bytes& input) {
    return ContainerStreamFuzzCheck(input.data(), input.size());
}

} // namespace container_stream_fuzz_replay_test
