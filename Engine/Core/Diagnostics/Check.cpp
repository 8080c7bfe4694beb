/*
 * Prints the failed condition to stderr and flushes it first, since abort need not flush open
 * streams.
 */
#include "Core/Diagnostics/Check.h"

#include <cstdio>
#include <cstdlib>

void EngineCheckFailed(const char* file, int line, const char* condition, const char* message) noexcept {
    std::fprintf(stderr, "%s:%d: check failed: %s: %s\n", file, line, condition,
                 message != nullptr ? message : "");
    std::fflush(stderr);
    std::abort();
}
