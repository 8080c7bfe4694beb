// The fuzz program's entry points: every fuzz target is linked into this one program, and the
// name it runs under (argv[0], a link named after a target) chooses the target whose entry
// points libFuzzer reaches through these. The choice is made once, in LLVMFuzzerInitialize,
// before libFuzzer reads any input, and holds for the process; child processes libFuzzer starts
// run under the same name and choose the same target.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define ENGINE_FUZZ_TARGET(name)                                                                             \
    extern "C" int EngineFuzz_##name##_TestOneInput(const uint8_t* data, size_t size);                       \
    extern "C" __attribute__((weak)) int EngineFuzz_##name##_Initialize(int* argc, char*** argv);
#include "FuzzTargets.inc"
#undef ENGINE_FUZZ_TARGET

namespace {

struct FuzzTarget {
    const char* name;
    int (*testOneInput)(const uint8_t*, size_t);
    // Null for a target without its own initialisation (the declaration is weak).
    int (*initialize)(int*, char***);
};

#define ENGINE_FUZZ_TARGET(name) {#name, &EngineFuzz_##name##_TestOneInput, &EngineFuzz_##name##_Initialize},
const FuzzTarget kTargets[] = {
#include "FuzzTargets.inc"
};
#undef ENGINE_FUZZ_TARGET

const FuzzTarget* gTarget = nullptr;

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const char* name = (*argc > 0 && (*argv)[0] != nullptr) ? BaseName((*argv)[0]) : "";
    for (const FuzzTarget& target : kTargets) {
        if (std::strcmp(target.name, name) == 0) {
            gTarget = &target;
            break;
        }
    }
    if (gTarget == nullptr) {
        std::fprintf(stderr, "%s: not a fuzz target's name; run one of the links beside it:\n", name);
        for (const FuzzTarget& target : kTargets) {
            std::fprintf(stderr, "  %s\n", target.name);
        }
        std::exit(2);
    }
    return gTarget->initialize != nullptr ? gTarget->initialize(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return gTarget->testOneInput(data, size);
}
