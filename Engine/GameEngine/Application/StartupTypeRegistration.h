// StartupTypeRegistration: the type registration of the engine's start-up (its step 9), as one
// table of named pieces in the order they run. The engine's start-up runs the whole table after
// the core services' own registration (EngineServices::RegisterTypes); the type audit program
// runs the same table, so what it finds registered is what a started engine has.
//
// Invariant: the table is the only list of these pieces; start-up never calls one of them on
// its own. A piece installs descriptions (or the hooks the types beside them need) and is safe
// to run again in a later start-up of the same process.
//
// Threads: main thread only, before any other thread uses reflection.
#pragma once

#include <cstddef>

struct StartupTypeRegistration {
    // A short name of the piece ("lighting", "dialog model"), as the audit's options name it.
    const char* mpName;
    void (*mpRun)();
};

namespace StartupTypeRegistrations {

// The pieces, in start-up order; count receives their number.
const StartupTypeRegistration* GetAll(size_t& count);

// Runs every piece in order but the one named skip (null or unknown: none is skipped). True
// when skip named a piece or was null.
bool RunAll(const char* skip = nullptr);

} // namespace StartupTypeRegistrations
