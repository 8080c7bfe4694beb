// LoadContextScope: names the activity on whose behalf resources are loaded and graphics
// memory is taken ("Utility", "Script", "Render", a scene's or a resource's name), so that
// the resource cache and the graphics memory budget can attribute them. A scope pushes its
// name on the calling thread's context stack for its lifetime; GetCurrent reads the top.
//
// Each thread has its own stack (up to 31 names), because scopes are opened on the main
// thread, the render thread and loading jobs at the same time. Work done on another thread
// for a context carries it along: the submitter records GetCurrent() with the work, and the
// worker opens a LoadContextScope with that name around it.
//
// Invariant: scopes nest strictly on each thread, so pushes and pops pair up. With 31 names on
// the stack a further scope pushes nothing and pops nothing, and the top stays as it was.
//
// Threads: a scope is a local object; it must end on the thread that made it. The stack of a
// thread is touched only by that thread, so no lock is needed.
#pragma once

#include "Core/Symbol.h"

#include <cstdint>

class LoadContextScope {
public:
    static constexpr int32_t kMaxDepth = 31;

    explicit LoadContextScope(Symbol name);
    ~LoadContextScope();
    LoadContextScope(const LoadContextScope&) = delete;
    LoadContextScope& operator=(const LoadContextScope&) = delete;

    // The innermost context of the calling thread, or the empty Symbol when it has none.
    static Symbol GetCurrent();
    // The number of names on the calling thread's stack.
    static int32_t GetDepth();
    // Unscoped push and pop, for callers whose push and pop lie in different functions. Push
    // answers false (pushing nothing) with a full stack; the caller pops only what it pushed.
    static bool Push(Symbol name);
    static void Pop();

private:
    // False when the stack was full and this scope pushed nothing.
    bool mbPushed;
};
