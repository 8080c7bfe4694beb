// NeverDestroyed<T>: a T in static storage that is made when its holder is initialised and
// never destroyed. A process-wide registry that engine objects leave in their destructors
// lives in one (as a function-local static), so that an object destroyed during static
// destruction, after the registry's own turn would have come, still finds it whole: nothing
// runs at exit for it, and it takes no heap block.
//
// Invariant: Get() is the one T, alive from the holder's initialisation to the end of the
// process. Threads: what T's own rules say; the initialisation of a function-local holder is
// thread-safe.
#pragma once

#include <new>
#include <utility>

template <typename T>
class NeverDestroyed {
public:
    template <typename... Args>
    explicit NeverDestroyed(Args&&... args) {
        ::new (static_cast<void*>(mStorage)) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;

    T& Get() { return *std::launder(reinterpret_cast<T*>(mStorage)); }

private:
    alignas(T) unsigned char mStorage[sizeof(T)];
};
