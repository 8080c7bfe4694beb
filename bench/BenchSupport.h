// Shared set-up of the benchmark programs.
//
// Naming: a comparison is a family of benchmarks "<Group>/<Subject>/<args>" where one
// subject is "Reference" (glibc malloc, std::string, ...). At the end of a run the program
// prints, for every other subject, its time divided by the reference's time for the same
// group and arguments, so results read as ratios measured in one run.
#pragma once

#include <thread>

namespace bench {

// glibc skips the atomics of its locks while a process has only one thread, which would
// flatter it against any allocator of ours that takes a lock. Every allocation benchmark
// calls this first: it starts one idle thread that lives until the program ends.
void EnsureSecondThread();

} // namespace bench
