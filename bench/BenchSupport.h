// Shared set-up of the benchmark programs.
//
// Naming: a comparison is a family of benchmarks "<Group>/<Subject>/<args>" where one
// subject is "Reference" (glibc malloc, std::string, ...). At the end of a run the program
// prints, for every other subject, its time divided by the reference's time for the same
// group and arguments, so results read as ratios measured in one run.
//
// Lifetimes: what several runs of a benchmark share (a scene, the handle cache, a world of
// agents) is made on first use by Shared<T>() and destroyed by the program's main after the
// last benchmark, the latest made first, before any static object of the engine goes: an
// engine object never outlives the process-wide registries it leaves when it is destroyed.
#pragma once

#include <thread>

namespace bench {

// glibc skips the atomics of its locks while a process has only one thread, which would
// flatter it against any allocator of ours that takes a lock. Every allocation benchmark
// calls this first: it starts one idle thread that lives until the program ends.
void EnsureSecondThread();

// Keeps object until DestroyKept, which runs destroy(object). Main thread.
void KeepUntilEnd(void* object, void (*destroy)(void*));
// Destroys what KeepUntilEnd kept, the latest first; run by main after the last benchmark.
void DestroyKept();

// The one T of the program, made (default-constructed) on first use and kept until
// DestroyKept. What T's constructor makes through Shared goes after T at the end. Main
// thread; no benchmark may use it after DestroyKept.
template <typename T>
T& Shared() {
    static T* const object = [] {
        T* made = new T();
        KeepUntilEnd(made, [](void* kept) { delete static_cast<T*>(kept); });
        return made;
    }();
    return *object;
}

} // namespace bench
